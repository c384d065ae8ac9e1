// The adapter panel's receiver tuning and VLAN elements on their records: DAB channels and
// frequencies, a standard change, the shared PLP/ISI value, switching a VLAN id off and on, and
// the two address rows of an SMPTE ST 2110 record.
#include "Quillonview/app/HomeCategory.h"
#include "Quillonview/app/RibbonCmdParams.h"
#include "Quillonview/app/RibbonValueFormat.h"

#include <gtest/gtest.h>

namespace AdapterPanelTuningTestLocal {

namespace {

using Hw = Adapter::DescriptionHw;

// Fixture for the tests: a ribbon bar with one home category, whose adapter panel is under test.
// The commands read what the elements hold, so a test first sets text or a selection, then sends
// the command, then checks the record and the elements.
struct Panel {
    RibbonBar bar;
    HomeCategory* home = nullptr;
    Panel()
    {
        // The raw pointer must be taken before the move, which leaves h null. The bar owns the
        // category afterwards, so home is only valid while bar lives.
        auto h = std::make_unique<HomeCategory>();
        home = h.get();
        EXPECT_TRUE(bar.AddCategory(std::move(h)));
    }
    AdapterPanel& Adapter() { return home->Adapter(); }
    // Dereferences the result of Find directly, so the id must belong to an element of the adapter
    // panel.
    RibbonElement& E(uint32_t id) { return *Adapter().Find(id); }
    // The record goes in by pointer and itself points to the test's parameters, so what a handler
    // changes can be checked afterwards in the test's own object.
    void Command(uint32_t id, RibbonCmdParam& record) { bar.SendCmdParam(id, 1, &record); }
    // Chooses the combo entry with the given text, as the widget does.
    void Choose(uint32_t id, const std::u16string& text)
    {
        // Only the selection changes here, and nothing reaches a record until Command is sent. A
        // text that is not in the list leaves the old selection in place, and with duplicate texts
        // the last one wins because the loop runs on.
        RibbonElement& e = E(id);
        for (size_t i = 0; i < e.items.size(); ++i)
            if (e.items[i] == text)
                e.selected = int32_t(i);
    }
};

// Gives an empty string when nothing is selected or the index is past the end. The sign is tested
// first, because -1 cast to size_t would become a huge index. An empty result is therefore
// different from the entry "- -", which is a real item of the DAB list.
std::u16string Selected(const RibbonElement& e)
{
    return e.selected >= 0 && size_t(e.selected) < e.items.size() ? e.items[size_t(e.selected)] : u"";
}

TEST(AdapterPanelTuning, DabFrequenciesChooseTheirChannel)
{
    Panel p;
    auto dab = std::make_shared<Hw>();
    dab->SetCap(Hw::kCapDemod);
    dab->SetCap(Hw::kCapRxDab);
    dab->m_minFrequencyMhz = 170;
    dab->m_maxFrequencyMhz = 240;
    GuiParamsRf record(dab.get(), GuiParams::kDabRf);
    record.m_frequency = 200.0;
    // A real rate to start with, so the -1.0 expected below can only come from ShowRfParams.
    record.m_symbolRate = 6.9;
    p.Adapter().ShowRfParams(record);
    EXPECT_EQ(record.m_standard, 15) << "a DAB receiver's record tunes DAB";
    EXPECT_EQ(record.m_symbolRate, -1.0);
    EXPECT_EQ(p.E(RibbonIds::kDabChannel).items.size(), 42u);
    // 200.0 MHz lies within the receiver's 170 to 240 MHz but is no channel's frequency, so the
    // placeholder entry is selected. It counts among the 42 items, which leaves 41 channels.
    EXPECT_EQ(Selected(p.E(RibbonIds::kDabChannel)), u"- -");
    RibbonCmdParamTune tune(&record);

    p.E(RibbonIds::kFrequency).text = RibbonNumberText(174.928, u"%.3f");
    p.Command(RibbonIds::kFrequency, tune);
    EXPECT_EQ(Selected(p.E(RibbonIds::kDabChannel)), u"5A");
    EXPECT_EQ(record.m_dabChannel, u"5A");

    // Two decimals give 174.93, which is 0.002 MHz away from the 174.928 of channel 5A. The record
    // takes the frequency as typed, but the match is tight enough that this small difference
    // already drops the channel selection.
    p.E(RibbonIds::kFrequency).text = RibbonNumberText(174.93, u"%.2f");
    p.Command(RibbonIds::kFrequency, tune);
    EXPECT_DOUBLE_EQ(record.m_frequency, 174.93);
    EXPECT_EQ(Selected(p.E(RibbonIds::kDabChannel)), u"- -");
    EXPECT_EQ(record.m_dabChannel, u"5A");   // the previous channel name stays

    // The opposite direction: the channel is chosen and the frequency follows, both in the box,
    // with its unit, and in the record.
    p.Choose(RibbonIds::kDabChannel, u"13F");
    p.Command(RibbonIds::kDabChannel, tune);
    EXPECT_EQ(p.E(RibbonIds::kFrequency).text, RibbonNumberText(239.2, u"%.3f MHz"));
    EXPECT_DOUBLE_EQ(record.m_frequency, 239.2);
    EXPECT_EQ(record.m_dabChannel, u"13F");
    // The ATSC 3.0 or IP records and records without parameters change nothing.
    RibbonCmdParamTune none(nullptr);
    // The text would read as 1 MHz, but this command carries no parameters. The record keeping
    // 239.2 also shows that the panel does not write to the record of an earlier command.
    p.E(RibbonIds::kFrequency).text = u"1";
    p.Command(RibbonIds::kFrequency, none);
    EXPECT_DOUBLE_EQ(record.m_frequency, 239.2);
}

TEST(AdapterPanelTuning, StandardChangeResetsTheSymbolRateAndPlpIsiShareOneValue)
{
    Panel p;
    auto d = std::make_shared<Hw>();
    for (int32_t c : {Hw::kCapDemod, Hw::kCapRxDvbS, Hw::kCapRxDvbS2, Hw::kCapRxDvbS2Mis, Hw::kCapManualSymbolRate,
                      Hw::kCapRxDvbT2})
        d->SetCap(c);
    d->m_typeNumber = 331;
    d->m_minFrequencyMhz = 40;
    d->m_maxFrequencyMhz = 2200;
    GuiParamsRf record(d.get(), GuiParams::kRf);
    // The record holds the standard as a number and the box shows its name: 3 appears as DVB-S,
    // and choosing DVB-T2 below stores 13.
    record.m_standard = 3;
    record.m_symbolRate = 30.0;
    record.m_frequency = 1000;
    p.Adapter().ShowRfParams(record);
    EXPECT_EQ(Selected(p.E(RibbonIds::kStandard)), u"DVB-S");
    EXPECT_EQ(p.E(RibbonIds::kSymbolRate).text, RibbonNumberText(30.0, u"%.2f MBd"));
    RibbonCmdParamTune tune(&record);
    p.Choose(RibbonIds::kStandard, u"DVB-T2");
    p.Command(RibbonIds::kStandard, tune);
    EXPECT_EQ(record.m_standard, 13);
    EXPECT_DOUBLE_EQ(record.m_symbolRate, -1.0);   // reset; DVB-T2 has no symbol rate to default
    EXPECT_EQ(record.m_plpId, 0);
    EXPECT_EQ(Selected(p.E(RibbonIds::kBandwidth)), u"8 MHz");

    p.E(RibbonIds::kPlpId).text = u"7";
    p.Command(RibbonIds::kPlpId, tune);
    EXPECT_EQ(record.m_plpId, 7);
    // The 7 typed as PLP under DVB-T2 must survive this change of standard. A handler that cleared
    // the shared value on every change would break the check below.
    p.Choose(RibbonIds::kStandard, u"DVB-S2/S2X");
    p.Command(RibbonIds::kStandard, tune);
    EXPECT_EQ(p.E(RibbonIds::kIsiId).text, u"7");   // the ISI box shows the same value
}

TEST(AdapterPanelVlan, UntickingSwitchesTheIdOffAndTickingBack)
{
    Panel p;
    auto nic = std::make_shared<Hw>();
    nic->SetCap(Hw::kCapIp);
    GuiParamsIp ip(nic.get());
    // One signed number holds both the id and its state: positive is on, negative is off with the
    // id remembered. Here 100 becomes -100 and then 100 again, while the id box shows 100 without
    // the sign even when off.
    ip.m_vlanId = 100;
    p.Adapter().ShowVlan(ip);
    RibbonCmdParamIp record;
    record.params = &ip;
    p.Command(RibbonIds::kVlanEnable, record);
    EXPECT_EQ(ip.m_vlanId, -100);
    EXPECT_EQ(p.E(RibbonIds::kVlanId).text, u"100");
    RibbonCmdUI ui;
    ui.id = RibbonIds::kVlanId;
    // The enabled state is worked out from the record passed along, here with -100, so the id box
    // is greyed while the VLAN is off. The id in ui must be set before the call, as it says which
    // element is asked about.
    p.bar.UpdateCmdUI(ui, &record);
    EXPECT_FALSE(ui.enabled);
    p.Command(RibbonIds::kVlanEnable, record);
    EXPECT_EQ(ip.m_vlanId, 100);
    // Typing an id with the box ticked takes it as it is.
    p.E(RibbonIds::kVlanEnable).checked = true;
    p.E(RibbonIds::kVlanId).text = u"200";
    p.Command(RibbonIds::kVlanId, record);
    EXPECT_EQ(ip.m_vlanId, 200);
    // Zero has no sign to flip, so it cannot express an id that is switched off.
    ip.m_vlanId = 0;
    p.Command(RibbonIds::kVlanEnable, record);
    EXPECT_EQ(ip.m_vlanId, 0);   // 0 cannot be switched
}

TEST(AdapterPanelIpMode, TheChosenModeReachesTheRecordAndTheShownRecordSelectsItsOwn)
{
    Panel p;
    auto pair = std::make_shared<Hw>();
    pair->SetCap(Hw::kCapIp);
    pair->SetCap(Hw::kCapIpPair);
    pair->m_port = 1;
    GuiParamsIp ip(pair.get());
    RibbonCmdParamIp record(&ip);
    // The modes are listed before any record has been shown. The stored value comes from itemData
    // and not from the position in the list: with two entries the position is at most 1, yet
    // Seamless stores 2.
    EXPECT_EQ(p.E(RibbonIds::kIpMode).itemData, (std::vector<int32_t>{0, 2}));
    p.Choose(RibbonIds::kIpMode, u"Seamless");
    p.Command(RibbonIds::kIpMode, record);
    EXPECT_EQ(ip.m_ipMode, 2);
    EXPECT_TRUE(ip.UsesSecondAddress()) << "the second address row applies now";
    p.Choose(RibbonIds::kIpMode, u"Normal");
    p.Command(RibbonIds::kIpMode, record);
    EXPECT_EQ(ip.m_ipMode, 0);
    // A record shown selects its mode.
    ip.m_ipMode = 2;
    RibbonCmdParamAdp shown;
    shown.params = &ip;
    shown.recordKind = GuiParams::kIp;
    // The box still has Normal selected from the step above, so Seamless can only come from the
    // record being shown.
    p.bar.SendCmdParam(RibbonIds::kSelectAdapter, 0, &shown);
    EXPECT_EQ(Selected(p.E(RibbonIds::kIpMode)), u"Seamless");
    // An OTT record is no IP record of this box: nothing changes.
    GuiParamsOtt ott(pair.get());
    RibbonCmdParamIp other(&ott);
    p.Choose(RibbonIds::kIpMode, u"Seamless");
    p.Command(RibbonIds::kIpMode, other);
    EXPECT_EQ(ott.m_ipMode, 0);
}

TEST(AdapterPanelPcap, ACaptureRecordShowsItsAddressItsHistoryAndItsAlias)
{
    Panel p;
    auto file = Adapter::DescriptionFile::Create();
    GuiParamsPcap record(file.get());
    // An ASSERT, because the remaining checks depend on this address having been read.
    ASSERT_TRUE(IpEndpoint::Parse(u"rtp://239.4.4.4:6000", record.m_address));
    p.Adapter().SetAliasList({Alias(u"feed", u"rtp://239.4.4.4:6000")});
    RibbonCmdParamAdp shown;
    shown.params = &record;
    shown.recordKind = GuiParams::kPcap;
    shown.urlHistory = {u"rtp://239.4.4.4:6000", u"udp://239.5.5.5:1234"};
    shown.aliasesValid = true;
    shown.aliases = {Alias(u"feed", u"rtp://239.4.4.4:6000")};
    p.bar.SendCmdParam(RibbonIds::kSelectAdapter, 0, &shown);
    EXPECT_EQ(p.E(RibbonIds::kScheme).items, (std::vector<std::u16string>{u"udp://", u"rtp://", u"depi://"}));
    EXPECT_EQ(Selected(p.E(RibbonIds::kScheme)), u"rtp://");
    EXPECT_EQ(p.E(RibbonIds::kUrl).text, u"239.4.4.4:6000");
    EXPECT_EQ(p.E(RibbonIds::kUrl).items, (std::vector<std::u16string>{u"239.4.4.4:6000", u"239.5.5.5:1234"}));
    EXPECT_EQ(Selected(p.E(RibbonIds::kAlias)), u"feed");
    // The test never set an alias on the record; showing it found the name by comparing the
    // address with the alias list.
    EXPECT_EQ(record.m_alias.GetName(), u"feed");
    EXPECT_TRUE(record.m_flag);

    // A typed address becomes the flow taken from the capture; an alias chosen gives its address,
    // an alias that is not there the default address.
    p.Choose(RibbonIds::kScheme, u"udp://");
    p.E(RibbonIds::kUrl).text = u"239.5.5.5:1234";
    RibbonCmdParamPcap typed(&record, {});
    p.Command(RibbonIds::kPcapAddress, typed);
    EXPECT_EQ(record.m_address.GetUrl(), u"udp://239.5.5.5:1234");
    EXPECT_TRUE(record.m_alias.GetName().empty());
    // The flag does not follow the alias for a capture record: it is true although no alias
    // matches. In the SMPTE ST 2110 test below it becomes false in that case.
    EXPECT_TRUE(record.m_flag);
    EXPECT_EQ(p.E(RibbonIds::kEditAliases).tooltip, u"Add to aliases");
    p.Choose(RibbonIds::kAlias, u"feed");
    p.Command(RibbonIds::kPcapAlias, typed);
    EXPECT_EQ(record.m_address.GetUrl(), u"rtp://239.4.4.4:6000");
    EXPECT_EQ(record.m_alias.GetName(), u"feed");
    EXPECT_EQ(p.E(RibbonIds::kUrl).text, u"239.4.4.4:6000");
    p.E(RibbonIds::kAlias).selected = -1;
    p.Command(RibbonIds::kPcapAlias, typed);
    EXPECT_EQ(record.m_address.GetUrl(), IpEndpoint().GetUrl());
}

TEST(AdapterPanelSmpte2110, TwoRowsShowTheRecordAndTakeWhatIsTyped)
{
    Panel p;
    auto port = std::make_shared<Hw>();
    port->SetCap(Hw::kCapIp);
    port->SetCap(Hw::kCapSt2110);
    GuiParamsSmpte2110 record(port.get());
    ASSERT_TRUE(record.UsesSecondAddress());
    ASSERT_TRUE(IpEndpoint::Parse(u"rtp://239.10.0.1:5004", record.m_address));
    // Each row gets its own list of recent addresses, two for the first and one for the second.
    p.Adapter().ShowSmpte2110Params(record, {u"rtp://239.10.0.1:5004", u"rtp://239.10.0.2:5004"},
                                    {u"rtp://239.31.114.5:5004"});
    // Only RTP; the recent addresses without their scheme; an unset audio address shows nothing.
    for (uint32_t id : {RibbonIds::kScheme, RibbonIds::kScheme2})
        EXPECT_EQ(p.E(id).items, std::vector<std::u16string>{u"rtp://"});
    EXPECT_EQ(p.E(RibbonIds::kUrl).text, u"239.10.0.1:5004");
    EXPECT_EQ(p.E(RibbonIds::kUrl).items.size(), 2u);
    EXPECT_EQ(p.E(RibbonIds::kUrl2).items, std::vector<std::u16string>{u"239.31.114.5:5004"});
    EXPECT_TRUE(p.E(RibbonIds::kUrl2).text.empty());

    // Both rows as typed go into the record, whichever row the command came from; the pair names
    // the alias of those two addresses (one of the video address alone does not).
    p.Adapter().SetAliasList({Alias(u"video only", u"rtp://239.10.0.2:5004"),
                              Alias(u"studio", u"rtp://239.10.0.2:5004,rtp://239.31.114.5:5004")});
    // An alias for a pair stores both addresses in one string, video first, separated by a comma.
    // Both boxes are filled before the single command, since it reads both.
    p.E(RibbonIds::kUrl).text = u"239.10.0.2:5004";
    p.E(RibbonIds::kUrl2).text = u"239.31.114.5:5004";
    RibbonCmdParamSmpte2110 typed(&record, {});
    p.Command(RibbonIds::kSmpte2110Address2, typed);
    EXPECT_EQ(record.m_address.GetUrl(), u"rtp://239.10.0.2:5004");
    EXPECT_EQ(record.m_address2.GetUrl(), u"rtp://239.31.114.5:5004");
    EXPECT_TRUE(record.m_flag);
    EXPECT_EQ(record.m_alias.GetName(), u"studio");
    EXPECT_EQ(Selected(p.E(RibbonIds::kAlias)), u"studio");
    EXPECT_EQ(p.E(RibbonIds::kEditAliases).tooltip, u"Edit aliases");
    // One different digit in the audio address is enough to break the pair, so the alias name, the
    // selection and the tooltip must all be cleared together.
    p.E(RibbonIds::kUrl2).text = u"239.31.114.6:5004";
    p.Command(RibbonIds::kSmpte2110Address2, typed);
    EXPECT_FALSE(record.m_flag);
    EXPECT_TRUE(record.m_alias.GetName().empty());
    EXPECT_EQ(p.E(RibbonIds::kAlias).selected, -1);
    EXPECT_EQ(p.E(RibbonIds::kEditAliases).tooltip, u"Add to aliases");
    p.E(RibbonIds::kUrl2).text = u"239.31.114.5:5004";
    p.Command(RibbonIds::kSmpte2110Address2, typed);
    // A row that does not read as an address keeps the record's.
    p.E(RibbonIds::kUrl).text = u"not an address";
    p.Command(RibbonIds::kSmpte2110Address, typed);
    EXPECT_EQ(record.m_address.GetUrl(), u"rtp://239.10.0.2:5004");
    // Another kind of record is not touched.
    GuiParamsIp ip(port.get());
    // The constructor accepts only an SMPTE ST 2110 record and leaves params null for any other
    // kind, so the handler has nothing to write to.
    RibbonCmdParamSmpte2110 other(&ip, {});
    EXPECT_EQ(other.params, nullptr);
    p.Command(RibbonIds::kSmpte2110Address, other);
    EXPECT_EQ(ip.m_address.GetUrl(), IpEndpoint().GetUrl());
}

TEST(AdapterPanelSmpte2110, TheRowsAreNamedByTheRecordShownAndANetworkRecordGetsItsSchemesBack)
{
    Panel p;
    auto port = std::make_shared<Hw>();
    port->SetCap(Hw::kCapIp);
    port->SetCap(Hw::kCapSt2110);
    GuiParamsSmpte2110 record(port.get());
    // The labels of the address rows, in the panel's order.
    auto labels = [&p] {
        // Built anew on each call, because the labels change with the record shown. The two group
        // masks pick out the labels of the address rows, so a change of mask in the panel must be
        // repeated here or the list comes back short.
        std::vector<std::u16string> out;
        for (const auto& e : p.Adapter().Elements())
            if (e->kind == RibbonElement::kLabel && (e->groupMask == 0x6 || e->groupMask == 0xE))
                out.push_back(e->label);
        return out;
    };
    EXPECT_EQ(labels(), (std::vector<std::u16string>{u"URL", u"URL2"}));
    RibbonCmdParamAdp smpte;
    smpte.recordKind = GuiParams::kSmpte2110;
    // This kind of record travels in a member of its own, not in params as the IP and capture
    // records do.
    smpte.smpte2110 = &record;
    p.bar.SendCmdParam(RibbonIds::kSelectAdapter, 0, &smpte);
    EXPECT_EQ(labels(), (std::vector<std::u16string>{u"Video", u"Audio"}));
    EXPECT_EQ(p.E(RibbonIds::kScheme).items, std::vector<std::u16string>{u"rtp://"});
    // A transport-stream network record afterwards: its rows and schemes again.
    RibbonCmdParamAdp network;
    network.recordKind = GuiParams::kIp;
    network.sourceText = u"udp://239.1.1.1:1234";
    p.bar.SendCmdParam(RibbonIds::kSelectAdapter, 0, &network);
    EXPECT_EQ(labels(), (std::vector<std::u16string>{u"URL", u"URL2"}));
    for (uint32_t id : {RibbonIds::kScheme, RibbonIds::kScheme2})
        EXPECT_EQ(p.E(id).items, (std::vector<std::u16string>{u"udp://", u"rtp://", u"depi://"}));
    EXPECT_EQ(Selected(p.E(RibbonIds::kScheme)), u"udp://");
    EXPECT_EQ(p.E(RibbonIds::kUrl).text, u"239.1.1.1:1234");
}

}  // namespace

}  // namespace AdapterPanelTuningTestLocal
