/*
 * Assembles MP table messages from small byte builders and checks the parsed table, its assets and
 * their MPU timestamps. Uuid and TimestampDescriptor feed Asset, the assets go into a table body,
 * and Mpt wraps that body with the table and message headers, computing both lengths so that a
 * test can then corrupt one of them. ReadMpuTimestamps and FormatAssetId are also called directly.
 * The UUID text is compared with the output of a python3 process, so that test needs python3 on
 * the path.
 */
#include "Quillonview/atsc3/mmt/MpTable.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace MpTableTestLocal {

using namespace Atsc3;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes Cat(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Writes the low bytes of the value, most significant first, and drops anything above them:
// Be(0x0123, 2) gives 01 23. The count must not exceed 8, since a shift by 64 bits or more is
// undefined.
Bytes Be(std::uint64_t value, int bytes)
{
    Bytes b;
    for (int i = bytes - 1; i >= 0; --i)
        b.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
    return b;
}

// Identifier type 0, a four-byte scheme of 0, a four-byte length of 16 and the id itself, 25 bytes
// together.
Bytes Uuid(std::uint8_t fill)
{
    return Cat({{0x00}, Be(0, 4), Be(16, 4), Bytes(16, fill)});
}

// 0xFC leaves the default asset and clock relation flags clear, so no clock fields follow. Then
// come one location of type 0 with its packet_id and the descriptors behind a two-byte length. The
// type must point to at least four characters.
Bytes Asset(const Bytes& mapping, const char* type, std::uint16_t packetId, const Bytes& descriptors)
{
    return Cat({mapping, Bytes(type, type + 4), {0xFC}, {0x01, 0x00}, Be(packetId, 2), Be(descriptors.size(), 2),
                descriptors});
}

// The table length counts the mode byte as well as the body, hence the + 1. The mode is the low
// two bits of 0xFD, which is 1. The message id repeats the table id, and the table starts at
// offset 5 of the message.
Bytes Mpt(std::uint8_t tableId, const Bytes& afterMode)
{
    const Bytes table = Cat({{tableId, 0x07}, Be(afterMode.size() + 1, 2), {0xFD}, afterMode});
    return Cat({Be(tableId, 2), {0x01}, Be(table.size(), 2), table});
}

// Each entry is a four-byte MPU sequence number and an eight-byte time. The descriptor length is a
// single byte, so at most 21 entries of 12 bytes fit.
Bytes TimestampDescriptor(std::initializer_list<std::pair<std::uint32_t, std::uint64_t>> entries, int extra = 0)
{
    Bytes body;
    for (const auto& [seq, time] : entries)
        body = Cat({body, Be(seq, 4), Be(time, 8)});
    body.resize(body.size() + static_cast<std::size_t>(extra), 0);
    return Cat({Be(0x0001, 2), Be(body.size(), 1), body});
}

}  // namespace

TEST(MpTable, CompleteTableWithPackageAndAssets)
{
    const Bytes timestamps = TimestampDescriptor({{100, 0xE5C2B8E0'80000000ull}, {101, 0xE5C2B8E1'00000000ull}});
    // The package id has a one-byte length and the table descriptors a two-byte one; the 0x02
    // after them is the asset count.
    const Bytes body = Cat({{4, 'P', 'K', 'G', '1'}, Be(3, 2), {9, 9, 9}, {0x02},
                            Asset(Uuid(0x11), "hev1", 35, timestamps), Asset(Uuid(0x22), "mp4a", 36, {})});
    const Bytes message = Mpt(0x20, body);
    const MptMessage mpt(message.data(), message.size());
    const MpTable& t = mpt.table;
    EXPECT_EQ(mpt.GetMessageId(), 0x20u);
    EXPECT_EQ(t.tableId, 0x20);
    EXPECT_EQ(t.version, 7);
    EXPECT_EQ(t.mode, 1);
    EXPECT_EQ(t.packageId, "PKG1");
    EXPECT_EQ(t.tableDescriptors, (Bytes{9, 9, 9}));
    ASSERT_EQ(t.assets.size(), 2u);
    const MptAsset& video = t.assets[0];
    EXPECT_EQ(video.assetType, 0x68657631u);  // "hev1"
    EXPECT_EQ(video.identifier.assetId, Bytes(16, 0x11));
    ASSERT_EQ(video.locations.size(), 1u);
    EXPECT_EQ(video.locations[0].packetId, 35);
    // One descriptor of length 24: two timestamps in order.
    EXPECT_EQ(video.mpuTimestamps,
              (std::vector<MpuTimestamp>{{100, 0xE5C2B8E0'80000000ull}, {101, 0xE5C2B8E1'00000000ull}}));
    EXPECT_TRUE(t.assets[1].mpuTimestamps.empty());
    EXPECT_TRUE(t.assets[1].descriptors.empty());
}

