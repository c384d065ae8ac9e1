// The ST 2110 video data path handles every packet of a flow: 1080p59.94 at 10 bits is some
// 4,320 packets of 1,200 bytes of samples per frame, 2.6 Gbit/s. Output formats 0 (as sent) and
// 4 (planes) are measured beside memcpy of the same sample bytes into a frame in the same run:
// the goal is at least half of memcpy's rate ("bytes_per_second" of each).

#include "Zqapi/inpchannel/St2110DataPath.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr int kBenchLineBytes = 4800;  // 1920 pixels at 10 bits, 4:2:2
constexpr int kBenchLines = 1080;
constexpr int kBenchChunk = 1200;      // four packets a line

// The records of one frame: each an IPv4/UDP/RTP datagram with one sample row descriptor.
std::vector<Bytes> BenchFrameRecords()
{
    std::vector<Bytes> records;
    std::uint16_t seq = 0;
    for (int line = 0; line < kBenchLines; ++line)
        for (int part = 0; part < kBenchLineBytes / kBenchChunk; ++part, ++seq) {
            const bool marker = line == kBenchLines - 1 && part == kBenchLineBytes / kBenchChunk - 1;
            const std::size_t ip = 20 + 8 + 12 + 2 + 6 + kBenchChunk;
            Bytes r((16 + ip + 7) / 8 * 8, 0x5A);
            const std::uint64_t word = 0xEEEEu | std::uint64_t(r.size() / 8) << 16 | std::uint64_t((ip + 2) & 0x7FF) << 24 |
                                       std::uint64_t(9) << 40;
            std::memcpy(r.data(), &word, 8);
            std::uint8_t* u = r.data() + 36;
            u[4] = static_cast<std::uint8_t>((ip - 20) >> 8);
            u[5] = static_cast<std::uint8_t>(ip - 20);
            std::uint8_t* rtp = u + 8;
            rtp[0] = 0x80;
            rtp[1] = static_cast<std::uint8_t>((marker ? 0x80 : 0) | 96);
            rtp[2] = static_cast<std::uint8_t>(seq >> 8);
            rtp[3] = static_cast<std::uint8_t>(seq);
            std::uint8_t* h = rtp + 12;
            h[0] = h[1] = 0;
            const int offset = part * kBenchChunk * 2 / 5;  // pixels
            const std::uint8_t d[6] = {kBenchChunk >> 8, kBenchChunk & 0xFF, static_cast<std::uint8_t>(line >> 8),
                                       static_cast<std::uint8_t>(line), static_cast<std::uint8_t>(offset >> 8),
                                       static_cast<std::uint8_t>(offset)};
            std::memcpy(h + 2, d, 6);
            records.push_back(std::move(r));
        }
    return records;
}

void BM_St2110Video(benchmark::State& state)
{
    const auto records = BenchFrameRecords();
    St2110::VideoRx video({static_cast<std::int32_t>(state.range(0))}, 64);
    AvFifo::RxDataInterface* data = &video;
    video.SetFrameCallback([data](AvFifo::FrameImpl* f) {
        benchmark::DoNotOptimize(f->GetData());
        data->ReturnFrame(f);
        return true;
    });
    // The first frame teaches the geometry.
    for (const Bytes& r : records) video.ProcessPacket(r.data(), static_cast<std::int32_t>(r.size()));
    for (auto _ : state)
        for (const Bytes& r : records) video.ProcessPacket(r.data(), static_cast<std::int32_t>(r.size()));
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(kBenchLineBytes) * kBenchLines);
    // One frame out of each pass: the first frame only taught the geometry.
    if (video.GetStatistics().m_FramesDelivered != static_cast<std::uint32_t>(state.iterations()))
        state.SkipWithError("a frame went missing");
}
BENCHMARK(BM_St2110Video)->Arg(0)->Arg(4);

void BM_St2110MemcpyOfTheSameBytes(benchmark::State& state)
{
    const auto records = BenchFrameRecords();
    Bytes frame(static_cast<std::size_t>(kBenchLineBytes) * kBenchLines);
    for (auto _ : state) {
        std::size_t at = 0;
        for (const Bytes& r : records) {
            std::memcpy(frame.data() + at, r.data() + 16 + 20 + 8 + 12 + 8, kBenchChunk);
            at += kBenchChunk;
        }
        benchmark::DoNotOptimize(frame.data());
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(frame.size()));
}
BENCHMARK(BM_St2110MemcpyOfTheSameBytes);

}  // namespace
