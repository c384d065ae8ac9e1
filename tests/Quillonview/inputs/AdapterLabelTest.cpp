/*
 * Checks the texts, bus names, types and icons an adapter label gives, first for labels built from
 * a URL alone, then for labels built from a description. The two table tests build a fresh label
 * for each row, so no state passes from one row to the next. Where a description is given, the
 * label takes its texts from it, and the menu text with state is compared with the plain menu text
 * of the same label.
 */
#include "Quillonview/inputs/AdapterLabel.h"
#include "Quillonview/inputs/AdapterDescriptionHw.h"

#include <gtest/gtest.h>


namespace AdapterLabelTestLocal {

namespace {

struct HwNameCase {
    const char16_t* url;
    const char16_t* model;
    const char16_t* bus;
    // Where the serial gives a type, it is the serial divided by 1,000,000: 245000077 gives 245.
    // 4138000000 gives 4138, which loses its leading 4 and is expected as 138.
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
    // The two spaces after the dash are part of the expected text.
    EXPECT_EQ(zqa.GetInUseText(), u"ZQA-2145 port 1 -  already in use by another application");
    EXPECT_EQ(zqa.GetDisconnectedText(), u"ZQA-2145 port 1 - PCIe disconnected");
    EXPECT_EQ(zqa.GetReconnectedText(), u"ZQA-2145 port 1 - PCIe reconnected");
    EXPECT_EQ(zqa.GetMenuText(3), u"3: ZQA-2145 port 1");
    // The flag asks for the state and 0 is the state shown; without them the same entry ends after
    // the port.
    EXPECT_EQ(zqa.GetMenuText(3, true, 0), u"3: ZQA-2145 port 1 - PCIe disconnected");
    // 2174 is the type, and the digit right after it, 3, is the variant.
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
    // A scheme that is neither hw nor file counts as no adapter, just like an empty URL.
    EXPECT_EQ(AdapterLabel(u"udp://239.1.1.1:1234").GetModelName(), u"No adapter");

    auto description = Adapter::DescriptionFile::Create();
    description->m_path = u"/streams/a.ts";
    AdapterLabel described(description, u"ignored");
    EXPECT_EQ(described.GetSourceUrl(), u"file:////streams/a.ts");
    EXPECT_EQ(described.GetName(), u"/streams/a.ts");
    EXPECT_EQ(described.GetIconIndex(), AdapterLabel::kIconFile);
    EXPECT_EQ(described.GetMenuText(2), u"2: a.ts (/streams/a.ts)");
    // A negative number puts a dash where the entry number would stand.
    EXPECT_EQ(described.GetMenuText(-2), u" -  a.ts (/streams/a.ts)");
    // The label shares the description and reads the path at each call, so clearing it here
    // changes the next menu text.
    description->m_path.clear();
    EXPECT_EQ(described.GetMenuText(1), u"1:  (No file specified)");
    EXPECT_EQ(description->GetPortTypeLong(), u"File");
    EXPECT_EQ(description->GetPortTypeShort(), u"File");
}

// With its state, a network port's entry names the local adapter that serves it (its display
// name, else its description), a network device's entry its address; other ports add nothing.
TEST(AdapterLabel, MenuTextWithStateOfHardwarePorts)
{
    using Hw = Adapter::DescriptionHw;
    struct Case {
        int32_t category;
        bool ip;
        const char16_t* displayName;
        const char16_t* extra;
        // Text expected just before the closing parenthesis of the plain entry, empty where the
        // state adds nothing.
        const char16_t* state;
    };
    const Case cases[] = {
        {Hw::kPci, true, u"Ethernet 2", u"Intel(R) Ethernet", u" - Ethernet 2"},
        {Hw::kPci, true, u"", u"Intel(R) Ethernet", u" - Intel(R) Ethernet"},
        {Hw::kNetworkDevice, true, u"ZQE-3116 port 1", u"10.0.0.9", u" - 10.0.0.9"},
        {Hw::kPci, false, u"ZQA-2145 port 1", u"", u""},
        {Hw::kLocalNic, true, u"", u"", u""},
    };
    for (const Case& c : cases) {
        auto d = std::make_shared<Hw>();
        d->m_category = c.category;
        d->m_vpdPn = u"ZQA-2145";
        d->m_vpdEc = u"REV";
        d->m_serial = 2145000123;
        d->SetCap(Hw::kCapIp, c.ip);
        d->m_displayName = c.displayName;
        d->m_extraText = c.extra;
        // With an empty URL, everything shown has to come from the description.
        AdapterLabel label(d, u"");
        const std::u16string plain = label.GetMenuText(1);
        ASSERT_EQ(plain.back(), u')');
        // The final parenthesis is cut off, the state text added and the parenthesis put back; a
        // failure prints the row's index.
        EXPECT_EQ(label.GetMenuText(1, true, 0), plain.substr(0, plain.size() - 1) + c.state + u")") << int(&c - cases);
    }
}

}  // namespace

}  // namespace AdapterLabelTestLocal
