// The PID views and the ribbon categories inside the main window: where they are hosted, and what
// their commands do to the window, the options and the input.
#include "Quillonview/app/DecodingCategory.h"
#include "Quillonview/app/HomeCategory.h"
#include "Quillonview/app/QuillonviewDoc.h"
#include "Quillonview/app/RibbonPanelRecords.h"
#include "Quillonview/app/T2MiControlPanel.h"
#include "Quillonview/app/views/InfoTreeTabs.h"
#include "Quillonview/app/views/MainFrame.h"
#include "Quillonview/app/views/MessageBar.h"
#include "Quillonview/app/views/PidGridCtrl.h"
#include "Quillonview/app/views/PidInfoView.h"
#include "Quillonview/app/views/RibbonWidget.h"
#include "Quillonview/app/views/QuillonviewView.h"
#include "Quillonview/app/views/TraceBar.h"
#include "Quillonview/foundation/IMessageTarget.h"
#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/ControlThread.h"
#include "Quillonview/tsanalysis/Crc32Mpeg2.h"
#include "Quillonview/inputs/MessagePayloads.h"
#include "Quillonview/inputs/StreamAnalysis.h"
#include "platform/gui/GuiTestApp.h"
#include "LiveFrame.h"
#include "TestFrameAccess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <system_error>

#include <unistd.h>

namespace CategoriesInFrameTestLocal {

namespace {

using namespace RibbonIds;

// A control thread that accepts every request and names a log file when asked.
class AcceptingControl : public IMessageHandler {
public:
    bool Post(uint32_t, uint64_t, uint64_t) override { return true; }
    int32_t Send(uint32_t id, uint64_t wParam, uint64_t lParam) override
    {
        sent.push_back(id);
        if (id == WM_APP_TR101290_LOG_PATH)
            reinterpret_cast<Tr101290LogPathQuery*>(lParam)->path = logPath;
        if (id == WM_APP_T2MI_REQUEST)
            t2mi.push_back(*reinterpret_cast<const T2MiRequest*>(lParam));
        lastKind = id == WM_APP_SELECT_INPUT ? int32_t(wParam) : lastKind;
        return 0;
    }
    std::vector<uint32_t> sent;
    std::vector<T2MiRequest> t2mi;
    std::u16string logPath = u"/tmp/tr101290-test.log";
    int32_t lastKind = -1;
};

struct Frame {
    Frame()
    {
        access = TestFrameAccess(options, kind, &control);
        frame = std::make_unique<CMainFrame>(access, doc, 1.0f);
        frame->StartUp();
    }
    ~Frame() { frame->close(); }
    RibbonElement& E(uint32_t id) { return *frame->Ribbon().FindElementById(id, false); }

