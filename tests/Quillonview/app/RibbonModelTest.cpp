// The ribbon's logic without a screen: the mask rule, the group mask over input kinds and modes,
// panels and elements hiding and coming back at their places, and the broadcasts.
#include "Quillonview/app/AcquisitionPanel.h"
#include "Quillonview/app/DecodingCategory.h"
#include "Quillonview/app/DepiSettingsPanel.h"
#include "Quillonview/app/RibbonCmdParams.h"
#include "Quillonview/app/T2MiControlPanel.h"
#include "Quillonview/app/HomeCategory.h"
#include "Quillonview/app/OttDecodingCategory.h"
#include "Quillonview/app/RibbonModel.h"

#include <gtest/gtest.h>

namespace RibbonModelTestLocal {

// An item mask shows when all of its bits are in the current mask, and bit 0 turns that answer
// round. Further bits in the current mask do no harm, and an item mask of zero shows under
// anything.
TEST(RibbonMask, ShowRuleWithInversion)
{
    struct Case {
        uint64_t item, current;
        bool shown;
    };
    // 0x180 under 0x100 lacks 0x80 and hides, while 0x1180 holds both bits and shows. 0x401 means
    // "not with 0x400", so it shows under 0x100 and hides under 0x500. A bare 0x1 inverts an empty
    // requirement, which is met under every mask, so it stays hidden whatever the current mask is.
    const Case cases[] = {
        {0, 0, true},           {0x180, 0x100, false}, {0x180, 0x180, true}, {0x180, 0x1180, true},
        {0x401, 0x100, true},   {0x401, 0x500, false}, {0x1, 0, false},       {0x1, 0x7fff, false},
        {0x400, 0x200400, true}, {0x10000, 0x100, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RibbonMaskShows(c.item, c.current), c.shown) << std::hex << c.item << " under " << c.current;
}

// Each expected mask is spelled as a base for the mode joined with the bits that the record kind
// and its flags add. A change to one rule therefore breaks just the rows that name its bits.
TEST(RibbonMask, GroupMaskOverKindsAndModes)
{
    // These seven bits come together in the rows of modes 0 and 3. The first row, for example,
    // expects 0x9c00380 | 0x10000 = 0x9c10380. Modes 4, 5, 7 and 8 list their bits one by one
    // because they carry only some of these.
    constexpr uint64_t ts = 0x100 | 0x80 | 0x200 | 0x400000 | 0x800000 | 0x1000000 | 0x8000000;
    struct Case {
        const char* name;
        RibbonGroupInputs in;
        uint64_t mask;
    };
    // Every flag not named here keeps its default, so a row differs from the plain case by exactly
    // what is set on it afterwards. A kind of -1 stands for no current record.
    auto make = [](int32_t kind, int32_t mode) {
        RibbonGroupInputs in;
        in.recordKind = kind;
        in.mode = mode;
        return in;
    };
    RibbonGroupInputs ac4 = make(-1, 0);
    ac4.ac4Decoding = true;
    // The same flag is tried in modes 4 and 0: the first must give the plain OTT mask, the second
    // must add the four bits of 0x7800000000000.
    RibbonGroupInputs t2miOtt = make(-1, 4);
    t2miOtt.t2mi = true;
    RibbonGroupInputs t2miDvb = make(-1, 0);
    t2miDvb.t2mi = true;
    // Kind 7 is tested with and without this flag, and the two rows differ by 0x10000000 alone.
    RibbonGroupInputs depi = make(7, 0);
    depi.depiAddress = true;
    // Everything an IP record can switch on is set at once. The two smaller IP cases below then
    // show which bits fall away: without the adapter, second address and VLAN support flags, 0x14,
    // 0x8 and 0x40000 are gone.
    RibbonGroupInputs ip = make(1, 0);
    ip.adapterIp = true;
    ip.secondAddress = true;
    ip.supportsVlan = true;
    ip.vlanDriver = true;
    ip.adapterSeamless = true;
    ip.ipMode = 2;
    // The second VLAN id needs the driver, a seamless pair and mode 2, not the IP capability.
    RibbonGroupInputs seamlessOnly = make(1, 0);
    seamlessOnly.vlanDriver = true;
    seamlessOnly.adapterSeamless = true;
    seamlessOnly.ipMode = 2;
    // Copied only once seamlessOnly is fully set, so the driver flag is the single difference and
    // the loss of 0x80000 can be put down to it.
    RibbonGroupInputs noDriver = seamlessOnly;
    noDriver.vlanDriver = false;
    RibbonGroupInputs rf = make(0, 0);
    rf.rfBandwidth = rf.rfSymbolRate = rf.rfStandard = rf.rfLevel = true;
    RibbonGroupInputs atsc3File = make(6, 5);
    atsc3File.atsc3Layer = 2;
    const Case cases[] = {
        {"DVB, no record", make(-1, 0), ts | 0x10000},
        {"DVB with AC-4 decoding", ac4, ts | 0x10000 | 0x2000000},
        {"OTT, no record", make(-1, 4), 0x100 | 0x10000 | 0x200400},
        {"T2-MI has no effect in OTT", t2miOtt, 0x100 | 0x10000 | 0x200400},
        {"T2-MI in DVB", t2miDvb, ts | 0x10000 | 0x7800000000000},
        {"ISDB file", make(2, 3), ts | 0x200040},
        {"capture, not DEPI", make(7, 0), ts | 0x200056},
        {"capture, DEPI", depi, ts | 0x200056 | 0x10000000},
        {"IP with everything", ip, ts | 0x10000 | 0x2 | 0x20000 | 0x14 | 0x8 | 0x40000 | 0x80000},
        {"IP, seamless pair without VLAN ids", seamlessOnly, ts | 0x10000 | 0x2 | 0x20000 | 0x80000},
        {"IP, seamless pair, no driver", noDriver, ts | 0x10000 | 0x2 | 0x20000},
        {"RF", rf, ts | 0x10000 | 0x5000 | 0x40000000 | 0x100000000 | 0x400000000 | 0x800000000 | 0x400000008000},
        {"ATSC 3.0 file, STLTP", atsc3File, 0x100 | 0x80 | 0x800 | 0x8000000 | 0x300040 | 0x40001016},
        {"SMPTE 2110, no record", make(-1, 7), 0x100 | 0x10000 | 0x8000002},
        {"DAB, no record", make(-1, 8), 0x100 | 0x10000},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComputeRibbonGroupMask(c.in), c.mask) << c.name << std::hex << " got " << ComputeRibbonGroupMask(c.in);
}

namespace {

// Notes which panels a broadcast visits and carries one text in either direction. TestPanel casts
// to this type without looking at the kind, so any non-null record sent to a bar of test panels
// has to be a Record.
struct Record : RibbonCmdParam {
    Record() : RibbonCmdParam(99) {}
    std::vector<std::u16string> seen;
    std::u16string value;
};

// Three elements with consecutive ids from the base, one for each kind of mask: the button has
// none, the edit needs 0x10, and the check box has 0x21, which is bit 0 for inversion plus 0x20,
// so it goes away when 0x20 is set.
class TestPanel : public PanelBase {
public:
    TestPanel(std::u16string caption, uint64_t mask, uint32_t base) : PanelBase(std::move(caption), mask), m_base(base) {}
    bool Create(CategoryBase& owner) override
    {
        SetOwner(owner);
        AddButton(m_base, u"always", 0, true);
        AddEdit(m_base + 1, 60, u"needs 0x10", 0x10);
        AddCheckBox(m_base + 2, u"not with 0x20", 0x21, u"Description\nTip");
        // The failure is reported after the elements were added, so a failing panel is already
        // partly built when its category hears of it.
        return !failCreate;
    }
    void OnCmdParam(uint32_t id, int32_t direction, RibbonCmdParam* record) override
    {
        auto* r = static_cast<Record*>(record);
        // Noted before the id is looked at, so panels that do not own the command are listed too,
        // in the order of the visit.
        r->seen.push_back(Caption());
        // Direction 1 reads the edit into the record and direction 0 writes the record into the
        // edit. Find is used without a check because Create has added the edit before any
        // broadcast can come.
        if (id == m_base + 1 && direction == 1)
            r->value = Find(id)->text;
        if (id == m_base + 1 && direction == 0)
            Find(id)->text = r->value;
    }
    void OnUpdateCmdUI(RibbonCmdUI& ui, const RibbonCmdParam*) override
    {
        // Only the check box is answered for. For the other ids the update goes on as the caller
        // filled it, which the test of two categories relies on.
        if (ui.id == m_base + 2)
            ui.SetCheck(true);
    }
    bool failCreate = false;

private:
    uint32_t m_base;
};

// The panels are members, so taking one out of the category ends its elements but not the panel
// object. The tests can still look at it afterwards or add it again.
class TestCategory : public CategoryBase {
public:
    TestCategory(std::u16string name, uint64_t mask) : CategoryBase(std::move(name)), m_mask(mask) {}
    // Runs while the category is being added to a bar, which is why the elements exist straight
    // after AddCategory. The chain stops at the first panel that fails, and the ones after it are
    // not added.
    bool CreatePanels() override
    {
        SetGroupMask(m_mask);
        return AddPanel(a) && AddPanel(b) && AddPanel(c);
    }
    // Bases a hundred apart keep the ids distinct within a category: 100 to 102, 200 to 202 and
    // 300 to 302. Only B has a panel mask, so its elements need 0x40 as well as their own bits.
    TestPanel a{u"A", 0, 100}, b{u"B", 0x40, 200}, c{u"C", 0, 300};

private:
    uint64_t m_mask;
};

// Turns a panel list into captions in the same order, so one comparison checks both which panels
// are there and where they stand.
std::vector<std::u16string> Captions(const std::vector<PanelBase*>& panels)
{
    std::vector<std::u16string> out;
    for (PanelBase* p : panels)
        out.push_back(p->Caption());
    return out;
}

}  // namespace

TEST(RibbonBar, PanelsAndElementsHideAndComeBackAtTheirPlaces)
{
    RibbonBar bar;
    int layouts = 0;
    bar.onLayoutChanged = [&] { ++layouts; };
    auto owned = std::make_unique<TestCategory>(u"Test", 0x100);
    // Taken before the pointer is moved into the bar. Moving a unique_ptr leaves the object where
    // it is, so the reference holds for as long as the bar keeps the category.
    TestCategory& cat = *owned;
    ASSERT_TRUE(bar.AddCategory(std::move(owned)));
    ASSERT_TRUE(bar.AddCategory(std::make_unique<TestCategory>(u"TS only", 0x200)));

    EXPECT_TRUE(bar.ApplyGroupMask(0x100, false));
    EXPECT_EQ(bar.ShownCategories().size(), 1u);
    EXPECT_EQ(Captions(cat.ShownPanels(bar.CurrentMask())), (std::vector<std::u16string>{u"A", u"C"}));
    EXPECT_EQ(cat.a.ShownElements(bar.CurrentMask()).size(), 2u);   // button and the inverted check box

    // Counted after the first mask was applied, so only a layout caused by the repeated mask could
    // change the number.
    const int before = layouts;
    EXPECT_FALSE(bar.ApplyGroupMask(0x100, false)) << "an unchanged mask changes nothing";
    EXPECT_EQ(layouts, before);
    // The second argument forces the work: the same mask that was just turned down now reports a
    // change.
    EXPECT_TRUE(bar.ApplyGroupMask(0x100, true));

    // 0x370 is 0x200 + 0x100 + 0x40 + 0x20 + 0x10. It brings in the second category, panel B and
    // the edits, and 0x20 sends the inverted check boxes away.
    EXPECT_TRUE(bar.ApplyGroupMask(0x370, false));
    EXPECT_EQ(bar.ShownCategories().size(), 2u);
    EXPECT_EQ(Captions(cat.ShownPanels(bar.CurrentMask())), (std::vector<std::u16string>{u"A", u"B", u"C"}));
    const auto shown = cat.a.ShownElements(bar.CurrentMask());
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0]->id, 100u);
    EXPECT_EQ(shown[1]->id, 101u) << "the edit comes in, the inverted check box goes";

