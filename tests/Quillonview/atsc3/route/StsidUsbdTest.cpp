// The S-TSID and user service bundle description parsers: number forms, names matched without
// regard to case, prefixes, defaults, absent results, and the record comparisons that decide
// whether a fragment is stored again.

#include "Quillonview/atsc3/route/Stsid.h"
#include "Quillonview/atsc3/route/Usbd.h"

#include "Quillonview/foundation/MarkupDocument.h"

#include <gtest/gtest.h>

#include <string>

namespace StsidUsbdTestLocal {

using namespace Atsc3;

// Attribute values are picked for the assertions further down: hexadecimal, octal and decimal
// numbers, PLPID on both RS (2) and LS (3), an overhead beyond 16 bits, a TOI beyond 32 bits. The
// text TOI="2" has to stay unique up to its place here, because RecordsDifferWhenTheirTreesDiffer
// replaces the first match it finds.
const std::u16string kStsid = uR"(<?xml version="1.0"?>
<S-TSID xmlns="tag:atsc.org,2016:XMLSchemas/ATSC3/Delivery/S-TSID/1.0/" xmlns:fdt="urn:ietf:params:xml:ns:fdt"
        serviceId="0x1001">
  <RS sIpAddr="172.16.0.1" dIpAddr="239.255.10.1" dport="0x1234" bsid="7" PLPID="2">
    <LS tsi="010" bw="8000000" PLPID="3" startTime="now">
      <SrcFlow rt="true" minBuffSize="4096">
        <EFDT maxTransportSize="5000000" version="3">
          <FileTemplate>v-$TOI$.m4s</FileTemplate>
          <FDT-Instance Expires="4294967295" Complete="TRUE" Content-Type="video/mp4">
            <fdt:File Content-Location="init-v.mp4" TOI="4294967296" Content-Length="812"/>
            <File Content-Location="second" TOI="2"/>
          </FDT-Instance>
          <x:FDT-Instance xmlns:x="u" Expires="1"/>
        </EFDT>
        <ContentInfo>v0</ContentInfo>
        <Payload codePoint="8" formatId="1" frag="0" order="true" fecParams="p"><FECParams>q</FECParams></Payload>
      </SrcFlow>
      <RepairFlow><FECParameters maximumDelay="20" overhead="70000"><ProtectedObject tsi="5" sourceTOI="x" fecTransportObjectSize="1400"/></FECParameters></RepairFlow>
    </LS>
    <LS tsi="5" PLPID="3"><SrcFlow><Payload frag="2" order="0"/></SrcFlow></LS>
    <LS tsi="6"/>
  </RS>
</S-TSID>)";

