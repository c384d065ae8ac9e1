// The 10-bit symbols of an SDI line segment as the memoryless channels hold them, packed least
// significant bit first, and the 16-bit little-endian words (one symbol each) the mx commands
// read and write.
#pragma once

#include <cstdint>
#include <cstring>

namespace ZqapiTool {

// A segment's symbols are 10 bits each, packed least significant bit first: four of them fill
// five bytes exactly, so both directions work on groups of four through one 64-bit word and leave
// only the last one to three symbols to go bit by bit.

// Symbols to 16-bit little-endian words: N symbols from PACKED into 2 * N bytes at OUT.
inline void UnpackSymbols(const std::uint8_t* packed, std::int64_t n, std::uint8_t* out)
{
    std::int64_t i = 0;
    for (; i + 4 <= n; i += 4, packed += 5, out += 8) {
        const std::uint64_t group = std::uint64_t(packed[0]) | std::uint64_t(packed[1]) << 8 |
                                    std::uint64_t(packed[2]) << 16 | std::uint64_t(packed[3]) << 24 |
                                    std::uint64_t(packed[4]) << 32;
        for (int s = 0; s < 4; ++s) {
            const std::uint32_t v = std::uint32_t(group >> (10 * s)) & 0x3FF;
            out[2 * s] = std::uint8_t(v);
            out[2 * s + 1] = std::uint8_t(v >> 8);
        }
    }
    for (int s = 0; i < n; ++i, ++s, out += 2) {
        const int bit = 10 * s;
        const std::uint32_t pair = std::uint32_t(packed[bit >> 3]) | std::uint32_t(packed[(bit >> 3) + 1]) << 8;
        const std::uint32_t v = (pair >> (bit & 7)) & 0x3FF;
        out[0] = std::uint8_t(v);
        out[1] = std::uint8_t(v >> 8);
    }
}

// 16-bit little-endian words to symbols: the low 10 bits of N words at WORDS into the
// (10 * N + 7) / 8 bytes at OUT.
inline void PackSymbols(const std::uint8_t* words, std::int64_t n, std::uint8_t* out)
{
    std::int64_t i = 0;
    for (; i + 4 <= n; i += 4, words += 8, out += 5) {
        std::uint64_t group = 0;
        for (int s = 0; s < 4; ++s)
            group |= std::uint64_t((std::uint32_t(words[2 * s]) | std::uint32_t(words[2 * s + 1]) << 8) & 0x3FF)
                     << (10 * s);
        for (int b = 0; b < 5; ++b)
            out[b] = std::uint8_t(group >> (8 * b));
    }
    const std::int64_t rest = n - i;
    if (rest == 0)
        return;
    std::memset(out, 0, std::size_t((10 * rest + 7) / 8));
    for (int s = 0; s < rest; ++s, words += 2) {
        const std::uint32_t v = (std::uint32_t(words[0]) | std::uint32_t(words[1]) << 8) & 0x3FF;
        const int bit = 10 * s;
        const std::uint32_t shifted = v << (bit & 7);
        out[bit >> 3] |= std::uint8_t(shifted);
        out[(bit >> 3) + 1] |= std::uint8_t(shifted >> 8);
    }
}

}  // namespace ZqapiTool
