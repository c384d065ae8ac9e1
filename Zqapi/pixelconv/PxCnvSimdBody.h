// The SIMD kernels, compiled once per CPU level: the including source defines QV_PXCNV_LEVEL (the
// namespace of its level) and QV_PXCNV_RGB_BLOCK (input symbols of one Uyvy10-to-RGB block) and is
// itself built with that level's instruction-set flags. No include guard: each level source
// includes this file once, into its own namespace.
//
// Every kernel works through a line in chunks of kChunk symbols. A chunk's packed 10-bit symbols are
// unpacked eight at a time (ten bytes; sixteen in two 128-bit halves at the AVX2 level) into 16-bit
// lanes by a byte shuffle, a mask and a multiply, rearranged in 16-bit lanes, and packed back the
// same way by multiplying lanes by 1, 4, 16 and 64 and merging bytes with two shuffles. A wide load runs only where sixteen bytes remain in the line
// and a packed store writes exactly the ten bytes of its eight symbols, so nothing outside a line is
// read or written; what the wide paths cannot reach goes symbol by symbol with the same values. Every
// chunk but a line's last holds whole four-symbol groups in each stream it touches, so chunks meet
// on byte boundaries and the last written byte has zero bits above the final symbol, as the plain
// kernels leave it.
//
// Only standard-library declarations and compiler built-ins are used here: an inline function of a
// shared header instantiated in this source would carry this level's instructions and could be the
// copy the linker keeps for every caller.

#include <immintrin.h>

#include <cstdint>
#include <cstring>

#include "Zqapi/pixelconv/PxCnvKernels.h"

namespace Zqapi::PixelConversions::QV_PXCNV_LEVEL {

namespace {

using U8 = std::uint8_t;
using U16 = std::uint16_t;
using I64 = std::int64_t;

// Symbols per chunk: a multiple of 96 keeps every derived stream (halves, quarters, sixths of
// pixel pairs, V210 words, quad-link groups) on whole four-symbol groups.
constexpr int kChunk = 192;

enum class Width { W8, W10, W16 };

inline I64 MinI(I64 a, I64 b) { return a < b ? a : b; }

inline I64 LineBytes(Width w, I64 n)
{
    switch (w) {
    case Width::W8:
        return n;
    case Width::W10:
        return (10 * n + 7) / 8;
    default:
        return 2 * n;
    }
}

inline std::uint32_t Load32At(const U8* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

inline void Store32At(U8* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

// Eight symbols from the ten bytes at p, which must be followed by six more readable bytes.
inline __m128i Unpack8(const U8* p)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    __m128i x = _mm_shuffle_epi8(v, _mm_setr_epi8(0, 1, 1, 2, 2, 3, 3, 4, 5, 6, 6, 7, 7, 8, 8, 9));
    x = _mm_and_si128(x, _mm_setr_epi16(0x3FF, 0xFFC, 0x3FF0, -64, 0x3FF, 0xFFC, 0x3FF0, -64));
    x = _mm_mullo_epi16(x, _mm_setr_epi16(64, 16, 4, 1, 64, 16, 4, 1));
    return _mm_srli_epi16(x, 6);
}

#ifdef __AVX2__
// Sixteen symbols from the twenty bytes at p, each half of the vector taking ten of them; the
// second load must be followed by six more readable bytes.
inline __m256i Unpack16(const U8* p)
{
    const __m256i v = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 10)), 1);
    __m256i x = _mm256_shuffle_epi8(v, _mm256_setr_epi8(0, 1, 1, 2, 2, 3, 3, 4, 5, 6, 6, 7, 7, 8, 8, 9, 0, 1, 1, 2, 2,
                                                        3, 3, 4, 5, 6, 6, 7, 7, 8, 8, 9));
    x = _mm256_and_si256(x, _mm256_setr_epi16(0x3FF, 0xFFC, 0x3FF0, -64, 0x3FF, 0xFFC, 0x3FF0, -64, 0x3FF, 0xFFC,
                                              0x3FF0, -64, 0x3FF, 0xFFC, 0x3FF0, -64));
    x = _mm256_mullo_epi16(x, _mm256_setr_epi16(64, 16, 4, 1, 64, 16, 4, 1, 64, 16, 4, 1, 64, 16, 4, 1));
    return _mm256_srli_epi16(x, 6);
}

// Sixteen 10-bit lanes as twenty packed bytes at p; nothing after them is written.
inline void Pack16(U8* p, __m256i x)
{
    x = _mm256_mullo_epi16(x, _mm256_setr_epi16(1, 4, 16, 64, 1, 4, 16, 64, 1, 4, 16, 64, 1, 4, 16, 64));
    const __m256i lo = _mm256_shuffle_epi8(x, _mm256_setr_epi8(0, 2, 4, 6, -1, 8, 10, 12, 14, -1, -1, -1, -1, -1, -1, -1,
                                                               0, 2, 4, 6, -1, 8, 10, 12, 14, -1, -1, -1, -1, -1, -1, -1));
    const __m256i hi = _mm256_shuffle_epi8(x, _mm256_setr_epi8(-1, 1, 3, 5, 7, -1, 9, 11, 13, 15, -1, -1, -1, -1, -1, -1,
                                                               -1, 1, 3, 5, 7, -1, 9, 11, 13, 15, -1, -1, -1, -1, -1, -1));
    const __m256i r = _mm256_or_si256(lo, hi);
    alignas(32) U8 bytes[32];
    _mm256_store_si256(reinterpret_cast<__m256i*>(bytes), r);
    std::memcpy(p, bytes, 10);
    std::memcpy(p + 10, bytes + 16, 10);
}
#endif

// Eight 10-bit lanes as ten packed bytes at p; nothing after them is written.
inline void Pack8(U8* p, __m128i x)
{
    x = _mm_mullo_epi16(x, _mm_setr_epi16(1, 4, 16, 64, 1, 4, 16, 64));
    const __m128i lo = _mm_shuffle_epi8(x, _mm_setr_epi8(0, 2, 4, 6, -1, 8, 10, 12, 14, -1, -1, -1, -1, -1, -1, -1));
    const __m128i hi = _mm_shuffle_epi8(x, _mm_setr_epi8(-1, 1, 3, 5, 7, -1, 9, 11, 13, 15, -1, -1, -1, -1, -1, -1));
    const __m128i r = _mm_or_si128(lo, hi);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), r);
    const U16 last = U16(_mm_extract_epi16(r, 4));
    std::memcpy(p + 8, &last, 2);
}

