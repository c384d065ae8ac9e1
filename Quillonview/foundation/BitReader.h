#pragma once
// An MSB-first bit reader over bytes it does not own, for the elementary-stream parsers. It never
// throws: a read that runs out of data returns -1, and its callers test every result.
//
// The owner may also fill the four fields directly (a new reader has m_current = m_begin and
// m_bitsLeft = 8).

#include <cstddef>
#include <cstdint>

struct BitReader {
    BitReader() = default;
    BitReader(const std::uint8_t* begin, const std::uint8_t* end) noexcept
        : m_begin(begin), m_end(end), m_current(begin) {}
    BitReader(const std::uint8_t* data, std::size_t size) noexcept : BitReader(data, data + size) {}

    // Widest read: the result is a signed 32-bit number that keeps -1 for the end of data,
    // so wider fields are read in pieces.
    static constexpr std::int32_t kMaxBits = 31;

    // The next n bits as an unsigned number, or -1 when the data ends first; after -1 the position
    // is where the read stopped and the reader is not used further. A count outside 0..31, or a
    // hand-filled m_bitsLeft outside 1..8, is refused with -1 and moves nothing.
    std::int32_t ReadBits(std::int32_t n) noexcept
    {
        if (m_current >= m_end || n < 0 || n > kMaxBits || m_bitsLeft < 1 || m_bitsLeft > 8) {
            return -1;
        }
        const std::uint32_t a = static_cast<std::uint32_t>(m_bitsLeft);
        const std::uint32_t b = *m_current;
        std::uint32_t count = static_cast<std::uint32_t>(n);
        if (count < a) {
            // All of it inside the current byte.
            m_bitsLeft = static_cast<std::int32_t>(a - count);
            return static_cast<std::int32_t>((b >> (a - count)) & ((1u << count) - 1u));
        }
        std::uint32_t value = b & ((1u << a) - 1u);
        ++m_current;
        count -= a;
        while (count > 7) {
            if (m_current >= m_end) {
                return -1;
            }
            value = (value << 8) | *m_current++;
            count -= 8;
        }
        m_bitsLeft = static_cast<std::int32_t>(8 - count);
        if (count == 0) {
            return static_cast<std::int32_t>(value);  // the next byte is whole
        }
        if (m_current >= m_end) {
            return -1;
        }
        return static_cast<std::int32_t>((value << count) | (static_cast<std::uint32_t>(*m_current) >> (8 - count)));
    }

    const std::uint8_t* m_begin = nullptr;    // first byte
    const std::uint8_t* m_end = nullptr;      // one past the last byte
    const std::uint8_t* m_current = nullptr;  // byte that holds the next bit
    std::int32_t m_bitsLeft = 8;              // unread bits of *m_current, 1 to 8
};
