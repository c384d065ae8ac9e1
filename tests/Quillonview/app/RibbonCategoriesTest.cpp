// The panels of the Home slots (mode, standards, settings, media control, T2-MI), the bit-rate
// profile panel and the TR 101 290, Recording and View categories without a screen: what they
// show, what they enable and what an operator's choice writes into the records.
#include "Quillonview/app/BitratePanel.h"
#include "Quillonview/app/HomeCategory.h"
#include "Quillonview/app/MediaControlPanel.h"
#include "Quillonview/app/ModePanels.h"
#include "Quillonview/app/RecordingCategory.h"
#include "Quillonview/app/T2MiControlPanel.h"
#include "Quillonview/app/Tr101290Category.h"
#include "Quillonview/app/ViewCategory.h"
#include "Quillonview/inputs/AdapterDescriptionHw.h"

#include <gtest/gtest.h>

namespace RibbonCategoriesTestLocal {

namespace {

using namespace RibbonIds;
// The ribbon's command id, not the table standard of the same name.
using RibbonIds::kStandardAtsc;

// A category holding the panels under test, in a bar.
struct Bar {
    // Takes ownership of the panels in argument order, so a test decides which slot each one gets
    // by the order it passes them.
    template <class... Panels>
    explicit Bar(std::unique_ptr<Panels>... panels)
    {
        auto home = std::make_unique<HomeCategory>();
        // Slots count up from 1. The comma fold runs left to right, so the first panel passed gets
        // slot 1, the second slot 2 and so on.
        int slot = 1;
        (home->AddSlotPanel(slot++, std::move(panels)), ...);
        // The raw pointer is taken before the move, because the unique_ptr is empty afterwards.
        // The category then lives in the bar, and m_home must not outlive it.
        m_home = home.get();
        EXPECT_TRUE(bar.AddCategory(std::move(home)));
    }
    // Passing false also finds elements that the current group mask hides. The result is
    // dereferenced unchecked, so the id has to belong to a panel of this bar.
    RibbonElement& E(uint32_t id) { return *bar.FindElementById(id, false); }
    // Runs one update pass for a single command and returns what the handlers left in it. Panels
    // may also change their own elements during the pass, so some tests call this and ignore the
    // result.
    RibbonCmdUI Update(uint32_t id, const RibbonCmdParam* record)
    {
        RibbonCmdUI ui;
        ui.id = id;
        bar.UpdateCmdUI(ui, record);
        return ui;
    }
    // The shown panels' captions under the group mask of a mode.
    std::vector<std::u16string> ShownPanels(int32_t mode, int32_t recordKind = 2)
    {
        // The mask is computed from the inputs and handed straight to the category. The bar's own
        // visibility is not touched, so calls with different modes do not influence one another.
        RibbonGroupInputs in;
        in.mode = mode;
        in.recordKind = recordKind;
        std::vector<std::u16string> captions;
        for (PanelBase* p : m_home->ShownPanels(ComputeRibbonGroupMask(in)))
            captions.push_back(p->Caption());
        return captions;
    }
    RibbonBar bar;
    HomeCategory* m_home = nullptr;
};

// What a click on a combo box item leaves in its element before the command goes out.
void Choose(RibbonElement& combo, std::u16string_view item)
{
    // Cleared first, so that a missing item ends as -1 and fails the assertion below instead of
    // leaving the previous choice in place.
    combo.selected = -1;
    for (size_t i = 0; i < combo.items.size(); ++i)
        if (combo.items[i] == item)
            combo.selected = int32_t(i);
    // A failed ASSERT leaves only this helper. The calling test carries on with the selection at
    // -1.
    ASSERT_GE(combo.selected, 0) << "no item " << std::string(item.begin(), item.end());
}

// ---- mode, standards, settings --------------------------------------------------------------------

TEST(ModePanels, ElementsAndWhereTheyShow)
{
    Bar b(std::make_unique<MediaStandardPanel1>(), std::make_unique<MediaStandardPanel2>(),
          std::make_unique<MediaStandardPanel3>(), std::make_unique<SettingsPanel>());
    EXPECT_EQ(b.E(kModeTs).label, u"MPEG-TS");
    EXPECT_EQ(b.E(kModeDab).label, u"DAB / DAB+");
    EXPECT_EQ(b.E(kStandardIsdb).kind, RibbonElement::kCheckBox);
    EXPECT_EQ(b.E(kAtsc3Tta).tooltip, u"TTA (Korean)");
    // The TS standards only for a TS kind; the ATSC 3.0 standards only while an ATSC 3.0 kind is
    // current; everything but the adapter panel's neighbours otherwise.
    const std::vector<std::u16string> ts = {u"Mode", u"TS Standard", u"Settings", u"Input Adapter"};
    EXPECT_EQ(b.ShownPanels(0), ts);
    EXPECT_EQ(b.ShownPanels(5), (std::vector<std::u16string>{u"Mode", u"ATSC 3.0 Standard", u"Settings", u"Input Adapter"}));
    EXPECT_EQ(b.ShownPanels(4), (std::vector<std::u16string>{u"Mode", u"Settings"}));
    // "Reset" is hidden for OTT while "Freeze" and "Refresh" stay.
    RibbonGroupInputs ott;
    ott.mode = 4;
    b.bar.ApplyGroupMask(ComputeRibbonGroupMask(ott), true);
    EXPECT_NE(b.bar.FindElementById(kFreeze, true), nullptr);
    EXPECT_NE(b.bar.FindElementById(kRefresh, true), nullptr);
    EXPECT_EQ(b.bar.FindElementById(kReset, true), nullptr);
    // Left at its defaults, which stand for a transport stream mode. Applying the second mask to
    // the same bar shows that a hidden element comes back.
    RibbonGroupInputs dvb;
    b.bar.ApplyGroupMask(ComputeRibbonGroupMask(dvb), true);
    EXPECT_NE(b.bar.FindElementById(kReset, true), nullptr);
}

// The mode buttons stand for a whole family and return its last remembered kind, while the
// standard commands name one fixed kind. After Remember(3) and Remember(6), kModeTs gives 3 and
// kModeAtsc3 gives 6, yet kStandardDvb still gives 0.
TEST(ModePanels, CommandsChooseKindsAndRememberTheLastOfEachFamily)
{
    ModeCommandRules rules;
    rules.Remember(3);   // ISDB
    rules.Remember(6);   // TTA
    rules.Remember(4);   // OTT is no family of either
    struct Case {
        uint32_t id;
        int32_t kind;
    } cases[] = {
        {kModeTs, 3}, {kModeOtt, 4}, {kModeAtsc3, 6}, {kStandardAtsc, 1}, {kStandardDvb, 0}, {kStandardIsdb, 3},
        {kStandardDvbRcs, 2}, {kAtsc3A300, 5}, {kAtsc3Tta, 6}, {kModeSmpte2110, 7}, {kModeDab, 8},
    };
    for (const Case& c : cases)
        EXPECT_EQ(rules.KindFor(c.id), c.kind) << c.id;
    // Commands that choose no kind, here an arbitrary number and a Home button, must yield nothing
    // rather than fall back to a remembered kind.
    EXPECT_FALSE(rules.KindFor(33211));
    EXPECT_FALSE(rules.KindFor(kFreeze));
}

TEST(ModePanels, CheckMarksAndEnabling)
{
    ModeCommandRules rules;
    // Kinds 0 to 3 form the transport stream family, so the family's button is ticked for each of
    // them, while a standard's box is ticked for its own kind.
    for (int32_t kind : {0, 1, 2, 3})
        EXPECT_TRUE(rules.IsChecked(kModeTs, kind)) << kind;
    EXPECT_FALSE(rules.IsChecked(kModeTs, 4));
    EXPECT_TRUE(rules.IsChecked(kModeAtsc3, 6));
    EXPECT_TRUE(rules.IsChecked(kStandardAtsc, 1));
    EXPECT_FALSE(rules.IsChecked(kStandardAtsc, 0));
    EXPECT_TRUE(rules.IsChecked(kAtsc3Tta, 6));
    EXPECT_FALSE(rules.IsChecked(kAtsc3Tta, 5));
    // No adapter supports ATSC 3.0, SMPTE 2110 or DAB.
    rules.supportedKinds = 0x1F;
    // Bit n of the mask stands for kind n. 0x1F has bits 0 to 4 set, which covers the TS kinds and
    // OTT but leaves out 5 and 6 (ATSC 3.0), 7 (SMPTE 2110) and 8 (DAB).
    EXPECT_TRUE(rules.IsEnabled(kModeTs));
    EXPECT_TRUE(rules.IsEnabled(kModeOtt));
    EXPECT_FALSE(rules.IsEnabled(kModeAtsc3));
    EXPECT_FALSE(rules.IsEnabled(kModeSmpte2110));
    EXPECT_FALSE(rules.IsEnabled(kModeDab));
    EXPECT_TRUE(rules.IsEnabled(kStandardIsdb)) << "the standard check boxes are always enabled";
    // Bit 6 alone: one supported kind of a family is enough to enable its mode button, and with
    // bits 0 to 3 clear the TS button goes off.
    rules.supportedKinds = 0x40;
    EXPECT_TRUE(rules.IsEnabled(kModeAtsc3));
    EXPECT_FALSE(rules.IsEnabled(kModeTs));
    EXPECT_EQ(FreezeMessage(true), u"Automatic screen updating is paused");
    EXPECT_EQ(FreezeMessage(false), u"Automatic screen updating is restarted");
}

TEST(ModePanels, TheAdapterListDecidesWhichModesCanBeChosen)
{
    auto nic = Adapter::DescriptionHw::LocalNic(0x0100007F, {}, u"lo");
    auto st2110 = Adapter::DescriptionHw::LocalNic(0x0100007F, {}, u"eth1");
    st2110->SetCap(Adapter::DescriptionHw::kCapSt2110);
    auto dab = std::make_shared<Adapter::DescriptionHw>();
    dab->SetCap(Adapter::DescriptionHw::kCapRxDab);
    auto atsc3 = std::make_shared<Adapter::DescriptionHw>();
    atsc3->SetCap(Adapter::DescriptionHw::kCapRxAtsc3);
    using List = std::vector<std::shared_ptr<const Adapter::Description>>;
    struct Case {
        const char* what;
        List adapters;
        std::uint32_t kinds;
    };
    // The masks read bit by bit: 0x6F is kinds 0 to 3, 5 and 6; 0x7F adds 4 (OTT); 0xFF adds 7
    // (SMPTE 2110); 0x10F is kinds 0 to 3 and 8 (DAB); 0x60 is 5 and 6. A null entry in the list
    // contributes nothing.
    const Case cases[] = {
        {"no adapter", {}, 0},
        {"a missing entry", {nullptr}, 0},
        {"the file adapter: transport streams and ATSC 3.0", {Adapter::DescriptionFile::Create()}, 0x6F},
        {"a network interface adds OTT", {nic, Adapter::DescriptionFile::Create()}, 0x7F},
        {"one with ST 2110 adds SMPTE 2110", {st2110}, 0xFF},
        {"a DAB receiver: transport streams and DAB", {dab}, 0x10F},
        {"an ATSC 3.0 receiver: ATSC 3.0 alone", {atsc3}, 0x60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ModeCommandRules::SupportedKinds(c.adapters), c.kinds);
    }
    // This machine's list (network interface and files): SMPTE 2110 and DAB cannot be chosen.
    ModeCommandRules rules;
    // The two adapters together give 0x7F, as in the table above, so bits 7 and 8 stay clear and
    // the buttons that need them are disabled.
    rules.supportedKinds = ModeCommandRules::SupportedKinds({nic, Adapter::DescriptionFile::Create()});
    EXPECT_TRUE(rules.IsEnabled(kModeTs));
    EXPECT_TRUE(rules.IsEnabled(kModeOtt));
    EXPECT_TRUE(rules.IsEnabled(kModeAtsc3));
    EXPECT_FALSE(rules.IsEnabled(kModeSmpte2110));
    EXPECT_FALSE(rules.IsEnabled(kModeDab));
}

// ---- bit-rate profile -------------------------------------------------------------------------

struct BitrateFixture {
    BitrateFixture()
    {
        auto view = std::make_unique<ViewCategory>();
        // Taken while the view category is still held here; the panel is part of it and moves into
        // the bar's ownership with it.
        panel = &view->Bitrate();
        EXPECT_TRUE(bar.AddCategory(std::move(view)));
        BitRateSettings& s = options.GetDeviceSettings().bitRate;
        s.activeProfile = 2;   // user
        // 2000 and 250 match the items "2s" and "250ms" of the boxes, so showing this profile
        // selects a real entry in both.
        s.profiles[2].gateMs = 2000;
        s.profiles[2].timeSliceMs = 250;
    }
    RibbonElement& E(uint32_t id) { return *bar.FindElementById(id, false); }
    // Reads through the record and not through the fixture's options, because the record is what
    // the commands write to.
    BitRateSettings& Settings(RibbonCmdParamOptions& r) { return r.options.GetDeviceSettings().bitRate; }
    // The update gets no record, so the answer can only come from what the panel kept from the
    // last profile command. A test therefore has to send kBitrateProfile before it asks.
    bool Enabled(uint32_t id)
    {
        RibbonCmdUI ui;
        ui.id = id;
        bar.UpdateCmdUI(ui, nullptr);
        return ui.enabled;
    }
    RibbonBar bar;
    BitratePanel* panel = nullptr;
    CQvxOptions options;
};

TEST(BitrateProfilePanel, ShowsTheCurrentProfileAndLocksAFixedOne)
{
    BitrateFixture f;
    EXPECT_EQ(f.E(kBitrateGate).items.size(), 7u);
    RibbonCmdParamOptions r(f.options);
    // Direction 0 carries the record into the boxes; direction 1, used further down, carries the
    // chosen item into the record.
    f.bar.SendCmdParam(kBitrateProfile, 0, &r);
    // The selection is used as an index after a cast to size_t, so it must not be -1 here. The
    // fixture's values make sure of that.
    EXPECT_EQ(f.E(kBitrateProfile).items[size_t(f.E(kBitrateProfile).selected)], u"user");
    EXPECT_EQ(f.E(kBitrateGate).items[size_t(f.E(kBitrateGate).selected)], u"2s");
    EXPECT_EQ(f.E(kBitrateTimeSlice).items[size_t(f.E(kBitrateTimeSlice).selected)], u"250ms");
    EXPECT_TRUE(f.Enabled(kBitrateGate));

    // "long-term" is fixed: its boxes are disabled at the next update; "user" frees them again.
    Choose(f.E(kBitrateProfile), u"long-term");
    f.bar.SendCmdParam(kBitrateProfile, 1, &r);
    EXPECT_EQ(f.Settings(r).activeProfile, 0);
    EXPECT_FALSE(f.Enabled(kBitrateGate));
    EXPECT_FALSE(f.Enabled(kBitrateTimeSlice));
    Choose(f.E(kBitrateProfile), u"user");
    f.bar.SendCmdParam(kBitrateProfile, 1, &r);
    EXPECT_EQ(f.Settings(r).activeProfile, 2);
    EXPECT_TRUE(f.Enabled(kBitrateTimeSlice));
}

TEST(BitrateProfilePanel, ChosenDurationsGoToTheCurrentProfileOnly)
{
    BitrateFixture f;
    RibbonCmdParamOptions r(f.options);
    f.bar.SendCmdParam(kBitrateProfile, 0, &r);
    // A copy by value, taken before any edit, so the two profiles that are not current can be
    // compared with their former state at the end.
    const BitRateSettings before = f.Settings(r);
    // The unit of the item counts: "60s" is stored as 60000 ms, while "100ms" below is stored as
    // 100.
    Choose(f.E(kBitrateGate), u"60s");
    f.bar.SendCmdParam(kBitrateGate, 1, &r);
    Choose(f.E(kBitrateTimeSlice), u"100ms");
    f.bar.SendCmdParam(kBitrateTimeSlice, 1, &r);
    EXPECT_EQ(f.Settings(r).profiles[2].gateMs, 60000);
    EXPECT_EQ(f.Settings(r).profiles[2].timeSliceMs, 100);
    EXPECT_EQ(f.Settings(r).profiles[0], before.profiles[0]);
    EXPECT_EQ(f.Settings(r).profiles[1], before.profiles[1]);
    // Direction 0 of the durations and no selection change nothing.
    f.E(kBitrateGate).selected = -1;
    // The command arrives with direction 1 but without a selected item, so the handler has no
    // duration to store and the 60000 from before must survive.
    f.bar.SendCmdParam(kBitrateGate, 1, &r);
    EXPECT_EQ(f.Settings(r).profiles[2].gateMs, 60000);
}

TEST(BitrateProfilePanel, ADurationWithoutItemSelectsNothing)
{
    BitrateFixture f;
    // 3000 ms has no entry in the gate box. The panel then shows an empty selection instead of the
    // nearest item, so it never displays a duration that the profile does not hold.
    f.options.GetDeviceSettings().bitRate.profiles[2].gateMs = 3000;
    RibbonCmdParamOptions r(f.options);
    f.bar.SendCmdParam(kBitrateProfile, 0, &r);
    EXPECT_EQ(f.E(kBitrateGate).selected, -1);
    // The parser takes the digits at the front and drops the unit, so it returns 10 for "10s" and
    // 250 for "250ms". The caller has to tell seconds from milliseconds itself. Text without
    // leading digits gives no number.
    EXPECT_EQ(LeadingInteger(u"10s"), 10);
    EXPECT_EQ(LeadingInteger(u"250ms"), 250);
    EXPECT_FALSE(LeadingInteger(u"ms"));
}

// ---- media control ----------------------------------------------------------------------------

TEST(MediaControlPanel, TimesAndTheSeekBar)
{
    Bar b(std::make_unique<MediaControlPanel>());
    // The cast is valid because the media control panel is the one panel handed to the bar, in
    // slot 1, and so stands first in the category's list.
    auto& panel = static_cast<MediaControlPanel&>(*b.m_home->Panels().front());
    EXPECT_EQ(panel.LeftText(), u"--:--");
    struct Case {
        int64_t position, duration;
        std::u16string_view left, right;
        int32_t value, maximum;
    } cases[] = {
        {75, 3600, u"01:15", u"60:00", 75, 3600},
        {7500, 0, u"125:00", u"60:00", 7500, 3600},   // 0 keeps the stored duration
        {-1, -1, u"--:--", u"--:--", 0, 1},
        {42, 0, u"00:42", u"--:--", 1, 1},             // unknown duration: any position is 1 of 1
        {0, 0, u"00:00", u"--:--", 0, 1},
    };
    // All rows go through one panel, so their order matters. The second row relies on the 3600
    // stored by the first, and the third clears it with -1, which is why a duration of 0 in the
    // last two rows means unknown. Minutes are not folded into hours: 7500 s reads 125:00.
    for (const Case& c : cases) {
        RibbonCmdParamSeekBar r;
        r.position = c.position;
        r.duration = c.duration;
        b.bar.SendCmdParam(kShowTime, 0, &r);
        EXPECT_EQ(panel.LeftText(), c.left) << c.position;
        EXPECT_EQ(panel.RightText(), c.right) << c.position;
        EXPECT_EQ(panel.SeekBar().value, c.value) << c.position;
        EXPECT_EQ(panel.SeekBar().maximum, c.maximum) << c.position;
    }
}

TEST(MediaControlPanel, FractionsOfAFileAndTheSwitchToOtt)
{
    Bar b(std::make_unique<MediaControlPanel>());
    auto& panel = static_cast<MediaControlPanel&>(*b.m_home->Panels().front());
    int textChanges = 0, relayouts = 0;
    // The flag tells a change that needs a new layout from one that only needs the texts redrawn.
    // The two are counted apart, and both counters must outlive the panel's use of this callback.
    panel.onTextsChanged = [&](bool relayout) { relayout ? ++relayouts : ++textChanges; };
    // With the arguments (4, 0) the panel takes the title for files and asks for one new layout.
    // The reversed pair further down brings back the media title and clears the times.
    b.bar.OnInputModeChanged(4, 0);
    EXPECT_EQ(panel.Title(), u"File Position");
    EXPECT_EQ(relayouts, 1);
    RibbonCmdParamSeekBar r;
    // The bar works in thousandths for fractions: 0.425 becomes 425 of 1000 and is written as
    // 42.5%.
    r.fraction = 0.425;
    b.bar.SendCmdParam(kShowFraction, 0, &r);
    EXPECT_EQ(panel.LeftText(), u"42.5%");
    EXPECT_EQ(panel.RightText(), u"100%");
    EXPECT_EQ(panel.SeekBar().value, 425);
    EXPECT_EQ(panel.SeekBar().maximum, 1000);
    // Remembered as a baseline, since the calls above have already raised the counter. Only the
    // difference made by the repeated report matters.
    const int before = textChanges;
    b.bar.SendCmdParam(kShowFraction, 0, &r);
    EXPECT_EQ(textChanges, before) << "an unchanged report redraws nothing";
    // Another record class of the same kind is not a seek bar record.
    RibbonCmdParamDecodeBase decode(6);
    // The handler must check the class of the record before reading a fraction from it. With a
    // decode record it leaves the texts alone.
    b.bar.SendCmdParam(kShowFraction, 0, &decode);
    EXPECT_EQ(panel.LeftText(), u"42.5%");

    b.bar.OnInputModeChanged(0, 4);
    EXPECT_EQ(panel.Title(), u"Media Control");
    EXPECT_EQ(panel.LeftText(), u"--:--");
    EXPECT_EQ(panel.RightText(), u"--:--");
    // -1 marks the duration as unknown, so a later report with duration 0 finds no old length to
    // fall back on.
    EXPECT_EQ(panel.Duration(), -1);
}

TEST(MediaControlPanel, TheDecodeButtonFollowsTheDecodingState)
{
    Bar b(std::make_unique<MediaControlPanel>());
    auto& panel = static_cast<MediaControlPanel&>(*b.m_home->Panels().front());
    EXPECT_EQ(panel.DecodeButton().text, u"Start decoding");
    EXPECT_EQ(panel.DecodeButton().groupMask, 0x400u);
    RibbonCmdParamDecodeBase decoding;
    decoding.decoding = 1;
    // The button takes its text and image as a side effect of the update pass, so the returned
    // state is ignored. Image 4 goes with a running decoder and image 2 with a stopped one.
    b.Update(kDecodeStartStop, &decoding);
    EXPECT_EQ(panel.DecodeButton().text, u"Stop decoding");
    EXPECT_EQ(panel.DecodeButton().image, 4);
    decoding.decoding = 0;
    b.Update(kDecodeStartStop, &decoding);
    EXPECT_EQ(panel.DecodeButton().image, 2);
}

// ---- T2-MI ------------------------------------------------------------------------------------

TEST(T2MiRecord, ValidityAndNormalisation)
{
    GuiParamsT2Mi r;
    r.pids = {{6000, 1}, {4096, 0}};
    r.pid = 4096;
    r.bandwidth = 0;
    r.plps = {0, 1};
    r.plp = 1;
    EXPECT_TRUE(r.IsValid());
    r.bandwidth = 1;   // {4096, 1} is not a pair of the list
    EXPECT_FALSE(r.IsValid());
    // The repair settles on {6000, 1}, a pair that is in the list, and replaces pid and bandwidth
    // together so that they stay matched. The PLP was already valid and is kept.
    r.Normalise();
    EXPECT_EQ(r.pid, 6000);
    EXPECT_EQ(r.bandwidth, 1);
    EXPECT_EQ(r.plp, 1);

    GuiParamsT2Mi bad;
    // None of the entries survives: 9000 lies above 8191, the largest 13-bit PID, -1 is negative,
    // and 200 fails through its companion value 6. With the list empty, the default pair {100, 4}
    // takes its place, and the PLP list becomes {0} in the same way.
    bad.pids = {{9000, 1}, {-1, 2}, {200, 6}};
    bad.plps = {300, -5};
    bad.plp = 300;
    bad.decode = true;
    bad.Normalise();
    EXPECT_EQ(bad.pids, (std::vector<std::pair<int32_t, int32_t>>{{100, 4}}));
    EXPECT_EQ(bad.pid, 100);
    EXPECT_EQ(bad.plps, std::vector<int32_t>{0});
    EXPECT_EQ(bad.plp, 0);
    // Normalising repairs the lists and the selection but does not switch the decoding off.
    EXPECT_TRUE(bad.decode);
}

struct T2MiFixture {
    T2MiFixture() : b(std::make_unique<T2MiControlPanel>())
    {
        panel = static_cast<T2MiControlPanel*>(b.m_home->Panels().front());
        // Unsorted on purpose and with 6000 twice, with the companions 1 and 3, so the tests can
        // see both the sorting and the handling of duplicates.
        record.pids = {{6000, 1}, {4096, 0}, {6000, 3}};
        record.pid = 6000;
        record.bandwidth = 1;
        record.plps = {3, 0, 1};
        record.plp = 0;
    }
    void Send(uint32_t id)
    {
        // The parameter wraps a pointer to the fixture's record, so what the panel chooses or
        // repairs shows up in f.record after the call.
        RibbonCmdParamT2Mi r(&record);
        b.bar.SendCmdParam(id, 1, &r);
    }
    Bar b;
    T2MiControlPanel* panel = nullptr;
    GuiParamsT2Mi record;
};

TEST(T2MiPanel, ListsThePidsInOrderWithDuplicates)
{
    T2MiFixture f;
    f.Send(kT2MiRefresh);
    EXPECT_EQ(f.panel->PidBox().items, (std::vector<std::u16string>{u"4096", u"6000", u"6000"}));
    // The sorted box holds 4096, 6000, 6000. The record's PID 6000 is found at index 1, the first
    // of the two equal entries.
    EXPECT_EQ(f.panel->PidBox().selected, 1);
    EXPECT_EQ(f.panel->PlpBox().items, (std::vector<std::u16string>{u"0", u"1", u"3"}));
    EXPECT_EQ(f.panel->PlpBox().selected, 0);
    // Choosing 4096 takes its companion value; choosing 6000 takes the first pair's.
    f.b.E(kT2MiPid).selected = 0;
    f.Send(kT2MiPid);
    EXPECT_EQ(f.record.pid, 4096);
    EXPECT_EQ(f.record.bandwidth, 0);
    // Index 2 is the second 6000, yet the companion becomes 1 and not the 3 of the pair {6000, 3}:
    // the choice is resolved by the PID's number, not by its position.
    f.b.E(kT2MiPid).selected = 2;
    f.Send(kT2MiPid);
    EXPECT_EQ(f.record.pid, 6000);
    EXPECT_EQ(f.record.bandwidth, 1);
    // Index 2 counts in the sorted box 0, 1, 3 and so means PLP 3. In the order the fixture filled
    // in (3, 0, 1) the same index would be PLP 1.
    f.b.E(kT2MiPlp).selected = 2;
    f.Send(kT2MiPlp);
    EXPECT_EQ(f.record.plp, 3);
}

TEST(T2MiPanel, TheDecodeBoxDecidesAndTheMarkFollowsTheRecord)
{
    T2MiFixture f;
    f.Send(kT2MiRefresh);
    // The box shows ticked while the record says off; the click turns the mark over (to off),
    // and that is what the record takes.
    f.b.E(kT2MiDecode).checked = true;
    f.record.decode = false;
    f.b.E(kT2MiDecode).checked = false;   // the click
    // Record and box are both off here. A handler that inverted the record would turn decoding on,
    // while one that copies the box leaves it off, as expected below.
    f.Send(kT2MiDecode);
    EXPECT_FALSE(f.record.decode);
    f.b.E(kT2MiDecode).checked = true;    // another click
    f.Send(kT2MiDecode);
    EXPECT_TRUE(f.record.decode);
    RibbonCmdParamT2Mi r(&f.record);
    EXPECT_TRUE(f.b.Update(kT2MiDecode, &r).checked);
    // The panel only exists on screen for a TS kind with T2-MI found.
    RibbonGroupInputs in;
    in.t2mi = true;
    EXPECT_TRUE(RibbonMaskShows(f.panel->GroupMask(), ComputeRibbonGroupMask(in)));
    in.t2mi = false;
    EXPECT_FALSE(RibbonMaskShows(f.panel->GroupMask(), ComputeRibbonGroupMask(in)));
}

TEST(T2MiPanel, AnEmptyListIsNormalisedBeforeItIsShown)
{
    T2MiFixture f;
    // An empty PLP list together with a PLP of 7 cannot be shown. The refresh repairs the record
    // itself to {0} and 0, not just the box.
    f.record.plps.clear();
    f.record.plp = 7;
    f.Send(kT2MiRefresh);
    EXPECT_EQ(f.panel->PlpBox().items, std::vector<std::u16string>{u"0"});
    EXPECT_EQ(f.record.plp, 0);
    // Without a record the panel ignores the command.
    RibbonCmdParamT2Mi none(nullptr);
    f.b.bar.SendCmdParam(kT2MiRefresh, 1, &none);
    EXPECT_EQ(f.panel->PlpBox().items.size(), 1u);
}

// ---- TR 101 290 -------------------------------------------------------------------------------

struct TraceFixture {
    TraceFixture()
    {
        // The category gets its profile names from a function, so these tests work on three fixed
        // names and do not depend on the built-in profiles.
        auto c = std::make_unique<Tr101290Category>([] {
            return std::vector<std::u16string>{u"ATSC A/65", u"DVB-S2 basic", u"ISDB default"};
        });
        panel = &c->Panel();
        EXPECT_TRUE(bar.AddCategory(std::move(c)));
    }
    RibbonCmdUI Update(uint32_t id, const RibbonCmdParam* record)
    {
        RibbonCmdUI ui;
        ui.id = id;
        bar.UpdateCmdUI(ui, record);
        return ui;
    }
    RibbonBar bar;
    Tr101290Category::Tr101290Panel* panel = nullptr;
};

TEST(Tr101290Category, LoggingButtonsFollowTheLoggingState)
{
    TraceFixture f;
    EXPECT_EQ(f.bar.Categories().front()->GroupMask(), 0x400000u);
    RibbonCmdParamTr101290 r;
    f.Update(kTraceStartStop, &r);
    EXPECT_EQ(f.panel->StartStop().text, u"Start TR101290 logging");
    EXPECT_EQ(f.panel->StartStop().image, 2);
    // The directory can be changed only while no logging runs, and the log can be opened only once
    // there is one. The two buttons therefore swap their states when logging starts with a file.
    EXPECT_TRUE(f.Update(kTraceSetDirectory, &r).enabled);
    EXPECT_FALSE(f.Update(kTraceOpenLog, &r).enabled);
    r.logging = 1;
    r.logFile = true;
    EXPECT_FALSE(f.Update(kTraceStartStop, &r).handled) << "the update itself is left alone";
    EXPECT_EQ(f.panel->StartStop().text, u"Stop TR101290 logging");
    EXPECT_EQ(f.panel->StartStop().image, 4);
    EXPECT_FALSE(f.Update(kTraceSetDirectory, &r).enabled);
    EXPECT_TRUE(f.Update(kTraceOpenLog, &r).enabled);
}

TEST(Tr101290Category, TheChosenProfileBelongsToTheTableStandard)
{
    // Standards 0 and 2 share the DVB profile, 1 writes the ATSC one and 3 the ISDB one. Standard
    // 4 has no profile of its own, so the choice is stored nowhere.
    struct Case {
        int32_t standard;
        std::u16string dvb, atsc, isdb;
    } cases[] = {
        {0, u"DVB-S2 basic", u"", u""}, {2, u"DVB-S2 basic", u"", u""}, {1, u"", u"DVB-S2 basic", u""},
        {3, u"", u"", u"DVB-S2 basic"}, {4, u"", u"", u""},
    };
    for (const Case& c : cases) {
        // Fixture and options are new in each round, so a profile written for one standard cannot
        // show up in the check of the next.
        TraceFixture f;
        CQvxOptions options;
        options.GetDeviceSettings().standard = c.standard;
        RibbonCmdParamOptions r(options);
        Choose(f.panel->Profiles(), u"DVB-S2 basic");
        f.bar.SendCmdParam(kTraceProfile, 1, &r);
        const Tr101290Settings& t = r.options.GetDeviceSettings().tr101290;
        EXPECT_EQ(t.dvbProfile, c.dvb) << c.standard;
        EXPECT_EQ(t.atscProfile, c.atsc) << c.standard;
        EXPECT_EQ(t.isdbProfile, c.isdb) << c.standard;
    }
    // The update selects the standard's profile.
    TraceFixture f;
    CQvxOptions options;
    options.GetDeviceSettings().standard = 3;
    options.GetDeviceSettings().tr101290.isdbProfile = u"ISDB default";
    RibbonCmdParamOptions r(options);
    f.Update(kTraceProfile, &r);
    // "ISDB default" is the third name the fixture's function returns, hence index 2.
    EXPECT_EQ(f.panel->Profiles().selected, 2);
}

TEST(Tr101290Category, TheBuiltInProfilesAreOffered)
{
    RibbonBar bar;
    auto c = std::make_unique<Tr101290Category>();
    Tr101290Category* category = c.get();
    // An ASSERT, because the raw pointer below is only good while the bar holds the category.
    ASSERT_TRUE(bar.AddCategory(std::move(c)));
    const auto& items = category->Panel().Profiles().items;
    EXPECT_FALSE(items.empty());
    EXPECT_TRUE(std::is_sorted(items.begin(), items.end())) << "in the loader's name order";
}

// ---- recording --------------------------------------------------------------------------------

struct RecordFixture {
    RecordFixture()
    {
        auto c = std::make_unique<RecordingCategory>();
        panel = &c->Panel();
        EXPECT_TRUE(bar.AddCategory(std::move(c)));
        // These limits are also what a refused entry falls back to, so the table below expects 100
        // MB and 01:00:00 wherever the typed text is not taken.
        record.maxSizeMb = 100;
        record.maxTimeSec = 3600;
    }
    RibbonCmdUI Update(uint32_t id)
    {
        RibbonCmdUI ui;
        ui.id = id;
        bar.UpdateCmdUI(ui, &record);
        return ui;
    }
    RibbonBar bar;
    RecordingCategory::ControlPanel* panel = nullptr;
    RibbonCmdParamRecord record;
};

TEST(RecordingCategory, SizeAndTimeEditsAcceptOnlyTheirRanges)
{
    // A grouping comma is accepted, so "1,024" is stored as 1024, while "2,048" is too large and 0
    // too small. The longest time is 08:00:00, which is 28800 s; one second more is refused, and
    // so is zero.
    struct Case {
        uint32_t id;
        std::u16string_view typed, shown;
        int32_t size, time;
    } cases[] = {
        {kRecordMaxSize, u"2,048 MB", u"100 MB", 100, 3600},
        {kRecordMaxSize, u"512", u"512 MB", 512, 3600},
        {kRecordMaxSize, u"1,024", u"1024 MB", 1024, 3600},
        {kRecordMaxSize, u"0", u"100 MB", 100, 3600},
        {kRecordMaxTime, u"08:00:00", u"08:00:00", 100, 28800},
        {kRecordMaxTime, u"08:00:01", u"01:00:00", 100, 3600},
        {kRecordMaxTime, u"00:00:00", u"01:00:00", 100, 3600},
        {kRecordMaxTime, u"1:00:00", u"01:00:00", 100, 3600},
        {kRecordMaxTime, u"00:00:01", u"00:00:01", 100, 1},
    };
    for (const Case& c : cases) {
        RecordFixture f;
        RibbonElement& edit = c.id == kRecordMaxSize ? f.panel->Size() : f.panel->Time();
        edit.text = c.typed;
        f.bar.SendCmdParam(c.id, 0, &f.record);
        // The edit is rewritten after every entry: an accepted "512" gains its unit, and a refused
        // text is replaced by the record's value.
        EXPECT_EQ(edit.text, c.shown) << std::string(c.typed.begin(), c.typed.end());
        EXPECT_EQ(f.record.maxSizeMb, c.size) << std::string(c.typed.begin(), c.typed.end());
        EXPECT_EQ(f.record.maxTimeSec, c.time) << std::string(c.typed.begin(), c.typed.end());
    }
}

TEST(RecordingCategory, ModeItemsAndTheEditsTheyEnable)
{
    RecordFixture f;
    EXPECT_EQ(f.panel->Mode().items, (std::vector<std::u16string>{u"Normal", u"Max. Size", u"Max. Time"}));
    // The mode numbers do not follow the item order. "Max. Size" is item 1 but mode 2, and "Max.
    // Time" is item 2 but mode 1, so an index must not be stored as the mode.
    struct Case {
        std::u16string_view item;
        int32_t mode;
        bool size, time;
    } cases[] = {{u"Max. Size", 2, true, false}, {u"Max. Time", 1, false, true}, {u"Normal", 0, false, false}};
    for (const Case& c : cases) {
        Choose(f.panel->Mode(), c.item);
        f.bar.SendCmdParam(kRecordMode, 0, &f.record);
        EXPECT_EQ(f.record.mode, c.mode);
        EXPECT_EQ(f.Update(kRecordMaxSize).enabled, c.size);
        EXPECT_EQ(f.Update(kRecordMaxTime).enabled, c.time);
    }
    // Showing a record selects its mode and writes both limits.
    f.record.mode = 1;
    f.record.maxSizeMb = 700;
    f.record.maxTimeSec = 5400;
    f.bar.SendCmdParam(kRecordShow, 0, &f.record);
    // Mode 1 is the time limit, which is item 2 of the box. Both limits are written although the
    // mode uses only one: 5400 s reads 01:30:00.
    EXPECT_EQ(f.panel->Mode().selected, 2);
    EXPECT_EQ(f.panel->Size().text, u"700 MB");
    EXPECT_EQ(f.panel->Time().text, u"01:30:00");
}

TEST(RecordingCategory, WhileRecordingTheFileButtonIsDisabled)
{
    RecordFixture f;
    EXPECT_TRUE(f.Update(kRecordFile).enabled);
    // Called for its effect on the button, whose text and image are set during the update.
    f.Update(kRecord);
    EXPECT_EQ(f.panel->Record().text, u"Start recording");
    EXPECT_EQ(f.panel->Record().image, 1);
    f.record.recording = 1;
    EXPECT_FALSE(f.Update(kRecordFile).enabled);
    f.Update(kRecord);
    EXPECT_EQ(f.panel->Record().text, u"Stop recording");
    EXPECT_EQ(f.panel->Record().image, 4);
    EXPECT_EQ(f.bar.Categories().front()->GroupMask(), 0x800000u);
}

// ---- view -------------------------------------------------------------------------------------

class FakePane : public IRibbonPane {
public:
    bool IsPaneVisible() const override { return visible; }
    // Stores the arguments instead of showing anything, so a test can check how the pane was asked
    // to change as well as the result.
    void ShowPane(bool show, bool delay, bool activate) override
    {
        visible = show;
        lastDelay = delay;
        lastActivate = activate;
    }
    bool visible = true;
    bool lastDelay = false, lastActivate = false;
};

TEST(ViewCategory, ShowPanelTogglesTheBarsAndTicksThem)
{
    RibbonBar bar;
    ASSERT_TRUE(bar.AddCategory(std::make_unique<ViewCategory>()));
    const CategoryBase& view = *bar.Categories().front();
    EXPECT_EQ(view.GroupMask(), 0x100u);
    // An ASSERT, since the captions below are read by index.
    ASSERT_EQ(view.Panels().size(), 3u);
    EXPECT_EQ(view.Panels()[0]->Caption(), u"Show");
    EXPECT_EQ(view.Panels()[1]->Caption(), u"Settings");
    EXPECT_EQ(view.Panels()[2]->Caption(), u"Bitrate Profile");

    FakePane message, trace;
    int layouts = 0;
    RibbonCmdShowBars r;
    r.messageBar = &message;
    r.traceBar = &trace;
    r.recalcLayout = [&] { ++layouts; };
    // The command turns over what the pane reports: it starts visible, so this call hides it and
    // the next one shows it again. The message bar stays as it is, and the layout is recalculated
    // once.
    bar.SendCmdParam(kShowTraceBar, 0, &r);
    EXPECT_FALSE(trace.visible);
    EXPECT_TRUE(trace.lastDelay);
    EXPECT_TRUE(message.visible);
    EXPECT_EQ(layouts, 1);
    RibbonCmdUI ui;
    ui.id = kShowTraceBar;
    bar.UpdateCmdUI(ui, &r);
    EXPECT_FALSE(ui.checked);
    bar.SendCmdParam(kShowTraceBar, 0, &r);
    EXPECT_TRUE(trace.visible);
    EXPECT_TRUE(trace.lastActivate);
    // The update state is passed in and out, so it is reset before the next command. Otherwise the
    // flags of the trace bar's update would still be in it.
    ui = {};
    ui.id = kShowMessageBar;
    bar.UpdateCmdUI(ui, &r);
    EXPECT_TRUE(ui.checked);

    // The trace bar's box is hidden in the ATSC 3.0 modes, the display settings outside TS.
    RibbonGroupInputs atsc3;
    atsc3.mode = 5;
    bar.ApplyGroupMask(ComputeRibbonGroupMask(atsc3), true);
    EXPECT_EQ(bar.FindElementById(kShowTraceBar, true), nullptr);
    EXPECT_NE(bar.FindElementById(kShowMessageBar, true), nullptr);
    EXPECT_EQ(bar.FindElementById(kPidHex, true), nullptr);
    RibbonGroupInputs dvb;
    bar.ApplyGroupMask(ComputeRibbonGroupMask(dvb), true);
    EXPECT_NE(bar.FindElementById(kShowTraceBar, true), nullptr);
    EXPECT_NE(bar.FindElementById(kPidHex, true), nullptr);
}

TEST(ViewCategory, DisplayCommandsSetTheOptions)
{
    CQvxOptions o;
    // New options show PIDs in decimal. The decimal and hexadecimal commands read the same flag
    // from opposite sides, so exactly one of the two is ticked.
    EXPECT_TRUE(ViewDisplayRules::IsChecked(kPidDec, o));
    EXPECT_TRUE(ViewDisplayRules::Apply(kPidHex, o));
    EXPECT_TRUE(o.pidsHex);
    EXPECT_FALSE(o.serviceIdsHex);
    EXPECT_TRUE(ViewDisplayRules::IsChecked(kPidHex, o));
    EXPECT_FALSE(ViewDisplayRules::IsChecked(kPidDec, o));
    // Service ids have a flag of their own; switching the PIDs above left it alone.
    EXPECT_TRUE(ViewDisplayRules::Apply(kServiceIdHex, o));
    EXPECT_TRUE(ViewDisplayRules::IsChecked(kServiceIdHex, o));
    EXPECT_TRUE(ViewDisplayRules::Apply(kPidDec, o));
    EXPECT_FALSE(o.pidsHex);
    // The return value tells whether the command is a display command at all, so a caller can pass
    // on others such as the trace bar's.
    EXPECT_FALSE(ViewDisplayRules::Apply(kShowTraceBar, o));
}

}  // namespace

}  // namespace RibbonCategoriesTestLocal
