// Transport packet view, PES time stamps, bit and byte readers, Exp-Golomb codes, emulation
// prevention and the start-code rule.
#include "TsBuild.h"

#include "filters/ZqDsDemux/tslib/BitReader.h"
#include "filters/ZqDsDemux/tslib/VideoParsers.h"
#include "filters/ZqDsDemux/tslib/ZqTp.h"

#include <gtest/gtest.h>

#include <cstring>
#include <iterator>

namespace PacketAccessTestLocal {

using namespace ZqapiTs;
using TsBuild::Bytes;
using TsBuild::Packet;
using TsBuild::PacketSpec;

TEST(ZqTp, HeaderFieldsReadBitExactly)
{
    // The PID fills all thirteen bits, 0x1A in the low five bits of byte 1 and 0xBC in byte 2, so
    // a mask one bit too narrow loses its top bit.
    PacketSpec s;
    s.pid = 0x1ABC;
    s.cc = 9;
    s.pusi = true;
    // A PCR is a 33-bit base times 300 plus an extension of 0 to 299. The extension is at its
    // largest here, so a reader that drops it comes out 299 ticks short.
    s.pcr = 123456789LL * 300 + 299;
    const Bytes p = Packet(s);
    const ZqTp tp(p.data(), 188);
    EXPECT_EQ(tp.Pid(), 0x1ABC);
    EXPECT_EQ(tp.ContinuityCounter(), 9);
    EXPECT_EQ(tp.PayloadUnitStart(), 1);
    EXPECT_TRUE(tp.PayloadPresent());
    EXPECT_TRUE(tp.PcrFlag());
    EXPECT_EQ(tp.Pcr(), 123456789LL * 300 + 299);
}

struct PayloadCase {
    const char* name;
    int afc;        // adaptation_field_control
    int afLength;   // byte 4
    int size;       // buffer size
    int offset;     // expected payload offset, -1 for none
    int length;
};

TEST(ZqTp, PayloadBoundsFollowTheAdaptationFieldAndIgnoreReedSolomonBytes)
{
    // The payload starts at 4 without a field, else at 4 + 1 + field length: 7 gives 12 and leaves
    // 176, 183 gives 188 and leaves nothing. Lengths count to byte 188 even in a 204-byte buffer.
    // The row with control value 2 still expects the 83 bytes behind its field.
    const PayloadCase cases[] = {
        {"no adaptation field", 1, 0, 188, 4, 184},
        {"204-byte packet", 1, 0, 204, 4, 184},
        {"field of 183 fills the packet", 3, 183, 188, -1, 0},
        {"field length past the packet is ignored", 3, 200, 188, 4, 184},
        {"field of 7", 3, 7, 188, 12, 176},
        {"field only, not filling", 2, 100, 188, 105, 83},
        {"field of 0", 3, 0, 188, 5, 183},
    };
    for (const PayloadCase& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes p(static_cast<std::size_t>(c.size), 0);
        p[0] = 0x47;
        p[3] = static_cast<std::uint8_t>(c.afc << 4);
        p[4] = static_cast<std::uint8_t>(c.afLength);
        // Starts at -1 so that the 0 expected without a payload must have been written by
        // Payload().
        std::int32_t length = -1;
        const std::uint8_t* payload = ZqTp(p.data(), c.size).Payload(length);
        if (c.offset < 0) {
            EXPECT_EQ(payload, nullptr);
            EXPECT_EQ(length, 0);
        } else {
            EXPECT_EQ(payload - p.data(), c.offset);
            EXPECT_EQ(length, c.length);
        }
    }
}

TEST(ZqTp, PcrNeedsAFieldOfSevenBytesAndFlagsNeedALengthAboveZero)
{
    PacketSpec s;
    s.pcr = 27000000;
    // The PCR needs seven bytes of field, one for the flags and six for the value, so with a
    // length of 6 the flag alone must not lead to a read.
    s.afLength = 6;
    Bytes p = Packet(s);
    EXPECT_EQ(ZqTp(p.data(), 188).Pcr(), NoTime);
    s.afLength = 7;
    p = Packet(s);
    EXPECT_EQ(ZqTp(p.data(), 188).Pcr(), 27000000);

    s = PacketSpec{};
    s.afLength = 0;
    p = Packet(s);
    // With a field length of 0 the payload begins at byte 5. Taken as flags, 0xFF would set both
    // the PCR and the discontinuity flag.
    p[5] = 0xFF;  // first payload byte, not a flags byte
    EXPECT_FALSE(ZqTp(p.data(), 188).PcrFlag());
    EXPECT_FALSE(ZqTp(p.data(), 188).Discontinuity());
}

TEST(ZqTp, ShortBufferThrowsFromHeaderAccessorsAndHasNoPayload)
{
    // Each byte is 0x47, so the sync byte is right and only the size, one byte short, makes the
    // buffer invalid.
    Bytes p(187, 0x47);
    const ZqTp tp(p.data(), 187);
    try {
        tp.Pid();
        FAIL() << "no exception";
    } catch (const InvalidTpBufferExc& e) {
        EXPECT_STREQ(e.what(), "TP buffer is invalid");
    }
    EXPECT_THROW(ZqTp(nullptr, 188).ContinuityCounter(), InvalidTpBufferExc);
    // A stale length must be reset to 0 together with the null pointer. Unlike the header
    // accessors, Payload() reports a bad buffer by its result and does not throw.
    std::int32_t length = 5;
    EXPECT_EQ(tp.Payload(length), nullptr);
    EXPECT_EQ(length, 0);
}

namespace {

// Builds nine fixed bytes, then the stamps the flags ask for, then 0xFF up to the announced header
// length. A length too small for the stamps does not cut them; the caller has to resize.
Bytes PesHeader(std::uint8_t flags, std::uint8_t headerDataLength, long long pts, long long dts)
{
    Bytes b{0, 0, 1, 0xE0, 0, 0, 0x80, flags, headerDataLength};
    auto put = [&](std::uint8_t prefix, long long t) {
        // The 33 bits are split 3, 15 and 15, each group closed by a marker bit of 1. Shifting by
        // 29 puts bits 32 to 30 into bits 3 to 1, so the largest PTS with prefix 0x30 gives 0x3F.
        b.push_back(static_cast<std::uint8_t>(prefix | ((t >> 29) & 0x0E) | 1));
        b.push_back(static_cast<std::uint8_t>(t >> 22));
        b.push_back(static_cast<std::uint8_t>(((t >> 14) & 0xFE) | 1));
        b.push_back(static_cast<std::uint8_t>(t >> 7));
        b.push_back(static_cast<std::uint8_t>(((t << 1) & 0xFE) | 1));
    };
    // The prefix of the PTS depends on whether a DTS follows: 0x20 alone, 0x30 with one.
    if (flags & 0x80) put(flags >= 0xC0 ? 0x30 : 0x20, pts);
    if (flags >= 0xC0) put(0x10, dts);
    while (b.size() < 9u + headerDataLength) b.push_back(0xFF);
    return b;
}

}  // namespace

TEST(PesTimeStamps, PtsAndDtsAsTheHeaderAllows)
{
    const long long pts = 0x1FFFFFFFFLL;
    const long long dts = 0x123456789LL;
    auto both = PesHeader(0xC0, 10, pts, dts);
    using Stamps = std::pair<std::int64_t, std::int64_t>;
    // The pair holds the DTS first and the PTS second. The header takes 9 + 10 = 19 bytes.
    EXPECT_EQ(PesTimeStamps(both.data(), static_cast<std::int32_t>(both.size())), Stamps(dts, pts));
    // PTS_DTS_flags 11 with a header of 5 bytes: the PTS only.
    auto cut = PesHeader(0xC0, 10, pts, dts);
    cut[8] = 5;
    cut.resize(14);
    EXPECT_EQ(PesTimeStamps(cut.data(), 14), Stamps(NoTime, pts));
    // A padding stream has none, nor has a header longer than the bytes held.
    auto padding = both;
    // Stream id 0xBE has no optional header, so the bytes that still look like stamps must not be
    // read.
    padding[3] = 0xBE;
    EXPECT_EQ(PesTimeStamps(padding.data(), static_cast<std::int32_t>(padding.size())).second, NoTime);
    EXPECT_EQ(PesTimeStamps(both.data(), 12).second, NoTime);
}

// ---- Readers ----------------------------------------------------------------------------------------

TEST(BitReader, ReadsAcrossBytesAndThrowsAtTheEnd)
{
    // The bits are 1010 0101 0011 1100 1111 1111. Three bits give 101, the next nine 0 0101 0011 =
    // 0x053 across a byte border, and the last twelve 0xCFF.
    const std::uint8_t b[] = {0xA5, 0x3C, 0xFF};
    BitReader r(b, 3);
    EXPECT_EQ(r.ReadBits(3), 0x5u);
    EXPECT_EQ(r.ReadBits(9), 0x053u);
    EXPECT_EQ(r.ReadBits(0), 0u);
    EXPECT_EQ(r.ReadBits(12), 0xCFFu);
    // After the last bit the reader stands on the end with a full count of 8, as at the start of a
    // byte. Reading zero bits there is still allowed.
    EXPECT_EQ(r.current, r.end);
    EXPECT_EQ(r.bitsLeft, 8);
    EXPECT_EQ(r.ReadBits(0), 0u);
    EXPECT_THROW(r.ReadBits(1), InvalidBitIdxExc);

    const std::uint8_t wide[8] = {0x80, 0, 0, 1, 0xFF, 0xFF, 0xFF, 0xFF};
    BitReader w(wide, 8);
    EXPECT_THROW(w.ReadBits(33), InvalidBitIdxExc);
    BitReader x(wide, 8);
    EXPECT_EQ(x.ReadBits(32), 0x80000001u);
    // Only 24 bits are held, so a width that is legal in itself fails for want of data.
    BitReader y(wide, 3);
    EXPECT_THROW(y.ReadBits(32), InvalidBitIdxExc);
}

TEST(ExpGolomb, CodesOfTheStandard)
{
    struct Case {
        std::uint8_t byte;
        int kind;
        int value;
    };
    // 0x60 begins 011, which is code number 2: kind 0 returns 2, and kind 2 maps it to -1. Signed
    // values alternate, so code number 3 becomes 2 and 4 becomes -2. Kind 5 answers 0 for the same
    // bits.
    const Case cases[] = {{0x80, 0, 0}, {0x40, 0, 1}, {0x60, 0, 2}, {0x60, 2, -1}, {0x20, 0, 3}, {0x20, 2, 2},
                          {0x28, 0, 4}, {0x28, 2, -2}, {0x60, 5, 0}};
    for (const Case& c : cases) {
        const std::uint8_t b[2] = {c.byte, 0};
        BitReader r(b, 2);
        EXPECT_EQ(ReadExpGolomb(c.kind, r), c.value) << int(c.byte) << " kind " << c.kind;
    }
    const std::uint8_t zeros[9] = {0, 0, 0, 0, 0x80, 0, 0, 0, 0};  // 32 zeros: allowed
    BitReader r32(zeros, 9);
    // 32 zeros, the one and 32 zero bits give 2^32 - 1 + 0. The cast compares it unsigned, since
    // the same bits are -1 in a signed 32-bit value.
    EXPECT_EQ(static_cast<std::uint32_t>(ReadExpGolomb(0, r32)), 0xFFFFFFFFu);
    const std::uint8_t more[9] = {0, 0, 0, 0, 0x40, 0, 0, 0, 0};  // 33 zeros
    BitReader r33(more, 9);
    // The whole code would take 33 + 1 + 33 = 67 of the 72 bits held, so it is the limit on
    // leading zeros that throws and not the end of the buffer.
    EXPECT_THROW(ReadExpGolomb(0, r33), InvalidBitIdxExc);
}

TEST(EmulationPrevention, DropsTheThirdByteButNotAtTheEnd)
{
    // Both 3s follow two zeros and go. The second one also shows that counting zeros starts afresh
    // after a dropped byte.
    const std::uint8_t a[] = {0, 0, 3, 0, 0, 3, 1};
    EXPECT_EQ(RemoveEmulationPrevention(a, 7), (Bytes{0, 0, 0, 0, 1}));
    const std::uint8_t b[] = {0, 0, 3};
    EXPECT_EQ(RemoveEmulationPrevention(b, 3), (Bytes{0, 0, 3}));
}

TEST(StartCode, TheLastFourBytesNeverStartOne)
{
    const std::uint8_t six[] = {0, 0, 1, 0, 0, 0};
    EXPECT_EQ(FindStartCode(six, 0, 6), 0);
    EXPECT_EQ(FindStartCode(six, 1, 6), -1);
    // The same prefix at offset 0 was found with six bytes, but here it lies within the last four.
    const std::uint8_t four[] = {0, 0, 1, 0};
    EXPECT_EQ(FindStartCode(four, 0, 4), -1);
}

// The video-parser interface as the kept parsers answer it, reached through the interface
// alone: the start-code rule, stream kind 13 and false to each of the eleven queries.
TEST(VesParser, TheKeptParsersAnswerTheInterface)
{
    J2kParser j2k;
    JpegXsParser xs;
    const std::uint8_t six[] = {0, 0, 1, 0, 0, 0};
    // The casts give both elements one pointer type, which the braced list needs.
    for (const VesParser* parser : {static_cast<const VesParser*>(&j2k), static_cast<const VesParser*>(&xs)}) {
        SCOPED_TRACE(parser->parserType);
        EXPECT_EQ(parser->FindStartCode(six, 0, 6), 0);
        EXPECT_EQ(parser->FindStartCode(six, 1, 6), -1);
        EXPECT_EQ(parser->GetStreamKind(), 13);
        const bool answers[] = {parser->Query6(),  parser->Query7(),  parser->Query8(),  parser->Query9(),
                                parser->Query10(), parser->Query11(), parser->Query12(), parser->Query13(),
                                parser->Query14(), parser->Query15(), parser->Query16()};
        for (std::size_t i = 0; i < std::size(answers); ++i)
            EXPECT_FALSE(answers[i]) << "query " << i + 6;
    }
}

// A parser of its own kind may bring its own start-code rule; the interface reaches it.
TEST(VesParser, TheStartCodeSearchIsTheParsersOwn)
{
    struct FourByteCodes final : VesParser {
        FourByteCodes() : VesParser(9) {}
        std::int32_t Parse(ZqPidInfo*, const std::uint8_t*, std::int32_t, VideoStreamInfo&) override { return 14; }
        std::int32_t FillInfo(VideoStreamInfo&) override { return 0; }
        std::int32_t FindStartCode(const std::uint8_t* bytes, std::int32_t from, std::int32_t length) const noexcept override
        {
            // This rule accepts a code in the very last four bytes, unlike the shared one.
            for (std::int32_t b = from; b + 4 <= length; ++b)
                if (bytes[b] == 0 && bytes[b + 1] == 0 && bytes[b + 2] == 0 && bytes[b + 3] == 1)
                    return b;
            return -1;
        }
    } own;
    // The shared three-byte rule would answer 0 for this input. The answer 3, for 00 00 00 01 at
    // bytes 3 to 6, therefore shows that the call through the base reference reaches the override.
    const std::uint8_t bytes[] = {0, 0, 1, 0, 0, 0, 1, 9};
    const VesParser& parser = own;
    EXPECT_EQ(parser.FindStartCode(bytes, 0, 8), 3);
}

TEST(BytePtr, ThrowsAtTheEndWithItsText)
{
    const std::uint8_t b[] = {1, 2};
    BytePtr p(b, 2);
    EXPECT_EQ(p.Read16(), 0x0102u);
    try {
        p.ReadByte();
        FAIL() << "no exception";
    } catch (const BytePtr::OutOfRange& e) {
        EXPECT_STREQ(e.what(), "OutOfRange: BytePtr tried to read beyond its buffer.");
    }
    // The failed read leaves the position where it was, at the end.
    EXPECT_EQ(p.position, 2);
}

}  // namespace PacketAccessTestLocal
