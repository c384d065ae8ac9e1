// The colour coefficients of the RGB converters and their plain and reference kernels. Rgb10 holds
// three symbols per pixel in the order B, G, R; RGB 0 and 1020 are black and white, Y 64 and 940,
// U and V centred on 512 with a range of 896.

#include <algorithm>
#include <cmath>

#include "Zqapi/pixelconv/PxCnvKernels.h"
#include "Zqapi/pixelconv/SymbolPtr.h"

namespace Zqapi {

namespace {

// Each constant is the single-precision number nearest to it, widened.
constexpr double F(float v) { return double(v); }

// Truncation goes toward zero, so the 0.5 that callers add rounds positive values to nearest but
// pulls negative ones toward zero: the U weight of red, -1004.79 + 0.5, becomes -1004.
std::int16_t Fixed(double v) { return std::int16_t(std::trunc(v)); }

}  // namespace

// Fills both forms of the coefficients: doubles for the reference kernels and int16 for the
// fixed-point ones. It must run before PlainRgb10ToUyvy10 or a reference RGB kernel reads them.
// PlainPairToRgb carries its own literals for the yuvToRgb factors, so a change here has to be
// repeated there.
void InitColourCoefficients(PxCnvKernelArgs& a) noexcept
{
    // Rows are Y, U, V and columns R, G, B. The Y row sums to 1 and the chroma rows to 0, which
    // keeps greys at U = V = 512.
    const double rgbToYuv[9] = {F(0.2627f),   F(0.678f),    F(0.0593f), F(-0.13963f), F(-0.36037f),
                                F(0.5f),      F(0.5f),      F(-0.45979f), F(-0.04021f)};
    // In order: V into red, U into green, V into green, U into blue.
    const double yuvToRgb[4] = {F(1.4746f), F(-0.1645f), F(-0.5714f), F(1.8814f)};
    for (int i = 0; i < 9; ++i) {
        a.rgbToYuv[i] = rgbToYuv[i];
        const double range = i < 3 ? 876 : 896;
        // Scaled by 2^13 and by output range over RGB range. Red into Y: 0.2627 * 8192 * 876 /
        // 1020 + 0.5 = 1848.7, stored as 1848.
        a.rgbToYuvFixed[i] = Fixed(rgbToYuv[i] * 8192 * range / 1020 + 0.5);
    }
    for (int i = 0; i < 4; ++i)
        a.yuvToRgb[i] = yuvToRgb[i];
    const double p0 = yuvToRgb[0], p1 = yuvToRgb[1], p2 = yuvToRgb[2], p3 = yuvToRgb[3];
    // Luma 64 is black, so every RGB offset starts by taking 64/876 away.
    const double k = -64.0 / 876;
    // 8355840 is 8192 * 1020, and divided by the luma range 876 it gives 9538.6, rounded to 9539.
    a.yuvToRgbFixed[0] = 9539;
    a.yuvToRgbFixed[1] = Fixed(p0 * 8355840 / 896 + 0.5);
    // Offsets fold in the luma 64 and the chroma centre 512. They are in half codes (2040 = 2 *
    // 1020), so the added 1 is half an output code: red gives -1867.
    a.yuvToRgbFixed[2] = Fixed((k - p0 * 512 / 896) * 2040 + 1);
    a.yuvToRgbFixed[3] = Fixed(p1 * 8355840 / 896 + 0.5);
    a.yuvToRgbFixed[4] = Fixed(p2 * 8355840 / 896 + 0.5);
    a.yuvToRgbFixed[5] = Fixed((k - (p2 + p1) * 512 / 896) * 2040 + 1);
    a.yuvToRgbFixed[6] = Fixed(p3 * 8355840 / 896 + 0.5);
    a.yuvToRgbFixed[7] = Fixed((k - p3 * 512 / 896) * 2040 + 1);
}

namespace PixelConversions {

namespace {

// Takes a signed value so that a negative sum becomes 0 instead of wrapping. The limits are the
// full 10-bit range, so values beyond nominal black and white survive.
inline std::uint32_t Clamp10(std::int64_t v) { return std::uint32_t(std::clamp<std::int64_t>(v, 0, 1023)); }

// Arithmetic shift right, rounding toward minus infinity.
inline std::int64_t Sar(std::int64_t v, int s) { return v >= 0 ? v >> s : -((-v + (std::int64_t(1) << s) - 1) >> s); }

// The plain YCbCr-to-RGB sums: a negative sum moves up by one before the shift.
inline std::int64_t RoundedSum(std::int64_t s) { return s < 0 ? s + 1 : s; }

// Members follow the symbol order in the line, which the brace initialisers rely on.
struct Bgr {
    std::int64_t b, g, r;
};

// Chroma comes from the first pixel alone; p1 contributes only its luma.
void PlainPairToUyvy(const PxCnvKernelArgs* a, Bgr p0, Bgr p1, std::uint32_t out[4])
{
    const std::int16_t* c = a->rgbToYuvFixed;
    // Shifting by 12 leaves one fraction bit of the 13-bit scale; 129 is 2 * 64 plus 1 for
    // rounding. White: 7035 * 1020 >> 12 = 1751, and (1751 + 129) >> 1 = 940.
    auto y = [&](Bgr p) { return Clamp10(Sar(Sar(p.r * c[0] + p.g * c[1] + p.b * c[2], 12) + 129, 1)); };
    const std::int64_t su = p0.r * c[3] + p0.g * c[4] + p0.b * c[5];
    const std::int64_t sv = p0.r * c[6] + p0.g * c[7] + p0.b * c[8];
    // 1025 is the centre 512 doubled, plus the rounding 1.
    out[0] = Clamp10(Sar(Sar(su, 12) + 1025, 1));
    out[1] = y(p0);
    out[2] = Clamp10(Sar(Sar(sv, 12) + 1025, 1));
    out[3] = y(p1);
}

// Arguments come in line order U, Y, V, Y, and both pixels share u and v.
void PlainPairToRgb(std::int64_t u, std::int64_t y0, std::int64_t v, std::int64_t y1, std::uint32_t out[6])
{
    const std::int64_t ys[2] = {y0, y1};
    for (int i = 0; i < 2; ++i) {
        // These factors have a 12-bit scale, half that of yuvToRgbFixed. Black (Y 64, U and V 512)
        // gives blue 4796992 >> 12 = 1171, less 1171 = 0; green comes to -355 + 354 = -1 and needs
        // the clamp.
        const std::int64_t ty = 4769 * ys[i];
        const std::int64_t sr = RoundedSum(ty + 6876 * v);
        const std::int64_t sg = RoundedSum(ty - 767 * u - 2664 * v);
        const std::int64_t sb = RoundedSum(ty + 8773 * u);
        out[3 * i] = Clamp10(Sar(sb, 12) - 1171);
        out[3 * i + 1] = Clamp10(Sar(sg, 12) + 354);
        out[3 * i + 2] = Clamp10(Sar(sr, 12) - 934);
    }
}

}  // namespace

std::int32_t PlainRgb10ToUyvy10(PxCnvKernelArgs* a)
{
    SymbolPtr10 in(a->inputs[0].lines[0], a->inputs[0].numSymbols);
    std::uint8_t* out = a->outputs[0].lines[0];
    // Symbols beyond the last whole pair are ignored.
    const std::int64_t pairs = a->inputs[0].numSymbols / 6;
    // Each pair is four symbols, five bytes: pairs start on byte boundaries.
    for (std::int64_t m = 0; m < pairs; ++m) {
        const Bgr p0{in.Get(6 * m), in.Get(6 * m + 1), in.Get(6 * m + 2)};
        const Bgr p1{in.Get(6 * m + 3), in.Get(6 * m + 4), in.Get(6 * m + 5)};
        std::uint32_t s[4];
        PlainPairToUyvy(a, p0, p1, s);
        // The fourth symbol reaches bit 39, so the word must be 64 bits wide.
        const std::uint64_t bits = s[0] | std::uint64_t(s[1]) << 10 | std::uint64_t(s[2]) << 20 | std::uint64_t(s[3]) << 30;
        for (int k = 0; k < 5; ++k)
            out[5 * m + k] = std::uint8_t(bits >> (8 * k));
    }
    return 0;
}

std::int32_t PlainUyvy10ToRgb10(PxCnvKernelArgs* a)
{
    SymbolPtr10 in(a->inputs[0].lines[0], a->inputs[0].numSymbols);
    std::uint8_t* out = a->outputs[0].lines[0];
    const std::int64_t pairs = a->inputs[0].numSymbols / 4;
    // A pair is 60 bits, so every second pair starts mid-byte and the accumulator has to carry
    // four bits across.
    std::uint64_t acc = 0;
    int bits = 0;
    for (std::int64_t m = 0; m < pairs; ++m) {
        std::uint32_t s[6];
        PlainPairToRgb(in.Get(4 * m), in.Get(4 * m + 1), in.Get(4 * m + 2), in.Get(4 * m + 3), s);
        for (std::uint32_t v : s) {
            acc |= std::uint64_t(v) << bits;
            bits += 10;
            while (bits >= 8) {
                *out++ = std::uint8_t(acc);
                acc >>= 8;
                bits -= 8;
            }
        }
    }
    // Reached when the number of pairs is odd.
    if (bits > 0)
        *out = std::uint8_t(acc);
    return 0;
}

std::int32_t PlainUyvy10ToY10(PxCnvKernelArgs* a)
{
    SymbolPtr10 in(a->inputs[0].lines[0], a->inputs[0].numSymbols);
    std::uint8_t* out = a->outputs[0].lines[0];
    const std::int64_t n = a->inputs[0].numSymbols / 2;
    std::uint64_t acc = 0;
    int bits = 0;
    for (std::int64_t k = 0; k < n; ++k) {
        // Luma sits at the odd positions; chroma is dropped.
        acc |= std::uint64_t(in.Get(2 * k + 1)) << bits;
        bits += 10;
        while (bits >= 8) {
            *out++ = std::uint8_t(acc);
            acc >>= 8;
            bits -= 8;
        }
    }
    if (bits > 0)
        *out = std::uint8_t(acc);
    return 0;
}

std::int32_t PlainY10ToUyvy10(PxCnvKernelArgs* a)
{
    SymbolPtr10 in(a->inputs[0].lines[0], a->inputs[0].numSymbols);
    std::uint8_t* out = a->outputs[0].lines[0];
    const std::int64_t n = a->inputs[0].numSymbols;
    std::uint64_t acc = 0;
    int bits = 0;
    for (std::int64_t k = 0; k < n; ++k) {
        // Neutral chroma goes in the low ten bits and luma above it, so one 20-bit step emits two
        // symbols.
        acc |= (512u | std::uint64_t(in.Get(k)) << 10) << bits;
        bits += 20;
        while (bits >= 8) {
            *out++ = std::uint8_t(acc);
            acc >>= 8;
            bits -= 8;
        }
    }
    if (bits > 0)
        *out = std::uint8_t(acc);
    return 0;
}

std::int32_t ReferenceRgb10ToUyvy10(PxCnvKernelArgs* a)
{
    const double* k = a->rgbToYuv;
    SymbolPtr10 in(a->inputs[0].lines[0], a->inputs[0].numSymbols);
    // Dividing first drops a partial pair: 20 symbols give 12, not 13.
    SymbolPtr10 out(a->outputs[0].lines[0], a->inputs[0].numSymbols / 6 * 4);
    // Callers include the rounding 0.5. Truncating negatives toward zero does no harm, as they
    // clamp to 0 anyway.
    auto clamp = [](double v) { return Clamp10(std::int64_t(std::trunc(v))); };
    for (std::int64_t m = 0; m < a->inputs[0].numSymbols / 6; ++m) {
        double px[2][3];
        for (int p = 0; p < 2; ++p)
            for (int c = 0; c < 3; ++c)  // r, g, b from B, G, R symbols
                px[p][c] = in.Get(6 * m + 3 * p + 2 - c) / 1020.0;
        auto y = [&](const double* q) { return clamp((k[0] * q[0] + k[1] * q[1] + k[2] * q[2]) * 876 + 64.5); };
        out.Set(4 * m, clamp((k[3] * px[0][0] + k[4] * px[0][1] + k[5] * px[0][2]) * 896 + 512.5));
        out.Set(4 * m + 1, y(px[0]));
        out.Set(4 * m + 2, clamp((k[6] * px[0][0] + k[7] * px[0][1] + k[8] * px[0][2]) * 896 + 512.5));
        out.Set(4 * m + 3, y(px[1]));
    }
    out.ZeroAbove(a->inputs[0].numSymbols / 6 * 4);
    return 0;
}

std::int32_t ReferenceUyvy10ToRgb10(PxCnvKernelArgs* a)
{
    const double* p = a->yuvToRgb;
    SymbolPtr10 in(a->inputs[0].lines[0], a->inputs[0].numSymbols);
    SymbolPtr10 out(a->outputs[0].lines[0], a->inputs[0].numSymbols / 4 * 6);
    auto clamp = [](double v) { return Clamp10(std::int64_t(std::trunc(v))); };
    for (std::int64_t m = 0; m < a->inputs[0].numSymbols / 4; ++m) {
        // Undoes the offset and range, giving chroma centred on zero; luma below becomes 0 at
        // black and 1 at white.
        const double cb = (double(in.Get(4 * m)) - 512) / 896;
        const double cr = (double(in.Get(4 * m + 2)) - 512) / 896;
        for (int i = 0; i < 2; ++i) {
            const double u = (double(in.Get(4 * m + 1 + 2 * i)) - 64) / 876;
            out.Set(6 * m + 3 * i, clamp((cb * p[3] + u) * 1020 + 0.5));
            out.Set(6 * m + 3 * i + 1, clamp((cb * p[1] + u + cr * p[2]) * 1020 + 0.5));
            out.Set(6 * m + 3 * i + 2, clamp((cr * p[0] + u) * 1020 + 0.5));
        }
    }
    // An odd number of pairs ends halfway through a byte, so this must follow the last Set for the
    // final byte to match the plain kernel's.
    out.ZeroAbove(a->inputs[0].numSymbols / 4 * 6);
    return 0;
}

std::int32_t ReferenceUyvy10ToY10(PxCnvKernelArgs* a)
{
    // Counts by the luma line's symbols, half those of the Uyvy10 line.
    const std::int32_t n = a->outputs[0].numSymbols;
    SymbolPtr10 in(a->inputs[0].lines[0], 2 * n);
    SymbolPtr10 out(a->outputs[0].lines[0], n);
    for (std::int32_t k = 0; k < n; ++k)
        out.Set(k, in.Get(2 * k + 1));
    out.ZeroAbove(n);
    return 0;
}

std::int32_t ReferenceY10ToUyvy10(PxCnvKernelArgs* a)
{
    const std::int32_t n = a->inputs[0].numSymbols;
    SymbolPtr10 in(a->inputs[0].lines[0], n);
    SymbolPtr10 out(a->outputs[0].lines[0], 2 * n);
    for (std::int32_t k = 0; k < n; ++k) {
        // U and V positions alike get 512, which decodes as grey.
        out.Set(2 * k, 512);
        out.Set(2 * k + 1, in.Get(k));
    }
    out.ZeroAbove(2 * std::int64_t(n));
    return 0;
}

}  // namespace PixelConversions

}  // namespace Zqapi
