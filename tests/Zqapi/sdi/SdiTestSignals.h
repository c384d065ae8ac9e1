#pragma once
// Test signals of the SDI frame-channel tests: a v210 picture of pseudo-random words, a four-channel
// 32-bit tone, and 10-bit words packed as the cards' raw frames hold them.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace SdiTestSignals {

// A v210 picture of `lines` lines of `samples` samples, each 32-bit word pseudo-random from `seed`.
inline std::vector<std::uint8_t> Picture(std::int32_t samples, std::int32_t lines, std::uint32_t seed)
{
    const std::size_t stride = std::size_t((samples + 47) / 48 * 128);
    std::vector<std::uint8_t> p(stride * std::size_t(lines));
    for (std::size_t i = 0; i + 4 <= p.size(); i += 4) {
        seed = seed * 1664525u + 1013904223u;
        const std::uint32_t w = seed & 0x3FFFFFFFu;
        std::memcpy(p.data() + i, &w, 4);
    }
    return p;
}

// `times` sample times of four channels, audio in bits 8 to 31, pseudo-random from `seed`.
inline std::vector<std::int32_t> Tone(std::size_t times, std::uint32_t seed)
{
    std::vector<std::int32_t> t(times * 4);
    for (auto& v : t) {
        seed = seed * 1103515245u + 12345u;
        v = std::int32_t(seed & 0xFFFFFF00u);
    }
    return t;
}

inline void WriteFile(const std::string& path, const void* data, std::size_t n)
{
    std::ofstream f(path, std::ios::binary);
    f.write(static_cast<const char*>(data), std::streamsize(n));
}

// The low ten bits of each word, packed least significant bit first.
inline std::vector<std::uint8_t> Pack10(const std::uint16_t* w, std::size_t n)
{
    std::vector<std::uint8_t> out((n * 10 + 7) / 8 + 4, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const std::size_t bit = i * 10;
        const std::uint32_t x = std::uint32_t(w[i] & 0x3FF) << (bit % 8);
        out[bit / 8] |= std::uint8_t(x);
        out[bit / 8 + 1] |= std::uint8_t(x >> 8);
        out[bit / 8 + 2] |= std::uint8_t(x >> 16);
    }
    out.resize((n * 10 + 7) / 8);
    return out;
}

}  // namespace SdiTestSignals
