/*
 * Converts between 16-bit words that carry 10-bit symbols and the packed byte string, and reduces
 * symbols to their upper 8 bits. Each public function takes whole blocks through 64-bit arithmetic
 * first, then finishes the remainder symbol by symbol. Sixteen symbols are exactly 160 bits, so a
 * block ends on a byte boundary and the remainder loops can start with an empty accumulator.
 */
#include "platform/devices/SimTenBit.h"

#include <cstring>

namespace Platform::Devices {

namespace {

constexpr std::int64_t kBlockSymbols = 16;
constexpr std::int64_t kBlockBytes = 20;
// The block's last four bytes, little-endian.
inline std::uint32_t Load32(const std::uint8_t* p)
{
    std::uint32_t v;
    std::memcpy(&v, p, 4);
    return kSimLittleEndian ? v : __builtin_bswap32(v);
}

inline void Store32(std::uint8_t* p, std::uint32_t v)
{
    v = kSimLittleEndian ? v : __builtin_bswap32(v);
    std::memcpy(p, &v, 4);
}

// Sixteen symbols into twenty bytes: bits 0-63, 64-127 and 128-159 of the block.
inline void PackBlock(const std::uint16_t* words, std::uint8_t* out)
{
    const std::uint64_t p0 = SimLoadPiece(words), p1 = SimLoadPiece(words + 4), p2 = SimLoadPiece(words + 8),
                        p3 = SimLoadPiece(words + 12);
    const auto s = [&](int i) {
        const std::uint64_t p = i < 4 ? p0 : i < 8 ? p1 : i < 12 ? p2 : p3;
        // Without the mask, stray bits above bit 9 of a word would be ORed into the next symbol.
        return SimWordOf(p, i % 4) & 0x3FF;
    };
    const std::uint64_t lo = s(0) | s(1) << 10 | s(2) << 20 | s(3) << 30 | s(4) << 40 | s(5) << 50 | s(6) << 60;
    // Symbol 6 starts at bit 60, so its low 4 bits end `lo` and its upper 6 begin here; symbol 12
    // starts at bit 120 and splits 8 and 2 with `hi`.
    const std::uint64_t mid = s(6) >> 4 | s(7) << 6 | s(8) << 16 | s(9) << 26 | s(10) << 36 | s(11) << 46 | s(12) << 56;
    const std::uint64_t hi = s(12) >> 8 | s(13) << 2 | s(14) << 12 | s(15) << 22;
    SimStore64(out, lo);
    SimStore64(out + 8, mid);
    Store32(out + 16, std::uint32_t(hi));
}

inline void UnpackBlock(const std::uint8_t* in, std::uint16_t* words)
{
    const std::uint64_t lo = SimLoad64(in), mid = SimLoad64(in + 8), hi = Load32(in + 16);
    const std::uint64_t m = 0x3FF;
    SimStore4Words(words, lo & m, lo >> 10 & m, lo >> 20 & m, lo >> 30 & m);
    // SimStore4Words ORs its arguments unmasked, so each must already be cut to 10 bits.
    SimStore4Words(words + 4, lo >> 40 & m, lo >> 50 & m, (lo >> 60 | mid << 4) & m, mid >> 6 & m);
    SimStore4Words(words + 8, mid >> 16 & m, mid >> 26 & m, mid >> 36 & m, mid >> 46 & m);
    SimStore4Words(words + 12, (mid >> 56 | hi << 8) & m, hi >> 2 & m, hi >> 12 & m, hi >> 22 & m);
}

}  // namespace

void SimPackTenBit(const std::uint16_t* words, std::int64_t n, std::uint8_t* out)
{
    std::int64_t i = 0;
    for (; i + kBlockSymbols <= n; i += kBlockSymbols, out += kBlockBytes)
        PackBlock(words + i, out);
    // The rest a byte at a time.
    std::uint32_t acc = 0;
    int held = 0;
    for (; i < n; ++i) {
        // `held` is 0, 2, 4 or 6 here, so at most 16 bits are pending.
        acc |= std::uint32_t(words[i] & 0x3FFu) << held;
        for (held += 10; held >= 8; held -= 8, acc >>= 8)
            *out++ = std::uint8_t(acc);
    }
    // When n is a multiple of four nothing is pending, and another write would pass the end of
    // `out`.
    if (held > 0)
        *out = std::uint8_t(acc);
}

void SimUnpackTenBit(const std::uint8_t* bytes, std::int64_t n, std::uint16_t* out)
{
    std::int64_t i = 0;
    for (; i + kBlockSymbols <= n; i += kBlockSymbols, bytes += kBlockBytes)
        UnpackBlock(bytes, out + i);
    std::uint32_t acc = 0;
    int held = 0;
    for (; i < n; ++i) {
        // Fetches a byte only when the symbol needs it: one symbol reads two bytes and leaves 6
        // bits, four read five.
        for (; held < 10; held += 8)
            acc |= std::uint32_t(*bytes++) << held;
        out[i] = std::uint16_t(acc & 0x3FF);
        acc >>= 10;
        held -= 10;
    }
}

void SimUpperEightBits(const std::uint16_t* words, std::int64_t n, std::uint8_t* out)
{
    std::int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const std::uint64_t p0 = SimLoadPiece(words + i), p1 = SimLoadPiece(words + i + 4);
        std::uint64_t v = 0;
        // Word k of each piece lands in byte k or k + 4; 0x200 becomes 0x80.
        for (int k = 0; k < 4; ++k)
            v |= ((SimWordOf(p0, k) & 0x3FF) >> 2) << (8 * k) | ((SimWordOf(p1, k) & 0x3FF) >> 2) << (8 * k + 32);
        SimStore64(out + i, v);
    }
    for (; i < n; ++i)
        out[i] = std::uint8_t((words[i] & 0x3FFu) >> 2);
}

}  // namespace Platform::Devices
