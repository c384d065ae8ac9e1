/*
 * Lays an overlay with per-pixel opacity over video frames, either while converting planar YUV to
 * NV12, P010 or UYVY, or in place on UYVY and BGRA frames. A converter first runs the plain
 * conversion for the whole picture and then mixes the overlay into the output rows between top and
 * bottom; the in-place functions walk a list of rectangles instead. Both hand single rows to Rows,
 * which picks an SSE2 or a plain loop at compile time. SSE2 loops finish their rows with the plain
 * tail, so both must compute identical values or a seam shows inside a row. The variants sit in
 * two constant tables from which the public functions work.
 */
#include "filters/ZqDsVidDec/BlendKernels.h"

#include "filters/ZqDsVidDec/Sse2Access.h"

#include <algorithm>
#include <cstdint>

#if defined(__SSE2__) || defined(__x86_64__)
#include <emmintrin.h>
// Set only when the compiler targets SSE2. It guards the intrinsics and the branches in Rows;
// without it Rows<true> runs the plain loops.
#define QV_VIDDEC_BLEND_SSE2 1
#endif

namespace vid_dec_kernels {
namespace {

template <typename T>
T* Row(const AVFrame* f, int plane, int y)
{
    // linesize counts bytes, so the row offset is added before the cast to T, also for 16-bit
    // samples. The widening to ptrdiff_t keeps the product from overflowing int.
    return reinterpret_cast<T*>(f->data[plane] + static_cast<std::ptrdiff_t>(y) * f->linesize[plane]);
}

inline std::uint8_t Mix8(unsigned s, unsigned o, unsigned a)
{
    // The weights add up to 256, so a = 0 returns s unchanged, and rows can be blended across
    // transparent parts of the overlay. At a = 255 a 1/256 share of s remains: s = 100, o = 200
    // gives (100 + 51000) >> 8 = 199.
    return static_cast<std::uint8_t>(((256 - a) * s + a * o) >> 8);
}

inline std::uint16_t Mix16(unsigned s10, unsigned o, unsigned a)
{
    // s10 is a 10-bit sample and o an 8-bit one; the result is scaled to 16 bits as P010 stores
    // it. Dropping two bits of the weight makes up for the two extra bits of s10. Example: s10 =
    // 512, a = 128, o = 200 gives 32 * 512 + 25600 = 41984, which is 656 in 10 bits, halfway
    // between 512 and 800.
    return static_cast<std::uint16_t>(std::min(65535u, ((256 - a) >> 2) * s10 + a * o));
}

// ---- Row blends, plain: `from` is the first sample not yet done --------------------------------

void BytesTail(std::uint8_t* d, const std::uint8_t* o, const std::uint8_t* a, int from, int n)
{
    for (int i = from; i < n; ++i)
        d[i] = Mix8(d[i], o[i], a[i]);
}

// Interleaved chroma of 4:2:0 NV12; opacity of sample i: alpha 2i + `odd` of the alpha row.
void Nv12ChromaTail(std::uint8_t* uv, const std::uint8_t* ou, const std::uint8_t* ov, const std::uint8_t* a,
                    int alphaWidth, int odd, int from, int n)
{
    for (int i = from; i < n; ++i) {
        // The limit matters for the last sample of an odd width: with alphaWidth 5 and odd 1,
        // sample 2 would ask for alpha 5 and gets alpha 4.
        const unsigned c = a[std::min(2 * i + odd, alphaWidth - 1)];
        uv[2 * i] = Mix8(uv[2 * i], ou[i], c);
        uv[2 * i + 1] = Mix8(uv[2 * i + 1], ov[i], c);
    }
}

void P010LumaTail(std::uint16_t* d, const std::uint8_t* o, const std::uint8_t* a, int from, int n)
{
    // P010 keeps its ten bits at the top of the word, so the shift yields the 10-bit value Mix16
    // expects.
    for (int i = from; i < n; ++i)
        d[i] = Mix16(d[i] >> 6, o[i], a[i]);
}

// Mean opacity of the two pixels that share chroma sample i, rounded down like the SSE2 mean. In
// an odd width the last pixel stands in for its absent neighbour: width 5, i = 2 averages a[4]
// with itself. 2 * i must lie below alphaWidth.
inline unsigned PairAlpha(const std::uint8_t* a, int i, int alphaWidth)
{
    const int x = 2 * i;
    return (unsigned(a[x]) + a[x + 1 < alphaWidth ? x + 1 : x]) / 2;
}

void P010ChromaTail(std::uint16_t* uv, const std::uint8_t* ou, const std::uint8_t* ov, const std::uint8_t* a,
                    int alphaWidth, int from, int n)
{
    for (int i = from; i < n; ++i) {
        // One opacity serves both U and V of the sample; separate values would shift the hue at
        // overlay edges.
        const unsigned c = PairAlpha(a, i, alphaWidth);
        uv[2 * i] = Mix16(uv[2 * i] >> 6, ou[i], c);
        uv[2 * i + 1] = Mix16(uv[2 * i + 1] >> 6, ov[i], c);
    }
}

// One UYVY row from pixel `from` (even) to `to`: luma by its own opacity, the pair's chroma by
// the mean opacity of its two pixels. With an odd width the last pair's second luma repeats the
// first, and so do its overlay values.
void UyvyTail(std::uint8_t* d, const std::uint8_t* oy, const std::uint8_t* ou, const std::uint8_t* ov,
              const std::uint8_t* a, int width, int from, int to)
{
    for (int x = from; x < to; x += 2) {
        // Pair i occupies bytes 4i to 4i + 3, which is why `from` must be even. For width 5 the
        // last pair starts at x = 4 and writes bytes 8 to 11, so the row needs room for a whole
        // final pair.
        const int i = x / 2;
        const int x1 = x + 1 < width ? x + 1 : x;
        const unsigned c = (unsigned(a[x]) + a[x1]) / 2;
        d[4 * i] = Mix8(d[4 * i], ou[i], c);
        d[4 * i + 1] = Mix8(d[4 * i + 1], oy[x], a[x]);
        d[4 * i + 2] = Mix8(d[4 * i + 2], ov[i], c);
        d[4 * i + 3] = Mix8(d[4 * i + 3], oy[x1], a[x1]);
    }
}

void BgraTail(std::uint8_t* d, const std::uint8_t* o, int from, int to)
{
    for (int x = from; x < to; ++x) {
        // The opacity comes from the overlay's fourth byte; the frame's own fourth byte plays no
        // part.
        const unsigned a = o[4 * x + 3];
        for (int k = 0; k < 3; ++k)
            d[4 * x + k] = Mix8(d[4 * x + k], o[4 * x + k], a);
        // The fourth byte is cleared in every pixel visited, even where the overlay is
        // transparent. The SSE2 loop does the same through its mask.
        d[4 * x + 3] = 0;
    }
}

// ---- Row blends, SSE2: whole groups inside the row, then the plain tail -------------------------

#ifdef QV_VIDDEC_BLEND_SSE2

// Eight 16-bit lanes: ((256 - a) * s + a * o) >> 8 (never above 65,280, so no lane overflows).
inline __m128i Mix8x8(__m128i s, __m128i o, __m128i a)
{
    // Sums can exceed 32767, so the shift has to be the logical one; an arithmetic shift would
    // treat them as negative.
    const __m128i inv = _mm_sub_epi16(_mm_set1_epi16(256), a);
    return _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(inv, s), _mm_mullo_epi16(a, o)), 8);
}

