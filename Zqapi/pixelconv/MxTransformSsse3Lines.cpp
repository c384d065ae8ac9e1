// The SSSE3 line routines of the transform object (CMakeLists.txt gives this source the level's
// flags). Only compiler built-ins and std::memcpy are used, so no shared inline function is
// instantiated here with this level's instructions.

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "Zqapi/pixelconv/MxTransformLines.h"

namespace Zqapi::Dez1_0::MxLinesSsse3 {

namespace {

using U8 = std::uint8_t;
using I64 = std::int64_t;

inline bool Aligned16(const void* p) { return (reinterpret_cast<std::uintptr_t>(p) & 15) == 0; }

inline __m128i Load(const U8* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void Stream(U8* p, __m128i v) { _mm_stream_si128(reinterpret_cast<__m128i*>(p), v); }
inline void Store(U8* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }
inline void StoreLow(U8* p, __m128i v) { _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v); }

inline void CopyWord(U8* to, const U8* from) { std::memcpy(to, from, 2); }

// A routine over `units` units of `unitOut` output bytes each: single units (the scalar `one`)
// until the output is 16-byte aligned, blocks of `perBlock` units streamed by `block`, then single
// units to the end.
template <typename One, typename Block>
void Run(U8* out, I64 units, int unitOut, int perBlock, One one, Block block)
{
    I64 k = 0;
    for (; k < units && !Aligned16(out + k * unitOut); ++k)
        one(k);
    if (Aligned16(out + k * unitOut))
        for (; k + perBlock <= units; k += perBlock)
            block(k);
    for (; k < units; ++k)
        one(k);
}

}  // namespace

void SwapBytePairs(const U8* in, U8* out, I64 pairs) noexcept
{
    const __m128i swap = _mm_setr_epi8(1, 0, 3, 2, 5, 4, 7, 6, 9, 8, 11, 10, 13, 12, 15, 14);
    Run(out, pairs, 2, 8, [&](I64 k) { out[2 * k] = in[2 * k + 1], out[2 * k + 1] = in[2 * k]; },
        [&](I64 k) { Stream(out + 2 * k, _mm_shuffle_epi8(Load(in + 2 * k), swap)); });
}

void SwapWordPairs(const U8* in, U8* out, I64 pairs) noexcept
{
    const __m128i swap = _mm_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13);
    Run(out, pairs, 4, 4,
        [&](I64 k) {
            U8 t[4];
            std::memcpy(t, in + 4 * k, 4);
            CopyWord(out + 4 * k, t + 2);
            CopyWord(out + 4 * k + 2, t);
        },
        [&](I64 k) { Stream(out + 4 * k, _mm_shuffle_epi8(Load(in + 4 * k), swap)); });
}

void OddBytes(const U8* in, U8* out, I64 count) noexcept
{
    const __m128i odd = _mm_setr_epi8(1, 3, 5, 7, 9, 11, 13, 15, -1, -1, -1, -1, -1, -1, -1, -1);
    Run(out, count, 1, 16, [&](I64 k) { out[k] = in[2 * k + 1]; },
        [&](I64 k) {
            const __m128i a = _mm_shuffle_epi8(Load(in + 2 * k), odd);
            const __m128i b = _mm_shuffle_epi8(Load(in + 2 * k + 16), odd);
            Stream(out + k, _mm_unpacklo_epi64(a, b));
        });
}

void OddWords(const U8* in, U8* out, I64 count) noexcept
{
    const __m128i odd = _mm_setr_epi8(2, 3, 6, 7, 10, 11, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1);
    Run(out, count, 2, 8, [&](I64 k) { CopyWord(out + 2 * k, in + 4 * k + 2); },
        [&](I64 k) {
            const __m128i a = _mm_shuffle_epi8(Load(in + 4 * k), odd);
            const __m128i b = _mm_shuffle_epi8(Load(in + 4 * k + 16), odd);
            Stream(out + 2 * k, _mm_unpacklo_epi64(a, b));
        });
}

