/*
 * Checks a tracker that estimates the offset between arrival times in nanoseconds and media times
 * in 100-ns units. Each accepted sample is compared with the current offset: inside a window
 * around it the sample feeds a history of deviations, outside it the offset is re-anchored, and
 * far outside it the offset jumps to the sample. The window is worked out from the spread of that
 * history when the offset changes. State builds up from sample to sample, so the order of calls
 * matters in these tests.
 */
#include "Quillonview/foundation/ClockOffsetTracker.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <random>

namespace ClockOffsetTrackerTestLocal {

namespace {

constexpr std::int64_t kMs = 1000000;

// Media time fixed at 10 s (in 100-ns units), so a sample's offset is its arrival minus 10 s.
constexpr std::int64_t kMedia = 100000000;
// One media unit is 100 ns, so 100000000 units are 10000000000 ns, or 10 s.
constexpr std::int64_t kMediaNs = kMedia * 100;

// Feeds a kind-1 sample whose offset is `offset` ns.
void AddOffset(ClockOffsetTracker& t, std::int64_t offset)
{
    // Kind 1 is accepted at once, so the tests that use this helper needn't mind the six-second
    // wait of other kinds.
    t.AddSample(1, kMedia, kMediaNs + offset);
}

TEST(ClockOffsetTracker, NewTrackerState)
{
    ClockOffsetTracker t;
    EXPECT_EQ(t.Offset(), 0);
    // The window starts at 250 ms on each side; the first accepted sample replaces it with 200 ms.
    EXPECT_EQ(t.UpperBound(), 250 * kMs);
    EXPECT_EQ(t.LowerBound(), -250 * kMs);
    EXPECT_EQ(t.DeviationCount(), 0);
    EXPECT_EQ(t.ExpectedArrivalOffset(), 250 * kMs);
}

TEST(ClockOffsetTracker, OtherKindsWaitSixSecondsAfterThePrimary)
{
    ClockOffsetTracker t;
    t.AddSample(2, 0, 5999999999);  // within 6 s of lastPrimaryArrival (0)
    EXPECT_EQ(t.Kind(), 0);
    EXPECT_EQ(t.DeviationCount(), 0);
    EXPECT_EQ(t.LastMediaTime(), 0);
    // An arrival before the last primary one counts by its distance as well, so this sample is
    // ignored too.
    t.AddSample(2, 0, -5999999999);
    EXPECT_EQ(t.DeviationCount(), 0);
    t.AddSample(2, 7, 6000000000);
    EXPECT_EQ(t.Kind(), 2);
    // Media time 7 is 700 ns, which is subtracted from the arrival time.
    EXPECT_EQ(t.Offset(), 6000000000 - 700);
    EXPECT_EQ(t.LastMediaTime(), 7);

    // A kind-1 sample takes over at once and restarts the history.
    t.AddSample(1, 0, 10000000000);
    EXPECT_EQ(t.Kind(), 1);
    // The history held the deviation of the kind-2 sample; 1 instead of 2 shows that it was
    // emptied before this one was added.
    EXPECT_EQ(t.DeviationCount(), 1);
    EXPECT_EQ(t.Offset(), 10000000000);
    EXPECT_EQ(t.LastPrimaryArrival(), 10000000000);
    t.AddSample(2, 0, 15999999999);  // still within 6 s of it
    EXPECT_EQ(t.Kind(), 1);
    t.AddSample(2, 0, 16000000000);
    EXPECT_EQ(t.Kind(), 2);
}

TEST(ClockOffsetTracker, FirstSampleDefinesTheOffset)
{
    ClockOffsetTracker t;
    t.AddSample(1, kMedia, kMediaNs + 3 * kMs);
    EXPECT_EQ(t.Offset(), 3 * kMs);
    EXPECT_EQ(t.LastJumpOffset(), 3 * kMs);
    EXPECT_EQ(t.AdjustmentCount(), 1);
    // Setting the first offset counts as an adjustment, yet raises neither flag.
    EXPECT_FALSE(t.Adjusted());
    EXPECT_FALSE(t.Jumped());
    ASSERT_EQ(t.DeviationCount(), 1);
    EXPECT_EQ(t.Deviations()[0], 3 * kMs);  // measured from the offset before it: 0
    EXPECT_EQ(t.UpperBound(), 200 * kMs);
    EXPECT_EQ(t.LowerBound(), -200 * kMs);
}

TEST(ClockOffsetTracker, SamplesInsideTheWindowOnlyFeedTheHistory)
{
    ClockOffsetTracker t;
    AddOffset(t, 0);
    // One nanosecond inside the 200 ms edge on either side; the offset stays 0, so both are
    // recorded as they are.
    AddOffset(t, 199999999);
    AddOffset(t, -199999999);
    EXPECT_EQ(t.Offset(), 0);
    EXPECT_EQ(t.AdjustmentCount(), 1);
    EXPECT_EQ(t.DeviationCount(), 3);
    EXPECT_EQ(t.UpperBound(), 200 * kMs);  // not recomputed for samples inside the window
}

TEST(ClockOffsetTracker, WindowEdgesAreOutside)
{
    struct Case {
        std::int64_t deviation;
        std::int64_t offset;  // after re-anchoring
        std::int64_t upper, lower;
    };
    // Re-anchoring puts the sample at nine tenths of the new bound on its side. For +200 ms that
    // is 180 of 200 ms, leaving an offset of 20 ms; for -200 ms it is 216 of 240 ms, leaving 16
    // ms.
    const Case cases[] = {
        // History {0, 200 ms}: spread 200 ms -> +max(140, 200) ms, -max(240, 200) ms.
        {200 * kMs, 200 * kMs - 180 * kMs, 200 * kMs, -240 * kMs},
        {-200 * kMs, -200 * kMs + 216 * kMs, 200 * kMs, -240 * kMs},
    };
    for (const Case& c : cases) {
        ClockOffsetTracker t;
        AddOffset(t, 0);
        AddOffset(t, c.deviation);
        EXPECT_EQ(t.DeviationCount(), 2) << c.deviation;
        EXPECT_EQ(t.AdjustmentCount(), 2) << c.deviation;
        EXPECT_TRUE(t.Adjusted()) << c.deviation;
        EXPECT_EQ(t.UpperBound(), c.upper) << c.deviation;
        EXPECT_EQ(t.LowerBound(), c.lower) << c.deviation;
        EXPECT_EQ(t.Offset(), c.offset) << c.deviation;
        EXPECT_EQ(t.ExpectedArrivalOffset(), c.offset + c.upper) << c.deviation;
    }
}

TEST(ClockOffsetTracker, FarSamplesReanchorOrJump)
{
    struct Case {
        std::int64_t deviation;
        bool recorded, jumped;
        std::int64_t offset;
    };
    // Below 750 ms the deviation is recorded and widens the window: seven tenths of 749999999 is
    // 524999999, nine tenths of that is 472499999, and the offset becomes 277500000. From 750 ms
    // on it isn't recorded, so the bounds stay at 200 ms and the sample is placed 180 ms from the
    // offset. From 1200 ms on the offset becomes the sample's own.
    const Case cases[] = {
        {749999999, true, false, 749999999 - (749999999LL * 7 / 10) * 9 / 10},
        {750 * kMs, false, false, 750 * kMs - 180 * kMs},
        {-750 * kMs, false, false, -750 * kMs + 180 * kMs},
        {1199999999, false, false, 1199999999 - 180 * kMs},
        {-1199999999, false, false, -1199999999 + 180 * kMs},
        {1200 * kMs, false, true, 1200 * kMs},
        {-1200 * kMs, false, true, -1200 * kMs},
    };
    for (const Case& c : cases) {
        ClockOffsetTracker t;
        AddOffset(t, 0);
        AddOffset(t, c.deviation);
        EXPECT_EQ(t.DeviationCount(), c.recorded ? 2 : 1) << c.deviation;
        EXPECT_EQ(t.Jumped(), c.jumped) << c.deviation;
        EXPECT_EQ(t.Adjusted(), !c.jumped) << c.deviation;
        EXPECT_EQ(t.Offset(), c.offset) << c.deviation;
        EXPECT_EQ(t.AdjustmentCount(), 2) << c.deviation;
        // Without a jump this still holds the offset of the first sample, which was 0.
        EXPECT_EQ(t.LastJumpOffset(), c.jumped ? c.deviation : 0) << c.deviation;
    }
}

TEST(ClockOffsetTracker, JumpFlagLastsOneCall)
{
    ClockOffsetTracker t;
    AddOffset(t, 0);
    AddOffset(t, 5000 * kMs);
    EXPECT_TRUE(t.Jumped());
    // Measured from the new offset this sample deviates by 0, so it clears the flag without
    // causing an adjustment.
    AddOffset(t, 5000 * kMs);
    EXPECT_FALSE(t.Jumped());
    EXPECT_FALSE(t.Adjusted());
}

TEST(ClockOffsetTracker, SettledHistoryNarrowsTheWindow)
{
    ClockOffsetTracker t;
    for (std::int64_t d : {0, 100, 50, 0, 100, 20}) {
        AddOffset(t, d * kMs);
    }
    ASSERT_EQ(t.DeviationCount(), 6);
    // The window is recomputed on the next adjustment; a jump does so on the unchanged history.
    AddOffset(t, 2000 * kMs);
    EXPECT_TRUE(t.Jumped());
    // The spread is 100 ms. Seven tenths of it is 70 ms, raised to the minimum of 100 ms; twelve
    // tenths is 120 ms, which stands. Six entries are enough for this lower minimum.
    EXPECT_EQ(t.UpperBound(), 100 * kMs);
    EXPECT_EQ(t.LowerBound(), -120 * kMs);

    // With five it is still held at 200 ms.
    ClockOffsetTracker young;
    for (std::int64_t d : {0, 100, 50, 0, 100}) {
        AddOffset(young, d * kMs);
    }
    // The jumping sample is too far off to be recorded, so the history still has five entries when
    // the window is computed.
    AddOffset(young, 2000 * kMs);
    EXPECT_EQ(young.UpperBound(), 200 * kMs);
    EXPECT_EQ(young.LowerBound(), -200 * kMs);
}

TEST(ClockOffsetTracker, HistoryKeepsTheLastThirty)
{
    ClockOffsetTracker t;
    AddOffset(t, 0);
    for (int i = 1; i <= 30; ++i) {
        AddOffset(t, i * kMs);
    }
    EXPECT_EQ(t.DeviationCount(), 30);
    // The history is a ring, so index 0 isn't the oldest entry once it has wrapped.
    EXPECT_EQ(t.Deviations()[0], 30 * kMs);  // the 31st deviation overwrote the first
    EXPECT_EQ(t.Deviations()[29], 29 * kMs);
}

TEST(ClockOffsetTracker, WildTimeStampsNeitherOverflowNorLeaveTheLimits)
{
    std::mt19937_64 rng(7);
    const std::int64_t extremes[] = {std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max(),
                                     0, -1, 1};
    ClockOffsetTracker t;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < deadline) {
        const bool extreme = rng() % 4 == 0;
        // The extremes don't fit 64 bits when multiplied by 100, so they strain the conversion to
        // nanoseconds as well as the subtraction.
        const std::int64_t media = extreme ? extremes[rng() % 5] : static_cast<std::int64_t>(rng() % 100000000000ull);
        const std::int64_t arrival = extreme ? extremes[rng() % 5] : static_cast<std::int64_t>(rng() >> 1);
        t.AddSample(static_cast<std::uint8_t>(1 + rng() % 2), media, arrival);
        ASSERT_LE(t.DeviationCount(), 30);
        ASSERT_GE(t.DeviationCount(), 0);
        // Deviations near +750 and -750 ms give a spread of about 1500 ms, and seven tenths of
        // that is over a second, so the upper limit has to be enforced separately.
        ASSERT_GE(t.UpperBound(), 100 * kMs);
        ASSERT_LE(t.UpperBound(), 750 * kMs);
        ASSERT_LE(t.LowerBound(), -100 * kMs);
        ASSERT_GE(t.LowerBound(), -750 * kMs);
    }
}

}  // namespace

}  // namespace ClockOffsetTrackerTestLocal
