/*
 * Parses small service lists written as XML text and checks the resulting Slt member by member.
 * One helper widens the text, and another wraps the given attributes and content in a list with a
 * single service, so that a test shows just the part it is about. Bad input has three outcomes:
 * some values fall back to zero or count as absent, some make the parser throw, and text that is
 * no SLT gives no result. The equality tests matter because the receiver reports a change when a
 * new list differs from the stored one.
 */
#include "Quillonview/atsc3/ServiceRecord.h"
#include "Quillonview/atsc3/Slt.h"

#include "Quillonview/foundation/Markup.h"

#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>
#include <utility>

namespace SltTestLocal {

using namespace Atsc3;
using Atsc3::Service;

namespace {

// Widens char by char without decoding, so it is right for ASCII text, which is what the tests
// pass.
std::u16string U(const std::string& s)
{
    return std::u16string(s.begin(), s.end());
}

// An SLT with one service whose attributes and content are given.
std::optional<Slt> OneService(const std::string& attributes, const std::string& content = "")
{
    return ParseSlt(U("<SLT bsid=\"1\"><Service " + attributes + ">" + content + "</Service></SLT>"));
}

}  // namespace

TEST(Slt, ReadsAServiceList)
{
    // One document with nearly every member in use. The second service leaves many of them out, to
    // show that they are then absent and not zero.
    const auto slt = ParseSlt(U(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<SLT xmlns=\"tag:atsc.org,2016:XMLSchemas/ATSC3/Delivery/SLT/1.0/\" bsid=\"8 x 9\">"
        "<SLTCapabilities>x</SLTCapabilities><SLTInetUrl urlType=\"1\">http://a/</SLTInetUrl>"
        "<Service serviceId=\"1001\" globalServiceID=\"urn:a\" majorChannelNo=\"10\" minorChannelNo=\"1\""
        " serviceCategory=\"1\" shortServiceName=\"One\" sltSvcSeqNum=\"3\" protected=\"false\">"
        "<SimulcastTSID simulcastMajorChannelNo=\"4\">77</SimulcastTSID><SvcCapabilities/>"
        "<BroadcastSvcSignaling slsProtocol=\"2\" slsMajorProtocolVersion=\"1\" slsDestinationIpAddress=\"239.255.10.1\""
        " slsDestinationUdpPort=\"51001\" slsSourceIpAddress=\"172.16.200.1\"/>"
        "<svcInetUrl urlType=\"2\">http://b/</svcInetUrl><SvcInetUrl urlType=\"3\">http://c/</SvcInetUrl>"
        "<Service type=\"1\">1 2</Service><Other/></Service>"
        "<Service serviceId=\"5009\" serviceCategory=\"4\" globalServiceID=\"\">"
        "<BroadcastSvcSignaling slsProtocol=\"1\" slsDestinationIpAddress=\"239.255.20.9\" slsDestinationUdpPort=\"52009\"/>"
        "</Service></SLT>"));
    ASSERT_TRUE(slt);
    // The token x in "8 x 9" is skipped here, while the BSID list inside a service throws on such
    // a token.
    EXPECT_EQ(slt->bsids, (std::vector<std::uint16_t>{8, 9}));
    EXPECT_TRUE(slt->sltCapabilities);
    ASSERT_EQ(slt->sltInetUrls.size(), 1u);
    EXPECT_EQ(slt->sltInetUrls[0], (SltInetUrl{u"http://a/", 1}));
    // The Service element nested in the first service is not counted. It is a list of BSIDs and
    // ends up in otherBsids.
    ASSERT_EQ(slt->services.size(), 2u);

    const SltService& a = slt->services[0];
    EXPECT_EQ(a.serviceId, 1001);
    EXPECT_EQ(a.globalServiceId, u"urn:a");
    EXPECT_EQ(a.sltSvcSeqNum, 3);
    EXPECT_EQ(a.isProtected, false);
    EXPECT_EQ(a.majorChannelNo, 10);
    EXPECT_EQ(a.minorChannelNo, 1);
    EXPECT_EQ(a.serviceCategory, 1u);
    EXPECT_EQ(a.shortServiceName, u"One");
    // The attribute is not in the text, so this checks that the member is absent and not that it
    // is false.
    EXPECT_FALSE(a.hidden);
    ASSERT_TRUE(a.simulcast);
    EXPECT_EQ(a.simulcast->tsid, 77);
    EXPECT_EQ(a.simulcast->majorChannelNo, 4);
    EXPECT_FALSE(a.simulcast->minorChannelNo);
    EXPECT_TRUE(a.svcCapabilities);
    ASSERT_TRUE(a.broadcastSignaling);
    EXPECT_EQ(a.broadcastSignaling->slsProtocol, 2u);
    EXPECT_EQ(a.broadcastSignaling->slsMajorProtocolVersion, 1);
    EXPECT_FALSE(a.broadcastSignaling->slsMinorProtocolVersion);
    EXPECT_EQ(a.broadcastSignaling->slsDestinationIpAddress, (Ipv4Address{239, 255, 10, 1}));
    EXPECT_EQ(a.broadcastSignaling->slsDestinationUdpPort, 51001);
    EXPECT_EQ(a.broadcastSignaling->slsSourceIpAddress, (Ipv4Address{172, 16, 200, 1}));
    ASSERT_EQ(a.svcInetUrls.size(), 1u);  // the capitalised tag is not a service URL
    EXPECT_EQ(a.svcInetUrls[0], (SltInetUrl{u"http://b/", 2}));
    ASSERT_EQ(a.otherBsids.size(), 1u);
    EXPECT_EQ(a.otherBsids[0], (SltOtherBsid{{1, 2}, 1}));

    const SltService& b = slt->services[1];
    EXPECT_FALSE(b.globalServiceId);  // empty text
    EXPECT_FALSE(b.majorChannelNo);
    ASSERT_TRUE(b.broadcastSignaling);
    EXPECT_FALSE(b.broadcastSignaling->slsSourceIpAddress);
}

TEST(Slt, NumbersAreReadCStyleAndTruncated)
{
    // The prefix chooses the base, 0x for hexadecimal and 0 for octal. Reading stops at the first
    // character that doesn't fit, so 12abc is 12 and abc is 0. The result keeps its low 16 bits:
    // 65537 - 65536 = 1.
    const std::vector<std::pair<std::string, std::uint16_t>> cases = {
        {"0x10", 16}, {"010", 8}, {"abc", 0}, {"65537", 1}, {"  42", 42}, {"12abc", 12}, {"", 0},
    };
    for (const auto& [text, expected] : cases) {
        SCOPED_TRACE(text);
        const auto slt = OneService("serviceId=\"" + text + "\"");
        ASSERT_TRUE(slt);
        ASSERT_EQ(slt->services.size(), 1u);
        EXPECT_EQ(slt->services[0].serviceId, expected);
    }
}

TEST(Slt, BooleanAttributesTakeOnlyFourTexts)
{
    // A text other than these four leaves the member absent instead of making it false, including
    // the mixed-case True and the digit 1.
    const std::vector<std::pair<std::string, std::optional<bool>>> cases = {
        {"hidden=\"true\"", true}, {"hidden=\"TRUE\"", true}, {"hidden=\"false\"", false},
        {"hidden=\"FALSE\"", false}, {"hidden=\"True\"", std::nullopt}, {"hidden=\"1\"", std::nullopt},
        {"hidden=\"\"", std::nullopt}, {"", std::nullopt},
    };
    for (const auto& [attribute, expected] : cases) {
        SCOPED_TRACE(attribute);
        const auto slt = OneService(attribute);
        ASSERT_TRUE(slt);
        EXPECT_EQ(slt->services[0].hidden, expected);
    }

    Markup document;
    ASSERT_TRUE(document.SetDocumentString(u"<a x=\"True\" y=\"false\"/>"));
    // The cursor has to stand on the element before its attributes can be read.
    ASSERT_TRUE(document.FindElement());
    // Starts as true, so that the first call shows that a text it doesn't accept leaves the
    // variable untouched, and the second that it is really written.
    bool out = true;
    EXPECT_FALSE(ParseBoolAttribute(document, u"x", out));
    EXPECT_TRUE(out);
    EXPECT_TRUE(ParseBoolAttribute(document, u"y", out));
    EXPECT_FALSE(out);
}

TEST(Slt, OtherBsidListsAndSimulcastErrors)
{
    // A token that is no number rejects the whole table.
    EXPECT_THROW(OneService("serviceId=\"1\"", "<Service>1 z</Service>"), std::invalid_argument);
    // The type attribute is as strict as the list itself, in contrast to serviceId, where text
    // that is no number gives 0.
    EXPECT_THROW(OneService("serviceId=\"1\"", "<Service type=\"q\">1</Service>"), std::invalid_argument);
    // A SimulcastTSID that is no number still makes the member present, with TSID 0.
    const auto slt = OneService("serviceId=\"1\"", "<SimulcastTSID>x</SimulcastTSID>");
    ASSERT_TRUE(slt && slt->services[0].simulcast);
    EXPECT_EQ(slt->services[0].simulcast->tsid, 0);
    // An address with a part that is no number is 0.0.0.0.
    const auto bad = OneService("serviceId=\"1\"", "<BroadcastSvcSignaling slsDestinationIpAddress=\"239.x.1.1\"/>");
    ASSERT_TRUE(bad && bad->services[0].broadcastSignaling);
    // One bad part discards the whole address; the parts that could be read, 239, 1 and 1, are not
    // kept.
    EXPECT_EQ(bad->services[0].broadcastSignaling->slsDestinationIpAddress, (Ipv4Address{0, 0, 0, 0}));
}

TEST(Slt, NotAnSlt)
{
    // The last text has the right root name but is not well-formed, as Service is never closed.
    for (const char16_t* text : {u"", u"not xml", u"<Other/>", u"<SLT><Service></SLT>"}) {
        // Narrows the text for the trace, which needs chars; all four texts are ASCII.
        SCOPED_TRACE(std::string(text, text + std::char_traits<char16_t>::length(text)));
        EXPECT_FALSE(ParseSlt(text));
    }
}

TEST(Slt, EqualityDetectsEveryChange)
{
    const auto base = OneService("serviceId=\"1\" hidden=\"true\"", "<BroadcastSvcSignaling slsProtocol=\"1\"/>");
    ASSERT_TRUE(base);
    // Parsed a second time from the same text, so equality has to come from the values and not
    // from a shared object.
    EXPECT_EQ(*base, *OneService("serviceId=\"1\" hidden=\"true\"", "<BroadcastSvcSignaling slsProtocol=\"1\"/>"));
    // The three changes are a missing attribute, a different value inside a nested member, and a
    // nested member that is gone.
    EXPECT_NE(*base, *OneService("serviceId=\"1\"", "<BroadcastSvcSignaling slsProtocol=\"1\"/>"));
    EXPECT_NE(*base, *OneService("serviceId=\"1\" hidden=\"true\"", "<BroadcastSvcSignaling slsProtocol=\"2\"/>"));
    EXPECT_NE(*base, *OneService("serviceId=\"1\" hidden=\"true\""));
}

TEST(Slt, EqualityTakesPresenceOrderAndCaseIntoAccount)
{
    // A service with every member present, as parsed; each change below makes it another one.
    const auto full = [] {
        // Parses anew on each call. If the text were refused, value() would throw, so a broken
        // text can't pass unnoticed.
        return OneService("serviceId=\"5004\" globalServiceID=\"urn:atsc:serviceid:x\" sltSvcSeqNum=\"2\""
                          " majorChannelNo=\"5\" minorChannelNo=\"4\" serviceCategory=\"1\" shortServiceName=\"KSVC\"",
                          "<SimulcastTSID simulcastMajorChannelNo=\"5\">4660</SimulcastTSID>"
                          "<BroadcastSvcSignaling slsProtocol=\"1\" slsMajorProtocolVersion=\"1\" slsMinorProtocolVersion=\"0\""
                          " slsDestinationIpAddress=\"239.0.10.1\" slsDestinationUdpPort=\"5000\" slsSourceIpAddress=\"10.0.0.1\"/>"
                          "<svcInetUrl urlType=\"1\">https://a</svcInetUrl><svcInetUrl urlType=\"2\">https://b</svcInetUrl>"
                          "<Service type=\"1\">1 2 3</Service>")
            .value()
            .services.at(0);
    };
    const SltService base = full();
    // The changes below reach into these members without checking them, so they must be present.
    // The swap likewise needs the two URLs.
    ASSERT_TRUE(base.broadcastSignaling && base.broadcastSignaling->slsSourceIpAddress && base.simulcast);
    ASSERT_EQ(base.svcInetUrls.size(), 2u);
    ASSERT_EQ(base.otherBsids.size(), 1u);
    EXPECT_EQ(base, full());
    EXPECT_EQ(SltService{}, SltService{});  // nothing present, empty lists

    const std::pair<const char*, std::function<void(SltService&)>> changes[] = {
        {"hidden false vs absent", [](SltService& s) { s.hidden = false; }},
        {"name case", [](SltService& s) { s.shortServiceName = u"Ksvc"; }},
        {"urls swapped", [](SltService& s) { std::swap(s.svcInetUrls[0], s.svcInetUrls[1]); }},
        {"one url more", [](SltService& s) { s.svcInetUrls.push_back({u"https://c", 1}); }},
        {"source 0.0.0.0 vs absent", [](SltService& s) { s.broadcastSignaling->slsSourceIpAddress = Ipv4Address{}; }},
        {"source absent", [](SltService& s) { s.broadcastSignaling->slsSourceIpAddress.reset(); }},
        {"other BSID list type", [](SltService& s) { s.otherBsids[0].type = 2; }},
        {"simulcast minor present", [](SltService& s) { s.simulcast->minorChannelNo = 0; }},
        {"service id", [](SltService& s) { s.serviceId = 5005; }},
    };
    for (const auto& [name, change] : changes) {
        // Starts from a fresh service each time, so that the changes don't add up and each one is
        // judged alone.
        SltService other = full();
        change(other);
        EXPECT_NE(base, other) << name;
    }
}

}  // namespace SltTestLocal
