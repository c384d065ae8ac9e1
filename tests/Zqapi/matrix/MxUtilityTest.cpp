// The matrix utilities: the channel-status CRC against a Python CRC-8, the layout answers for the
// pixel formats, the frame rates of the standards, the profile's warm-up and backlog accounting,
// and the coded frame of a 2160-line picture.

#include <gtest/gtest.h>

#include "Zqapi/matrix/process/MxCodedFramePropsSdi.h"
#include "Zqapi/matrix/process/MxProcessOptions.h"
#include "Zqapi/matrix/process/MxUtility.h"

#include <cstdint>
#include <cstdio>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace MxUtilityTestLocal {

using namespace Zqapi;

// The CRC-8 (polynomial 0x1D, most significant bit first, preset 0xFF) of each block, computed
// bit by bit by Python.
std::vector<int> PythonCrc8(const std::vector<std::vector<std::uint8_t>>& blocks)
{
    std::ostringstream script;
    // The program is handed to the shell in single quotes, so its text must not contain one.
    script << "python3 -c '\n"
              "def crc8(d):\n"
              "    c = 0xFF\n"
              "    for b in d:\n"
              "        c ^= b\n"
              "        for _ in range(8):\n"
              "            c = ((c << 1) ^ 0x1D) & 0xFF if c & 0x80 else (c << 1) & 0xFF\n"
              "    return c\n";
    // Each block becomes one print call, so the output has one number per block in the same order.
    // An empty block prints 255, the preset.
    for (const auto& block : blocks) {
        script << "print(crc8(bytes([";
        // The cast makes the stream write a number; a plain uint8_t would be written as a
        // character.
        for (std::uint8_t b : block)
            script << int(b) << ",";
        script << "])))\n";
    }
    script << "'";
    std::vector<int> crcs;
    FILE* pipe = popen(script.str().c_str(), "r");
    if (pipe == nullptr)
        return crcs;
    // Stops at the first thing that is not a number. If the interpreter is absent or fails, the
    // list comes out short and the caller's size check catches it.
    for (int value; std::fscanf(pipe, "%d", &value) == 1;)
        crcs.push_back(value);
    pclose(pipe);
    return crcs;
}

TEST(MxUtility, Crc8EqualsAnIndependentBitwiseCrc)
{
    // A fixed seed gives the same blocks on every run, so a failure can be repeated.
    std::mt19937 random(7);
    std::vector<std::vector<std::uint8_t>> blocks = {{}, {0x00}, {0xFF}, {0x81, 0x00, 0x34}};
    std::vector<std::uint8_t> status(23, 0);
    status[0] = 0x81;
    status[2] = 0x34;
    blocks.push_back(status);
    for (int n : {1, 23, 24, 100, 1000}) {
        std::vector<std::uint8_t> block(static_cast<std::size_t>(n));
        for (auto& b : block)
            b = static_cast<std::uint8_t>(random());
        blocks.push_back(block);
    }
    const std::vector<int> expected = PythonCrc8(blocks);
    // Must hold before the loop, which indexes both lists together.
    ASSERT_EQ(expected.size(), blocks.size());
    for (std::size_t i = 0; i < blocks.size(); ++i)
        EXPECT_EQ(MxUtility::Crc8(blocks[i].data(), static_cast<std::int64_t>(blocks[i].size())), expected[i])
            << "block " << i;
    // A professional channel-status block 0x81, 0x00, 0x34 and twenty zero bytes.
    EXPECT_EQ(MxUtility::Crc8(status.data(), 23), 0x83);
    // With nothing to process, for a zero or a negative length, the preset comes back unchanged.
    EXPECT_EQ(MxUtility::Crc8(status.data(), 0), 0xFF);
    EXPECT_EQ(MxUtility::Crc8(status.data(), -5), 0xFF);
}

