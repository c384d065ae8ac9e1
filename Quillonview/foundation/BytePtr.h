#pragma once
// The elementary-stream parsers' byte cursor: a position over a caller's buffer, read one byte at
// a time (multi-byte values most significant byte first, as consecutive reads). A read past the
// buffer throws BytePtr::OutOfRange and leaves the position where it was; each parser catches it
// and turns it into its own failure result.

#include <cstdint>
#include <exception>

class BytePtr {
public:
    class OutOfRange : public std::exception {
    public:
        const char* what() const noexcept override { return "OutOfRange: BytePtr tried to read beyond its buffer."; }
    };

    BytePtr() = default;
    // A negative size counts as an empty buffer.
    BytePtr(const std::uint8_t* data, std::int32_t size) noexcept : m_data(data), m_size(size < 0 ? 0 : size) {}

    // The next byte; throws OutOfRange, without moving, at the end of the buffer.
    std::uint8_t ReadByte()
    {
        if (m_position >= m_size) {
            throw OutOfRange();
        }
        return m_data[m_position++];
    }

    // Index of the next byte to read.
    std::int32_t Position() const noexcept { return m_position; }
    std::int32_t Size() const noexcept { return m_size; }
    const std::uint8_t* Data() const noexcept { return m_data; }

private:
    std::int32_t m_position = 0;
    const std::uint8_t* m_data = nullptr;
    std::int32_t m_size = 0;
};