TEST(StsidParser, ReadsSessionsChannelsAndFlows)
{
    // The result is tested before it is dereferenced; a fatal assertion ends the test here, so the
    // lines below can rely on a filled record.
    const auto parsed = ParseStsid(kStsid);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->serviceId, 0x1001);
    EXPECT_EQ(parsed->tree.name, u"S-TSID");
    ASSERT_EQ(parsed->sessions.size(), 1u);
    const StsidRs& rs = parsed->sessions[0];
    EXPECT_EQ(rs.sourceAddress, (Ipv4Address{172, 16, 0, 1}));
    EXPECT_EQ(rs.destinationAddress, (Ipv4Address{239, 255, 10, 1}));
    EXPECT_EQ(rs.destinationPort, 4660);  // 0x1234, the attribute name in another case
    EXPECT_EQ(rs.bsid, 7);
    ASSERT_EQ(rs.channels.size(), 3u);

    const StsidLs& video = rs.channels[0];
    EXPECT_EQ(video.tsi, 8u);  // 010 is octal
    EXPECT_EQ(video.bandwidth, 8000000u);
    // The session carries PLPID 2 and this channel 3, so the 3 shows that the channel's own
    // attribute is the one read.
    EXPECT_EQ(video.plpId, 3);
    EXPECT_EQ(video.startTime, u"now");
    ASSERT_TRUE(video.srcFlow);
    EXPECT_EQ(video.srcFlow->rt, true);
    EXPECT_EQ(video.srcFlow->minBuffSize, 4096u);
    EXPECT_EQ(video.srcFlow->contentInfo, u"v0");
    ASSERT_TRUE(video.srcFlow->efdt);
    const StsidEfdt& efdt = *video.srcFlow->efdt;
    EXPECT_EQ(efdt.maxTransportSize, 5000000u);
    EXPECT_EQ(efdt.fileTemplate, u"v-$TOI$.m4s");
    ASSERT_TRUE(efdt.fdtInstance);  // the prefixed FDT-Instance under EFDT is not one
    // Expires is kept as text, while TOI and Content-Length become numbers. The largest 32-bit
    // value therefore comes back digit for digit.
    EXPECT_EQ(efdt.fdtInstance->expires, u"4294967295");
    // Written "TRUE" in the fixture; the upper case spelling counts as true here just as "true"
    // does for rt.
    EXPECT_EQ(efdt.fdtInstance->complete, true);
    EXPECT_EQ(efdt.fdtInstance->contentType, u"video/mp4");
    ASSERT_EQ(efdt.fdtInstance->files.size(), 2u);  // fdt:File is a File
    EXPECT_EQ(efdt.fdtInstance->files[0].contentLocation, u"init-v.mp4");
    EXPECT_EQ(efdt.fdtInstance->files[0].toi, 0u);  // the low 32 bits of 2^32
    EXPECT_EQ(efdt.fdtInstance->files[0].contentLength, 812);
    EXPECT_EQ(efdt.fdtInstance->files[1].toi, 2u);
    ASSERT_TRUE(video.srcFlow->payload);
    EXPECT_EQ(video.srcFlow->payload->codePoint, 8);
    EXPECT_EQ(video.srcFlow->payload->formatId, 1);
    EXPECT_EQ(video.srcFlow->payload->fragmentation, 0);
    EXPECT_TRUE(video.srcFlow->payload->order);
    EXPECT_EQ(video.srcFlow->payload->srcFecPayloadId, 1);  // default
    // Payload has both an attribute fecParams="p" and a child element FECParams holding q. The
    // element's text wins over the attribute.
    EXPECT_EQ(video.srcFlow->payload->fecParams, u"q");
    ASSERT_TRUE(video.repairFlow && video.repairFlow->fecParameters);
    EXPECT_EQ(video.repairFlow->fecParameters->maximumDelay, 20u);
    // The field is 16 bits wide, so 70000 leaves 70000 - 65536 = 4464. The cast in the expectation
    // wraps the same way.
    EXPECT_EQ(video.repairFlow->fecParameters->overhead, static_cast<std::uint16_t>(70000));  // truncated
    ASSERT_EQ(video.repairFlow->fecParameters->protectedObjects.size(), 1u);
    EXPECT_EQ(video.repairFlow->fecParameters->protectedObjects[0].sourceToi, u"x");
    EXPECT_EQ(video.repairFlow->fecParameters->protectedObjects[0].fecTransportObjectSize, 1400u);

    const StsidLs& second = rs.channels[1];
    EXPECT_EQ(second.tsi, 5u);
    EXPECT_EQ(second.plpId, 3);
    ASSERT_TRUE(second.srcFlow && second.srcFlow->payload);
    EXPECT_EQ(second.srcFlow->rt, false);  // present, false, without the attribute
    EXPECT_EQ(second.srcFlow->payload->fragmentation, 2);  // "frag"
    EXPECT_FALSE(second.srcFlow->payload->order);
    // The third LS is empty, so its flow is absent altogether. That differs from the second
    // channel, whose SrcFlow exists and merely has rt at false.
    EXPECT_FALSE(rs.channels[2].srcFlow);
    // The lookup hands back a pointer into the parsed record, not a copy, so addresses are
    // compared and the pointer is valid only while the record lives. The ProtectedObject in the
    // first channel also has tsi 5 and must not be taken for a channel.
    EXPECT_EQ(FindStsidChannel(*parsed, 5), &rs.channels[1]);
    EXPECT_EQ(FindStsidChannel(*parsed, 99), nullptr);
}

