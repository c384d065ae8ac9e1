// The ribbon's record command on a running file, through the real worker threads: the title shows
// the record file and its size while recording, the recording is a whole number of packets of the
// file, and ffprobe opens it. The trace command writes a TR 101 290 log into the chosen folder.
#include "Quillonview/app/views/MainFrame.h"
#include "platform/gui/GuiTestApp.h"
#include "LiveFrame.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace RecordCommandTestLocal {

namespace {

namespace fs = std::filesystem;

// The status is written only when the pipe opens. A caller that starts with -1 can thus tell a
// command that never ran from one that ended with 0.
std::string RunCommand(const std::string& command, int& status)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buf[256];
        // A line longer than the buffer arrives in several pieces, which are simply joined.
        while (fgets(buf, sizeof buf, p) != nullptr)
            out += buf;
        status = pclose(p);
    }
    return out;
}

TEST(RecordCommand, RecordsWholePacketsThatFfprobeOpensAndTheTitleFollows)
{
    const fs::path source = fs::path(QV_SOURCE_DIR) / "tests/fixtures/inputs/cbr-1m.ts";
    ASSERT_TRUE(fs::exists(source));
    // The process id in the folder name keeps test runs at the same time from writing to each
    // other's files.
    const fs::path dir = fs::temp_directory_path() / ("qv-record-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path record = dir / "capture.ts";

    LiveFrame f;
    ASSERT_TRUE(f.Start());
    CQvxOptions& options = f.options;
    CMainFrame& frame = f.frame;
    f.guard.Step("the opening of the file and the analysis's synchronisation");
    ASSERT_TRUE(frame.OpenFile(source.u16string()));
    ASSERT_TRUE(GuiTest::ProcessEventsUntil([&] { return frame.m_synchronised; }, std::chrono::seconds(10)));

    // The path must be in the settings before the command is given, since the command itself
    // carries no file name.
    options.GetDeviceSettings().recording.path = record.u16string();
    f.guard.Step("the recording (its start and stop sent to the processing thread, the size reports)");
    ASSERT_TRUE(frame.OnRibbonCommand(RibbonIds::kRecord));
    // Waiting for a size well above zero ensures that there is real data to check. The events must
    // run meanwhile, or the frame's byte count would not move.
    ASSERT_TRUE(frame.Input().IsRecording());
    // The size report arrives every 500 ms: the title then names the file and its size.
    ASSERT_TRUE(GuiTest::ProcessEventsUntil([&] { return frame.m_bytesRecorded > 100000; }, std::chrono::seconds(10)));
    // The size is still growing, so only the fixed beginning and end of the title are compared.
    const QString title = frame.windowTitle();
    EXPECT_TRUE(title.startsWith(QStringLiteral("Quillonview - capture.ts ("))) << title.toStdString();
    EXPECT_TRUE(title.endsWith(QStringLiteral(" MB)"))) << title.toStdString();
    // The same command starts and stops, depending on whether a recording is running.
    ASSERT_TRUE(frame.OnRibbonCommand(RibbonIds::kRecord));
    EXPECT_FALSE(frame.Input().IsRecording());
    f.guard.Step("the window's closing (the control thread's stop and the end of the input pair)");
    frame.close();

    // The size is read after the window has closed, when the last report and the file have to
    // agree.
    const uintmax_t size = fs::file_size(record);
    EXPECT_GT(size, 100000u);
    // A transport stream packet has 188 bytes. The smallest size passing both checks is 100016
    // bytes, or 532 packets.
    EXPECT_EQ(size % 188, 0u);
    EXPECT_EQ(frame.m_bytesRecorded, size);
    // GTEST_SKIP leaves the test at once, so the folder is removed before it.
    if (std::system("command -v ffprobe >/dev/null 2>&1") != 0) {
        fs::remove_all(dir);
        GTEST_SKIP() << "ffprobe is not installed; the recording was not opened";
    }
    int status = -1;
    // Error output is joined to the normal output, so a failed check shows what ffprobe complained
    // about.
    const std::string out = RunCommand("ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" + record.string() + "' 2>&1", status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_NE(out.find("mpeg2video"), std::string::npos) << out;
    fs::remove_all(dir);
}

TEST(TraceCommand, StartAndStopWriteTheLogInTheChosenFolder)
{
    const fs::path source = fs::path(QV_SOURCE_DIR) / "tests/fixtures/inputs/cbr-1m.ts";
    const fs::path dir = fs::temp_directory_path() / ("qv-trace-" + std::to_string(::getpid()));
    fs::create_directories(dir);

    LiveFrame f;
    ASSERT_TRUE(f.Start());
    CQvxOptions& options = f.options;
    CMainFrame& frame = f.frame;
    f.guard.Step("the opening of the file and the analysis's synchronisation");
    ASSERT_TRUE(frame.OpenFile(source.u16string()));
    ASSERT_TRUE(GuiTest::ProcessEventsUntil([&] { return frame.m_synchronised; }, std::chrono::seconds(10)));

    // A reference is needed here: the command reads the folder and base name from these settings,
    // and the name of the log written is found in them afterwards.
    Tr101290Settings& t = options.GetDeviceSettings().tr101290;
    t.logDirectory = dir.u16string();
    t.baseFileName = u"trace";
    f.guard.Step("the TR 101 290 log's start and stop (sent to the processing thread)");
    ASSERT_TRUE(frame.OnRibbonCommand(RibbonIds::kTraceStartStop));
    ASSERT_TRUE(frame.Input().IsTracing());
    // The condition is never true, so this runs the event loop for the full 1.5 seconds and gives
    // the log time to fill. The result is of no interest.
    GuiTest::ProcessEventsUntil([] { return false; }, std::chrono::milliseconds(1500));
    ASSERT_TRUE(frame.OnRibbonCommand(RibbonIds::kTraceStartStop));
    EXPECT_FALSE(frame.Input().IsTracing());
    const fs::path log(t.lastLogFile);
    EXPECT_FALSE(t.lastLogFile.empty());
    EXPECT_EQ(log.parent_path(), dir);
    EXPECT_TRUE(fs::exists(log)) << log.string();
    // The check above does not end the test, and file_size throws for a missing file. The
    // condition turns that case into a plain failure with 0.
    EXPECT_GT(fs::exists(log) ? fs::file_size(log) : 0, 0u);
    f.guard.Step("the window's closing (the control thread's stop and the end of the input pair)");
    frame.close();
    fs::remove_all(dir);
}

}  // namespace

}  // namespace RecordCommandTestLocal