// Sixteen bytes.
inline __m128i Mix8x16(__m128i s, __m128i o, __m128i a)
{
    // Interleaving with zero widens the bytes to unsigned 16-bit lanes. After the shift in Mix8x8
    // no lane is above 255, so the saturating pack clips nothing.
    const __m128i z = _mm_setzero_si128();
    const __m128i lo = Mix8x8(_mm_unpacklo_epi8(s, z), _mm_unpacklo_epi8(o, z), _mm_unpacklo_epi8(a, z));
    const __m128i hi = Mix8x8(_mm_unpackhi_epi8(s, z), _mm_unpackhi_epi8(o, z), _mm_unpackhi_epi8(a, z));
    return _mm_packus_epi16(lo, hi);
}

// Eight 16-bit lanes of P010: ((256 - a) >> 2) * (s >> 6) + a * o, saturated.
inline __m128i Mix16x8(__m128i s, __m128i o, __m128i a)
{
    // The weight is reduced before the multiplication because only the low 16 bits of a product
    // are kept: 64 * 1023 = 65472 fits a lane, 256 * 1023 would not. The order also matches Mix16
    // bit for bit.
    const __m128i inv = _mm_srli_epi16(_mm_sub_epi16(_mm_set1_epi16(256), a), 2);
    return _mm_adds_epu16(_mm_mullo_epi16(inv, _mm_srli_epi16(s, 6)), _mm_mullo_epi16(a, o));
}

