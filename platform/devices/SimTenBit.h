#pragma once
// 10-bit symbols packed least significant bit first, as the simulated SDI devices carry them in
// their rings, frame buffers and streams: symbol i occupies bits 10i to 10i + 9 of the byte
// string (bit b of the string is bit b % 8 of byte b / 8), so four symbols fill five bytes.
//
// All of them work on blocks of symbols (ten-bit: sixteen, twenty bytes) read and written in
// 8-byte pieces: a sanitized build checks a piece once rather than every symbol.

#include <bit>
#include <cstdint>
#include <cstring>

namespace Platform::Devices {

inline constexpr bool kSimLittleEndian = std::endian::native == std::endian::little;

// Eight bytes of a byte string as a little-endian number, and back: one load or store each,
// which a sanitized build checks once.
inline std::uint64_t SimLoad64(const std::uint8_t* p)
{
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return kSimLittleEndian ? v : __builtin_bswap64(v);
}

inline void SimStore64(std::uint8_t* p, std::uint64_t v)
{
    v = kSimLittleEndian ? v : __builtin_bswap64(v);
    std::memcpy(p, &v, 8);
}

// Four 16-bit words as one 8-byte piece (one load), word j of a piece (0 the first in memory),
// and four words stored the same way.
inline std::uint64_t SimLoadPiece(const std::uint16_t* p)
{
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

inline std::uint64_t SimWordOf(std::uint64_t piece, int j)
{
    return (piece >> (16 * (kSimLittleEndian ? j : 3 - j))) & 0xFFFF;
}

inline void SimStore4Words(std::uint16_t* p, std::uint64_t a, std::uint64_t b, std::uint64_t c, std::uint64_t d)
{
    const std::uint64_t v = kSimLittleEndian ? (a | b << 16 | c << 32 | d << 48) : (d | c << 16 | b << 32 | a << 48);
    std::memcpy(p, &v, 8);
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