    CQvxOptions options;
    CQuillonviewDoc doc{CQuillonviewDoc::Context{}};
    CMainFrame::AppAccess access;
    AcceptingControl control;
    int32_t kind = 0;
    std::unique_ptr<CMainFrame> frame;
};

// Removes a fixture file when the process ends.
struct RemovedAtExit {
    std::filesystem::path m_Path;
    ~RemovedAtExit()
    {
        std::error_code ec;
        std::filesystem::remove(m_Path, ec);
    }
};

std::u16string ATsFile()
{
    const std::filesystem::path path = std::filesystem::temp_directory_path() / ("qv-categories-test-" + std::to_string(::getpid()) + ".ts");
    static const RemovedAtExit removed{path};
    std::ofstream out(path, std::ios::binary);
    std::string packet(188, '\xFF');
    packet[0] = 0x47;
    out << packet;
    const std::string s = path.string();
    return std::u16string(s.begin(), s.end());
}

TEST(CategoriesInFrame, TheCategoriesFollowHomeAndThePidViewsSitInTheirTabs)
{
    Frame f;
    std::vector<std::u16string> names;
    // The application menu's category has no name and no tab.
    for (const auto& c : f.frame->Ribbon().Categories())
        if (!c->Name().empty())
            names.push_back(c->Name());
    // Every broadcast reaches them in this order; the transport-stream decoding tab comes before
    // the OTT one.
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Home", u"Decoding", u"Decoding", u"TR 101 290", u"Recording",
                                                  u"View", u"Teletext"}));
    ASSERT_GE(f.frame->Ribbon().Categories().size(), 4u);
    EXPECT_EQ(f.frame->Ribbon().Categories()[2]->GroupMask(), 0x8000000u);
    EXPECT_EQ(f.frame->Ribbon().Categories()[3]->GroupMask(), 0x400u);
    // Nothing decodes: "Full screen" is disabled on both decoding tabs, whichever comes first.
    int fullScreenButtons = 0;
    for (const auto& c : f.frame->Ribbon().Categories())
        for (PanelBase* p : c->Panels())
            for (const auto& e : p->Elements())
                if (e->id == DecodingIds::kFullScreen) {
                    ++fullScreenButtons;
                    EXPECT_FALSE(e->enabled) << "on the tab at " << (&c - &f.frame->Ribbon().Categories()[0]);
                }
    EXPECT_EQ(fullScreenButtons, 2);
    // "Freeze" is in the application menu and in Home's "Settings" panel: both show it ticked.
    ASSERT_TRUE(f.frame->OnRibbonCommand(33054));
    int freezeButtons = 0;
    for (const auto& c : f.frame->Ribbon().Categories())
        for (PanelBase* p : c->Panels())
            for (const auto& e : p->Elements())
                if (e->id == 33054) {
                    ++freezeButtons;
                    EXPECT_TRUE(e->checked);
                }
    EXPECT_EQ(freezeButtons, 2);
    ASSERT_TRUE(f.frame->OnRibbonCommand(33054));
    // The Home slots: mode, TS standard, ATSC 3.0 standard, T2-MI, settings, media control (titled
    // for the transport-stream kind the program starts with), adapter.
    std::vector<std::u16string> panels;
    for (PanelBase* p : f.frame->Home()->Panels())
        panels.push_back(p->Caption());
    ASSERT_GE(panels.size(), 7u);
    EXPECT_EQ(std::vector<std::u16string>(panels.begin(), panels.begin() + 7),
              (std::vector<std::u16string>{u"Mode", u"TS Standard", u"ATSC 3.0 Standard", u"T2-MI", u"Settings",
                                           u"File Position", u"Input Adapter"}));

    EXPECT_EQ(f.frame->LeftPane().widget(PaneTabs::LeftGrid), &f.frame->PidGrid(0));
    EXPECT_EQ(f.frame->RightPane().widget(PaneTabs::RightGrid), &f.frame->PidGrid(1));
    EXPECT_NE(dynamic_cast<CPidInfoView*>(f.frame->LeftPane().widget(PaneTabs::LeftPid)), nullptr);
    EXPECT_NE(dynamic_cast<CPidInfoView*>(f.frame->RightPane().widget(PaneTabs::RightPid)), nullptr);
    EXPECT_EQ(f.frame->LeftPane().tabText(PaneTabs::LeftGrid), QStringLiteral("Grid  "));
}

// The elements of every command id, by category, over the whole ribbon.
std::map<uint32_t, std::vector<std::pair<const CategoryBase*, RibbonElement*>>> ElementsById(const RibbonBar& bar)
{
    std::map<uint32_t, std::vector<std::pair<const CategoryBase*, RibbonElement*>>> byId;
    for (const auto& c : bar.Categories())
        for (PanelBase* p : c->Panels())
            for (const auto& e : p->Elements())
                if (e->id != 0)
                    byId[e->id].emplace_back(c.get(), e.get());
    return byId;
}

