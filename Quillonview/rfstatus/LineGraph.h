#pragma once
// The data of an x/y line graph (axes with ticks and labels, named lines of points) and the
// geometry its control draws with: where a value lands in the plot, which tick strokes are drawn
// solid, dotted or not at all, and where the legend goes. Nothing here draws.

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ZqGraph {

struct AxisTick {
    // A major tick draws a grid line across the plot; a minor one at most a short mark.
    bool major = false;
    // Position on the axis, in axis units.
    double value = 0;
    std::u16string label;
    // The label is written (the owner sets it when the label is not empty).
    bool showLabel = false;
};

struct Axis {
    static constexpr std::int32_t kBottom = 0;
    static constexpr std::int32_t kLeft = 2;
    static constexpr std::int32_t kLogarithmic = 1;

    // 0 the horizontal axis at the bottom, 2 the vertical one at the left.
    std::int32_t position = kBottom;
    // 1 logarithmic (base 10), anything else linear.
    std::int32_t scale = 0;
    double minimum = 0;
    double maximum = 0;
    // In ascending value order.
    std::vector<AxisTick> ticks;
    // Every markInterval-th minor tick (after the first interval) gets a 5-pixel mark.
    std::int32_t markInterval = 0;
    // False: the graph control widens the maximum once (AutoRange) and sets this.
    bool rangeFixed = false;

    // A logarithmic axis ends at the next power of ten above its span; a linear one at a
    // multiple of n (n = 1: the integer part of its maximum).
    void AutoRange(std::int32_t n);
};

class Line {
public:
    virtual ~Line() = default;

    std::u16string name;
    std::uint32_t color = 0;   // COLORREF
    std::int32_t width = 1;    // pixels
    // On, off, on, off in tenths of a millimetre; a zero first length draws the line solid.
    std::array<std::int32_t, 4> pattern{};
    // Asks for the top and right axes (drawn against the bottom and left ones here).
    bool secondary = false;
    std::vector<std::pair<double, double>> points;
};

class LineGraph {
public:
    LineGraph() = default;
    LineGraph(const LineGraph& other);
    // Copies the axes and lines of the other graph; the legend flag stays.
    LineGraph& operator=(const LineGraph& other);
    virtual ~LineGraph() = default;

    // The first line of that name, or null.
    Line* FindLine(std::u16string_view name);
    const Line* FindLine(std::u16string_view name) const;
    // Removes every line of that name.
    void RemoveLine(std::u16string_view name);
    // Adds or replaces the line named as `line` and keeps `depth` older versions of it as
    // history lines NAME_0 (newest) to NAME_{depth-1}, drawn in the history colour and width.
    void AddLine(const Line& line, std::int32_t depth, std::uint32_t historyColor, std::int32_t historyWidth);
    // Appends a band shape sampled at the ticks of the bottom axis: a base at `base`, a rise
    // of `step` a tick over the slope width to `top`, a flat top `width` wide centred on
    // `centre`, and a fall back. False (nothing appended) without a bottom axis of two ticks
    // at least one whole unit apart.
    bool AppendBandShape(Line& line, double centre, double top, double base, double step, double width) const;

    const Axis* GetAxis(std::int32_t position) const;
    Axis* GetAxis(std::int32_t position);
    // Sets (replacing) the axis at its position.
    void SetAxis(const Axis& axis);

    std::vector<std::unique_ptr<Line>> lines;
    // At most one per position, in position order.
    std::map<std::int32_t, std::unique_ptr<Axis>> axes;
    bool showLegend = true;
};

// ---- geometry of the control -------------------------------------------------------------------

struct GraphRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const GraphRect&) const = default;
};

struct GraphPoint {
    int x = 0;
    int y = 0;
    bool operator==(const GraphPoint&) const = default;
};

// The pixel of (x, y) on the plot with those bottom and left axes; a point outside the plot is
// put on its edge (both edges included).
GraphPoint MapPoint(const Axis& bottom, const Axis& left, const GraphRect& plot, double x, double y);

// One tick of an axis as the control draws it.
struct TickStroke {
    GraphPoint from;       // on the axis
    GraphPoint to;         // across the plot (major), the mark's end, or `from` (nothing drawn)
    bool dotted = false;   // inner major ticks; the outer ones and the marks are solid
    bool visible = false;  // a line of at least one pixel
    bool major = false;
    const AxisTick* tick = nullptr;
};

// The strokes of the ticks of the axis at `position` (0 or 2) of a graph with both axes.
std::vector<TickStroke> AxisStrokes(const LineGraph& graph, std::int32_t position, const GraphRect& plot);

// Where the legend entry of the index-th line goes in a client area of that width.
struct LegendEntry {
    GraphPoint text;       // top-left corner of the name
    GraphPoint sampleFrom;
    GraphPoint sampleTo;
};
LegendEntry LegendPlace(int clientWidth, std::size_t index);

}  // namespace ZqGraph