TEST(MpTable, SubsetTablesCarryNoPackage)
{
    struct Case {
        std::uint8_t tableId;
        bool package;
    };
    for (const Case c : {Case{0x11, true}, Case{0x12, false}, Case{0x1F, false}, Case{0x20, true}}) {
        SCOPED_TRACE(int(c.tableId));
        const Bytes assets = Cat({{0x01}, Asset(Uuid(0x33), "mp4a", 36, {})});
        // Tables 0x11 and 0x20 start with the package id and table descriptors, while 0x12 and
        // 0x1F go straight to the asset count. Reading a package from those would take the count
        // for the length of an id.
        const Bytes body = c.package ? Cat({{2, 'A', 'B'}, Be(0, 2), assets}) : assets;
        const Bytes message = Mpt(c.tableId, body);
        const MptMessage mpt(message.data(), message.size());
        EXPECT_EQ(mpt.table.packageId, c.package ? "AB" : "");
        ASSERT_EQ(mpt.table.assets.size(), 1u);
        EXPECT_EQ(mpt.table.assets[0].locations[0].packetId, 36);
    }
}

TEST(MpTable, ClockRelationAndIdentifierTypes)
{
    // Two URLs, each behind its own two-byte length.
    const Bytes urls = Cat({{0x01}, Be(2, 2), Be(1, 2), {'a'}, Be(2, 2), {'b', 'c'}});
    const Bytes regex = Cat({{0x02}, Be(3, 2), {'x', '.', '*'}});
    const Bytes priv = Cat({{0x7E}, Be(1, 2), {0x42}});
    // Written out by hand because Asset leaves the flags clear. 0xFF sets them, so a clock
    // relation id (5), a byte with the timescale flag and a four-byte timescale follow. The asset
    // then has no locations and no descriptors.
    const Bytes clocked = Cat({Uuid(0x44), Bytes{'a', 'c', '-', '4'}, {0xFF}, {0x05, 0xFF}, Be(90000, 4), {0x00},
                               Be(0, 2)});
    // The assets follow one another without padding, so a mapping that took one byte too many or
    // too few would spoil the next asset.
    const Bytes body = Cat({{0x04}, Asset(urls, "stpp", 1, {}), Asset(regex, "stpp", 2, {}),
                            Asset(priv, "stpp", 3, {}), clocked});
    const Bytes message = Mpt(0x12, body);
    const MptMessage mpt(message.data(), message.size());
    const auto& a = mpt.table.assets;
    ASSERT_EQ(a.size(), 4u);
    EXPECT_EQ(a[0].identifier.urls, (std::vector<std::string>{"a", "bc"}));
    EXPECT_EQ(a[1].identifier.bytes, (Bytes{'x', '.', '*'}));
    EXPECT_EQ(a[2].identifier.identifierType, 0x7E);
    EXPECT_EQ(a[2].identifier.bytes, (Bytes{0x42}));
    EXPECT_TRUE(a[3].defaultAssetFlag);
    EXPECT_TRUE(a[3].clockRelationFlag);
    EXPECT_EQ(a[3].clockRelationId, 5);
    EXPECT_TRUE(a[3].timescaleFlag);
    EXPECT_EQ(a[3].timescale, 90000u);
    EXPECT_TRUE(a[3].locations.empty());
}

TEST(MpTable, InvalidLengths)
{
    struct Case {
        const char* name;
        Bytes bytes;
    };
    const Bytes good = Mpt(0x12, Cat({{0x01}, Asset(Uuid(0x55), "hev1", 35, {})}));
    Bytes zero = good;
    // Bytes 3 and 4 are the message length, after the two-byte id and the version.
    zero[3] = zero[4] = 0;
    Bytes longer = good;
    // The table is 42 bytes, so the length becomes 43, one more than the data holds, without a
    // carry into byte 3.
    longer[4] = static_cast<std::uint8_t>(longer[4] + 1);
    for (const Case& c : {Case{"length 0", zero}, Case{"length beyond the data", longer}}) {
        SCOPED_TRACE(c.name);
        try {
            MptMessage mpt(c.bytes.data(), c.bytes.size());
            FAIL() << "no error";
        } catch (const std::logic_error& e) {
            EXPECT_STREQ(e.what(), "Invalid bytestream");
        }
    }
    // An asset id longer than the message.
    Bytes lying = good;
    // Index 16 comes after 5 bytes of message header, 5 of table header and mode, the asset count,
    // the identifier type and the four-byte scheme. The length turns from 16 into 0x7F000010.
    lying[7 + 5 + 4] = 0x7F;  // asset_id_length's top byte
    EXPECT_THROW(MptMessage(lying.data(), lying.size()), OutOfBoundsException);
}

