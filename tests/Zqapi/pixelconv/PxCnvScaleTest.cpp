/*
 * Checks the two scalers, which average blocks of 10-bit samples into a picture of half or quarter
 * size. Scale packs the given lines, calls one kernel through FindKernel and unpacks the result,
 * so the tests can state plain sample values. Known results come first, then two levels are
 * compared on random lines.
 */
#include <gtest/gtest.h>

#include <random>

#include "PxCnvTestUtil.h"

namespace PxCnvScaleTestLocal {

using namespace Zqapi;
using namespace Zqapi::PxCnvTest;

namespace {

// Scale calls FindKernel's result directly, so every level listed here has to be registered for
// both scalers.
constexpr PxCnvCpuLevel kLevels[] = {PxCnvCpuLevel::Plain, PxCnvCpuLevel::Reference};

std::vector<std::uint32_t> Scale(PxCnvId id, PxCnvCpuLevel level, const std::vector<std::vector<std::uint32_t>>& lines,
                                 std::size_t outSymbols, std::size_t* bytesWritten = nullptr)
{
    std::vector<Bytes> in;
    PxCnvKernelArgs a;
    a.numInputs = 1;
    for (const auto& l : lines)
        in.push_back(Pack10(l));
    for (std::size_t i = 0; i < in.size(); ++i)
        a.inputs[0].lines[i] = in[i].data();
    a.inputs[0].numLines = std::int32_t(in.size());
    a.inputs[0].numSymbols = std::int32_t(lines[0].size());
    // 64 bytes hold the largest output used: 100 symbols halved give 48, or 60 bytes. The 0xA5
    // filler marks bytes the kernel left alone.
    Bytes out(64, 0xA5);
    a.numOutputs = 1;
    a.outputs[0] = {1, {out.data()}, 0};
    EXPECT_EQ(FindKernel(PxCnvGetConverter(id), level)(&a), 0);
    if (bytesWritten) {
        *bytesWritten = 0;
        for (std::size_t i = 0; i < out.size(); ++i)
            if (out[i] != 0xA5)
                *bytesWritten = i + 1;
    }
    return Unpack10(out.data(), outSymbols);
}

TEST(PxCnvScale, HalfSizeKnownValues)
{
    for (PxCnvCpuLevel level : kLevels) {
        std::vector<std::uint32_t> a = {100, 200, 300, 201, 101, 202, 301, 203};
        std::vector<std::uint32_t> b(8, 0);
        // Each output averages two like samples from both lines, and b is all zero: (100 + 101) /
        // 4 gives 50 and (202 + 203) / 4 gives 101.
        EXPECT_EQ(Scale(PxCnvId::Uyvy10_Scale2, level, {a, b}, 4), (std::vector<std::uint32_t>{50, 100, 150, 101}));
        // Truncation: 3 + 3 + 3 + 2 gives 2.
        EXPECT_EQ(Scale(PxCnvId::Uyvy10_Scale2, level, {{3, 3, 3, 3, 3, 3, 3, 3}, {2, 2, 2, 2, 2, 2, 2, 2}}, 4),
                  (std::vector<std::uint32_t>{2, 2, 2, 2}));
        // Twelve symbols: one group, five bytes written.
        std::size_t written = 0;
        std::vector<std::uint32_t> twelve(12, 500);
        EXPECT_EQ(Scale(PxCnvId::Uyvy10_Scale2, level, {twelve, twelve}, 4, &written),
                  std::vector<std::uint32_t>(4, 500));
        EXPECT_EQ(written, 5u);
    }
}

TEST(PxCnvScale, QuarterSizeKeepsTheTwoLumaHalvesApart)
{
    for (PxCnvCpuLevel level : kLevels) {
        std::vector<std::uint32_t> line;
        for (int pair = 0; pair < 4; ++pair) {
            const std::uint32_t y = pair < 2 ? 64 : 940;
            line.insert(line.end(), {512, y, 512, y});
        }
        // The first luma averages pixels 0 to 3 and the second pixels 4 to 7; mixing them would
        // give 502 twice.
        EXPECT_EQ(Scale(PxCnvId::Uyvy10_Scale4, level, {line, line, line, line}, 4),
                  (std::vector<std::uint32_t>{512, 64, 512, 940}));
        std::size_t written = 0;
        // One symbol short of the 16 a group needs, so nothing may be written.
        std::vector<std::uint32_t> shortLine(15, 7);
        Scale(PxCnvId::Uyvy10_Scale4, level, {shortLine, shortLine, shortLine, shortLine}, 0, &written);
        EXPECT_EQ(written, 0u);
    }
}

TEST(PxCnvScale, LevelsAgreeOnRandomPictures)
{
    std::mt19937 rng(12);
    for (int n : {16, 40, 64, 100}) {
        std::vector<std::vector<std::uint32_t>> lines(4, std::vector<std::uint32_t>(static_cast<std::size_t>(n)));
        for (auto& l : lines)
            for (auto& v : l)
                v = rng() & 0x3FF;
        std::vector<std::vector<std::uint32_t>> two(lines.begin(), lines.begin() + 2);
        // Dividing before multiplying counts whole groups only: 100 / 8 * 4 is 48, not 50.
        EXPECT_EQ(Scale(PxCnvId::Uyvy10_Scale2, PxCnvCpuLevel::Plain, two, std::size_t(n / 8 * 4)),
                  Scale(PxCnvId::Uyvy10_Scale2, PxCnvCpuLevel::Reference, two, std::size_t(n / 8 * 4)));
        EXPECT_EQ(Scale(PxCnvId::Uyvy10_Scale4, PxCnvCpuLevel::Plain, lines, std::size_t(n / 16 * 4)),
                  Scale(PxCnvId::Uyvy10_Scale4, PxCnvCpuLevel::Reference, lines, std::size_t(n / 16 * 4)));
    }
}

}  // namespace

}  // namespace PxCnvScaleTestLocal