    // With true the search finds only what is shown. Element 201 needs 0x40 for its panel and 0x10
    // for itself, so it is lost under 0x100 while a search with false still finds it.
    EXPECT_EQ(bar.FindElementById(201, true), cat.b.Find(201));
    bar.ApplyGroupMask(0x100, false);
    EXPECT_EQ(bar.FindElementById(201, true), nullptr);
    EXPECT_NE(bar.FindElementById(201, false), nullptr);

    cat.RemovePanel(cat.b);
    EXPECT_EQ(Captions(cat.Panels()), (std::vector<std::u16string>{u"A", u"C"}));
    EXPECT_TRUE(cat.b.Elements().empty()) << "a removed panel is taken apart";
    cat.RemoveAllPanels();
    EXPECT_TRUE(cat.Panels().empty());
    EXPECT_TRUE(cat.a.Elements().empty());
    EXPECT_TRUE(cat.c.Elements().empty());
}

TEST(RibbonBar, BroadcastsReachEveryPanelInOrderAndOnlyTheOwnerActs)
{
    RibbonBar bar;
    auto owned = std::make_unique<TestCategory>(u"Test", 0);
    TestCategory& cat = *owned;
    bar.AddCategory(std::move(owned));
    Record r;
    r.value = u"shown";
    // 201 is the edit of B, so all three panels see the record but only B takes the text; the edit
    // of A has id 101 and stays empty.
    bar.SendCmdParam(201, 0, &r);
    EXPECT_EQ(r.seen, (std::vector<std::u16string>{u"A", u"B", u"C"}));
    EXPECT_EQ(cat.b.Find(201)->text, u"shown");
    EXPECT_TRUE(cat.a.Find(101)->text.empty());
    cat.b.Find(201)->text = u"typed";
    Record back;
    bar.SendCmdParam(201, 1, &back);
    EXPECT_EQ(back.value, u"typed");

    RibbonCmdUI ui;
    // The check box of C. Its text was given as "Description\nTip", and the part after the line
    // break is what must end up as the tooltip.
    ui.id = 302;
    bar.UpdateCmdUI(ui);
    EXPECT_TRUE(ui.handled);
    EXPECT_TRUE(cat.c.Find(302)->checked);
    EXPECT_EQ(cat.c.Find(302)->tooltip, u"Tip");
    RibbonCmdUI nobody;
    nobody.id = 999;
    bar.UpdateCmdUI(nobody);
    EXPECT_FALSE(nobody.handled);
}

