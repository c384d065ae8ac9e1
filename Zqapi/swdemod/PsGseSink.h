#pragma once
// The GSE extractor of a demodulator's packet stream in receive mode 27: the payloads the
// packet-stream converter hands over are reassembled into GSE packets (ETSI TS 102 606 headers:
// start, end, label type, GSE length), each written back through the converter as a "GSEP"
// record. Runs on the channel's worker under its data lock. The same for the baseband frames of
// L3 reception.

#include "Zqapi/inpchannel/DemodInpChannel_Bb2.h"
#include "Zqapi/inpchannel/PsFmtConverter.h"
#include "Zqapi/swdemod/DemodDecoders.h"

#include <memory>

namespace Zqapi {

class PsGseSink final : public IGsePayloadSink {
public:
    explicit PsGseSink(PsFmtConverter& converter) : m_converter(converter) {}

    void OnPayload(const std::uint8_t* data, int length, bool start) override;
    void Reset() override;

private:
    static void Deliver(void* context, const std::vector<std::uint8_t>& packet);

    PsFmtConverter& m_converter;
    GseExtractorState m_state;
};

// The factory the demodulator channels are given (DemodInpChannelPs_Bb2::SetGseSinkFactory).
std::unique_ptr<IGsePayloadSink> MakePsGseSink(PsFmtConverter& converter);

// The GSE extractor of L3 reception in receive mode 27: the data fields of the selected stream's
// baseband frames reassembled into GSE packets, each written back as a "GSEP" record.
class L3GseSink final : public IL3GseSink {
public:
    explicit L3GseSink(DemodInpChannelL3_Bb2& channel) : m_channel(channel) {}

    void OnFrame(const std::uint8_t* frame, int length) override;
    void Reset() override;

private:
    static void Deliver(void* context, const std::vector<std::uint8_t>& packet);

    DemodInpChannelL3_Bb2& m_channel;
    GseExtractorState m_state;
};

// The factory of DemodInpChannelL3_Bb2::SetGseSinkFactory.
std::unique_ptr<IL3GseSink> MakeL3GseSink(DemodInpChannelL3_Bb2& channel);

}  // namespace Zqapi
