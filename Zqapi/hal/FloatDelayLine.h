#pragma once
// A FIR delay line of float taps and the dot product that gives its output. The buffer holds twice
// the taps so that the window of the last n values is always contiguous: a push appends after the
// window, and when the window reaches the end of the buffer it is copied back to the start.

#include <cstddef>
#include <cstring>
#include <vector>

namespace Zqapi {

// Σ window[i] × coefficients[i] for i = 0 … n − 1. Uses the AVX2 kernel on a processor that has
// it, the plain form otherwise; both are exported so that tests can hold them against each other.
float DotProductF32(const float* window, int n, const float* coefficients) noexcept;
float DotProductF32Plain(const float* window, int n, const float* coefficients) noexcept;
float DotProductF32Avx2(const float* window, int n, const float* coefficients) noexcept;

// Push, Window and Output run once per sample and are always inlined, on raw pointers: the loops
// that call them are built optimised in every build, and an out-of-line copy of an inline function
// is whichever one the linker kept, in a debug build perhaps one compiled without optimisation
// (with the standard library's helpers beneath it), which costs more than the filter itself.
class FloatDelayLine {
public:
    FloatDelayLine() = default;
    FloatDelayLine(const FloatDelayLine&) = delete;
    FloatDelayLine& operator=(const FloatDelayLine&) = delete;

    // Sizes the buffer for n taps (zeroed), puts the window at its start and keeps the table (not
    // owned; it must outlive the line).
    void Init(int n, const float* coefficients);
    [[gnu::always_inline]] void Push(float value) noexcept
    {
        m_pValues[m_Start + m_Taps] = value;
        if (++m_Start == m_Taps) {
            std::memcpy(m_pValues, m_pValues + m_Taps, static_cast<std::size_t>(m_Taps) * sizeof(float));
            m_Start = 0;
        }
    }
    // The last n values pushed, oldest first.
    [[gnu::always_inline]] const float* Window() const noexcept { return m_pValues + m_Start; }
    // The filter output: the window against the coefficient table.
    [[gnu::always_inline]] float Output() const noexcept { return DotProductF32(Window(), m_Taps, m_pCoefficients); }
    // Zeroes the history and puts the window at the start.
    void Clear() noexcept;
    // Copies the window out, and back in (the line continues as if those values had been pushed).
    void SaveWindow(float* out) const noexcept;
    void RestoreWindow(const float* in) noexcept;
    int Taps() const noexcept { return m_Taps; }
    const float* Coefficients() const noexcept { return m_pCoefficients; }

private:
    std::vector<float> m_Buffer;
    float* m_pValues = nullptr;  // m_Buffer's values
    int m_Taps = 0;
    int m_Start = 0;
    const float* m_pCoefficients = nullptr;
};

}  // namespace Zqapi
