// Line 21 captions and WSS drawn on 8-bit lines and read back: round trips over tables of
// values, the waveform's fixed parts, lines without a signal, and buffers narrower than a line.
// FFmpeg's caption reader and a WSS reader written from the standard check the same lines in the
// tool tests.

#include <gtest/gtest.h>

#include "Zqapi/matrix/actions/MxVbiLineCodecs.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace MxVbiLineCodecsTestLocal {

using namespace Zqapi;

struct Line {
    explicit Line(std::int32_t width = 720) : luma(std::size_t(width), 0xEE), chroma(std::size_t(width), 0xEE) {}
    MxVbiLineBuf Buf() { return {luma.data(), chroma.data(), std::int32_t(luma.size())}; }
    std::vector<std::uint8_t> luma;
    std::vector<std::uint8_t> chroma;
};

ZqMxLine21 Caption(std::uint8_t b0, std::uint8_t b1)
{
    ZqMxLine21 c;
    c.m_Bytes[0] = b0;
    c.m_Bytes[1] = b1;
    c.m_Valid = true;
    return c;
}

TEST(MxLine21Codec, PairsRoundTripWithTheirParityBitsUntouched)
{
    const std::uint8_t pairs[][2] = {{0x14, 0x2C}, {0x94, 0x20}, {0xC1, 0x80}, {0x00, 0x00}, {0xFF, 0xFF},
                                     {0x80, 0x80}, {0x01, 0x00}, {0x00, 0x80}, {0xAA, 0x55}, {0x7F, 0xFE}};
    for (const auto& p : pairs) {
        Line line;
        ASSERT_EQ(Line21Encode(Caption(p[0], p[1]), line.Buf()), ZQAPI_OK);
        ZqMxLine21 read;
        ASSERT_EQ(Line21Decode(read, line.Buf()), ZQAPI_OK);
        EXPECT_TRUE(read.m_Valid) << int(p[0]) << " " << int(p[1]);
        EXPECT_EQ(read.m_Bytes[0], p[0]);
        EXPECT_EQ(read.m_Bytes[1], p[1]);
        EXPECT_EQ(line.chroma, std::vector<std::uint8_t>(720, 128));
    }
}

TEST(MxLine21Codec, TheWaveformRunsInThenRisesToTheStartBit)
{
    Line line;
    ASSERT_EQ(Line21Encode(Caption(0x14, 0x2C), line.Buf()), ZQAPI_OK);
    EXPECT_TRUE(std::equal(kLine21RunIn, kLine21RunIn + kLine21RunInSamples, line.luma.begin()));
    // The run-in's seven cycles end at sample 201 and level 1 holds to sample 220; no sample
    // of the run-in drops below level 1.
    for (int i = 202; i < kLine21RunInSamples; ++i)
        EXPECT_EQ(line.luma[std::size_t(i)], 1) << i;
    EXPECT_EQ(*std::min_element(kLine21RunIn, kLine21RunIn + kLine21RunInSamples), 1);
    // The 0 bit (26 samples from 221), then the rise to the start bit spread over five samples.
    for (int i = 221; i < 245; ++i)
        EXPECT_EQ(line.luma[std::size_t(i)], 1) << i;
    const std::uint8_t rise[] = {7, 29, 58, 87, 109};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(line.luma[std::size_t(245 + i)], rise[i]) << i;
    EXPECT_EQ(line.luma[250], 117);
    EXPECT_EQ(line.luma[719], 1);
}

