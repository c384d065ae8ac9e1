/*
 * Plots ETR 290 errors of three priorities as diamonds over a moving time axis. CEtr290Trace keeps
 * the counts per time slot and the geometry, the Draw functions paint from it, and the widget
 * holds three off-screen layers that Compose stacks at the scroll position. An error counts in the
 * newest slot and may add a marker at once, while a timer opens new slots and has the events and
 * axis redrawn. The layout must be calculated before anything is drawn, because positions and
 * scale come from it.
 */
#include "Quillonview/app/views/Etr290TraceCtrl.h"

#include "platform/gui/DisplayScale.h"

#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTimerEvent>

#include <algorithm>
#include <ctime>

using namespace Platform;

namespace {

std::u16string Priority(int k)
{
    // Adds a single digit, so k must lie between 0 and 9.
    return u"Priority" + std::u16string(1, char16_t(u'0' + k));
}

std::tm LocalTime(std::int64_t t)
{
    std::tm tm{};
    const std::time_t tt = static_cast<std::time_t>(t);
    localtime_r(&tt, &tm);
    return tm;
}

// Slot boundaries are judged by the local clock: 01:02:05 gives 3725.
std::int64_t LocalSecondsOfDay(std::int64_t t)
{
    const std::tm tm = LocalTime(t);
    return tm.tm_hour * 3600 + tm.tm_min * 60 + tm.tm_sec;
}

std::u16string ClockText(std::int64_t t)
{
    const std::tm tm = LocalTime(t);
    char text[16];
    std::strftime(text, sizeof text, "%H:%M:%S", &tm);
    // Widening each char to char16_t is enough here, as the text holds only ASCII digits and
    // colons.
    return std::u16string(text, text + std::char_traits<char>::length(text));
}

// Shortens a path from its middle with "..." until it fits the width.
std::u16string CompactPath(const Canvas& canvas, std::u16string path, int width)
{
    if (canvas.TextExtent(path).cx <= width)
        return path;
    // Keeps the last component with its slash: "/var/log/trace.txt" has its last slash at 8 of 18
    // characters, so 10 are kept. Without a slash, rfind gives npos, the subtraction wraps to size
    // + 1, and min keeps the whole path as the tail.
    const std::size_t keepEnd = std::min<std::size_t>(path.size(), path.size() - path.rfind(u'/'));
    std::u16string tail = path.substr(path.size() - keepEnd);
    std::u16string head = path.substr(0, path.size() - keepEnd);
    while (!head.empty() && canvas.TextExtent(head + u"..." + tail).cx > width)
        head.pop_back();
    // The file name loses characters from its front only once the folder part is used up. One
    // character remains at the least, so a very small width can still be exceeded.
    while (head.empty() && tail.size() > 1 && canvas.TextExtent(u"..." + tail).cx > width)
        tail.erase(0, 1);
    return head + u"..." + tail;
}

}  // namespace

CEtr290Trace::CEtr290Trace()
{
    // Thirty slots of 5 seconds cover the window of 150 seconds.
    Configure(30, 150, 5);
}

void CEtr290Trace::Configure(int slotCount, std::int64_t windowLength, std::int64_t slotLength)
{
    // Both lower limits of 1 prevent divisions by zero: the count divides in AxisTicks, the length
    // in IsSlotBoundary.
    m_slotCount = std::max(1, slotCount);
    m_windowLength = windowLength;
    m_slotLength = std::max<std::int64_t>(1, slotLength);
    m_slots.SetCapacity(std::size_t(m_slotCount));
    // The ring starts full of empty slots. There is a newest slot before the first boundary, and
    // an index gives its column without a special case for a ring still filling.
    for (int i = 0; i < m_slotCount; ++i)
        m_slots.Append({});
}

int CEtr290Trace::R(int k) const
{
    return ScalePixels(k, m_scale);
}

