/*
 * Keeps a finished picture of a line graph, which paintEvent merely copies to the screen. A new
 * graph, a legend switch or a resize goes through Render, which places the plot, draws axes, lines
 * and legend, and repeats with other margins when the labels just measured do not fit. Label sizes
 * and side rooms are members, so the measurements of one pass decide the layout of the next. Lines
 * are drawn only when the graph has both a bottom and a left axis.
 */
#include "Quillonview/rfstatus/views/LineGraphCtrl.h"

#include "Quillonview/rfstatus/views/PatternPen.h"

#include <QPainter>
#include <QResizeEvent>

#include <cmath>

namespace ZqGraph {

namespace {

Platform::CanvasPoint ToCanvas(GraphPoint p)
{
    return {p.x, p.y};
}

}  // namespace

LineGraphCtrl::LineGraphCtrl(QWidget* parent) : QWidget(parent)
{
    // Qt then skips erasing the background, so paintEvent has to cover the whole widget itself.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

LineGraphCtrl::~LineGraphCtrl() = default;

void LineGraphCtrl::SetGraph(const LineGraph& graph)
{
    m_graph = graph;
    for (auto& [position, axis] : m_graph.axes) {
        // An axis that already has a fixed range keeps it; the others get theirs from AutoRange
        // once and hold it through later redraws.
        if (!axis->rangeFixed) {
            axis->AutoRange(1);
            axis->rangeFixed = true;
        }
    }
    Render();
}

void LineGraphCtrl::SetShowLegend(bool show)
{
    m_graph.showLegend = show;
    Render();
}

void LineGraphCtrl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // A new size lays the labels out afresh.
    m_leftLabel = m_bottomLabel = 0;
    // Render only ever enlarges these rooms, so without the reset a margin made at one size would
    // remain at the next.
    m_leftRoom = m_rightRoom = 0;
    Render();
}

// Derives the three areas from the widget's size and the last measured labels. At a width of 300
// the inner area runs from 10 to 290; with a left label width of 28 and a left room of 39 the
// larger one counts, and the plot starts at 49.
void LineGraphCtrl::PlacePlot()
{
    m_client = {0, 0, width(), height()};
    m_inner = {10, 10, m_client.right - 10, m_client.bottom - 10};
    // The bottom axis's labels are centred on their ticks: the first and the last take room
    // beyond the plot's ends, which the plot leaves them inside the control.
    m_plot = {m_inner.left + std::max(m_leftLabel, m_leftRoom), m_inner.top, m_inner.right - m_rightRoom,
              m_inner.bottom - m_bottomLabel};
}

void LineGraphCtrl::Render()
{
    // The axes measure their labels; when the label areas change the picture is drawn again
    // with the plot fitted to them (twice at most settles it: the sizes depend on the labels).
    for (int pass = 0; pass < 3; ++pass) {
        PlacePlot();
        m_picture = std::make_unique<Platform::ImageCanvas>(std::max(1, width()), std::max(1, height()),
                                                            backgroundColour);
        // Dash lengths are millimetres on the screen: the picture takes the screen's resolution.
        m_picture->SetDotsPerMetre(static_cast<int>(std::lround(physicalDpiY() / 0.0254)));
        // Starting from the current sizes lets a graph without both axes, which measures nothing,
        // leave the loop after its first pass.
        int widest = m_leftLabel;
        int tallest = m_bottomLabel;
        m_overLeft = m_overRight = 0;
        DrawPicture(*m_picture, widest, tallest);
        if (widest == m_leftLabel && tallest == m_bottomLabel && m_overLeft == 0 && m_overRight == 0)
            break;
        m_leftLabel = widest;
        m_bottomLabel = tallest;
        m_leftRoom = std::max(m_leftLabel, m_leftRoom) + m_overLeft;
        // Example for a width of 300: a label 40 wide centred on a tick at 290 ends at 310, 11
        // beyond the limit of 299. The plot then ends at 279, and the label at 299 fits.
        m_rightRoom += m_overRight;
    }
    update();
}

void LineGraphCtrl::DrawPicture(Platform::ImageCanvas& dc, int& widestLeftLabel, int& tallestBottomLabel)
{
    dc.FillRect({m_client.left, m_client.top, m_client.right, m_client.bottom}, backgroundColour);
    // DrawLine dereferences both axes without a check of its own, so this condition has to guard
    // it.
    if (m_graph.GetAxis(Axis::kBottom) != nullptr && m_graph.GetAxis(Axis::kLeft) != nullptr) {
        int widest = 0;
        int tallest = 0;
        DrawAxis(dc, Axis::kBottom, widest, tallest);
        tallestBottomLabel = tallest;
        // Only the height of the bottom labels and the width of the left labels shape the margins,
        // so the other measure of each axis is dropped.
        widest = tallest = 0;
        DrawAxis(dc, Axis::kLeft, widest, tallest);
        widestLeftLabel = widest;
        for (const auto& line : m_graph.lines)
            DrawLine(dc, *line);
    }
    if (m_graph.showLegend)
        DrawLegend(dc);
}

void LineGraphCtrl::DrawAxis(Platform::ImageCanvas& dc, std::int32_t position, int& widest, int& tallest)
{
    dc.SetFont(m_font);
    const std::array<int, 4> dots{1, 1, 1, 1};
    for (const TickStroke& s : AxisStrokes(m_graph, position, m_plot)) {
        if (s.visible) {
            // Four zero lengths stand for an unbroken stroke, as they do in DrawLine.
            PatternPen pen(dc, gridColour, gridColour, 1, s.dotted ? dots : std::array<int, 4>{});
            pen.MoveTo(ToCanvas(s.from));
            pen.LineTo(ToCanvas(s.to));
        }
        if (s.tick->showLabel && !s.tick->label.empty()) {
            const Platform::CanvasSize size = dc.TextExtent(s.tick->label);
            // Bottom labels are centred 4 pixels below the tick, left labels end 4 pixels before
            // it. A label 30 by 16 goes to x 85 for a bottom tick at x 100, and to (16, 72) for a
            // left tick at (50, 80). The same 4 pixels are added to the measured sizes below.
            const Platform::CanvasPoint at = position == Axis::kBottom
                                                 ? Platform::CanvasPoint{s.from.x - size.cx / 2, s.from.y + 4}
                                                 : Platform::CanvasPoint{s.from.x - 4 - size.cx, s.from.y - size.cy / 2};
            // Opaque: the background colour behind the text.
            dc.FillRect({at.x, at.y, at.x + size.cx, at.y + size.cy}, backgroundColour);
            dc.TextOut(at, s.tick->label, textColour);
            widest = std::max(widest, size.cx + 4);
            tallest = std::max(tallest, size.cy + 4);
            if (position == Axis::kBottom) {
                // Positive only when the label comes closer than one pixel to the control's edge;
                // Render turns the excess into room beside the plot.
                m_overLeft = std::max(m_overLeft, m_client.left + 1 - at.x);
                m_overRight = std::max(m_overRight, at.x + size.cx - (m_client.right - 1));
            }
        }
    }
}

void LineGraphCtrl::DrawLine(Platform::ImageCanvas& dc, const Line& line)
{
    if (line.points.empty())
        return;
    const Axis& bottom = *m_graph.GetAxis(Axis::kBottom);
    const Axis& left = *m_graph.GetAxis(Axis::kLeft);
    std::array<int, 4> lengths{};
    // A first length of 0 makes the whole line solid, whatever the other three hold.
    for (std::size_t i = 0; i < 4; ++i)
        lengths[i] = line.pattern[0] == 0 ? 0 : dc.TenthsOfMillimetreToPixels(line.pattern[i]);
    PatternPen pen(dc, line.color, line.color, line.width, lengths);
    const auto& [x0, y0] = line.points.front();
    pen.MoveTo(ToCanvas(MapPoint(bottom, left, m_plot, x0, y0)));
    for (std::size_t i = 1; i < line.points.size(); ++i) {
        const auto& [x, y] = line.points[i];
        pen.LineTo(ToCanvas(MapPoint(bottom, left, m_plot, x, y)));
    }
    // The last point is drawn too: a value beyond the axis shows on the plot's edge.
    pen.Finish();
}

void LineGraphCtrl::DrawLegend(Platform::ImageCanvas& dc)
{
    dc.SetFont(m_font);
    // Entries are placed by the control's width and the line's index, not by the plot, and a line
    // without points still gets one.
    for (std::size_t i = 0; i < m_graph.lines.size(); ++i) {
        const Line& line = *m_graph.lines[i];
        const LegendEntry place = LegendPlace(m_client.right - m_client.left, i);
        dc.TextOut(ToCanvas(place.text), line.name, textColour);
        std::array<int, 4> lengths{};
        for (std::size_t k = 0; k < 4; ++k)
            lengths[k] = line.pattern[0] == 0 ? 0 : dc.TenthsOfMillimetreToPixels(line.pattern[k]);
        PatternPen pen(dc, line.color, line.color, line.width, lengths);
        pen.MoveTo(ToCanvas(place.sampleFrom));
        pen.LineTo(ToCanvas(place.sampleTo));
    }
}

void LineGraphCtrl::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    if (m_picture)
        painter.drawImage(0, 0, m_picture->Image());
    else
        painter.fillRect(rect(), Platform::ToQColor(backgroundColour));
}

}  // namespace ZqGraph
