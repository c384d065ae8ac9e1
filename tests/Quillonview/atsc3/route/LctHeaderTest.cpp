// The LCT header reader: the one accepted form, the order in which wrong flags are reported, the
// header length with and without extensions, and data that ends early.

#include "Quillonview/atsc3/route/LctHeader.h"
#include "Quillonview/atsc3/route/LctPacketBuilder.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>

namespace LctHeaderTestLocal {

using Atsc3::LctHeader;
using Atsc3::ParseLctHeader;
using RouteTest::LctFields;
using RouteTest::MakeLctPacket;

// The TSI has four different bytes, so a wrong byte order shows at once, and the TOI has its top
// bit set, so a signed read shows too.
TEST(LctHeader, ReadsTheFieldsAndStopsAfterTheHeader)
{
    LctFields f;
    f.tsi = 0x01020304;
    f.toi = 0x80000001;
    f.close = true;
    // The value after the TOI is the start offset. It belongs to the payload side, so the parser
    // must leave it unread.
    const auto packet = MakeLctPacket(f, 0x00001000, {0xAA});
    ByteReader reader(packet.data(), packet.size());
    const LctHeader h = ParseLctHeader(reader);
    EXPECT_EQ(h.version, 1);
    EXPECT_EQ(h.protocolSpecificIndication, 2);
    EXPECT_EQ(h.tsi, 0x01020304u);
    EXPECT_EQ(h.toi, 0x80000001u);
    // The builder turns byte 1 from 0xA0 into 0xA1. The lowest bit closes the object and the bit
    // above it closes the session, so the two flags must not be swapped.
    EXPECT_EQ(h.closeObjectFlag, 1);
    EXPECT_EQ(h.closeSessionFlag, 0);
    EXPECT_EQ(h.headerLength, 4);
    // The length counts 32-bit words: 4 words are 16 bytes, made of flags, CCI, TSI and TOI at
    // four bytes each.
    EXPECT_EQ(reader.Position(), 16u);
    EXPECT_EQ(reader.ReadUInt32(), 0x1000u);
}

// One malformed header and the exact exception text expected for it. The length is set apart from
// the flag bytes, so a row can break either one.
struct RejectedCase {
    std::uint8_t byte0;
    std::uint8_t byte1;
    std::uint8_t words;
    const char* message;
};

TEST(LctHeader, RejectsEveryOtherFormWithTheFirstFailingField)
{
    // Byte 0 holds version (4 bits), C (2) and PSI (2); byte 1 starts with S (1), O (2) and H (1).
    // For example 0x16 is 0001 01 10, which gives version 1, C 1 and PSI 2, so C is the first
    // failing field. 0xC0 is 1 10 0, which gives S 1, O 2 and H 0. Rows that break one field pin
    // its message, and the 0x2F row pins the order.
    const RejectedCase cases[] = {
        {0x22, 0xA0, 4, "Invalid LCT version: 2"},
        {0x2F, 0x00, 4, "Invalid LCT version: 2"},  // whatever the other flags say
        {0x16, 0xA0, 4, "Invalid LCT congestion control flag: 1"},
        {0x10, 0xA0, 4, "Invalid LCT protocol specific indication: 0"},  // a repair packet
        {0x12, 0x20, 4, "Invalid LCT tsi flag: 0"},
        {0x12, 0xC0, 4, "Invalid LCT toi flag: 2"},
        {0x12, 0xB0, 4, "Invalid LCT half word flag: 1"},
        {0x12, 0xA0, 3, "Invalid LCT header length: 3"},
        {0x12, 0xA0, 0, "Invalid LCT header length: 0"},
    };
    for (const RejectedCase& c : cases) {
        LctFields f;
        f.byte0 = c.byte0;
        f.byte1 = c.byte1;
        f.headerWords = c.words;
        // The zero payload makes the packet 52 bytes long, so running out of data cannot hide the
        // header error under test.
        const auto packet = MakeLctPacket(f, 0, std::vector<std::uint8_t>(32, 0));
        ByteReader reader(packet.data(), packet.size());
        try {
            ParseLctHeader(reader);
            // Reached when the parser accepts the header. An exception of another type is not
            // caught here, and GoogleTest reports it as a failure.
            ADD_FAILURE() << c.message;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
            // A rejected header consumes nothing, so the caller can still read the same bytes from
            // the start.
            EXPECT_EQ(reader.Position(), 0u) << c.message;
        }
    }
}

TEST(LctHeader, ExtensionsAreSkippedByTheHeaderLength)
{
    // One 8-byte extension (HET below 128, HEL 2).
    LctFields variable;
    // 16 fixed bytes and 8 extension bytes make 24, which is 6 words. The builder does not work
    // this out.
    variable.headerWords = 6;
    variable.extensions = {0x40, 0x02, 1, 2, 3, 4, 5, 6};
    // A fixed 4-byte extension (HET 128 or more).
    LctFields fixed;
    fixed.headerWords = 5;
    fixed.extensions = {0xC0, 9, 9, 9};
    // Two extensions: only the first is measured, the length still places the offset.
    LctFields two;
    two.headerWords = 7;
    two.extensions = {0xC0, 9, 9, 9, 0x40, 0x02, 1, 2, 3, 4, 5, 6};
    for (const LctFields& f : {variable, fixed, two}) {
        const auto packet = MakeLctPacket(f, 0xCAFEBABE, {});
        ByteReader reader(packet.data(), packet.size());
        ParseLctHeader(reader);
        // The position follows from the header length alone, and the read after it proves that the
        // start offset comes next.
        EXPECT_EQ(reader.Position(), 4u * f.headerWords);
        EXPECT_EQ(reader.ReadUInt32(), 0xCAFEBABEu);
    }
}

TEST(LctHeader, DataThatEndsInsideTheHeaderThrowsOutOfBounds)
{
    // The whole packet has 20 bytes: 16 of header and 4 of start offset. Its flags are valid, so
    // the cut is the one reason to fail; size 15 loses just the last byte of the TOI.
    const auto whole = MakeLctPacket(LctFields{}, 0, {});
    for (std::size_t size : {0u, 1u, 3u, 15u}) {
        ByteReader reader(whole.data(), size);
        EXPECT_THROW(ParseLctHeader(reader), OutOfBoundsException) << size;
    }
    // A header length beyond the datagram.
    LctFields longer;
    // 20 words claim 80 bytes, while the packet has 16 + 4 + 3 = 23.
    longer.headerWords = 20;
    const auto packet = MakeLctPacket(longer, 0, {1, 2, 3});
    ByteReader reader(packet.data(), packet.size());
    EXPECT_THROW(ParseLctHeader(reader), OutOfBoundsException);
    EXPECT_EQ(reader.Position(), 0u);
    // An extension whose HEL runs past the end.
    LctFields cut;
    cut.headerWords = 5;
    // The length byte 0xFF claims 255 words, or 1020 bytes, inside a header with 4 bytes of
    // extensions.
    cut.extensions = {0x40, 0xFF, 0, 0};
    const auto cutPacket = MakeLctPacket(cut, 0, {});
    // The data now ends exactly where the 20-byte header ends. The header length therefore fits,
    // and the fault lies in the extension, which is why the exception type differs from the cases
    // above.
    ByteReader cutReader(cutPacket.data(), cutPacket.size() - 4);  // without the start offset
    EXPECT_THROW(ParseLctHeader(cutReader), std::invalid_argument);  // longer than the header
}

TEST(LctHeader, TransferLengthFromItsExtensions)
{
    // The words must be 4 plus a quarter of the extension bytes, or the header would end in the
    // wrong place.
    struct Case {
        std::uint8_t words;
        std::vector<std::uint8_t> extensions;
        std::optional<std::uint64_t> length;
    };
    // Both 48-bit forms hold the length in the six bytes after type and length: in the EXT_FTI row
    // 0, 0, 0, 0, 0x10, 0 gives 0x1000. In the last row the reader must step over a fixed 4-byte
    // extension before it finds the length.
    const Case cases[] = {
        {4, {}, std::nullopt},
        {6, {67, 2, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06}, 0x010203040506ull},  // EXT_TOL, 48 bits
        {5, {194, 0x01, 0x02, 0x03}, 0x010203u},                              // EXT_TOL, 24 bits
        {8, {64, 4, 0, 0, 0, 0, 0x10, 0, 1, 2, 3, 4, 5, 6, 7, 8}, 0x1000u},   // EXT_FTI
        {7, {192, 0, 0, 0, 67, 2, 0, 0, 0, 0, 0, 9}, 9u},                     // after another one
    };
    for (const Case& c : cases) {
        LctFields f;
        f.headerWords = c.words;
        f.extensions = c.extensions;
        const auto packet = MakeLctPacket(f, 0, {});
        ByteReader reader(packet.data(), packet.size());
        EXPECT_EQ(ParseLctHeader(reader).transferLength, c.length);
        EXPECT_EQ(reader.Position(), 4u * c.words);
    }
    LctFields zero;
    // The five words match the four extension bytes, and type 10 is below 128, so its second byte
    // is a length. Zero there would never move the reader on, and the parser must throw instead of
    // looping.
    zero.headerWords = 5;
    zero.extensions = {10, 0, 0, 0};  // HEL 0 never ends
    const auto packet = MakeLctPacket(zero, 0, {});
    ByteReader reader(packet.data(), packet.size());
    EXPECT_THROW(ParseLctHeader(reader), std::invalid_argument);
}

}  // namespace LctHeaderTestLocal
