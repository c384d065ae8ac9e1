// Opening inputs from the main window against a control thread that records what it is asked:
// the source's device settings become current, the input parameters are made anew and sent after
// the selection, a capture's flow comes from the input side, the T2-MI choice starts afresh, and
// the recent files of the application menu follow the files opened.
#include "Quillonview/app/HomeCategory.h"
#include "Quillonview/app/MainCategory.h"
#include "Quillonview/app/QuillonviewDoc.h"
#include "Quillonview/app/StatusBarModel.h"
#include "Quillonview/app/views/QvxStatusBar.h"
#include "Quillonview/app/views/TraceBar.h"
#include "Quillonview/app/views/MessageBar.h"
#include "Quillonview/app/views/MainFrame.h"
#include "TestFrameAccess.h"
#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/SourceUrl.h"
#include "platform/gui/GuiTestApp.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace InputOpeningTestLocal {

namespace {

struct Control : IMessageHandler {
    std::vector<uint32_t> ids;
    std::vector<std::u16string> selected;
    std::vector<InputParamsRecord> tuned;
    IpEndpoint flow;   // what the input side finds in a capture
    int32_t selectAnswer = 0;
    bool Post(uint32_t, uint64_t, uint64_t) override { return false; }
    int32_t Send(uint32_t id, uint64_t, uint64_t lParam) override
    {
        ids.push_back(id);
        if (id == WM_APP_SELECT_INPUT)
            selected.push_back(*reinterpret_cast<const std::u16string*>(uintptr_t(lParam)));
        if (id == WM_APP_ADAPTER_COMMAND)
            reinterpret_cast<InputParamsRecord*>(uintptr_t(lParam))->pcap.endpoint = flow;
        if (id == WM_APP_SET_TUNING)
            tuned.push_back(*reinterpret_cast<const InputParamsRecord*>(uintptr_t(lParam)));
        return id == WM_APP_SELECT_INPUT ? selectAnswer : 0;
    }
    // The position of the last call with this id, -1 when none.
    int Last(uint32_t id) const
    {
        for (size_t i = ids.size(); i-- > 0;)
            if (ids[i] == id)
                return int(i);
        return -1;
    }
};

struct Frame {
    CQvxOptions options;
    int32_t kind = 0;
    Control control;
    CQuillonviewDoc::Context context;
    CQuillonviewDoc doc{context};
    std::unique_ptr<CMainFrame> frame;
    Frame()
    {
        CMainFrame::AppAccess access = TestFrameAccess(options, kind, &control);
        frame = std::make_unique<CMainFrame>(access, doc, 1.0f);
        frame->StartUp();
    }
    ~Frame() { frame->close(); }
    std::vector<std::u16string> RecentMenu()
    {
        std::vector<std::u16string> texts;
        for (PanelBase* panel : frame->Ribbon().MainCategory()->Panels())
            if (RibbonElement* recent = panel->Find(MainMenuIds::kRecentFiles))
                for (const RibbonElement& item : recent->subItems)
                    texts.push_back(item.label);
        return texts;
    }
};

struct ScratchFiles {
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("qv-opening-" + std::to_string(::getpid()));
    ScratchFiles() { std::filesystem::create_directories(dir); }
    ~ScratchFiles() { std::filesystem::remove_all(dir); }
    std::u16string Make(const char* name)
    {
        std::ofstream(dir / name) << "x";
        return (dir / name).u16string();
    }
};

}  // namespace

TEST(InputOpening, AFileSelectsItsSettingsAndSendsItsParametersAfterTheSelection)
{
    Frame f;
    ScratchFiles files;
    const std::u16string ts = files.Make("a.ts");
    f.options.SelectDevice(SourceUrl::MakeFile(ts), 0);
    f.options.GetDeviceSettings().recording.path = u"/rec/of-a.ts";
    f.options.SelectDevice(u"hw://0:0", 0);

    ASSERT_TRUE(f.frame->OpenFile(ts));
    EXPECT_EQ(f.options.m_currentKey, SourceUrl::MakeFile(ts));
    EXPECT_EQ(f.options.GetDeviceSettings().recording.path, u"/rec/of-a.ts");
    ASSERT_NE(f.frame->Parameters().Current(), nullptr);
    EXPECT_EQ(f.frame->Parameters().Current()->Kind(), GuiParams::kFile);
    ASSERT_FALSE(f.control.tuned.empty());
    EXPECT_EQ(f.control.tuned.back().kind, InputParamsRecord::kFile);
    EXPECT_LT(f.control.Last(WM_APP_SELECT_INPUT), f.control.Last(WM_APP_SET_TUNING));
    // The status bar names the file; a network address, once received, by its address.
    EXPECT_EQ(f.frame->StatusBar().PaneText(kPaneDevice), u"a.ts");
    EXPECT_EQ(f.frame->StatusBar().PaneText(kPaneDetail), ts);
    // The title shows the record file of the file's own settings.
    EXPECT_EQ(f.frame->windowTitle().toStdU16String(), u"Quillonview - of-a.ts");
    ASSERT_TRUE(f.frame->OpenAddress(u"rtp://239.1.1.1:5004"));
    if (f.frame->Parameters().Current() == nullptr)
        GTEST_SKIP() << "no network interface: the address has no adapter here";
    EXPECT_EQ(f.control.tuned.back().kind, InputParamsRecord::kIp);
    EXPECT_EQ(f.control.tuned.back().ip.port, 5004);
    EXPECT_EQ(f.frame->StatusBar().PaneText(kPaneDevice), u"239.1.1.1:5004");
}