void Uyvy8ToPlanar3(const U8* in, U8* y, U8* u, U8* v, I64 groups) noexcept
{
    // Four groups (16 bytes) a shuffle: luma bytes to the low half, Cb then Cr to the high half.
    const __m128i split = _mm_setr_epi8(1, 3, 5, 7, 9, 11, 13, 15, 0, 4, 8, 12, 2, 6, 10, 14);
    I64 k = 0;
    for (; k + 8 <= groups; k += 8) {
        const __m128i a = _mm_shuffle_epi8(Load(in + 4 * k), split);
        const __m128i b = _mm_shuffle_epi8(Load(in + 4 * k + 16), split);
        Store(y + 2 * k, _mm_unpacklo_epi64(a, b));
        const __m128i c = _mm_unpackhi_epi32(a, b);  // Cb a, Cb b, Cr a, Cr b
        StoreLow(u + k, c);
        StoreLow(v + k, _mm_srli_si128(c, 8));
    }
    for (; k < groups; ++k) {
        u[k] = in[4 * k];
        y[2 * k] = in[4 * k + 1];
        v[k] = in[4 * k + 2];
        y[2 * k + 1] = in[4 * k + 3];
    }
}

void Uyvy16ToPlanar3(const U8* in, U8* y, U8* u, U8* v, I64 groups) noexcept
{
    // Two groups (16 bytes) a shuffle: luma words low, then Cb, Cb, Cr, Cr.
    const __m128i split = _mm_setr_epi8(2, 3, 6, 7, 10, 11, 14, 15, 0, 1, 8, 9, 4, 5, 12, 13);
    I64 k = 0;
    for (; k + 4 <= groups; k += 4) {
        const __m128i a = _mm_shuffle_epi8(Load(in + 8 * k), split);
        const __m128i b = _mm_shuffle_epi8(Load(in + 8 * k + 16), split);
        Store(y + 4 * k, _mm_unpacklo_epi64(a, b));
        const __m128i c = _mm_unpackhi_epi32(a, b);  // Cb a, Cb b, Cr a, Cr b
        StoreLow(u + 2 * k, c);
        StoreLow(v + 2 * k, _mm_srli_si128(c, 8));
    }
    for (; k < groups; ++k) {
        CopyWord(u + 2 * k, in + 8 * k);
        CopyWord(y + 4 * k, in + 8 * k + 2);
        CopyWord(v + 2 * k, in + 8 * k + 4);
        CopyWord(y + 4 * k + 2, in + 8 * k + 6);
    }
}

void Uyvy8ToPlanar2(const U8* in, U8* y, U8* c, I64 pairs) noexcept
{
    const __m128i split = _mm_setr_epi8(1, 3, 5, 7, 9, 11, 13, 15, 0, 2, 4, 6, 8, 10, 12, 14);
    I64 j = 0;
    for (; j + 8 <= pairs; j += 8) {
        const __m128i a = _mm_shuffle_epi8(Load(in + 2 * j), split);
        StoreLow(y + j, a);
        StoreLow(c + j, _mm_srli_si128(a, 8));
    }
    for (; j < pairs; ++j) {
        c[j] = in[2 * j];
        y[j] = in[2 * j + 1];
    }
}

void Uyvy16ToPlanar2(const U8* in, U8* y, U8* c, I64 pairs) noexcept
{
    const __m128i split = _mm_setr_epi8(2, 3, 6, 7, 10, 11, 14, 15, 0, 1, 4, 5, 8, 9, 12, 13);
    I64 j = 0;
    for (; j + 8 <= pairs; j += 8) {
        const __m128i a = _mm_shuffle_epi8(Load(in + 4 * j), split);
        const __m128i b = _mm_shuffle_epi8(Load(in + 4 * j + 16), split);
        Store(y + 2 * j, _mm_unpacklo_epi64(a, b));
        Store(c + 2 * j, _mm_unpackhi_epi64(a, b));
    }
    for (; j < pairs; ++j) {
        CopyWord(c + 2 * j, in + 4 * j);
        CopyWord(y + 2 * j, in + 4 * j + 2);
    }
}

