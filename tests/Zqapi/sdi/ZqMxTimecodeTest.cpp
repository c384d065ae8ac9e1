// VITC bytes against a reference written from the time-code standard (vitc_reference.py), the
// check byte's power to catch a flipped bit, the flag positions of 525- and 625-line time code,
// and the word-length fields of channel-status blocks.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "Zqapi/sdi/ZqMxTimecode.h"

namespace ZqMxTimecodeTestLocal {

using namespace Zqapi;

namespace {

// Runs vitc_reference.py under python3 and returns what it prints. If the pipe can't be opened or
// the script prints nothing, the result is empty. Hex ends even an empty list with a newline, so
// the comparison then fails instead of passing unnoticed.
std::string ReferenceBytes(const std::string& tc)
{
    const std::string command =
        std::string("python3 '") + QV_SOURCE_DIR + "/tests/Zqapi/sdi/vitc_reference.py' " + tc + " 2>/dev/null";
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// Formats bytes as the script prints them: lower-case pairs, a space between them and a newline at
// the end, so 0x05, 0x01 becomes "05 01\n".
std::string Hex(const std::vector<std::uint8_t>& bytes)
{
    std::string out;
    // Room for the longest piece: a space, two digits and the terminator.
    char b[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(b, sizeof b, i ? " %02x" : "%02x", bytes[i]);
        out += b;
    }
    return out + "\n";
}

// Sets the four time fields and leaves the flags and user bits at their defaults. Nothing is
// range-checked here, which lets the tests build times such as 24:00:00:00 to see them refused.
ZqMxTimecode Tc(int h, int m, int s, int f)
{
    ZqMxTimecode tc;
    tc.m_Hours = h;
    tc.m_Minutes = m;
    tc.m_Seconds = s;
    tc.m_Frames = f;
    return tc;
}

TEST(VitcBytes, EqualTheReferenceAndReadBack)
{
    const struct {
        int h, m, s, f;
        const char* text;
    } cases[] = {{10, 20, 30, 15, "10:20:30:15"}, {23, 59, 59, 29, "23:59:59:29"}, {0, 0, 0, 0, "00:00:00:00"},
                 {1, 2, 3, 4, "01:02:03:04"}};
    for (const auto& c : cases) {
        std::vector<std::uint8_t> bytes;
        ASSERT_EQ(ZqMxTimecode::ToVitcBytes(Tc(c.h, c.m, c.s, c.f), bytes, false), ZQAPI_OK);
        EXPECT_EQ(Hex(bytes), ReferenceBytes(c.text)) << c.text;
        ZqMxTimecode back;
        ASSERT_EQ(ZqMxTimecode::FromVitcBytes(back, bytes, false), ZQAPI_OK);
        EXPECT_EQ(back.m_Hours, c.h);
        EXPECT_EQ(back.m_Minutes, c.m);
        EXPECT_EQ(back.m_Seconds, c.s);
        EXPECT_EQ(back.m_Frames, c.f);
    }
    std::vector<std::uint8_t> bytes;
    ASSERT_EQ(ZqMxTimecode::ToVitcBytes(Tc(10, 20, 30, 15), bytes, false), ZQAPI_OK);
    // One decimal digit a byte, units before tens, from frames up to hours: 15 frames give 05 01,
    // 30 seconds 00 03, 20 minutes 00 02, 10 hours 00 01. The ninth byte, the check byte, is
    // covered by the comparison with the reference above.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 8),
              (std::vector<std::uint8_t>{0x05, 0x01, 0x00, 0x03, 0x00, 0x02, 0x00, 0x01}));
}

TEST(VitcBytes, AnyFlippedBitIsCaught)
{
    std::vector<std::uint8_t> good;
    ZqMxTimecode tc = Tc(10, 20, 30, 15);
    tc.m_UserBits = 0x9ABC1234;
    ASSERT_EQ(ZqMxTimecode::ToVitcBytes(tc, good, false), ZQAPI_OK);
    // 72 bits are all nine bytes, so flips in the check byte itself are tried too. Bit 13, for
    // instance, flips bit 5 of byte 1.
    for (int bit = 0; bit < 72; ++bit) {
        std::vector<std::uint8_t> bad = good;
        bad[std::size_t(bit / 8)] ^= std::uint8_t(1 << (bit % 8));
        ZqMxTimecode out;
        EXPECT_EQ(ZqMxTimecode::FromVitcBytes(out, bad, false), ZQAPI_E_INVALID) << "bit " << bit;
    }
    ZqMxTimecode out;
    // A wrong length is an argument error, distinct from the ZQAPI_E_INVALID that a failed check
    // gives.
    EXPECT_EQ(ZqMxTimecode::FromVitcBytes(out, std::vector<std::uint8_t>(8), false), ZQAPI_E_INVALID_ARG);
    ASSERT_EQ(ZqMxTimecode::FromVitcBytes(out, good, false), ZQAPI_OK);
    EXPECT_EQ(out.m_UserBits, 0x9ABC1234u);
    EXPECT_EQ(GetVitcCheckByte({1, 2, 3}), 0);
}

TEST(VitcBytes, FlagPositionsAndChecks)
{
    ZqMxTimecode tc = Tc(1, 2, 3, 4);
    tc.m_FieldMark = 1;
    std::vector<std::uint8_t> b;
    // The last argument picks the layout: true for 525 lines, false for 625. The field mark is bit
    // 3 of byte 3 in the first and bit 3 of byte 7 in the second, so reading with the wrong layout
    // would mix it up with another flag.
    ASSERT_EQ(ZqMxTimecode::ToVitcBytes(tc, b, true), ZQAPI_OK);
    EXPECT_EQ(b[3] & 0x08, 0x08);
    EXPECT_EQ(b[7] & 0x08, 0);
    ASSERT_EQ(ZqMxTimecode::ToVitcBytes(tc, b, false), ZQAPI_OK);
    EXPECT_EQ(b[3] & 0x08, 0);
    EXPECT_EQ(b[7] & 0x08, 0x08);
    tc.m_FieldMark = 0;
    // 5 is binary 101: the outer group flags are set and the middle one clear, while the field
    // mark is 0. A flag read from another's position therefore shows up as a changed value.
    tc.m_BinaryGroupFlags = 5;
    tc.m_DropFrame = 1;
    tc.m_ColorFrame = 1;
    for (const bool is525 : {true, false}) {
        ASSERT_EQ(ZqMxTimecode::ToVitcBytes(tc, b, is525), ZQAPI_OK);
        ZqMxTimecode back;
        ASSERT_EQ(ZqMxTimecode::FromVitcBytes(back, b, is525), ZQAPI_OK);
        EXPECT_EQ(back.m_BinaryGroupFlags, 5);
        EXPECT_EQ(back.m_FieldMark, 0);
        EXPECT_EQ(back.m_ColorFrame, 1);
        // Drop-frame survives the round trip in 525-line code; 625-line code reads back 0 although
        // the source had it set.
        EXPECT_EQ(back.m_DropFrame, is525 ? 1 : 0);
    }
    // Starts with three stale bytes to show that a refused call still leaves the output nine bytes
    // long. Callers must go by the result code, not by the size of the vector.
    std::vector<std::uint8_t> v(3, 0xAA);
    EXPECT_EQ(ZqMxTimecode::ToVitcBytes(ZqMxTimecode(), v, false), ZQAPI_E_INVALID_ARG);
    EXPECT_EQ(v.size(), 9u);
    EXPECT_EQ(ZqMxTimecode::ToVitcBytes(Tc(24, 0, 0, 0), v, false), ZQAPI_E_INVALID_ARG);
    EXPECT_EQ(ZqMxTimecode::ToVitcBytes(Tc(0, 0, 0, 30), v, false), ZQAPI_E_INVALID_ARG);

    // A new object holds no time code, and a refused SetTimecode leaves it that way. Minute 59 is
    // the last one accepted.
    ZqMxVitc vitc;
    ZqMxTimecode out;
    EXPECT_EQ(vitc.GetTimecode(out), ZQAPI_E_INVALID);
    EXPECT_EQ(vitc.SetTimecode(Tc(0, 60, 0, 0)), ZQAPI_E_INVALID_ARG);
    EXPECT_FALSE(vitc.m_Valid);
    ASSERT_EQ(vitc.SetTimecode(Tc(0, 59, 0, 0)), ZQAPI_OK);
    ASSERT_EQ(vitc.GetTimecode(out), ZQAPI_OK);
    EXPECT_EQ(out.m_Minutes, 59);
}

TEST(ChannelStatus, WordLengths)
{
    // Byte 2 from the top: three bits for the maximum length (000 is 20, 001 is 24), three for the
    // length, two that belong to something else. The length code is the maximum minus the length,
    // or 101 for the full length: 17 bits is 000 011 00, or 0x0C, and 20 bits beside 4 auxiliary
    // ones is 001 100 00, or 0x30. 16+4 is stored like 20+4 and so reads back as 20.
    const struct {
        int bits, aux;
        ZQAPI_RESULT result;
        int byte2, readBits, readAux;
    } cases[] = {
        {20, 0, ZQAPI_OK, 0x14, 20, 0}, {24, 0, ZQAPI_OK, 0x34, 24, 0}, {20, 4, ZQAPI_OK, 0x30, 20, 4},
        {16, 4, ZQAPI_OK, 0x30, 20, 4}, {17, 0, ZQAPI_OK, 0x0C, 17, 0}, {23, 0, ZQAPI_OK, 0x24, 23, 0},
        {19, 0, ZQAPI_OK, 0x04, 19, 0}, {21, 0, ZQAPI_OK, 0x2C, 21, 0}, {15, 0, ZQAPI_E_INVALID_ARG, 0, 0, 0},
        {22, 4, ZQAPI_E_INVALID_ARG, 0, 0, 0}, {20, 2, ZQAPI_E_INVALID_ARG, 0, 0, 0},
    };
    for (const auto& c : cases) {
        ZqMxAudioChannelStatus s;
        s.m_StatusBytes.fill(0);
        // Sets the two low bits beforehand, as SetWordLength must keep them: 20 bits then gives
        // 0x17, not 0x14.
        s.m_StatusBytes[2] = 0x03;
        EXPECT_EQ(ZqMxAudioChannelStatus::SetWordLength(s, c.bits, c.aux), c.result) << c.bits << "+" << c.aux;
        if (c.result != ZQAPI_OK)
            continue;
        EXPECT_EQ(s.m_StatusBytes[2], c.byte2 | 0x03) << c.bits << "+" << c.aux;
        std::int32_t bits = 0, aux = 0;
        // SetWordLength doesn't mark the block valid, so reading is refused until the caller sets
        // m_Valid.
        EXPECT_EQ(ZqMxAudioChannelStatus::GetWordLength(s, bits, aux), ZQAPI_E_NOT_INITIALIZED);
        s.m_Valid = true;
        ASSERT_EQ(ZqMxAudioChannelStatus::GetWordLength(s, bits, aux), ZQAPI_OK);
        EXPECT_EQ(bits, c.readBits) << c.bits << "+" << c.aux;
        EXPECT_EQ(aux, c.readAux) << c.bits << "+" << c.aux;
    }
    ZqMxAudioChannelStatus s;
    s.m_StatusBytes.fill(0);
    s.m_StatusBytes[2] = 0x54;  // top bits 010: maximum 20
    s.m_Valid = true;
    std::int32_t bits = 0, aux = 0, rate = 0;
    ASSERT_EQ(ZqMxAudioChannelStatus::GetWordLength(s, bits, aux), ZQAPI_OK);
    EXPECT_EQ(bits, 20);
    s.m_StatusBytes[0] = 0x81;
    ASSERT_EQ(ZqMxAudioChannelStatus::GetSampleRate(s, rate), ZQAPI_OK);
    EXPECT_EQ(rate, 48000);
    // With the low bit of byte 0 cleared, that byte no longer gives 48000 and the code in byte 4
    // decides the rate.
    s.m_StatusBytes[0] = 0x80;
    s.m_StatusBytes[4] = 4 << 1;
    ASSERT_EQ(ZqMxAudioChannelStatus::GetSampleRate(s, rate), ZQAPI_OK);
    EXPECT_EQ(rate, 96000);
    bool linear = false;
    ASSERT_EQ(ZqMxAudioChannelStatus::IsLinearPcm(s, linear), ZQAPI_OK);
    EXPECT_TRUE(linear);
    ZqMxAudioChannel channel;
    EXPECT_EQ(channel.m_Index, -1);
    EXPECT_EQ(channel.m_Buffer, nullptr);
    EXPECT_EQ(ZqMxAudioChannelStatus::IsLinearPcm(channel.m_Status, linear), ZQAPI_E_NOT_INITIALIZED);
}

}  // namespace

// Each output the sum of the sample and its three predecessors (0 before the first) times the
// four complex taps; the samples unsigned; the result the sample three from the end.
TEST(ComplexFir4, TapsOverTheLastFourSamples)
{
    const double h[8] = {1, 0, 0, 1, 2, 0, 0, -1};  // 1, i, 2, -i
    struct Case {
        std::vector<std::uint8_t> x;
        std::vector<double> out;  // re, im per sample
        // The sample x[n-3], or 0 when there are fewer than three: 3 for the samples 1 to 5.
        double result;
    };
    const Case cases[] = {
        {{}, {}, 0},
        {{7}, {7, 0}, 0},
        {{7, 9}, {7, 0, 9, 7}, 0},
        // re x[i] + 2 x[i-2], im x[i-1] - x[i-3]
        {{1, 2, 3, 4, 5}, {1, 0, 2, 1, 5, 2, 8, 2, 11, 2}, 3},
        {{255, 0, 0, 200}, {255, 0, 0, 255, 510, 0, 200, -255}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x.size() << " samples");
        // Two spare doubles hold a marker value, so a write past the last pair is noticed, and the
        // case without samples still has a buffer to check.
        std::vector<double> out(c.x.size() * 2 + 2, -99.0);
        EXPECT_EQ(ComplexFir4(c.x.data(), std::int32_t(c.x.size()), out.data(), h), c.result);
        for (std::size_t k = 0; k < c.out.size(); ++k)
            EXPECT_EQ(out[k], c.out[k]) << k;
        EXPECT_EQ(out[c.out.size()], -99.0) << "nothing written past the samples";
    }
}

}  // namespace ZqMxTimecodeTestLocal
