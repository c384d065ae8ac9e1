// The information trees in the program's panes: which tab holds which view, what the document's
// reset and refresh show there, the updates a hidden tab folds into one, and the real program
// opening peer captures and showing the services and PIDs of the reference reports.
#include "Quillonview/app/PaneTabs.h"
#include "Quillonview/app/QuillonviewDoc.h"
#include "Quillonview/app/RibbonPanelRecords.h"
#include "Quillonview/app/views/DabInfoTabs.h"
#include "Quillonview/app/views/InfoTreeTabs.h"
#include "Quillonview/dab/Analyzer.h"
#include "Quillonview/dab/DabTrees.h"
#include "Quillonview/dab/Ensemble.h"
#include "Quillonview/app/views/MainFrame.h"
#include "TestFrameAccess.h"
#include "Quillonview/app/views/QuillonviewApp.h"
#include "Quillonview/app/views/QuillonviewView.h"
#include "Quillonview/app/views/TeletextTreeLines.h"
#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/MessagePayloads.h"
#include "Quillonview/foundation/WideString.h"
#include "Quillonview/infotrees/PeerReport.h"
#include "platform/gui/GuiTestApp.h"
#include "ScratchProgramFolders.h"
#include "TreeItemText.h"

#include <QTreeWidgetItem>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

#include <unistd.h>

