// The four ATSC 3.0 trees and the view compositions on snapshots built by hand: what each tree
// shows or leaves out at its edges (empty inputs, missing fields, values outside their tables).

#include "Quillonview/atsc3/mmt/MpTable.h"
#include "Quillonview/atsc3/trees/Atsc3Trees.h"
#include "Quillonview/esparsers/AudioEsInfo.h"
#include "Quillonview/esparsers/VideoEsInfo.h"
#include "Quillonview/foundation/TextConversions.h"
#include "Quillonview/ott/tree/OttTreeLines.h"
#include "Zqapi/values/ZqAtsc3L1Data.h"

#include <gtest/gtest.h>

namespace Atsc3TreesTestLocal {
namespace {

using namespace Atsc3Trees;

// The lowest 32-bit integer, put into physical layer fields whose line is to be left out. Neither
// 0 nor -1 could stand for that: a time flag of 0 reads "No time information" and a stream id of
// -1 reads "Not present".
constexpr std::int32_t kNotSet = static_cast<std::int32_t>(0x80000000u);

// An empty tree has no root to dereference, so it is mapped to an empty string.
std::string Text(const GenTree& tree)
{
    return tree.IsEmpty() ? std::string() : OttTree::DumpOttTreeText(*tree.GetRoot(), false);
}

// Dumps the node's children without the node itself, each starting at the left margin. Tests of
// functions that add to a parent can thus use a bare root that does not show up in the expected
// text.
std::string Children(const GenTreeNode& node)
{
    std::string text;
    for (const GenTreeNode* child : node.Children())
        text += OttTree::DumpOttTreeText(*child, false);
    return text;
}

// A plain substring search. Callers put leading blanks and the closing newline into the line when
// its depth or its full value matters.
bool Has(const std::string& text, const std::string& line)
{
    return text.find(line) != std::string::npos;
}

Atsc3::ServiceId Flow(std::uint8_t last, std::uint16_t port, std::uint8_t sourceLast = 0)
{
    return Atsc3::ServiceId{Ipv4Address{sourceLast ? std::uint8_t(10) : std::uint8_t(0), 0, 0, sourceLast},
                            Ipv4Address{239, 255, 10, last}, port};
}

// ---- signalling tree ----

TEST(Atsc3SignalingTree, EmptySnapshotLeavesTheTreeEmpty)
{
    GenTree tree;
    tree.SetRoot(GenTreeItem{});  // an old tree is replaced
    BuildAtsc3SignalingTree(tree, Atsc3::Snapshot{});
    EXPECT_TRUE(tree.IsEmpty());

    // Table 7 alone opens no section either.
    Atsc3::Snapshot onlySeven;
    // Slots start at table id 2, so slot 5 holds id 7. The tree stays empty although the snapshot
    // is not.
    onlySeven.lowLevelSignaling.tables[5] = Xml::XmlObject{u"SignedMultiTable", {}, {}, {}};
    BuildAtsc3SignalingTree(tree, onlySeven);
    EXPECT_TRUE(tree.IsEmpty());
}

TEST(Atsc3SignalingTree, LinkMappingTable)
{
    Atsc3::Snapshot s;
    Atsc3::LinkMappingTable lmt;
    // A PLP without multicasts still gets its line.
    lmt.plps.push_back(Atsc3::LmtPlp{4, {}, 0});
    Atsc3::LmtPlp plp{7, {}, 0};
    // Source, sid and context id stay at their defaults here and must not appear as lines. The
    // second entry copies this one and adds them, so the two blocks differ by exactly those
    // fields.
    Atsc3::LmtMulticast plain;
    plain.destinationAddress = {239, 1, 2, 3};
    plain.destinationPort = 5000;
    Atsc3::LmtMulticast full = plain;
    full.sourceAddress = {10, 0, 0, 1};
    full.sourcePort = 4000;
    full.sidFlag = true;
    full.sid = 9;
    full.compressedFlag = true;
    full.contextId = 3;
    plp.multicasts = {plain, full};
    lmt.plps.push_back(plp);
    s.lowLevelSignaling.linkMapping = lmt;
    GenTree tree;
    BuildAtsc3SignalingTree(tree, s);
    EXPECT_EQ(Text(tree), "Signaling\n"
                          "  Link Layer Signaling\n"
                          "    Link Mapping Table (LMT)\n"
                          "      PLP:  4\n"
                          "      PLP:  7\n"
                          "        Multicast:  239.1.2.3:5000\n"
                          "          Destination IP:  239.1.2.3\n"
                          "          Destination port:  5000\n"
                          "        Multicast:  239.1.2.3:5000\n"
                          "          Source IP:  10.0.0.1\n"
                          "          Source port:  4000\n"
                          "          Destination IP:  239.1.2.3\n"
                          "          Destination port:  5000\n"
                          "          Sid:  9\n"
                          "          Context id:  3\n");
    EXPECT_EQ(tree.GetRoot()->Item().m_userValue, kSignalingTreeId);
}

TEST(Atsc3SignalingTree, ARohcUDescriptionAloneOpensTheLinkLayerSection)
{
    Atsc3::Snapshot s;
    // No link mapping table is set, so the flag by itself must open the section, and no LMT line
    // may appear.
    s.lowLevelSignaling.rohcU = true;
    GenTree tree;
    BuildAtsc3SignalingTree(tree, s);
    EXPECT_EQ(Text(tree), "Signaling\n"
                          "  Link Layer Signaling\n"
                          "    ROHC-U\n");
}

TEST(Atsc3SignalingTree, SltServices)
{
    Atsc3::Slt slt;
    slt.bsids = {8086};
    // A capability value of 0 that is present is shown as "-"; the service without the field gets
    // no such line.
    slt.sltCapabilities = 0;
    // Type 2 has a text, whereas type 9 in the bare service lies outside the table and reads
    // "unknown".
    slt.sltInetUrls.push_back({u"http://esg", 2});
    Atsc3::SltService bare;
    // Without a short name the service's label falls back to its id, and no "Short name" line is
    // written.
    bare.serviceId = 12;
    bare.serviceCategory = 6;
    Atsc3::SltBroadcastSignaling b;
    // An SLS protocol of 3 leaves the value empty but keeps the line's label.
    b.slsProtocol = 3;
    b.slsDestinationIpAddress = {239, 0, 0, 9};
    b.slsDestinationUdpPort = 9000;
    bare.broadcastSignaling = b;
    // One entry with two stream ids gives a single "BS ID" group: its type once, then a line per
    // id.
    bare.otherBsids.push_back({{1, 2}, 3});
    bare.svcInetUrls.push_back({u"http://x", 9});
    Atsc3::SltService named;
    named.serviceId = 5;
    named.shortServiceName = u"News";
    // Protected and hidden are set in this service and left unset in the other. A set false is
    // written as "No", an unset field gives no line at all.
    named.isProtected = true;
    named.hidden = false;
    // The minor channel is absent, so the group ends after the major channel number.
    named.simulcast = Atsc3::SltSimulcast{77, 4, std::nullopt};
    named.svcCapabilities = 0;
    slt.services = {bare, named};
    Atsc3::Snapshot s;
    s.lowLevelSignaling.slt = slt;
    GenTree tree;
    BuildAtsc3SignalingTree(tree, s);
    EXPECT_EQ(Text(tree), "Signaling\n"
                          "  Low Level Signaling (LLS)\n"
                          "    SLT\n"
                          "      Broadcast stream ID:  8086\n"
                          "      Capabilities:  -\n"
                          "      Inet URL  http://esg\n"
                          "        Type:  Electronic service guide\n"
                          "      Service:  12\n"
                          "        ID:  12\n"
                          "        Sequence number:  0\n"
                          "        Category:  unknown\n"
                          "        Broadcast service signaling\n"
                          "          SLS protocol:\n"
                          "          Destination IP:  239.0.0.9\n"
                          "          Destination port:  9000\n"
                          "        Inet URL  http://x\n"
                          "          Type:  unknown\n"
                          "        BS ID\n"
                          "          Type:  unknown\n"
                          "          BS ID:  1\n"
                          "          BS ID:  2\n"
                          "      Service:  News\n"
                          "        ID:  5\n"
                          "        Sequence number:  0\n"
                          "        Protected:  Yes\n"
                          "        Category:  ATSC reserved\n"
                          "        Short name:  News\n"
                          "        Hidden:  No\n"
                          "        Simulcast TS:\n"
                          "          TS ID:  77\n"
                          "          Major channel #:  4\n"
                          "        Capabilities:  -\n");
    // Service lines and bsid lines are matched by their number as well.
    const GenTreeNode* sltNode = tree.GetRoot()->FirstChild()->FirstChild();
    // Index 3 is the first service, as the stream id, the capabilities and the Inet URL come
    // before it.
    const GenTreeNode* service = sltNode->Children()[3];
    // The user value carries the service id and takes part in the key, so a service line can still
    // be recognised when its text changes.
    EXPECT_EQ(service->Item().m_userValue, 12);
    EXPECT_TRUE(service->Item().m_keyMask & GenTreeItem::KeyUserValue);
}

TEST(Atsc3SignalingTree, LlsTablesInTheirOrderAndServicesWithoutFragments)
{
    Atsc3::Snapshot s;
    // The slot is the table id minus 2. SystemTime from slot 1 is expected ahead of RRT from slot
    // 0, so the lines do not follow slot order.
    s.lowLevelSignaling.tables[0] = Xml::XmlObject{u"RRT", {}, {}, {}};          // id 2
    s.lowLevelSignaling.tables[1] = Xml::XmlObject{u"SystemTime", {}, {}, {}};   // id 3
    s.lowLevelSignaling.tables[4] = Xml::XmlObject{u"CertificationData", {}, {}, {}};  // id 6
    s.lowLevelSignaling.tables[5] = Xml::XmlObject{u"Seven", {}, {}, {}};        // id 7: not shown
    // Tables kept by name come after the numbered ones and use that name as their label.
    s.lowLevelSignaling.otherTables[u"Zeta"] = Xml::XmlObject{u"Zeta", {}, {}, {}};
    // The service has no name and no fragments: it is labelled by its SLT id and has no lines
    // below it.
    Atsc3::Service service;
    service.serviceId = Flow(1, 5000);
    service.sltServiceId = 7;
    s.services[service.serviceId] = service;
    GenTree tree;
    BuildAtsc3SignalingTree(tree, s);
    EXPECT_EQ(Text(tree), "Signaling\n"
                          "  Low Level Signaling (LLS)\n"
                          "    SystemTime\n"
                          "    RRT\n"
                          "    Certification data\n"
                          "    Zeta\n"
                          "  Service Layer Signaling (SLS)\n"
                          "    Service: 7\n");
}

// ---- MP tables ----

TEST(MmtMpTableNode, FieldsAndLocations)
{
    Atsc3::MpTable table;
    // Table id 0x12 is printed in decimal as 18. This id leaves out the package id and the
    // descriptors length, which appear for 0x20 at the end of the test.
    table.tableId = 0x12;
    table.mode = 3;
    Atsc3::MptAsset bare;
    // The type is four ASCII characters from the high byte down: 0x68, 0x65, 0x76, 0x31 are h, e,
    // v, 1.
    bare.assetType = 0x68657631;  // hev1
    Atsc3::MptAsset located;
    located.assetType = 0x6D703461;  // mp4a
    // Identifier type 1 lists the URLs, one line each, in place of the "Asset ID" line that type 0
    // has.
    located.identifier.identifierType = 1;
    located.identifier.urls = {"http://a", "http://b"};
    located.descriptors = {0x01, 0xAB};
    // The asset without this flag has no "Timescale" line; here the flag and the value are both
    // set and it is shown.
    located.timescaleFlag = true;
    located.timescale = 90000;
    Atsc3::MmtGeneralLocationInfo v6;
    // The location type decides which fields are shown. Type 2 takes the IPv6 pair, type 10 the
    // IPv4 pair with a message id.
    v6.locationType = 2;
    v6.packetId = 35;
    v6.ipv6Source = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    v6.ipv6Destination = {0xff, 0x0e, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x01, 0x01};
    v6.destinationPort = 5000;
    Atsc3::MmtGeneralLocationInfo seven;
    seven.locationType = 7;
    // A packet id is set on purpose: type 7 shows its type alone, so the 99 must not turn up in
    // the text.
    seven.packetId = 99;
    Atsc3::MmtGeneralLocationInfo v4;
    v4.locationType = 10;
    v4.packetId = 1;
    v4.messageId = 2;
    v4.ipv4Source = 0x0A000001;
    v4.ipv4Destination = 0xEFFF0A01;
    v4.destinationPort = 6000;
    located.locations = {v6, seven, v4};
    table.assets = {bare, located};
    GenTree tree;
    // The function under test adds to an existing node, so a blank root serves as parent and
    // Children leaves it out of the text.
    GenTreeNode* scratch = tree.SetRoot(GenTreeItem{});
    AddMmtMpTableNode(*scratch, table);
    EXPECT_EQ(Children(*scratch), "MP Table\n"
                                  "  Table ID:   18\n"
                                  "  Version:   0\n"
                                  "  Length:   0\n"
                                  "  Mode:   Reserved\n"
                                  "  Assets\n"
                                  "    Asset:   hev1\n"
                                  "      ID mapping\n"
                                  "        ID Type:  0\n"
                                  "        Asset ID:\n"
                                  "      Type:   hev1\n"
                                  "      Default asset flag:   No\n"
                                  "    Asset:   mp4a\n"
                                  "      ID mapping\n"
                                  "        ID Type:  1\n"
                                  "        URL:  http://a\n"
                                  "        URL:  http://b\n"
                                  "      Type:   mp4a\n"
                                  "      Default asset flag:   No\n"
                                  "      Timescale:   90000\n"
                                  "      Descriptors:   01 ab\n"
                                  "      Location\n"
                                  "        Location type:  2\n"
                                  "        Packet ID:  35\n"
                                  "        Source IP:  2001:db8::1\n"
                                  "        Destination IP:  ff0e::101\n"
                                  "        Destination port:  5000\n"
                                  "      Location\n"
                                  "        Location type:  7\n"
                                  "      Location\n"
                                  "        Location type:  10\n"
                                  "        Packet ID:  1\n"
                                  "        Message ID:  2\n"
                                  "        Source IP:  10.0.0.1\n"
                                  "        Destination IP:  239.255.10.1\n"
                                  "        Destination port:  6000\n");
    table.tableId = 0x20;
    table.packageId = "PKG";
    GenTree complete;
    // A fresh tree keeps the MP table built above out of this check.
    GenTreeNode* root = complete.SetRoot(GenTreeItem{});
    AddMmtMpTableNode(*root, table);
    EXPECT_TRUE(Has(Children(*root), "  MMT package id:   PKG\n  MP table descriptors length:   0\n"));
}

TEST(MmtMpTableNode, Ipv6AddressesAsRfc5952Text)
{
    // The longest run of zero groups becomes "::" and leading zeros are dropped. In the fourth
    // address the groups are 2001, db8, 1, 0, 0, 1, 0, 1: the pair of zeros is folded, the single
    // one stays as 0.
    const struct {
        std::array<std::uint8_t, 16> bytes;
        const char16_t* text;
    } cases[] = {
        {{0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, u"2001:db8::1"},
        {{}, u"::"},
        {{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}, u"::1"},
        {{0x20, 0x01, 0x0d, 0xb8, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 1}, u"2001:db8:1::1:0:1"},
        {{0xfe, 0x80, 0, 0, 0, 0, 0, 0, 0x02, 0x1a, 0x2b, 0xff, 0xfe, 0x3c, 0x4d, 0x5e}, u"fe80::21a:2bff:fe3c:4d5e"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatIpv6Address(c.bytes), c.text);
}

// ---- physical layer ----

Zqapi::ZqAtsc3L1Data BandwidthOnly()
{
    // Code 0 is a real value, 6 MHz, and differs from the field's default, which counts as not
    // given. Setting it is what makes the sections appear.
    Zqapi::ZqAtsc3L1Data l1;
    l1.m_Bootstrap.m_Bandwidth = 0;
    return l1;
}

TEST(Atsc3L1Tree, WithoutBandwidthOnlyNoParameters)
{
    Zqapi::ZqAtsc3L1Data l1;
    // L1-Basic has a field set here, yet without the bandwidth the tree must not show any section.
    l1.m_L1Basic.m_Version = 1;
    GenTree tree;
    BuildAtsc3L1Tree(tree, l1);
    EXPECT_EQ(Text(tree), "Parameters\n  No parameters\n");
    EXPECT_EQ(tree.GetRoot()->Item().m_userValue, kParametersTreeId);
    EXPECT_EQ(tree.GetRoot()->Item().m_image, 47);
}

TEST(Atsc3L1Tree, BandwidthOnlyGivesTheThreeSections)
{
    GenTree tree;
    BuildAtsc3L1Tree(tree, BandwidthOnly());
    // With nothing else set, L1-Basic still reports low level signaling as "No", and L1-Detail
    // stays without lines.
    EXPECT_EQ(Text(tree), "Parameters\n"
                          "  Bootstrap\n"
                          "    System bandwidth:  6 MHz\n"
                          "  L1-Basic\n"
                          "    Low level signaling:  No\n"
                          "  L1-Detail\n");
}

TEST(Atsc3L1Tree, DetailAndTime)
{
    // Flags 1, 2 and 3 add milliseconds, microseconds and nanoseconds in turn, each as a group of
    // three digits. With 5, 6 and 7 set below, flag 2 ends in .005.006 and does not show the 7.
    const struct {
        std::int32_t bsid;
        std::int32_t flag;
        std::int32_t seconds;
        const char* expected;
    } cases[] = {
        {-1, kNotSet, 0, "  L1-Detail\n    Broadcast stream ID:  Not present\n"},
        {kNotSet, kNotSet, 0, "  L1-Detail\nSubframe"},
        {200, 0, 0, "    Broadcast stream ID:  200\n    Time info:  No time information\n    Time:  -\n"},
        {200, 1, 1700000000, "    Time info:  Time in milliseconds\n    Time:  2023-11-14 22:13:20.005\n"},
        {200, 2, 1700000000, "    Time:  2023-11-14 22:13:20.005.006\n"},
        {200, 3, 0, "    Time:  1970-01-01 00:00:00.005.006.007\n"},
        {200, 4, 0, "    Time info:  Unknown\n    Time:  Unknown\n"},
    };
    for (const auto& c : cases) {
        Zqapi::ZqAtsc3L1Data l1 = BandwidthOnly();
        l1.m_L1Detail.m_Bsid = c.bsid;
        // The flag sits in L1-Basic while the time parts sit in L1-Detail, so the time line needs
        // both structures filled.
        l1.m_L1Basic.m_TimeInfoFlag = c.flag;
        l1.m_L1Detail.m_TimeSec = c.seconds;
        l1.m_L1Detail.m_TimeMsec = 5;
        l1.m_L1Detail.m_TimeUsec = 6;
        l1.m_L1Detail.m_TimeNsec = 7;
        // An empty subframe gives L1-Detail a neighbour, so the check below can see that nothing
        // stands between the two.
        l1.m_L1Detail.m_Subframes.emplace_back();
        GenTree tree;
        BuildAtsc3L1Tree(tree, l1);
        const std::string text = Text(tree);
        // The row whose expected text mentions "Subframe" serves as a marker and is not searched
        // for literally; it selects the stricter check that L1-Detail has no lines of its own.
        if (std::string(c.expected).find("Subframe") != std::string::npos) {
            // Subframes hang directly under the root, numbered from 0.
            EXPECT_TRUE(Has(text, "  L1-Detail\n  Subframe  0\n")) << text;
            EXPECT_FALSE(Has(text, "Broadcast stream ID")) << text;
        } else {
            EXPECT_TRUE(Has(text, c.expected)) << text;
        }
    }
    // 32768 days of 86400 seconds are 2,831,155,200, which is past the signed 32-bit range and
    // arrives as -1,463,812,096. The result must be "Invalid" and not a date.
    EXPECT_EQ(Atsc3TimeText(1, static_cast<std::int32_t>(0x8000u * 86400u), 0, 0, 0), u"Invalid");
}

TEST(Atsc3L1Tree, PlpLines)
{
    // Injection levels change their step: 9 is 4.5 dB and 10 is 5.0 dB, but the 15 codes from 10
    // to 25 add 15 dB. Below 0 and above 25 the text is "Unknown". Layer 0 hides the level, while
    // an unset layer still shows it.
    const struct {
        std::int32_t layer;
        std::int32_t level;
        std::int32_t tiMode;
        std::int32_t type;
        std::int32_t modulation;
        std::vector<const char*> present;
        std::vector<const char*> absent;
    } cases[] = {
        {1, 9, 1, 0, 6, {"LDM injection level:  4.5 dB", "Modulation:  Unknown", "Layer:  Enhanced"}, {"Type:", "Time interleaver"}},
        {1, 10, kNotSet, kNotSet, 0, {"LDM injection level:  5.0 dB"}, {}},
        {kNotSet, 25, kNotSet, kNotSet, 0, {"LDM injection level:  20.0 dB"}, {"Layer:"}},
        {1, 26, kNotSet, kNotSet, 0, {"LDM injection level:  Unknown"}, {}},
        {1, -1, kNotSet, kNotSet, 0, {"LDM injection level:  Unknown"}, {}},
        {0, 9, 0, 0, 5, {"Time interleaver mode:  None", "Type:  Non-dispersed", "Modulation:  4096-QAM"},
         {"Extended time interleaver mode:", "LDM injection", "#Subslices"}},
        {0, kNotSet, 1, 1, 0, {"Time interleaver mode:  CTI", "Extended time interleaver mode:  No", "CTI depth:  3",
                               "#Subslices:  2", "Type:  Dispersed"},
         {"HTI"}},
        {0, kNotSet, 2, 0, 0, {"Time interleaver mode:  HTI", "HTI inter-subframe:  Yes", "#HTI TI-blocks:  4",
                               "HTI cell-interleaver:  No"},
         {"CTI depth", "#Subslices"}},
    };
    for (const auto& c : cases) {
        Zqapi::ZqAtsc3L1Data l1 = BandwidthOnly();
        Zqapi::ZqAtsc3L1Subframe subframe;
        // Pilot pattern 16 is outside its table and reads "Unknown", while FFT code 2 is a known
        // one, 32K.
        subframe.m_PilotPattern = 16;
        subframe.m_FftSize = 2;
        Zqapi::ZqAtsc3L1Plp plp;
        plp.m_Id = 3;
        plp.m_Layer = c.layer;
        plp.m_LdmInjectLevel = c.level;
        plp.m_TiMode = c.tiMode;
        plp.m_PlpType = c.type;
        plp.m_Modulation = c.modulation;
        // Depth, subslices and the HTI fields are filled for each row whatever its mode. A missing
        // line is therefore the effect of the layer, mode or type, not of a missing value.
        plp.m_CtiDepth = 3;
        plp.m_NumSubslices = 2;
        plp.m_HtiInterSubframe = true;
        plp.m_HtiNumTiBlocks = 4;
        subframe.m_Plps.push_back(plp);
        l1.m_L1Detail.m_Subframes.push_back(subframe);
        GenTree tree;
        BuildAtsc3L1Tree(tree, l1);
        const std::string text = Text(tree);
        EXPECT_TRUE(Has(text, "  Subframe  0\n    FFT-size:  32K\n    Pilot pattern:  Unknown\n")) << text;
        EXPECT_TRUE(Has(text, "    PLP  3\n")) << text;
        // The added newline checks that the value ends there. The absent texts are searched
        // without it, so they are ruled out with any value.
        for (const char* line : c.present)
            EXPECT_TRUE(Has(text, std::string(line) + "\n")) << line << "\n" << text;
        for (const char* line : c.absent)
            EXPECT_FALSE(Has(text, line)) << line << "\n" << text;
    }
}

TEST(Atsc3L1Tree, CodeTexts)
{
    // These are the edges of the code tables. Not every table starts at 0: bandwidth has a text
    // for 0, whereas FEC mode and guard interval treat 0 as "Unknown".
    EXPECT_EQ(Atsc3BandwidthText(3), u">8 MHz");
    EXPECT_EQ(Atsc3BandwidthText(4), u"Unknown");
    EXPECT_EQ(Atsc3FecModeText(0), u"Unknown");
    EXPECT_EQ(Atsc3FecModeText(7), u"Mode 7");
    EXPECT_EQ(Atsc3GuardIntervalText(0), u"Unknown");
    EXPECT_EQ(Atsc3GuardIntervalText(12), u"12_4864");
    EXPECT_EQ(Atsc3PreamblePilotText(7), u"DX=32");
    EXPECT_EQ(Atsc3PaprText(3), u"TR+ACE");
    EXPECT_EQ(Atsc3AdditionalParityText(-1), u"Unknown");
    EXPECT_EQ(Atsc3FrameLengthModeText(1), u"Symbol aligned");
}

// ---- service and stream nodes ----

Atsc3::StreamInfo Stream(std::uint32_t streamClass, std::uint32_t id, std::uint32_t protocol = Atsc3::kSlsRoute)
{
    Atsc3::StreamInfo stream;
    // The flow is the same for every stream made here, so streams differ by id alone. That is what
    // lets the streams tree test give two services a shared flow.
    stream.key = {Flow(1, 5000, 1), id};
    stream.streamClass = streamClass;
    stream.standardType = protocol;
    return stream;
}

std::string StreamText(const Atsc3::StreamInfo& stream, const Atsc3::StreamDatabase* database = nullptr)
{
    GenTree tree;
    GenTreeNode* scratch = tree.SetRoot(GenTreeItem{});
    // The database may be null, as it is by default; the line is then built from the stream's own
    // fields.
    AddAtsc3StreamNode(*scratch, stream, StreamDescriptions{database, nullptr});
    return Children(*scratch);
}

TEST(Atsc3ServiceNode, LabelAndImage)
{
    // The label is taken from the name, then the short name, then the id. "Usbd" beats "Short" in
    // the third row, and with both empty the text is "Service: 5". Categories 3, 4 and 5 share
    // image 17, and 0 falls back to 6.
    const struct {
        const char16_t* name;
        const char16_t* shortName;
        std::uint32_t category;
        const char* label;
        std::int32_t image;
    } cases[] = {
        {u"", u"", 1, "Service: 5", 33}, {u"", u"Short", 2, "Short", 35},  {u"Usbd", u"Short", 3, "Usbd", 17},
        {u"A", u"", 4, "A", 17},         {u"A", u"", 5, "A", 17},          {u"A", u"", 0, "A", 6},
    };
    for (const auto& c : cases) {
        Atsc3::Service service;
        service.sltServiceId = 5;
        service.name = c.name;
        service.shortName = c.shortName;
        service.category = c.category;
        GenTree tree;
        GenTreeNode* line = AddAtsc3ServiceNode(*tree.SetRoot(GenTreeItem{}), service);
        EXPECT_EQ(OttTree::DumpOttTreeText(*line, false), std::string(c.label) + "\n");
        EXPECT_EQ(line->Item().m_image, c.image);
    }
}

TEST(Atsc3StreamNode, AudioFrequencyFromTheStoredDescription)
{
    // The flags say which fields of the description count. With the AC-4 flag the rate comes from
    // fs_index, 0 for 44.1 and 1 for 48.0 kHz, although sampleRate is 0. "Unknown" is the codec,
    // which these streams lack.
    const struct {
        std::uint32_t flags;
        std::uint32_t sampleRate;
        int fsIndex;
        const char* value;
    } cases[] = {
        {AudioEsInfo::kAc4Toc, 0, 0, "Unknown  44.1kHz\n"},
        {AudioEsInfo::kAc4Toc, 0, 1, "Unknown  48.0kHz\n"},
        {AudioEsInfo::kSampleRate, 32000, 0, "Unknown  32.0kHz\n"},
        {AudioEsInfo::kBitrate, 0, 0, "Unknown  24.0kHz\n"},  // the stream's own rate stays
    };
    for (const auto& c : cases) {
        Atsc3::StreamInfo stream = Stream(Atsc3::kStreamClassAudio, 2);
        // The stream's own rate differs from the rates in the first three rows, so the text shows
        // which source was used.
        stream.samplingRate = 24000;
        auto info = std::make_shared<AudioEsInfo>();
        info->flags = c.flags;
        info->sampleRate = c.sampleRate;
        info->ac4Toc.fs_index = static_cast<ac4_fs_index>(c.fsIndex);
        Atsc3::StreamDatabase database;
        // Stored under the stream's own key, because that is what links a description to its
        // stream.
        database.SetAudioInfo(stream.key, info);
        const std::string text = StreamText(stream, &database);
        // Cuts off the first line with its newline; the stream info lines below it are not part of
        // this test.
        EXPECT_EQ(text.substr(0, text.find('\n') + 1), c.value);
    }
}

TEST(Atsc3StreamNode, Lines)
{
    Atsc3::StreamInfo video = Stream(Atsc3::kStreamClassVideo, 0);
    video.width = 1920;
    video.height = 1080;
    video.codec = Atsc3::StreamCodec{0x61766331, 10, u"64001f"};
    // The frame rate is not set yet, so the picture size stands without an "@" part.
    EXPECT_EQ(StreamText(video), "AVC  1920x1080\n"
                                 "  Stream info\n"
                                 "    Destination IP:  239.255.10.1\n"
                                 "    Destination port:  5000\n"
                                 "    Source IP:  10.0.0.1\n");
    // 30000 / 1001 is 29.97003, shown with two decimals as 29.97.
    video.frameRate = 30000.0 / 1001.0;
    video.isProtected = true;
    EXPECT_TRUE(Has(StreamText(video), "AVC  1920x1080@29.97\n"));

    Atsc3::StreamInfo esg = Stream(Atsc3::kStreamClassServiceGuide, 4, Atsc3::kSlsMmtp);
    // 1500 bits per second become 1.50 kbps, once in brackets in the third column and once on a
    // line of its own.
    esg.bandwidth = 1500;
    GenTree tree;
    GenTreeNode* scratch = tree.SetRoot(GenTreeItem{});
    AddAtsc3StreamNode(*scratch, esg, {});
    const GenTreeItem& item = scratch->FirstChild()->Item();
    EXPECT_EQ(item.m_column[0].m_text, u"ESG");
    EXPECT_EQ(item.m_column[2].m_text, u"(1.50 kbps)");  // no blanks in front
    EXPECT_EQ(item.m_image, 45);
    EXPECT_TRUE(Has(Children(*scratch), "    Protocol:  MMT\n    Packet ID:  4\n  Bitrate:  1.50 kbps\n"));

    // Class 7 is outside the known ones and gets the general image 6. The protected stream of
    // unknown class gets 6 too, so protection alone does not change that image.
    const struct {
        std::uint32_t streamClass;
        bool isProtected;
        std::int32_t image;
    } images[] = {{Atsc3::kStreamClassAudio, false, 13}, {Atsc3::kStreamClassVideo, false, 9},
                  {Atsc3::kStreamClassText, false, 17},  {7, false, 6},
                  {Atsc3::kStreamClassUnknown, true, 6}};
    for (const auto& c : images) {
        Atsc3::StreamInfo stream = Stream(c.streamClass, 1);
        stream.isProtected = c.isProtected;
        GenTree t;
        GenTreeNode* s = t.SetRoot(GenTreeItem{});
        AddAtsc3StreamNode(*s, stream, {});
        EXPECT_EQ(s->FirstChild()->Item().m_image, c.image) << c.streamClass;
    }
    Atsc3::StreamInfo protectedAudio = Stream(Atsc3::kStreamClassAudio, 1);
    protectedAudio.isProtected = true;
    GenTree t;
    GenTreeNode* s = t.SetRoot(GenTreeItem{});
    AddAtsc3StreamNode(*s, protectedAudio, {});
    // Fixes just that protection changes the audio image; which image replaces 13 is left open.
    EXPECT_NE(s->FirstChild()->Item().m_image, 13);
}

// ---- streams tree and services tree ----

TEST(Atsc3StreamsTree, RootAndGroups)
{
    GenTree tree;
    BuildAtsc3StreamsTree(tree, Atsc3::Snapshot{}, {}, u"Streams");
    EXPECT_EQ(Text(tree), "Streams\n");
    EXPECT_TRUE(tree.GetRoot()->Item().m_flags & GenTreeItem::FlagShowExpanded);

    Atsc3::Snapshot s;
    // An SLT that is present but empty suffices for the LLS group, whose address and port do not
    // come from the snapshot.
    s.lowLevelSignaling.slt = Atsc3::Slt{};
    BuildAtsc3StreamsTree(tree, s, {}, u"ALP");
    EXPECT_EQ(Text(tree), "ALP\n  224.0.23.60:4937  LLS\n    Destination IP:  224.0.23.60\n    Destination port:  4937\n");

    // Two services whose first streams share a flow still get a group each.
    Atsc3::Service a;
    a.serviceId = Flow(1, 5000);
    a.sltServiceId = 1;
    a.SetStream(Stream(Atsc3::kStreamClassVideo, 1));
    Atsc3::Service b = a;
    b.serviceId = Flow(1, 5000, 2);
    b.sltServiceId = 2;
    // The copy brought the first service's video stream along; without clearing, this group would
    // have three lines and not two.
    b.streams.clear();
    b.SetStream(Stream(Atsc3::kStreamClassAudio, 2));
    s.services[a.serviceId] = a;
    s.services[b.serviceId] = b;
    Atsc3::LinkMappingTable lmt;
    Atsc3::LmtMulticast m;
    // Address and port equal the streams' destination, which is how the groups get their "PLP:  3"
    // line.
    m.destinationAddress = {239, 255, 10, 1};
    m.destinationPort = 5000;
    lmt.plps.push_back({3, {m}, 0});
    s.lowLevelSignaling.linkMapping = lmt;
    BuildAtsc3StreamsTree(tree, s, {}, u"STLTP");
    const GenTreeNode& root = *tree.GetRoot();
    // One LLS group and one per service. Merging by flow would give 2.
    ASSERT_EQ(root.ChildCount(), 3u);
    for (std::size_t i = 1; i < 3; ++i) {
        EXPECT_EQ(root.Children()[i]->Item().m_column[0].m_text, u"10.0.0.1@239.255.10.1:5000");
        EXPECT_EQ(OttTree::DumpOttTreeText(*root.Children()[i]->FirstChild(), false), "PLP:  3\n");
        EXPECT_EQ(root.Children()[i]->ChildCount(), 2u);
    }
    EXPECT_EQ(root.Children()[1]->Children()[1]->Item().m_image, 9);
    EXPECT_EQ(root.Children()[2]->Children()[1]->Item().m_image, 13);
}

TEST(Atsc3StreamsTree, RootLabelByInput)
{
    // Both arguments matter: 5 gives "ALP" with 0 but "Streams" with 1, and 2 gives "STLTP" with 6
    // but "Streams" with 1.
    EXPECT_EQ(StreamsRootLabel(4, 1), u"ALP");
    EXPECT_EQ(StreamsRootLabel(5, 0), u"ALP");
    EXPECT_EQ(StreamsRootLabel(6, 2), u"STLTP");
    EXPECT_EQ(StreamsRootLabel(5, 1), u"Streams");
    EXPECT_EQ(StreamsRootLabel(1, 2), u"Streams");
}

TEST(Atsc3ServicesTree, EmptyWithoutServices)
{
    GenTree tree;
    // An old root is set first, so the test also shows that building from an empty snapshot clears
    // the tree.
    tree.SetRoot(GenTreeItem{});
    BuildAtsc3ServicesTree(tree, Atsc3::Snapshot{}, {});
    EXPECT_TRUE(tree.IsEmpty());
}

// ---- views ----

TEST(Atsc3Views, PlaceholdersEachOnce)
{
    GenTree parameters, services, signaling, out;
    ComposeAtsc3ServicesView(out, parameters, services, signaling);
    EXPECT_EQ(Text(out), "ATSC 3.0\n  No services found\n  No signaling found\n");

    // Once the parameters tree has a root it is placed ahead of the two placeholders, even though
    // it just says that there are no parameters.
    BuildAtsc3L1Tree(parameters, Zqapi::ZqAtsc3L1Data{});
    ComposeAtsc3ServicesView(out, parameters, services, signaling);
    EXPECT_EQ(Text(out), "ATSC 3.0\n  Parameters\n    No parameters\n  No services found\n  No signaling found\n");

    GenTree streams;
    // This view is completed in place, so composing it twice must not add a second placeholder.
    ComposeAtsc3StreamsView(streams);
    ComposeAtsc3StreamsView(streams);
    EXPECT_EQ(Text(streams), "Streams\n  No streams found\n");
    // Here the tree already has a root but no groups. The placeholder goes below that root, and
    // the label "STLTP" is kept.
    BuildAtsc3StreamsTree(streams, Atsc3::Snapshot{}, {}, u"STLTP");
    ComposeAtsc3StreamsView(streams);
    EXPECT_EQ(Text(streams), "STLTP\n  No streams found\n");
}

TEST(Atsc3Views, AdapterPlaceholders)
{
    GenTree out;
    // The flag picks the heading: false for the services view, true for the streams view. The same
    // tree is reused below, so the second call has to replace the first content.
    ComposeAtsc3AdapterPlaceholder(out, false, u"The adapter is in use");
    EXPECT_EQ(Text(out), "ATSC 3.0\n  The adapter is in use\n");
    EXPECT_EQ(out.GetRoot()->Item().m_userValue, 7);
    EXPECT_EQ(out.GetRoot()->Item().m_image, GenTreeItem::AutoImage);
    ComposeAtsc3AdapterPlaceholder(out, true, u"Disconnected");
    EXPECT_EQ(Text(out), "Streams\n  Disconnected\n");
    // The streams heading keeps its user value and shows image 0, expanded.
    EXPECT_EQ(out.GetRoot()->Item().m_userValue, 7);
    EXPECT_EQ(out.GetRoot()->Item().m_image, 0);
    EXPECT_TRUE(out.GetRoot()->Item().m_flags & GenTreeItem::FlagShowExpanded);

    GenTree streams;
    ComposeAtsc3StreamsView(streams);
    // The regular streams view has user value 8, unlike the 7 of the adapter placeholder under the
    // same heading; image and expansion agree.
    EXPECT_EQ(streams.GetRoot()->Item().m_userValue, 8);
    EXPECT_EQ(streams.GetRoot()->Item().m_image, 0);
    EXPECT_TRUE(streams.GetRoot()->Item().m_flags & GenTreeItem::FlagShowExpanded);
}

}  // namespace
}  // namespace Atsc3TreesTestLocal
