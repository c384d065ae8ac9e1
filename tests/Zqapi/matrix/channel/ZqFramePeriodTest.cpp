// A device's frame period measured from its frame count, and a wait stretched with it: the
// transmit side's measurement (each count an event the device raised, no floor) and the receive
// side's (the first count read may have stood for long, a floor of half the standard's period).

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "Zqapi/matrix/channel/ZqFramePeriod.h"

namespace ZqFramePeriodTestLocal {

using namespace Zqapi;

constexpr std::int64_t kNominalNs = 40'000'000;  // 625i50: 25 frames a second
constexpr std::int32_t kTimeoutMs = 40;          // the output's event time-out at that rate
constexpr std::int32_t kLongest = ZqFramePeriod::kMaxTimeoutMs;

struct Count {
    std::int64_t count;
    std::int64_t us;
};

void Feed(ZqFramePeriod& period, const std::vector<Count>& counts)
{
    for (const Count& c : counts)
        period.OnCount(c.count, c.us);
}

// Each count an event the transmitter raised as it sent the frame.
TEST(ZqFramePeriod, TheTimeOutStretchesWithThePeriodTheEventsShow)
{
    struct Case {
        const char* name;
        std::vector<Count> events;
        std::int32_t timeoutMs;  // the 40 ms time-out stretched
    };
    const Case cases[] = {
        {"nothing seen yet", {}, 40},
        // The device sends: its next frame comes within its own period, however long that is.
        {"one event tells no period", {{5, 1'000'000}}, kLongest},
        {"a device at the standard's rate", {{0, 0}, {1, 40'000}, {2, 80'000}, {3, 120'000}}, 40},
        {"eight times slower", {{0, 0}, {1, 320'000}, {2, 640'000}}, 320},
        // The host looked away for a second: the device counted on, the period stays its own.
        {"a late look at a slowed device", {{0, 0}, {1, 320'000}, {5, 1'600'000}, {6, 1'920'000}}, 320},
        // Events seen late and then early again (a busy host): the run's whole span counts.
        {"jitter of the host", {{0, 0}, {1, 420'000}, {2, 650'000}, {3, 960'000}}, 320},
        // Frames faster than the standard's rate never shorten the wait below its own time-out.
        {"faster than the standard", {{0, 0}, {1, 20'000}, {2, 40'000}}, 40},
        // A stop must still end the wait soon.
        {"very slow", {{0, 0}, {1, 10'000'000}}, kLongest},
        // A count that repeats or goes back (the device's count of a run before) starts again.
        {"a count that goes back", {{100, 0}, {3, 1'000'000}, {4, 1'320'000}}, 320},
        {"a count that stands", {{7, 0}, {7, 900'000}, {8, 1'220'000}}, 320},
        // Events queued while the host looked away are read in one go: the later of two read in
        // the same microsecond is the nearer to its frame's time, and the run starts there.
        {"two events read in the same microsecond", {{0, 0}, {1, 0}, {2, 320'000}}, 320},
        // A count that leaps far ahead of the time gone by gives the shortest period, not a period
        // of 0 (which would read as none measured and wait the longest).
        {"a count that leaps far ahead", {{0, 0}, {1, 320'000}, {1'000'000, 320'001}}, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZqFramePeriod period;
        Feed(period, c.events);
        EXPECT_EQ(period.Stretch(kTimeoutMs, kNominalNs), c.timeoutMs);
    }
}

TEST(ZqFramePeriod, ARestartKeepsThePeriodAndANewStartForgetsIt)
{
    ZqFramePeriod period;
    period.OnCount(0, 0);
    period.OnCount(2, 640'000);
    ASSERT_EQ(period.Stretch(40, kNominalNs), 320);
    // The frame numbers of the new run start lower: the period measured stays meanwhile, and the
    // new run's own span takes over once it has one.
    period.NewRun();
    period.OnCount(-3, 1'000'000);
    EXPECT_EQ(period.Stretch(40, kNominalNs), 320);
    period.OnCount(-1, 1'000'000 + 2 * 160'000);
    EXPECT_EQ(period.Stretch(40, kNominalNs), 160);
    // The new run's first two events in one microsecond: the period measured stays.
    period.NewRun();
    period.OnCount(-10, 2'000'000);
    period.OnCount(-9, 2'000'000);
    EXPECT_EQ(period.Stretch(40, kNominalNs), 160);
    // A restart before any period was known: the device has sent, so the longest wait.
    ZqFramePeriod early;
    early.OnCount(-4, 0);
    early.NewRun();
    EXPECT_EQ(early.Stretch(40, kNominalNs), kLongest);
    period.Reset();
    EXPECT_EQ(period.PeriodUs(), 0);
    EXPECT_FALSE(period.Seen());
    EXPECT_EQ(period.Stretch(40, kNominalNs), 40);
    // Without the standard's period there is nothing to stretch by.
    period.OnCount(0, 0);
    period.OnCount(1, 320'000);
    EXPECT_EQ(period.Stretch(40, 0), 40);
}

TEST(ZqFramePeriod, TheStretchStaysWithinTheAskedTimeOutAndTheLongest)
{
    struct Case {
        const char* name;
        std::int64_t periodUs;  // measured from two counts; 0 for one count only
        std::int32_t timeoutMs;
        std::int32_t stretchedMs;
        std::int32_t longestMs = 0;  // the longest wait set, 0 for the default
    };
    const Case cases[] = {
        {"four times slower", 160'000, 100, 400},
        {"far slower", 64 * 40'000, 100, kLongest},
        {"a longer wait asked for stays as it is", 64 * 40'000, 2000, 2000},
        {"no period yet and a longer wait asked for", 0, 2000, 2000},
        {"no wait", 160'000, 0, 0},
        {"no wait before a period", 0, 0, 0},
        {"a negative wait", 160'000, -1, -1},
        {"far slower with a longest wait set", 64 * 40'000, 100, 2000, 2000},
        {"slower within a longest wait set", 16 * 40'000, 100, 1600, 2000},
        {"no period yet with a longest wait set", 0, 100, 2000, 2000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZqFramePeriod period;
        if (c.longestMs > 0)
            period.SetMaxTimeoutMs(c.longestMs);
        period.OnCount(10, 1'000'000);
        if (c.periodUs > 0)
            period.OnCount(11, 1'000'000 + c.periodUs);
        ASSERT_EQ(period.PeriodUs(), c.periodUs);
        EXPECT_EQ(period.Stretch(c.timeoutMs, kNominalNs), c.stretchedMs);
    }
}

// A count read off the receive block: the first one after a start may have stood for any time
// (the block held it while nothing was received), so the run starts at its first change.
TEST(ZqFramePeriod, ACountThatMayHaveStoodStartsTheRunAtItsFirstChange)
{
    ZqFramePeriod read(ZqFramePeriod::FirstCount::MayHaveStood);
    ZqFramePeriod raised;  // the same counts taken as events
    for (ZqFramePeriod* p : {&read, &raised}) {
        p->OnCount(100, 0);  // stood since long before
        p->OnCount(101, 5'000'000);
    }
    EXPECT_EQ(raised.PeriodUs(), 5'000'000);
    EXPECT_EQ(read.PeriodUs(), 0);
    EXPECT_TRUE(read.Seen());
    EXPECT_EQ(read.Stretch(100, kNominalNs), kLongest) << "a count seen and no period yet";
    read.OnCount(102, 5'320'000);
    EXPECT_EQ(read.PeriodUs(), 320'000);
    EXPECT_EQ(read.Stretch(100, kNominalNs), 800);

    // Reception starts again: the period stays, and the new start's first count is again one
    // that may have stood.
    read.Restart();
    EXPECT_FALSE(read.Seen());
    EXPECT_EQ(read.PeriodUs(), 320'000);
    read.OnCount(500, 60'000'000);
    read.OnCount(501, 60'160'000);
    EXPECT_EQ(read.PeriodUs(), 320'000) << "the first change only starts the run";
    read.OnCount(502, 60'320'000);
    EXPECT_EQ(read.PeriodUs(), 160'000);
    // Within the start, a count that goes back is the first of a new run at once.
    read.OnCount(3, 61'000'000);
    read.OnCount(4, 61'080'000);
    EXPECT_EQ(read.PeriodUs(), 80'000);
}

// The receive side's floor of half the standard's period: a run that shows less began with a late
// look of the host.
TEST(ZqFramePeriod, APeriodBelowTheFloorIsTheFloor)
{
    struct Case {
        const char* name;
        std::int64_t floorUs;
        std::vector<Count> counts;
        std::int64_t periodUs;
    };
    const Case cases[] = {
        {"the standard's rate", 20'000, {{0, 0}, {1, 40'000}, {2, 80'000}}, 40'000},
        {"just above the floor", 20'000, {{0, 0}, {4, 80'004}}, 20'001},
        {"a late first look", 20'000, {{0, 30'000}, {1, 40'000}, {2, 80'000}}, 25'000},
        {"far below it", 20'000, {{0, 0}, {10, 1'000}}, 20'000},
        {"no floor", 0, {{0, 0}, {10, 1'000}}, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ZqFramePeriod period;
        period.SetFloorUs(c.floorUs);
        Feed(period, c.counts);
        EXPECT_EQ(period.PeriodUs(), c.periodUs);
    }
}

// A new standard: the period measured is forgotten, and while none is known again the device,
// which has counted, still gets the longest wait.
TEST(ZqFramePeriod, ForgettingThePeriodKeepsWhatWasSeen)
{
    ZqFramePeriod period(ZqFramePeriod::FirstCount::MayHaveStood);
    Feed(period, {{0, 0}, {1, 320'000}, {2, 640'000}});
    ASSERT_EQ(period.PeriodUs(), 320'000);
    period.ForgetPeriod();
    EXPECT_EQ(period.PeriodUs(), 0);
    EXPECT_TRUE(period.Seen());
    EXPECT_EQ(period.Stretch(100, kNominalNs), kLongest);
    // The run goes on from where it started.
    period.OnCount(3, 960'000);
    EXPECT_EQ(period.PeriodUs(), 320'000);
}

}  // namespace ZqFramePeriodTestLocal
