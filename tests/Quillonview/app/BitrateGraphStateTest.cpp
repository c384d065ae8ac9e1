#include "Quillonview/app/BitrateGraphState.h"

#include <gtest/gtest.h>

namespace BitrateGraphStateTestLocal {

namespace {

constexpr double M = 1'000'000.0;

TEST(BitrateGraphScale, FollowsTheLadderUpAndDown)
{
    struct Case {
        double fullScale, x, expected;
    } cases[] = {
        {10 * M, 37 * M, 40 * M},    // 10 -> 20 -> 25 -> 30 -> 40 at once
        {40 * M, 2 * M, 10 * M},     // 40 -> 30 -> 25 -> 20 -> 10 (down factor 0.15)
        {10 * M, 0, 1 * M},          // 10 -> 5 -> 1
        {1 * M, 0, 1 * M},           // the bottom of the ladder
        {1 * M, 3 * M, 5 * M},       // off the ladder: to 5 and stop
        {50 * M, 120 * M, 150 * M},  // steps of 50 above 50
        {150 * M, 10 * M, 25 * M},   // down factor 0.35 from 20 up when x >= 5
        {10 * M, 9 * M, 10 * M},     // within 0.15 .. 0.95: unchanged
        {5 * M, 4.6 * M, 10 * M},    // at 5 the up factor is 0.90
        {5 * M, 4.4 * M, 5 * M},
        {20 * M, 19 * M, 20 * M},    // exactly 0.95 of the scale stays
    };
    for (const Case& c : cases)
        EXPECT_EQ(BitrateGraphState::AdjustedScale(c.fullScale, c.x), c.expected)
            << c.fullScale / M << " Mbit/s adjusted to " << c.x / M << " Mbit/s";
}

TEST(BitrateGraphScale, TheFirstSampleDrawsFromZeroAndCanMoveTheScaleAtOnce)
{
    BitrateGraphState g;
    ASSERT_EQ(g.Samples().size(), 1u);
    EXPECT_EQ(g.Samples().front(), (BitrateGraphState::Sample{0, 0}));
    EXPECT_EQ(g.AddSample(37 * M, 30 * M), BitrateGraphState::Redraw::Replay);
    EXPECT_EQ(g.FullScale(), 40 * M);
    ASSERT_EQ(g.Samples().size(), 2u);
    EXPECT_EQ(g.Samples()[0], (BitrateGraphState::Sample{0, 0}));
    EXPECT_EQ(g.Tooltip(), u"Rate: 37.00 Mbps / Used: 30.00 Mbps");
    EXPECT_EQ(g.AddSample(36 * M, 30 * M), BitrateGraphState::Redraw::Segment);
}

TEST(BitrateGraphScale, AHighRateHoldsTheScaleUntilItLeavesTheWindow)
{
    BitrateGraphState g;
    g.AddSample(37 * M, 37 * M);
    // The window holds {0,0}, the 37 and 254 more samples before the first one is dropped.
    for (int i = 0; i < 255; ++i) {
        ASSERT_EQ(g.AddSample(2 * M, 1 * M), BitrateGraphState::Redraw::Segment) << i;
        ASSERT_EQ(g.FullScale(), 40 * M) << i;
    }
    EXPECT_EQ(g.Samples().size(), 256u);
    EXPECT_EQ(g.Samples().front().rate, 37 * M);
    // The 37 leaves: one adjustment goes all the way down to 10 and stays there.
    EXPECT_EQ(g.AddSample(2 * M, 1 * M), BitrateGraphState::Redraw::Replay);
    EXPECT_EQ(g.FullScale(), 10 * M);
    EXPECT_EQ(g.LargestRate(), 2 * M);
    EXPECT_EQ(g.Samples().size(), 256u);
    for (int i = 0; i < 300; ++i)
        ASSERT_EQ(g.AddSample(2 * M, 1 * M), BitrateGraphState::Redraw::Segment);
    EXPECT_EQ(g.FullScale(), 10 * M);
}

TEST(BitrateGraphScale, ANewPeakArrivingAsTheWindowIsFullKeepsItsScale)
{
    BitrateGraphState g;
    for (int i = 0; i < 255; ++i)
        g.AddSample(2 * M, 1 * M);
    ASSERT_EQ(g.Samples().size(), 256u);
    ASSERT_EQ(g.FullScale(), 10 * M);
    // The oldest sample leaves with this one: the new peak counts, so the scale does not fall
    // below the sample just drawn.
    g.AddSample(37 * M, 30 * M);
    EXPECT_EQ(g.LargestRate(), 37 * M);
    EXPECT_EQ(g.FullScale(), 40 * M);
}

TEST(BitrateGraphScale, WithoutInputTheScaleFallsToOneMegabit)
{
    BitrateGraphState g;
    g.AddSample(0, 0);
    EXPECT_EQ(g.FullScale(), 1 * M);
    g.AddSample(0, 0);
    EXPECT_EQ(g.FullScale(), 1 * M);
    EXPECT_EQ(g.Tooltip(), u"Rate: 0.00 Mbps / Used: 0.00 Mbps");
}

TEST(BitrateGraphScale, ResetKeepsTheScaleAndStartsFromZero)
{
    BitrateGraphState g;
    g.AddSample(37 * M, 30 * M);
    g.Reset();
    EXPECT_EQ(g.Samples().size(), 1u);
    EXPECT_EQ(g.LargestRate(), 0);
    EXPECT_EQ(g.FullScale(), 40 * M);
}

TEST(BitrateGraphScale, DivisionsFollowTheFrameHeight)
{
    struct Case {
        int height;
        float scale;
        int divisions;
    } cases[] = {
        {176, 1.0f, 10}, {175, 1.0f, 5}, {96, 1.0f, 5}, {95, 1.0f, 2}, {20, 1.0f, 2},
        {264, 1.5f, 10}, {263, 1.5f, 5}, {144, 1.5f, 5}, {143, 1.5f, 2},
    };
    for (const Case& c : cases) {
        const GraphDivisions d = GraphDivisionsFor(c.height, c.scale);
        EXPECT_EQ(d.count, c.divisions) << c.height << " at " << c.scale;
        EXPECT_DOUBLE_EQ(d.height, double(c.height) / (c.divisions + 1));
    }
    EXPECT_EQ(BitrateScaleLabel(40 * M, 10, 3), u"12.0Mbps");
    EXPECT_EQ(BitrateScaleLabel(1 * M, 2, 1), u"0.5Mbps");
}

}  // namespace

}  // namespace BitrateGraphStateTestLocal
