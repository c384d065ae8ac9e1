#pragma once
// The HD SDI line CRC, x^18 + x^5 + x^4 + 1 over each 10-bit word of one stream, least
// significant bit first, computed a bit at a time: the reference the tests hold the simulated
// signals' and transmitters' CRC words to.

#include <cstdint>

namespace QvTest {

inline std::uint32_t SdiLineCrc(std::uint32_t crc, std::uint16_t word)
{
    for (int b = 0; b < 10; ++b) {
        const bool feedback = ((word >> b) ^ crc) & 1;
        crc >>= 1;
        if (feedback)
            crc ^= (1u << 17) | (1u << 13) | (1u << 12);
    }
    return crc;
}

}  // namespace QvTest
