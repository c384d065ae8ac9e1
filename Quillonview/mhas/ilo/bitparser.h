#pragma once
// Reads bit fields, most significant bit first, from a byte range it does not own. Every failed
// check is logged (tag "ilo") before its exception is thrown, and no read changes the position
// unless it succeeds.

#include <cstdint>
#include <stdexcept>
#include <string>

namespace ilo_v1 {

class ReadException : public std::runtime_error {
public:
    explicit ReadException(const std::string& message) : std::runtime_error(message) {}
};

class SeekException : public std::runtime_error {
public:
    explicit SeekException(const std::string& message) : std::runtime_error(message) {}
};

class BitParser {
public:
    enum SeekOrigin : std::int32_t { kBegin = 0, kEnd = 1, kCurrent = 2 };

    BitParser(const std::uint8_t* begin, const std::uint8_t* end);

    // The next n bits, n from 1 to 8.
    std::uint8_t read(std::uint32_t nnofBits);
    // Moves the read position; the end of the range is a valid target.
    void seek(std::int32_t position, std::int32_t origin);
    // Throws ReadException(message) after logging when the condition is false.
    void check(bool cond, const std::string& message);

    // n bits (0 gives 0 and reads nothing), n at most the width of the result.
    std::uint8_t readBits8(std::uint32_t n);
    std::uint16_t readBits16(std::uint32_t n);
    std::uint32_t readBits32(std::uint32_t n);
    std::uint64_t readBits64(std::uint32_t n);
    // escapedValue(nBits1, nBits2, nBits3) of the MPEG-H syntax.
    std::uint64_t readEscapedValue(std::uint8_t nBits1, std::uint8_t nBits2, std::uint8_t nBits3);

    std::uint32_t nofBitsLeft() const { return m_nofValidBits - position(); }
    // The read position in bits from the start of the range.
    std::uint32_t position() const { return (m_readIter << 3) + m_localReadBits; }

private:
    template <typename T>
    T readWide(std::uint32_t n);

    const std::uint8_t* m_data;
    std::uint32_t m_readIter = 0;
    std::uint32_t m_localReadBits = 0;
    std::uint32_t m_nofValidBits;
};

}  // namespace ilo_v1
