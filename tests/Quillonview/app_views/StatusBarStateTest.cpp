// What the main window's status bar says of the input, driven through the window's own messages
// and commands against a control thread that answers the selections: a failed opening shows
// neither the rate nor the packet size of the input before it, a mode without a source of its
// own does not take the signal of the input left running, and the carrier-ID search and a DAB
// receiver tell their signals rather than a packet size.
#include "Quillonview/app/InputParameters.h"
#include "Quillonview/app/QuillonviewDoc.h"
#include "Quillonview/app/StatusBarModel.h"
#include "Quillonview/app/views/MainFrame.h"
#include "Quillonview/app/views/MessageBar.h"
#include "Quillonview/app/views/QvxStatusBar.h"
#include "Quillonview/inputs/AdapterDescriptionHw.h"
#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/MessagePayloads.h"
#include "TestFrameAccess.h"
#include "platform/gui/GuiTestApp.h"

#include <QListWidget>

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace StatusBarStateTestLocal {

namespace {

using namespace std::chrono_literals;

struct Control : IMessageHandler {
    int32_t selectAnswer = 0;
    bool Post(uint32_t, uint64_t, uint64_t) override { return false; }
    int32_t Send(uint32_t id, uint64_t, uint64_t) override { return id == WM_APP_SELECT_INPUT ? selectAnswer : 0; }
};

int64_t P(const void* p)
{
    return int64_t(reinterpret_cast<uintptr_t>(p));
}

struct Frame {
    CQvxOptions options;
    int32_t kind = 0;
    Control control;
    CQuillonviewDoc::Context context;
    CQuillonviewDoc doc{context};
    std::unique_ptr<CMainFrame> frame;
    std::filesystem::path dir = std::filesystem::temp_directory_path() / ("qv-status-" + std::to_string(::getpid()));
    Frame()
    {
        std::filesystem::create_directories(dir);
        frame = std::make_unique<CMainFrame>(TestFrameAccess(options, kind, &control), doc, 1.0f);
        frame->StartUp();
    }
    ~Frame()
    {
        frame->close();
        std::filesystem::remove_all(dir);
    }
    std::u16string File(const char* name)
    {
        std::ofstream(dir / name) << "x";
        return (dir / name).u16string();
    }
    std::u16string Pane(uint32_t id) const { return frame->StatusBar().PaneText(id); }
    // The input reports a lock at a rate, and the analysis its synchronisation (wParam as the
    // processing side sends it: 1 188-byte packets, 2 204-byte packets).
    void Receive(uint32_t rate, uint64_t sync)
    {
        auto* s = new InputStatusMsg;
        s->flags = InputStatusMsg::kLockChanged | InputStatusMsg::kRateChanged;
        s->lock = true;
        s->rate = rate;
        ASSERT_TRUE(frame->PostMessage(WM_APP_INPUT_STATUS, 0, P(s)));
        ASSERT_TRUE(frame->PostMessage(WM_APP_SYNC_STATE, sync, 0));
    }
};

}  // namespace

// After a file at 4 Mbit/s with 204-byte packets, a file that cannot be opened: the bar says
// there is no signal and no rate, at once and on the rate ticks after it.
TEST(StatusBarState, AFailedOpeningShowsNeitherTheRateNorThePacketSizeOfTheInputBefore)
{
    Frame f;
    ASSERT_TRUE(f.frame->OpenFile(f.File("a.ts")));
    f.Receive(4000000, 2);
    ASSERT_TRUE(GuiTest::ProcessEventsUntil([&] { return f.Pane(kPaneState) == u"204 Byte"; }, 2000ms));
    ASSERT_TRUE(GuiTest::ProcessEventsUntil([&] { return f.Pane(kPaneRate) != u"0bps / 0%"; }, 3000ms));

    f.control.selectAnswer = -1;
    EXPECT_FALSE(f.frame->OpenFile(f.File("b.ts")));
    EXPECT_EQ(f.Pane(kPaneState), u"No signal");
    EXPECT_EQ(f.Pane(kPaneRate), u"0bps / 0%");
    EXPECT_EQ(f.frame->StatusBar().CurrentIcon(), StatusIcon::Bad);
    // The rate timer (once a second) keeps it so.
    GuiTest::ProcessEventsUntil([] { return false; }, 1500ms);
    EXPECT_EQ(f.Pane(kPaneRate), u"0bps / 0%");
    EXPECT_EQ(f.Pane(kPaneState), u"No signal");

    // A file that opens is shown from its own reports on.
    f.control.selectAnswer = 0;
    ASSERT_TRUE(f.frame->OpenFile(f.File("c.ts")));
    EXPECT_EQ(f.Pane(kPaneState), u"No signal");
    f.Receive(2000000, 1);
    EXPECT_TRUE(GuiTest::ProcessEventsUntil([&] { return f.Pane(kPaneState) == u"188 Byte"; }, 2000ms));
}

// The SMPTE ST 2110 mode chosen while a transport-stream file plays, without a source of its own:
// the file's signal is not the mode's, so the bar does not say "Receiving".
TEST(StatusBarState, TheSmpte2110ModeWithoutASourceDoesNotSayReceiving)
{
    Frame f;
    ASSERT_TRUE(f.frame->OpenFile(f.File("a.ts")));
    f.Receive(4000000, 1);
    ASSERT_TRUE(GuiTest::ProcessEventsUntil([&] { return f.Pane(kPaneState) == u"188 Byte"; }, 2000ms));
    f.frame->SelectInputKind(7);
    ASSERT_EQ(f.kind, 7);
    GuiTest::ProcessEventsUntil([] { return false; }, 200ms);
    EXPECT_EQ(f.Pane(kPaneState), u"No Signal");
    EXPECT_EQ(f.frame->StatusBar().CurrentIcon(), StatusIcon::Bad);
    // Back in the file's mode, the file's signal is shown again as its input reports it.
    f.frame->SelectInputKind(0);
    f.Receive(4000000, 1);
    EXPECT_TRUE(GuiTest::ProcessEventsUntil([&] { return f.Pane(kPaneState) == u"188 Byte"; }, 2000ms));
}

// A receiver record of the carrier-ID search and one of a DAB receiver: the state pane follows
// the signals the input reports ("Input signal detected" when the first is found, "Lost input
// signal" when the last goes) with the texts of the search, never with a packet size.
TEST(StatusBarState, ReceiversThatTrackSignalsTellTheirSignalsNotAPacketSize)
{
    struct Case {
        const char* name;
        int32_t kind;
        Adapter::DescriptionHw::Capability cap;
        const char16_t* found;
        const char16_t* none;
    };
    const Case cases[] = {
        {"carrier ID", 0, Adapter::DescriptionHw::kCapRxCid, u"Signal(s) detected", u"No Signals found"},
        {"DAB", 8, Adapter::DescriptionHw::kCapRxDab, u"Signal(s) detected", u"No Signals found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Frame f;
        f.kind = c.kind;
        auto port = std::make_shared<Adapter::DescriptionHw>();
        port->m_category = Adapter::DescriptionHw::kPci;
        port->m_serial = 376000077;
        port->m_minFrequencyMhz = 950.0;
        port->m_maxFrequencyMhz = 2150.0;
        port->SetCap(Adapter::DescriptionHw::kCapDemod);
        port->SetCap(c.cap);
        InputParameters::Opened opened;
        opened.source = u"hw://376000077:1";
        opened.adapter = port;
        opened.kind = c.kind;
        GuiParamsT2Mi t2mi;
        f.frame->Parameters().Follow(f.options, opened, t2mi, nullptr);
        ASSERT_NE(f.frame->Parameters().Current(), nullptr);

        ASSERT_TRUE(f.frame->PostMessage(WM_APP_SIGNAL_DETECTED, 0, 0));
        EXPECT_TRUE(GuiTest::ProcessEventsUntil([&] { return f.Pane(kPaneState) == c.found; }, 2000ms))
            << QString::fromStdU16String(f.Pane(kPaneState)).toStdString();
        EXPECT_EQ(f.frame->StatusBar().CurrentIcon(), StatusIcon::Good);
        ASSERT_TRUE(f.frame->PostMessage(WM_APP_SIGNAL_LOST, 0, 0));
        EXPECT_TRUE(GuiTest::ProcessEventsUntil([&] { return f.Pane(kPaneState) == c.none; }, 2000ms))
            << QString::fromStdU16String(f.Pane(kPaneState)).toStdString();
        EXPECT_EQ(f.frame->StatusBar().CurrentIcon(), StatusIcon::Bad);
    }
}

// An ATSC 3.0 receiver port: its parameters come after its options, and the state pane, hidden
// for the other ATSC 3.0 inputs, shows "Locked" or "No lock" for it.
TEST(StatusBarState, AnAtsc3ReceiverShowsItsLock)
{
    Frame f;
    f.options.GetDeviceSettings().standard = 5;
    f.frame->ApplyOptions(f.options, true);
    f.kind = 5;
    EXPECT_FALSE(f.frame->StatusBar().Visibility().state) << "no receiver yet";
    auto port = std::make_shared<Adapter::DescriptionHw>();
    port->m_category = Adapter::DescriptionHw::kPci;
    port->m_serial = 2191000777;
    port->SetCap(Adapter::DescriptionHw::kCapDemod);
    port->SetCap(Adapter::DescriptionHw::kCapRxAtsc3);
    InputParameters::Opened opened;
    opened.source = u"hw://2191000777:1";
    opened.adapter = port;
    opened.kind = 5;
    GuiParamsT2Mi t2mi;
    f.frame->Parameters().Follow(f.options, opened, t2mi, nullptr);
    ASSERT_NE(f.frame->Parameters().Current(), nullptr);
    ASSERT_EQ(f.frame->Parameters().Current()->Kind(), GuiParams::kAtsc3Rf);
    ASSERT_TRUE(f.frame->PostMessage(WM_APP_SIGNAL_DETECTED, 0, 0));
    EXPECT_TRUE(GuiTest::ProcessEventsUntil([&] { return f.Pane(kPaneState) == u"Locked"; }, 2000ms));
    EXPECT_TRUE(f.frame->StatusBar().Visibility().state);
    ASSERT_TRUE(f.frame->PostMessage(WM_APP_SIGNAL_LOST, 0, 0));
    EXPECT_TRUE(GuiTest::ProcessEventsUntil([&] { return f.Pane(kPaneState) == u"No lock"; }, 2000ms));
}

}  // namespace StatusBarStateTestLocal