// A command on two tabs has an element on each, and every one of them shows the command's state:
// with nothing decoding, "Full screen" and "Monitor" are disabled on both decoding tabs (both
// named "Decoding").
TEST(CategoriesInFrame, EveryElementOfACommandOnTwoTabsShowsItsState)
{
    Frame f;
    RibbonBar& bar = f.frame->Ribbon();
    std::map<uint32_t, std::vector<RibbonElement*>> shared;
    for (const auto& [id, elements] : ElementsById(bar)) {
        std::set<const CategoryBase*> categories;
        for (const auto& [category, element] : elements)
            categories.insert(category);
        if (categories.size() > 1)
            for (const auto& entry : elements)
                shared[id].push_back(entry.second);
    }
    ASSERT_EQ(shared.count(DecodingIds::kFullScreen), 1u);
    ASSERT_EQ(shared.count(DecodingIds::kMonitor), 1u);
    for (uint32_t id : {DecodingIds::kFullScreen, DecodingIds::kMonitor})
        for (const RibbonElement* e : shared[id]) {
            SCOPED_TRACE(id);
            EXPECT_FALSE(e->enabled) << "nothing is decoding, and there is one display at most";
        }

    // Whatever state an update gives a shared command, every element of it takes that state.
    for (const auto& [id, elements] : shared) {
        SCOPED_TRACE(id);
        for (const bool on : {false, true}) {
            RibbonCmdUI ui;
            ui.id = id;
            ui.Enable(on);
            ui.SetCheck(!on);
            bar.UpdateCmdUI(ui);
            for (const RibbonElement* e : elements) {
                EXPECT_EQ(e->enabled, ui.enabled);
                EXPECT_EQ(e->checked, ui.checked);
            }
        }
    }
}

TEST(CategoriesInFrame, ASnapshotReachesTheGridAndThePidTree)
{
    Frame f;
    {
        std::lock_guard lock(f.doc.m_hMutex);
        Pid& pat = f.doc.m_pidDatabase[0];
        pat.present = true;
        pat.kind = Pid::kKindTables;
        Pid& video = f.doc.m_pidDatabase[0x100];
        video.present = true;
        video.kind = Pid::kKindElementaryStream;
        video.streamType = 0x1B;
    }
    f.frame->LeftPane().setCurrentIndex(PaneTabs::LeftPid);
    f.doc.Refresh(CQuillonviewDoc::kHintSnapshotDone);
    // The grids are behind other tabs: they take the snapshot when they are brought forward.
    f.frame->show();
    f.frame->LeftPane().setCurrentIndex(PaneTabs::LeftGrid);
    f.frame->RightPane().setCurrentIndex(PaneTabs::RightGrid);
    EXPECT_EQ(f.frame->PidGrid(0).GridCtrl().Model().Entries().size(), 2u);
    ASSERT_NE(f.frame->PidGrid(1).GridCtrl().Model().Find(0x100), nullptr);
    EXPECT_EQ(f.frame->PidGrid(1).GridCtrl().Model().Find(0x100)->category, 2);
    f.frame->LeftPane().setCurrentIndex(PaneTabs::LeftPid);
    auto* pidTab = dynamic_cast<CPidInfoView*>(f.frame->LeftPane().widget(PaneTabs::LeftPid));
    ASSERT_NE(pidTab, nullptr);
    QTreeWidgetItem* top = pidTab->TreeCtrl().topLevelItem(0);
    ASSERT_NE(top, nullptr);
    int lines = 0;
    std::function<void(QTreeWidgetItem*)> count = [&](QTreeWidgetItem* item) {
        ++lines;
        for (int i = 0; i < item->childCount(); ++i)
            count(item->child(i));
    };
    count(top);
    EXPECT_GE(lines, 3) << "the root and one line per PID";
}

