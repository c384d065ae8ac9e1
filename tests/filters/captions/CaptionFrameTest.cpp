/*
 * Checks how a rendered caption image becomes an ffmpeg frame that can be laid over video. One
 * test maps output pixel formats to the caption format, and the other converts a two-tone
 * CaptionImage and probes single samples on both sides. The frame returned by ConvertCaptionImage
 * belongs to the caller, who frees it; an image without pixels gives null.
 */
#include "filters/common/captions/CaptionFrame.h"

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/pixfmt.h>
}

#include <gtest/gtest.h>

namespace CaptionFrameTestLocal {

using namespace CCDecoder;

TEST(CaptionFrame, PixelFamilyFollowsTheOutput) {
    // Each pair is the output format, then the caption format: 4:2:0 outputs share one planar
    // format with alpha whatever their bit depth, and YUV444P goes to 4:2:2.
    const std::pair<int, int> cases[] = {
        {AV_PIX_FMT_YUV420P, AV_PIX_FMT_YUVA420P}, {AV_PIX_FMT_NV12, AV_PIX_FMT_YUVA420P},
        {AV_PIX_FMT_P010LE, AV_PIX_FMT_YUVA420P},  {AV_PIX_FMT_BGRA, AV_PIX_FMT_BGRA},
        {AV_PIX_FMT_UYVY422, AV_PIX_FMT_YUVA422P}, {AV_PIX_FMT_YUV444P, AV_PIX_FMT_YUVA422P},
    };
    for (auto [output, caption] : cases)
        EXPECT_EQ(CaptionPixelFormatFor(output), caption) << output;
}

TEST(CaptionFrame, ConversionKeepsAlphaAndLimitedRangeLuma) {
    CaptionImage img;
    img.Reset(64, 32);
    // Left half: opaque white text pixels; right half: black background at alpha 120.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 64; ++x) {
            std::uint8_t* p = img.Pixel(x, y);
            const bool text = x < 32;
            p[0] = p[1] = p[2] = text ? 255 : 0;
            p[3] = text ? 255 : OpaqueBackgroundAlpha;
        }
    // One output for each caption format: YUVA422P, YUVA420P and BGRA.
    for (int output : {int(AV_PIX_FMT_UYVY422), int(AV_PIX_FMT_NV12), int(AV_PIX_FMT_BGRA)}) {
        SCOPED_TRACE(output);
        AVFrame* f = ConvertCaptionImage(img, output);
        ASSERT_NE(f, nullptr);
        EXPECT_EQ(f->format, CaptionPixelFormatFor(output));
        EXPECT_EQ(f->width, 64);
        EXPECT_EQ(f->height, 32);
        if (f->format == AV_PIX_FMT_BGRA) {
            // Row 16 with columns 8 and 48 lies well inside each half, away from the edge at x =
            // 32 where scaling could mix the two. In BGRA a pixel takes four bytes, and the fourth
            // is alpha.
            EXPECT_EQ(f->data[0][16 * f->linesize[0] + 8 * 4 + 3], 255);
            EXPECT_EQ(f->data[0][16 * f->linesize[0] + 48 * 4 + 3], OpaqueBackgroundAlpha);
        } else {
            EXPECT_EQ(f->color_range, AVCOL_RANGE_MPEG);
            EXPECT_NEAR(f->data[0][16 * f->linesize[0] + 8], 235, 2);     // white, limited range
            EXPECT_NEAR(f->data[0][16 * f->linesize[0] + 48], 16, 2);     // black
            EXPECT_NEAR(f->data[3][16 * f->linesize[3] + 8], 255, 1);     // alpha plane
            EXPECT_NEAR(f->data[3][16 * f->linesize[3] + 48], OpaqueBackgroundAlpha, 1);
        }
        av_frame_free(&f);
    }
    CaptionImage empty;
    EXPECT_EQ(ConvertCaptionImage(empty, AV_PIX_FMT_NV12), nullptr);
}

}  // namespace CaptionFrameTestLocal
