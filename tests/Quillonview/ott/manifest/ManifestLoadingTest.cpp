// Smooth Streaming manifests, the shared loading steps and the choice between the two formats.

#include "Quillonview/ott/manifest/OttManifest.h"

#include "Quillonview/ott/manifest/DashParser.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace ManifestLoadingTestLocal {

namespace {

using namespace Ott;
using Hss::ParseSmoothStreamingDocument;

constexpr std::uint64_t kAllOnes = ~std::uint64_t{0};

std::string LoadError(const std::u16string& text, bool smooth)
{
    try {
        if (smooth)
            ParseSmoothStreamingDocument(text);
        else
            Dash::ParseMpdDocument(text);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

TEST(SmoothStreaming, RootTimeScaleAndStreams)
{
    EXPECT_EQ(ParseSmoothStreamingDocument(u"<SmoothStreamingMedia/>").GetNumberAttribute(u"TimeScale"), 10000000u);
    EXPECT_EQ(Hss::SmoothStreamingMedia().GetNumberAttribute(u"TimeScale"), 10000000u);
    const Hss::SmoothStreamingMedia media = ParseSmoothStreamingDocument(
        u"<SmoothStreamingMedia MajorVersion=\"2\" TimeScale=\"1000\" IsLive=\"TRUE\" CanSeek=\"true\">"
        u"<StreamIndex Type=\"video\" Url=\"Q({bitrate})/F({start time})\">"
        u"<QualityLevel Index=\"0\" Bitrate=\"500000\" FourCC=\"H264\" CodecPrivateData=\"0001\"><Child/></QualityLevel>"
        u"<c t=\"0\" d=\"20000000\" r=\"3\"/><c d=\"10\"><f i=\"1\"/></c><f i=\"2\"/><Unknown/></StreamIndex>"
        u"<Protection><ProtectionHeader SystemID=\"a\">one</ProtectionHeader></Protection>"
        u"<Protection><ProtectionHeader SystemID=\"b\">two</ProtectionHeader></Protection>"
        u"</SmoothStreamingMedia>");
    EXPECT_EQ(media.GetNumberAttribute(u"TimeScale"), 1000u);
    EXPECT_EQ(media.GetAttribute(u"IsLive"), u"TRUE");
    EXPECT_EQ(media.GetAttribute(u"CanSeek"), u"true");
    ASSERT_EQ(media.m_streams.size(), 1u);
    const Hss::Stream& stream = media.m_streams[0];
    EXPECT_EQ(stream.GetNumberAttribute(u"TimeScale"), kAllOnes);
    EXPECT_EQ(stream.GetAttribute(u"Url"), u"Q({bitrate})/F({start time})");
    ASSERT_EQ(stream.m_tracks.size(), 1u);
    EXPECT_EQ(stream.m_tracks[0].GetNumberAttribute(u"Bitrate"), 500000u);
    EXPECT_EQ(stream.m_tracks[0].GetAttribute(u"CodecPrivateData"), u"0001");
    EXPECT_TRUE(stream.m_tracks[0].children.empty());
    ASSERT_EQ(stream.m_fragments.size(), 2u);
    EXPECT_EQ(stream.m_fragments[0].GetNumberAttribute(u"d"), 20000000u);
    EXPECT_EQ(stream.m_fragments[0].GetNumberAttribute(u"r"), 3u);
    EXPECT_EQ(stream.m_fragments[1].GetNumberAttribute(u"t"), kAllOnes);
    EXPECT_TRUE(stream.m_fragments[1].m_trackFragments.empty());  // f below c is not read
    ASSERT_EQ(media.m_protection.m_headers.size(), 1u);
    EXPECT_EQ(media.m_protection.m_headers[0].text, u"two");
}

TEST(SmoothStreaming, ManyChunksInOrder)
{
    std::u16string text = u"<SmoothStreamingMedia><StreamIndex>";
    for (int i = 0; i < 300; ++i) {
        const std::string t = std::to_string(i * 7);
        text += u"<c t=\"" + std::u16string(t.begin(), t.end()) + u"\"/>";
    }
    text += u"</StreamIndex></SmoothStreamingMedia>";
    const auto media = ParseSmoothStreamingDocument(text);
    ASSERT_EQ(media.m_streams.at(0).m_fragments.size(), 300u);
    for (std::size_t i = 0; i < 300; ++i)
        EXPECT_EQ(media.m_streams[0].m_fragments[i].GetNumberAttribute(u"t"), i * 7);
}

TEST(ManifestLoading, LoadErrors)
{
    struct Case {
        std::u16string text;
        bool smooth;
        std::string error;
    };
    const Case cases[] = {
        {u"<MPD><Period></MPD>", false, "Error: XML Doc not valid"},
        {u"<html><body>404</body></html>", false, "Error: Can't find root node."},
        {u"<dash:MPD xmlns:dash=\"urn:x\"/>", false, "Error: Can't find root node."},
        {u"<mpd/>", false, "Error: Can't find root node."},
        {u"<MPD/>", true, "Error: Can't find root node."},
        {u"<smoothstreamingmedia/>", true, "Error: Can't find root node."},
        {u"<MPD/>", false, "no error"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LoadError(c.text, c.smooth), c.error) << std::string(c.text.begin(), c.text.end());
}

TEST(ManifestLoading, KindAndType)
{
    struct Case {
        std::u16string text;
        std::int32_t kind;
        std::int32_t mpdType;
    };
    const Case cases[] = {
        {u"<SmoothStreamingMedia/>", kManifestSmoothStreaming, kMpdUnknown},
        {u"<MPD type=\"dynamic\"/>", kManifestDash, kMpdDynamic},
        {u"<MPD type=\"static\"/>", kManifestDash, kMpdStatic},
        {u"<MPD/>", kManifestDash, kMpdStatic},
        {u"<MPD type=\"Dynamic\"/>", kManifestDash, kMpdStatic},
        {u"", kManifestNone, kMpdUnknown},
        {u"<html><body>Not found</body></html>", kManifestNone, kMpdUnknown},
        {u"<x:MPD xmlns:x=\"urn:x\"/>", kManifestNone, kMpdUnknown},
        {u"<SmoothStreamingMedia/><MPD/>", kManifestSmoothStreaming, kMpdUnknown},
    };
    for (const Case& c : cases) {
        const OttManifest m = ParseOttManifest(c.text, u"http://h/m");
        EXPECT_EQ(m.m_kind, c.kind) << std::string(c.text.begin(), c.text.end());
        EXPECT_EQ(m.m_mpdType, c.mpdType) << std::string(c.text.begin(), c.text.end());
        EXPECT_EQ(m.m_url, u"http://h/m");
        if (c.kind != kManifestDash) {
            EXPECT_EQ(m.m_mpd.m_parseTime, 0);
            EXPECT_TRUE(m.m_mpd.m_periods.empty());
        }
        if (c.kind != kManifestSmoothStreaming) {
            EXPECT_TRUE(m.m_smoothStreamingMedia.m_streams.empty());
            EXPECT_EQ(m.m_smoothStreamingMedia.GetNumberAttribute(u"TimeScale"), 10000000u);
        }
    }
}

TEST(ManifestLoading, ParseTimeAndCopies)
{
    const std::int64_t before = CurrentSystemTime();
    auto manifest = std::make_unique<OttManifest>(
        ParseOttManifest(u"<MPD type=\"dynamic\"><Period id=\"p\"/></MPD>", u"http://h/live.mpd"));
    const std::int64_t after = CurrentSystemTime();
    EXPECT_GE(manifest->m_mpd.m_parseTime, before);
    EXPECT_LE(manifest->m_mpd.m_parseTime, after);
    const OttManifest copy = *manifest;
    manifest.reset();
    EXPECT_EQ(copy.m_url, u"http://h/live.mpd");
    EXPECT_EQ(copy.m_kind, kManifestDash);
    EXPECT_EQ(copy.m_mpd.m_periods.at(0).GetId(), u"p");
}

}  // namespace

}  // namespace ManifestLoadingTestLocal