TEST(RibbonBar, AnUpdateReachesEveryElementOfItsIdInEveryCategory)
{
    // Two categories with panels of the same ids (the two decoding tabs): the state the owner set
    // shows on both, not only on the first found.
    RibbonBar bar;
    auto first = std::make_unique<TestCategory>(u"First", 0x400);
    auto second = std::make_unique<TestCategory>(u"Second", 0x8000000);
    TestCategory& one = *first;
    TestCategory& two = *second;
    bar.AddCategory(std::move(first));
    bar.AddCategory(std::move(second));
    RibbonCmdUI ui;
    ui.id = 302;
    bar.UpdateCmdUI(ui);
    EXPECT_TRUE(one.c.Find(302)->checked);
    EXPECT_TRUE(two.c.Find(302)->checked);
    RibbonCmdUI off;
    off.id = 100;
    // Set by the caller, since no test panel answers for id 100. The disabled state must still
    // reach the button in both categories.
    off.Enable(false);
    bar.UpdateCmdUI(off);
    EXPECT_FALSE(one.a.Find(100)->enabled);
    EXPECT_FALSE(two.a.Find(100)->enabled);
    EXPECT_TRUE(two.b.Find(200)->enabled) << "other ids keep their state";
}

TEST(RibbonBar, ARemovedPanelIsTakenDownAndBuildsAgainWithoutDoubling)
{
    RibbonBar bar;
    auto owned = std::make_unique<TestCategory>(u"Test", 0);
    TestCategory& cat = *owned;
    bar.AddCategory(std::move(owned));
    ASSERT_EQ(cat.b.Elements().size(), 3u);
    cat.RemovePanel(cat.b);
    EXPECT_TRUE(cat.b.Elements().empty()) << "its elements are deleted";
    EXPECT_EQ(bar.FindElementById(200, false), nullptr);
    // Adding runs Create again on the same object. Three elements rather than six show that the
    // old ones were dropped, and the panel goes to the end instead of back to its former place.
    ASSERT_TRUE(cat.AddPanel(cat.b));
    EXPECT_EQ(cat.b.Elements().size(), 3u);
    EXPECT_EQ(Captions(cat.Panels()), (std::vector<std::u16string>{u"A", u"C", u"B"}));
    cat.RemoveAllPanels();
    EXPECT_TRUE(cat.Panels().empty());
    EXPECT_TRUE(cat.a.Elements().empty());
    EXPECT_TRUE(cat.c.Elements().empty());
}

