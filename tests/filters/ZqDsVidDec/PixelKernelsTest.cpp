// The pixel converters: plain and SSE2 forms agree on random pictures of awkward widths, agree with
// libswscale's conversions, and never touch a byte past a row. The frames here are allocated with
// no padding at all (each plane exactly rows × row bytes, in its own heap block), so under
// AddressSanitizer a store past the last row's end fails the test.

#include "filters/ZqDsVidDec/PixelKernels.h"
#include "TightFrame.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

extern "C" {
#include <libswscale/swscale.h>
}

namespace PixelKernelsTestLocal {

namespace {

using namespace vid_dec_kernels;

using vid_dec_test::TightFrame;

struct Pair
{
    const char* name;
    AVPixelFormat in;
    AVPixelFormat out;
    int bits;
};

const Pair kPairs[] = {
    {"Yuv420pToNv12", AV_PIX_FMT_YUV420P, AV_PIX_FMT_NV12, 8},
    {"Yuv422pToUyvy", AV_PIX_FMT_YUV422P, AV_PIX_FMT_UYVY422, 8},
    {"Yuv420p10ToP010", AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_P010LE, 10},
    {"Yuv420p10ToNv12", AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_NV12, 10},
    {"Yuv422p10ToUyvy", AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_UYVY422, 10},
};

TEST(PixelKernels, Sse2EqualsScalarOnRandomPlanesOfAwkwardWidths)
{
    std::mt19937 rng(29);
    for (const Pair& pair : kPairs) {
        for (int width : {1, 17, 720, 1366, 1920}) {
            for (int height : {1, 5}) {
                SCOPED_TRACE(testing::Message() << pair.name << " " << width << "x" << height);
                TightFrame in(pair.in, width, height);
                in.FillRandom(rng, pair.bits);
                TightFrame scalar(pair.out, width, height);
                TightFrame simd(pair.out, width, height);
                // Different fill, so bytes a converter forgets to write differ between the two.
                std::memset(scalar.plane(0).data(), 0x11, scalar.plane(0).size());
                std::memset(simd.plane(0).data(), 0x22, simd.plane(0).size());
                if (scalar.planes() > 1) {
                    std::memset(scalar.plane(1).data(), 0x11, scalar.plane(1).size());
                    std::memset(simd.plane(1).data(), 0x22, simd.plane(1).size());
                }
                FindConverter(ScalarKernels(), pair.in, pair.out)(in.get(), scalar.get());
                FindConverter(Sse2Kernels(), pair.in, pair.out)(in.get(), simd.get());
                ASSERT_EQ(scalar.Picture(), simd.Picture());
            }
        }
    }
}

// libswscale's conversion of the same picture, into a frame of the same tight layout.
// A frame with the row alignment and padding that libswscale's optimised paths read and write
// past the picture (it is not instrumented, so a tight frame would be overrun unseen).
struct PaddedFrame
{
    PaddedFrame(AVPixelFormat fmt, int w, int h) : frame(av_frame_alloc())
    {
        frame->format = fmt;
        frame->width = w;
        frame->height = h;
        EXPECT_EQ(av_frame_get_buffer(frame, 64), 0);
    }
    ~PaddedFrame() { av_frame_free(&frame); }
    PaddedFrame(const PaddedFrame&) = delete;
    PaddedFrame& operator=(const PaddedFrame&) = delete;
    AVFrame* frame;
};

std::vector<uint8_t> SwscaleReference(const TightFrame& in, AVPixelFormat outFmt)
{
    const AVFrame* f = in.get();
    PaddedFrame src(static_cast<AVPixelFormat>(f->format), f->width, f->height);
    av_image_copy(src.frame->data, src.frame->linesize, const_cast<const uint8_t**>(f->data), f->linesize,
                  static_cast<AVPixelFormat>(f->format), f->width, f->height);
    PaddedFrame out(outFmt, f->width, f->height);
    SwsContext* sws = sws_getContext(f->width, f->height, static_cast<AVPixelFormat>(f->format), f->width,
                                     f->height, outFmt, SWS_POINT | SWS_ACCURATE_RND | SWS_BITEXACT, nullptr,
                                     nullptr, nullptr);
    EXPECT_NE(sws, nullptr);
    if (sws == nullptr)
        return {};
    sws_scale(sws, src.frame->data, src.frame->linesize, 0, f->height, out.frame->data, out.frame->linesize);
    sws_freeContext(sws);
    return TightFrame::PictureOf(out.frame);
}

TEST(PixelKernels, MatchLibswscale)
{
    struct Case
    {
        Pair pair;
        int tolerance;
    };
    const Case cases[] = {
        {kPairs[0], 0},
        {kPairs[1], 0},
        {kPairs[2], 0},
        {kPairs[3], 1},
    };
    std::mt19937 rng(7);
    for (const Case& c : cases) {
        for (auto [w, h] : {std::pair{64, 36}, std::pair{720, 8}, std::pair{1366, 4}}) {
            SCOPED_TRACE(testing::Message() << c.pair.name << " " << w << "x" << h);
            TightFrame in(c.pair.in, w, h);
            in.FillRandom(rng, c.pair.bits);
            TightFrame ours(c.pair.out, w, h);
            FindConverter(BestKernels(), c.pair.in, c.pair.out)(in.get(), ours.get());
            const std::vector<uint8_t> mine = ours.Picture();
            const std::vector<uint8_t> ref = SwscaleReference(in, c.pair.out);
            ASSERT_EQ(mine.size(), ref.size());
            int worst = 0;
            size_t firstBad = mine.size();
            for (size_t i = 0; i < mine.size(); ++i) {
                const int d = std::abs(int(mine[i]) - int(ref[i]));
                if (d > c.tolerance && firstBad == mine.size())
                    firstBad = i;
                worst = std::max(worst, d);
            }
            EXPECT_LE(worst, c.tolerance) << "first difference at byte " << firstBad;
        }
    }
}

TEST(PixelKernels, TenBitFullScaleValues)
{
    for (const KernelSet* set : {&ScalarKernels(), &Sse2Kernels()}) {
        TightFrame in(AV_PIX_FMT_YUV420P10LE, 33, 3);
        for (int p = 0; p < 3; ++p) {
            auto* w = reinterpret_cast<uint16_t*>(in.plane(p).data());
            for (size_t i = 0; i < in.plane(p).size() / 2; ++i)
                w[i] = 1023;
        }
        TightFrame nv12(AV_PIX_FMT_NV12, 33, 3);
        set->yuv420p10ToNv12(in.get(), nv12.get());
        for (uint8_t b : nv12.Picture())
            ASSERT_EQ(b, 255);
        TightFrame p010(AV_PIX_FMT_P010LE, 33, 3);
        set->yuv420p10ToP010(in.get(), p010.get());
        const std::vector<uint8_t> bytes = p010.Picture();
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            ASSERT_EQ(bytes[i] | (bytes[i + 1] << 8), 65472);
    }
}

TEST(PixelKernels, UyvyByteOrderAndOddWidth)
{
    // Three pixels: Y 10 20 30, chroma pairs (U 1, V 2) and (U 3, V 4). The odd last pixel
    // repeats its luma in the pair's second slot.
    for (const KernelSet* set : {&ScalarKernels(), &Sse2Kernels()}) {
        TightFrame in(AV_PIX_FMT_YUV422P, 3, 1);
        in.plane(0) = {10, 20, 30};
        in.plane(1) = {1, 3};
        in.plane(2) = {2, 4};
        in.get()->data[0] = in.plane(0).data();
        in.get()->data[1] = in.plane(1).data();
        in.get()->data[2] = in.plane(2).data();
        TightFrame out(AV_PIX_FMT_UYVY422, 3, 1);
        set->yuv422pToUyvy(in.get(), out.get());
        EXPECT_EQ(out.Picture(), (std::vector<uint8_t>{1, 10, 2, 20, 3, 30, 4, 30}));
    }
}

TEST(PixelKernels, PairsWithoutConverter)
{
    EXPECT_EQ(FindConverter(BestKernels(), AV_PIX_FMT_YUV420P, AV_PIX_FMT_UYVY422), nullptr);
    EXPECT_EQ(FindConverter(BestKernels(), AV_PIX_FMT_NV12, AV_PIX_FMT_NV12), nullptr);
}

} // namespace

}  // namespace PixelKernelsTestLocal
