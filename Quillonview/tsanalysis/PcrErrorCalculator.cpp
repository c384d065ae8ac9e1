/*
 * Fits a straight line through recent pairs of packet index and PCR, and reports how far each new
 * PCR lies from it. Measure runs in three states: 0 takes the next pair as origin, 1 collects
 * until the threshold is reached, and 2 measures. Add maintains the cyclic window and the sums
 * from which Fit derives line and rate, so window and sums must always change together. Rebase
 * moves the origin forward to keep the numbers small.
 */
#include "Quillonview/tsanalysis/PcrErrorCalculator.h"

#include <cmath>

namespace {

constexpr double kTwoPow31 = 2147483648.0;
// Nanoseconds per 27 MHz tick.
constexpr double kNsPerTick = 1e9 / 27e6;

} // namespace

PcrErrorCalculator::PcrErrorCalculator() = default;

// With m_count at 0 the old triples no longer count, so the window array itself needs no clearing.
void PcrErrorCalculator::ClearSums()
{
    m_sumX = m_sumY = m_sumXX = m_sumXY = 0;
    m_sumResidual = 0;
    m_count = 0;
    m_next = 0;
    m_outliers = 0;
    m_intercept = m_slope = m_deviation = m_rate = 0;
}

void PcrErrorCalculator::ClearWindow()
{
    // The window memory is kept for the next start: it always has the same size.
    ClearSums();
}

bool PcrErrorCalculator::Measure(std::uint64_t x, std::uint64_t y, bool discontinuity, std::uint32_t rate188,
                                 std::int32_t& accuracy, double& offset)
{
    if (m_state == 0) {
        ClearSums();
        if (!m_window) {
            m_window.reset(new Triple[m_windowSize]);
        }
        m_state = 1;
        m_originX = m_originY = 0;
        m_lastX = x;
        m_lastY = y;
        // The pair goes in with its absolute values; Rebase then turns it into (0, 0) and moves
        // those values into the origin.
        Add(static_cast<double>(x), static_cast<double>(y));
        Rebase();
        return false;
    }
    // A PCR that goes backwards, wraps or is flagged restarts the fit.
    if (y < m_lastY || x < m_lastX || discontinuity) {
        // The PCR that causes the restart is itself dropped; the next one becomes the new origin.
        m_state = 0;
        return false;
    }
    m_lastX = x;
    m_lastY = y;
    const double dx = static_cast<double>(x - m_originX);
    const double dy = static_cast<double>(y - m_originY);

    if (m_state == 1) {
        Add(dx, dy);
        if (m_count >= m_threshold) {
            Fit();
            // Samples collected in state 1 carry residual 0, so the deviation is 0 here, which
            // switches the outlier test off at first.
            ComputeDeviation();
            m_state = 2;
        }
        return false;
    }

    // 2^31 ticks are about 79.5 s of PCR time. Beyond that the oldest sample becomes the origin;
    // if the window itself spans more, the fit starts over. Either way this PCR yields no
    // measurement.
    if (dx > kTwoPow31 || dy > kTwoPow31) {
        Add(dx, dy);
        if (!Rebase()) {
            m_state = 0;
        } else {
            Fit();
        }
        return false;
    }
    if (m_next % m_threshold == 0) {
        ComputeDeviation();
    }
    double residual = dy - (dx * m_slope + m_intercept);
    // An outlier is still reported, against the existing line, but kept out of the window so that
    // it cannot bend the fit. Only outliers in a row add up: with a window of 100, the eleventh
    // restarts the fit.
    if (std::fabs(residual) > 3 * m_deviation && m_deviation != 0) {
        ++m_outliers;
        if (m_outliers > m_windowSize / 10) {
            m_state = 0;
            return false;
        }
    } else {
        m_outliers = 0;
        Add(dx, dy);
        // Add has refitted the line with this sample included, so the residual is read back from
        // the slot just written. Adding m_windowSize keeps the unsigned index from going below 0.
        residual = m_window[(m_next + m_windowSize - 1) % m_windowSize].residual;
    }
    accuracy = static_cast<std::int32_t>(residual * kNsPerTick);
    // Deviation of the fitted rate in parts per million: 10001000 against 10000000 gives 100.
    offset = (rate188 != 0 && m_rate != 0) ? (m_rate - rate188) * 1e6 / rate188 : 0.0;
    return true;
}

