#pragma once
// A position in the bytes being decoded, most significant bit first. Copied by value whenever a
// position is peeked or remembered; every read checks the end and throws the decoding error text
// instead of reading past it.

#include <cstddef>
#include <cstdint>
#include <string>

namespace TableDecoder {

// The error text of every read past the data end.
inline constexpr char16_t kOutOfBoundsError[] = u"Bit-pointer out-of bounds error";

struct BitCursor {
    const std::uint8_t* start = nullptr;    // first byte of the data
    const std::uint8_t* end = nullptr;      // one past the last byte
    const std::uint8_t* current = nullptr;  // the byte holding the next unread bit
    std::uint32_t bitsLeft = 8;             // unread bits of the current byte, 1..8 (8: byte boundary)

    BitCursor() = default;
    BitCursor(const std::uint8_t* data, std::size_t size) : start(data), end(data + size), current(data) {}

    // The next n bits (0 to 64), most significant first. Throws kOutOfBoundsError as a wide text
    // when the cursor stands at the end (a read of 0 bits too) or the bits run past it.
    std::uint64_t ReadBits(std::uint32_t n);
    // Advances n whole bytes, keeping the bit position inside the byte.
    void SkipBytes(std::int64_t n);
    // Advances n bits.
    void SkipBits(std::int64_t n);

    // Unread bits up to the end.
    std::int64_t BitsRemaining() const noexcept
    {
        return static_cast<std::int64_t>(end - current) * 8 + static_cast<std::int64_t>(bitsLeft) - 8;
    }
    // Bits read since the data start.
    std::int64_t BitPosition() const noexcept
    {
        return static_cast<std::int64_t>(current - start) * 8 + 8 - static_cast<std::int64_t>(bitsLeft);
    }
    // Moves to bit `position` from the data start (not beyond the end).
    void SeekBit(std::int64_t position);

    [[noreturn]] static void ThrowOutOfBounds();
};

}  // namespace TableDecoder
