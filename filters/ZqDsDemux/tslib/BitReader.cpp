/*
 * Supplies the bit-level groundwork for the stream parsers: ReadBits walks a buffer most
 * significant bit first, and ReadExpGolomb decodes variable-length codes on top of it.
 * FindStartCode locates units and RemoveEmulationPrevention yields the copy of a unit that can be
 * read bit by bit. The read position lives in the BitReader, and running out of data surfaces as
 * InvalidBitIdxExc, not as a return value.
 */
#include "filters/ZqDsDemux/tslib/BitReader.h"

#include <cmath>
#include <cstring>

namespace ZqapiTs {

std::uint32_t BitReader::ReadBits(std::int32_t n)
{
    if (n == 0) {
        return 0;
    }
    if (current == end || n > 32 || n < 0 || current == nullptr) {
        throw InvalidBitIdxExc();
    }
    if (n < bitsLeft) {
        bitsLeft -= n;
        return (static_cast<std::uint32_t>(*current) >> bitsLeft) & ((1u << n) - 1u);
    }
    // Joins the rest of this byte, then whole bytes, then the top of the next one. With bitsLeft
    // 3, ReadBits(5) takes 3 bits here and 2 from the next byte, leaving bitsLeft 6.
    std::uint64_t value = static_cast<std::uint64_t>(*current) & ((1u << bitsLeft) - 1u);
    n -= bitsLeft;
    ++current;
    while (n >= 8) {
        if (current == end) {
            throw InvalidBitIdxExc();
        }
        value = (value << 8) | *current;
        ++current;
        n -= 8;
    }
    bitsLeft = 8 - n;
    if (n > 0) {
        if (current == end) {
            throw InvalidBitIdxExc();
        }
        value = (value << n) | (static_cast<std::uint32_t>(*current) >> (8 - n));
    }
    return static_cast<std::uint32_t>(value);
}

std::int32_t ReadExpGolomb(std::int32_t kind, BitReader& reader)
{
    if (kind < 0 || kind > 2) {
        return 0;
    }
    std::int32_t zeros = 0;
    while (reader.ReadBits(1) == 0) {
        ++zeros;
        if (zeros > 32) {
            throw InvalidBitIdxExc();
        }
    }
    // Bits 00101 give zeros 2 and v 1, so codeNum is 4 - 1 + 1 = 4; kind 2 turns that into -2.
    const std::uint32_t v = reader.ReadBits(zeros);
    // 2^z - 1 + v in a wide type; values beyond 32 bits wrap as the integer conversion does.
    const std::int64_t codeNum = static_cast<std::int64_t>(std::ldexp(1.0, zeros)) - 1 + v;
    if (kind != 2) {
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(codeNum));
    }
    const std::int64_t magnitude = (codeNum + 1) / 2;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>((codeNum & 1) != 0 ? magnitude : -magnitude));
}

std::vector<std::uint8_t> RemoveEmulationPrevention(const std::uint8_t* bytes, std::int32_t length)
{
    std::vector<std::uint8_t> out;
    out.reserve(length > 0 ? static_cast<std::size_t>(length) : 0);
    std::int32_t i = 0;
    while (i < length) {
        // A byte must follow the 03, so 00 00 03 at the very end is copied unchanged.
        if (i + 3 < length && bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] == 3) {
            out.push_back(0);
            out.push_back(0);
            i += 3;
        } else {
            out.push_back(bytes[i]);
            ++i;
        }
    }
    return out;
}

std::int32_t FindStartCode(const std::uint8_t* bytes, std::int32_t from, std::int32_t length) noexcept
{
    // The 0x01 of a start code at b lies at b + 2; memchr finds the candidates quickly.
    std::int32_t b = from < 0 ? 0 : from;
    const std::int32_t limit = length - 4;  // a start code begins before this
    while (b < limit) {
        // The search stops at limit + 1, so a hit always has a readable byte at index at + 3;
        // ParseHevcPes reads the unit type there.
        const void* one = std::memchr(bytes + b + 2, 1, static_cast<std::size_t>(limit - b));
        if (one == nullptr) {
            return -1;
        }
        const std::int32_t at = static_cast<std::int32_t>(static_cast<const std::uint8_t*>(one) - bytes) - 2;
        if (bytes[at] == 0 && bytes[at + 1] == 0) {
            return at;
        }
        b = at + 1;
    }
    return -1;
}

}  // namespace ZqapiTs
