// The selected pixel-conversion kernels and transform operations, and in the same run swscale and
// the v210 encoder on the same layouts, at 1080p and 2160p: planar 8-bit 4:2:2 to and from UYVY,
// planar 10-bit to V210 (the direct kernel, and the two scripts through Uyvy10), and Uyvy10 to
// planar 16-bit (the matrix input path at 2160p60 takes 1.24 GB/s of packed 10-bit input); and a
// few transform operations of the base object against the one selected for this processor.
// Bytes per second count the source frame.

#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "Zqapi/pixelconv/MxTransform.h"
#include "Zqapi/pixelconv/PxCnv.h"
#include "Zqapi/pixelconv/PxCnvScript.h"

using namespace Zqapi;
using namespace Zqapi::PixelConversions;
using namespace Zqapi::Dez1_0;

namespace {

// The seed is fixed at 1, so equal sizes give equal bytes on each run and the figures stay
// comparable. With tenBitWords the odd bytes keep only two bits: on a little-endian machine each
// pair is then a 16-bit word of 0 to 1023. Bytes 0xB7 0xFE, for example, become 0xB7 0x02, the
// word 0x02B7 or 695.
std::vector<std::uint8_t> Noise(std::size_t n, bool tenBitWords = false)
{
    std::vector<std::uint8_t> v(n);
    std::mt19937 rng(1);
    for (auto& b : v)
        b = std::uint8_t(rng());
    if (tenBitWords)
        for (std::size_t k = 1; k < n; k += 2)
            v[k] &= 3;
    return v;
}

// ---- planar 8-bit 4:2:2 <-> UYVY ----

void OursYuv422P8ToUyvy8(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    auto src = Noise(std::size_t(w) * h * 2);
    std::vector<std::uint8_t> dst(std::size_t(w) * h * 2);
    // The three planes lie back to back in one buffer. At 1920 x 1080 the half-width planes start
    // at bytes 2,073,600 and 3,110,400, and the last ends at 4,147,200, which is exactly the w * h
    // * 2 allocated. The offsets and the allocation must change together.
    MxPlaneList planes = {{src.data(), w, h, w}, {src.data() + w * h, w / 2, h, w / 2},
                          {src.data() + w * h * 3 / 2, w / 2, h, w / 2}};
    MxPlaneDesc out{dst.data(), 2 * w, h, 2 * w};
    for (auto _ : state) {
        MxTransform::Get().Yuv422P8ToUyvy8(&planes, &out);
        benchmark::DoNotOptimize(dst.data());
    }
    // Planar 8-bit 4:2:2 and UYVY both take two bytes a pixel, so this figure compares directly
    // with the w * h * 2 that Swscale() counts in either direction.
    state.SetBytesProcessed(state.iterations() * std::int64_t(src.size()));
}

void OursUyvy8ToYuv422P8(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    auto src = Noise(std::size_t(w) * h * 2);
    std::vector<std::uint8_t> dst(std::size_t(w) * h * 2);
    MxPlaneDesc in{src.data(), 2 * w, h, 2 * w};
    // The same plane offsets as in the opposite direction, now over the output buffer; the packed
    // input has a line of 2 * w bytes without padding.
    MxPlaneList planes = {{dst.data(), w, h, w}, {dst.data() + w * h, w / 2, h, w / 2},
                          {dst.data() + w * h * 3 / 2, w / 2, h, w / 2}};
    for (auto _ : state) {
        MxTransform::Get().Uyvy8ToYuv422P8(&in, &planes);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(src.size()));
}

void Swscale(benchmark::State& state, AVPixelFormat from, AVPixelFormat to)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    // The source and destination sizes are equal, so only the pixel format changes and no picture
    // scaling enters the time.
    SwsContext* sws = sws_getContext(w, h, from, w, h, to, SWS_POINT, nullptr, nullptr, nullptr);
    AVFrame* a = av_frame_alloc();
    AVFrame* b = av_frame_alloc();
    // Format, width and height have to be set before av_frame_get_buffer, which works out the
    // planes and their line sizes from them.
    a->format = from, a->width = w, a->height = h;
    b->format = to, b->width = w, b->height = h;
    av_frame_get_buffer(a, 64);
    av_frame_get_buffer(b, 64);
    for (auto _ : state) {
        // The whole picture goes through as one slice, from row 0 over h rows. The line sizes come
        // from the frames because FFmpeg may pad lines beyond the visible width.
        sws_scale(sws, a->data, a->linesize, 0, h, b->data, b->linesize);
        benchmark::DoNotOptimize(b->data[0]);
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(w) * h * 2);
    av_frame_free(&a);
    av_frame_free(&b);
    sws_freeContext(sws);
}

