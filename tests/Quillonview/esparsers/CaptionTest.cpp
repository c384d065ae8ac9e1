// Line-21 caption channel detection: the control-code tracker and cc_data() reading.

#include "EsTestSupport.h"

#include "Quillonview/esparsers/CaptionData.h"
#include "Quillonview/esparsers/EsResult.h"

#include <gtest/gtest.h>

namespace CaptionTestLocal {

namespace {

using EsTest::BitWriter;

// The only instant the replaced clock reports, so a ccLastSeen stamp can be compared exactly.
constexpr std::int64_t kNow = 1'700'000'000;
std::int64_t FixedNow()
{
    return kNow;
}

// One caption pair. type goes into two bits, so 0 to 3: the tests use 0 for field 1, 1 for field 2
// and 2 for CEA-708. d1 and d2 are raw bytes with the parity bit included, so 0x14 is written as
// 0x94.
struct Triplet {
    int type;
    std::uint8_t d1, d2;
};

// cc_data() with the given triplets (user_data_type_code, process flag as given).
std::vector<std::uint8_t> CcData(const std::vector<Triplet>& triplets, int typeCode = 3, int process = 1)
{
    BitWriter w;
    w.Put(static_cast<std::uint64_t>(typeCode), 8).Put(1, 1).Put(static_cast<std::uint64_t>(process), 1).Put(1, 1);
    // The count has five bits, so at most 31 triplets fit. Header and triplets are three bytes
    // each: one type 0 triplet 0x94 0x20 gives 03 E1 FF, FC 94 20, then the closing FF.
    w.Put(triplets.size(), 5).Put(0xFF, 8);
    for (const Triplet& t : triplets) {
        w.Put(0x1F, 5).Put(1, 1).Put(static_cast<std::uint64_t>(t.type), 2).Put(t.d1, 8).Put(t.d2, 8);
    }
    w.Put(0xFF, 8);
    return w.Done();
}

// Trackers and record live as long as the Reader, so a second Read continues from the state the
// first one left. Each block below takes a new Reader to start clean.
struct Reader {
    CaptionChannelTracker trackers[2];
    VideoEsInfo info;
    Reader() { trackers[1].m_fieldIndex = 1; }
    std::int32_t Read(const std::vector<std::uint8_t>& bytes)
    {
        BitReader r(bytes.data(), bytes.size());
        return ReadCcData(trackers, r, info);
    }
};

}  // namespace

TEST(CaptionTracker, ControlCodesSelectChannels)
{
    struct Case {
        const char* name;
        int field;
        std::vector<std::pair<std::uint8_t, std::uint8_t>> pairs;
        int channel;
    };
    const Case cases[] = {
        {"erase displayed memory selects nothing", 0, {{0x94, 0x2C}}, -1},
        {"resume caption loading selects CC1", 0, {{0x94, 0x20}}, 0},
        {"0x1C 0x20 selects the second channel", 0, {{0x1C, 0x20}}, 1},
        {"the same pair on field 2 is not for that field", 1, {{0x1C, 0x20}}, -1},
        {"text restart on field 2", 1, {{0x15, 0x2A}}, 2},
        {"a first byte of even parity selects nothing", 0, {{0x14, 0x20}}, -1},
        {"roll-up on the second channel of field 2", 1, {{0x9D, 0x25}}, 1},
        {"a repetition is ignored, the third copy taken", 0, {{0x94, 0x20}, {0x1C, 0x20}, {0x1C, 0x20}, {0x94, 0x20}}, 0},
    };
    for (const Case& c : cases) {
        CaptionChannelTracker t;
        // The field must be set before the first Update, because the same bytes give different
        // results: 0x1C 0x20 selects channel 1 on field 0 and nothing on field 1.
        t.m_fieldIndex = c.field;
        for (const auto& [b1, b2] : c.pairs) {
            t.Update(b1, b2);
        }
        EXPECT_EQ(t.m_channel, c.channel) << c.name;
    }
    // Repetition: the second copy clears the last pair, so a third is taken again.
    CaptionChannelTracker t;
    t.Update(0x94, 0x20);
    EXPECT_EQ(t.m_lastPair[0], 0x94);
    t.Update(0x94, 0x20);
    EXPECT_EQ(t.m_lastPair[0], 0);
    // 0x94 0x20 never selects 3, so finding 0 afterwards proves that the third copy was acted on
    // and is not a leftover of the first.
    t.m_channel = 3;
    t.Update(0x94, 0x20);
    EXPECT_EQ(t.m_channel, 0);
}

// Only EXPECT checks are used here: an ASSERT would return early and leave FixedNow installed for
// later tests.
TEST(CaptionData, ChannelsStampedIntoTheRecord)
{
    const EsWallClock previous = SetEsWallClock(&FixedNow);
    {
        Reader r;
        // A two-bit triplet type cannot produce 7, so the value survives only if nothing writes
        // ccType.
        r.info.ccType = 7;
        EXPECT_EQ(r.Read(CcData({})), 0);
        EXPECT_TRUE(r.info.flags & VideoEsInfo::kCaptions);
        EXPECT_EQ(r.info.ccType, 7u) << "no triplet leaves the type";
    }
    {
        Reader r;
        EXPECT_EQ(r.Read(CcData({{0, 0x94, 0x20}, {0, 0x80, 0x80}, {1, 0x15, 0x2A}, {1, 0xC1, 0xC2}})), 0);
        EXPECT_EQ(r.info.ccPresent[0], 1);
        EXPECT_EQ(r.info.ccLastSeen[0], kNow);
        EXPECT_EQ(r.info.ccPresent[2] + r.info.ccPresent[3], 0) << "text channels are not recorded";
        EXPECT_EQ(r.info.ccType, 1u);
    }
    {
        Reader r;
        // The record index is twice the field index plus the channel: 2 * 1 + 1 = 3.
        EXPECT_EQ(r.Read(CcData({{1, 0x9D, 0x20}, {1, 0x80, 0x80}, {2, 0x01, 0x02}})), 0);
        EXPECT_EQ(r.info.ccPresent[3], 1) << "field 2 second channel is CC4";
        EXPECT_EQ(r.info.ccType, 2u) << "a CEA-708 pair last";
    }
    {
        Reader r;
        EXPECT_EQ(r.Read(CcData({{0, 0x94, 0x20}}, 6)), EsResult::kNotFound);
        EXPECT_FALSE(r.info.flags & VideoEsInfo::kCaptions);
        EXPECT_EQ(r.Read(CcData({{0, 0x94, 0x20}}, 3, 0)), EsResult::kNotFound);
    }
    {
        // Data that ends inside the triplets still sets the bit.
        Reader r;
        std::vector<std::uint8_t> cut = CcData({{0, 0x94, 0x20}, {0, 0x80, 0x80}});
        // Keeps the three header bytes and FC 94, so the first triplet lacks its second data byte.
        cut.resize(5);
        EXPECT_EQ(r.Read(cut), 0);
        EXPECT_TRUE(r.info.flags & VideoEsInfo::kCaptions);
        EXPECT_EQ(r.info.ccType, 2u);
    }
    SetEsWallClock(previous);
}

}  // namespace CaptionTestLocal
