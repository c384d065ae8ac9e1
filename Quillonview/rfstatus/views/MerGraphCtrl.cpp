/*
 * Draws a scrolling graph of two values per sample in two layers, so that the scale stays put
 * while the plot moves. AddSample usually scrolls the plot layer and adds one segment; when the
 * state returns a positive number, and on a resize or reset, Redraw builds both layers again and
 * replays the kept samples. Order matters there: DrawScale measures the labels and thereby sets
 * the plot's left edge and the pixels per dB, which ClearPlot and DrawSegment rely on. Compose
 * joins the layers for painting.
 */
#include "Quillonview/rfstatus/views/MerGraphCtrl.h"

#include "platform/gui/Canvas.h"

#include <QPainter>
#include <QResizeEvent>

#include <algorithm>
#include <cmath>

using Platform::CanvasRect;

// A scale that is not above 0 becomes 1, so the sizes derived from it stay positive.
CMerGraphCtrl::CMerGraphCtrl(float scale, QWidget* parent) : QWidget(parent), m_scale(scale > 0 ? scale : 1.0f)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_font = Platform::CanvasFont{u"Arial", Rnd(14), false, false, false};
    Layout();
    Redraw();
}

CMerGraphCtrl::~CMerGraphCtrl() = default;

int CMerGraphCtrl::Rnd(double x) const
{
    return static_cast<int>(std::lround(x));
}

int CMerGraphCtrl::SampleWidth() const
{
    return Rnd(4 * m_scale);
}

int CMerGraphCtrl::RowOf(double value) const
{
    const double y = m_plotRect.bottom - std::trunc(value * m_pixelsPerDb);
    return static_cast<int>(std::clamp(y, -1e8, 1e8));
}

void CMerGraphCtrl::Layout()
{
    m_clientRect = {0, 0, width(), height()};
    const int inset = Rnd(2 * m_scale);
    m_graphRect = {inset, inset, m_clientRect.right - inset, m_clientRect.bottom - inset};
    // Provisional: DrawScale moves the left edge once it knows the width of the labels.
    m_plotRect = m_graphRect;
}

void CMerGraphCtrl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    Layout();
    Redraw();
}

// ---- layers ------------------------------------------------------------------------------------

void CMerGraphCtrl::DrawScale()
{
    m_scaleLayer = std::make_unique<Platform::ImageCanvas>(m_clientRect.Width(), m_clientRect.Height(), kBackground);
    Platform::ImageCanvas& dc = *m_scaleLayer;
    dc.FillRect(m_clientRect, kBackground);
    const int h = m_graphRect.Height();
    m_divisions = MerGraphState::Divisions(h, Rnd(16 * m_scale));
    // One spacing more than there are divisions leaves a free strip above the top grid row. A
    // height of 96 with 5 divisions gives 16 pixels each, and the top row lies 80 above the
    // bottom.
    m_spacing = static_cast<double>(h) / (m_divisions + 1);

    dc.SetFont(m_font);
    const int ascent = dc.FontMetrics().ascent;
    int widest = 0;
    for (int i = 1; i <= m_divisions; ++i) {
        const std::u16string label = MerGraphState::ScaleLabel(m_state.ScaleMaximum(), m_divisions, i);
        // Written on its baseline.
        const int baseline = m_graphRect.bottom - static_cast<int>(i * m_spacing);
        dc.TextOut({m_graphRect.left, baseline - ascent}, label, kScaleColour);
        widest = std::max(widest, dc.TextExtent(label).cx);
    }
    const int w = widest + Rnd(3 * m_scale);
    const int pen = std::max(1, Rnd(2 * m_scale));
    const int axisX = m_graphRect.left + w;
    dc.FillRect({axisX, m_graphRect.top, axisX + pen, m_graphRect.bottom}, kScaleColour);
    dc.FillRect({axisX, m_graphRect.bottom - pen + 1, m_graphRect.right, m_graphRect.bottom + 1}, kScaleColour);

    m_plotRect = m_graphRect;
    m_plotRect.left += w + Rnd(2 * m_scale);
    // The scale's maximum falls on the top grid row: with a height of 96, a spacing of 16 and a
    // maximum of 40, (96 - 16) / 40 is 2 pixels per dB, so 40 dB reaches 80 pixels up.
    m_pixelsPerDb = (m_plotRect.Height() - m_spacing) / m_state.ScaleMaximum();

    for (int j = 1; j <= m_divisions; ++j) {
        const int y = m_plotRect.bottom - static_cast<int>(j * m_spacing);
        for (int x = m_plotRect.left; x < m_plotRect.right; x += 4)
            dc.SetPixel({x, y}, kScaleColour);
    }
}

