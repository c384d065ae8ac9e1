// The DASH element records as the MPD parser fills them: declared kinds, typed children, what
// each parent keeps or drops, remote Periods, copies.

#include "Quillonview/ott/manifest/DashParser.h"

#include "Quillonview/foundation/MarkupDocument.h"

#include <gtest/gtest.h>

#include <string>

namespace DashModelTestLocal {

namespace {

using namespace Ott::Dash;

// What a number attribute reads as when it is missing. The text "-1" gives the same value by
// wrapping, so HasAttribute is needed to tell the two apart.
constexpr std::uint64_t kAllOnes = ~std::uint64_t{0};

// `mpdAttributes` lands inside the MPD start tag and `body` between the tags. The prefixes used
// further down (xlink, cenc, x) are not declared here, so those tests also rely on the parser
// accepting unbound prefixes.
MPD Parse(const std::u16string& body, const std::u16string& mpdAttributes = u"")
{
    return ParseMpdDocument(u"<?xml version=\"1.0\"?><MPD xmlns=\"urn:mpeg:dash:schema:mpd:2011\" " + mpdAttributes +
                            u">" + body + u"</MPD>");
}

// One Representation inside one AdaptationSet inside one Period.
Representation ParseRepresentation(const std::u16string& attributes, const std::u16string& children = u"")
{
    // at(0) throws if the parser dropped a level, so a missing element fails the test instead of
    // reading past the end. The result is a copy that outlives the local MPD.
    const MPD mpd = Parse(u"<Period><AdaptationSet><Representation " + attributes + u">" + children +
                          u"</Representation></AdaptationSet></Period>");
    return mpd.m_periods.at(0).m_adaptationSets.at(0).m_representations.at(0);
}

// The set is the sole child of a single Period; like ParseRepresentation, it hands back a copy.
AdaptationSet ParseSet(const std::u16string& attributes, const std::u16string& children = u"")
{
    const MPD mpd = Parse(u"<Period><AdaptationSet " + attributes + u">" + children + u"</AdaptationSet></Period>");
    return mpd.m_periods.at(0).m_adaptationSets.at(0);
}

TEST(DashModel, MpdTypeAndUndeclaredAttributes)
{
    struct Case {
        std::u16string attributes;
        bool dynamic;
        std::u16string type;
    };
    // The type is compared exactly. A capital letter or a leading space makes the MPD not dynamic,
    // while GetType still returns the text as written.
    const Case cases[] = {
        {u"type=\"dynamic\"", true, u"dynamic"},
        {u"type=\"Dynamic\"", false, u"Dynamic"},
        {u"type=\" dynamic\"", false, u" dynamic"},
        {u"type=\"static\"", false, u"static"},
        {u"", false, u""},
    };
    for (const Case& c : cases) {
        const MPD mpd = Parse(u"", c.attributes);
        EXPECT_EQ(mpd.IsDynamic(), c.dynamic);
        EXPECT_EQ(mpd.GetType(), c.type);
        // xmlns is not declared by the MPD: kept as text under its full name.
        EXPECT_EQ(mpd.GetAttribute(u"xmlns"), u"urn:mpeg:dash:schema:mpd:2011");
    }
}

TEST(DashModel, UpperLevelsKeepWhatTheyModel)
{
    // Repeated elements, an element the model drops (UTCTiming) and one it does not know (Label)
    // are mixed on purpose, so the checks below can tell replaced, dropped and kept apart.
    const MPD mpd = Parse(u"<ProgramInformation lang=\"en\"><Title>first</Title><Title>second</Title>"
                          u"<Source>src</Source></ProgramInformation>"
                          u"<UTCTiming schemeIdUri=\"urn:x\" value=\"v\"/>"
                          u"<Location>http://h/m.mpd</Location>"
                          u"<Metrics metrics=\"BufferLevel\"><Reporting schemeIdUri=\"urn:r\"/><Range duration=\"PT1S\"/>"
                          u"</Metrics>"
                          u"<Period id=\"a\"><EventStream schemeIdUri=\"urn:e\" timescale=\"1000\">"
                          u"<Event presentationTime=\"90000\" id=\"0x10\">message</Event></EventStream>"
                          u"<Label lang=\"en\">text<Inner x=\"1\"/></Label></Period>"
                          u"<Period id=\"b\"/>");
    ASSERT_EQ(mpd.m_periods.size(), 2u);
    EXPECT_EQ(mpd.m_periods[0].GetId(), u"a");
    EXPECT_EQ(mpd.m_periods[1].GetId(), u"b");
    ASSERT_EQ(mpd.m_programInformation.size(), 1u);
    // Title is a single record and not a list, so the later one replaces the earlier.
    EXPECT_EQ(mpd.m_programInformation[0].m_title.text, u"second");
    EXPECT_EQ(mpd.m_programInformation[0].m_source.text, u"src");
    EXPECT_TRUE(mpd.children.empty());  // UTCTiming leaves no trace
    ASSERT_EQ(mpd.m_locations.size(), 1u);
    EXPECT_EQ(mpd.m_locations[0].text, u"http://h/m.mpd");
    ASSERT_EQ(mpd.m_metrics.size(), 1u);
    EXPECT_EQ(mpd.m_metrics[0].m_reportings.size(), 1u);
    EXPECT_EQ(mpd.m_metrics[0].m_ranges.at(0).GetAttribute(u"duration"), u"PT1S");

    const Period& period = mpd.m_periods[0];
    ASSERT_EQ(period.m_eventStreams.size(), 1u);
    const EventStream& stream = period.m_eventStreams[0];
    EXPECT_EQ(stream.GetNumberAttribute(u"timescale"), 1000u);
    // A declared number is stored as a number alone; no copy of it remains among the text
    // attributes.
    EXPECT_EQ(stream.textAttributes.count(u"timescale"), 0u);
    ASSERT_EQ(stream.m_events.size(), 1u);
    EXPECT_EQ(stream.m_events[0].GetNumberAttribute(u"presentationTime"), 90000u);
    // The base follows the prefix, so 0x10 is 16.
    EXPECT_EQ(stream.m_events[0].GetNumberAttribute(u"id"), 16u);
    EXPECT_EQ(stream.m_events[0].text, u"message");
    // An element the model does not know stays in the Period's generic list, nested ones below it.
    ASSERT_EQ(period.children.size(), 1u);
    EXPECT_EQ(period.children[0].name, u"Label");
    // Generic records hold their attributes as text and are read through the same GetAttribute.
    EXPECT_EQ(period.children[0].GetAttribute(u"lang"), u"en");
    ASSERT_EQ(period.children[0].children.size(), 1u);
    EXPECT_EQ(period.children[0].children[0].GetAttribute(u"x"), u"1");
}

TEST(DashModel, NumberAttributesReadWithAutomaticBase)
{
    struct Case {
        std::u16string value;
        std::uint64_t expected;
        bool present;
    };
    // A 0x prefix means hexadecimal and a leading 0 octal, so "010" is 8. Reading stops at the
    // first character that does not fit: "12abc" gives 12 and "5e6" gives 5. Text with no digits
    // gives 0, "-1" wraps to all ones, and a value past 64 bits gives 0 instead of the largest
    // number. An empty attribute counts as missing.
    const Case cases[] = {
        {u"90000", 90000, true}, {u"0x10", 16, true}, {u"010", 8, true},         {u"12abc", 12, true},
        {u"abc", 0, true},       {u"", kAllOnes, false}, {u"-1", kAllOnes, true}, {u"5e6", 5, true},
        {u"99999999999999999999999", 0, true},
    };
    for (const Case& c : cases) {
        const MPD mpd = Parse(u"<Period><EventStream><Event presentationTime=\"" + c.value +
                              u"\"/></EventStream></Period>");
        const Event& event = mpd.m_periods.at(0).m_eventStreams.at(0).m_events.at(0);
        EXPECT_EQ(event.GetNumberAttribute(u"presentationTime"), c.expected) << std::string(c.value.begin(), c.value.end());
        // Presence is checked as well because "-1" and an empty value both read as all ones, yet
        // only the first one is there.
        EXPECT_EQ(event.HasAttribute(u"presentationTime"), c.present);
    }
    // Missing altogether reads all ones.
    const MPD none = Parse(u"<Period><EventStream><Event/></EventStream></Period>");
    EXPECT_EQ(none.m_periods[0].m_eventStreams[0].m_events[0].GetNumberAttribute(u"presentationTime"), kAllOnes);
}

TEST(DashModel, RepresentationAndAdaptationSetKinds)
{
    // The record fills in no default: a missing bandwidth shows as all ones.
    EXPECT_EQ(ParseRepresentation(u"id=\"r\"").GetBandwidth(), kAllOnes);
    EXPECT_EQ(ParseRepresentation(u"bandwidth=\"5000000\"").GetBandwidth(), 5000000u);
    // Exponents are not understood; reading stops at the "e".
    EXPECT_EQ(ParseRepresentation(u"bandwidth=\"5e6\"").GetBandwidth(), 5u);
    // A Representation's id is text and comes back as written, while an AdaptationSet's id is a
    // number: the same "0x10" gives 16 further down.
    EXPECT_EQ(ParseRepresentation(u"id=\"0x10\"").GetId(), u"0x10");
    EXPECT_EQ(ParseRepresentation(u"frameRate=\"30000/1001\"").GetFrameRate(), u"30000/1001");

    EXPECT_TRUE(ParseSet(u"segmentAlignment=\"true\"").GetSegmentAlignment());
    // Only the exact text "true" counts for a boolean; neither "TRUE" nor "1" does.
    EXPECT_FALSE(ParseSet(u"segmentAlignment=\"TRUE\"").GetSegmentAlignment());
    EXPECT_FALSE(ParseSet(u"segmentAlignment=\"1\"").GetSegmentAlignment());
    // Unlike segmentAlignment, this attribute is declared a number, so "true" has no digits to
    // read and gives 0.
    EXPECT_EQ(ParseSet(u"subsegmentAlignment=\"true\"").GetSubsegmentAlignment(), 0u);
    // What the number's text said, kept for the views; a number keeps none.
    EXPECT_EQ(ParseSet(u"subsegmentAlignment=\"true\"").GetUnreadNumberText(u"subsegmentAlignment"), u"true");
    EXPECT_EQ(ParseSet(u"subsegmentAlignment=\"2\"").GetUnreadNumberText(u"subsegmentAlignment"), u"");
    EXPECT_EQ(ParseSet(u"").GetUnreadNumberText(u"subsegmentAlignment"), u"");
    // Missing gives all ones and unreadable gives 0, so the two cases stay distinct.
    EXPECT_EQ(ParseSet(u"").GetSubsegmentAlignment(), kAllOnes);
    EXPECT_EQ(ParseSet(u"id=\"0x10\"").GetId(), 16u);
    EXPECT_EQ(ParseSet(u"bandwidth=\"7\"").GetBandwidth(), kAllOnes);  // not declared on a set

    // No inheritance between levels in the records.
    const MPD mpd = Parse(u"<Period><AdaptationSet width=\"1920\"><Representation id=\"a\"/></AdaptationSet></Period>");
    EXPECT_EQ(mpd.m_periods[0].m_adaptationSets[0].m_representations[0].GetWidth(), kAllOnes);
}

TEST(DashModel, ChildrenRoutedByName)
{
    const AdaptationSet set =
        ParseSet(u"", u"<SegmentTemplate media=\"first\"/><SegmentTemplate media=\"second\"/>"
                      u"<Role schemeIdUri=\"urn:mpeg:dash:role:2011\" value=\"main\"/><Accessibility/>"
                      u"<S t=\"1\"/><BaseURL>v/</BaseURL>"
                      u"<Representation id=\"r\"><ContentProtection schemeIdUri=\"urn:p\" cenc:default_KID=\"k\">"
                      u"<pssh>data</pssh></ContentProtection><Label>x</Label><Role/>"
                      u"<SubRepresentation level=\"1\"/></Representation>");
    // A set holds one template, so the second element wins.
    EXPECT_EQ(set.m_segmentTemplate.GetMedia(), u"second");
    // Role and Accessibility may repeat and therefore collect in lists of their own.
    ASSERT_EQ(set.m_roles.size(), 1u);
    EXPECT_EQ(set.m_roles[0].GetAttribute(u"schemeIdUri"), u"urn:mpeg:dash:role:2011");
    EXPECT_EQ(set.m_roles[0].GetAttribute(u"value"), u"main");
    // An absent text attribute reads as an empty string, the same as an empty one would.
    EXPECT_EQ(set.m_roles[0].GetAttribute(u"id"), u"");
    EXPECT_EQ(set.m_accessibilities.size(), 1u);
    EXPECT_EQ(set.m_baseUrls.at(0).text, u"v/");
    EXPECT_TRUE(set.children.empty());  // the stray S is dropped

    const Representation& r = set.m_representations.at(0);
    ASSERT_EQ(r.m_contentProtections.size(), 1u);
    // The prefix is part of the attribute's name, so a lookup has to spell it out.
    EXPECT_EQ(r.m_contentProtections[0].GetAttribute(u"cenc:default_KID"), u"k");
    // The pssh child is dropped while its parent's attributes stay.
    EXPECT_TRUE(r.m_contentProtections[0].children.empty());
    EXPECT_TRUE(r.children.empty());  // Label and a Role under a Representation leave nothing
    EXPECT_EQ(r.m_subRepresentations.size(), 1u);

    // A copy is independent of its source.
    AdaptationSet copy = set;
    // Changes two levels down, a nested list and an attribute, would show in `set` if the copy
    // shared any of that storage.
    copy.m_representations[0].m_subRepresentations.clear();
    copy.m_representations[0].SetTextAttribute(u"id", u"changed");
    EXPECT_EQ(set.m_representations[0].m_subRepresentations.size(), 1u);
    EXPECT_EQ(set.m_representations[0].GetId(), u"r");
}

TEST(DashModel, SegmentInformation)
{
    // The three kinds of segment information sit side by side in one Representation, to show that
    // each fills its own record without disturbing the others.
    const Representation r = ParseRepresentation(
        u"id=\"a\"",
        u"<SegmentBase indexRange=\"10-20\"><RepresentationIndex sourceURL=\"i\"/><Initialization range=\"0-9\"/>"
        u"</SegmentBase>"
        u"<SegmentList><Initialization sourceURL=\"init\"/><SegmentURL media=\"1\"/><SegmentURL media=\"2\"/>"
        u"<SegmentURL media=\"3\" mediaRange=\"5-6\"/></SegmentList>"
        u"<SegmentTemplate><SegmentTimeline><S t=\"9\"/></SegmentTimeline>"
        u"<SegmentTimeline><S t=\"0x10\" d=\"5\" r=\"-1\"/><S t=\"010\" d=\"5\"/><S t=\"abc\"/><S t=\"\"/></SegmentTimeline>"
        u"<BitstreamSwitching sourceURL=\"bs\"/></SegmentTemplate>"
        u"<BaseURL availabilityTimeComplete=\"false\" availabilityTimeOffset=\"INF\">http://cdn/a/</BaseURL>");
    EXPECT_EQ(r.m_segmentBase.m_initialization.GetAttribute(u"range"), u"0-9");
    EXPECT_EQ(r.m_segmentBase.m_representationIndex.GetAttribute(u"sourceURL"), u"i");
    EXPECT_EQ(r.m_segmentBase.GetAttribute(u"indexRange"), u"10-20");
    EXPECT_EQ(r.m_segmentList.m_segmentUrls.size(), 3u);
    EXPECT_EQ(r.m_segmentList.m_segmentUrls[2].GetAttribute(u"mediaRange"), u"5-6");
    EXPECT_EQ(r.m_segmentList.m_initialization.GetAttribute(u"sourceURL"), u"");  // a list keeps only URLs

    const SegmentTemplate& t = r.m_segmentTemplate;
    // The missing timescale is not replaced by a default here; that is left to the code that uses
    // the record.
    EXPECT_EQ(t.GetTimescale(), kAllOnes);
    EXPECT_EQ(t.GetMedia(), u"");
    EXPECT_EQ(t.m_bitstreamSwitching.GetAttribute(u"sourceURL"), u"bs");
    const auto& s = t.m_segmentTimeline.m_segments;  // the second timeline replaced the first
    // The entries test how t is read: 0x10 gives 16, 010 gives 8, "abc" gives 0, and the empty
    // value counts as missing.
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[0].GetT(), 16u);
    EXPECT_EQ(s[0].GetR(), kAllOnes);
    // r="-1" and no r at all both read as all ones. HasAttribute alone separates "repeat to the
    // end" from "no repeat".
    EXPECT_TRUE(s[0].HasAttribute(u"r"));
    EXPECT_FALSE(s[1].HasAttribute(u"r"));
    EXPECT_EQ(s[1].GetR(), kAllOnes);
    EXPECT_EQ(s[1].GetT(), 8u);
    EXPECT_EQ(s[2].GetT(), 0u);
    EXPECT_EQ(s[3].GetT(), kAllOnes);