TEST(StsidParser, DocumentsWithoutATopLevelStsidGiveNothing)
{
    // The texts are empty, unclosed, with S-TSID below another root, without markup, and with a
    // child left open. Their lengths 0, 8, 24, 7 and 21 all differ, so the length printed on
    // failure tells which one it was.
    for (const char16_t* text : {u"", u"<S-TSID>", u"<other><S-TSID/></other>", u"not xml",
                                 u"<S-TSID><RS></S-TSID>"}) {
        EXPECT_FALSE(ParseStsid(text)) << std::u16string(text).size();
    }
    EXPECT_TRUE(ParseStsid(u"<s-tsid/>"));  // the document ignores case
}

TEST(StsidParser, RecordsDifferWhenTheirTreesDiffer)
{
    const auto a = ParseStsid(kStsid);
    // Only a File's TOI changes: the FDT instances compare equal, the trees do not.
    std::u16string changed = kStsid;
    // Seven characters are replaced by seven, which changes the value of the second File's TOI and
    // leaves the rest of the text as it was.
    changed.replace(changed.find(u"TOI=\"2\""), 7, u"TOI=\"3\"");
    const auto b = ParseStsid(changed);
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(a->sessions[0].channels[0].srcFlow->efdt->fdtInstance ==
                b->sessions[0].channels[0].srcFlow->efdt->fdtInstance);
    // The record comparison includes the kept tree, so a change that the typed FDT comparison
    // ignores still makes the whole record count as different.
    EXPECT_FALSE(*a == *b);
    EXPECT_TRUE(*a == *ParseStsid(kStsid));
    // Attributes in another order are the same document.
    const auto c = ParseStsid(u"<S-TSID><RS dPort=\"1\" bsid=\"2\"/></S-TSID>");
    // The tree holds attributes as a list in written order, as the long channel test below relies
    // on when it indexes them. Equality here thus has to come from a comparison that ignores
    // order.
    const auto d = ParseStsid(u"<S-TSID><RS bsid=\"2\" dPort=\"1\"/></S-TSID>");
    EXPECT_TRUE(*c == *d);
}

// Names appear as Name, name and x:Name, and the first has blanks around its text. The strings
// m.mpd, 0x0001 and Zweite occur once each, which the equality test needs because it replaces the
// first match.
const std::u16string kUsbd = uR"(<BundleDescriptionROUTE xmlns="tag:atsc.org,2016:XMLSchemas/ATSC3/Delivery/ROUTEUSD/1.0/">
  <UserServiceDescription serviceId="0x10" serviceStatus="false" globalServiceID="urn:a" fullMPDUri="m.mpd" sTSIDUri="s.xml">
    <Name lang="en">  News  </Name>
    <name>Zweite</name>
    <ServiceLanguage>en</ServiceLanguage>
    <capabilityCode>0x0001</capabilityCode>
    <DeliveryMethod>
      <BroadcastAppService><BasePattern>v-</BasePattern><basePattern>a-</basePattern></BroadcastAppService>
      <unicastAppService><BasePattern/></unicastAppService>
    </DeliveryMethod>
    <x:Name xmlns:x="u">prefixed</x:Name>
  </UserServiceDescription>
</BundleDescriptionROUTE>)";

TEST(UsbdParser, ReadsBothSpellingsOfTheElements)
{
    const auto usbd = ParseUsbd(kUsbd);
    ASSERT_TRUE(usbd);
    EXPECT_EQ(usbd->serviceId, 16);
    EXPECT_EQ(usbd->serviceStatus, false);
    EXPECT_EQ(usbd->globalServiceId, u"urn:a");
    EXPECT_EQ(usbd->fullMpdUri, u"m.mpd");
    EXPECT_EQ(usbd->stsidUri, u"s.xml");
    // Three elements have the local name Name, but x:Name is left out. A prefix is thus handled
    // differently here than for fdt:File in the S-TSID, which is counted.
    ASSERT_EQ(usbd->names.size(), 2u);
    EXPECT_EQ(usbd->names[0], (UsbdName{u"News", u"en"}));
    // A name without a lang attribute gets an empty language, not an absent one.
    EXPECT_EQ(usbd->names[1], (UsbdName{u"Zweite", u""}));
    EXPECT_EQ(usbd->serviceLanguages, std::vector<std::u16string>{u"en"});
    EXPECT_EQ(usbd->capabilityCode, u"0x0001");
    ASSERT_EQ(usbd->deliveryMethods.size(), 1u);
    // The outer list has one entry per service element and the inner one its patterns. One
    // BroadcastAppService with two patterns gives one entry of two strings, whichever way the
    // elements are spelled.
    EXPECT_EQ(usbd->deliveryMethods[0].broadcastAppServices,
              (std::vector<std::vector<std::u16string>>{{u"v-", u"a-"}}));
    // An empty BasePattern still counts: it yields one empty string and not an empty list.
    EXPECT_EQ(usbd->deliveryMethods[0].unicastAppServices, (std::vector<std::vector<std::u16string>>{{u""}}));
}

