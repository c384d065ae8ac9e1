/*
 * Lays out and paints the PCR view's bar graph and histograms on a frame layer and a data layer.
 * Setters of text, place or range store their value and run Relayout, which goes through Refresh
 * to DrawFrame and then DrawData. The frame comes first because its measuring pass fixes the plot
 * rectangle, the tick spacings and, through OnLayout, the scales that the data needs. The derived
 * graphs supply tick counts and label texts, and DrawFrameLayout does the placing for both.
 * Nothing is measured or drawn before Create has stored an owner.
 */
#include "Quillonview/rfstatus/views/PcrGraphs.h"

#include <algorithm>
#include <cmath>

using Platform::CanvasPoint;
using Platform::CanvasRect;
using Platform::CanvasSize;

namespace {

CanvasRect ToCanvas(const PcrSpan& r)
{
    return {r.left, r.top, r.right, r.bottom};
}

}  // namespace

// ---- the base ----------------------------------------------------------------------------------

PcrGraphBase::PcrGraphBase(float scale) : m_scale(scale > 0 ? scale : 1.0f) {}

PcrGraphBase::~PcrGraphBase() = default;

int PcrGraphBase::R(double x) const
{
    // Halves round away from zero: at scale 1.5 a margin of 15 gives 22.5, hence 23 pixels.
    return static_cast<int>(std::lround(x * m_scale));
}

bool PcrGraphBase::Create(IPcrGraphOwner* owner)
{
    if (owner == nullptr)
        return false;
    m_owner = owner;
    m_font = Platform::CanvasFont{u"Arial", R(14), false, false, false};
    // On a first call no layer exists yet, so this just stores the colour; the measuring pass
    // below then makes the layers.
    SetColour(Platform::MakeColour(0, 0, 64));
    Refresh(true);
    return true;
}

void PcrGraphBase::SetColour(COLORREF colour)
{
    if (colour == m_colour)
        return;
    m_colour = colour;
    // Only the frame holds the background colour, so the data layer stays as it is.
    DrawFrame(false, true);
}

void PcrGraphBase::Relayout()
{
    // The x label step is fitted to the tick spacing of the layout before: measuring twice fits
    // it to this one.
    Refresh(true);
    Refresh(true);
    // The drawing pass must come last, since a measuring pass clears the data layer without
    // filling it.
    Refresh(false);
}

void PcrGraphBase::SetTitle(std::u16string_view text)
{
    m_title = text;
    Relayout();
}

void PcrGraphBase::SetXTitle(std::u16string_view text)
{
    m_xTitle = text;
    Relayout();
}

void PcrGraphBase::SetYTitle(std::u16string_view text)
{
    m_yTitle = text;
    Relayout();
}

void PcrGraphBase::SetRect(const PcrSpan& rect)
{
    m_rect = rect;
    // Layout runs in the layers' own coordinates, starting at 0, 0; m_rect keeps the place in the
    // owner and serves painting and invalidating.
    m_bitmapRect = {0, 0, rect.right - rect.left, rect.bottom - rect.top};
    Relayout();
}

void PcrGraphBase::Refresh(bool measureOnly)
{
    if (m_owner == nullptr)
        return;
    const int w = std::max(1, m_bitmapRect.right);
    const int h = std::max(1, m_bitmapRect.bottom);
    // Measuring needs a canvas only for text sizes, so an existing one is reused even at an old
    // size; a drawing pass makes new ones to fit the current rectangle.
    if (!m_frame || !measureOnly)
        m_frame = std::make_unique<Platform::ImageCanvas>(w, h, m_colour);
    if (!m_data || !measureOnly)
        m_data = std::make_unique<Platform::ImageCanvas>(w, h, kTransparent);
    DrawFrame(measureOnly, false);
    DrawData(measureOnly, false);
    if (!measureOnly)
        InvalidateOwner();
}

void PcrGraphBase::Draw(Platform::Canvas* canvas)
{
    if (canvas == nullptr || !m_frame || !m_data || m_bitmapRect.right <= 0 || m_bitmapRect.bottom <= 0)
        return;
    const CanvasRect source = ToCanvas(m_bitmapRect);
    // The frame goes first, as the data's keyed pixels let it show through.
    canvas->DrawLayer(*m_frame, source, {m_rect.left, m_rect.top});
    canvas->DrawLayerKeyed(*m_data, source, {m_rect.left, m_rect.top}, kTransparent);
}

void PcrGraphBase::InvalidateOwner()
{
    if (m_owner != nullptr)
        m_owner->InvalidateGraph(m_rect);
}

