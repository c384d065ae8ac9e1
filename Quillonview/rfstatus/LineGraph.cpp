/*
 * Holds the axes and lines of a graph and works out the pixels where their parts go. AddLine and
 * SetAxis store copies, so callers keep their own objects. AddLine also passes older versions of a
 * line down through numbered names, and AppendBandShape samples a shape at the ticks of the bottom
 * axis, which has to be set first. AxisStrokes sends the ticks of one axis through MapPoint and
 * needs both axes, because a stroke runs across the other one.
 */
#include "Quillonview/rfstatus/LineGraph.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ZqGraph {

// ---- axes --------------------------------------------------------------------------------------

void Axis::AutoRange(std::int32_t n)
{
    // With a minimum of 1 and a maximum of 500 the span is 499, its logarithm about 2.7, and the
    // axis ends at 1000. A span of zero or less has no usable logarithm and leaves the maximum
    // alone.
    if (scale == kLogarithmic) {
        const double span = maximum - minimum;
        if (span > 0)
            maximum = std::pow(10.0, std::ceil(std::log10(span)));
        return;
    }
    if (n <= 0)
        n = 1;
    // Whole numbers in 32 bits, as the ranges are; a maximum beyond them is kept as it is.
    if (!(std::fabs(maximum) < 2147483647.0 - n))
        return;
    // With n = 10 a maximum of 42.7 is cut to 42 and raised to 50. The check above leaves room to
    // add n - 1 without overflow, and its negated form also turns NaN away.
    const std::int32_t whole = static_cast<std::int32_t>(maximum);
    maximum = static_cast<double>(n * ((whole + n - 1) / n));
}

// ---- the graph ---------------------------------------------------------------------------------

LineGraph::LineGraph(const LineGraph& other) : showLegend(other.showLegend)
{
    *this = other;
    showLegend = other.showLegend;
}

LineGraph& LineGraph::operator=(const LineGraph& other)
{
    // Clearing the axes of the same graph would destroy the source before it was copied.
    if (this == &other)
        return *this;
    // Pointers obtained earlier from this graph's FindLine and GetAxis end with this assignment.
    axes.clear();
    for (const auto& [position, axis] : other.axes)
        axes[position] = std::make_unique<Axis>(*axis);
    lines.clear();
    for (const auto& line : other.lines)
        lines.push_back(std::make_unique<Line>(*line));
    return *this;
}

// The vector holds pointers, so the result survives the adding of other lines and lasts until its
// line is removed or the graph is assigned to.
Line* LineGraph::FindLine(std::u16string_view name)
{
    for (auto& line : lines)
        if (line->name == name)
            return line.get();
    return nullptr;
}

const Line* LineGraph::FindLine(std::u16string_view name) const
{
    return const_cast<LineGraph*>(this)->FindLine(name);
}

void LineGraph::RemoveLine(std::u16string_view name)
{
    // Erasing destroys the lines, so the argument must not be a view of the name of one of them.
    std::erase_if(lines, [&](const std::unique_ptr<Line>& line) { return line->name == name; });
}

namespace {

std::u16string HistoryName(const std::u16string& name, std::int32_t k)
{
    std::u16string text = name + u"_";
    for (char c : std::to_string(k))
        text += char16_t(c);
    return text;
}

}  // namespace