void SwsYuv422PToUyvy(benchmark::State& s) { Swscale(s, AV_PIX_FMT_YUV422P, AV_PIX_FMT_UYVY422); }
void SwsUyvyToYuv422P(benchmark::State& s) { Swscale(s, AV_PIX_FMT_UYVY422, AV_PIX_FMT_YUV422P); }

// ---- planar 10-bit to V210 ----

// The selected direct kernel, line by line over the frame.
void OursYuv422P16ToV210(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    // Four bytes a pixel: a 4:2:2 line has w luma and w chroma samples, each in a 16-bit word. At
    // 1920 x 1080 that makes 8,294,400 bytes.
    auto src = Noise(std::size_t(w) * h * 4, true);
    ZqMxFramePieceProps p16, v210;
    p16.Init(MX_PXFMT_YUV422P16, w, h, -1);
    v210.Init(MX_PXFMT_V210, w, h, -1);
    // The size comes from the same description the kernel is given below, so the buffer and the
    // kernel agree on the V210 line length.
    std::vector<std::uint8_t> dst(std::size_t(v210.FrameBytes()));
    for (auto _ : state) {
        // The call reports false if there is no direct kernel for this pair of formats. The run
        // then ends with an error, so that no throughput is shown for a conversion that did not
        // happen. SkipWithError does not leave the loop by itself, hence the return.
        if (!PxCnvConvertFrameDirect(p16, v210, src.data(), dst.data())) {
            state.SkipWithError("no direct kernel");
            return;
        }
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(src.size()));
}

// The two scripts through Uyvy10 (planar 16-bit words to Uyvy10, then Uyvy10 to V210), for
// comparison with the direct kernel.
void OursYuv422P16ToV210ViaUyvy10(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    auto src = Noise(std::size_t(w) * h * 4, true);
    // V210 packs three samples into a 32-bit word, and a line has 2 * w samples: for 1920, (3840 +
    // 2) / 3 * 4 = 5120 bytes. The formula has no line padding, which fits widths that are
    // multiples of 48 pixels, as 1920 and 3840 are.
    std::vector<std::uint8_t> dst(std::size_t((2 * w + 2) / 3 * 4) * std::size_t(h));
    ZqMxFramePieceProps p16, v210;
    p16.Init(MX_PXFMT_YUV422P16, w, h, -1);
    v210.Init(MX_PXFMT_V210, w, h, -1);
    // This one description is the target of the first script and the source of the second, and it
    // also sizes the buffer between them, so all three agree on the intermediate layout.
    ZqMxFramePieceProps hub;
    hub.Init(MX_PXFMT_UYVY10, w, h, -1);
    PxCnvScriptGen gen;
    PxCnvScript toHub, toV210;
    // Both scripts are generated ahead of the loop; the time covers the conversions alone.
    gen.Generate({p16, hub, 0, 0}, toHub);
    gen.Generate({hub, v210, 0, 0}, toV210);
    std::vector<std::uint8_t> mid(std::size_t(hub.FrameBytes()));
    for (auto _ : state) {
        // The second pass reads what the first has just written to mid, so the order is fixed.
        // Both passes are timed but the source frame is counted once, which keeps the figure
        // comparable with the direct kernel.
        PxCnvConvertFrame(toHub, src.data(), mid.data());
        PxCnvConvertFrame(toV210, mid.data(), dst.data());
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(src.size()));
}

