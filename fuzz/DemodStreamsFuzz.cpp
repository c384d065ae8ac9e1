// The demodulators' packet streams as the input channels convert them, and the DAB program road.
// The demodulator target's first byte picks the converter (and its receive mode): GSE from
// baseband frames (BBHEADER, data field, fragments across frames), from L3 frames with and
// without their prefix, or from plain payloads; the packet-stream converter (12-byte headers, its
// sync search, GSE hand-over); the transparent-packet converter (216-byte units); ALP from
// transparent transport packets; transport packets out of L3 frames. Each record of the rest is
// one frame, payload or chunk as the device delivers it. The DAB target reads ETI-NI frames
// (6,144 bytes each) to their sub-channels and hands each sub-channel's bytes to the DAB+
// superframe decoders (Reed-Solomon, fire code, access-unit counts and CRCs, ADTS headers).

#include "fuzz/FuzzInput.h"

#include "Zqapi/inpchannel/L3Frames.h"
#include "Zqapi/inpchannel/PsFmtConverter.h"
#include "Zqapi/inpchannel/TrpFmtConverter.h"
#include "Zqapi/inpchannel/TsToAlp.h"
#include "Zqapi/swdemod/DemodDecoders.h"
#include "platform/modkit/EtiFrameReader.h"

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace {

// Takes everything and reads every byte written, as a receive FIFO copies it.
struct FuzzOutput final : Zqapi::IConverterOutput {
    std::uint32_t sum = 0;
    int GetFreeSpace() override { return 1 << 20; }
    void Write(const Zqapi::ZqTimeOfDay*, std::uint32_t, const std::uint8_t* data, int length) override
    {
        for (int i = 0; i < length; ++i) sum += data[i];
    }
};

struct FuzzPackets final : Zqapi::IL3PacketSink, Zqapi::IGsePayloadSink {
    std::uint32_t sum = 0;
    Zqapi::GseExtractorState gse;
    Zqapi::PsFmtConverter* owner = nullptr;
    void OnPacket(const std::uint8_t* packet) override
    {
        for (int i = 0; i < 188; ++i) sum += packet[i];
    }
    void OnPayload(const std::uint8_t* data, int length, bool start) override
    {
        Zqapi::GseExtractor::FromPayload(gse, data, length, start, &FuzzPackets::Gse, this);
    }
    void Reset() override { gse = Zqapi::GseExtractorState(); }
    static void Gse(void* self, const std::vector<std::uint8_t>& packet)
    {
        auto* me = static_cast<FuzzPackets*>(self);
        for (std::uint8_t b : packet) me->sum += b;
        if (me->owner != nullptr) me->owner->OnGsePacket(packet.data(), static_cast<int>(packet.size()));
    }
};

std::int32_t FuzzCollect(void* user, const Zqapi::ZqStreamSelPars&, const std::uint8_t* data, std::int32_t length,
                         const Zqapi::SwDemodTimeStamp&)
{
    auto* sum = static_cast<std::uint32_t*>(user);
    for (std::int32_t i = 0; i < length; ++i) *sum += data[i];
    return 0;
}

// A byte stream the owner keeps: what a converter leaves stays for the next chunk.
struct Held {
    std::vector<std::uint8_t> bytes;
    void Drop(int n)
    {
        const std::size_t dropped = std::min<std::size_t>(static_cast<std::size_t>(std::max(n, 0)), bytes.size());
        bytes.erase(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(dropped));
    }
};

}  // namespace