CEtr290Trace::Layout CEtr290Trace::CalcLayout(int labelWidth, float scale)
{
    // Stored first because R() scales with it in the lines below.
    m_scale = scale;
    Layout l;
    l.leftMargin = labelWidth + R(5);
    // A slot is as wide as a marker, 2 * R(5): thirty slots take 300 pixels at scale 1.
    l.slotsWidth = R(5) * m_slotCount * 2;
    l.width = labelWidth + l.leftMargin + l.slotsWidth + 2 * R(4);
    l.axisY = R(14) + 3 * R(14) + 3 * R(8);
    l.height = l.axisY + R(4) + R(3) + R(14) + R(8) + 2 * R(4);
    m_layout = l;
    return l;
}

bool CEtr290Trace::SetTracing(bool tracing, const std::u16string& logPath)
{
    // False tells the widget that there is nothing to redraw.
    if (tracing == m_tracing && logPath == m_logPath)
        return false;
    // Only switching on or off empties the slots; a new log path during tracing keeps them.
    if (tracing != m_tracing)
        ClearTrace();
    m_tracing = tracing;
    m_logPath = tracing ? logPath : std::u16string();
    return true;
}

void CEtr290Trace::ClearTrace()
{
    for (std::size_t i = 0; i < m_slots.Count(); ++i)
        m_slots.At(i) = {};
}

int CEtr290Trace::OnErrorEvent(int indicator)
{
    if (!m_tracing || indicator < 0 || indicator > 26 || m_slots.Count() == 0)
        return 0;
    // Indicators 0 to 5 are priority 1, 6 to 12 priority 2 and 13 to 26 priority 3.
    const int priority = indicator <= 5 ? 1 : indicator <= 12 ? 2 : 3;
    std::uint32_t& count = m_slots.Newest().count[std::size_t(priority - 1)];
    // Only the first error of a priority in a slot returns it and so causes a marker; later ones
    // just raise the count.
    return count++ == 0 ? priority : 0;
}

bool CEtr290Trace::IsSlotBoundary(std::int64_t localSeconds) const
{
    // Slots of whole minutes start at multiples of their length within the day; shorter ones at
    // multiples of their length within the minute.
    const std::int64_t inMinute = m_slotLength % 60;
    if (inMinute == 0)
        return localSeconds >= 0 && localSeconds % m_slotLength == 0;
    // With 5-second slots, 125 seconds into the day is second 5 of its minute and a boundary; 127
    // is not.
    return (localSeconds % 60) % inMinute == 0;
}

bool CEtr290Trace::OnTimer(std::int64_t now, std::int64_t localSeconds, std::int64_t lastLocalSeconds)
{
    if (m_tracing) {
        // The timer fires about twice a second, so the same boundary second can be seen again.
        // Comparing with the last slot time stops a second slot from being added for it.
        if (!IsSlotBoundary(localSeconds) || now == m_lastSlotTime)
            return false;
        m_lastSlotTime = now;
        m_slots.Append({});
        return true;
    }
    // Without tracing the axis moves to the first boundary and then rests there: opened at
    // 10:00:03, it goes to 10:00:05 and stays, because the last slot time is now a boundary
    // itself.
    if (!IsSlotBoundary(localSeconds) || IsSlotBoundary(lastLocalSeconds))
        return false;
    m_lastSlotTime = now;
    return true;
}

// Column 0 is the newest slot and stands at the right; the highest column begins at the left
// margin.
int CEtr290Trace::ColumnX(int column) const
{
    return m_layout.leftMargin + 2 * R(5) * (m_slotCount - column - 1);
}

std::vector<CEtr290Trace::Tick> CEtr290Trace::AxisTicks(std::int64_t localSecondsOfEnd) const
{
    const std::int64_t inMinute = m_slotLength % 60;
    // With slots of whole minutes every tick stands on a minute and carries its label.
    const std::int64_t labelEvery = inMinute == 0 ? 1 : std::max<std::int64_t>(1, 60 / inMinute);
    // With 5-second slots every twelfth tick is labelled. If the axis ends at second 20, i runs
    // from 34 down to 4 and the labels fall on 24 and 12, which are 50 and 110 seconds before the
    // end. As i0 follows the clock, labels stay with their times when the axis moves on.
    const std::int64_t i0 = inMinute == 0 ? 0 : (localSecondsOfEnd % 60) / inMinute;
    std::vector<Tick> ticks;
    ticks.reserve(std::size_t(m_slotCount) + 1);
    int x = m_layout.leftMargin + m_layout.slotsWidth;
    // The right edge is the end of the slot still being filled, so its time normally lies ahead of
    // the clock.
    std::int64_t t = m_lastSlotTime + m_slotLength;
    const int step = m_layout.slotsWidth / m_slotCount;
    for (std::int64_t i = i0 + m_slotCount; i >= i0; --i) {
        ticks.push_back({x, i % labelEvery == 0, t});
        x -= step;
        t -= m_slotLength;
    }
    return ticks;
}

