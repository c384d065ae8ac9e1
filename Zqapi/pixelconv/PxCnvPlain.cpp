// Plain (scalar) kernels. Packed 10-bit lines are read symbol by symbol from the two bytes that
// hold each symbol and written through a small bit accumulator that flushes whole bytes, so no
// byte outside a line is touched and the last written byte has zero bits above the final symbol.

#include <cstring>

#include "Zqapi/pixelconv/PxCnvKernels.h"

namespace Zqapi::PixelConversions {

namespace {

// Symbol i of a packed 10-bit line: always within bytes (10i)/8 and (10i)/8 + 1.
inline std::uint32_t Get10(const std::uint8_t* p, std::int64_t i) noexcept
{
    const std::int64_t bit = i * 10;
    const std::uint8_t* b = p + (bit >> 3);
    const std::uint32_t v = std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8);
    return (v >> (bit & 7)) & 0x3FF;
}

// Appends 10-bit symbols to a line from its first byte, storing whole 32-bit words as they fill;
// the bytes of the last partial word are stored one by one, so nothing past the line is touched.
class Writer10 {
public:
    explicit Writer10(std::uint8_t* p) noexcept : m_P(p) {}
    void Put(std::uint32_t v) noexcept
    {
        m_Acc |= std::uint64_t(v & 0x3FF) << m_Bits;
        m_Bits += 10;
        if (m_Bits >= 32) {
            const std::uint32_t word = std::uint32_t(m_Acc);
            std::memcpy(m_P, &word, 4);  // little-endian host
            m_P += 4;
            m_Acc >>= 32;
            m_Bits -= 32;
        }
    }
    // Writes the remaining bytes; a partly filled last byte has zero bits above the final symbol.
    void Finish() noexcept
    {
        for (; m_Bits > 0; m_Bits -= 8) {
            *m_P++ = std::uint8_t(m_Acc);
            m_Acc >>= 8;
        }
        m_Bits = 0;
    }

private:
    std::uint8_t* m_P;
    std::uint64_t m_Acc = 0;
    int m_Bits = 0;
};

inline std::uint32_t Load32(const std::uint8_t* p) noexcept
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return v;  // little-endian host
}

inline void Store32(std::uint8_t* p, std::uint32_t v) noexcept { std::memcpy(p, &v, 4); }

inline std::uint16_t Load16(const std::uint8_t* p) noexcept
{
    std::uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}

inline void Store16(std::uint8_t* p, std::uint16_t v) noexcept { std::memcpy(p, &v, 2); }

inline std::uint32_t V210Symbol(const std::uint8_t* words, std::int64_t i) noexcept
{
    return (Load32(words + (i / 3) * 4) >> (10 * (i % 3))) & 0x3FF;
}

}  // namespace

std::int32_t PlainBlankUyvy10(PxCnvKernelArgs* a)
{
    std::uint8_t* p = a->outputs[0].lines[0];
    std::int32_t s = a->state;
    std::int64_t pairs = a->outputs[0].numSymbols / 2;
    while (pairs > 0 && s != 0) {
        switch (s) {
        case 1:
            p[1] = 0x08;
            p[2] = 0x04;
            p += 2;
            s = 3;
            break;
        case 2:
            p[1] = 0x20;
            p[2] = 0x10;
            p += 3;
            s = 0;
            break;
        default:  // 3
            p[1] = 0x80;
            p[2] = 0x40;
            p[3] = 0x00;
            p += 3;
            s = 1;
            break;
        }
        --pairs;
    }
    static constexpr std::uint8_t kTwoPairs[5] = {0x00, 0x02, 0x01, 0x20, 0x10};
    for (; pairs >= 2; pairs -= 2, p += 5)
        std::memcpy(p, kTwoPairs, 5);
    if (pairs == 1) {
        p[0] = 0x00;
        p[1] = 0x02;
        p[2] = 0x01;
        s = 2;
    }
    return s;
}

std::int32_t PlainCnv8To10(PxCnvKernelArgs* a)
{
    for (std::int64_t pl = 0; pl < a->numInputs; ++pl) {
        const std::uint8_t* in = a->inputs[pl].lines[0];
        Writer10 w(a->outputs[pl].lines[0]);
        const std::int32_t n = a->inputs[pl].numSymbols;
        for (std::int32_t k = 0; k < n; ++k)
            w.Put(std::uint32_t(in[k]) << 2);
        w.Finish();
    }
    return 0;
}

std::int32_t PlainCnv10To8(PxCnvKernelArgs* a)
{
    for (std::int64_t pl = 0; pl < a->numInputs; ++pl) {
        const std::uint8_t* in = a->inputs[pl].lines[0];
        std::uint8_t* out = a->outputs[pl].lines[0];
        const std::int32_t n = a->inputs[pl].numSymbols;
        for (std::int32_t k = 0; k < n; ++k)
            out[k] = std::uint8_t(Get10(in, k) >> 2);
    }
    return 0;
}

