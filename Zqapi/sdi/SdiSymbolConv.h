#pragma once
// Conversions between the symbol layouts of SDI data: 8-bit (one byte a symbol, its upper eight
// bits), 10-bit packed least significant bit first (symbol k at bits 10k to 10k+9 of the byte
// stream) and 16-bit (one word a symbol). A position in a 10-bit buffer is a bit offset from its
// start and may begin inside any byte. Reads never touch bytes past the last symbol they read;
// writes change only the bits of the symbols they write. The reduced pictures average 4:2:2 data
// (Cb Y Cr Y a pixel pair) by k = 2 or 4 in both directions: the chroma of each output pair is the
// first input pair's of the group on the group's last line, each luma the mean of k x k lumas.

#include <cstdint>

namespace Zqapi {

// One 10-bit symbol at a bit offset, and its write (the other bits of the bytes kept).
std::uint32_t SdiGet10(const std::uint8_t* src, std::int64_t bit) noexcept;
void SdiPut10(std::uint8_t* dst, std::int64_t bit, std::uint32_t value) noexcept;

void Unpack10To16(std::uint16_t* dst, const std::uint8_t* src, std::int64_t count, std::int64_t bits) noexcept;
void Unpack10To16Lines(std::uint16_t* dst, const std::uint8_t* src, std::int32_t lines, std::int32_t symsPerLine,
                       std::int64_t bits, std::int64_t bitStride) noexcept;
void Unpack10To8(std::uint8_t* dst, const std::uint8_t* src, std::int64_t count, std::int64_t bits) noexcept;
void Unpack10To8Lines(std::uint8_t* dst, const std::uint8_t* src, std::int32_t lines, std::int32_t symsPerLine,
                      std::int64_t bits, std::int64_t bitStride) noexcept;
// Packs from bit 0 of dst ((count x 10 + 7) / 8 bytes written); the values are not masked.
void Pack16To10(std::uint8_t* dst, const std::uint16_t* src, std::int64_t count) noexcept;
// count symbols from a bit offset to a bit offset: a byte copy when both offsets have the same
// remainder modulo 8 (the partial first and last bytes merged), else symbol by symbol.
void Copy10(std::uint8_t* dst, std::int64_t dstBits, const std::uint8_t* src, std::int64_t count,
            std::int64_t srcBits) noexcept;
// Lines of a source with a bit stride into a contiguous destination.
void Copy10Lines(std::uint8_t* dst, const std::uint8_t* src, std::int32_t lines, std::int32_t symsPerLine,
                 std::int64_t srcBits, std::int64_t srcBitStride) noexcept;
void CopyLines8(std::uint8_t* dst, const std::uint8_t* src, std::int32_t lines, std::int32_t bytesPerLine,
                std::int64_t srcStride) noexcept;
// lines / k output lines of bytesPerLine / k bytes.
void Downscale8(std::uint8_t* dst, const std::uint8_t* src, std::int32_t k, std::int32_t lines,
                std::int32_t bytesPerLine, std::int64_t srcStride) noexcept;
// The same from 10-bit symbols (means of the 10-bit values, output 8-bit).
void Downscale10To8(std::uint8_t* dst, const std::uint8_t* src, std::int32_t k, std::int32_t lines,
                    std::int32_t symsPerLine, std::int64_t bits, std::int64_t bitStride) noexcept;

}  // namespace Zqapi
