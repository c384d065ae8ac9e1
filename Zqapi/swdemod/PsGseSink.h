#pragma once
// The GSE extractor of a demodulator's packet stream in receive mode 27: the payloads the
// packet-stream converter hands over are reassembled into GSE packets (ETSI TS 102 606 headers:
// start, end, label type, GSE length), each written back through the converter as a "GSEP"
// record. Runs on the channel's worker under its data lock.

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

}  // namespace Zqapi
