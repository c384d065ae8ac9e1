#pragma once
// Bit fields read most significant bit first out of a ByteReader, a byte at a time; bits left
// over in a partly used byte are dropped with the object.

#include "Quillonview/foundation/ByteReader.h"

#include <cstdint>

namespace Mp4 {

class BitFields {
public:
    explicit BitFields(ByteReader& reader) : m_reader(reader) {}

    // The next n bits (0 to 64); OutOfBoundsException when the bytes end first.
    std::uint64_t Read(int n)
    {
        std::uint64_t value = 0;
        for (int i = 0; i < n; ++i) {
            if (m_left == 0) {
                m_byte = m_reader.ReadUInt8();
                m_left = 8;
            }
            --m_left;
            value = (value << 1) | ((m_byte >> m_left) & 1u);
        }
        return value;
    }

    std::uint8_t Read8(int n) { return static_cast<std::uint8_t>(Read(n)); }

private:
    ByteReader& m_reader;
    std::uint8_t m_byte = 0;
    int m_left = 0;
};

}  // namespace Mp4