// The document hands out the label of the main window's current adapter: none before an input,
// the file's own description once a file is open.
TEST(InputOpening, TheDocumentHandsOutTheLabelOfTheCurrentAdapter)
{
    Frame f;
    const AdapterLabel none = f.doc.GetAdapterLabel(*f.frame);
    EXPECT_EQ(none.GetDescription(), nullptr);
    EXPECT_EQ(none.GetIconIndex(), AdapterLabel::kIconNone);
    EXPECT_TRUE(none.GetSourceUrl().empty());

    ScratchFiles files;
    const std::u16string ts = files.Make("b.ts");
    ASSERT_TRUE(f.frame->OpenFile(ts));
    const AdapterLabel label = f.doc.GetAdapterLabel(*f.frame);
    ASSERT_NE(label.GetDescription(), nullptr);
    EXPECT_EQ(label.GetDescription()->GetKind(), Adapter::kFile);
    EXPECT_EQ(label.GetDescription()->GetSourceUrl(), SourceUrl::MakeFile(ts));
    EXPECT_EQ(label.GetSourceUrl(), SourceUrl::MakeFile(ts));
    EXPECT_EQ(label.GetIconIndex(), AdapterLabel::kIconFile);
    EXPECT_EQ(label.GetBusText(), u"File");
}

TEST(InputOpening, ACaptureIsTunedToTheFlowItsProbeFoundAndT2MiStartsAfresh)
{
    Frame f;
    ScratchFiles files;
    const std::u16string ts = files.Make("t2.ts");
    ASSERT_TRUE(f.frame->OpenFile(ts));
    GuiParamsT2Mi& t2mi = f.frame->T2Mi();
    t2mi.found = true;
    t2mi.pids = {{4096, 4}};
    t2mi.plps = {0};
    t2mi.pid = 4096;
    t2mi.bandwidth = 4;

    ASSERT_TRUE(IpEndpoint::Parse(u"udp://239.2.2.2:4000", f.control.flow));
    const std::u16string capture = files.Make("flows.PCAPNG");
    ASSERT_TRUE(f.frame->OpenFile(capture));
    const int ask = f.control.Last(WM_APP_ADAPTER_COMMAND);
    ASSERT_GE(ask, 0);
    EXPECT_LT(f.control.Last(WM_APP_SELECT_INPUT), ask);
    EXPECT_LT(ask, f.control.Last(WM_APP_SET_TUNING));
    ASSERT_FALSE(f.control.tuned.empty());
    EXPECT_EQ(f.control.tuned.back().kind, InputParamsRecord::kCapture);
    EXPECT_EQ(f.control.tuned.back().pcap.endpoint.GetUrl(), u"udp://239.2.2.2:4000");
    EXPECT_EQ(f.options.recentPcap.front(), u"udp://239.2.2.2:4000");
    EXPECT_FALSE(t2mi.found);
    EXPECT_TRUE(t2mi.pids.empty());
    EXPECT_EQ(t2mi.pid, -1);

    // An address typed in the row chooses another flow of the same capture: the input is tuned
    // to it and the capture stays the source.
    const int selected = f.control.Last(WM_APP_SELECT_INPUT);
    RibbonElement* url = f.frame->Ribbon().FindElementById(RibbonIds::kUrl, false);
    ASSERT_NE(url, nullptr);
    url->text = u"udp://239.3.3.3:5000";
    ASSERT_TRUE(f.frame->OnRibbonCommand(RibbonIds::kUrl));
    EXPECT_EQ(f.control.Last(WM_APP_SELECT_INPUT), selected) << "no other source is opened";
    ASSERT_FALSE(f.control.tuned.empty());
    EXPECT_EQ(f.control.tuned.back().kind, InputParamsRecord::kCapture);
    EXPECT_EQ(f.control.tuned.back().pcap.endpoint.GetUrl(), u"udp://239.3.3.3:5000");
    EXPECT_EQ(f.options.recentPcap.front(), u"udp://239.3.3.3:5000");
}