std::int32_t PlainCnv10To16(PxCnvKernelArgs* a)
{
    for (std::int64_t pl = 0; pl < a->numInputs; ++pl) {
        const std::uint8_t* in = a->inputs[pl].lines[0];
        std::uint8_t* out = a->outputs[pl].lines[0];
        const std::int32_t n = a->inputs[pl].numSymbols;
        for (std::int32_t k = 0; k < n; ++k)
            Store16(out + 2 * k, std::uint16_t(Get10(in, k)));
    }
    return 0;
}

std::int32_t PlainCnv16To10(PxCnvKernelArgs* a)
{
    for (std::int64_t pl = 0; pl < a->numInputs; ++pl) {
        const std::uint8_t* in = a->inputs[pl].lines[0];
        Writer10 w(a->outputs[pl].lines[0]);
        const std::int32_t n = a->inputs[pl].numSymbols;
        for (std::int32_t k = 0; k < n; ++k)
            w.Put(Load16(in + 2 * k));
        w.Finish();
    }
    return 0;
}

std::int32_t PlainCopy10(PxCnvKernelArgs* a)
{
    for (std::int64_t pl = 0; pl < a->numInputs; ++pl) {
        const std::int64_t n = a->inputs[pl].numSymbols;
        if (n > 0)
            std::memcpy(a->outputs[pl].lines[0], a->inputs[pl].lines[0], std::size_t((10 * n + 7) / 8));
    }
    return 0;
}

std::int32_t PlainSwapPairs10(PxCnvKernelArgs* a)
{
    const std::uint8_t* in = a->inputs[0].lines[0];
    Writer10 w(a->outputs[0].lines[0]);
    const std::int64_t pairs = a->inputs[0].numSymbols / 2;
    for (std::int64_t j = 0; j < pairs; ++j) {
        w.Put(Get10(in, 2 * j + 1));
        w.Put(Get10(in, 2 * j));
    }
    w.Finish();
    return 0;
}

std::int32_t PlainUyvy10ToYuv422P10(PxCnvKernelArgs* a)
{
    const std::uint8_t* in = a->inputs[0].lines[0];
    Writer10 y(a->outputs[0].lines[0]);
    Writer10 u(a->outputs[1].lines[0]);
    Writer10 v(a->outputs[2].lines[0]);
    const std::int64_t groups = a->inputs[0].numSymbols / 4;
    for (std::int64_t k = 0; k < groups; ++k) {
        u.Put(Get10(in, 4 * k));
        y.Put(Get10(in, 4 * k + 1));
        v.Put(Get10(in, 4 * k + 2));
        y.Put(Get10(in, 4 * k + 3));
    }
    y.Finish();
    u.Finish();
    v.Finish();
    return 0;
}

std::int32_t PlainUyvy10ToYuv422P2_10(PxCnvKernelArgs* a)
{
    const std::uint8_t* in = a->inputs[0].lines[0];
    Writer10 y(a->outputs[0].lines[0]);
    Writer10 c(a->outputs[1].lines[0]);
    const std::int64_t pairs = a->inputs[0].numSymbols / 2;
    for (std::int64_t j = 0; j < pairs; ++j) {
        c.Put(Get10(in, 2 * j));
        y.Put(Get10(in, 2 * j + 1));
    }
    y.Finish();
    c.Finish();
    return 0;
}

std::int32_t PlainYuv422P10ToUyvy10(PxCnvKernelArgs* a)
{
    const std::uint8_t* y = a->inputs[0].lines[0];
    const std::uint8_t* u = a->inputs[1].lines[0];
    const std::uint8_t* v = a->inputs[2].lines[0];
    Writer10 w(a->outputs[0].lines[0]);
    const std::int64_t pairs = a->inputs[0].numSymbols / 2;
    for (std::int64_t k = 0; k < pairs; ++k) {
        w.Put(Get10(u, k));
        w.Put(Get10(y, 2 * k));
        w.Put(Get10(v, k));
        w.Put(Get10(y, 2 * k + 1));
    }
    w.Finish();
    return 0;
}

std::int32_t PlainYuv422P2_10ToUyvy10(PxCnvKernelArgs* a)
{
    const std::uint8_t* y = a->inputs[0].lines[0];
    const std::uint8_t* c = a->inputs[1].lines[0];
    Writer10 w(a->outputs[0].lines[0]);
    const std::int64_t n = a->inputs[0].numSymbols;
    for (std::int64_t i = 0; i < n; ++i) {
        w.Put(Get10(c, i));
        w.Put(Get10(y, i));
    }
    w.Finish();
    return 0;
}

