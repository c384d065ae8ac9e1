// The transform operations. Packed 10-bit lines are handled by the line kernels of the converter
// registry where an operation is one of theirs line by line; the rest works sample by sample.

#include "Zqapi/pixelconv/MxTransform.h"
#include "Zqapi/pixelconv/MxTransformLines.h"

#include <emmintrin.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "Zqapi/pixelconv/PxCnvKernels.h"
#include "Zqapi/public/CpuFeatures.h"

namespace Zqapi::Dez1_0 {

namespace PC = Zqapi::PixelConversions;

namespace {

// Line i of a plane: at Data + i x Stride for a positive stride, else lines of `bytes` back to back.
inline std::uint8_t* LineOf(const MxPlaneDesc& d, std::int64_t i, std::int64_t bytes)
{
    return d.Data + i * (d.Stride > 0 ? d.Stride : bytes);
}

inline std::int64_t Bytes10(std::int64_t samples) { return (10 * samples + 7) / 8; }

inline std::uint32_t Get10(const std::uint8_t* p, std::int64_t i)
{
    const std::int64_t bit = 10 * i;
    const std::uint8_t* b = p + (bit >> 3);
    return ((std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8) >> (bit & 7)) & 0x3FF;
}

inline std::uint16_t Load16(const std::uint8_t* p)
{
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

inline void Store16(std::uint8_t* p, std::uint32_t v)
{
    const std::uint16_t w = std::uint16_t(v);
    std::memcpy(p, &w, 2);
}

// Appends 10-bit samples to a packed line byte by byte; the last byte has zero bits above.
class PackedWriter {
public:
    explicit PackedWriter(std::uint8_t* p) : m_P(p) {}
    void Put(std::uint32_t v)
    {
        m_Acc |= (v & 0x3FF) << m_Bits;
        m_Bits += 10;
        while (m_Bits >= 8) {
            *m_P++ = std::uint8_t(m_Acc);
            m_Acc >>= 8;
            m_Bits -= 8;
        }
    }
    void Finish()
    {
        if (m_Bits > 0)
            *m_P = std::uint8_t(m_Acc);
        m_Bits = 0;
        m_Acc = 0;
    }

private:
    std::uint8_t* m_P;
    std::uint32_t m_Acc = 0;
    int m_Bits = 0;
};

// One line through a registry kernel with one input and one output line.
void KernelLine(PxCnvKernel k, const std::uint8_t* in, std::uint8_t* out, std::int32_t symbols)
{
    PxCnvKernelArgs a;
    a.numInputs = a.numOutputs = 1;
    a.inputs[0].numLines = a.outputs[0].numLines = 1;
    a.inputs[0].lines[0] = const_cast<std::uint8_t*>(in);
    a.outputs[0].lines[0] = out;
    a.inputs[0].numSymbols = a.outputs[0].numSymbols = symbols;
    k(&a);
}

// Every destination line from the matching source line, each side with its default line size.
template <typename F>
void EachLine(const MxPlaneDesc& src, std::int64_t srcBytes, const MxPlaneDesc& dst, std::int64_t dstBytes, F f)
{
    for (std::int32_t i = 0; i < dst.Height; ++i)
        f(LineOf(src, i, srcBytes), LineOf(dst, i, dstBytes));
}

std::int64_t SampleBytes(std::int32_t format, std::int64_t samples)
{
    switch (format) {
    case 1: case 3: case 5: case 17: case 18: case 19: case 20: case 22: case 24:
        return Bytes10(samples);
    case 16:
        return (samples + 2) / 3 * 4;
    case 2: case 6: case 8: case 10: case 12: case 21: case 23: case 25:
        return 2 * samples;
    default:
        return samples;
    }
}

}  // namespace

std::int64_t MxLineNumBytes(std::int32_t format, int plane, std::int64_t pixels) noexcept
{
    // Samples of the plane's line for this many pixels.
    std::int64_t samples = 2 * pixels;
    switch (format) {
    case 7: case 8: case 17:
        samples = pixels;
        break;
    case 9: case 10: case 18:
        samples = plane == 0 ? pixels : pixels / 2;
        break;
    case 11: case 12: case 13: case 19: case 20: case 21:
        samples = pixels;
        break;
    case 14: case 22: case 23:
        samples = 3 * pixels;
        break;
    case 15: case 24: case 25:
        samples = 4 * pixels;
        break;
    default:
        break;
    }
    return SampleBytes(format, samples);
}

// ---- Copies ----

void MxCopyLine(std::uint8_t* dst, const std::uint8_t* src, std::int64_t n) noexcept
{
    std::int64_t k = 0;
    for (; k < n && (reinterpret_cast<std::uintptr_t>(dst + k) & 15) != 0; ++k)
        dst[k] = src[k];
    for (; k + 16 <= n; k += 16)
        _mm_stream_si128(reinterpret_cast<__m128i*>(dst + k), _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + k)));
    for (; k < n; ++k)
        dst[k] = src[k];
}

void MxCopyLines(std::uint8_t* dst, const std::uint8_t* src, std::int64_t n, std::int32_t lines,
                 std::int64_t srcStride, std::int64_t dstStride) noexcept
{
    for (std::int32_t i = 0; i < lines; ++i)
        MxCopyLine(dst + i * dstStride, src + i * srcStride, n);
    _mm_sfence();
}

// ---- The object ----

MxTransform::~MxTransform() = default;

std::unique_ptr<MxTransform> MxTransform::Create(const CpuFeatures& cpu)
{
    if (cpu.m_HasAvx2)
        return std::make_unique<MxTransformAvx2>();
    if (cpu.m_HasSse41)
        return std::make_unique<MxTransformSse41>();
    if (cpu.m_HasSsse3)
        return std::make_unique<MxTransformSsse3>();
    return std::make_unique<MxTransform>();
}

MxTransform& MxTransform::Get()
{
    static const std::unique_ptr<MxTransform> implementation = [] {
        CpuFeatures cpu;
        DetectCpuFeatures(cpu);
        return Create(cpu);
    }();
    return *implementation;
}

// ---- Packed 10-bit conversions ----

void MxTransform::Yuv422P16ToUyvy10(const MxPlaneList* src, MxPlaneDesc* dst)
{
    const MxPlaneDesc& y = (*src)[0];
    const MxPlaneDesc& u = (*src)[1];
    const MxPlaneDesc& v = (*src)[2];
    const std::int64_t groups = dst->Width / 4;
    for (std::int32_t i = 0; i < dst->Height; ++i) {
        const std::uint8_t* py = LineOf(y, i, 2 * y.Width);
        const std::uint8_t* pu = LineOf(u, i, 2 * u.Width);
        const std::uint8_t* pv = LineOf(v, i, 2 * v.Width);
        PackedWriter w(LineOf(*dst, i, Bytes10(dst->Width)));
        for (std::int64_t k = 0; k < groups; ++k) {
            w.Put(Load16(pu + 2 * k));
            w.Put(Load16(py + 4 * k));
            w.Put(Load16(pv + 2 * k));
            w.Put(Load16(py + 4 * k + 2));
        }
        w.Finish();
    }
}

// A destination without a stride is one packed stream: a line of 4m + 2 samples leaves its last
// group open for the next line to close.
void MxTransform::Yuv422P2_16ToUyvy10(const MxPlaneList* src, MxPlaneDesc* dst)
{
    const MxPlaneDesc& y = (*src)[0];
    const MxPlaneDesc& c = (*src)[1];
    const std::int64_t pairs = dst->Width / 2;
    PackedWriter stream(dst->Data);
    for (std::int32_t i = 0; i < dst->Height; ++i) {
        const std::uint8_t* py = LineOf(y, i, 2 * y.Width);
        const std::uint8_t* pc = LineOf(c, i, 2 * c.Width);
        PackedWriter own(LineOf(*dst, i, 0));
        PackedWriter& w = dst->Stride > 0 ? own : stream;
        for (std::int64_t j = 0; j < pairs; ++j) {
            w.Put(Load16(pc + 2 * j));
            w.Put(Load16(py + 2 * j));
        }
        if (dst->Stride > 0)
            own.Finish();
    }
    if (dst->Stride <= 0)
        stream.Finish();
}

void MxTransform::Uyvy10ToYuyv8(const MxPlaneDesc* src, MxPlaneDesc* dst)
{
    const std::int64_t pairs = src->Width / 2;
    EachLine(*src, Bytes10(src->Width), *dst, src->Width, [&](const std::uint8_t* in, std::uint8_t* out) {
        for (std::int64_t j = 0; j < pairs; ++j) {
            out[2 * j] = std::uint8_t(Get10(in, 2 * j + 1) >> 2);
            out[2 * j + 1] = std::uint8_t(Get10(in, 2 * j) >> 2);
        }
    });
}

void MxTransform::Uyvy10ToYuyv16(const MxPlaneDesc* src, MxPlaneDesc* dst)
{
    const std::int64_t pairs = src->Width / 2;
    EachLine(*src, Bytes10(src->Width), *dst, 2 * std::int64_t(src->Width), [&](const std::uint8_t* in, std::uint8_t* out) {
        for (std::int64_t j = 0; j < pairs; ++j) {
            Store16(out + 4 * j, Get10(in, 2 * j + 1));
            Store16(out + 4 * j + 2, Get10(in, 2 * j));
        }
    });
}

void MxTransform::Uyvy16ToUyvy10(const MxPlaneDesc* src, MxPlaneDesc* dst)
{
    EachLine(*src, 2 * std::int64_t(src->Width), *dst, Bytes10(src->Width),
             [&](const std::uint8_t* in, std::uint8_t* out) { KernelLine(PC::PlainCnv16To10, in, out, src->Width); });
}

void MxTransform::Uyvy10ToUyvy8(const MxPlaneDesc* src, MxPlaneDesc* dst)
{
    EachLine(*src, src->Width * 10 / 8, *dst, src->Width,
             [&](const std::uint8_t* in, std::uint8_t* out) { KernelLine(PC::PlainCnv10To8, in, out, src->Width); });
}

void MxTransform::Uyvy10ToUyvy16(const MxPlaneDesc* src, MxPlaneDesc* dst)
{
    EachLine(*src, Bytes10(src->Width), *dst, 2 * std::int64_t(src->Width),
             [&](const std::uint8_t* in, std::uint8_t* out) { KernelLine(PC::PlainCnv10To16, in, out, src->Width); });
}

// Most significant bit first: group (s0..s3) as the 40-bit big-endian value s0 s1 s2 s3; a last
// group of one to three samples writes the bytes its bits reach, zero below them.
void MxTransform::Uyvy10ToUyvy10Msb(const MxPlaneDesc* src, MxPlaneDesc* dst)
{
    const std::int64_t n = src->Width;
    EachLine(*src, Bytes10(n), *dst, Bytes10(n), [&](const std::uint8_t* in, std::uint8_t* out) {
        for (std::int64_t g = 0; g * 4 < n; ++g) {
            const int count = int(std::min<std::int64_t>(4, n - 4 * g));
            std::uint64_t v = 0;
            for (int k = 0; k < 4; ++k)
                v = v << 10 | (k < count ? Get10(in, 4 * g + k) : 0);
            const int bytes = int((10 * count + 7) / 8);
            for (int b = 0; b < bytes; ++b)
                out[5 * g + b] = std::uint8_t(v >> (32 - 8 * b));
        }
    });
}

void MxTransform::SwapUyvy10(const MxPlaneDesc* src, MxPlaneDesc* dst)
{
    EachLine(*src, Bytes10(src->Width), *dst, Bytes10(src->Width),
             [&](const std::uint8_t* in, std::uint8_t* out) { KernelLine(PC::PlainSwapPairs10, in, out, src->Width); });
}

void MxTransform::Uyvy10ToYuv420P2_8(const MxPlaneDesc* src, MxPlaneList* dst)
{
    MxPlaneDesc& luma = (*dst)[0];
    MxPlaneDesc& chroma = (*dst)[1];
    // Only a stride of -1 could be replaced by the line length here, any other value taken as it
    // stands; a stride of 0 would then write every line over the first, and one below -1 before
    // the buffer. Those are walked back to back as by the other operations.
    const std::int64_t s = src->Stride > 0 ? src->Stride : MxLineNumBytes(1, 0, src->Width / 2);
    const std::int64_t l = luma.Stride > 0 ? luma.Stride : MxLineNumBytes(13, 0, src->Width / 2);
    const std::int64_t pairs = src->Width / 2;
    std::int32_t k = 0;
    for (; 2 * k + 1 < luma.Height; ++k) {
        const std::uint8_t* a = src->Data + 2 * k * s;
        const std::uint8_t* b = a + s;
        std::uint8_t* ya = luma.Data + 2 * k * l;
        std::uint8_t* yb = ya + l;
        std::uint8_t* c = chroma.Data + k * l;
        for (std::int64_t j = 0; j < pairs; ++j) {
            ya[j] = std::uint8_t(Get10(a, 2 * j + 1) >> 2);
            yb[j] = std::uint8_t(Get10(b, 2 * j + 1) >> 2);
            c[j] = std::uint8_t((Get10(a, 2 * j) + Get10(b, 2 * j)) / 8);
        }
    }
    if (2 * k < luma.Height) {  // an odd last line gives its luma alone
        const std::uint8_t* a = src->Data + 2 * k * s;
        std::uint8_t* ya = luma.Data + 2 * k * l;
        for (std::int64_t j = 0; j < pairs; ++j)
            ya[j] = std::uint8_t(Get10(a, 2 * j + 1) >> 2);
    }
}