// With depth 2, NAME_0 first goes to NAME_1, then NAME to NAME_0, and last the new line takes over
// NAME. The other order would overwrite NAME_0 before it was passed on.
void LineGraph::AddLine(const Line& line, std::int32_t depth, std::uint32_t historyColor, std::int32_t historyWidth)
{
    const std::u16string name = line.name;
    // Each history line takes the data of the next newer one, oldest first.
    for (std::int32_t c = depth; c >= 1; --c) {
        const std::u16string newer = c == 1 ? name : HistoryName(name, c - 2);
        const std::u16string older = HistoryName(name, c - 1);
        Line* newerLine = FindLine(newer);
        if (newerLine == nullptr)
            continue;
        // The current line is recoloured here too, but it is replaced at the end, so only its
        // history copy keeps this look.
        newerLine->color = historyColor;
        newerLine->width = historyWidth;
        if (Line* olderLine = FindLine(older)) {
            *olderLine = *newerLine;
            // The assignment brought the newer name along; without this, two lines would answer to
            // it.
            olderLine->name = older;
        } else {
            Line copy = *newerLine;
            copy.name = older;
            copy.color = historyColor;
            copy.width = historyWidth;
            AddLine(copy, 0, historyColor, historyWidth);
        }
    }
    // Drops history left by a greater depth: going from 4 to 2 removes NAME_2 and NAME_3 and stops
    // at the missing NAME_4.
    for (std::int32_t k = depth;; ++k) {
        const std::u16string extra = HistoryName(name, k);
        if (FindLine(extra) == nullptr)
            break;
        RemoveLine(extra);
    }
    // Assigning in place keeps the line's position among the lines.
    if (Line* current = FindLine(name))
        *current = line;
    else
        lines.push_back(std::make_unique<Line>(line));
}

// Eleven ticks from -5 to 5 with centre 0, top 10, base 0, step 5 and width 4 give h = 2 and r =
// 2. The height climbs to 5 and 10 at indexes 2 and 3, stays there to index 7, and falls to 5 and
// 0 at indexes 8 and 9. Indexes count from the middle tick, so the centre is measured from there.
bool LineGraph::AppendBandShape(Line& line, double centre, double top, double base, double step, double width) const
{
    const Axis* axis = GetAxis(Axis::kBottom);
    if (axis == nullptr || axis->ticks.size() < 2 || step == 0)
        return false;
    const std::int64_t n = static_cast<std::int64_t>(axis->ticks.size());
    const std::int64_t g = n / 2;
    const std::int64_t o = n % 2;
    // The spacing of the first two ticks stands for all the others, so the ticks have to be evenly
    // spaced.
    const double l = std::trunc(axis->ticks[1].value - axis->ticks[0].value);
    if (l == 0 || !std::isfinite(l))
        return false;
    const double h = width / 2;
    const double r = std::fabs(top - base) / step * l;
    auto index = [](double v) {
        // Truncated toward zero, kept inside what an index can be.
        v = std::clamp(std::trunc(v), -1e15, 1e15);
        return static_cast<std::int64_t>(v);
    };
    const std::int64_t riseFrom = g + index((centre - h - r) / l);
    const std::int64_t riseTo = g + index((centre - h) / l);
    const std::int64_t fallFrom = o + g + index((centre + h) / l);
    const std::int64_t fallTo = o + g + index((centre + h + r) / l);
    double y = base;
    for (std::int64_t i = 0; i < n; ++i) {
        // The rise leaves out its first index and the fall its last, which makes the two slopes
        // mirror each other.
        if (riseFrom < i && i <= riseTo)
            y += step;
        else if (fallFrom <= i && i < fallTo)
            y -= step;
        line.points.emplace_back(axis->ticks[static_cast<std::size_t>(i)].value, y);
    }
    return true;
}

const Axis* LineGraph::GetAxis(std::int32_t position) const
{
    // The index operator would insert a null axis here, which operator= would then dereference.
    const auto it = axes.find(position);
    return it == axes.end() ? nullptr : it->second.get();
}

Axis* LineGraph::GetAxis(std::int32_t position)
{
    const auto it = axes.find(position);
    return it == axes.end() ? nullptr : it->second.get();
}

void LineGraph::SetAxis(const Axis& axis)
{
    axes[axis.position] = std::make_unique<Axis>(axis);
}

// ---- geometry ----------------------------------------------------------------------------------