std::u16string CEtr290Trace::StatusText() const
{
    if (!m_tracing)
        return u"Tracing is disabled";
    if (m_logPath.empty())
        return u"No log file";
    return m_logPath;
}

CanvasFont TraceFont(float scale)
{
    return {u"Arial", ScalePixels(14, scale), false};
}

namespace {

// Rows count from 1; row 4, one step below the priorities, takes the status line.
int RowY(const CEtr290Trace& trace, CanvasPoint origin, int k)
{
    return origin.y + trace.R(14) + (k - 1) * (trace.R(8) + trace.R(14));
}

}  // namespace

void DrawTraceLabels(Canvas& canvas, const CEtr290Trace& trace, CanvasPoint origin)
{
    const CanvasSize size = canvas.Size();
    canvas.FillRect({0, 0, size.cx, size.cy}, kTraceBackground);
    canvas.SetFont(TraceFont(trace.Scale()));
    const COLORREF line = trace.IsTracing() ? kTraceLineOn : kTraceLineOff;
    const COLORREF text = trace.IsTracing() ? kTraceTextOn : kTraceTextOff;
    const auto& l = trace.GetLayout();
    for (int k = 1; k <= 3; ++k) {
        const int y = RowY(trace, origin, k);
        canvas.TextOut({origin.x, y}, Priority(k), text);
        const int ly = y + trace.R(14) / 2;
        canvas.Line({origin.x + l.leftMargin, ly}, {origin.x + l.leftMargin + l.slotsWidth, ly}, line);
    }
    std::u16string status = trace.StatusText();
    // Only a real path is shortened, to half the plot's width; the fixed messages are drawn whole.
    if (trace.IsTracing() && !trace.LogPath().empty())
        status = CompactPath(canvas, status, l.slotsWidth / 2);
    const int w = canvas.TextExtent(status).cx;
    canvas.TextOut({origin.x + l.leftMargin + l.slotsWidth / 2 - w / 2, RowY(trace, origin, 4)}, status, text);
}

void DrawTraceMarker(Canvas& canvas, const CEtr290Trace& trace, CanvasPoint origin, int priority, int column)
{
    const int a = trace.R(5);
    const int x = origin.x + trace.ColumnX(column);
    const int y = RowY(trace, origin, priority) + trace.R(14) / 2;
    // The diamond starts at x and is one column wide: from (100, 50) with a = 5 it reaches (110,
    // 50), so markers in neighbouring slots touch without overlapping.
    canvas.Polygon({{x, y}, {x + a, y + a}, {x + 2 * a, y}, {x + a, y - a}}, kTraceMarker, kTraceMarker);
}

void DrawTraceEvents(Canvas& canvas, const CEtr290Trace& trace, CanvasPoint origin)
{
    const CanvasSize size = canvas.Size();
    canvas.FillRect({0, 0, size.cx, size.cy}, kTraceBackground);
    if (!trace.IsTracing())
        return;
    const auto& ring = trace.Slots();
    for (std::size_t i = 0; i < ring.Count(); ++i) {
        // The ring runs from oldest to newest and columns the other way: with 30 slots, index 29
        // is column 0.
        const int column = trace.SlotCount() - 1 - int(i);
        for (int p = 1; p <= 3; ++p)
            if (ring.At(i).count[std::size_t(p - 1)] != 0)
                DrawTraceMarker(canvas, trace, origin, p, column);
    }
}