// ---- 8-bit and 16-bit ----

void MxTransform::Uyvy16ToUyvy8(const MxPlaneDesc* src, MxPlaneDesc* dst)
{
    const std::int64_t n = src->Width;
    EachLine(*src, 2 * n, *dst, n, [&](const std::uint8_t* in, std::uint8_t* out) {
        for (std::int64_t k = 0; k < n; ++k)
            out[k] = std::uint8_t(Load16(in + 2 * k) >> 2);
    });
}

namespace {

void CopyFormat(const MxPlaneDesc& src, MxPlaneDesc& dst, std::int32_t format)
{
    const std::int64_t n = MxLineNumBytes(format, 0, src.Width / 2);
    MxCopyLines(dst.Data, src.Data, n, dst.Height, src.Stride > 0 ? src.Stride : n, dst.Stride > 0 ? dst.Stride : n);
}

}  // namespace

void MxTransform::CopyUyvy8(const MxPlaneDesc* src, MxPlaneDesc* dst) { CopyFormat(*src, *dst, 0); }
void MxTransform::CopyUyvy10(const MxPlaneDesc* src, MxPlaneDesc* dst) { CopyFormat(*src, *dst, 1); }
void MxTransform::CopyUyvy16(const MxPlaneDesc* src, MxPlaneDesc* dst) { CopyFormat(*src, *dst, 2); }
void MxTransform::CopyV210(const MxPlaneDesc* src, MxPlaneDesc* dst) { CopyFormat(*src, *dst, 16); }

void MxTransform::SwapUyvy8(const MxPlaneDesc* src, MxPlaneDesc* dst)
{
    const std::int64_t n = src->Width / 2 * 2;
    EachLine(*src, src->Width, *dst, src->Width, [&](const std::uint8_t* in, std::uint8_t* out) {
        for (std::int64_t k = 0; k < n; k += 2) {
            const std::uint8_t t = in[k];
            out[k] = in[k + 1];
            out[k + 1] = t;
        }
    });
}

void MxTransform::SwapUyvy16(const MxPlaneDesc* src, MxPlaneDesc* dst)
{
    const std::int64_t n = src->Width / 2 * 2;
    EachLine(*src, 2 * std::int64_t(src->Width), *dst, 2 * std::int64_t(src->Width),
             [&](const std::uint8_t* in, std::uint8_t* out) {
                 for (std::int64_t k = 0; k < n; k += 2) {
                     const std::uint16_t a = Load16(in + 2 * k), b = Load16(in + 2 * k + 2);
                     Store16(out + 2 * k, b);
                     Store16(out + 2 * k + 2, a);
                 }
             });
}

namespace {

// The first half of a pixel pair that ends an interleaved line of 4m + 2 samples (Cb, Y0) between
// the interleaved line and three planes. Its Y0 is luma sample 2m, its Cb chroma sample m. Each
// is moved where its plane's Width holds it: a chroma plane described with the truncated half of
// an odd pixel width has no sample m, and writing it there would run into the next line (or past
// the plane's last line). Planes without a stride then have lines of the samples moved.
struct HalfPair {
    std::int64_t m;  // whole pixel pairs of the line
    bool luma, cb;

    HalfPair(std::int64_t samples, const MxPlaneDesc& y, const MxPlaneDesc& u)
        : m(samples / 4), luma(samples % 4 >= 2 && y.Width > 2 * m), cb(samples % 4 >= 2 && u.Width > m)
    {
    }
    std::int64_t LumaSamples() const { return 2 * m + (luma ? 1 : 0); }
    std::int64_t CbSamples() const { return m + (cb ? 1 : 0); }
};

}  // namespace

void MxTransform::Uyvy8ToYuv422P8(const MxPlaneDesc* src, MxPlaneList* dst)
{
    MxPlaneDesc& y = (*dst)[0];
    MxPlaneDesc& u = (*dst)[1];
    MxPlaneDesc& v = (*dst)[2];
    const std::int64_t groups = src->Width / 4;
    const HalfPair half(src->Width, y, u);
    for (std::int32_t i = 0; i < y.Height; ++i) {
        const std::uint8_t* in = LineOf(*src, i, src->Width);
        std::uint8_t* py = LineOf(y, i, half.LumaSamples());
        std::uint8_t* pu = LineOf(u, i, half.CbSamples());
        std::uint8_t* pv = LineOf(v, i, groups);
        std::int64_t k = 0;
        // Sixteen pixels a step: luma from the odd bytes, chroma from the even ones, split again.
        const __m128i low = _mm_set1_epi16(0xFF);
        for (; k + 8 <= groups; k += 8) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * k));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 4 * k + 16));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(py + 2 * k),
                             _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8)));
            const __m128i c = _mm_packus_epi16(_mm_and_si128(a, low), _mm_and_si128(b, low));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(pu + k), _mm_packus_epi16(_mm_and_si128(c, low), c));
            _mm_storel_epi64(reinterpret_cast<__m128i*>(pv + k), _mm_packus_epi16(_mm_srli_epi16(c, 8), c));
        }
        for (; k < groups; ++k) {
            pu[k] = in[4 * k];
            py[2 * k] = in[4 * k + 1];
            pv[k] = in[4 * k + 2];
            py[2 * k + 1] = in[4 * k + 3];
        }
        if (half.cb)
            pu[groups] = in[4 * groups];
        if (half.luma)
            py[2 * groups] = in[4 * groups + 1];
    }
}

void MxTransform::Yuv422P8ToUyvy8(const MxPlaneList* src, MxPlaneDesc* dst)
{
    const MxPlaneDesc& y = (*src)[0];
    const MxPlaneDesc& u = (*src)[1];
    const MxPlaneDesc& v = (*src)[2];
    const std::int64_t groups = dst->Width / 4;
    const HalfPair half(dst->Width, y, u);
    // Lines are counted from the luma plane, as the 16-bit planar operation counts them.
    for (std::int32_t i = 0; i < y.Height; ++i) {
        const std::uint8_t* py = LineOf(y, i, y.Width);
        const std::uint8_t* pu = LineOf(u, i, u.Width);
        const std::uint8_t* pv = LineOf(v, i, v.Width);
        std::uint8_t* out = LineOf(*dst, i, dst->Width);
        std::int64_t k = 0;
        // Sixteen pixels a step: chroma pairs interleaved, then interleaved with luma.
        for (; k + 8 <= groups; k += 8) {
            const __m128i y = _mm_loadu_si128(reinterpret_cast<const __m128i*>(py + 2 * k));
            const __m128i uv = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(pu + k)),
                                                 _mm_loadl_epi64(reinterpret_cast<const __m128i*>(pv + k)));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * k), _mm_unpacklo_epi8(uv, y));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * k + 16), _mm_unpackhi_epi8(uv, y));
        }
        for (; k < groups; ++k) {
            out[4 * k] = pu[k];
            out[4 * k + 1] = py[2 * k];
            out[4 * k + 2] = pv[k];
            out[4 * k + 3] = py[2 * k + 1];
        }
        if (half.cb)
            out[4 * groups] = pu[groups];
        if (half.luma)
            out[4 * groups + 1] = py[2 * groups];
    }
}

void MxTransform::Uyvy8ToY8(const MxPlaneDesc* src, MxPlaneDesc* dst)
{
    const std::int64_t pairs = src->Width / 2;
    EachLine(*src, src->Width, *dst, pairs, [&](const std::uint8_t* in, std::uint8_t* out) {
        for (std::int64_t j = 0; j < pairs; ++j)
            out[j] = in[2 * j + 1];
    });
}

// ---- More 8-bit and 16-bit layouts ----

namespace {

// Samples of 8-bit (bytes) or 16-bit (words) lines.
struct Samples {
    int bytes;
    std::uint32_t Get(const std::uint8_t* line, std::int64_t i) const
    {
        return bytes == 1 ? line[i] : Load16(line + 2 * i);
    }
    void Put(std::uint8_t* line, std::int64_t i, std::uint32_t v) const
    {
        if (bytes == 1)
            line[i] = std::uint8_t(v);
        else
            Store16(line + 2 * i, v);
    }
};

// The luma samples of each pixel pair (offset 1 in UYVY, 0 in YUYV), narrowed by `shift`;
// `count` luma samples a line.
void ToLuma(const MxPlaneDesc& src, Samples in, int offset, MxPlaneDesc& dst, Samples out, int shift,
            std::int64_t count)
{
    const std::int64_t srcBytes = std::int64_t(src.Width) * in.bytes, dstBytes = count * out.bytes;
    EachLine(src, srcBytes, dst, dstBytes, [&](const std::uint8_t* a, std::uint8_t* b) {
        for (std::int64_t k = 0; k < count; ++k)
            out.Put(b, k, in.Get(a, 2 * k + offset) >> shift);
    });
}

// Interleaved 4:2:2 to three planes: whole pixel pairs of the source `Width`.
void ToPlanar3Samples(const MxPlaneDesc& src, MxPlaneList& dst, Samples io)
{
    MxPlaneDesc& y = dst[0];
    MxPlaneDesc& u = dst[1];
    MxPlaneDesc& v = dst[2];
    const std::int64_t pairs = src.Width / 4;
    const HalfPair half(src.Width, y, u);
    for (std::int32_t i = 0; i < y.Height; ++i) {
        const std::uint8_t* in = LineOf(src, i, std::int64_t(src.Width) * io.bytes);
        std::uint8_t* py = LineOf(y, i, half.LumaSamples() * io.bytes);
        std::uint8_t* pu = LineOf(u, i, half.CbSamples() * io.bytes);
        std::uint8_t* pv = LineOf(v, i, pairs * io.bytes);
        for (std::int64_t k = 0; k < pairs; ++k) {
            io.Put(pu, k, io.Get(in, 4 * k));
            io.Put(py, 2 * k, io.Get(in, 4 * k + 1));
            io.Put(pv, k, io.Get(in, 4 * k + 2));
            io.Put(py, 2 * k + 1, io.Get(in, 4 * k + 3));
        }
        if (half.cb)
            io.Put(pu, pairs, io.Get(in, 4 * pairs));
        if (half.luma)
            io.Put(py, 2 * pairs, io.Get(in, 4 * pairs + 1));
    }
}

void FromPlanar3Samples(const MxPlaneList& src, MxPlaneDesc& dst, Samples io)
{
    const MxPlaneDesc& y = src[0];
    const MxPlaneDesc& u = src[1];
    const MxPlaneDesc& v = src[2];
    const std::int64_t pairs = dst.Width / 4;
    const HalfPair half(dst.Width, y, u);
    for (std::int32_t i = 0; i < y.Height; ++i) {
        const std::uint8_t* py = LineOf(y, i, std::int64_t(y.Width) * io.bytes);
        const std::uint8_t* pu = LineOf(u, i, std::int64_t(u.Width) * io.bytes);
        const std::uint8_t* pv = LineOf(v, i, std::int64_t(v.Width) * io.bytes);
        std::uint8_t* out = LineOf(dst, i, std::int64_t(dst.Width) * io.bytes);
        for (std::int64_t k = 0; k < pairs; ++k) {
            io.Put(out, 4 * k, io.Get(pu, k));
            io.Put(out, 4 * k + 1, io.Get(py, 2 * k));
            io.Put(out, 4 * k + 2, io.Get(pv, k));
            io.Put(out, 4 * k + 3, io.Get(py, 2 * k + 1));
        }
        if (half.cb)
            io.Put(out, 4 * pairs, io.Get(pu, pairs));
        if (half.luma)
            io.Put(out, 4 * pairs + 1, io.Get(py, 2 * pairs));
    }
}

// Interleaved to luma and interleaved chroma: (chroma, Y) sample pairs of the source `Width`.
void ToPlanar2Samples(const MxPlaneDesc& src, MxPlaneList& dst, Samples io)
{
    MxPlaneDesc& y = dst[0];
    MxPlaneDesc& c = dst[1];
    const std::int64_t pairs = src.Width / 2;
    for (std::int32_t i = 0; i < y.Height; ++i) {
        const std::uint8_t* in = LineOf(src, i, std::int64_t(src.Width) * io.bytes);
        std::uint8_t* py = LineOf(y, i, pairs * io.bytes);
        std::uint8_t* pc = LineOf(c, i, pairs * io.bytes);
        for (std::int64_t j = 0; j < pairs; ++j) {
            io.Put(pc, j, io.Get(in, 2 * j));
            io.Put(py, j, io.Get(in, 2 * j + 1));
        }
    }
}

// Luma and interleaved chroma to interleaved 4:2:2; with `chromaLines` 2 each chroma line serves
// two output lines (4:2:0).
void FromPlanar2Samples(const MxPlaneList& src, MxPlaneDesc& dst, Samples io, int chromaLines)
{
    const MxPlaneDesc& y = src[0];
    const MxPlaneDesc& c = src[1];
    const std::int64_t pairs = dst.Width / 2;
    for (std::int32_t i = 0; i < dst.Height; ++i) {
        const std::uint8_t* py = LineOf(y, i, std::int64_t(y.Width) * io.bytes);
        const std::uint8_t* pc = LineOf(c, i / chromaLines, std::int64_t(c.Width) * io.bytes);
        std::uint8_t* out = LineOf(dst, i, std::int64_t(dst.Width) * io.bytes);
        for (std::int64_t j = 0; j < pairs; ++j) {
            io.Put(out, 2 * j, io.Get(pc, j));
            io.Put(out, 2 * j + 1, io.Get(py, j));
        }
    }
}

}  // namespace

