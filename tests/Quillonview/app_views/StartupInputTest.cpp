// What the main window opens at start-up: the source of the current device settings on its
// adapter, nothing when that is a file that is gone, the source given on the command line alone,
// and, with a settings file from the command line, a source without adapter is awaited.
#include "Quillonview/app/QuillonviewDoc.h"
#include "Quillonview/app/views/MainFrame.h"
#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/SourceUrl.h"
#include "platform/gui/GuiTestApp.h"
#include "TestFrameAccess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace StartupInputTestLocal {

namespace {

struct Control : IMessageHandler {
    std::vector<std::pair<uint64_t, std::u16string>> selected;   // kind and source
    int32_t selectAnswer = 0;
    bool Post(uint32_t, uint64_t, uint64_t) override { return false; }
    int32_t Send(uint32_t id, uint64_t wParam, uint64_t lParam) override
    {
        if (id == WM_APP_SELECT_INPUT) {
            selected.emplace_back(wParam, *reinterpret_cast<const std::u16string*>(uintptr_t(lParam)));
            return selectAnswer;
        }
        return 0;
    }
};

struct Start {
    CQvxOptions options;
    int32_t kind = 0;
    Control control;
    CQuillonviewDoc doc{CQuillonviewDoc::Context{}};
    std::unique_ptr<CMainFrame> frame;
    void Run(bool cfGiven, bool sourceOnCommandLine = false)
    {
        CMainFrame::AppAccess access = TestFrameAccess(options, kind, &control);
        access.cfGiven = cfGiven;
        access.sourceOnCommandLine = sourceOnCommandLine;
        frame = std::make_unique<CMainFrame>(access, doc, 1.0f);
        frame->StartUp();
    }
    ~Start()
    {
        if (frame)
            frame->close();
    }
};

std::u16string ScratchTs(const char* name)
{
    const auto path = std::filesystem::temp_directory_path() /
                      ("qv-startup-" + std::to_string(::getpid()) + "-" + name);
    std::ofstream(path) << std::string(188, '\x47');
    return path.u16string();
}

TEST(StartupInput, TheFileOfTheSettingsIsOpenedAgainUnderItsKind)
{
    const std::u16string file = ScratchTs("last.ts");
    Start s;
    s.options.SelectDevice(SourceUrl::MakeFile(file), 3);
    s.Run(false);
    ASSERT_EQ(s.control.selected.size(), 1u);
    EXPECT_EQ(s.control.selected[0], std::make_pair(uint64_t(3), SourceUrl::MakeFile(file)));
    EXPECT_EQ(s.frame->Input().State(), InputSelection::kOpen);
    EXPECT_EQ(s.kind, 3);

    // A source on the command line is opened instead: nothing opens at start-up.
    Start given;
    given.options.SelectDevice(SourceUrl::MakeFile(file), 0);
    given.Run(false, true);
    EXPECT_TRUE(given.control.selected.empty());
    std::filesystem::remove(std::filesystem::path(file));

    // A file that is gone is not asked for.
    Start gone;
    gone.options.SelectDevice(SourceUrl::MakeFile(file), 0);
    gone.Run(false);
    EXPECT_TRUE(gone.control.selected.empty());
    EXPECT_EQ(gone.frame->Input().State(), InputSelection::kIdle);
}

TEST(StartupInput, ASourceWithoutAdapterIsAwaitedWithASettingsFileAndReplacedWithout)
{
    // A receiver that this machine does not have, with a recent file in the same family.
    const std::u16string file = ScratchTs("recent.ts");
    for (const bool cf : {true, false}) {
        SCOPED_TRACE(cf ? "-cf" : "the user's settings");
        Start s;
        s.options.SelectDevice(SourceUrl::MakeFile(file), 0);
        s.options.GetDeviceSettings().lastUsed = 100;
        s.options.SelectDevice(u"hw://77:1", 1);
        s.control.selectAnswer = -1;
        s.Run(cf);
        if (cf) {
            // Waited for: the state says so and the retries go on; the control thread is not
            // asked to open a port whose adapter is not in the list (its arrival will try it).
            EXPECT_EQ(s.frame->Input().State(), InputSelection::kAwaiting);
            EXPECT_EQ(s.frame->Input().Source(), u"hw://77:1");
            EXPECT_EQ(s.frame->Input().Kind(), 1);
            for (const auto& selected : s.control.selected)
                EXPECT_NE(selected.second, u"hw://77:1");
            EXPECT_TRUE(s.frame->Timers().IsRunning(CMainFrame::kTimerRetry));
        } else {
            // Another adapter of the kind takes over: the file adapter with the recent file.
            ASSERT_FALSE(s.control.selected.empty());
            EXPECT_EQ(s.control.selected.front().second, SourceUrl::MakeFile(file));
            EXPECT_EQ(s.control.selected.front().first, 1u);
        }
    }
    std::filesystem::remove(std::filesystem::path(file));
}

}  // namespace

}  // namespace StartupInputTestLocal
