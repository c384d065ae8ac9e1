// Manifests made to hurt: deep nesting, huge repeat counts and widths, zero durations. Each
// fails in order: a manifest of kind none, or a Representation without segments.

#include "Quillonview/ott/manifest/DashTimeline.h"
#include "Quillonview/ott/manifest/OttManifest.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace HostileManifestTestLocal {

namespace {

using namespace Ott;

std::u16string Nested(const std::u16string& root, const std::u16string& tag, int depth)
{
    std::u16string text = u"<" + root + u">";
    for (int i = 0; i < depth; ++i)
        text += u"<" + tag + u">";
    for (int i = 0; i < depth; ++i)
        text += u"</" + tag + u">";
    return text + u"</" + root + u">";
}

TEST(HostileManifest, DeepNestingIsRefused)
{
    struct Case {
        std::u16string root, tag;
        int depth;
        std::int32_t kind;
    };
    const Case cases[] = {
        {u"MPD", u"Period", 100000, kManifestNone},
        {u"MPD", u"Ext", 300, kManifestNone},
        {u"MPD", u"Ext", 200, kManifestDash},
        {u"SmoothStreamingMedia", u"StreamIndex", 100000, kManifestNone},
        {u"SmoothStreamingMedia", u"Protection", 300, kManifestNone},
        {u"SmoothStreamingMedia", u"StreamIndex", 200, kManifestSmoothStreaming},
    };
    for (const Case& c : cases) {
        const auto start = std::chrono::steady_clock::now();
        const OttManifest manifest = ParseOttManifest(Nested(c.root, c.tag, c.depth), u"http://h/m");
        EXPECT_EQ(manifest.m_kind, c.kind) << c.depth;
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    }
}

TEST(HostileManifest, TimelinesThatWouldNeverEnd)
{
    const std::u16string templates[] = {
        u"<SegmentTemplate media=\"$Number$\"><SegmentTimeline><S t=\"0\" d=\"1\" r=\"1099511627776\"/>"
        u"</SegmentTimeline></SegmentTemplate>",
        u"<SegmentTemplate media=\"$Number$\"><SegmentTimeline><S t=\"0\" d=\"2\" r=\"-1\"/>"
        u"</SegmentTimeline></SegmentTemplate>",
        u"<SegmentTemplate duration=\"2\" media=\"$Number%0999999999d$\"/>",
        u"<SegmentTemplate duration=\"0\" timescale=\"0\" media=\"$Number$\"/>",
        u"<SegmentTemplate media=\"$Number$\"><SegmentTimeline><S t=\"0\" d=\"0\" r=\"-1\"/>"
        u"</SegmentTimeline></SegmentTemplate>",
    };
    for (const std::u16string& segmentTemplate : templates) {
        const OttManifest manifest = ParseOttManifest(
            u"<MPD type=\"static\" mediaPresentationDuration=\"P10Y\"><Period duration=\"P10Y\"><AdaptationSet>"
            u"<Representation id=\"v\">" +
                segmentTemplate + u"</Representation></AdaptationSet></Period></MPD>",
            u"http://h/m.mpd");
        ASSERT_EQ(manifest.m_kind, kManifestDash);
        DashTimeline timeline;
        timeline.Update(u"http://h", manifest.m_mpd);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(timeline.GetSegmentCount(u"v"), 0) << std::string(segmentTemplate.begin(), segmentTemplate.end());
        EXPECT_TRUE(timeline.GetSegment(u"v", 0).IsEmpty());
        EXPECT_TRUE(timeline.GetSegments(u"v", 0, INT64_MAX).empty());
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    }
}

TEST(HostileManifest, ComputedRangesAreBounded)
{
    // A live template asked for all of time gives at most the list limit, at once.
    const OttManifest manifest = ParseOttManifest(
        u"<MPD type=\"dynamic\" availabilityStartTime=\"1970-01-01T00:00:01Z\"><Period start=\"PT0S\"><AdaptationSet>"
        u"<Representation id=\"v\"><SegmentTemplate timescale=\"1000\" duration=\"1\" media=\"$Number$\"/>"
        u"</Representation></AdaptationSet></Period></MPD>",
        u"http://h/m.mpd");
    DashTimeline timeline;
    timeline.Update(u"http://h", manifest.m_mpd);
    EXPECT_EQ(timeline.GetSegmentCount(u"v"), -1);
    EXPECT_EQ(static_cast<std::int64_t>(timeline.GetSegments(u"v", INT64_MIN, INT64_MAX).size()),
              kMaxTimelineSegments);
    EXPECT_TRUE(timeline.GetSegment(u"v", ~std::uint64_t{0}).IsEmpty());
}

}  // namespace

}  // namespace HostileManifestTestLocal