TEST(CategoriesInFrame, TheStandardBoxesSwitchTheInputKindAndReopenTheSource)
{
    Frame f;
    ASSERT_TRUE(f.frame->OpenFile(ATsFile()));
    ASSERT_EQ(f.control.lastKind, 0);
    EXPECT_TRUE(f.frame->OnRibbonCommand(RibbonIds::kStandardAtsc));
    EXPECT_EQ(f.kind, 1);
    EXPECT_EQ(f.control.lastKind, 1) << "the file is opened again as ATSC";
    EXPECT_TRUE(f.E(RibbonIds::kStandardAtsc).checked);
    EXPECT_FALSE(f.E(kStandardDvb).checked);
    EXPECT_TRUE(f.E(kModeTs).checked);
    // OTT and back: MPEG-TS returns to ATSC, the last TS standard.
    f.frame->OnRibbonCommand(kModeOtt);
    EXPECT_EQ(f.kind, 4);
    f.frame->OnRibbonCommand(kModeTs);
    EXPECT_EQ(f.kind, 1);
}

TEST(CategoriesInFrame, FreezeStopsTheUpdatesAndSaysSo)
{
    Frame f;
    f.frame->OnRibbonCommand(kFreeze);
    EXPECT_TRUE(f.frame->IsFrozen());
    EXPECT_TRUE(f.E(kFreeze).checked);
    EXPECT_EQ(f.frame->PidGrid(0).GridCtrl().BackgroundColour(), CQuillonviewDoc::kBackgroundFrozen);
    f.frame->OnRibbonCommand(kFreeze);
    EXPECT_FALSE(f.frame->IsFrozen());
    EXPECT_FALSE(f.E(kFreeze).checked);
}

TEST(CategoriesInFrame, TheViewCategoryShowsAndHidesTheBars)
{
    Frame f;
    f.frame->show();
    ASSERT_TRUE(GuiTest::ProcessEventsUntil([&] { return f.frame->TraceBar().isVisible(); }));
    EXPECT_TRUE(f.E(kShowTraceBar).checked);
    f.frame->OnRibbonCommand(kShowTraceBar);
    EXPECT_TRUE(f.frame->TraceBar().isHidden());
    EXPECT_FALSE(f.E(kShowTraceBar).checked);
    EXPECT_TRUE(f.E(kShowMessageBar).checked);
    f.frame->OnRibbonCommand(kShowMessageBar);
    EXPECT_TRUE(f.frame->MessageBar().isHidden());
    f.frame->OnRibbonCommand(kShowTraceBar);
    EXPECT_FALSE(f.frame->TraceBar().isHidden());
    // Hexadecimal PIDs reach the options and the grid's tooltips.
    f.frame->OnRibbonCommand(kPidHex);
    EXPECT_TRUE(f.options.pidsHex);
    EXPECT_TRUE(f.E(kPidHex).checked);
    EXPECT_FALSE(f.E(kPidDec).checked);
    EXPECT_TRUE(f.frame->PidGrid(0).GridCtrl().Model().HexPids());
}

TEST(CategoriesInFrame, LoggingSwitchesTheTimeLineOnAndOff)
{
    Frame f;
    ASSERT_TRUE(f.frame->OpenFile(ATsFile()));
    CEtr290Trace& trace = f.frame->TraceBar().TraceCtrl().Trace();
    EXPECT_FALSE(trace.IsTracing());
    EXPECT_EQ(trace.StatusText(), u"Tracing is disabled");
    EXPECT_TRUE(f.frame->OnRibbonCommand(kTraceStartStop));
    EXPECT_TRUE(trace.IsTracing());
    EXPECT_EQ(trace.LogPath(), u"/tmp/tr101290-test.log");
    EXPECT_EQ(f.frame->TraceBar().Tabs().currentIndex(), CTraceBar::kTraceTab);
    EXPECT_EQ(f.E(kTraceStartStop).text, u"Stop TR101290 logging");
    EXPECT_FALSE(f.E(kTraceSetDirectory).enabled);
    EXPECT_TRUE(f.frame->OnRibbonCommand(kTraceStartStop));
    EXPECT_FALSE(trace.IsTracing());
    EXPECT_EQ(f.E(kTraceStartStop).text, u"Start TR101290 logging");
}

