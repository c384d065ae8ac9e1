/*
 * Reads and moves by bits over a byte range, throwing kOutOfBoundsError where a step would pass
 * the end.
 */
#include "Quillonview/tabledecoder/BitCursor.h"

namespace TableDecoder {

void BitCursor::ThrowOutOfBounds()
{
    throw std::u16string(kOutOfBoundsError);
}

std::uint64_t BitCursor::ReadBits(std::uint32_t n)
{
    if (current >= end) {
        ThrowOutOfBounds();
    }
    // The read stays inside this byte: for 0xB4 with 6 bits left, n = 3 gives (0xB4 >> 3) & 7 = 6
    // and leaves 3.
    if (n < bitsLeft) {
        const std::uint32_t value = (static_cast<std::uint32_t>(*current) >> (bitsLeft - n)) & ((1u << n) - 1u);
        bitsLeft -= n;
        return value;
    }
    std::uint64_t value = static_cast<std::uint64_t>(*current) & ((1u << bitsLeft) - 1u);
    n -= bitsLeft;
    ++current;
    while (n >= 8) {
        if (current >= end) {
            ThrowOutOfBounds();
        }
        value = (value << 8) | *current++;
        n -= 8;
    }
    // With n = 0 this is 8, and current may equal end, the valid position after the last bit.
    bitsLeft = 8 - n;
    if (n > 0) {
        if (current >= end) {
            ThrowOutOfBounds();
        }
        value = (value << n) | (static_cast<std::uint64_t>(*current) >> (8 - n));
    }
    return value;
}

void BitCursor::SkipBytes(std::int64_t n)
{
    const std::int64_t available = end - current;
    // Landing on the end is allowed only at a byte boundary; a kept bit offset would lie past the
    // data.
    if (n < 0 || n > available || (n == available && bitsLeft != 8)) {
        ThrowOutOfBounds();
    }
    current += n;
}

void BitCursor::SkipBits(std::int64_t n)
{
    if (n < 0) {
        ThrowOutOfBounds();
    }
    SkipBytes(n / 8);
    if (n % 8 != 0) {
        ReadBits(static_cast<std::uint32_t>(n % 8));
    }
}

void BitCursor::SeekBit(std::int64_t position)
{
    const std::int64_t size = (end - start) * 8;
    if (position < 0 || position > size) {
        ThrowOutOfBounds();
    }
    current = start + position / 8;
    bitsLeft = 8 - static_cast<std::uint32_t>(position % 8);
}

}  // namespace TableDecoder
