#pragma once
// The drawings of the trace bar's three graphs, made on a Canvas so that they render the same on
// a window and into an image: the bit-rate graph (total rate and the rate without null packets)
// and the MER graph.
//
// These are plain drawings: a scale and the points.

#include "platform/gui/Canvas.h"

#include <cstdint>
#include <deque>
#include <string>
#include <utility>

// Colours of the graphs (COLORREF).
inline constexpr uint32_t kGraphBackground = 0xFFFFFF;
inline constexpr uint32_t kGraphGrid = 0xDDDDDD;
inline constexpr uint32_t kGraphAxisText = 0x606060;
inline constexpr uint32_t kGraphTotal = 0xA06000;   // the blue of the trees' values
inline constexpr uint32_t kGraphUsed = 0x00A000;

// The points of a rate graph, oldest first; at most `capacity` are kept.
class GraphPoints {
public:
    explicit GraphPoints(size_t capacity) : m_capacity(capacity) {}
    void Add(double first, double second);
    void Clear() { m_points.clear(); }
    const std::deque<std::pair<double, double>>& Points() const { return m_points; }
    double Maximum() const;

private:
    size_t m_capacity;
    std::deque<std::pair<double, double>> m_points;
};

// The plot rectangle inside `area` (room for the scale text on the left and below).
Platform::CanvasRect GraphPlotRect(const Platform::CanvasRect& area, int textHeight);

// A rate graph: background, horizontal grid lines with their scale texts (value / divisor and
// the unit), the second series and then the first as lines, newest point at the right edge.
void DrawRateGraph(Platform::Canvas& canvas, const Platform::CanvasRect& area, const GraphPoints& points,
                   double divisor, const std::u16string& unit);

