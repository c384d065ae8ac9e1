/*
 * Keeps a scale layer, a plot layer and the composed picture that paintEvent copies to the window.
 * AddSample normally scrolls the plot layer, draws one segment and brings the composed picture up
 * to date; when the state asks for it, Replay rebuilds everything from the held samples instead. A
 * resize, a new display scale and Reset also end in Replay. Within a replay DrawScale comes first,
 * because it sets the plot rectangle and the vertical factor that the segments need.
 */
#include "Quillonview/app/views/BitrateGraphCtrl.h"

#include "Quillonview/app/views/QtText.h"
#include "platform/gui/DisplayScale.h"

#include <QHelpEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QToolTip>

#include <algorithm>
#include <cmath>

using namespace Platform;

CBitrateGraphCtrl::CBitrateGraphCtrl(QWidget* parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("BitrateGraph"));
    // Qt does not erase the background for an opaque widget, so painting has to cover the whole
    // exposed area; the composed picture has the widget's size for that.
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_scale = DisplayScaleOf(static_cast<QWidget*>(this));
    // Creates the layers at once, as Compose and ScaleLayer use them without a null check.
    Replay();
}

CBitrateGraphCtrl::~CBitrateGraphCtrl() = default;

int CBitrateGraphCtrl::R(double k) const
{
    // Halves round away from zero: at scale 1.5, R(3) is 4.5 and becomes 5.
    return int(std::lround(k * m_scale));
}

void CBitrateGraphCtrl::SetScale(float scale)
{
    m_scale = scale;
    // From now on resizeEvent keeps this scale instead of asking the screen.
    m_scaleSet = true;
    Replay();
    update();
}

int CBitrateGraphCtrl::YOf(double value) const
{
    // The product is cut to whole pixels: 50.9 lifts the point by 50. A value of 0 gives the
    // bottom edge itself, one row below the last visible one.
    return m_plot.bottom - int(value * m_factor);
}

// ---- drawing ----------------------------------------------------------------------------------

void CBitrateGraphCtrl::DrawScale()
{
    // At least 1 x 1, so that a widget without area still gets a valid image.
    m_scaleLayer = std::make_unique<ImageCanvas>(std::max(1, m_client.Width()), std::max(1, m_client.Height()),
                                                 kBitrateBackground);
    ImageCanvas& c = *m_scaleLayer;
    const int frameHeight = m_frame.Height();
    m_divisions = GraphDivisionsFor(frameHeight, m_scale);
    c.SetFont({u"Arial", R(14), false});
    const int ascent = c.FontMetrics().ascent;
    int labelWidth = 0;
    // The labels come before the axis because the widest one decides where the axis stands.
    for (int i = 1; i <= m_divisions.count; ++i) {
        const std::u16string label = BitrateScaleLabel(m_state.FullScale(), m_divisions.count, i);
        const int baseline = m_frame.bottom - int(i * m_divisions.height);
        c.TextOut({m_frame.left, baseline - ascent}, label, kBitrateScale);
        labelWidth = std::max(labelWidth, c.TextExtent(label).cx);
    }
    // At scale 1 with the frame's left at 2 and a widest label of 30 pixels, the axis stands at 35
    // and the plot begins at 37.
    const int axisX = m_frame.left + labelWidth + R(3);
    const int pen = std::max(1, R(2));
    c.Line({axisX, m_frame.top}, {axisX, m_frame.bottom}, kBitrateScale, pen);
    c.Line({axisX, m_frame.bottom}, {m_frame.right, m_frame.bottom}, kBitrateScale, pen);
    m_plot = {axisX + R(2), m_frame.top, m_frame.right, m_frame.bottom};
    // Full scale ends one division below the plot's top: with a plot 200 pixels high, divisions of
    // 20 and a full scale of 10,000,000 bit/s, the factor is 180 / 10,000,000 = 0.000018. A full
    // scale of 0 gives factor 0 instead of a division by zero.
    m_factor = m_state.FullScale() > 0 ? (m_plot.Height() - m_divisions.height) / m_state.FullScale() : 0;
    for (int j = 1; j <= m_divisions.count; ++j) {
        const int y = m_plot.bottom - int(j * m_divisions.height);
        for (int x = m_plot.left; x < m_plot.right; x += 4)
            c.FillRect({x, y, x + 1, y + 1}, kBitrateScale);
    }
}