void AvcodecV210(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_V210);
    // avcodec_alloc_context3 accepts a null codec, so an FFmpeg built without this encoder gets as
    // far as the test below and is reported there.
    AVCodecContext* c = avcodec_alloc_context3(codec);
    // The encoder needs the size, pixel format and time base before avcodec_open2.
    c->width = w, c->height = h, c->pix_fmt = AV_PIX_FMT_YUV422P10LE, c->time_base = {1, 25};
    if (!codec || avcodec_open2(c, codec, nullptr) < 0) {
        state.SkipWithError("no v210 encoder");
        return;
    }
    AVFrame* f = av_frame_alloc();
    f->format = AV_PIX_FMT_YUV422P10LE, f->width = w, f->height = h;
    av_frame_get_buffer(f, 64);
    // The same kind of samples as ours: a buffer never written would be read from one shared zero
    // page and flatter the encoder.
    const auto noise = Noise(std::size_t(w) * h * 4, true);
    // The noise is tightly packed while the frame's lines may be padded, so the copy goes row by
    // row. At width 1920 a luma row is 3840 bytes and a chroma row 1920; over the three planes,
    // from advances by exactly w * h * 4 bytes.
    const std::uint8_t* from = noise.data();
    for (int p = 0; p < 3; ++p) {
        const int rowBytes = (p == 0 ? w : w / 2) * 2;
        for (int row = 0; row < h; ++row, from += rowBytes)
            std::memcpy(f->data[p] + std::ptrdiff_t(row) * f->linesize[p], from, std::size_t(rowBytes));
    }
    AVPacket* pkt = av_packet_alloc();
    for (auto _ : state) {
        // Each frame's packet is taken out before the next frame is sent, since an encoder whose
        // output is not drained stops accepting input.
        avcodec_send_frame(c, f);
        avcodec_receive_packet(c, pkt);
        av_packet_unref(pkt);
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(w) * h * 4);
    av_packet_free(&pkt);
    av_frame_free(&f);
    avcodec_free_context(&c);
}

// ---- Uyvy10 to planar 16-bit: the matrix input path ----

void OursUyvy10ToYuv422P16(benchmark::State& state)
{
    const int w = int(state.range(0)), h = int(state.range(1));
    ZqMxFramePieceProps hub, p16;
    hub.Init(MX_PXFMT_UYVY10, w, h, -1);
    p16.Init(MX_PXFMT_YUV422P16, w, h, -1);
    // Packed 10-bit samples use all bits of each byte, so the noise needs no masking here, unlike
    // the 16-bit words of the other benchmarks.
    auto src = Noise(std::size_t(hub.FrameBytes()));
    std::vector<std::uint8_t> dst(std::size_t(p16.FrameBytes()));
    PxCnvScriptGen gen;
    PxCnvScript script;
    gen.Generate({hub, p16, 0, 0}, script);
    for (auto _ : state) {
        PxCnvConvertFrame(script, src.data(), dst.data());
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(src.size()));
}

// ---- Transform operations: the base object against the one selected for this processor ----