TEST(CategoriesInFrame, RecordingLimitsGoToTheDeviceSettings)
{
    Frame f;
    f.E(kRecordMaxSize).text = u"512";
    f.frame->OnRibbonCommand(kRecordMaxSize);
    EXPECT_EQ(f.options.GetDeviceSettings().recording.maxSizeMb, 512);
    EXPECT_EQ(f.E(kRecordMaxSize).text, u"512 MB");
    f.E(kRecordMaxSize).text = u"2,048 MB";
    f.frame->OnRibbonCommand(kRecordMaxSize);
    EXPECT_EQ(f.options.GetDeviceSettings().recording.maxSizeMb, 512);
    EXPECT_EQ(f.E(kRecordMaxSize).text, u"512 MB");
    f.E(kRecordMode).selected = 1;   // "Max. Size"
    f.frame->OnRibbonCommand(kRecordMode);
    EXPECT_EQ(f.options.GetDeviceSettings().recording.mode, 2);
    EXPECT_TRUE(f.E(kRecordMaxSize).enabled);
    EXPECT_FALSE(f.E(kRecordMaxTime).enabled);
}

TEST(CategoriesInFrame, FoundT2MiPidsAppearInTheT2MiPanel)
{
    Frame f;
    auto* status = new T2MiStatus;
    status->present = true;
    status->pids = {{6000, 4}, {4096, 4}};
    ASSERT_TRUE(f.frame->PostMessage(WM_APP_T2MI_STATUS, 0, int64_t(reinterpret_cast<uintptr_t>(status))));
    ASSERT_TRUE(GuiTest::ProcessEventsUntil([&] { return f.frame->T2Mi().found; }));
    EXPECT_EQ(f.E(kT2MiPid).items, (std::vector<std::u16string>{u"4096", u"6000"}));
    EXPECT_NE(f.frame->Ribbon().FindElementById(kT2MiPid, true), nullptr) << "the panel is on screen";
    {
        std::lock_guard lock(f.doc.m_hMutex);
        f.doc.m_pidDatabase[0x100].present = true;
    }
    f.E(kT2MiDecode).checked = true;
    f.frame->OnRibbonCommand(kT2MiDecode);
    EXPECT_TRUE(f.options.t2miEnabled);
    EXPECT_TRUE(f.doc.m_t2miEnabled);
    // The input side is asked to extract the stream of the chosen PID (with its bandwidth code)
    // and PLP, and the analysis starts again with the PID tree named after the PLP.
    ASSERT_EQ(f.control.t2mi.size(), 1u);
    EXPECT_TRUE(f.control.t2mi[0].enable);
    EXPECT_EQ(f.control.t2mi[0].pid, 6000);
    EXPECT_EQ(f.control.t2mi[0].pidValue, 4);
    EXPECT_EQ(f.control.t2mi[0].plp, 0);
    {
        std::lock_guard lock(f.doc.m_hMutex);
        EXPECT_FALSE(f.doc.m_pidDatabase[0x100].present) << "the analysis starts again";
    }
    f.doc.Refresh(CQuillonviewDoc::kHintSnapshotDone);
    {
        std::lock_guard lock(f.doc.m_hMutex);
        EXPECT_EQ(f.doc.Trees().PidTree().GetRoot()->Item().m_column[0].m_text, u"T2-MI PLP 0 PID Info");
    }
    // Another PID of the list: a new request for it.
    ASSERT_EQ(f.frame->T2Mi().pid, 6000) << "the first PID found was chosen";
    f.E(kT2MiPid).selected = 0;
    f.frame->OnRibbonCommand(kT2MiPid);
    ASSERT_EQ(f.control.t2mi.size(), 2u);
    EXPECT_EQ(f.control.t2mi[1].pid, 4096);
    EXPECT_TRUE(f.control.t2mi[1].enable);
    // Off again: the request says so and the tree is the plain one.
    f.E(kT2MiDecode).checked = false;
    f.frame->OnRibbonCommand(kT2MiDecode);
    ASSERT_EQ(f.control.t2mi.size(), 3u);
    EXPECT_FALSE(f.control.t2mi[2].enable);
    EXPECT_FALSE(f.options.t2miEnabled);
    EXPECT_FALSE(f.doc.m_t2miEnabled);
    f.doc.Refresh(CQuillonviewDoc::kHintSnapshotDone);
    std::lock_guard lock(f.doc.m_hMutex);
    EXPECT_EQ(f.doc.Trees().PidTree().GetRoot()->Item().m_column[0].m_text, u"PID Info");
}

