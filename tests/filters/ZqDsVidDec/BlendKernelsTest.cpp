// The caption blending converters and in-place overlays: the SSE2 forms equal the plain ones on
// random pictures of awkward widths (frames without padding, so ASan sees any write past a row),
// the rows outside the rectangle are converted as by the plain converter, transparent overlays
// change nothing, and the formula's corner values.

#include "TightFrame.h"
#include "filters/ZqDsVidDec/BlendKernels.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

namespace BlendKernelsTestLocal {

namespace {

using namespace vid_dec_kernels;
using vid_dec_test::TightFrame;

// A source and output format with the overlay format that goes with them. The overlay has the
// source's chroma subsampling, so its chroma samples line up with the picture's, and bits is the
// depth of the source alone, as the overlays are filled with 8-bit values.
struct BlendPair {
    const char* name;
    AVPixelFormat in;
    AVPixelFormat out;
    AVPixelFormat overlay;
    int bits;
};

// NamedRoutinesAreThoseOfTheirPair picks entries by index, so a new pair belongs at the end, or
// the indices there must change too.
const BlendPair kPairs[] = {
    {"Yuv420pToNv12", AV_PIX_FMT_YUV420P, AV_PIX_FMT_NV12, AV_PIX_FMT_YUVA420P, 8},
    {"Yuv422pToUyvy", AV_PIX_FMT_YUV422P, AV_PIX_FMT_UYVY422, AV_PIX_FMT_YUVA422P, 8},
    {"Yuv420p10ToP010", AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_P010LE, AV_PIX_FMT_YUVA420P, 10},
    {"Yuv420p10ToNv12", AV_PIX_FMT_YUV420P10LE, AV_PIX_FMT_NV12, AV_PIX_FMT_YUVA420P, 10},
    {"Yuv422p10ToUyvy", AV_PIX_FMT_YUV422P10LE, AV_PIX_FMT_UYVY422, AV_PIX_FMT_YUVA422P, 10},
};

// 1 and 17 are odd, so the last chroma sample covers a single column. 720 and 1920 are multiples
// of 16, while 17 and 1366 leave remainders of 1 and 6 for the code that finishes a row.
const int kWidths[] = {1, 17, 720, 1366, 1920};

TEST(BlendKernels, Sse2EqualsPlainOnOddWidths)
{
    if (!vid_dec_compat::HasSse2())
        GTEST_SKIP() << "no SSE2";
    // A fixed seed gives the same pictures in each run, so a mismatch can be reproduced.
    std::mt19937 rng(29);
    for (const BlendPair& pair : kPairs)
        for (int width : kWidths) {
            // An odd height leaves the last luma row alone on its chroma row: 11 luma rows have 6
            // chroma rows in 4:2:0.
            const int height = 11;
            TightFrame in(pair.in, width, height);
            TightFrame overlay(pair.overlay, width, height);
            in.FillRandom(rng, pair.bits);
            overlay.FillRandom(rng, 8);
            TightFrame plain(pair.out, width, height), simd(pair.out, width, height);
            // Rows 3 to 8: both chroma row parities begin and end inside.
            FindBlender(ScalarBlends(), pair.in, pair.out)(in.get(), plain.get(), overlay.get(), 3, 9);
            FindBlender(Sse2Blends(), pair.in, pair.out)(in.get(), simd.get(), overlay.get(), 3, 9);
            // The whole pictures are compared, so the plainly converted rows around the blended
            // ones must agree as well.
            ASSERT_EQ(plain.Picture(), simd.Picture()) << pair.name << " width " << width;
        }
}

TEST(BlendKernels, RowsOutsideTheRectangleAreThePlainConversion)
{
    std::mt19937 rng(7);
    for (const BlendPair& pair : kPairs) {
        const int width = 37, height = 12;
        TightFrame in(pair.in, width, height), overlay(pair.overlay, width, height);
        in.FillRandom(rng, pair.bits);
        overlay.FillRandom(rng, 8);
        // Opaque everywhere, so that every blended sample differs from the plain one.
        std::memset(overlay.plane(3).data(), 255, overlay.plane(3).size());
        TightFrame plain(pair.out, width, height), blended(pair.out, width, height);
        FindConverter(ScalarKernels(), pair.in, pair.out)(in.get(), plain.get());
        FindBlender(BestBlends(), pair.in, pair.out)(in.get(), blended.get(), overlay.get(), 3, 8);
        // UYVY keeps chroma in the same row as luma, so the luma loop already covers it. NV12 and
        // P010 have a second plane that needs its own check.
        const bool is420 = pair.out != AV_PIX_FMT_UYVY422;
        // The bytes that carry picture, without padding. For UYVY the odd width is rounded up to
        // whole pairs: 37 pixels give 19 pairs, or 76 bytes.
        const int rowBytes = av_image_get_linesize(pair.out, width, 0);
        for (int y = 0; y < height; ++y) {
            const bool inside = y >= 3 && y < 8;
            const bool same = std::memcmp(plain.get()->data[0] + y * plain.get()->linesize[0],
                                          blended.get()->data[0] + y * blended.get()->linesize[0], size_t(rowBytes)) == 0;
            // Checked both ways: a row outside must equal the plain conversion, and a row inside
            // must differ, so a blender that skips a row of the rectangle fails too.
            EXPECT_EQ(same, !inside) << pair.name << " luma row " << y;
        }
        if (is420) {
            // Luma rows 3..7 give chroma rows 1..3.
            const int chromaBytes = av_image_get_linesize(pair.out, width, 1);
            for (int r = 0; r < 6; ++r) {
                // The bottom row is exclusive, so the last luma row is 7, and 7 / 2 = 3. Chroma
                // row 1 serves luma rows 2 and 3 and is blended although row 2 lies outside: that
                // row keeps plain luma under blended chroma.
                const bool inside = r >= 1 && r < 4;
                const bool same = std::memcmp(plain.get()->data[1] + r * plain.get()->linesize[1],
                                              blended.get()->data[1] + r * blended.get()->linesize[1],
                                              size_t(chromaBytes)) == 0;
                EXPECT_EQ(same, !inside) << pair.name << " chroma row " << r;
            }
        }
    }
}

// The source weight is 256 - alpha, so alpha 0 gives (256 * s) >> 8 = s exactly. The overlay's
// colours stay random to show that they have no influence when alpha is zero.
TEST(BlendKernels, TransparentOverlayGivesThePlainConversion)
{
    std::mt19937 rng(11);
    for (const BlendPair& pair : kPairs)
        for (const BlendSet* set : {&ScalarBlends(), &BestBlends()}) {
            const int width = 33, height = 7;
            TightFrame in(pair.in, width, height), overlay(pair.overlay, width, height);
            in.FillRandom(rng, pair.bits);
            overlay.FillRandom(rng, 8);
            std::memset(overlay.plane(3).data(), 0, overlay.plane(3).size());
            TightFrame plain(pair.out, width, height), blended(pair.out, width, height);
            FindConverter(ScalarKernels(), pair.in, pair.out)(in.get(), plain.get());
            FindBlender(*set, pair.in, pair.out)(in.get(), blended.get(), overlay.get(), 0, height);
            EXPECT_EQ(plain.Picture(), blended.Picture()) << pair.name;
        }
}

// One-pixel-high pictures of a single value, blended under one opacity and overlay value.
struct Corner {
    int source, overlayValue, alpha, expected;
};

// The 8-bit formula is ((256 - alpha) * source + alpha * overlay) >> 8. With alpha 255 the source
// keeps a weight of 1: over black the sum is 255 * 255 = 65025, which shifts down to 254, and over
// white it is 65280, which gives 255.
TEST(BlendKernels, FormulaCorners)
{
    const Corner cases[] = {
        {0, 255, 255, 254},    // opaque white over black stops one short
        {255, 255, 255, 255},  // only over white is it white
        {100, 200, 0, 100},    // transparent
        {100, 200, 128, 150},  // (128 * 100 + 128 * 200) >> 8
    };
    for (const BlendSet* set : {&ScalarBlends(), &BestBlends()})
        for (const Corner& c : cases) {
            // 40 is not a multiple of 16, so a routine working on 16 pixels at a time also has a
            // remainder to finish.
            const int width = 40;
            TightFrame in(AV_PIX_FMT_YUV420P, width, 2), overlay(AV_PIX_FMT_YUVA420P, width, 2);
            // The three planes get the same value, so one expected number holds for luma and for
            // both chroma components, and the check can run over all output bytes.
            for (int p = 0; p < 3; ++p) {
                std::memset(in.plane(p).data(), c.source, in.plane(p).size());
                std::memset(overlay.plane(p).data(), c.overlayValue, overlay.plane(p).size());
            }
            std::memset(overlay.plane(3).data(), c.alpha, overlay.plane(3).size());
            TightFrame out(AV_PIX_FMT_NV12, width, 2);
            set->yuv420pToNv12(in.get(), out.get(), overlay.get(), 0, 2);
            for (std::uint8_t b : out.Picture())
                ASSERT_EQ(int(b), c.expected) << c.source << " " << c.overlayValue << " " << c.alpha;
        }
}

// Here the sum is ((256 - alpha) >> 2) * source + alpha * overlay, kept in 16 bits without a final
// shift. The quarter weight makes up for the two extra bits of a 10-bit source. The largest source
// with alpha 0 gives 64 * 1023 = 65472, so it still fits.
TEST(BlendKernels, P010BlendWorksOnTheSixteenBitOutput)
{
    for (const BlendSet* set : {&ScalarBlends(), &BestBlends()}) {
        const int width = 19;
        TightFrame in(AV_PIX_FMT_YUV420P10LE, width, 2), overlay(AV_PIX_FMT_YUVA420P, width, 2);
        for (int p = 0; p < 3; ++p) {
            auto* w = reinterpret_cast<std::uint16_t*>(in.plane(p).data());
            // The plane's size is in bytes, and each 10-bit sample takes two of them.
            for (std::size_t i = 0; i < in.plane(p).size() / 2; ++i)
                w[i] = 1023;
            std::memset(overlay.plane(p).data(), 255, overlay.plane(p).size());
        }
        std::memset(overlay.plane(3).data(), 255, overlay.plane(3).size());
        TightFrame out(AV_PIX_FMT_P010LE, width, 2);
        set->yuv420p10ToP010(in.get(), out.get(), overlay.get(), 0, 2);
        // ((256 - 255) >> 2) * 1023 + 255 * 255: the overlay alone.
        const std::vector<std::uint8_t> bytes = out.Picture();
        // Each sample is put together from two bytes, low byte first. 65025 is not a multiple of
        // 64, so the six low bits that P010 leaves unused are not cleared by the blend.
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2)
            ASSERT_EQ(bytes[i] | bytes[i + 1] << 8, 65025);
        // Half: 32 * 1023 + 128 * 255.
        std::memset(overlay.plane(3).data(), 128, overlay.plane(3).size());
        set->yuv420p10ToP010(in.get(), out.get(), overlay.get(), 0, 2);
        const std::vector<std::uint8_t> half = out.Picture();
        for (std::size_t i = 0; i + 1 < half.size(); i += 2)
            ASSERT_EQ(half[i] | half[i + 1] << 8, 32 * 1023 + 128 * 255);
        // Transparent: exactly the plain Y * 64.
        std::memset(overlay.plane(3).data(), 0, overlay.plane(3).size());
        set->yuv420p10ToP010(in.get(), out.get(), overlay.get(), 0, 2);
        const std::vector<std::uint8_t> plain = out.Picture();
        for (std::size_t i = 0; i + 1 < plain.size(); i += 2)
            ASSERT_EQ(plain[i] | plain[i + 1] << 8, 65472);
    }
}

// The in-place overlays touch the rectangle's rows, widened to whole groups and kept inside.
TEST(BlendKernels, InPlaceOverlaysTouchTheWidenedRectangleOnly)
{
    // firstPixel is included and endPixel is not. They bound the columns that may change, which is
    // wider than rect.
    struct Case {
        AVPixelFormat frame;
        AVPixelFormat overlay;
        RECT rect;
        int firstPixel, endPixel;  // the touched columns
    };
    // Columns are widened to groups of 32 pixels for UYVY and 16 for BGRA, 64 bytes in both: 40 to
    // 41 becomes 32 to 64, and 20 to 21 becomes 16 to 32. A group that would pass the picture's
    // edge is cut: 64 to 80 ends at 75 in BGRA. Rows are not widened.
    const Case cases[] = {
        {AV_PIX_FMT_UYVY422, AV_PIX_FMT_YUVA422P, {40, 2, 41, 5}, 32, 64},
        {AV_PIX_FMT_UYVY422, AV_PIX_FMT_YUVA422P, {70, 0, 75, 6}, 64, 76},  // cut at the odd width (its last pair)
        {AV_PIX_FMT_BGRA, AV_PIX_FMT_BGRA, {20, 1, 21, 3}, 16, 32},
        {AV_PIX_FMT_BGRA, AV_PIX_FMT_BGRA, {70, 4, 75, 6}, 64, 75},
    };
    std::mt19937 rng(3);
    for (const Case& c : cases) {
        const int width = 75, height = 6;
        TightFrame base(c.frame, width, height), overlay(c.overlay, width, height);
        base.FillRandom(rng, 8);
        overlay.FillRandom(rng, 8);
        // BGRA has no separate alpha plane: its alpha is the fourth byte of each pixel, hence the
        // loop from 3 in steps of 4. Opacity is made full so that the overlay leaves a visible
        // change.
        const int alphaPlane = c.overlay == AV_PIX_FMT_BGRA ? -1 : 3;
        if (alphaPlane >= 0)
            std::memset(overlay.plane(3).data(), 255, overlay.plane(3).size());
        else
            for (std::size_t i = 3; i < overlay.plane(0).size(); i += 4)
                overlay.plane(0)[i] = 255;
        std::vector<std::vector<std::uint8_t>> results;
        for (const BlendSet* set : {&ScalarBlends(), &BestBlends()}) {
            TightFrame frame(c.frame, width, height);
            // The overlays write into the frame itself, so each set must start from its own copy
            // of the same base picture.
            frame.plane(0) = base.plane(0);
            // Assigning the plane may replace its storage, so the AVFrame is pointed at the
            // current bytes again.
            frame.get()->data[0] = frame.plane(0).data();
            (c.frame == AV_PIX_FMT_BGRA ? set->overlayBgra : set->overlayUyvy)(frame.get(), overlay.get(), &c.rect, 1);
            const std::vector<std::uint8_t> after = frame.Picture();
            const std::vector<std::uint8_t> before = base.Picture();
            const int rowBytes = av_image_get_linesize(c.frame, width, 0);
            const int bytesPerPixel = c.frame == AV_PIX_FMT_BGRA ? 4 : 2;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < rowBytes; ++x) {
                    // A UYVY pair is 4 bytes for 2 pixels, so dividing by 2 still puts its bytes
                    // within the pair's two columns. Groups begin and end on whole pairs, so the
                    // test for inside stays exact.
                    const int pixel = x / bytesPerPixel;
                    const bool inside = y >= c.rect.top && y < c.rect.bottom && pixel >= c.firstPixel &&
                                        pixel < c.endPixel;
                    const std::size_t at = std::size_t(y * rowBytes + x);
                    // Bytes inside are not judged here, because a blend may leave a value as it
                    // was. The comparisons after the loop cover them: both sets must agree, and
                    // something must have changed.
                    if (!inside) {
                        ASSERT_EQ(after[at], before[at]) << "touched outside at row " << y << " byte " << x;
                    }
                }
            results.push_back(after);
        }
        EXPECT_EQ(results[0], results[1]) << "SSE2 differs from plain";
        EXPECT_NE(results[0], base.Picture()) << "nothing was blended";
    }
}