void MxTransform::Yuyv8ToY8(const MxPlaneDesc* src, MxPlaneDesc* dst)
{
    ToLuma(*src, {1}, 0, *dst, {1}, 0, src->Width / 2);
}

void MxTransform::Uyvy16ToY16(const MxPlaneDesc* src, MxPlaneDesc* dst)
{
    ToLuma(*src, {2}, 1, *dst, {2}, 0, src->Width / 2);
}

void MxTransform::Uyvy16ToY8(const MxPlaneDesc* src, MxPlaneDesc* dst) { ToLuma(*src, {2}, 1, *dst, {1}, 2, dst->Width); }

void MxTransform::Uyvy16ToYuv422P16(const MxPlaneDesc* src, MxPlaneList* dst) { ToPlanar3Samples(*src, *dst, {2}); }
void MxTransform::Yuv422P16ToUyvy16(const MxPlaneList* src, MxPlaneDesc* dst) { FromPlanar3Samples(*src, *dst, {2}); }
void MxTransform::Uyvy8ToYuv422P2_8(const MxPlaneDesc* src, MxPlaneList* dst) { ToPlanar2Samples(*src, *dst, {1}); }
void MxTransform::Uyvy16ToYuv422P2_16(const MxPlaneDesc* src, MxPlaneList* dst) { ToPlanar2Samples(*src, *dst, {2}); }
void MxTransform::Yuv422P2_8ToUyvy8(const MxPlaneList* src, MxPlaneDesc* dst) { FromPlanar2Samples(*src, *dst, {1}, 1); }
void MxTransform::Yuv422P2_16ToUyvy16(const MxPlaneList* src, MxPlaneDesc* dst) { FromPlanar2Samples(*src, *dst, {2}, 1); }
void MxTransform::Yuv420P2_8ToUyvy8(const MxPlaneList* src, MxPlaneDesc* dst) { FromPlanar2Samples(*src, *dst, {1}, 2); }

// Line pairs: each luma line its own, one chroma line of truncated means; chroma lines are walked
// with the luma stride.
void MxTransform::Uyvy8ToYuv420P2_8(const MxPlaneDesc* src, MxPlaneList* dst)
{
    MxPlaneDesc& luma = (*dst)[0];
    MxPlaneDesc& chroma = (*dst)[1];
    // Strides that are not positive are walked back to back, as in the packed 10-bit 4:2:0 split
    // (taken as they stand, 0 would write every line over the first).
    const std::int64_t s = src->Stride > 0 ? src->Stride : MxLineNumBytes(0, 0, src->Width / 2);
    const std::int64_t l = luma.Stride > 0 ? luma.Stride : MxLineNumBytes(13, 0, src->Width / 2);
    const std::int64_t units = src->Width / 2;
    std::int32_t k = 0;
    for (; 2 * k + 1 < luma.Height; ++k) {
        const std::uint8_t* a = src->Data + 2 * k * s;
        const std::uint8_t* b = a + s;
        std::uint8_t* ya = luma.Data + 2 * k * l;
        std::uint8_t* c = chroma.Data + k * l;
        for (std::int64_t j = 0; j < units; ++j) {
            ya[j] = a[2 * j + 1];
            ya[l + j] = b[2 * j + 1];
            c[j] = std::uint8_t((a[2 * j] + b[2 * j]) / 2);
        }
    }
    if (2 * k < luma.Height)
        for (std::int64_t j = 0; j < units; ++j)
            luma.Data[2 * k * l + j] = src->Data[2 * k * s + 2 * j + 1];
}

void MxTransform::CopyRgb8(const MxPlaneDesc* src, MxPlaneDesc* dst)
{
    const std::int64_t n = MxLineNumBytes(14, 0, src->Width / 3);
    MxCopyLines(dst->Data, src->Data, n, dst->Height, src->Stride > 0 ? src->Stride : n, dst->Stride > 0 ? dst->Stride : n);
}

void MxTransform::CopyYuv420P2_8(const MxPlaneList* src, MxPlaneList* dst)
{
    for (std::size_t p = 0; p < 2 && p < src->size() && p < dst->size(); ++p) {
        const MxPlaneDesc& a = (*src)[p];
        MxPlaneDesc& b = (*dst)[p];
        const std::int64_t n = a.Width;
        MxCopyLines(b.Data, a.Data, n, b.Height, a.Stride > 0 ? a.Stride : n, b.Stride > 0 ? b.Stride : n);
    }
}

// ---- RGB ----

namespace {

struct ToRgbMatrix {
    float vr, ug, vg, ub;
};

struct ToYuvMatrix {
    float y[3], cb[3], cr[3];  // columns R, G, B
};

ToRgbMatrix RgbMatrixFor(std::int32_t m)
{
    if (m == 1)
        return {1.403f, -0.344f, -0.714f, 1.773f};
    if (m == 2)
        return {1.5701f, -0.187f, -0.4664f, 1.8556f};
    return {1.4746f, -0.1645f, -0.5714f, 1.8814f};
}

ToYuvMatrix YuvMatrixFor(std::int32_t m)
{
    if (m == 1)
        return {{0.299f, 0.587f, 0.114f}, {-0.169f, -0.331f, 0.5f}, {0.5f, -0.419f, -0.081f}};
    if (m == 2)
        return {{0.2126f, 0.7152f, 0.0722f}, {-0.11719f, -0.39423f, 0.51142f}, {0.51142f, -0.46452f, -0.04689f}};
    return {{0.2627f, 0.678f, 0.0593f}, {-0.13963f, -0.36037f, 0.5f}, {0.5f, -0.45979f, -0.04021f}};
}

// The float value times `scale`, widened, plus `offset`, truncated and clipped to a byte.
std::uint8_t ToByte(float v, float scale, double offset)
{
    const double x = double(v * scale) + offset;
    const std::int64_t t = std::int64_t(x);  // toward zero
    return std::uint8_t(t < 0 ? 0 : t > 255 ? 255 : t);
}

// Source line i of an RGB operation: reversed when the line orders differ.
const std::uint8_t* RgbSourceLine(const MxPlaneDesc& src, const MxPlaneDesc& dst, std::int32_t i, std::int64_t bytes)
{
    const std::int64_t row = src.TopDown != dst.TopDown ? dst.Height - 1 - i : i;
    return src.Data + row * (src.Stride > 0 ? src.Stride : bytes);
}

// `blocks`, when given, converts the first pixel pairs of each 8-bit line and returns their count.
using RgbBlocks = std::int64_t (*)(const std::uint8_t* in, std::uint8_t* out, std::int64_t srcBytes, bool quad,
                                   const ToRgbMatrix& k);

void YuvToRgb(const MxPlaneDesc& src, MxPlaneDesc& dst, int bits, int pixelBytes, RgbBlocks blocks = nullptr)
{
    const ToRgbMatrix k = RgbMatrixFor(dst.ColorMatrix);
    const std::int64_t pairs = src.Width / 4;
    const std::int64_t srcBytes = bits == 8 ? src.Width : Bytes10(src.Width);
    const std::int64_t dstBytes = pairs * 2 * pixelBytes;
    const float yOff = bits == 8 ? 16.f : 64.f, yRange = bits == 8 ? 219.f : 876.f;
    const float cOff = bits == 8 ? 128.f : 512.f, cRange = bits == 8 ? 224.f : 896.f;
    for (std::int32_t i = 0; i < dst.Height; ++i) {
        const std::uint8_t* in = RgbSourceLine(src, dst, i, srcBytes);
        std::uint8_t* out = LineOf(dst, i, dstBytes);
        const std::int64_t first = blocks ? blocks(in, out, src.Width, pixelBytes == 4, k) : 0;
        for (std::int64_t p = first; p < pairs; ++p) {
            std::uint32_t s[4];
            for (int q = 0; q < 4; ++q)
                s[q] = bits == 8 ? in[4 * p + q] : Get10(in, 4 * p + q);
            const float cb = (float(s[0]) - cOff) / cRange, cr = (float(s[2]) - cOff) / cRange;
            for (int px = 0; px < 2; ++px) {
                const float y = (float(s[1 + 2 * px]) - yOff) / yRange;
                const float b = y + cb * k.ub;
                const float g = (cb * k.ug + y) + cr * k.vg;
                const float r = cr * k.vr + y;
                std::uint8_t* o = out + (2 * p + px) * pixelBytes;
                o[0] = ToByte(b, 255.f, 0.5);
                o[1] = ToByte(g, 255.f, 0.5);
                o[2] = ToByte(r, 255.f, 0.5);
                if (pixelBytes == 4)
                    o[3] = 255;
            }
        }
    }
}

}  // namespace

void MxTransform::Uyvy8ToRgb8(const MxPlaneDesc* src, MxPlaneDesc* dst) { YuvToRgb(*src, *dst, 8, 3); }
void MxTransform::Uyvy10ToRgb8(const MxPlaneDesc* src, MxPlaneDesc* dst) { YuvToRgb(*src, *dst, 10, 3); }
void MxTransform::Uyvy8ToQuad8(const MxPlaneDesc* src, MxPlaneDesc* dst) { YuvToRgb(*src, *dst, 8, 4); }
void MxTransform::Uyvy10ToQuad8(const MxPlaneDesc* src, MxPlaneDesc* dst) { YuvToRgb(*src, *dst, 10, 4); }

namespace {

using YuvBlocks = std::int64_t (*)(const std::uint8_t* in, std::uint8_t* out, std::int64_t srcBytes, const ToYuvMatrix& k);

// Two pixels to one pair: chroma from the first pixel alone. `blocks`, when given, converts the
// first pairs of each line and returns their count.
void RgbToYuv(const MxPlaneDesc* src, MxPlaneDesc* dst, YuvBlocks blocks)
{
    const ToYuvMatrix k = YuvMatrixFor(dst->ColorMatrix);
    const std::int64_t pairs = src->Width / 6;
    for (std::int32_t i = 0; i < dst->Height; ++i) {
        const std::uint8_t* in = RgbSourceLine(*src, *dst, i, src->Width);
        std::uint8_t* out = LineOf(*dst, i, 4 * pairs);
        const std::int64_t first = blocks ? blocks(in, out, src->Width, k) : 0;
        for (std::int64_t p = first; p < pairs; ++p) {
            float rgb[2][3];
            for (int px = 0; px < 2; ++px)
                for (int c = 0; c < 3; ++c)  // R, G, B from bytes B, G, R
                    rgb[px][c] = float(in[6 * p + 3 * px + 2 - c]) / 255.f;
            auto row = [](const float* m, const float* v) { return m[0] * v[0] + m[1] * v[1] + m[2] * v[2]; };
            out[4 * p] = ToByte(row(k.cb, rgb[0]), 224.f, 128.5);
            out[4 * p + 1] = ToByte(row(k.y, rgb[0]), 219.f, 16.5);
            out[4 * p + 2] = ToByte(row(k.cr, rgb[0]), 224.f, 128.5);
            out[4 * p + 3] = ToByte(row(k.y, rgb[1]), 219.f, 16.5);
        }
    }
}

}  // namespace

