#pragma once
// What the MER graph keeps and decides without drawing: the history of samples (at most 256,
// oldest first), the running maximum of the first values and the dB scale that follows it in
// fixed steps, the scale's divisions and labels, and the tooltip text.

#include <cstdint>
#include <deque>
#include <string>
#include <utility>

class MerGraphState {
public:
    static constexpr std::size_t kMaxSamples = 256;
    // Samples beyond this many dB either way are taken as this many: no receiver measures more,
    // and the scale's steps of 50 dB must end (a non-finite value would never be reached).
    static constexpr double kSampleLimit = 1000.0;
    using Sample = std::pair<double, double>;

    MerGraphState();

    // Adjusts the scale maximum to the value (clipped); true when it changed (the graph is
    // redrawn).
    bool Rescale(double value);
    // Adds a sample, each value clipped: the running maximum and the scale follow it; when the
    // history overflows, the oldest sample goes and the scale is fitted to what is left. Returns
    // how many times the scale changed (each change redraws the whole graph).
    int AddSample(double first, double second);
    // A value within -kSampleLimit to kSampleLimit; not a number counts as 0 (no signal).
    static double Clip(double value);
    // The history becomes the single sample (0, 0) and the running maximum 0; the scale stays.
    void Reset();

    double ScaleMaximum() const { return m_scaleMaximum; }
    double RunningMaximum() const { return m_runningMaximum; }
    const std::deque<Sample>& Samples() const { return m_samples; }
    // The newest sample, (0, 0) with none.
    Sample Newest() const;
    // The tooltip of the last sample added ("Mer: 27.35 dB"), empty before the first.
    const std::u16string& Tooltip() const { return m_tooltip; }

    // Scale divisions for a graph of that height with labels `labelHeight` high: 10, 5 or 2.
    static int Divisions(int graphHeight, int labelHeight);
    // The label of division i (1 to divisions) of a scale ("25.0 dB").
    static std::u16string ScaleLabel(double scaleMaximum, int divisions, int i);
    static std::u16string TooltipText(double value);

private:
    std::deque<Sample> m_samples;
    double m_scaleMaximum = 50.0;
    double m_runningMaximum = 0;
    std::u16string m_tooltip;
};
