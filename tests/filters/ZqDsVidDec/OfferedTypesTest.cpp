// The output pin's offered types: order, sizes and format blocks for each format code and flag.

#include "filters/ZqDsVidDec/OfferedTypes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace OfferedTypesTestLocal {

namespace {

using namespace vid_out_types;

// Pins down what BuildOfferedTypes and BuildMediaType return by comparing their results with
// tables of literal values. A whole list is flattened to one string by Describe, so a wrong order,
// a missing entry and an extra entry all fail the same comparison. Single types are read through
// their raw format block, and Bitmap picks the header layout from formattype before touching the
// bitmap header. The tests share no state and can run in any order.
const BITMAPINFOHEADER& Bitmap(const CMediaType& t)
{
    if (t.formattype == FORMAT_VideoInfo2)
        return reinterpret_cast<const VIDEOINFOHEADER2*>(t.Format())->bmiHeader;
    return reinterpret_cast<const VIDEOINFOHEADER*>(t.Format())->bmiHeader;
}

// Writes one token per type with a trailing space, which the expected strings must carry too. An
// unlisted subtype becomes "?", and a block other than FORMAT_VideoInfo2 counts as "/1".
std::string Describe(const std::vector<CMediaType>& types)
{
    std::string out;
    for (const CMediaType& t : types) {
        const char* sub = t.subtype == MEDIASUBTYPE_P010   ? "P010"
                          : t.subtype == MEDIASUBTYPE_NV12 ? "NV12"
                          : t.subtype == MEDIASUBTYPE_UYVY ? "UYVY"
                          : t.subtype == MEDIASUBTYPE_RGB32 ? "RGB32"
                                                            : "?";
        out += std::string(sub) + (t.formattype == FORMAT_VideoInfo2 ? "/2 " : "/1 ");
    }
    return out;
}

TEST(OfferedTypes, OrderPerFormatCodeAndFlags)
{
    struct Case
    {
        uint32_t code;
        bool rgbOnly, videoInfoOnly;
        const char* expected;
    };
    // The list starts at the closest match and falls back towards RGB32. 10-bit 4:2:2 gets no P010
    // entry, since that would halve its chroma rows, and starts at UYVY. videoInfoOnly drops the
    // "/2" half of each pair and keeps the order.
    const Case cases[] = {
        {kYuv420_8b, false, false, "NV12/2 NV12/1 UYVY/2 UYVY/1 RGB32/2 RGB32/1 "},
        {kYuv420_10b, false, false, "P010/2 P010/1 NV12/2 NV12/1 UYVY/2 UYVY/1 RGB32/2 RGB32/1 "},
        {kYuv422_8b, false, false, "UYVY/2 UYVY/1 RGB32/2 RGB32/1 "},
        {kYuv422_10b, false, false, "UYVY/2 UYVY/1 RGB32/2 RGB32/1 "},
        {kFormatNone, false, false, "RGB32/2 RGB32/1 "},
        {kFormatOther, false, false, "RGB32/2 RGB32/1 "},
        {kYuv420_8b, false, true, "NV12/1 UYVY/1 RGB32/1 "},
        {kYuv420_8b, true, false, "RGB32/2 RGB32/1 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " rgb " << c.rgbOnly << " vi " << c.videoInfoOnly);
        EXPECT_EQ(Describe(BuildOfferedTypes(c.code, 1920, 1080, 16, 9, c.rgbOnly, c.videoInfoOnly)), c.expected);
    }
}

TEST(OfferedTypes, SizesAndFormatBlocks)
{
    struct Case
    {
        GUID subtype;
        uint16_t bitCount;
        uint32_t sampleSize;
        int32_t bitmapHeight;
    };
    // Sample size is width * height * bits / 8, so NV12 gives 1920 * 1080 * 12 / 8 = 3110400. The
    // negative RGB32 height marks a top-down bitmap; RGB with a positive height is bottom-up.
    const Case cases[] = {
        {MEDIASUBTYPE_NV12, 12, 3110400, 1080},
        {MEDIASUBTYPE_P010, 24, 6220800, 1080},
        {MEDIASUBTYPE_UYVY, 16, 4147200, 1080},
        {MEDIASUBTYPE_RGB32, 32, 8294400, -1080},
    };
    for (const Case& c : cases) {
        for (bool vih2 : {true, false}) {
            auto t = BuildMediaType(c.subtype, 1920, 1080, 16, 9, vih2);
            ASSERT_TRUE(t);
            EXPECT_EQ(t->majortype, MEDIATYPE_Video);
            EXPECT_EQ(t->lSampleSize, c.sampleSize);
            EXPECT_TRUE(t->bFixedSizeSamples);
            EXPECT_FALSE(t->bTemporalCompression);
            // 72 or 48 bytes of video header come before the 40-byte bitmap header, giving 112 or
            // 88.
            EXPECT_EQ(t->FormatLength(), vih2 ? 112u : 88u);
            const BITMAPINFOHEADER& b = Bitmap(*t);
            EXPECT_EQ(b.biSize, 40u);
            EXPECT_EQ(b.biWidth, 1920);
            EXPECT_EQ(b.biHeight, c.bitmapHeight);
            EXPECT_EQ(b.biBitCount, c.bitCount);
            EXPECT_EQ(b.biSizeImage, c.sampleSize);
            // Reading a VIDEOINFOHEADER2 through the older struct works here because both begin
            // with the same fields, up to and including AvgTimePerFrame.
            const auto* vi = reinterpret_cast<const VIDEOINFOHEADER*>(t->Format());
            // 400000 units of 100 ns are 40 ms, or 25 frames a second; 25 frames * 8 bits gives
            // the factor 200. The largest product, 8294400 * 200 = 1658880000, still fits in 32
            // bits.
            EXPECT_EQ(vi->dwBitRate, c.sampleSize * 200);
            EXPECT_EQ(vi->AvgTimePerFrame, 400000);
        }
    }
}

TEST(OfferedTypes, SizeLimitsAndDefaultAspect)
{
    struct Case
    {
        int32_t w, h, ax, ay;
        int32_t expW, expH;
        uint32_t expAx, expAy;
    };
    // The default aspect follows the corrected width, not the one passed in: width 0 becomes 1920
    // and so gets 16:9. One non-positive term discards the whole ratio, as 0:9 shows, while a
    // valid 4:3 survives a replaced width.
    const Case cases[] = {
        {0, 576, 0, 0, 1920, 576, 16, 9},      // width 0 → 1920, so wider than 720
        {20000, 576, 4, 3, 1920, 576, 4, 3},   // width beyond the limit
        {720, -576, 0, 0, 720, 576, 4, 3},     // height by absolute value; SD default
        {720, 481, -1, -1, 720, 481, 4, 3},
        {1920, 1080, 64, 27, 1920, 1080, 64, 27},
        {1280, 720, 0, 9, 1280, 720, 16, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " " << c.ax << ":" << c.ay);
        auto t = BuildMediaType(MEDIASUBTYPE_NV12, c.w, c.h, c.ax, c.ay, true);
        ASSERT_TRUE(t);
        const auto* v = reinterpret_cast<const VIDEOINFOHEADER2*>(t->Format());
        EXPECT_EQ(v->bmiHeader.biWidth, c.expW);
        EXPECT_EQ(v->bmiHeader.biHeight, c.expH);
        EXPECT_EQ(v->dwPictAspectRatioX, c.expAx);
        EXPECT_EQ(v->dwPictAspectRatioY, c.expAy);
    }
    // A subtype that cannot be offered yields an empty result, so callers must test it before
    // dereferencing.
    EXPECT_FALSE(BuildMediaType(MEDIASUBTYPE_H264, 1920, 1080, 16, 9, true));
}

TEST(OfferedTypes, PixelFormatsAndCodes)
{
    EXPECT_EQ(PixelFormatOf(MEDIASUBTYPE_NV12), AV_PIX_FMT_NV12);
    EXPECT_EQ(PixelFormatOf(MEDIASUBTYPE_RGB32), AV_PIX_FMT_BGRA);
    EXPECT_FALSE(PixelFormatOf(MEDIASUBTYPE_H264));
    // Format codes classify the decoder's planar formats, so NV12 is kFormatOther here although it
    // is a valid output subtype above.
    EXPECT_EQ(FormatCodeOf(AV_PIX_FMT_YUV420P10LE), kYuv420_10b);
    EXPECT_EQ(FormatCodeOf(AV_PIX_FMT_NV12), kFormatOther);
    EXPECT_STREQ(FormatCodeName(kYuv422_10b), "Yuv422_10b");
    EXPECT_STREQ(FormatCodeName(kFormatOther), "None");
}

} // namespace

}  // namespace OfferedTypesTestLocal