TEST(MxUtility, LayoutAnswers)
{
    struct LineCase {
        std::int32_t format;
        bool chroma;
        std::int64_t pixels;
        std::int64_t alignment;
        std::int64_t bytes;
    };
    // Format 16 puts three pixels in 8 bytes: 1920 pixels are 640 groups, or 5120 bytes, and 1280
    // round up to 427 groups, or 3416. Odd widths round up in the chroma planes: 1919 pixels of
    // format 9 give 960. Alignment comes last: 1000 pixels of format 2 take 4000 bytes, raised to
    // 4032 = 63 * 64. Formats -1 and 17 answer 0.
    const LineCase lines[] = {
        {16, false, 1920, -1, 5120}, {1, false, 1920, -1, 4800}, {9, true, 1919, -1, 960},
        {2, false, 1000, 64, 4032},  {9, false, 1919, -1, 1919}, {10, true, 1919, -1, 1920},
        {10, false, 720, -1, 1440},  {14, false, 720, -1, 2160}, {15, false, 720, -1, 0},
        {16, false, 1280, -1, 3416}, {0, false, 720, -1, 1440},  {-1, false, 720, -1, 0},
        {17, false, 720, -1, 0},     {7, false, 720, 256, 768},
    };
    for (const LineCase& c : lines)
        EXPECT_EQ(MxUtility::GetLineNumBytes(c.format, c.chroma, c.pixels, c.alignment), c.bytes)
            << "format " << c.format << " chroma " << c.chroma << " pixels " << c.pixels;

    // An alignment of -1 leaves the size as it is, and a size that is already a multiple is not
    // raised further.
    EXPECT_EQ(MxUtility::AlignUp(100, -1), 100);
    EXPECT_EQ(MxUtility::AlignUp(100, 64), 128);
    EXPECT_EQ(MxUtility::AlignUp(128, 64), 128);

    // Indexed by the format number, so the entries must stay in that order: 9 and 10 have three
    // planes, 11 to 13 have two.
    const int planes[17] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 3, 3, 2, 2, 2, 1, 1, 1};
    for (int format = 0; format <= 16; ++format)
        EXPECT_EQ(MxUtility::GetNumPlanes(format), planes[format]) << format;
    const int transfer[9] = {32, 64, 128, 256, 32, 64, 128, 32, 128};
    for (int format = 0; format <= 8; ++format)
        EXPECT_EQ(MxUtility::GetTrDataFormat(format), transfer[format]) << format;

    struct RateCase {
        std::int32_t standard;
        std::int32_t rate;
    };
    // Rates are in hundredths of a frame per second, so 5994 is 59.94. The standards 49 and 90
    // have no rate here and answer -1.
    const RateCase rates[] = {{49, -1}, {90, -1}, {50, 5000}, {53, 5994}, {55, 6000}, {62, 2398}, {63, 2400},
                              {64, 2500}, {65, 2997}, {66, 3000}, {67, 2500}, {85, 5000}, {88, 2997}, {89, 2500}};
    for (const RateCase& c : rates)
        EXPECT_EQ(MxUtility::GetVidStdRate(c.standard), c.rate) << c.standard;
}

TEST(MxProfile, WarmUpThenTotalsAndTheBacklog)
{
    MxProfile profile;
    // Each sample is a total time and the idle part of it. The first hundred go to the warm-up
    // blocks only, with busy times from 1000 - 100 = 900 upward.
    for (int i = 0; i < 100; ++i)
        profile.AddSample(1000 + i, 100);
    EXPECT_EQ(profile.m_WarmUpTotal.m_Count, 100u);
    EXPECT_EQ(profile.m_Total.m_Count, 0u);
    EXPECT_EQ(profile.m_WarmUpTotal.m_Min, 1000u);
    EXPECT_EQ(profile.m_WarmUpTotal.m_Max, 1099u);
    EXPECT_EQ(profile.m_WarmUpBusy.m_Min, 900u);
    // The 101st sample is the first to reach the main blocks, and the call returns its busy time,
    // 5000 - 1500 = 3500.
    EXPECT_EQ(profile.AddSample(5000, 1500), 3500);
    EXPECT_EQ(profile.m_Total.m_Count, 1u);
    EXPECT_EQ(profile.m_Busy.m_Sum, 3500u);
    EXPECT_EQ(profile.m_LastBusyTime, 3500);

    // The backlog never falls below one frame period.
    MxProfile::Block block;
    block.Add(25000);
    EXPECT_EQ(block.m_Backlog, 20000);
    block.Add(25000);
    EXPECT_EQ(block.m_Backlog, 24998);
    block.Add(10000);
    // A short interval brings the backlog back down to the floor of 20000, while the maximum keeps
    // the earlier 24998.
    EXPECT_EQ(block.m_Backlog, 20000);
    EXPECT_EQ(block.m_MaxBacklog, 24998);

    // A 59.94 Hz period; Reset keeps it.
    profile.SetFramePeriod(60000, 1001);
    // 1001 / 60000 of a second is 16683.3 microseconds, cut to a whole number.
    EXPECT_EQ(profile.m_Busy.m_FramePeriod, 16683);
    // Setting the period also clears the samples: the one counted above is gone.
    EXPECT_EQ(profile.m_Total.m_Count, 0u);
    // Gives Reset something to clear.
    profile.AddSample(10, 0);
    profile.Reset();
    EXPECT_EQ(profile.m_WarmUpTotal.m_Count, 0u);
    // An empty block starts its minimum at the largest value, so the first sample always replaces
    // it.
    EXPECT_EQ(profile.m_WarmUpTotal.m_Min, ~std::uint64_t{0});
    EXPECT_EQ(profile.m_WarmUpTotal.m_FramePeriod, 16683);
    profile.SetFramePeriod(0, 1);  // no rate: the periods stay
    EXPECT_EQ(profile.m_Total.m_FramePeriod, 16683);

    // An interval with two waits counts only the work as busy.
    MxProfile measured;
    measured.Begin(1000);
    measured.IdleBegin(1200);
    measured.IdleEnd(1500);
    measured.IdleBegin(1800);
    // The second wait has no IdleEnd; End closes it at 2000, which makes it 200 long. Of the
    // interval of 1000, 500 remain as busy time.
    EXPECT_EQ(measured.End(2000), 1000 - 300 - 200);
    EXPECT_TRUE(measured.m_IdleSeen);
    // The total keeps the whole interval, waits included.
    EXPECT_EQ(measured.m_WarmUpTotal.m_Sum, 1000u);
}

