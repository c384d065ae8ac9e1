#include "Quillonview/inputs/AdapterLabel.h"
#include "Quillonview/inputs/SltService.h"

#include <gtest/gtest.h>

#include <functional>

namespace AdapterLabelTestLocal {

namespace {

struct HwNameCase {
    const char16_t* url;
    const char16_t* model;
    const char16_t* bus;
    int32_t type;
};

TEST(AdapterLabel, NamesFromHardwareUrls)
{
    const HwNameCase cases[] = {
        {u"hw://2145000123:1", u"ZQA-2145", u"PCIe", 2145},
        {u"hw://245000077:2", u"ZQU-245", u"USB", 245},
        {u"hw://3116000042:1", u"ZQE-3116", u"IP", 3116},
        {u"hw://3210000001:1", u"ZQM-3210", u"PCIe", 3210},
        {u"hw://2851000017:1", u"2851", u"", 2851},          // family 28: the number alone
        {u"hw://4138000000:1", u"ZQA-138", u"PCIe", 138},    // 4xxx types are variants of xxx
        {u"hw://12345678901:1", u"Unknown NIC", u"NIC", 840},
        {u"hw://99999999:1", u"-1", u"", -1},               // too small a serial has no type
    };
    for (const HwNameCase& c : cases) {
        AdapterLabel label(c.url);
        EXPECT_EQ(label.GetModelName(), c.model);
        EXPECT_EQ(label.GetBusText(), c.bus);
        EXPECT_EQ(label.GetDeviceType(), c.type);
    }
    AdapterLabel zqa(u"hw://2145000123:1");
    EXPECT_EQ(zqa.GetSerialText(), u"2145000123");
    EXPECT_EQ(zqa.GetName(), u"ZQA-2145 port 1");
    EXPECT_EQ(zqa.GetInUseText(), u"ZQA-2145 port 1 -  already in use by another application");
    EXPECT_EQ(zqa.GetDisconnectedText(), u"ZQA-2145 port 1 - PCIe disconnected");
    EXPECT_EQ(zqa.GetReconnectedText(), u"ZQA-2145 port 1 - PCIe reconnected");
    EXPECT_EQ(zqa.GetMenuText(3), u"3: ZQA-2145 port 1");
    EXPECT_EQ(zqa.GetMenuText(3, true, 0), u"3: ZQA-2145 port 1 - PCIe disconnected");
    EXPECT_EQ(AdapterLabel(u"hw://2174300001:1").GetDeviceVariant(), 3);
}

TEST(AdapterLabel, FileUrlsDescriptionsAndNothing)
{
    AdapterLabel file(u"file:///streams/a.ts");
    EXPECT_EQ(file.GetBusText(), u"File");
    EXPECT_EQ(file.GetIconIndex(), AdapterLabel::kIconFile);
    EXPECT_EQ(file.GetName(), u"adapter \"file:///streams/a.ts\"");

    AdapterLabel none(u"");
    EXPECT_EQ(none.GetModelName(), u"No adapter");
    EXPECT_EQ(none.GetIconIndex(), AdapterLabel::kIconNone);
    EXPECT_EQ(AdapterLabel(u"udp://239.1.1.1:1234").GetModelName(), u"No adapter");

    auto description = Adapter::DescriptionFile::Create();
    description->m_path = u"/streams/a.ts";
    AdapterLabel described(description, u"ignored");
    EXPECT_EQ(described.GetSourceUrl(), u"file:////streams/a.ts");
    EXPECT_EQ(described.GetName(), u"/streams/a.ts");
    EXPECT_EQ(described.GetIconIndex(), AdapterLabel::kIconFile);
    EXPECT_EQ(described.GetMenuText(2), u"2: a.ts (/streams/a.ts)");
    EXPECT_EQ(described.GetMenuText(-2), u" -  a.ts (/streams/a.ts)");
    description->m_path.clear();
    EXPECT_EQ(described.GetMenuText(1), u"1:  (No file specified)");
    EXPECT_EQ(description->GetPortTypeLong(), u"File");
    EXPECT_EQ(description->GetPortTypeShort(), u"File");
}

// ---- SLT service equality ----

Atsc3::SltService FullService()
{
    Atsc3::SltService s;
    s.serviceId = 5004;
    s.globalServiceId = u"urn:atsc:serviceid:x";
    s.sltSvcSeqNum = 2;
    s.majorChannelNo = 5;
    s.minorChannelNo = 4;
    s.serviceCategory = 1;
    s.shortServiceName = u"KSVC";
    s.simulcast = Atsc3::SltSimulcast{0x1234, 5, std::nullopt};
    s.broadcastSignaling = Atsc3::SltBroadcastSignaling{1, 1, 0, 0x010A00EF, 5000, 0x0100000A};
    s.internetUrls = {{u"https://a", 1}, {u"https://b", 2}};
    s.numberLists = {{{1, 2, 3}, 1}};
    return s;
}

TEST(SltService, EqualityTakesPresenceOrderAndCaseIntoAccount)
{
    const Atsc3::SltService base = FullService();
    EXPECT_TRUE(base == FullService());
    EXPECT_TRUE(Atsc3::SltService{} == Atsc3::SltService{});   // nothing present, empty lists

    const std::pair<const char*, std::function<void(Atsc3::SltService&)>> changes[] = {
        {"hidden false vs absent", [](auto& s) { s.hidden = false; }},
        {"name case", [](auto& s) { s.shortServiceName = u"Ksvc"; }},
        {"urls swapped", [](auto& s) { std::swap(s.internetUrls[0], s.internetUrls[1]); }},
        {"source 0.0.0.0 vs absent", [](auto& s) { s.broadcastSignaling->sourceAddress.reset(); }},
        {"number list type", [](auto& s) { s.numberLists[0].type = 2; }},
        {"simulcast minor present", [](auto& s) { s.simulcast->minorChannelNo = 0; }},
        {"service id", [](auto& s) { s.serviceId = 5005; }},
        {"one url more", [](auto& s) { s.internetUrls.push_back({u"https://c", 1}); }},
    };
    for (const auto& [name, change] : changes) {
        Atsc3::SltService other = FullService();
        change(other);
        EXPECT_FALSE(base == other) << name;
    }
    Atsc3::SltService zeroSource = FullService();
    zeroSource.broadcastSignaling->sourceAddress = 0;
    Atsc3::SltService noSource = FullService();
    noSource.broadcastSignaling->sourceAddress.reset();
    EXPECT_FALSE(zeroSource == noSource);
}

}  // namespace

}  // namespace AdapterLabelTestLocal
