#pragma once
// Pictures of legal 10-bit samples (4 to 1019) in v210 words, drawn from a seed, different on every
// line, so that a sample, line or field out of place shows.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace QvTest {

// Fills `size` bytes (a whole number of 4-byte words) with v210 words of legal samples, going on
// from the generator's `state`.
inline void FillLegalV210(std::uint8_t* bytes, std::size_t size, std::uint32_t& state)
{
    for (std::size_t i = 0; i + 4 <= size; i += 4) {
        std::uint32_t word = 0;
        for (int s = 0; s < 3; ++s) {
            state = state * 1664525u + 1013904223u;
            word |= (4 + (state >> 8) % 1016) << (10 * s);
        }
        std::memcpy(bytes + i, &word, 4);
    }
}

inline std::vector<std::uint8_t> LegalV210Picture(std::size_t size, std::uint32_t seed)
{
    std::vector<std::uint8_t> picture(size);
    FillLegalV210(picture.data(), picture.size(), seed);
    return picture;
}

}  // namespace QvTest