// Reads `count` symbols of a line of `lineSymbols` from symbol `first` (a multiple of 4 for packed
// lines) as 10-bit values: bytes move up by two bits, words keep bits 0-9.
void LoadRun(Width w, const U8* line, I64 lineSymbols, I64 first, int count, U16* dst)
{
    if (count <= 0)
        return;
    if (w == Width::W8) {
        const U8* p = line + first;
        int i = 0;
        for (; i + 8 <= count; i += 8) {
            const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p + i));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), _mm_slli_epi16(_mm_unpacklo_epi8(b, _mm_setzero_si128()), 2));
        }
        for (; i < count; ++i)
            dst[i] = U16(p[i] << 2);
        return;
    }
    if (w == Width::W16) {
        // A 16-bit word is meant to hold its value in bits 0-9 with the rest zero, and could be
        // packed as it stands; a word with a stray upper bit would then spill it into the next
        // packed symbol and corrupt it. Each word is masked to its 10 bits instead.
        const U8* p = line + 2 * first;
        const __m128i mask = _mm_set1_epi16(0x3FF);
        int i = 0;
        for (; i + 8 <= count; i += 8)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i),
                             _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * i)), mask));
        for (; i < count; ++i) {
            U16 v;
            std::memcpy(&v, p + 2 * i, 2);
            dst[i] = U16(v & 0x3FF);
        }
        return;
    }
    const I64 offset = first / 4 * 5;
    const U8* p = line + offset;
    const I64 avail = LineBytes(Width::W10, lineSymbols) - offset;
    int i = 0;
#ifdef __AVX2__
    for (; i + 16 <= count && I64(i) / 8 * 10 + 26 <= avail; i += 16)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), Unpack16(p + i / 8 * 10));
#endif
    for (; i + 8 <= count && I64(i) / 8 * 10 + 16 <= avail; i += 8)
        _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), Unpack8(p + i / 8 * 10));
    for (; i < count; ++i) {
        const I64 bit = I64(i) * 10;
        const U8* b = p + (bit >> 3);
        dst[i] = U16(((std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8) >> (bit & 7)) & 0x3FF);
    }
}

// Writes `count` 10-bit values from symbol `first` (a multiple of 4 for packed lines). A packed run
// that ends inside a byte leaves zero bits above its last symbol.
void StoreRun(Width w, U8* line, I64 first, int count, const U16* src)
{
    if (count <= 0)
        return;
    if (w == Width::W8) {
        U8* p = line + first;
        int i = 0;
        for (; i + 8 <= count; i += 8) {
            const __m128i v = _mm_srli_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)), 2);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(p + i), _mm_packus_epi16(v, v));
        }
        for (; i < count; ++i)
            p[i] = U8(src[i] >> 2);
        return;
    }
    if (w == Width::W16) {
        std::memcpy(line + 2 * first, src, std::size_t(count) * 2);
        return;
    }
    U8* p = line + first / 4 * 5;
    int i = 0;
#ifdef __AVX2__
    const __m256i mask16 = _mm256_set1_epi16(0x3FF);
    for (; i + 16 <= count; i += 16, p += 20)
        Pack16(p, _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i)), mask16));
#endif
    const __m128i mask = _mm_set1_epi16(0x3FF);
    for (; i + 8 <= count; i += 8, p += 10)
        Pack8(p, _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)), mask));
    std::uint32_t acc = 0;
    int bits = 0;
    for (; i < count; ++i) {
        acc |= std::uint32_t(src[i] & 0x3FF) << bits;
        bits += 10;
        while (bits >= 8) {
            *p++ = U8(acc);
            acc >>= 8;
            bits -= 8;
        }
    }
    if (bits > 0)
        *p = U8(acc);
}

inline std::uint32_t Clamp10(std::int32_t v) { return std::uint32_t(v < 0 ? 0 : v > 1023 ? 1023 : v); }

// ---- Symbol width, copy and blanking ----

std::int32_t Widen(PxCnvKernelArgs* a, Width from, Width to)
{
    alignas(16) U16 buf[kChunk];
    for (I64 pl = 0; pl < a->numInputs; ++pl) {
        const I64 n = a->inputs[pl].numSymbols;
        for (I64 pos = 0; pos < n; pos += kChunk) {
            const int c = int(MinI(kChunk, n - pos));
            LoadRun(from, a->inputs[pl].lines[0], n, pos, c, buf);
            StoreRun(to, a->outputs[pl].lines[0], pos, c, buf);
        }
    }
    return 0;
}

}  // namespace

std::int32_t Cnv8To10(PxCnvKernelArgs* a) { return Widen(a, Width::W8, Width::W10); }
std::int32_t Cnv10To8(PxCnvKernelArgs* a) { return Widen(a, Width::W10, Width::W8); }
std::int32_t Cnv10To16(PxCnvKernelArgs* a) { return Widen(a, Width::W10, Width::W16); }
std::int32_t Cnv16To10(PxCnvKernelArgs* a) { return Widen(a, Width::W16, Width::W10); }

// Bytes until the output is 16-byte aligned, then 16-byte non-temporal stores, then the last bytes;
// the bits of the last byte above the final symbol come from the input. The fence makes the
// streamed blocks visible to other threads before the kernel returns.
std::int32_t Copy10(PxCnvKernelArgs* a)
{
    bool streamed = false;
    for (I64 pl = 0; pl < a->numInputs; ++pl) {
        const I64 bytes = LineBytes(Width::W10, a->inputs[pl].numSymbols);
        const U8* in = a->inputs[pl].lines[0];
        U8* out = a->outputs[pl].lines[0];
        I64 k = 0;
        for (; k < bytes && (reinterpret_cast<std::uintptr_t>(out + k) & 15) != 0; ++k)
            out[k] = in[k];
        for (; k + 16 <= bytes; k += 16) {
            _mm_stream_si128(reinterpret_cast<__m128i*>(out + k), _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + k)));
            streamed = true;
        }
        for (; k < bytes; ++k)
            out[k] = in[k];
    }
    if (streamed)
        _mm_sfence();
    return 0;
}

