#pragma once
// The bit writer of the MHAS library over a caller's fixed buffer, and the escapedValue() writer.
// Writer failures set a status instead of throwing; only an escaped value too big for its last
// stage throws.

#include <cstdint>

namespace mmt {

class BitBuffer {
public:
    enum Status : std::int32_t { kOk = 0, kWriteRefused = 2, kSeekRefused = 5 };

    BitBuffer(std::uint8_t* buffer, std::uint64_t size);

    // Writes the low numBits (0 to 8) bits of value MSB-first; returns the bits written (0 when
    // refused). Bits around the field keep their values.
    std::uint32_t write(std::uint8_t value, std::uint32_t numBits);
    // Writes the low numBits (up to 64) bits of value MSB-first, the odd bits first.
    void write64(std::uint64_t value, std::uint32_t numBits);
    std::uint32_t tellw() const { return m_writeIndex * 8 + m_writeOffset; }
    // Moves to a bit position not beyond the furthest position reached.
    void seekw(std::uint32_t pos);
    std::int32_t status() const { return m_status; }

private:
    std::uint8_t* m_buffer;
    std::uint64_t m_capacity;
    std::uint32_t m_writeIndex = 0;
    std::uint32_t m_writeOffset = 0;
    std::uint32_t m_highWater;
    std::int32_t m_status = kOk;
};

// escapedValue(nBits1, nBits2, nBits3) coding of `value`; throws std::invalid_argument("Value to
// write is too big.") when the value needs more than the three stages.
void WriteEscapedValue(BitBuffer& buffer, std::uint64_t value, std::uint32_t nBits1, std::uint32_t nBits2,
                       std::uint32_t nBits3);

}  // namespace mmt