// The routines under their own names give what the plain kernels of their pair give: each name
// converts its own formats, and a blender takes the rectangle's top and bottom (not its columns).
TEST(BlendKernels, NamedRoutinesAreThoseOfTheirPair)
{
    if (!vid_dec_compat::HasSse2())
        GTEST_SKIP() << "no SSE2";
    using Convert = void (*)(const AVFrame*, AVFrame*);
    using Blend = void (*)(const AVFrame*, AVFrame*, const AVFrame*, const RECT&);
    // Ties each named routine to the formats it is meant for. A routine listed against the wrong
    // pair would be handed frames of another layout.
    const struct {
        const BlendPair& pair;
        Convert convert;
        Blend blend;
    } named[] = {
        {kPairs[0], ConvertYuv420pToNv12, BlendYuv420pToNv12},
        {kPairs[1], ConvertYuv422pToUyvy, BlendYuv422pToUyvy},
        {kPairs[2], ConvertYuv420p10ToP010, BlendYuv420p10ToP010},
        {kPairs[3], ConvertYuv420p10ToNv12, BlendYuv420p10ToNv12},
        {kPairs[4], ConvertYuv422p10ToUyvy, BlendYuv422p10ToUyvy},
    };
    std::mt19937 rng(41);
    for (const auto& n : named) {
        const BlendPair& pair = n.pair;
        const int width = 45, height = 10;
        TightFrame in(pair.in, width, height), overlay(pair.overlay, width, height);
        in.FillRandom(rng, pair.bits);
        overlay.FillRandom(rng, 8);
        TightFrame plain(pair.out, width, height), mine(pair.out, width, height);
        // The plain kernels found by format serve as the reference, so a name bound to another
        // pair's routine shows up as a difference.
        FindConverter(ScalarKernels(), pair.in, pair.out)(in.get(), plain.get());
        n.convert(in.get(), mine.get());
        EXPECT_EQ(plain.Picture(), mine.Picture()) << pair.name << " conversion";
        // Columns 30..31 only, rows 3..7: the whole width of those rows is blended.
        const RECT rect{30, 3, 31, 8};
        // The same two output frames are used again. A blender writes the whole picture,
        // converting the rows outside 3 to 7, so nothing of the earlier conversion has to be
        // cleared.
        FindBlender(ScalarBlends(), pair.in, pair.out)(in.get(), plain.get(), overlay.get(), 3, 8);
        n.blend(in.get(), mine.get(), overlay.get(), rect);
        EXPECT_EQ(plain.Picture(), mine.Picture()) << pair.name << " blend";
    }
    std::mt19937 frames(5);
    // Two rectangles check that the count is honoured. Their rows, 1 to 3 and 5 to 6, do not meet,
    // so no pixel is blended twice and their order does not matter.
    const RECT rects[] = {{40, 1, 41, 4}, {3, 5, 9, 7}};
    for (AVPixelFormat format : {AV_PIX_FMT_UYVY422, AV_PIX_FMT_BGRA}) {
        const bool bgra = format == AV_PIX_FMT_BGRA;
        TightFrame base(format, 70, 8), overlay(bgra ? AV_PIX_FMT_BGRA : AV_PIX_FMT_YUVA422P, 70, 8);
        base.FillRandom(frames, 8);
        // Alpha stays random here, unlike in the test of the touched columns, so partial opacities
        // are compared as well.
        overlay.FillRandom(frames, 8);
        TightFrame plain(format, 70, 8), mine(format, 70, 8);
        plain.plane(0) = base.plane(0);
        plain.get()->data[0] = plain.plane(0).data();
        mine.plane(0) = base.plane(0);
        mine.get()->data[0] = mine.plane(0).data();
        (bgra ? ScalarBlends().overlayBgra : ScalarBlends().overlayUyvy)(plain.get(), overlay.get(), rects, 2);
        (bgra ? OverlayBgra : OverlayUyvy)(mine.get(), overlay.get(), rects, 2);
        EXPECT_EQ(plain.Picture(), mine.Picture()) << (bgra ? "OverlayBgra" : "OverlayUyvy");
        // Without this, two overlays that both did nothing would pass the comparison above.
        EXPECT_NE(base.Picture(), mine.Picture());
    }
}

}  // namespace

}  // namespace BlendKernelsTestLocal
