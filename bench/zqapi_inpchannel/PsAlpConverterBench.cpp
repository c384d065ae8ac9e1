// The packet-stream converter and the ALP rebuilder run on a demodulator port's worker for every
// packet: a DVB-S2 or ATSC 3.0 port delivers up to about 80 Mbit/s. Both must convert well over
// 100 MB/s into the receive ring so that they cost a few percent of a core at most.

#include "Zqapi/inpchannel/PsFmtConverter.h"
#include "Zqapi/inpchannel/RxRingBuffer.h"
#include "Zqapi/inpchannel/TsToAlp.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

using namespace Zqapi;

namespace {

// Hands converted bytes straight to the ring and drops the time and the number passed with them.
// It keeps only a reference, so the ring must outlive it.
class PsRingOutput : public IConverterOutput {
public:
    explicit PsRingOutput(RxRingBuffer& ring) : m_ring(ring) {}
    int GetFreeSpace() override { return m_ring.GetFreeSpace(); }
    void Write(const ZqTimeOfDay*, std::uint32_t, const std::uint8_t* data, int length) override
    {
        m_ring.Write(data, length);
    }

private:
    RxRingBuffer& m_ring;
};

// Empties the ring so that each pass starts with the same free space. A read takes at most 1 MiB,
// so the caller's buffer must be at least that long.
void Drain(RxRingBuffer& ring, std::vector<std::uint8_t>& drain)
{
    while (ring.GetLoad() > 0) ring.Read(drain.data(), std::min<std::int32_t>(ring.GetLoad(), 1 << 20));
}

void BM_PacketStream(benchmark::State& state)
{
    const auto mode = static_cast<std::uint32_t>(state.range(0));
    std::vector<std::uint8_t> stream;
    // Each round adds 12 header bytes and a 188-byte packet, 819,200 bytes in all. The 18,800 ns
    // step equals 80 Mbit/s of packets, and the last stamp, 76,986,000 ns, stays below a second,
    // so sec needs no carry.
    for (int k = 0; k < 4096; ++k) {
        const std::uint32_t sec = 10, ns = static_cast<std::uint32_t>(k) * 18800;
        std::uint8_t h[12] = {0x48, 2};
        std::memcpy(h + 2, &sec, 4);
        std::memcpy(h + 6, &ns, 4);
        h[10] = 0x80;
        h[11] = 187;
        stream.insert(stream.end(), h, h + 12);
        stream.push_back(0x47);
        stream.insert(stream.end(), 187, static_cast<std::uint8_t>(k));
    }
    RxRingBuffer ring;
    ring.Allocate(8 << 20);
    PsRingOutput output(ring);
    PsFmtConverter conv(&output);
    std::vector<std::uint8_t> drain(1 << 20);
    conv.SetRxMode(mode);
    // The converter lives across passes and gets the same stream, with the same stamps, each time.
    // Draining is part of the measured time.
    for (auto _ : state) {
        benchmark::DoNotOptimize(conv.Process(stream.data(), static_cast<int>(stream.size())));
        Drain(ring, drain);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(stream.size()));
}
BENCHMARK(BM_PacketStream)->Arg(17)->Arg(20)->Arg(25 | 0x1000000);

void BM_AlpFromCarriers(benchmark::State& state)
{
    // 1500-byte ALP packets (type 0, header mode 0) cut into carrier packets.
    std::vector<std::uint8_t> alp;
    std::vector<int> starts;
    for (int k = 0; k < 600; ++k) {
        starts.push_back(static_cast<int>(alp.size()));
        // The two header bytes hold the length in their low bits: 0x05DC is 1500. Each ALP packet
        // thus takes 1502 bytes, and starts holds 0, 1502, 3004 and so on.
        alp.push_back(0x05);
        alp.push_back(0xDC);
        alp.insert(alp.end(), 1500, static_cast<std::uint8_t>(k));
    }
    std::vector<std::uint8_t> carriers;
    std::size_t pos = 0, s = 0;
    while (pos < alp.size()) {
        while (s < starts.size() && static_cast<std::size_t>(starts[s]) < pos) ++s;
        std::uint8_t p[188];
        // The last carrier may get less data than it has room for; its tail then keeps this 0xFF
        // fill.
        std::memset(p, 0xFF, sizeof p);
        p[0] = 0x47;
        p[2] = 0x2D;
        // The loop above leaves starts[s] at or after pos, so the unsigned difference can't wrap.
        // When a start is near, byte 3 gives its distance and 184 data bytes follow; otherwise
        // data begins at byte 3 and 185 fit. From pos 0 the first carrier has distance 0, seven
        // plain ones lead to 1479, and the next has distance 1502 - 1479 = 23.
        if (s < starts.size() && static_cast<std::size_t>(starts[s]) - pos <= 184) {
            p[1] = 0x40;
            p[3] = static_cast<std::uint8_t>(static_cast<std::size_t>(starts[s]) - pos);
            std::memcpy(p + 4, alp.data() + pos, std::min<std::size_t>(184, alp.size() - pos));
            pos += 184;
        } else {
            std::memcpy(p + 3, alp.data() + pos, std::min<std::size_t>(185, alp.size() - pos));
            pos += 185;
        }
        carriers.insert(carriers.end(), p, p + 188);
    }
    RxRingBuffer ring;
    ring.Allocate(8 << 20);
    PsRingOutput output(ring);
    TsToAlp conv(&output);
    std::vector<std::uint8_t> drain(1 << 20);
    const ZqTimeOfDay t{10, 0};
    for (auto _ : state) {
        for (std::size_t off = 0; off < carriers.size(); off += 188) conv.OnTsPacket(carriers.data() + off, t, false);
        Drain(ring, drain);
    }
    // Counts carrier bytes, headers included, not the ALP bytes rebuilt from them.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(carriers.size()));
}
BENCHMARK(BM_AlpFromCarriers);

}  // namespace