TEST(MxLine21Codec, WithoutAPairOnlyTheRunInIsDrawnAndNothingIsRead)
{
    Line line;
    ZqMxLine21 none = Caption(0x14, 0x2C);
    none.m_Valid = false;
    ASSERT_EQ(Line21Encode(none, line.Buf()), ZQAPI_OK);
    EXPECT_TRUE(std::equal(kLine21RunIn, kLine21RunIn + kLine21RunInSamples, line.luma.begin()));
    EXPECT_EQ(std::vector<std::uint8_t>(line.luma.begin() + kLine21RunInSamples, line.luma.end()),
              std::vector<std::uint8_t>(720 - kLine21RunInSamples, 1));
    // A run-in without start bits leaves the record as it was.
    ZqMxLine21 kept = Caption(0x41, 0x42);
    ASSERT_EQ(Line21Decode(kept, line.Buf()), ZQAPI_OK);
    EXPECT_TRUE(kept.m_Valid);
    EXPECT_EQ(kept.m_Bytes[0], 0x41);
    EXPECT_EQ(kept.m_Bytes[1], 0x42);
    // As does a flat line, black or white.
    for (std::uint8_t level : {std::uint8_t(16), std::uint8_t(200)}) {
        Line flat;
        flat.luma.assign(720, level);
        ZqMxLine21 record;
        ASSERT_EQ(Line21Decode(record, flat.Buf()), ZQAPI_OK);
        EXPECT_FALSE(record.m_Valid);
    }
}

TEST(MxLine21Codec, ABrokenRunInIsRefused)
{
    Line line;
    ASSERT_EQ(Line21Encode(Caption(0x14, 0x2C), line.Buf()), ZQAPI_OK);
    // One clock cycle flattened: the run-in has too few runs of the right length.
    for (int i = 40; i < 70; ++i)
        line.luma[std::size_t(i)] = 1;
    ZqMxLine21 record;
    ASSERT_EQ(Line21Decode(record, line.Buf()), ZQAPI_OK);
    EXPECT_FALSE(record.m_Valid);
}

TEST(MxLine21Codec, NarrowBuffersAreNeitherOverrunNorMisread)
{
    for (std::int32_t width : {1, 100, 221, 400}) {
        Line line(width);
        ASSERT_EQ(Line21Encode(Caption(0xFF, 0xFF), line.Buf()), ZQAPI_OK);
        ZqMxLine21 record;
        ASSERT_EQ(Line21Decode(record, line.Buf()), ZQAPI_OK);
        EXPECT_FALSE(record.m_Valid) << width;
    }
}

ZqMxWss Wss(std::int32_t bits, std::int32_t count)
{
    ZqMxWss w;
    w.m_State = 1;
    w.m_Bits = bits;
    w.m_NumBits = count;
    return w;
}

TEST(MxWssCodec, GroupsOfFourEightElevenAndFourteenBitsRoundTrip)
{
    struct Case {
        std::int32_t bits;
        std::int32_t count;
    };
    // Ending in 0 and in 1 (a last 1 runs on into the black after the signal); 0x8 is 4:3 full format.
    const Case cases[] = {{0x8, 4},    {0x1, 4},   {0xE, 4},    {0x7, 4},     {0x00, 8},   {0xA5, 8},
                          {0x81, 8},   {0x3FF, 11}, {0x400, 11}, {0x155, 11},  {0x0008, 14}, {0x2AAA, 14},
                          {0x3FFF, 14}, {0x0000, 14}, {0x1248, 14}};
    for (const Case& c : cases) {
        Line line;
        ASSERT_EQ(WssEncode(Wss(c.bits, c.count), line.Buf()), ZQAPI_OK);
        ZqMxWss read;
        ASSERT_EQ(WssDecode(read, line.Buf()), ZQAPI_OK);
        EXPECT_EQ(read.m_State, 1) << c.bits << "/" << c.count;
        EXPECT_EQ(read.m_NumBits, c.count) << c.bits;
        EXPECT_EQ(read.m_Bits, c.bits) << c.count;
        EXPECT_EQ(line.chroma, std::vector<std::uint8_t>(720, 128));
    }
}

