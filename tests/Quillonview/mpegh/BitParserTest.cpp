// The bit parser, its guarded reads and the bit writer.

#include "MhasTestUtil.h"

#include "Quillonview/mhas/bitparserwrapper.h"
#include "Quillonview/mhas/ilo/bitparser.h"
#include "Quillonview/mhas/mhasutilities.h"

namespace BitParserTestLocal {

using namespace MhasTest;
using ilo_v1::BitParser;

namespace {

// The parser gets two raw pointers into the vector, so the vector has to outlive the reads.
BitParser Over(const Bytes& bytes) { return BitParser(bytes.data(), bytes.data() + bytes.size()); }

}  // namespace

// ---- reads -----------------------------------------------------------------------------------------

TEST(BitParser, ReadsAcrossAByteBoundaryAsTheSameBitsReadInPieces)
{
    const Bytes bytes = {0b10110110, 0b01011100, 0xFF};
    BitParser whole = Over(bytes);
    // Skipping three bits puts the 13-bit read at 10110 01011100, which crosses into the second
    // byte. The 5-bit and 8-bit reads below cut the same run at the byte boundary, so joining them
    // must give the same number.
    whole.read(3);
    const std::uint16_t thirteen = whole.readBits16(13);
    BitParser pieces = Over(bytes);
    pieces.read(3);
    const std::uint16_t high = pieces.read(5);
    const std::uint16_t low = pieces.read(8);
    EXPECT_EQ(thirteen, (high << 8) | low);
    EXPECT_EQ(thirteen, 0b1011001011100);
    EXPECT_EQ(whole.nofBitsLeft(), 8u);
}

TEST(BitParser, WideReadsCoverEveryWidthUpTo64Bits)
{
    const Bytes bytes = {0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF, 0x5A};
    EXPECT_EQ(Over(bytes).readBits64(64), 0x0123456789ABCDEFull);
    EXPECT_EQ(Over(bytes).readBits32(32), 0x01234567u);
    EXPECT_EQ(Over(bytes).readBits32(20), 0x01234u);
    BitParser parser = Over(bytes);
    parser.read(4);
    EXPECT_EQ(parser.readBits64(36), 0x123456789ull);
}

TEST(BitParser, ZeroWidthReadsGiveZeroAndMoveNothingButTheCoreReadRefusesIt)
{
    const Bytes bytes = {0xFF};
    BitParser parser = Over(bytes);
    EXPECT_EQ(parser.readBits8(0), 0u);
    EXPECT_EQ(parser.readBits16(0), 0u);
    EXPECT_EQ(parser.readBits32(0), 0u);
    EXPECT_EQ(parser.readBits64(0), 0u);
    EXPECT_EQ(parser.nofBitsLeft(), 8u);
    // Unlike the readBits calls above, the core read refuses width 0. Width 9 gives the same text,
    // which concerns the width and not the data: readBits8(9) gets it in a later test with 32 bits
    // left.
    EXPECT_EQ(Thrown([&] { parser.read(0); }),
              "runtime_error: Number of bits to read larger than available bitbuffer length.");
    EXPECT_EQ(Thrown([&] { parser.read(9); }),
              "runtime_error: Number of bits to read larger than available bitbuffer length.");
}

struct FailureCase {
    const char* name;
    std::function<void(BitParser&)> action;
    std::string thrown;
};

class BitParserFailure : public testing::TestWithParam<FailureCase> {};

TEST_P(BitParserFailure, ThrowsItsMessageAndLeavesThePositionAlone)
{
    const Bytes bytes = {0xAB, 0xCD};
    BitParser parser = Over(bytes);
    // Leaves 12 of 16 bits, which the cases build on: reads of 13 and 16 bits ask for too much,
    // and offset 17 lies one past the end. The unknown origin comes with offset 0, so only the
    // origin can fail.
    parser.read(4);
    LogCapture log;
    EXPECT_EQ(Thrown([&] { GetParam().action(parser); }), GetParam().thrown);
    EXPECT_EQ(parser.nofBitsLeft(), 12u);
    ASSERT_EQ(log.lines.size(), 1u) << "one error line before the exception";
    EXPECT_EQ(LogCapture::TagLevel(log.lines[0]), "ilo:E");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BitParserFailure,
    testing::Values(
        FailureCase{"sized_read_past_the_end", [](BitParser& p) { p.readBits16(13); }, "runtime_error: Not enough data left to parse."},
        FailureCase{"escaped_value_past_the_end", [](BitParser& p) { p.readBits64(16); }, "runtime_error: Not enough data left to parse."},
        FailureCase{"seek_beyond_the_end", [](BitParser& p) { p.seek(17, BitParser::kBegin); }, "runtime_error: Seeking out of range."},
        FailureCase{"seek_with_an_unknown_origin", [](BitParser& p) { p.seek(0, 3); }, "runtime_error: Invalid seeking position found."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BitParser, ACoreReadThatRunsPastTheEndNeedsMoreData)
{
    const Bytes bytes = {0xAB, 0xCD};
    BitParser parser = Over(bytes);
    // Only the last four bits, 0xD, remain. The refused 5-bit read must not use any of them up, or
    // the 4-bit read after it could not return the whole digit.
    parser.seek(-4, BitParser::kEnd);
    EXPECT_EQ(Thrown([&] { parser.read(5); }), "runtime_error: More data needed.");
    EXPECT_EQ(parser.read(4), 0xDu);
}

TEST(BitParser, TheWidthOfAWideReadIsCheckedAfterTheBitsLeft)
{
    const Bytes bytes(4, 0);
    BitParser parser = Over(bytes);
    // 32 bits are left, so the data suffices and it is the width of 17 that fails for a 16-bit
    // result. The 8-bit read reports the core read's message instead.
    EXPECT_EQ(Thrown([&] { parser.readBits16(17); }), "runtime_error: Number of bits does not fit into the given variable");
    EXPECT_EQ(Thrown([&] { parser.readBits8(9); }),
              "runtime_error: Number of bits to read larger than available bitbuffer length.");
}

TEST(BitParser, AtTheEndTheGuardedReadAndTheCoreReadFailEachInTheirWay)
{
    const Bytes bytes = {0x12, 0x34};
    mmt::BitParserWrapper reader(bytes.data(), bytes.data() + bytes.size());
    EXPECT_EQ(reader.readU16(16), 0x1234u);
    EXPECT_EQ(reader.m_bitParser.nofBitsLeft(), 0u);
    LogCapture log;
    // The wrapper checks the bits left itself, logs the failed condition and throws
    // invalid_argument. Calling read on the inner parser bypasses that check, so the same empty
    // state surfaces as a runtime_error.
    EXPECT_EQ(Thrown([&] { reader.readBool(); }), "invalid_argument: Not enough bits left in bitparser.");
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("'m_bitParser.nofBitsLeft() >= 1' in file bitparserwrapper.cpp"), std::string::npos)
        << log.lines[0];
    EXPECT_EQ(Thrown([&] { reader.m_bitParser.read(1); }), "runtime_error: EOF reached.");
}

TEST(BitParser, SeeksFromEachOriginAndAllowsTheEnd)
{
    const Bytes bytes = {0x12, 0x34};
    BitParser parser = Over(bytes);
    // Offset 16 equals the length in bits and is a valid position, while 17 is refused in the
    // failure cases. Going back 8 lands on the second byte; 12 back from the end is bit 4, the
    // digit 2.
    parser.seek(16, BitParser::kBegin);
    EXPECT_EQ(parser.nofBitsLeft(), 0u);
    parser.seek(-8, BitParser::kCurrent);
    EXPECT_EQ(parser.read(8), 0x34u);
    parser.seek(-12, BitParser::kEnd);
    EXPECT_EQ(parser.read(4), 0x2u);
}

struct EscapedCase {
    const char* bits;
    std::uint64_t value;
    std::uint32_t bitsRead;
};

class EscapedValue : public testing::TestWithParam<EscapedCase> {};

TEST_P(EscapedValue, ReadsTheStagesThatTheEscapesAskFor)
{
    // The zero bytes keep the read from running out of data, so a wrong number of stages shows in
    // the value or the position and not as an exception.
    const Bytes bytes = Concat({FromBits(GetParam().bits), Bytes{0, 0, 0}});
    BitParser parser = Over(bytes);
    EXPECT_EQ(parser.readEscapedValue(3, 8, 8), GetParam().value);
    EXPECT_EQ(parser.position(), GetParam().bitsRead);
}

// A stage of all ones adds its maximum and asks for the next stage. 110 stops at 6 after 3 bits,
// 111 and 5 give 7 + 5 = 12 after 11 bits, and two full stages and a 2 give 7 + 255 + 2 = 264
// after 19 bits.
INSTANTIATE_TEST_SUITE_P(Cases, EscapedValue,
                         testing::Values(EscapedCase{"110", 6, 3}, EscapedCase{"111 00000101", 12, 11},
                                         EscapedCase{"111 11111111 00000010", 264, 19},
                                         EscapedCase{"000", 0, 3}));

TEST(EscapedValue, ShortDataFailsWithoutALogLine)
{
    const Bytes bytes = FromBits("111 1111");  // 7 bits of the second stage in one byte
    // The data ends after one byte, so the 3-bit first stage leaves five bits where the second
    // needs eight.
    BitParser parser(bytes.data(), bytes.data() + 1);
    LogCapture log;
    EXPECT_EQ(Thrown([&] { parser.readEscapedValue(3, 8, 8); }), "invalid_argument: not enoug bits left");
    EXPECT_TRUE(log.lines.empty());
}

// ---- writer ----------------------------------------------------------------------------------------

TEST(BitBuffer, WritesMsbFirstAndRefusesWhatDoesNotFit)
{
    Bytes buffer(2, 0);
    mmt::BitBuffer writer(buffer.data(), buffer.size());
    EXPECT_EQ(writer.write(0b10110, 5), 5u);
    EXPECT_EQ(writer.write(0b01011100, 8), 8u);
    EXPECT_EQ(writer.tellw(), 13u);
    EXPECT_EQ(buffer, (Bytes{0b10110010, 0b11100000}));
    // 13 of 16 bits are used, so four do not fit. The refused write returns 0 without moving the
    // position, which is why three bits still fit next. The status follows the latest write.
    EXPECT_EQ(writer.write(0xF, 4), 0u);
    EXPECT_EQ(writer.status(), mmt::BitBuffer::kWriteRefused);
    EXPECT_EQ(writer.write(1, 3), 3u) << "a later write that fits succeeds again";
    EXPECT_EQ(writer.status(), mmt::BitBuffer::kOk);
    EXPECT_EQ(writer.write(0, 9), 0u);
    EXPECT_EQ(writer.status(), mmt::BitBuffer::kWriteRefused);
}

TEST(BitBuffer, AFieldAfterASeekLeavesTheBitsAroundItUntouched)
{
    Bytes buffer = {0xFF, 0xFF};
    mmt::BitBuffer writer(buffer.data(), buffer.size());
    writer.seekw(3);
    writer.write64(0, 13);
    EXPECT_EQ(buffer, (Bytes{0xE0, 0x00}));
    Bytes middle = {0xFF, 0xFF};
    mmt::BitBuffer second(middle.data(), middle.size());
    // Bits 6 to 9 straddle both bytes: the first keeps its upper six ones (0xFC), the second its
    // lower six (0x3F). The refused seek to 17 then leaves the position at 6 + 4 = 10.
    second.seekw(6);
    second.write(0, 4);
    EXPECT_EQ(middle, (Bytes{0xFC, 0x3F}));
    second.seekw(17);
    EXPECT_EQ(second.status(), mmt::BitBuffer::kSeekRefused);
    EXPECT_EQ(second.tellw(), 10u);
}

TEST(WriteEscapedValue, WritesTheShortestCodingAndRefusesWhatTheThirdStageCannotHold)
{
    struct Case {
        std::uint64_t value;
        std::string bits;
    };
    for (const Case& c : {Case{6, "110"}, Case{12, "111 00000101"}, Case{7 + 255 + 2, "111 11111111 00000010"}}) {
        Bytes buffer(4, 0);
        mmt::BitBuffer writer(buffer.data(), buffer.size());
        mmt::WriteEscapedValue(writer, c.value, 3, 8, 8);
        Bytes expected = FromBits(c.bits);
        expected.resize(4, 0);
        EXPECT_EQ(buffer, expected) << c.value;
    }
    Bytes buffer(4, 0);
    mmt::BitBuffer writer(buffer.data(), buffer.size());
    LogCapture log;
    // The stages hold at most 7 + 255 + 255 = 517, and this is 518. The value in the logged
    // condition is the rest after the first two stages, 256 against a limit of 255.
    EXPECT_EQ(Thrown([&] { mmt::WriteEscapedValue(writer, 7 + 255 + 256, 3, 8, 8); }),
              "invalid_argument: Value to write is too big.");
    ASSERT_EQ(log.lines.size(), 1u);
    EXPECT_NE(log.lines[0].find("Assert failed: 'value <= (uint64_t(1) << third) - 1' in file mhasutilities.cpp"),
              std::string::npos)
        << log.lines[0];
}

TEST(WriteEscapedValue, EveryValueReadsBackAsWritten)
{
    // With widths 2, 8 and 32 these sit around the stage limits: 2 is the last value of the first
    // stage, 3 needs the second, 257 is 3 + 254, and 258 opens the third with 0. 4294967553 is 258
    // + 4294967295, the largest codable value, and takes 42 of the 64 bits.
    for (std::uint64_t value : {0ull, 2ull, 3ull, 257ull, 258ull, 4294967553ull}) {
        Bytes buffer(8, 0);
        mmt::BitBuffer writer(buffer.data(), buffer.size());
        mmt::WriteEscapedValue(writer, value, 2, 8, 32);
        BitParser parser = Over(buffer);
        EXPECT_EQ(parser.readEscapedValue(2, 8, 32), value);
        EXPECT_EQ(parser.position(), writer.tellw());
    }
}

}  // namespace BitParserTestLocal