namespace InfoTreeTabsTestLocal {
namespace {

namespace {

using namespace std::chrono_literals;

using namespace TreeItemText;

// A line at any depth below the item, among those on screen, whose text starts with `prefix`.
bool HasDescendant(const QTreeWidgetItem* item, const std::string& prefix)
{
    // The search goes depth first through the items that exist now and expands nothing. The
    // capture test relies on this to show that a table's decoding is absent until its line is
    // opened. A null item simply gives false.
    for (int i = 0; item != nullptr && i < item->childCount(); ++i) {
        // rfind with position 0 can match at the start of the text alone, which makes it a "starts
        // with" test.
        if (Text(item->child(i)).rfind(prefix, 0) == 0 || HasDescendant(item->child(i), prefix))
            return true;
    }
    return false;
}

// Gives null for a null view and for an empty tree. The tests mostly ask for the root again after
// a refresh instead of keeping the item, since a redraw may replace lines.
QTreeWidgetItem* Root(CGenTreeView* view)
{
    return view != nullptr ? view->TreeCtrl().topLevelItem(0) : nullptr;
}

// Member order matters here: the frame is built on the document and the options, so it is declared
// last and destroyed first.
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
    // The cast gives null when the tab holds another type of view, so a wrong tab index shows up
    // as a failed null check in the test.
    template <class T>
    T* Tab(CQuillonviewView& pane, int tab)
    {
        return dynamic_cast<T*>(pane.widget(tab));
    }
};

// A stream of three PIDs and one named service, written into the document as a snapshot would.
void FillStores(CQuillonviewDoc& doc)
{
    // The lock ends with this function. Callers then call Refresh, which holds the same mutex
    // itself while the views read.
    std::lock_guard lock(doc.m_hMutex);
    // PIDs 0, 256 and 257 in decimal. These three are where the "(3)" in the expected headings
    // comes from.
    for (int pid : {0, 0x100, 0x101}) {
        doc.m_pidDatabase[size_t(pid)].present = true;
        doc.m_pidDatabase[size_t(pid)].changed = true;
    }
    doc.m_tsInfoDatabase.transportStreamId = 7;
    // Program number 3. Its PMT and PCR PIDs are two of the PIDs marked present above, so the
    // service and PID trees describe one consistent stream.
    auto service = doc.m_tsInfoDatabase.FindOrInsertService(3);
    service->pmtPid = 0x100;
    service->pcrPid = 0x101;
    service->name = u"Channel";
    service->provider = u"Maker";
    // The changed marks on the PIDs, the service and the database imitate fresh data; the refresh
    // test later checks that a refresh clears them once the views have drawn.
    service->changed = true;
    doc.m_tsInfoDatabase.changed = true;
}

}  // namespace

TEST(InfoTreeTabs, BothPanesHoldThePidTreeAndTheTransportStreamView)
{
    Frame f;
    // Both casts go to the common base class so that the braced list has a single element type.
    for (CQuillonviewView* pane : {static_cast<CQuillonviewView*>(&f.frame->LeftPane()),
                                   static_cast<CQuillonviewView*>(&f.frame->RightPane())}) {
        const bool right = pane == &f.frame->RightPane();
        const int pidTab = right ? PaneTabs::RightPid : PaneTabs::LeftPid;
        const int tsTab = right ? PaneTabs::RightTs : PaneTabs::LeftTs;
        auto* pid = f.Tab<CPidInfoView>(*pane, pidTab);
        auto* ts = f.Tab<CTsInfoTab>(*pane, tsTab);
        ASSERT_NE(pid, nullptr);
        ASSERT_NE(ts, nullptr);
        // The cast to the interface matters, as a base class can sit at another address inside the
        // object; comparing through the same interface type proves that the pane and the tab
        // widget hold the same view.
        EXPECT_EQ(pane->View(pidTab), static_cast<IQuillonviewViewCtrl*>(pid));
        EXPECT_EQ(pane->View(tsTab), static_cast<IQuillonviewViewCtrl*>(ts));
        // The two trailing spaces belong to the tab's text.
        EXPECT_EQ(pane->tabText(pidTab), QStringLiteral("PID  "));
        EXPECT_EQ(pane->tabText(tsTab), QStringLiteral("TS  "));
        EXPECT_TRUE(pane->isTabVisible(pidTab));
        EXPECT_TRUE(pane->isTabVisible(tsTab));
        // The frame's background reached the trees through the panes.
        EXPECT_EQ(pid->TreeCtrl().BackgroundColour(), CQuillonviewDoc::kBackgroundNormal);
        EXPECT_EQ(ts->TreeCtrl().BackgroundColour(), CQuillonviewDoc::kBackgroundNormal);
    }
    // The left pane starts on its PID tab, which knows it is the active one: a refresh shows at
    // once.
    EXPECT_EQ(f.frame->LeftPane().currentIndex(), int(PaneTabs::LeftPid));
    CGenTreeView* leftPid = f.Tab<CPidInfoView>(f.frame->LeftPane(), PaneTabs::LeftPid);
    EXPECT_EQ(Text(Root(leftPid)), "PID Info");
    // With no snapshot yet, the tree holds one placeholder line instead of being empty.
    EXPECT_EQ(ChildTexts(Root(leftPid)), std::vector<std::string>{"No PIDs found"});
    FillStores(f.doc);
    // Refresh calls the views directly, so the active tab can be checked on the next line without
    // processing events.
    f.doc.Refresh(CQuillonviewDoc::kHintSnapshotDone);
    EXPECT_EQ(Text(Root(leftPid)), "PID Info  (3)");
    EXPECT_TRUE(Root(leftPid)->isExpanded());
    // The right pane's PID tab is not in front, so the same refresh leaves it with a pending
    // update instead of a redraw.
    EXPECT_TRUE(f.Tab<CPidInfoView>(f.frame->RightPane(), PaneTabs::RightPid)->IsUpdatePending());
}

TEST(InfoTreeTabs, ResetAndRefreshShowPlaceholdersThenTheStream)
{
    Frame f;
    CQuillonviewView& left = f.frame->LeftPane();
    CQuillonviewView& right = f.frame->RightPane();
    // The tabs are chosen before the reset so that the left transport-stream view and the right
    // PID view are active and draw at once, while the left PID view stays hidden. The test follows
    // all three through the same calls.
    left.setCurrentIndex(PaneTabs::LeftTs);
    right.setCurrentIndex(PaneTabs::RightPid);
    auto* ts = f.Tab<CTsInfoTab>(left, PaneTabs::LeftTs);
    auto* pid = f.Tab<CPidInfoView>(right, PaneTabs::RightPid);
    auto* hiddenPid = f.Tab<CPidInfoView>(left, PaneTabs::LeftPid);

    // The reset reaches the active views immediately and puts placeholders in place of stream
    // data.
    f.doc.ResetAnalysis();
    QTreeWidgetItem* stream = Root(ts);
    EXPECT_EQ(Text(stream), "Transport Stream");
    QTreeWidgetItem* services = ChildStarting(stream, "Services");
    ASSERT_NE(services, nullptr);
    EXPECT_FALSE(services->isExpanded());
    EXPECT_EQ(ChildTexts(Open(services)), std::vector<std::string>{"No services found"});
    EXPECT_EQ(ChildTexts(Open(ChildStarting(stream, "Tables"))), std::vector<std::string>{"No tables found"});

    FillStores(f.doc);
    f.doc.Refresh(CQuillonviewDoc::kHintSnapshotDone);
    // The 7 is the transport stream ID that FillStores wrote.
    EXPECT_EQ(Text(Root(ts)), "Transport Stream  7");
    // The services heading of the stream replaced the placeholder line, collapsed as it comes.
    services = ChildStarting(Root(ts), "Services");
    // Looked up anew, because the pointer taken before the refresh belonged to the placeholder
    // line.
    ASSERT_NE(services, nullptr);
    EXPECT_EQ(Text(services), "Services  (1)");
    EXPECT_FALSE(services->isExpanded());
    Open(services);
    QTreeWidgetItem* channel = Open(ChildStarting(services, "Channel"));
    ASSERT_NE(channel, nullptr) << ::testing::PrintToString(ChildTexts(Root(ts))) << ::testing::PrintToString(ChildTexts(services));
    EXPECT_NE(ChildStarting(channel, "Program:  3"), nullptr);
    // The stored 0x100 and 0x101 appear as 256 and 257, since the document starts with decimal
    // identifiers.
    EXPECT_NE(ChildStarting(channel, "PMT PID:  256"), nullptr);
    EXPECT_NE(ChildStarting(channel, "PCR PID:  257"), nullptr);
    EXPECT_NE(ChildStarting(channel, "Provider:  Maker"), nullptr);

    QTreeWidgetItem* pids = Root(pid);
    EXPECT_EQ(Text(pids), "PID Info  (3)");
    // Fatal on failure, as child(1) is read next.
    ASSERT_EQ(pids->childCount(), 3);
    // The lines stand in PID order 0, 256, 257, so the second is 256. The two spaces in the prefix
    // end the number, so a line for PID 2560 would not match.
    EXPECT_EQ(Text(pids->child(1)).rfind("256  ", 0), 0u) << Text(pids->child(1));
    // The refresh cleared what the views have shown.
    {
        // The lock covers just the reading of the flags and is dropped before the tab switch below
        // makes a view redraw.
        std::lock_guard lock(f.doc.m_hMutex);
        EXPECT_FALSE(f.doc.m_pidDatabase[0x100].changed);
        EXPECT_FALSE(f.doc.m_tsInfoDatabase.changed);
    }

    // The hidden PID tab kept its placeholder and redraws in full once shown.
    EXPECT_TRUE(hiddenPid->IsUpdatePending());
    // Still the heading from the reset, without a count: a pending update changes nothing on
    // screen.
    EXPECT_EQ(Text(Root(hiddenPid)), "PID Info");
    // Bringing the tab forward is enough to draw the missed update; no second Refresh is called.
    left.setCurrentIndex(PaneTabs::LeftPid);
    EXPECT_FALSE(hiddenPid->IsUpdatePending());
    EXPECT_EQ(Text(Root(hiddenPid)), "PID Info  (3)");
    EXPECT_EQ(Root(hiddenPid)->childCount(), 3);

    // A new input: placeholders again, on the hidden transport-stream tab once it is shown.
    f.doc.ResetAnalysis();
    // The right PID tab is in front and shows its placeholder at once. The left pane is now on its
    // PID tab, so the transport-stream view is the hidden one and keeps the old "7" until it is
    // shown.
    EXPECT_EQ(ChildTexts(Root(pid)), std::vector<std::string>{"No PIDs found"});
    EXPECT_TRUE(ts->Logic().IsUpdatePending());
    EXPECT_EQ(Text(Root(ts)), "Transport Stream  7");
    left.setCurrentIndex(PaneTabs::LeftTs);
    EXPECT_EQ(Text(Root(ts)), "Transport Stream");
    // The placeholder heading ends in a single space and has no count, unlike "Services  (1)" of a
    // filled stream.
    EXPECT_EQ(Text(ChildStarting(Root(ts), "Services")), "Services ");
}

TEST(InfoTreeTabs, RefreshHoldsTheDocumentMutexWhileTheViewsRead)
{
    Frame f;
    struct Probe : IDocumentView {
        CQuillonviewDoc* doc = nullptr;
        int heldElsewhere = 0;
        int updates = 0;
        void OnDocumentUpdate(uint32_t) override
        {
            ++updates;
            // Another thread cannot take the mutex now: the refresh holds it.
            std::thread other([this] {
                // The attempt has to come from another thread: trying a standard mutex that the
                // calling thread already owns is undefined, and a recursive one would let the
                // owner in.
                if (doc->m_hMutex.try_lock())
                    doc->m_hMutex.unlock();
                else
                    ++heldElsewhere;
            });
            // Joining inside the update makes the attempt fall within the refresh, and it lets the
            // plain int counter be read later without a data race.
            other.join();
        }
    } probe;
    probe.doc = &f.doc;
    f.doc.AddDocumentView(&probe);
    f.doc.Refresh(CQuillonviewDoc::kHintSnapshotDone);
    // The probe is a local declared after the frame and is destroyed before it, so it must be
    // unregistered or the document would keep a dangling pointer.
    f.doc.RemoveDocumentView(&probe);
    // One refresh gives one update, so the single failed attempt counted below covers the whole of
    // it.
    EXPECT_EQ(probe.updates, 1);
    EXPECT_EQ(probe.heldElsewhere, 1);
}

TEST(InfoTreeTabs, ThePidViewSaysWhenTheAdapterIsLostOrTakenAndLeavesTheDocumentTree)
{
    CQuillonviewDoc doc{CQuillonviewDoc::Context{}};
    PidInfoViewLogic::AdapterStatus adapter;
    CPidInfoView::Hooks hooks;
    // The hook reads the local variable through a reference, so each change to it below takes
    // effect at the next refresh. The variable is declared before the view and outlives it.
    hooks.adapterStatus = [&] { return adapter; };
    CPidInfoView view(doc, hooks);
    // There is no frame or pane in this test, so the view is initialised and activated by hand.
    // Left inactive, it would only note a pending update at each refresh and the tree would not
    // change.
    view.OnInitialUpdate(1.0f);
    view.SetActive(true);
    FillStores(doc);
    doc.Refresh(CQuillonviewDoc::kHintSnapshotDone);
    EXPECT_EQ(Text(Root(&view)), "PID Info  (3)");

    // Both texts are supplied together and the state selects between them: 2 shows the first, 4
    // the second, and 1 brings the PID tree back.
    adapter = {2, u"ZQA-2145 port 1 - USB disconnected", u"ZQA-2145 port 1 -  already in use by another application"};
    doc.Refresh(CQuillonviewDoc::kHintSnapshotDone);
    // The count goes from the heading as well, because the message line stands in place of the PID
    // lines.
    EXPECT_EQ(Text(Root(&view)), "PID Info");
    EXPECT_EQ(ChildTexts(Root(&view)), std::vector<std::string>{"ZQA-2145 port 1 - USB disconnected"});
    adapter.state = 4;
    doc.Refresh(CQuillonviewDoc::kHintSnapshotDone);
    EXPECT_EQ(ChildTexts(Root(&view)),
              std::vector<std::string>{"ZQA-2145 port 1 -  already in use by another application"});
    {
        std::lock_guard lock(doc.m_hMutex);
        // Three children are still in the document's own tree although the view shows one message
        // line, so the view draws the message from something other than that tree.
        EXPECT_EQ(doc.Trees().PidTree().GetRoot()->ChildCount(), 3u) << "the document's tree is left as it is";
    }
    // Open again: the document's tree comes back.
    adapter.state = 1;
    doc.Refresh(CQuillonviewDoc::kHintSnapshotDone);
    EXPECT_EQ(Text(Root(&view)), "PID Info  (3)");
    EXPECT_EQ(Root(&view)->childCount(), 3);
}

TEST(InfoTreeTabs, TheDepiInputsNameHeadsThePidTreeAndItsErrorStandsForTheMissingPids)
{
    Frame f;
    // Posts one status record and waits until the frame has handled it. The error text must be
    // empty exactly when the input could start: with failed true the wait needs a non-empty text
    // (false != true), with failed false an empty one (true != false). A fatal failure in here
    // leaves the lambda, not the test.
    auto post = [&](const char16_t* name, bool failed) {
        // The record travels as an integer in the message and is not deleted here; posting hands
        // it over to the frame.
        auto* depi = new DepiStatusMsg;
        depi->mode = 1;
        depi->text = name;
        depi->textCopy = name;
        depi->openFailed = failed;
        ASSERT_TRUE(f.frame->PostMessage(WM_APP_DEPI_INFO, 0, int64_t(reinterpret_cast<uintptr_t>(depi))));
        // Handled: the name is taken and the error text says whether the input could start.
        ASSERT_TRUE(GuiTest::ProcessEventsUntil(
            [&] { return f.doc.m_inputName == name && f.doc.m_inputErrorText.empty() != failed; }));
    };
    CGenTreeView* pid = f.Tab<CPidInfoView>(f.frame->LeftPane(), PaneTabs::LeftPid);
    post(u"DEPI Session 3 MPT", true);
    f.doc.Refresh(CQuillonviewDoc::kHintSnapshotDone);
    EXPECT_EQ(Text(Root(pid)), "DEPI Session 3 MPT - PID Info");
    // The error replaces the "No PIDs found" placeholder as the single line below the heading.
    EXPECT_EQ(ChildTexts(Root(pid)),
              std::vector<std::string>{
                  "Failed to run DEPI mode, DEPI mode requires Quillonview to be run in Administrator mode."});
    // The name is the same as in the first post, so it is the emptied error text that tells the
    // wait this second record has been handled.
    post(u"DEPI Session 3 MPT", false);
    FillStores(f.doc);
    f.doc.Refresh(CQuillonviewDoc::kHintSnapshotDone);
    EXPECT_EQ(Text(Root(pid)), "DEPI Session 3 MPT - PID Info  (3)");

    // Another input has no name until it reports one.
    const std::filesystem::path file = std::filesystem::temp_directory_path() / ("qv-info-trees-title-" + std::to_string(::getpid()) + ".ts");
    {
        // The inner block closes the stream, which writes the buffered bytes to disk before the
        // program opens the file.
        std::ofstream out(file, std::ios::binary);
        // A single 188-byte transport packet: the sync byte 0x47 and then all ones, which makes
        // its PID 0x1FFF, a null packet. The file is valid to open but brings no service of its
        // own.
        std::string packet(188, '\xFF');
        packet[0] = 0x47;
        out << packet;
    }
    f.frame->OpenFile(WideText::FromUtf8(file.string()));
    // The old name must be gone as soon as OpenFile returns; no events are processed in between.
    EXPECT_TRUE(f.doc.m_inputName.empty());
    FillStores(f.doc);
    f.doc.Refresh(CQuillonviewDoc::kHintSnapshotDone);
    EXPECT_EQ(Text(Root(pid)), "PID Info  (3)");
    // The checks above are non-fatal, so the temporary file is removed even when one of them
    // fails.
    std::filesystem::remove(file);
}

TEST(InfoTreeTabs, ChoosingATeletextLineShowsItAndItsMenuBringsTheTeletextTabForward)
{
    Frame f;
    {
        std::lock_guard lock(f.doc.m_hMutex);
        // 0x45 is 69 and 0x100 is 256, the numbers that begin the two tree lines looked up later.
        for (int number : {0x45, 0x100}) {
            Pid& pid = f.doc.m_pidDatabase[size_t(number)];
            pid.present = true;
            pid.kind = Pid::kKindElementaryStream;
            // Stream type 6 just means private data in PES packets, so it does not say teletext by
            // itself; the private data kind on the next line does. The other PID is a video
            // stream, there as a line without teletext.
            pid.streamType = number == 0x45 ? 6 : 0x1B;
            pid.privateDataKind = number == 0x45 ? Pid::kPrivateTeletext : 0;
        }
        // The teletext window keeps a PID only while its decoder has pages.
        Teletext::ZQTeletext& decoder = f.doc.m_teletextDecoders.GetDecoder(0x45);
        // Indexing the map creates the page. The key carries the page number in its upper 16 bits,
        // which the check on the chosen page uses below.
        Teletext::TtPage& page = decoder.pages[Teletext::TtPage::MakeKey(0x100, 0)];
        page.page = 0x100;
    }
    CQuillonviewView& right = f.frame->RightPane();
    // The PID tab has to be in front before the refresh, or the lines looked up next would not be
    // drawn yet.
    right.setCurrentIndex(PaneTabs::RightPid);
    auto* view = f.Tab<CPidInfoView>(right, PaneTabs::RightPid);
    ASSERT_NE(view, nullptr);
    f.doc.Refresh(CQuillonviewDoc::kHintSnapshotDone);
    QTreeWidgetItem* teletext = ChildStarting(Root(view), "69  ");
    QTreeWidgetItem* video = ChildStarting(Root(view), "256  ");
    ASSERT_NE(teletext, nullptr) << ::testing::PrintToString(ChildTexts(Root(view)));
    ASSERT_NE(video, nullptr);

    // The operator moves to the teletext line: the teletext window takes its PID.
    view->TreeCtrl().setCurrentItem(video);
    // Selecting the video line first makes this a real change of the current item; Qt sends no
    // signal when the item is already current.
    view->TreeCtrl().setCurrentItem(teletext);
    ASSERT_TRUE(GuiTest::ProcessEventsUntil([&] { return f.doc.m_teletextPid == 0x45; }));
    // Shifting the key right by 16 bits leaves the page number, so 0x100 is the page stored in the
    // decoder above.
    EXPECT_EQ(f.doc.m_teletextPageKey >> 16, 0x100) << "its first page";
    // Away and back by the menu.
    f.doc.m_teletextPid = 0xFFFF;

    // The line menu: only on the teletext line; "Show page" brings the teletext tab forward.
    EXPECT_FALSE(view->TeletextLines().PrepareMenu(video));
    // The teletext tab must be available but not in front; otherwise the later check of the
    // current index would prove nothing about the command.
    ASSERT_TRUE(right.isTabVisible(PaneTabs::RightTeletext));
    EXPECT_NE(right.currentIndex(), int(PaneTabs::RightTeletext));
    // The command itself takes no line, so the menu is prepared for the teletext line first. The
    // PID was set to 0xFFFF before, so finding 0x45 again afterwards shows that the command put it
    // back.
    ASSERT_TRUE(view->TeletextLines().PrepareMenu(teletext));
    EXPECT_TRUE(view->OnCommand(TeletextLineCommands::kShowPage));
    EXPECT_EQ(right.currentIndex(), int(PaneTabs::RightTeletext));
    EXPECT_EQ(f.doc.m_teletextPid, 0x45);
    // An ID that is not the view's own is refused with false.
    EXPECT_FALSE(view->OnCommand(TeletextLineCommands::kShowPage + 1));
}

// ---- the program on peer captures ---------------------------------------------------------------

namespace {

// One test case: the capture's file name without extension, its report, and which of the two
// report readers to use.
struct PeerCapture {
    const char* name;
    const char* report;  // an analysis report, or the EPG report of test-184
    bool epg;
};

class ProgramTrees : public ::testing::TestWithParam<PeerCapture> {};

}  // namespace

TEST_P(ProgramTrees, OpeningACaptureShowsTheServicesAndPidsOfTheReference)
{
    const PeerCapture capture = GetParam();
    const std::string peer = std::string(QV_SHARED_TESTDATA) + "/peer";
    const std::string input = peer + "/input/" + capture.name + ".ts";
    // Captures live outside the source tree, so a missing one skips the case instead of failing
    // it.
    if (!std::filesystem::exists(input))
        GTEST_SKIP() << "shared test data not found at " << input;
    const std::string reportPath = peer + "/reference/" + capture.name + "/" + capture.report;
    InfoTreeTest::PeerReference reference;
    // The EPG report yields just IDs and names. The provider stays empty, the PMT and PCR PIDs
    // stay -1 and the PID list stays empty, and the checks below pass over such unknown values.
    if (capture.epg) {
        for (const auto& [id, name] : InfoTreeTest::ReadPeerEpgServices(reportPath))
            reference.services.push_back({id, name, {}, -1, -1});
    } else {
        reference = InfoTreeTest::ReadPeerReport(reportPath);
    }
    // An empty list would let the loops below succeed without comparing a single service.
    ASSERT_FALSE(reference.services.empty());

    // The program's own folders in a scratch place.
    const ScratchProgramFolders scratch("qv-program-trees");
    {
        // The inner block destroys the program before the scratch folders declared outside it go
        // away.
        CQuillonviewApp app;
        ASSERT_TRUE(app.InitInstance({WideText::FromUtf8(input)}));
        CMainFrame& frame = *app.m_mainFrame;
        // Snapshots more often than the operator's default two seconds, so the test is short.
        frame.Timers().SetTimer(CMainFrame::kTimerSnapshot, 250);
        // Both views are brought to the front because a hidden tab only notes its updates, and the
        // wait below would then run out.
        frame.LeftPane().setCurrentIndex(PaneTabs::LeftTs);
        frame.RightPane().setCurrentIndex(PaneTabs::RightPid);
        auto* ts = dynamic_cast<CTsInfoTab*>(frame.LeftPane().widget(PaneTabs::LeftTs));
        auto* pid = dynamic_cast<CPidInfoView*>(frame.RightPane().widget(PaneTabs::RightPid));
        ASSERT_NE(ts, nullptr);
        ASSERT_NE(pid, nullptr);

        // Finds the line afresh on each call, since a refresh between two polls may replace items.
        // The two spaces after the label close it off: "Program:  3" does not match a line for
        // program 31.
        auto serviceLine = [&](const InfoTreeTest::PeerReference::ServiceFacts& facts) -> QTreeWidgetItem* {
            QTreeWidgetItem* services = Open(ChildStarting(Root(ts), "Services"));
            // A service without a name is named by its program number.
            const std::string label = facts.name.empty() ? "Program:  " + std::to_string(facts.id) : facts.name;
            return Open(ChildStarting(services, label + "  "));
        };
        // Polled while the program runs. It waits for the PCR line too, where the reference has
        // one, so that the detailed checks do not start on a service whose line is there but not
        // yet filled.
        auto allShown = [&] {
            for (const auto& facts : reference.services) {
                QTreeWidgetItem* line = serviceLine(facts);
                if (line == nullptr || (facts.pcrPid >= 0 && ChildStarting(line, "PCR PID:") == nullptr))
                    return false;
            }
            for (int p : reference.pids) {
                if (ChildStarting(Root(pid), std::to_string(p) + "  ") == nullptr)
                    return false;
            }
            // The heading counts its lines once it is redrawn with them.
            return Text(Root(pid)) == "PID Info  (" + std::to_string(Root(pid)->childCount()) + ")";
        };
        // Non-fatal on purpose of the flow: after a timeout the detailed checks are skipped, but
        // the frame is still closed and the program still shut down.
        const bool shown = GuiTest::ProcessEventsUntil(allShown, 30s);
        EXPECT_TRUE(shown) << "services shown: " << ::testing::PrintToString(ChildTexts(ChildStarting(Root(ts), "Services")))
                           << "\nPIDs shown: " << ::testing::PrintToString(ChildTexts(Root(pid)));
        if (shown) {
            for (const auto& facts : reference.services) {
                SCOPED_TRACE("service " + std::to_string(facts.id));
                QTreeWidgetItem* line = serviceLine(facts);
                EXPECT_NE(ChildStarting(line, "Program:  " + std::to_string(facts.id)), nullptr);
                if (!facts.provider.empty()) {
                    EXPECT_EQ(Text(ChildStarting(line, "Provider:")), "Provider:  " + facts.provider);
                }
                if (facts.pmtPid >= 0) {
                    // Compared as a whole line, whereas the PCR line below is compared by its
                    // beginning, which allows more text after the number.
                    EXPECT_EQ(Text(ChildStarting(line, "PMT PID:")), "PMT PID:  " + std::to_string(facts.pmtPid));
                }
                if (facts.pcrPid >= 0) {
                    EXPECT_EQ(Text(ChildStarting(line, "PCR PID:")).rfind("PCR PID:  " + std::to_string(facts.pcrPid), 0),
                              0u);
                }
            }
            // Every PID of the reference has its line with its measurements, and the heading
            // counts the lines.
            QTreeWidgetItem* pids = Root(pid);
            // The expected count is the tree's own number of lines, not the length of the
            // reference list, so the program may show PIDs that the report does not name.
            EXPECT_EQ(Text(pids), "PID Info  (" + std::to_string(pids->childCount()) + ")");
            for (int p : reference.pids) {
                QTreeWidgetItem* line = Open(ChildStarting(pids, std::to_string(p) + "  "));
                ASSERT_NE(line, nullptr) << p;
                EXPECT_NE(ChildStarting(line, "Bitrate:"), nullptr) << p;
                // The file plays in a loop, so its wrap may count continuity errors.
                EXPECT_NE(ChildStarting(line, "CC Errors:"), nullptr) << p;
            }
        }
        // The tables tree: the PAT's table line shows its summary until it is expanded, then its
        // full decoding.
        if (shown && !capture.epg) {
            QTreeWidgetItem* pat = Open(ChildStarting(Open(ChildStarting(Root(ts), "Tables")), "PAT"));
            QTreeWidgetItem* table = ChildStarting(pat, "Transport stream ID:");
            ASSERT_NE(table, nullptr) << ::testing::PrintToString(ChildTexts(pat));
            // Nothing has opened this line yet, and HasDescendant opens nothing either, so finding
            // the field here would mean the full decoding was there too early.
            EXPECT_FALSE(HasDescendant(table, "Section length"));
            Open(table);
            // The decoding may arrive through the event loop after the line is opened, so it is
            // waited for and not read at once.
            EXPECT_TRUE(GuiTest::ProcessEventsUntil([&] { return HasDescendant(table, "Section length"); }, 10s))
                << ::testing::PrintToString(ChildTexts(table));
        }
        frame.close();
        app.ExitInstance();
    }
}

// A line at any depth below the item whose text holds `text`, opening every line on the way.
QTreeWidgetItem* FindOpening(QTreeWidgetItem* item, const std::string& text, int depth = 8)
{
    // A null item or a used-up depth ends the search with null. The child count is read again on
    // every turn because opening lines can add children.
    for (int i = 0; item != nullptr && depth > 0 && i < item->childCount(); ++i) {
        QTreeWidgetItem* child = item->child(i);
        if (Text(child).find(text) != std::string::npos)
            return child;
        // A line is opened just after its own text failed to match, so the line returned has not
        // been opened by this search. Lines passed on the way stay open, and children that arrive
        // later are found when the search is repeated.
        Open(child);
        if (QTreeWidgetItem* found = FindOpening(child, text, depth - 1))
            return found;
    }
    return nullptr;
}

TEST(ProgramTrees, SwitchingFromDvbToAtscDecodesTheTablesWithTheAtscTemplates)
{
    const std::string input = std::string(QV_SHARED_TESTDATA) + "/peer/input/test-052.ts";
    if (!std::filesystem::exists(input))
        GTEST_SKIP() << "shared test data not found at " << input;
    // The program's own folders in a scratch place.
    const ScratchProgramFolders scratch("qv-program-atsc");
    {
        CQuillonviewApp app;
        ASSERT_TRUE(app.InitInstance({WideText::FromUtf8(input)}));
        CMainFrame& frame = *app.m_mainFrame;
        // The checks run in a lambda called on the spot: a failed ASSERT returns from the lambda
        // alone, and the frame is still closed and the program ended below.
        [&] {
            frame.Timers().SetTimer(CMainFrame::kTimerSnapshot, 250);
            frame.LeftPane().setCurrentIndex(PaneTabs::LeftTs);
            frame.RightPane().setCurrentIndex(PaneTabs::RightPid);
            auto* ts = dynamic_cast<CTsInfoTab*>(frame.LeftPane().widget(PaneTabs::LeftTs));
            auto* pid = dynamic_cast<CPidInfoView*>(frame.RightPane().widget(PaneTabs::RightPid));
            ASSERT_NE(ts, nullptr);
            ASSERT_NE(pid, nullptr);
            auto tables = [&] { return Open(ChildStarting(Root(ts), "Tables")); };
            auto rrtPid = [&] { return Text(ChildStarting(Root(pid), "8187  ")); };
            // The capture carries one table, the rating region table on PID 8187, which the DVB
            // rules do not know.
            ASSERT_TRUE(GuiTest::ProcessEventsUntil([&] { return rrtPid() != "<none>"; }, 30s))
                << ::testing::PrintToString(ChildTexts(Root(pid)));
            // 8187 is 0x1FFB, the PID that ATSC reserves for its tables. Under the DVB rules it
            // has no name, and no table is decoded from it.
            EXPECT_EQ(rrtPid(), "8187  Unknown  (0 bps / 0.00%)");
            EXPECT_EQ(ChildTexts(tables()), std::vector<std::string>{"No tables found"});

            EXPECT_TRUE(frame.OnRibbonCommand(RibbonIds::kStandardAtsc));
            // The panes show their tabs again for the new standard; the operator goes back to "TS".
            frame.LeftPane().setCurrentIndex(PaneTabs::LeftTs);
            frame.RightPane().setCurrentIndex(PaneTabs::RightPid);
            // Filled by the assignment inside the wait's condition, so the line found by the last
            // poll is at hand afterwards.
            QTreeWidgetItem* rrt = nullptr;
            ASSERT_TRUE(GuiTest::ProcessEventsUntil(
                [&] { return (rrt = ChildStarting(Open(ChildStarting(tables(), "ATSC Tables")), "RRT")) != nullptr; },
                30s))
                << ::testing::PrintToString(ChildTexts(tables()));
            // Just the beginning is compared, as the line goes on with a bit rate that changes
            // while the file plays.
            EXPECT_TRUE(GuiTest::ProcessEventsUntil([&] { return rrtPid().rfind("8187  Rating Region Table", 0) == 0; },
                                                    10s))
                << rrtPid();
            // The table's line names the region, and its decoding carries the region's name as the
            // reference report has it.
            QTreeWidgetItem* region = Open(ChildStarting(Open(rrt), "Rating region:"));
            ASSERT_NE(region, nullptr) << ::testing::PrintToString(ChildTexts(rrt));
            // The line spells the region with "and" while the text searched for below has "+". The
            // two cannot be confused, so a match there comes from the table's decoding.
            EXPECT_EQ(Text(region), "Rating region:  1  (U.S. (50 states and possessions))");
            EXPECT_TRUE(GuiTest::ProcessEventsUntil(
                [&] { return FindOpening(region, "U.S. (50 states + possessions)") != nullptr; }, 10s))
                << ::testing::PrintToString(ChildTexts(region));
        }();
        frame.close();
        app.ExitInstance();
    }
}

// The flag at the end selects the EPG reader for test-184; the other two captures use the analysis
// report reader.
INSTANTIATE_TEST_SUITE_P(PeerCaptures, ProgramTrees,
                         ::testing::Values(PeerCapture{"test-026", "test-026.decsa.analyze.txt", false},
                                           PeerCapture{"test-012", "test-012.tsanalyze.full.txt", false},
                                           PeerCapture{"test-184", "test-184.1.txt", true}),
                         [](const ::testing::TestParamInfo<PeerCapture>& info) {
                             std::string name = info.param.name;
                             // GoogleTest accepts no hyphen in a test name, so "test-026" becomes
                             // "test026".
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

}  // namespace
// The DAB tabs of both panes: the services view in the left pane's "DAB" tab and a FIC view in each
// pane's "FIC" tab show the trees of a snapshot of the shared ensemble, and draw them.
TEST(InfoTreeTabs, TheDabTabsShowTheSnapshotTreesAndDrawThem)
{
    const std::string fibs = std::string(QV_SHARED_TESTDATA) + "/dab/t3_ensemble_fic_fibs.bin";
    std::ifstream in(fibs, std::ios::binary);
    if (!in)
        GTEST_SKIP() << "no DAB recording at " << fibs;
    // Reads the whole recording; the empty braces stand for the end-of-stream iterator.
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    // The definitions are loaded before the first block is processed.
    Dab::FicDefinition::Instance().Load();
    Dab::Analyzer analyzer;
    // The recording is a row of 32-byte blocks, each with 30 bytes of data and a 2-byte checksum
    // that is not passed on. The condition leaves out an incomplete block at the end: 70 bytes
    // would give the blocks at 0 and 32.
    for (std::size_t at = 0; at + 32 <= bytes.size(); at += 32)
        analyzer.ProcessFicBlock(&bytes[at], 30);
    Dab::FicSnapshot snapshot = analyzer.Snapshot();
    Dab::Ensemble ensemble;
    ensemble.Build(snapshot);
    // Allocated with new because the posted message takes it over; the live-record count below
    // checks that it gets freed.
    auto* trees = new Dab::DabTreesMsg;
    trees->fic = std::make_unique<GenTree>(Dab::BuildFicTree(snapshot, ensemble));
    trees->ensemble = std::make_unique<GenTree>(Dab::BuildEnsembleTree(ensemble));

    CQvxOptions options;
    int32_t kind = 8;
    CQuillonviewDoc doc{CQuillonviewDoc::Context{}};
    CMainFrame frame(TestFrameAccess(options, kind, nullptr), doc, 1.0f);
    frame.StartUp();
    auto* services = dynamic_cast<CDabInfoView*>(frame.LeftPane().widget(PaneTabs::LeftDab));
    auto* leftFic = dynamic_cast<CDabInfoView*>(frame.LeftPane().widget(PaneTabs::LeftFic));
    auto* rightFic = dynamic_cast<CDabInfoView*>(frame.RightPane().widget(PaneTabs::RightFic));
    ASSERT_NE(services, nullptr);
    ASSERT_NE(leftFic, nullptr);
    ASSERT_NE(rightFic, nullptr);
    // The services view and one FIC view share the left pane, where a single tab can be in front.
    // Activating all three by hand lets each draw the message at once instead of keeping it
    // pending.
    for (CDabInfoView* view : {services, leftFic, rightFic})
        view->SetActive(true);
    // Taken after the record was created and before it is posted, so a lower count afterwards
    // means that handling the message freed it.
    const int64_t live = MessageRecord::LiveCount();
    ASSERT_TRUE(frame.PostMessage(WM_APP_DAB_RESULT_1, 0, reinterpret_cast<int64_t>(trees)));
    // One message feeds the three views, so the test waits for the services tree and then checks
    // the FIC trees as well.
    ASSERT_TRUE(GuiTest::ProcessEventsUntil([&] { return services->TreeCtrl().topLevelItemCount() == 1; },
                                            std::chrono::milliseconds(5000)));
    EXPECT_LT(MessageRecord::LiveCount(), live) << "the trees' record was freed";
    EXPECT_EQ(Text(Root(services)), "DAB+ Ensemble  T3 Test Ensemble  ");
    // Compared as a complete list, so a missing, extra or reordered service fails.
    EXPECT_EQ(ChildTexts(Open(ChildStarting(Root(services), "Program Services"))),
              (std::vector<std::string>{"Alpha DAB+    (Pop music)", "Beta DAB+ LC    (News)", "Gamma DAB MP2    (Information)"}));
    for (CDabInfoView* fic : {leftFic, rightFic}) {
        EXPECT_EQ(Text(Root(fic)), "Fast Information Channel  T3 Test Ensemble  ");
        EXPECT_NE(ChildStarting(Root(fic), "Multiplex Configuration Information"), nullptr);
    }

    // Drawn: the background and the green of the names.
    services->resize(420, 300);
    const QImage image = services->grab().toImage();
    int green = 0, background = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            // An exact colour match leaves out the blended pixels at the edges of the letters,
            // which is why the limit for green is as low as 50.
            green += (qRed(p) == 0x20 && qGreen(p) == 0x90 && qBlue(p) == 0x30) ? 1 : 0;
            background += (qRed(p) == 0xFB && qGreen(p) == 0xFF && qBlue(p) == 0xEB) ? 1 : 0;
        }
    EXPECT_GT(green, 50);
    // More than half of the picture must be plain background: at 420 by 300 pixels that is over
    // 63000 of 126000.
    EXPECT_GT(background, image.width() * image.height() / 2);
}

}  // namespace InfoTreeTabsTestLocal