TEST(MpTable, DescriptorWalk)
{
    struct Case {
        const char* name;
        Bytes descriptors;
        std::vector<MpuTimestamp> expected;
        bool throws;
    };
    // The width of the length field depends on the tag: one byte for 0x0010, two for 0x4000 and
    // four for 0x7000. The walk has to know this even for descriptors it skips.
    const Bytes other8 = Cat({Be(0x0010, 2), {2}, {0xAA, 0xBB}});
    const Bytes other16 = Cat({Be(0x4000, 2), Be(1, 2), {0xCC}});
    const Bytes other32 = Cat({Be(0x7000, 2), Be(1, 4), {0xDD}});
    // In the second case length 14 covers one 12-byte entry and two more bytes. These are read as
    // tag 0x0010, whose length 0 lies just past the 14, and the walk ends cleanly. Skipping all 14
    // would leave a lone byte, which is a cut tag.
    const Case cases[] = {
        {"timestamps between other descriptors",
         Cat({other8, TimestampDescriptor({{7, 0x100000000ull}}), other16, other32}), {{7, 0x100000000ull}}, false},
        {"a remainder below 12 bytes is read as the next tag",
         Cat({Be(0x0001, 2), {14}, Be(7, 4), Be(1, 8), Be(0x0010, 2), {0}}),
         {{7, 1}}, false},
        {"a body beyond the descriptors", Cat({Be(0x0010, 2), {5}, {1, 2}}), {}, true},
        {"a cut tag", Bytes{0x00}, {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.throws) {
            EXPECT_THROW(ReadMpuTimestamps(c.descriptors.data(), c.descriptors.size()), OutOfBoundsException);
        } else {
            EXPECT_EQ(ReadMpuTimestamps(c.descriptors.data(), c.descriptors.size()), c.expected);
        }
    }
}

// The text forms are checked against Python's uuid module for 16-byte identifiers.
TEST(FormatAssetId, MatchesPythonUuid)
{
    const std::vector<Bytes> ids = {
        {0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF},
        Bytes(16, 0x11),
        {0xFF, 0x0F, 0xF0, 0x01, 0x80, 0x7F, 0x10, 0x01, 0xA5, 0x5A, 0xC3, 0x3C, 0x00, 0x01, 0x02, 0x03},
    };
    // The \n becomes a real line break in the script, which Python needs because a for statement
    // cannot follow a semicolon. One process prints a line per argument, in the order of the ids.
    std::string command = "python3 -c \"import uuid,sys\nfor a in sys.argv[1:]: print(uuid.UUID(bytes=bytes.fromhex(a)))\"";
    for (const Bytes& id : ids) {
        command += ' ';
        for (const std::uint8_t b : id) {
            char hex[3];
            std::snprintf(hex, sizeof hex, "%02x", b);
            command += hex;
        }
    }
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[128];
    std::vector<std::string> expected;
    while (std::fgets(line, sizeof line, pipe)) {
        std::string text(line);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
            text.pop_back();
        expected.push_back(text);
    }
    // A missing or failing python3 gives a nonzero status, so the test stops here instead of
    // comparing incomplete output.
    ASSERT_EQ(pclose(pipe), 0);
    ASSERT_EQ(expected.size(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        IdentifierMapping mapping;
        mapping.assetId = ids[i];
        const std::u16string text = FormatAssetId(mapping);
        EXPECT_EQ(std::string(text.begin(), text.end()), expected[i]);
    }
    // A fixed text backs up the comparison, independent of what the process printed.
    EXPECT_EQ(expected[0], "00112233-4455-6677-8899-aabbccddeeff");
}

TEST(FormatAssetId, OtherLengthsSchemesAndMappings)
{
    struct Case {
        const char* name;
        std::uint8_t type;
        std::uint32_t scheme;
        Bytes id;
        std::u16string text;
    };
    Bytes longId(40);
    for (std::size_t i = 0; i < longId.size(); ++i)
        longId[i] = static_cast<std::uint8_t>(i);
    std::u16string longText = u"00010203-0405-0607-0809-0a0b0c0d0e0f";
    // Bytes past the sixteenth are appended as plain hex pairs without dashes, so 40 bytes give 36
    // + 48 = 84 characters.
    for (std::size_t i = 16; i < longId.size(); ++i) {
        const char16_t digits[] = u"0123456789abcdef";
        longText += digits[i >> 4];
        longText += digits[i & 15];
    }
    // A dash appears only when another byte follows it, as in abcdef01-23. URI bytes widen one to
    // one, so 0xE9 becomes U+00E9 and is not decoded as UTF-8. Scheme 2 and mappings other than
    // type 0 give an empty text.
    const Case cases[] = {
        {"short UUID", 0, 0, {0xAB, 0xCD, 0xEF, 0x01, 0x23}, u"abcdef01-23"},
        {"empty UUID", 0, 0, {}, u""},
        {"40 bytes grow the text", 0, 0, longId, longText},
        {"URI", 0, 1, {'u', 'r', 'n', ':', 0xE9}, u"urn:\u00e9"},
        {"scheme 2", 0, 2, {1, 2, 3}, u""},
        {"URL mapping", 1, 0, {}, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IdentifierMapping mapping;
        mapping.identifierType = c.type;
        mapping.assetIdScheme = c.scheme;
        mapping.assetId = c.id;
        EXPECT_EQ(FormatAssetId(mapping), c.text);
    }
}

}  // namespace MpTableTestLocal