void Sse2Bytes(std::uint8_t* d, const std::uint8_t* o, const std::uint8_t* a, int n)
{
    int i = 0;
    for (; i + 16 <= n; i += 16)
        Store(d + i, Mix8x16(Load(d + i), Load(o + i), Load(a + i)));
    // The tail takes over at the first sample not done: for n = 35 the loop covers 0 to 31 and the
    // tail 32 to 34.
    BytesTail(d, o, a, i, n);
}

// Opacity of 8 chroma samples from 16 alpha bytes: the odd or the even ones, or their mean.
enum class PickAlpha { Even, Odd, Mean };

// Reads 16 bytes from `a`, so callers check the row length first. In a little-endian 16-bit lane
// the even alpha is the low byte and the odd one the high byte, so a mask or a shift isolates
// them. The sum of both is at most 510 and cannot overflow.
inline __m128i ChromaAlpha8(const std::uint8_t* a, PickAlpha pick)
{
    const __m128i v = Load(a);
    const __m128i even = _mm_and_si128(v, _mm_set1_epi16(0xFF));
    const __m128i odd = _mm_srli_epi16(v, 8);
    switch (pick) {
    case PickAlpha::Even: return even;
    case PickAlpha::Odd: return odd;
    default: return _mm_srli_epi16(_mm_add_epi16(even, odd), 1);
    }
}

void Sse2Nv12Chroma(std::uint8_t* uv, const std::uint8_t* ou, const std::uint8_t* ov, const std::uint8_t* a,
                    int alphaWidth, int odd, int n)
{
    const __m128i z = _mm_setzero_si128();
    const PickAlpha pick = odd ? PickAlpha::Odd : PickAlpha::Even;
    int i = 0;
    // Eight chroma samples read 16 alpha bytes from 2i: they must lie inside the alpha row.
    for (; i + 8 <= n && 2 * i + 16 <= alphaWidth; i += 8) {
        const __m128i c = ChromaAlpha8(a + 2 * i, pick);
        const __m128i cc = _mm_unpacklo_epi16(c, c);  // u and v lanes of samples 0..3
        const __m128i ch = _mm_unpackhi_epi16(c, c);  // of samples 4..7
        const __m128i u8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(ou + i));
        const __m128i v8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(ov + i));
        const __m128i ouv = _mm_unpacklo_epi8(u8, v8);  // u0 v0 u1 v1 ... (16 bytes)
        const __m128i s = Load(uv + 2 * i);
        const __m128i lo = Mix8x8(_mm_unpacklo_epi8(s, z), _mm_unpacklo_epi8(ouv, z), cc);
        const __m128i hi = Mix8x8(_mm_unpackhi_epi8(s, z), _mm_unpackhi_epi8(ouv, z), ch);
        Store(uv + 2 * i, _mm_packus_epi16(lo, hi));
    }
    // The tail may get the whole row: width 15 has eight chroma samples but only 15 alpha bytes,
    // so the loop never starts. Inside the loop 2i + odd stays below alphaWidth, so only the tail
    // needs the index limit.
    Nv12ChromaTail(uv, ou, ov, a, alphaWidth, odd, i, n);
}

void Sse2P010Luma(std::uint16_t* d, const std::uint8_t* o, const std::uint8_t* a, int n)
{
    const __m128i z = _mm_setzero_si128();
    int i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m128i o16 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(o + i)), z);
        const __m128i a16 = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a + i)), z);
        Store(d + i, Mix16x8(Load(d + i), o16, a16));
    }
    P010LumaTail(d, o, a, i, n);
}

void Sse2P010Chroma(std::uint16_t* uv, const std::uint8_t* ou, const std::uint8_t* ov, const std::uint8_t* a,
                    int alphaWidth, int n)
{
    const __m128i z = _mm_setzero_si128();
    int i = 0;
    // The second condition keeps the 16-byte alpha load inside the row, as in the NV12 loop.
    for (; i + 8 <= n && 2 * i + 16 <= alphaWidth; i += 8) {
        const __m128i c = ChromaAlpha8(a + 2 * i, PickAlpha::Mean);
        const __m128i u8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(ou + i));
        const __m128i v8 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(ov + i));
        const __m128i ouv = _mm_unpacklo_epi8(u8, v8);
        // Eight U/V pairs of 16-bit samples fill two registers, so each half gets its own store.
        // Each opacity is doubled to cover the U and the V of its sample.
        Store(uv + 2 * i, Mix16x8(Load(uv + 2 * i), _mm_unpacklo_epi8(ouv, z), _mm_unpacklo_epi16(c, c)));
        Store(uv + 2 * i + 8, Mix16x8(Load(uv + 2 * i + 8), _mm_unpackhi_epi8(ouv, z), _mm_unpackhi_epi16(c, c)));
    }
    P010ChromaTail(uv, ou, ov, a, alphaWidth, i, n);
}

