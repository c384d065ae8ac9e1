// The DASH decoding service: which Representations are offered and under which indexes, the
// decoder types, selection with and without fallback, and the picture and sound descriptions,
// including frame rates as fractions and values that are not numbers.

#include "Quillonview/ott/manifest/OttManifest.h"
#include "Quillonview/ott/service/DashDecService.h"

#include <gtest/gtest.h>

#include <string>

namespace DashDecServiceTestLocal {

using Ott::Dash::DashVideoFormat;
using Ott::Dash::MPD;
using DecService = Ott::Dash::DecService;

// Wraps a Period body in a static MPD with a fixed URL, so a case spells out just its
// AdaptationSets. The model is returned even when the check below fails.
MPD Parse(const std::u16string& periodBody)
{
    const Ott::OttManifest m =
        Ott::ParseOttManifest(u"<MPD type=\"static\"><Period>" + periodBody + u"</Period></MPD>", u"http://h/a.mpd");
    // EXPECT and not ASSERT: a fatal assertion returns without a value, so it does not compile in
    // a function that returns an MPD.
    EXPECT_EQ(m.m_kind, Ott::kManifestDash);
    return m.m_mpd;
}

// Both pictures end up 16:9 by different routes: 1920x1080 with square pixels, and 1440x1080 with
// pixels 4:3 wide (1440 * 4 / 3 = 1920). The codecs stand on the set for video and on the
// Representation for audio, so both places are read.
const std::u16string kLadder =
    u"<AdaptationSet contentType=\"video\" mimeType=\"video/mp4\" codecs=\"avc1.640028\">"
    u"<Representation id=\"v1\" bandwidth=\"3000000\" width=\"1920\" height=\"1080\" sar=\"1:1\" frameRate=\"30000/1001\"/>"
    u"<Representation id=\"v2\" bandwidth=\"1000000\" width=\"1440\" height=\"1080\" sar=\"4:3\" frameRate=\"25\"/>"
    u"</AdaptationSet>"
    u"<AdaptationSet mimeType=\"audio/mp4\">"
    u"<Representation id=\"a1\" codecs=\"mp4a.40.2\" bandwidth=\"128000\" audioSamplingRate=\"48000\"/>"
    u"</AdaptationSet>";

// Joins display name and index into one string, so that a single comparison covers which streams
// are offered, their order and their numbers.
std::vector<std::u16string> Names(const std::vector<std::unique_ptr<IDecStream>>& streams)
{
    std::vector<std::u16string> names;
    // The index is written as one character counted up from '0', so index 2 of v2 gives "v2=2".
    // This reads correctly for indexes 0 to 9; a test with more streams needs a real number
    // conversion.
    for (const auto& s : streams)
        names.push_back(s->GetDisplayName(0) + u"=" + std::u16string(1, char16_t(u'0' + s->GetPid())));
    return names;
}

// The steps share one service and build on each other: nothing selected, a valid selection, a
// fallback, then a selection that fails. Moving a step changes what the later checks see.
TEST(DashDecService, StreamsIndexesAndSelection)
{
    DecService service(Parse(kLadder));
    EXPECT_EQ(service.GetName(), u"DASH Service");
    EXPECT_EQ(service.GetProgramNumber(), 0);
    // Video takes 0 and 2 while audio takes 1, so an index names one stream across both lists and
    // is not a position in either.
    EXPECT_EQ(Names(service.GetVideoStreams()), (std::vector<std::u16string>{u"v1=0", u"v2=2"}));
    EXPECT_EQ(Names(service.GetAudioStreams()), (std::vector<std::u16string>{u"a1=1"}));
    EXPECT_TRUE(service.GetTeletextStreams().empty());

    // Nothing is selected by construction alone: until SelectVideo is called the name is empty and
    // the codec is 0.
    EXPECT_EQ(service.GetVideoStreamName(0), u"");
    EXPECT_EQ(service.GetVideoCodec(), 0);
    // The result is the position in the video list, not the index: v2 has index 2 and stands at
    // position 1.
    EXPECT_EQ(service.SelectVideo(2, false), 1u);
    EXPECT_EQ(service.GetVideoPid(), 2);
    EXPECT_EQ(service.GetVideoStreamName(0), u"v2");
    EXPECT_EQ(service.GetVideoCodec(), 2);
    service.SelectAudio(1, false);
    EXPECT_EQ(service.GetAudioStreamName(0), u"a1");
    EXPECT_EQ(service.GetAudioCodec(), 6);

    // Index 7 does not exist. With fallback the first video is taken, hence position 0 and index
    // 0.
    EXPECT_EQ(service.SelectVideo(7, true), 0u);
    EXPECT_EQ(service.GetVideoPid(), 0);
    // Without fallback an unknown index clears the earlier selection. The result is then 2, the
    // number of videos and so one past the last position, and the index reads -1.
    EXPECT_EQ(service.SelectVideo(7, false), 2u);
    EXPECT_EQ(service.GetVideoPid(), -1);
    EXPECT_EQ(service.GetVideoStreamName(0), u"");
    // With no video selected the picture format is still filled in, with 720x576 and not zeros, so
    // a caller cannot tell from the size that nothing is selected.
    const DecVideoFormat none = service.GetVideoFormat();
    EXPECT_EQ(none.width, 720u);
    EXPECT_EQ(none.height, 576u);
}

// A Representation addressed only by a SegmentList (its own or its set's) is not offered: the
// downloader reads no SegmentList and would fetch nothing. A template or its own SegmentBase
// beside the list addresses it.
TEST(DashDecService, ARepresentationAddressedOnlyByASegmentListIsNotOffered)
{
    const std::u16string list = u"<SegmentList duration=\"2\"><Initialization sourceURL=\"i.mp4\"/>"
                                u"<SegmentURL media=\"s1.m4s\"/><SegmentURL media=\"s2.m4s\"/></SegmentList>";
    // The opening tag is left open on purpose. Each case adds its children and must close the
    // AdaptationSet itself.
    const std::u16string set = u"<AdaptationSet contentType=\"video\" mimeType=\"video/mp4\" codecs=\"avc1.640028\">";
    const struct {
        const char* what;
        std::u16string body;
        // The expected output of Names. In the first case "l" is dropped and uses up no index, so
        // "t", the second Representation in the set, is expected as "t=0".
        std::vector<std::u16string> offered;
    } cases[] = {
        {"its own list", set + u"<Representation id=\"l\" bandwidth=\"1\">" + list + u"</Representation>"
                             u"<Representation id=\"t\" bandwidth=\"1\"><SegmentTemplate media=\"$Number$.m4s\"/>"
                             u"</Representation></AdaptationSet>",
         {u"t=0"}},
        {"the set's list", set + list + u"<Representation id=\"l\" bandwidth=\"1\"/></AdaptationSet>", {}},
        {"a list and a template", set + list + u"<SegmentTemplate media=\"$Number$.m4s\"/>"
                                        u"<Representation id=\"b\" bandwidth=\"1\"/></AdaptationSet>",
         {u"b=0"}},
        {"a list and its own SegmentBase", set + u"<Representation id=\"s\" bandwidth=\"1\">" + list +
                                               u"<SegmentBase indexRange=\"100-200\"/></Representation></AdaptationSet>",
         {u"s=0"}},
    };
    for (const auto& c : cases) {
        DecService service(Parse(c.body));
        EXPECT_EQ(Names(service.GetVideoStreams()), c.offered) << c.what;
    }
}

// Filtering works on single Representations as well as on whole sets: an essential property on "a"
// leaves its neighbour "b" offered, while the same property on the set removes what is in it.
TEST(DashDecService, WhatIsNotOffered)
{
    const struct {
        const char* what;
        std::u16string body;
        // The number of streams expected in each list. For "codecs not decoded" it is 1 and 0,
        // since vp09 is dropped and hvc1 beside it stays. Without a mime type the count is 0 even
        // though avc1 would be decodable.
        std::size_t video, audio;
    } cases[] = {
        {"protected set",
         u"<AdaptationSet contentType=\"video\" mimeType=\"video/mp4\" codecs=\"avc1.640028\">"
         u"<ContentProtection schemeIdUri=\"urn:mpeg:dash:mp4protection:2011\"/>"
         u"<Representation id=\"v\"/></AdaptationSet>",
         0, 0},
        {"essential property on the set",
         u"<AdaptationSet mimeType=\"audio/mp4\" codecs=\"mp4a.40.2\"><EssentialProperty schemeIdUri=\"x\"/>"
         u"<Representation id=\"a\"/></AdaptationSet>",
         0, 0},
        {"essential property on one Representation",
         u"<AdaptationSet mimeType=\"audio/mp4\" codecs=\"mp4a.40.2\">"
         u"<Representation id=\"a\"><EssentialProperty schemeIdUri=\"x\"/></Representation>"
         u"<Representation id=\"b\"/></AdaptationSet>",
         0, 1},
        {"codecs not decoded",
         u"<AdaptationSet mimeType=\"video/mp4\"><Representation id=\"v\" codecs=\"vp09.00.10.08\"/>"
         u"<Representation id=\"w\" codecs=\"hvc1.1.6.L93.B0\"/></AdaptationSet>",
         1, 0},
        {"mime type only on a Representation",
         u"<AdaptationSet codecs=\"ac-4.02.01.00\"><Representation id=\"a\" mimeType=\"audio/mp4\"/></AdaptationSet>",
         0, 1},
        {"no mime type at all", u"<AdaptationSet codecs=\"avc1.640028\"><Representation id=\"v\"/></AdaptationSet>", 0,
         0},
    };
    for (const auto& c : cases) {
        DecService service(Parse(c.body));
        EXPECT_EQ(service.m_videoStreams.size(), c.video) << c.what;
        EXPECT_EQ(service.m_audioStreams.size(), c.audio) << c.what;
        // Addition binds tighter than the comparison, so this reads (video + audio) > 0: one
        // stream of either kind is enough.
        EXPECT_EQ(service.HasStreams(), c.video + c.audio > 0) << c.what;
    }
    // Parse cannot be used here because it adds a Period. The service must also cope with an MPD
    // that has none, and then offers nothing.
    const Ott::OttManifest noPeriod = Ott::ParseOttManifest(u"<MPD type=\"static\"/>", u"http://h/a.mpd");
    EXPECT_FALSE(DecService(noPeriod.m_mpd).HasStreams());
}

TEST(DashDecService, DecoderTypes)
{
    const struct {
        const char16_t* codecs;
        // Picks the mime type written into the set and also the getter that is checked, so a wrong
        // value here would look at the wrong kind of stream.
        bool video;
        // Video and audio types are separate number ranges: 6 is expected for hev1 as video and
        // for mp4a as audio. In the last case ec-3 gives 3; were the second entry to decide, it
        // would be 6.
        std::int32_t type;
    } cases[] = {
        {u"avc1.640028", true, 2}, {u"hev1.1.6.L93.B0", true, 6}, {u"mp4a.40.2", false, 6},
        {u"mp4a.40.5", false, 6},  {u"ac-4.02.01.00", false, 4},  {u"mhm1.0x0D", false, 8},
        // The first entry with a decoder decides.
        {u"ec-3,mp4a.40.2", false, 3},
    };
    for (const auto& c : cases) {
        const std::u16string set = std::u16string(u"<AdaptationSet mimeType=\"") + (c.video ? u"video" : u"audio") +
                                   u"/mp4\"><Representation id=\"r\" codecs=\"" + c.codecs +
                                   u"\"/></AdaptationSet>";
        DecService service(Parse(set));
        // Both kinds are selected in each case although the manifest holds just one, so one of the
        // two calls runs on an empty list and must do no harm.
        service.SelectVideo(0, true);
        service.SelectAudio(1, true);
        // The message narrows the codec string character by character, which works because the
        // strings in the table are plain ASCII.
        EXPECT_EQ(c.video ? service.GetVideoCodec() : service.GetAudioCodec(), c.type) << std::string(
            c.codecs, c.codecs + std::char_traits<char16_t>::length(c.codecs));
    }
}

TEST(DashDecService, PictureDescriptions)
{
    const struct {
        const char16_t* attributes;
        // Attributes for the AdaptationSet. A Representation takes over what it does not state, as
        // with 1280x720 in the third case, and its own value wins where both state one.
        const char16_t* setAttributes;
        std::int32_t width, height;
        // The picture aspect is the reduced pixel count, the display aspect what the viewer sees.
        // 1440x1080 is 4:3, and with sar 4:3 becomes 16:9. A par beats the computed value: 720x576
        // with sar 16:11 would give 20:11, but par 16:9 is expected. With no size at all the pair
        // is 0:0 and the display 1:1.
        std::pair<double, double> picture, display;
        // The fraction is kept as written: "50/2" stays 50 and 2, and "25" becomes 25 over 1. An
        // unknown rate is 0 over 0, which also covers a zero denominator and 99999999999, too
        // large for 32 bits.
        std::uint32_t rateNum, rateDen;
    } cases[] = {
        {u"width=\"1920\" height=\"1080\" sar=\"1:1\" frameRate=\"30000/1001\"", u"", 1920, 1080, {16, 9}, {16, 9},
         30000, 1001},
        {u"width=\"1440\" height=\"1080\" sar=\"4:3\" frameRate=\"25\"", u"", 1440, 1080, {4, 3}, {16, 9}, 25, 1},
        {u"frameRate=\"50/2\"", u"width=\"1280\" height=\"720\"", 1280, 720, {16, 9}, {16, 9}, 50, 2},
        {u"width=\"720\" height=\"576\" sar=\"16:11\"", u"par=\"16:9\"", 720, 576, {5, 4}, {16, 9}, 0, 0},
        {u"width=\"720\" height=\"576\" sar=\"64:45\" par=\"4:3\"", u"par=\"16:9\"", 720, 576, {5, 4}, {4, 3}, 0, 0},
        // Values that are not numbers leave the frame rate unknown and the pixels square.
        {u"width=\"640\" height=\"480\" frameRate=\"abc\" sar=\"x:1\"", u"", 640, 480, {4, 3}, {4, 3}, 0, 0},
        {u"width=\"640\" height=\"480\" frameRate=\"30/0\"", u"", 640, 480, {4, 3}, {4, 3}, 0, 0},
        {u"width=\"640\" height=\"480\" frameRate=\"99999999999/1\"", u"", 640, 480, {4, 3}, {4, 3}, 0, 0},
        {u"", u"", 0, 0, {0, 0}, {1, 1}, 0, 0},
    };
    for (const auto& c : cases) {
        const std::u16string body = std::u16string(u"<AdaptationSet mimeType=\"video/mp4\" codecs=\"avc1.640028\" ") +
                                    c.setAttributes + u"><Representation id=\"v\" " + c.attributes +
                                    u"/></AdaptationSet>";
        DecService service(Parse(body));
        service.SelectVideo(0, false);
        const DashVideoFormat f = service.GetDashVideoFormat();
        SCOPED_TRACE(std::string(body.begin(), body.end()));
        EXPECT_EQ(f.width, c.width);
        EXPECT_EQ(f.height, c.height);
        EXPECT_EQ(f.pictureAspect, c.picture);
        EXPECT_EQ(f.displayAspect, c.display);
        EXPECT_EQ(f.frameRateNum, c.rateNum);
        EXPECT_EQ(f.frameRateDen, c.rateDen);
        // The general format must carry the same fraction as the DASH one, including 0 over 0, so
        // its users have to test the denominator before dividing.
        const DecVideoFormat d = service.GetVideoFormat();
        EXPECT_EQ(d.frameRateNum, c.rateNum);
        EXPECT_EQ(d.frameRateDen, c.rateDen);
    }
    // 30000/1001 reaches the decoder as 29.97, not 29.
    DecService ladder(Parse(kLadder));
    ladder.SelectVideo(0, false);
    const DecVideoFormat d = ladder.GetVideoFormat();
    // Fatal, because the next check divides by this value.
    ASSERT_NE(d.frameRateDen, 0u);
    EXPECT_NEAR(double(d.frameRateNum) / double(d.frameRateDen), 29.97, 0.001);
    EXPECT_EQ(d.aspectNum, 16u);
    EXPECT_EQ(d.aspectDen, 9u);
}

TEST(DashDecService, SoundDescriptions)
{
    const struct {
        const char16_t* attributes;
        const char16_t* setAttributes;
        // For mp4a.40.29 the manifest states the output rate, while the core is coded at half of
        // it, so 48000 gives 24000. Missing values become 44100 and 192000. A pair such as "22050
        // 48000" or a letter O in the digits is no single number and gives 44100 too.
        std::uint32_t rate, bitRate;
    } cases[] = {
        {u"codecs=\"mp4a.40.29\" audioSamplingRate=\"48000\" bandwidth=\"64000\"", u"", 24000, 64000},
        {u"codecs=\"mp4a.40.2\" audioSamplingRate=\"48000\" bandwidth=\"128000\"", u"", 48000, 128000},
        {u"codecs=\"mp4a.40.2\"", u"", 44100, 192000},
        {u"codecs=\"mp4a.40.2\"", u"audioSamplingRate=\"32000\"", 32000, 192000},
        {u"codecs=\"mp4a.40.2\" audioSamplingRate=\"22050 48000\"", u"", 44100, 192000},
        {u"codecs=\"mp4a.40.2\" audioSamplingRate=\"4800O\"", u"", 44100, 192000},
    };
    for (const auto& c : cases) {
        const std::u16string body = std::u16string(u"<AdaptationSet mimeType=\"audio/mp4\" ") + c.setAttributes +
                                    u"><Representation id=\"a\" " + c.attributes + u"/></AdaptationSet>";
        DecService service(Parse(body));
        // Index 1 is found without fallback although the manifest has no video, so the first audio
        // does not move down to 0.
        service.SelectAudio(1, false);
        const DecAudioFormat f = service.GetAudioFormat();
        SCOPED_TRACE(std::string(body.begin(), body.end()));
        EXPECT_EQ(f.samplingFrequency, c.rate);
        EXPECT_EQ(f.bitRate, c.bitRate);
        // No case describes its loudspeakers, and the expected code is 2 throughout.
        EXPECT_EQ(f.channelCode, 2u);
    }
}

}  // namespace DashDecServiceTestLocal
