#pragma once
// 10-bit symbols packed least significant bit first, as the simulated SDI devices carry them in
// their rings, frame buffers and streams: symbol i occupies bits 10i to 10i + 9 of the byte
// string (bit b of the string is bit b % 8 of byte b / 8), so four symbols fill five bytes.
//
// All of them work on sixteen symbols (twenty bytes) at a time, each block moved in and out in
// 8-byte pieces: a sanitized build checks a piece once rather than every symbol.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace Platform::Devices {

// Copies N bytes (known when compiled) in pieces of 8, 4, 2 and 1: each piece is one load and one
// store, checked once by a sanitized build, where a copy of another size would be a call.
template <std::size_t N>
inline void SimCopyBytes(void* to, const void* from)
{
    auto* d = static_cast<unsigned char*>(to);
    const auto* s = static_cast<const unsigned char*>(from);
    std::size_t i = 0;
    for (; i + 8 <= N; i += 8)
        std::memcpy(d + i, s + i, 8);
    if constexpr (N % 8 >= 4) {
        std::memcpy(d + i, s + i, 4);
        i += 4;
    }
    if constexpr (N % 4 >= 2) {
        std::memcpy(d + i, s + i, 2);
        i += 2;
    }
    if constexpr (N % 2 == 1)
        d[i] = s[i];
}

// The bytes n symbols take: ceil(10 n / 8).
constexpr std::int64_t SimTenBitBytes(std::int64_t n) { return (10 * n + 7) / 8; }

// Writes the low 10 bits of n words to `out` (SimTenBitBytes(n) bytes); the bits of the last
// byte above the last symbol are zero. Nothing else of `out` is touched.
void SimPackTenBit(const std::uint16_t* words, std::int64_t n, std::uint8_t* out);

// The inverse: n symbols from SimTenBitBytes(n) bytes (nothing past them is read).
void SimUnpackTenBit(const std::uint8_t* bytes, std::int64_t n, std::uint16_t* out);

// The upper 8 bits of the low 10 of n words, a byte each (what an 8-bit transfer or stream
// keeps of a symbol).
void SimUpperEightBits(const std::uint16_t* words, std::int64_t n, std::uint8_t* out);

}  // namespace Platform::Devices
