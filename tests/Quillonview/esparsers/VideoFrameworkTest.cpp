// The video parser framework: start-code scanning, the Parse protocol, the factories, and the
// video record's merge, equality and aspect-ratio arithmetic.

#include "EsTestSupport.h"

#include "Quillonview/esparsers/AudioBsParser.h"
#include "Quillonview/esparsers/VideoBsParser.h"
#include "tests/SelfAssign.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace VideoFrameworkTestLocal {

namespace {

// Far from the 10'000 used as a holder's clock, so a result computed on the wrong clock cannot
// pass by chance.
constexpr std::int64_t kNow = 1'800'000'000;
std::int64_t FixedNow()
{
    return kNow;
}

// Installs FixedNow for one scope and puts the previous clock back in the destructor, so the
// process-wide setting is restored even when an ASSERT leaves the test early.
class FixedClock {
public:
    FixedClock() : m_previous(SetEsWallClock(&FixedNow)) {}
    ~FixedClock() { SetEsWallClock(m_previous); }

private:
    EsWallClock m_previous;
};

// Records the offset and code of every unit the scan visits, and the unit ends.
class Scanner : public Ves::VideoBsParser {
public:
    // The kind only satisfies the base class; ParseFrame below replaces the real parsing.
    Scanner() : VideoBsParser(9) {}
    std::vector<std::pair<long, int>> units;
    std::vector<long> ends;
    std::int32_t firstResult = 0;

protected:
    // Parse calls this once the buffer is accepted. A failed first search is handed back as it is,
    // so Parse's result shows the scan's own outcome.
    std::int32_t ParseFrame() override
    {
        firstResult = FindFirstStartCode();
        if (firstResult != 0) {
            return firstResult;
        }
        // The first search has already placed the unit pointers, so the unit is recorded before
        // moving on. Offsets from m_data, unlike pointers, can be compared with the table.
        do {
            units.emplace_back(static_cast<long>(m_unitStart - m_data), m_code);
            ends.push_back(static_cast<long>(m_unitEnd - m_data));
        } while (FindNextStartCode() == 0);
        return 0;
    }
};

}  // namespace

TEST(StartCodes, PrefixesFoundAndUnitEnds)
{
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::vector<std::pair<long, int>> units;
        std::vector<long> ends;
    };
    // A unit starts at the first zero of its prefix and ends where the next one starts, or at the
    // end of the buffer. In the second row the prefix at offset 3 overlaps the first unit's code
    // byte, so it is passed over and the unit runs to 8. In the last row the prefix counts from
    // offset 5, which leaves the zero at offset 4 to the first unit.
    const Case cases[] = {
        {"two prefixes four bytes apart", {0, 0, 1, 0xB3, 0, 0, 1, 0xB5, 9}, {{0, 0xB3}, {4, 0xB5}}, {4, 9}},
        {"a prefix one to three bytes after the current one is skipped", {0, 0, 1, 0, 0, 1, 0xB5, 9}, {{0, 0}}, {8}},
        {"a prefix in the last three bytes is not found", {7, 0, 0, 1, 0xB3, 7, 0, 0, 1}, {{1, 0xB3}}, {9}},
        {"a four-byte start code leaves its zero in the unit before", {0, 0, 1, 0x09, 0, 0, 0, 1, 0x67, 5},
         {{0, 0x09}, {5, 0x67}}, {5, 10}},
    };
    for (const Case& c : cases) {
        // The lists only grow, so each case needs its own scanner.
        Scanner s;
        VideoEsInfo out;
        EXPECT_EQ(s.Parse(c.bytes.data(), static_cast<std::int32_t>(c.bytes.size()), &out), 0) << c.name;
        EXPECT_EQ(s.units, c.units) << c.name;
        EXPECT_EQ(s.ends, c.ends) << c.name;
    }
    const std::vector<std::uint8_t> none = {1, 2, 3, 4, 5, 6};
    Scanner s;
    VideoEsInfo out;
    EXPECT_EQ(s.Parse(none.data(), 6, &out), EsResult::kNotFound);
    // A bare prefix has no room for a code byte. Such a short buffer is refused as kInvalidBuffer,
    // while kInvalidSize is for sizes of zero or less.
    const std::uint8_t three[] = {0, 0, 1};
    EXPECT_EQ(s.Parse(three, 3, &out), EsResult::kInvalidBuffer);
}

TEST(VideoParse, BadArgumentsLeaveTheRecord)
{
    auto parser = Ves::MakeVideoParser(10);
    VideoEsInfo out;
    // The values set beforehand would reveal any write by a failing call.
    out.flags = VideoEsInfo::kSize;
    out.width = 99;
    const std::uint8_t bytes[8] = {};
    EXPECT_EQ(parser->Parse(nullptr, 8, &out), EsResult::kInvalidBuffer);
    EXPECT_EQ(parser->Parse(bytes, 0, &out), EsResult::kInvalidSize);
    EXPECT_EQ(parser->Parse(bytes, -5, &out), EsResult::kInvalidSize);
    // Eight zero bytes pass the argument checks but hold no start code, so this failure comes from
    // the scan, and it too must leave the record alone.
    EXPECT_EQ(parser->Parse(bytes, 8, &out), EsResult::kNotFound);
    EXPECT_EQ(out.width, 99);
    EXPECT_EQ(out.flags, VideoEsInfo::kSize);
}

