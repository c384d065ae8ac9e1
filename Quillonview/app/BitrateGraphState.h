#pragma once
// What the trace bar's bit-rate graph holds and decides, apart from its window: the last 256
// samples of the transport rate and of the rate used by packets other than null packets, the
// largest rate among them, the full scale that follows that rate on a fixed ladder
// (1, 5, 10, 20, 25, 30, 40, 50, 100, 150, ... Mbit/s), and the geometry of the scale.

#include <cstdint>
#include <deque>
#include <string>

class BitrateGraphState {
public:
    static constexpr std::size_t kMaxSamples = 256;
    static constexpr double kInitialFullScale = 10'000'000.0;

    struct Sample {
        double rate = 0;   // bit/s
        double used = 0;   // bit/s
        bool operator==(const Sample&) const = default;
    };

    // What the window must draw after a sample was added.
    enum class Redraw {
        Segment,   // scroll and draw one segment from the previous sample to the new one
        Replay,    // the full scale changed: draw every held sample again
    };

    BitrateGraphState();

    // One sample a second, in bit/s.
    Redraw AddSample(double rate, double used);
    // Back to the single sample {0, 0} and a largest rate of 0; the scale stays.
    void Reset();

    double FullScale() const { return m_fullScale; }
    double LargestRate() const { return m_largest; }
    const std::deque<Sample>& Samples() const { return m_samples; }
    // "Rate: %3.2f Mbps / Used: %3.2f Mbps" of the newest sample; empty before the first one.
    const std::u16string& Tooltip() const { return m_tooltip; }

    // The full scale after adjusting `fullScale` to the value `x` (bit/s).
    static double AdjustedScale(double fullScale, double x);

private:
    bool AdjustTo(double x);

    double m_fullScale = kInitialFullScale;
    double m_largest = 0;
    std::deque<Sample> m_samples;
    std::u16string m_tooltip;
};

// The scale's divisions for a plot frame `frameHeight` pixels high at the display scale: 10 when
// each of 11 parts keeps 16 scaled pixels, 2 when 6 parts would not, else 5.
struct GraphDivisions {
    int count = 2;
    double height = 0;   // frameHeight / (count + 1)
};
GraphDivisions GraphDivisionsFor(int frameHeight, float scale);

// The label of division i of n at the full scale: "%.01fMbps".
std::u16string BitrateScaleLabel(double fullScale, int divisions, int i);