// A line that starts at symbol phase 0 (or reaches it after one pair at phase 2) takes the 80-byte
// run of sixteen blanking pairs as five 16-byte stores; odd phases, the start and the rest go
// through the plain kernel, which keeps the byte-level rules of the partial groups.
std::int32_t BlankUyvy10(PxCnvKernelArgs* a)
{
    std::int32_t s = a->state;
    I64 pairs = a->outputs[0].numSymbols / 2;
    if (pairs <= 0)
        return s;
    U8* p = a->outputs[0].lines[0];
    if (s == 2) {
        PxCnvKernelArgs head = *a;
        head.outputs[0].numSymbols = 2;
        s = PlainBlankUyvy10(&head);  // one pair: phase 2 to 0, three bytes
        p += 3;
        --pairs;
    }
    if (s == 0) {
        alignas(16) U8 pattern[80];
        for (int k = 0; k < 16; ++k) {
            const U8 two[5] = {0x00, 0x02, 0x01, 0x20, 0x10};
            std::memcpy(pattern + 5 * k, two, 5);
        }
        const __m128i v0 = _mm_load_si128(reinterpret_cast<const __m128i*>(pattern));
        const __m128i v1 = _mm_load_si128(reinterpret_cast<const __m128i*>(pattern + 16));
        const __m128i v2 = _mm_load_si128(reinterpret_cast<const __m128i*>(pattern + 32));
        const __m128i v3 = _mm_load_si128(reinterpret_cast<const __m128i*>(pattern + 48));
        const __m128i v4 = _mm_load_si128(reinterpret_cast<const __m128i*>(pattern + 64));
        for (; pairs >= 32; pairs -= 32, p += 80) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v0);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), v1);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 32), v2);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 48), v3);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 64), v4);
        }
    }
    if (pairs == 0)
        return s;
    PxCnvKernelArgs rest = *a;
    rest.outputs[0].lines[0] = p;
    rest.outputs[0].numSymbols = std::int32_t(2 * pairs);
    rest.state = s;
    return PlainBlankUyvy10(&rest);
}

// ---- UYVY and YUYV ----

namespace {

// Swaps the two symbols of each pixel pair: whole pairs only.
std::int32_t SwapTo(PxCnvKernelArgs* a, Width to)
{
    alignas(16) U16 buf[kChunk];
    const I64 nIn = a->inputs[0].numSymbols;
    const I64 n = nIn / 2 * 2;
    for (I64 pos = 0; pos < n; pos += kChunk) {
        const int c = int(MinI(kChunk, n - pos));
        LoadRun(Width::W10, a->inputs[0].lines[0], nIn, pos, c, buf);
        for (int k = 0; k < c; k += 2) {
            const U16 t = buf[k];
            buf[k] = buf[k + 1];
            buf[k + 1] = t;
        }
        StoreRun(to, a->outputs[0].lines[0], pos, c, buf);
    }
    return 0;
}

// Uyvy10 to three planes: whole groups of four only.
std::int32_t ToPlanar3(PxCnvKernelArgs* a, Width to)
{
    alignas(16) U16 s[kChunk], y[kChunk / 2], u[kChunk / 4], v[kChunk / 4];
    const I64 nIn = a->inputs[0].numSymbols;
    const I64 n = nIn / 4 * 4;
    for (I64 pos = 0; pos < n; pos += kChunk) {
        const int c = int(MinI(kChunk, n - pos));
        LoadRun(Width::W10, a->inputs[0].lines[0], nIn, pos, c, s);
        int k = 0;
        // Four pixel pairs a step: luma from the odd lanes, U and V from the even ones.
        for (; k + 4 <= c / 4; k += 4) {
            const __m128i p0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * k));
            const __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + 4 * k + 8));
            const __m128i odd = _mm_setr_epi8(2, 3, 6, 7, 10, 11, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1);
            const __m128i even = _mm_setr_epi8(0, 1, 8, 9, 4, 5, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(y + 2 * k),
                             _mm_unpacklo_epi64(_mm_shuffle_epi8(p0, odd), _mm_shuffle_epi8(p1, odd)));
            // Each half: U0 U1 V0 V1; the two halves' U and V then joined.
            const __m128i c0 = _mm_shuffle_epi8(p0, even), c1 = _mm_shuffle_epi8(p1, even);
            const __m128i uu = _mm_unpacklo_epi32(c0, c1);  // U0 U1 U2 U3 V0 V1 V2 V3
            _mm_storel_epi64(reinterpret_cast<__m128i*>(u + k), uu);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(v + k), _mm_srli_si128(uu, 8));
        }
        for (; k < c / 4; ++k) {
            u[k] = s[4 * k];
            y[2 * k] = s[4 * k + 1];
            v[k] = s[4 * k + 2];
            y[2 * k + 1] = s[4 * k + 3];
        }
        StoreRun(to, a->outputs[0].lines[0], pos / 2, c / 2, y);
        StoreRun(to, a->outputs[1].lines[0], pos / 4, c / 4, u);
        StoreRun(to, a->outputs[2].lines[0], pos / 4, c / 4, v);
    }
    return 0;
}

// Uyvy10 to luma and interleaved chroma; `unit` 2 converts pairs, 4 whole groups only.
std::int32_t ToPlanar2(PxCnvKernelArgs* a, Width to, int unit)
{
    alignas(16) U16 s[kChunk], y[kChunk / 2], c2[kChunk / 2];
    const I64 nIn = a->inputs[0].numSymbols;
    const I64 n = nIn / unit * unit;
    for (I64 pos = 0; pos < n; pos += kChunk) {
        const int c = int(MinI(kChunk, n - pos));
        LoadRun(Width::W10, a->inputs[0].lines[0], nIn, pos, c, s);
        for (int j = 0; j < c / 2; ++j) {
            c2[j] = s[2 * j];
            y[j] = s[2 * j + 1];
        }
        StoreRun(to, a->outputs[0].lines[0], pos / 2, c / 2, y);
        StoreRun(to, a->outputs[1].lines[0], pos / 2, c / 2, c2);
    }
    return 0;
}

// Three planes to Uyvy10: pairs of luma samples, an odd last one dropped.
std::int32_t FromPlanar3(PxCnvKernelArgs* a, Width from)
{
    alignas(16) U16 o[kChunk], y[kChunk / 2], u[kChunk / 4], v[kChunk / 4];
    const I64 nLuma = a->inputs[0].numSymbols;
    const I64 nChroma = nLuma / 2;
    const I64 n = nLuma / 2 * 4;  // output symbols
    for (I64 pos = 0; pos < n; pos += kChunk) {
        const int c = int(MinI(kChunk, n - pos));
        LoadRun(from, a->inputs[0].lines[0], nLuma, pos / 2, c / 2, y);
        LoadRun(from, a->inputs[1].lines[0], nChroma, pos / 4, c / 4, u);
        LoadRun(from, a->inputs[2].lines[0], nChroma, pos / 4, c / 4, v);
        int k = 0;
        // Four pixel pairs a step: U and V paired, then each pair with its two luma samples.
        for (; k + 4 <= c / 4; k += 4) {
            const __m128i uv = _mm_unpacklo_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + k)),
                                                  _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + k)));
            const __m128i yy = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 2 * k));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 4 * k), _mm_unpacklo_epi16(uv, yy));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + 4 * k + 8), _mm_unpackhi_epi16(uv, yy));
        }
        for (; k < c / 4; ++k) {
            o[4 * k] = u[k];
            o[4 * k + 1] = y[2 * k];
            o[4 * k + 2] = v[k];
            o[4 * k + 3] = y[2 * k + 1];
        }
        StoreRun(Width::W10, a->outputs[0].lines[0], pos, c, o);
    }
    return 0;
}

