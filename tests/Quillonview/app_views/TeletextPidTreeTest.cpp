// The teletext page lines in the panes' PID trees: a teletext PID opens into its "Pages", the
// eight magazines, their pages and subpages with their times; choosing a page line shows that page
// in the teletext window; and the real program opening a capture with teletext shows the pages it
// received below the teletext PID.
#include "Quillonview/app/PaneTabs.h"
#include "Quillonview/app/QuillonviewDoc.h"
#include "Quillonview/app/views/CTvTeletextView.h"
#include "Quillonview/app/views/InfoTreeTabs.h"
#include "Quillonview/app/views/MainFrame.h"
#include "TestFrameAccess.h"
#include "Quillonview/app/views/QuillonviewApp.h"
#include "Quillonview/app/views/QuillonviewView.h"
#include "Quillonview/foundation/WideString.h"
#include "platform/gui/GuiTestApp.h"
#include "ScratchProgramFolders.h"
#include "TreeItemText.h"

#include <QTreeWidgetItem>

#include "Quillonview/app/views/Smpte2110InfoView.h"
#include "Quillonview/foundation/TreeItemBuilders.h"
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include <unistd.h>

namespace TeletextPidTreeTestLocal {

namespace {

using namespace std::chrono_literals;

using namespace TreeItemText;

QTreeWidgetItem* Root(CGenTreeView* view)
{
    return view != nullptr ? view->TreeCtrl().topLevelItem(0) : nullptr;
}

void AddPage(Teletext::ZQTeletext& decoder, std::uint16_t number, std::uint8_t index, std::uint32_t displayMs,
             std::uint32_t cycleMs)
{
    Teletext::TtPage& page = decoder.pages[Teletext::TtPage::MakeKey(number, index)];
    page.page = number;
    page.subpageIndex = index;
    page.displayTimeMs = displayMs;
    page.cycleTimeMs = cycleMs;
    page.rowMask = 1;
}

struct Frame {
    CQvxOptions options;
    int32_t kind = 0;
    CQuillonviewDoc doc{CQuillonviewDoc::Context{}};
    std::unique_ptr<CMainFrame> frame;