void DrawTraceAxis(Canvas& canvas, const CEtr290Trace& trace, CanvasPoint origin)
{
    const CanvasSize size = canvas.Size();
    if (size.cx <= 0 || size.cy <= 0)
        return;
    canvas.FillRect({0, 0, size.cx, size.cy}, kTraceBackground);
    canvas.SetFont(TraceFont(trace.Scale()));
    const COLORREF text = trace.IsTracing() ? kTraceTextOn : kTraceTextOff;
    const auto& l = trace.GetLayout();
    const int axisY = origin.y + l.axisY;
    const int width = trace.R(1);
    canvas.Line({origin.x + l.leftMargin, axisY}, {origin.x + l.leftMargin + l.slotsWidth, axisY}, text, width);
    const std::int64_t end = trace.LastSlotTime() + trace.SlotLength();
    const int labelY = axisY + trace.R(3) + trace.R(4);
    // Half the width of one clock text, measured once and used to centre every label under its
    // tick.
    const int h = canvas.TextExtent(ClockText(trace.LastSlotTime())).cx / 2;
    for (const auto& tick : trace.AxisTicks(LocalSecondsOfDay(end))) {
        const int x = origin.x + tick.x;
        if (tick.labelled) {
            canvas.Line({x, axisY}, {x, axisY + trace.R(4)}, text, width);
            canvas.TextOut({x - h, labelY}, ClockText(tick.time), text);
        } else {
            canvas.Line({x, axisY}, {x, axisY + trace.R(2)}, text, width);
        }
    }
}

// ---- the window --------------------------------------------------------------------------------

CEtr290TraceCtrl::CEtr290TraceCtrl(QWidget* parent) : QAbstractScrollArea(parent)
{
    // Compose fills the whole viewport, so Qt need not erase it before a paint.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    // A page (the page keys, a click beside the thumb) moves by a fixed step: 8 marker widths up
    // and down, 16 pixels across. The bars' own page stays the window's size, which sizes the
    // thumbs.
    const auto pageBy = [](QScrollBar* bar, int action, int step) {
        // When actionTriggered arrives, value() is still the old one, and the slider position set
        // here replaces the bar's own page step.
        if (action == QAbstractSlider::SliderPageStepAdd)
            bar->setSliderPosition(std::min(bar->value() + step, bar->maximum()));
        else if (action == QAbstractSlider::SliderPageStepSub)
            bar->setSliderPosition(std::max(bar->value() - step, bar->minimum()));
    };
    connect(verticalScrollBar(), &QScrollBar::actionTriggered, this,
            [this, pageBy](int action) { pageBy(verticalScrollBar(), action, 8 * m_trace.R(5)); });
    connect(horizontalScrollBar(), &QScrollBar::actionTriggered, this,
            [this, pageBy](int action) { pageBy(horizontalScrollBar(), action, 16); });
    // Set before CalcLayout, which already draws the axis from this time.
    m_trace.SetLastSlotTime(std::time(nullptr));
    CalcLayout();
    // A boundary counts only during its own second, so the clock is checked more often than once a
    // second.
    m_timer = startTimer(500);
}

CEtr290TraceCtrl::~CEtr290TraceCtrl()
{
    if (m_timer != 0)
        killTimer(m_timer);
}

void CEtr290TraceCtrl::CalcLayout()
{
    const float scale = DisplayScaleOf(static_cast<QWidget*>(this));
    // This canvas serves only to measure text, hence the single pixel.
    ImageCanvas measure(1, 1);
    measure.SetFont(TraceFont(scale));
    int labelWidth = 0;
    for (int k = 1; k <= 3; ++k)
        labelWidth = std::max(labelWidth, measure.TextExtent(Priority(k)).cx);
    m_trace.CalcLayout(labelWidth, scale);
    UpdateGeometry();
}