TEST(UsbdParser, RootsAndStatusValues)
{
    EXPECT_FALSE(ParseUsbd(u"<other/>"));
    EXPECT_FALSE(ParseUsbd(u"<bundle"));
    // A root without any user service description is enough for a record; its fields then keep
    // their defaults.
    EXPECT_TRUE(ParseUsbd(u"<bundleDescription/>"));
    EXPECT_TRUE(ParseUsbd(u"<BUNDLEDESCRIPTIONMMT/>"));
    // The status is optional so that an unusable value can be told from a plain false.
    struct StatusCase {
        const char16_t* text;
        std::optional<bool> status;
    };
    // Fully lower or fully upper case words are understood. Mixed case and digits leave the status
    // unset, so "False" does not become false.
    for (const StatusCase& c : {StatusCase{u"true", true}, StatusCase{u"FALSE", false}, StatusCase{u"False", {}},
                                StatusCase{u"1", {}}}) {
        const auto usbd = ParseUsbd(u"<bundleDescription><userServiceDescription serviceStatus=\"" +
                                    std::u16string(c.text) + u"\"/></bundleDescription>");
        ASSERT_TRUE(usbd);
        EXPECT_EQ(usbd->serviceStatus, c.status);
    }
    // Several descriptions fill one record: the later id, the names of both.
    const auto two = ParseUsbd(
        u"<bundleDescription><userServiceDescription serviceId=\"1\"><name>A</name></userServiceDescription>"
        u"<UserServiceDescription serviceId=\"2\"><Name>B</Name></UserServiceDescription></bundleDescription>");
    ASSERT_TRUE(two);
    // The ids 1 and 2 are read in document order into the same field, so 2 remains, while the
    // names are appended to a list.
    EXPECT_EQ(two->serviceId, 2);
    EXPECT_EQ(two->names.size(), 2u);
}

TEST(UsbdParser, EqualityLeavesOutTheUrisAndTheCapabilityCode)
{
    const auto a = ParseUsbd(kUsbd);
    std::u16string other = kUsbd;
    other.replace(other.find(u"m.mpd"), 5, u"n.mpd");
    other.replace(other.find(u"0x0001"), 6, u"0x0002");
    // Both the URI and the capability code differ in this text, so a comparison that looked at
    // either one would fail here.
    EXPECT_TRUE(*a == *ParseUsbd(other));
    // The edit builds on the two before it. Since those were just shown not to matter, the changed
    // name alone explains the inequality.
    other.replace(other.find(u"Zweite"), 6, u"Dritte");
    EXPECT_FALSE(*a == *ParseUsbd(other));
}

// ---- long start tags ------------------------------------------------------------------------------

namespace {

// 100,000 attributes the readers do not know, with a name repeated among them.
std::u16string UnknownAttributes()
{
    // The result has 100,001 attributes: y0 to y99999, then Y7. XML names are case-sensitive, so
    // Y7 beside y7 keeps the tag well-formed, yet the two collide for a reader that ignores case.
    std::u16string text;
    for (int i = 0; i < 100000; ++i) {
        const std::string a = " y" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
        // Copies byte by byte into 16-bit units, which is right for the plain ASCII built here.
        text.append(a.begin(), a.end());
    }
    return text + u" Y7=\"again\"";
}

// Elements of a document, counted by their start tags.
std::uint64_t ElementCount(const std::u16string& text)
{
    std::uint64_t count = 0;
    // The bound is written as i + 1 < size because size - 1 would wrap around for an empty text.
    // End tags and the XML declaration are passed over; a comment would be counted, so the texts
    // given must have none.
    for (std::size_t i = 0; i + 1 < text.size(); ++i)
        count += text[i] == u'<' && text[i + 1] != u'/' && text[i + 1] != u'?';
    return count;
}

// Runs the parse between two readings of running totals and returns the difference, so work done
// earlier does not count. The parse has to run on the calling thread, whose counters are read.
template <class Parse>
MarkupAttributeWork WorkOf(Parse parse)
{
    const MarkupAttributeWork before = ThisThreadMarkupAttributeWork();
    parse();
    const MarkupAttributeWork after = ThisThreadMarkupAttributeWork();
    return {after.tagScans - before.tagScans, after.namesCompared - before.namesCompared};
}

}  // namespace