TEST(InputOpening, RecentFilesFollowTheFilesOpenedAndTheKindsFamily)
{
    Frame f;
    ScratchFiles files;
    int64_t clock = 1000;
    struct Restore {
        std::function<int64_t()> saved = CQvxOptions::s_now;
        ~Restore() { CQvxOptions::s_now = saved; }
    } restore;
    CQvxOptions::s_now = [&clock] { return clock; };
    const std::u16string a = files.Make("first.ts");
    const std::u16string b = files.Make("second.ts");
    ASSERT_TRUE(f.frame->OpenFile(a));
    ++clock;
    ASSERT_TRUE(f.frame->OpenFile(b));
    const std::vector<std::u16string> menu = f.RecentMenu();
    ASSERT_EQ(menu.size(), 2u);
    EXPECT_NE(menu[0].find(u"second.ts"), std::u16string::npos);
    EXPECT_NE(menu[1].find(u"first.ts"), std::u16string::npos);
    // The second entry opens the first file again.
    ++clock;
    EXPECT_TRUE(f.frame->OnRibbonCommand(RibbonIds::kRecentFirst + 1));
    EXPECT_EQ(f.control.selected.back(), SourceUrl::MakeFile(a));
    EXPECT_NE(f.RecentMenu().front().find(u"first.ts"), std::u16string::npos);
    // ISDB is of the same family and keeps them; DAB has files of its own: only the file now
    // taken over under DAB.
    f.frame->SelectInputKind(3);
    EXPECT_EQ(f.RecentMenu().size(), 2u);
    f.frame->SelectInputKind(8);
    ASSERT_EQ(f.RecentMenu().size(), 1u);
    EXPECT_NE(f.RecentMenu().front().find(u"first.ts"), std::u16string::npos);
}

TEST(InputOpening, ALogGoesOnForTheNextInputAndARecordingEndsWithItsInput)
{
    Frame f;
    ScratchFiles files;
    ASSERT_TRUE(f.frame->OpenFile(files.Make("one.ts")));
    f.options.GetDeviceSettings().recording.path = u"/rec/one.ts";
    ASSERT_TRUE(f.frame->OnRibbonCommand(RibbonIds::kTraceStartStop));
    ASSERT_TRUE(f.frame->OnRibbonCommand(RibbonIds::kRecord));
    ASSERT_TRUE(f.frame->Input().IsTracing());
    ASSERT_TRUE(f.frame->Input().IsRecording());
    auto& info = f.frame->MessageBar().InfoList();
    auto lastInfo = [&info] { return info.count() > 0 ? info.item(info.count() - 1)->text() : QString(); };
    auto countInfo = [&info](const QString& text) {
        int n = 0;
        for (int i = 0; i < info.count(); ++i)
            n += info.item(i)->text().contains(text) ? 1 : 0;
        return n;
    };
    EXPECT_EQ(countInfo(QStringLiteral("Started TR 101 290 tracing (Log file: ")), 1);

    ASSERT_TRUE(f.frame->OpenFile(files.Make("two.ts")));
    // The log was asked for again after the new input was selected.
    EXPECT_LT(f.control.Last(WM_APP_SELECT_INPUT), f.control.Last(WM_APP_TR101290_START_LOG));
    EXPECT_TRUE(f.frame->Input().IsTracing());
    EXPECT_TRUE(f.frame->TraceBar().TraceCtrl().Trace().IsTracing());
    // The recording is over, and the window says so.
    EXPECT_FALSE(f.frame->Input().IsRecording());
    EXPECT_FALSE(f.frame->m_recording);
    EXPECT_EQ(countInfo(QStringLiteral("Stopped recording (/rec/one.ts)")), 1);
    EXPECT_EQ(countInfo(QStringLiteral("Started TR 101 290 tracing (Log file: ")), 2);

    // An input that does not open ends the log.
    ASSERT_TRUE(IpEndpoint::Parse(u"udp://239.2.2.2:4000", f.control.flow));
    f.control.selectAnswer = -1;
    EXPECT_FALSE(f.frame->OpenAddress(u"udp://239.3.3.3:1234"));
    EXPECT_FALSE(f.frame->Input().IsTracing());
    EXPECT_FALSE(f.frame->TraceBar().TraceCtrl().Trace().IsTracing());
    EXPECT_TRUE(lastInfo().endsWith(QStringLiteral("Stopped TR 101 290 tracing")));
}

}  // namespace InputOpeningTestLocal
