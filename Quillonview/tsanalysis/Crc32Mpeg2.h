#pragma once

#include <cstddef>
#include <cstdint>

// CRC-32/MPEG-2 (ISO/IEC 13818-1 Annex A): polynomial 0x04C11DB7, most significant bit first,
// register starting at 0xFFFFFFFF, no reflection, no final XOR. Run over data that ends in its
// own CRC_32 field, the result is 0 when the data is intact.
std::uint32_t Crc32Mpeg2(const std::uint8_t* data, std::size_t length, std::uint32_t crc = 0xFFFFFFFFu);