TEST(MxWssCodec, CountsBetweenGroupsAreCutToTheGroupBelow)
{
    struct Case {
        std::int32_t bits;
        std::int32_t sent;
        std::int32_t read;
    };
    const Case cases[] = {{0xFFF, 12, 11}, {0x9A5, 13, 11}, {0x1F, 5, 4}, {0x3FF, 10, 8}, {0x7FFF, 15, 14}};
    for (const Case& c : cases) {
        Line line;
        ASSERT_EQ(WssEncode(Wss(c.bits, c.sent), line.Buf()), ZQAPI_OK);
        ZqMxWss read;
        ASSERT_EQ(WssDecode(read, line.Buf()), ZQAPI_OK);
        EXPECT_EQ(read.m_State, 1);
        EXPECT_EQ(read.m_NumBits, c.read) << c.sent;
        EXPECT_EQ(read.m_Bits, c.bits & ((1 << c.read) - 1)) << c.sent;
    }
}

TEST(MxWssCodec, NothingToSendDrawsABlackLineAndReadsAsNone)
{
    const ZqMxWss nothing[] = {Wss(0x8, 0), {0, 0x8, 4}, {2, 0x8, 4}};
    for (const ZqMxWss& w : nothing) {
        Line line;
        ASSERT_EQ(WssEncode(w, line.Buf()), ZQAPI_OK);
        EXPECT_EQ(line.luma, std::vector<std::uint8_t>(720, 16));
        EXPECT_EQ(line.chroma, std::vector<std::uint8_t>(720, 128));
        ZqMxWss read = Wss(0x55, 8);
        ASSERT_EQ(WssDecode(read, line.Buf()), ZQAPI_OK);
        EXPECT_EQ(read.m_State, 0);
        EXPECT_EQ(read.m_Bits, 0);
        EXPECT_EQ(read.m_NumBits, 0);
    }
}

TEST(MxWssCodec, TheWaveformStartsBlackAndEasesIntoTheRunIn)
{
    Line line;
    ASSERT_EQ(WssEncode(Wss(0x8, 14), line.Buf()), ZQAPI_OK);
    for (int i = 0; i < 15; ++i)
        EXPECT_EQ(line.luma[std::size_t(i)], 16) << i;
    // (16 + 2 x 169) / 3 opens the first segment; its 13 samples (5 elements) end towards black.
    EXPECT_EQ(line.luma[15], 118);
    EXPECT_EQ(line.luma[16], 169);
    EXPECT_EQ(line.luma[27], 118);
    EXPECT_EQ(line.luma[28], 67);
}

TEST(MxWssCodec, ADamagedStartCodeGivesNoResult)
{
    Line line;
    ASSERT_EQ(WssEncode(Wss(0x8, 14), line.Buf()), ZQAPI_OK);
    // The run-in's third high run made black.
    for (int i = 38; i < 50; ++i)
        line.luma[std::size_t(i)] = 16;
    ZqMxWss read;
    ASSERT_EQ(WssDecode(read, line.Buf()), ZQAPI_OK);
    EXPECT_EQ(read.m_State, 0);
}

TEST(MxWssCodec, NarrowBuffersAreNotOverrunAndGiveWhatTheyHold)
{
    for (std::int32_t width : {1, 15, 100}) {
        Line line(width);
        ASSERT_EQ(WssEncode(Wss(0x3FFF, 14), line.Buf()), ZQAPI_OK);
        ZqMxWss read;
        ASSERT_EQ(WssDecode(read, line.Buf()), ZQAPI_OK);
        EXPECT_EQ(read.m_State, 0) << width;
    }
    // 300 samples hold the run-in, the start code and eight whole bits of the fourteen.
    Line line(300);
    ASSERT_EQ(WssEncode(Wss(0x2E5B, 14), line.Buf()), ZQAPI_OK);
    ZqMxWss read;
    ASSERT_EQ(WssDecode(read, line.Buf()), ZQAPI_OK);
    EXPECT_EQ(read.m_State, 1);
    EXPECT_EQ(read.m_NumBits, 8);
    EXPECT_EQ(read.m_Bits, 0x5B);
}

}  // namespace MxVbiLineCodecsTestLocal