TEST(StsidParser, AChannelWithAHundredThousandAttributesIsReadInOneScanOfEachTag)
{
    // The known attributes come after the unknown ones, so a separate search for each of the four
    // would walk past 100,001 names every time.
    const std::u16string text = u"<S-TSID serviceId=\"3\"><RS dPort=\"4\"><LS" + UnknownAttributes() +
                                u" TSI=\"9\" bw=\"100\" plpid=\"2\" startTime=\"s\"><SrcFlow rt=\"true\"/></LS></RS></S-TSID>";
    std::optional<Stsid> parsed;
    const MarkupAttributeWork work = WorkOf([&] { parsed = ParseStsid(text); });
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->serviceId, 3);
    ASSERT_EQ(parsed->sessions.size(), 1u);
    ASSERT_EQ(parsed->sessions[0].channels.size(), 1u);
    const StsidLs& ls = parsed->sessions[0].channels[0];
    EXPECT_EQ(ls.tsi, 9u);  // names compared without regard to case
    EXPECT_EQ(ls.bandwidth, 100u);
    EXPECT_EQ(ls.plpId, 2);
    EXPECT_EQ(ls.startTime, u"s");
    ASSERT_TRUE(ls.srcFlow);
    EXPECT_EQ(ls.srcFlow->rt, true);
    // The kept tree: every attribute of the channel, Y7 apart from y7 (the tree keeps names as written).
    const auto& attributes = parsed->tree.children.at(0).children.at(0).attributes;
    // 100,000 numbered attributes, Y7, and the four known ones. Positions follow the text: index 7
    // is y7, index 100000 is Y7.
    ASSERT_EQ(attributes.size(), 100005u);
    EXPECT_EQ(attributes[7].second, u"7");
    EXPECT_EQ(attributes[100000], (std::pair<std::u16string, std::u16string>{u"Y7", u"again"}));
    // The text is read twice, into the records and into the tree, each start tag once each time.
    EXPECT_LE(work.tagScans, 2 * ElementCount(text));
    // The limit grows in line with the attribute count. Comparing each pair among 100,005 names
    // would take about 5,000,000,000 comparisons against the 400,000 allowed.
    EXPECT_LE(work.namesCompared, 4u * 100000);
}

TEST(UsbdParser, AServiceWithAHundredThousandAttributesIsReadInOneScanOfEachTag)
{
    const std::u16string text = u"<bundleDescriptionROUTE><UserServiceDescription" + UnknownAttributes() +
                                u" serviceid=\"0x10\" serviceStatus=\"TRUE\" fullMPDUri=\"m.mpd\" sTSIDUri=\"s.xml\">"
                                u"<Name lang=\"en\">N</Name></UserServiceDescription></bundleDescriptionROUTE>";
    std::optional<Usbd> usbd;
    const MarkupAttributeWork work = WorkOf([&] { usbd = ParseUsbd(text); });
    ASSERT_TRUE(usbd);
    EXPECT_EQ(usbd->serviceId, 16);
    EXPECT_EQ(usbd->serviceStatus, true);
    EXPECT_EQ(usbd->fullMpdUri, u"m.mpd");
    EXPECT_EQ(usbd->stsidUri, u"s.xml");
    EXPECT_FALSE(usbd->globalServiceId);
    ASSERT_EQ(usbd->names.size(), 1u);
    EXPECT_EQ(usbd->names[0], (UsbdName{u"N", u"en"}));
    // There are three start tags, so three scans at most. The factor 2 of the S-TSID test is
    // missing because a single reading has to suffice for this record.
    EXPECT_LE(work.tagScans, ElementCount(text));
    EXPECT_LE(work.namesCompared, 4u * 100000);
}

}  // namespace StsidUsbdTestLocal
