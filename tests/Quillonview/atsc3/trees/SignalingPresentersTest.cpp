// The presenters of stored signalling fragments: which presenter a root name picks, the generic
// lines, the S-TSID with the attribute spellings real S-TSIDs use, the metadata envelope, the
// bundle descriptions with their coded values, and the layout of certification data.

#include "Quillonview/atsc3/trees/CertificatePresenter.h"
#include "Quillonview/atsc3/trees/SignalingPresenters.h"
#include "Quillonview/gentree/GenTree.h"
#include "Quillonview/ott/tree/OttTreeLines.h"

#include <gtest/gtest.h>

namespace SignalingPresentersTestLocal {
namespace {

using namespace Atsc3Trees;

// Returns the parsed element by value. Nothing here checks that loading succeeded, so a slip in a
// case's XML shows up only as a mismatch in the expected lines.
Xml::XmlObject Parse(std::u16string_view text)
{
    Xml::XmlObject root;
    Atsc3::LoadSignalingXml(text, root);
    return root;
}

// The lines below a scratch root as the control shows them, two blanks a level.
std::string Lines(const GenTreeNode& scratch)
{
    // Only the children are dumped. The scratch root has an empty item, and leaving it out lets
    // the fragment's own heading start at column 0 in the expected texts.
    std::string text;
    for (const GenTreeNode* child : scratch.Children())
        text += OttTree::DumpOttTreeText(*child, false);
    return text;
}

// Runs a fragment through the whole path: parse, dispatch on the root name, build the lines, dump.
// The node belongs to the local tree, so the result has to be the text and never a node pointer.
std::string Present(std::u16string_view xml)
{
    GenTree tree;
    GenTreeNode* root = tree.SetRoot(GenTreeItem{});
    AddSignalingFragmentTree(*root, Parse(xml));
    return Lines(*root);
}

// Without a line feed, find gives npos and substr returns the whole text, so a one-line or empty
// dump needs no special case.
std::string FirstLine(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

// ---- dispatch ----

struct DispatchCase {
    // Complete fragment; its root name is the part under test.
    const char16_t* xml;
    // Expected heading without its line feed, which FirstLine cuts off.
    const char* firstLine;
};

// The bundle description names match in any letter case, while S-TSID and CertificationData must
// match exactly. A root that matches none of the names still gets a tree from the generic
// presenter.
TEST(SignalingFragmentDispatch, RootNamePicksThePresenter)
{
    // The generic heading changes just the first letter, so the heading alone tells the two paths
    // apart: "s-tsid" becomes "S-tsid", not "S-TSID", and "certificationData" becomes
    // "CertificationData" without the space of "Certification data".
    const DispatchCase cases[] = {
        {u"<bundleDescriptionROUTE/>", "Bundle Description ROUTE"},
        {u"<BUNDLEDESCRIPTIONMMT/>", "Bundle Description MMT"},
        {u"<bundledescriptionmmt/>", "Bundle Description MMT"},
        {u"<metadataEnvelope/>", "Envelope"},
        {u"<S-TSID/>", "S-TSID"},
        {u"<s-tsid/>", "S-tsid"},                        // not the S-TSID presenter: generic
        {u"<CertificationData/>", "Certification data"},
        {u"<certificationData/>", "CertificationData"},  // generic, first letter upper-cased
        {u"<SystemTime currentUtcOffset=\"37\"/>", "SystemTime"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FirstLine(Present(c.xml)), c.firstLine) << FirstLine(Present(c.xml));
}

// Calls the generic line builders directly, without the root name dispatch, and adds everything
// below one scratch root so that the order of the calls is the order of the lines.
TEST(SignalingFragmentDispatch, GenericLinesCapitaliseAndMarkValues)
{
    GenTree tree;
    GenTreeNode* root = tree.SetRoot(GenTreeItem{});
    AddSignalingAttributeLine(*root, {u"version", u"3"});
    // A first letter outside ASCII stays as it is: the expected bytes C3 A9 are still the small
    // letter. The next call covers an empty name, which has no first letter to raise and leaves
    // just the colon and the value.
    AddSignalingAttributeLine(*root, {u"\u00e9tat", u"x"});
    AddSignalingAttributeLine(*root, {u"", u"v"});
    AddSignalingElementTree(*root, Parse(u"<note/>"));
    AddSignalingElementTree(*root, Parse(u"<note a=\"1\">text</note>"));
    AddSignalingElementTree(*root, Parse(u"<outer><b/></outer>"));
    // The colon depends on the text: an element without text prints its bare name, one with text
    // prints name, colon, two blanks and value. Attributes and child elements follow one level
    // deeper.
    EXPECT_EQ(Lines(*root), "Version:  3\n"
                            "\xc3\xa9tat:  x\n"
                            ":  v\n"
                            "Note\n"
                            "Note:  text\n"
                            "  A:  1\n"
                            "Outer\n"
                            "  B\n");
    // The indexes follow the calls above: 0 to 2 are the attribute lines, 3 is the empty note, 4
    // the note with text and 5 the outer element.
    const auto& lines = root->Children();
    // A line with a value has both low bits set in its key mask, so label and value together
    // identify it.
    EXPECT_EQ(lines[0]->Item().m_keyMask, 3);
    EXPECT_EQ(lines[3]->Item().m_keyMask, 1);  // no text: identified by the label alone
    EXPECT_EQ(lines[4]->Item().m_keyMask, 3);
}

TEST(SignalingFragmentDispatch, DeepFragmentIsCutOffInsteadOfExhaustingTheStack)
{
    // The chain is built in memory, so the outcome depends on the tree builder alone and not on
    // how the XML loader treats deep nesting.
    Xml::XmlObject root;
    root.name = u"deep";
    Xml::XmlObject* at = &root;
    for (int i = 0; i < 5000; ++i) {
        // Every element gets exactly one child, and the pointer moves down before the next push.
        // No children list grows after its element has been pointed at, so the pointer stays valid
        // for all 5000 steps.
        at->children.push_back(Xml::XmlObject{u"level", {}, {}, {}});
        at = &at->children.back();
    }
    GenTree tree;
    GenTreeNode* scratch = tree.SetRoot(GenTreeItem{});
    AddSignalingElementTree(*scratch, root);
    // Follows the first child down to the leaf. An uncut tree would give 5001 steps: one from the
    // scratch root to the outer element and 5000 through the levels.
    int depth = 0;
    for (const GenTreeNode* n = scratch; n->ChildCount(); n = n->FirstChild())
        ++depth;
    // The two bounds leave the exact limit open. The lower one fails if nesting is cut almost at
    // once, the upper one if it is not cut early enough.
    EXPECT_GT(depth, 10);
    EXPECT_LT(depth, 200);
}

// ---- S-TSID ----

TEST(StsidPresenter, RealSpellingsShowEveryLine)
{
    // The attribute names as real S-TSIDs write them (dPort, formatId, frag, srcFecPayloadId).
    const std::string text = Present(
        u"<S-TSID serviceId=\"5001\"><RS sIpAddr=\"172.16.200.1\" dIpAddr=\"239.255.10.1\" dPort=\"5001\" bsid=\"8086\" PLPID=\"3\">"
        u"<LS tsi=\"1\" bw=\"8000000\" startTime=\"s\" endTime=\"e\"><SrcFlow rt=\"true\" minBuffSize=\"100\">"
        u"<EFDT version=\"2\"><FileTemplate>seg-$TOI$.m4s</FileTemplate><FDTParameters>"
        u"<File Content-Location=\"init.mp4\" TOI=\"1\" Content-Type=\"video/mp4\"/><File Content-Location=\"second\" TOI=\"2\"/>"
        u"</FDTParameters></EFDT><ContentInfo>info</ContentInfo>"
        u"<Payload codePoint=\"128\" formatId=\"1\" frag=\"0\" order=\"true\" srcFecPayloadId=\"1\"/></SrcFlow>"
        u"<RepairFlow/></LS></RS></S-TSID>");
    // The presenter sets the order and the wording, not the XML: bsid is the fourth attribute of
    // RS but its line comes first. The bandwidth is scaled, 8000000 giving "8.0 Mbps", and order
    // "true" becomes "True" while rt is shown as written. The tsi appears twice, in the channel
    // heading and on its own line. Of the two File entries the first is shown, and the empty
    // RepairFlow adds no line.
    EXPECT_EQ(text, "S-TSID\n"
                    "  Service ID:  5001\n"
                    "  ROUTE session\n"
                    "    Broadcast stream ID:  8086\n"
                    "    Source IP:  172.16.200.1\n"
                    "    Destination IP:  239.255.10.1\n"
                    "    Destination port:  5001\n"
                    "    PLP ID:  3\n"
                    "    LCT channel  1\n"
                    "      TSI:  1\n"
                    "      Bandwidth:  8.0 Mbps\n"
                    "      Start time:  s\n"
                    "      End time:  e\n"
                    "      Source flow\n"
                    "        Real-time:  true\n"
                    "        Minimun buffer size:  100\n"
                    "        Extended FDT\n"
                    "          Version:  2\n"
                    "          File template:  seg-$TOI$.m4s\n"
                    "          FDT parameters\n"
                    "            File:  init.mp4\n"
                    "            TOI:  1\n"
                    "            Content type:  video/mp4\n"
                    "        Content info:  info\n"
                    "        Payload\n"
                    "          Code point:  128\n"
                    "          Format ID:  1\n"
                    "          Fragmentation:  0\n"
                    "          Ordered:  True\n"
                    "          FEC payload ID:  1\n");
}

// One fragment and its complete dump, used for the S-TSID and the certification data tables. The
// whole text is compared, so a surplus line fails as surely as a missing one.
struct LineCase {
    const char16_t* xml;
    const char* expected;
};

TEST(StsidPresenter, EdgeCases)
{
    // Absent attributes drop their lines here: a bare RS leaves only its heading. The bandwidth
    // cases guard the number conversion: "fast" has no digits and 99999999999 is beyond a 32-bit
    // integer, and both fall back to the raw text. The second LS after the bad value proves that
    // the walk goes on.
    const LineCase cases[] = {
        // No serviceId: the sessions follow the heading directly.
        {u"<S-TSID><RS/></S-TSID>", "S-TSID\n  ROUTE session\n"},
        // An LS without tsi: an empty value and no TSI line.
        {u"<S-TSID><RS><LS/></RS></S-TSID>", "S-TSID\n  ROUTE session\n    LCT channel\n"},
        // A bandwidth that is no number is shown as written, and the rest of the tree follows.
        {u"<S-TSID><RS><LS tsi=\"2\" bw=\"fast\" startTime=\"s\"/><LS tsi=\"3\"/></RS></S-TSID>",
         "S-TSID\n  ROUTE session\n    LCT channel  2\n      TSI:  2\n      Bandwidth:  fast\n      Start time:  s\n"
         "    LCT channel  3\n      TSI:  3\n"},
        {u"<S-TSID><RS><LS bw=\"99999999999\"/></RS></S-TSID>",
         "S-TSID\n  ROUTE session\n    LCT channel\n      Bandwidth:  99999999999\n"},
        // order "0" is False, anything else True.
        {u"<S-TSID><RS><LS><SrcFlow><Payload order=\"0\"/></SrcFlow></LS></RS></S-TSID>",
         "S-TSID\n  ROUTE session\n    LCT channel\n      Source flow\n        Payload\n          Ordered:  False\n"},
        {u"<S-TSID><RS><LS><SrcFlow><Payload order=\"false\"/></SrcFlow></LS></RS></S-TSID>",
         "S-TSID\n  ROUTE session\n    LCT channel\n      Source flow\n        Payload\n          Ordered:  True\n"},
        // An FDT instance without files leaves its group empty.
        {u"<S-TSID><RS><LS><SrcFlow><EFDT><FDT-Instance/></EFDT></SrcFlow></LS></RS></S-TSID>",
         "S-TSID\n  ROUTE session\n    LCT channel\n      Source flow\n        Extended FDT\n          FDT parameters\n"},
        // Session elements are matched by their exact name.
        {u"<S-TSID serviceId=\"1\"><rs/></S-TSID>", "S-TSID\n  Service ID:  1\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Present(c.xml), c.expected);
}

// ---- metadata envelope ----

TEST(MetadataEnvelopePresenter, ItemsWithTheirThreeLines)
{
    // Unlike the S-TSID lines, an item's lines stay when the attribute is missing: the first item
    // has no version and the second no contentType, and both keep the label with an empty value.
    // The metadataURI fills both the item's heading and its Filename line. Elements other than
    // item add nothing.
    EXPECT_EQ(Present(u"<metadataEnvelope><item metadataURI=\"usbd.rusd\" contentType=\"application/route-usd+xml\"/>"
                      u"<other/><item metadataURI=\"stsid.sls\" version=\"4\"/></metadataEnvelope>"),
              "Envelope\n"
              "  File:  usbd.rusd\n"
              "    Filename:  usbd.rusd\n"
              "    Version:\n"
              "    Content type:  application/route-usd+xml\n"
              "  File:  stsid.sls\n"
              "    Filename:  stsid.sls\n"
              "    Version:  4\n"
              "    Content type:\n");
}

// ---- bundle descriptions ----

TEST(BundleDescriptionPresenter, MmtDescriptionWithItsWording)
{
    // The first service element is written in lower case and the second in mixed case; both must
    // be recognised. The second is empty and still has to give its heading.
    const std::string text = Present(
        u"<BundleDescriptionMMT xmlns=\"tag:atsc.org\"><userservicedescription serviceId=\"1001\" serviceStatus=\"TRUE\" extra=\"x\">"
        u"<Name lang=\"en\">Main</Name><ServiceLanguage>en</ServiceLanguage>"
        u"<ContentAdvisoryRating region=\"1\">TV-G</ContentAdvisoryRating>"
        u"<Channel serviceGenre=\"1\" serviceIcon=\"icon\"><ServiceDescription serviceDescrText=\"d\" serviceDescrLang=\"en\"/></Channel>"
        u"<MPUComponent mmtPackageId=\"P\" nextMMTPackageId=\"Q\"/>"
        u"<ROUTEComponent sTSIDUri=\"stsid\" sTSIDDestinationUdpPort=\"5000\"/>"
        u"<BroadbandComponent fullMPDUri=\"http://m\"/>"
        u"<ComponentInfo componentRole=\"1\" componentType=\"2\" componentProtectedFlag=\"TRUE\" componentId=\"c\" componentName=\"n\"/>"
        u"</userservicedescription><UserServiceDescription/></BundleDescriptionMMT>");
    // Known names get spaced wording, while the unknown attribute "extra" falls back to the
    // generic capitalised form and xmlns gives no line. Role 1 reads "Easy reader" because the
    // type is 2. "TRUE" turns into "Encrypted" for the protection flag, but as a service status it
    // is shown as written.
    EXPECT_EQ(text, "Bundle Description MMT\n"
                    "  User service description\n"
                    "    Service ID:  1001\n"
                    "    Service status:  TRUE\n"
                    "    Extra:  x\n"
                    "    Name:  Main\n"
                    "      Language:  en\n"
                    "    Service language:  en\n"
                    "    ContentAdvisoryRating  TV-G\n"
                    "      region  1\n"
                    "    Channel\n"
                    "      Service genre:  1\n"
                    "      Service icon:  icon\n"
                    "      Service description\n"
                    "        Description:  d\n"
                    "        Language:  en\n"
                    "    MPU component\n"
                    "      Package ID:  P\n"
                    "      Next MMT package ID:  Q\n"
                    "    ROUTE component\n"
                    "      S-TSID URI:  stsid\n"
                    "      S-TSID destination port:  5000\n"
                    "    Broadband component\n"
                    "      Full MPD URI:  http://m\n"
                    "    Component info\n"
                    "      Component role:  Easy reader\n"
                    "      Component type:  Closed caption\n"
                    "      Component protected flag:  Encrypted\n"
                    "      Component ID:  c\n"
                    "      Component name:  n\n"
                    "  User service description\n");
}

// Much of the input also appears in the MMT test, so the differences between the two presenters
// can be read off the expected lines.
TEST(BundleDescriptionPresenter, RouteDescriptionShowsOtherChildrenGenerically)
{
    const std::string text = Present(
        u"<bundleDescriptionROUTE><UserServiceDescription serviceId=\"5\" serviceStatus=\"TRUE\">"
        u"<Name>N</Name><ServiceLanguage>en</ServiceLanguage><ComponentInfo componentType=\"0\"/>"
        u"<DeliveryMethod><BroadcastAppService><BasePattern>seg-</BasePattern></BroadcastAppService>"
        u"<UnicastAppService><BasePattern>http://u/</BasePattern></UnicastAppService></DeliveryMethod>"
        u"</UserServiceDescription></bundleDescriptionROUTE>");
    // ServiceLanguage and ComponentInfo keep their element names, and componentType "0" stays a
    // bare 0 instead of "Audio". Below DeliveryMethod the two app services do have wording of
    // their own. The status "TRUE" leaves an empty value here.
    EXPECT_EQ(text, "Bundle Description ROUTE\n"
                    "  User service description\n"
                    "    Service ID:  5\n"
                    "    Service status:\n"
                    "    Name:  N\n"
                    "    ServiceLanguage:  en\n"
                    "    ComponentInfo\n"
                    "      ComponentType:  0\n"
                    "    DeliveryMethod\n"
                    "      Broadcast app service\n"
                    "        Base pattern:  seg-\n"
                    "      Unicast app service\n"
                    "        Base pattern:  http://u/\n");
}

// The status is compared with its letter case: only the small-letter words are translated. For
// anything else the presenters differ, so "True" is passed through by MMT and left blank by ROUTE.
TEST(BundleDescriptionPresenter, ServiceStatusTexts)
{
    const struct {
        const char16_t* status;
        const char* mmt;
        const char* route;
    } cases[] = {{u"true", "Active", "Active"}, {u"false", "Inactive", "Inactive"}, {u"True", "True", ""}};
    for (const auto& c : cases) {
        // The attribute text is built once, so the two fragments differ only in their root names.
        const std::u16string attr = u" serviceStatus=\"" + std::u16string(c.status) + u"\"";
        const std::string mmt = Present(u"<BundleDescriptionMMT><UserServiceDescription" + attr + u"/></BundleDescriptionMMT>");
        const std::string route =
            Present(u"<BundleDescriptionROUTE><UserServiceDescription" + attr + u"/></BundleDescriptionROUTE>");
        // The dump writes the two separating blanks only before a value, so an empty expectation
        // must search for the colon directly followed by the line feed. The closing line feed
        // makes the match cover the whole value, not just its beginning.
        EXPECT_NE(mmt.find(std::string("Service status:") + (*c.mmt ? "  " : "") + c.mmt + "\n"), std::string::npos) << mmt;
        EXPECT_NE(route.find(std::string("Service status:") + (*c.route ? "  " : "") + c.route + "\n"), std::string::npos)
            << route;
    }
}

TEST(ComponentTexts, TypeRoleAndProtection)
{
    // The type picks the table in which the role is looked up: role 0 is "Complete main" for type
    // 0, "Primary video" for 1, "Normal" for 2 and "Unknown" for 3. Within a known type, codes
    // past the named ones are reserved, as 254 shows, while 255 and negative values are "Unknown".
    const struct {
        const char16_t* type;
        const char16_t* role;
        const char16_t* typeText;
        const char16_t* roleText;
    } cases[] = {
        {u"0", u"0", u"Audio", u"Complete main"},
        {u"0", u"6", u"Audio", u"Voice-over"},
        {u"0", u"7", u"Audio", u"ATSC reserved"},
        {u"0", u"255", u"Audio", u"Unknown"},
        {u"0", u"-1", u"Audio", u"Unknown"},
        {u"1", u"0", u"Video", u"Primary video"},
        {u"1", u"254", u"Video", u"ATSC reserved"},
        {u"1", u"255", u"Video", u"Unknown"},
        {u"2", u"0", u"Closed caption", u"Normal"},
        {u"2", u"1", u"Closed caption", u"Easy reader"},
        {u"2", u"2", u"Closed caption", u"ATSC reserved"},
        {u"3", u"0", u"ATSC reserved (3)", u"Unknown"},
        {u" 1", u"0", u"ATSC reserved ( 1)", u"Primary video"},  // read as a number, compared as text
        {u"1", u"main", u"Video", u"Unknown"},                    // no digits: never an exception
        {u"1", u"99999999999", u"Video", u"Unknown"},             // out of range
        {u"", u"0", u"ATSC reserved ()", u"Unknown"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ComponentTypeText(c.type), c.typeText);
        // The role comes first and the type second. Both are plain texts, so swapped arguments
        // would still compile.
        EXPECT_EQ(ComponentRoleText(c.role, c.type), c.roleText) << "type '" << std::string(c.type, c.type + 1) << "'";
    }
    // The two known words match in any letter case; other text is returned unchanged.
    EXPECT_EQ(ComponentProtectedText(u"FALSE"), u"Unencrypted");
    EXPECT_EQ(ComponentProtectedText(u"True"), u"Encrypted");
    EXPECT_EQ(ComponentProtectedText(u"yes"), u"yes");
}

TEST(ComponentTexts, RoleUsesTheExactTypeAttributeWhereverItStands)
{
    // Role before type: still a closed-caption role. Without componentType every role is Unknown.
    EXPECT_NE(Present(u"<BundleDescriptionMMT><UserServiceDescription><ComponentInfo componentRole=\"1\" componentType=\"2\"/>"
                      u"</UserServiceDescription></BundleDescriptionMMT>")
                  .find("Component role:  Easy reader"),
              std::string::npos);
    // Spelt with a capital C, the attribute does not count as the type. With the exact name, role
    // 0 of type 0 would read "Complete main".
    EXPECT_NE(Present(u"<BundleDescriptionMMT><UserServiceDescription><ComponentInfo componentRole=\"0\" ComponentType=\"0\"/>"
                      u"</UserServiceDescription></BundleDescriptionMMT>")
                  .find("Component role:  Unknown"),
              std::string::npos);
}

// ---- certification data layout ----

TEST(CertificationDataPresenter, Layout)
{
    // Certificate contents become hex bytes, "AQL/" giving 01:02:FF, while the OCSP response and
    // the CMS data stay as text. An empty CurrentCert keeps its label. NextCertFrom and
    // CurrentCertUntil are lifted out of the replacement: their lines follow its children, one
    // level further out. The root's attribute, Certificates and Junk give no lines, and the last
    // element, differing in its first letter, is shown generically.
    const LineCase cases[] = {
        {u"<CertificationData/>", "Certification data\n"},
        {u"<CertificationData a=\"1\"><OCSPResponse>AAEC</OCSPResponse></CertificationData>",
         "Certification data\n  OCSP response:  AAEC\n"},
        {u"<CertificationData><ToBeSignedData OCSPRefresh=\"PT1H\" version=\"2\">"
         u"<CurrentCert>AQL/</CurrentCert><CurrentCert></CurrentCert><Certificates>bm90IGEgY2VydGlmaWNhdGU=</Certificates>"
         u"<CertReplacement NextCertFrom=\"2024\" other=\"o\" CurrentCertUntil=\"2025\"><NextCert>AAE=</NextCert><Junk/></CertReplacement>"
         u"<Extra x=\"1\"/></ToBeSignedData><CMSSignedData>sig</CMSSignedData><toBeSignedData/></CertificationData>",
         "Certification data\n"
         "  To be signed data\n"
         "    OCSP refresh:  PT1H\n"
         "    Version:  2\n"
         "    Current certificate:  01:02:FF\n"
         "    Current certificate:\n"
         "    Certificate replacement:\n"
         "      Other:  o\n"
         "      Next certificate:  00:01\n"
         "    Next cert from:  2024\n"
         "    Current cert until:  2025\n"
         "    Extra\n"
         "      X:  1\n"
         "  CMS signed data:  sig\n"
         "  ToBeSignedData\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Present(c.xml), c.expected);
}

}  // namespace
}  // namespace SignalingPresentersTestLocal