    ASSERT_EQ(r.m_baseUrls.size(), 1u);
    EXPECT_EQ(r.m_baseUrls[0].text, u"http://cdn/a/");
    EXPECT_FALSE(r.m_baseUrls[0].GetBoolAttribute(u"availabilityTimeComplete"));
    // The offset may be the word INF, so it is kept as text and not as a number.
    EXPECT_EQ(r.m_baseUrls[0].GetAttribute(u"availabilityTimeOffset"), u"INF");
}

TEST(DashModel, PeriodKeepsItsOwnSegmentInformation)
{
    // The same elements that an AdaptationSet or a Representation may carry are given directly to
    // the Period.
    const MPD mpd = Parse(u"<Period><BaseURL>p/</BaseURL><SegmentTemplate media=\"m\"/>"
                          u"<AssetIdentifier schemeIdUri=\"urn:a\"/><Subset contains=\"1 2\"/></Period>");
    const Period& period = mpd.m_periods.at(0);
    EXPECT_EQ(period.m_baseUrls.at(0).text, u"p/");
    EXPECT_EQ(period.m_segmentTemplate.GetMedia(), u"m");
    EXPECT_EQ(period.m_assetIdentifier.GetAttribute(u"schemeIdUri"), u"urn:a");
    EXPECT_EQ(period.m_subsets.at(0).GetAttribute(u"contains"), u"1 2");
    // Each child here has a typed place, so nothing falls through to the generic list.
    EXPECT_TRUE(period.children.empty());
}

TEST(DashModel, RemotePeriodsAreRemoved)
{
    EXPECT_TRUE(Parse(u"<Period xlink:href=\"http://r/p\"><AdaptationSet/></Period>").m_periods.empty());
    // Only the second Period has a target to fetch and goes. An empty xlink:href, as on the
    // fourth, does not make a Period remote, and the remaining ones keep their order.
    const MPD three = Parse(u"<Period id=\"1\"/><Period id=\"2\" xlink:href=\"urn:r\"/><Period id=\"3\"/>"
                            u"<Period id=\"4\" xlink:href=\"\"/>");
    ASSERT_EQ(three.m_periods.size(), 3u);
    EXPECT_EQ(three.m_periods[0].GetId(), u"1");
    EXPECT_EQ(three.m_periods[1].GetId(), u"3");
    EXPECT_EQ(three.m_periods[2].GetId(), u"4");
}

TEST(DashModel, UnknownAndPrefixedElementsBecomePlainRecords)
{
    const MPD mpd = Parse(u"<Period><!-- note --><?pi x?><x:SegmentTemplate media=\"m\"/>"
                          u"<Ext><SegmentTimeline><S t=\"1\"/></SegmentTimeline></Ext></Period>");
    const Period& period = mpd.m_periods.at(0);
    // The comment and the processing instruction leave no record, so two children remain.
    ASSERT_EQ(period.children.size(), 2u);
    EXPECT_EQ(period.children[0].name, u"x:SegmentTemplate");
    EXPECT_EQ(period.children[0].GetAttribute(u"media"), u"m");
    // Names are matched with their prefix, so x:SegmentTemplate does not fill the typed template.
    EXPECT_EQ(period.m_segmentTemplate.GetMedia(), u"");
    // The typed S entries of a timeline are not part of the plain copy.
    ASSERT_EQ(period.children[1].children.size(), 1u);
    EXPECT_EQ(period.children[1].children[0].name, u"SegmentTimeline");
    EXPECT_TRUE(period.children[1].children[0].children.empty());
}

TEST(DashModel, GetAdaptationSetsByMimeType)
{
    const MPD mpd = Parse(u"<Period>"
                          u"<AdaptationSet id=\"1\" mimeType=\"video/mp4\"/>"
                          u"<AdaptationSet id=\"2\"><Representation/><Representation mimeType=\"video/mp4\"/></AdaptationSet>"
                          u"<AdaptationSet id=\"3\" mimeType=\"audio/mp4\"><Representation mimeType=\"video/x\"/></AdaptationSet>"
                          u"<AdaptationSet id=\"4\" mimeType=\"Video/MP4\"/>"
                          u"<AdaptationSet id=\"5\" contentType=\"video\"/>"
                          u"</Period>");
    // Reduces a result to its ids, so that one comparison checks both membership and order.
    const auto ids = [](const std::vector<AdaptationSet>& sets) {
        std::vector<std::uint64_t> out;
        for (const auto& s : sets)
            out.push_back(s.GetId());
        return out;
    };
    const Period& period = mpd.m_periods.at(0);
    // Set 1 matches by its own mimeType, set 2 by its second Representation, and set 3 by a
    // Representation although the set itself says audio. Set 4 fails on letter case, and set 5
    // because contentType is not consulted.
    EXPECT_EQ(ids(period.GetVideoAdaptationSets()), (std::vector<std::uint64_t>{1, 2, 3}));
    // Set 3 shows up here too: its own type and that of its Representation are both considered, so
    // one set can be in both results.
    EXPECT_EQ(ids(period.GetAudioAdaptationSets()), (std::vector<std::uint64_t>{3}));
    // An empty type matches every set, including the one without any mimeType.
    EXPECT_EQ(ids(period.GetAdaptationSets(u"")), (std::vector<std::uint64_t>{1, 2, 3, 4, 5}));
}

TEST(DashModel, ARepresentationWithAHundredThousandAttributesIsReadInOneScanOfEachTag)
{
    // Builds z0="0" to z99999="99999". The tail then adds a repeated z9 and three known
    // attributes, so those are found after the long run.
    std::u16string attributes;
    for (int i = 0; i < 100000; ++i) {
        const std::string a = "z" + std::to_string(i) + "=\"" + std::to_string(i) + "\" ";
        attributes.append(a.begin(), a.end());
    }
    attributes += u"z9=\"again\" bandwidth=\"0x20\" id=\"r\" codecs=\"avc1\"";
    // The counters belong to this thread and keep running, so the difference between two readings
    // is the work of this one parse.
    const MarkupAttributeWork before = ThisThreadMarkupAttributeWork();
    const Representation r = ParseRepresentation(attributes);
    const MarkupAttributeWork after = ThisThreadMarkupAttributeWork();
    EXPECT_EQ(r.GetBandwidth(), 32u);
    EXPECT_EQ(r.GetId(), u"r");
    EXPECT_EQ(r.GetCodecs(), u"avc1");
    EXPECT_EQ(r.GetAttribute(u"z0"), u"0");
    EXPECT_EQ(r.GetAttribute(u"z9"), u"9");  // a repeated name keeps its first value
    EXPECT_EQ(r.GetAttribute(u"z99999"), u"99999");
    // Sorting by declared kind holds for an attribute at the far end of the tag as well.
    EXPECT_EQ(r.textAttributes.count(u"bandwidth"), 0u);
    // MPD, Period, AdaptationSet and Representation, each scanned once.
    EXPECT_EQ(after.tagScans - before.tagScans, 4u);
    // Allows 400000 comparisons, which a lookup per name stays under. Comparing each name with all
    // earlier ones would take about 5000 million.
    EXPECT_LE(after.namesCompared - before.namesCompared, 4u * 100000);
}

TEST(DashModel, CopyCarriesParseTime)
{
    // A record that did not come from a parse carries 0 as its parse time.
    EXPECT_EQ(MPD().m_parseTime, 0);
    MPD mpd = Parse(u"<Period id=\"p\"/>");
    mpd.m_parseTime = 1234;
    const MPD copy = mpd;
    EXPECT_EQ(copy.m_parseTime, 1234);
    EXPECT_EQ(copy.m_periods.at(0).GetId(), u"p");
}

}  // namespace

}  // namespace DashModelTestLocal