void CEtr290TraceCtrl::UpdateGeometry()
{
    const auto& l = m_trace.GetLayout();
    const int cw = viewport()->width(), ch = viewport()->height();
    const int r4 = m_trace.R(4);
    // Spare room is split evenly: a layout 400 wide in a viewport of 500 starts at 50 plus the
    // border. When it does not fit, only the border remains and the scroll range covers the rest.
    m_origin = {r4 + std::max(0, (cw - l.width) / 2), r4 + std::max(0, (ch - l.height) / 2)};
    horizontalScrollBar()->setRange(0, std::max(0, l.width - cw));
    horizontalScrollBar()->setPageStep(cw);
    horizontalScrollBar()->setSingleStep(4);
    verticalScrollBar()->setRange(0, std::max(0, l.height - ch));
    verticalScrollBar()->setPageStep(ch);
    verticalScrollBar()->setSingleStep(2 * m_trace.R(5));
    CreateBuffers();
}

void CEtr290TraceCtrl::CreateBuffers()
{
    const auto& l = m_trace.GetLayout();
    // The layers cover the whole plot or the viewport, whichever is larger, so scrolling only
    // picks another part of them. The origin must already be set, since it is drawn into them.
    const int w = std::max(l.width, viewport()->width()), h = std::max(l.height, viewport()->height());
    m_labels = std::make_unique<ImageCanvas>(w, h, kTraceBackground);
    m_events = std::make_unique<ImageCanvas>(w, h, kTraceBackground);
    m_axis = std::make_unique<ImageCanvas>(w, h, kTraceBackground);
    DrawTraceLabels(*m_labels, m_trace, m_origin);
    DrawEventsLayer();
    DrawAxisLayer();
}

void CEtr290TraceCtrl::DrawEventsLayer()
{
    DrawTraceEvents(*m_events, m_trace, m_origin);
    viewport()->update();
}

void CEtr290TraceCtrl::DrawAxisLayer()
{
    DrawTraceAxis(*m_axis, m_trace, m_origin);
    viewport()->update();
}

void CEtr290TraceCtrl::SetTracing(bool tracing, const std::u16string& logPath)
{
    // The labels, colours and status text depend on the tracing state too, so all three layers are
    // made again.
    if (m_trace.SetTracing(tracing, logPath))
        CreateBuffers();
}

void CEtr290TraceCtrl::OnErrorEvent(int indicator)
{
    if (const int priority = m_trace.OnErrorEvent(indicator); priority != 0) {
        // Column 0 is the newest slot, the one just counted, so a single marker is added to the
        // existing layer without redrawing it.
        DrawTraceMarker(*m_events, m_trace, m_origin, priority, 0);
        viewport()->update();
    }
}

void CEtr290TraceCtrl::Tick(std::int64_t now)
{
    // The label layer does not depend on the time and is left as it is.
    if (m_trace.OnTimer(now, LocalSecondsOfDay(now), LocalSecondsOfDay(m_trace.LastSlotTime()))) {
        DrawEventsLayer();
        DrawAxisLayer();
    }
}

void CEtr290TraceCtrl::Compose(Canvas& target) const
{
    const CanvasPoint scroll{horizontalScrollBar()->value(), verticalScrollBar()->value()};
    const CanvasSize size = target.Size();
    const CanvasRect source{scroll.x, scroll.y, scroll.x + size.cx, scroll.y + size.cy};
    target.FillRect({0, 0, size.cx, size.cy}, kTraceBackground);
    target.DrawLayer(*m_labels, source, {0, 0});
    // Pixels in the background colour are left out, so the layers below show through. Nothing
    // meant to be seen in these two layers may use that colour.
    target.DrawLayerKeyed(*m_events, source, {0, 0}, kTraceBackground);
    target.DrawLayerKeyed(*m_axis, source, {0, 0}, kTraceBackground);
}

void CEtr290TraceCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(viewport());
    PainterCanvas canvas(painter);
    Compose(canvas);
}

void CEtr290TraceCtrl::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    UpdateGeometry();
}

void CEtr290TraceCtrl::scrollContentsBy(int, int)
{
    // Compose reads the scroll bars itself, so a repaint is all that scrolling needs.
    viewport()->update();
}

void CEtr290TraceCtrl::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_timer)
        Tick(std::time(nullptr));
    else
        QAbstractScrollArea::timerEvent(event);
}
