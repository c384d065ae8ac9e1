// The memoryless input stage's work per received frame, without the device: the conversion
// context of the stage (its line table, tasks and worker pool) fed every coded line of a frame
// from a prepared ring of received frames (larger than the last-level cache) laid out as the receive channel's DMA ring holds them
// (10-bit symbols packed, the HANC segments and the active part of each line), into frames of a
// frame cache, as the stage does between a frame's start and its end. A V210 row: 1080p50 with
// one worker and 2160p50 (one 12G link, and four 3G links in two-sample interleave) with four.
// The time is the process's processor time (the stage thread and the workers); the counter
// `cores` is that time per frame over the frame period, the share of one core the row takes.
// The aims: under half a core for 1080p50, under two cores for 2160p50.

#include <benchmark/benchmark.h>

#include "Zqapi/matrix/channel/MxChannelMemless.h"
#include "Zqapi/matrix/convert/MxPreProcContext.h"
#include "Zqapi/matrix/convert/MxThreadPool.h"
#include "Zqapi/matrix/frame/MxFrameCache.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <vector>

using namespace Zqapi;

namespace {

// The ring holds at least this many bytes of received frames (and at least three frames), more
// than the last-level cache, so that every frame comes from memory as the DMA ring's would.
constexpr std::size_t kRingBytes = std::size_t(96) << 20;

double ProcessSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

// Legal 10-bit words (4 to 1019) packed least significant bit first from `at` on.
void PackWords(std::uint8_t* at, std::int32_t symbols, std::uint32_t& seed)
{
    std::uint64_t acc = 0;
    int bits = 0;
    for (std::int32_t i = 0; i < symbols; ++i) {
        seed = seed * 1664525u + 1013904223u;
        acc |= std::uint64_t(4 + (seed >> 8) % 1016) << bits;
        bits += 10;
        while (bits >= 8) {
            *at++ = std::uint8_t(acc);
            acc >>= 8;
            bits -= 8;
        }
    }
    if (bits > 0)
        *at = std::uint8_t(acc);
}

void BM_MemlessInputV210(benchmark::State& state)
{
    const ZqVideoStandard code{std::int32_t(state.range(0)), 0};
    const MxVidStdPropsSdi vs(code, std::int32_t(state.range(1)));
    const std::int32_t workers = std::int32_t(state.range(2));
    MxSdiLineGeometry g;
    if (!vs.IsValid() || ZqFailed(ComputeRxLineLayout(g, vs, 128))) {
        state.SkipWithError("standard");
        return;
    }
    const MxSdiLineLayout& l = g.m_Layout;

    // The received frames, each line as the channel's ring holds it.
    const std::size_t frameBytes = std::size_t(g.m_Lines) * std::size_t(l.m_LineBytes);
    const int kRingFrames = int(std::max<std::size_t>(3, (kRingBytes + frameBytes - 1) / frameBytes));
    std::vector<std::vector<std::uint8_t>> ring(kRingFrames, std::vector<std::uint8_t>(frameBytes + 64, 0));
    std::uint32_t seed = 2160;
    for (auto& frame : ring)
        for (std::int32_t i = 0; i < g.m_Lines; ++i) {
            std::uint8_t* p = frame.data() + std::size_t(i) * std::size_t(l.m_LineBytes) + l.m_PrefixBytes;
            for (int h = 0; h < l.m_NumHanc && h < 2; ++h) {
                PackWords(p, l.m_Hanc[h].m_Symbols, seed);
                p += l.m_Hanc[h].m_Bytes;
            }
            PackWords(p, l.m_Active.m_Symbols, seed);
        }
    std::vector<std::vector<MxSdiLineDesc>> descs(kRingFrames, std::vector<MxSdiLineDesc>(std::size_t(g.m_Lines)));
    for (int k = 0; k < kRingFrames; ++k)
        for (std::int32_t i = 0; i < g.m_Lines; ++i)
            DescribeSdiLine(l, descs[std::size_t(k)][std::size_t(i)],
                            ring[std::size_t(k)].data() + std::size_t(i) * std::size_t(l.m_LineBytes));

    // The row's frames.
    ZqMxRowConfig config;
    config.m_Enable = true;
    config.m_VideoEnable = true;
    config.m_Video.m_PixelFormat = 16;  // V210
    config.m_Video.m_LineAlignment = 128;
    MxFrameCollCache cache;
    MxRowConfig* row = new MxRowConfig(config);
    cache.AddRow(row, 0);
    row->Release();
    cache.m_VidStd = vs;
    if (ZqFailed(cache.Init(kRingFrames, 0))) {
        state.SkipWithError("frame cache");
        return;
    }
    std::vector<MxFrameCollection*> collections;
    for (int k = 0; k < kRingFrames; ++k) {
        MxFrameCollection* c = cache.Get(k, 0, 0);
        if (c == nullptr) {
            state.SkipWithError("frames");
            return;
        }
        collections.push_back(c);
    }

    MxThreadPool pool;
    MxPreProcContext context;
    if (ZqFailed(pool.Start(workers, "MxPreProc Worker", {})) ||
        ZqFailed(context.Build(&pool, vs, config, collections[0]->m_Frames[0]))) {
        state.SkipWithError("context");
        return;
    }
    const std::int32_t lines = std::int32_t(context.Lines().size());
    std::int64_t k = 0;
    std::int64_t incomplete = 0;
    const double start = ProcessSeconds();
    for (auto _ : state) {
        const std::size_t slot = std::size_t(k++ % kRingFrames);
        IMxFrame* frame = collections[slot]->m_Frames[0];
        context.StartFrame(frame);
        std::int32_t completed = 0;
        const std::vector<MxSdiLineDesc>& d = descs[slot];
        for (std::int32_t i = 1; i <= lines; ++i)
            context.FeedLine(i, d[std::size_t(i - 1)], completed);
        incomplete += completed != lines;
        benchmark::DoNotOptimize(frame->m_Video[0].m_Planes[0].m_Data);
    }
    const double cpu = ProcessSeconds() - start;
    context.StopAll();
    pool.Stop();
    for (MxFrameCollection* c : collections)
        c->Release();
    if (incomplete != 0) {
        state.SkipWithError("frames not completed");
        return;
    }
    const MxFramePropsSdi& t = vs.m_FrameProps;
    const double period = double(t.m_FrameRateDen) / double(t.m_FrameRateNum);
    const double perFrame = state.iterations() > 0 ? cpu / double(state.iterations()) : 0;
    state.counters["cpu_ms_per_frame"] = perFrame * 1e3;
    state.counters["cores"] = perFrame / period;
}

}  // namespace

// code, link standard, workers
BENCHMARK(BM_MemlessInputV210)
    ->ArgNames({"std", "link", "workers"})
    ->Args({56, -1, 1})  // 1080p50
    ->Args({50, 3, 4})   // 2160p50, one 12G link
    ->Args({50, 1, 4})   // 2160p50, four 3G links, two-sample interleave
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