// Pixels [from, to) of a UYVY row, `from` even; groups of 16 pixels (32 bytes).
void Sse2Uyvy(std::uint8_t* d, const std::uint8_t* oy, const std::uint8_t* ou, const std::uint8_t* ov,
              const std::uint8_t* a, int width, int from, int to)
{
    int x = from;
    for (; x + 16 <= to && x + 16 <= width; x += 16) {
        // The overlay and the opacities in the output's byte order U Y V Y.
        const __m128i y = Load(oy + x);
        const __m128i al = Load(a + x);
        const __m128i uv = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(ou + x / 2)),
                                             _mm_loadl_epi64(reinterpret_cast<const __m128i*>(ov + x / 2)));
        // The eight means are packed to bytes and doubled to c0 c0 c1 c1. Interleaved with the
        // pixel opacities this gives c0 a0 c0 a1, which lines up with U0 Y0 V0 Y1.
        const __m128i c8 = _mm_packus_epi16(ChromaAlpha8(a + x, PickAlpha::Mean), _mm_setzero_si128());
        const __m128i cc = _mm_unpacklo_epi8(c8, c8);
        std::uint8_t* p = d + 2 * x;
        Store(p, Mix8x16(Load(p), _mm_unpacklo_epi8(uv, y), _mm_unpacklo_epi8(cc, al)));
        Store(p + 16, Mix8x16(Load(p + 16), _mm_unpackhi_epi8(uv, y), _mm_unpackhi_epi8(cc, al)));
    }
    // x advances by 16 from an even start, so the tail also begins on a pair boundary.
    UyvyTail(d, oy, ou, ov, a, width, x, to);
}

void Sse2Bgra(std::uint8_t* d, const std::uint8_t* o, int from, int to)
{
    const __m128i z = _mm_setzero_si128();
    // Clears the fourth byte of each pixel after the blend, as BgraTail does.
    const __m128i keepColour = _mm_set1_epi32(0x00FFFFFF);
    int x = from;
    for (; x + 4 <= to; x += 4) {
        const __m128i s = Load(d + 4 * x);
        const __m128i ov = Load(o + 4 * x);
        // Each pixel's opacity spread over its four bytes.
        __m128i a = _mm_srli_epi32(ov, 24);
        // Two doublings fill the pixel: 0x80 becomes 0x8080, then 0x80808080.
        a = _mm_or_si128(a, _mm_slli_epi32(a, 8));
        a = _mm_or_si128(a, _mm_slli_epi32(a, 16));
        const __m128i lo = Mix8x8(_mm_unpacklo_epi8(s, z), _mm_unpacklo_epi8(ov, z), _mm_unpacklo_epi8(a, z));
        const __m128i hi = Mix8x8(_mm_unpackhi_epi8(s, z), _mm_unpackhi_epi8(ov, z), _mm_unpackhi_epi8(a, z));
        Store(d + 4 * x, _mm_and_si128(_mm_packus_epi16(lo, hi), keepColour));
    }
    BgraTail(d, o, x, to);
}

#endif

// ---- Row dispatch ------------------------------------------------------------------------------