TEST(RibbonBar, PanelsTakenDownForgetTheirElementsAndBuildThemAgain)
{
    // A category of real panels: removed, each has no element left and no pointer to one;
    // added again, each has its elements once.
    struct Panels : CategoryBase {
        Panels() : CategoryBase(u"Panels") {}
        bool CreatePanels() override
        {
            return AddPanel(display) && AddPanel(ott) && AddPanel(search) && AddPanel(depi) && AddPanel(adapter) &&
                   AddPanel(t2mi);
        }
        DisplayPanel display;
        OttDecodingPanel ott;
        AcquisitionPanel search;
        DepiSettingsPanel depi;
        AdapterPanel adapter;
        T2MiControlPanel t2mi;
    };
    RibbonBar bar;
    auto owned = std::make_unique<Panels>();
    Panels& c = *owned;
    ASSERT_TRUE(bar.AddCategory(std::move(owned)));
    // Sizes from the first build, kept to compare with the second. The other two panels are
    // checked further down by sending them a record.
    const std::size_t counts[] = {c.display.Elements().size(), c.ott.Elements().size(), c.search.Elements().size(),
                                  c.adapter.Elements().size()};
    ASSERT_NE(c.display.Monitors().element, nullptr);
    // These panels keep pointers to their own elements. Each pointer has to be cleared along with
    // the elements, or it would point to a deleted one until the next build.
    c.RemoveAllPanels();
    EXPECT_TRUE(c.display.Elements().empty() && c.ott.Elements().empty() && c.search.Elements().empty());
    EXPECT_EQ(c.display.Monitors().element, nullptr);
    EXPECT_EQ(c.ott.StartStop(), nullptr);
    EXPECT_EQ(c.ott.VideoCombo(), nullptr);
    EXPECT_EQ(c.search.Button(), nullptr);
    EXPECT_EQ(c.search.Progress(), nullptr);
    ASSERT_TRUE(c.CreatePanels());
    EXPECT_EQ(c.display.Elements().size(), counts[0]);
    EXPECT_EQ(c.ott.Elements().size(), counts[1]);
    EXPECT_EQ(c.search.Elements().size(), counts[2]);
    EXPECT_EQ(c.adapter.Elements().size(), counts[3]) << "the adapter panel builds all its elements again";
    EXPECT_EQ(c.display.Monitors().element, c.display.Find(DecodingIds::kMonitor));
    EXPECT_EQ(c.ott.StartStop(), c.ott.Find(OttDecodingIds::kStartStop));
    // The DEPI panel built again has its session combo, and a session list fills it.
    RibbonCmdParamDepi sessions;
    // Given as 7, 3 but listed in ascending order, so the selected session 7 ends up at index 1.
    // The selection goes by the session number, not by its position in the record.
    sessions.sessions = {7, 3};
    sessions.selected = 7;
    bar.SendCmdParam(DepiSettingsPanel::kIdSessions, 0, &sessions);
    const RibbonElement* combo = c.depi.Find(DepiSettingsPanel::kIdSession);
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->items, (std::vector<std::u16string>{u"3", u"7"}));
    EXPECT_EQ(combo->selected, 1);
    // The T2-MI panel built again takes a record into its boxes.
    GuiParamsT2Mi record;
    // Also out of order on purpose: the box must list 4096 before 6000.
    record.pids = {{6000, 1}, {4096, 0}};
    record.pid = 4096;
    record.bandwidth = 0;
    record.plps = {0};
    record.plp = 0;
    RibbonCmdParamT2Mi t2mi(&record);
    bar.SendCmdParam(RibbonIds::kT2MiRefresh, 0, &t2mi);
    const RibbonElement* pids = c.t2mi.Find(RibbonIds::kT2MiPid);
    ASSERT_NE(pids, nullptr);
    EXPECT_EQ(pids->items, (std::vector<std::u16string>{u"4096", u"6000"}));
}

