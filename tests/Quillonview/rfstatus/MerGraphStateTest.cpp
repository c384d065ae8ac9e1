#include "Quillonview/rfstatus/MerGraphState.h"

#include <gtest/gtest.h>

#include <limits>

namespace MerGraphStateTestLocal {

namespace {

struct RescaleCase {
    double scale;
    double value;
    double expected;
};

class MerRescale : public ::testing::TestWithParam<RescaleCase> {};

// Brings the state to a scale maximum by the values that step it there.
void ScaleTo(MerGraphState& s, double target)
{
    // Up from 50: 100, 150, ...; down from 50: 40, 30, 25, 20, 10, 5, 1.
    if (target > 50)
        s.Rescale(target * 0.95 - 1);
    else if (target == 5)
        s.Rescale(1.0);
    else if (target < 50) {
        const double down = target >= 20 ? 0.35 : 0.15;
        s.Rescale(target * down + (target >= 20 ? 0.01 : 0.001));
    }
    ASSERT_EQ(s.ScaleMaximum(), target);
}

TEST_P(MerRescale, ScaleStepsToTheValue)
{
    const RescaleCase c = GetParam();
    MerGraphState s;
    ScaleTo(s, c.scale);
    const bool changed = s.Rescale(c.value);
    EXPECT_EQ(s.ScaleMaximum(), c.expected);
    EXPECT_EQ(changed, c.expected != c.scale);
}

INSTANTIATE_TEST_SUITE_P(Table, MerRescale,
                         ::testing::Values(RescaleCase{50, 30, 50},       // neither above 47.5 nor below 17.5
                                           RescaleCase{50, 48, 100},      // 48 > 47.5
                                           RescaleCase{50, 47.5, 50},
                                           RescaleCase{50, 3, 20},        // 50, 40, 30, 25, 20: 20 x 0.15 = 3
                                           RescaleCase{50, 140, 150},
                                           RescaleCase{100, 17, 40},      // steps 50, 40 with 0.35
                                           RescaleCase{20, 0.5, 1},       // 20 -> 10 -> 5 -> 1 and stops
                                           RescaleCase{1, 0, 1},          // stays: no redraw
                                           RescaleCase{1, 0.95, 5},       // any other value becomes 5
                                           RescaleCase{5, 4.6, 10},
                                           RescaleCase{10, 19, 20},
                                           RescaleCase{20, 22, 25},
                                           RescaleCase{25, 28, 30},
                                           RescaleCase{30, 38, 40},
                                           RescaleCase{40, 39, 50}));

TEST(MerGraphState, RunningMaximumStepsDownOnlyWhenTheLargestSampleLeaves)
{
    MerGraphState s;
    ASSERT_EQ(s.Samples().size(), 1u);   // (0, 0)
    EXPECT_EQ(s.AddSample(30, 30), 0);
    EXPECT_EQ(s.ScaleMaximum(), 50);
    // 254 samples of 3 dB: the history holds (0, 0), 30 and them, 256 in all.
    for (int i = 0; i < 254; ++i)
        EXPECT_EQ(s.AddSample(3, 3), 0);
    EXPECT_EQ(s.Samples().size(), 256u);
    EXPECT_EQ(s.RunningMaximum(), 30);
    // The next drops (0, 0); the one after drops the 30: the scale steps 50 -> 20 in one change.
    EXPECT_EQ(s.AddSample(3, 3), 0);
    EXPECT_EQ(s.Samples().front().first, 30);
    EXPECT_EQ(s.AddSample(3, 3), 1);
    EXPECT_EQ(s.Samples().size(), 256u);
    EXPECT_EQ(s.RunningMaximum(), 3);
    EXPECT_EQ(s.ScaleMaximum(), 20);
}

TEST(MerGraphState, TheRefitCountsTheNewSampleAndNeverGoesBelowZero)
{
    MerGraphState s;
    s.AddSample(48, 48);
    EXPECT_EQ(s.ScaleMaximum(), 100);
    for (int i = 0; i < 254; ++i)
        s.AddSample(-4, -4);
    // The 48 leaves as a 46 comes in: the maximum is the newcomer, the scale stays.
    s.AddSample(-4, -4);
    EXPECT_EQ(s.AddSample(46, 46), 0);
    EXPECT_EQ(s.RunningMaximum(), 46);
    EXPECT_EQ(s.ScaleMaximum(), 100);
    MerGraphState negative;
    for (int i = 0; i < 300; ++i)
        negative.AddSample(-2, -2);
    EXPECT_EQ(negative.RunningMaximum(), 0);
}

// A receiver's value beyond the limit counts as the limit and not-a-number as no signal, so that
// the scale's 50 dB steps always end: every case leaves the state exactly as its stand-in does.
TEST(MerGraphState, SamplesBeyondTheLimitAreClipped)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    constexpr double limit = MerGraphState::kSampleLimit;
    struct Case {
        double first;
        double second;
        double standInFirst;
        double standInSecond;
    };
    const Case cases[] = {
        {2147483648.0, 30, limit, 30},  // 2^31
        {1e300, 1e300, limit, limit},
        {std::numeric_limits<double>::max(), -1e300, limit, -limit},
        {inf, inf, limit, limit},
        {-inf, 12, -limit, 12},
        {std::numeric_limits<double>::quiet_NaN(), 7, 0, 7},
        {25, -std::numeric_limits<double>::quiet_NaN(), 25, 0},
    };
    for (const Case& c : cases) {
        MerGraphState s, standIn;
        s.AddSample(20, 20);
        standIn.AddSample(20, 20);
        EXPECT_EQ(s.AddSample(c.first, c.second), standIn.AddSample(c.standInFirst, c.standInSecond)) << c.first;
        EXPECT_EQ(s.Newest(), (MerGraphState::Sample{c.standInFirst, c.standInSecond})) << c.first;
        EXPECT_EQ(s.ScaleMaximum(), standIn.ScaleMaximum()) << c.first;
        EXPECT_EQ(s.RunningMaximum(), standIn.RunningMaximum()) << c.first;
        EXPECT_EQ(s.Tooltip(), standIn.Tooltip()) << c.first;
    }
    // The largest scale: the first step of 50 dB whose 95 % reaches the limit.
    MerGraphState s;
    s.AddSample(inf, inf);
    EXPECT_EQ(s.ScaleMaximum(), 1100);
    EXPECT_EQ(s.Tooltip(), u"Mer: 1000.00 dB");
    MerGraphState direct;
    EXPECT_TRUE(direct.Rescale(inf));
    EXPECT_EQ(direct.ScaleMaximum(), 1100);
    EXPECT_TRUE(direct.Rescale(std::numeric_limits<double>::quiet_NaN()));  // as 0: down to 1
    EXPECT_EQ(direct.ScaleMaximum(), 1);
}

TEST(MerGraphState, ResetKeepsTheScale)
{
    MerGraphState s;
    s.AddSample(60, 60);
    s.Reset();
    EXPECT_EQ(s.Samples().size(), 1u);
    EXPECT_EQ(s.Newest(), (MerGraphState::Sample{0, 0}));
    EXPECT_EQ(s.RunningMaximum(), 0);
    EXPECT_EQ(s.ScaleMaximum(), 100);
}

TEST(MerGraphState, Texts)
{
    MerGraphState s;
    EXPECT_EQ(s.Tooltip(), u"");
    s.AddSample(27.35, 27.35);
    EXPECT_EQ(s.Tooltip(), u"Mer: 27.35 dB");
    EXPECT_EQ(MerGraphState::TooltipText(3), u"Mer: 3.00 dB");
    EXPECT_EQ(MerGraphState::ScaleLabel(50, 10, 3), u"15.0 dB");
    EXPECT_EQ(MerGraphState::ScaleLabel(25, 2, 1), u"12.5 dB");
    // 11 label heights fit: ten divisions; six: five; less: two.
    EXPECT_EQ(MerGraphState::Divisions(176, 16), 10);
    EXPECT_EQ(MerGraphState::Divisions(175, 16), 5);
    EXPECT_EQ(MerGraphState::Divisions(96, 16), 5);
    EXPECT_EQ(MerGraphState::Divisions(95, 16), 2);
    EXPECT_EQ(MerGraphState::Divisions(0, 16), 2);
}

}  // namespace

}  // namespace MerGraphStateTestLocal
