// Segments of a one-file Representation from its downloaded segment index, over a fake client.

#include "Quillonview/ott/download/SegmentBaseGenerator.h"

#include "MarkLog.h"
#include "Quillonview/ott/manifest/DashParser.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace SegmentBaseGeneratorTestLocal {

namespace {

using namespace Ott;
using Dash::MPD;

const std::u16string kBase = u"http://media.test/vod";
// The relative BaseURL in the manifests is appended below kBase as if it were a directory,
// although kBase has no trailing slash.
const std::u16string kFile = u"http://media.test/vod/movie.mp4";

// One subsegment of the index: its size in bytes and its duration in ticks of the index's
// timescale.
struct Reference {
    std::uint32_t size;
    std::uint32_t duration;
};

// Box fields are big-endian, so the highest byte goes first: 800 (0x320) becomes 00 00 03 20.
void Put32(std::vector<std::uint8_t>& b, std::uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        b.push_back(static_cast<std::uint8_t>(v >> shift));
}

// A version 0 "sidx" box.
std::vector<std::uint8_t> Sidx(std::uint32_t timescale, std::uint32_t firstOffset, const std::vector<Reference>& refs)
{
    std::vector<std::uint8_t> b;
    // The box size covers 32 fixed bytes (size, type, version and flags, four 32-bit fields, two
    // reserved bytes, a 16-bit count) and 12 bytes for each reference, so two references make 56.
    Put32(b, static_cast<std::uint32_t>(32 + 12 * refs.size()));
    for (const char c : std::string("sidx"))
        b.push_back(static_cast<std::uint8_t>(c));
    Put32(b, 0);  // version 0, no flags
    Put32(b, 1);           // reference_ID
    Put32(b, timescale);
    Put32(b, 12345);       // earliest_presentation_time: not used, the first subsegment starts at 0
    Put32(b, firstOffset);
    // Two reserved bytes, then the high byte of the 16-bit reference count. Since that byte is
    // fixed at zero, this helper can describe at most 255 references.
    b.push_back(0);
    b.push_back(0);
    b.push_back(0);
    b.push_back(static_cast<std::uint8_t>(refs.size()));
    for (const Reference& r : refs) {
        // The top bit of this word is the reference type and the size has the other 31 bits, so
        // sizes below 2 GiB leave the type at 0, a reference to media.
        Put32(b, r.size);
        Put32(b, r.duration);
        Put32(b, 0x90000000u);
    }
    return b;
}

// Records the requests and repeats the last answer given to Answer until another replaces it, so a
// test can change the server's behaviour between two Prepare calls.
class FakeClient : public IHttpClient {
public:
    HttpResponse Get(std::u16string_view url, std::u16string_view byteRange, const HttpCancel*) override
    {
        calls.push_back({std::u16string(url), std::u16string(byteRange)});
        // Taken from the clock that the timing marks are compared with, so a mark can be shown to
        // start before and end after this moment.
        answeredAt = AvSteadyNanoseconds();
        HttpResponse r = next;
        return r;
    }
    void Answer(std::int32_t status, std::vector<std::uint8_t> body, HttpError error = HttpError::None)
    {
        next.status = status;
        next.body = std::move(body);
        next.error = error;
    }
    std::vector<std::pair<std::u16string, std::u16string>> calls;
    HttpResponse next;
    std::int64_t answeredAt = 0;  // steady ns of the last request
};

// Wraps a SegmentBase element in a manifest with one Representation, "v". The parse time acts as
// the manifest's revision: the same value lets a generator keep its index, another value makes it
// start over.
MPD Mpd(const std::u16string& segmentBase, std::int64_t parseTime = 1)
{
    const std::u16string text = u"<MPD type=\"static\"><Period><AdaptationSet mimeType=\"video/mp4\">"
                                u"<Representation id=\"v\" bandwidth=\"1000\"><BaseURL>movie.mp4</BaseURL>" +
                                segmentBase + u"</Representation></AdaptationSet></Period></MPD>";
    MPD mpd = Dash::ParseMpdDocument(text);
    mpd.m_parseTime = parseTime;
    return mpd;
}

// Collects the byte ranges in index order; a generator without an index has a count of 0 and gives
// an empty list.
std::vector<std::u16string> Ranges(const SegmentBaseGenerator& g)
{
    std::vector<std::u16string> out;
    for (std::int64_t i = 0; i < g.SegmentCount(); ++i)
        out.push_back(g.SegmentAtIndex(static_cast<std::uint64_t>(i)).byteRange);
    return out;
}

// One manifest and index with what must come out: the init range, the range requested for the
// index and the ranges of the two segments.
struct IndexCase {
    const char* name;
    std::u16string segmentBase;
    std::uint32_t firstOffset;
    std::u16string initRange;
    std::u16string indexRequest;
    std::vector<std::u16string> ranges;
};

TEST(SegmentBaseGenerator, ReferencesBecomeByteRangesAfterTheIndex)
{
    // Media positions count from the end of indexRange, not from the end of the box: the box is
    // just 56 bytes long, yet with the index at 800-1599 the first segment starts at 1600 plus
    // first_offset. Sizes 1000 and 2000 then give 1600-2599 and 2600-4599, and an offset of 100
    // shifts both to 1700-2699 and 2700-4699. The last case fails if a position is cut to 32 bits.
    const IndexCase cases[] = {
        {"init in front of the index", u"<SegmentBase indexRange=\"800-1599\"/>", 0, u"bytes=0-799",
         u"bytes=800-1599", {u"bytes=1600-2599", u"bytes=2600-4599"}},
        {"first_offset moves the start", u"<SegmentBase indexRange=\"800-1599\"/>", 100, u"bytes=0-799",
         u"bytes=800-1599", {u"bytes=1700-2699", u"bytes=2700-4699"}},
        {"own initialization range", u"<SegmentBase indexRange=\"800-1599\"><Initialization range=\"0-599\"/></SegmentBase>",
         0, u"bytes=0-599", u"bytes=800-1599", {u"bytes=1600-2599", u"bytes=2600-4599"}},
        {"positions past 4 GiB", u"<SegmentBase indexRange=\"5000000000-5000000999\"/>", 0, u"bytes=0-4999999999",
         u"bytes=5000000000-5000000999", {u"bytes=5000001000-5000001999", u"bytes=5000002000-5000003999"}},
    };
    for (const IndexCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClient client;
        client.Answer(206, Sidx(90000, c.firstOffset, {{1000, 180000}, {2000, 90000}}));
        SegmentBaseGenerator g(kBase, u"v", client);
        g.Prepare(Mpd(c.segmentBase));
        // Prepare asks for the index alone; the init segment is described but not downloaded here.
        ASSERT_EQ(client.calls.size(), 1u);
        EXPECT_EQ(client.calls[0].first, kFile);
        EXPECT_EQ(client.calls[0].second, c.indexRequest);
        EXPECT_EQ(g.GetInitialization().url, kFile);
        EXPECT_EQ(g.GetInitialization().byteRange, c.initRange);
        EXPECT_EQ(Ranges(g), c.ranges);
        ASSERT_EQ(g.SegmentCount(), 2);
        EXPECT_EQ(g.SegmentAtIndex(0).url, kFile);
        EXPECT_EQ(g.SegmentAtIndex(0).startTime.value, 0u);
        // Start times are the running sum of the durations before them: 180000 ticks at 90000 per
        // second puts the second segment at 2 s.
        EXPECT_EQ(g.SegmentAtIndex(1).startTime.value, 180000u);
        EXPECT_EQ(g.SegmentAtIndex(1).startTime.timescale, 90000u);
        EXPECT_EQ(g.SegmentAtIndex(1).duration.value, 90000u);
        EXPECT_TRUE(g.SegmentAtIndex(2).IsEmpty());
        // Segments are reachable by index alone: lookups by time give nothing, even though a
        // segment does start at time 0.
        EXPECT_TRUE(g.SegmentAtTime(0).IsEmpty());
        EXPECT_TRUE(g.SegmentsInRange(0, INT64_MAX).empty());
        EXPECT_FALSE(g.IsRefused());
    }
}

// An input that yields no segments. refused marks a range or index that cannot be used,
// fetchFailed a request that brought no index; a manifest without indexRange sets neither.
struct NoSegmentCase {
    const char* name;
    std::u16string segmentBase;
    std::int32_t status;
    std::vector<std::uint8_t> body;
    HttpError error;
    std::size_t fetches;
    std::u16string initRange;
    bool refused;
    bool fetchFailed;
};

TEST(SegmentBaseGenerator, BadRangesAndIndexesGiveNoSegmentsAndNoException)
{
    const std::vector<std::uint8_t> sidx = Sidx(1000, 0, {{10, 1}});
    std::vector<std::uint8_t> moov = sidx;
    // Bytes 4 to 7 hold the box type, so this is a well-formed size and payload under the wrong
    // name.
    moov[4] = 'm', moov[5] = 'o', moov[6] = 'o', moov[7] = 'v';
    // The size field still says 44 bytes while 38 are present, so a parser trusting it would read
    // past the end.
    std::vector<std::uint8_t> truncated(sidx.begin(), sidx.end() - 6);
    std::vector<std::uint8_t> zeroSize = sidx;
    // The first four bytes are the box size; zero must not be taken as a usable length.
    zeroSize[0] = zeroSize[1] = zeroSize[2] = zeroSize[3] = 0;
    const std::vector<std::uint8_t> page{'<', 'h', 't', 'm', 'l', '>'};
    // A range that cannot be parsed is refused without a request, and no init range is derived
    // from it. Once the range parses, the init range 0-799 stands whatever happens to the index.
    // The twenty-digit number is larger than 64 bits can hold, so it must be rejected rather than
    // wrapped.
    const NoSegmentCase cases[] = {
        {"no indexRange", u"<SegmentBase timescale=\"1\"/>", 206, sidx, HttpError::None, 0, u"", false, false},
        {"not a number", u"<SegmentBase indexRange=\"8x0-1599\"/>", 206, sidx, HttpError::None, 0, u"", true, false},
        {"one number", u"<SegmentBase indexRange=\"800\"/>", 206, sidx, HttpError::None, 0, u"", true, false},
        {"reversed", u"<SegmentBase indexRange=\"1599-800\"/>", 206, sidx, HttpError::None, 0, u"", true, false},
        {"too long a number", u"<SegmentBase indexRange=\"99999999999999999999-1\"/>", 206, sidx, HttpError::None, 0,
         u"", true, false},
        {"index is a moov", u"<SegmentBase indexRange=\"800-1599\"/>", 206, moov, HttpError::None, 1, u"bytes=0-799",
         true, false},
        {"truncated index", u"<SegmentBase indexRange=\"800-1599\"/>", 206, truncated, HttpError::None, 1,
         u"bytes=0-799", true, false},
        {"zero box size", u"<SegmentBase indexRange=\"800-1599\"/>", 206, zeroSize, HttpError::None, 1, u"bytes=0-799",
         true, false},
        {"fewer bytes than a header", u"<SegmentBase indexRange=\"800-1599\"/>", 206, {0, 0, 0}, HttpError::None, 1,
         u"bytes=0-799", true, false},
        {"404 page", u"<SegmentBase indexRange=\"800-1599\"/>", 404, page, HttpError::None, 1, u"bytes=0-799", false,
         true},
        {"error text of a failed transfer", u"<SegmentBase indexRange=\"800-1599\"/>", 0,
         {'U', 'n', 'k', 'n', 'o', 'w', 'n'}, HttpError::TimedOut, 1, u"bytes=0-799", false, true},
    };
    for (const NoSegmentCase& c : cases) {
        SCOPED_TRACE(c.name);
        FakeClient client;
        client.Answer(c.status, c.body, c.error);
        // A new generator for each case, so neither a refusal nor a failed attempt carries over to
        // the next.
        SegmentBaseGenerator g(kBase, u"v", client);
        EXPECT_NO_THROW(g.Prepare(Mpd(c.segmentBase)));
        EXPECT_EQ(client.calls.size(), c.fetches);
        EXPECT_EQ(g.SegmentCount(), 0);
        EXPECT_TRUE(g.SegmentAtIndex(0).IsEmpty());
        // The file's URL is set even when there is no range to go with it.
        EXPECT_EQ(g.GetInitialization().url, kFile);
        EXPECT_EQ(g.GetInitialization().byteRange, c.initRange);
        EXPECT_EQ(g.IsRefused(), c.refused);
        // One failed attempt counts as a failed fetch but not yet as a refusal; that comes after
        // the last attempt.
        EXPECT_EQ(g.IndexFetchFailed(), c.fetchFailed);
    }
}

TEST(SegmentBaseGenerator, ServerIgnoringTheRangeGivesTheNamedSlice)
{
    FakeClient client;
    // A 200 answer carries the file from byte 0, so the generator has to cut the index out itself.
    // The file is 800 filler bytes, a 44-byte index and 500 media bytes; parsing from the start of
    // the body would meet 0xAA instead of a box.
    std::vector<std::uint8_t> file(800, 0xAA);  // what lies in front of the index
    const std::vector<std::uint8_t> sidx = Sidx(1000, 0, {{500, 2000}});
    file.insert(file.end(), sidx.begin(), sidx.end());
    file.resize(file.size() + 500, 0xBB);
    client.Answer(200, file);
    SegmentBaseGenerator g(kBase, u"v", client);
    // The standard library has no to_string for UTF-16, so the digits are widened one by one,
    // which is exact for ASCII. The range ends on the last byte of the index: 800 + 44 - 1 = 843.
    const std::u16string range = u"800-" + [&] {
        const std::string s = std::to_string(800 + sidx.size() - 1);
        return std::u16string(s.begin(), s.end());
    }();
    g.Prepare(Mpd(u"<SegmentBase indexRange=\"" + range + u"\"/>"));
    ASSERT_EQ(g.SegmentCount(), 1);
    // The index ends at 843, so the 500-byte segment is 844-1343. Ranges include their last byte,
    // hence the 499.
    const std::uint64_t first = 800 + sidx.size();
    const std::string expected = "bytes=" + std::to_string(first) + "-" + std::to_string(first + 499);
    EXPECT_EQ(g.SegmentAtIndex(0).byteRange, std::u16string(expected.begin(), expected.end()));
}

TEST(SegmentBaseGenerator, IndexFetchedOncePerRevisionAndAFailureRetriedAfterTheInterval)
{
    FakeClient client;
    // The generator reads this variable through the lambda, so adding to it moves time without
    // sleeping. It starts an hour in, which keeps it apart from a default-constructed time point.
    auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    SegmentBaseGenerator g(kBase, u"v", client, nullptr, [&] { return now; });
    const MPD mpd = Mpd(u"<SegmentBase indexRange=\"800-1599\"/>", 7);

    // A server error is temporary to the generator: it reports the failure, holds no segments and
    // may ask again later.
    client.Answer(500, {'e', 'r', 'r'});
    g.Prepare(mpd);
    EXPECT_TRUE(g.IndexFetchFailed());
    EXPECT_EQ(g.SegmentCount(), 0);
    g.Prepare(mpd);  // too soon: no new request
    EXPECT_EQ(client.calls.size(), 1u);

    client.Answer(206, Sidx(1000, 0, {{1000, 1000}, {1000, 1000}}));
    // Exactly one interval is enough, so the comparison with the retry time has to include the
    // boundary.
    now += SegmentBaseGenerator::kRetryInterval;
    g.Prepare(mpd);
    EXPECT_EQ(client.calls.size(), 2u);
    EXPECT_FALSE(g.IndexFetchFailed());
    EXPECT_EQ(g.SegmentCount(), 2);

    // An index once held does not expire with time; a changed revision is what replaces it.
    now += std::chrono::hours(1);
    g.Prepare(mpd);  // same revision, index held
    EXPECT_EQ(client.calls.size(), 2u);

    g.Prepare(Mpd(u"<SegmentBase indexRange=\"800-1599\"/>", 8));  // a new revision replaces the list
    EXPECT_EQ(client.calls.size(), 3u);
    EXPECT_EQ(g.SegmentCount(), 2);
}

TEST(SegmentBaseGenerator, AFailedIndexIsAwaitedUntilItsLastAttempt)
{
    FakeClient client;
    auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    SegmentBaseGenerator g(kBase, u"v", client, nullptr, [&] { return now; });
    const MPD mpd = Mpd(u"<SegmentBase indexRange=\"800-1599\"/>", 7);
    client.Answer(503, {'b', 'u', 's', 'y'});
    // Runs one attempt fewer than the limit. After each of these the index is still pending, so a
    // caller should wait rather than treat the zero count as the end of the content.
    for (int attempt = 1; attempt < SegmentBaseGenerator::kMaxIndexAttempts; ++attempt) {
        g.Prepare(mpd);
        EXPECT_TRUE(g.IsPending()) << attempt;
        EXPECT_EQ(g.SegmentCount(), 0);
        // Without this step the next Prepare would come too soon and make no request, and the
        // attempts would not add up.
        now += SegmentBaseGenerator::kRetryInterval;
    }
    // The last permitted attempt: its failure turns the pending state into a refusal.
    g.Prepare(mpd);
    EXPECT_FALSE(g.IsPending()) << "given up";
    EXPECT_TRUE(g.IsRefused());
    // The interval has passed again, so the unchanged call count shows that the limit holds the
    // request back, not the retry delay.
    now += SegmentBaseGenerator::kRetryInterval;
    g.Prepare(mpd);
    EXPECT_EQ(client.calls.size(), static_cast<std::size_t>(SegmentBaseGenerator::kMaxIndexAttempts));
    // A new revision tries again from the start.
    client.Answer(206, Sidx(1000, 0, {{1000, 1000}}));
    // The attempt count belongs to a revision, so parse time 8 clears the refusal and fetches once
    // more.
    g.Prepare(Mpd(u"<SegmentBase indexRange=\"800-1599\"/>", 8));
    EXPECT_FALSE(g.IsPending());
    EXPECT_EQ(g.SegmentCount(), 1);
}

TEST(SegmentBaseGenerator, TimelineMakesItForSegmentBaseRepresentationsOnly)
{
    // Declared before the timeline so that it outlives the generators, which send their requests
    // through it at a later query.
    FakeClient client;
    client.Answer(206, Sidx(1000, 0, {{1000, 1000}, {1000, 1000}, {1000, 1000}}));
    DashTimeline timeline;
    timeline.m_segmentBaseFactory = SegmentBaseGenerator::Factory(client);
    // "base" has a SegmentBase alone, "both" adds a SegmentTemplate, which takes precedence, and
    // "plain" has a bare BaseURL, which gets no generator at all.
    const std::u16string text =
        u"<MPD type=\"static\"><Period><AdaptationSet>"
        u"<Representation id=\"base\"><BaseURL>movie.mp4</BaseURL><SegmentBase indexRange=\"800-1599\"/></Representation>"
        u"<Representation id=\"both\"><SegmentBase indexRange=\"800-1599\"/>"
        u"<SegmentTemplate media=\"$Number$.m4s\" duration=\"2\" startNumber=\"1\"/></Representation>"
        u"<Representation id=\"plain\"><BaseURL>other.mp4</BaseURL></Representation>"
        u"</AdaptationSet></Period></MPD>";
    MPD mpd = Dash::ParseMpdDocument(text);
    mpd.m_parseTime = 1;
    timeline.Update(kBase, mpd);
    // The count is asserted first because operator[] on a standard map would insert an empty entry
    // for a missing key.
    ASSERT_EQ(timeline.m_generators.count(u"base"), 1u);
    EXPECT_NE(dynamic_cast<SegmentBaseGenerator*>(timeline.m_generators[u"base"].get()), nullptr);
    ASSERT_EQ(timeline.m_generators.count(u"both"), 1u);
    // A generator exists for "both", but of another type, so its SegmentBase index is not used.
    EXPECT_EQ(dynamic_cast<SegmentBaseGenerator*>(timeline.m_generators[u"both"].get()), nullptr);
    EXPECT_EQ(timeline.m_generators.count(u"plain"), 0u);
    EXPECT_TRUE(client.calls.empty()) << "nothing is fetched before the first query";
    // This query triggers the index fetch. With the index ending at 1599 and three segments of
    // 1000 bytes, the last one starts at 1600 + 2 * 1000 = 3600.
    EXPECT_EQ(timeline.GetSegmentCount(u"base"), 3);
    EXPECT_EQ(timeline.GetSegment(u"base", 2).byteRange, u"bytes=3600-4599");

    DashTimeline without;  // no factory: such Representations have no segments
    without.Update(kBase, mpd);
    EXPECT_EQ(without.m_generators.count(u"base"), 0u);
    EXPECT_EQ(without.GetSegmentCount(u"base"), 0);
}

}  // namespace

}  // namespace SegmentBaseGeneratorTestLocal