TEST(RibbonBar, AFailingPanelStopsTheCategory)
{
    RibbonBar bar;
    auto cat = std::make_unique<TestCategory>(u"Broken", 0);
    // B is the middle panel, so A has already been built when the category fails. The bar must
    // refuse the whole category and keep nothing of it.
    cat->b.failCreate = true;
    EXPECT_FALSE(bar.AddCategory(std::move(cat)));
    EXPECT_TRUE(bar.Categories().empty());
}

TEST(HomeCategory, SlotsOrderAndTheAdapterPanelFollowsTheInput)
{
    // A panel without elements, enough to test order and visibility.
    struct Slot : PanelBase {
        explicit Slot(std::u16string c, uint64_t mask = 0) : PanelBase(std::move(c), mask) {}
        bool Create(CategoryBase& owner) override
        {
            SetOwner(owner);
            return true;
        }
    };
    RibbonBar bar;
    auto home = std::make_unique<HomeCategory>();
    // Slot 8 is filled before slot 1, so the order must come from the slot number and not from the
    // order of the calls. The category's own adapter panel falls between the two.
    home->AddSlotPanel(8, std::make_unique<Slot>(u"OTT address", 0x400));
    home->AddSlotPanel(1, std::make_unique<Slot>(u"Mode"));
    HomeCategory& h = *home;
    ASSERT_TRUE(bar.AddCategory(std::move(home)));
    EXPECT_EQ(Captions(h.Panels()), (std::vector<std::u16string>{u"Mode", u"Input Adapter", u"OTT address"}));

    // DVB with a file: the adapter panel with its file button; OTT: the OTT panel instead.
    RibbonGroupInputs in;
    in.recordKind = 2;
    bar.UpdateVisibility(in);
    EXPECT_EQ(Captions(h.ShownPanels(bar.CurrentMask())), (std::vector<std::u16string>{u"Mode", u"Input Adapter"}));
    EXPECT_NE(bar.FindElementById(RibbonIds::kOpenFile, true), nullptr);
    EXPECT_EQ(bar.FindElementById(RibbonIds::kUrl, true), nullptr);
    EXPECT_EQ(bar.FindElementById(RibbonIds::kAdapterInfo, true), nullptr);
    // With no record in mode 4 the mask is 0x100 | 0x10000 | 0x200400. It holds the 0x400 that the
    // OTT slot asks for, and the adapter panel drops out.
    in.recordKind = -1;
    in.mode = 4;
    bar.UpdateVisibility(in);
    EXPECT_EQ(Captions(h.ShownPanels(bar.CurrentMask())), (std::vector<std::u16string>{u"Mode", u"OTT address"}));

    // An IP source: the URL box shows the address without its scheme, and reads back whole.
    in.mode = 0;
    in.recordKind = 1;
    in.adapterIp = true;
    bar.UpdateVisibility(in);
    RibbonCmdParamAdp adp;
    // The panel splits this into the scheme box and the URL box, and TypedUrl joins the two again.
    adp.sourceText = u"rtp://239.1.1.1:5000";
    adp.recordKind = 1;
    adp.hasDevice = true;
    bar.SendCmdParam(RibbonIds::kSelectAdapter, 0, &adp);
    ASSERT_NE(bar.FindElementById(RibbonIds::kUrl, true), nullptr);
    EXPECT_EQ(bar.FindElementById(RibbonIds::kUrl, true)->text, u"239.1.1.1:5000");
    EXPECT_EQ(h.Adapter().TypedUrl(), u"rtp://239.1.1.1:5000");
    bar.FindElementById(RibbonIds::kScheme, true)->selected = 0;
    bar.FindElementById(RibbonIds::kUrl, true)->text = u"239.2.2.2:1234";
    RibbonCmdParamIp ip;
    bar.SendCmdParam(RibbonIds::kUrl, 1, &ip);
    EXPECT_EQ(ip.url, u"udp://239.2.2.2:1234");
    RibbonCmdUI info;
    info.id = RibbonIds::kAdapterInfo;
    bar.UpdateCmdUI(info);
    EXPECT_TRUE(info.enabled);
}