namespace {

// How far along the axis the value lies (0 at the minimum, 1 at the maximum).
double Fraction(const Axis& axis, double v)
{
    if (axis.scale == Axis::kLogarithmic) {
        // On an axis from 1 to 1000 the value 10 lies a third of the way along. Zero gives an
        // infinite fraction, which MapPoint puts on the axis.
        const double span = std::fabs(std::log10(axis.maximum) - std::log10(axis.minimum));
        return std::fabs(std::log10(v) - std::log10(axis.minimum)) / span;
    }
    return (v - axis.minimum) / (axis.maximum - axis.minimum);
}

}  // namespace

GraphPoint MapPoint(const Axis& bottom, const Axis& left, const GraphRect& plot, double x, double y)
{
    const double fx = Fraction(bottom, x);
    const double fy = Fraction(left, y);
    // In double first: a value far outside the axis lands on the plot's edge, not in an
    // overflowed integer. A value that has no place at all (no span) goes to the axis.
    double px = std::isfinite(fx) ? plot.left + std::trunc((plot.right - plot.left) * fx) : plot.left;
    // Pixel rows grow downward, so a larger value is subtracted from the bottom edge.
    double py = std::isfinite(fy) ? plot.bottom - std::trunc((plot.bottom - plot.top) * fy) : plot.bottom;
    if (!(px >= plot.left && px < plot.right && py >= plot.top && py < plot.bottom)) {
        px = std::clamp<double>(px, plot.left, plot.right);
        py = std::clamp<double>(py, plot.top, plot.bottom);
    }
    return {static_cast<int>(px), static_cast<int>(py)};
}

std::vector<TickStroke> AxisStrokes(const LineGraph& graph, std::int32_t position, const GraphRect& plot)
{
    std::vector<TickStroke> strokes;
    const Axis* bottom = graph.GetAxis(Axis::kBottom);
    const Axis* left = graph.GetAxis(Axis::kLeft);
    if (bottom == nullptr || left == nullptr || (position != Axis::kBottom && position != Axis::kLeft))
        return strokes;
    const bool horizontal = position == Axis::kBottom;
    const Axis& axis = horizontal ? *bottom : *left;
    const Axis& other = horizontal ? *left : *bottom;
    std::int32_t minorCount = 0;
    strokes.reserve(axis.ticks.size());
    for (const AxisTick& tick : axis.ticks) {
        TickStroke s;
        s.tick = &tick;
        s.major = tick.major;
        // A minor tick ends where it starts, so it stays invisible unless the mark below moves its
        // end.
        const double farValue = tick.major ? other.maximum : other.minimum;
        s.from = horizontal ? MapPoint(*bottom, *left, plot, tick.value, other.minimum)
                            : MapPoint(*bottom, *left, plot, other.minimum, tick.value);
        s.to = horizontal ? MapPoint(*bottom, *left, plot, tick.value, farValue)
                          : MapPoint(*bottom, *left, plot, farValue, tick.value);
        s.dotted = tick.major && tick.value != axis.minimum && tick.value != axis.maximum;
        if (!tick.major) {
            // With an interval of 5 the 6th, 11th and 16th minor ticks get a mark. Major ticks
            // neither count nor restart the count.
            if (minorCount == axis.markInterval) {
                if (horizontal)
                    s.to.y -= 5;
                else
                    s.to.x += 5;
                minorCount = 1;
            } else {
                ++minorCount;
            }
        }
        // Has to follow the mark step, which can turn an empty stroke into a visible one.
        s.visible = !(s.from == s.to);
        strokes.push_back(s);
    }
    return strokes;
}

// For a width of 400 and index 2 the name starts at (280, 35) and the sample runs from 350 to 380
// at height 40.
LegendEntry LegendPlace(int clientWidth, std::size_t index)
{
    const int x0 = clientWidth - 120;
    const int y = 20 + 10 * static_cast<int>(index);
    return {{x0, y - 5}, {x0 + 70, y}, {x0 + 100, y}};
}

}  // namespace ZqGraph