TEST(MxCodedFrameProps, TwoThousandLinePicturesDoubleTheLinkTiming)
{
    const MxCodedFramePropsSdi hd(ZqVideoStandard{56, 0});  // 1080p50
    ASSERT_TRUE(hd.IsValid());
    const MxFramePropsSdi link(ZqVideoStandard{56, 0});
    EXPECT_EQ(hd.m_HorizontalFactor, 1);
    EXPECT_EQ(hd.m_VerticalFactor, 1);
    EXPECT_EQ(hd.GetNumLines(), link.GetNumLines());
    EXPECT_EQ(hd.m_NumVideoSyms, link.m_NumVideoSyms);

    const MxCodedFramePropsSdi uhd(ZqVideoStandard{50, 0});  // 2160p50
    ASSERT_TRUE(uhd.IsValid());
    const MxFramePropsSdi perLink(ZqVideoStandard{50, 0});
    // The link's own figures are pinned first, because the doubled ones below are derived from
    // them.
    ASSERT_EQ(perLink.GetLastLine(1), 1125);
    ASSERT_EQ(perLink.GetFirstVideoLine(1), 42);
    ASSERT_EQ(perLink.GetLastVideoLine(1), 1121);
    ASSERT_EQ(perLink.m_NumVideoSyms, 3840);
    EXPECT_EQ(uhd.m_HorizontalFactor, 2);
    EXPECT_EQ(uhd.m_VerticalFactor, 2);
    EXPECT_EQ(uhd.GetFirstLine(1), 1);
    EXPECT_EQ(uhd.GetLastLine(1), 2250);
    EXPECT_EQ(uhd.GetFirstVideoLine(1), 83);
    EXPECT_EQ(uhd.GetLastVideoLine(1), 2242);
    EXPECT_EQ(uhd.GetNumVideoLines(1), 2160);
    EXPECT_EQ(uhd.m_NumVideoSyms, 7680);
    EXPECT_EQ(uhd.GetNumSymsPerLine(), 2 * perLink.GetNumSymsPerLine());

    MxCodedFramePropsSdi none(ZqVideoStandard{-1, 0});
    EXPECT_FALSE(none.IsValid());
    // Init reports an unknown standard through its result, where the constructor can only leave
    // the object invalid.
    EXPECT_FALSE(none.Init(ZqVideoStandard{-1, 0}));
    // Building from the standard's properties gives the same doubling as building from the
    // standard itself.
    const MxCodedFramePropsSdi fromProps(MxVidStdPropsSdi(ZqVideoStandard{50, 0}, 0));
    EXPECT_EQ(fromProps.GetLastLine(1), 2250);
    EXPECT_FALSE(MxCodedFramePropsSdi(MxVidStdPropsSdi{}).IsValid());
}

TEST(MxProcessOptions, ThreadDefaults)
{
    const MxProcessOptions options;
    // The defaults rank the groups: event threads at 15, processing threads at 2, callback threads
    // at 1. A larger number means a more favoured thread, since a negative setting raises the nice
    // value.
    EXPECT_EQ(options.m_EventThreads.m_Priority, 15);
    EXPECT_EQ(options.m_ProcessingThreads.m_Priority, 2);
    EXPECT_EQ(options.m_CallbackThreads.m_Priority, 1);
    EXPECT_EQ(options.m_NumWorkers, -1);
    EXPECT_TRUE(options.m_EventThreads.m_CpuList.empty());
    EXPECT_EQ(options.m_CallbackThreads.m_Policy, -1);
}

}  // namespace MxUtilityTestLocal
