/*
 * Converts planar 8-bit and 10-bit YUV pictures to NV12, P010 or UYVY, in plain C++ and in SSE2
 * with the same results. Each SSE2 converter handles whole register groups of a row and passes the
 * rest to a row tail function; the plain converters are those same tail functions started at pixel
 * 0. Converters are reached through sets of function pointers, chosen by build and processor. No
 * state is kept, and the caller provides output frames with planes large enough for the input's
 * size.
 */
#include "filters/ZqDsVidDec/PixelKernels.h"

#include "filters/ZqDsVidDec/Sse2Access.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__) || defined(__x86_64__)
#include <emmintrin.h>
// Tells only that the compiler can build the SSE2 code; whether the processor can run it is asked
// in BestKernels.
#define QV_VIDDEC_HAVE_SSE2 1
#endif

namespace vid_dec_kernels {
namespace {

// ---------------------------------------------------------------------------------------------
// Geometry

struct ChromaSize
{
    int width;
    int height;
};

// Chroma sizes round up: shifting the negated width rounds toward minus infinity, so 1919 becomes
// -1919 >> 1 = -960 and then 960. A plain shift would give 959 and lose the last chroma column.
// The same holds for an odd height.
ChromaSize ChromaOf(const AVFrame* in)
{
    int sx = 0;
    int sy = 0;
    av_pix_fmt_get_chroma_sub_sample(static_cast<AVPixelFormat>(in->format), &sx, &sy);
    return {-((-in->width) >> sx), -((-in->height) >> sy)};
}

// linesize counts bytes whatever T is, so the offset is added before the cast. The signed, wide
// multiplication also keeps negative line sizes (bottom-up pictures) working.
template <typename T>
const T* RowIn(const AVFrame* f, int plane, int y)
{
    return reinterpret_cast<const T*>(f->data[plane] + static_cast<ptrdiff_t>(y) * f->linesize[plane]);
}

template <typename T>
T* RowOut(AVFrame* f, int plane, int y)
{
    return reinterpret_cast<T*>(f->data[plane] + static_cast<ptrdiff_t>(y) * f->linesize[plane]);
}

inline uint8_t Sat8(unsigned v)
{
    return static_cast<uint8_t>(v > 255 ? 255 : v);
}

// ---------------------------------------------------------------------------------------------
// Row tails in plain code; `from` is the first pixel (or chroma sample) not yet done.

void CopyTail(const uint8_t* s, uint8_t* d, int from, int width)
{
    // The test also keeps a negative difference from turning into a huge size_t.
    if (width > from)
        std::memcpy(d + from, s + from, static_cast<size_t>(width - from));
}

void InterleaveTail(const uint8_t* u, const uint8_t* v, uint8_t* uv, int from, int width)
{
    for (int i = from; i < width; ++i) {
        uv[2 * i] = u[i];
        uv[2 * i + 1] = v[i];
    }
}

// Moves a 10-bit sample to the top of its 16-bit word, as P010 wants it: 1023 becomes 65472, with
// the low six bits zero. Bits above the tenth are cut off by the cast just as the 16-bit SSE2
// shift drops them.
void ShiftUpTail(const uint16_t* s, uint16_t* d, int from, int width)
{
    for (int i = from; i < width; ++i)
        d[i] = static_cast<uint16_t>(s[i] << 6);
}

void InterleaveShiftUpTail(const uint16_t* u, const uint16_t* v, uint16_t* uv, int from, int width)
{
    for (int i = from; i < width; ++i) {
        uv[2 * i] = static_cast<uint16_t>(u[i] << 6);
        uv[2 * i + 1] = static_cast<uint16_t>(v[i] << 6);
    }
}

// Drops the two low bits without rounding: 1023 gives 255 and 514 gives 128. Samples above 1023
// saturate at 255 instead of wrapping, which matches the pack instruction in Narrow16.
void NarrowTail(const uint16_t* s, uint8_t* d, int from, int width)
{
    for (int i = from; i < width; ++i)
        d[i] = Sat8(s[i] >> 2);
}

void InterleaveNarrowTail(const uint16_t* u, const uint16_t* v, uint8_t* uv, int from, int width)
{
    for (int i = from; i < width; ++i) {
        uv[2 * i] = Sat8(u[i] >> 2);
        uv[2 * i + 1] = Sat8(v[i] >> 2);
    }
}

// 4:2:2 packing from pixel `from` (even) on. With an odd width the last pair repeats the last
// luma sample, so the row's final four bytes stay whole without reading past the luma row.
void PackUyvyTail(const uint8_t* y, const uint8_t* u, const uint8_t* v, uint8_t* d, int from, int width)
{
    for (int x = from; x < width; x += 2) {
        // Two pixels share one chroma sample, so `from` must be even. Width 5 gives pairs at 0, 2
        // and 4, uses chroma 0 to 2 and writes 12 bytes; the output row must therefore hold the
        // width rounded up to even.
        const int i = x / 2;
        d[4 * i] = u[i];
        d[4 * i + 1] = y[x];
        d[4 * i + 2] = v[i];
        d[4 * i + 3] = y[x + 1 < width ? x + 1 : x];
    }
}

void PackUyvy10Tail(const uint16_t* y, const uint16_t* u, const uint16_t* v, uint8_t* d, int from, int width)
{
    for (int x = from; x < width; x += 2) {
        const int i = x / 2;
        // Chroma wraps where luma saturates: a sample of 1024 gives 0 here but 255 as luma. Up to
        // 1023 the two agree. Sse2Yuv422p10ToUyvy masks its chroma to give the same bytes, so a
        // change here needs one there.
        d[4 * i] = static_cast<uint8_t>(u[i] >> 2);
        d[4 * i + 1] = Sat8(y[x] >> 2);
        d[4 * i + 2] = static_cast<uint8_t>(v[i] >> 2);
        d[4 * i + 3] = Sat8(y[x + 1 < width ? x + 1 : x] >> 2);
    }
}

// ---------------------------------------------------------------------------------------------
// Plain converters

void ScalarYuv420pToNv12(const AVFrame* in, AVFrame* out)
{
    for (int y = 0; y < in->height; ++y)
        CopyTail(RowIn<uint8_t>(in, 0, y), RowOut<uint8_t>(out, 0, y), 0, in->width);
    // Luma and chroma take separate passes because a 4:2:0 picture has half as many chroma rows,
    // rounded up: 1080 luma rows go with 540 chroma rows.
    const ChromaSize c = ChromaOf(in);
    for (int y = 0; y < c.height; ++y)
        InterleaveTail(RowIn<uint8_t>(in, 1, y), RowIn<uint8_t>(in, 2, y), RowOut<uint8_t>(out, 1, y), 0, c.width);
}

void ScalarYuv422pToUyvy(const AVFrame* in, AVFrame* out)
{
    // In 4:2:2 each luma row has its own chroma row, so one index serves all three input planes
    // and everything lands in output plane 0.
    for (int y = 0; y < in->height; ++y)
        PackUyvyTail(RowIn<uint8_t>(in, 0, y), RowIn<uint8_t>(in, 1, y), RowIn<uint8_t>(in, 2, y),
                     RowOut<uint8_t>(out, 0, y), 0, in->width);
}

void ScalarYuv420p10ToP010(const AVFrame* in, AVFrame* out)
{
    for (int y = 0; y < in->height; ++y)
        ShiftUpTail(RowIn<uint16_t>(in, 0, y), RowOut<uint16_t>(out, 0, y), 0, in->width);
    const ChromaSize c = ChromaOf(in);
    for (int y = 0; y < c.height; ++y)
        InterleaveShiftUpTail(RowIn<uint16_t>(in, 1, y), RowIn<uint16_t>(in, 2, y), RowOut<uint16_t>(out, 1, y), 0,
                              c.width);
}

void ScalarYuv420p10ToNv12(const AVFrame* in, AVFrame* out)
{
    for (int y = 0; y < in->height; ++y)
        NarrowTail(RowIn<uint16_t>(in, 0, y), RowOut<uint8_t>(out, 0, y), 0, in->width);
    const ChromaSize c = ChromaOf(in);
    for (int y = 0; y < c.height; ++y)
        InterleaveNarrowTail(RowIn<uint16_t>(in, 1, y), RowIn<uint16_t>(in, 2, y), RowOut<uint8_t>(out, 1, y), 0,
                             c.width);
}

void ScalarYuv422p10ToUyvy(const AVFrame* in, AVFrame* out)
{
    for (int y = 0; y < in->height; ++y)
        PackUyvy10Tail(RowIn<uint16_t>(in, 0, y), RowIn<uint16_t>(in, 1, y), RowIn<uint16_t>(in, 2, y),
                       RowOut<uint8_t>(out, 0, y), 0, in->width);
}

// ---------------------------------------------------------------------------------------------
// SSE2 converters: whole groups inside the row, then the plain tail.

#ifdef QV_VIDDEC_HAVE_SSE2

void Sse2Yuv420pToNv12(const AVFrame* in, AVFrame* out)
{
    const int w = in->width;
    for (int y = 0; y < in->height; ++y) {
        const uint8_t* s = RowIn<uint8_t>(in, 0, y);
        uint8_t* d = RowOut<uint8_t>(out, 0, y);
        int x = 0;
        // Runs only while a full group fits, so nothing past the row is touched: a width of 1918
        // stops at x = 1904 and leaves 14 bytes to CopyTail.
        for (; x + 16 <= w; x += 16)
            Store(d + x, Load(s + x));
        CopyTail(s, d, x, w);
    }
    const ChromaSize c = ChromaOf(in);
    for (int y = 0; y < c.height; ++y) {
        const uint8_t* u = RowIn<uint8_t>(in, 1, y);
        const uint8_t* v = RowIn<uint8_t>(in, 2, y);
        uint8_t* uv = RowOut<uint8_t>(out, 1, y);
        int i = 0;
        for (; i + 16 <= c.width; i += 16) {
            const __m128i uu = Load(u + i);
            const __m128i vv = Load(v + i);
            // The low half gives u0 v0 up to u7 v7 and the high half u8 v8 up to u15 v15, so 16
            // samples of each plane fill 32 output bytes.
            Store(uv + 2 * i, _mm_unpacklo_epi8(uu, vv));
            Store(uv + 2 * i + 16, _mm_unpackhi_epi8(uu, vv));
        }
        InterleaveTail(u, v, uv, i, c.width);
    }
}

void Sse2Yuv422pToUyvy(const AVFrame* in, AVFrame* out)
{
    const int w = in->width;
    for (int y = 0; y < in->height; ++y) {
        const uint8_t* ly = RowIn<uint8_t>(in, 0, y);
        const uint8_t* u = RowIn<uint8_t>(in, 1, y);
        const uint8_t* v = RowIn<uint8_t>(in, 2, y);
        uint8_t* d = RowOut<uint8_t>(out, 0, y);
        int x = 0;
        // One round takes 32 luma and 16 samples of each chroma plane and writes 64 bytes. x stays
        // a multiple of 32, hence even, as PackUyvyTail requires.
        for (; x + 32 <= w; x += 32) {
            const __m128i y0 = Load(ly + x);
            const __m128i y1 = Load(ly + x + 16);
            const __m128i uu = Load(u + x / 2);
            const __m128i vv = Load(v + x / 2);
            const __m128i uvLo = _mm_unpacklo_epi8(uu, vv);
            const __m128i uvHi = _mm_unpackhi_epi8(uu, vv);
            // Interleaving twice builds the byte order: uvLo holds u0 v0 u1 v1, and merging it
            // with luma as second operand gives u0 y0 v0 y1. Swapping the operands would put luma
            // first, which is YUYV.
            Store(d + 2 * x, _mm_unpacklo_epi8(uvLo, y0));
            Store(d + 2 * x + 16, _mm_unpackhi_epi8(uvLo, y0));
            Store(d + 2 * x + 32, _mm_unpacklo_epi8(uvHi, y1));
            Store(d + 2 * x + 48, _mm_unpackhi_epi8(uvHi, y1));
        }
        PackUyvyTail(ly, u, v, d, x, w);
    }
}

void Sse2Yuv420p10ToP010(const AVFrame* in, AVFrame* out)
{
    const int w = in->width;
    for (int y = 0; y < in->height; ++y) {
        const uint16_t* s = RowIn<uint16_t>(in, 0, y);
        uint16_t* d = RowOut<uint16_t>(out, 0, y);
        int x = 0;
        // d and s point to 16-bit samples, so a 16-byte register covers 8 of them and x counts
        // samples, not bytes.
        for (; x + 8 <= w; x += 8)
            Store(d + x, _mm_slli_epi16(Load(s + x), 6));
        ShiftUpTail(s, d, x, w);
    }
    const ChromaSize c = ChromaOf(in);
    for (int y = 0; y < c.height; ++y) {
        const uint16_t* u = RowIn<uint16_t>(in, 1, y);
        const uint16_t* v = RowIn<uint16_t>(in, 2, y);
        uint16_t* uv = RowOut<uint16_t>(out, 1, y);
        int i = 0;
        for (; i + 8 <= c.width; i += 8) {
            // Shifting before interleaving costs two shifts per round and leaves the pairs ready
            // to store; the offset of 8 below is again in samples, 16 bytes.
            const __m128i uu = _mm_slli_epi16(Load(u + i), 6);
            const __m128i vv = _mm_slli_epi16(Load(v + i), 6);
            Store(uv + 2 * i, _mm_unpacklo_epi16(uu, vv));
            Store(uv + 2 * i + 8, _mm_unpackhi_epi16(uu, vv));
        }
        InterleaveShiftUpTail(u, v, uv, i, c.width);
    }
}

// Sixteen 10-bit samples narrowed to eight bits with saturation.
inline __m128i Narrow16(const uint16_t* s)
{
    // The shift has to come before the pack. _mm_packus_epi16 reads its input as signed, and after
    // the shift no value exceeds 16383, so large ones saturate to 255; unshifted words from 0x8000
    // up would count as negative and become 0.
    return _mm_packus_epi16(_mm_srli_epi16(Load(s), 2), _mm_srli_epi16(Load(s + 8), 2));
}

void Sse2Yuv420p10ToNv12(const AVFrame* in, AVFrame* out)
{
    const int w = in->width;
    for (int y = 0; y < in->height; ++y) {
        const uint16_t* s = RowIn<uint16_t>(in, 0, y);
        uint8_t* d = RowOut<uint8_t>(out, 0, y);
        int x = 0;
        for (; x + 16 <= w; x += 16)
            Store(d + x, Narrow16(s + x));
        NarrowTail(s, d, x, w);
    }
    const ChromaSize c = ChromaOf(in);
    for (int y = 0; y < c.height; ++y) {
        const uint16_t* u = RowIn<uint16_t>(in, 1, y);
        const uint16_t* v = RowIn<uint16_t>(in, 2, y);
        uint8_t* uv = RowOut<uint8_t>(out, 1, y);
        int i = 0;
        for (; i + 16 <= c.width; i += 16) {
            const __m128i uu = Narrow16(u + i);
            const __m128i vv = Narrow16(v + i);
            Store(uv + 2 * i, _mm_unpacklo_epi8(uu, vv));
            Store(uv + 2 * i + 16, _mm_unpackhi_epi8(uu, vv));
        }
        InterleaveNarrowTail(u, v, uv, i, c.width);
    }
}

void Sse2Yuv422p10ToUyvy(const AVFrame* in, AVFrame* out)
{
    const int w = in->width;
    // Without this mask the pack below would saturate a chroma value of 256 to 255, where the
    // plain code gives 0.
    const __m128i low8 = _mm_set1_epi16(0xff);
    for (int y = 0; y < in->height; ++y) {
        const uint16_t* ly = RowIn<uint16_t>(in, 0, y);
        const uint16_t* u = RowIn<uint16_t>(in, 1, y);
        const uint16_t* v = RowIn<uint16_t>(in, 2, y);
        uint8_t* d = RowOut<uint8_t>(out, 0, y);
        int x = 0;
        for (; x + 16 <= w; x += 16) {
            const __m128i yy = Narrow16(ly + x);
            // Chroma is truncated to its low eight bits after the shift, as the plain code does.
            const __m128i uu = _mm_and_si128(_mm_srli_epi16(Load(u + x / 2), 2), low8);
            const __m128i vv = _mm_and_si128(_mm_srli_epi16(Load(v + x / 2), 2), low8);
            // Eight chroma samples fill only half a register after packing, so each is packed with
            // itself and just the low halves are interleaved, giving u0 v0 up to u7 v7 for the 16
            // pixels.
            const __m128i uv = _mm_unpacklo_epi8(_mm_packus_epi16(uu, uu), _mm_packus_epi16(vv, vv));
            Store(d + 2 * x, _mm_unpacklo_epi8(uv, yy));
            Store(d + 2 * x + 16, _mm_unpackhi_epi8(uv, yy));
        }
        PackUyvy10Tail(ly, u, v, d, x, w);
    }
}

#endif

// The entries are matched to the fields of KernelSet by position. All five functions have the same
// signature, so the compiler would not notice two of them swapped.
const KernelSet kScalar{ScalarYuv420pToNv12, ScalarYuv422pToUyvy, ScalarYuv420p10ToP010, ScalarYuv420p10ToNv12,
                        ScalarYuv422p10ToUyvy};

#ifdef QV_VIDDEC_HAVE_SSE2
const KernelSet kSse2{Sse2Yuv420pToNv12, Sse2Yuv422pToUyvy, Sse2Yuv420p10ToP010, Sse2Yuv420p10ToNv12,
                      Sse2Yuv422p10ToUyvy};
#endif

} // namespace

const KernelSet& ScalarKernels()
{
    return kScalar;
}

// Does not ask the processor. In a build without SSE2 support it falls back to the plain set, so
// callers need no conditional code of their own.
const KernelSet& Sse2Kernels()
{
#ifdef QV_VIDDEC_HAVE_SSE2
    return kSse2;
#else
    return kScalar;
#endif
}

// Chooses at run time: the SSE2 set is returned only if it was built in and the processor reports
// the feature, otherwise the plain one. This is the choice for callers that have not checked the
// processor themselves.
const KernelSet& BestKernels()
{
#ifdef QV_VIDDEC_HAVE_SSE2
    if (vid_dec_compat::HasSse2())
        return kSse2;
#endif
    return kScalar;
}

// Like the four wrappers after it, this goes through Sse2Kernels without a processor check, so the
// caller must know that SSE2 is present wherever the build includes it.
void ConvertYuv420pToNv12(const AVFrame* in, AVFrame* out)
{
    Sse2Kernels().yuv420pToNv12(in, out);
}

void ConvertYuv422pToUyvy(const AVFrame* in, AVFrame* out)
{
    Sse2Kernels().yuv422pToUyvy(in, out);
}

void ConvertYuv420p10ToP010(const AVFrame* in, AVFrame* out)
{
    Sse2Kernels().yuv420p10ToP010(in, out);
}

void ConvertYuv420p10ToNv12(const AVFrame* in, AVFrame* out)
{
    Sse2Kernels().yuv420p10ToNv12(in, out);
}

void ConvertYuv422p10ToUyvy(const AVFrame* in, AVFrame* out)
{
    Sse2Kernels().yuv422p10ToUyvy(in, out);
}

// The search stays within the set passed in, so the caller's choice of set decides between plain
// and SSE2 code.
ConvertFn FindConverter(const KernelSet& set, AVPixelFormat in, AVPixelFormat out)
{
    return KernelForFormats(set, in, out);
}

} // namespace vid_dec_kernels