void CMerGraphCtrl::ClearPlot()
{
    // Outside the plot the layer is 0, which leaves the scale's labels and axes unchanged when
    // OR-ed over them.
    m_plotLayer = std::make_unique<Platform::ImageCanvas>(m_clientRect.Width(), m_clientRect.Height(), 0);
    m_plotLayer->FillRect(m_plotRect, kBackground);
}

void CMerGraphCtrl::DrawSegment(const MerGraphState::Sample& sample, const MerGraphState::Sample& previous)
{
    if (!m_plotLayer || m_plotRect.IsEmpty())
        return;
    Platform::ImageCanvas& dc = *m_plotLayer;
    const int a = SampleWidth();
    const int b = a / 2;
    // Scroll the plot a sample's width to the left, in place; the strip left free is background.
    dc.ScrollLeft(m_plotRect, a, kBackground);

    // At scale 1, a is 4 and b is 2, so the segment runs from 6 to 2 pixels before the right edge.
    // The next scroll by 4 moves its end to 6 before the edge, where the next segment starts, and
    // the line stays joined.
    const int x0 = m_plotRect.right - (a + b);
    const int x1 = m_plotRect.right - b;
    const int pen = std::max(1, Rnd(m_scale));
    const int y0 = RowOf(previous.first);
    const int y1 = RowOf(sample.first);
    dc.SetClip(m_clientRect);
    dc.Line({x0, y0}, {x1, y1}, kFirstLine, pen);
    int z0 = RowOf(previous.second);
    int z1 = RowOf(sample.second);
    // Equal values would hide the first line under the second, so an end on the same row is moved
    // 2 pixels down.
    if (z0 == y0)
        z0 += 2;
    if (z1 == y1)
        z1 += 2;
    dc.Line({x0, z0}, {x1, z1}, kSecondLine, pen);
    dc.ResetClip();
    // What lies on or beyond the plot's edges is not shown (the pen's width included: the
    // lines are drawn with both ends, and a wide pen on the bottom edge reaches into the plot;
    // a value of 0 stays invisible).
    for (const auto& [from, to] : {std::pair{y0, y1}, std::pair{z0, z1}}) {
        // The scroll moves only the plot's own area, so whatever a segment left above or below it
        // would stay there.
        if (from <= m_plotRect.top || to <= m_plotRect.top)
            dc.FillRect({x0 - pen, m_clientRect.top, x1 + pen + 1, m_plotRect.top}, kBackground);
        if (from >= m_plotRect.bottom || to >= m_plotRect.bottom)
            dc.FillRect({x0 - pen, m_plotRect.bottom - (pen - 1), x1 + pen + 1, m_clientRect.bottom}, kBackground);
    }
}

// ---- operations --------------------------------------------------------------------------------

void CMerGraphCtrl::Redraw()
{
    ++m_redraws;
    Layout();
    DrawScale();
    ClearPlot();
    const auto& samples = m_state.Samples();
    // The oldest sample has no predecessor and is paired with itself, which gives a level segment.
    for (std::size_t i = 0; i < samples.size(); ++i)
        DrawSegment(samples[i], samples[i == 0 ? 0 : i - 1]);
    update();
}

void CMerGraphCtrl::AddSample(double first, double second)
{
    // Copied before the state takes the new sample, because Newest then returns that one.
    const MerGraphState::Sample previous = m_state.Newest();
    if (m_state.AddSample(first, second) > 0) {
        Redraw();
    } else {
        DrawSegment(m_state.Newest(), previous);  // the sample as kept, clipped
        update();
    }
    setToolTip(QString::fromStdU16String(m_state.Tooltip()));
}

void CMerGraphCtrl::Reset()
{
    m_state.Reset();
    Redraw();
}

QImage CMerGraphCtrl::Compose() const
{
    if (!m_scaleLayer || !m_plotLayer)
        return {};
    Platform::ImageCanvas picture(m_clientRect.Width(), m_clientRect.Height(), 0);
    picture.DrawLayer(*m_scaleLayer, m_clientRect, {0, 0});
    picture.DrawLayerOr(*m_plotLayer, m_clientRect, {0, 0});
    // A deep copy, as the local canvas is gone once the function returns.
    return picture.Image().copy();
}

void CMerGraphCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QImage picture = Compose();
    if (picture.isNull())
        painter.fillRect(rect(), Platform::ToQColor(kBackground));
    else
        painter.drawImage(0, 0, picture);
}