TEST(HomeCategory, AnAtsc3RecordShowsItsBandwidthAndKeepsTheAliasesWhenTheFileIsRefused)
{
    RibbonBar bar;
    auto home = std::make_unique<HomeCategory>();
    HomeCategory& h = *home;
    ASSERT_TRUE(bar.AddCategory(std::move(home)));
    RibbonGroupInputs in;
    in.mode = 5;
    in.recordKind = 5;
    bar.UpdateVisibility(in);

    RibbonCmdParamAdp adp;
    adp.recordKind = 5;
    adp.hasDevice = true;
    adp.atsc3Address = u"239.0.0.1:30000";
    // This value is not an index into the list: 1 selects "7 MHz" at index 1, but 0, sent further
    // down, selects "6 MHz" at index 2.
    adp.atsc3Bandwidth = 1;
    adp.aliasesValid = true;
    adp.aliases = {Alias(u"Tunnel", u"udp://239.0.0.1:30000"), Alias(u"Other", u"udp://239.0.0.2:30000")};
    bar.SendCmdParam(RibbonIds::kSelectAdapter, 0, &adp);
    // This pointer is read again after the second record, so a record may change the selection of
    // the box but must not replace the element.
    const RibbonElement* bandwidth = bar.FindElementById(RibbonIds::kBandwidth, false);
    ASSERT_NE(bandwidth, nullptr);
    EXPECT_EQ(bandwidth->items, (std::vector<std::u16string>{u"8 MHz", u"7 MHz", u"6 MHz"}));
    ASSERT_GE(bandwidth->selected, 0);
    EXPECT_EQ(bandwidth->items[size_t(bandwidth->selected)], u"7 MHz");
    EXPECT_EQ(h.Adapter().SelectedAliasName(), u"Tunnel");
    EXPECT_EQ(h.Adapter().AliasButtonTip(), u"Edit aliases");

    // The file was refused this time: the list stays and still names the address.
    RibbonCmdParamAdp again = adp;
    // The flag, not the empty list, tells the panel to keep the aliases it has. The new address is
    // then looked up in the kept list and selects "Other".
    again.aliasesValid = false;
    again.aliases.clear();
    again.atsc3Address = u"239.0.0.2:30000";
    again.atsc3Bandwidth = 0;
    bar.SendCmdParam(RibbonIds::kSelectAdapter, 0, &again);
    EXPECT_EQ(h.Adapter().AliasList().size(), 2u);
    EXPECT_EQ(h.Adapter().SelectedAliasName(), u"Other");
    EXPECT_EQ(bandwidth->items[size_t(bandwidth->selected)], u"6 MHz");
}

}  // namespace RibbonModelTestLocal