void MxTransform::Rgb8ToUyvy8(const MxPlaneDesc* src, MxPlaneDesc* dst) { RgbToYuv(src, dst, nullptr); }

// ---- V210 ----

void MxTransform::Uyvy10ToV210(const MxPlaneDesc* src, MxPlaneDesc* dst)
{
    const std::uint8_t* in = src->Data;
    std::int64_t bit = 0;
    std::uint8_t* word = dst->Data;
    int slot = 0;
    for (std::int32_t i = 0; i < dst->Height; ++i) {
        if (src->Stride > 0) {
            in = src->Data + std::int64_t(i) * src->Stride;
            bit = 0;
        }
        if (dst->Stride > 0) {
            word = dst->Data + std::int64_t(i) * dst->Stride;
            slot = 0;
        }
        for (std::int32_t k = 0; k < src->Width; ++k, bit += 10) {
            if (slot == 0 && bit % 40 == 0 && src->Width - k >= 12) {
                // Twelve samples from a byte boundary (15 bytes) make four whole words.
                const std::uint8_t* p = in + bit / 8;
                std::uint64_t lo = 0, hi = 0;
                std::memcpy(&lo, p, 8);      // bits 0 to 63: samples 0 to 5
                std::memcpy(&hi, p + 7, 8);  // bits 56 to 119: samples 6 to 11
                std::uint32_t v[12];
                for (int j = 0; j < 6; ++j)
                    v[j] = std::uint32_t(lo >> (10 * j)) & 0x3FF;
                for (int j = 6; j < 12; ++j)
                    v[j] = std::uint32_t(hi >> (10 * j - 56)) & 0x3FF;
                for (int q = 0; q < 4; ++q) {
                    const std::uint32_t w = v[3 * q] | v[3 * q + 1] << 10 | v[3 * q + 2] << 20;
                    std::memcpy(word + 4 * q, &w, 4);
                }
                word += 16;
                k += 11;
                bit += 110;
                continue;
            }
            const std::uint32_t v = Get10(in, bit / 10);
            std::uint32_t w = 0;
            if (slot != 0)
                std::memcpy(&w, word, 4);
            w |= v << (10 * slot);  // the first sample of a word writes the whole word
            std::memcpy(word, &w, 4);
            if (++slot == 3) {
                slot = 0;
                word += 4;
            }
        }
    }
}

void MxTransform::V210ToUyvy10(const MxPlaneDesc* src, MxPlaneDesc* dst)
{
    const std::uint8_t* word = src->Data;
    int slot = 0;
    std::uint8_t* out = dst->Data;
    std::int64_t bit = 0;
    for (std::int32_t i = 0; i < dst->Height; ++i) {
        if (src->Stride > 0) {
            word = src->Data + std::int64_t(i) * src->Stride;
            slot = 0;
        }
        if (dst->Stride > 0) {
            out = dst->Data + std::int64_t(i) * dst->Stride;
            bit = 0;
        }
        for (std::int32_t k = 0; k < src->Width; ++k, bit += 10) {
            if (slot == 0 && bit % 40 == 0 && src->Width - k >= 12) {
                // Four whole words make twelve samples from a byte boundary: 15 bytes, every bit
                // of them a sample's.
                std::uint32_t w[4];
                std::memcpy(w, word, 16);
                std::uint64_t v[12];
                for (int j = 0; j < 12; ++j)
                    v[j] = (w[j / 3] >> (10 * (j % 3))) & 0x3FF;
                std::uint64_t lo = v[6] << 60, hi = v[5] >> 6;
                for (int j = 0; j < 6; ++j)
                    lo |= v[j] << (10 * j);
                for (int j = 6; j < 12; ++j)
                    hi |= v[j] << (10 * j - 56);
                std::uint8_t* b = out + bit / 8;
                std::memcpy(b, &lo, 8);
                std::memcpy(b + 7, &hi, 8);
                word += 16;
                k += 11;
                bit += 110;
                continue;
            }
            std::uint32_t w;
            std::memcpy(&w, word, 4);
            const std::uint32_t v = (w >> (10 * slot)) & 0x3FF;
            if (++slot == 3) {
                slot = 0;
                word += 4;
            }
            // Only the sample's own ten bits change.
            std::uint8_t* b = out + bit / 8;
            const int shift = int(bit % 8);
            const std::uint32_t mask = 0x3FFu << shift;
            const std::uint32_t old = std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8;
            const std::uint32_t now = (old & ~mask) | (v << shift);
            b[0] = std::uint8_t(now);
            b[1] = std::uint8_t(now >> 8);
        }
    }
}

// ---- Downscaling ----

void MxTransform::Scale(const MxPlaneDesc& src, MxPlaneDesc& dst, std::int32_t format, int f)
{
    const std::int64_t s = src.Stride != -1 ? src.Stride : MxLineNumBytes(format, 0, src.Width / 2);
    const std::int64_t outBytes = MxLineNumBytes(format, 0, dst.Width / 2);
    const std::int64_t pairs = dst.Width / 4;
    // Sample k of a source line in its layout.
    auto get = [format](const std::uint8_t* line, std::int64_t k) -> std::uint32_t {
        return format == 0 ? line[k] : format == 1 ? Get10(line, k) : Load16(line + 2 * k);
    };
    std::uint8_t* out = dst.Data;
    for (std::int32_t i = 0; i < dst.Height; ++i) {
        if (dst.Stride != -1)
            out = dst.Data + std::int64_t(i) * dst.Stride;
        PackedWriter packed(out);
        for (std::int64_t j = 0; j < pairs; ++j) {
            const std::uint8_t* last = src.Data + (std::int64_t(f) * i + f - 1) * s;
            std::uint32_t sums[2] = {0, 0};
            for (int l = 0; l < f; ++l) {
                const std::uint8_t* line = src.Data + (std::int64_t(f) * i + l) * s;
                for (int px = 0; px < 2 * f; ++px)  // pixel 2f j + px: luma sample 2 (2f j + px) + 1
                    sums[px < f ? 0 : 1] += get(line, 2 * (2 * f * j + px) + 1);
            }
            const std::uint32_t pair[4] = {get(last, 4 * f * j), sums[0] / std::uint32_t(f * f),
                                           get(last, 4 * f * j + 2), sums[1] / std::uint32_t(f * f)};
            for (int k = 0; k < 4; ++k) {
                if (format == 0)
                    out[4 * j + k] = std::uint8_t(pair[k]);
                else if (format == 2)
                    Store16(out + 2 * (4 * j + k), pair[k]);
                else
                    packed.Put(pair[k]);
            }
        }
        if (format == 1)
            packed.Finish();
        out += outBytes;
    }
}

void MxTransform::HalveUyvy8(const MxPlaneDesc* src, MxPlaneDesc* dst) { Scale(*src, *dst, 0, 2); }
void MxTransform::QuarterUyvy8(const MxPlaneDesc* src, MxPlaneDesc* dst) { Scale(*src, *dst, 0, 4); }
void MxTransform::HalveUyvy10(const MxPlaneDesc* src, MxPlaneDesc* dst) { Scale(*src, *dst, 1, 2); }
void MxTransform::QuarterUyvy10(const MxPlaneDesc* src, MxPlaneDesc* dst) { Scale(*src, *dst, 1, 4); }
void MxTransform::HalveUyvy16(const MxPlaneDesc* src, MxPlaneDesc* dst) { Scale(*src, *dst, 2, 2); }
void MxTransform::QuarterUyvy16(const MxPlaneDesc* src, MxPlaneDesc* dst) { Scale(*src, *dst, 2, 4); }

// ---- Square-division 4K ----

void MxTransform::CombineSquareCopy(const MxPlaneList& links, MxPlaneDesc& dst, std::int32_t format)
{
    const std::int64_t h = MxLineNumBytes(format, 0, dst.Width / 4);
    const std::int64_t d = dst.Stride != -1 ? dst.Stride : 2 * h;
    // The four links share one geometry: link 0's stride (or its line length) serves all four.
    const MxPlaneDesc& e0 = links[0];
    const std::int64_t l = e0.Stride != -1 ? e0.Stride : MxLineNumBytes(format, 0, e0.Width / 2);
    const std::int32_t t = std::min(e0.Height, dst.Height);
    for (std::int32_t y = 0; y < dst.Height; ++y) {
        const MxPlaneDesc& left = links[y < t ? 0 : 2];
        const MxPlaneDesc& right = links[y < t ? 1 : 3];
        const std::int32_t row = y < t ? y : y - t;
        std::uint8_t* line = dst.Data + y * d;
        MxCopyLine(line, left.Data + row * l, h);
        MxCopyLine(line + h, right.Data + row * l, h);
    }
    _mm_sfence();
}

void MxTransform::CombineSquareUyvy8(const MxPlaneList* links, MxPlaneDesc* dst) { CombineSquareCopy(*links, *dst, 0); }
void MxTransform::CombineSquareUyvy10(const MxPlaneList* links, MxPlaneDesc* dst) { CombineSquareCopy(*links, *dst, 1); }
void MxTransform::CombineSquareUyvy16(const MxPlaneList* links, MxPlaneDesc* dst) { CombineSquareCopy(*links, *dst, 2); }

// Two links (the top half) or four; each link line takes half a source line.
void MxTransform::SplitSquareCopy(const MxPlaneDesc& src, MxPlaneList& links, std::int32_t format)
{
    const std::int64_t h = MxLineNumBytes(format, 0, src.Width / 4);
    const std::int64_t s = src.Stride != -1 ? src.Stride : MxLineNumBytes(format, 0, src.Width / 2);
    // The four links share one geometry: link 0's stride (or its line length) serves all four.
    const MxPlaneDesc& e0 = links[0];
    const std::int64_t l = e0.Stride != -1 ? e0.Stride : MxLineNumBytes(format, 0, e0.Width / 2);
    const int pairs = links.size() >= 4 ? 2 : 1;
    std::int64_t sourceLine = 0;
    for (int p = 0; p < pairs; ++p) {
        MxPlaneDesc& left = links[std::size_t(2 * p)];
        MxPlaneDesc& right = links[std::size_t(2 * p + 1)];
        for (std::int32_t y = 0; y < left.Height; ++y, ++sourceLine) {
            const std::uint8_t* line = src.Data + sourceLine * s;
            MxCopyLine(left.Data + y * l, line, h);
            MxCopyLine(right.Data + y * l, line + h, h);
        }
    }
    _mm_sfence();
}

void MxTransform::SplitSquareUyvy8(const MxPlaneDesc* src, MxPlaneList* links) { SplitSquareCopy(*src, *links, 0); }
void MxTransform::SplitSquareUyvy10(const MxPlaneDesc* src, MxPlaneList* links) { SplitSquareCopy(*src, *links, 1); }
void MxTransform::SplitSquareUyvy16(const MxPlaneDesc* src, MxPlaneList* links) { SplitSquareCopy(*src, *links, 2); }

// ---- Two-sample interleave 4K ----

namespace {

// Bytes of one pixel pair of a link format.
int UnitBytes(std::int32_t format) { return format == 0 ? 4 : format == 1 ? 5 : 8; }

}  // namespace

// Destination pixel pair 2m of a line from unit m of the pair's first link, 2m + 1 from its second.
// The link list is worked on a private copy; whole pixel pairs only.
void MxTransform::Combine2siCopy(const MxPlaneList& links, MxPlaneDesc& dst, std::int32_t format)
{
    const int unit = UnitBytes(format);
    const std::int64_t units = dst.Width / 8;  // per link and destination line: four samples a unit
    const std::int64_t d = dst.Stride != -1 ? dst.Stride : MxLineNumBytes(format, 0, dst.Width / 2);
    const std::uint8_t* read[4];
    for (int k = 0; k < 4; ++k)
        read[k] = links[std::size_t(k)].Data;
    for (std::int32_t i = 0; i < dst.Height; ++i) {
        const int a = i % 2 == 0 ? 0 : 2, b = a + 1;
        const std::int32_t row = i / 2;
        for (int k : {a, b})
            if (links[std::size_t(k)].Stride != -1)
                read[k] = links[std::size_t(k)].Data + std::int64_t(row) * links[std::size_t(k)].Stride;
        std::uint8_t* out = dst.Data + i * d;
        for (std::int64_t m = 0; m < units; ++m) {
            std::memcpy(out + 2 * m * unit, read[a] + m * unit, std::size_t(unit));
            std::memcpy(out + (2 * m + 1) * unit, read[b] + m * unit, std::size_t(unit));
        }
        read[a] += units * unit;
        read[b] += units * unit;
    }
}

