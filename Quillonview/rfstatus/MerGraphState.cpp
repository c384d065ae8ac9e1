/*
 * Keeps a bounded history of sample pairs and fits a stepped scale to the largest first value in
 * it. AddSample drives the rest: it clips both values, raises the running maximum, lets Rescale
 * follow it, and searches the history again once an old sample drops out. The second value is
 * stored but has no effect on the scale.
 */
#include "Quillonview/rfstatus/MerGraphState.h"

#include "Quillonview/foundation/WideFormat.h"

#include <algorithm>
#include <cmath>

MerGraphState::MerGraphState()
{
    m_samples.emplace_back(0.0, 0.0);
}

double MerGraphState::Clip(double value)
{
    // Clamping would let NaN through, and it would then spoil the comparisons that follow.
    if (std::isnan(value))
        return 0.0;
    return std::clamp(value, -kSampleLimit, kSampleLimit);
}

// The scale stays put while the value lies between the two bounds, so small changes cause no
// redraw. From 50, a value of 48 exceeds 47.5 and gives 100; a value of 10 is below 17.5 and steps
// through 40 and 30 to 25.
bool MerGraphState::Rescale(double value)
{
    const double x = Clip(value);
    double m = m_scaleMaximum;
    double up = 0.9;
    double down = 0.16;
    if (m >= 20 && x >= 5) {
        up = 0.95;
        down = 0.35;
    } else if (m > 5 && x >= 1) {
        up = 0.95;
        down = 0.15;
    }
    if (x > m * up) {
        while (m * up < x) {
            // The steps are whole numbers that a double holds exactly, so comparing with == works.
            if (m >= 50)
                m += 50;
            else if (m == 40)
                m = 50;
            else if (m == 30)
                m = 40;
            else if (m == 25)
                m = 30;
            else if (m == 20)
                m = 25;
            else if (m == 10)
                m = 20;
            else if (m == 5)
                m = 10;
            else {
                m = 5;
                break;
            }
        }
    } else if (x < m * down) {
        while (m * down > x) {
            if (m > 50)
                m -= 50;
            else if (m == 50)
                m = 40;
            else if (m == 40)
                m = 30;
            else if (m == 30)
                m = 25;
            else if (m == 25)
                m = 20;
            else if (m == 20)
                m = 10;
            else if (m == 10)
                m = 5;
            else {
                m = 1;
                // Zero or a negative value never reaches the lower bound, so the loop has to end
                // at the smallest scale.
                break;
            }
        }
    }
    if (m == m_scaleMaximum)
        return false;
    m_scaleMaximum = m;
    return true;
}

int MerGraphState::AddSample(double firstValue, double secondValue)
{
    const double first = Clip(firstValue);
    const double second = Clip(secondValue);
    int redraws = 0;
    m_runningMaximum = std::max(m_runningMaximum, first);
    redraws += Rescale(m_runningMaximum) ? 1 : 0;
    m_samples.emplace_back(first, second);
    if (m_samples.size() > kMaxSamples) {
        m_samples.pop_front();
        double largest = 0;
        for (const Sample& s : m_samples)
            largest = std::max(largest, s.first);
        // A difference means that the dropped sample alone held the maximum.
        if (largest != m_runningMaximum) {
            m_runningMaximum = largest;
            redraws += Rescale(largest) ? 1 : 0;
        }
    }
    m_tooltip = TooltipText(first);
    return redraws;
}

void MerGraphState::Reset()
{
    // The tooltip keeps its text until the next sample.
    m_samples.clear();
    m_samples.emplace_back(0.0, 0.0);
    m_runningMaximum = 0;
}

MerGraphState::Sample MerGraphState::Newest() const
{
    return m_samples.empty() ? Sample{0.0, 0.0} : m_samples.back();
}

int MerGraphState::Divisions(int graphHeight, int labelHeight)
{
    if (labelHeight <= 0)
        labelHeight = 1;
    // Dividing by 11 and not 10 leaves room for one more label than there are divisions: labels 10
    // high need a height of 110.
    if (graphHeight / 11 >= labelHeight)
        return 10;
    if (graphHeight / 6 >= labelHeight)
        return 5;
    return 2;
}

std::u16string MerGraphState::ScaleLabel(double scaleMaximum, int divisions, int i)
{
    return FormatWide(u"%.01f dB", scaleMaximum / divisions * i);
}

std::u16string MerGraphState::TooltipText(double value)
{
    return FormatWide(u"Mer: %3.2f dB", value);
}
