#include "platform/devices/SimTenBit.h"

#include <cstring>

namespace Platform::Devices {

namespace {

constexpr std::int64_t kBlockSymbols = 16;
constexpr std::int64_t kBlockBytes = 20;

// Symbols s[0..n) (n <= 16) into b from bit 0; b has room for the 20 bytes of a whole block.
inline void PackBlock(const std::uint16_t* s, std::int64_t n, std::uint8_t* b)
{
    if (n == kBlockSymbols) {
        for (int q = 0; q < 4; ++q) {
            const std::uint64_t x = std::uint64_t(s[4 * q] & 0x3FFu) | std::uint64_t(s[4 * q + 1] & 0x3FFu) << 10 |
                                    std::uint64_t(s[4 * q + 2] & 0x3FFu) << 20 |
                                    std::uint64_t(s[4 * q + 3] & 0x3FFu) << 30;
            for (int k = 0; k < 5; ++k)
                b[5 * q + k] = std::uint8_t(x >> (8 * k));
        }
        return;
    }
    std::memset(b, 0, std::size_t(kBlockBytes));
    std::uint32_t acc = 0;
    int held = 0;
    std::uint8_t* o = b;
    for (std::int64_t i = 0; i < n; ++i) {
        acc |= std::uint32_t(s[i] & 0x3FFu) << held;
        held += 10;
        while (held >= 8) {
            *o++ = std::uint8_t(acc);
            acc >>= 8;
            held -= 8;
        }
    }
    if (held > 0)
        *o = std::uint8_t(acc);
}

inline void UnpackBlock(const std::uint8_t* b, std::int64_t n, std::uint16_t* s)
{
    if (n == kBlockSymbols) {
        for (int q = 0; q < 4; ++q) {
            std::uint64_t x = 0;
            for (int k = 0; k < 5; ++k)
                x |= std::uint64_t(b[5 * q + k]) << (8 * k);
            s[4 * q] = std::uint16_t(x & 0x3FF);
            s[4 * q + 1] = std::uint16_t((x >> 10) & 0x3FF);
            s[4 * q + 2] = std::uint16_t((x >> 20) & 0x3FF);
            s[4 * q + 3] = std::uint16_t((x >> 30) & 0x3FF);
        }
        return;
    }
    for (std::int64_t i = 0; i < n; ++i) {
        const std::int64_t bit = 10 * i;
        const std::uint32_t pair = std::uint32_t(b[bit >> 3]) | std::uint32_t(b[(bit >> 3) + 1]) << 8;
        s[i] = std::uint16_t((pair >> (bit & 7)) & 0x3FF);
    }
}

}  // namespace

void SimPackTenBit(const std::uint16_t* words, std::int64_t n, std::uint8_t* out)
{
    std::uint16_t s[kBlockSymbols];
    std::uint8_t b[kBlockBytes];
    std::int64_t i = 0;
    for (; i + kBlockSymbols <= n; i += kBlockSymbols, out += kBlockBytes) {
        SimCopyBytes<sizeof s>(s, words + i);
        PackBlock(s, kBlockSymbols, b);
        SimCopyBytes<sizeof b>(out, b);
    }
    if (i < n) {
        for (std::int64_t k = 0; k < n - i; ++k)
            s[k] = words[i + k];
        PackBlock(s, n - i, b);
        for (std::int64_t k = 0; k < SimTenBitBytes(n - i); ++k)
            out[k] = b[k];
    }
}

void SimUnpackTenBit(const std::uint8_t* bytes, std::int64_t n, std::uint16_t* out)
{
    std::uint8_t b[kBlockBytes];
    std::uint16_t s[kBlockSymbols];
    std::int64_t i = 0;
    for (; i + kBlockSymbols <= n; i += kBlockSymbols, bytes += kBlockBytes) {
        SimCopyBytes<sizeof b>(b, bytes);
        UnpackBlock(b, kBlockSymbols, s);
        SimCopyBytes<sizeof s>(out + i, s);
    }
    if (i < n) {
        std::memset(b, 0, sizeof b);
        for (std::int64_t k = 0; k < SimTenBitBytes(n - i); ++k)
            b[k] = bytes[k];
        UnpackBlock(b, n - i, s);
        for (std::int64_t k = 0; k < n - i; ++k)
            out[i + k] = s[k];
    }
}

void SimUpperEightBits(const std::uint16_t* words, std::int64_t n, std::uint8_t* out)
{
    std::uint16_t s[kBlockSymbols];
    std::uint8_t b[kBlockSymbols];
    std::int64_t i = 0;
    for (; i + kBlockSymbols <= n; i += kBlockSymbols) {
        SimCopyBytes<sizeof s>(s, words + i);
        for (std::int64_t k = 0; k < kBlockSymbols; ++k)
            b[k] = std::uint8_t((s[k] & 0x3FFu) >> 2);
        SimCopyBytes<sizeof b>(out + i, b);
    }
    for (; i < n; ++i)
        out[i] = std::uint8_t((words[i] & 0x3FFu) >> 2);
}

}  // namespace Platform::Devices
