#pragma once
// The values behind the PCR view's three graphs, without drawing: the histogram's bins and
// densities, the bar list of the most recent second, the texts of the axes and the pixel span
// of a bar. The graphs and the view draw what these give.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

// One bar of the accuracy bar graph: its time in ms after the oldest bar shown, and its value.
struct PcrBarSample {
    std::int32_t x = 0;
    std::int32_t value = 0;
    // The sample begins a new run of the clock: the graph marks it over the whole plot height.
    bool runStart = false;
    bool operator==(const PcrBarSample&) const = default;
};

// The bars of the most recent second: the newest samples whose intervals sum to 1000 ms at most,
// oldest first, each at the sum of the intervals after the first. Empty with fewer than two
// samples. The lists run in step: accuracy in ns, interval in ms, and (when given) the samples
// that begin a new run.
std::vector<PcrBarSample> BuildPcrBars(const std::deque<std::int32_t>& accuracy,
                                       const std::deque<std::int32_t>& interval,
                                       const std::deque<bool>* runStarts = nullptr);

class PcrHistogram {
public:
    struct Bin {
        std::int32_t count = 0;
        double density = 0;
    };
    // The largest bin count the histogram accepts; more is taken as this.
    static constexpr std::int32_t kMaxBinCount = 10000;

    PcrHistogram();

    // The range and the number of intervals (binCount + 1 bins, one centred on each tick); the
    // samples are binned again.
    void SetRange(std::int32_t minimum, std::int32_t maximum, std::int32_t binCount);
    void SetSamples(const std::vector<std::int32_t>& samples);
    template <class List>
    void SetSamples(const List& samples)
    {
        SetSamples(std::vector<std::int32_t>(samples.begin(), samples.end()));
    }

    // The bin a value falls in (clamped to the range first).
    std::int32_t BinOf(std::int32_t value) const;

    std::int32_t MinValue() const { return m_minValue; }
    std::int32_t MaxValue() const { return m_maxValue; }
    std::int32_t BinCount() const { return m_binCount; }
    // The value width of a bin: the range over the bin count, at least 1.
    std::int32_t BinWidth() const { return m_binWidth; }
    const std::vector<Bin>& Bins() const { return m_bins; }
    const std::vector<std::int32_t>& Samples() const { return m_samples; }
    double MaxDensity() const { return m_maxDensity; }

private:
    void Rebin();

    std::int32_t m_minValue = 0;
    std::int32_t m_maxValue = 0;
    std::int32_t m_binCount = 0;
    std::int32_t m_binWidth = 1;
    std::vector<Bin> m_bins;
    std::vector<std::int32_t> m_samples;
    double m_maxDensity = 0;
};

namespace PcrGraphText {
// A y label of the bar graph ("-100") and an x label of either graph ("200").
std::u16string Integer(std::int32_t value);
// A density label of the histograms: two decimals when the step is below 0.1, else one.
std::u16string Density(double value, double step);
}  // namespace PcrGraphText

struct PcrSpan {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool Empty() const { return right <= left || bottom <= top; }
    bool operator==(const PcrSpan&) const = default;
};

// The pixels of one bar of the bar graph: centred on its x, `halfWidth` to each side, from the
// zero line in the middle of the plot up (or down) by its value; cut at the plot. Empty for a
// bar at x = 0 or at or beyond xMax.
PcrSpan PcrBarSpan(const PcrBarSample& bar, const PcrSpan& plot, double xScale, double yScale, std::int32_t xMax,
                   int halfWidth);
// The pixels of bin k of a histogram: `spacing` wide centred on its tick, cut at the plot and
// narrowed by `inset` on each side; as high as its density on a scale of yStep a tenth.
PcrSpan PcrHistogramBinSpan(std::size_t k, double density, const PcrSpan& plot, int spacing, double yStep, int inset);
