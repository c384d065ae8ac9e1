/*
 * Writes bit fields into a fixed buffer owned by the caller and codes escaped values on top of
 * that. write does the masking for up to eight bits, write64 splits wider fields into calls of
 * write, and WriteEscapedValue chains up to three write64 calls. All of them share the write
 * position, which seekw can move, and the status.
 */
#include "Quillonview/mhas/mhasutilities.h"

#include "Quillonview/mhas/mhaslog.h"

#include <stdexcept>

namespace mmt {

BitBuffer::BitBuffer(std::uint8_t* buffer, std::uint64_t size)
    : m_buffer(buffer), m_capacity(size), m_highWater(static_cast<std::uint32_t>(size * 8))
{
}

std::uint32_t BitBuffer::write(std::uint8_t value, std::uint32_t numBits)
{
    if (numBits > 8) {
        m_status = kWriteRefused;
        return 0;
    }
    if (numBits == 0) {
        return 0;
    }
    const std::uint64_t position = tellw();
    if (m_capacity * 8 < position + numBits) {
        m_status = kWriteRefused;
        return 0;
    }
    // The field as a 16-bit window over the current byte and the next one.
    const std::uint32_t shift = 16 - m_writeOffset - numBits;
    const std::uint32_t mask = ((1u << numBits) - 1u) << shift;
    const std::uint32_t bits = (static_cast<std::uint32_t>(value) << shift) & mask;
    const bool twoBytes = m_writeOffset + numBits > 8;
    std::uint32_t window = static_cast<std::uint32_t>(m_buffer[m_writeIndex]) << 8;
    if (twoBytes) {
        window |= m_buffer[m_writeIndex + 1];
    }
    window = (window & ~mask) | bits;
    m_buffer[m_writeIndex] = static_cast<std::uint8_t>(window >> 8);
    if (twoBytes) {
        m_buffer[m_writeIndex + 1] = static_cast<std::uint8_t>(window);
    }
    const std::uint32_t newPosition = static_cast<std::uint32_t>(position) + numBits;
    m_writeIndex = newPosition / 8;
    m_writeOffset = newPosition % 8;
    if (newPosition > m_highWater) {
        m_highWater = newPosition;
    }
    // Success clears an earlier refusal, so status() speaks for the latest operation and must be
    // read before the next one.
    m_status = kOk;
    return numBits;
}

void BitBuffer::write64(std::uint64_t value, std::uint32_t numBits)
{
    if (numBits > 64) {
        m_status = kWriteRefused;
        return;
    }
    std::uint32_t remaining = numBits;
    // Taking the odd bits first leaves whole bytes: 13 bits go out as 5, then 8.
    const std::uint32_t odd = numBits % 8;
    if (odd != 0) {
        write(static_cast<std::uint8_t>(value >> (numBits - odd)), odd);
        if (m_status != kOk) {
            return;
        }
        remaining -= odd;
    }
    while (remaining >= 8) {
        remaining -= 8;
        // When a byte is refused, the bytes written before it stay in the buffer.
        if (write(static_cast<std::uint8_t>(value >> remaining), 8) < 8) {
            return;
        }
    }
}

void BitBuffer::seekw(std::uint32_t pos)
{
    if (pos <= m_highWater) {
        m_writeIndex = pos / 8;
        m_writeOffset = pos % 8;
        m_status = kOk;
    } else {
        m_status = kSeekRefused;
    }
}

void WriteEscapedValue(BitBuffer& buffer, std::uint64_t value, std::uint32_t first, std::uint32_t second,
                       std::uint32_t third)
{
    auto allOnes = [](std::uint32_t bits) { return bits >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << bits) - 1; };
    const std::uint64_t e1 = allOnes(first);
    // A stage of all ones means that another follows, so a value equal to e1 needs the next stage.
    // With widths 3, 8 and 8, 17 becomes 7 then 10, and 7 becomes 7 then 0.
    if (value < e1) {
        buffer.write64(value, first);
        return;
    }
    buffer.write64(e1, first);
    value -= e1;
    const std::uint64_t e2 = allOnes(second);
    if (value < e2) {
        buffer.write64(value, second);
        return;
    }
    buffer.write64(e2, second);
    value -= e2;
    // The line shows the bound as 2^third - 1; it is computed so that a width of 64 shifts nothing
    // out of range.
    MHAS_CHECK_SHOWN_AS("value <= (uint64_t(1) << third) - 1", value <= allOnes(third), std::invalid_argument,
                        "Value to write is too big.");
    buffer.write64(value, third);
}

}  // namespace mmt