void HalveLine8(const U8* a, const U8* b, U8* out, I64 pairs) noexcept
{
    const bool stream = Aligned16(out);
    // Cb and Cr of the first source pair of each block of the lower line, as 16-bit lanes.
    const __m128i chromaLo = _mm_setr_epi8(0, -1, 2, -1, 8, -1, 10, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i chromaHi = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 0, -1, 2, -1, 8, -1, 10, -1);
    I64 j = 0;
    for (; j + 4 <= pairs; j += 4) {
        const U8* pa = a + 8 * j;
        const U8* pb = b + 8 * j;
        const __m128i b0 = Load(pb), b1 = Load(pb + 16);
        const __m128i s0 = _mm_add_epi16(_mm_srli_epi16(Load(pa), 8), _mm_srli_epi16(b0, 8));
        const __m128i s1 = _mm_add_epi16(_mm_srli_epi16(Load(pa + 16), 8), _mm_srli_epi16(b1, 8));
        const __m128i luma = _mm_srli_epi16(_mm_hadd_epi16(s0, s1), 2);
        const __m128i chroma = _mm_or_si128(_mm_shuffle_epi8(b0, chromaLo), _mm_shuffle_epi8(b1, chromaHi));
        const __m128i v = _mm_packus_epi16(_mm_unpacklo_epi16(chroma, luma), _mm_unpackhi_epi16(chroma, luma));
        if (stream)
            Stream(out + 4 * j, v);
        else
            Store(out + 4 * j, v);
    }
    for (; j < pairs; ++j) {
        const U8* pa = a + 8 * j;
        const U8* pb = b + 8 * j;
        out[4 * j] = pb[0];
        out[4 * j + 1] = U8((pa[1] + pa[3] + pb[1] + pb[3]) / 4);
        out[4 * j + 2] = pb[2];
        out[4 * j + 3] = U8((pa[5] + pa[7] + pb[5] + pb[7]) / 4);
    }
}

