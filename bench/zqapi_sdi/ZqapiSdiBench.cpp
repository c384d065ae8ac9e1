// The HANC of one 1080p60 frame with 16 embedded channels (four groups, 800 samples each, 3,200
// audio packets): indexing its packets and de-embedding the four groups must take a small part of
// a frame period (16.7 ms) of one core; building it likewise.

#include <cstdint>
#include <cstring>
#include <vector>

#include <benchmark/benchmark.h>

#include "Zqapi/sdi/AncBuilder.h"
#include "Zqapi/sdi/AncCache.h"
#include "Zqapi/sdi/AncParser.h"
#include "Zqapi/sdi/MxFramePropsSdi.h"

using namespace Zqapi;

namespace {

constexpr std::int32_t kGroupWords[4] = {0x2FF, 0x1FD, 0x1FB, 0x2F9};

struct HancFrame {
    MxFramePropsSdi props{ZqVideoStandard{60, 0}};
    std::vector<std::uint16_t> words;
    std::vector<std::uint8_t> pcm;
};

void Fill(IAncCache& cache, const std::vector<std::uint8_t>& pcm)
{
    for (int g = 0; g < 4; ++g)
        cache.AddAudio(kGroupWords[g], 0xF, pcm.data() + g * 800 * 16, 800, 2);
}

const HancFrame& Frame()
{
    static const HancFrame frame = [] {
        HancFrame f;
        f.pcm.resize(4 * 800 * 16);
        for (std::size_t i = 0; i < f.pcm.size(); ++i)
            f.pcm[i] = std::uint8_t(i * 7919 >> 3);
        AncCachePcie cache(&f.props);
        cache.SetFrame(0);
        Fill(cache, f.pcm);
        const auto builder = AncBuilder::Create(f.props, 2);
        builder->SetDataFormat(0x80);
        builder->Build(cache, false, 0, ZqVideoStandard{}, 0);
        const std::uint8_t* data = nullptr;
        std::int64_t size = 0;
        builder->GetBuffer(data, size, 1);
        f.words.resize(std::size_t(size / 2));
        std::memcpy(f.words.data(), data, std::size_t(size));
        return f;
    }();
    return frame;
}

void BM_HancParseAndDeembed16Channels1080p60(benchmark::State& state)
{
    const HancFrame& f = Frame();
    AncCachePcie cache(&f.props);
    const auto parser = AncParser::Create(f.props);
    std::vector<std::uint8_t> out(800 * 16);
    std::int64_t frame = 0;
    for (auto _ : state) {
        cache.SetFrame(frame++);
        parser->Parse(f.words.data(), std::int32_t(f.words.size()), 128, 2, cache.Toc(), 1, 0);
        for (int g = 0; g < 4; ++g) {
            std::int32_t bytes = std::int32_t(out.size()), mask = 0xF;
            cache.GetAudio(parser.get(), out.data(), bytes, 2, mask, kGroupWords[g]);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["packets"] = double(cache.Toc().NumRecords());
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(f.words.size()) * 2);
}
BENCHMARK(BM_HancParseAndDeembed16Channels1080p60)->Unit(benchmark::kMicrosecond);

void BM_HancBuild16Channels1080p60(benchmark::State& state)
{
    const HancFrame& f = Frame();
    AncCachePcie cache(&f.props);
    const auto builder = AncBuilder::Create(f.props, 2);
    builder->SetDataFormat(0x80);
    std::int64_t frame = 0;
    for (auto _ : state) {
        cache.SetFrame(frame++);
        Fill(cache, f.pcm);
        builder->Build(cache, false, 0, ZqVideoStandard{}, 0);
        benchmark::DoNotOptimize(builder->SymbolsWritten());
    }
}
BENCHMARK(BM_HancBuild16Channels1080p60)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
