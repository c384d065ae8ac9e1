#pragma once
// Builds DVB sections and descriptors byte by byte for the decoding tests: fields are appended most
// significant bit first with their widths, as the standards write them, and the lengths and the
// CRC are filled in when the section is finished.

#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace DvbSiTest {

class BitWriter {
public:
    // Appends the low `bits` bits of `value`, most significant first.
    BitWriter& Bits(std::uint64_t value, int bits)
    {
        for (int i = bits - 1; i >= 0; --i) {
            if (m_used == 0) {
                m_bytes.push_back(0);
            }
            if ((value >> i) & 1u) {
                m_bytes.back() |= static_cast<std::uint8_t>(0x80u >> m_used);
            }
            m_used = (m_used + 1) % 8;
        }
        return *this;
    }
    BitWriter& U8(std::uint32_t value) { return Bits(value, 8); }
    BitWriter& U16(std::uint32_t value) { return Bits(value, 16); }
    BitWriter& U24(std::uint32_t value) { return Bits(value, 24); }
    BitWriter& U32(std::uint32_t value) { return Bits(value, 32); }
    // Whole bytes (the writer must stand on a byte boundary).
    BitWriter& Raw(const std::vector<std::uint8_t>& bytes)
    {
        for (std::uint8_t byte : bytes) {
            U8(byte);
        }
        return *this;
    }
    BitWriter& Text(std::string_view text)
    {
        for (char c : text) {
            U8(static_cast<std::uint8_t>(c));
        }
        return *this;
    }
    // An 8-bit length followed by the text.
    BitWriter& Text8(std::string_view text) { return U8(static_cast<std::uint32_t>(text.size())).Text(text); }
    // A 12-bit length (after `reservedBits` one bits) followed by the bytes.
    BitWriter& Loop12(const std::vector<std::uint8_t>& bytes, int reservedBits = 4)
    {
        Bits(0xF, reservedBits);
        return Bits(bytes.size(), 12).Raw(bytes);
    }

    const std::vector<std::uint8_t>& Bytes() const { return m_bytes; }
    bool Aligned() const { return m_used == 0; }

private:
    std::vector<std::uint8_t> m_bytes;
    int m_used = 0;  // bits used in the last byte
};

// The CRC-32 of MPEG-2 sections (polynomial 0x04C11DB7, no reflection, initial value all ones).
inline std::uint32_t SectionCrc32(const std::vector<std::uint8_t>& bytes)
{
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::uint8_t byte : bytes) {
        crc ^= static_cast<std::uint32_t>(byte) << 24;
        for (int i = 0; i < 8; ++i) {
            crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04C11DB7u : crc << 1;
        }
    }
    return crc;
}

// A descriptor: tag, length and payload.
inline std::vector<std::uint8_t> Descriptor(std::uint8_t tag, const std::vector<std::uint8_t>& payload)
{
    std::vector<std::uint8_t> bytes{tag, static_cast<std::uint8_t>(payload.size())};
    bytes.insert(bytes.end(), payload.begin(), payload.end());
    return bytes;
}

// An extension descriptor (tag 0x7F) with its tag extension.
inline std::vector<std::uint8_t> ExtensionDescriptor(std::uint8_t tagExtension, const std::vector<std::uint8_t>& payload)
{
    std::vector<std::uint8_t> inner{tagExtension};
    inner.insert(inner.end(), payload.begin(), payload.end());
    return Descriptor(0x7F, inner);
}

// Joins byte vectors.
inline std::vector<std::uint8_t> Concat(std::initializer_list<std::vector<std::uint8_t>> parts)
{
    std::vector<std::uint8_t> bytes;
    for (const auto& part : parts) {
        bytes.insert(bytes.end(), part.begin(), part.end());
    }
    return bytes;
}

// A section with section syntax: header with the 16-bit table_id_extension, version 1, current,
// section `number` of `last`, then `body` and the CRC.
inline std::vector<std::uint8_t> LongSection(std::uint8_t tableId, std::uint16_t extension,
                                             const std::vector<std::uint8_t>& body, std::uint8_t number = 0,
                                             std::uint8_t last = 0)
{
    const std::size_t length = 5 + body.size() + 4;
    std::vector<std::uint8_t> bytes{tableId,
                                    static_cast<std::uint8_t>(0xB0 | ((length >> 8) & 0x0F)),
                                    static_cast<std::uint8_t>(length & 0xFF),
                                    static_cast<std::uint8_t>(extension >> 8),
                                    static_cast<std::uint8_t>(extension & 0xFF),
                                    static_cast<std::uint8_t>(0xC0 | (1 << 1) | 1),
                                    number,
                                    last};
    bytes.insert(bytes.end(), body.begin(), body.end());
    const std::uint32_t crc = SectionCrc32(bytes);
    for (int shift = 24; shift >= 0; shift -= 8) {
        bytes.push_back(static_cast<std::uint8_t>(crc >> shift));
    }
    return bytes;
}

// A section without section syntax: table_id, length and body, with a CRC when `withCrc`.
inline std::vector<std::uint8_t> ShortSection(std::uint8_t tableId, const std::vector<std::uint8_t>& body,
                                              bool withCrc)
{
    const std::size_t length = body.size() + (withCrc ? 4 : 0);
    std::vector<std::uint8_t> bytes{tableId, static_cast<std::uint8_t>(0x70 | ((length >> 8) & 0x0F)),
                                    static_cast<std::uint8_t>(length & 0xFF)};
    bytes.insert(bytes.end(), body.begin(), body.end());
    if (withCrc) {
        const std::uint32_t crc = SectionCrc32(bytes);
        for (int shift = 24; shift >= 0; shift -= 8) {
            bytes.push_back(static_cast<std::uint8_t>(crc >> shift));
        }
    }
    return bytes;
}

}  // namespace DvbSiTest