template <bool Simd>
struct Rows {
    static void Bytes(std::uint8_t* d, const std::uint8_t* o, const std::uint8_t* a, int n)
    {
#ifdef QV_VIDDEC_BLEND_SSE2
        // The return is essential: running the plain loop afterwards would blend the overlay into
        // the row a second time. The other members of Rows follow the same pattern.
        if constexpr (Simd)
            return Sse2Bytes(d, o, a, n);
#endif
        BytesTail(d, o, a, 0, n);
    }
    static void Nv12Chroma(std::uint8_t* uv, const std::uint8_t* ou, const std::uint8_t* ov, const std::uint8_t* a,
                           int alphaWidth, int odd, int n)
    {
#ifdef QV_VIDDEC_BLEND_SSE2
        if constexpr (Simd)
            return Sse2Nv12Chroma(uv, ou, ov, a, alphaWidth, odd, n);
#endif
        Nv12ChromaTail(uv, ou, ov, a, alphaWidth, odd, 0, n);
    }
    static void P010Luma(std::uint16_t* d, const std::uint8_t* o, const std::uint8_t* a, int n)
    {
#ifdef QV_VIDDEC_BLEND_SSE2
        if constexpr (Simd)
            return Sse2P010Luma(d, o, a, n);
#endif
        P010LumaTail(d, o, a, 0, n);
    }
    static void P010Chroma(std::uint16_t* uv, const std::uint8_t* ou, const std::uint8_t* ov, const std::uint8_t* a,
                           int alphaWidth, int n)
    {
#ifdef QV_VIDDEC_BLEND_SSE2
        if constexpr (Simd)
            return Sse2P010Chroma(uv, ou, ov, a, alphaWidth, n);
#endif
        P010ChromaTail(uv, ou, ov, a, alphaWidth, 0, n);
    }
    static void Uyvy(std::uint8_t* d, const std::uint8_t* oy, const std::uint8_t* ou, const std::uint8_t* ov,
                     const std::uint8_t* a, int width, int from, int to)
    {
#ifdef QV_VIDDEC_BLEND_SSE2
        if constexpr (Simd)
            return Sse2Uyvy(d, oy, ou, ov, a, width, from, to);
#endif
        UyvyTail(d, oy, ou, ov, a, width, from, to);
    }
    static void Bgra(std::uint8_t* d, const std::uint8_t* o, int from, int to)
    {
#ifdef QV_VIDDEC_BLEND_SSE2
        if constexpr (Simd)
            return Sse2Bgra(d, o, from, to);
#endif
        BgraTail(d, o, from, to);
    }
};

// Rows [top, bottom) clamped to the picture.
struct RowRange {
    int first, last;  // last exclusive
};

// A range wholly outside the picture comes back with first >= last, and the callers' loops then do
// nothing: top 1100, bottom 1200, height 1080 gives {1100, 1080}.
RowRange Clamp(int top, int bottom, int height)
{
    return {std::max(0, top), std::min(bottom, height)};
}

int ChromaHeight(const AVFrame* f)
{
    // Rounds up, so an odd last luma row still has a chroma row.
    return (f->height + 1) / 2;
}

// ---- Blending converters ------------------------------------------------------------------------

template <bool Simd>
const KernelSet& Plain()
{
    // The conversion comes from the kernel set matching Simd, so each blend table pairs with one
    // family of converters.
    return Simd ? Sse2Kernels() : ScalarKernels();
}

// NV12 output from 4:2:0: luma rows in [top, bottom), chroma rows in [top / 2, (bottom + 1) / 2).
template <bool Simd>
void BlendNv12Rows(AVFrame* out, const AVFrame* ov, int top, int bottom, int odd)
{
    // Rows are blended across the full picture width. The overlay therefore has to cover that
    // width, with opacity 0 wherever the picture should stay as it is.
    const int w = out->width;
    const RowRange luma = Clamp(top, bottom, out->height);
    for (int y = luma.first; y < luma.last; ++y)
        Rows<Simd>::Bytes(Row<std::uint8_t>(out, 0, y), Row<std::uint8_t>(ov, 0, y), Row<std::uint8_t>(ov, 3, y), w);
    const int cw = (w + 1) / 2;
    // Rounding outwards includes chroma rows only partly covered: top 5, bottom 9 gives chroma
    // rows 2, 3 and 4, which belong to luma rows 4 to 9. Each takes its opacity from the upper of
    // its two luma rows. The overlay's planes 1 and 2 are read at the same row r, so they must be
    // 4:2:0 too.
    const RowRange chroma = Clamp(top / 2, (bottom + 1) / 2, ChromaHeight(out));
    for (int r = chroma.first; r < chroma.last; ++r)
        Rows<Simd>::Nv12Chroma(Row<std::uint8_t>(out, 1, r), Row<std::uint8_t>(ov, 1, r), Row<std::uint8_t>(ov, 2, r),
                               Row<std::uint8_t>(ov, 3, std::min(2 * r, out->height - 1)), w, odd, cw);
}

