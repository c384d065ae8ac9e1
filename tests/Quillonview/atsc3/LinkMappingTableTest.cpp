/*
 * Builds link mapping tables byte by byte and checks what ParseLinkMappingTable makes of them. One
 * helper writes a single multicast entry and another joins such entries behind hand-written pipe
 * headers, so that each test can state the exact sizes and ids it expects. The tests cover the
 * entry sizes, the order of pipes and flows, and the refusal of tables that end before everything
 * they announce.
 */
#include "Quillonview/atsc3/LinkMappingTable.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

namespace LinkMappingTableTestLocal {

using namespace Atsc3;

namespace {

using Bytes = std::vector<std::uint8_t>;

// The fixed part is 13 bytes: two addresses, two ports and the flags. Ports are big-endian, so
// 0xC7 0x39 reads as 51001.
Bytes Multicast(std::uint8_t flags, std::uint8_t last)
{
    Bytes b = {10, 0, 0, 1, 239, 255, 10, last, 0x12, 0x34, 0xC7, 0x39, flags};
    // Optional bytes follow the flags in a fixed order, SID before context id, so flags 0xC0 give
    // 15 bytes.
    if (flags & 0x80)
        b.push_back(0x21);
    if (flags & 0x40)
        b.push_back(0x42);
    return b;
}

Bytes Join(std::initializer_list<Bytes> parts)
{
    Bytes all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

}  // namespace

TEST(LinkMappingTable, EntrySizesFollowTheirFlags)
{
    struct Case {
        std::uint8_t flags;
        std::int32_t bytes;
        std::uint8_t sid;
        std::uint8_t context;
    };
    for (const Case c : {Case{0x00, 13, 0, 0}, Case{0x80, 14, 0x21, 0}, Case{0x40, 14, 0, 0x42},
                         Case{0xC0, 15, 0x21, 0x42}}) {
        SCOPED_TRACE(int(c.flags));
        // The upper six bits of the first byte hold the pipe count minus one, so 0x00 announces
        // one pipe. 0x0C >> 2 is pipe id 3, and 0x01 announces one flow.
        const Bytes bytes = Join({{0x00, 0x0C, 0x01}, Multicast(c.flags, 1)});
        const LinkMappingTable table = ParseLinkMappingTable(bytes.data(), bytes.size());
        ASSERT_EQ(table.plps.size(), 1u);
        EXPECT_EQ(table.plps[0].plpId, 3);
        ASSERT_EQ(table.plps[0].multicasts.size(), 1u);
        const LmtMulticast& m = table.plps[0].multicasts[0];
        EXPECT_EQ(m.byteCount, c.bytes);
        // The pipe's id and flow count take two bytes of their own: 13 + 2 = 15 for an entry
        // without optional bytes.
        EXPECT_EQ(table.plps[0].byteCount, c.bytes + 2);
        EXPECT_EQ(m.sid, c.sid);
        EXPECT_EQ(m.contextId, c.context);
        EXPECT_EQ(m.sourceAddress, (std::array<std::uint8_t, 4>{10, 0, 0, 1}));
        EXPECT_EQ(m.destinationAddress, (std::array<std::uint8_t, 4>{239, 255, 10, 1}));
        EXPECT_EQ(m.sourcePort, 0x1234);
        EXPECT_EQ(m.destinationPort, 51001);
    }
}

TEST(LinkMappingTable, PipesInWireOrder)
{
    // Two pipes: the first with no flows (2 bytes), the second with two; trailing bytes ignored.
    const Bytes bytes = Join({{0x04, 0x04, 0x00, 0x08, 0x02}, Multicast(0xC0, 1), Multicast(0x00, 2), {0xFF, 0xFF}});
    const LinkMappingTable table = ParseLinkMappingTable(bytes.data(), bytes.size());
    ASSERT_EQ(table.plps.size(), 2u);
    EXPECT_EQ(table.plps[0].plpId, 1);
    // A pipe without flows still takes its two header bytes, and the next pipe starts right after
    // them.
    EXPECT_EQ(table.plps[0].byteCount, 2);
    EXPECT_TRUE(table.plps[0].multicasts.empty());
    EXPECT_EQ(table.plps[1].plpId, 2);
    ASSERT_EQ(table.plps[1].multicasts.size(), 2u);
    EXPECT_EQ(table.plps[1].multicasts[1].destinationAddress[3], 2);
}

TEST(LinkMappingTable, ShortTablesFail)
{
    // 0xFC >> 2 is 63, plus one makes 64, the most that six bits can announce.
    Bytes sixtyFour = {0xFC};  // 64 pipes announced
    for (int i = 0; i < 64; ++i)
        sixtyFour.insert(sixtyFour.end(), {static_cast<std::uint8_t>(i << 2), 0x00});
    EXPECT_EQ(ParseLinkMappingTable(sixtyFour.data(), sixtyFour.size()).plps.size(), 64u);
    // The SID is the last of the entry's 14 bytes, so dropping one byte leaves flags that promise
    // a SID the table no longer holds.
    Bytes sidMissing = Join({{0x00, 0x00, 0x01}, Multicast(0x80, 1)});
    sidMissing.pop_back();
    // The last case keeps 128 of 129 bytes, so the 64th pipe has an id but no flow count.
    const std::vector<Bytes> cases = {
        {},
        {0x04, 0x00, 0x00},                                     // two pipes announced, one held
        {0x00, 0x00, 0x01},                                     // one flow announced, none held
        {0x00, 0x00, 0xFF},                                     // 255 flows announced
        sidMissing,                                             // SID byte missing
        Bytes(sixtyFour.begin(), sixtyFour.end() - 1),
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(i);
        // Caught by hand rather than with EXPECT_THROW, so that the message can be compared too.
        try {
            ParseLinkMappingTable(cases[i].data(), cases[i].size());
            ADD_FAILURE() << "accepted";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "Invalid LMT bytestream");
        }
    }
}

}  // namespace LinkMappingTableTestLocal