    Frame()
    {
        const CMainFrame::AppAccess access = TestFrameAccess(options, kind, nullptr);
        frame = std::make_unique<CMainFrame>(access, doc, 1.0f);
        frame->StartUp();
        frame->show();
    }
    CPidInfoView* LeftPid() { return dynamic_cast<CPidInfoView*>(frame->LeftPane().widget(PaneTabs::LeftPid)); }
};

// Teletext on PID 0x20 (32) with pages in magazines 1 and 8, a scrambled teletext PID 0x21, a
// teletext PID 0x22 without a store and an audio PID 0x23.
void FillTeletextStream(CQuillonviewDoc& doc)
{
    std::lock_guard lock(doc.m_hMutex);
    auto setPid = [&](int number, std::uint32_t streamType, std::uint32_t kind, std::uint32_t scrambled) {
        Pid& pid = doc.m_pidDatabase[size_t(number)];
        pid.present = true;
        pid.changed = true;
        pid.kind = Pid::kKindElementaryStream;
        pid.streamType = streamType;
        pid.privateDataKind = kind;
        pid.scrambled = scrambled;
    };
    setPid(0x20, 6, Pid::kPrivateTeletext, 0);
    setPid(0x21, 6, Pid::kPrivateTeletext, 1);
    setPid(0x22, 6, Pid::kPrivateTeletext, 0);
    setPid(0x23, 3, 0, 0);
    Teletext::ZQTeletext& decoder = doc.m_teletextDecoders.GetDecoder(0x20);
    AddPage(decoder, 0x100, 0, 12345, 0);
    AddPage(decoder, 0x100, 1, 8000, 24000);
    AddPage(decoder, 0x100, 2, 0, 24000);
    AddPage(decoder, 0x150, 0, 0, 0);
    AddPage(decoder, 0x0A5, 0, 0, 1500);   // 8A5
    doc.m_teletextDecoders.GetDecoder(0x21);
}

}  // namespace

TEST(TeletextPidTree, TeletextPidOpensIntoMagazinesPagesAndSubpages)
{
    Frame f;
    FillTeletextStream(f.doc);
    f.doc.Refresh(CQuillonviewDoc::kHintSnapshotDone);
    QTreeWidgetItem* root = Root(f.LeftPid());
    ASSERT_NE(root, nullptr);

    QTreeWidgetItem* teletext = Open(ChildStarting(root, "32  "));
    ASSERT_NE(teletext, nullptr) << ::testing::PrintToString(ChildTexts(root));
    QTreeWidgetItem* pages = ChildStarting(teletext, "Pages");
    ASSERT_NE(pages, nullptr) << ::testing::PrintToString(ChildTexts(teletext));
    EXPECT_EQ(Text(pages), "Pages  (5)");
    EXPECT_FALSE(pages->isExpanded());

    // The magazines are made when "Pages" opens, each counting its stored entries.
    Open(pages);
    EXPECT_EQ(ChildTexts(pages), (std::vector<std::string>{"Magazine 1  (4)", "Magazine 2  (0)", "Magazine 3  (0)",
                                                          "Magazine 4  (0)", "Magazine 5  (0)", "Magazine 6  (0)",
                                                          "Magazine 7  (0)", "Magazine 8  (1)"}));
    QTreeWidgetItem* magazine1 = Open(pages->child(0));
    ASSERT_EQ(ChildTexts(magazine1), (std::vector<std::string>{"100  (3)", "150"}));
    QTreeWidgetItem* page100 = Open(magazine1->child(0));
    EXPECT_EQ(ChildTexts(page100),
              (std::vector<std::string>{"Display time:  12.3 s", "Cycle time:  -", "100.1", "100.2"}));
    QTreeWidgetItem* subpage1 = Open(ChildStarting(page100, "100.1"));
    EXPECT_EQ(ChildTexts(subpage1), (std::vector<std::string>{"Display time:  8.0 s", "Cycle time:  24.0 s"}));
    EXPECT_EQ(ChildTexts(Open(pages->child(7))), std::vector<std::string>{"8A5"});
    EXPECT_EQ(ChildTexts(Open(pages->child(2))), std::vector<std::string>{"  -"});

    // A scrambled teletext PID has no pages line; one without a store has an empty one.
    EXPECT_EQ(ChildStarting(Open(ChildStarting(root, "33  ")), "Pages"), nullptr);
    QTreeWidgetItem* empty = ChildStarting(Open(ChildStarting(root, "34  ")), "Pages");
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(Text(empty), "Pages  (empty)");
    EXPECT_EQ(empty->childCount(), 0);
    EXPECT_EQ(empty->childIndicatorPolicy(), QTreeWidgetItem::DontShowIndicatorWhenChildless);

    // A later snapshot with more pages: the open lines are filled again from the store.
    {
        std::lock_guard lock(f.doc.m_hMutex);
        AddPage(*f.doc.m_teletextDecoders.FindDecoder(0x20), 0x199, 0, 0, 0);
        f.doc.m_pidDatabase[0x20].changed = true;
    }
    f.doc.Refresh(CQuillonviewDoc::kHintSnapshotDone);
    root = Root(f.LeftPid());
    pages = ChildStarting(ChildStarting(root, "32  "), "Pages");
    ASSERT_NE(pages, nullptr);
    EXPECT_EQ(Text(pages), "Pages  (6)");
    Open(pages);
    EXPECT_EQ(Text(pages->child(0)), "Magazine 1  (5)");
    EXPECT_EQ(ChildTexts(Open(pages->child(0))), (std::vector<std::string>{"100  (3)", "150", "199"}));
}

TEST(TeletextPidTree, ChoosingALineShowsItsPageInTheTeletextWindow)
{
    Frame f;
    FillTeletextStream(f.doc);
    f.doc.Refresh(CQuillonviewDoc::kHintSnapshotDone);
    CPidInfoView* tab = f.LeftPid();
    GenTreeCtrl& tree = tab->TreeCtrl();
    auto* window = dynamic_cast<CTvTeletextView*>(f.frame->RightPane().widget(PaneTabs::RightTeletext));
    ASSERT_NE(window, nullptr);
    QTreeWidgetItem* root = Root(tab);
    QTreeWidgetItem* teletext = Open(ChildStarting(root, "32  "));
    QTreeWidgetItem* pages = Open(ChildStarting(teletext, "Pages"));
    ASSERT_NE(pages, nullptr);
    QTreeWidgetItem* magazine1 = Open(pages->child(0));
    QTreeWidgetItem* page150 = ChildStarting(magazine1, "150");
    QTreeWidgetItem* subpage2 = ChildStarting(Open(ChildStarting(magazine1, "100")), "100.2");
    ASSERT_NE(page150, nullptr);
    ASSERT_NE(subpage2, nullptr);

    struct Step {
        QTreeWidgetItem* line;
        int pid;            // the document's teletext PID afterwards (0xFFFF none)
        std::uint32_t key;  // the key of the page the window shows afterwards
    };
    const Step steps[] = {
        {ChildStarting(root, "35  "), 0xFFFF, 0x1000000},   // audio: no teletext
        {magazine1, 0xFFFF, 0x1000000},                     // a magazine is no page
        {page150, 0x20, 0x1500000},
        {subpage2, 0x20, 0x1000002},
        {teletext, 0x20, 0x1000002},                        // the PID shown already: the page stays
        {Open(pages->child(7))->child(0), 0x20, 0x8A50000},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(Text(step.line));
        ASSERT_NE(step.line, nullptr);
        tree.setCurrentItem(step.line);
        // The document hears of the choice once the widget's notification has returned.
        QCoreApplication::processEvents();
        EXPECT_EQ(f.doc.m_teletextPid, step.pid);
        EXPECT_EQ(window->Logic().View().CurrentPageKey(), step.key);
    }

    // Another teletext PID's line switches the window to that PID's first page; here it has
    // none.
    tree.setCurrentItem(Open(ChildStarting(root, "34  ")));
    QCoreApplication::processEvents();
    EXPECT_EQ(window->Logic().View().CurrentPageKey(), 0x1000000u);
    // Back on the first PID's line: its first page.
    tree.setCurrentItem(teletext);
    QCoreApplication::processEvents();
    EXPECT_EQ(f.doc.m_teletextPid, 0x20);
    EXPECT_EQ(window->Logic().View().CurrentPageKey(), 0x1000000u);
    EXPECT_EQ(f.doc.m_teletextPageKey, 0x1000000);
}

// The SMPTE ST 2110 streams view treats a teletext line of its tree as the other information trees
// do: choosing it shows that PID in the teletext window; its stream lines choose nothing.
TEST(TeletextPidTree, TheSmpte2110ViewChoosesItsTeletextLinesToo)
{
    Frame f;
    FillTeletextStream(f.doc);
    f.doc.Refresh(CQuillonviewDoc::kHintSnapshotDone);
    int shown = 0;
    Smpte2110InfoView view(f.doc, [] { return Atsc3Views::AdapterStatus{}; }, nullptr, [&shown] { ++shown; });
    view.OnInitialUpdate(1.0f);
    {
        std::lock_guard lock(f.doc.m_hMutex);
        GenTree& tree = f.doc.Trees().Smpte2110StreamsTree();
        GenTreeNode* root = tree.SetRoot(Smpte2110Views::MakeStreamItem(u"SMPTE 2110 Streams", u"", u""));
        root->AppendChild(Smpte2110Views::MakeStreamItem(u"Video", u"239.1.1.1:5004", u""));
        GenTreeItem teletext = MakeValueOnlyItem(u"Teletext 32");
        teletext.m_flags |= GenTreeItem::FlagDocumentMenuPid;
        teletext.m_userValue = 0x20;
        root->AppendChild(teletext);
    }
    view.SetActive(true);
    view.OnDocumentUpdate(Smpte2110Views::kHintStreams);
    QTreeWidgetItem* root = Root(&view);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->childCount(), 2);
    view.TreeCtrl().setCurrentItem(root->child(0));
    QCoreApplication::processEvents();
    EXPECT_EQ(f.doc.m_teletextPid, 0xFFFF) << "a stream line is no teletext";
    view.TreeCtrl().setCurrentItem(root->child(1));
    QCoreApplication::processEvents();
    EXPECT_EQ(f.doc.m_teletextPid, 0x20);
    EXPECT_EQ(shown, 0) << "choosing a line does not bring the teletext window forward";
}