void CBitrateGraphCtrl::PaintSegment(Canvas& c, const BitrateGraphState::Sample& to,
                                      const BitrateGraphState::Sample& from) const
{
    // The segment is exactly one scroll step wide. At scale 1 it runs from right - 6 to right - 2;
    // the next scroll by 4 moves its end to right - 6, where the following segment starts, so the
    // trace has no gaps.
    const int a = R(4);
    const int b = a / 2;
    const int x0 = m_plot.right - (a + b);
    const int x1 = m_plot.right - b;
    const int pen = std::max(1, R(1));
    const CanvasPoint rate0{x0, YOf(from.rate)}, rate1{x1, YOf(to.rate)};
    CanvasPoint used0{x0, YOf(from.used)}, used1{x1, YOf(to.used)};
    // Equal values would hide one line under the other: the used line goes 2 pixels lower.
    if (used0.y == rate0.y)
        used0.y += 2;
    if (used1.y == rate1.y)
        used1.y += 2;
    // Whatever reaches past the plot's top or bottom edge is not drawn (a rate of 0 lies on the
    // bottom edge and is therefore not visible).
    c.SetClip(m_plot);
    c.Line(rate0, rate1, kBitrateRateLine, pen);
    // Drawn second, so the used line covers the rate line where they cross.
    c.Line(used0, used1, kBitrateUsedLine, pen);
    c.ResetClip();
}

void CBitrateGraphCtrl::DrawSegment(const BitrateGraphState::Sample& to, const BitrateGraphState::Sample& from)
{
    if (!m_plotLayer || m_plot.IsEmpty())
        return;
    // Scroll the plot left by one step; the strip at the right comes back as background.
    m_plotLayer->ScrollLeft(m_plot, R(4), kBitrateBackground);
    // Painted after the scroll, which would otherwise carry the new segment one step too far left.
    PaintSegment(*m_plotLayer, to, from);
}

void CBitrateGraphCtrl::Compose(const CanvasRect& rect)
{
    const QImage& scale = m_scaleLayer->Image();
    const QImage& plot = m_plotLayer->Image();
    const int left = std::max(rect.left, 0);
    // The rectangle is cut to all three images, so a caller may pass one that reaches beyond them.
    const int right = std::min({rect.right, m_composed.width(), scale.width(), plot.width()});
    const int bottom = std::min({rect.bottom, m_composed.height(), scale.height(), plot.height()});
    for (int y = std::max(rect.top, 0); y < bottom; ++y) {
        const auto* s = reinterpret_cast<const QRgb*>(scale.constScanLine(y));
        const auto* p = reinterpret_cast<const QRgb*>(plot.constScanLine(y));
        auto* out = reinterpret_cast<QRgb*>(m_composed.scanLine(y));
        // The OR keeps the grid visible under empty plot: 0xC0C0FF | 0x000040 stays 0xC0C0FF. A
        // green pixel over plain background becomes 0x00FF40. The alpha of both layers is dropped
        // and set to opaque.
        for (int x = left; x < right; ++x)
            out[x] = 0xFF000000u | ((s[x] | p[x]) & 0x00FFFFFFu);
    }
}