int QvFuzz_DemodStreams(const std::uint8_t* data, std::size_t size)
{
    if (size < 2) return 0;
    const int kind = data[0] % 8;
    const std::uint8_t option = data[1];
    QvFuzz::Records records(data + 2, size - 2);
    const std::uint8_t* r = nullptr;
    std::size_t n = 0;
    FuzzPackets packets;
    FuzzOutput output;
    auto gse = std::make_unique<Zqapi::GseExtractorState>();
    Zqapi::PsFmtConverter ps(&output);
    Zqapi::TrpFmtConverter trp(&output);
    Zqapi::TsToAlp alp(&output);
    Zqapi::L3TsExtractor l3(&packets);
    static const std::uint32_t kPsModes[] = {17, 18, 19, 20, 25, Zqapi::ZQAPI_RXMODE_GSE};
    if (kind == 4) {
        ps.SetRxMode(kPsModes[option % 6]);
        packets.owner = &ps;
        ps.SetGseSink(&packets);
    }
    if (kind == 5) trp.SetRxMode(kPsModes[option % 5]);
    l3.SetSelectedIsi(static_cast<std::int8_t>(option));
    Held held;
    bool resynced = true;
    while (records.Next(r, n)) {
        const auto length = static_cast<std::int32_t>(n);
        switch (kind) {
        case 0: Zqapi::GseExtractor::FromBbFrame(*gse, r, length, &FuzzPackets::Gse, &packets); break;
        case 1: Zqapi::GseExtractor::FromL3Frame(*gse, r, length, &FuzzPackets::Gse, &packets); break;
        case 2: Zqapi::GseExtractor::FromL3FrameWithPrefix(*gse, r, length, &FuzzPackets::Gse, &packets); break;
        case 3:
            if (length > 0)
                Zqapi::GseExtractor::FromPayload(*gse, r + 1, length - 1, (r[0] & 1) != 0, &FuzzPackets::Gse, &packets);
            break;
        case 4:
            held.bytes.insert(held.bytes.end(), r, r + n);
            held.Drop(ps.Process(held.bytes.data(), static_cast<int>(held.bytes.size())));
            break;
        case 5: {
            held.bytes.insert(held.bytes.end(), r, r + n);
            int consumed = 0;
            trp.Convert(held.bytes.data(), static_cast<int>(held.bytes.size()), consumed);
            held.Drop(consumed);
            break;
        }
        case 6:
            held.bytes.insert(held.bytes.end(), r, r + n);
            while (held.bytes.size() >= 188) {
                alp.OnTsPacket(held.bytes.data(), Zqapi::ZqTimeOfDay{}, (option & 1) != 0);
                held.Drop(188);
            }
            break;
        default: {
            const int offset = option % 3 == 0 ? 0 : option % 3 == 1 ? 4 : 8;
            if (length >= offset) l3.Frame(r, length, offset, resynced);
            resynced = (option & 0x80) != 0 && (length & 1) != 0;
            break;
        }
        }
    }
    QvFuzz::Keep(output.sum + packets.sum);
    return 0;
}

int QvFuzz_DabProgram(const std::uint8_t* data, std::size_t size)
{
    // Each sub-channel of each frame through both superframe decoders, sized by its length.
    std::map<std::int32_t, std::unique_ptr<Zqapi::AacDecoder>> aac;
    std::map<std::int32_t, std::unique_ptr<Zqapi::SuperFrameDecoder>> superframes;
    std::uint32_t sum = 0;
    Zqapi::ZqStreamSelPars stream;
    ModKit::EtiFrame parsed;
    for (std::size_t at = 0; at + ModKit::kEtiFrameSize <= size; at += ModKit::kEtiFrameSize) {
        const std::uint8_t* frame = data + at;
        if (ModKit::ParseEtiFrame(frame, parsed) != ModKit::EtiFrameError::None) continue;
        for (const ModKit::EtiStream& s : parsed.streams) {
            if (s.length == 0 || s.length % 24 != 0 || s.offset + s.length > ModKit::kEtiFrameSize) continue;
            const auto bytesPer = static_cast<std::int32_t>(s.length / 24);
            const std::int32_t key = s.subChId << 16 | bytesPer;
            auto& a = aac[key];
            if (!a) a = std::make_unique<Zqapi::AacDecoder>(bytesPer);
            auto& f = superframes[key];
            if (!f) f = std::make_unique<Zqapi::SuperFrameDecoder>(bytesPer);
            a->Process(frame + s.offset, static_cast<std::int32_t>(s.length), &FuzzCollect, &sum, stream, {});
            f->Process(frame + s.offset, static_cast<std::int32_t>(s.length), &FuzzCollect, &sum, stream, {});
        }
    }
    QvFuzz::Keep(sum);
    return 0;
}
