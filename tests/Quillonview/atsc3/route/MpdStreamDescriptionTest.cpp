// The stream description an MPD gives an LCT channel: matching by Representation id or by the
// initialisation segment's name, the values copied, and the texts that are no numbers.

#include "Quillonview/atsc3/route/MpdStreamDescription.h"
#include "Quillonview/ott/manifest/DashParser.h"

#include <gtest/gtest.h>

#include <cmath>

namespace MpdStreamDescriptionTestLocal {

using namespace Atsc3;
using Ott::Dash::ParseMpdDocument;

// Each Representation serves one matter: "low" and "high" differ in template and size, "a0" has
// two sampling rates, "a1" has a bandwidth above 32 bits, "bad" has texts that are no numbers, and
// "wide" has an excessive template width. Their order matters too, since one test expects the
// first one without a template.
const std::u16string kMpd = uR"(<MPD xmlns="urn:mpeg:dash:schema:mpd:2011" type="dynamic">
  <Period id="p0">
    <AdaptationSet contentType="video" codecs="hev1.1.6.L93.B0" frameRate="30000/1001" width="1280">
      <ContentProtection schemeIdUri="urn:x"/>
      <Representation id="low" bandwidth="2000000" height="720">
        <SegmentTemplate initialization="init-$RepresentationID$.mp4" media="s-$Number%05d$.m4s"/>
      </Representation>
      <Representation id="high" bandwidth="5000000" height="1080" width="1920">
        <SegmentTemplate initialization="init-$RepresentationID$-$Bandwidth$.mp4"/>
      </Representation>
    </AdaptationSet>
    <AdaptationSet mimeType="audio/mp4">
      <Representation id="a0" codecs="mp4a.40.2" bandwidth="128000" audioSamplingRate="44100 48000"/>
      <Representation id="a1" codecs="ac-3" bandwidth="5000000000" audioSamplingRate="48000" frameRate="25"/>
      <Representation id="bad" codecs="mp4a.40.2" audioSamplingRate="fast" frameRate="x/1001"/>
      <Representation id="wide"><SegmentTemplate initialization="i-$Number%0999999999d$.mp4"/></Representation>
    </AdaptationSet>
  </Period>
</MPD>)";

StreamInfo Describe(std::u16string_view contentInfo, std::u16string_view location)
{
    // Parsed once, on the first call, and shared by the later ones. By then kMpd has been built,
    // which a namespace-level object in another source file could not rely on.
    static const Ott::Dash::MPD mpd = ParseMpdDocument(kMpd);
    StreamInfo entry;
    // A mark that lets the tests see that the description leaves the key alone.
    entry.key.streamId = 7;
    DescribeStreamFromMpd(mpd, contentInfo, location, entry);
    return entry;
}

TEST(MpdStreamDescription, ExpandsTemplates)
{
    EXPECT_EQ(ExpandSegmentTemplate(u"init-$RepresentationID$.mp4", u"low", 1), u"init-low.mp4");
    // An initialisation name has no segment number, so 0 is put in, padded here to five digits.
    EXPECT_EQ(ExpandSegmentTemplate(u"$Number%05d$", u"", 1), u"00000");
    EXPECT_EQ(ExpandSegmentTemplate(u"$Bandwidth$", u"", 2000000), u"2000000");
    // A double dollar sign gives one dollar sign, the time becomes 0, and an unknown identifier
    // vanishes together with its dollar signs.
    EXPECT_EQ(ExpandSegmentTemplate(u"a$$b$Time$c$unknown$", u"", 0), u"a$b0c");
    EXPECT_EQ(ExpandSegmentTemplate(u"plain", u"x", 0), u"plain");
    // This width would pad the number to almost a billion characters, so it is refused before such
    // a string is built.
    EXPECT_THROW(ExpandSegmentTemplate(u"$Number%0999999999d$", u"", 0), std::out_of_range);
    EXPECT_THROW(ExpandSegmentTemplate(u"$Number%0xd$", u"", 0), std::invalid_argument);
}