// Arg 0: the base object, 1: the selected one; a 2160p picture.
template <typename Run>
void TransformPair(benchmark::State& state, std::size_t srcBytes, std::size_t dstBytes, Run run)
{
    auto src = Noise(srcBytes, true);
    std::vector<std::uint8_t> dst(dstBytes + 64);
    MxTransform base;
    // Binding either object to one reference lets the same loop and buffers serve both cases, so
    // the two rows differ only in the operations behind t.
    MxTransform& t = state.range(0) == 0 ? base : MxTransform::Get();
    for (auto _ : state) {
        run(t, src.data(), dst.data());
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetBytesProcessed(state.iterations() * std::int64_t(srcBytes));
}

// The plane offsets below are computed in int. The largest intermediate, kW * kH * 3, is
// 24,883,200 and fits easily; much larger pictures would need a wider type.
constexpr int kW = 3840, kH = 2160;

void TransformUyvy8ToYuv422P8(benchmark::State& state)
{
    TransformPair(state, std::size_t(kW) * kH * 2, std::size_t(kW) * kH * 2, [](MxTransform& t, std::uint8_t* s, std::uint8_t* d) {
        MxPlaneDesc in{s, 2 * kW, kH, 2 * kW};
        MxPlaneList out = {{d, kW, kH, kW}, {d + kW * kH, kW / 2, kH, kW / 2}, {d + kW * kH * 3 / 2, kW / 2, kH, kW / 2}};
        t.Uyvy8ToYuv422P8(&in, &out);
    });
}

void TransformHalveUyvy16(benchmark::State& state)
{
    // The input line is 7680 words in 15,360 bytes: the second field of a plane counts samples and
    // the fourth bytes. The output has half the width and half the lines, 3840 words by 1080, so
    // it takes a quarter of the input's bytes: 8,294,400 of 33,177,600.
    TransformPair(state, std::size_t(kW) * kH * 4, std::size_t(kW) * kH, [](MxTransform& t, std::uint8_t* s, std::uint8_t* d) {
        MxPlaneDesc in{s, 2 * kW, kH, 4 * kW};
        MxPlaneDesc out{d, kW, kH / 2, 2 * kW};
        t.HalveUyvy16(&in, &out);
    });
}

void TransformCombine2siUyvy10(benchmark::State& state)
{
    // Four 1920 x 1080 links of 3840 packed samples a line (4800 bytes) into the 3840 x 2160 picture.
    constexpr std::int32_t linkLine = kW * 10 / 8;
    // 4800 bytes times 1080 lines give 5,184,000 bytes a link. Four links make 20,736,000, the
    // same as the output's 2160 lines of 9600 bytes, so one total serves for both buffers.
    const std::size_t link = std::size_t(linkLine) * (kH / 2);
    TransformPair(state, 4 * link, 4 * link, [link](MxTransform& t, std::uint8_t* s, std::uint8_t* d) {
        MxPlaneList links;
        for (int k = 0; k < 4; ++k)
            links.push_back({s + std::size_t(k) * link, kW, kH / 2, linkLine});
        MxPlaneDesc out{d, 2 * kW, kH, 2 * linkLine};
        t.Combine2siUyvy10(&links, &out);
    });
}

void TransformSplitRaw16(benchmark::State& state)
{
    // A line of 17,600 words of two bytes over 1125 lines gives 39,600,000 bytes. Each of the four
    // outputs gets 4400 words a line, 9,900,000 bytes, so they fill the destination without gaps.
    const std::size_t raw = std::size_t(4 * 4400) * 2 * 1125;
    TransformPair(state, raw, raw, [raw](MxTransform& t, std::uint8_t* s, std::uint8_t* d) {
        MxPlaneDesc in{s, 4 * 4400, 1125, -1};
        MxPlaneList links;
        for (int k = 0; k < 4; ++k)
            links.push_back({d + std::size_t(k) * raw / 4, 4400, 1125, -1});
        t.SplitRaw16(&in, &links);
    });
}

// The two arguments arrive as range(0), the width, and range(1), the height. The Transform
// benchmarks must not be registered with this, because they read range(0) as the choice of object.
void Sizes(benchmark::internal::Benchmark* b)
{
    b->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMillisecond);
}

}  // namespace

BENCHMARK(OursYuv422P8ToUyvy8)->Apply(Sizes);
BENCHMARK(SwsYuv422PToUyvy)->Apply(Sizes);
BENCHMARK(OursUyvy8ToYuv422P8)->Apply(Sizes);
BENCHMARK(SwsUyvyToYuv422P)->Apply(Sizes);
BENCHMARK(OursYuv422P16ToV210)->Apply(Sizes);
BENCHMARK(OursYuv422P16ToV210ViaUyvy10)->Apply(Sizes);
BENCHMARK(AvcodecV210)->Apply(Sizes);
BENCHMARK(OursUyvy10ToYuv422P16)->Apply(Sizes);
// The argument shows up in the results as selected:0 for the base object and selected:1 for the
// one MxTransform::Get() returns.
BENCHMARK(TransformUyvy8ToYuv422P8)->ArgName("selected")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(TransformHalveUyvy16)->ArgName("selected")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(TransformCombine2siUyvy10)->ArgName("selected")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(TransformSplitRaw16)->ArgName("selected")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