TEST(CategoriesInFrame, TheModeButtonsFollowTheAdaptersOfThisMachine)
{
    Frame f;
    // Files and the network interface: the transport-stream, OTT and ATSC 3.0 modes; no
    // receiver offers SMPTE 2110 or DAB.
    EXPECT_TRUE(f.E(kModeTs).enabled);
    EXPECT_TRUE(f.E(kModeAtsc3).enabled);
    EXPECT_FALSE(f.E(kModeSmpte2110).enabled);
    EXPECT_FALSE(f.E(kModeDab).enabled);
    EXPECT_TRUE(f.E(kStandardIsdb).enabled);
    EXPECT_TRUE(f.E(kModeTs).checked);
    // The widget follows the element.
    f.frame->show();
    QWidget* dab = f.frame->RibbonView().WidgetOf(kModeDab);
    ASSERT_NE(dab, nullptr);
    EXPECT_FALSE(dab->isEnabled());
    EXPECT_TRUE(f.frame->RibbonView().WidgetOf(kModeTs)->isEnabled());
}

TEST(CategoriesInFrame, TheFilePositionShowsAsAPercentage)
{
    Frame f;
    ASSERT_TRUE(f.frame->OpenFile(ATsFile()));
    f.frame->m_filePosition = 0.425;
    ASSERT_TRUE(GuiTest::ProcessEventsUntil([&] {
        for (PanelBase* p : f.frame->Home()->Panels())
            if (p->Caption() == u"Media Control" || p->Caption() == u"File Position")
                for (const auto& e : p->Elements())
                    if (e->kind == RibbonElement::kLabel && e->text == u"42.5%")
                        return true;
        return false;
    }));
    EXPECT_EQ(f.E(kSeekBar).value, 425);
}

// A T2-MI stream on PID 4096, announced by a PAT and a PMT as private data (stream_type 6): a few
// DVB-T2 timestamp packets (bandwidth code 4, 8 MHz), then the baseband frames of the peer capture
// test-109 (which carries neither PSI nor timestamps).
std::u16string T2MiFixture(const std::filesystem::path& capture)
{
    auto section = [](std::vector<std::uint8_t> body) {
        const std::uint32_t crc = Crc32Mpeg2(body.data(), body.size());
        for (int shift : {24, 16, 8, 0})
            body.push_back(std::uint8_t(crc >> shift));
        return body;
    };
    auto packet = [](std::uint16_t pid, int cc, const std::vector<std::uint8_t>& sec) {
        std::string p(188, '\xFF');
        p[0] = 0x47;
        p[1] = char(0x40 | (pid >> 8));
        p[2] = char(pid & 0xFF);
        p[3] = char(0x10 | (cc & 15));
        p[4] = 0;   // pointer field
        std::copy(sec.begin(), sec.end(), p.begin() + 5);
        return p;
    };
    const auto pat = section({0x00, 0xB0, 0x0D, 0x00, 0x01, 0xC1, 0x00, 0x00, 0x00, 0x01, 0xE0, 0x20});
    const auto pmt = section({0x02, 0xB0, 0x12, 0x00, 0x01, 0xC1, 0x00, 0x00, 0xF0, 0x00, 0xF0, 0x00,
                              0x06, 0xF0, 0x00, 0xF0, 0x00});
    // One file a process: the same cases run side by side with other fonts.
    const std::filesystem::path out = std::filesystem::temp_directory_path() / ("qv-t2mi-test-" + std::to_string(::getpid()) + ".ts");
    static const RemovedAtExit removed{out};
    std::ofstream file(out, std::ios::binary);
    for (int i = 0; i < 3; ++i)
        file << packet(0, i, pat) << packet(0x20, i, pmt);
    for (int i = 0; i < 20; ++i) {
        // packet_type 0x20, packet_count, superframe_idx, payload_len 88 bits: bw 4, then the
        // seconds, subseconds and UTC offset (zero); the CRC over header and payload.
        std::vector<std::uint8_t> t2 = {0x20, std::uint8_t(i), 0x00, 0x00, 0x00, 88, 0x04};
        t2.resize(6 + 11, 0);
        const std::uint32_t crc = Crc32Mpeg2(t2.data(), t2.size());
        for (int shift : {24, 16, 8, 0})
            t2.push_back(std::uint8_t(crc >> shift));
        file << packet(0x1000, i, t2);
    }
    std::ifstream in(capture, std::ios::binary);
    file << in.rdbuf();
    file.close();
    const std::string s = out.string();
    return std::u16string(s.begin(), s.end());
}

