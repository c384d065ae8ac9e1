// The AVX2 forms of the carrier search's despreading multiply and peak search, and of the filter
// outputs the tracking takes; built with -mavx2 and called only on a processor that has it. Under
// AddressSanitizer each checks its ranges once per call (Zqapi/hal/KernelChecks.h).
#include "Zqapi/demod/CidDsp.h"
#include "Zqapi/hal/KernelChecks.h"

#include <immintrin.h>

namespace Zqapi {

QV_KERNEL_RANGE_CHECKED
void CidDespreadMultiplyAvx2(const float* window, const float* code, float* out, int n) noexcept
{
    CheckKernelRange(window, n, false);
    CheckKernelRange(code, n, false);
    CheckKernelRange(out, n, true);
    int i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(out + i, _mm256_mul_ps(_mm256_loadu_ps(window + i), _mm256_loadu_ps(code + i)));
    for (; i < n; ++i)
        out[i] = window[i] * code[i];
}

namespace {
// CheckKernelRange for the bytes of sign bits.
inline void CheckSignBytes(const std::uint8_t* p, int count) noexcept
{
#ifdef QV_KERNEL_ASAN
    if (count <= 0)
        return;
    const std::size_t bytes = static_cast<std::size_t>(count);
    if (void* bad = __asan_region_is_poisoned(const_cast<std::uint8_t*>(p), bytes))
        __asan_report_error(__builtin_return_address(0), __builtin_frame_address(0), __builtin_frame_address(0), bad, 0,
                            bytes);
#else
    (void)p;
    (void)count;
#endif
}
}  // namespace

// Turning a sign is multiplying by -1 exactly; a set bit selects its float's sign bit, flipped.
QV_KERNEL_RANGE_CHECKED
void CidDespreadSignsAvx2(const float* window, const std::uint8_t* signs, float* out, int n) noexcept
{
    CheckKernelRange(window, n, false);
    CheckKernelRange(out, n, true);
    CheckSignBytes(signs, (n + 7) / 8);
    const __m256i lanes = _mm256_setr_epi32(1, 2, 4, 8, 16, 32, 64, 128);
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256i bits = _mm256_and_si256(_mm256_set1_epi32(signs[i / 8]), lanes);
        const __m256i flip = _mm256_slli_epi32(_mm256_cmpeq_epi32(bits, lanes), 31);
        _mm256_storeu_ps(out + i, _mm256_xor_ps(_mm256_loadu_ps(window + i), _mm256_castsi256_ps(flip)));
    }
    for (; i < n; ++i)
        out[i] = (signs[i / 8] >> (i % 8)) & 1 ? -window[i] : window[i];
}

// Each output is summed as the delay line's AVX2 dot product sums it: eight lanes of products
// added in turn from zero, the lanes folded in the same order, then the taps past the last eight.
QV_KERNEL_RANGE_CHECKED
void CidFirDecimateAvx2(const float* in, int count, int stride, const float* taps, int n, float* out) noexcept
{
    if (count <= 0)
        return;
    CheckKernelRange(in, static_cast<std::ptrdiff_t>(count - 1) * stride + n, false);
    CheckKernelRange(taps, n, false);
    CheckKernelRange(out, count, true);
    for (int c = 0; c < count; ++c) {
        const float* window = in + static_cast<std::ptrdiff_t>(c) * stride;
        __m256 acc = _mm256_setzero_ps();
        int i = 0;
        for (; i + 8 <= n; i += 8)
            acc = _mm256_add_ps(acc, _mm256_mul_ps(_mm256_loadu_ps(window + i), _mm256_loadu_ps(taps + i)));
        __m128 s = _mm_add_ps(_mm256_castps256_ps128(acc), _mm256_extractf128_ps(acc, 1));
        s = _mm_add_ps(s, _mm_movehl_ps(s, s));
        s = _mm_add_ss(s, _mm_shuffle_ps(s, s, 1));
        float sum = _mm_cvtss_f32(s);
        for (; i < n; ++i)
            sum += window[i] * taps[i];
        out[c] = sum;
    }
}