void MxTransform::Combine2siUyvy8(const MxPlaneList* links, MxPlaneDesc* dst) { Combine2siCopy(*links, *dst, 0); }
void MxTransform::Combine2siUyvy10(const MxPlaneList* links, MxPlaneDesc* dst) { Combine2siCopy(*links, *dst, 1); }
void MxTransform::Combine2siUyvy16(const MxPlaneList* links, MxPlaneDesc* dst) { Combine2siCopy(*links, *dst, 2); }

void MxTransform::Split2siCopy(const MxPlaneDesc& src, MxPlaneList& links, std::int32_t format)
{
    const int unit = UnitBytes(format);
    const std::int64_t units = src.Width / 8;  // per link and source line
    const std::int64_t s = src.Stride != -1 ? src.Stride : MxLineNumBytes(format, 0, src.Width / 2);
    std::uint8_t* write[4];
    for (int k = 0; k < 4; ++k)
        write[k] = links[std::size_t(k)].Data;
    for (std::int32_t y = 0; y < src.Height; ++y) {
        const int a = y % 2 == 0 ? 0 : 2, b = a + 1;
        for (int k : {a, b})
            if (links[std::size_t(k)].Stride != -1)
                write[k] = links[std::size_t(k)].Data + std::int64_t(y / 2) * links[std::size_t(k)].Stride;
        const std::uint8_t* in = src.Data + y * s;
        for (std::int64_t m = 0; m < units; ++m) {
            std::memcpy(write[a] + m * unit, in + 2 * m * unit, std::size_t(unit));
            std::memcpy(write[b] + m * unit, in + (2 * m + 1) * unit, std::size_t(unit));
        }
        write[a] += units * unit;
        write[b] += units * unit;
    }
}

void MxTransform::Split2siUyvy8(const MxPlaneDesc* src, MxPlaneList* links) { Split2siCopy(*src, *links, 0); }
void MxTransform::Split2siUyvy10(const MxPlaneDesc* src, MxPlaneList* links) { Split2siCopy(*src, *links, 1); }
void MxTransform::Split2siUyvy16(const MxPlaneDesc* src, MxPlaneList* links) { Split2siCopy(*src, *links, 2); }

// ---- 4K links in other formats: pixel pairs routed one at a time ----

namespace {

// One picture line of a 4:2:2 format, its planes' line starts (planar formats: luma, Cb, Cr).
struct PairLine {
    std::int32_t format;
    std::uint8_t* plane[3];

    void Get(std::int64_t p, std::uint32_t s[4]) const
    {
        switch (format) {
        case 0:
            for (int k = 0; k < 4; ++k)
                s[k] = plane[0][4 * p + k];
            return;
        case 1:
            for (int k = 0; k < 4; ++k)
                s[k] = Get10(plane[0], 4 * p + k);
            return;
        case 2:
            for (int k = 0; k < 4; ++k)
                s[k] = Load16(plane[0] + 2 * (4 * p + k));
            return;
        case 9:
            s[0] = plane[1][p], s[1] = plane[0][2 * p], s[2] = plane[2][p], s[3] = plane[0][2 * p + 1];
            return;
        case 10:
            s[0] = Load16(plane[1] + 2 * p), s[1] = Load16(plane[0] + 4 * p);
            s[2] = Load16(plane[2] + 2 * p), s[3] = Load16(plane[0] + 4 * p + 2);
            return;
        default:  // V210
            for (int k = 0; k < 4; ++k) {
                const std::int64_t i = 4 * p + k;
                std::uint32_t w;
                std::memcpy(&w, plane[0] + i / 3 * 4, 4);
                s[k] = (w >> (10 * (i % 3))) & 0x3FF;
            }
            return;
        }
    }

    // Pairs are put in increasing order: the first sample of a V210 word writes the whole word.
    void Put(std::int64_t p, const std::uint32_t s[4]) const
    {
        switch (format) {
        case 0:
            for (int k = 0; k < 4; ++k)
                plane[0][4 * p + k] = std::uint8_t(s[k]);
            return;
        case 1: {
            // Only the low ten bits of each sample are packed: a 16-bit source word with stray
            // upper bits would otherwise spill into its neighbour.
            std::uint64_t v = 0;
            for (int k = 0; k < 4; ++k)
                v |= std::uint64_t(s[k] & 0x3FF) << (10 * k);
            for (int b = 0; b < 5; ++b)
                plane[0][5 * p + b] = std::uint8_t(v >> (8 * b));
            return;
        }
        case 2:
            for (int k = 0; k < 4; ++k)
                Store16(plane[0] + 2 * (4 * p + k), s[k]);
            return;
        case 9:
            plane[1][p] = std::uint8_t(s[0]), plane[0][2 * p] = std::uint8_t(s[1]);
            plane[2][p] = std::uint8_t(s[2]), plane[0][2 * p + 1] = std::uint8_t(s[3]);
            return;
        case 10:
            Store16(plane[1] + 2 * p, s[0]), Store16(plane[0] + 4 * p, s[1]);
            Store16(plane[2] + 2 * p, s[2]), Store16(plane[0] + 4 * p + 2, s[3]);
            return;
        default:
            for (int k = 0; k < 4; ++k) {
                const std::int64_t i = 4 * p + k;
                std::uint8_t* at = plane[0] + i / 3 * 4;
                std::uint32_t w = 0;
                if (i % 3 != 0)
                    std::memcpy(&w, at, 4);
                w |= (s[k] & 0x3FF) << (10 * (i % 3));
                std::memcpy(at, &w, 4);
            }
            return;
        }
    }
};

bool IsPlanar(std::int32_t format) { return format == 9 || format == 10; }

// Line `row` of a picture given as a plane list (planar formats) or one plane; `pixels` is the
// picture's width for the default strides.
PairLine LineAt(const MxPlaneDesc* planes, std::int32_t format, std::int64_t pixels, std::int64_t row)
{
    PairLine l{format, {nullptr, nullptr, nullptr}};
    const int count = IsPlanar(format) ? 3 : 1;
    for (int k = 0; k < count; ++k) {
        const std::int64_t bytes = MxLineNumBytes(format, k, pixels);
        l.plane[k] = planes[k].Data + row * (planes[k].Stride > 0 ? planes[k].Stride : bytes);
    }
    return l;
}

// Pixels of a picture from its first plane's Width (samples of the format's line).
std::int64_t PixelsOf(const MxPlaneDesc& d, std::int32_t format)
{
    return IsPlanar(format) ? d.Width : d.Width / 2;
}

// The picture lines the links route: square division the first pair's lines and then the
// second pair's, which may have more or fewer lines than the first (a window across the middle
// of the picture); interleaved, alternately a line of the first pair and one of the second. The
// second pair takes part only when four links are given. The picture's own Height bounds them
// too: a picture shorter than its links says would otherwise be read or written past its last
// line (a split could be asked for the links' lines whatever the picture's Height).
std::int32_t RoutedLines(bool square, const MxPlaneDesc& whole, const MxPlaneList& links)
{
    const std::int32_t first = links[0].Height;
    if (links.size() < 4)
        return std::min(whole.Height, first);
    return std::min(whole.Height, square ? first + links[2].Height : 2 * first);
}

// The 4K picture (`whole`, format `wf`) and its four links (`links`, format `lf`): combine copies
// link pairs into the picture, split the reverse. Square division puts quadrants on the links,
// two-sample interleave alternates lines between link pairs and pixel pairs within a line. Link
// geometry comes from the link descriptors; the bottom links take part only when four are given.
// `strides` says which entry's stride addresses each link's lines (square division: entry 0's for
// all four, or each pair's left entry's for both of its links, else each its own); `block`
// (pixels) is the step the picture line is taken in: a last part of the line shorter than it is
// left out.
enum class LinkStrides { Own, Entry0, LeftEntry };

void RouteLinks(bool combine, bool square, const MxPlaneDesc* whole, std::int32_t wf, const MxPlaneList& links,
                std::int32_t lf, LinkStrides strides = LinkStrides::Own, std::int64_t block = 4)
{
    const std::int64_t pixels = PixelsOf(whole[0], wf);
    const std::int64_t linkPixels = links[0].Width / 2;
    const std::int64_t linkPairs = std::min(std::min(linkPixels, pixels / 2) / 2, pixels / block * block / 4);
    const std::int64_t halfPairs = pixels / 4;  // pixel pairs of the left half of a picture line
    const std::int32_t linkLines = links[0].Height;
    const std::int32_t lines = RoutedLines(square, whole[0], links);
    // The two-sample-interleave splits write links without a stride line after line: an 8- or
    // 16-bit link line takes its entry's Width samples, a packed one ends where its last pixel
    // pair ends.
    MxPlaneDesc own[4];
    const bool split2si = !combine && !square;
    const bool shared = square && strides != LinkStrides::Own;
    for (std::size_t k = 0; k < 4 && k < links.size(); ++k) {
        own[k] = links[k];
        if (split2si && own[k].Stride <= 0)
            own[k].Stride = std::int32_t(lf == 0 ? own[k].Width : lf == 2 ? 2 * std::int64_t(own[k].Width) : 5 * linkPairs);
        if (shared) {
            const MxPlaneDesc& g = links[strides == LinkStrides::Entry0 || k < 2 ? 0 : 2];
            own[k].Stride = std::int32_t(g.Stride > 0 ? g.Stride : MxLineNumBytes(lf, 0, g.Width / 2));
        }
    }
    auto entry = [&](int k) -> const MxPlaneDesc* { return split2si || shared ? &own[k] : &links[std::size_t(k)]; };
    const std::size_t linkCount = links.size();
    std::uint32_t s[4];
    for (std::int32_t y = 0; y < lines; ++y) {
        const PairLine picture = LineAt(whole, wf, pixels, y);
        int first;
        std::int32_t row;
        if (square) {
            first = y < linkLines ? 0 : 2;
            row = y < linkLines ? y : y - linkLines;
        } else {
            first = y % 2 == 0 ? 0 : 2;
            row = y / 2;
        }
        if (first == 2 && linkCount < 4)
            break;
        const PairLine a = LineAt(entry(first), lf, linkPixels, row);
        const PairLine b = LineAt(entry(first + 1), lf, linkPixels, row);
        // Picture pairs in increasing order (a V210 word is begun by its first sample): square
        // division the left half then the right, which starts at the middle of the picture line
        // whatever the links' width, two-sample interleave alternating.
        const std::int64_t steps = 2 * linkPairs;
        for (std::int64_t k = 0; k < steps; ++k) {
            const bool second = square ? k >= linkPairs : k % 2 == 1;
            const std::int64_t m = square ? k % linkPairs : k / 2;
            const std::int64_t p = square ? (second ? halfPairs + m : m) : k;
            const PairLine& link = second ? b : a;
            if (combine) {
                link.Get(m, s);
                picture.Put(p, s);
            } else {
                picture.Get(p, s);
                link.Put(m, s);
            }
        }
    }
}

// The line walk of RouteLinks when combining into a picture format other than V210, one call of
// `f` per picture line with its two link lines and the pixel pairs each link gives the line.
template <typename F>
void CombineLines(bool square, const MxPlaneDesc* whole, std::int32_t wf, const MxPlaneList& links, std::int32_t lf, F f)
{
    const std::int64_t pixels = PixelsOf(whole[0], wf);
    const std::int64_t linkPixels = links[0].Width / 2;
    const std::int64_t linkPairs = std::min(linkPixels, pixels / 2) / 2;
    const std::int32_t linkLines = links[0].Height;
    const std::int32_t lines = RoutedLines(square, whole[0], links);
    for (std::int32_t y = 0; y < lines; ++y) {
        const int first = square ? (y < linkLines ? 0 : 2) : (y % 2 == 0 ? 0 : 2);
        const std::int32_t row = square ? (y < linkLines ? y : y - linkLines) : y / 2;
        if (first == 2 && links.size() < 4)
            break;
        f(LineAt(whole, wf, pixels, y), LineAt(&links[std::size_t(first)], lf, linkPixels, row),
          LineAt(&links[std::size_t(first + 1)], lf, linkPixels, row), linkPairs);
    }
}

}  // namespace

void MxTransform::CombineSquareUyvy10ToV210(const MxPlaneList* links, MxPlaneDesc* dst)
{
    RouteLinks(true, true, dst, 16, *links, 1, LinkStrides::Entry0);
}