TEST(CategoriesInFrame, AStreamCarryingT2MiListsItsPidInTheT2MiPanelAndDecodesTheChosenPlp)
{
    const std::filesystem::path capture = std::filesystem::path(QV_SHARED_TESTDATA) / "peer/input/test-109.ts";
    if (!std::filesystem::exists(capture))
        GTEST_SKIP() << "shared test data not found under " << QV_SHARED_TESTDATA;
    LiveFrame f;
    ASSERT_TRUE(f.Start());
    f.guard.Step("the opening of the fixture (sent to the control thread and the input thread)");
    ASSERT_TRUE(f.frame.OpenFile(T2MiFixture(capture)));
    f.guard.Step("the T2-MI PIDs the analysis finds");
    ASSERT_TRUE(GuiTest::ProcessEventsUntil([&] { return f.frame.T2Mi().found; }, std::chrono::seconds(20)));
    RibbonElement* pids = f.frame.Ribbon().FindElementById(kT2MiPid, true);
    ASSERT_NE(pids, nullptr) << "the T2-MI panel is on screen";
    EXPECT_EQ(pids->items, std::vector<std::u16string>{u"4096"});
    EXPECT_EQ(pids->selected, 0);

    // Decoding PLP 0 on: the analysis turns to the PLP's own stream, whose programs 31 to 37 are
    // those that ffprobe and qv-tsdump find in the extraction of tests/Zqapi/swdemod/t2mi_reference.py.
    RibbonElement* plps = f.frame.Ribbon().FindElementById(kT2MiPlp, true);
    ASSERT_NE(plps, nullptr);
    EXPECT_EQ(plps->items[size_t(plps->selected)], u"0");
    RibbonElement* decode = f.frame.Ribbon().FindElementById(kT2MiDecode, true);
    ASSERT_NE(decode, nullptr);
    decode->checked = true;
    f.guard.Step("the decode command (the T2-MI request sent through the control thread to the input thread, "
                 "the options sent to the processing thread)");
    ASSERT_TRUE(f.frame.OnRibbonCommand(kT2MiDecode));
    EXPECT_TRUE(f.frame.T2Mi().decode);
    const std::vector<std::uint16_t> inner = {31, 32, 33, 34, 35, 36, 37};
    std::vector<std::uint16_t> services;
    f.guard.Step("the services of the decoded PLP");
    EXPECT_TRUE(GuiTest::ProcessEventsUntil(
        [&] {
            std::lock_guard lock(f.doc.m_hMutex);
            services.clear();
            for (auto it = f.doc.m_tsInfoDatabase.Begin(); it.IsValid(); ++it)
                services.push_back(std::uint16_t(it.Key()));
            return services == inner;
        },
        std::chrono::seconds(30)));
    EXPECT_EQ(services, inner);
    f.guard.Step("the window's closing (the control thread's stop and the end of the input pair and the decoder)");
    f.frame.close();
    EXPECT_EQ(f.control, nullptr) << "closing ended the control thread";
}

}  // namespace

}  // namespace CategoriesInFrameTestLocal
