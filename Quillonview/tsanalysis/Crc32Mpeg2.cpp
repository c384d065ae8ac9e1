/*
 * Computes the checksum a byte at a time from a table built at compile time.
 */
#include "Quillonview/tsanalysis/Crc32Mpeg2.h"

#include <array>

namespace {

constexpr std::array<std::uint32_t, 256> MakeTable()
{
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < 256; ++i) {
        // The byte starts at the top of the register because bits are taken most significant
        // first.
        std::uint32_t c = i << 24;
        for (int bit = 0; bit < 8; ++bit) {
            c = (c & 0x80000000u) ? (c << 1) ^ 0x04C11DB7u : (c << 1);
        }
        table[i] = c;
    }
    return table;
}

constexpr std::array<std::uint32_t, 256> kTable = MakeTable();

} // namespace

std::uint32_t Crc32Mpeg2(const std::uint8_t* data, std::size_t length, std::uint32_t crc)
{
    for (std::size_t i = 0; i < length; ++i) {
        // Passing an earlier result as crc continues over the next block.
        crc = (crc << 8) ^ kTable[((crc >> 24) ^ data[i]) & 0xFF];
    }
    return crc;
}