// Below this square no value can beat a lane's best magnitude: a little under best², so that
// every square whose root exceeds the best passes (a root above the best needs a square above
// best² itself), 0 while the best is too small for its square to be a normal number, at most 2^120
// so that an infinite square still passes, and -1 while the lane has no best yet.
namespace {
QV_KERNEL_RANGE_CHECKED inline __m256 BeatableAbove(__m256 best) noexcept
{
    const __m256 margin = _mm256_set1_ps(1.0f - 0x1p-20f);
    __m256 bound = _mm256_min_ps(_mm256_mul_ps(_mm256_mul_ps(best, best), margin), _mm256_set1_ps(0x1p120f));
    bound = _mm256_blendv_ps(bound, _mm256_setzero_ps(), _mm256_cmp_ps(best, _mm256_set1_ps(0x1p-60f), _CMP_LT_OQ));
    return _mm256_blendv_ps(bound, _mm256_set1_ps(-1.0f), _mm256_cmp_ps(best, _mm256_setzero_ps(), _CMP_LT_OQ));
}

// The squared magnitudes of bins k to k + 7, in the lane order above.
[[gnu::always_inline]] QV_KERNEL_RANGE_CHECKED inline __m256 SquaresAt(const float* v, int k) noexcept
{
    const __m256 a = _mm256_loadu_ps(v + 2 * k);
    const __m256 b = _mm256_loadu_ps(v + 2 * k + 8);
    return _mm256_hadd_ps(_mm256_mul_ps(a, a), _mm256_mul_ps(b, b));
}

// One turn: each lane's root against its best, the first bin of the maximum kept.
[[gnu::always_inline]] QV_KERNEL_RANGE_CHECKED inline void Turn(__m256 squares, __m256& best, __m256i& where,
                                                                  __m256i& index) noexcept
{
    const __m256 m = _mm256_sqrt_ps(squares);
    const __m256 gt = _mm256_cmp_ps(m, best, _CMP_GT_OQ);
    best = _mm256_blendv_ps(best, m, gt);
    where = _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(where), _mm256_castsi256_ps(index), gt));
    index = _mm256_add_epi32(index, _mm256_set1_epi32(8));
}
}  // namespace

QV_KERNEL_RANGE_CHECKED
void CidFindPeakBinAvx2(const float* v, int n, float& magnitude, int& bin) noexcept
{
    CheckKernelRange(v, 2 * static_cast<std::ptrdiff_t>(n / 8 * 8), false);
    // Eight bins per turn. The horizontal add of the squares leaves the lanes in the bin order
    // 0 1 4 5 2 3 6 7 of the turn, so every lane keeps one residue of the bin modulo 8. New
    // maxima are rare after the first turns: four turns at a time are rooted and compared with
    // the lanes' best, one turn after the other, only when one of their squares could beat its
    // lane's best (BeatableAbove), so the result is the one that rooting and comparing every bin
    // gives.
    __m256 best = _mm256_set1_ps(-1.0f);
    __m256i where = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
    __m256i index = where;
    __m256 beatable = BeatableAbove(best);
    int k = 0;
    for (; k + 32 <= n; k += 32) {
        const __m256 s0 = SquaresAt(v, k), s1 = SquaresAt(v, k + 8), s2 = SquaresAt(v, k + 16), s3 = SquaresAt(v, k + 24);
        const __m256 beats = _mm256_or_ps(
            _mm256_or_ps(_mm256_cmp_ps(s0, beatable, _CMP_GT_OQ), _mm256_cmp_ps(s1, beatable, _CMP_GT_OQ)),
            _mm256_or_ps(_mm256_cmp_ps(s2, beatable, _CMP_GT_OQ), _mm256_cmp_ps(s3, beatable, _CMP_GT_OQ)));
        if (_mm256_movemask_ps(beats) == 0) {
            index = _mm256_add_epi32(index, _mm256_set1_epi32(32));
            continue;
        }
        Turn(s0, best, where, index);
        Turn(s1, best, where, index);
        Turn(s2, best, where, index);
        Turn(s3, best, where, index);
        beatable = BeatableAbove(best);
    }
    for (; k + 8 <= n; k += 8)
        Turn(SquaresAt(v, k), best, where, index);
    alignas(32) float bests[8];
    alignas(32) int wheres[8];
    _mm256_store_ps(bests, best);
    _mm256_store_si256(reinterpret_cast<__m256i*>(wheres), where);
    // Lane of each residue.
    static constexpr int laneOf[8] = {0, 1, 4, 5, 2, 3, 6, 7};
    int r = 0;
    for (int i = 1; i < 8; ++i)
        if (bests[laneOf[i]] >= bests[laneOf[r]])
            r = i;
    const float m = bests[laneOf[r]];
    magnitude = m < 0.0f ? 0.0f : m;
    bin = wheres[laneOf[r]];
}

}  // namespace Zqapi