void HalveLine16(const U8* a, const U8* b, U8* out, I64 pairs) noexcept
{
    const bool stream = Aligned16(out);
    // Luma words of two source pairs zero-extended to 32-bit lanes, summed exactly.
    const __m128i luma32 = _mm_setr_epi8(2, 3, -1, -1, 6, 7, -1, -1, 10, 11, -1, -1, 14, 15, -1, -1);
    const __m128i low16 = _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i chromaLo = _mm_setr_epi8(0, 1, 4, 5, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i chromaHi = _mm_setr_epi8(-1, -1, -1, -1, 0, 1, 4, 5, -1, -1, -1, -1, -1, -1, -1, -1);
    I64 j = 0;
    for (; j + 2 <= pairs; j += 2) {
        const U8* pa = a + 16 * j;
        const U8* pb = b + 16 * j;
        const __m128i b0 = Load(pb), b1 = Load(pb + 16);
        const __m128i s0 = _mm_add_epi32(_mm_shuffle_epi8(Load(pa), luma32), _mm_shuffle_epi8(b0, luma32));
        const __m128i s1 = _mm_add_epi32(_mm_shuffle_epi8(Load(pa + 16), luma32), _mm_shuffle_epi8(b1, luma32));
        const __m128i luma = _mm_shuffle_epi8(_mm_srli_epi32(_mm_hadd_epi32(s0, s1), 2), low16);
        const __m128i chroma = _mm_or_si128(_mm_shuffle_epi8(b0, chromaLo), _mm_shuffle_epi8(b1, chromaHi));
        const __m128i v = _mm_unpacklo_epi16(chroma, luma);
        if (stream)
            Stream(out + 8 * j, v);
        else
            Store(out + 8 * j, v);
    }
    const auto word = [](const U8* p, int k) { return std::uint32_t(p[2 * k] | p[2 * k + 1] << 8); };
    const auto put = [out](I64 k, std::uint32_t v) {
        out[2 * k] = U8(v);
        out[2 * k + 1] = U8(v >> 8);
    };
    for (; j < pairs; ++j) {
        const U8* pa = a + 16 * j;
        const U8* pb = b + 16 * j;
        put(4 * j, word(pb, 0));
        put(4 * j + 1, (word(pa, 1) + word(pa, 3) + word(pb, 1) + word(pb, 3)) / 4);
        put(4 * j + 2, word(pb, 2));
        put(4 * j + 3, (word(pa, 5) + word(pa, 7) + word(pb, 5) + word(pb, 7)) / 4);
    }
}

void CombineRaw16Line(U8* const links[4], U8* raw, I64 rawWords) noexcept
{
    const U8* e0 = links[0];
    const U8* e1 = links[1];
    const U8* e2 = links[2];
    const U8* e3 = links[3];
    I64 n = 0;  // words done per link
    // Eight words of each link a step: (3, 1) and (2, 0) paired by words, the pairs by doublewords.
    for (; 4 * (n + 8) <= rawWords; n += 8) {
        const __m128i w3 = Load(e3 + 2 * n), w1 = Load(e1 + 2 * n), w2 = Load(e2 + 2 * n), w0 = Load(e0 + 2 * n);
        const __m128i lo31 = _mm_unpacklo_epi16(w3, w1), hi31 = _mm_unpackhi_epi16(w3, w1);
        const __m128i lo20 = _mm_unpacklo_epi16(w2, w0), hi20 = _mm_unpackhi_epi16(w2, w0);
        U8* out = raw + 8 * n;
        Store(out, _mm_unpacklo_epi32(lo31, lo20));
        Store(out + 16, _mm_unpackhi_epi32(lo31, lo20));
        Store(out + 32, _mm_unpacklo_epi32(hi31, hi20));
        Store(out + 48, _mm_unpackhi_epi32(hi31, hi20));
    }
    for (; 4 * n < rawWords; ++n) {
        CopyWord(raw + 8 * n, e3 + 2 * n);
        CopyWord(raw + 8 * n + 2, e1 + 2 * n);
        CopyWord(raw + 8 * n + 4, e2 + 2 * n);
        CopyWord(raw + 8 * n + 6, e0 + 2 * n);
    }
}

void SplitRaw16Line(const U8* raw, U8* const links[4], I64 rawWords) noexcept
{
    // Each 16-byte step of two raw groups to (3 3 1 1 2 2 0 0) word pairs, then doubleword and
    // quadword unpacks gather each link's eight words.
    const __m128i group = _mm_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15);
    I64 n = 0;
    for (; 4 * (n + 8) <= rawWords; n += 8) {
        const U8* in = raw + 8 * n;
        const __m128i s0 = _mm_shuffle_epi8(Load(in), group), s1 = _mm_shuffle_epi8(Load(in + 16), group);
        const __m128i s2 = _mm_shuffle_epi8(Load(in + 32), group), s3 = _mm_shuffle_epi8(Load(in + 48), group);
        const __m128i lo01 = _mm_unpacklo_epi32(s0, s1), hi01 = _mm_unpackhi_epi32(s0, s1);
        const __m128i lo23 = _mm_unpacklo_epi32(s2, s3), hi23 = _mm_unpackhi_epi32(s2, s3);
        Store(links[3] + 2 * n, _mm_unpacklo_epi64(lo01, lo23));
        Store(links[1] + 2 * n, _mm_unpackhi_epi64(lo01, lo23));
        Store(links[2] + 2 * n, _mm_unpacklo_epi64(hi01, hi23));
        Store(links[0] + 2 * n, _mm_unpackhi_epi64(hi01, hi23));
    }
    for (; 4 * n < rawWords; ++n) {
        CopyWord(links[3] + 2 * n, raw + 8 * n);
        CopyWord(links[1] + 2 * n, raw + 8 * n + 2);
        CopyWord(links[2] + 2 * n, raw + 8 * n + 4);
        CopyWord(links[0] + 2 * n, raw + 8 * n + 6);
    }
}

void Interleave5(const U8* a, const U8* b, U8* out, I64 units) noexcept
{
    // Three units of each link (30 output bytes) a step. The 16-byte loads reach one byte into unit
    // m + 3 and the second store two bytes into its output, which the next step or the tail
    // rewrites, so steps run while a fourth unit follows.
    const __m128i a0 = _mm_setr_epi8(0, 1, 2, 3, 4, -1, -1, -1, -1, -1, 5, 6, 7, 8, 9, -1);
    const __m128i b0 = _mm_setr_epi8(-1, -1, -1, -1, -1, 0, 1, 2, 3, 4, -1, -1, -1, -1, -1, 5);
    const __m128i b1 = _mm_setr_epi8(6, 7, 8, 9, -1, -1, -1, -1, -1, 10, 11, 12, 13, 14, -1, -1);
    const __m128i a1 = _mm_setr_epi8(-1, -1, -1, -1, 10, 11, 12, 13, 14, -1, -1, -1, -1, -1, -1, -1);
    I64 m = 0;
    for (; m + 4 <= units; m += 3) {
        const __m128i va = Load(a + 5 * m), vb = Load(b + 5 * m);
        U8* o = out + 10 * m;
        Store(o, _mm_or_si128(_mm_shuffle_epi8(va, a0), _mm_shuffle_epi8(vb, b0)));
        Store(o + 16, _mm_or_si128(_mm_shuffle_epi8(va, a1), _mm_shuffle_epi8(vb, b1)));
    }
    for (; m < units; ++m) {
        std::memcpy(out + 10 * m, a + 5 * m, 5);
        std::memcpy(out + 10 * m + 5, b + 5 * m, 5);
    }
}