// Luma and interleaved chroma to Uyvy10: one (chroma, luma) pair per luma sample.
std::int32_t FromPlanar2(PxCnvKernelArgs* a, Width from)
{
    alignas(16) U16 o[kChunk], y[kChunk / 2], c2[kChunk / 2];
    const I64 nLuma = a->inputs[0].numSymbols;
    const I64 n = 2 * nLuma;
    for (I64 pos = 0; pos < n; pos += kChunk) {
        const int c = int(MinI(kChunk, n - pos));
        LoadRun(from, a->inputs[0].lines[0], nLuma, pos / 2, c / 2, y);
        LoadRun(from, a->inputs[1].lines[0], nLuma, pos / 2, c / 2, c2);
        for (int j = 0; j < c / 2; ++j) {
            o[2 * j] = c2[j];
            o[2 * j + 1] = y[j];
        }
        StoreRun(Width::W10, a->outputs[0].lines[0], pos, c, o);
    }
    return 0;
}

// Two Uyvy10 lines to two luma lines and one chroma line of truncated means (lane sums shifted,
// never a rounding average): whole groups of four only.
std::int32_t To420(PxCnvKernelArgs* a, Width to)
{
    alignas(16) U16 sa[kChunk], sb[kChunk], ya[kChunk / 2], yb[kChunk / 2], c2[kChunk / 2];
    const I64 nIn = a->inputs[0].numSymbols;
    const I64 n = nIn / 4 * 4;
    for (I64 pos = 0; pos < n; pos += kChunk) {
        const int c = int(MinI(kChunk, n - pos));
        LoadRun(Width::W10, a->inputs[0].lines[0], nIn, pos, c, sa);
        LoadRun(Width::W10, a->inputs[0].lines[1], nIn, pos, c, sb);
        for (int j = 0; j < c / 2; ++j) {
            c2[j] = U16((sa[2 * j] + sb[2 * j]) >> 1);
            ya[j] = sa[2 * j + 1];
            yb[j] = sb[2 * j + 1];
        }
        StoreRun(to, a->outputs[0].lines[0], pos / 2, c / 2, ya);
        StoreRun(to, a->outputs[0].lines[1], pos / 2, c / 2, yb);
        StoreRun(to, a->outputs[1].lines[0], pos / 2, c / 2, c2);
    }
    return 0;
}

// Two luma lines and one chroma line to two Uyvy10 lines carrying the same chroma.
std::int32_t From420(PxCnvKernelArgs* a, Width from)
{
    alignas(16) U16 oa[kChunk], ob[kChunk], ya[kChunk / 2], yb[kChunk / 2], c2[kChunk / 2];
    const I64 nLuma = a->inputs[0].numSymbols;
    const I64 n = 2 * nLuma;
    for (I64 pos = 0; pos < n; pos += kChunk) {
        const int c = int(MinI(kChunk, n - pos));
        LoadRun(from, a->inputs[0].lines[0], nLuma, pos / 2, c / 2, ya);
        LoadRun(from, a->inputs[0].lines[1], nLuma, pos / 2, c / 2, yb);
        LoadRun(from, a->inputs[1].lines[0], nLuma, pos / 2, c / 2, c2);
        for (int j = 0; j < c / 2; ++j) {
            oa[2 * j] = ob[2 * j] = c2[j];
            oa[2 * j + 1] = ya[j];
            ob[2 * j + 1] = yb[j];
        }
        StoreRun(Width::W10, a->outputs[0].lines[0], pos, c, oa);
        StoreRun(Width::W10, a->outputs[0].lines[1], pos, c, ob);
    }
    return 0;
}

}  // namespace

std::int32_t SwapPairs10(PxCnvKernelArgs* a) { return SwapTo(a, Width::W10); }
std::int32_t Uyvy10ToYuyv16(PxCnvKernelArgs* a) { return SwapTo(a, Width::W16); }
std::int32_t Uyvy10ToYuyv8(PxCnvKernelArgs* a) { return SwapTo(a, Width::W8); }
std::int32_t Uyvy10ToYuv422P10(PxCnvKernelArgs* a) { return ToPlanar3(a, Width::W10); }
std::int32_t Uyvy10ToYuv422P16(PxCnvKernelArgs* a) { return ToPlanar3(a, Width::W16); }
std::int32_t Uyvy10ToYuv422P8(PxCnvKernelArgs* a) { return ToPlanar3(a, Width::W8); }
std::int32_t Uyvy10ToYuv422P2_10(PxCnvKernelArgs* a) { return ToPlanar2(a, Width::W10, 2); }
std::int32_t Uyvy10ToYuv422P2_16(PxCnvKernelArgs* a) { return ToPlanar2(a, Width::W16, 4); }
std::int32_t Uyvy10ToYuv422P2_8(PxCnvKernelArgs* a) { return ToPlanar2(a, Width::W8, 4); }
std::int32_t Yuv422P10ToUyvy10(PxCnvKernelArgs* a) { return FromPlanar3(a, Width::W10); }
std::int32_t Yuv422P16ToUyvy10(PxCnvKernelArgs* a) { return FromPlanar3(a, Width::W16); }
std::int32_t Yuv422P8ToUyvy10(PxCnvKernelArgs* a) { return FromPlanar3(a, Width::W8); }
std::int32_t Yuv422P2_10ToUyvy10(PxCnvKernelArgs* a) { return FromPlanar2(a, Width::W10); }
std::int32_t Yuv422P2_16ToUyvy10(PxCnvKernelArgs* a) { return FromPlanar2(a, Width::W16); }
std::int32_t Yuv422P2_8ToUyvy10(PxCnvKernelArgs* a) { return FromPlanar2(a, Width::W8); }
std::int32_t Uyvy10ToYuv420P2_10(PxCnvKernelArgs* a) { return To420(a, Width::W10); }
std::int32_t Uyvy10ToYuv420P2_8(PxCnvKernelArgs* a) { return To420(a, Width::W8); }
std::int32_t Yuv420P2_10ToUyvy10(PxCnvKernelArgs* a) { return From420(a, Width::W10); }
std::int32_t Yuv420P2_8ToUyvy10(PxCnvKernelArgs* a) { return From420(a, Width::W8); }

