// The Dolby decoder's per-byte work before decoding: the frame splitter finding AC-3 sync frames
// in samples that do not follow the frames, and handing each frame out with its stamp.

#include "filters/ZqDsDolbyDec/Source/FrameSplitter.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

void BM_SplitAc3Stream(benchmark::State& state)
{
    std::ifstream in(std::string(QV_SOURCE_DIR) + "/tests/fixtures/audiodec/ac3_48k.es", std::ios::binary);
    const std::vector<std::uint8_t> es((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (es.empty()) {
        state.SkipWithError("ac3_48k.es not found");
        return;
    }
    std::vector<std::uint8_t> frame(8192);
    FrameSplitterDdp splitter;
    std::int64_t frames = 0;
    for (auto _ : state) {
        splitter.Reset();
        for (std::size_t at = 0; at < es.size(); at += 1000) {
            const std::size_t n = std::min<std::size_t>(1000, es.size() - at);
            splitter.Push(es.data() + at, std::int32_t(n), std::int64_t(at));
            std::int64_t stamp = 0;
            while (splitter.GetFrame(frame.data(), 8192, &stamp) > 0)
                ++frames;
        }
    }
    benchmark::DoNotOptimize(frames);
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(es.size()));
}
BENCHMARK(BM_SplitAc3Stream);

}  // namespace

BENCHMARK_MAIN();