void Deinterleave5(const U8* in, U8* a, U8* b, I64 units) noexcept
{
    // Thirty input bytes (three units of each link) a step, read as two 16-byte loads; each link
    // gets one 16-byte store whose last byte the next step or the tail rewrites.
    const __m128i a0 = _mm_setr_epi8(0, 1, 2, 3, 4, 10, 11, 12, 13, 14, -1, -1, -1, -1, -1, -1);
    const __m128i a1 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 4, 5, 6, 7, 8, -1);
    const __m128i b0 = _mm_setr_epi8(5, 6, 7, 8, 9, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i b1 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 0, 1, 2, 3, 9, 10, 11, 12, 13, -1);
    I64 m = 0;
    for (; m + 4 <= units; m += 3) {
        const __m128i v0 = Load(in + 10 * m), v1 = Load(in + 10 * m + 16);
        Store(a + 5 * m, _mm_or_si128(_mm_shuffle_epi8(v0, a0), _mm_shuffle_epi8(v1, a1)));
        Store(b + 5 * m, _mm_or_si128(_mm_shuffle_epi8(v0, b0), _mm_shuffle_epi8(v1, b1)));
    }
    for (; m < units; ++m) {
        std::memcpy(a + 5 * m, in + 10 * m, 5);
        std::memcpy(b + 5 * m, in + 10 * m + 5, 5);
    }
}

void Interleave4(const U8* a, const U8* b, U8* out, I64 units) noexcept
{
    I64 m = 0;
    for (; m + 4 <= units; m += 4) {
        const __m128i va = Load(a + 4 * m), vb = Load(b + 4 * m);
        Store(out + 8 * m, _mm_unpacklo_epi32(va, vb));
        Store(out + 8 * m + 16, _mm_unpackhi_epi32(va, vb));
    }
    for (; m < units; ++m) {
        std::memcpy(out + 8 * m, a + 4 * m, 4);
        std::memcpy(out + 8 * m + 4, b + 4 * m, 4);
    }
}

void Interleave8(const U8* a, const U8* b, U8* out, I64 units) noexcept
{
    I64 m = 0;
    for (; m + 2 <= units; m += 2) {
        const __m128i va = Load(a + 8 * m), vb = Load(b + 8 * m);
        Store(out + 16 * m, _mm_unpacklo_epi64(va, vb));
        Store(out + 16 * m + 16, _mm_unpackhi_epi64(va, vb));
    }
    for (; m < units; ++m) {
        std::memcpy(out + 16 * m, a + 8 * m, 8);
        std::memcpy(out + 16 * m + 8, b + 8 * m, 8);
    }
}

void Uyvy8To420Line(const U8* a, const U8* b, U8* ya, U8* yb, U8* c, I64 units) noexcept
{
    const bool stream = Aligned16(ya) && Aligned16(yb) && Aligned16(c);
    const auto put = [stream](U8* p, __m128i v) {
        if (stream)
            Stream(p, v);
        else
            Store(p, v);
    };
    // Luma (odd bytes) to the low half, chroma (even bytes) to the high half of each 16 bytes.
    const __m128i split = _mm_setr_epi8(1, 3, 5, 7, 9, 11, 13, 15, 0, 2, 4, 6, 8, 10, 12, 14);
    I64 j = 0;
    for (; j + 16 <= units; j += 16) {
        const __m128i a0 = _mm_shuffle_epi8(Load(a + 2 * j), split), a1 = _mm_shuffle_epi8(Load(a + 2 * j + 16), split);
        const __m128i b0 = _mm_shuffle_epi8(Load(b + 2 * j), split), b1 = _mm_shuffle_epi8(Load(b + 2 * j + 16), split);
        put(ya + j, _mm_unpacklo_epi64(a0, a1));
        put(yb + j, _mm_unpacklo_epi64(b0, b1));
        put(c + j, _mm_avg_epu8(_mm_unpackhi_epi64(a0, a1), _mm_unpackhi_epi64(b0, b1)));
    }
    for (; j < units; ++j) {
        ya[j] = a[2 * j + 1];
        yb[j] = b[2 * j + 1];
        c[j] = U8((a[2 * j] + b[2 * j]) / 2);
    }
}