void MxTransform::CombineSquareUyvy8ToYuv420P2_8(const MxPlaneList* links, MxPlaneList* dst)
{
    const MxPlaneDesc& e0 = (*links)[0];
    MxPlaneDesc& luma = (*dst)[0];
    MxPlaneDesc& chroma = (*dst)[1];
    const std::int64_t n = e0.Width;  // bytes of a link line
    const std::int64_t l = e0.Stride != -1 ? e0.Stride : n;
    const std::int64_t d = luma.Stride != -1 ? luma.Stride : n;  // two halves of n / 2 luma bytes
    const std::int32_t t = std::min(e0.Height, luma.Height);
    // The line of link `left ? 0 : 1` (or 2 : 3 below the split point) for destination line y.
    auto linkLine = [&](std::int32_t y, bool left) {
        const int k = (y < t ? 0 : 2) + (left ? 0 : 1);
        return (*links)[std::size_t(k)].Data + std::int64_t(y < t ? y : y - t) * l;
    };
    for (std::int32_t j = 0; j + 1 < luma.Height; j += 2) {
        std::uint8_t* ya = luma.Data + std::int64_t(j) * d;
        std::uint8_t* yb = ya + d;
        std::uint8_t* c = chroma.Data + std::int64_t(j / 2) * d;
        for (int half = 0; half < 2; ++half) {
            const std::uint8_t* a = linkLine(j, half == 0);
            const std::uint8_t* b = linkLine(j + 1, half == 0);
            const std::int64_t at = half * (n / 2);
            for (std::int64_t k = 0; k + 1 < n; k += 2) {
                c[at + k / 2] = std::uint8_t((a[k] + b[k]) >> 1);
                ya[at + k / 2] = a[k + 1];
                yb[at + k / 2] = b[k + 1];
            }
        }
    }
}

void MxTransform::CombineSquareUyvy10ToYuv422P16(const MxPlaneList* links, MxPlaneList* dst)
{
    RouteLinks(true, true, dst->data(), 10, *links, 1);
}

void MxTransform::SplitSquareUyvy16ToUyvy10(const MxPlaneDesc* src, MxPlaneList* links)
{
    RouteLinks(false, true, src, 2, *links, 1);
}

void MxTransform::SplitSquareYuv422P8ToUyvy8(const MxPlaneList* src, MxPlaneList* links)
{
    RouteLinks(false, true, src->data(), 9, *links, 0, LinkStrides::LeftEntry);
}

void MxTransform::SplitSquareYuv422P16ToUyvy16(const MxPlaneList* src, MxPlaneList* links)
{
    RouteLinks(false, true, src->data(), 10, *links, 2, LinkStrides::LeftEntry);
}

void MxTransform::SplitSquareYuv422P16ToUyvy10(const MxPlaneList* src, MxPlaneList* links)
{
    RouteLinks(false, true, src->data(), 10, *links, 1, LinkStrides::LeftEntry);
}

void MxTransform::SplitSquareV210ToUyvy10(const MxPlaneDesc* src, MxPlaneList* links)
{
    RouteLinks(false, true, src, 16, *links, 1, LinkStrides::Entry0);
}

void MxTransform::Combine2siUyvy10ToUyvy16(const MxPlaneList* links, MxPlaneDesc* dst)
{
    RouteLinks(true, false, dst, 2, *links, 1);
}

void MxTransform::Combine2siUyvy8ToYuv422P8(const MxPlaneList* links, MxPlaneList* dst)
{
    RouteLinks(true, false, dst->data(), 9, *links, 0);
}

void MxTransform::Combine2siUyvy10ToYuv422P16(const MxPlaneList* links, MxPlaneList* dst)
{
    RouteLinks(true, false, dst->data(), 10, *links, 1);
}

void MxTransform::Combine2siUyvy16ToYuv422P16(const MxPlaneList* links, MxPlaneList* dst)
{
    RouteLinks(true, false, dst->data(), 10, *links, 2);
}

void MxTransform::Combine2siUyvy10ToV210(const MxPlaneList* links, MxPlaneDesc* dst)
{
    RouteLinks(true, false, dst, 16, *links, 1);
}

// The planar splits into 8- and 16-bit links take the picture line in steps of 32 and 16
// pixels; the pixels after the last whole step stay as the links held them.
void MxTransform::Split2siYuv422P8ToUyvy8(const MxPlaneList* src, MxPlaneList* links)
{
    RouteLinks(false, false, src->data(), 9, *links, 0, LinkStrides::Own, 32);
}

void MxTransform::Split2siYuv422P16ToUyvy16(const MxPlaneList* src, MxPlaneList* links)
{
    RouteLinks(false, false, src->data(), 10, *links, 2, LinkStrides::Own, 16);
}

void MxTransform::Split2siYuv422P16ToUyvy10(const MxPlaneList* src, MxPlaneList* links)
{
    RouteLinks(false, false, src->data(), 10, *links, 1);
}

void MxTransform::Split2siV210ToUyvy10(const MxPlaneDesc* src, MxPlaneList* links)
{
    RouteLinks(false, false, src, 16, *links, 1);
}

// ---- Raw 4K link multiplex ----

namespace {

// Writes a 10-bit value as the last packed sample i of a line: the bits below it in its first byte
// are kept, the bits above it in its last byte are zero.
inline void PutLast10(std::uint8_t* p, std::int64_t i, std::uint32_t v)
{
    const std::int64_t bit = 10 * i;
    std::uint8_t* b = p + (bit >> 3);
    const int shift = int(bit & 7);
    const std::uint32_t word = (std::uint32_t(b[0]) & ((1u << shift) - 1)) | ((v & 0x3FF) << shift);
    b[0] = std::uint8_t(word);
    b[1] = std::uint8_t(word >> 8);
}

// Per raw line: the quad-link kernels with the links' lines and the raw line. Link lines use entry
// 0's stride (or the packed length of entry 0's Width); the raw line its own. The kernels move
// groups of eight raw samples (two of each link); a last group of four, one sample of each link,
// goes sample by sample. Every whole group of four raw samples of the line is moved.
void RawMultiplex(PxCnvKernel kernel, bool combine, const MxPlaneList& links, const MxPlaneDesc& raw, int format)
{
    static constexpr int kLinkAt[4] = {3, 1, 2, 0};
    const MxPlaneDesc& e0 = links[0];
    const std::int64_t l = e0.Stride != -1 ? e0.Stride : MxLineNumBytes(format, 0, e0.Width / 2);
    const std::int64_t r = raw.Stride != -1 ? raw.Stride : MxLineNumBytes(format, 0, raw.Width / 2);
    const std::int32_t samples = raw.Width / 8 * 8;
    const bool tail = raw.Width / 4 * 4 != samples;
    for (std::int32_t y = 0; y < raw.Height; ++y) {
        PxCnvKernelArgs a;
        PxCnvPlaneArgs& quad = combine ? a.outputs[0] : a.inputs[0];
        PxCnvPlaneArgs& four = combine ? a.inputs[0] : a.outputs[0];
        a.numInputs = a.numOutputs = 1;
        quad.numLines = 1;
        quad.lines[0] = raw.Data + y * r;
        quad.numSymbols = samples;
        four.numLines = 4;
        for (int k = 0; k < 4; ++k)
            four.lines[k] = links[std::size_t(k)].Data + y * l;
        four.numSymbols = samples / 4;
        if (samples > 0)
            kernel(&a);
        if (!tail)
            continue;
        const std::int64_t n = samples / 4;  // the link sample of the last group
        for (int j = 0; j < 4; ++j) {
            std::uint8_t* link = four.lines[kLinkAt[j]];
            if (combine)
                PutLast10(quad.lines[0], samples + j, Get10(link, n));
            else
                PutLast10(link, n, Get10(quad.lines[0], samples + j));
        }
    }
}

// The 16-bit multiplex, word by word.
void RawMultiplex16(bool combine, const MxPlaneList& links, const MxPlaneDesc& raw)
{
    static constexpr int kLinkAt[4] = {3, 1, 2, 0};
    const MxPlaneDesc& e0 = links[0];
    const std::int64_t l = e0.Stride != -1 ? e0.Stride : 2 * std::int64_t(e0.Width);
    const std::int64_t r = raw.Stride != -1 ? raw.Stride : 2 * std::int64_t(raw.Width);
    for (std::int32_t y = 0; y < raw.Height; ++y) {
        std::uint8_t* line = raw.Data + y * r;
        for (std::int64_t n = 0; 4 * n < raw.Width; ++n)
            for (int j = 0; j < 4; ++j) {
                std::uint8_t* link = links[std::size_t(kLinkAt[j])].Data + y * l + 2 * n;
                std::uint8_t* word = line + 2 * (4 * n + j);
                if (combine)
                    std::memcpy(word, link, 2);
                else
                    std::memcpy(link, word, 2);
            }
    }
}

}  // namespace

void MxTransform::CombineRawPacked10(const MxPlaneList* links, MxPlaneDesc* dst)
{
    RawMultiplex(PC::ReferenceMux4k, true, *links, *dst, 1);
}

void MxTransform::CombineRaw16(const MxPlaneList* links, MxPlaneDesc* dst) { RawMultiplex16(true, *links, *dst); }

void MxTransform::SplitRawPacked10(const MxPlaneDesc* src, MxPlaneList* links)
{
    RawMultiplex(PC::ReferenceDemux4k, false, *links, *src, 1);
}

void MxTransform::SplitRaw16(const MxPlaneDesc* src, MxPlaneList* links) { RawMultiplex16(false, *links, *src); }

void MxTransformSse41::CombineRawPacked10(const MxPlaneList* links, MxPlaneDesc* dst)
{
    RawMultiplex(PC::Sse41::Mux4k, true, *links, *dst, 1);
}

void MxTransformSse41::SplitRawPacked10(const MxPlaneDesc* src, MxPlaneList* links)
{
    RawMultiplex(PC::Sse41::Demux4k, false, *links, *src, 1);
}

namespace {

// The 16-bit multiplex line by line through a vector line routine, with the base's strides.
void RawLines16(const MxPlaneList& links, const MxPlaneDesc& raw, bool combine, bool avx2)
{
    const MxPlaneDesc& e0 = links[0];
    const std::int64_t l = e0.Stride != -1 ? e0.Stride : 2 * std::int64_t(e0.Width);
    const std::int64_t r = raw.Stride != -1 ? raw.Stride : 2 * std::int64_t(raw.Width);
    for (std::int32_t y = 0; y < raw.Height; ++y) {
        std::uint8_t* lines[4];
        for (int k = 0; k < 4; ++k)
            lines[k] = links[std::size_t(k)].Data + y * l;
        std::uint8_t* line = raw.Data + y * r;
        if (combine)
            MxLinesSsse3::CombineRaw16Line(lines, line, raw.Width);
        else if (avx2)
            MxLinesAvx2::SplitRaw16Line(line, lines, raw.Width);
        else
            MxLinesSsse3::SplitRaw16Line(line, lines, raw.Width);
    }
}

}  // namespace

void MxTransformSse41::CombineRaw16(const MxPlaneList* links, MxPlaneDesc* dst) { RawLines16(*links, *dst, true, false); }
void MxTransformSse41::SplitRaw16(const MxPlaneDesc* src, MxPlaneList* links) { RawLines16(*links, *src, false, false); }

void MxTransformAvx2::CombineRawPacked10(const MxPlaneList* links, MxPlaneDesc* dst)
{
    RawMultiplex(PC::Avx2::Mux4k, true, *links, *dst, 1);
}

void MxTransformAvx2::SplitRawPacked10(const MxPlaneDesc* src, MxPlaneList* links)
{
    RawMultiplex(PC::Avx2::Demux4k, false, *links, *src, 1);
}

void MxTransformAvx2::SplitRaw16(const MxPlaneDesc* src, MxPlaneList* links) { RawLines16(*links, *src, false, true); }

// The base walk of Combine2siCopy for Uyvy8, each line through the vector interleave.
void MxTransformAvx2::Combine2siUyvy8(const MxPlaneList* links, MxPlaneDesc* dst)
{
    const std::int64_t units = dst->Width / 8;
    const std::int64_t d = dst->Stride != -1 ? dst->Stride : MxLineNumBytes(0, 0, dst->Width / 2);
    const std::uint8_t* read[4];
    for (int k = 0; k < 4; ++k)
        read[k] = (*links)[std::size_t(k)].Data;
    for (std::int32_t i = 0; i < dst->Height; ++i) {
        const int a = i % 2 == 0 ? 0 : 2, b = a + 1;
        for (int k : {a, b})
            if ((*links)[std::size_t(k)].Stride != -1)
                read[k] = (*links)[std::size_t(k)].Data + std::int64_t(i / 2) * (*links)[std::size_t(k)].Stride;
        MxLinesAvx2::InterleaveUnits4(read[a], read[b], dst->Data + i * d, units);
        read[a] += units * 4;
        read[b] += units * 4;
    }
    MxLinesAvx2::Fence();
}

