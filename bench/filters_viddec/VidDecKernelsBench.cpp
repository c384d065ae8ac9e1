// The video decoder's per-pixel paths on one 1920x1080 picture: the plain converters and the
// caption blending converters (a caption band of 120 rows), plain C++ against SSE2.

#include "filters/ZqDsVidDec/BlendKernels.h"
#include "filters/ZqDsVidDec/PixelKernels.h"

#include <benchmark/benchmark.h>

#include <cstring>

namespace {

using namespace vid_dec_kernels;

// Owns one libav frame through a raw pointer, so keep it a local and pass on only f: a copied
// Frame would free the same AVFrame twice.
struct Frame {
    Frame(AVPixelFormat fmt, int w, int h, int value)
    {
        f = av_frame_alloc();
        f->format = fmt;
        f->width = w;
        f->height = h;
        av_frame_get_buffer(f, 0);
        // Fills whole allocations, row padding included, not just the visible pixels; this also
        // touches their pages before any timed loop starts.
        for (int p = 0; p < 4 && f->buf[p]; ++p)
            std::memset(f->buf[p]->data, value, f->buf[p]->size);
    }
    ~Frame() { av_frame_free(&f); }
    AVFrame* f;
};

void Convert(benchmark::State& state, const KernelSet& set)
{
    Frame in(AV_PIX_FMT_YUV420P, 1920, 1080, 100), out(AV_PIX_FMT_NV12, 1920, 1080, 0);
    for (auto _ : state) {
        set.yuv420pToNv12(in.f, out.f);
        // Nothing reads the output picture, so this barrier keeps the compiler from treating the
        // stores as dead.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * 1920 * 1080);
}

void Blend(benchmark::State& state, const BlendSet& set)
{
    Frame in(AV_PIX_FMT_YUV420P, 1920, 1080, 100), out(AV_PIX_FMT_NV12, 1920, 1080, 0);
    // The value 128 goes into the alpha plane too, so each overlay pixel is partly transparent,
    // neither skipped as clear nor copied as opaque.
    Frame overlay(AV_PIX_FMT_YUVA420P, 1920, 1080, 128);
    for (auto _ : state) {
        set.yuv420pToNv12(in.f, out.f, overlay.f, 900, 1020);
        benchmark::ClobberMemory();
    }
    // Counts the full picture, not the band, which keeps the rate comparable with Convert.
    state.SetItemsProcessed(state.iterations() * 1920 * 1080);
}

void ConvertPlain(benchmark::State& state) { Convert(state, ScalarKernels()); }
void ConvertSse2(benchmark::State& state) { Convert(state, Sse2Kernels()); }
void BlendPlain(benchmark::State& state) { Blend(state, ScalarBlends()); }
void BlendSse2(benchmark::State& state) { Blend(state, Sse2Blends()); }

BENCHMARK(ConvertPlain);
BENCHMARK(ConvertSse2);
BENCHMARK(BlendPlain);
BENCHMARK(BlendSse2);

}  // namespace

BENCHMARK_MAIN();