I64 YuvToRgbBlocks(const U8* in, U8* out, I64 srcBytes, bool quad, float vr, float ug, float vg, float ub) noexcept
{
    // 255 x (Y - 16) / 219 + 255 x (C - 128) / 224 x coefficient, per channel.
    const __m128 ky = _mm_set1_ps(255.f / 219.f);
    const __m128 kvr = _mm_set1_ps(255.f * vr / 224.f), kug = _mm_set1_ps(255.f * ug / 224.f);
    const __m128 kvg = _mm_set1_ps(255.f * vg / 224.f), kub = _mm_set1_ps(255.f * ub / 224.f);
    const __m128 y16 = _mm_set1_ps(16.f), c128 = _mm_set1_ps(128.f);
    // Samples of four pixels (two pairs, eight bytes from `at`) as 32-bit lanes.
    const auto lanes = [](__m128i v, int a, int b, int c, int d) {
        return _mm_cvtepi32_ps(_mm_shuffle_epi8(v, _mm_setr_epi8(char(a), -1, -1, -1, char(b), -1, -1, -1, char(c), -1, -1, -1,
                                                                 char(d), -1, -1, -1)));
    };
    const int pixelBytes = quad ? 4 : 3;
    I64 p = 0;  // pairs done
    for (; srcBytes - 4 * p >= 24; p += 4) {
        const __m128i v = Load(in + 4 * p);
        __m128i ch[3][2];  // B, G, R of pixels 0-3 and 4-7
        for (int h = 0; h < 2; ++h) {
            const int o = 8 * h;
            const __m128 y = _mm_mul_ps(_mm_sub_ps(lanes(v, o + 1, o + 3, o + 5, o + 7), y16), ky);
            const __m128 cb = _mm_sub_ps(lanes(v, o, o, o + 4, o + 4), c128);
            const __m128 cr = _mm_sub_ps(lanes(v, o + 2, o + 2, o + 6, o + 6), c128);
            ch[0][h] = _mm_cvtps_epi32(_mm_add_ps(y, _mm_mul_ps(cb, kub)));
            ch[1][h] = _mm_cvtps_epi32(_mm_add_ps(_mm_add_ps(y, _mm_mul_ps(cb, kug)), _mm_mul_ps(cr, kvg)));
            ch[2][h] = _mm_cvtps_epi32(_mm_add_ps(y, _mm_mul_ps(cr, kvr)));
        }
        const __m128i b16 = _mm_packs_epi32(ch[0][0], ch[0][1]), g16 = _mm_packs_epi32(ch[1][0], ch[1][1]);
        const __m128i r16 = _mm_packs_epi32(ch[2][0], ch[2][1]);
        const __m128i bg = _mm_packus_epi16(b16, g16);                     // B0..B7 G0..G7
        const __m128i ra = _mm_packus_epi16(r16, _mm_set1_epi16(255));     // R0..R7 then 255s
        U8* o = out + 2 * p * pixelBytes;
        if (quad) {
            const __m128i bgLanes = _mm_unpacklo_epi8(bg, _mm_srli_si128(bg, 8));  // B0 G0 B1 G1 ...
            const __m128i raLanes = _mm_unpacklo_epi8(ra, _mm_srli_si128(ra, 8));  // R0 FF R1 FF ...
            Store(o, _mm_unpacklo_epi16(bgLanes, raLanes));
            Store(o + 16, _mm_unpackhi_epi16(bgLanes, raLanes));
        } else {
            const __m128i first = _mm_or_si128(
                _mm_shuffle_epi8(bg, _mm_setr_epi8(0, 8, -1, 1, 9, -1, 2, 10, -1, 3, 11, -1, 4, 12, -1, 5)),
                _mm_shuffle_epi8(ra, _mm_setr_epi8(-1, -1, 0, -1, -1, 1, -1, -1, 2, -1, -1, 3, -1, -1, 4, -1)));
            const __m128i second = _mm_or_si128(
                _mm_shuffle_epi8(bg, _mm_setr_epi8(13, -1, 6, 14, -1, 7, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1)),
                _mm_shuffle_epi8(ra, _mm_setr_epi8(-1, 5, -1, -1, 6, -1, -1, 7, -1, -1, -1, -1, -1, -1, -1, -1)));
            Store(o, first);
            StoreLow(o + 16, second);
        }
    }
    return p;
}