std::int32_t PlainUyvy10ToV210(PxCnvKernelArgs* a)
{
    const std::uint8_t* in = a->inputs[0].lines[0];
    std::uint8_t* out = a->outputs[0].lines[0];
    const std::int64_t n = a->inputs[0].numSymbols;
    std::int64_t i = 0;
    for (; i + 3 <= n; i += 3, out += 4)
        Store32(out, Get10(in, i) | (Get10(in, i + 1) << 10) | (Get10(in, i + 2) << 20));
    if (i < n) {
        std::uint32_t word = Get10(in, i);
        if (i + 1 < n)
            word |= Get10(in, i + 1) << 10;
        Store32(out, word);
    }
    return 0;
}

// Planar 16-bit 4:2:2 straight to V210: six pixels (U Y V Y ... twelve symbols) fill four words;
// a last run of two or four pixels ends with a partly filled word whose free slots are zero.
std::int32_t PlainYuv422P16ToV210(PxCnvKernelArgs* a)
{
    const std::uint8_t* y = a->inputs[0].lines[0];
    const std::uint8_t* u = a->inputs[1].lines[0];
    const std::uint8_t* v = a->inputs[2].lines[0];
    std::uint8_t* out = a->outputs[0].lines[0];
    const std::int64_t pairs = a->inputs[0].numSymbols / 2;
    const auto Y = [y](std::int64_t i) { return std::uint32_t(Load16(y + 2 * i) & 0x3FF); };
    const auto U = [u](std::int64_t i) { return std::uint32_t(Load16(u + 2 * i) & 0x3FF); };
    const auto V = [v](std::int64_t i) { return std::uint32_t(Load16(v + 2 * i) & 0x3FF); };
    std::int64_t k = 0;  // pixel pairs done
    for (; k + 3 <= pairs; k += 3, out += 16) {
        const std::int64_t p = 2 * k;
        Store32(out, U(k) | Y(p) << 10 | V(k) << 20);
        Store32(out + 4, Y(p + 1) | U(k + 1) << 10 | Y(p + 2) << 20);
        Store32(out + 8, V(k + 1) | Y(p + 3) << 10 | U(k + 2) << 20);
        Store32(out + 12, Y(p + 4) | V(k + 2) << 10 | Y(p + 5) << 20);
    }
    if (k + 1 == pairs) {  // U Y V Y: one word and one symbol
        Store32(out, U(k) | Y(2 * k) << 10 | V(k) << 20);
        Store32(out + 4, Y(2 * k + 1));
    } else if (k + 2 == pairs) {  // eight symbols: two words and two symbols
        Store32(out, U(k) | Y(2 * k) << 10 | V(k) << 20);
        Store32(out + 4, Y(2 * k + 1) | U(k + 1) << 10 | Y(2 * k + 2) << 20);
        Store32(out + 8, V(k + 1) | Y(2 * k + 3) << 10);
    }
    return 0;
}

std::int32_t PlainV210ToUyvy10(PxCnvKernelArgs* a)
{
    const std::uint8_t* in = a->inputs[0].lines[0];
    Writer10 w(a->outputs[0].lines[0]);
    const std::int64_t n = a->inputs[0].numSymbols;
    std::int64_t i = 0;
    for (; i + 3 <= n; i += 3, in += 4) {
        const std::uint32_t word = Load32(in);
        w.Put(word);
        w.Put(word >> 10);
        w.Put(word >> 20);
    }
    for (; i < n; ++i)
        w.Put(V210Symbol(in, i % 3));
    w.Finish();
    return 0;
}

std::int32_t PlainUnpackV210(PxCnvKernelArgs* a)
{
    const std::uint8_t* in = a->inputs[0].lines[0];
    std::uint8_t* out = a->outputs[0].lines[0];
    const std::int32_t s = a->state;
    const std::int64_t n = a->outputs[0].numSymbols;
    if (n <= 0)
        return s;
    std::int64_t i = 0;
    if (s == 0) {
        // Whole words move unchanged, bits 30-31 included.
        std::memcpy(out, in, std::size_t(n / 3) * 4);
        i = n / 3 * 3;
    }
    for (; i + 3 <= n; i += 3)
        Store32(out + i / 3 * 4, V210Symbol(in, s + i) | (V210Symbol(in, s + i + 1) << 10) |
                                     (V210Symbol(in, s + i + 2) << 20));
    if (i < n) {
        std::uint32_t word = V210Symbol(in, s + i);
        if (i + 1 < n)
            word |= V210Symbol(in, s + i + 1) << 10;
        Store32(out + i / 3 * 4, word);
    }
    return std::int32_t((s + n) % 3);
}

