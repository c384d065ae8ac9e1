// Cost per byte of the demultiplexer TS library's per-packet road on a real capture held in
// memory: the packet input (sync, byte clock) and the information engine's packet checks, PES
// collection and analysis, section reassembly, table handling and periodic measurements.
#include "filters/ZqDsDemux/tslib/TsPacketInput.h"

#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace {

const std::vector<std::uint8_t>& Capture()
{
    static const std::vector<std::uint8_t> bytes = [] {
        std::ifstream in(std::string(QV_SHARED_TESTDATA) + "/peer/input/test-072.ts", std::ios::binary);
        return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    return bytes;
}

// The engine fed as the demultiplexer feeds it: buffers of 64 packets through the packet input.
void BM_PacketRoad(benchmark::State& state)
{
    const std::vector<std::uint8_t>& bytes = Capture();
    if (bytes.empty()) {
        state.SkipWithError("test-072.ts not found in the shared test data");
        return;
    }
    auto engine = std::make_unique<ZqapiTs::TsInfoImpl>();
    engine->SetStandard(ZqapiTs::kStandardDvb);
    ZqapiTs::TsPacketInputImpl input(engine.get(), 20000000);
    constexpr std::size_t kChunk = 64 * 188;
    for (auto _ : state) {
        for (std::size_t at = 0; at < bytes.size(); at += kChunk) {
            const std::size_t n = std::min(kChunk, bytes.size() - at);
            input.Push(bytes.data() + at, static_cast<std::int32_t>(n));
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_PacketRoad)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
