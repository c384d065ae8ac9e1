// Field queries, timing-reference words, audio capacity and cadence of the SDI frame timing.

#include <gtest/gtest.h>

#include <numeric>

#include "Zqapi/sdi/MxFramePropsSdi.h"

namespace MxFramePropsSdiTestLocal {

using namespace Zqapi;

TEST(MxFramePropsSdi, FieldsOf1080i50)
{
    const MxFramePropsSdi p({67, 0});
    ASSERT_TRUE(p.IsValid());
    EXPECT_EQ(p.GetNumLines(), 1125);
    EXPECT_TRUE(p.IsInterlaced());
    EXPECT_TRUE(p.IsHd());
    EXPECT_FALSE(p.IsSd());
    EXPECT_EQ(p.GetFieldOfLine(1), 1);
    EXPECT_EQ(p.GetFieldOfLine(563), 1);
    EXPECT_EQ(p.GetFieldOfLine(564), 2);
    EXPECT_EQ(p.GetFieldOfLine(1125), 2);
    EXPECT_EQ(p.GetFieldOfLine(1126), -1);
    EXPECT_EQ(p.GetFieldOfLine(0), -1);
    EXPECT_TRUE(p.IsVideoLine(21));
    EXPECT_FALSE(p.IsVideoLine(20));
    EXPECT_TRUE(p.IsVbiLine(20));
    EXPECT_FALSE(p.IsVbiLine(21));
    EXPECT_TRUE(p.IsVbiLine(1124));
    EXPECT_TRUE(p.IsSwitchingLine(7));
    EXPECT_TRUE(p.IsSwitchingLine(569));
    EXPECT_FALSE(p.IsSwitchingLine(8));
    EXPECT_EQ(p.GetNumVideoLines(3), 1080);
    EXPECT_EQ(p.GetNumVideoLines(2), 540);
    EXPECT_EQ(p.GetNumVbiLines(3), 45);
    EXPECT_EQ(p.GetNumVbiLines(1), 23);
    EXPECT_EQ(p.GetNumSwitchingLines(), 2);
    EXPECT_EQ(p.m_FramePeriodNs, 40000000);
    EXPECT_EQ(p.GetFirstVideoLine(2), 584);
    EXPECT_EQ(p.GetLastLine(3), -1);
    EXPECT_EQ(p.GetNumHancSyms(false), 1416);
    EXPECT_EQ(p.GetNumHancSyms(true), 1440);
    EXPECT_EQ(p.GetNumSymsPerFrame(), 5280 * 1125);
    const ZqFraction ratio = p.GetVideoSamplesPerAudioSample();
    EXPECT_EQ(ratio.m_Num, 12375);
    EXPECT_EQ(ratio.m_Den, 8);
}

TEST(MxFramePropsSdi, ProgressiveHasOneField)
{
    const MxFramePropsSdi p({60, 0});  // 1080P60
    EXPECT_FALSE(p.IsInterlaced());
    EXPECT_EQ(p.GetFirstLine(2), -1);
    EXPECT_EQ(p.GetNumVideoLines(2), 0);  // the second field's bit adds nothing
    EXPECT_EQ(p.GetNumVideoLines(3), 1080);
    EXPECT_EQ(p.GetFieldOfLine(1125), 1);
    EXPECT_EQ(p.m_FramePeriodNs, 16666667);
}

TEST(MxFramePropsSdi, TimingReferenceWords)
{
    const MxFramePropsSdi p({67, 0});
    EXPECT_EQ(p.GetTrsXyzWord(564, 1), 0x3C4);  // EAV, first line of field 2, blanking
    EXPECT_EQ(p.GetTrsXyzWord(584, 0), 0x31C);  // SAV, first active line of field 2
    EXPECT_EQ(p.GetTrsXyzWord(21, 0), 0x200);   // SAV, active, field 1
    EXPECT_EQ(p.GetTrsXyzWord(21, 1), 0x274);   // EAV, active, field 1
    EXPECT_EQ(p.GetTrsXyzWord(1, 0), 0x2AC);    // SAV, blanking, field 1
    // Every word has its protection bits right: P3..P0 from F, V and H.
    for (int line = 1; line <= 1125; line += 7)
        for (int h = 0; h <= 1; ++h) {
            const unsigned w = p.GetTrsXyzWord(line, h);
            const unsigned f = w >> 8 & 1, v = w >> 7 & 1, hb = w >> 6 & 1;
            EXPECT_EQ(hb, unsigned(h));
            EXPECT_EQ(f, line >= 564 ? 1u : 0u) << line;
            EXPECT_EQ(v, p.IsVbiLine(line) ? 1u : 0u) << line;
            EXPECT_EQ(w & 0x3C, ((v ^ hb) << 5 | (f ^ hb) << 4 | (f ^ v) << 3 | (f ^ v ^ hb) << 2)) << line;
        }
    MxFramePropsSdi invalid;
    EXPECT_EQ(invalid.GetTrsXyzWord(20, 1), 0x274);
}

TEST(MxFramePropsSdi, SdVariants)
{
    MxFramePropsSdi p;
    ASSERT_TRUE(p.Init({88, 1}));
    EXPECT_EQ(p.GetFirstVideoLine(1), 5);
    EXPECT_EQ(p.GetNumVideoLines(1), 256);
    EXPECT_TRUE(p.IsSd());
    EXPECT_FALSE(p.Init({88, 2}));
    EXPECT_FALSE(p.IsValid());
    EXPECT_FALSE(p.Init({89, 1}));
    ASSERT_TRUE(p.Init({89, 2}));
    EXPECT_EQ(p.GetFirstVideoLine(2), 320);
    EXPECT_FALSE(p.Init({67, 1}));
    EXPECT_FALSE(p.Init({-1, 0}));
}

TEST(MxFramePropsSdi, LinkStandards)
{
    MxVidStdPropsSdi v;
    EXPECT_FALSE(v.Init({50, 0}, -1));
    EXPECT_FALSE(v.IsValid());
    ASSERT_TRUE(v.Init({50, 0}, 2));
    EXPECT_EQ(v.GetNumPorts(), 4);
    EXPECT_EQ(v.GetNumLinks(), 1);
    EXPECT_TRUE(v.IsMultiLink4k());
    EXPECT_FALSE(v.Is4kLinkStd1());
    ASSERT_TRUE(v.Init({54, 0}, 0));
    EXPECT_TRUE(v.IsVidStd(54));
    EXPECT_EQ(v.m_FrameProps.m_VidStd.m_VidStd, 60);
    EXPECT_TRUE(v.m_FrameProps.Is3g());
    EXPECT_EQ(v.m_FrameProps.m_MaxAudioGroups, 8);
    EXPECT_EQ(v.GetNumLinks(), 4);
    ASSERT_TRUE(v.Init({62, 0}, 1));
    EXPECT_TRUE(v.Is4kLinkStd1());
    EXPECT_EQ(v.GetFrameRate().m_Num, 24000);
    ASSERT_TRUE(v.Init({89, 0}, -1));
    EXPECT_EQ(v.GetNumPorts(), 1);
    EXPECT_FALSE(v.Init({89, 0}, 5));
}

TEST(MxFramePropsSdi, ThreeGigabitAndAudioCapacity)
{
    const MxFramePropsSdi uhd({50, 0});
    EXPECT_FALSE(uhd.Is3g());
    EXPECT_EQ(uhd.m_MaxAudioGroups, 8);
    EXPECT_EQ(uhd.m_MaxAudioChannels, 32);
    const MxFramePropsSdi levelB({57, 0});
    EXPECT_TRUE(levelB.Is3g());
    EXPECT_TRUE(levelB.Is3gLevelB());
    const MxFramePropsSdi hd({72, 0});
    EXPECT_FALSE(hd.Is3g());
    EXPECT_EQ(hd.m_MaxAudioGroups, 4);
    const MxFramePropsSdi uhdSlow({63, 0});
    EXPECT_EQ(uhdSlow.m_MaxAudioGroups, 4);
}

TEST(MxFramePropsSdi, AudioCadenceOfEveryStandard)
{
    struct Case {
        std::int32_t code;
        std::vector<std::int32_t> cadence;
        std::int32_t maxPerLine;  // of the first frame
    };
    const Case cases[] = {
        {50, {960}, 1},
        {52, {801, 800, 801, 801, 801}, 1},
        {57, {960}, 2},
        {59, {801, 800, 801, 801, 801}, 2},
        {62, {2002}, 2},
        {65, {1602, 1601, 1602, 1601, 1602}, 2},
        {67, {1920}, 2},
        {80, {2002}, 3},
        {83, {1602, 1601, 1602, 1601, 1602}, 3},
        {85, {960}, 2},
        {87, {800}, 2},
        {88, {1602, 1601, 1602, 1601, 1602}, 4},
        {89, {1920}, 4},
    };
    for (const Case& c : cases) {
        const MxFramePropsSdi p({c.code, 0});
        ASSERT_EQ(p.m_AudioCadence.size(), c.cadence.size()) << c.code;
        for (std::size_t i = 0; i < c.cadence.size(); ++i)
            EXPECT_EQ(p.m_AudioCadence[i].m_NumSamples, c.cadence[i]) << c.code << " frame " << i;
        EXPECT_EQ(p.m_AudioCadence[0].m_MaxSamplesPerLine, c.maxPerLine) << c.code;
    }
    // Over a cycle every standard carries exactly 48 000 samples a second.
    for (std::int32_t code = 50; code <= 89; ++code) {
        const MxFramePropsSdi p({code, 0});
        ASSERT_TRUE(p.IsValid()) << code;
        std::int64_t total = 0;
        for (const MxAudioFrameCadence& f : p.m_AudioCadence) {
            total += f.m_NumSamples;
            // The samples of a frame fit its lines (switching lines excepted) at the stated maximum.
            const std::int32_t lines = p.GetNumLines() - p.GetNumSwitchingLines();
            EXPECT_GE(std::int64_t(f.m_MaxSamplesPerLine) * (p.Is3gLevelB() ? lines / 2 : lines), f.m_NumSamples)
                << code;
        }
        EXPECT_EQ(total * p.m_FrameRateNum, 48000LL * p.m_FrameRateDen * std::int64_t(p.m_AudioCadence.size())) << code;
    }
}

TEST(MxFramePropsSdi, InvalidObjectsAnswerNeutrally)
{
    MxFramePropsSdi p({67, 0});
    p.Invalidate();
    EXPECT_FALSE(p.IsValid());
    EXPECT_FALSE(p.IsInterlaced());
    EXPECT_EQ(p.GetFieldOfLine(10), -1);
    EXPECT_FALSE(p.IsVideoLine(30));
    EXPECT_EQ(p.GetFirstLine(2), -1);
    EXPECT_EQ(p.GetNumLinesChecked(), 0);
    EXPECT_EQ(p.GetVideoSamplesPerAudioSample().m_Num, -1);
    const MxFramePropsSdi empty;
    EXPECT_EQ(empty.GetNumLines(), 0);
    EXPECT_EQ(empty.GetFirstLine(1), -1);
    EXPECT_EQ(empty.m_FrameRateNum, 0);
    EXPECT_EQ(empty.m_FrameRateDen, 1);
}

}  // namespace MxFramePropsSdiTestLocal