void PcrErrorCalculator::Add(double x, double y)
{
    // In a full window the slot to be written still holds the oldest sample, which must leave the
    // sums before it is overwritten.
    if (m_count == m_windowSize) {
        const Triple& old = m_window[m_next];
        m_sumX -= old.x;
        m_sumY -= old.y;
        m_sumXX -= static_cast<long double>(old.x) * old.x;
        m_sumXY -= static_cast<long double>(old.x) * old.y;
        m_sumResidual -= old.residual;
    } else {
        ++m_count;
    }
    Triple& slot = m_window[m_next];
    slot.x = x;
    slot.y = y;
    slot.residual = 0;
    m_sumX += x;
    m_sumY += y;
    m_sumXX += static_cast<long double>(x) * x;
    m_sumXY += static_cast<long double>(x) * y;
    if (m_state == 2) {
        Fit();
        slot.residual = y - (x * m_slope + m_intercept);
        m_sumResidual += slot.residual;
    }
    m_next = (m_next + 1) % m_windowSize;
}

bool PcrErrorCalculator::Rebase()
{
    // The oldest sample becomes the origin: the first while the window is not full.
    const std::uint32_t oldest = (m_count == m_windowSize) ? m_next : 0;
    const double refX = m_window[oldest].x;
    const double refY = m_window[oldest].y;
    // All samples are checked before the first is changed, so a refusal leaves window, sums and
    // origin as they were.
    for (std::uint32_t i = 0; i < m_count; ++i) {
        if (m_window[i].x - refX > kTwoPow31 || m_window[i].y - refY > kTwoPow31) {
            return false;
        }
    }
    m_sumX = m_sumY = m_sumXX = m_sumXY = 0;
    for (std::uint32_t i = 0; i < m_count; ++i) {
        Triple& t = m_window[i];
        t.x -= refX;
        t.y -= refY;
        m_sumX += t.x;
        m_sumY += t.y;
        m_sumXX += static_cast<long double>(t.x) * t.x;
        m_sumXY += static_cast<long double>(t.x) * t.y;
    }
    m_originX += static_cast<std::uint64_t>(refX);
    m_originY += static_cast<std::uint64_t>(refY);
    return true;
}

void PcrErrorCalculator::Fit()
{
    const long double n = m_count;
    const long double denominator = n * m_sumXX - m_sumX * m_sumX;
    // A zero denominator means that all samples share one packet index, so no slope exists.
    if (m_count < 3 || m_count < m_threshold || denominator == 0) {
        m_slope = 0;
        m_intercept = 0;
        m_rate = 0;
        return;
    }
    // Least squares from the running sums. A slope of 2700 ticks is 100 microseconds per packet,
    // which makes the rate 15.04 Mbit/s.
    m_slope = static_cast<double>((n * m_sumXY - m_sumX * m_sumY) / denominator);
    m_intercept = static_cast<double>((m_sumY - static_cast<long double>(m_slope) * m_sumX) / n);
    // 1504 bits per 188-byte packet; the slope is in 27 MHz ticks per packet.
    m_rate = m_slope > 0 ? 1504.0 / (m_slope / 27e6) : 0.0;
}

// Sample standard deviation of the residuals as they were when each sample was added; later fits
// do not refresh them.
void PcrErrorCalculator::ComputeDeviation()
{
    if (m_count < 3 || m_count < m_threshold) {
        m_deviation = 0;
        return;
    }
    double mean = 0;
    for (std::uint32_t i = 0; i < m_count; ++i) {
        mean += m_window[i].residual;
    }
    mean /= m_count;
    double squares = 0;
    for (std::uint32_t i = 0; i < m_count; ++i) {
        const double d = m_window[i].residual - mean;
        squares += d * d;
    }
    m_deviation = std::sqrt(squares / (m_count - 1));
}
