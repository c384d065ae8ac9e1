// Chains of plain kernels against frames an independent encoder wrote (tools/pixelconvfixtures):
// one 96x16 frame of a moving test pattern as planar 10-bit and 8-bit 4:2:2, V210, UYVY and YUYV.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

#include "PxCnvTestUtil.h"
#include "Zqapi/pixelconv/PxCnvScript.h"
#include "tests/FileBytes.h"

namespace PxCnvGoldenTestLocal {

using namespace Zqapi;
using namespace Zqapi::PxCnvTest;

namespace {

// 96 pixels are 16 whole V210 groups of six, and the packed 10-bit lines fill whole bytes: 96
// symbols take 120 bytes, 48 take 60.
constexpr int kWidth = 96;
constexpr int kHeight = 16;
constexpr int kV210Stride = 256;  // 96 pixels = 64 words, already a multiple of 128 bytes

Bytes ReadFixture(const char* name)
{
    return QvTest::ReadFileBytes<Bytes>(std::string(QV_SOURCE_DIR) + "/tests/fixtures/pixelconv/" + name);
}

// GoogleTest builds a new fixture object for each test, so a frame that one test writes to is read
// afresh for the next. If an ASSERT in SetUp fails, the test body does not run, so P16 and P8 can
// rely on the sizes checked there.
struct Frames : ::testing::Test {
    void SetUp() override
    {
        p10 = ReadFixture("testsrc2_96x16.yuv422p10le");
        v210 = ReadFixture("testsrc2_96x16.v210");
        p8 = ReadFixture("testsrc2_96x16.yuv422p");
        uyvy8 = ReadFixture("testsrc2_96x16.uyvy422");
        yuyv8 = ReadFixture("testsrc2_96x16.yuyv422");
        // Two bytes per sample and two samples per pixel: 3072 bytes of luma, then 1536 each of U
        // and V, 6144 in all.
        ASSERT_EQ(p10.size(), std::size_t(kWidth * kHeight * 2 * 2));
        ASSERT_EQ(v210.size(), std::size_t(kV210Stride * kHeight));
        ASSERT_EQ(p8.size(), std::size_t(kWidth * kHeight * 2));
        ASSERT_EQ(uyvy8.size(), p8.size());
        ASSERT_EQ(yuyv8.size(), p8.size());
    }
    // Line l of plane k (0 luma, 1 U, 2 V) of the 16-bit planar frame.
    std::uint8_t* P16(int k, int l)
    {
        const std::size_t luma = std::size_t(kWidth * kHeight * 2), chroma = luma / 2;
        const std::size_t base = k == 0 ? 0 : luma + std::size_t(k - 1) * chroma;
        return p10.data() + base + std::size_t(l) * std::size_t(k == 0 ? kWidth * 2 : kWidth);
    }
    std::uint8_t* P8(int k, int l)
    {
        const std::size_t luma = std::size_t(kWidth * kHeight), chroma = luma / 2;
        const std::size_t base = k == 0 ? 0 : luma + std::size_t(k - 1) * chroma;
        return p8.data() + base + std::size_t(l) * std::size_t(k == 0 ? kWidth : kWidth / 2);
    }

    // One line of the 16-bit planar frame as a packed Uyvy10 line.
    Bytes Uyvy10From16(int l)
    {
        Bytes y(kWidth * 10 / 8), u(kWidth / 2 * 10 / 8), v(kWidth / 2 * 10 / 8), out(kWidth * 2 * 10 / 8);
        // The samples are first packed to 10 bits plane by plane, then interleaved. The output
        // counts stay 0 in both calls, and the second call gives the length with the luma line
        // alone.
        Call(Plain(PxCnvId::Cnv16_10), {{P16(0, l), kWidth}, {P16(1, l), kWidth / 2}, {P16(2, l), kWidth / 2}},
             {{y.data(), 0}, {u.data(), 0}, {v.data(), 0}});
        Call(Plain(PxCnvId::Yuv422P10_Uyvy10), {{y.data(), kWidth}, {u.data(), 0}, {v.data(), 0}},
             {{out.data(), 0}});
        return out;
    }

