#include "Zqapi/hal/FloatDelayLine.h"

#include "Zqapi/public/CpuFeatures.h"

#include <algorithm>

namespace Zqapi {

namespace {

using DotFn = float (*)(const float*, int, const float*) noexcept;

DotFn PickDotProduct() noexcept
{
    CpuFeatures f;
    return DetectCpuFeatures(f).m_HasAvx2 ? &DotProductF32Avx2 : &DotProductF32Plain;
}

}  // namespace

float DotProductF32Plain(const float* window, int n, const float* coefficients) noexcept
{
    float sum = 0.0f;
    for (int i = 0; i < n; ++i)
        sum += window[i] * coefficients[i];
    return sum;
}

float DotProductF32(const float* window, int n, const float* coefficients) noexcept
{
    static const DotFn fn = PickDotProduct();
    return fn(window, n, coefficients);
}

void FloatDelayLine::Init(int n, const float* coefficients)
{
    m_Taps = std::max(n, 1);
    m_pCoefficients = coefficients;
    m_Buffer.assign(static_cast<std::size_t>(2 * m_Taps), 0.0f);
    m_pValues = m_Buffer.data();
    m_Start = 0;
}

void FloatDelayLine::Clear() noexcept
{
    std::fill(m_Buffer.begin(), m_Buffer.end(), 0.0f);
    m_Start = 0;
}

void FloatDelayLine::SaveWindow(float* out) const noexcept
{
    std::copy(Window(), Window() + m_Taps, out);
}

void FloatDelayLine::RestoreWindow(const float* in) noexcept
{
    m_Start = 0;
    std::copy(in, in + m_Taps, m_Buffer.begin());
}

}  // namespace Zqapi
