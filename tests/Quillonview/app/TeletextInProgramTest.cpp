// Teletext in the program without a screen: the ribbon category's panels, the document's
// reaction to them, the teletext window's logic (keypad, arrows, binding to the selected PID) and
// the hooks through which the information trees reach the teletext pages without taking the
// document mutex twice.

#include "Quillonview/app/QuillonviewDoc.h"
#include "Quillonview/app/RibbonCmdParams.h"
#include "Quillonview/app/RibbonPanelRules.h"
#include "Quillonview/app/TeletextCategory.h"
#include "Quillonview/app/TeletextCommands.h"
#include "Quillonview/app/TeletextPageTree.h"
#include "Quillonview/app/TeletextTreeHooks.h"
#include "Quillonview/app/TeletextViewLogic.h"
#include "Quillonview/foundation/StreamTypeNames.h"
#include "Quillonview/gentree/GenTree.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

namespace TeletextInProgramTestLocal {

using namespace TeletextIds;

namespace {

struct CountingView : IDocumentView {
    std::vector<uint32_t> hints;
    void OnDocumentUpdate(uint32_t hint) override { hints.push_back(hint); }
};

void AddPage(Teletext::ZQTeletext& decoder, std::uint16_t number, std::uint8_t index = 0)
{
    Teletext::TtPage& page = decoder.pages[Teletext::TtPage::MakeKey(number, index)];
    page.page = number;
    page.subpageIndex = index;
}

struct Program {
    CQuillonviewDoc doc{CQuillonviewDoc::Context{}};
    RibbonBar ribbon;
    TeletextViewCategory* category = nullptr;
    std::unique_ptr<TeletextCommands> commands;
    TeletextViewLogic logic{doc};
    CountingView views;

