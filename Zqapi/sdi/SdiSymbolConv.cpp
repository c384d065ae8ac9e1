// Symbol conversions of SDI data.

#include "Zqapi/sdi/SdiSymbolConv.h"

#include <cstring>

namespace Zqapi {

// Symbols are packed least significant bit first, so the symbol's low bits come from the upper
// part of the first byte. At bit 30 that is byte 3 with shift 6: two bits of p[3], then all eight
// of p[4].
std::uint32_t SdiGet10(const std::uint8_t* src, std::int64_t bit) noexcept
{
    const std::uint8_t* p = src + bit / 8;
    const int shift = int(bit % 8);
    std::uint32_t x = std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8;
    // Shift 7 is the one case where ten bits reach a third byte (7 + 10 = 17). Reading it only
    // then avoids touching memory behind a buffer that ends with this symbol.
    if (shift > 6)
        x |= std::uint32_t(p[2]) << 16;
    return (x >> shift) & 0x3FF;
}

// Read-modify-write counterpart of SdiGet10: the mask clears just the symbol's ten bits, so
// neighbours sharing its bytes survive. Bits of the value above the tenth are dropped.
void SdiPut10(std::uint8_t* dst, std::int64_t bit, std::uint32_t value) noexcept
{
    std::uint8_t* p = dst + bit / 8;
    const int shift = int(bit % 8);
    const std::uint32_t mask = 0x3FFu << shift;
    const std::uint32_t v = (value & 0x3FF) << shift;
    p[0] = std::uint8_t((p[0] & ~mask) | (v & 0xFF));
    p[1] = std::uint8_t((p[1] & ~(mask >> 8)) | ((v >> 8) & 0xFF));
    if (shift > 6)
        p[2] = std::uint8_t((p[2] & ~(mask >> 16)) | ((v >> 16) & 0xFF));
}

namespace {

// Four symbols from a byte boundary (five bytes).
inline void SdiGet4(const std::uint8_t* p, std::uint32_t out[4]) noexcept
{
    const std::uint64_t x = std::uint64_t(p[0]) | std::uint64_t(p[1]) << 8 | std::uint64_t(p[2]) << 16 |
                            std::uint64_t(p[3]) << 24 | std::uint64_t(p[4]) << 32;
    out[0] = std::uint32_t(x & 0x3FF);
    out[1] = std::uint32_t((x >> 10) & 0x3FF);
    out[2] = std::uint32_t((x >> 20) & 0x3FF);
    out[3] = std::uint32_t((x >> 30) & 0x3FF);
}

// Calls out(index, symbol) in ascending order. Starting at bit 20, two symbols are read singly and
// the groups of four begin at bit 40, byte 5. An offset that is not a multiple of 10 never meets
// the 40-bit boundary, so the first loop handles the whole run, with the same result.
template <typename Out>
void SdiUnpack(const std::uint8_t* src, std::int64_t count, std::int64_t bits, Out out) noexcept
{
    std::int64_t i = 0;
    // Symbol by symbol up to a byte boundary of a group of four.
    while (i < count && (bits + i * 10) % 40 != 0) {
        out(i, SdiGet10(src, bits + i * 10));
        ++i;
    }
    std::uint32_t v[4];
    for (; i + 4 <= count; i += 4) {
        SdiGet4(src + (bits + i * 10) / 8, v);
        out(i, v[0]);
        out(i + 1, v[1]);
        out(i + 2, v[2]);
        out(i + 3, v[3]);
    }
    for (; i < count; ++i)
        out(i, SdiGet10(src, bits + i * 10));
}

}  // namespace

void Unpack10To16(std::uint16_t* dst, const std::uint8_t* src, std::int64_t count, std::int64_t bits) noexcept
{
    SdiUnpack(src, count, bits, [dst](std::int64_t i, std::uint32_t v) { dst[i] = std::uint16_t(v); });
}

void Unpack10To16Lines(std::uint16_t* dst, const std::uint8_t* src, std::int32_t lines, std::int32_t symsPerLine,
                       std::int64_t bits, std::int64_t bitStride) noexcept
{
    // The stride counts bits, so a source line may start inside a byte; the output lines follow
    // each other without padding.
    for (std::int32_t j = 0; j < lines; ++j)
        Unpack10To16(dst + std::int64_t(j) * symsPerLine, src, symsPerLine, bits + j * bitStride);
}

void Unpack10To8(std::uint8_t* dst, const std::uint8_t* src, std::int64_t count, std::int64_t bits) noexcept
{
    // Drops the two low bits without rounding: 940 becomes 235.
    SdiUnpack(src, count, bits, [dst](std::int64_t i, std::uint32_t v) { dst[i] = std::uint8_t(v >> 2); });
}

void Unpack10To8Lines(std::uint8_t* dst, const std::uint8_t* src, std::int32_t lines, std::int32_t symsPerLine,
                      std::int64_t bits, std::int64_t bitStride) noexcept
{
    for (std::int32_t j = 0; j < lines; ++j)
        Unpack10To8(dst + std::int64_t(j) * symsPerLine, src, symsPerLine, bits + j * bitStride);
}

// Source words must lie in 0 to 1023: they are not masked, and a higher bit would be ORed into the
// next symbol. Four symbols fill exactly five bytes.
void Pack16To10(std::uint8_t* dst, const std::uint16_t* src, std::int64_t count) noexcept
{
    std::uint64_t acc = 0;
    int n = 0;
    std::int64_t at = 0;
    for (std::int64_t i = 0; i < count; ++i) {
        acc |= std::uint64_t(src[i]) << n;
        n += 10;
        while (n >= 8) {
            dst[at++] = std::uint8_t(acc);
            acc >>= 8;
            n -= 8;
        }
    }
    // A count that is not a multiple of 4 ends inside a byte. That byte is written whole, its
    // unused upper bits zero.
    if (n > 0)
        dst[at] = std::uint8_t(acc);
}

void Copy10(std::uint8_t* dst, std::int64_t dstBits, const std::uint8_t* src, std::int64_t count,
            std::int64_t srcBits) noexcept
{
    // With no symbols the last-byte index below could become -1.
    if (count <= 0)
        return;
    // Whole bytes can be moved only when both runs start at the same bit within a byte; otherwise
    // each symbol is shifted into place.
    if (dstBits % 8 != srcBits % 8) {
        for (std::int64_t i = 0; i < count; ++i)
            SdiPut10(dst, dstBits + i * 10, SdiGet10(src, srcBits + i * 10));
        return;
    }
    const int head = int(dstBits % 8);
    const std::int64_t endBit = head + count * 10;  // bits from the first byte on
    std::uint8_t* d = dst + dstBits / 8;
    const std::uint8_t* s = src + srcBits / 8;
    const std::int64_t bytes = (endBit + 7) / 8;
    const int tail = int(endBit % 8);
    // Saved before the move, which overwrites whole edge bytes including bits outside the run. One
    // symbol at destination bit 10 has head 2 and endBit 12: the low two bits of the first byte
    // and the high four of the second are put back.
    const std::uint8_t first = d[0], last = d[bytes - 1];
    std::memmove(d, s, std::size_t(bytes));
    const std::uint8_t headMask = std::uint8_t((1u << head) - 1);  // destination bits kept
    d[0] = std::uint8_t((d[0] & ~headMask) | (first & headMask));
    if (tail != 0) {
        const std::uint8_t tailMask = std::uint8_t(0xFFu << tail);
        const std::uint8_t keep = bytes == 1 ? std::uint8_t(tailMask | headMask) : tailMask;
        const std::uint8_t original = bytes == 1 ? first : last;
        d[bytes - 1] = std::uint8_t((d[bytes - 1] & ~keep) | (original & keep));
    }
}

void Copy10Lines(std::uint8_t* dst, const std::uint8_t* src, std::int32_t lines, std::int32_t symsPerLine,
                 std::int64_t srcBits, std::int64_t srcBitStride) noexcept
{
    for (std::int32_t j = 0; j < lines; ++j)
        Copy10(dst, std::int64_t(j) * symsPerLine * 10, src, symsPerLine, srcBits + j * srcBitStride);
}

void CopyLines8(std::uint8_t* dst, const std::uint8_t* src, std::int32_t lines, std::int32_t bytesPerLine,
                std::int64_t srcStride) noexcept
{
    for (std::int32_t j = 0; j < lines; ++j)
        std::memcpy(dst + std::int64_t(j) * bytesPerLine, src + j * srcStride, std::size_t(bytesPerLine));
}

namespace {

// Shrinks by k both ways while keeping the chroma, luma, chroma, luma order. Each output group of
// four comes from 4 * k input symbols; lines or symbols left over after dividing by k are ignored.
// k must be positive.
template <typename Get>
void SdiDownscale(std::uint8_t* dst, std::int32_t k, std::int32_t lines, std::int32_t symsPerLine, Get get,
                  int outShift) noexcept
{
    const std::int32_t outLines = lines / k, outSyms = symsPerLine / k;
    for (std::int32_t j = 0; j < outLines; ++j) {
        const std::int32_t row0 = j * k;
        for (std::int32_t i = 0; i < outSyms; ++i) {
            const std::int32_t g = i / 4, q = i % 4;
            const std::int32_t base = g * 4 * k;
            std::uint32_t v;
            if (q == 0 || q == 2) {
                // Chroma is picked, not averaged: the first pair of the input group, on the last
                // of the k rows.
                v = get(row0 + k - 1, base + q);
            } else {
                const std::int32_t half = q == 1 ? 0 : 1;
                std::uint32_t sum = 0;
                // Luma is the mean of a k by k block. For k = 2, output symbol 5 has base 8 and
                // averages symbols 9 and 11 of both rows; output symbol 7 takes 13 and 15.
                for (std::int32_t r = 0; r < k; ++r)
                    for (std::int32_t y = 0; y < k; ++y)
                        sum += get(row0 + r, base + 2 * (half * k + y) + 1);
                v = sum / std::uint32_t(k) / std::uint32_t(k);
            }
            // Shifting after the mean keeps the low bits in the sum: 3, 3, 3, 7 average to 4 and
            // give 1, where shifting each first would give 0.
            dst[std::int64_t(j) * outSyms + i] = std::uint8_t(v >> outShift);
        }
    }
}

}  // namespace

void Downscale8(std::uint8_t* dst, const std::uint8_t* src, std::int32_t k, std::int32_t lines,
                std::int32_t bytesPerLine, std::int64_t srcStride) noexcept
{
    SdiDownscale(
        dst, k, lines, bytesPerLine,
        [src, srcStride](std::int32_t row, std::int32_t i) { return std::uint32_t(src[row * srcStride + i]); }, 0);
}

void Downscale10To8(std::uint8_t* dst, const std::uint8_t* src, std::int32_t k, std::int32_t lines,
                    std::int32_t symsPerLine, std::int64_t bits, std::int64_t bitStride) noexcept
{
    SdiDownscale(
        dst, k, lines, symsPerLine,
        [src, bits, bitStride](std::int32_t row, std::int32_t i) {
            return SdiGet10(src, bits + row * bitStride + std::int64_t(i) * 10);
        },
        2);
}

}  // namespace Zqapi
