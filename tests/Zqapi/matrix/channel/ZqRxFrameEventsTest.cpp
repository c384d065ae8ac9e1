// The frame events of a receive block that counts whole frames only: four events per frame the
// device counts (its start, the middle, the half and three quarters of the frame), on the
// device's own frame clock whether it runs at the standard's rate or slower; a count that stops
// gives time-outs, not events; the period measured survives a host that looks late.
//
// The block runs in virtual time: its count moves every device period, and a wait for the count
// moves the time on to the change or to the end of the slice, as a block polled by the host
// would.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <map>
#include <vector>

#include "Zqapi/matrix/channel/ZqPalSdi.h"

namespace ZqRxFrameEventsTestLocal {

using namespace Zqapi;

std::int64_t g_NowUs = 0;
std::int64_t VirtualNowUs() { return g_NowUs; }

// 625i50: a frame every 40 ms, a quarter of 10 ms; the format-event thread waits 100 ms.
constexpr std::int32_t kQuarterUs = 10000;
constexpr std::int64_t kStandardPeriodUs = 4 * kQuarterUs;
constexpr std::int32_t kTimeoutMs = 100;

struct VirtualBlock {
    std::int64_t m_PeriodUs = kStandardPeriodUs;
    std::int64_t m_StopsAt = std::numeric_limits<std::int64_t>::max();  // the count stands from here
    bool m_Locked = true;