namespace SegmentBaseGeneratorTestLocal {
namespace {

// A SegmentBase element and the labels its setup must leave, in order.
struct MarkCase {
    const char* name;
    std::u16string segmentBase;
    std::vector<std::u16string> labels;
};

TEST(SegmentBaseGenerator, EachSetupLeavesItsTimingMarksWithTheManager)
{
    // The setup's mark comes first because it is opened before the fetch inside it, although it is
    // timed last. A setup that sends no request leaves its own mark alone.
    const MarkCase cases[] = {
        {"index fetched", u"<SegmentBase indexRange=\"800-1599\"/>",
         {u"ParseSegmentBase http://media.test/vod/movie.mp4",
          u"GetFile URL http://media.test/vod/movie.mp4 bytes=800-1599"}},
        {"index with an initialization range",
         u"<SegmentBase indexRange=\"900-1699\"><Initialization range=\"0-599\"/></SegmentBase>",
         {u"ParseSegmentBase http://media.test/vod/movie.mp4",
          u"GetFile URL http://media.test/vod/movie.mp4 bytes=900-1699"}},
        {"no index: nothing fetched", u"<SegmentBase timescale=\"1\"/>",
         {u"ParseSegmentBase http://media.test/vod/movie.mp4"}},
        {"an index range that is no range: nothing fetched", u"<SegmentBase indexRange=\"800\"/>",
         {u"ParseSegmentBase http://media.test/vod/movie.mp4"}},
    };
    for (const MarkCase& c : cases) {
        SCOPED_TRACE(c.name);
        OttTest::MarkLog log;
        FakeClient client;
        client.Answer(206, Sidx(90000, 0, {{1000, 180000}}));
        SegmentBaseGenerator g(kBase, u"v", client, nullptr, {}, log.Callbacks());
        // A lower bound for the creation times, read from the same steady clock as the marks.
        const std::int64_t before = AvSteadyNanoseconds();
        g.Prepare(Mpd(c.segmentBase));
        EXPECT_EQ(log.Labels(), c.labels);
        EXPECT_EQ(log.ManagerRecords(), c.labels.size()) << "the manager holds every mark";
        const std::vector<AvTimeStampPtr> marks = log.Marks();
        // Stops here on a wrong count, since the checks below index into the list.
        ASSERT_EQ(marks.size(), c.labels.size());
        for (const AvTimeStampPtr& mark : marks) {
            EXPECT_EQ(mark->mediaType, AvTimeStamp::MediaVideo);
            EXPECT_GT(mark->sequence, 0) << "numbered by the manager";
            EXPECT_GE(mark->pesTime, mark->creationTime) << "a download time once the step ended";
            EXPECT_GE(mark->creationTime, before);
        }
        // Two marks mean that a fetch ran inside the setup. The expected order is: fetch mark
        // created, answer given, fetch mark timed, setup mark timed.
        if (marks.size() == 2) {
            EXPECT_GE(marks[1]->pesTime, client.answeredAt) << "the fetch's mark is timed after the answer";
            EXPECT_LE(marks[1]->creationTime, client.answeredAt);
            EXPECT_GE(marks[0]->pesTime, marks[1]->pesTime) << "the setup's mark is timed when the setup ends";
        }
    }
}

TEST(SegmentBaseGenerator, TheDownloadersFactoryHandsTheGeneratorsTheirManager)
{
    OttTest::MarkLog log;
    FakeClient client;
    client.Answer(404, {'n', 'o'});
    // The manager is given to the factory once and must reach the generators it makes, which is
    // the route a timeline uses.
    const DashTimeline::GeneratorFactory factory = SegmentBaseGenerator::Factory(client, nullptr, log.Callbacks());
    const std::unique_ptr<DashTimeline::Generator> g = factory(kBase, u"v");
    // Called through the base interface, as the timeline does. The 404 leaves no index, yet the
    // request was made and therefore has to be marked.
    g->Prepare(Mpd(u"<SegmentBase indexRange=\"800-1599\"/>"));
    EXPECT_EQ(log.Labels(u"GetFile URL "),
              std::vector<std::u16string>{u"GetFile URL http://media.test/vod/movie.mp4 bytes=800-1599"})
        << "a mark also for a fetch that failed";
}

}  // namespace
}  // namespace SegmentBaseGeneratorTestLocal