I64 RgbToYuvBlocks(const U8* in, U8* out, I64 srcBytes, const float y[3], const float cb[3], const float cr[3]) noexcept
{
    // Rows applied to bytes R, G, B, scaled by 219 / 255 (luma) or 224 / 255 (chroma).
    const __m128 ky[3] = {_mm_set1_ps(y[0] * 219.f / 255.f), _mm_set1_ps(y[1] * 219.f / 255.f), _mm_set1_ps(y[2] * 219.f / 255.f)};
    const __m128 kb[3] = {_mm_set1_ps(cb[0] * 224.f / 255.f), _mm_set1_ps(cb[1] * 224.f / 255.f), _mm_set1_ps(cb[2] * 224.f / 255.f)};
    const __m128 kr[3] = {_mm_set1_ps(cr[0] * 224.f / 255.f), _mm_set1_ps(cr[1] * 224.f / 255.f), _mm_set1_ps(cr[2] * 224.f / 255.f)};
    const __m128 y0 = _mm_set1_ps(16.5f), c0 = _mm_set1_ps(128.5f);
    const auto lanes = [](__m128i v, int first) {  // one channel of four pixels from byte `first` on
        return _mm_cvtepi32_ps(_mm_shuffle_epi8(v, _mm_setr_epi8(char(first), -1, -1, -1, char(first + 3), -1, -1, -1,
                                                                 char(first + 6), -1, -1, -1, char(first + 9), -1, -1, -1)));
    };
    const auto apply = [](const __m128 k[3], __m128 r, __m128 g, __m128 b, __m128 offset) {
        return _mm_cvttps_epi32(_mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(k[0], r), _mm_mul_ps(k[1], g)), _mm_mul_ps(k[2], b)), offset));
    };
    I64 p = 0;  // pixel pairs done
    for (; srcBytes - 6 * p >= 32; p += 4) {
        const U8* at = in + 6 * p;
        const __m128i v[2] = {Load(at), Load(at + 8)};  // pixels 0-3 from byte 0, 4-7 from byte 12 = 4 of v[1]
        __m128i lumaLanes[2], cbLanes[2], crLanes[2];
        for (int h = 0; h < 2; ++h) {
            const int o = h == 0 ? 0 : 4;
            const __m128 b = lanes(v[h], o), g = lanes(v[h], o + 1), r = lanes(v[h], o + 2);
            lumaLanes[h] = apply(ky, r, g, b, y0);
            cbLanes[h] = apply(kb, r, g, b, c0);
            crLanes[h] = apply(kr, r, g, b, c0);
        }
        const __m128i luma = _mm_packs_epi32(lumaLanes[0], lumaLanes[1]);
        const __m128i cb16 = _mm_packs_epi32(cbLanes[0], cbLanes[1]), cr16 = _mm_packs_epi32(crLanes[0], crLanes[1]);
        // Even pixels' Cb in the even 16-bit lanes, their Cr in the odd ones.
        const __m128i chroma = _mm_or_si128(_mm_and_si128(cb16, _mm_set1_epi32(0xFFFF)), _mm_slli_epi32(cr16, 16));
        Store(out + 4 * p, _mm_unpacklo_epi8(_mm_packus_epi16(chroma, chroma), _mm_packus_epi16(luma, luma)));
    }
    return p;
}

