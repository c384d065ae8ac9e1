/*
 * Drives the logger with a counter the tests set by hand and a debug-output sink that gathers the
 * lines in a vector, so that elapsed times and line texts compare exactly. Each test installs the
 * capture, makes its own logger, logs, and then inspects what arrived; one also reads back a log
 * file. The counter is shared by the tests and not reset between them, so expected times rest only
 * on differences from a logger's first written line.
 */
#include "filters/common/ZqDsLogger.h"
#include "platform/os/DebugOutput.h"
#include "tests/FileBytes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace ZqDsLoggerTestLocal {

namespace {

std::atomic<std::int64_t> g_counter{0};
std::int64_t TestCounter()
{
    return g_counter.load();
}

// Collects the debug output for the test's lifetime.
struct DebugCapture {
    // The sink holds a pointer to this object, so a capture must stay where it was made. Each text
    // is copied into a string because the view it arrives in owns nothing.
    DebugCapture()
    {
        previous = Platform::SetDebugOutputSink([this](std::string_view text) { lines.emplace_back(text); });
    }
    // Putting the former sink back keeps later output from reaching a vector that is gone.
    ~DebugCapture() { Platform::SetDebugOutputSink(previous); }
    std::vector<std::string> lines;
    Platform::DebugOutputSink previous;
};

TEST(ZqDsLogger, LinesCarryTheSourcePositionAndTheTimeSinceTheFirstWrittenLine)
{
    DebugCapture capture;
    ZqDsLogger logger(&TestCounter, 10'000'000);  // a 10 MHz counter
    // A start far from zero shows that times count from the first line: measured from zero it
    // would read 12345.7 ms, not 0.0.
    g_counter = 123'456'789;
    logger.Log(1, "ZqDsDemux/Source/TsPin.cpp", 88, "Failed to get input data pointer (hr=0x%08X)", 0x80004003u);
    g_counter = 123'456'789 + 15'000'000;  // 1.5 s later
    logger.Log(1, "ZqDsDemux/Source/EsPin.cpp", 7, "Failed to deliver output sample (hr=0x%08X)", 0x80040209u);
    ASSERT_EQ(capture.lines.size(), 2u);
    EXPECT_EQ(capture.lines[0], "ZqDsDemux/Source/TsPin.cpp(88): [0.0 ms] Failed to get input data pointer (hr=0x80004003)\n");
    EXPECT_EQ(capture.lines[1], "ZqDsDemux/Source/EsPin.cpp(7): [1500.0 ms] Failed to deliver output sample (hr=0x80040209)\n");
}

TEST(ZqDsLogger, OnlyLevelsUpToTheThresholdAreWritten)
{
    DebugCapture capture;
    ZqDsLogger logger(&TestCounter, 1000);
    EXPECT_EQ(logger.Level(), 1);
    struct {
        int threshold;
        int level;
        bool written;
    } cases[] = {
        {1, 1, true}, {1, 2, false}, {1, 4, false}, {0, 1, false}, {4, 2, true}, {4, 4, true}, {4, 5, false},
    };
    for (const auto& c : cases) {
        capture.lines.clear();
        logger.SetLevel(c.threshold);
        logger.Log(c.level, "f.cpp", 1, "New PcrOffset: %.1f", 12.25);
        EXPECT_EQ(capture.lines.size(), c.written ? 1u : 0u) << "threshold " << c.threshold << " level " << c.level;
    }
}

TEST(ZqDsLogger, TheTimeOriginIsTheFirstLineActuallyWritten)
{
    DebugCapture capture;
    ZqDsLogger logger(&TestCounter, 1000);  // a millisecond counter
    g_counter = 5000;
    // Had this line set the origin at 5000, the two below would read 2000.0 and 2250.0 ms.
    logger.Log(2, "f.cpp", 1, "filtered out, sets no origin");
    g_counter = 7000;
    logger.Log(1, "f.cpp", 2, "first");
    g_counter = 7250;
    logger.Log(1, "f.cpp", 3, "second");
    ASSERT_EQ(capture.lines.size(), 2u);
    EXPECT_EQ(capture.lines[0], "f.cpp(2): [0.0 ms] first\n");
    EXPECT_EQ(capture.lines[1], "f.cpp(3): [250.0 ms] second\n");
}

TEST(ZqDsLogger, ALogFileGetsWholeLinesWithoutZeroBytes)
{
    DebugCapture capture;
    const std::filesystem::path path = std::filesystem::temp_directory_path() / "qv-zqdslogger-test.log";
    std::filesystem::remove(path);
    {
        ZqDsLogger logger(&TestCounter, 1000);
        ASSERT_TRUE(logger.OpenLogFile(path.c_str()));
        logger.Log(1, "a.cpp", 1, "one");
        logger.Log(3, "a.cpp", 2, "not written");
        logger.Log(1, "a.cpp", 3, "%s", "three");
    }  // the destructor closes the file
    const std::string text = QvTest::ReadFileBytes<std::string>(path);
    std::filesystem::remove(path);
    // Both times are 0.0 because the counter stands still between the lines, whatever value an
    // earlier test left in it.
    EXPECT_EQ(text, "a.cpp(1): [0.0 ms] one\na.cpp(3): [0.0 ms] three\n");
    EXPECT_EQ(text.find('\0'), std::string::npos);
    EXPECT_EQ(capture.lines.size(), 2u);
}

TEST(ZqDsLogger, ALineLongerThanTheBufferIsCutAndStillEndsWithANewline)
{
    DebugCapture capture;
    ZqDsLogger logger(&TestCounter, 1000);
    const std::string longText(3000, 'x');
    logger.Log(1, "long.cpp", 9, "%s", longText.c_str());
    // Here the file name alone overflows the buffer, so the cut falls in the prefix and not in the
    // message.
    const std::string longFile(1500, 'f');
    logger.Log(1, longFile.c_str(), 9, "message");
    ASSERT_EQ(capture.lines.size(), 2u);
    for (const std::string& line : capture.lines) {
        EXPECT_EQ(line.size(), std::size_t(ZqDsLogger::kLineBufferSize - 1));  // 1,022 characters and the newline
        EXPECT_EQ(line.back(), '\n');
        // The first newline being the last character proves there is just one.
        EXPECT_EQ(line.find('\n'), line.size() - 1);
    }
    EXPECT_EQ(capture.lines[0].rfind("long.cpp(9): [0.0 ms] xxx", 0), 0u);
}

}  // namespace

}  // namespace ZqDsLoggerTestLocal