// ---- the program on a capture with teletext -------------------------------------------------------

TEST(TeletextPidTree, ProgramShowsTheReceivedPagesBelowTheTeletextPid)
{
    const std::string input = std::string(QV_SHARED_TESTDATA) + "/peer/input/test-012.ts";
    if (!std::filesystem::exists(input))
        GTEST_SKIP() << "shared test data not found at " << input;
    // The program's own folders in a scratch place.
    const ScratchProgramFolders scratch("qv-teletext-tree");
    {
        CQuillonviewApp app;
        ASSERT_TRUE(app.InitInstance({WideText::FromUtf8(input)}));
        CMainFrame& frame = *app.m_mainFrame;
        frame.Timers().SetTimer(CMainFrame::kTimerSnapshot, 250);
        frame.LeftPane().setCurrentIndex(PaneTabs::LeftPid);
        frame.RightPane().setCurrentIndex(PaneTabs::RightTeletext);
        auto* pid = dynamic_cast<CPidInfoView*>(frame.LeftPane().widget(PaneTabs::LeftPid));
        auto* window = dynamic_cast<CTvTeletextView*>(frame.RightPane().widget(PaneTabs::RightTeletext));
        ASSERT_NE(pid, nullptr);
        ASSERT_NE(window, nullptr);

        // The subtitle page 889 and the index page 100 are among the pages received; the
        // teletext PID is 1068.
        QTreeWidgetItem* pages = nullptr;
        QTreeWidgetItem* magazine1 = nullptr;
        QTreeWidgetItem* magazine8 = nullptr;
        auto received = [&] {
            QTreeWidgetItem* line = Open(ChildStarting(Root(pid), "1068  "));
            pages = Open(ChildStarting(line, "Pages  ("));
            if (pages == nullptr || pages->childCount() != 8)
                return false;
            magazine1 = Open(pages->child(0));
            magazine8 = Open(pages->child(7));
            return ChildStarting(magazine1, "100") != nullptr && ChildStarting(magazine8, "889") != nullptr;
        };
        const bool shown = GuiTest::ProcessEventsUntil(received, 30s);
        ASSERT_TRUE(shown) << "PID lines: " << ::testing::PrintToString(ChildTexts(Root(pid)))
                           << "\npages: " << ::testing::PrintToString(ChildTexts(pages))
                           << "\nmagazine 1: " << ::testing::PrintToString(ChildTexts(magazine1));
        // Every magazine line counts its entries.
        for (int m = 0; m < 8; ++m) {
            QTreeWidgetItem* magazine = pages->child(m);
            EXPECT_EQ(Text(magazine).rfind("Magazine " + std::to_string(m + 1) + "  (", 0), 0u) << Text(magazine);
        }
        QTreeWidgetItem* page100 = Open(ChildStarting(magazine1, "100"));
        EXPECT_NE(ChildStarting(page100, "Cycle time:"), nullptr) << ::testing::PrintToString(ChildTexts(page100));
        magazine8->setExpanded(false);

        // Choosing page 100 in the tree shows it in the teletext window.
        pid->TreeCtrl().setCurrentItem(page100);
        pid->TreeCtrl().scrollToItem(page100);
        EXPECT_TRUE(GuiTest::ProcessEventsUntil(
            [&] { return window->Logic().View().CurrentPageKey() == 0x1000000u; }, 10s));
        if (const char* shots = std::getenv("QV_SHOT_DIR")) {
            frame.resize(1280, 900);
            GuiTest::ProcessEventsUntil([] { return false; }, 1s);
            frame.grab().save(QString::fromStdString(std::string(shots) + "/teletext-pid-tree.png"));
        }
        frame.close();
        app.ExitInstance();
    }
}

}  // namespace TeletextPidTreeTestLocal