// Packed 10-bit to V210: the samples of each word's first two slots gathered as 16-bit pairs and
// those of its third slot on their own, each at its byte pair, shifted into the top ten bits by a
// multiply (by 2 to the power 6 less its bit offset) and down again; a multiply-add by (1, 1024)
// joins the pairs and the third slot goes on top, shifted by 20.
void PackedToV210Blocks(const U8* in, U8* out, I64 blocks) noexcept
{
    const __m128i pairs = _mm_setr_epi8(0, 1, 1, 2, 3, 4, 5, 6, 7, 8, 8, 9, 11, 12, 12, 13);
    const __m128i thirds = _mm_setr_epi8(2, 3, -1, -1, 6, 7, -1, -1, 10, 11, -1, -1, 13, 14, -1, -1);
    const __m128i pairShifts = _mm_setr_epi16(64, 16, 1, 64, 4, 1, 16, 4);
    const __m128i thirdShifts = _mm_setr_epi16(4, 0, 16, 0, 64, 0, 1, 0);
    const __m128i join = _mm_set1_epi32(1 | (1024 << 16));
    for (I64 b = 0; b < blocks; ++b, in += 15, out += 16) {
        const __m128i v = Load(in);
        const __m128i ab = _mm_srli_epi16(_mm_mullo_epi16(_mm_shuffle_epi8(v, pairs), pairShifts), 6);
        const __m128i c = _mm_srli_epi16(_mm_mullo_epi16(_mm_shuffle_epi8(v, thirds), thirdShifts), 6);
        Store(out, _mm_or_si128(_mm_madd_epi16(ab, join), _mm_slli_epi32(c, 20)));
    }
}

// V210 to packed 10-bit: the twelve samples as 16-bit values in order, joined two by two into
// 20-bit pairs by a multiply-add by (1, 1024), the pairs two by two into 40-bit groups in the
// 64-bit lanes, and the five bytes of each group shuffled together; the sixteenth byte stored is 0.
void V210ToPackedBlocks(const U8* in, U8* out, I64 blocks) noexcept
{
    const __m128i m10 = _mm_set1_epi32(0x3FF);
    const __m128i join = _mm_set1_epi32(1 | (1024 << 16));
    const __m128i low32 = _mm_set_epi32(0, -1, 0, -1);
    const __m128i firstSamples = _mm_setr_epi8(0, 1, 2, 3, -1, -1, 4, 5, 6, 7, -1, -1, 8, 9, 10, 11);
    const __m128i firstThirds = _mm_setr_epi8(-1, -1, -1, -1, 0, 1, -1, -1, -1, -1, 4, 5, -1, -1, -1, -1);
    const __m128i lastSamples = _mm_setr_epi8(-1, -1, 12, 13, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i lastThirds = _mm_setr_epi8(8, 9, -1, -1, -1, -1, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i firstBytes = _mm_setr_epi8(0, 1, 2, 3, 4, 8, 9, 10, 11, 12, -1, -1, -1, -1, -1, -1);
    const __m128i lastBytes = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 0, 1, 2, 3, 4, -1);
    const auto groups = [&](__m128i samples) {
        const __m128i p = _mm_madd_epi16(samples, join);
        return _mm_or_si128(_mm_and_si128(p, low32), _mm_srli_epi64(_mm_andnot_si128(low32, p), 12));
    };
    for (I64 b = 0; b < blocks; ++b, in += 16, out += 15) {
        const __m128i v = Load(in);
        // Slots 0 and 1 of each word as a 16-bit pair, slot 2 alone in its 32-bit lane.
        const __m128i ab = _mm_or_si128(_mm_and_si128(v, m10), _mm_slli_epi32(_mm_and_si128(_mm_srli_epi32(v, 10), m10), 16));
        const __m128i c = _mm_and_si128(_mm_srli_epi32(v, 20), m10);
        const __m128i first = _mm_or_si128(_mm_shuffle_epi8(ab, firstSamples), _mm_shuffle_epi8(c, firstThirds));
        const __m128i last = _mm_or_si128(_mm_shuffle_epi8(ab, lastSamples), _mm_shuffle_epi8(c, lastThirds));
        Store(out, _mm_or_si128(_mm_shuffle_epi8(groups(first), firstBytes), _mm_shuffle_epi8(groups(last), lastBytes)));
    }
}

void Fence() noexcept { _mm_sfence(); }

}  // namespace Zqapi::Dez1_0::MxLinesSsse3
