// The AVX2 form of the delay line's dot product; built with -mavx2 and called only on a processor
// that has it. Under AddressSanitizer it checks its ranges once per call (KernelChecks.h).
#include "Zqapi/hal/FloatDelayLine.h"
#include "Zqapi/hal/KernelChecks.h"

#include <immintrin.h>

namespace Zqapi {

QV_KERNEL_RANGE_CHECKED
float DotProductF32Avx2(const float* window, int n, const float* coefficients) noexcept
{
    CheckKernelRange(window, n, false);
    CheckKernelRange(coefficients, n, false);
    __m256 acc = _mm256_setzero_ps();
    int i = 0;
    for (; i + 8 <= n; i += 8)
        acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_loadu_ps(window + i), _mm256_loadu_ps(coefficients + i)));
    __m128 s = _mm_add_ps(_mm256_castps256_ps128(acc), _mm256_extractf128_ps(acc, 1));
    s = _mm_add_ps(s, _mm_movehl_ps(s, s));
    s = _mm_add_ss(s, _mm_shuffle_ps(s, s, 1));
    float sum = _mm_cvtss_f32(s);
    for (; i < n; ++i)
        sum += window[i] * coefficients[i];
    return sum;
}

}  // namespace Zqapi