void PcrGraphBase::DrawFrameLayout(bool m, bool invalidate, int yTicks, int tickCount,
                                   const std::function<std::u16string(int)>& yLabel,
                                   const std::function<std::u16string(int)>& xLabel)
{
    if (m_owner == nullptr || !m_frame)
        return;
    Platform::ImageCanvas& dc = *m_frame;
    dc.SetFont(m_font);
    if (m) {
        m_plotRect = {m_bitmapRect.left + R(15), m_bitmapRect.top + R(15), m_bitmapRect.right - R(15),
                      m_bitmapRect.bottom - R(15)};
        m_titleRect = m_yLabelRect = m_xLabelRect = m_plotRect;
    } else {
        dc.FillRect(ToCanvas(m_bitmapRect), m_colour);
        m_yLabelTexts.clear();
        m_xLabelTexts.clear();
        m_xLabelTicks.clear();
    }

    // Title
    if (m && m_title.empty()) {
        m_titleRect.bottom = m_titleRect.top;
    } else if (!m_title.empty()) {
        const CanvasSize size = dc.TextExtent(m_title);
        const CanvasPoint at{(m_titleRect.left + m_titleRect.right) / 2 - size.cx / 2,
                             (m_titleRect.top + m_titleRect.bottom) / 2 - size.cy / 2};
        if (m)
            m_titleRect.bottom = m_titleRect.top + 2 * R(5) + size.cy;
        else
            dc.TextOut(at, m_title, 0);
    }

    // Y labels and the horizontal grid lines
    int widestY = 0;
    for (int k = 0; k <= yTicks; ++k) {
        const std::u16string text = yLabel(k);
        const CanvasSize size = dc.TextExtent(text);
        widestY = std::max(widestY, size.cx);
        if (!m) {
            // The label area's bottom is the plot's bottom, so going up half the text height
            // centres each label on its grid line.
            dc.TextOut({m_yLabelRect.left, m_yLabelRect.bottom - k * m_yTickSpacing - size.cy / 2}, text, 0);
            m_yLabelTexts.push_back(text);
        }
    }
    if (!m) {
        for (int k = 0; k <= yTicks; ++k) {
            const int y = m_plotRect.bottom - k * m_yTickSpacing;
            dc.Line({m_plotRect.left, y}, {m_plotRect.right, y}, kGridColour);
        }
    } else {
        m_yLabelRect.right = m_yLabelRect.left + R(5) + widestY;
        // Starting again from the smallest step in each measuring pass lets the labels grow denser
        // when the plot widens.
        m_xLabelStep = std::max(1, static_cast<int>(std::lround(m_scale)));
    }

    // X labels
    int widestX = 0;
    int tallestX = 0;
    for (int t = 0; t <= tickCount; t += m_xLabelStep) {
        const std::u16string text = xLabel(t);
        const CanvasSize size = dc.TextExtent(text);
        widestX = std::max(widestX, size.cx);
        tallestX = std::max(tallestX, size.cy);
        if (!m) {
            const int x = m_plotRect.left + t * m_xTickSpacing;
            dc.TextOut({x - size.cx / 2, m_xLabelRect.top + R(5)}, text, 0);
            m_xLabelTexts.push_back(text);
            m_xLabelTicks.push_back(x);
        }
    }
    int below = tallestX;
    if (!m_xTitle.empty()) {
        const CanvasSize size = dc.TextExtent(m_xTitle);
        const int x = m_plotRect.left + (m_plotRect.right - m_plotRect.left) / 2 - size.cx / 2;
        const int y = m_xLabelRect.top + tallestX + R(5) / 2 + size.cy / 2;
        if (!m)
            dc.TextOut({x, y}, m_xTitle, 0);
        below += R(5) / 2 + size.cy;
    }

    if (!m) {
        for (int t = 0; t <= tickCount; ++t) {
            const int x = m_plotRect.left + t * m_xTickSpacing;
            dc.Line({x, m_plotRect.bottom + R(3)}, {x, m_plotRect.top}, kGridColour);
        }
    } else {
        m_xLabelRect.top = m_xLabelRect.bottom - R(5) - below;
        // Doubles the step until a label and its two gaps fit, using the tick spacing of the
        // previous pass. With 20 pixels a tick, labels 34 wide and scale 1, 44 are needed: steps
        // of 1 and 2 give 20 and 40, so 4 is taken. A spacing of 0, as before the first layout,
        // would never reach the width, hence the second test.
        while (m_xTickSpacing * m_xLabelStep < widestX + 2 * R(5) && m_xTickSpacing > 0)
            m_xLabelStep *= 2;
        m_plotRect = {m_yLabelRect.right, m_titleRect.bottom, m_plotRect.right, m_xLabelRect.top};
        const int height = m_plotRect.bottom - m_plotRect.top;
        const int width = m_plotRect.right - m_plotRect.left;
        // Whole pixels per tick keep the grid even, and the remainder is taken off the plot. At
        // scale 1, a height of 187 with 10 ticks gives 18 a tick and 7 left over: 3 go from each
        // side and the odd one from the top, leaving 180.
        m_yTickSpacing = yTicks > 0 ? std::max(0, height) / yTicks : 0;
        m_xTickSpacing = tickCount > 0 ? std::max(0, width) / tickCount : 0;
        const int vertical = height - m_yTickSpacing * yTicks;
        if (vertical > 0) {
            m_plotRect.top += vertical / 2;
            m_plotRect.bottom -= vertical / 2;
            if (vertical % 2 != 0)
                m_plotRect.top += R(1);
        }
        const int horizontal = width - m_xTickSpacing * tickCount;
        if (horizontal > 0) {
            m_plotRect.left += horizontal / 2;
            m_plotRect.right -= horizontal / 2;
            if (horizontal % 2 != 0)
                m_plotRect.right -= R(1);
        }
        // The label areas follow the trimmed plot, because the drawing pass places labels from
        // their edges but grid lines from the plot's.
        m_titleRect.bottom = m_yLabelRect.top = m_plotRect.top;
        m_yLabelRect.right = m_plotRect.left;
        m_yLabelRect.bottom = m_xLabelRect.top = m_plotRect.bottom;
        m_xLabelRect.left = m_plotRect.left;
        m_xLabelRect.right = m_plotRect.right;
        OnLayout();
    }
    if (!m && invalidate)
        InvalidateOwner();
}