bool CBitrateGraphCtrl::ScaleRepeatsByStep() const
{
    const QImage& scale = m_scaleLayer->Image();
    const int a = R(4);
    // An empty plot or one reaching outside the layer cannot be compared; the answer false makes
    // AddSample compose the whole plot.
    if (m_plot.IsEmpty() || m_plot.left < 0 || m_plot.top < 0 || m_plot.right > scale.width() ||
        m_plot.bottom > scale.height())
        return false;
    for (int y = m_plot.top; y < m_plot.bottom; ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(scale.constScanLine(y));
        // The dots are 4 pixels apart at any display scale, but the step is R(4): at scale 1 or 2
        // it is 4 or 8 and the rows repeat, at 1.5 it is 6 and the dots do not match.
        for (int x = m_plot.left; x + a < m_plot.right; ++x)
            if (row[x] != row[x + a])
                return false;
    }
    return true;
}

void CBitrateGraphCtrl::Replay()
{
    m_client = {0, 0, width(), height()};
    const int m = R(2);
    m_frame = {m_client.left + m, m_client.top + m, m_client.right - m, m_client.bottom - m};
    DrawScale();
    m_scaleRepeatsByStep = ScaleRepeatsByStep();
    const int w = std::max(1, m_client.Width()), h = std::max(1, m_client.Height());
    m_plotLayer = std::make_unique<ImageCanvas>(w, h, kBitrateBackground);
    const auto& samples = m_state.Samples();
    // Each call scrolls what is already there, so going from oldest to newest leaves the newest at
    // the right edge. The first sample has no predecessor and is joined to itself as a flat
    // segment.
    for (std::size_t i = 0; i < samples.size(); ++i)
        DrawSegment(samples[i], samples[i == 0 ? 0 : i - 1]);
    m_composed = QImage(w, h, QImage::Format_RGB32);
    Compose({0, 0, w, h});
    update();
}

// ---- samples ----------------------------------------------------------------------------------

void CBitrateGraphCtrl::AddSample(double rate, double used)
{
    // Copied before the state takes the new sample, after which back() would no longer be the
    // previous one. The state must hold at least one sample here.
    const BitrateGraphState::Sample previous = m_state.Samples().back();
    if (m_state.AddSample(rate, used) == BitrateGraphState::Redraw::Replay) {
        // The replay already draws the new sample from the state, so the single segment must not
        // be added again.
        Replay();
        return;
    }
    DrawSegment({rate, used}, previous);
    const int a = R(4);
    // At scale 1 the plot must be wider than 12 pixels for the scroll; a narrower one is composed
    // whole.
    if (m_scaleRepeatsByStep && !m_plot.IsEmpty() && m_plot.Width() > 2 * a + 2 * R(1) + 2) {
        // What lies left of the new step only moved, and the scale beneath it is the same one
        // step further left: the picture moves with it, and only the new step is composed.
        ScrollPixelsLeft(m_composed, m_plot, a, kBitrateBackground);
        // The same start as in PaintSegment. At scale 1 it is right - 6, left of the 4 pixel strip
        // the scroll cleared, so composing only that strip would miss part of the segment; the pen
        // width and one more pixel allow for the line's thickness.
        const int x0 = m_plot.right - (a + a / 2);
        Compose({x0 - std::max(1, R(1)) - 1, m_plot.top, m_plot.right, m_plot.bottom});
    } else {
        Compose(m_plot);
    }
    update(m_plot.left, m_plot.top, m_plot.Width(), m_plot.Height());
}

void CBitrateGraphCtrl::Reset()
{
    m_state.Reset();
    Replay();
}

// ---- window -----------------------------------------------------------------------------------

void CBitrateGraphCtrl::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    const QRect r = event->rect();
    painter.drawImage(r.topLeft(), m_composed, r);
}

void CBitrateGraphCtrl::resizeEvent(QResizeEvent*)
{
    if (!m_scaleSet)
        m_scale = DisplayScaleOf(static_cast<QWidget*>(this));
    Replay();
}

bool CBitrateGraphCtrl::event(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        if (m_state.Tooltip().empty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), ToQ(m_state.Tooltip()), this);
        // Returning true ends the handling here, so QWidget's own tooltip code does not run as
        // well.
        return true;
    }
    return QWidget::event(event);
}
