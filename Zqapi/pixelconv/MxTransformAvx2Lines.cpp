// The AVX2 line routines of the transform object (CMakeLists.txt gives this source the level's
// flags). Only compiler built-ins and std::memcpy are used, so no shared inline function is
// instantiated here with this level's instructions.

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "Zqapi/pixelconv/MxTransformLines.h"

namespace Zqapi::Dez1_0::MxLinesAvx2 {

namespace {

using U8 = std::uint8_t;
using I64 = std::int64_t;

inline __m256i Load(const U8* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }
inline void Store(U8* p, __m256i v) { _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v); }

}  // namespace

void InterleaveUnits4(const U8* a, const U8* b, U8* out, I64 units) noexcept
{
    const bool stream = (reinterpret_cast<std::uintptr_t>(out) & 31) == 0;
    I64 m = 0;
    // Eight units of each link a step: doubleword unpacks within the halves, then the halves put
    // in line order.
    for (; m + 8 <= units; m += 8) {
        const __m256i va = Load(a + 4 * m), vb = Load(b + 4 * m);
        const __m256i lo = _mm256_unpacklo_epi32(va, vb), hi = _mm256_unpackhi_epi32(va, vb);
        const __m256i first = _mm256_permute2x128_si256(lo, hi, 0x20), second = _mm256_permute2x128_si256(lo, hi, 0x31);
        U8* o = out + 8 * m;
        if (stream) {
            _mm256_stream_si256(reinterpret_cast<__m256i*>(o), first);
            _mm256_stream_si256(reinterpret_cast<__m256i*>(o + 32), second);
        } else {
            Store(o, first);
            Store(o + 32, second);
        }
    }
    for (; m < units; ++m) {
        std::memcpy(out + 8 * m, a + 4 * m, 4);
        std::memcpy(out + 8 * m + 4, b + 4 * m, 4);
    }
}

void SplitRaw16Line(const U8* raw, U8* const links[4], I64 rawWords) noexcept
{
    const __m256i group = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8, 9, 2, 3, 10,
                                           11, 4, 5, 12, 13, 6, 7, 14, 15);
    // The unpacks work within 128-bit halves; this puts each link's doubleword pairs in order.
    const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    I64 n = 0;
    for (; 4 * (n + 16) <= rawWords; n += 16) {
        const U8* in = raw + 8 * n;
        const __m256i s0 = _mm256_shuffle_epi8(Load(in), group), s1 = _mm256_shuffle_epi8(Load(in + 32), group);
        const __m256i s2 = _mm256_shuffle_epi8(Load(in + 64), group), s3 = _mm256_shuffle_epi8(Load(in + 96), group);
        const __m256i lo01 = _mm256_unpacklo_epi32(s0, s1), hi01 = _mm256_unpackhi_epi32(s0, s1);
        const __m256i lo23 = _mm256_unpacklo_epi32(s2, s3), hi23 = _mm256_unpackhi_epi32(s2, s3);
        Store(links[3] + 2 * n, _mm256_permutevar8x32_epi32(_mm256_unpacklo_epi64(lo01, lo23), order));
        Store(links[1] + 2 * n, _mm256_permutevar8x32_epi32(_mm256_unpackhi_epi64(lo01, lo23), order));
        Store(links[2] + 2 * n, _mm256_permutevar8x32_epi32(_mm256_unpacklo_epi64(hi01, hi23), order));
        Store(links[0] + 2 * n, _mm256_permutevar8x32_epi32(_mm256_unpackhi_epi64(hi01, hi23), order));
    }
    for (; 4 * n < rawWords; ++n) {
        std::memcpy(links[3] + 2 * n, raw + 8 * n, 2);
        std::memcpy(links[1] + 2 * n, raw + 8 * n + 2, 2);
        std::memcpy(links[2] + 2 * n, raw + 8 * n + 4, 2);
        std::memcpy(links[0] + 2 * n, raw + 8 * n + 6, 2);
    }
}

void Fence() noexcept { _mm_sfence(); }

}  // namespace Zqapi::Dez1_0::MxLinesAvx2
