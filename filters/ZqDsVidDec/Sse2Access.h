#pragma once
// Unaligned 16-byte loads and stores of the SSE2 pixel and blend kernels.

#if defined(__SSE2__) || defined(__x86_64__)
#include <emmintrin.h>

namespace vid_dec_kernels {

inline __m128i Load(const void* p)
{
    return _mm_loadu_si128(static_cast<const __m128i*>(p));
}

inline void Store(void* p, __m128i v)
{
    _mm_storeu_si128(static_cast<__m128i*>(p), v);
}

}  // namespace vid_dec_kernels
#endif
