/*
 * Draws a graph of two series on one shared scale. GraphPoints keeps the newest pairs up to its
 * capacity, and the larger of their maximum and the divisor, rounded up, becomes the top of the
 * scale. Drawing runs back to front: background, grid with its texts, frame, then both lines
 * clipped to the plot.
 */
#include "Quillonview/app/views/GraphDrawing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

using namespace Platform;

void GraphPoints::Add(double first, double second)
{
    m_points.emplace_back(first, second);
    while (m_points.size() > m_capacity)
        m_points.pop_front();
}

double GraphPoints::Maximum() const
{
    // Starting at 0 gives an empty graph a maximum of 0 and ignores negative values.
    double m = 0;
    for (const auto& [a, b] : m_points)
        m = std::max({m, a, b});
    return m;
}

CanvasRect GraphPlotRect(const CanvasRect& area, int textHeight)
{
    const int left = area.left + 6 * textHeight;
    return {std::min(left, area.right), area.top + textHeight / 2, area.right - 4,
            std::max(area.top + textHeight / 2, area.bottom - textHeight - 2)};
}

namespace {

// A round scale top above the maximum: 1, 2 or 5 times a power of ten.
double NiceTop(double maximum)
{
    // The logarithm below has no finite result for zero or less.
    if (maximum <= 0)
        return 1;
    const double p = std::pow(10.0, std::floor(std::log10(maximum)));
    // A maximum of 340 gives p = 100; 100 and 200 are too small, so the top is 500.
    for (double m : {1.0, 2.0, 5.0, 10.0})
        if (m * p >= maximum)
            return m * p;
    return 10 * p;
}

std::u16string Number(double value)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3g", value);
    return std::u16string(buf, buf + std::char_traits<char>::length(buf));
}

}  // namespace

void DrawRateGraph(Canvas& canvas, const CanvasRect& area, const GraphPoints& points, double divisor,
                   const std::u16string& unit)
{
    canvas.FillRect(area, kGraphBackground);
    canvas.SetFont({u"", 11, false});
    const int th = canvas.FontMetrics().height;
    const CanvasRect plot = GraphPlotRect(area, th);
    if (plot.IsEmpty())
        return;
    // An empty graph still gets a scale of one unit.
    const double top = NiceTop(std::max(points.Maximum(), divisor));
    constexpr int kLines = 4;
    for (int i = 0; i <= kLines; ++i) {
        const int y = plot.bottom - 1 - (plot.Height() - 1) * i / kLines;
        canvas.Line({plot.left, y}, {plot.right - 1, y}, kGraphGrid);
        const std::u16string text = Number(top * i / kLines / divisor) + u" " + unit;
        canvas.DrawText({area.left, y - th / 2, plot.left - 4, y + th / 2 + 1}, text, kGraphAxisText,
                        kTextRight | kTextVCenter);
    }
    canvas.FrameRect(plot, kGraphAxisText);
    const auto& p = points.Points();
    if (p.size() < 2)
        return;
    // One point per pixel column from the right edge leftwards.
    auto series = [&](bool second, uint32_t colour) {
        std::vector<CanvasPoint> line;
        // With 500 points and 300 columns the loop starts at index 200, and its first x is
        // plot.left.
        const size_t n = std::min<size_t>(p.size(), size_t(plot.Width()));
        for (size_t k = 0; k < n; ++k) {
            const auto& pt = p[p.size() - n + k];
            const double v = second ? pt.second : pt.first;
            const int x = plot.right - 1 - int(n - 1 - k);
            const int y = plot.bottom - 1 - int(std::lround(v / top * (plot.Height() - 1)));
            line.push_back({x, std::clamp(y, plot.top, plot.bottom - 1)});
        }
        canvas.Polyline(line, colour, 1);
    };
    canvas.SetClip(plot);
    // The second series goes first, so the first one stays on top where they coincide.
    series(true, kGraphUsed);
    series(false, kGraphTotal);
    canvas.ResetClip();
}

