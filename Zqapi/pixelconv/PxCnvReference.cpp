// Reference kernels: every symbol read and written through the symbol pointers.
//
// The symbol pointer's Set keeps every bit around the symbol it writes, so a kernel that stopped
// there would leave in the last byte of a packed 10-bit line whatever the buffer held before, and
// its bytes would differ from those of every other level. Two rules meet here: Set keeps the
// other bits of what it touches, and a packed 10-bit output line ends with zero bits above its final
// symbol. For a converter's output the second holds, at every level and for every converter: each
// kernel ends its lines with ZeroAbove, so the bits of the last written byte above the final symbol
// are zero here too (Copy10 copies them from its input, as its other levels copy whole bytes). Set
// itself keeps its rule, which every write inside a line relies on.

#include "Zqapi/pixelconv/PxCnvKernels.h"
#include "Zqapi/pixelconv/SymbolPtr.h"

namespace Zqapi::PixelConversions {

namespace {

constexpr SymbolGrouping kV210Grouping = {30, 32};

SymbolPtr10 In10(const PxCnvKernelArgs* a, int plane)
{
    return SymbolPtr10(a->inputs[plane].lines[0], a->inputs[plane].numSymbols);
}

SymbolPtr10 Out10(const PxCnvKernelArgs* a, int plane)
{
    return SymbolPtr10(a->outputs[plane].lines[0], a->outputs[plane].numSymbols);
}

}  // namespace

std::int32_t ReferenceBlankUyvy10(PxCnvKernelArgs* a)
{
    const std::int32_t phase = a->state;
    const std::int64_t pairs = a->outputs[0].numSymbols / 2;
    if (pairs == 0)
        return phase;
    // Bit by bit: the range starts at bit 2 x phase of the first byte. That byte keeps its lower
    // bits (the preceding symbol) and, at phases 1 to 3, is not written at all, the pattern's bits
    // in it being zero; every later byte the pattern reaches is written whole.
    std::uint8_t* p = a->outputs[0].lines[0];
    const std::int64_t first = 2 * phase;
    const std::int64_t end = first + 20 * pairs;
    for (std::int64_t byte = phase ? 1 : 0; byte * 8 < end; ++byte) {
        std::uint8_t value = 0;
        for (int b = 0; b < 8; ++b) {
            const std::int64_t bit = byte * 8 + b - first;
            if (bit < 0 || bit >= 20 * pairs)
                continue;
            const std::uint32_t symbol = (bit / 10) % 2 ? 64 : 512;
            value = std::uint8_t(value | (((symbol >> (bit % 10)) & 1) << b));
        }
        p[byte] = value;
    }
    return std::int32_t((phase + 2 * pairs) % 4);
}

std::int32_t ReferenceCnv8To10(PxCnvKernelArgs* a)
{
    for (int pl = 0; pl < a->numInputs; ++pl) {
        SymbolPtr8 in(a->inputs[pl].lines[0], a->inputs[pl].numSymbols);
        SymbolPtr10 out(a->outputs[pl].lines[0], a->inputs[pl].numSymbols);
        for (std::int32_t k = 0; k < a->inputs[pl].numSymbols; ++k)
            out.Set(k, in.Get(k) << 2);
        out.ZeroAbove(a->inputs[pl].numSymbols);
    }
    return 0;
}

std::int32_t ReferenceCnv10To8(PxCnvKernelArgs* a)
{
    for (int pl = 0; pl < a->numInputs; ++pl) {
        SymbolPtr10 in = In10(a, pl);
        SymbolPtr8 out(a->outputs[pl].lines[0], a->inputs[pl].numSymbols);
        for (std::int32_t k = 0; k < a->inputs[pl].numSymbols; ++k)
            out.Set(k, in.Get(k) >> 2);
    }
    return 0;
}

std::int32_t ReferenceCnv10To16(PxCnvKernelArgs* a)
{
    for (int pl = 0; pl < a->numInputs; ++pl) {
        SymbolPtr10 in = In10(a, pl);
        SymbolPtr16 out(a->outputs[pl].lines[0], a->inputs[pl].numSymbols);
        for (std::int32_t k = 0; k < a->inputs[pl].numSymbols; ++k)
            out.Set(k, in.Get(k));
    }
    return 0;
}

std::int32_t ReferenceCnv16To10(PxCnvKernelArgs* a)
{
    for (int pl = 0; pl < a->numInputs; ++pl) {
        SymbolPtr16 in(a->inputs[pl].lines[0], a->inputs[pl].numSymbols);
        SymbolPtr10 out(a->outputs[pl].lines[0], a->inputs[pl].numSymbols);
        for (std::int32_t k = 0; k < a->inputs[pl].numSymbols; ++k)
            out.Set(k, in.Get(k));
        out.ZeroAbove(a->inputs[pl].numSymbols);
    }
    return 0;
}

std::int32_t ReferenceCopy10(PxCnvKernelArgs* a)
{
    for (int pl = 0; pl < a->numInputs; ++pl) {
        const std::int32_t n = a->inputs[pl].numSymbols;
        SymbolPtr10 in = In10(a, pl);
        SymbolPtr10 out(a->outputs[pl].lines[0], n);
        for (std::int32_t k = 0; k < n; ++k)
            out.Set(k, in.Get(k));
        if (n > 0 && (10 * n) % 8 != 0) {
            const std::size_t last = std::size_t((10 * std::int64_t(n) + 7) / 8 - 1);
            a->outputs[pl].lines[0][last] = a->inputs[pl].lines[0][last];
        }
    }
    return 0;
}

std::int32_t ReferenceSwapPairs10(PxCnvKernelArgs* a)
{
    SymbolPtr10 in = In10(a, 0);
    SymbolPtr10 out(a->outputs[0].lines[0], a->inputs[0].numSymbols);
    for (std::int64_t j = 0; j < a->inputs[0].numSymbols / 2; ++j) {
        out.Set(2 * j, in.Get(2 * j + 1));
        out.Set(2 * j + 1, in.Get(2 * j));
    }
    out.ZeroAbove(a->inputs[0].numSymbols / 2 * 2);
    return 0;
}

std::int32_t ReferenceUyvy10ToYuv422P10(PxCnvKernelArgs* a)
{
    SymbolPtr10 in = In10(a, 0);
    SymbolPtr10 y = Out10(a, 0), u = Out10(a, 1), v = Out10(a, 2);
    for (std::int64_t k = 0; k < a->inputs[0].numSymbols / 4; ++k) {
        u.Set(k, in.Get(4 * k));
        y.Set(2 * k, in.Get(4 * k + 1));
        v.Set(k, in.Get(4 * k + 2));
        y.Set(2 * k + 1, in.Get(4 * k + 3));
    }
    const std::int64_t groups = a->inputs[0].numSymbols / 4;
    y.ZeroAbove(2 * groups);
    u.ZeroAbove(groups);
    v.ZeroAbove(groups);
    return 0;
}

std::int32_t ReferenceUyvy10ToYuv422P2_10(PxCnvKernelArgs* a)
{
    // Whole groups of four only: a trailing U, Y pair is left, unlike the other levels.
    SymbolPtr10 in = In10(a, 0);
    SymbolPtr10 y = Out10(a, 0), c = Out10(a, 1);
    for (std::int64_t k = 0; k < a->inputs[0].numSymbols / 4; ++k) {
        c.Set(2 * k, in.Get(4 * k));
        y.Set(2 * k, in.Get(4 * k + 1));
        c.Set(2 * k + 1, in.Get(4 * k + 2));
        y.Set(2 * k + 1, in.Get(4 * k + 3));
    }
    y.ZeroAbove(a->inputs[0].numSymbols / 4 * 2);
    c.ZeroAbove(a->inputs[0].numSymbols / 4 * 2);
    return 0;
}

std::int32_t ReferenceYuv422P10ToUyvy10(PxCnvKernelArgs* a)
{
    SymbolPtr10 y = In10(a, 0), u = In10(a, 1), v = In10(a, 2);
    SymbolPtr10 out = Out10(a, 0);
    for (std::int64_t k = 0; k < a->inputs[0].numSymbols / 2; ++k) {
        out.Set(4 * k, u.Get(k));
        out.Set(4 * k + 1, y.Get(2 * k));
        out.Set(4 * k + 2, v.Get(k));
        out.Set(4 * k + 3, y.Get(2 * k + 1));
    }
    out.ZeroAbove(a->inputs[0].numSymbols / 2 * 4);
    return 0;
}

std::int32_t ReferenceYuv422P2_10ToUyvy10(PxCnvKernelArgs* a)
{
    SymbolPtr10 y = In10(a, 0), c = In10(a, 1);
    SymbolPtr10 out = Out10(a, 0);
    for (std::int64_t i = 0; i < a->inputs[0].numSymbols; ++i) {
        out.Set(2 * i, c.Get(i));
        out.Set(2 * i + 1, y.Get(i));
    }
    out.ZeroAbove(2 * std::int64_t(a->inputs[0].numSymbols));
    return 0;
}

std::int32_t ReferenceUyvy10ToV210(PxCnvKernelArgs* a)
{
    const std::int32_t n = a->inputs[0].numSymbols;
    SymbolPtr10 in = In10(a, 0);
    SymbolPtr16 words(a->outputs[0].lines[0], (n + 2) / 3 * 2);
    SymbolPtr10 out(a->outputs[0].lines[0], n, kV210Grouping);
    for (std::int32_t w = 0; w < (n + 2) / 3 * 2; ++w)
        words.Set(w, 0);
    for (std::int32_t i = 0; i < n; ++i)
        out.Set(i, in.Get(i));
    return 0;
}

std::int32_t ReferenceV210ToUyvy10(PxCnvKernelArgs* a)
{
    const std::int32_t n = a->inputs[0].numSymbols;
    SymbolPtr10 in(a->inputs[0].lines[0], n, kV210Grouping);
    SymbolPtr10 out(a->outputs[0].lines[0], n);
    for (std::int32_t i = 0; i < n; ++i)
        out.Set(i, in.Get(i));
    out.ZeroAbove(n);
    return 0;
}

std::int32_t ReferenceUnpackV210(PxCnvKernelArgs* a)
{
    const std::int32_t s = a->state;
    const std::int32_t n = a->outputs[0].numSymbols;
    if (n <= 0)
        return s;
    SymbolPtr10 in(a->inputs[0].lines[0], s + n, kV210Grouping);
    SymbolPtr16 words(a->outputs[0].lines[0], (n + 2) / 3 * 2);
    SymbolPtr10 out(a->outputs[0].lines[0], n, kV210Grouping);
    for (std::int32_t w = 0; w < (n + 2) / 3 * 2; ++w)
        words.Set(w, 0);
    for (std::int32_t i = 0; i < n; ++i)
        out.Set(i, in.Get(s + i));
    return (s + n) % 3;
}

std::int32_t ReferencePackV210(PxCnvKernelArgs* a)
{
    const std::int32_t s = a->state;
    const std::int32_t n = a->outputs[0].numSymbols;
    if (n <= 0)
        return s;
    SymbolPtr10 in(a->inputs[0].lines[0], n, kV210Grouping);
    SymbolPtr16 words(a->outputs[0].lines[0], (s + n + 2) / 3 * 2);
    SymbolPtr10 out(a->outputs[0].lines[0], s + n, kV210Grouping);
    for (std::int32_t i = 0; i < n; ++i) {
        const std::int32_t pos = s + i;
        if (pos % 3 == 0) {  // a fresh word: all of it, spare bits included, starts at zero
            words.Set(pos / 3 * 2, 0);
            words.Set(pos / 3 * 2 + 1, 0);
        }
        out.Set(pos, in.Get(i));
    }
    return (s + n) % 3;
}

std::int32_t ReferenceUyvy10ToYuv420P2_10(PxCnvKernelArgs* a)
{
    const std::int32_t n = a->inputs[0].numSymbols;
    SymbolPtr10 inA(a->inputs[0].lines[0], n), inB(a->inputs[0].lines[1], n);
    SymbolPtr10 yA(a->outputs[0].lines[0], n / 2), yB(a->outputs[0].lines[1], n / 2);
    SymbolPtr10 c(a->outputs[1].lines[0], n / 2);
    for (std::int64_t k = 0; k < n / 4; ++k) {
        yA.Set(2 * k, inA.Get(4 * k + 1));
        yA.Set(2 * k + 1, inA.Get(4 * k + 3));
        yB.Set(2 * k, inB.Get(4 * k + 1));
        yB.Set(2 * k + 1, inB.Get(4 * k + 3));
        c.Set(2 * k, (inA.Get(4 * k) + inB.Get(4 * k)) >> 1);
        c.Set(2 * k + 1, (inA.Get(4 * k + 2) + inB.Get(4 * k + 2)) >> 1);
    }
    for (SymbolPtr10* line : {&yA, &yB, &c})
        line->ZeroAbove(n / 4 * 2);
    return 0;
}

std::int32_t ReferenceYuv420P2_10ToUyvy10(PxCnvKernelArgs* a)
{
    const std::int32_t n = a->inputs[0].numSymbols;
    SymbolPtr10 yA(a->inputs[0].lines[0], n), yB(a->inputs[0].lines[1], n), c(a->inputs[1].lines[0], n);
    SymbolPtr10 outA(a->outputs[0].lines[0], 2 * n), outB(a->outputs[0].lines[1], 2 * n);
    for (std::int64_t i = 0; i < n; ++i) {
        outA.Set(2 * i, c.Get(i));
        outA.Set(2 * i + 1, yA.Get(i));
        outB.Set(2 * i, c.Get(i));
        outB.Set(2 * i + 1, yB.Get(i));
    }
    outA.ZeroAbove(2 * std::int64_t(n));
    outB.ZeroAbove(2 * std::int64_t(n));
    return 0;
}

std::int32_t ReferenceFullToQ2si(PxCnvKernelArgs* a)
{
    const std::int32_t n = a->inputs[0].numSymbols;
    const std::int64_t half = n / 2 * 10 / 8;
    SymbolPtr10 first(a->inputs[0].lines[0], n / 2), second(a->inputs[0].lines[0] + half, n / 2);
    SymbolPtr10 out(a->outputs[0].lines[0], n);
    for (std::int64_t j = 0; j < n / 8; ++j)
        for (int s = 0; s < 4; ++s) {
            out.Set(8 * j + s, first.Get(4 * j + s));
            out.Set(8 * j + 4 + s, second.Get(4 * j + s));
        }
    return 0;
}

std::int32_t ReferenceQ2siToFull(PxCnvKernelArgs* a)
{
    const std::int32_t n = a->inputs[0].numSymbols;
    const std::int64_t half = n / 2 * 10 / 8;
    SymbolPtr10 in(a->inputs[0].lines[0], n);
    SymbolPtr10 first(a->outputs[0].lines[0], n / 2), second(a->outputs[0].lines[0] + half, n / 2);
    for (std::int64_t j = 0; j < n / 8; ++j)
        for (int s = 0; s < 4; ++s) {
            first.Set(4 * j + s, in.Get(8 * j + s));
            second.Set(4 * j + s, in.Get(8 * j + 4 + s));
        }
    return 0;
}

}  // namespace Zqapi::PixelConversions
