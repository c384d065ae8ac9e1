// Cost of one AC-4 frame: the TOC parser alone on raw frames (TOC walk, substream and presentation
// substream metadata; no allocation), and the whole audio parser on sync frames, which also turns
// the result into the owning record of the stream.
#include "Quillonview/esparsers/Ac4TestStreams.h"

#include "Quillonview/esparsers/Ac4Parser.h"
#include "Quillonview/esparsers/Ac4TocParser.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

// With `changing`, every other frame's TOC differs from the one before it, so that every frame is
// walked; otherwise only the heads differ and the TOC is walked once.
std::vector<Ac4Test::Bytes> RawFrames(bool changing = false)
{
    std::vector<Ac4Test::Bytes> frames;
    for (int sequence = 1; sequence <= 100; ++sequence) {
        Ac4Test::Frame f = Ac4Test::ImmersiveStream(sequence);
        if (changing) {
            f.v2[0].mdcompat = sequence % 2;
        }
        frames.push_back(Ac4Test::RawFrame(f));
    }
    return frames;
}

void BM_Ac4TocParseFrame(benchmark::State& state)
{
    const std::vector<Ac4Test::Bytes> frames = RawFrames(state.range(0) != 0);
    std::unique_ptr<std::uint8_t[]> block(new std::uint8_t[ac4_toc_parser_size()]);
    std::unique_ptr<ac4_frame_result> result(new ac4_frame_result());
    ac4_toc_parser* parser = nullptr;
    ac4_toc_parser_open(&parser, block.get(), ac4_toc_parser_size(), ac4_toc_parser_options{});
    std::size_t i = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const Ac4Test::Bytes& f = frames[i];
        benchmark::DoNotOptimize(ac4_toc_parse_frame(parser, f.data(), f.size(), result.get()));
        bytes += f.size();
        i = (i + 1) % frames.size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_Ac4TocParseFrame)->Arg(0)->Arg(1)->ArgName("toc_changes");

void BM_Ac4ParserParse(benchmark::State& state)
{
    std::vector<Ac4Test::Bytes> frames;
    for (const Ac4Test::Bytes& raw : RawFrames()) {
        frames.push_back(Ac4Test::SyncFrame(raw, true));
    }
    EsParser::Ac4Parser parser;
    AudioEsInfo record;
    std::size_t i = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const Ac4Test::Bytes& f = frames[i];
        benchmark::DoNotOptimize(parser.Parse(f.data(), static_cast<std::int32_t>(f.size()), record));
        bytes += f.size();
        i = (i + 1) % frames.size();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_Ac4ParserParse);

}  // namespace

BENCHMARK_MAIN();
