// The segment walker on joined init and media segments: which top-level boxes it keeps, in what
// order, what a bad size anywhere does, the timescale's precedence and the record's moves.

#include "Mp4Writer.h"

#include "Quillonview/mp4/Mp4Segment.h"

#include <gtest/gtest.h>

namespace Mp4SegmentTestLocal {

using namespace Mp4Test;

namespace {

std::pair<bool, Mp4Segment> Walk(const Bytes& bytes)
{
    return ParseMp4Segment(bytes.data(), static_cast<std::int32_t>(bytes.size()));
}

Bytes Init(std::uint32_t mediaTimescale = 48000)
{
    return InitWith(AudioTrak(Stsd({MhaEntry("mhm1", MhaP({11}))}), mediaTimescale));
}

}  // namespace

TEST(Mp4Segment, KeepsTheTopLevelBoxesOfAJoinedSegment)
{
    const Bytes media = Join({Styp(), Sidx(90000, {3000}), Fragment(1, 0, {{10, 3}}, {1, 2, 3}),
                              MakeBox("free", Bytes(4, 0)), Fragment(1, 10, {{10, 2}}, {4, 5})});
    const auto [ok, segment] = Walk(Join({Init(), media}));
    ASSERT_TRUE(ok);
    EXPECT_TRUE(segment.ftyp && segment.styp && segment.sidx && segment.moov);
    EXPECT_FALSE(segment.pdin.has_value());
    ASSERT_EQ(segment.moofs.size(), 2u);
    ASSERT_EQ(segment.mdats.size(), 2u);
    EXPECT_EQ(*segment.mdats[1].m_payload, (Bytes{4, 5}));
    // The positions the data offsets count from: each movie fragment, and the media segment
    // after the init segment.
    EXPECT_EQ(segment.moofs[0].m_segmentStart, static_cast<std::int64_t>(Init().size()));
    EXPECT_EQ(segment.moofs[0].m_offset, static_cast<std::int64_t>(Init().size() + Styp().size() + Sidx(90000, {3000}).size()));
    EXPECT_EQ(segment.mdats[0].m_offset, segment.moofs[0].m_offset + static_cast<std::int64_t>(segment.moofs[0].m_size) + 8);
    EXPECT_EQ(segment.GetSegmentIndex().m_references.at(0).subsegmentDuration, 3000u);
}

TEST(Mp4Segment, BadSizesAnywhereFailTheWholeCall)
{
    const Bytes good = Join({Init(), Styp(), Fragment(1, 0, {{10, 3}}, {1, 2, 3})});
    Bytes zeroInside = good;
    zeroInside[Init().size() + Styp().size() + 3] = 0;  // the moof's size byte
    zeroInside[Init().size() + Styp().size() + 2] = 0;
    zeroInside[Init().size() + Styp().size() + 1] = 0;
    zeroInside[Init().size() + Styp().size()] = 0;
    Bytes mdatTooLong = good;
    mdatTooLong[mdatTooLong.size() - 3 - 8 + 3] = 0x20;  // the last mdat claims 32 bytes
    struct Case {
        const char* what;
        Bytes bytes;
        bool ok;
    };
    const Case cases[] = {
        {"whole", good, true},
        {"starts with moov", Bytes(good.begin() + static_cast<std::ptrdiff_t>(Ftyp().size()), good.end()), false},
        {"starts with moof", Fragment(1, 0, {{10, 3}}, {1, 2, 3}), true},
        {"a zero size inside", zeroInside, false},
        {"an mdat past the end", mdatTooLong, false},
        {"three trailing zero bytes", Join({good, Bytes(3, 0)}), true},
        {"eight trailing zero bytes", Join({good, Bytes(8, 0)}), false},
        {"a nested box of size 0", Join({good, MakeBox("moof", Bytes{0, 0, 0, 0, 'm', 'f', 'h', 'd'})}), false},
    };
    for (const Case& c : cases) {
        const auto [ok, segment] = Walk(c.bytes);
        EXPECT_EQ(ok, c.ok) << c.what;
        if (!ok) {
            EXPECT_TRUE(segment.moofs.empty() && segment.mdats.empty() && !segment.moov) << c.what;
        }
    }
}

// A media data box of size 2 to 7 holds nothing: it adds no entry, the walk moves on by its size
// and the call succeeds.
TEST(Mp4Segment, AMediaDataBoxShorterThanItsHeaderIsSkipped)
{
    const Bytes good = Join({Init(), Styp(), Fragment(1, 0, {{10, 3}}, {1, 2, 3})});
    for (std::uint8_t size = 2; size <= 7; ++size) {
        SCOPED_TRACE(int(size));
        const auto [ok, segment] = Walk(Join({good, Bytes{0, 0, 0, size, 'm', 'd', 'a', 't', 0}}));
        EXPECT_TRUE(ok);
        ASSERT_EQ(segment.mdats.size(), 1u);
        EXPECT_EQ(*segment.mdats[0].m_payload, (Bytes{1, 2, 3}));
        EXPECT_EQ(segment.moofs.size(), 1u);
    }
    // The last media data box of the segment claims 4 of its 11 bytes: it gives no entry, and
    // the 7 bytes after it are too few for another box.
    Bytes mdatShort = good;
    mdatShort[mdatShort.size() - 3 - 8 + 3] = 4;
    const auto [ok, segment] = Walk(mdatShort);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(segment.mdats.empty());
    EXPECT_EQ(segment.moofs.size(), 1u);
}

TEST(Mp4Segment, TheTimescaleTakesTheIndexThenTheMediaThenTheMovie)
{
    EXPECT_EQ(Walk(Join({Init(48000), Sidx(90000, {1})})).second.GetTimescale(), 90000u);
    EXPECT_EQ(Walk(Init(48000)).second.GetTimescale(), 48000u);
    EXPECT_EQ(Walk(Init(0)).second.GetTimescale(), 1000u);
    EXPECT_EQ(Walk(Join({Styp(), Fragment(1, 0, {}, {})})).second.GetTimescale(), 10000000u);
}

TEST(Mp4Segment, MovesTakeTheBoxesAndLeaveTheSourceEmpty)
{
    auto [ok, segment] = Walk(Join({Init(), Fragment(1, 0, {{10, 3}}, {1, 2, 3})}));
    ASSERT_TRUE(ok);
    const auto payload = segment.mdats[0].m_payload;
    Mp4Segment moved(std::move(segment));
    EXPECT_TRUE(segment.moofs.empty() && segment.mdats.empty());
    EXPECT_EQ(moved.mdats.at(0).m_payload, payload);
    Mp4Segment other = Walk(Join({Styp(), Sidx(1000, {1})})).second;
    other = std::move(moved);
    EXPECT_TRUE(other.moov.has_value());
    EXPECT_FALSE(other.sidx.has_value());  // present only in the target before: now absent
    EXPECT_EQ(other.GetMediaData().at(0).m_payload, payload);  // copies share the payload
}

}  // namespace Mp4SegmentTestLocal
