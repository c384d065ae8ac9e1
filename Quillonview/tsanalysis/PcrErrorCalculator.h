#pragma once

#include <cstdint>
#include <memory>

// Fits a straight line through the latest PCRs against their packet positions and reports how far
// each new PCR lies from it (the PCR accuracy), with the PCR-derived transport rate and the clock's
// frequency offset. Running sums keep each fit O(1) per PCR.
class PcrErrorCalculator {
public:
    static constexpr std::uint32_t kDefaultWindow = 50;
    static constexpr std::uint32_t kDefaultThreshold = 25;

    PcrErrorCalculator();
    PcrErrorCalculator(const PcrErrorCalculator&) = delete;
    PcrErrorCalculator& operator=(const PcrErrorCalculator&) = delete;
    virtual ~PcrErrorCalculator() = default;

    // x: packet index of the PCR, y: the PCR in 27 MHz units. True when a measurement was made:
    // accuracy in ns, frequency offset in ppm against rate188.
    bool Measure(std::uint64_t x, std::uint64_t y, bool discontinuity, std::uint32_t rate188,
                 std::int32_t& accuracy, double& offset);
    // Clears the window and the sums; the state is left as it is.
    void ClearWindow();

    // 0 start, 1 collecting, 2 measuring.
    int GetState() const { return m_state; }
    double GetSlope() const { return m_slope; }
    double GetIntercept() const { return m_intercept; }
    double GetDeviation() const { return m_deviation; }
    // bit/s, from the fitted slope.
    double GetRate() const { return m_rate; }
    std::uint32_t GetSampleCount() const { return m_count; }

private:
    struct Triple {
        double x;
        double y;
        double residual;
    };

    void ClearSums();
    void Add(double x, double y);
    bool Rebase();
    void Fit();
    void ComputeDeviation();

    int m_state = 0;
    std::uint64_t m_originX = 0;
    std::uint64_t m_lastX = 0;
    std::uint64_t m_originY = 0;
    std::uint64_t m_lastY = 0;
    std::uint32_t m_windowSize = kDefaultWindow;
    std::uint32_t m_threshold = kDefaultThreshold;
    std::uint32_t m_count = 0;
    std::uint32_t m_outliers = 0;
    std::uint32_t m_next = 0;
    std::unique_ptr<Triple[]> m_window;
    // Sums in extended precision: x*y reaches 2^62 and the fit subtracts nearly equal products.
    long double m_sumX = 0;
    long double m_sumY = 0;
    long double m_sumXX = 0;
    long double m_sumXY = 0;
    double m_sumResidual = 0;
    double m_intercept = 0;
    double m_slope = 0;
    double m_deviation = 0;
    double m_rate = 0;
};
