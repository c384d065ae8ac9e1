// The raw byte stream of a demodulator's L3 channel as its pump reads it from the DMA ring: the
// frame assembler finds, checks and cuts the frames (prefix, 0xB8, PLS byte, BBHEADER, data field,
// full-frame padding) and resynchronises after garbage; each frame goes through the dummy-frame
// counter (symbol rate and gaps) and the transport-packet extractor. The first byte picks the
// prefix in bits 0-1 (none, a 4-byte time stamp, the 8-byte time of day), full-frame mode in bit
// 2 and the input stream selected in bits 3-7; each record of the rest (FuzzInput.h) is one read from the ring, cut to whole
// words as the pump reads them.

#include "fuzz/FuzzInput.h"

#include "Zqapi/inpchannel/L3Frames.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

struct PacketSum final : Zqapi::IL3PacketSink {
    std::uint32_t sum = 0;
    void OnPacket(const std::uint8_t* packet) override
    {
        for (int i = 0; i < 188; ++i) sum += packet[i];
    }
};

}  // namespace

int QvFuzz_L3Frames(const std::uint8_t* data, std::size_t size)
{
    if (size < 1) return 0;
    const std::uint8_t option = data[0];
    const int offset = (option & 3) == 0 ? 0 : (option & 3) == 1 ? 4 : 8;
    // The assembler holds a megabyte: one per process, reset for each input.
    static const auto assembler = std::make_unique<Zqapi::L3FrameAssembler>();
    assembler->Reset();
    assembler->SetHeaderOffset(offset, (option & 0x4) != 0);
    PacketSum packets;
    Zqapi::L3TsExtractor extractor(&packets);
    extractor.SetSelectedIsi(static_cast<std::int8_t>(option & 0xF8) >> 3);
    Zqapi::L3DummyFrames dummies;
    std::uint32_t sum = 0;
    bool resynced = true;
    const auto drain = [&] {
        for (int guard = 0; guard < 100000; ++guard) {
            const std::uint8_t* frame = nullptr;
            int length = 0;
            const Zqapi::ZQAPI_RESULT r = assembler->GetFrame(frame, length);
            if (r == Zqapi::ZQAPI_E_OUT_OF_SYNC) {
                const bool found = assembler->Resync();
                if (!found) assembler->Reset();
                resynced = true;
                if (!found) return;
                continue;
            }
            if (r != Zqapi::ZQAPI_OK || frame == nullptr) return;
            std::uint32_t ticks = 0;
            if (offset >= 4) std::memcpy(&ticks, frame, 4);
            const Zqapi::L3DummyFrames::Gap gap = dummies.Frame(ticks, frame[offset + 3], frame[offset + 1], resynced);
            std::uint8_t record[18];
            for (int i = 0; i < gap.m_Count; ++i) {
                Zqapi::L3DummyFrames::Record(gap, i, record);
                sum += record[17] + record[4];
            }
            const Zqapi::PlsInfo pls = Zqapi::DecodePls(frame[offset + 1]);
            sum += static_cast<std::uint32_t>(pls.m_K + Zqapi::PlsBitsPerSymbol(pls.m_Constellation));
            sum += static_cast<std::uint32_t>(extractor.Frame(frame, length - assembler->Padding(), offset, resynced));
            assembler->Release();
            resynced = false;
        }
    };
    QvFuzz::Records records(data + 1, size - 1);
    const std::uint8_t* r = nullptr;
    std::size_t n = 0;
    while (records.Next(r, n)) {
        std::size_t at = 0;
        while (at < n) {
            std::uint8_t* area = nullptr;
            int free = 0;
            assembler->GetWriteArea(area, free);
            const std::size_t take = std::min(static_cast<std::size_t>(std::max(free, 0)), n - at) & ~std::size_t{3};
            if (take == 0) break;
            std::memcpy(area, r + at, take);
            assembler->Commit(static_cast<int>(take));
            at += take;
            drain();
        }
    }
    sum += static_cast<std::uint32_t>(dummies.Rate());
    QvFuzz::Keep(sum + packets.sum);
    return 0;
}