TEST(MpdStreamDescription, VideoByInitialisationName)
{
    // The name comes from the template of "high", with its id and bandwidth filled in. The empty
    // id matches no Representation, so the name alone decides.
    const StreamInfo high = Describe(u"", u"init-high-5000000.mp4");
    EXPECT_EQ(high.streamClass, kStreamClassVideo);
    ASSERT_TRUE(high.codec);
    EXPECT_EQ(high.codec->streamKind, 12u);
    EXPECT_EQ(high.codec->fourCc, 0x68657631u);  // hev1
    // The codec string is cut at its first dot: the part before it becomes the four-character
    // code, the rest the profile.
    EXPECT_EQ(high.codec->profile, u"1.6.L93.B0");
    EXPECT_EQ(high.width, 1280u);   // the AdaptationSet's width first
    EXPECT_EQ(high.height, 1080u);  // the Representation's when the set has none
    ASSERT_TRUE(high.frameRate);
    EXPECT_DOUBLE_EQ(*high.frameRate, 30000.0 / 1001.0);
    EXPECT_EQ(high.bandwidth, 5000000u);
    // ContentProtection stands on the AdaptationSet, and its Representations inherit it.
    EXPECT_TRUE(high.isProtected);
    EXPECT_FALSE(high.samplingRate);
    EXPECT_EQ(high.key.streamId, 7u);

    EXPECT_EQ(Describe(u"", u"init-low.mp4").height, 720u);
}

TEST(MpdStreamDescription, AudioByIdWithSamplingRates)
{
    const StreamInfo a0 = Describe(u"a0", u"x");
    EXPECT_EQ(a0.streamClass, kStreamClassAudio);  // from the mime type
    EXPECT_EQ(a0.codec->streamKind, 14u);
    // Two rates are a range, so the single value stays absent and the minimum and maximum are
    // filled instead.
    EXPECT_FALSE(a0.samplingRate);
    EXPECT_EQ(a0.minSamplingRate, 44100u);
    EXPECT_EQ(a0.maxSamplingRate, 48000u);
    EXPECT_FALSE(a0.isProtected);
    // No width anywhere: present and all ones.
    EXPECT_EQ(a0.width, 0xFFFFFFFFu);

    const StreamInfo a1 = Describe(u"a1", u"x");
    EXPECT_EQ(a1.samplingRate, 48000u);
    // 5000000000 - 4294967296 leaves 705032704.
    EXPECT_EQ(a1.bandwidth, static_cast<std::uint32_t>(5000000000ull));  // the low 32 bits
    EXPECT_EQ(a1.frameRate, 25.0);
}

TEST(MpdStreamDescription, TextsThatAreNoNumbersLeaveTheirFieldsAbsent)
{
    const StreamInfo bad = Describe(u"bad", u"x");
    EXPECT_EQ(bad.streamClass, kStreamClassAudio);
    // Unreadable text leaves an optional field empty and throws nothing to the caller.
    EXPECT_FALSE(bad.samplingRate);
    EXPECT_FALSE(bad.frameRate);
    // Unlike the optional fields, a missing bandwidth is shown as all ones, so a reader of the
    // entry must test for that value.
    EXPECT_EQ(bad.bandwidth, 0xFFFFFFFFu);  // no bandwidth attribute
    // A template width beyond the cap names no file, and its Representation still matches by id.
    EXPECT_EQ(Describe(u"", u"i-0.mp4").streamClass, kStreamClassUnknown);
    // Expanding this template throws, as shown above, yet describing the stream does not: the
    // error counts as a name that fails to match.
    EXPECT_EQ(Describe(u"wide", u"x").streamClass, kStreamClassAudio);
}

TEST(MpdStreamDescription, EmptyIdAndLocationMatchTheFirstRepresentationWithoutTemplate)
{
    // A Representation without a template has an empty name, which equals the empty location.
    // "low" and "high" come earlier, but their templates expand to real names, so "a0" is the
    // first match.
    EXPECT_EQ(Describe(u"", u"").minSamplingRate, 44100u);  // a0
}

TEST(MpdStreamDescription, NoMatchOrNoPeriodLeavesTheEntry)
{
    const StreamInfo none = Describe(u"zzz", u"init-none.mp4");
    StreamInfo fresh;
    fresh.key.streamId = 7;
    // Compares whole entries, so a field written before the match is known would show up here.
    EXPECT_EQ(none, fresh);
    StreamInfo entry;
    // A value set beforehand shows that the entry is neither filled nor reset when the MPD has no
    // Period.
    entry.bandwidth = 5;
    DescribeStreamFromMpd(ParseMpdDocument(u"<MPD/>"), u"", u"", entry);
    EXPECT_EQ(entry.bandwidth, 5u);
}

}  // namespace MpdStreamDescriptionTestLocal
