// The DASH timeline: template substitution, Period start and length, segment timelines, fixed
// durations, the live mode computed on demand, URL joining and inheritance, MPD revisions.

#include "Quillonview/ott/manifest/DashTimeline.h"

#include "Quillonview/foundation/IsoTime.h"
#include "Quillonview/ott/manifest/DashParser.h"
#include "Quillonview/ott/manifest/TemplateIdentifier.h"
#include "tests/FileBytes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace DashTimelineTestLocal {

namespace {

using namespace Ott;
using Dash::MPD;

// One second in the 100 ns ticks used for wall-clock times and Period lengths.
constexpr std::int64_t kSecond = 10000000;
// Has no trailing slash; joining puts one in, so a media name "1" ends up as ".../x/1".
const std::u16string kBase = u"http://127.0.0.1:8080/x";

// Converts unit by unit, which is right for ASCII; the tests use it for failure messages.
std::string Narrow(const std::u16string& text)
{
    return std::string(text.begin(), text.end());
}

// The counterpart of Narrow, with the same limit to ASCII text.
std::u16string Wide(const std::string& text)
{
    return std::u16string(text.begin(), text.end());
}

// The parse time defaults to 1 because 0 marks an MPD that was never parsed, from which a timeline
// prepares nothing. Tests with several revisions pass a different value for each.
MPD Parse(const std::u16string& text, std::int64_t parseTime = 1)
{
    MPD mpd = Dash::ParseMpdDocument(text);
    mpd.m_parseTime = parseTime;
    return mpd;
}

// An MPD with one Representation "v" whose AdaptationSet carries `set` and which carries `own`.
MPD OneRepresentation(const std::u16string& mpdAttributes, const std::u16string& periodAttributes,
                      const std::u16string& own, const std::u16string& set = u"", std::int64_t parseTime = 1)
{
    // `set` goes ahead of the Representation as its sibling and `own` inside it, so a test can
    // place a template on either level.
    return Parse(u"<MPD " + mpdAttributes + u"><Period " + periodAttributes + u"><AdaptationSet>" + set +
                     u"<Representation id=\"v\" bandwidth=\"1000\">" + own +
                     u"</Representation></AdaptationSet></Period></MPD>",
                 parseTime);
}

// Collects the listed segments by index. A timeline computed on demand reports a count of -1, for
// which the loop does not run and the list stays empty.
std::vector<TimelineSegment> All(DashTimeline& timeline, const std::u16string& id = u"v")
{
    std::vector<TimelineSegment> list;
    const std::int64_t count = timeline.GetSegmentCount(id);
    for (std::int64_t i = 0; i < count; ++i)
        list.push_back(timeline.GetSegment(id, static_cast<std::uint64_t>(i)));
    return list;
}

DashTimeline::SegmentTemplateGenerator& Generator(DashTimeline& timeline, const std::u16string& id = u"v")
{
    // at() throws for an unknown id, so asking for a Representation without a generator fails the
    // test.
    auto& generator = *timeline.m_generators.at(id);
    // Prepares explicitly so that a test may inspect the generator before it has asked the
    // timeline for anything. Repeating this for the same parse time changes nothing.
    generator.Prepare(timeline.m_mpd);
    // The cast to a reference throws if the generator is of another kind.
    return dynamic_cast<DashTimeline::SegmentTemplateGenerator&>(generator);
}

TEST(TemplateIdentifiers, Substitution)
{
    struct Case {
        std::u16string text;
        std::u16string id;
        std::uint64_t number, bandwidth, time;
        std::u16string expected;
    };
    // Widths are minimums: 42 at %05d becomes 00042, while 12345 at %03d stays whole. "$$" stands
    // for one dollar sign and an unpaired "$" is kept. An unknown identifier, or a width without
    // its leading 0, gives nothing. The largest 64-bit bandwidth prints in full, and 32 is the
    // widest padding accepted.
    const Case cases[] = {
        {u"seg-$RepresentationID$-$Number%05d$.m4s", u"A1", 42, 0, 0, u"seg-A1-00042.m4s"},
        {u"a$$b", u"", 0, 0, 0, u"a$b"},
        {u"$Time$", u"", 0, 0, 90000, u"90000"},
        {u"a$Number$b$", u"", 7, 0, 0, u"a7b$"},
        {u"$Number%5d$", u"", 7, 0, 0, u""},
        {u"$Foo$", u"", 7, 0, 0, u""},
        {u"no identifiers", u"", 7, 0, 0, u"no identifiers"},
        {u"$Bandwidth$", u"", 0, ~std::uint64_t{0}, 0, u"18446744073709551615"},
        {u"$Number%03d$", u"", 12345, 0, 0, u"12345"},
        {u"$Time%012d$-$Bandwidth%02d$", u"", 0, 5, 77, u"000000000077-05"},
        {u"$Number%032d$", u"", 1, 0, 0, std::u16string(31, u'0') + u"1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(SubstituteTemplateIdentifiers(c.text, c.id, c.number, c.bandwidth, c.time), c.expected)
            << Narrow(c.text);
    // Widths that are not a number, or too wide, are refused, never padded.
    EXPECT_THROW(SubstituteTemplateIdentifiers(u"$Number%0xd$", u"", 1, 0, 0), std::invalid_argument);
    // One more than the widest accepted padding, which pins the limit from the other side.
    EXPECT_THROW(SubstituteTemplateIdentifiers(u"$Number%033d$", u"", 1, 0, 0), std::out_of_range);
    // Refused by its size alone, so a manifest cannot make the player build a string of nearly a
    // thousand million characters.
    EXPECT_THROW(SubstituteTemplateIdentifiers(u"$Number%0999999999d$", u"", 1, 0, 0), std::out_of_range);
    std::u16string out;
    // A shortened name is not the identifier, so false leaves it for others to match.
    EXPECT_FALSE(SubstituteIdentifierWithWidth(u"Number", u"Num", out, 1));
    // The name matches, so the result is true, but with no width digits after %0 nothing is
    // written.
    EXPECT_TRUE(SubstituteIdentifierWithWidth(u"Number", u"Number%0", out, 1));
    EXPECT_EQ(out, u"");
}

TEST(Periods, StartAndLength)
{
    struct Case {
        std::u16string mpd;
        std::size_t period;
        std::int64_t start, length;
    };
    // A missing start follows from the Period before: 10 s + 20 s = 30 s. A missing length comes
    // from the next Period's start, or for the last one from the presentation's end: 60 s - 40 s =
    // 20 s. A length of 0 means unknown, which is also the answer for the dynamic MPD although it
    // states a presentation duration. Fractions survive: 9.96 s is 99600000 ticks.
    const Case cases[] = {
        {u"<MPD><Period start=\"PT10S\" duration=\"PT20S\"/><Period/></MPD>", 1, 30 * kSecond, 0},
        {u"<MPD><Period start=\"PT0S\"/><Period start=\"PT40S\"/></MPD>", 0, 0, 40 * kSecond},
        {u"<MPD mediaPresentationDuration=\"PT1M\"><Period start=\"PT0S\"/><Period start=\"PT40S\"/></MPD>", 1,
         40 * kSecond, 20 * kSecond},
        {u"<MPD type=\"dynamic\" mediaPresentationDuration=\"PT1M\"><Period start=\"PT5S\"/></MPD>", 0, 5 * kSecond, 0},
        {u"<MPD mediaPresentationDuration=\"PT9.96S\"><Period/></MPD>", 0, 0, 99600000},
        {u"<MPD><Period duration=\"PT2.5S\"/></MPD>", 0, 0, 25000000},
    };
    for (const Case& c : cases) {
        const MPD mpd = Parse(c.mpd);
        const Dash::Period& period = mpd.m_periods.at(c.period);
        EXPECT_EQ(GetPeriodStart(mpd, period), c.start) << Narrow(c.mpd);
        EXPECT_EQ(GetPeriodDuration(mpd, period), c.length) << Narrow(c.mpd);
    }
}

TEST(DashTimeline, FixedDurationListsWholeSegmentsOnly)
{
    struct Case {
        std::u16string presentation;
        std::u16string startNumber;
        std::uint64_t first;
    };
    // 30 s in segments of 2000/1000 = 2 s gives 15, and 31 s gives 15 as well. Without
    // startNumber, numbering begins at 1.
    const Case cases[] = {
        {u"PT30S", u"startNumber=\"5\"", 5},
        {u"PT31S", u"startNumber=\"5\"", 5},  // the last second is no whole segment
        {u"PT30S", u"", 1},
    };
    for (const Case& c : cases) {
        DashTimeline timeline;
        timeline.Update(kBase, OneRepresentation(u"mediaPresentationDuration=\"" + c.presentation + u"\"", u"",
                                                 u"<SegmentTemplate timescale=\"1000\" duration=\"2000\" " +
                                                     c.startNumber +
                                                     u" media=\"$RepresentationID$/$Number$.m4s\" "
                                                     u"initialization=\"$RepresentationID$/init.mp4\"/>"));
        const auto list = All(timeline);
        ASSERT_EQ(list.size(), 15u);
        for (std::size_t i = 0; i < list.size(); ++i) {
            // The number in the URL is the start number plus the index, while the start time
            // counts from zero whatever the start number is.
            EXPECT_EQ(list[i].url, kBase + u"/v/" + Wide(std::to_string(c.first + i)) + u".m4s");
            EXPECT_EQ(list[i].startTime.value, i * 2000);
            EXPECT_EQ(list[i].startTime.timescale, 1000u);
            EXPECT_EQ(list[i].duration.value, 2000u);
            // A static presentation has no wall-clock times; 0 stands for none.
            EXPECT_EQ(list[i].wallClockTime, 0);
        }
        // $RepresentationID$ is substituted in the initialization template as well as in the media
        // one.
        EXPECT_EQ(Generator(timeline).GetInitialization().url, kBase + u"/v/init.mp4");
    }
}

TEST(DashTimeline, SegmentTimelineExpansion)
{
    struct Case {
        std::u16string period;
        std::u16string timeline;
        std::uint64_t timescale;
        std::vector<std::pair<std::uint64_t, std::uint64_t>> entries;  // start, duration
    };
    // r counts repeats after the first, so r=2 gives three segments, and an S without t starts
    // where the one before ended. r=-1 fills the Period: 7 s in steps of 2 gives starts 0, 2, 4
    // and 6, with the last cut to 1 s, while 6 s gives exactly three. In the last case the second
    // t leaves a gap from 110 to 200, which stays a gap.
    const Case cases[] = {
        {u"", u"<S t=\"0\" d=\"90000\" r=\"2\"/><S d=\"45000\"/>", 90000,
         {{0, 90000}, {90000, 90000}, {180000, 90000}, {270000, 45000}}},
        {u"duration=\"PT7S\"", u"<S t=\"0\" d=\"2\" r=\"-1\"/>", 1, {{0, 2}, {2, 2}, {4, 2}, {6, 1}}},
        {u"duration=\"PT6S\"", u"<S t=\"0\" d=\"2\" r=\"-1\"/>", 1, {{0, 2}, {2, 2}, {4, 2}}},
        // Repeat to the end from a later start stops at the period's end.
        {u"duration=\"PT7S\"", u"<S t=\"0\" d=\"3\"/><S d=\"2\" r=\"-1\"/>", 1, {{0, 3}, {3, 2}, {5, 2}}},
        // A live period of unknown length: r = -1 gives the one entry.
        {u"", u"<S t=\"10\" d=\"2\" r=\"-1\"/>", 1, {{10, 2}}},
        {u"", u"<S t=\"100\" d=\"10\"/><S t=\"200\" d=\"10\"/>", 1, {{100, 10}, {200, 10}}},
    };
    for (const Case& c : cases) {
        DashTimeline timeline;
        const std::string ts = std::to_string(c.timescale);
        // No availabilityStartTime is given, so these cases check the expansion alone and not the
        // placing on the clock.
        timeline.Update(kBase, OneRepresentation(u"type=\"dynamic\"", c.period,
                                                 u"<SegmentTemplate timescale=\"" + Wide(ts) +
                                                     u"\" startNumber=\"3\" media=\"$Number$-$Time$\">"
                                                     u"<SegmentTimeline>" +
                                                     c.timeline + u"</SegmentTimeline></SegmentTemplate>"));
        const auto list = All(timeline);
        ASSERT_EQ(list.size(), c.entries.size()) << Narrow(c.timeline);
        for (std::size_t i = 0; i < list.size(); ++i) {
            EXPECT_EQ(list[i].startTime.value, c.entries[i].first) << Narrow(c.timeline) << " " << i;
            EXPECT_EQ(list[i].duration.value, c.entries[i].second) << Narrow(c.timeline) << " " << i;
            // Numbers run on by entry from startNumber 3, even across a gap in time: the entry at
            // 200 is number 4.
            EXPECT_EQ(list[i].url, kBase + u"/" + Wide(std::to_string(3 + i) + "-" + std::to_string(c.entries[i].first)));
        }
    }
}

TEST(DashTimeline, SegmentTimelineByWallClock)
{
    // availabilityStartTime with milliseconds and a zone, as live encoders write it.
    DashTimeline timeline;
    // 01:00:00.500 at +01:00 is 00:00:00.5 UTC, the value the next step parses for comparison.
    timeline.Update(kBase, OneRepresentation(u"type=\"dynamic\" availabilityStartTime=\"2020-01-01T01:00:00.500+01:00\"",
                                             u"start=\"PT10S\"",
                                             u"<SegmentTemplate timescale=\"1000\" presentationTimeOffset=\"1000\" "
                                             u"media=\"$Time$\"><SegmentTimeline><S t=\"1000\" d=\"2000\" r=\"2\"/>"
                                             u"</SegmentTimeline></SegmentTemplate>"));
    const std::int64_t ast = ParseIsoDateTime(u"2020-01-01T00:00:00.5Z");
    // The date parser returns 0 for text it cannot read, and a comparison against that would prove
    // nothing.
    ASSERT_NE(ast, 0);
    const std::int64_t w0 = ast + 10 * kSecond;  // the period start; t equals the offset
    const auto list = All(timeline);
    ASSERT_EQ(list.size(), 3u);
    // The first t of 1000 minus the presentationTimeOffset of 1000 is 0, so this segment starts
    // exactly at the Period start.
    EXPECT_EQ(list[0].wallClockTime, w0);
    EXPECT_EQ(list[1].wallClockTime, w0 + 2 * kSecond);
    EXPECT_EQ(list[2].wallClockTime, w0 + 4 * kSecond);
    auto& g = Generator(timeline);
    // A segment covers its start but not its end: one tick before w0 finds nothing, and one tick
    // before w0 + 2 s still finds the first segment.
    EXPECT_TRUE(g.SegmentAtTime(w0 - 1).IsEmpty());
    EXPECT_EQ(g.SegmentAtTime(w0).url, kBase + u"/1000");
    EXPECT_EQ(g.SegmentAtTime(w0 + 2 * kSecond - 1).url, kBase + u"/1000");
    EXPECT_EQ(g.SegmentAtTime(w0 + 2 * kSecond).url, kBase + u"/3000");
    // The last entry lasts for its own duration.
    EXPECT_EQ(g.SegmentAtTime(w0 + 4 * kSecond).url, kBase + u"/5000");
    EXPECT_EQ(g.SegmentAtTime(w0 + 6 * kSecond - 1).url, kBase + u"/5000");
    // The third segment starts at w0 + 4 s and lasts 2 s, so w0 + 6 s is the first moment with
    // nothing listed.
    EXPECT_TRUE(g.SegmentAtTime(w0 + 6 * kSecond).IsEmpty());
    // A range gives the segments it touches, not just those wholly inside it: it starts within the
    // first and ends within the second.
    const auto range = timeline.GetSegments(u"v", w0 + 1, w0 + 3 * kSecond);
    ASSERT_EQ(range.size(), 2u);
    EXPECT_EQ(range[1].url, kBase + u"/3000");
    // A range that reaches past the list ends at the last entry. It starts at w0 + 3 s, inside the
    // segment beginning at w0 + 2 s, so two come back.
    const auto toTheEnd = timeline.GetSegments(u"v", w0 + 3 * kSecond, w0 + 10 * kSecond);
    ASSERT_EQ(toTheEnd.size(), 2u);
    EXPECT_EQ(toTheEnd[1].url, kBase + u"/5000");
}

TEST(DashTimeline, AOneEntryLiveWindowStarts)
{
    // A live MPD whose timeline lists one four-second segment of a ten-second Period.
    const std::filesystem::path file =
        std::filesystem::path(QV_SHARED_TESTDATA) / "ott/media3/mpd/sample_mpd_live_known_duration_not_ended";
    if (!std::filesystem::exists(file))
        GTEST_SKIP() << "the shared test data is absent";
    const std::string text = QvTest::ReadFileBytes<std::string>(file);
    DashTimeline timeline;
    timeline.Update(kBase, Parse(Wide(text)));
    ASSERT_EQ(timeline.GetSegmentCount(u"0"), 1);
    auto& g = Generator(timeline, u"0");
    // The moment the first listed segment starts on the wall clock, as the checks below confirm.
    const std::int64_t ast = ParseIsoDateTime(u"2024-01-01T00:01:00Z");
    EXPECT_TRUE(g.SegmentAtTime(ast - 1).IsEmpty());
    // The start, the middle and the last tick of the four seconds all have to find the one
    // segment, even though no following entry marks its end.
    for (const std::int64_t t : {ast, ast + 2 * kSecond, ast + 4 * kSecond - 1}) {
        const TimelineSegment at = g.SegmentAtTime(t);
        EXPECT_EQ(at.url, kBase + u"/video_0.m4s") << t - ast;
        EXPECT_EQ(at.wallClockTime, ast);
    }
    EXPECT_TRUE(g.SegmentAtTime(ast + 4 * kSecond).IsEmpty()) << "nothing is listed past it yet";
    // Begins ten seconds before anything is available; the range is narrowed to what is listed
    // instead of being refused.
    const auto range = timeline.GetSegments(u"0", ast - 10 * kSecond, ast + 3 * kSecond);
    ASSERT_EQ(range.size(), 1u);
    EXPECT_EQ(range[0].url, kBase + u"/video_0.m4s");
}

TEST(DashTimeline, ALiveFixedDurationPeriodOfKnownLengthIsFoundByTime)
{
    // Ten seconds from the availability start plus the Period start, in two-second segments.
    DashTimeline timeline;
    timeline.Update(kBase, OneRepresentation(u"type=\"dynamic\" availabilityStartTime=\"2020-01-01T00:00:00Z\"",
                                             u"start=\"PT10S\" duration=\"PT10S\"",
                                             u"<SegmentTemplate timescale=\"1000\" duration=\"2000\" startNumber=\"1\" "
                                             u"media=\"$Number$.m4s\"/>"));
    ASSERT_EQ(timeline.GetSegmentCount(u"v"), 5);
    auto& g = Generator(timeline);
    // The known length allows a list of 10 s / 2 s = 5 entries, so nothing is computed on demand
    // even though the MPD is live.
    EXPECT_FALSE(g.IsComputed());
    const std::int64_t begin = ParseIsoDateTime(u"2020-01-01T00:00:00Z") + 10 * kSecond;
    struct Case {
        std::int64_t t;
        std::u16string url;  // empty: nothing
    };
    // begin + 3 s lies in the second segment, from 2 s to 4 s, and begin + 9 s in the fifth. begin
    // + 10 s is the Period's end and belongs to no segment.
    const Case cases[] = {
        {begin - 1, u""},
        {begin, u"1.m4s"},
        {begin + 3 * kSecond, u"2.m4s"},
        {begin + 9 * kSecond, u"5.m4s"},
        {begin + 10 * kSecond, u""},
    };
    for (const Case& c : cases) {
        const TimelineSegment at = g.SegmentAtTime(c.t);
        EXPECT_EQ(at.url, c.url.empty() ? u"" : kBase + u"/" + c.url) << (c.t - begin) / 1000;
        if (!c.url.empty()) {
            // The start time includes the Period start. The second segment starts at 12 s in the
            // presentation and so at begin + 2 s on the clock, hence the 10 s taken off.
            EXPECT_EQ(at.wallClockTime, begin + ToHns(at.startTime) - 10 * kSecond);
        }
    }
    // From 1 s to 5 s touches the segments starting at 0 s, 2 s and 4 s.
    EXPECT_EQ(timeline.GetSegments(u"v", begin + kSecond, begin + 5 * kSecond).size(), 3u);

    // A static MPD of the same shape keeps no wall-clock times: it is played by index.
    DashTimeline vod;
    vod.Update(kBase, OneRepresentation(u"availabilityStartTime=\"2020-01-01T00:00:00Z\"", u"start=\"PT10S\" duration=\"PT10S\"",
                                        u"<SegmentTemplate timescale=\"1000\" duration=\"2000\" media=\"$Number$.m4s\"/>"));
    ASSERT_EQ(vod.GetSegmentCount(u"v"), 5);
    EXPECT_EQ(vod.GetSegment(u"v", 4).wallClockTime, 0);
    // Without wall-clock times a lookup by time finds nothing, even for a moment inside the
    // Period.
    EXPECT_TRUE(Generator(vod).SegmentAtTime(begin + kSecond).IsEmpty());
}

TEST(DashTimeline, ComputedLiveMode)
{
    const std::u16string ast = u"2020-01-01T00:00:00Z";
    DashTimeline timeline;
    timeline.Update(kBase, OneRepresentation(u"type=\"dynamic\" availabilityStartTime=\"" + ast + u"\"", u"start=\"PT0S\"",
                                             u"<SegmentTemplate timescale=\"1000\" duration=\"2000\" startNumber=\"1\" "
                                             u"media=\"$Number$.m4s\"/>"));
    // A live Period of unknown length has no end to list up to. -1 says that segments are computed
    // on demand, as opposed to 0 for none.
    EXPECT_EQ(timeline.GetSegmentCount(u"v"), -1);
    auto& g = Generator(timeline);
    EXPECT_TRUE(g.IsComputed());
    const std::int64_t start = ParseIsoDateTime(ast);
    // 1577836800 s since 1970 times 10000000 ticks. The literal pins the epoch and the unit that
    // the other checks take from the parser.
    ASSERT_EQ(start, 15778368000000000);
    // 10.5 s into the Period: 10.5 / 2 rounds down to index 5, which with startNumber 1 is number
    // 6 and starts at 10 s.
    const TimelineSegment at = g.SegmentAtTime(start + 105000000);
    EXPECT_EQ(at.url, kBase + u"/6.m4s");
    EXPECT_EQ(at.startTime.value, 10000000000u) << "the start in nanoseconds";
    EXPECT_EQ(at.startTime.timescale, 1000000000u);
    EXPECT_EQ(at.wallClockTime, start + 10 * kSecond);
    // Lookup by index has to agree with lookup by time, in the nanosecond timescale too.
    const TimelineSegment byIndex = g.SegmentAtIndex(5);
    EXPECT_EQ(byIndex.url, at.url);
    EXPECT_EQ(byIndex.startTime.value, 10000000000u);
    EXPECT_EQ(byIndex.startTime.timescale, 1000000000u);

    // Nothing before the availability start plus the period start; never a wrapped number.
    EXPECT_TRUE(g.SegmentAtTime(start - 1).IsEmpty());
    // Time 0 lies fifty years before the start; an unsigned difference would turn it into a huge
    // segment number.
    EXPECT_TRUE(g.SegmentAtTime(0).IsEmpty());
    EXPECT_TRUE(g.SegmentsInRange(0, start - 1).empty());
    // The part before the start is cut off. What remains, 0 s to 5 s, touches the segments
    // starting at 0 s, 2 s and 4 s.
    const auto range = g.SegmentsInRange(start - 5 * kSecond, start + 5 * kSecond);
    ASSERT_EQ(range.size(), 3u);
    EXPECT_EQ(range[0].url, kBase + u"/1.m4s");
    EXPECT_EQ(range[2].url, kBase + u"/3.m4s");
}

TEST(DashTimeline, AvailabilityStartTimeForms)
{
    struct Case {
        std::u16string text;
        std::int64_t expected;
    };
    // The fraction adds 0.832 s = 8320000 ticks, a zone is converted to UTC so that the third case
    // equals the first, and unreadable text gives 0.
    const Case cases[] = {
        {u"2020-01-01T00:00:00Z", 15778368000000000},
        {u"2020-01-01T00:00:00.832Z", 15778368008320000},
        {u"2020-01-01T01:00:00+01:00", 15778368000000000},
        {u"not a date", 0},
    };
    for (const Case& c : cases) {
        DashTimeline timeline;
        timeline.Update(kBase, OneRepresentation(u"type=\"dynamic\" availabilityStartTime=\"" + c.text + u"\"", u"",
                                                 u"<SegmentTemplate duration=\"2\" media=\"$Number$\"/>"));
        EXPECT_EQ(Generator(timeline).m_availabilityStartTime, c.expected) << Narrow(c.text);
    }
}

TEST(DashTimeline, InheritanceAndBaseUrls)
{
    struct Case {
        std::u16string mpd;
        std::u16string expectedInit, expectedFirst;
    };
    // In the first case media and startNumber come from the Representation, while timescale,
    // duration and initialization are taken from the set. In the second, "../a/" resolved against
    // the Period's "p/" leaves "a/" directly under the base, and "r/" goes below that. In the
    // third, a template starting with "/" goes from the host's root and skips the "c/" folder.
    const Case cases[] = {
        // The Representation's template values override its AdaptationSet's.
        {u"<MPD mediaPresentationDuration=\"PT4S\"><Period><AdaptationSet>"
         u"<SegmentTemplate timescale=\"1\" duration=\"2\" media=\"set-$Number$\" initialization=\"set-init\"/>"
         u"<Representation id=\"v\"><SegmentTemplate media=\"own-$Number$\" startNumber=\"9\"/></Representation>"
         u"</AdaptationSet></Period></MPD>",
         kBase + u"/set-init", kBase + u"/own-9"},
        // BaseURLs: each level resolved against the one above; an absolute one replaces it.
        {u"<MPD mediaPresentationDuration=\"PT2S\"><Period><BaseURL>p/</BaseURL><AdaptationSet>"
         u"<BaseURL>../a/</BaseURL><Representation id=\"v\"><BaseURL>r/</BaseURL>"
         u"<SegmentTemplate timescale=\"1\" duration=\"2\" media=\"$Number$\" initialization=\"i\"/>"
         u"</Representation></AdaptationSet></Period></MPD>",
         kBase + u"/a/r/i", kBase + u"/a/r/1"},
        {u"<MPD mediaPresentationDuration=\"PT2S\"><Period><BaseURL>p/</BaseURL><AdaptationSet>"
         u"<BaseURL>https://cdn.example/c/</BaseURL><Representation id=\"v\">"
         u"<SegmentTemplate timescale=\"1\" duration=\"2\" media=\"$Number$\" initialization=\"/root/i\"/>"
         u"</Representation></AdaptationSet></Period></MPD>",
         u"https://cdn.example/root/i", u"https://cdn.example/c/1"},
        // A template on the Period serves every Representation below it.
        {u"<MPD mediaPresentationDuration=\"PT2S\"><Period>"
         u"<SegmentTemplate timescale=\"1\" duration=\"2\" media=\"$RepresentationID$-$Number$\" initialization=\"i\"/>"
         u"<AdaptationSet><Representation id=\"v\"/></AdaptationSet></Period></MPD>",
         kBase + u"/i", kBase + u"/v-1"},
        // Without "initialization" the segments initialise themselves: no initialization segment
        // (joined to the base, the empty template would name the folder).
        {u"<MPD mediaPresentationDuration=\"PT2S\"><Period><AdaptationSet><Representation id=\"v\">"
         u"<SegmentTemplate timescale=\"1\" duration=\"2\" media=\"$Number$\"/>"
         u"</Representation></AdaptationSet></Period></MPD>",
         u"", kBase + u"/1"},
    };
    for (const Case& c : cases) {
        DashTimeline timeline;
        timeline.Update(kBase, Parse(c.mpd));
        // Checked first because the helper below throws for an id without a generator, which would
        // hide which MPD was at fault.
        ASSERT_TRUE(timeline.m_generators.count(u"v")) << Narrow(c.mpd);
        EXPECT_EQ(Generator(timeline).GetInitialization().url, c.expectedInit);
        EXPECT_EQ(timeline.GetSegment(u"v", 0).url, c.expectedFirst);
    }
}

TEST(DashTimeline, UrlJoining)
{
    // The base counts as a folder even without a trailing slash, so "b" stays instead of being
    // replaced by the file name.
    EXPECT_EQ(AppendUrl(u"http://h/a/b", u"c.m4s"), u"http://h/a/b/c.m4s");
    EXPECT_EQ(AppendUrl(u"http://h/a/", u"../c.m4s"), u"http://h/c.m4s");
    // An absolute second part wins over the base.
    EXPECT_EQ(AppendUrl(u"http://h/a", u"http://o/x"), u"http://o/x");
    EXPECT_EQ(AppendUrl(u"", u"c.m4s"), u"c.m4s");
    // A result of more than 2100 characters is over the accepted length and comes back empty, not
    // cut short.
    EXPECT_EQ(AppendUrl(u"http://h/a", std::u16string(2100, u'x')), u"");
    // Slashes are put in where a part lacks one and not doubled where one is there.
    EXPECT_EQ(CombineUrl(u"http://h", u"v/", u"1.m4s"), u"http://h/v/1.m4s");
    MPD mpd = Parse(u"<MPD><BaseURL>media/</BaseURL></MPD>");
    // The manifest's own file name is dropped before its BaseURL is resolved.
    EXPECT_EQ(GetMpdBaseUrl(u"http://h/x/a.mpd", mpd), u"http://h/x/media/");
    // With no BaseURL the manifest's folder is returned without a trailing slash, the same form as
    // kBase.
    EXPECT_EQ(GetMpdBaseUrl(u"http://h/x/a.mpd", Parse(u"<MPD/>")), u"http://h/x");
}

TEST(DashTimeline, RevisionsAddOnlyNewSegments)
{
    // Builds MPDs that differ just in their S entries and parse time, as successive fetches of one
    // live manifest would.
    const auto revision = [](const std::u16string& entries, std::int64_t parseTime) {
        return OneRepresentation(u"type=\"dynamic\" availabilityStartTime=\"2020-01-01T00:00:00Z\"", u"start=\"PT0S\"",
                                 u"<SegmentTemplate timescale=\"1\" media=\"$Time$\"><SegmentTimeline>" + entries +
                                     u"</SegmentTimeline></SegmentTemplate>",
                                 u"", parseTime);
    };
    DashTimeline timeline;
    // r=4 lists five segments, starting at 0, 2, 4, 6 and 8.
    timeline.Update(kBase, revision(u"<S t=\"0\" d=\"2\" r=\"4\"/>", 1));
    EXPECT_EQ(timeline.GetSegmentCount(u"v"), 5);
    // The next revision slides its window by one segment: one new entry.
    timeline.Update(kBase, revision(u"<S t=\"2\" d=\"2\" r=\"4\"/>", 2));
    // The second revision lists 2 to 10. Four of these are already held, so only 10 is added, and
    // 0 stays although it is no longer listed.
    ASSERT_EQ(timeline.GetSegmentCount(u"v"), 6);
    // The same revision again (a new parse time, nothing new) adds nothing.
    timeline.Update(kBase, revision(u"<S t=\"2\" d=\"2\" r=\"4\"/>", 3));
    const auto list = All(timeline);
    ASSERT_EQ(list.size(), 6u);
    for (std::size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ(list[i].startTime.value, 2 * i);
    // An MPD with the parse time already prepared from is not read again.
    timeline.Update(kBase, revision(u"<S t=\"100\" d=\"2\"/>", 3));
    // The entry at 100 would be new, but parse time 3 was used before, so the MPD is not looked
    // at.
    EXPECT_EQ(timeline.GetSegmentCount(u"v"), 6);
}

// A live MPD of one Representation "v" whose timeline lists two-second segments from t = 0,
// `entries` of them, and the first of them for changing t.
struct LiveRevisions {
    // r is the number of entries minus one, as r counts repeats. `first` refers into this object's
    // own `mpd`, so a copied LiveRevisions would go on editing the MPD of the one it was copied
    // from.
    explicit LiveRevisions(const std::u16string& depth, int entries)
        : mpd(OneRepresentation(u"type=\"dynamic\" availabilityStartTime=\"2020-01-01T00:00:00Z\"" +
                                    (depth.empty() ? std::u16string() : u" timeShiftBufferDepth=\"" + depth + u"\""),
                                u"start=\"PT0S\"",
                                u"<SegmentTemplate timescale=\"1\" media=\"$Time$\"><SegmentTimeline><S t=\"0\" d=\"2\" r=\"" +
                                    Wide(std::to_string(entries - 1)) + u"\"/></SegmentTimeline></SegmentTemplate>")),
          first(mpd.m_periods[0].m_adaptationSets[0].m_representations[0].m_segmentTemplate.m_segmentTimeline
                    .m_segments.at(0)),
          newestOffset(2 * static_cast<std::uint64_t>(entries - 1))
    {
    }

    // Revision k lists the segments from 2k s on; the generator prepares from it and names its
    // newest segment by time.
    TimelineSegment Feed(DashTimeline::SegmentTemplateGenerator& g, std::uint64_t k)
    {
        // Moving the first t moves the whole list, since the others follow by repeat. Editing the
        // record spares parsing a document for each of many thousand revisions.
        first.numberAttributes[u"t"] = 2 * k;
        // One more than k, so it differs for each revision and does not become 0, which would mean
        // never parsed.
        mpd.m_parseTime = static_cast<std::int64_t>(k) + 1;
        g.Prepare(mpd);
        // With k = 3 and five entries the list is 6, 8, 10, 12 and 14 s; the newest is 2 * 3 + 8 =
        // 14.
        return g.SegmentAtTime(WallClockOf(2 * k + newestOffset));
    }
    // Holds because the Period starts at 0 and the template has no presentationTimeOffset, so t in
    // seconds is the distance from the availability start.
    std::int64_t WallClockOf(std::uint64_t seconds) const
    {
        return ast + static_cast<std::int64_t>(seconds) * kSecond;
    }

    // Declared ahead of `first`, because members are initialised in this order and the reference
    // needs a finished MPD to point into.
    MPD mpd;
    Dash::Segment& first;
    const std::uint64_t newestOffset;
    const std::int64_t ast = ParseIsoDateTime(u"2020-01-01T00:00:00Z");
};

TEST(DashTimeline, ALiveTimelineGoesOnPastTheEntryLimit)
{
    // One revision per two-second segment, each listing the newest two, well over the limit, with
    // neither a time-shift window nor a track that follows: the newest segment is always found and
    // the oldest entries go.
    LiveRevisions live(u"", 2);
    // Used directly and not through a DashTimeline, so that one generator collects the segments of
    // all the revisions.
    DashTimeline::SegmentTemplateGenerator g(kBase, u"v");
    // Far enough past the limit that dropping the oldest entry has to work many times, not just
    // once.
    const std::uint64_t revisions = static_cast<std::uint64_t>(kMaxTimelineSegments) + 10000;
    for (std::uint64_t k = 0; k < revisions; ++k) {
        const TimelineSegment newest = live.Feed(g, k);
        // Checked after every revision: a list that stopped taking entries at its limit would fail
        // on the first one beyond it.
        ASSERT_EQ(newest.startTime.value, 2 * k + live.newestOffset) << k;
    }
    // Exactly full: old entries go one at a time as new ones come, not in larger blocks.
    ASSERT_EQ(g.SegmentCount(), kMaxTimelineSegments);
    const std::uint64_t last = 2 * (revisions - 1) + live.newestOffset;
    // The entries are two seconds apart without gaps, so the oldest lies limit - 1 steps before
    // the newest.
    EXPECT_EQ(g.SegmentAtIndex(0).startTime.value, last - 2 * (static_cast<std::uint64_t>(kMaxTimelineSegments) - 1));
    // A revision that lists forgotten segments again adds nothing.
    live.first.numberAttributes[u"t"] = 0;
    // A fresh parse time makes sure the revision is really read and its old segments turned away,
    // not skipped as already prepared.
    live.mpd.m_parseTime = static_cast<std::int64_t>(revisions) + 1;
    g.Prepare(live.mpd);
    EXPECT_EQ(g.SegmentCount(), kMaxTimelineSegments);
    EXPECT_TRUE(g.SegmentAtTime(live.WallClockOf(0)).IsEmpty());
    // Lookups by time in the full list are a search, not a walk through it.
    const auto started = std::chrono::steady_clock::now();
    for (std::uint64_t i = 0; i < 50000; ++i) {
        // Steps back from the newest segment and wraps round at the oldest, so lookups reach every
        // part of the list. The extra tick below asks for a moment inside the segment and not its
        // exact start.
        const std::uint64_t seconds = last - 2 * (i % static_cast<std::uint64_t>(kMaxTimelineSegments));
        ASSERT_EQ(g.SegmentAtTime(live.WallClockOf(seconds) + 1).startTime.value, seconds) << i;
    }
    // A bound this wide ignores slow machines but not a scan of the full list for each lookup.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

// One way of bounding a live list over a long session: by the time-shift window or by what a track
// has already asked for.
struct LongSessionCase {
    const char* name;
    std::u16string depth;  // timeShiftBufferDepth, empty for none
    bool following;        // a track asks for each newest segment in turn
    // The peak comes right after a revision is taken in, when its new segment is there and the
    // track has not yet let go of the old one.
    std::int64_t mostHeld;  // before the track's request
    std::int64_t heldAtTheEnd;
};

TEST(DashTimeline, ALiveListKeepsOnlyWhatIsStillToCome)
{
    // Each revision lists the newest five segments of two seconds.
    const LongSessionCase cases[] = {
        {"a time-shift window of 20 s", u"PT20S", false, 10, 10},
        {"a time-shift window of an hour still bounds the list", u"PT1H", false, 1800, 1800},
        {"a track that follows the newest segment: what it asked for and the next", u"", true, 2, 1},
    };
    for (const LongSessionCase& c : cases) {
        SCOPED_TRACE(c.name);
        LiveRevisions live(c.depth, 5);
        DashTimeline::SegmentTemplateGenerator g(kBase, u"v");
        // 3000 revisions are enough to fill the window of 1800 segments and slide it for a good
        // while afterwards.
        for (std::uint64_t k = 0; k < 3000; ++k) {
            const TimelineSegment newest = live.Feed(g, k);
            ASSERT_EQ(newest.startTime.value, 2 * k + live.newestOffset) << k;
            ASSERT_LE(g.SegmentCount(), k == 0 ? 5 : c.mostHeld) << k;  // the first revision lists five
            if (c.following)
                g.DropBefore(newest.wallClockTime);
        }
        EXPECT_EQ(g.SegmentCount(), c.heldAtTheEnd);
    }
}

TEST(DashTimeline, NeverParsedMpdPreparesNothing)
{
    DashTimeline timeline;
    // The last argument is the parse time 0. Everything else is complete, and with a parse time of
    // 1 this MPD would list two segments.
    timeline.Update(kBase, OneRepresentation(u"mediaPresentationDuration=\"PT4S\"", u"",
                                             u"<SegmentTemplate timescale=\"1\" duration=\"2\" media=\"$Number$\"/>",
                                             u"", 0));
    EXPECT_EQ(timeline.GetSegmentCount(u"v"), 0);
    EXPECT_TRUE(timeline.GetSegment(u"v", 0).IsEmpty());
    // An unknown id is answered with empty results and a count of 0, not with an exception, so
    // callers need no check of their own.
    EXPECT_TRUE(timeline.GetSegment(u"unknown", 0).IsEmpty());
    EXPECT_EQ(timeline.GetSegmentCount(u"unknown"), 0);
    EXPECT_TRUE(timeline.GetSegments(u"unknown", 0, 100).empty());
}

TEST(DashTimeline, OnlyTemplatesMakeGenerators)
{
    DashTimeline timeline;
    // One Representation with a SegmentList, one with nothing and one with a template; the last
    // alone can be served by a template generator.
    timeline.Update(kBase, Parse(u"<MPD><Period><AdaptationSet>"
                                 u"<Representation id=\"list\"><SegmentList><SegmentURL media=\"1\"/></SegmentList></Representation>"
                                 u"<Representation id=\"plain\"/>"
                                 u"<Representation id=\"t\"><SegmentTemplate media=\"$Number$\" duration=\"1\"/></Representation>"
                                 u"</AdaptationSet></Period></MPD>"));
    EXPECT_EQ(timeline.m_generators.size(), 1u);
    EXPECT_TRUE(timeline.m_generators.count(u"t"));
    // Drops the base URL along with the generators, so nothing of the old presentation carries
    // over to the next Update.
    timeline.Reset();
    EXPECT_TRUE(timeline.m_generators.empty());
    EXPECT_TRUE(timeline.m_baseUrl.empty());
}

TEST(DashTimeline, RefusedTemplatesGiveNoSegments)
{
    struct Case {
        std::u16string own;
        const char* why;
    };
    // 1/1000000000 s is shorter than one 100 ns tick and would round to a duration of 0.
    // 1099511627776 repeats would fill memory long before they were listed. A start of
    // 18446744073709551000 plus 1000 passes the 64-bit maximum, which ends in 1615, so the
    // following times would wrap.
    const Case cases[] = {
        {u"<SegmentTemplate timescale=\"1\" duration=\"2\" media=\"$Number%0xd$\"/>", "width not a number"},
        {u"<SegmentTemplate timescale=\"1\" duration=\"2\" media=\"$Number%0999999999d$\"/>", "width too large"},
        {u"<SegmentTemplate timescale=\"1\" duration=\"2\" media=\"$Number$\" initialization=\"$Bandwidth%0zd$\"/>",
         "initialization width"},
        {u"<SegmentTemplate timescale=\"1\" duration=\"0\" media=\"$Number$\"/>", "zero duration"},
        {u"<SegmentTemplate timescale=\"1\" media=\"$Number$\"/>", "neither duration nor timeline"},
        {u"<SegmentTemplate timescale=\"1000000000\" duration=\"1\" media=\"$Number$\"/>", "duration below 100 ns"},
        {u"<SegmentTemplate timescale=\"1\" media=\"$Number$\"><SegmentTimeline><S t=\"0\" d=\"0\" r=\"-1\"/>"
         u"</SegmentTimeline></SegmentTemplate>",
         "zero S duration"},
        {u"<SegmentTemplate timescale=\"1\" media=\"$Number$\"><SegmentTimeline><S t=\"0\"/>"
         u"</SegmentTimeline></SegmentTemplate>",
         "S without duration"},
        {u"<SegmentTemplate timescale=\"1\" media=\"$Number$\"><SegmentTimeline><S t=\"0\" d=\"1\" r=\"1099511627776\"/>"
         u"</SegmentTimeline></SegmentTemplate>",
         "r = 2^40"},
        {u"<SegmentTemplate timescale=\"1\" media=\"$Number$\"><SegmentTimeline><S t=\"18446744073709551000\" d=\"1000\" r=\"5\"/>"
         u"</SegmentTimeline></SegmentTemplate>",
         "times past 64 bits"},
    };
    for (const Case& c : cases) {
        DashTimeline timeline;
        // The presentation lasts an hour, so an empty result comes from the template being refused
        // and not from a lack of time to fill.
        timeline.Update(kBase, OneRepresentation(u"mediaPresentationDuration=\"PT1H\"", u"", c.own));
        // 0 and not -1: a refused template must not pass for one that is computed on demand.
        EXPECT_EQ(timeline.GetSegmentCount(u"v"), 0) << c.why;
        EXPECT_TRUE(timeline.GetSegment(u"v", 0).IsEmpty()) << c.why;
        EXPECT_TRUE(Generator(timeline).SegmentAtTime(5 * kSecond).IsEmpty()) << c.why;
        EXPECT_TRUE(timeline.GetSegments(u"v", 0, 100 * kSecond).empty()) << c.why;
        // Tells a refusal apart from a list that merely has no entries yet.
        EXPECT_TRUE(Generator(timeline).IsRefused()) << c.why;
    }
}

TEST(DashTimeline, LongPresentationsAreComputedOrRefused)
{
    // A fixed duration past the list limit is computed on demand.
    DashTimeline fixed;
    // Ten years in 2 s steps are roughly 158 million segments, too many to list, but with a fixed
    // duration each one follows from its index by arithmetic.
    fixed.Update(kBase, OneRepresentation(u"mediaPresentationDuration=\"P10Y\"", u"",
                                          u"<SegmentTemplate timescale=\"1\" duration=\"2\" media=\"$Number$\"/>"));
    EXPECT_EQ(fixed.GetSegmentCount(u"v"), -1);
    // Index 1000000 with the default start number 1.
    EXPECT_EQ(fixed.GetSegment(u"v", 1000000).url, kBase + u"/1000001");
    // r = -1 over a ten-year period: no list is built.
    DashTimeline repeated;
    // The same length given by a repeated S entry. A timeline is expanded into a list and not
    // computed, so past the limit it is refused and the count is 0, unlike the -1 above.
    repeated.Update(kBase, OneRepresentation(u"", u"duration=\"P10Y\"",
                                             u"<SegmentTemplate timescale=\"1\" media=\"$Number$\"><SegmentTimeline>"
                                             u"<S t=\"0\" d=\"2\" r=\"-1\"/></SegmentTimeline></SegmentTemplate>"));
    EXPECT_EQ(repeated.GetSegmentCount(u"v"), 0);
    // A zero timescale reads as 1.
    DashTimeline zero;
    zero.Update(kBase, OneRepresentation(u"mediaPresentationDuration=\"PT4S\"", u"",
                                         u"<SegmentTemplate timescale=\"0\" duration=\"2\" media=\"$Number$\"/>"));
    // 4 s / 2 s = 2. Taken literally, a timescale of 0 would mean a division by zero.
    EXPECT_EQ(zero.GetSegmentCount(u"v"), 2);
}

TEST(TimelineSegment, EqualityByHns)
{
    TimelineSegment a, b;
    // 1/1 and 1000/1000 are both one second, so the two compare equal although their fields
    // differ.
    a.startTime = {1, 1};
    b.startTime = {1000, 1000};
    EXPECT_EQ(a, b);
    // One tick of 100 ns, the smallest difference the comparison can see.
    b.duration = {1, 10000000};
    EXPECT_FALSE(a == b);
    EXPECT_TRUE(TimelineSegment().IsEmpty());
    // A start time is enough to make a segment count as filled, even without a URL or a duration.
    EXPECT_FALSE(a.IsEmpty());
}

}  // namespace

}  // namespace DashTimelineTestLocal