std::int32_t Uyvy10ToY10(PxCnvKernelArgs* a)
{
    alignas(16) U16 s[kChunk], y[kChunk / 2];
    const I64 nIn = a->inputs[0].numSymbols;
    const I64 n = nIn / 2 * 2;
    for (I64 pos = 0; pos < n; pos += kChunk) {
        const int c = int(MinI(kChunk, n - pos));
        LoadRun(Width::W10, a->inputs[0].lines[0], nIn, pos, c, s);
        for (int k = 0; k < c / 2; ++k)
            y[k] = s[2 * k + 1];
        StoreRun(Width::W10, a->outputs[0].lines[0], pos / 2, c / 2, y);
    }
    return 0;
}

std::int32_t Y10ToUyvy10(PxCnvKernelArgs* a)
{
    alignas(16) U16 o[kChunk], y[kChunk / 2];
    const I64 nLuma = a->inputs[0].numSymbols;
    const I64 n = 2 * nLuma;
    for (I64 pos = 0; pos < n; pos += kChunk) {
        const int c = int(MinI(kChunk, n - pos));
        LoadRun(Width::W10, a->inputs[0].lines[0], nLuma, pos / 2, c / 2, y);
        for (int k = 0; k < c / 2; ++k) {
            o[2 * k] = 512;
            o[2 * k + 1] = y[k];
        }
        StoreRun(Width::W10, a->outputs[0].lines[0], pos, c, o);
    }
    return 0;
}

// ---- V210 ----

// Three symbols per word in bits 0-29; a last word with one or two symbols has zero free slots.
std::int32_t Uyvy10ToV210(PxCnvKernelArgs* a)
{
    alignas(16) U16 s[kChunk];
    const I64 n = a->inputs[0].numSymbols;
    U8* out = a->outputs[0].lines[0];
    for (I64 pos = 0; pos < n; pos += kChunk) {
        const int c = int(MinI(kChunk, n - pos));
        LoadRun(Width::W10, a->inputs[0].lines[0], n, pos, c, s);
        U8* w = out + pos / 3 * 4;
        int k = 0;
        // Twelve symbols to four words: the symbols of word slots 0, 1 and 2 gathered into 32-bit
        // lanes by shuffles of two overlapping loads, then shifted into place and merged.
        for (; k + 12 <= c; k += 12, w += 16) {
            const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k));      // s0..s7
            const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + k + 4));  // s4..s11
            const __m128i a = _mm_or_si128(_mm_shuffle_epi8(lo, _mm_setr_epi8(0, 1, -1, -1, 6, 7, -1, -1, 12, 13, -1, -1, -1, -1, -1, -1)),
                                           _mm_shuffle_epi8(hi, _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 10, 11, -1, -1)));
            const __m128i b = _mm_or_si128(_mm_shuffle_epi8(lo, _mm_setr_epi8(2, 3, -1, -1, 8, 9, -1, -1, 14, 15, -1, -1, -1, -1, -1, -1)),
                                           _mm_shuffle_epi8(hi, _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 12, 13, -1, -1)));
            const __m128i c2 = _mm_or_si128(_mm_shuffle_epi8(lo, _mm_setr_epi8(4, 5, -1, -1, 10, 11, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1)),
                                            _mm_shuffle_epi8(hi, _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, 8, 9, -1, -1, 14, 15, -1, -1)));
            const __m128i words = _mm_or_si128(a, _mm_or_si128(_mm_slli_epi32(b, 10), _mm_slli_epi32(c2, 20)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(w), words);
        }
        for (; k + 3 <= c; k += 3, w += 4)
            Store32At(w, std::uint32_t(s[k]) | std::uint32_t(s[k + 1]) << 10 | std::uint32_t(s[k + 2]) << 20);
        if (k < c)
            Store32At(w, std::uint32_t(s[k]) | (k + 1 < c ? std::uint32_t(s[k + 1]) << 10 : 0u));
    }
    return 0;
}

std::int32_t V210ToUyvy10(PxCnvKernelArgs* a)
{
    alignas(16) U16 s[kChunk];
    const I64 n = a->inputs[0].numSymbols;
    const U8* in = a->inputs[0].lines[0];
    for (I64 pos = 0; pos < n; pos += kChunk) {
        const int c = int(MinI(kChunk, n - pos));
        const U8* w = in + pos / 3 * 4;
        int k = 0;
        // Four words to twelve symbols: the three slots masked into 32-bit lanes, the first two
        // merged into one lane pair, and the 16-bit values put in order by shuffles.
        const __m128i m10 = _mm_set1_epi32(0x3FF);
        for (; k + 12 <= c; k += 12) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(w + k / 3 * 4));
            const __m128i ab = _mm_or_si128(_mm_and_si128(v, m10), _mm_slli_epi32(_mm_and_si128(_mm_srli_epi32(v, 10), m10), 16));
            const __m128i c3 = _mm_and_si128(_mm_srli_epi32(v, 20), m10);
            const __m128i first = _mm_or_si128(_mm_shuffle_epi8(ab, _mm_setr_epi8(0, 1, 2, 3, -1, -1, 4, 5, 6, 7, -1, -1, 8, 9, 10, 11)),
                                               _mm_shuffle_epi8(c3, _mm_setr_epi8(-1, -1, -1, -1, 0, 1, -1, -1, -1, -1, 4, 5, -1, -1, -1, -1)));
            const __m128i last = _mm_or_si128(_mm_shuffle_epi8(ab, _mm_setr_epi8(-1, -1, 12, 13, 14, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1)),
                                              _mm_shuffle_epi8(c3, _mm_setr_epi8(8, 9, -1, -1, -1, -1, 12, 13, -1, -1, -1, -1, -1, -1, -1, -1)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(s + k), first);
            _mm_storel_epi64(reinterpret_cast<__m128i*>(s + k + 8), last);
        }
        for (; k < c; ++k)
            s[k] = U16((Load32At(w + k / 3 * 4) >> (10 * (k % 3))) & 0x3FF);
        StoreRun(Width::W10, a->outputs[0].lines[0], pos, c, s);
    }
    return 0;
}

