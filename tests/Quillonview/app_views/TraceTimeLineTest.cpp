// The TR 101 290 time line: its layout numbers, the slot clock, the marks of error events, the
// axis ticks, and what the control draws.

#include "Quillonview/app/views/Etr290TraceCtrl.h"
#include "platform/gui/GuiTestApp.h"

#include <QScrollBar>

#include <gtest/gtest.h>

#include <ctime>

namespace TraceTimeLineTestLocal {

namespace {

using namespace Platform;

// Counts the pixels of exactly this colour. Right and bottom are excluded, so {0, 0, width,
// height} covers a whole canvas. The rectangle is not clipped here; callers pass one that lies
// inside the canvas.
int CountColour(const ImageCanvas& c, const CanvasRect& r, COLORREF colour)
{
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            n += c.PixelAt(x, y) == colour;
    return n;
}

// Seconds of the local day at which a wall-clock time falls.
std::int64_t LocalDay(std::int64_t t)
{
    std::tm tm{};
    const std::time_t tt = t;
    localtime_r(&tt, &tm);
    return tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
}

// A wall-clock time whose local seconds of the day are `seconds` (on some day in 2023).
std::int64_t AtLocal(std::int64_t seconds)
{
    const std::int64_t base = 1'700'000'000;
    // Taking the base's own day seconds off it gives local midnight, so AtLocal(105) is 00:01:45
    // in whatever time zone the test runs.
    return base - LocalDay(base) + seconds;
}

TEST(TraceTimeLine, LayoutAtBothScales)
{
    struct Case {
        float scale;
        int slotCount, label;
        // The expected values stand in the order left margin, slots width, axis height, total
        // width, total height.
        CEtr290Trace::Layout want;
    };
    // Lengths are scaled one by one and rounded before they are added. At 1.5 the margin 65
    // becomes 97.5 and so 98, and a slot is twice r(5), 16 pixels and not 15, which makes 60 slots
    // 960 wide. Scaling the finished sum would give other totals.
    const Case cases[] = {
        {1.0f, 30, 60, {65, 300, 80, 60 + 65 + 300 + 8, 80 + 4 + 3 + 14 + 8 + 8}},
        {1.0f, 60, 60, {65, 600, 80, 733, 117}},
        // r(5) = 8, r(14) = 21, r(8) = 12, r(4) = 6, r(3) = 5 (halves away from zero)
        {1.5f, 60, 90, {98, 960, 120, 90 + 98 + 960 + 12, 120 + 6 + 5 + 21 + 12 + 12}},
    };
    for (const Case& c : cases) {
        CEtr290Trace t;
        t.Configure(c.slotCount, c.slotCount * 5, 5);
        const auto l = t.CalcLayout(c.label, c.scale);
        EXPECT_EQ(l.leftMargin, c.want.leftMargin) << c.scale << " " << c.slotCount;
        EXPECT_EQ(l.slotsWidth, c.want.slotsWidth) << c.scale << " " << c.slotCount;
        EXPECT_EQ(l.axisY, c.want.axisY) << c.scale;
        EXPECT_EQ(l.width, c.want.width) << c.scale << " " << c.slotCount;
        EXPECT_EQ(l.height, c.want.height) << c.scale;
    }
}

TEST(TraceTimeLine, ErrorEventsCountPerPriorityAndMarkOncePerSlot)
{
    CEtr290Trace t;
    t.Configure(60, 300, 5);
    t.SetTracing(true, u"/log/a.xml");
    struct Case {
        int indicator, priority;
    };
    // The cases are the two ends of each priority's range: 0 to 5, 6 to 12 and 13 to 26.
    for (const Case c : {Case{0, 1}, Case{5, 1}, Case{6, 2}, Case{12, 2}, Case{13, 3}, Case{26, 3}}) {
        // Empties the slots so that the next event is again the first of its slot.
        t.ClearTrace();
        // The return value is the priority whose mark has to be drawn, or 0 when there is nothing
        // new to draw.
        EXPECT_EQ(t.OnErrorEvent(c.indicator), c.priority) << c.indicator;
        EXPECT_EQ(t.OnErrorEvent(c.indicator), 0) << "second error of the slot draws nothing";
        // The second error is counted even though it draws nothing. Index 59 is the newest of the
        // 60 slots, and priority 1 is stored at count index 0.
        EXPECT_EQ(t.Slots().At(59).count[std::size_t(c.priority - 1)], 2u) << c.indicator;
    }
    // 27 and -1 lie just outside the indicator range and are ignored.
    EXPECT_EQ(t.OnErrorEvent(27), 0);
    EXPECT_EQ(t.OnErrorEvent(-1), 0);
    t.SetTracing(false, {});
    // The last case, indicator 26, had left a 2 here, so the zero proves the clearing.
    EXPECT_EQ(t.Slots().At(59).count[2], 0u) << "switching clears the slots";
    EXPECT_EQ(t.OnErrorEvent(3), 0) << "not counted while not tracing";
    EXPECT_EQ(t.Slots().At(59).count[0], 0u);
}

TEST(TraceTimeLine, SlotsAdvanceOnBoundariesAndMarksLeaveAfterTheWindow)
{
    CEtr290Trace t;
    // Four slots of 5 seconds, so a mark is gone after 20 seconds.
    t.Configure(4, 20, 5);
    t.SetTracing(true, {});
    t.SetLastSlotTime(AtLocal(100));
    t.OnErrorEvent(3);
    EXPECT_FALSE(t.OnTimer(AtLocal(102), 102, 100)) << "not a slot boundary";
    ASSERT_TRUE(t.OnTimer(AtLocal(105), 105, 100));
    // The slot has already advanced to 105, so a second call within that second must not shift the
    // marks again.
    EXPECT_FALSE(t.OnTimer(AtLocal(105), 105, 105)) << "the half-second tick of the same second";
    EXPECT_EQ(t.Slots().At(2).count[0], 1u) << "the mark moved one column left";
    EXPECT_EQ(t.Slots().At(3).count[0], 0u);
    // Three further steps take the mark from index 2 to 1, to 0 and out of the ring.
    for (int s = 110; s <= 120; s += 5)
        EXPECT_TRUE(t.OnTimer(AtLocal(s), s, s - 5));
    for (std::size_t i = 0; i < 4; ++i)
        EXPECT_EQ(t.Slots().At(i).count[0], 0u) << "the mark left after four slots";

    // Not tracing: the axis aligns once to a boundary and then stands.
    CEtr290Trace idle;
    idle.SetTracing(false, {});
    // 101 is no multiple of five, which gives the idle axis something to align. It moves to 105
    // and then ignores the boundary at 110.
    idle.SetLastSlotTime(AtLocal(101));
    EXPECT_TRUE(idle.OnTimer(AtLocal(105), 105, 101));
    EXPECT_EQ(idle.LastSlotTime(), AtLocal(105));
    EXPECT_FALSE(idle.OnTimer(AtLocal(110), 110, 105));
}

TEST(TraceTimeLine, AxisTicksOfTheTraceBarAndOfMinuteSlots)
{
    CEtr290Trace t;
    t.Configure(60, 300, 5);
    // The returned layout is not needed here, but the call stores it in the trace, and AxisTicks
    // takes its x positions from there.
    t.CalcLayout(60, 1.0f);
    // The newest slot starts at 3595 and ends at 3600, the time at the right end of the axis.
    t.SetLastSlotTime(AtLocal(3600 - 5));
    const auto ticks = t.AxisTicks(3600);
    // Sixty slots have 61 edges.
    ASSERT_EQ(ticks.size(), 61u);
    int labels = 0;
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        labels += ticks[i].labelled;
        // Twelve slots of 5 seconds make a minute, so ticks 0, 12, 24, 36, 48 and 60 carry a
        // label, six in all.
        EXPECT_EQ(ticks[i].labelled, i % 12 == 0) << i;
        // Ticks run from right to left, 10 pixels apart: tick 0 at 665, tick 60 at the left
        // margin, 65.
        EXPECT_EQ(ticks[i].x, 65 + 600 - int(i) * 10);
        if (ticks[i].labelled) {
            EXPECT_EQ(LocalDay(ticks[i].time) % 60, 0) << "labels stand at full minutes";
        }
    }
    EXPECT_EQ(labels, 6);