TEST(Factories, KindsWithAndWithoutParsers)
{
    const std::pair<std::uint32_t, std::uint32_t> video[] = {{9, 9}, {10, 10}, {11, 11}, {12, 12}, {13, 13}, {16, 16}, {17, 17}};
    for (const auto& [kind, parserKind] : video) {
        auto parser = Ves::MakeVideoParser(kind);
        ASSERT_NE(parser, nullptr) << kind;
        EXPECT_EQ(parser->GetKind(), parserKind);
        std::unique_ptr<Ves::VideoBsParser> created;
        EXPECT_EQ(Ves::CreateVideoParser(kind, &created), 0);
        EXPECT_NE(created, nullptr);
    }
    // A kind may count as video and still have no parser: 4 is refused here, while IsVideoKind(4)
    // below is true. The same goes for audio kind 1.
    for (const std::uint32_t kind : {0u, 4u, 8u, 18u, 19u, 2u}) {
        EXPECT_EQ(Ves::MakeVideoParser(kind), nullptr) << kind;
        // The pointer is filled beforehand to show that a failed CreateVideoParser neither resets
        // nor replaces what the caller holds.
        std::unique_ptr<Ves::VideoBsParser> kept = Ves::MakeVideoParser(9);
        Ves::VideoBsParser* before = kept.get();
        EXPECT_EQ(Ves::CreateVideoParser(kind, &kept), EsResult::kNotFound);
        EXPECT_EQ(kept.get(), before);
    }
    for (const std::uint32_t kind : {2u, 5u, 6u, 14u, 15u}) {
        auto parser = EsParser::CreateAudioParser(kind);
        ASSERT_NE(parser, nullptr) << kind;
        EXPECT_EQ(parser->GetKind(), kind);
    }
    for (const std::uint32_t kind : {0u, 1u, 9u, 10u}) {
        EXPECT_EQ(EsParser::CreateAudioParser(kind), nullptr) << kind;
    }
    EXPECT_TRUE(EsStreamKind::IsVideoKind(4));
    EXPECT_FALSE(EsStreamKind::IsVideoKind(20));
    EXPECT_TRUE(EsStreamKind::IsAudioKind(1));
    EXPECT_FALSE(EsStreamKind::IsAudioKind(9));
}