// Planar 16-bit 4:2:2 straight to V210, without the packed 10-bit line between. Six pixels make
// four words: word 0 holds U0 Y0 V0, word 1 Y1 U1 Y2, word 2 V1 Y3 U2 and word 3 Y4 V2 Y5, lowest
// bits first. Two byte shuffles and an OR gather each word's first two samples as a 16-bit pair
// (P) and two more its third sample (Q, zero above); a multiply-add by (1, 1024) joins the pairs
// and Q shifted by 20 goes on top. The AVX2 level does two groups a step, one per 128-bit half,
// and loads without lane-crossing shuffles: one 32-byte luma load starting four bytes early puts
// the first group's samples at byte 4 of the low half and the second's at byte 0 of the high half;
// the chroma samples come from a 16-byte U load copied to both halves and a 32-byte V load starting
// ten bytes early, whose samples never share a 16-bit lane, so masking them to ten bits also merges
// them. The early starts keep that path off a line's first two groups. Wide loads run only where
// the planes still hold them; the rest goes word by word.
std::int32_t Yuv422P16ToV210(PxCnvKernelArgs* a)
{
    const U8* y = a->inputs[0].lines[0];
    const U8* u = a->inputs[1].lines[0];
    const U8* v = a->inputs[2].lines[0];
    U8* out = a->outputs[0].lines[0];
    const I64 nLuma = a->inputs[0].numSymbols;
    const I64 pairs = nLuma / 2;
    const I64 groups = pairs / 3;  // whole groups of six pixels
    I64 g = 0;
    const __m128i pUv = _mm_setr_epi8(0, 1, -1, -1, -1, -1, 4, 5, 6, 7, -1, -1, -1, -1, 10, 11);
    const __m128i pY = _mm_setr_epi8(-1, -1, 0, 1, 2, 3, -1, -1, -1, -1, 6, 7, 8, 9, -1, -1);
    const __m128i qUv = _mm_setr_epi8(2, 3, -1, -1, -1, -1, -1, -1, 8, 9, -1, -1, -1, -1, -1, -1);
    const __m128i qY = _mm_setr_epi8(-1, -1, -1, -1, 4, 5, -1, -1, -1, -1, -1, -1, 10, 11, -1, -1);
    const __m128i m10 = _mm_set1_epi16(0x3FF);
    const __m128i join = _mm_set1_epi32(1 | 1024 << 16);
    // One group from its six luma samples and three of each chroma at the start of the registers.
    const auto narrowGroup = [&](I64 at, __m128i luma, __m128i cb, __m128i cr) {
        const __m128i yv = _mm_and_si128(luma, m10);
        const __m128i uv = _mm_and_si128(_mm_unpacklo_epi16(cb, cr), m10);
        const __m128i p = _mm_or_si128(_mm_shuffle_epi8(uv, pUv), _mm_shuffle_epi8(yv, pY));
        const __m128i q = _mm_or_si128(_mm_shuffle_epi8(uv, qUv), _mm_shuffle_epi8(yv, qY));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * at), _mm_or_si128(_mm_madd_epi16(p, join), _mm_slli_epi32(q, 20)));
    };
    // Group g reads luma samples 6g to 6g + 7 and chroma samples 3g to 3g + 3.
    const auto narrow = [&](I64 upto) {
        for (; g < upto && 6 * g + 8 <= nLuma && 3 * g + 4 <= pairs; ++g)
            narrowGroup(g, _mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 12 * g)),
                        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + 6 * g)),
                        _mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + 6 * g)));
    };
#ifdef __AVX2__
    narrow(2);
    {
        const __m256i pUv = _mm256_setr_epi8(0, 1, -1, -1, -1, -1, 2, 3, 12, 13, -1, -1, -1, -1, 14, 15,  //
                                             6, 7, -1, -1, -1, -1, 8, 9, 2, 3, -1, -1, -1, -1, 4, 5);
        const __m256i pY = _mm256_setr_epi8(-1, -1, 4, 5, 6, 7, -1, -1, -1, -1, 10, 11, 12, 13, -1, -1,  //
                                            -1, -1, 0, 1, 2, 3, -1, -1, -1, -1, 6, 7, 8, 9, -1, -1);
        const __m256i qUv = _mm256_setr_epi8(10, 11, -1, -1, -1, -1, -1, -1, 4, 5, -1, -1, -1, -1, -1, -1,  //
                                             0, 1, -1, -1, -1, -1, -1, -1, 10, 11, -1, -1, -1, -1, -1, -1);
        const __m256i qY = _mm256_setr_epi8(-1, -1, -1, -1, 8, 9, -1, -1, -1, -1, -1, -1, 14, 15, -1, -1,  //
                                            -1, -1, -1, -1, 4, 5, -1, -1, -1, -1, -1, -1, 10, 11, -1, -1);
        const __m256i m10 = _mm256_set1_epi16(0x3FF);
        // U samples at bytes 0-5 of the low half and 6-11 of the high half; V at 10-15 and 0-5.
        const __m256i mU = _mm256_setr_epi16(0x3FF, 0x3FF, 0x3FF, 0, 0, 0, 0, 0, 0, 0, 0, 0x3FF, 0x3FF, 0x3FF, 0, 0);
        const __m256i mV = _mm256_setr_epi16(0, 0, 0, 0, 0, 0x3FF, 0x3FF, 0x3FF, 0x3FF, 0x3FF, 0x3FF, 0, 0, 0, 0, 0);
        const __m256i join = _mm256_set1_epi32(1 | 1024 << 16);
        // Groups g and g + 1 read luma samples 6g - 2 to 6g + 13 and chroma samples 3g - 5 to 3g + 10.
        // The last group pair whose reads stay inside the planes starts below `end`.
        const I64 end = MinI(groups - 1, MinI((nLuma - 14) / 6, (pairs - 11) / 3) + 1);
        const auto step = [&](I64 at) {
            const __m256i yv = _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(y + 12 * at - 4)), m10);
            const __m256i uv = _mm256_or_si256(
                _mm256_and_si256(_mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(u + 6 * at))), mU),
                _mm256_and_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(v + 6 * at - 10)), mV));
            const __m256i p = _mm256_or_si256(_mm256_shuffle_epi8(uv, pUv), _mm256_shuffle_epi8(yv, pY));
            const __m256i q = _mm256_or_si256(_mm256_shuffle_epi8(uv, qUv), _mm256_shuffle_epi8(yv, qY));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 16 * at),
                                _mm256_or_si256(_mm256_madd_epi16(p, join), _mm256_slli_epi32(q, 20)));
        };
        if (g == 2 && nLuma >= 14 && pairs >= 11) {
            for (; g + 2 < end; g += 4) {
                step(g);
                step(g + 2);
            }
            for (; g < end; g += 2)
                step(g);
        }
    }