    Program()
    {
        auto c = std::make_unique<TeletextViewCategory>();
        category = c.get();
        EXPECT_TRUE(ribbon.AddCategory(std::move(c)));
        commands = std::make_unique<TeletextCommands>(doc, ribbon);
        doc.AddDocumentView(&views);
    }
    ~Program() { doc.RemoveDocumentView(&views); }
    // A service 0x10 "Arte" with a teletext stream on PID 0x20, pages in its decoder.
    Teletext::ZQTeletext& AddTeletextService()
    {
        Service& service = *doc.m_tsInfoDatabase.FindOrInsertService(0x10);
        service.name = u"Arte";
        ServiceComponent component;
        component.pid = 0x20;
        component.streamType = 6;
        component.privateDataKind = kDescriptorKindTeletext;
        service.AddOrUpdateComponent(component);
        return doc.m_teletextDecoders.GetDecoder(0x20);
    }
    void TypePage(const std::u16string& text)
    {
        category->Decoding().PageEdit()->text = text;
        ASSERT_TRUE(commands->OnCommand(kPage));
    }
};

}  // namespace

TEST(TeletextCategory, ProgramListAndPageText)
{
    Program p;
    p.commands->SendLists();
    RibbonElement* program = p.category->Decoding().ProgramCombo();
    EXPECT_EQ(program->items, std::vector<std::u16string>{u"No service"});
    p.AddTeletextService();
    p.commands->RefreshServiceList();
    EXPECT_EQ(program->items, (std::vector<std::u16string>{u"No decoding", u"Arte"}));
    EXPECT_EQ(program->selected, 0);
    EXPECT_EQ(p.category->Display().LevelCombo()->items.size(), 4u);
    EXPECT_EQ(p.category->Display().LevelCombo()->selected, 3);   // 3.5
    EXPECT_EQ(p.category->Display().RegionCombo()->selected, 2);  // region 2

    // The page edit shows the page and subpage as the ribbon writes them.
    struct Case {
        int32_t page, subPage;
        std::u16string text;
    };
    const Case cases[] = {{0x1FF, 0, u"1FF"}, {0x100, 5, u"100.5"}, {0x100, 0x3F7F, u"100.F"}, {-1, -1, u""}};
    for (const Case& c : cases) {
        RibbonCmdParamTeletext record;
        record.page = c.page;
        record.subPage = c.subPage;
        p.ribbon.SendCmdParam(kShowPage, 0, &record);
        EXPECT_EQ(p.category->Decoding().PageEdit()->text, c.text);
    }
}

// What the teletext panels are handed, as a panel of another category sees it.
struct TeletextRecordProbe : PanelBase {
    TeletextRecordProbe() : PanelBase(u"Probe") {}
    bool Create(CategoryBase&) override { return true; }
    void OnCmdParam(uint32_t id, int32_t, RibbonCmdParam* record) override
    {
        if (RecordAs<RibbonCmdParamTeletext>(record) != nullptr)
            seen.push_back({id, record->kind, record->value});
    }
    struct Seen {
        uint32_t id;
        int32_t kind, value;
        bool operator==(const Seen&) const = default;
    };
    std::vector<Seen> seen;
};
struct TeletextProbeCategory : CategoryBase {
    TeletextProbeCategory() : CategoryBase(u"Probe") {}
    bool CreatePanels() override { return AddPanel(probe); }
    TeletextRecordProbe probe;
};

TEST(TeletextCategory, TheRebuiltServiceListGoesOutWithValue1AndRecordsAreKnownByTheirClass)
{
    Program p;
    auto probeCategory = std::make_unique<TeletextProbeCategory>();
    TeletextRecordProbe& probe = probeCategory->probe;
    ASSERT_TRUE(p.ribbon.AddCategory(std::move(probeCategory)));
    p.AddTeletextService();
    p.commands->RefreshServiceList();
    ASSERT_EQ(probe.seen.size(), 1u);
    EXPECT_EQ(probe.seen[0], (TeletextRecordProbe::Seen{kServiceList, 5, 1}));
    p.commands->SendShowPage();
    ASSERT_EQ(probe.seen.size(), 2u);
    EXPECT_EQ(probe.seen[1], (TeletextRecordProbe::Seen{kShowPage, 5, 0}));

    // A carrier-ID record shares kind 5: the teletext panels leave it alone.
    RibbonElement* program = p.category->Decoding().ProgramCombo();
    const std::vector<std::u16string> before = program->items;
    RibbonCmdParamCid cid;
    cid.running = true;
    p.ribbon.SendCmdParam(kServiceList, 0, &cid);
    EXPECT_EQ(program->items, before);
    RibbonCmdUI ui;
    ui.id = kShowConcealed;
    p.ribbon.UpdateCmdUI(ui, &cid);
    EXPECT_FALSE(ui.handled);
}

TEST(TeletextCategory, ChoosingAServiceBindsTheWindowToItsFirstPage)
{
    Program p;
    Teletext::ZQTeletext& decoder = p.AddTeletextService();
    AddPage(decoder, 0x100, 1);
    AddPage(decoder, 0x0A9);   // 8A9
    p.commands->SendLists();
    RibbonElement* program = p.category->Decoding().ProgramCombo();
    program->selected = 1;
    ASSERT_TRUE(p.commands->OnCommand(kProgram));
    EXPECT_EQ(p.doc.m_teletextPid, 0x20);
    ASSERT_FALSE(p.views.hints.empty());
    EXPECT_EQ(p.views.hints.back(), 0x800u);

    const auto effect = p.logic.OnUpdate(0x800);
    EXPECT_TRUE(effect.redraw);
    EXPECT_TRUE(effect.tellRibbon);
    EXPECT_EQ(p.logic.View().decoder, &decoder);
    EXPECT_EQ(p.doc.m_teletextPageKey, 0x1000001);
    p.commands->SendShowPage();
    EXPECT_EQ(p.category->Decoding().PageEdit()->text, u"100.1");

    // "No decoding" (here from the window's service menu) unbinds the window, which then has
    // no page to draw.
    p.commands->SelectService(-1);
    EXPECT_EQ(program->selected, 0);
    EXPECT_EQ(p.doc.m_teletextPid, 0xFFFF);
    p.logic.OnUpdate(0x800);
    std::lock_guard lock(p.doc.m_hMutex);
    EXPECT_FALSE(p.logic.PrepareDraw());
}

TEST(TeletextCategory, TypedPagesAndSpinSteps)
{
    Program p;
    Teletext::ZQTeletext& decoder = p.AddTeletextService();
    AddPage(decoder, 0x100);
    AddPage(decoder, 0x1A3);
    AddPage(decoder, 0x200);
    p.doc.m_teletextPid = 0x20;
    p.commands->SendLists();
    p.logic.OnUpdate(0x800);

    struct Case {
        std::u16string text;
        uint32_t request;   // 0: refused, the edit shows the current page again
    };
    const Case cases[] = {
        {u"1A3", 0x01A3FFFFu}, {u"100.0001", 0x01000001u}, {u"900", 0}, {u"0FF", 0},
        {u"1", 0},   // a typed "1" is a page out of range, never a step
    };
    for (const Case& c : cases) {
        p.doc.m_teletextNavigation = 0;
        p.TypePage(c.text);
        EXPECT_EQ(p.doc.m_teletextNavigation, c.request) << std::string(c.text.begin(), c.text.end());
        if (c.request == 0) {
            EXPECT_EQ(p.category->Decoding().PageEdit()->text, u"100");
        }
    }
    // A spin click sends its step without reading the text.
    p.doc.m_teletextNavigation = 0;
    p.category->Decoding().PageEdit()->text = u"123";
    ASSERT_TRUE(p.commands->OnCommand(kSpinUp));
    EXPECT_EQ(p.doc.m_teletextNavigation, 18u);
    p.logic.OnUpdate(0x800);
    EXPECT_EQ(p.doc.m_teletextPageKey, 0x2000000) << "the next decimal page: 1A3 is skipped";
}

TEST(TeletextViewLogic, KeypadArrowsAndConceal)
{
    Program p;
    Teletext::ZQTeletext& decoder = p.AddTeletextService();
    for (std::uint16_t page : {0x100, 0x123, 0x099})
        AddPage(decoder, page);
    AddPage(decoder, 0x123, 1);
    p.doc.m_teletextPid = 0x20;
    p.logic.OnUpdate(0x800);
    struct Case {
        std::vector<int> digits;
        int32_t key;
    };
    const Case cases[] = {
        {{1, 2, 3}, 0x1230000}, {{1, 0, 0}, 0x1000000}, {{0, 1, 2, 3}, 0x1230000}, {{8, 9, 9}, 0x8990000},
        {{5, 5, 5}, 0x8990000},   // not stored: the page stays
    };
    for (const Case& c : cases) {
        for (int d : c.digits)
            p.logic.OnKeypadDigit(d);
        EXPECT_EQ(p.doc.m_teletextPageKey, c.key);
        EXPECT_EQ(p.logic.DigitAccumulator(), 0u);
    }
    p.logic.OnKeypadDigit(1);
    p.logic.OnEnter();
    EXPECT_EQ(p.logic.DigitAccumulator(), 0u);

    p.doc.m_teletextNavigation = (0x123u << 16) | 0xFFFF;
    p.logic.OnUpdate(0x800);
    EXPECT_TRUE(p.logic.OnArrow(TeletextViewLogic::Arrow::Down).redraw);
    EXPECT_EQ(p.doc.m_teletextPageKey, 0x1230001);
    EXPECT_FALSE(p.logic.OnArrow(TeletextViewLogic::Arrow::Down).redraw) << "no wrap";
    EXPECT_TRUE(p.logic.OnArrow(TeletextViewLogic::Arrow::Left).redraw);
    EXPECT_EQ(p.doc.m_teletextPageKey, 0x1000000);

    EXPECT_FALSE(p.doc.m_teletextShowConcealed);
    EXPECT_TRUE(p.logic.OnConcealKey().tellRibbon);
    EXPECT_TRUE(p.doc.m_teletextShowConcealed);

    // The selected PID's decoder goes: the window unbinds and clears the selection.
    p.doc.m_teletextDecoders.DeleteTeletextDecoder(0x20);
    p.doc.m_teletextPid = 0x21;
    const auto effect = p.logic.OnUpdate(0x800);
    EXPECT_TRUE(effect.tellRibbon);
    EXPECT_EQ(p.doc.m_teletextPid, 0xFFFF);
    EXPECT_EQ(p.doc.m_teletextPageKey, -1);
    EXPECT_EQ(p.logic.View().decoder, nullptr);
}

// Each update keeps what the window shows: the decoder, the shown page and the pages its last
// composition fetched, each on its own, come back from "gone".
TEST(TeletextViewLogic, AnUpdateKeepsTheShownPageAndItsObjectPages)
{
    Program p;
    Teletext::ZQTeletext& decoder = p.AddTeletextService();
    AddPage(decoder, 0x100);
    AddPage(decoder, 0x1FE);
    AddPage(decoder, 0x1FD);
    p.doc.m_teletextPid = 0x20;
    p.logic.OnUpdate(0x800);
    ASSERT_EQ(p.doc.m_teletextPageKey, 0x1000000);
    Teletext::ZQTeletextView& view = p.logic.View();
    view.composer.requestedPages = {Teletext::TtPage::MakeKey(0x1FE, 0)};
    Teletext::TtPage& shown = decoder.pages.at(Teletext::TtPage::MakeKey(0x100, 0));
    Teletext::TtPage& object = decoder.pages.at(Teletext::TtPage::MakeKey(0x1FE, 0));
    Teletext::TtPage& other = decoder.pages.at(Teletext::TtPage::MakeKey(0x1FD, 0));

    object.changeState = other.changeState = Teletext::kGone;
    decoder.snapshotState = Teletext::kGone;
    p.logic.OnUpdate(0x800);
    EXPECT_EQ(object.changeState, Teletext::kTaken);
    EXPECT_EQ(other.changeState, Teletext::kGone);   // not used by the window
    EXPECT_EQ(decoder.snapshotState, 0u);

    shown.changeState = Teletext::kGone;
    p.logic.OnUpdate(0x800);
    EXPECT_EQ(shown.changeState, Teletext::kTaken);
}

TEST(TeletextTreeHooks, TreesReachThePagesWithoutTakingTheMutexTwice)
{
    Program p;
    Teletext::ZQTeletext& decoder = p.AddTeletextService();
    AddPage(decoder, 0x100);
    AddPage(decoder, 0x100, 2);
    AddPage(decoder, 0x150);
    GenTree tree;
    GenTreeNode* root = tree.SetRoot(GenTreeItem());
    const auto pagesLine = TeletextTreeHooks::PagesLine(p.doc);
    const auto populate = TeletextTreeHooks::Populate(p.doc);
    // The builders run with the mutex held, as the document's refresh does.
    {
        std::lock_guard lock(p.doc.m_hMutex);
        pagesLine(*root, 0x20);
    }
    GenTreeNode* pages = root->LastChild();
    ASSERT_NE(pages, nullptr);
    // The view fills the on-demand lines after the mutex was let go; a second lock would hang,
    // so the fill runs on its own thread with a time limit.
    auto fill = std::async(std::launch::async, [&] {
        populate(*pages);
        populate(*pages->FirstChild());
    });
    ASSERT_EQ(fill.wait_for(std::chrono::seconds(5)), std::future_status::ready) << "deadlock on the document mutex";
    GenTreeNode* magazine1 = pages->FirstChild();
    ASSERT_EQ(magazine1->ChildCount(), 2u);   // 100 and 150
    GenTreeNode* page100 = magazine1->FirstChild();
    EXPECT_EQ(page100->Item().m_column[0].m_text, u"100");

    // Choosing the page line asks the window for the page's first subpage; a subpage line for
    // itself; a magazine line for nothing.
    EXPECT_TRUE(TeletextTreeHooks::SelectPageLine(p.doc, page100->Item().m_userValue));
    EXPECT_EQ(p.doc.m_teletextPid, 0x20);
    EXPECT_EQ(p.doc.m_teletextPageKey, 0x0100FFFF);
    EXPECT_EQ(p.views.hints.back(), 0x800u);
    p.logic.OnUpdate(0x800);
    EXPECT_EQ(p.doc.m_teletextPageKey, 0x1000000) << "the window bound the PID and took the first subpage";
    GenTreeNode* subpage = nullptr;
    for (GenTreeNode* child : page100->Children())
        if (child->Item().m_column[0].m_text == u"100.2")
            subpage = child;
    ASSERT_NE(subpage, nullptr);
    EXPECT_TRUE(TeletextTreeHooks::SelectPageLine(p.doc, subpage->Item().m_userValue));
    p.logic.OnUpdate(0x800);
    EXPECT_EQ(p.doc.m_teletextPageKey, 0x1000002);
    EXPECT_FALSE(TeletextTreeHooks::SelectPageLine(p.doc, magazine1->Item().m_userValue));
    EXPECT_EQ(p.doc.m_teletextPageKey, 0x1000002);
}

}  // namespace TeletextInProgramTestLocal
