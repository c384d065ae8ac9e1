// The selected kernels of the 4:2:2 converters on whole 1080p and 2160p frames, line by line as a
// script calls them. Bytes per second count the input frame.

#include <benchmark/benchmark.h>

#include <vector>

#include "Zqapi/pixelconv/PxCnv.h"

using namespace Zqapi;

namespace {

struct Layout {
    PxCnvId id;
    int inPlanes, outPlanes;
    // Bytes of plane k's line, and its symbol count, for a picture w pixels wide.
    std::size_t (*inBytes)(int w, int k);
    std::size_t (*outBytes)(int w, int k);
};

std::size_t P10(std::size_t n) { return (n * 10 + 7) / 8; }
std::size_t Uyvy10(int w, int) { return P10(std::size_t(2 * w)); }
std::size_t Planar10(int w, int k) { return P10(std::size_t(k ? w / 2 : w)); }
std::size_t Planar16(int w, int k) { return std::size_t(k ? w : 2 * w); }
std::size_t Uyvy16(int w, int) { return std::size_t(4 * w); }
std::size_t V210(int w, int) { return std::size_t(2 * w + 2) / 3 * 4; }

void Run(benchmark::State& state, Layout l, int w, int h)
{
    PxCnvKernel k = PxCnvSelectedKernel(l.id);
    if (!k) {
        state.SkipWithError("no kernel for this processor");
        return;
    }
    std::vector<std::vector<std::uint8_t>> in, out;
    std::size_t inFrame = 0;
    for (int p = 0; p < l.inPlanes; ++p) {
        in.emplace_back(l.inBytes(w, p) * std::size_t(h), std::uint8_t(0x11 * (p + 1)));
        inFrame += in.back().size();
    }
    for (int p = 0; p < l.outPlanes; ++p)
        out.emplace_back(l.outBytes(w, p) * std::size_t(h));
    PxCnvKernelArgs a;
    InitColourCoefficients(a);
    a.numInputs = l.inPlanes;
    a.numOutputs = l.outPlanes;
    const bool wordsIn = l.inBytes == Planar16 || l.inBytes == Uyvy16;
    for (auto _ : state) {
        for (int y = 0; y < h; ++y) {
            for (int p = 0; p < l.inPlanes; ++p) {
                a.inputs[p].numLines = 1;
                a.inputs[p].lines[0] = in[std::size_t(p)].data() + l.inBytes(w, p) * std::size_t(y);
                const bool planar = l.inPlanes > 1 || l.outPlanes > 1;
                a.inputs[p].numSymbols = l.inPlanes > 1 ? (p ? w / 2 : w) : (planar && wordsIn ? w : 2 * w);
            }
            for (int p = 0; p < l.outPlanes; ++p) {
                a.outputs[p].numLines = 1;
                a.outputs[p].lines[0] = out[std::size_t(p)].data() + l.outBytes(w, p) * std::size_t(y);
            }
            k(&a);
        }
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(std::int64_t(state.iterations()) * std::int64_t(inFrame));
}

const Layout kLayouts[] = {
    {PxCnvId::Uyvy10_V210, 1, 1, Uyvy10, V210},
    {PxCnvId::V210_Uyvy10, 1, 1, V210, Uyvy10},
    {PxCnvId::Uyvy10_Yuv422P10, 1, 3, Uyvy10, Planar10},
    {PxCnvId::Yuv422P10_Uyvy10, 3, 1, Planar10, Uyvy10},
    {PxCnvId::Uyvy10_Yuyv10, 1, 1, Uyvy10, Uyvy10},
    {PxCnvId::Cnv10_16, 1, 1, Uyvy10, Uyvy16},
    {PxCnvId::Cnv16_10, 1, 1, Uyvy16, Uyvy10},
};

const char* kNames[] = {"Uyvy10_V210", "V210_Uyvy10", "Uyvy10_Yuv422P10", "Yuv422P10_Uyvy10",
                        "Uyvy10_Yuyv10", "Cnv10_16", "Cnv16_10"};

[[maybe_unused]] const bool kRegistered = [] {
    for (std::size_t i = 0; i < std::size(kLayouts); ++i)
        for (auto [w, h] : {std::pair{1920, 1080}, std::pair{3840, 2160}})
            benchmark::RegisterBenchmark((std::string(kNames[i]) + "/" + std::to_string(h) + "p").c_str(),
                                         [i, w = w, h = h](benchmark::State& s) { Run(s, kLayouts[i], w, h); })
                ->Unit(benchmark::kMillisecond);
    return true;
}();

}  // namespace

BENCHMARK_MAIN();