TEST(VideoRecord, CaptionMemoryOnMerge)
{
    FixedClock clock;
    // Each case on the wall clock (records without a caption clock) and on a holder's clock far
    // from the wall clock's time (records that carry its reading): the hour is counted on it.
    for (const std::int64_t captionClock : {std::int64_t(0), std::int64_t(10'000)}) {
        // Ages are turned into times on whichever clock the case uses, so one table serves both.
        const std::int64_t now = captionClock != 0 ? captionClock : kNow;
        // Takes pairs of channel index and age. The captions flag is set even for an empty list,
        // since a source without it clears the memory instead of merging.
        auto withCaptions = [&](std::initializer_list<std::pair<int, std::int64_t>> seen) {
            VideoEsInfo v;
            v.flags = VideoEsInfo::kCaptions;
            v.ccClock = captionClock;
            for (const auto& [i, age] : seen) {
                v.ccPresent[i] = 1;
                v.ccLastSeen[i] = now - age;
            }
            return v;
        };
        {
            VideoEsInfo d;
            // Assigned rather than initialised on purpose: the merge rules sit in the assignment
            // operator.
            d = withCaptions({{1, 5000}});
            EXPECT_EQ(d.ccPresent[1], 1) << "a fresh record takes every entry, whatever its age";
            EXPECT_EQ(d.ccLastSeen[1], now - 5000);
            EXPECT_EQ(d.ccClock, captionClock);
        }
        struct Case {
            const char* name;
            std::int64_t destinationAge;
            std::int64_t sourceAge;  // -1: the source has no CC1
            bool kept;
            std::int64_t lastSeenAge;  // -1: no time
        };
        // The limit is strict: an entry aged 3599 stays and one aged 3600 goes, its time reset to
        // 0. It holds for the source as well, so an entry aged 4000 does not displace one aged
        // 3599, while one aged 10 does.
        const Case cases[] = {
            {"kept while younger than an hour", 3599, -1, true, 3599},
            {"dropped at an hour", 3600, -1, false, -1},
            {"an old source entry is not taken", 3599, 4000, true, 3599},
            {"a fresh source entry replaces", 3599, 10, true, 10},
        };
        for (const Case& c : cases) {
            VideoEsInfo d = withCaptions({{0, c.destinationAge}});
            const VideoEsInfo s = c.sourceAge < 0 ? withCaptions({}) : withCaptions({{0, c.sourceAge}});
            d = s;
            EXPECT_EQ(d.ccPresent[0] != 0, c.kept) << c.name << ", caption clock " << captionClock;
            EXPECT_EQ(d.ccLastSeen[0], c.lastSeenAge < 0 ? 0 : now - c.lastSeenAge)
                << c.name << ", caption clock " << captionClock;
        }
        VideoEsInfo d = withCaptions({{2, 10}});
        // The empty source lacks the captions flag, so even an entry only 10 seconds old is
        // dropped.
        d = VideoEsInfo();
        EXPECT_EQ(d.ccPresent[2], 0) << "a source without caption data clears them";
        EXPECT_EQ(d.ccLastSeen[2], 0);
    }
}

TEST(VideoRecord, ExtraDataIsOwnedAndCopied)
{
    VideoEsInfo a;
    const std::uint8_t bytes[] = {0, 0, 1, 0x0F, 7};
    a.SetExtraData(bytes, 5);
    a.flags = VideoEsInfo::kExtraData;
    VideoEsInfo b(a);
    ASSERT_EQ(b.extraDataLength, 5);
    // The copy has its own buffer, yet the two records are equal, so equality looks at the bytes
    // and not at the pointers. Changing one byte of the copy then tells them apart.
    EXPECT_NE(b.extraData, a.extraData);
    EXPECT_TRUE(a == b);
    b.extraData[4] = 8;
    EXPECT_FALSE(a == b);
    VideoEsInfo none;
    b = none;
    EXPECT_EQ(b.extraData, nullptr);
    EXPECT_EQ(b.extraDataLength, 0);
    QvTest::AssignToItself(b);  // changes nothing
    // Length 0 counts as no data even with a buffer attached: the target ends up with a null
    // pointer and loses the five bytes it had.
    VideoEsInfo zeroLength;
    zeroLength.extraData = new std::uint8_t[4];
    zeroLength.extraDataLength = 0;
    a = zeroLength;
    EXPECT_EQ(a.extraData, nullptr);
}

TEST(VideoRecord, EqualityIgnoresCaptionTimesAndFrameRate)
{
    VideoEsInfo a;
    a.kind = 10;
    a.flags = VideoEsInfo::kCaptions | VideoEsInfo::kFrameRate | VideoEsInfo::kSize;
    a.width = 1920;
    VideoEsInfo b = a;
    // Both flag sets are still the same, so neither the channel's presence and time nor the
    // differing rate counts. Clearing the frame rate flag below does make the records differ.
    b.ccPresent[0] = 1;
    b.ccLastSeen[0] = 5;
    b.frameRate = 50;
    EXPECT_TRUE(a == b);
    b.flags &= ~VideoEsInfo::kFrameRate;
    EXPECT_FALSE(a == b);
    VideoEsInfo c = a;
    c.kind = 12;
    EXPECT_FALSE(a == c);
    VideoEsInfo nan;
    nan.flags = VideoEsInfo::kDisplayRatio;
    // NaN is unequal to itself, so the record is too. That holds only while the comparison goes
    // through the values and takes no shortcut for identical addresses.
    nan.darWidth = std::numeric_limits<double>::quiet_NaN();
    nan.darHeight = 1;
    EXPECT_FALSE(nan == nan);
}

TEST(VideoRecord, DisplayAspectRatioAndTimescale)
{
    struct Case {
        std::int32_t width, height;
        std::pair<double, double> sample, given, picture, result;
    };
    // The picture ratio is the reduced size, and the sample ratio multiplies it: 1440 * 4 by 1080
    // * 3 reduces to 16:9. The given ratio is used only when there is no sample ratio; in the last
    // row both exist, and 720 * 16 by 576 * 11 gives 20:11, not the given 4:3.
    const Case cases[] = {
        {1920, 1080, {1, 1}, {0, 0}, {16, 9}, {16, 9}},
        {1440, 1080, {4, 3}, {0, 0}, {4, 3}, {16, 9}},
        {720, 576, {0, 0}, {16, 9}, {5, 4}, {16, 9}},
        {720, 576, {16, 11}, {4, 3}, {5, 4}, {20, 11}},
    };
    for (const Case& c : cases) {
        std::pair<double, double> picture{0, 0};
        const auto result = CalcDisplayAspectRatio(c.width, c.height, picture, c.sample, c.given);
        EXPECT_EQ(picture, c.picture) << c.width;
        EXPECT_EQ(result, c.result) << c.width;
    }
    std::pair<double, double> picture{0, 0};
    // A zero dimension has no ratio to reduce, so the result falls back to 1:1.
    EXPECT_EQ(CalcDisplayAspectRatio(0, 1080, picture, {1, 1}, {0, 0}), std::make_pair(1.0, 1.0));
    EXPECT_EQ(TimescaleToHns(90000, 90000), 10000000u);
    EXPECT_EQ(TimescaleToHns(1, 10000000), 1u);
    // The result is in units of 100 ns, rounded to the nearest: 1001 / 30000 s is 333666.67 units.
    // A timescale of 0 gives 0 rather than a division by zero.
    EXPECT_EQ(TimescaleToHns(1001, 30000), 333667u);
    EXPECT_EQ(TimescaleToHns(5, 0), 0u);
}

}  // namespace VideoFrameworkTestLocal