std::int32_t PlainPackV210(PxCnvKernelArgs* a)
{
    const std::uint8_t* in = a->inputs[0].lines[0];
    std::uint8_t* out = a->outputs[0].lines[0];
    const std::int32_t s = a->state;
    const std::int64_t n = a->outputs[0].numSymbols;
    if (n <= 0)
        return s;
    std::int64_t i = 0;
    if (s == 0) {
        std::memcpy(out, in, std::size_t(n / 3) * 4);
        i = n / 3 * 3;
    }
    // A symbol at slot 0 starts a fresh word; one at slot 1 or 2 is ORed into the current word,
    // whose free slots the previous symbols of this line left zero.
    for (; i < n; ++i) {
        const std::int64_t pos = s + i;
        std::uint8_t* word = out + pos / 3 * 4;
        const std::uint32_t sym = V210Symbol(in, i);
        const int slot = int(pos % 3);
        if (slot == 0)
            Store32(word, sym);
        else
            Store32(word, Load32(word) | (sym << (10 * slot)));
    }
    return std::int32_t((s + n) % 3);
}

// Two picture lines per call: luma of each, chroma the truncated mean of both lines.
std::int32_t PlainUyvy10ToYuv420P2_10(PxCnvKernelArgs* a)
{
    const std::uint8_t* inA = a->inputs[0].lines[0];
    const std::uint8_t* inB = a->inputs[0].lines[1];
    Writer10 yA(a->outputs[0].lines[0]);
    Writer10 yB(a->outputs[0].lines[1]);
    Writer10 c(a->outputs[1].lines[0]);
    const std::int64_t groups = a->inputs[0].numSymbols / 4;
    for (std::int64_t k = 0; k < groups; ++k) {
        yA.Put(Get10(inA, 4 * k + 1));
        yA.Put(Get10(inA, 4 * k + 3));
        yB.Put(Get10(inB, 4 * k + 1));
        yB.Put(Get10(inB, 4 * k + 3));
        c.Put((Get10(inA, 4 * k) + Get10(inB, 4 * k)) >> 1);
        c.Put((Get10(inA, 4 * k + 2) + Get10(inB, 4 * k + 2)) >> 1);
    }
    yA.Finish();
    yB.Finish();
    c.Finish();
    return 0;
}

// Both picture lines of the pair carry the same chroma line.
std::int32_t PlainYuv420P2_10ToUyvy10(PxCnvKernelArgs* a)
{
    const std::uint8_t* yA = a->inputs[0].lines[0];
    const std::uint8_t* yB = a->inputs[0].lines[1];
    const std::uint8_t* c = a->inputs[1].lines[0];
    Writer10 outA(a->outputs[0].lines[0]);
    Writer10 outB(a->outputs[0].lines[1]);
    const std::int64_t n = a->inputs[0].numSymbols;
    for (std::int64_t i = 0; i < n; ++i) {
        const std::uint32_t uv = Get10(c, i);
        outA.Put(uv);
        outA.Put(Get10(yA, i));
        outB.Put(uv);
        outB.Put(Get10(yB, i));
    }
    outA.Finish();
    outB.Finish();
    return 0;
}

// Q2si order alternates the pixel pairs (five-byte groups) of the line's two halves. Lines whose
// count is not a multiple of 8 have no defined order: the pairs of groups that can be addressed
// are moved, and nothing outside the lines is touched.
std::int32_t PlainFullToQ2si(PxCnvKernelArgs* a)
{
    const std::uint8_t* in = a->inputs[0].lines[0];
    std::uint8_t* out = a->outputs[0].lines[0];
    const std::int64_t n = a->inputs[0].numSymbols;
    const std::int64_t half = n / 2 * 10 / 8;
    for (std::int64_t j = 0; j < n / 8; ++j) {
        std::memcpy(out + 10 * j, in + 5 * j, 5);
        std::memcpy(out + 10 * j + 5, in + half + 5 * j, 5);
    }
    return 0;
}

std::int32_t PlainQ2siToFull(PxCnvKernelArgs* a)
{
    const std::uint8_t* in = a->inputs[0].lines[0];
    std::uint8_t* out = a->outputs[0].lines[0];
    const std::int64_t n = a->inputs[0].numSymbols;
    const std::int64_t half = n / 2 * 10 / 8;
    for (std::int64_t j = 0; j < n / 8; ++j) {
        std::memcpy(out + 5 * j, in + 10 * j, 5);
        std::memcpy(out + half + 5 * j, in + 10 * j + 5, 5);
    }
    return 0;
}

}  // namespace Zqapi::PixelConversions
