// The 10-bit symbols of a line segment and the 16-bit words of the mx commands: the bit order
// (least significant first, a symbol crossing bytes), the last one to three symbols after the
// groups of four, the bits above the tenth of a word, and nothing read or written past the
// segment (the buffers are exactly the segment's size, so the address checker sees an overrun).

#include <gtest/gtest.h>

#include "tools/zqapi/ZqapiSymbols.h"

#include <cstdint>
#include <vector>

namespace ZqapiSymbolsTestLocal {

using ZqapiTool::PackSymbols;
using ZqapiTool::UnpackSymbols;

// Seven symbols, a group of four and three more, and their packed bytes worked out by hand:
// 0x3FF is bits 0-9, 0x155 starts at bit 20 (byte 2, bit 4), 0x2AA crosses bytes 3 and 4,
// 0x200 is bit 59 (byte 7, bit 3), and 0x0F0 ends in the last byte's low six bits.
const std::vector<std::uint16_t> kSymbols{0x3FF, 0x000, 0x155, 0x2AA, 0x001, 0x200, 0x0F0};
const std::vector<std::uint8_t> kPacked{0xFF, 0x03, 0x50, 0x95, 0xAA, 0x01, 0x00, 0x08, 0x0F};

std::vector<std::uint8_t> Words(const std::vector<std::uint16_t>& symbols, std::uint16_t above = 0)
{
    std::vector<std::uint8_t> bytes;
    for (std::uint16_t s : symbols) {
        bytes.push_back(std::uint8_t(s | above));
        bytes.push_back(std::uint8_t((s | above) >> 8));
    }
    return bytes;
}

TEST(ZqapiSymbols, PackGivesTheSegmentsBytesWhateverTheWordsHighBitsAndTheBufferHeld)
{
    for (const std::uint16_t above : {std::uint16_t(0), std::uint16_t(0xFC00), std::uint16_t(0x5400)}) {
        SCOPED_TRACE(above);
        const std::vector<std::uint8_t> words = Words(kSymbols, above);
        std::vector<std::uint8_t> packed(kPacked.size(), 0xEE);
        PackSymbols(words.data(), std::int64_t(kSymbols.size()), packed.data());
        EXPECT_EQ(packed, kPacked);
    }
}

TEST(ZqapiSymbols, UnpackGivesTheSymbolsAsLittleEndianWords)
{
    std::vector<std::uint8_t> words(2 * kSymbols.size(), 0xEE);
    UnpackSymbols(kPacked.data(), std::int64_t(kSymbols.size()), words.data());
    EXPECT_EQ(words, Words(kSymbols));
}

TEST(ZqapiSymbols, EveryCountOfSymbolsComesBackAndFillsOnlyItsBytes)
{
    // Counts with no, one and two groups of four and every remainder.
    for (std::int64_t n = 0; n <= 13; ++n) {
        SCOPED_TRACE(n);
        std::vector<std::uint16_t> symbols;
        std::uint32_t x = 7 + std::uint32_t(n);
        for (std::int64_t i = 0; i < n; ++i) {
            x = x * 1103515245u + 12345u;
            symbols.push_back(std::uint16_t(x >> 16) & 0x3FF);
        }
        const std::vector<std::uint8_t> words = Words(symbols, 0xA800);
        std::vector<std::uint8_t> packed(std::size_t((10 * n + 7) / 8), 0xEE);
        PackSymbols(words.data(), n, packed.data());
        if (n % 4 != 0) {  // the last byte's bits past the last symbol are clear
            EXPECT_EQ(packed.back() >> ((10 * n) % 8), 0) << int(packed.back());
        }
        std::vector<std::uint8_t> back(std::size_t(2 * n), 0xEE);
        UnpackSymbols(packed.data(), n, back.data());
        EXPECT_EQ(back, Words(symbols));
    }
}

}  // namespace ZqapiSymbolsTestLocal
