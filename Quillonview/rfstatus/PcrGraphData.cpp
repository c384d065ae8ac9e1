/*
 * Turns PCR accuracy and interval samples into the numbers the graphs draw. The bar path picks the
 * newest samples that fit in a second, and PcrBarSpan maps each to pixels around a middle zero
 * line. The histogram path keeps a copy of its samples, so a change of range or of samples counts
 * the bins afresh, and PcrHistogramBinSpan maps a density to a column. Both span functions return
 * an empty span where nothing is to be drawn.
 */
#include "Quillonview/rfstatus/PcrGraphData.h"

#include "Quillonview/foundation/WideFormat.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

// ---- bars --------------------------------------------------------------------------------------

std::vector<PcrBarSample> BuildPcrBars(const std::deque<std::int32_t>& accuracy,
                                       const std::deque<std::int32_t>& interval,
                                       const std::deque<bool>* runStarts)
{
    std::vector<PcrBarSample> bars;
    const std::size_t n = std::min(accuracy.size(), interval.size());
    if (accuracy.size() <= 1 || n == 0)
        return bars;
    // From the newest backwards, while the intervals sum to a second at most.
    std::int64_t sum = 0;
    std::size_t first = n;
    while (first > 0) {
        // The intervals 400, 300, 500 give 500, then 800, then 1200, which stops the walk: the
        // last two samples stay, at x 0 and 500. A newest interval above 1000 leaves no bars at
        // all.
        const std::int64_t next = sum + interval[first - 1];
        if (next > 1000)
            break;
        sum = next;
        --first;
    }
    bars.reserve(n - first);
    std::int32_t x = 0;
    for (std::size_t i = first; i < n; ++i) {
        // The oldest bar is the origin: its own interval lies before it, so it counts in the sum
        // but not in x.
        if (i != first)
            x += interval[i];
        bars.push_back({x, accuracy[i], runStarts != nullptr && i < runStarts->size() && (*runStarts)[i]});
    }
    return bars;
}

// ---- histogram ---------------------------------------------------------------------------------

PcrHistogram::PcrHistogram()
{
    SetRange(-100, 100, 10);
}

void PcrHistogram::SetRange(std::int32_t minimum, std::int32_t maximum, std::int32_t binCount)
{
    // 64-bit sums keep extreme limits from overflowing. The range -100 to 100 gives 200, so 10
    // intervals are 20 wide.
    const std::int64_t width = (minimum < 0 && maximum > 0)
                                   ? std::int64_t(std::llabs(minimum)) + maximum
                                   : std::int64_t(std::llabs(maximum)) - std::llabs(minimum);
    m_minValue = minimum;
    m_maxValue = maximum;
    m_binCount = std::clamp(binCount, 1, kMaxBinCount);
    // A range narrower than the bin count would give bins of no width (and a division by zero
    // when binning): a bin is at least one unit wide.
    m_binWidth = static_cast<std::int32_t>(std::clamp<std::int64_t>(width / m_binCount, 1, INT32_MAX));
    Rebin();
}

void PcrHistogram::SetSamples(const std::vector<std::int32_t>& samples)
{
    m_samples = samples;
    Rebin();
}

std::int32_t PcrHistogram::BinOf(std::int32_t value) const
{
    const std::int64_t low = std::min(m_minValue, m_maxValue);
    const std::int64_t high = std::max(m_minValue, m_maxValue);
    const std::int64_t v = std::clamp<std::int64_t>(value, low, high);
    // Half a width is added so that a value goes to its nearest tick: with -100 to 100 and width
    // 20, 7 gives 117 / 20 = 5 (the tick at 0) and 10 gives 120 / 20 = 6 (the tick at 20).
    const std::int64_t bin = (v - m_minValue + m_binWidth / 2) / m_binWidth;
    // A range that the bins do not divide evenly leaves its top beyond the last tick: it goes
    // to the last bin.
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(bin, 0, m_binCount));
}

void PcrHistogram::Rebin()
{
    m_bins.assign(static_cast<std::size_t>(m_binCount) + 1, Bin{});
    m_maxDensity = 0;
    for (std::int32_t v : m_samples)
        ++m_bins[static_cast<std::size_t>(BinOf(v))].count;
    const double n = static_cast<double>(m_samples.size());
    for (Bin& bin : m_bins) {
        // A density is the bin's share of the samples; with no samples it stays 0 instead of
        // dividing by zero.
        bin.density = n == 0 ? 0.0 : bin.count / n;
        m_maxDensity = std::max(m_maxDensity, bin.density);
    }
}

// ---- texts -------------------------------------------------------------------------------------

namespace PcrGraphText {

std::u16string Integer(std::int32_t value)
{
    return FormatWide(u"%d", value);
}

std::u16string Density(double value, double step)
{
    return FormatWide(step < 0.1 ? u"%.2f" : u"%.1f", value);
}

}  // namespace PcrGraphText

// ---- spans -------------------------------------------------------------------------------------

namespace {

int Truncated(double v)
{
    // Kept inside what a pixel position can be before it is cut to the plot.
    return static_cast<int>(std::clamp(std::trunc(v), -1e8, 1e8));
}

}  // namespace

PcrSpan PcrBarSpan(const PcrBarSample& bar, const PcrSpan& plot, double xScale, double yScale, std::int32_t xMax,
                   int halfWidth)
{
    if (bar.x == 0 || bar.x >= xMax)
        return {};
    const int zero = plot.top + (plot.bottom - plot.top) / 2;
    // With a plot from 0 to 200 and a yScale of 0.5, a value of 60 spans 70 to 100 and -60 spans
    // 100 to 130; a value of 0 has no height and gives the empty span.
    const int h = Truncated(bar.value * yScale);
    const int px = Truncated(bar.x * xScale + plot.left);
    PcrSpan span;
    span.left = std::max(px - halfWidth, plot.left);
    span.right = std::min(px + halfWidth, plot.right);
    if (bar.value >= 0) {
        span.top = zero - h;
        span.bottom = zero;
    } else {
        span.top = zero;
        span.bottom = zero + std::abs(h);
    }
    span.top = std::max(span.top, plot.top);
    span.bottom = std::min(span.bottom, plot.bottom);
    if (span.Empty())
        return {};
    return span;
}

PcrSpan PcrHistogramBinSpan(std::size_t k, double density, const PcrSpan& plot, int spacing, double yStep, int inset)
{
    const int centre = plot.left + static_cast<int>(k) * spacing;
    PcrSpan span;
    span.left = std::max(centre - spacing / 2, plot.left) + inset;
    span.right = std::min(centre + spacing / 2, plot.right) - inset;
    span.bottom = plot.bottom;
    // A density of ten steps fills the plot: 0.5 does so at a yStep of 0.05. A step of zero or
    // less gives no height, hence an empty span.
    const double height = yStep > 0 ? (plot.bottom - plot.top) * density * 0.1 / yStep : 0.0;
    span.top = std::max(plot.bottom - Truncated(height), plot.top);
    if (span.Empty())
        return {};
    return span;
}
