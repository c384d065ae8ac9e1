#pragma once
// Reassembly of MHAS packets from successive pieces of one stream (PES payloads, OTT segments,
// MMT or ROUTE payloads): each whole packet is filed in the stream's RawMhasEsInfo by label and
// type with its receive time. Packets and headers may straddle pieces; bytes outside the packet
// sequence are skipped until the next sync packet.

#include "Quillonview/mpegh/RawMhasEsInfo.h"
#include "Quillonview/tsanalysis/EsInfo.h"

#include <cstdint>
#include <memory>

namespace TableDecoder {
class Mp2TableDecoder;
}

// A packet header read from the front of some bytes.
struct MhasPacketHeader {
    std::uint64_t label = 0;
    std::uint64_t type = 0;
    std::uint64_t payloadLength = 0;
    std::int32_t headerSize = 0;
};

// Reads the three escaped values at the front of [data, data + length); false when the bytes end
// inside the header (fewer than two bytes never hold one). On success data and length move past it.
bool ReadMhasHeader(const std::uint8_t*& data, int& length, MhasPacketHeader& header);

// Continues the reassembly of `info` with the next piece of its stream. `decoder` holds the MHAS
// templates; a configuration packet of a new label is filed only when its payload fits them.
void AssembleMhasPackets(RawMhasEsInfo& info, const std::uint8_t* data, int length, TsRefTime time,
                         TableDecoder::Mp2TableDecoder& decoder);

// The reassembly as the transport-stream analysis reaches it. The decoder (a copy of the
// application's light decoder, used by the analysis thread only) must outlive the assembler.
class MhasAssembler : public IMhasAssembler {
public:
    // `wallClock` (100-ns ticks since 1970) dates the packets of the infos it creates; the
    // system's clock when null. A whole-file analysis gives its stream's clock.
    explicit MhasAssembler(TableDecoder::Mp2TableDecoder& decoder, std::int64_t (*wallClock)() = nullptr)
        : m_decoder(decoder), m_wallClock(wallClock)
    {
    }
    std::unique_ptr<EsInfo> CreateRawMhasEsInfo() override
    {
        auto info = std::make_unique<RawMhasEsInfo>();
        if (m_wallClock != nullptr)
            info->m_wallClock = m_wallClock;
        return info;
    }
    void AssembleMhasPackets(EsInfo& info, const std::uint8_t* bytes, std::size_t length, TsRefTime arrival) override;

private:
    TableDecoder::Mp2TableDecoder& m_decoder;
    std::int64_t (*m_wallClock)();
};
