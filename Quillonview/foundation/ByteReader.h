#pragma once
// A big-endian reader over a byte range it does not own. Every read is tested against the end
// of the range and throws OutOfBoundsException when it would pass it, so protocol parsers can
// read straight down the syntax of their standard and catch once where a parse may fail.
//
// The reader is three pointers: copying it is cheap and a copy reads independently.

#include "Quillonview/foundation/OutOfBoundsException.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

class ByteReader {
public:
    ByteReader() = default;
    ByteReader(const std::uint8_t* begin, const std::uint8_t* end) noexcept
        : m_begin(begin), m_end(end), m_current(begin) {}
    ByteReader(const std::uint8_t* data, std::size_t size) noexcept
        : ByteReader(data, data + size) {}

    // One byte.
    std::uint8_t ReadUInt8()
    {
        if (m_current >= m_end) {
            ThrowOutOfBounds();
        }
        return *m_current++;
    }

    // Four bytes, most significant first.
    std::uint32_t ReadUInt32() { return static_cast<std::uint32_t>(ReadUInt(4)); }

    // Eight bytes, most significant first.
    std::uint64_t ReadUInt64() { return ReadUInt(8); }

    // n bytes, most significant first; 0 for n <= 0. Bytes are taken one at a time, so a read
    // that runs out leaves the bytes it took consumed (current at the end) and then throws.
    // Above eight bytes only the last eight survive in the value.
    std::uint64_t ReadUInt(std::int32_t n)
    {
        std::uint64_t value = 0;
        for (std::int32_t i = 0; i < n; ++i) {
            if (m_current >= m_end) {
                ThrowOutOfBounds();
            }
            value = (value << 8) | *m_current++;
        }
        return value;
    }

    // Typed reads straight into a field, a fixed array or a vector, big-endian as above. A field
    // is written only once its value is complete; an array word by word, so the words before a
    // failing one are stored. A vector is first sized to n (every element 0) and then filled in
    // order: a read that runs out leaves it at size n with the elements not reached 0. The caller
    // bounds n by what the data can hold before it asks.
    std::uint32_t Read(std::uint32_t& field) { return field = ReadUInt32(); }
    std::uint64_t Read(std::uint64_t& field) { return field = ReadUInt64(); }
    template <std::size_t N>
    void Read(std::array<std::uint32_t, N>& words)
    {
        for (std::uint32_t& word : words) {
            word = ReadUInt32();
        }
    }
    void Read(std::vector<std::uint32_t>& words, std::size_t n)
    {
        words.assign(n, 0);
        for (std::uint32_t& word : words) {
            word = ReadUInt32();
        }
    }
    void Read(std::vector<std::uint8_t>& bytes, std::size_t n)
    {
        bytes.assign(n, 0);
        for (std::uint8_t& byte : bytes) {
            byte = ReadUInt8();
        }
    }

    // As ReadUInt, without moving: it reads through a copy, so even a throwing peek leaves the
    // position where it was.
    std::uint64_t PeekUInt(std::int32_t n) const
    {
        ByteReader copy = *this;
        return copy.ReadUInt(n);
    }

    // A reader over the next n bytes. This reader does not move; the caller skips the bytes when
    // it is done with them. Throws std::invalid_argument, creating nothing, when fewer than n
    // bytes are left (or n is negative).
    ByteReader CreateReader(std::int32_t n) const;

    // Moves past n bytes; throws OutOfBoundsException, without moving, when fewer are left.
    void Skip(std::int32_t n)
    {
        if (n < 0 || static_cast<std::size_t>(n) > Remaining()) {
            ThrowOutOfBounds();
        }
        m_current += n;
    }

    const std::uint8_t* Begin() const noexcept { return m_begin; }
    const std::uint8_t* End() const noexcept { return m_end; }
    const std::uint8_t* Current() const noexcept { return m_current; }
    // Bytes read so far, from the beginning of the range.
    std::size_t Position() const noexcept { return static_cast<std::size_t>(m_current - m_begin); }
    // Bytes left to read.
    std::size_t Remaining() const noexcept { return static_cast<std::size_t>(m_end - m_current); }

private:
    // Kept out of line so that the inlined reads stay small.
    [[noreturn]] static void ThrowOutOfBounds();

    const std::uint8_t* m_begin = nullptr;
    const std::uint8_t* m_end = nullptr;
    const std::uint8_t* m_current = nullptr;  // m_begin <= m_current <= m_end
};