// ---- the bar graph -----------------------------------------------------------------------------

void PcrBarGraph::DrawFrame(bool m, bool invalidate)
{
    DrawFrameLayout(
        m, invalidate, yTicks, xTicks, [this](int k) { return PcrGraphText::Integer(yMin + k * yStep); },
        [this](int t) { return PcrGraphText::Integer(xMin + t * xStep); });
}

void PcrBarGraph::OnLayout()
{
    const double width = m_plotRect.right - m_plotRect.left;
    const double height = m_plotRect.bottom - m_plotRect.top;
    // Pixels per unit; an empty range gives 0 instead of a division by zero. A plot 200 pixels
    // high for -100 to 100 has a yScale of 1.
    xScale = xMax != xMin ? width / (xMax - xMin) : 0.0;
    yScale = yMax != yMin ? height / (yMax - yMin) : 0.0;
}

void PcrBarGraph::DrawData(bool m, bool invalidate)
{
    Platform::ImageCanvas* layer = DataLayer();
    if (m_owner == nullptr || layer == nullptr)
        return;
    layer->FillRect({0, 0, layer->Size().cx, layer->Size().cy}, kTransparent);
    for (const PcrBarSample& bar : bars) {
        if (bar.runStart) {
            // Where the input started the source again: a line over the whole plot height.
            PcrSpan mark = PcrBarSpan({bar.x, yMax, false}, m_plotRect, xScale, yScale, xMax, R(1));
            // The span was made at yMax just for its place and width across; its height is
            // replaced by the plot's.
            if (!m && !mark.Empty()) {
                mark.top = m_plotRect.top;
                mark.bottom = m_plotRect.bottom;
                layer->FillRect(ToCanvas(mark), runStartColour);
            }
            continue;
        }
        const PcrSpan span = PcrBarSpan(bar, m_plotRect, xScale, yScale, xMax, R(2));
        // The sign does not matter and the limit itself counts as over: with a threshold of 100,
        // 99 and -99 are normal, 100 and -100 are not.
        if (!m && !span.Empty())
            layer->FillRect(ToCanvas(span), std::abs(bar.value) < threshold ? normalColour : overColour);
    }
    if (!m && invalidate)
        InvalidateOwner();
}

// ---- the histogram -----------------------------------------------------------------------------

void PcrHistoGraph::DrawFrame(bool m, bool invalidate)
{
    // One tick per bin, so tick t carries the value at which bin t begins and the last tick the
    // value at which the last bin ends.
    DrawFrameLayout(
        m, invalidate, yTicks, m_histogram.BinCount(),
        [this](int k) { return PcrGraphText::Density(k * yStep, yStep); },
        [this](int t) { return PcrGraphText::Integer(m_histogram.MinValue() + t * m_histogram.BinWidth()); });
}

void PcrHistoGraph::SetRange(std::int32_t minimum, std::int32_t maximum, std::int32_t binCount)
{
    m_histogram.SetRange(minimum, maximum, binCount);
    Relayout();
}

void PcrHistoGraph::SetSamples(const std::vector<std::int32_t>& samples)
{
    m_histogram.SetSamples(samples);
    // Samples do not affect the frame, so just the data layer is redrawn.
    DrawData(false, true);
}

void PcrHistoGraph::DrawData(bool m, bool invalidate)
{
    Platform::ImageCanvas* layer = DataLayer();
    if (m_owner == nullptr || layer == nullptr)
        return;
    layer->FillRect({0, 0, layer->Size().cx, layer->Size().cy}, kTransparent);
    const auto& bins = m_histogram.Bins();
    for (std::size_t k = 0; k < bins.size(); ++k) {
        // Bins are placed by the frame's tick spacing and not by a scale, which keeps them in line
        // with the grid; this graph therefore needs no OnLayout.
        const PcrSpan span = PcrHistogramBinSpan(k, bins[k].density, m_plotRect, m_xTickSpacing, yStep, R(1));
        if (!m && !span.Empty())
            layer->FillRect(ToCanvas(span), 0x0000FF);
    }
    if (!m && invalidate)
        InvalidateOwner();
}