#endif
    narrow(groups);
    // A last group that ends its planes (a width a multiple of six) reads the same samples from
    // loads started two samples early and shifted back.
    if (g >= 1 && g == groups - 1) {
        narrowGroup(g, _mm_srli_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(y + 12 * g - 4)), 4),
                    _mm_srli_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u + 6 * g - 2)), 2),
                    _mm_srli_si128(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v + 6 * g - 2)), 2));
        ++g;
    }
    // The rest word by word: symbol i of the line is U, Y, V, Y of pair i / 4.
    const auto symbol = [&](I64 i) -> std::uint32_t {
        const I64 k = i / 4;
        const U8* p = (i & 1) ? y + 2 * (2 * k + (i & 2 ? 1 : 0)) : ((i & 2) ? v : u) + 2 * k;
        return std::uint32_t(p[0] | p[1] << 8) & 0x3FF;
    };
    const I64 n = pairs * 4;
    I64 i = 12 * g;
    U8* w = out + 16 * g;
    for (; i + 3 <= n; i += 3, w += 4)
        Store32At(w, symbol(i) | symbol(i + 1) << 10 | symbol(i + 2) << 20);
    if (i < n)
        Store32At(w, symbol(i) | (i + 1 < n ? symbol(i + 1) << 10 : 0u));
    return 0;
}

// ---- RGB ----

namespace {

// Arithmetic shift of a signed value (rounds toward minus infinity).
inline std::int32_t Sar(std::int32_t v, int s) { return v >> s; }

void PlainRuleToUyvy(const std::int16_t* c, const U16* bgr, U16* out)
{
    auto y = [&](const U16* p) {
        return Clamp10(Sar(Sar(p[2] * c[0] + p[1] * c[1] + p[0] * c[2], 12) + 129, 1));
    };
    out[0] = U16(Clamp10(Sar(Sar(bgr[2] * c[3] + bgr[1] * c[4] + bgr[0] * c[5], 12) + 1025, 1)));
    out[1] = U16(y(bgr));
    out[2] = U16(Clamp10(Sar(Sar(bgr[2] * c[6] + bgr[1] * c[7] + bgr[0] * c[8], 12) + 1025, 1)));
    out[3] = U16(y(bgr + 3));
}

// Each product on its own, floor(v x c / 2048), as the high half of (32 v) times the coefficient.
void BlockRuleToUyvy(const std::int16_t* c, const U16* bgr, U16* out)
{
    auto row = [&](const U16* p, const std::int16_t* k, int bias) {
        const std::int32_t t = Sar(p[2] * k[0], 11) + Sar(p[1] * k[1], 11) + Sar(p[0] * k[2], 11);
        return U16(Clamp10(Sar(t + bias, 2)));
    };
    out[0] = row(bgr, c + 3, 2051);
    out[1] = row(bgr, c, 259);
    out[2] = row(bgr, c + 6, 2051);
    out[3] = row(bgr + 3, c, 259);
}

// The plain sums: fixed constants; a negative sum moves up by one before the shift.
void PlainRuleToRgb(const U16* s, U16* out)
{
    const std::int32_t u = s[0], v = s[2];
    for (int i = 0; i < 2; ++i) {
        const std::int32_t ty = 4769 * s[1 + 2 * i];
        auto rounded = [](std::int32_t x) { return x < 0 ? x + 1 : x; };
        out[3 * i] = U16(Clamp10(Sar(rounded(ty + 8773 * u), 12) - 1171));
        out[3 * i + 1] = U16(Clamp10(Sar(rounded(ty - 767 * u - 2664 * v), 12) + 354));
        out[3 * i + 2] = U16(Clamp10(Sar(rounded(ty + 6876 * v), 12) - 934));
    }
}

// The block sums from the argument block's fixed-point coefficients.
void BlockRuleToRgb(const std::int16_t* q, const U16* s, U16* out)
{
    const std::int32_t u = s[0], v = s[2];
    const std::int32_t r = Sar(v * q[1], 12) + q[2];
    const std::int32_t g = Sar(u * q[3], 12) + Sar(v * q[4], 12) + q[5];
    const std::int32_t b = Sar(u * q[6], 12) + q[7];
    for (int i = 0; i < 2; ++i) {
        const std::int32_t ty = std::int32_t((std::uint32_t(s[1 + 2 * i]) * std::uint16_t(q[0])) >> 12);
        out[3 * i] = U16(Clamp10(Sar(ty + b, 1)));
        out[3 * i + 1] = U16(Clamp10(Sar(ty + g, 1)));
        out[3 * i + 2] = U16(Clamp10(Sar(ty + r, 1)));
    }
}

// Where the block loop of a line of n symbols ends: blocks of `block` while more than block + 4
// symbols remain.
inline I64 BlockEnd(I64 n, I64 block)
{
    I64 pos = 0;
    while (n - pos > block + 4)
        pos += block;
    return pos;
}

}  // namespace

std::int32_t Rgb10ToUyvy10(PxCnvKernelArgs* a)
{
    alignas(16) U16 s[kChunk], o[kChunk];
    const I64 nIn = a->inputs[0].numSymbols;
    const I64 n = nIn / 6 * 6;
    const I64 blockEnd = BlockEnd(nIn, 24);
    for (I64 pos = 0; pos < n; pos += kChunk) {
        const int c = int(MinI(kChunk, n - pos));
        LoadRun(Width::W10, a->inputs[0].lines[0], nIn, pos, c, s);
        for (int m = 0; m < c / 6; ++m) {
            if (pos + 6 * m + 6 <= blockEnd)
                BlockRuleToUyvy(a->rgbToYuvFixed, s + 6 * m, o + 4 * m);
            else
                PlainRuleToUyvy(a->rgbToYuvFixed, s + 6 * m, o + 4 * m);
        }
        StoreRun(Width::W10, a->outputs[0].lines[0], pos / 6 * 4, c / 6 * 4, o);
    }
    return 0;
}

std::int32_t Uyvy10ToRgb10(PxCnvKernelArgs* a)
{
    alignas(16) U16 s[kChunk], o[kChunk / 4 * 6];
    const I64 nIn = a->inputs[0].numSymbols;
    const I64 n = nIn / 4 * 4;
    const I64 blockEnd = BlockEnd(nIn, QV_PXCNV_RGB_BLOCK);
    for (I64 pos = 0; pos < n; pos += kChunk) {
        const int c = int(MinI(kChunk, n - pos));
        LoadRun(Width::W10, a->inputs[0].lines[0], nIn, pos, c, s);
        for (int m = 0; m < c / 4; ++m) {
            if (pos + 4 * m + 4 <= blockEnd)
                BlockRuleToRgb(a->yuvToRgbFixed, s + 4 * m, o + 6 * m);
            else
                PlainRuleToRgb(s + 4 * m, o + 6 * m);
        }
        StoreRun(Width::W10, a->outputs[0].lines[0], pos / 4 * 6, c / 4 * 6, o);
    }
    return 0;
}

// ---- Scaling ----