    // Slots of whole minutes: the length modulo 60 is 0, which must divide nothing.
    for (const int length : {60, 120}) {
        CEtr290Trace m;
        m.Configure(10, 10 * length, length);
        m.CalcLayout(60, 1.0f);
        m.SetTracing(true, {});
        m.SetLastSlotTime(AtLocal(7200 - length));
        const auto minuteTicks = m.AxisTicks(7200);
        ASSERT_EQ(minuteTicks.size(), 11u);
        // With slots of one or two minutes, all 11 edges fall on a full minute and are labelled.
        for (const auto& tick : minuteTicks)
            EXPECT_TRUE(tick.labelled) << length;
        // Half a minute past a boundary lies inside the slot for both lengths, so nothing
        // advances.
        EXPECT_FALSE(m.OnTimer(AtLocal(7230), 7230, 7200)) << length;
        EXPECT_TRUE(m.OnTimer(AtLocal(7200 + length), 7200 + length, 7200)) << length;
    }
}

TEST(TraceTimeLine, DrawsDimOrBrightRowsAndRedDiamondsInTheirSlot)
{
    CEtr290Trace t;
    t.Configure(60, 300, 5);
    t.CalcLayout(60, 1.0f);
    t.SetTracing(false, {});
    const auto& l = t.GetLayout();
    const CanvasPoint origin{4, 4};
    ImageCanvas labels(l.width, l.height, 0xFFFFFF);
    DrawTraceLabels(labels, t, origin);
    // The middle of the first row: origin 4, plus 14, plus 7, gives y = 25.
    const int row1 = 4 + 14 + 7;
    EXPECT_EQ(labels.PixelAt(4 + 65 + 300, row1), kTraceLineOff);
    // This point lies above and to the left of the origin, so the label layer has to fill the
    // margin around its content too.
    EXPECT_EQ(labels.PixelAt(2, 2), kTraceBackground);
    t.SetTracing(true, u"/log/Tr101290_1.xml");
    DrawTraceLabels(labels, t, origin);
    EXPECT_EQ(labels.PixelAt(4 + 65 + 300, row1), kTraceLineOn);
    EXPECT_GT(CountColour(labels, {0, 4 + 80 - 14, l.width, l.height}, kTraceTextOn), 0) << "the status text";

    // A continuity error in the newest slot: one diamond over the last slot of row 1 only.
    ASSERT_EQ(t.OnErrorEvent(3), 1);
    ImageCanvas events(l.width, l.height, 0xFFFFFF);
    DrawTraceEvents(events, t, origin);
    // The last of 60 slots of 10 pixels starts 590 pixels into the slot area, at x = 659.
    const int lastSlot = 4 + 65 + 590;
    // The box is 11 pixels wide and high, centred on the row's line.
    EXPECT_GT(CountColour(events, {lastSlot, row1 - 5, lastSlot + 11, row1 + 6}, kTraceMarker), 40);
    EXPECT_EQ(CountColour(events, {0, 0, lastSlot - 1, l.height}, kTraceMarker), 0) << "no other slot";
    EXPECT_EQ(CountColour(events, {0, row1 + 6, l.width, l.height}, kTraceMarker), 0) << "no other row";
    t.SetTracing(false, {});
    // Draws onto the canvas that still shows the diamond. The layer must wipe its old content,
    // because stopping the trace has emptied the slots and no mark is left to draw.
    DrawTraceEvents(events, t, origin);
    EXPECT_EQ(CountColour(events, {0, 0, l.width, l.height}, kTraceMarker), 0);
}

TEST(TraceTimeLine, TheControlComposesItsLayersAndScrollsWhenNarrow)
{
    CEtr290TraceCtrl ctrl;
    ctrl.Trace().Configure(60, 300, 5);
    ctrl.CalcLayout();
    ctrl.resize(900, 200);
    ctrl.show();
    ctrl.SetTracing(true, u"/log/Tr101290_1.xml");
    ctrl.OnErrorEvent(13);
    ImageCanvas shot(ctrl.viewport()->width(), ctrl.viewport()->height(), 0xFFFFFF);
    // Draws the layers into a canvas of the viewport's size, so the result can be checked without
    // waiting for a paint event.
    ctrl.Compose(shot);
    EXPECT_GT(CountColour(shot, {0, 0, shot.Size().cx, shot.Size().cy}, kTraceMarker), 40);
    EXPECT_GT(CountColour(shot, {0, 0, shot.Size().cx, shot.Size().cy}, kTraceLineOn), 600);
    EXPECT_EQ(ctrl.horizontalScrollBar()->maximum(), 0) << "wide enough: no scrolling";
    ctrl.resize(300, 200);
    EXPECT_GT(ctrl.horizontalScrollBar()->maximum(), 0) << "narrower than the content";
}

TEST(TraceTimeLine, ScrollingMovesByLinesAndFixedPages)
{
    CEtr290TraceCtrl ctrl;
    ctrl.Trace().Configure(60, 300, 5);
    ctrl.CalcLayout();
    ctrl.resize(120, 30);
    ctrl.show();
    // Taken from the control's own scale, since the vertical steps are multiples of the scaled 5
    // and differ between displays.
    const int r5 = ctrl.Trace().R(5);
    struct Case {
        QScrollBar* bar;
        QAbstractSlider::SliderAction action;
        int from, to;
    };
    QScrollBar* h = ctrl.horizontalScrollBar();
    QScrollBar* v = ctrl.verticalScrollBar();
    // Both ranges must reach past the largest target in the table, 20 across and 10 * r5 down.
    // Otherwise a step would be cut short at the end and the case would fail for the wrong reason.
    ASSERT_GT(h->maximum(), 40);
    ASSERT_GT(v->maximum(), 2 * 8 * r5) << "the window is lower than the content";
    // A line is 4 across and 2 * r5 down; a page is 16 across and 8 * r5 down, whatever the size
    // of the window. With r5 = 5, a page down goes from 10 to 50.
    const Case cases[] = {
        {h, QAbstractSlider::SliderSingleStepAdd, 0, 4},
        {h, QAbstractSlider::SliderPageStepAdd, 4, 20},
        {h, QAbstractSlider::SliderPageStepSub, 20, 4},
        {h, QAbstractSlider::SliderPageStepSub, 4, 0},
        {v, QAbstractSlider::SliderSingleStepAdd, 0, 2 * r5},
        {v, QAbstractSlider::SliderPageStepAdd, 2 * r5, 10 * r5},
        {v, QAbstractSlider::SliderPageStepSub, 10 * r5, 2 * r5},
    };
    for (const Case& c : cases) {
        // Sets the start value explicitly, so a failed case does not carry over into the next one.
        c.bar->setValue(c.from);
        c.bar->triggerAction(c.action);
        EXPECT_EQ(c.bar->value(), c.to) << (c.bar == h ? "across " : "down ") << c.action << " from " << c.from;
    }
    // Three short of the end, a page of 16 would overshoot by 13, so the value has to stop at the
    // maximum.
    h->setValue(h->maximum() - 3);
    h->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(h->value(), h->maximum()) << "a page stops at the end";
}

}  // namespace

}  // namespace TraceTimeLineTestLocal