// ---- Fields and frames ----

// The first field on even frame lines, the second on odd ones; the second field is read with the
// first one's stride.
void MxTransform::FieldsToFrameCopy(const MxPlaneList& fields, MxPlaneDesc& frame, std::int32_t format)
{
    const std::int64_t m = MxLineNumBytes(format, 0, frame.Width / 2);
    const std::int64_t s = fields[0].Stride != -1 ? fields[0].Stride : m;
    const std::int64_t p = frame.Stride != -1 ? frame.Stride : m;
    MxCopyLines(frame.Data, fields[0].Data, m, fields[0].Height, s, 2 * p);
    MxCopyLines(frame.Data + p, fields[1].Data, m, fields[1].Height, s, 2 * p);
}

void MxTransform::FieldsToFrameUyvy8(const MxPlaneList* fields, MxPlaneDesc* frame) { FieldsToFrameCopy(*fields, *frame, 0); }
void MxTransform::FieldsToFrameUyvy10(const MxPlaneList* fields, MxPlaneDesc* frame) { FieldsToFrameCopy(*fields, *frame, 1); }

void MxTransform::LineDoubleUyvy8(const MxPlaneList* fields, MxPlaneDesc* frame)
{
    const MxPlaneList twice = {(*fields)[0], (*fields)[0]};
    FieldsToFrameUyvy8(&twice, frame);
}

void MxTransform::LineDoubleUyvy10(const MxPlaneList* fields, MxPlaneDesc* frame)
{
    const MxPlaneList twice = {(*fields)[0], (*fields)[0]};
    FieldsToFrameUyvy10(&twice, frame);
}

void MxTransform::Interpolate(const MxPlaneList& fields, MxPlaneDesc& frame, std::int32_t format)
{
    const MxPlaneDesc& a = fields[0];
    const MxPlaneDesc& b = fields[1];
    const std::int64_t n = frame.Width;
    const std::int64_t fieldBytes = format == 0 ? a.Width : a.Width * 10 / 8;
    const std::int64_t frameBytes = MxLineNumBytes(format, 0, n / 2);
    const std::int32_t maxValue = format == 0 ? 255 : 1023;
    auto get = [format](const std::uint8_t* line, std::int64_t k) -> std::int32_t {
        return std::int32_t(format == 0 ? line[k] : Get10(line, k));
    };
    auto lineA = [&](std::int32_t k) { return LineOf(a, k, fieldBytes); };
    auto lineB = [&](std::int32_t k) { return LineOf(b, k, fieldBytes); };
    for (std::int32_t i = 0; i < frame.Height; ++i) {
        const std::int32_t k = i / 2;
        std::uint8_t* out = LineOf(frame, i, frameBytes);
        if (i % 2 == 0) {
            std::memcpy(out, lineA(k), std::size_t(fieldBytes));
            continue;
        }
        const std::uint8_t* t[5] = {lineB(std::max(k - 1, 0)), lineA(k), lineB(k), lineA(std::min(k + 1, a.Height - 1)),
                                    lineB(std::min(k + 1, b.Height - 1))};
        PackedWriter packed(out);
        for (std::int64_t x = 0; x < n; ++x) {
            std::int32_t v = get(t[2], x);
            if (x % 2 == 1) {
                const std::int32_t sum = -get(t[0], x) + 4 * get(t[1], x) + 2 * get(t[2], x) + 4 * get(t[3], x) - get(t[4], x);
                v = std::min((std::max(sum, 0) + 4) >> 3, maxValue);
            }
            if (format == 0)
                out[x] = std::uint8_t(v);
            else
                packed.Put(std::uint32_t(v));
        }
        if (format != 0)
            packed.Finish();
    }
}

void MxTransform::InterpolateFieldUyvy8(const MxPlaneList* fields, MxPlaneDesc* frame) { Interpolate(*fields, *frame, 0); }
void MxTransform::InterpolateFieldUyvy10(const MxPlaneList* fields, MxPlaneDesc* frame) { Interpolate(*fields, *frame, 1); }

void MxTransform::FrameToFields(const MxPlaneDesc* frame, MxPlaneList* fields, std::int32_t pixelFormat)
{
    MxPlaneDesc& first = (*fields)[0];
    MxPlaneDesc& second = (*fields)[1];
    // The line length could be taken as the bytes of Width / 2 pixels, but Width counts samples
    // only for the two-samples-a-pixel formats: for luma, planar and RGB frames that gives half a
    // line or one and a half, and fields without strides would be cut or overrun. The bytes of
    // Width samples of the format are the line for every format.
    const std::int64_t m = SampleBytes(pixelFormat, first.Width);
    const std::int64_t p = frame->Stride != -1 ? frame->Stride : m;
    const std::int64_t s = first.Stride != -1 ? first.Stride : m;
    // A stride, not the line length: with strides given the bytes between lines come along.
    const std::int64_t k = std::min(p, s);
    MxCopyLines(first.Data, frame->Data, k, first.Height, 2 * p, s);
    MxCopyLines(second.Data, frame->Data + p, k, second.Height, 2 * p, s);
}

void MxTransform::FrameToFieldsUyvy8(const MxPlaneDesc* frame, MxPlaneList* fields) { FrameToFields(frame, fields, 0); }
void MxTransform::FrameToFieldsV210(const MxPlaneDesc* frame, MxPlaneList* fields) { FrameToFields(frame, fields, 16); }

// ---- SSSE3 ----

void MxTransformSsse3::Uyvy10ToYuyv16(const MxPlaneDesc* src, MxPlaneDesc* dst)
{
    EachLine(*src, Bytes10(src->Width), *dst, 2 * std::int64_t(src->Width),
             [&](const std::uint8_t* in, std::uint8_t* out) { KernelLine(PC::Ssse3::Uyvy10ToYuyv16, in, out, src->Width); });
}

void MxTransformSsse3::Uyvy10ToUyvy16(const MxPlaneDesc* src, MxPlaneDesc* dst)
{
    EachLine(*src, Bytes10(src->Width), *dst, 2 * std::int64_t(src->Width),
             [&](const std::uint8_t* in, std::uint8_t* out) { KernelLine(PC::Ssse3::Cnv10To16, in, out, src->Width); });
}


namespace {

// A V210 operation in blocks of twelve samples: over each line when both sides have strides, over
// the one run of all the samples when neither has (the base alone otherwise). A block reads or
// writes a packed byte past its samples, so blocks run while a sample follows them; the base
// converts the rest. `blocks` converts from packed (`packedSide` 0) or V210 bytes (1).
template <typename Blocks, typename Base>
void V210Blocks(const MxPlaneDesc& src, const MxPlaneDesc& dst, int packedSide, Blocks blocks, Base base)
{
    const bool strided = src.Stride > 0 && dst.Stride > 0;
    if (!strided && (src.Stride > 0 || dst.Stride > 0)) {
        MxPlaneDesc d = dst;
        base(src, d);
        return;
    }
    const std::int64_t run = strided ? std::int64_t(src.Width) : std::int64_t(src.Width) * std::max(dst.Height, 0);
    const std::int32_t runs = strided ? dst.Height : 1;
    const std::int64_t whole = run > 12 ? (run - 1) / 12 : 0;
    const std::int64_t srcBlock = packedSide == 0 ? 15 : 16, dstBlock = packedSide == 0 ? 16 : 15;
    for (std::int32_t i = 0; i < runs; ++i) {
        MxPlaneDesc s = src, d = dst;
        s.Data = src.Data + (strided ? std::int64_t(i) * src.Stride : 0);
        d.Data = dst.Data + (strided ? std::int64_t(i) * dst.Stride : 0);
        blocks(s.Data, d.Data, whole);
        s.Data += srcBlock * whole;
        d.Data += dstBlock * whole;
        s.Width = d.Width = std::int32_t(run - 12 * whole);
        s.Height = d.Height = 1;
        if (s.Width > 0)
            base(s, d);
    }
}

}  // namespace

void MxTransformSsse3::Uyvy10ToV210(const MxPlaneDesc* src, MxPlaneDesc* dst)
{
    V210Blocks(*src, *dst, 0, MxLinesSsse3::PackedToV210Blocks,
               [this](const MxPlaneDesc& s, MxPlaneDesc& d) { MxTransform::Uyvy10ToV210(&s, &d); });
}

void MxTransformSsse3::V210ToUyvy10(const MxPlaneDesc* src, MxPlaneDesc* dst)
{
    V210Blocks(*src, *dst, 1, MxLinesSsse3::V210ToPackedBlocks,
               [this](const MxPlaneDesc& s, MxPlaneDesc& d) { MxTransform::V210ToUyvy10(&s, &d); });
}

void MxTransformSsse3::SwapUyvy8(const MxPlaneDesc* src, MxPlaneDesc* dst)
{
    const std::int64_t pairs = src->Width / 2;
    EachLine(*src, src->Width, *dst, src->Width,
             [&](const std::uint8_t* in, std::uint8_t* out) { MxLinesSsse3::SwapBytePairs(in, out, pairs); });
    MxLinesSsse3::Fence();
}

void MxTransformSsse3::SwapUyvy16(const MxPlaneDesc* src, MxPlaneDesc* dst)
{
    const std::int64_t pairs = src->Width / 2;
    EachLine(*src, 2 * std::int64_t(src->Width), *dst, 2 * std::int64_t(src->Width),
             [&](const std::uint8_t* in, std::uint8_t* out) { MxLinesSsse3::SwapWordPairs(in, out, pairs); });
    MxLinesSsse3::Fence();
}

void MxTransformSsse3::Uyvy8ToY8(const MxPlaneDesc* src, MxPlaneDesc* dst)
{
    const std::int64_t pairs = src->Width / 2;
    EachLine(*src, src->Width, *dst, pairs, [&](const std::uint8_t* in, std::uint8_t* out) { MxLinesSsse3::OddBytes(in, out, pairs); });
    MxLinesSsse3::Fence();
}

void MxTransformSsse3::Uyvy16ToY16(const MxPlaneDesc* src, MxPlaneDesc* dst)
{
    const std::int64_t pairs = src->Width / 2;
    EachLine(*src, 2 * std::int64_t(src->Width), *dst, 2 * pairs,
             [&](const std::uint8_t* in, std::uint8_t* out) { MxLinesSsse3::OddWords(in, out, pairs); });
    MxLinesSsse3::Fence();
}

void MxTransformSsse3::Uyvy8ToYuv422P8(const MxPlaneDesc* src, MxPlaneList* dst)
{
    const MxPlaneDesc& y = (*dst)[0];
    const std::int64_t groups = src->Width / 4;
    const HalfPair half(src->Width, y, (*dst)[1]);
    for (std::int32_t i = 0; i < y.Height; ++i) {
        const std::uint8_t* in = LineOf(*src, i, src->Width);
        std::uint8_t* py = LineOf(y, i, half.LumaSamples());
        std::uint8_t* pu = LineOf((*dst)[1], i, half.CbSamples());
        MxLinesSsse3::Uyvy8ToPlanar3(in, py, pu, LineOf((*dst)[2], i, groups), groups);
        if (half.cb)
            pu[groups] = in[4 * groups];
        if (half.luma)
            py[2 * groups] = in[4 * groups + 1];
    }
}

void MxTransformSsse3::Uyvy16ToYuv422P16(const MxPlaneDesc* src, MxPlaneList* dst)
{
    const MxPlaneDesc& y = (*dst)[0];
    const std::int64_t groups = src->Width / 4;
    const HalfPair half(src->Width, y, (*dst)[1]);
    for (std::int32_t i = 0; i < y.Height; ++i) {
        const std::uint8_t* in = LineOf(*src, i, 2 * std::int64_t(src->Width));
        std::uint8_t* py = LineOf(y, i, 2 * half.LumaSamples());
        std::uint8_t* pu = LineOf((*dst)[1], i, 2 * half.CbSamples());
        MxLinesSsse3::Uyvy16ToPlanar3(in, py, pu, LineOf((*dst)[2], i, 2 * groups), groups);
        if (half.cb)
            std::memcpy(pu + 2 * groups, in + 8 * groups, 2);
        if (half.luma)
            std::memcpy(py + 4 * groups, in + 8 * groups + 2, 2);
    }
}

void MxTransformSsse3::Uyvy8ToYuv422P2_8(const MxPlaneDesc* src, MxPlaneList* dst)
{
    const MxPlaneDesc& y = (*dst)[0];
    const std::int64_t pairs = src->Width / 2;
    for (std::int32_t i = 0; i < y.Height; ++i)
        MxLinesSsse3::Uyvy8ToPlanar2(LineOf(*src, i, src->Width), LineOf(y, i, pairs), LineOf((*dst)[1], i, pairs), pairs);
}

