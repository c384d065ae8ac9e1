/*
 * Keeps a sliding window of bit-rate samples and picks the graph's full scale from the largest
 * rate in it. AddSample first lets the new rate raise the scale, then drops the oldest sample if
 * the window is full, which may lower the scale again, and finally tells the window whether one
 * segment is enough. The free functions at the end work out the scale's divisions and labels and
 * share no state with the class.
 */
#include "Quillonview/app/BitrateGraphState.h"

#include "Quillonview/foundation/TempString.h"

#include <algorithm>
#include <cmath>

namespace {

int GraphRound(double x)
{
    return int(std::lround(x));
}

}  // namespace

BitrateGraphState::BitrateGraphState()
{
    // The zero sample gives the first real one a predecessor, from which its segment can be drawn.
    m_samples.push_back({0, 0});
}

// The factors are chosen once from the starting scale and hold for the whole walk. The gap between
// them keeps the scale steady: at 10 Mbit/s a rate of 9.6 exceeds 9.5 and moves it to 20, but it
// returns to 10 only when the rate is below 7.
double BitrateGraphState::AdjustedScale(double fullScale, double x)
{
    double up = 0.90, down = 0.16;
    if (fullScale >= 20'000'000 && x >= 5'000'000) {
        up = 0.95;
        down = 0.35;
    } else if (fullScale > 5'000'000 && x >= 1'000'000) {
        up = 0.95;
        down = 0.15;
    }
    double f = fullScale;
    if (x > f * up) {
        while (x > f * up) {
            if (f >= 50'000'000)
                f += 50'000'000;
            else if (f == 40'000'000)
                f = 50'000'000;
            else if (f == 30'000'000)
                f = 40'000'000;
            else if (f == 25'000'000)
                f = 30'000'000;
            else if (f == 20'000'000)
                f = 25'000'000;
            else if (f == 10'000'000)
                f = 20'000'000;
            else if (f == 5'000'000)
                f = 10'000'000;
            else {
                f = 5'000'000;
                break;
            }
        }
    } else if (x < f * down) {
        while (f * down > x) {
            // Strictly greater, unlike the climb: 100 Mbit/s drops to 50, but 50 itself must go on
            // to 40 and not to 0.
            if (f > 50'000'000)
                f -= 50'000'000;
            else if (f == 50'000'000)
                f = 40'000'000;
            else if (f == 40'000'000)
                f = 30'000'000;
            else if (f == 30'000'000)
                f = 25'000'000;
            else if (f == 25'000'000)
                f = 20'000'000;
            else if (f == 20'000'000)
                f = 10'000'000;
            else if (f == 10'000'000)
                f = 5'000'000;
            else {
                f = 1'000'000;
                // Needed to end the loop: for a rate of 0 its condition stays true at every
                // positive scale.
                break;
            }
        }
    }
    return f;
}

bool BitrateGraphState::AdjustTo(double x)
{
    const double f = AdjustedScale(m_fullScale, x);
    if (f == m_fullScale)
        return false;
    m_fullScale = f;
    return true;
}

BitrateGraphState::Redraw BitrateGraphState::AddSample(double rate, double used)
{
    m_largest = std::max(m_largest, rate);
    bool replay = AdjustTo(m_largest);
    if (m_samples.size() >= kMaxSamples) {
        // The oldest sample leaves. When it held the largest rate, the largest is sought again
        // among the samples that stay and the new one (leaving the new one out could put the
        // scale below the sample just drawn).
        const bool stillHeld = std::any_of(m_samples.begin() + 1, m_samples.end(),
                                           [&](const Sample& s) { return s.rate == m_largest; }) ||
                               rate == m_largest;
        // Example: 12 Mbit/s leaves while the rest and the new sample are at most 2. The largest
        // becomes 2, the scale falls from 20 to 10, and a replay is due.
        if (!stillHeld) {
            double largest = rate;
            for (auto it = m_samples.begin() + 1; it != m_samples.end(); ++it)
                largest = std::max(largest, it->rate);
            m_largest = largest;
            replay |= AdjustTo(m_largest);
        }
        m_samples.pop_front();
    }
    m_samples.push_back({rate, used});
    m_tooltip = std::u16string(TempString(u"Rate: %3.2f Mbps / Used: %3.2f Mbps", rate / 1'000'000.0, used / 1'000'000.0).view());
    return replay ? Redraw::Replay : Redraw::Segment;
}

// As the scale stays, the next AddSample adjusts it and asks for a replay if it moves.
void BitrateGraphState::Reset()
{
    m_samples.assign(1, Sample{0, 0});
    m_largest = 0;
    m_tooltip.clear();
}

GraphDivisions GraphDivisionsFor(int frameHeight, float scale)
{
    const int t = std::max(1, GraphRound(16.0 * scale));
    GraphDivisions d;
    // At scale 1, t is 16: a height of 176 gives 10 divisions (176 / 11 = 16), 100 gives 5 (100 /
    // 6 = 16) and 95 gives 2 (95 / 6 = 15).
    d.count = frameHeight / 11 >= t ? 10 : frameHeight / 6 < t ? 2 : 5;
    d.height = double(frameHeight) / double(d.count + 1);
    return d;
}

std::u16string BitrateScaleLabel(double fullScale, int divisions, int i)
{
    // For 10 Mbit/s in 5 divisions, i = 2 gives "4.0Mbps"; fullScale being a double, no fraction
    // is lost.
    return std::u16string(TempString(u"%.01fMbps", fullScale / divisions * i / 1'000'000.0).view());
}