template <bool Simd>
void Blend420pToNv12(const AVFrame* in, AVFrame* out, const AVFrame* ov, int top, int bottom)
{
    // The conversion must come first: it fills the output that the blend then reads and modifies.
    Plain<Simd>().yuv420pToNv12(in, out);
    // The final 1 selects the right-hand pixel's opacity for each chroma sample; the 10-bit source
    // below passes 0 and uses the left-hand one.
    BlendNv12Rows<Simd>(out, ov, top, bottom, 1);
}

template <bool Simd>
void Blend420p10ToNv12(const AVFrame* in, AVFrame* out, const AVFrame* ov, int top, int bottom)
{
    // The samples are already reduced to 8 bits here, so the blend is the same 8-bit one as for
    // 8-bit input.
    Plain<Simd>().yuv420p10ToNv12(in, out);
    BlendNv12Rows<Simd>(out, ov, top, bottom, 0);
}

template <bool Simd>
void Blend420p10ToP010(const AVFrame* in, AVFrame* out, const AVFrame* ov, int top, int bottom)
{
    Plain<Simd>().yuv420p10ToP010(in, out);
    const int w = out->width;
    const RowRange luma = Clamp(top, bottom, out->height);
    for (int y = luma.first; y < luma.last; ++y)
        Rows<Simd>::P010Luma(Row<std::uint16_t>(out, 0, y), Row<std::uint8_t>(ov, 0, y), Row<std::uint8_t>(ov, 3, y), w);
    // The row rounding matches BlendNv12Rows, but each chroma sample uses the mean opacity of two
    // neighbouring pixels.
    const RowRange chroma = Clamp(top / 2, (bottom + 1) / 2, ChromaHeight(out));
    for (int r = chroma.first; r < chroma.last; ++r)
        Rows<Simd>::P010Chroma(Row<std::uint16_t>(out, 1, r), Row<std::uint8_t>(ov, 1, r), Row<std::uint8_t>(ov, 2, r),
                               Row<std::uint8_t>(ov, 3, std::min(2 * r, out->height - 1)), w, (w + 1) / 2);
}

// Chroma is read from the overlay at every luma row y, so the overlay must have full-height chroma
// (4:2:2), unlike the one for NV12 and P010.
template <bool Simd>
void BlendUyvyRows(AVFrame* out, const AVFrame* ov, int top, int bottom)
{
    const int w = out->width;
    const RowRange rows = Clamp(top, bottom, out->height);
    for (int y = rows.first; y < rows.last; ++y)
        Rows<Simd>::Uyvy(Row<std::uint8_t>(out, 0, y), Row<std::uint8_t>(ov, 0, y), Row<std::uint8_t>(ov, 1, y),
                         Row<std::uint8_t>(ov, 2, y), Row<std::uint8_t>(ov, 3, y), w, 0, w);
}

template <bool Simd>
void Blend422pToUyvy(const AVFrame* in, AVFrame* out, const AVFrame* ov, int top, int bottom)
{
    Plain<Simd>().yuv422pToUyvy(in, out);
    BlendUyvyRows<Simd>(out, ov, top, bottom);
}

template <bool Simd>
void Blend422p10ToUyvy(const AVFrame* in, AVFrame* out, const AVFrame* ov, int top, int bottom)
{
    Plain<Simd>().yuv422p10ToUyvy(in, out);
    BlendUyvyRows<Simd>(out, ov, top, bottom);
}

// ---- In-place overlays --------------------------------------------------------------------------

// The rectangle's columns widened to whole groups of `group` pixels, then kept inside the picture.
void Widen(const RECT& r, int group, int width, int* from, int* to)
{
    // Example with group 32 and a wide picture: left 40 becomes 32 and right 100 becomes 128. A
    // right edge already on a boundary gains one more group, so 96 also becomes 128. The added
    // columns are blended by their own opacity.
    const int left = std::max(0, int(r.left));
    *from = std::min(width, left - left % group);
    *to = std::min(width, int(r.right | (group - 1)) + 1);
    // A rectangle left of the picture or turned inside out becomes an empty range.
    if (*to < *from)
        *to = *from;
}

