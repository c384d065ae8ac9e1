// The application menu over every input mode, the character code table choice per mode, the DEPI
// session panel, the parameter records' pointers, and the adapter information lines.
#include "Quillonview/app/AdapterInfo.h"
#include "Quillonview/app/DepiSettingsPanel.h"
#include "Quillonview/app/MainCategory.h"
#include "Quillonview/app/RibbonCmdParams.h"

#include <gtest/gtest.h>

#include <cstring>

namespace RibbonPanelsTestLocal {

namespace {

using Hw = Adapter::DescriptionHw;

// The labels of the shown menu entries in order, "-" for separators.
std::string MenuFor(int32_t mode)
{
    // A new bar and category are built per call, so no mask or menu state carries over between
    // modes. The raw pointer is taken before the move and stays valid, because the bar owns the
    // category until the end of the function.
    RibbonBar bar;
    auto main = std::make_unique<MainCategory>();
    MainCategory* category = main.get();
    EXPECT_TRUE(bar.AddCategory(std::move(main)));
    RibbonGroupInputs in;
    in.mode = mode;
    in.recordKind = mode == 4 ? -1 : 2;
    // The mask has to be applied before the panels are walked, since CurrentMask decides which
    // panels and elements count as shown.
    bar.ApplyGroupMask(ComputeRibbonGroupMask(in), true);
    std::string out;
    for (PanelBase* panel : category->ShownPanels(bar.CurrentMask()))
        for (RibbonElement* e : panel->ShownElements(bar.CurrentMask())) {
            // Labels are narrowed one character at a time, which keeps the text intact for ASCII
            // labels only.
            out += e->kind == RibbonElement::kSeparator ? std::string("-") : std::string(e->label.begin(), e->label.end());
            out += "|";
        }
    // The exit button is not among the panel's shown elements. It is added last and without a
    // closing bar, so the text ends in "About|Exit".
    out += std::string(category->Panel().ExitButton().label.begin(), category->Panel().ExitButton().label.end());
    return out;
}

TEST(ApplicationMenu, FollowsEachMode)
{
    const std::string ts = "Open|-|Recent Files|-|Freeze|Refresh|Reset|-|Tr 101 290|-|Char Code Table|-|About|Exit";
    const std::string atsc3 = "Open|-|Recent Files|-|Freeze|Refresh|Reset|-|About|Exit";
    const std::string ott = "Freeze|Refresh|-|About|Exit";
    const std::string other = "Freeze|Refresh|Reset|-|About|Exit";
    struct Case {
        int32_t mode;
        const std::string* menu;
    };
    // Modes 0 to 3 share the full menu. Mode 4 is the only one without Reset, 5 and 6 keep the
    // file entries but lose the two table entries, and 7 and 8 keep just the view commands, About
    // and Exit.
    for (const Case& c : {Case{0, &ts}, Case{1, &ts}, Case{2, &ts}, Case{3, &ts}, Case{4, &ott}, Case{5, &atsc3},
                          Case{6, &atsc3}, Case{7, &other}, Case{8, &other}})
        EXPECT_EQ(MenuFor(c.mode), *c.menu) << "mode " << c.mode;
}

// The menu offers every table of the character-set decoder, in its order, as "Name (Standard)".
TEST(ApplicationMenu, OffersEveryCharacterTable)
{
    RibbonBar bar;
    auto main = std::make_unique<MainCategory>();
    MainPanel& panel = main->Panel();
    ASSERT_TRUE(bar.AddCategory(std::move(main)));
    // The first number is the entry's data, the table it selects. It jumps from 11 to 13, so a
    // position in this list can't stand in for the table number: Baltic is at index 12 but selects
    // 13.
    const std::vector<std::pair<int32_t, std::u16string>> expected = {
        {0, u"Default DVB (ISO 6937)"},
        {1, u"West European (ISO 8859-1)"},
        {2, u"East European (ISO 8859-2)"},
        {3, u"South European (ISO 8859-3)"},
        {4, u"North(-East) European (ISO 8859-4)"},
        {5, u"Latin/Cyrillic (ISO 8859-5)"},
        {6, u"Latin/Arabic (ISO 8859-6)"},
        {7, u"Latin/Greek (ISO 8859-7)"},
        {8, u"Latin/Hebrew (ISO 8859-8)"},
        {9, u"West European & Turkish (ISO 8859-9)"},
        {10, u"North European (ISO 8859-10)"},
        {11, u"Thai (ISO 8859-11)"},
        {13, u"Baltic (ISO 8859-13)"},
        {14, u"Celtic (ISO 8859-14)"},
        {15, u"West European (ISO 8859-15)"},
        {16, u"UTF-16 (ISO 10646-1)"},
        {17, u"Korean (KSC5601-1987)"},
        {18, u"Simplified Chinese (GB-2312-1980)"},
        {19, u"Traditional Chinese (Big5 subset)"},
        {20, u"UTF-8 (ISO 10646-1)"},
        {21, u"ARIB (Japanese)"},
        {22, u"Auto Detect"},
    };
    std::vector<std::pair<int32_t, std::u16string>> offered;
    // Ids in the range that have no entry are skipped. The comparison below is between vectors, so
    // order, data and label all have to match.
    for (uint32_t id = MainMenuIds::kCharCodeFirst; id <= MainMenuIds::kCharCodeLast; ++id)
        if (const RibbonElement* item = panel.FindSubItem(id))
            offered.emplace_back(item->data, item->label);
    EXPECT_EQ(offered, expected);
}

TEST(ApplicationMenu, TheCodeTableChoiceIsKeptPerMode)
{
    RibbonBar bar;
    auto main = std::make_unique<MainCategory>();
    MainPanel& panel = main->Panel();
    ASSERT_TRUE(bar.AddCategory(std::move(main)));
    // The sixth entry: ISO 8859-5.
    const RibbonElement* cyrillic = panel.FindSubItem(MainMenuIds::kCharCodeFirst + 5);
    ASSERT_NE(cyrillic, nullptr);
    EXPECT_EQ(cyrillic->data, 5);

    CQvxOptions options;
    options.GetDeviceSettings().standard = 1;
    RibbonCmdParamOptions choose(options);
    // The choice is stored under the standard of the options in the record, 1 here.
    // CodeTableFor(1) therefore becomes 5 while CodeTableFor(0) stays 0.
    bar.SendCmdParam(MainMenuIds::kCharCodeFirst + 5, 1, &choose);
    EXPECT_EQ(choose.options.GetDeviceSettings().CodeTableFor(1), 5);
    EXPECT_EQ(choose.options.GetDeviceSettings().CodeTableFor(0), 0);   // other modes unchanged

    // Asks the bar whether an entry would be ticked for the given options. A new RibbonCmdUI per
    // call keeps the previous answer from leaking into the next one.
    auto checked = [&](const CQvxOptions& o, uint32_t id) {
        RibbonCmdParamOptions record(o);
        RibbonCmdUI ui;
        ui.id = id;
        bar.UpdateCmdUI(ui, &record);
        return ui.checked;
    };
    EXPECT_TRUE(checked(choose.options, MainMenuIds::kCharCodeFirst + 5));
    EXPECT_FALSE(checked(choose.options, MainMenuIds::kCharCodeFirst));
    choose.options.GetDeviceSettings().standard = 0;   // a mode without a choice: table 0
    EXPECT_TRUE(checked(choose.options, MainMenuIds::kCharCodeFirst));
}

// A minimal category that holds the panel as a member, so the panel lives exactly as long as the
// category that the bar owns.
struct DepiHome : CategoryBase {
    DepiHome() : CategoryBase(u"Home") {}
    bool CreatePanels() override { return AddPanel(panel); }
    DepiSettingsPanel panel;
};

TEST(DepiPanel, SessionsSortedChoiceWrittenIntoTheRecord)
{
    RibbonBar bar;
    auto home = std::make_unique<DepiHome>();
    // The reference stays good after the move below, because moving a unique_ptr hands over the
    // pointer and leaves the object where it is.
    DepiSettingsPanel& panel = home->panel;
    ASSERT_TRUE(bar.AddCategory(std::move(home)));
    RibbonElement* combo = panel.Find(DepiSettingsPanel::kIdSession);
    ASSERT_NE(combo, nullptr);

    auto nic = std::make_shared<Hw>();
    nic->SetCap(Hw::kCapIp);
    GuiParamsIp ip(nic.get());
    RibbonCmdParamIp pick;
    pick.params = &ip;
    bar.SendCmdParam(DepiSettingsPanel::kIdSession, 1, &pick);   // no list yet: nothing
    EXPECT_EQ(ip.m_depiSession, 0);

    // The list arrives unsorted and is shown in numeric order; as text, "12" would come before
    // "3". The selected session is turned into its index in the sorted list, so 12 becomes index
    // 2.
    RibbonCmdParamDepi sessions;
    sessions.sessions = {7, 3, 12};
    sessions.selected = 12;
    bar.SendCmdParam(DepiSettingsPanel::kIdSessions, 0, &sessions);
    EXPECT_EQ(combo->items, (std::vector<std::u16string>{u"3", u"7", u"12"}));
    EXPECT_EQ(combo->selected, 2);
    // Setting the index stands in for the user's pick. Sending kIdSession then writes the session
    // number into the record, not the index: index 1 of 3, 7, 12 gives 7.
    combo->selected = 1;
    bar.SendCmdParam(DepiSettingsPanel::kIdSession, 1, &pick);
    EXPECT_EQ(ip.m_depiSession, 7);

    GuiParamsPcap capture(nullptr);
    // A capture record sent with the same id is served as well, so the panel writes to two record
    // classes. Index 0 gives session 3.
    RibbonCmdParamPcap pcap(&capture, {});
    combo->selected = 0;
    bar.SendCmdParam(DepiSettingsPanel::kIdSession, 1, &pcap);
    EXPECT_EQ(capture.m_depiSession, 3);

    sessions.sessions = {1, 2};
    sessions.selected = 9;   // not in the list: no selection
    bar.SendCmdParam(DepiSettingsPanel::kIdSessions, 0, &sessions);
    EXPECT_EQ(combo->selected, -1);
    // The selected field still holds 9 here. The 9 that had no place in the list {1, 2} is thus
    // still what ChosenSession reports once the list is empty.
    sessions.sessions.clear();
    bar.SendCmdParam(DepiSettingsPanel::kIdSessions, 0, &sessions);
    EXPECT_TRUE(combo->items.empty());
    EXPECT_EQ(panel.ChosenSession(), 9u);   // an empty list keeps the choice
    // A record of another class with the same id is ignored.
    RibbonCmdParamCid other;
    // Nothing is checked afterwards; the message only has to get through without touching a record
    // of the wrong class.
    bar.SendCmdParam(DepiSettingsPanel::kIdSessions, 0, &other);
}

TEST(RibbonCmdParamRecords, PointersOnlyForTheirRecordKinds)
{
    auto demod = std::make_shared<Hw>();
    demod->SetCap(Hw::kCapDemod);
    GuiParamsRf dab(demod.get(), GuiParams::kDabRf);
    GuiParamsIp ip(demod.get());
    GuiParamsSmpte2110 st(nullptr);
    // The record keeps the pointer only when the parameters are of its own kind. IP parameters and
    // null both end as null, so a receiver has one condition to test.
    EXPECT_EQ(RibbonCmdParamTune(&ip).params, nullptr);
    EXPECT_EQ(RibbonCmdParamTune(&dab).params, &dab);
    EXPECT_EQ(RibbonCmdParamTune(nullptr).params, nullptr);
    // Losing the pointer does not lose the rest of the record: the alias list is kept even though
    // the parameters were of another kind.
    const RibbonCmdParamSmpte2110 forIp(&ip, {Alias(u"a", u"rtp://239.0.0.1:5000")});
    EXPECT_EQ(forIp.params, nullptr);
    EXPECT_EQ(forIp.aliases.size(), 1u);
    EXPECT_EQ(RibbonCmdParamSmpte2110(&st, {}).params, &st);
    // Kinds are shared: a receiver tells records apart by their class.
    RibbonCmdParamCid cid;
    // Going through the base pointer makes the cast a real run-time check. It yields null for a
    // record of another class, where a static cast would hand out a wrong pointer.
    RibbonCmdParam* any = &cid;
    EXPECT_EQ(dynamic_cast<RibbonCmdParamSeekBar*>(any), nullptr);
}

TEST(AdapterInfoLines, ByDeviceCategory)
{
    std::array<uint8_t, 6> mac{0x00, 0x1B, 0x2C, 0x3D, 0x4E, 0x5F};
    uint32_t address = 0;
    const uint8_t bytes[4] = {192, 0, 2, 7};
    // The bytes are copied in address order, so the number lies in memory in network order
    // whatever the byte order of the host, and prints as 192.0.2.7.
    std::memcpy(&address, bytes, 4);
    const auto nic = Hw::LocalNic(address, mac, u"eth0");
    EXPECT_EQ(AdapterInfo::Lines(*nic), (std::vector<std::u16string>{u"Type: Local-NIC", u"IP Address: 192.0.2.7",
                                                                       u"Phys. Address: 00-1B-2C-3D-4E-5F"}));
    Hw network;
    network.m_category = Hw::kNetworkDevice;
    network.m_vpdPn = u"RX-1";
    network.m_vpdEc = u"B";
    network.m_serial = 2145000123;
    // The last decimal digit of the firmware number goes behind the point: 12 is shown as V1.2.
    network.m_firmware = 12;
    const auto lines = AdapterInfo::Lines(network);
    // Stops the test before the indexing below could run past the end. More than three lines are
    // allowed for a network device.
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], u"Type: RX-1 B");
    EXPECT_EQ(lines[1], u"Serial#: 2145000123");
    EXPECT_EQ(lines[2], u"Firmware: V1.2");
    Hw usb;
    usb.m_category = Hw::kUsb;
    usb.m_firmware = 7;
    // The second argument supplies the bus speed. A negative result leaves the line out, while 1
    // adds it as the last line.
    EXPECT_EQ(AdapterInfo::Lines(usb, [](uint64_t) { return -1; }).size(), 3u);   // no speed, no line
    EXPECT_EQ(AdapterInfo::Lines(usb, [](uint64_t) { return 1; }).back(), u"USB bus: High-Speed (USB 2)");
    // No category is set here, so the PCI location line comes from a default description.
    Hw pci;
    pci.m_pciBus = 3;
    pci.m_pciSlot = 1;
    EXPECT_EQ(AdapterInfo::Lines(pci).back(), u"Location: PCI-bus 3, Slot 1");
    // A description made for a file has no adapter lines, not even a type.
    EXPECT_TRUE(AdapterInfo::Lines(*Adapter::DescriptionFile::Create()).empty());
}

}  // namespace

}  // namespace RibbonPanelsTestLocal