    Bytes p10, v210, p8, uyvy8, yuyv8;
};

TEST_F(Frames, PictureHasDetailInEveryComponent)
{
    std::set<int> ys, us, vs;
    for (int x = 0; x < kWidth / 2; ++x) {
        ys.insert(P16(0, 8)[2 * x]);
        us.insert(P16(1, 8)[2 * x]);
        vs.insert(P16(2, 8)[2 * x]);
    }
    EXPECT_GT(ys.size(), 4u);
    EXPECT_GT(us.size(), 4u);
    EXPECT_GT(vs.size(), 4u);
}

TEST_F(Frames, PlanarSixteenBitToV210EqualsTheEncoder)
{
    for (int l = 0; l < kHeight; ++l) {
        Bytes uyvy = Uyvy10From16(l);
        // 192 symbols at three per 32-bit word make 64 words, which fill the 256 bytes exactly, so
        // the comparison covers no padding.
        Bytes out(kV210Stride, 0);
        Call(Plain(PxCnvId::Uyvy10_V210), {{uyvy.data(), kWidth * 2}}, {{out.data(), 0}});
        ASSERT_EQ(out, Bytes(v210.begin() + l * kV210Stride, v210.begin() + (l + 1) * kV210Stride)) << "line " << l;
    }
}

// The direct kernel writes the encoder's words at every level this processor has, line by line and
// over the whole frame.
TEST_F(Frames, DirectPlanarSixteenBitToV210EqualsTheEncoder)
{
    CpuFeatures cpu;
    DetectCpuFeatures(cpu);
    // A kernel run on a processor without its instruction set could end the test program, so each
    // level carries a flag and absent ones are passed over.
    const std::pair<PxCnvCpuLevel, bool> levels[] = {{PxCnvCpuLevel::Plain, true},
                                                     {PxCnvCpuLevel::Ssse3, cpu.m_HasSsse3},
                                                     {PxCnvCpuLevel::Sse41, cpu.m_HasSse41},
                                                     {PxCnvCpuLevel::Avx2, cpu.m_HasAvx2}};
    for (const auto& [level, present] : levels) {
        if (!present)
            continue;
        const PxCnvKernel kernel = PxCnvFindDirectKernel(MX_PXFMT_YUV422P16, MX_PXFMT_V210, level);
        ASSERT_NE(kernel, nullptr) << int(level);
        for (int l = 0; l < kHeight; ++l) {
            // V210 leaves the top two bits of each word clear and 0xEE sets them, so a word the
            // kernel did not write cannot pass.
            Bytes out(kV210Stride, 0xEE);
            Call(kernel, {{P16(0, l), kWidth}, {P16(1, l), kWidth / 2}, {P16(2, l), kWidth / 2}}, {{out.data(), 0}});
            ASSERT_EQ(out, Bytes(v210.begin() + l * kV210Stride, v210.begin() + (l + 1) * kV210Stride))
                << "level " << int(level) << " line " << l;
        }
    }
    ZqMxFramePieceProps from, to;
    ASSERT_TRUE(from.Init(MX_PXFMT_YUV422P16, kWidth, kHeight, -1));
    ASSERT_TRUE(to.Init(MX_PXFMT_V210, kWidth, kHeight, -1));
    Bytes frame(std::size_t(to.FrameBytes()), 0xEE);
    ASSERT_TRUE(PixelConversions::PxCnvConvertFrameDirect(from, to, p10.data(), frame.data()));
    // Vector equality includes the size, so FrameBytes must also come to 16 lines of 256 bytes.
    EXPECT_EQ(frame, v210);
    // Only the one pair, and only whole pixel pairs of equal pictures.
    EXPECT_EQ(PxCnvFindDirectKernel(MX_PXFMT_V210, MX_PXFMT_YUV422P16, PxCnvCpuLevel::Plain), nullptr);
    EXPECT_EQ(PxCnvFindDirectKernel(MX_PXFMT_YUV422P16, MX_PXFMT_V210, PxCnvCpuLevel::Reference), nullptr);
    // One has 95 pixels per line, the other 15 lines; neither may be converted, nor may the
    // reversed pair.
    ZqMxFramePieceProps odd, shorter;
    ASSERT_TRUE(odd.Init(MX_PXFMT_V210, kWidth - 1, kHeight, -1));
    ASSERT_TRUE(shorter.Init(MX_PXFMT_V210, kWidth, kHeight - 1, -1));
    EXPECT_FALSE(PixelConversions::PxCnvConvertFrameDirect(from, odd, p10.data(), frame.data()));
    EXPECT_FALSE(PixelConversions::PxCnvConvertFrameDirect(from, shorter, p10.data(), frame.data()));
    EXPECT_FALSE(PixelConversions::PxCnvConvertFrameDirect(to, from, frame.data(), p10.data()));
    // The frame still equals the encoder's picture, so the two refused calls that had it as their
    // target wrote nothing.
    EXPECT_EQ(frame, v210);
}

TEST_F(Frames, V210BackToPlanarSixteenBit)
{
    for (int l = 0; l < kHeight; ++l) {
        Bytes uyvy(kWidth * 2 * 10 / 8);
        Call(Plain(PxCnvId::V210_Uyvy10), {{v210.data() + l * kV210Stride, kWidth * 2}}, {{uyvy.data(), 0}});
        // The expected line is built from the planar frame by the forward kernels, so the V210
        // unpacking is checked against data that did not come from V210.
        EXPECT_EQ(uyvy, Uyvy10From16(l)) << "line " << l;

        Bytes y(kWidth * 10 / 8), u(kWidth / 2 * 10 / 8), v(kWidth / 2 * 10 / 8);
        Call(Plain(PxCnvId::Uyvy10_Yuv422P10), {{uyvy.data(), kWidth * 2}}, {{y.data(), 0}, {u.data(), 0}, {v.data(), 0}});
        Bytes y16(kWidth * 2), u16(kWidth), v16(kWidth);
        Call(Plain(PxCnvId::Cnv10_16), {{y.data(), kWidth}, {u.data(), kWidth / 2}, {v.data(), kWidth / 2}},
             {{y16.data(), 0}, {u16.data(), 0}, {v16.data(), 0}});
        EXPECT_EQ(y16, Bytes(P16(0, l), P16(0, l) + kWidth * 2)) << "line " << l;
        EXPECT_EQ(u16, Bytes(P16(1, l), P16(1, l) + kWidth)) << "line " << l;
        EXPECT_EQ(v16, Bytes(P16(2, l), P16(2, l) + kWidth)) << "line " << l;
    }
}

TEST_F(Frames, ThroughOtherTenBitLayoutsAndBackUnchanged)
{
    for (int l = 0; l < kHeight; ++l) {
        const Bytes uyvy = Uyvy10From16(l);
        Bytes yuyv(uyvy.size()), back(uyvy.size());
        // Kernel arguments hold mutable pointers even for input. The cast relies on the kernel
        // only reading the line, which also serves as the expected value below.
        Call(Plain(PxCnvId::Uyvy10_Yuyv10), {{const_cast<std::uint8_t*>(uyvy.data()), kWidth * 2}}, {{yuyv.data(), 0}});
        Call(Plain(PxCnvId::Yuyv10_Uyvy10), {{yuyv.data(), kWidth * 2}}, {{back.data(), 0}});
        EXPECT_EQ(back, uyvy) << "line " << l;

        // The chroma line holds U and V together, 48 + 48 symbols, so it is as long as the luma
        // line.
        Bytes y(kWidth * 10 / 8), c(kWidth * 10 / 8), back2(uyvy.size());
        Call(Plain(PxCnvId::Uyvy10_Yuv422P2_10), {{const_cast<std::uint8_t*>(uyvy.data()), kWidth * 2}},
             {{y.data(), 0}, {c.data(), 0}});
        Call(Plain(PxCnvId::Yuv422P2_10_Uyvy10), {{y.data(), kWidth}, {c.data(), 0}}, {{back2.data(), 0}});
        EXPECT_EQ(back2, uyvy) << "line " << l;
    }
}

TEST_F(Frames, EightBitPlanarToUyvyAndYuyvEqualsTheEncoder)
{
    for (int l = 0; l < kHeight; ++l) {
        Bytes y(kWidth * 10 / 8), u(kWidth / 2 * 10 / 8), v(kWidth / 2 * 10 / 8), uyvy10(kWidth * 2 * 10 / 8);
        // The interleaving kernels take 10-bit symbols, so 8-bit samples are widened first and
        // narrowed at the end, and each byte must come back unchanged.
        Call(Plain(PxCnvId::Cnv8_10), {{P8(0, l), kWidth}, {P8(1, l), kWidth / 2}, {P8(2, l), kWidth / 2}},
             {{y.data(), 0}, {u.data(), 0}, {v.data(), 0}});
        Call(Plain(PxCnvId::Yuv422P10_Uyvy10), {{y.data(), kWidth}, {u.data(), 0}, {v.data(), 0}}, {{uyvy10.data(), 0}});
        Bytes out8(kWidth * 2);
        Call(Plain(PxCnvId::Cnv10_8), {{uyvy10.data(), kWidth * 2}}, {{out8.data(), 0}});
        EXPECT_EQ(out8, Bytes(uyvy8.begin() + l * kWidth * 2, uyvy8.begin() + (l + 1) * kWidth * 2)) << "line " << l;

        Bytes yuyv10(uyvy10.size());
        Call(Plain(PxCnvId::Uyvy10_Yuyv10), {{uyvy10.data(), kWidth * 2}}, {{yuyv10.data(), 0}});
        // out8 still holds the UYVY line here, so a byte this call leaves out keeps its old value
        // and is compared with the YUYV frame.
        Call(Plain(PxCnvId::Cnv10_8), {{yuyv10.data(), kWidth * 2}}, {{out8.data(), 0}});
        EXPECT_EQ(out8, Bytes(yuyv8.begin() + l * kWidth * 2, yuyv8.begin() + (l + 1) * kWidth * 2)) << "line " << l;
    }
}

TEST_F(Frames, LumaOnlyEightBitEqualsTheEncodersLumaPlane)
{
    for (int l = 0; l < kHeight; ++l) {
        Bytes y(kWidth * 10 / 8), u(kWidth / 2 * 10 / 8), v(kWidth / 2 * 10 / 8), uyvy10(kWidth * 2 * 10 / 8);
        Call(Plain(PxCnvId::Cnv8_10), {{P8(0, l), kWidth}, {P8(1, l), kWidth / 2}, {P8(2, l), kWidth / 2}},
             {{y.data(), 0}, {u.data(), 0}, {v.data(), 0}});
        Call(Plain(PxCnvId::Yuv422P10_Uyvy10), {{y.data(), kWidth}, {u.data(), 0}, {v.data(), 0}}, {{uyvy10.data(), 0}});
        Bytes y10(kWidth * 10 / 8), y8(kWidth);
        // Luma is every second symbol of the interleaved line, so 192 symbols give 96.
        Call(Plain(PxCnvId::Uyvy10_Y10), {{uyvy10.data(), kWidth * 2}}, {{y10.data(), 0}});
        Call(Plain(PxCnvId::Cnv10_8), {{y10.data(), kWidth}}, {{y8.data(), 0}});
        EXPECT_EQ(y8, Bytes(P8(0, l), P8(0, l) + kWidth)) << "line " << l;
    }
}

}  // namespace

}  // namespace PxCnvGoldenTestLocal
