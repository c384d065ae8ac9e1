// The bit cursor: most significant bit first, across byte boundaries, and never a read past the end.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Quillonview/tabledecoder/BitCursor.h"

namespace BitCursorTestLocal {

using TableDecoder::BitCursor;

namespace {

// The 32 bits are 1010 0101 0011 1100 1111 1111 0000 0001; the expected values and remaining
// counts below are worked out from them, so changing a byte breaks the tests.
const std::vector<std::uint8_t> kData = {0xA5, 0x3C, 0xFF, 0x01};

struct ReadCase {
    const char* name;
    std::vector<std::uint32_t> widths;
    std::vector<std::uint64_t> values;
    std::int64_t bitsRemaining;
};

class BitCursorReads : public testing::TestWithParam<ReadCase> {};

TEST_P(BitCursorReads, ReadsMostSignificantBitFirst)
{
    const ReadCase& c = GetParam();
    BitCursor cursor(kData.data(), kData.size());
    // The loop runs over widths and indexes values with the same i, so a case needs a value for
    // each width.
    for (std::size_t i = 0; i < c.widths.size(); ++i) {
        EXPECT_EQ(cursor.ReadBits(c.widths[i]), c.values[i]) << "read " << i;
    }
    EXPECT_EQ(cursor.BitsRemaining(), c.bitsRemaining);
}

// In across_a_byte_boundary, 3 bits give 101 = 5 and the next 10 give 0010100111 = 0x0A7, leaving
// 32 - 13 = 19.
INSTANTIATE_TEST_SUITE_P(
    Widths, BitCursorReads,
    testing::Values(ReadCase{"nibbles", {4, 4, 4}, {0xA, 0x5, 0x3}, 20},
                    ReadCase{"across_a_byte_boundary", {3, 10}, {0x5, 0x0A7}, 19},
                    ReadCase{"whole_bytes", {8, 16}, {0xA5, 0x3CFF}, 8},
                    ReadCase{"thirty_two_at_odd_offset", {1, 31}, {1, 0x253CFF01}, 0},
                    ReadCase{"zero_bits_read_nothing", {0, 8}, {0, 0xA5}, 24},
                    ReadCase{"all_at_once", {32}, {0xA53CFF01}, 0}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BitCursor, ReadPastTheEndThrowsTheDecodingError)
{
    BitCursor cursor(kData.data(), kData.size());
    cursor.ReadBits(30);
    try {
        // Two bits are left, so asking for three must throw; the error is a plain std::u16string,
        // which a handler for std::exception would miss.
        cursor.ReadBits(3);
        FAIL() << "read past the end";
    } catch (const std::u16string& error) {
        EXPECT_EQ(error, u"Bit-pointer out-of bounds error");
    }
}

// A zero-width read returns 0 while data remains, but throws once the cursor stands at the end.
TEST(BitCursor, ZeroBitsAtTheEndFail)
{
    BitCursor cursor(kData.data(), kData.size());
    cursor.ReadBits(32);
    EXPECT_THROW(cursor.ReadBits(0), std::u16string);
}

TEST(BitCursor, SkipBytesMayReachTheEndOnlyOnAByteBoundary)
{
    BitCursor aligned(kData.data(), kData.size());
    aligned.SkipBytes(4);
    EXPECT_EQ(aligned.BitsRemaining(), 0);

    BitCursor inside(kData.data(), kData.size());
    inside.ReadBits(2);
    EXPECT_THROW(inside.SkipBytes(4), std::u16string);
    // The failed skip must leave the cursor at bit 2: three bytes on is bit 26, where the last six
    // bits of 0x01 give 1.
    inside.SkipBytes(3);
    EXPECT_EQ(inside.ReadBits(6), 0x01u);
    EXPECT_THROW(BitCursor(kData.data(), kData.size()).SkipBytes(5), std::u16string);
    EXPECT_THROW(BitCursor(kData.data(), kData.size()).SkipBytes(-1), std::u16string);
}

TEST(BitCursor, SkipBitsKeepsTheBitPosition)
{
    BitCursor cursor(kData.data(), kData.size());
    cursor.SkipBits(12);
    EXPECT_EQ(cursor.BitPosition(), 12);
    // Bit 12 is the low half of 0x3C, so eight bits join C and F; 12 bits then remain, one too few
    // for the skip of 13.
    EXPECT_EQ(cursor.ReadBits(8), 0xCFu);
    EXPECT_THROW(cursor.SkipBits(13), std::u16string);
}

}  // namespace

}  // namespace BitCursorTestLocal
