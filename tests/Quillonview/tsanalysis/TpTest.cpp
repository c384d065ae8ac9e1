// The packet view: header fields, the adaptation field and its clamped length, the PCR.
#include "Quillonview/tsanalysis/Tp.h"

#include <gtest/gtest.h>

#include <vector>

namespace TpTestLocal {

namespace {

// One packet and what each getter must read from it. headerSize counts the 4-byte header, the
// length byte and the adaptation field, and stops at 188.
struct HeaderCase {
    const char* name;
    std::vector<std::uint8_t> head;
    std::uint16_t pid;
    bool tei;
    bool pusi;
    std::uint8_t scrambling;
    bool af;
    bool payload;
    std::uint8_t cc;
    std::size_t headerSize;
    bool discontinuity;
    bool pcr;
};

// Pads head with zeros to 188 bytes, so a byte that a case leaves out reads as 0. head may hold at
// most 188 bytes, since the copy has no bound of its own.
std::vector<std::uint8_t> Packet(const std::vector<std::uint8_t>& head)
{
    std::vector<std::uint8_t> p(188, 0x00);
    std::copy(head.begin(), head.end(), p.begin());
    return p;
}

} // namespace

TEST(Tp, HeaderFields)
{
    // The header size is 4 without an adaptation field, else 4 + 1 + length: length 7 gives 12 and
    // 0xB7 (183) gives 188, while 0xFF would give 260 and is held at 188. In allFlags the length
    // byte comes from the zero padding, hence 5.
    const HeaderCase cases[] = {
        {"plain", {0x47, 0x01, 0x00, 0x15}, 0x100, false, false, 0, false, true, 5, 4, false, false},
        {"allFlags", {0x47, 0xFF, 0xFF, 0xFF}, 0x1FFF, true, true, 3, true, true, 15, 5, false, false},
        {"pusiPid0", {0x47, 0x40, 0x00, 0x10}, 0, false, true, 0, false, true, 0, 4, false, false},
        {"emptyAdaptation", {0x47, 0x00, 0x20, 0x30, 0x00}, 0x20, false, false, 0, true, true, 0, 5, false, false},
        // An empty adaptation field has no flags byte: byte 5 is payload, not a discontinuity.
        {"emptyAdaptationThenPayload", {0x47, 0x00, 0x20, 0x30, 0x00, 0x80}, 0x20, false, false, 0, true, true, 0, 5, false, false},
        {"discontinuity", {0x47, 0x00, 0x20, 0x31, 0x01, 0x80}, 0x20, false, false, 0, true, true, 1, 6, true, false},
        {"pcr", {0x47, 0x00, 0x20, 0x32, 0x07, 0x10}, 0x20, false, false, 0, true, true, 2, 12, false, true},
        {"adaptationOnly", {0x47, 0x00, 0x20, 0x23, 0xB7, 0x00}, 0x20, false, false, 0, true, false, 3, 188, false, false},
        {"lengthBeyondPacketIsClamped", {0x47, 0x00, 0x20, 0x34, 0xFF, 0x00}, 0x20, false, false, 0, true, true, 4, 188, false, false},
        {"scrambledOddKey", {0x47, 0x00, 0x20, 0xD6}, 0x20, false, false, 3, false, true, 6, 4, false, false},
    };
    for (const HeaderCase& c : cases) {
        const std::vector<std::uint8_t> bytes = Packet(c.head);
        const Tp tp(bytes.data());
        EXPECT_TRUE(tp.HasValidSync()) << c.name;
        EXPECT_EQ(tp.GetPid(), c.pid) << c.name;
        EXPECT_EQ(tp.GetTei(), c.tei) << c.name;
        EXPECT_EQ(tp.GetPusi(), c.pusi) << c.name;
        EXPECT_EQ(tp.GetScrambling(), c.scrambling) << c.name;
        EXPECT_EQ(tp.HasAf(), c.af) << c.name;
        EXPECT_EQ(tp.HasPayload(), c.payload) << c.name;
        EXPECT_EQ(tp.GetCc(), c.cc) << c.name;
        EXPECT_EQ(tp.GetHeaderSize(), c.headerSize) << c.name;
        // A header of 188 leaves 0 payload bytes even where the payload bit is set, as in
        // lengthBeyondPacketIsClamped.
        EXPECT_EQ(tp.GetPayloadSize(), 188 - c.headerSize) << c.name;
        EXPECT_EQ(tp.GetDiscontinuity(), c.discontinuity) << c.name;
        EXPECT_EQ(tp.HasPcr(), c.pcr) << c.name;
    }
}

TEST(Tp, AdaptationFieldOverflow)
{
    // 183 is the last length that fits, 4 + 1 + 183 = 188, so the values sit on both sides of that
    // edge.
    for (const std::uint8_t length : {std::uint8_t{182}, std::uint8_t{183}, std::uint8_t{184}, std::uint8_t{255}}) {
        const std::vector<std::uint8_t> bytes = Packet({0x47, 0x00, 0x20, 0x30, length});
        const Tp tp(bytes.data());
        EXPECT_EQ(tp.HasAfOverflow(), length > 183) << int(length);
        EXPECT_LE(tp.GetHeaderSize(), 188u) << int(length);
    }
}

TEST(Tp, ProgramClockReference)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> field;
        std::uint64_t pcr;
    };
    // The base is the first four bytes and the top bit of the fifth, the extension the fifth's
    // lowest bit and the sixth byte. In typical, 0x12345678 shifted left by one plus the top bit
    // of 0x80 is 0x2468ACF1; its six reserved bits are 0 where the other cases set them, so the
    // result must not depend on them.
    const Case cases[] = {
        {"zero", {0x00, 0x00, 0x00, 0x00, 0x7E, 0x00}, 0},
        {"extensionOnly", {0x00, 0x00, 0x00, 0x00, 0x7F, 0x2B}, 299},
        {"baseOne", {0x00, 0x00, 0x00, 0x00, 0xFE, 0x00}, 300},
        // base = 2^33 - 1, extension 299: the largest PCR.
        {"largest", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x2B}, ((1ull << 33) - 1) * 300 + 299},
        {"typical", {0x12, 0x34, 0x56, 0x78, 0x80, 0x05}, (0x2468ACF1ull) * 300 + 5},
    };
    for (const Case& c : cases) {
        // Length 0xB7 and flags 0x10 put the PCR at bytes 6 to 11.
        std::vector<std::uint8_t> head = {0x47, 0x01, 0x00, 0x20, 0xB7, 0x10};
        head.insert(head.end(), c.field.begin(), c.field.end());
        const std::vector<std::uint8_t> bytes = Packet(head);
        const Tp tp(bytes.data());
        ASSERT_TRUE(tp.HasPcr()) << c.name;
        EXPECT_EQ(tp.GetPcr(), c.pcr) << c.name;
    }
}

}  // namespace TpTestLocal