void MxTransformSsse3::Uyvy16ToYuv422P2_16(const MxPlaneDesc* src, MxPlaneList* dst)
{
    const MxPlaneDesc& y = (*dst)[0];
    const std::int64_t pairs = src->Width / 2;
    for (std::int32_t i = 0; i < y.Height; ++i)
        MxLinesSsse3::Uyvy16ToPlanar2(LineOf(*src, i, 2 * std::int64_t(src->Width)), LineOf(y, i, 2 * pairs),
                            LineOf((*dst)[1], i, 2 * pairs), pairs);
}

// The base halving's line walking: source lines at whole-line steps, destination lines by stride
// or back to back.
void MxTransformSsse3::Halve(const MxPlaneDesc& src, MxPlaneDesc& dst, std::int32_t format)
{
    const std::int64_t s = src.Stride != -1 ? src.Stride : MxLineNumBytes(format, 0, src.Width / 2);
    const std::int64_t outBytes = MxLineNumBytes(format, 0, dst.Width / 2);
    const std::int64_t pairs = dst.Width / 4;
    std::uint8_t* out = dst.Data;
    for (std::int32_t i = 0; i < dst.Height; ++i) {
        if (dst.Stride != -1)
            out = dst.Data + std::int64_t(i) * dst.Stride;
        const std::uint8_t* a = src.Data + 2 * std::int64_t(i) * s;
        if (format == 0)
            MxLinesSsse3::HalveLine8(a, a + s, out, pairs);
        else
            MxLinesSsse3::HalveLine16(a, a + s, out, pairs);
        out += outBytes;
    }
    MxLinesSsse3::Fence();
}

void MxTransformSsse3::HalveUyvy8(const MxPlaneDesc* src, MxPlaneDesc* dst) { Halve(*src, *dst, 0); }
void MxTransformSsse3::HalveUyvy16(const MxPlaneDesc* src, MxPlaneDesc* dst) { Halve(*src, *dst, 2); }

// ---- SSSE3 4K link and 4:2:0 operations ----

namespace {

// Link units interleaved a chunk at a time into a buffer on the stack, then converted from there.
constexpr std::int64_t kMxChunkUnits = 96;

// A packed Uyvy10 run of `symbols` to three 16-bit planes through the SSSE3 line kernel.
void Ssse3Uyvy10To16Planes(const std::uint8_t* in, std::uint8_t* y, std::uint8_t* u, std::uint8_t* v, std::int64_t symbols)
{
    PxCnvKernelArgs a;
    a.numInputs = 1;
    a.numOutputs = 3;
    a.inputs[0].numLines = 1;
    a.inputs[0].lines[0] = const_cast<std::uint8_t*>(in);
    a.inputs[0].numSymbols = std::int32_t(symbols);
    std::uint8_t* out[3] = {y, u, v};
    for (int k = 0; k < 3; ++k) {
        a.outputs[k].numLines = 1;
        a.outputs[k].lines[0] = out[k];
        a.outputs[k].numSymbols = std::int32_t(k == 0 ? symbols / 2 : symbols / 4);
    }
    PC::Ssse3::Uyvy10ToYuv422P16(&a);
}

}  // namespace

void MxTransformSsse3::Uyvy8ToYuv420P2_8(const MxPlaneDesc* src, MxPlaneList* dst)
{
    MxPlaneDesc& luma = (*dst)[0];
    MxPlaneDesc& chroma = (*dst)[1];
    // Strides that are not positive are walked back to back, as in the packed 10-bit 4:2:0 split
    // (taken as they stand, 0 would write every line over the first).
    const std::int64_t s = src->Stride > 0 ? src->Stride : MxLineNumBytes(0, 0, src->Width / 2);
    const std::int64_t l = luma.Stride > 0 ? luma.Stride : MxLineNumBytes(13, 0, src->Width / 2);
    const std::int64_t units = src->Width / 2;
    std::int32_t k = 0;
    for (; 2 * k + 1 < luma.Height; ++k) {
        const std::uint8_t* a = src->Data + 2 * k * s;
        std::uint8_t* ya = luma.Data + 2 * k * l;
        MxLinesSsse3::Uyvy8To420Line(a, a + s, ya, ya + l, chroma.Data + k * l, units);
    }
    if (2 * k < luma.Height)
        MxLinesSsse3::OddBytes(src->Data + 2 * k * s, luma.Data + 2 * k * l, units);
    MxLinesSsse3::Fence();
}

void MxTransformSsse3::CombineSquareUyvy8ToYuv420P2_8(const MxPlaneList* links, MxPlaneList* dst)
{
    const MxPlaneDesc& e0 = (*links)[0];
    MxPlaneDesc& luma = (*dst)[0];
    MxPlaneDesc& chroma = (*dst)[1];
    const std::int64_t n = e0.Width;
    const std::int64_t l = e0.Stride != -1 ? e0.Stride : n;
    const std::int64_t d = luma.Stride != -1 ? luma.Stride : n;
    const std::int32_t t = std::min(e0.Height, luma.Height);
    auto linkLine = [&](std::int32_t y, bool left) {
        const int k = (y < t ? 0 : 2) + (left ? 0 : 1);
        return (*links)[std::size_t(k)].Data + std::int64_t(y < t ? y : y - t) * l;
    };
    for (std::int32_t j = 0; j + 1 < luma.Height; j += 2) {
        std::uint8_t* ya = luma.Data + std::int64_t(j) * d;
        std::uint8_t* c = chroma.Data + std::int64_t(j / 2) * d;
        for (int half = 0; half < 2; ++half) {
            const std::int64_t at = half * (n / 2);
            MxLinesSsse3::Uyvy8To420Line(linkLine(j, half == 0), linkLine(j + 1, half == 0), ya + at, ya + d + at, c + at,
                                         n / 2);
        }
    }
    MxLinesSsse3::Fence();
}

void MxTransformSsse3::CombineSquareUyvy10ToYuv422P16(const MxPlaneList* links, MxPlaneList* dst)
{
    // The right half starts at the middle of the picture line, as in the base.
    const std::int64_t half = PixelsOf((*dst)[0], 10) / 4;
    CombineLines(true, dst->data(), 10, *links, 1, [half](const PairLine& picture, const PairLine& a, const PairLine& b, std::int64_t pairs) {
        Ssse3Uyvy10To16Planes(a.plane[0], picture.plane[0], picture.plane[1], picture.plane[2], 4 * pairs);
        Ssse3Uyvy10To16Planes(b.plane[0], picture.plane[0] + 4 * half, picture.plane[1] + 2 * half,
                              picture.plane[2] + 2 * half, 4 * pairs);
    });
}

void MxTransformSsse3::Combine2siUyvy10ToUyvy16(const MxPlaneList* links, MxPlaneDesc* dst)
{
    CombineLines(false, dst, 2, *links, 1, [](const PairLine& picture, const PairLine& a, const PairLine& b, std::int64_t pairs) {
        std::uint8_t run[10 * kMxChunkUnits];
        for (std::int64_t m = 0; m < pairs; m += kMxChunkUnits) {
            const std::int64_t count = std::min(kMxChunkUnits, pairs - m);
            MxLinesSsse3::Interleave5(a.plane[0] + 5 * m, b.plane[0] + 5 * m, run, count);
            KernelLine(PC::Ssse3::Cnv10To16, run, picture.plane[0] + 16 * m, std::int32_t(8 * count));
        }
    });
}

void MxTransformSsse3::Combine2siUyvy8ToYuv422P8(const MxPlaneList* links, MxPlaneList* dst)
{
    CombineLines(false, dst->data(), 9, *links, 0, [](const PairLine& picture, const PairLine& a, const PairLine& b, std::int64_t pairs) {
        std::uint8_t run[8 * kMxChunkUnits];
        for (std::int64_t m = 0; m < pairs; m += kMxChunkUnits) {
            const std::int64_t count = std::min(kMxChunkUnits, pairs - m);
            MxLinesSsse3::Interleave4(a.plane[0] + 4 * m, b.plane[0] + 4 * m, run, count);
            MxLinesSsse3::Uyvy8ToPlanar3(run, picture.plane[0] + 4 * m, picture.plane[1] + 2 * m, picture.plane[2] + 2 * m,
                                         2 * count);
        }
    });
}

void MxTransformSsse3::Combine2siUyvy16ToYuv422P16(const MxPlaneList* links, MxPlaneList* dst)
{
    CombineLines(false, dst->data(), 10, *links, 2, [](const PairLine& picture, const PairLine& a, const PairLine& b, std::int64_t pairs) {
        std::uint8_t run[16 * kMxChunkUnits];
        for (std::int64_t m = 0; m < pairs; m += kMxChunkUnits) {
            const std::int64_t count = std::min(kMxChunkUnits, pairs - m);
            MxLinesSsse3::Interleave8(a.plane[0] + 8 * m, b.plane[0] + 8 * m, run, count);
            MxLinesSsse3::Uyvy16ToPlanar3(run, picture.plane[0] + 8 * m, picture.plane[1] + 4 * m, picture.plane[2] + 4 * m,
                                          2 * count);
        }
    });
}

// The walks of Combine2siCopy and Split2siCopy for Uyvy10, each line through the group shuffles.
void MxTransformSsse3::Combine2siUyvy10(const MxPlaneList* links, MxPlaneDesc* dst)
{
    const std::int64_t units = dst->Width / 8;
    const std::int64_t d = dst->Stride != -1 ? dst->Stride : MxLineNumBytes(1, 0, dst->Width / 2);
    const std::uint8_t* read[4];
    for (int k = 0; k < 4; ++k)
        read[k] = (*links)[std::size_t(k)].Data;
    for (std::int32_t i = 0; i < dst->Height; ++i) {
        const int a = i % 2 == 0 ? 0 : 2, b = a + 1;
        for (int k : {a, b})
            if ((*links)[std::size_t(k)].Stride != -1)
                read[k] = (*links)[std::size_t(k)].Data + std::int64_t(i / 2) * (*links)[std::size_t(k)].Stride;
        MxLinesSsse3::Interleave5(read[a], read[b], dst->Data + i * d, units);
        read[a] += units * 5;
        read[b] += units * 5;
    }
}

void MxTransformSsse3::Split2siUyvy10(const MxPlaneDesc* src, MxPlaneList* links)
{
    const std::int64_t units = src->Width / 8;
    const std::int64_t s = src->Stride != -1 ? src->Stride : MxLineNumBytes(1, 0, src->Width / 2);
    std::uint8_t* write[4];
    for (int k = 0; k < 4; ++k)
        write[k] = (*links)[std::size_t(k)].Data;
    for (std::int32_t y = 0; y < src->Height; ++y) {
        const int a = y % 2 == 0 ? 0 : 2, b = a + 1;
        for (int k : {a, b})
            if ((*links)[std::size_t(k)].Stride != -1)
                write[k] = (*links)[std::size_t(k)].Data + std::int64_t(y / 2) * (*links)[std::size_t(k)].Stride;
        MxLinesSsse3::Deinterleave5(src->Data + y * s, write[a], write[b], units);
        write[a] += units * 5;
        write[b] += units * 5;
    }
}

// ---- SSSE3 RGB blocks ----

namespace {

std::int64_t Ssse3RgbBlocks(const std::uint8_t* in, std::uint8_t* out, std::int64_t srcBytes, bool quad, const ToRgbMatrix& k)
{
    return MxLinesSsse3::YuvToRgbBlocks(in, out, srcBytes, quad, k.vr, k.ug, k.vg, k.ub);
}

std::int64_t Ssse3YuvBlocks(const std::uint8_t* in, std::uint8_t* out, std::int64_t srcBytes, const ToYuvMatrix& k)
{
    return MxLinesSsse3::RgbToYuvBlocks(in, out, srcBytes, k.y, k.cb, k.cr);
}

}  // namespace

void MxTransformSsse3::Uyvy8ToRgb8(const MxPlaneDesc* src, MxPlaneDesc* dst) { YuvToRgb(*src, *dst, 8, 3, Ssse3RgbBlocks); }
void MxTransformSsse3::Uyvy8ToQuad8(const MxPlaneDesc* src, MxPlaneDesc* dst) { YuvToRgb(*src, *dst, 8, 4, Ssse3RgbBlocks); }
void MxTransformSsse3::Rgb8ToUyvy8(const MxPlaneDesc* src, MxPlaneDesc* dst) { RgbToYuv(src, dst, Ssse3YuvBlocks); }

}  // namespace Zqapi::Dez1_0
