// The pieces of a frame (active picture, horizontal and vertical blanking) and the pixel-format
// descriptors.

#include <gtest/gtest.h>

#include "Zqapi/pixelconv/PxCnv.h"
#include "Zqapi/sdi/MxFramePropsSdi.h"
#include "Zqapi/sdi/ZqMxVideoProps.h"

namespace ZqMxVideoPropsTestLocal {

using namespace Zqapi;

TEST(ZqMxVideoProps, PictureOfAStandard)
{
    struct Case {
        std::int32_t code, variant, link;
        std::int32_t width, lines;
        std::vector<std::int32_t> fields;
    };
    const Case cases[] = {
        {50, 0, 0, 3840, 2160, {2160}},  {67, 0, -1, 1920, 1080, {540, 540}}, {87, 0, -1, 1280, 720, {720}},
        {88, 0, -1, 720, 487, {244, 243}}, {89, 0, -1, 720, 576, {288, 288}},  {88, 1, -1, 720, 512, {256, 256}},
        {89, 2, -1, 720, 608, {304, 304}},
    };
    for (const Case& c : cases) {
        const MxVidStdPropsSdi standard({c.code, c.variant}, c.link);
        ASSERT_TRUE(standard.IsValid()) << c.code;
        const ZqMxVideoProps v = standard.GetVideoProps(MX_PXFMT_UYVY10);
        ASSERT_TRUE(v.IsValid()) << c.code;
        EXPECT_EQ(v.width, c.width) << c.code;
        EXPECT_EQ(v.numLines, c.lines) << c.code;
        ASSERT_EQ(v.m_VideoFields.size(), c.fields.size()) << c.code;
        for (std::size_t i = 0; i < c.fields.size(); ++i) {
            EXPECT_EQ(v.m_VideoFields[i].m_NumLines, c.fields[i]) << c.code;
            EXPECT_EQ(v.m_VideoFields[i].m_Planes.numLines, c.fields[i]) << c.code;
        }
        EXPECT_EQ(v.GetNumLines(3), c.lines) << c.code;
        EXPECT_EQ(v.IsInterlaced(), c.fields.size() == 2) << c.code;
        // One Uyvy10 line: two symbols a pixel, ten bits each.
        EXPECT_EQ(v.planes[0].lineBytes, c.width * 2 * 10 / 8) << c.code;
    }
    const ZqMxVideoProps fromCode({50, 0}, MX_PXFMT_V210);
    EXPECT_EQ(fromCode.width, 3840);
    EXPECT_EQ(fromCode.m_FrameRate.m_Num, 50);
    ZqMxVideoProps bad({88, 2}, MX_PXFMT_UYVY10);
    EXPECT_FALSE(bad.IsValid());
    EXPECT_EQ(bad.GetNumLines(3), 0);
    EXPECT_FALSE(ZqMxVideoProps({67, 0}, -1).IsValid());
}

TEST(ZqMxVideoProps, BlankingPieces)
{
    const MxVidStdPropsSdi interlaced({67, 0}, -1);
    const ZqMxHancProps hanc = interlaced.GetHancProps(MX_PXFMT_UYVY10);
    EXPECT_EQ(hanc.width, 720);
    EXPECT_EQ(hanc.numLines, 1125);
    EXPECT_EQ(hanc.firstLine, 1);

    struct Area {
        std::int32_t first, lines;
    };
    const auto check = [](const std::vector<ZqMxVancProps>& got, const std::vector<Area>& want) {
        ASSERT_EQ(got.size(), want.size());
        for (std::size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(got[i].firstLine, want[i].first) << i;
            EXPECT_EQ(got[i].numLines, want[i].lines) << i;
            EXPECT_EQ(got[i].width, 1920) << i;
        }
    };
    check(interlaced.GetVancProps(MX_PXFMT_UYVY10), {{1, 20}, {561, 3}, {564, 20}, {1124, 2}});
    check(MxVidStdPropsSdi({56, 0}, -1).GetVancProps(MX_PXFMT_YUV422P10), {{1, 41}, {1122, 4}});
}

TEST(ZqMxVideoProps, GeometryAndScaling)
{
    ZqMxVideoProps odd;
    ASSERT_TRUE(odd.InitGeometry(MX_PXFMT_UYVY8, 2, 1920, 1081, {50, 2}));
    ASSERT_EQ(odd.m_VideoFields.size(), 2u);
    EXPECT_EQ(odd.m_VideoFields[0].m_NumLines, 541);
    EXPECT_EQ(odd.m_VideoFields[1].m_NumLines, 540);
    EXPECT_EQ(odd.m_FrameRate.m_Num, 25);
    EXPECT_EQ(odd.m_FrameRate.m_Den, 1);

    const ZqMxVideoProps full({67, 0}, MX_PXFMT_UYVY10);
    const ZqMxVideoProps half = full.GetScaled(2);
    EXPECT_EQ(half.width, 960);
    EXPECT_EQ(half.numLines, 540);
    ASSERT_EQ(half.m_VideoFields.size(), 2u);
    EXPECT_EQ(half.m_VideoFields[0].m_NumLines, 270);
    EXPECT_EQ(half.m_VideoFields[1].m_NumLines, 270);
    EXPECT_EQ(half.m_FrameRate.m_Num, 25);
    const ZqMxVideoProps quarter = full.GetScaled(3);
    EXPECT_EQ(quarter.width, 480);
    EXPECT_EQ(quarter.numLines, 270);
    const ZqMxVideoProps same = full.GetScaled(1);
    EXPECT_EQ(same.width, 1920);
    EXPECT_EQ(same.m_VideoFields.size(), 2u);
    EXPECT_FALSE(full.GetScaled(4).IsValid());
    EXPECT_FALSE(ZqMxVideoProps().GetScaled(2).IsValid());
    EXPECT_FALSE(odd.InitGeometry(MX_PXFMT_UYVY8, 0, 1920, 1080, {25, 1}));
}

TEST(MxPxFmtInfo, Descriptors)
{
    const MxPxFmtInfo p10(MX_PXFMT_YUV422P10);
    EXPECT_TRUE(p10.Is10Bit());
    EXPECT_EQ(p10.m_Sampling, 2);
    EXPECT_EQ(p10.m_PlaneKinds, (std::vector<std::int32_t>{MX_PLANE_LUMA, MX_PLANE_CB, MX_PLANE_CR}));
    const MxPxFmtInfo v210(MX_PXFMT_V210);
    EXPECT_EQ(v210.m_PackDataBits, 30);
    EXPECT_EQ(v210.m_PackContainerBits, 32);
    const MxPxFmtInfo p420(MX_PXFMT_YUV420P2_8);
    EXPECT_EQ(p420.m_Sampling, 1);
    EXPECT_TRUE(p420.Is8Bit());
    EXPECT_EQ(p420.m_PlaneKinds, (std::vector<std::int32_t>{MX_PLANE_LUMA, MX_PLANE_CHROMA}));
    EXPECT_EQ(MxPxFmtInfo(MX_PXFMT_RGB16).m_SymsPerPixel, 3);
    EXPECT_TRUE(MxPxFmtInfo(MX_PXFMT_Y16).Is16Bit());
    for (std::int32_t bad : {-1, 26, 1000}) {
        const MxPxFmtInfo info(bad);
        EXPECT_FALSE(info.IsValid()) << bad;
        EXPECT_TRUE(info.m_PlaneKinds.empty()) << bad;
    }
    // Equality: the same layout; packing compared as a ratio.
    MxPxFmtInfo a(MX_PXFMT_V210), b(MX_PXFMT_V210);
    EXPECT_TRUE(a == b);
    b.m_PackDataBits = 60, b.m_PackContainerBits = 64;
    EXPECT_TRUE(a == b);
    b.m_PackContainerBits = 62;
    EXPECT_FALSE(a == b);
    EXPECT_FALSE(MxPxFmtInfo(MX_PXFMT_UYVY10) == MxPxFmtInfo(MX_PXFMT_YUYV10));
    // Each descriptor agrees with the plane geometry the converters use.
    for (std::int32_t f = 0; f <= 25; ++f) {
        const MxPxFmtInfo info(f);
        ZqMxFramePieceProps piece;
        ASSERT_TRUE(piece.Init(f, 1920, 4, -1)) << f;
        EXPECT_EQ(info.m_BitsPerSymbol, MxPixelFormatBits(f)) << f;
        EXPECT_EQ(std::int32_t(info.m_PlaneKinds.size()), piece.numPlanes) << f;
    }
}

}  // namespace ZqMxVideoPropsTestLocal