    std::int64_t Count() const { return std::min(g_NowUs / m_PeriodUs, m_StopsAt); }
    ZQAPI_RESULT WaitCount(std::int32_t sliceMs, std::int64_t& last, std::uint32_t& value) const
    {
        EXPECT_GE(sliceMs, 0);
        const std::int64_t end = g_NowUs + std::int64_t(sliceMs) * 1000;
        std::int64_t count = Count();
        if (count == last) {
            const std::int64_t next = (count + 1) * m_PeriodUs;
            if (count >= m_StopsAt || next > end) {
                g_NowUs = end;
                return ZQAPI_E_TIMEOUT;
            }
            g_NowUs = next;
            ++count;
        }
        last = count;
        value = std::uint32_t(count);
        return ZQAPI_OK;
    }
};

struct Event {
    ZQAPI_RESULT m_Result;
    std::uint32_t m_Value;
    std::uint32_t m_Second;
    std::uint8_t m_Flags;
    std::int64_t m_AtUs;
};

// One WaitFrameEvent of a device over the block: the middle owed first, else a wait.
Event Next(ZqRxFrameEvents& events, const VirtualBlock& block, std::int32_t timeoutMs = kTimeoutMs)
{
    Event e{ZQAPI_OK, 0, 0, 0, 0};
    if (!events.TakeMiddle(e.m_Value, e.m_Second, e.m_Flags))
        e.m_Result = events.Wait(
            timeoutMs, e.m_Value, e.m_Second, e.m_Flags,
            [&](std::int32_t slice, std::int64_t& last, std::uint32_t& v) { return block.WaitCount(slice, last, v); },
            [&](bool& locked) {
                locked = block.m_Locked;
                return ZQAPI_OK;
            });
    e.m_AtUs = g_NowUs;
    return e;
}

// Events until the virtual time passes `untilUs` (bounded, so that a fault cannot loop forever).
std::vector<Event> RunUntil(ZqRxFrameEvents& events, const VirtualBlock& block, std::int64_t untilUs)
{
    std::vector<Event> out;
    while (g_NowUs < untilUs && out.size() < 100000)
        out.push_back(Next(events, block));
    return out;
}

class ZqRxFrameEventsClock : public ::testing::Test {
protected:
    void SetUp() override { g_NowUs = 1'000'000'000; }
};

TEST_F(ZqRxFrameEventsClock, FourEventsPerDeviceFrameAtTheDevicesQuarters)
{
    for (const std::int64_t slowdown : {1, 8, 16, 32}) {
        SCOPED_TRACE("slowed " + std::to_string(slowdown) + " times");
        VirtualBlock block;
        block.m_PeriodUs = kStandardPeriodUs * slowdown;
        g_NowUs = block.m_PeriodUs * 1000 + block.m_PeriodUs / 3;  // a start within a frame
        ZqRxFrameEvents events(&VirtualNowUs);
        events.SetQuarterPeriodUs(kQuarterUs);
        events.Restart();
        const std::int64_t first = block.Count();
        const std::vector<Event> seen = RunUntil(events, block, (first + 30) * block.m_PeriodUs);
        std::map<std::uint32_t, std::vector<Event>> byFrame;
        for (const Event& e : seen) {
            // Until two changes of the count show the device's period, a frame longer than the
            // longest wait may time out.
            if (e.m_AtUs >= (first + 2) * block.m_PeriodUs) {
                ASSERT_EQ(e.m_Result, ZQAPI_OK) << "at " << (e.m_AtUs - first * block.m_PeriodUs) << " us";
            }
            if (e.m_Result != ZQAPI_OK)
                continue;
            EXPECT_EQ(e.m_Flags, 1);
            byFrame[e.m_Value].push_back(e);
        }
        EXPECT_EQ(events.MeasuredPeriodUs(), block.m_PeriodUs);
        // From the third frame on the device's period is known: start, middle, half, three quarters.
        for (std::int64_t f = first + 3; f < first + 30; ++f) {
            SCOPED_TRACE("frame " + std::to_string(f - first));
            const std::vector<Event>& mine = byFrame[std::uint32_t(f)];
            ASSERT_EQ(mine.size(), 4u);
            const std::int64_t start = f * block.m_PeriodUs;
            const std::uint32_t seconds[] = {0, 2, 3, 3};
            const std::int64_t due[] = {start, start, start + block.m_PeriodUs / 2, start + block.m_PeriodUs * 3 / 4};
            for (std::size_t i = 0; i < 4; ++i) {
                EXPECT_EQ(mine[i].m_Second, seconds[i]) << i;
                EXPECT_GE(mine[i].m_AtUs, due[i]) << i;
                EXPECT_LT(mine[i].m_AtUs, due[i] + 1000) << i;  // the slices are whole milliseconds
            }
        }
    }
}

// A device slower than a second a frame (a clock slowed 25 times and more): before its period is
// measured the wait for its next frame is the longest one, and that outlasts its frame, so no
// time-out comes between its frames from the first count on (the input stage would take one for
// a lost signal and lose its sync).
TEST_F(ZqRxFrameEventsClock, ADeviceOfUpToTwoSecondsAFrameGivesNoTimeOutFromItsFirstCount)
{
    for (const std::int64_t slowdown : {25, 32, 48}) {
        SCOPED_TRACE("slowed " + std::to_string(slowdown) + " times");
        VirtualBlock block;
        block.m_PeriodUs = kStandardPeriodUs * slowdown;
        g_NowUs = block.m_PeriodUs * 1000 + block.m_PeriodUs / 3;  // a start within a frame
        ZqRxFrameEvents events(&VirtualNowUs);
        events.SetQuarterPeriodUs(kQuarterUs);
        events.Restart();
        const std::int64_t first = block.Count();
        for (const Event& e : RunUntil(events, block, (first + 6) * block.m_PeriodUs))
            if (e.m_AtUs > (first + 1) * block.m_PeriodUs) {
                ASSERT_EQ(e.m_Result, ZQAPI_OK) << "at " << (e.m_AtUs - (first + 1) * block.m_PeriodUs)
                                                << " us after the first count";
            }
        EXPECT_EQ(events.MeasuredPeriodUs(), block.m_PeriodUs);
    }
}

TEST_F(ZqRxFrameEventsClock, AnUnlockedBlockGivesItsFramesStartsAndMiddlesOnly)
{
    VirtualBlock block;
    block.m_PeriodUs = kStandardPeriodUs * 8;
    block.m_Locked = false;
    g_NowUs = block.m_PeriodUs * 50;
    ZqRxFrameEvents events(&VirtualNowUs);
    events.SetQuarterPeriodUs(kQuarterUs);
    events.Restart();
    const std::vector<Event> seen = RunUntil(events, block, block.m_PeriodUs * 70 - 1);
    std::map<std::uint32_t, std::int32_t> perFrame;
    for (const Event& e : seen) {
        ASSERT_EQ(e.m_Result, ZQAPI_OK);
        EXPECT_EQ(e.m_Flags, 0);
        EXPECT_NE(e.m_Second, 3u);
        ++perFrame[e.m_Value];
    }
    for (std::uint32_t frame = 50; frame < 70; ++frame)
        EXPECT_EQ(perFrame[frame], 2) << frame;
}

// A locked block whose count stops: after the last frame's events, time-outs (within the time-out
// stretched by the device's period, at most the longest), call after call.
TEST_F(ZqRxFrameEventsClock, ACountThatStopsGivesTimeOutsNotEvents)
{
    for (const std::int64_t slowdown : {1, 8, 32}) {
        SCOPED_TRACE("slowed " + std::to_string(slowdown) + " times");
        VirtualBlock block;
        block.m_PeriodUs = kStandardPeriodUs * slowdown;
        g_NowUs = block.m_PeriodUs * 100;
        block.m_StopsAt = 110;
        ZqRxFrameEvents events(&VirtualNowUs);
        events.SetQuarterPeriodUs(kQuarterUs);
        events.Restart();
        std::vector<Event> seen = RunUntil(events, block, block.m_PeriodUs * 110);
        ASSERT_FALSE(seen.empty());
        ASSERT_EQ(seen.back().m_Result, ZQAPI_OK);
        ASSERT_EQ(seen.back().m_Value, 110u);
        ASSERT_EQ(seen.back().m_Second, 0u);
        const std::int64_t stopped = block.m_PeriodUs * 110;
        // The last frame's own events.
        for (std::uint32_t second : {2u, 3u, 3u}) {
            const Event e = Next(events, block);
            ASSERT_EQ(e.m_Result, ZQAPI_OK);
            EXPECT_EQ(e.m_Value, 110u);
            EXPECT_EQ(e.m_Second, second);
        }
        const std::int64_t stretchedUs =
            std::min<std::int64_t>(kTimeoutMs * slowdown, ZqRxFrameEvents::kMaxTimeoutMs) * 1000;
        std::int64_t before = g_NowUs;
        for (int i = 0; i < 5; ++i) {
            const Event e = Next(events, block);
            EXPECT_EQ(e.m_Result, ZQAPI_E_TIMEOUT) << i;
            EXPECT_LE(e.m_AtUs - before, stretchedUs + 1000) << i;
            EXPECT_GE(e.m_AtUs - before, kTimeoutMs * 1000 / 2) << i;
            before = e.m_AtUs;
        }
        EXPECT_LE(g_NowUs - stopped, block.m_PeriodUs + 5 * (stretchedUs + 1000));
    }
}

TEST_F(ZqRxFrameEventsClock, TheTimeOutStretchesWithTheMeasuredPeriodWithinItsBounds)
{
    struct Case {
        std::int64_t periodUs;  // measured
        std::int32_t timeoutMs;
        std::int32_t stretchedMs;
    };
    const Case cases[] = {
        {kStandardPeriodUs, 100, 100},
        {kStandardPeriodUs * 4, 100, 400},
        {kStandardPeriodUs * 64, 100, ZqRxFrameEvents::kMaxTimeoutMs},
        {kStandardPeriodUs * 64, 2000, 2000},  // a longer wait asked for stays as it is
        {kStandardPeriodUs * 4, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.periodUs) + " us, " + std::to_string(c.timeoutMs) + " ms");
        VirtualBlock block;
        block.m_PeriodUs = c.periodUs;
        g_NowUs = c.periodUs * 10;
        ZqRxFrameEvents events(&VirtualNowUs);
        events.SetQuarterPeriodUs(kQuarterUs);
        events.Restart();
        EXPECT_EQ(events.StretchTimeout(c.timeoutMs), c.timeoutMs);  // nothing counted yet
        RunUntil(events, block, c.periodUs * 14);
        ASSERT_EQ(events.MeasuredPeriodUs(), c.periodUs);
        EXPECT_EQ(events.StretchTimeout(c.timeoutMs), c.stretchedMs);
        // A new standard forgets the device's period.
        events.SetQuarterPeriodUs(kQuarterUs);
        EXPECT_EQ(events.MeasuredPeriodUs(), 0);
    }
}

// The host looks late at the first frame and once more in the run: the period is measured from
// the device's count over the run, not from the host's looks.
TEST_F(ZqRxFrameEventsClock, AHostThatLooksLateDoesNotSpoilThePeriod)
{
    VirtualBlock block;
    block.m_PeriodUs = kStandardPeriodUs * 8;
    g_NowUs = block.m_PeriodUs * 200;
    ZqRxFrameEvents events(&VirtualNowUs);
    events.SetQuarterPeriodUs(kQuarterUs);
    events.Restart();
    Next(events, block);  // the count that stood
    Next(events, block);  // its middle
    g_NowUs += block.m_PeriodUs * 5 / 2;  // the host looks away
    RunUntil(events, block, block.m_PeriodUs * 212);
    g_NowUs += block.m_PeriodUs * 3 + block.m_PeriodUs / 2;
    RunUntil(events, block, block.m_PeriodUs * 240);
    const std::int64_t measured = events.MeasuredPeriodUs();
    EXPECT_GE(measured, block.m_PeriodUs - block.m_PeriodUs / 20);
    EXPECT_LE(measured, block.m_PeriodUs + block.m_PeriodUs / 20);
}

// How often a wait reads a block's count: about twenty times a frame, every 2 ms at the
// standards' rates, never less often than every 50 ms.
TEST(ZqFrameCountPoll, ReadsTheCountAboutTwentyTimesAFrame)
{
    const struct {
        std::int64_t periodUs;
        std::int32_t pollMs;
    } cases[] = {{0, 2}, {16683, 2}, {40000, 2}, {320000, 16}, {640000, 32}, {1280000, 50}, {60000000, 50}};
    for (const auto& c : cases)
        EXPECT_EQ(ZqFrameCountPollMs(c.periodUs), c.pollMs) << c.periodUs << " us";
}

TEST(ZqFrameCountPoll, TheReceiveWaitFollowsTheDevicesOwnPeriod)
{
    for (const std::int64_t slowdown : {1, 8, 32}) {
        SCOPED_TRACE("slowed " + std::to_string(slowdown) + " times");
        g_NowUs = 0;
        ZqRxFrameEvents events(&VirtualNowUs);
        events.SetQuarterPeriodUs(kQuarterUs);
        events.Restart();
        // Before a period is measured, the standard's.
        EXPECT_EQ(events.PollMs(), 2);
        VirtualBlock block;
        block.m_PeriodUs = kStandardPeriodUs * slowdown;
        for (int i = 0; i < 40 && block.Count() < 4; ++i)
            (void)Next(events, block);
        EXPECT_EQ(events.PollMs(), ZqFrameCountPollMs(kStandardPeriodUs * slowdown));
    }
}

// The transmit side measures its block's period from the count's changes; a count that stopped
// (a restart of the output) measures nothing until it has moved on twice.
TEST(ZqFrameCountPoll, TheTransmitWaitMeasuresThePeriodFromTheCount)
{
    ZqFramePeriod period;
    EXPECT_EQ(ZqFrameCountPollMs(period.PeriodUs()), 2);
    period.OnCount(10, 1000000);
    EXPECT_EQ(period.PeriodUs(), 0) << "one change measures nothing";
    period.OnCount(11, 1320000);
    EXPECT_EQ(period.PeriodUs(), 320000);
    EXPECT_EQ(ZqFrameCountPollMs(period.PeriodUs()), 16);
    // Periods the host did not look: the time over the frames counted.
    period.OnCount(14, 2280000);
    EXPECT_EQ(period.PeriodUs(), 320000);
    // A count that went back (a restart numbered lower, a 16-bit wrap) measures nothing.
    period.OnCount(3, 2600000);
    EXPECT_EQ(period.PeriodUs(), 320000);
    // After a stop, the time the output stood is no period.
    period.Restart();
    period.OnCount(4, 9000000);
    EXPECT_EQ(period.PeriodUs(), 320000);
    period.OnCount(5, 9040000);
    EXPECT_EQ(period.PeriodUs(), 40000);
    EXPECT_EQ(ZqFrameCountPollMs(period.PeriodUs()), 2);
}

}  // namespace ZqRxFrameEventsTestLocal