template <bool Simd>
void OverlayUyvyImpl(AVFrame* frame, const AVFrame* ov, const RECT* rects, int count)
{
    // Each rectangle is blended onto the result of the previous ones, so pixels inside two widened
    // ranges receive the overlay twice. A count of zero leaves the frame untouched.
    for (int k = 0; k < count; ++k) {
        int from = 0, to = 0;
        // A multiple of 32 keeps the start even, as the UYVY rows require.
        Widen(rects[k], 32, frame->width, &from, &to);
        const RowRange rows = Clamp(rects[k].top, rects[k].bottom, frame->height);
        for (int y = rows.first; y < rows.last; ++y)
            Rows<Simd>::Uyvy(Row<std::uint8_t>(frame, 0, y), Row<std::uint8_t>(ov, 0, y), Row<std::uint8_t>(ov, 1, y),
                             Row<std::uint8_t>(ov, 2, y), Row<std::uint8_t>(ov, 3, y), frame->width, from, to);
    }
}

template <bool Simd>
void OverlayBgraImpl(AVFrame* frame, const AVFrame* ov, const RECT* rects, int count)
{
    for (int k = 0; k < count; ++k) {
        int from = 0, to = 0;
        Widen(rects[k], 16, frame->width, &from, &to);
        const RowRange rows = Clamp(rects[k].top, rects[k].bottom, frame->height);
        for (int y = rows.first; y < rows.last; ++y)
            Rows<Simd>::Bgra(Row<std::uint8_t>(frame, 0, y), Row<std::uint8_t>(ov, 0, y), from, to);
    }
}

template <bool Simd>
constexpr BlendSet MakeSet()
{
    // The entries are matched to BlendSet by position. The converters share one signature, so
    // swapping two of them would still compile.
    return BlendSet{Blend420pToNv12<Simd>, Blend422pToUyvy<Simd>, Blend420p10ToP010<Simd>, Blend420p10ToNv12<Simd>,
                    Blend422p10ToUyvy<Simd>, OverlayUyvyImpl<Simd>, OverlayBgraImpl<Simd>};
}

const BlendSet kScalarBlends = MakeSet<false>();
const BlendSet kSse2Blends = MakeSet<true>();

}  // namespace

const BlendSet& ScalarBlends()
{
    return kScalarBlends;
}

const BlendSet& Sse2Blends()
{
    return kSse2Blends;
}

// The processor is asked at run time, and only if the SSE2 loops were compiled in; otherwise the
// plain table is returned.
const BlendSet& BestBlends()
{
#ifdef QV_VIDDEC_BLEND_SSE2
    if (vid_dec_compat::HasSse2())
        return kSse2Blends;
#endif
    return kScalarBlends;
}

// This and the following wrappers go straight to the SSE2 table without the processor test of
// BestBlends. Of the rectangle only top and bottom are used; left and right do not limit the
// blend.
void BlendYuv420pToNv12(const AVFrame* in, AVFrame* out, const AVFrame* overlay, const RECT& rect)
{
    kSse2Blends.yuv420pToNv12(in, out, overlay, int(rect.top), int(rect.bottom));
}

void BlendYuv422pToUyvy(const AVFrame* in, AVFrame* out, const AVFrame* overlay, const RECT& rect)
{
    kSse2Blends.yuv422pToUyvy(in, out, overlay, int(rect.top), int(rect.bottom));
}

void BlendYuv420p10ToP010(const AVFrame* in, AVFrame* out, const AVFrame* overlay, const RECT& rect)
{
    kSse2Blends.yuv420p10ToP010(in, out, overlay, int(rect.top), int(rect.bottom));
}

void BlendYuv420p10ToNv12(const AVFrame* in, AVFrame* out, const AVFrame* overlay, const RECT& rect)
{
    kSse2Blends.yuv420p10ToNv12(in, out, overlay, int(rect.top), int(rect.bottom));
}

void BlendYuv422p10ToUyvy(const AVFrame* in, AVFrame* out, const AVFrame* overlay, const RECT& rect)
{
    kSse2Blends.yuv422p10ToUyvy(in, out, overlay, int(rect.top), int(rect.bottom));
}

// Unlike the converters, the in-place overlays do respect left and right, widened to whole groups.
void OverlayUyvy(AVFrame* frame, const AVFrame* overlay, const RECT* rects, int count)
{
    kSse2Blends.overlayUyvy(frame, overlay, rects, count);
}

void OverlayBgra(AVFrame* frame, const AVFrame* overlay, const RECT* rects, int count)
{
    kSse2Blends.overlayBgra(frame, overlay, rects, count);
}

BlendFn FindBlender(const BlendSet& set, AVPixelFormat in, AVPixelFormat out)
{
    return KernelForFormats(set, in, out);
}

}  // namespace vid_dec_kernels