namespace {

// A group is F pixel pairs on F lines; it gives one output pixel pair of truncated means.
template <int F>
std::int32_t Scale(PxCnvKernelArgs* a)
{
    alignas(16) U16 s[F][kChunk], o[kChunk / F];
    for (I64 pl = 0; pl < a->numInputs; ++pl) {
        const I64 nIn = a->inputs[pl].numSymbols;
        const I64 n = nIn / (4 * F) * (4 * F);
        for (I64 pos = 0; pos < n; pos += kChunk) {
            const int c = int(MinI(kChunk, n - pos));
            for (int l = 0; l < F; ++l)
                LoadRun(Width::W10, a->inputs[pl].lines[l], nIn, pos, c, s[l]);
            for (int g = 0; g < c / (4 * F); ++g) {
                std::uint32_t sum[4] = {0, 0, 0, 0};
                for (int l = 0; l < F; ++l)
                    for (int pair = 0; pair < F; ++pair) {
                        const U16* q = s[l] + 4 * F * g + 4 * pair;
                        sum[0] += q[0];
                        sum[2] += q[2];
                        sum[pair < F / 2 ? 1 : 3] += q[1] + q[3];
                    }
                for (int k = 0; k < 4; ++k)
                    o[4 * g + k] = U16(sum[k] / (F * F));
            }
            StoreRun(Width::W10, a->outputs[pl].lines[0], pos / F, c / F, o);
        }
    }
    return 0;
}

}  // namespace

std::int32_t Uyvy10Scale2(PxCnvKernelArgs* a) { return Scale<2>(a); }
std::int32_t Uyvy10Scale4(PxCnvKernelArgs* a) { return Scale<4>(a); }

// ---- Quad-link multiplex ----

namespace {

// Link of quad-link position 0..3: the quad line interleaves L3, L1, L2, L0 symbol by symbol.
constexpr int kQuadLink[4] = {3, 1, 2, 0};

std::int32_t Demux(PxCnvKernelArgs* a, Width from)
{
    alignas(16) U16 q[kChunk], link[4][kChunk / 4];
    const I64 nIn = a->inputs[0].numSymbols;
    const I64 n = nIn / 8 * 8;
    for (I64 pos = 0; pos < n; pos += kChunk) {
        const int c = int(MinI(kChunk, n - pos));
        LoadRun(from, a->inputs[0].lines[0], nIn, pos, c, q);
        for (int i = 0; i < c; ++i)
            link[kQuadLink[i % 4]][i / 4] = q[i];
        for (int l = 0; l < 4; ++l)
            StoreRun(Width::W10, a->outputs[0].lines[l], pos / 4, c / 4, link[l]);
    }
    return 0;
}

std::int32_t Mux(PxCnvKernelArgs* a, Width to)
{
    alignas(16) U16 q[kChunk], link[4][kChunk / 4];
    const I64 n = a->outputs[0].numSymbols / 8 * 8;
    for (I64 pos = 0; pos < n; pos += kChunk) {
        const int c = int(MinI(kChunk, n - pos));
        for (int l = 0; l < 4; ++l)
            LoadRun(Width::W10, a->inputs[0].lines[l], n / 4, pos / 4, c / 4, link[l]);
        for (int i = 0; i < c; ++i)
            q[i] = link[kQuadLink[i % 4]][i / 4];
        StoreRun(to, a->outputs[0].lines[0], pos, c, q);
    }
    return 0;
}

// Two-sample interleave: per 16 quad symbols one pixel pair of each link; picture line A takes the
// pairs of links 0 and 1, line B those of links 2 and 3.
std::int32_t Demux2si(PxCnvKernelArgs* a, Width from)
{
    alignas(16) U16 q[kChunk], la[kChunk / 2], lb[kChunk / 2];
    const I64 nIn = a->inputs[0].numSymbols;
    const I64 n = nIn / 16 * 16;
    for (I64 pos = 0; pos < n; pos += kChunk) {
        const int c = int(MinI(kChunk, n - pos));
        LoadRun(from, a->inputs[0].lines[0], nIn, pos, c, q);
        for (int g = 0; g < c / 16; ++g)
            for (int k = 0; k < 4; ++k)
                for (int p = 0; p < 4; ++p) {
                    const int l = kQuadLink[p];
                    U16* line = l < 2 ? la : lb;
                    line[8 * g + 4 * (l & 1) + k] = q[16 * g + 4 * k + p];
                }
        StoreRun(Width::W10, a->outputs[0].lines[0], pos / 2, c / 2, la);
        StoreRun(Width::W10, a->outputs[0].lines[1], pos / 2, c / 2, lb);
    }
    return 0;
}

std::int32_t Mux2si(PxCnvKernelArgs* a, Width to)
{
    alignas(16) U16 q[kChunk], la[kChunk / 2], lb[kChunk / 2];
    const I64 n = a->outputs[0].numSymbols / 16 * 16;
    for (I64 pos = 0; pos < n; pos += kChunk) {
        const int c = int(MinI(kChunk, n - pos));
        LoadRun(Width::W10, a->inputs[0].lines[0], n / 2, pos / 2, c / 2, la);
        LoadRun(Width::W10, a->inputs[0].lines[1], n / 2, pos / 2, c / 2, lb);
        for (int g = 0; g < c / 16; ++g)
            for (int k = 0; k < 4; ++k)
                for (int p = 0; p < 4; ++p) {
                    const int l = kQuadLink[p];
                    const U16* line = l < 2 ? la : lb;
                    q[16 * g + 4 * k + p] = line[8 * g + 4 * (l & 1) + k];
                }
        StoreRun(to, a->outputs[0].lines[0], pos, c, q);
    }
    return 0;
}

}  // namespace

std::int32_t Demux4k(PxCnvKernelArgs* a) { return Demux(a, Width::W10); }
std::int32_t Demux4kFrom16(PxCnvKernelArgs* a) { return Demux(a, Width::W16); }
std::int32_t Mux4k(PxCnvKernelArgs* a) { return Mux(a, Width::W10); }
std::int32_t Mux4kTo16(PxCnvKernelArgs* a) { return Mux(a, Width::W16); }
std::int32_t Demux4k2si(PxCnvKernelArgs* a) { return Demux2si(a, Width::W10); }
std::int32_t Demux4k2siFrom16(PxCnvKernelArgs* a) { return Demux2si(a, Width::W16); }
std::int32_t Mux4k2si(PxCnvKernelArgs* a) { return Mux2si(a, Width::W10); }
std::int32_t Mux4k2siTo16(PxCnvKernelArgs* a) { return Mux2si(a, Width::W16); }

}  // namespace Zqapi::PixelConversions::QV_PXCNV_LEVEL
