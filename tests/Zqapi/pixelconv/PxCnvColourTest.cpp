/*
 * Runs the colour kernels between packed RGB, UYVY and luma-only lines of 10-bit symbols and
 * checks them against known values. Convert does the packing, the call and the unpacking, so the
 * tests compare plain symbol lists. Plain and Reference may differ by one step, which is why white
 * has its own expected RGB values for each level.
 */
#include <gtest/gtest.h>

#include "PxCnvTestUtil.h"

namespace PxCnvColourTestLocal {

using namespace Zqapi;
using namespace Zqapi::PxCnvTest;

namespace {

PxCnvKernel At(PxCnvId id, PxCnvCpuLevel level) { return FindKernel(PxCnvGetConverter(id), level); }

// outSymbols sizes the buffer and the returned list but does not reach the kernel; outCount does,
// and stays 0 unless a test sets it. The bytes behind the last symbol must still be zero after the
// call.
std::vector<std::uint32_t> Convert(PxCnvId id, PxCnvCpuLevel level, const std::vector<std::uint32_t>& in,
                                   std::size_t outSymbols, std::int32_t outCount = 0)
{
    Bytes src = Pack10(in);
    Bytes dst((outSymbols * 10 + 7) / 8 + 4, 0);
    PxCnvKernelArgs a;
    InitColourCoefficients(a);
    a.numInputs = 1;
    a.inputs[0] = {1, {src.data()}, std::int32_t(in.size())};
    a.numOutputs = 1;
    a.outputs[0] = {1, {dst.data()}, outCount};
    EXPECT_EQ(At(id, level)(&a), 0);
    for (std::size_t i = (outSymbols * 10 + 7) / 8; i < dst.size(); ++i)
        EXPECT_EQ(dst[i], 0) << "written past the line";
    return Unpack10(dst.data(), outSymbols);
}

TEST(PxCnvColour, Bt2020Coefficients)
{
    PxCnvKernelArgs a;
    InitColourCoefficients(a);
    EXPECT_EQ(std::vector<std::int16_t>(a.rgbToYuvFixed, a.rgbToYuvFixed + 9),
              (std::vector<std::int16_t>{1848, 4770, 417, -1004, -2592, 3598, 3598, -3308, -288}));
    EXPECT_EQ(std::vector<std::int16_t>(a.yuvToRgbFixed, a.yuvToRgbFixed + 8),
              (std::vector<std::int16_t>{9539, 13752, -1867, -1533, -5328, 709, 17545, -2341}));
    // The doubles hold values widened from float, so a comparison with the double literal 0.2627
    // would fail.
    EXPECT_EQ(a.rgbToYuv[0], double(0.2627f));
    EXPECT_EQ(a.rgbToYuv[8], double(-0.04021f));
    EXPECT_EQ(a.yuvToRgb[3], double(1.8814f));
}

TEST(PxCnvColour, RgbToUyvyKnownValuesAtEveryLevel)
{
    struct Case { std::uint32_t bgr; std::vector<std::uint32_t> uyvy; };
    for (PxCnvCpuLevel level : {PxCnvCpuLevel::Plain, PxCnvCpuLevel::Reference})
        for (const Case& c : {Case{1020, {512, 940, 512, 940}}, Case{0, {512, 64, 512, 64}}}) {
            std::vector<std::uint32_t> in(6, c.bgr);
            EXPECT_EQ(Convert(PxCnvId::Rgb10_Uyvy10, level, in, 4), c.uyvy) << int(level) << " " << c.bgr;
        }
    // Luma is not clamped at the white level 940: 1020 maps to 876 steps above 64, so 1023 maps to
    // 1023 * 876 / 1020, about 879, and 64 + 879 = 943.
    EXPECT_EQ(Convert(PxCnvId::Rgb10_Uyvy10, PxCnvCpuLevel::Plain, std::vector<std::uint32_t>(6, 1023), 4)[1], 943u);
    // Chroma comes from the pair's first pixel alone; a trailing incomplete pair is not converted.
    const auto out = Convert(PxCnvId::Rgb10_Uyvy10, PxCnvCpuLevel::Plain, {0, 0, 1020, 1020, 0, 0, 9, 9}, 4);
    // The pair is a red and a blue pixel in B, G, R order. Red alone gives a Cr near 960 and a Cb
    // near 387; a mean of both pixels would give about 718 and 673 and miss both bounds.
    EXPECT_GT(out[2], 900u);  // red first pixel: high Cr
    EXPECT_LT(out[0], 512u);
}

TEST(PxCnvColour, UyvyToRgbKnownValues)
{
    const std::vector<std::uint32_t> white = {512, 940, 512, 940};
    EXPECT_EQ(Convert(PxCnvId::Uyvy10_Rgb10, PxCnvCpuLevel::Plain, white, 6),
              (std::vector<std::uint32_t>{1020, 1019, 1019, 1020, 1019, 1019}));
    EXPECT_EQ(Convert(PxCnvId::Uyvy10_Rgb10, PxCnvCpuLevel::Reference, white, 6),
              (std::vector<std::uint32_t>{1020, 1020, 1020, 1020, 1020, 1020}));
    for (PxCnvCpuLevel level : {PxCnvCpuLevel::Plain, PxCnvCpuLevel::Reference})
        EXPECT_EQ(Convert(PxCnvId::Uyvy10_Rgb10, level, {512, 64, 512, 64}, 6), std::vector<std::uint32_t>(6, 0));
    // A negative sum one below a multiple of 4096 rounds up by one before the shift.
    const auto g = Convert(PxCnvId::Uyvy10_Rgb10, PxCnvCpuLevel::Plain, {7, 64, 397, 64}, 6);
    // Both chroma symbols are below the neutral 512 at black luma, so red and blue turn negative
    // and are clamped to 0 while green rises to 169.
    EXPECT_EQ(g[0], 0u);
    EXPECT_EQ(g[1], 169u);
    EXPECT_EQ(g[2], 0u);
    // Five symbols: one pair, the fifth unread.
    EXPECT_EQ(Convert(PxCnvId::Uyvy10_Rgb10, PxCnvCpuLevel::Plain, {512, 64, 512, 64, 999}, 7)[6], 0u);
}

TEST(PxCnvColour, LevelsAgreeWithinOneStep)
{
    std::vector<std::uint32_t> uyvy, rgb;
    for (std::uint32_t i = 0; i < 400; ++i) {
        uyvy.push_back((i * 37) % 1024);
        rgb.push_back((i * 53) % 1021);
    }
    // Subtracts the smaller value from the larger, because a negative unsigned difference would
    // wrap around.
    auto close = [](const std::vector<std::uint32_t>& a, const std::vector<std::uint32_t>& b) {
        for (std::size_t i = 0; i < a.size(); ++i)
            if ((a[i] > b[i] ? a[i] - b[i] : b[i] - a[i]) > 1)
                return false;
        return true;
    };
    EXPECT_TRUE(close(Convert(PxCnvId::Uyvy10_Rgb10, PxCnvCpuLevel::Plain, uyvy, 600),
                      Convert(PxCnvId::Uyvy10_Rgb10, PxCnvCpuLevel::Reference, uyvy, 600)));
    // 396 symbols are 66 whole pairs of pixels, six symbols each, and give 66 * 4 = 264 UYVY
    // symbols; 400 would end in a partial pair.
    rgb.resize(396);
    EXPECT_TRUE(close(Convert(PxCnvId::Rgb10_Uyvy10, PxCnvCpuLevel::Plain, rgb, 264),
                      Convert(PxCnvId::Rgb10_Uyvy10, PxCnvCpuLevel::Reference, rgb, 264)));
}

TEST(PxCnvColour, LumaOnlyBothWays)
{
    // The seventh symbol is a U with no luma behind it, so three luma symbols result.
    const std::vector<std::uint32_t> uyvy = {1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(Convert(PxCnvId::Uyvy10_Y10, PxCnvCpuLevel::Plain, uyvy, 3), (std::vector<std::uint32_t>{2, 4, 6}));
    EXPECT_EQ(Convert(PxCnvId::Uyvy10_Y10, PxCnvCpuLevel::Reference, uyvy, 3, 3),
              (std::vector<std::uint32_t>{2, 4, 6}));
    for (PxCnvCpuLevel level : {PxCnvCpuLevel::Plain, PxCnvCpuLevel::Reference}) {
        // Missing chroma is filled with the neutral 512, also for an odd number of pixels.
        EXPECT_EQ(Convert(PxCnvId::Y10_Uyvy10, level, {700}, 2), (std::vector<std::uint32_t>{512, 700}));
        EXPECT_EQ(Convert(PxCnvId::Y10_Uyvy10, level, {2, 4, 6}, 6),
                  (std::vector<std::uint32_t>{512, 2, 512, 4, 512, 6}));
    }
}

}  // namespace

}  // namespace PxCnvColourTestLocal
