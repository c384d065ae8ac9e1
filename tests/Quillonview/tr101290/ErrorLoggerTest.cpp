// The log writer: file names, switching by time and size, deletion of the oldest file, resuming an
// XML file, the per-indicator limits, the summaries, and well-formed XML throughout.

#include "Quillonview/tr101290/ErrorLogger.h"
#include "Quillonview/tr101290/ProfileLoader.h"
#include "Tr290TestSupport.h"
#include "platform/os/Clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <regex>
#include <string>

namespace ErrorLoggerTestLocal {

using namespace Tr101290;
using namespace Tr290Test;

namespace {

// Log times are local: the tests fix the zone so that the expected names hold everywhere.
const bool g_utc = [] {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    // The stored value is never read; it only makes the lambda run during static initialisation,
    // before gtest starts a test body. tzset() must follow setenv(), because it reads TZ again.
    return true;
}();

// Reads the calendar fields as UTC, the zone fixed above, so 13:20 here is also 13:20 in the log's
// local time.
std::chrono::system_clock::time_point At(int year, int month, int day, int hour, int minute, int second = 0)
{
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    return std::chrono::system_clock::from_time_t(::timegm(&tm));
}

// The default DVB profile with its three file settings replaced. Zero hours selects names with a
// running count in place of hour slots.
CProfile BaseProfile(int hours, int files, int sizeMb = 20)
{
    CProfileLoader loader;
    loader.SetProfileFolders({});
    CProfile p;
    // EXPECT is used because a fatal gtest assertion cannot stand in a function that returns a
    // value; after a failed load the caller still gets a profile.
    EXPECT_TRUE(loader.LoadProfile(u"Default_DVB_Profile", p));
    p.m_globalLogSettings.m_switchFileEveryXHours = hours;
    p.m_globalLogSettings.m_maxNumFiles = files;
    p.m_globalLogSettings.m_maxFileSizeMb = sizeMb;
    return p;
}

std::string FileName(const CErrorLogger& logger)
{
    std::filesystem::path path;
    std::int64_t size = 0;
    return logger.GetCurrentFile(path, size) ? path.filename().string() : std::string();
}

void ExpectWellFormed(const std::filesystem::path& file)
{
    // GTEST_SKIP returns from this helper alone: the calling test is marked skipped, but its
    // remaining lines still run.
    if (std::system("command -v xmllint >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xmllint is not installed";
    const std::string command = "xmllint --noout '" + file.string() + "' 2>&1";
    EXPECT_EQ(std::system(command.c_str()), 0) << ReadFile(file);
}

std::size_t Occurrences(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// ---- names -----------------------------------------------------------------------------------------

TEST(ErrorLoggerFiles, NamesByDateAndHourSlotOrCount)
{
    struct Case {
        int hours;
        int format;
        const char* expected;
    };
    // All four cases open at 13:20. With 8-hour slots 13 / 8 = 1, and slots are numbered from 1,
    // hence _2; a 24-hour slot gives _1 and 1-hour slots give _14. Zero hours appends the count
    // straight to the date, so 061 is day 06, file 1.
    for (const Case c : {Case{8, CErrorLogger::kFormatXml, "Trace_2024_05_06_2.xml"},
                         Case{0, CErrorLogger::kFormatXml, "Trace_2024_05_061.xml"},
                         Case{24, CErrorLogger::kFormatText, "Trace_2024_05_06_1.txt"},
                         Case{1, CErrorLogger::kFormatText, "Trace_2024_05_06_14.txt"}}) {
        ScratchFolder folder;
        Platform::ManualClock clock(At(2024, 5, 6, 13, 20));
        const CProfile profile = BaseProfile(c.hours, 2);
        CErrorLogger logger(&clock);
        ASSERT_TRUE(logger.OpenLog(u"Trace", folder.Path(), c.format, &profile));
        EXPECT_EQ(FileName(logger), c.expected);
        logger.CloseLog();
    }
}

TEST(ErrorLoggerFiles, ANewDayStartsTheCountAgain)
{
    ScratchFolder folder;
    Platform::ManualClock clock(At(2024, 5, 6, 23, 50));
    const CProfile profile = BaseProfile(0, 4);
    CErrorLogger logger(&clock);
    ASSERT_TRUE(logger.OpenLog(u"T", folder.Path(), CErrorLogger::kFormatXml, &profile));
    logger.CloseLog();
    ASSERT_TRUE(logger.OpenLog(u"T", folder.Path(), CErrorLogger::kFormatXml, &profile));
    EXPECT_EQ(FileName(logger), "T_2024_05_062.xml");
    // 23:50 plus 20 minutes is 00:10 on 7 May, passed while the file is still open. The next open
    // then uses the new date and counts from 1.
    clock.Advance(std::chrono::minutes(20));
    logger.OnTimer();
    logger.CloseLog();
    ASSERT_TRUE(logger.OpenLog(u"T", folder.Path(), CErrorLogger::kFormatXml, &profile));
    EXPECT_EQ(FileName(logger), "T_2024_05_071.xml");
    logger.CloseLog();
}

// ---- switching ----------------------------------------------------------------------------------------

TEST(ErrorLoggerFiles, SwitchesAfterEachHourBoundaryAndDeletesTheOldest)
{
    ScratchFolder folder;
    Platform::ManualClock clock(At(2024, 5, 6, 7, 58));
    const CProfile profile = BaseProfile(8, 2);
    CErrorLogger logger(&clock);
    ASSERT_TRUE(logger.OpenLog(u"Trace", folder.Path(), CErrorLogger::kFormatXml, &profile));
    EXPECT_EQ(FileName(logger), "Trace_2024_05_06_1.xml");
    clock.SetWallTime(At(2024, 5, 6, 8, 3, 0));  // exactly 300 s old: not yet
    logger.OnTimer();
    EXPECT_EQ(FileName(logger), "Trace_2024_05_06_1.xml");
    // At 301 s the switch happens. The 08:00 boundary was already past at the previous check, so
    // it was the file's age that held the switch back: it must be more than 300 s.
    clock.SetWallTime(At(2024, 5, 6, 8, 3, 1));
    logger.OnTimer();
    EXPECT_EQ(FileName(logger), "Trace_2024_05_06_2.xml");
    clock.SetWallTime(At(2024, 5, 6, 12, 0, 0));  // not at a boundary
    // The file is nearly four hours old by now, but 12:00 falls in the same slot as 08:03 (12 / 8
    // and 8 / 8 are both 1), so age alone does not switch.
    logger.OnTimer();
    EXPECT_EQ(FileName(logger), "Trace_2024_05_06_2.xml");
    // 16 / 8 = 2 gives slot 3. Opening that third file exceeds the maximum of two, so _1 goes and
    // _2 stays.
    clock.SetWallTime(At(2024, 5, 6, 16, 0, 0));
    logger.OnTimer();
    EXPECT_EQ(FileName(logger), "Trace_2024_05_06_3.xml");
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "Trace_2024_05_06_1.xml"));
    EXPECT_TRUE(std::filesystem::exists(folder.Path() / "Trace_2024_05_06_2.xml"));
    logger.CloseLog();
    // This file was ended by the switch and the next one by CloseLog(); both routes must leave a
    // complete XML document.
    ExpectWellFormed(folder.Path() / "Trace_2024_05_06_2.xml");
    ExpectWellFormed(folder.Path() / "Trace_2024_05_06_3.xml");
}

// Logs continuity errors with no per-indicator limit until the writer has moved to `files` files
// or given up.
void Flood(CErrorLogger& logger, int count)
{
    for (int i = 0; i < count; ++i)
        logger.LogError(kCcError, u"Incorrect continuity-count on PID 100 (expected: 1, found: 3)", 100, -1, -1, -1,
                        -1, -1, -1);
}

TEST(ErrorLoggerFiles, SizeLimitSwitchesFilesWhenCountingAndDeletesBeyondTheMaximum)
{
    ScratchFolder folder;
    Platform::ManualClock clock(At(2024, 5, 6, 10, 0));
    CProfile profile = BaseProfile(0, 2, 1);
    // The clock stands still, so under the default limits ten entries would be logged and the file
    // would never reach 1 MB. 1 << 30 lifts both windows out of the way.
    profile.m_priority1.m_ccError.m_logSettings.m_maxLogPer10Sec = 1 << 30;
    profile.m_priority1.m_ccError.m_logSettings.m_maxLogPer60Sec = 1 << 30;
    CErrorLogger logger(&clock);
    ASSERT_TRUE(logger.OpenLog(u"S", folder.Path(), CErrorLogger::kFormatXml, &profile));
    // No OnTimer() call is made, so the switch has to happen inside LogError(). 5000 entries must
    // fill one file but not two, and 10000 two but not three. That holds while an entry takes
    // roughly 210 to 314 bytes (1048576 / 5000 to 1048576 / 3334), so a much shorter or longer
    // message would change the expected names.
    Flood(logger, 5000);
    EXPECT_EQ(FileName(logger), "S_2024_05_062.xml");
    Flood(logger, 5000);
    EXPECT_EQ(FileName(logger), "S_2024_05_063.xml");
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "S_2024_05_061.xml"));
    logger.CloseLog();
    ExpectWellFormed(folder.Path() / "S_2024_05_062.xml");
    ExpectWellFormed(folder.Path() / "S_2024_05_063.xml");
}

TEST(ErrorLoggerFiles, SizeLimitWithoutSwitchingWritesOneWarningAndStopsCounting)
{
    ScratchFolder folder;
    Platform::ManualClock clock(At(2024, 5, 6, 10, 0));
    CProfile profile = BaseProfile(0, 1, 1);
    profile.m_priority1.m_ccError.m_logSettings.m_maxLogPer10Sec = 1 << 30;
    profile.m_priority1.m_ccError.m_logSettings.m_maxLogPer60Sec = 1 << 30;
    CErrorLogger logger(&clock);
    ASSERT_TRUE(logger.OpenLog(u"W", folder.Path(), CErrorLogger::kFormatXml, &profile));
    Flood(logger, 12000);
    // With a maximum of one file there is no next file to move to, so counting stops along with
    // logging and detected stays below the 12000 calls. Both counters agree because the window
    // limits are lifted.
    const std::uint64_t detected = logger.GetCounters(kCcError).detected;
    EXPECT_LT(detected, 12000u);
    EXPECT_EQ(logger.GetCounters(kCcError).logged, detected);
    logger.CloseLog();
    const std::string text = ReadFile(folder.Path() / "W_2024_05_061.xml");
    EXPECT_EQ(Occurrences(text, "<Warning "), 1u);
    EXPECT_NE(text.find("code = \"1\" text = \"Maximum allowed file size has been exceeded. No further log entries will "
                        "be added to the file\""),
              std::string::npos);
    EXPECT_NE(text.find("detected_errors = \"" + std::to_string(detected) + "\""), std::string::npos);
    // Closing still has to complete the document after the size limit has stopped further entries.
    ExpectWellFormed(folder.Path() / "W_2024_05_061.xml");
}

// ---- resuming -------------------------------------------------------------------------------------------

TEST(ErrorLoggerFiles, ResumesAnExistingXmlFileOrStartsAgainAtTheLimit)
{
    ScratchFolder folder;
    // 09:00 lies in slot 2 (9 / 8 = 1, plus 1) for both runs, so the second open meets the file
    // that the first one closed.
    Platform::ManualClock clock(At(2024, 5, 6, 9, 0));
    const CProfile profile = BaseProfile(8, 2);
    CErrorLogger logger(&clock);
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(logger.OpenLog(u"R", folder.Path(), CErrorLogger::kFormatXml, &profile));
        logger.LogError(kTransportError, u"Transport_error_indicator on PID 17 is set", 17, -1, -1, -1, -1, -1, -1);
        logger.CloseLog();
    }
    const auto file = folder.Path() / "R_2024_05_06_2.xml";
    std::string text = ReadFile(file);
    EXPECT_EQ(Occurrences(text, "<StartOfLog "), 2u);
    EXPECT_EQ(Occurrences(text, "<LogEntry "), 2u);
    // The second open has to take back the closing tag written by the first close; otherwise its
    // entries would stand after the root element. For the same reason the XML declaration must not
    // be written again.
    EXPECT_EQ(Occurrences(text, "</QuillonviewLog>"), 1u);
    EXPECT_EQ(Occurrences(text, "<?xml"), 1u);
    ExpectWellFormed(file);

    // A file at the size limit is emptied and started again.
    CProfile small = profile;
    small.m_globalLogSettings.m_maxFileSizeMb = 1;
    // 1048576 bytes is exactly 1 MB, so reaching the limit already counts as full. The file is
    // extended with zero bytes, which would make it invalid XML if the old content were kept.
    std::filesystem::resize_file(file, 1048576);
    ASSERT_TRUE(logger.OpenLog(u"R", folder.Path(), CErrorLogger::kFormatXml, &small));
    logger.CloseLog();
    text = ReadFile(file);
    EXPECT_EQ(Occurrences(text, "<StartOfLog "), 1u);
    ExpectWellFormed(file);
}

// ---- entries, limits and summaries ------------------------------------------------------------------------

TEST(ErrorLoggerEntries, FortyErrorsInOneWindowLogTen)
{
    ScratchFolder folder;
    Platform::ManualClock clock(At(2024, 5, 6, 9, 0));
    const CProfile profile = BaseProfile(8, 2);
    CErrorLogger logger(&clock);
    ASSERT_TRUE(logger.OpenLog(u"L", folder.Path(), CErrorLogger::kFormatText, &profile));
    Flood(logger, 40);
    EXPECT_EQ(logger.GetCounters(kCcError).detected, 40u);
    EXPECT_EQ(logger.GetCounters(kCcError).logged, 10u);
    // A new 10-s window allows ten more, until the 60-s window's 30 are used.
    for (int window = 0; window < 4; ++window) {
        // The loop adds 80 errors, at 10, 20, 30 and 40 s. The first two windows log ten each and
        // the last two none, giving 10 + 20 = 30 logged and 120 detected.
        clock.Advance(std::chrono::seconds(10));
        logger.OnTimer();
        Flood(logger, 20);
    }
    EXPECT_EQ(logger.GetCounters(kCcError).logged, 30u);
    // 40 s plus 20 s reaches 60 s, where a new 60-s window begins. One more error is logged, which
    // makes 31 of 121.
    clock.Advance(std::chrono::seconds(20));
    logger.OnTimer();
    Flood(logger, 1);
    EXPECT_EQ(logger.GetCounters(kCcError).logged, 31u);
    logger.CloseLog();
    const std::string text = ReadFile(folder.Path() / "L_2024_05_06_2.txt");
    EXPECT_NE(text.find("# Profile: Default_DVB_Profile\r\n"), std::string::npos);
    EXPECT_NE(text.find("2024-05-06 09:00:00 Incorrect continuity-count on PID 100 (expected: 1, found: 3) "
                        "[Continuity_count_error]\r\n"),
              std::string::npos);
    EXPECT_NE(text.find("#  Indicator:                           Errors:        Logged:\r\n"), std::string::npos);
    EXPECT_NE(text.find("# Continuity_count_error                121            31\r\n"), std::string::npos);
    // The detected count starts at column 40 and the logged count at column 55, counted from 0, as
    // in the indicator's row. The label ends after 37 characters, so three spaces follow it.
    std::string total = "#" + std::string(30, ' ') + "Total:";
    total += std::string(40 - total.size(), ' ') + "121";
    total += std::string(55 - total.size(), ' ') + "31\r\n";
    EXPECT_NE(text.find(total), std::string::npos);
    EXPECT_NE(text.find("# " + std::string(78, '=') + "\r\n"), std::string::npos);
}

TEST(ErrorLoggerEntries, TextSummaryWithoutErrors)
{
    ScratchFolder folder;
    Platform::ManualClock clock(At(2024, 5, 6, 9, 0));
    const CProfile profile = BaseProfile(8, 2);
    CErrorLogger logger(&clock);
    ASSERT_TRUE(logger.OpenLog(u"E", folder.Path(), CErrorLogger::kFormatText, &profile));
    logger.CloseLog();
    EXPECT_NE(ReadFile(folder.Path() / "E_2024_05_06_2.txt").find("# No errors detected\r\n"), std::string::npos);
}

TEST(ErrorLoggerEntries, XmlEntryFieldsAndUnits)
{
    ScratchFolder folder;
    Platform::ManualClock clock(At(2024, 5, 6, 9, 0));
    CProfile profile = BaseProfile(8, 2);
    // The name holds all five characters that XML reserves. No assertion searches for it, so a
    // badly escaped name would show up only in the well-formedness check at the end.
    profile.m_name = u"Odd <\"name\"> & 'co'";
    CErrorLogger logger(&clock);
    ASSERT_TRUE(logger.OpenLog(u"X", folder.Path(), CErrorLogger::kFormatXml, &profile));
    // -1 marks a field as absent: the expected element has no attributes beyond indicator and
    // name.
    logger.LogError(kTsSyncLoss, u"Loss of synchronisation", -1, -1, -1, -1, -1, -1, -1);
    logger.LogError(kPcrAccuracyError, u"accuracy < limit & more", 256, -1, -1, -1, -1, 500, 1234);
    // 0x42 appears as decimal 66. Intervals are passed in nanoseconds and the indicator decides
    // the unit written: 2'000'000'000 becomes 2000 ms here, while the PCR entry above keeps 500
    // ns.
    logger.LogError(kSiRepetitionError, u"rule", 17, 0x42, 1, 2, -1, 2'000'000'000, 2'500'000'000);
    logger.CloseLog();
    const auto file = folder.Path() / "X_2024_05_06_2.xml";
    const std::string text = ReadFile(file);
    EXPECT_NE(text.find("\t\t<Tr101290 indicator = \"1\" name = \"TS_sync_loss\"/>\r\n"), std::string::npos);
    EXPECT_NE(text.find("indicator = \"14\" name = \"PCR_accuracy_error\" pid = \"256\" req_itv_ns = \"500\" act_itv_ns = \"1234\"/>"),
              std::string::npos);
    EXPECT_NE(text.find("indicator = \"20\" name = \"SI_repetition_error\" pid = \"17\" table_id = \"66\" table_id_ext = \"1\" "
                        "table_id_ext2 = \"2\" req_itv_ms = \"2000\" act_itv_ms = \"2500\"/>"),
              std::string::npos);
    EXPECT_NE(text.find("text = \"accuracy &lt; limit &amp; more\""), std::string::npos);
    EXPECT_NE(text.find("<IndicatorErrors indicator = \"14\" name = \"PCR_accuracy_error\" detected_errors = \"1\" logged_errors = \"1\"/>"),
              std::string::npos);
    EXPECT_NE(text.find("<TotalErrors detected_errors = \"3\" logged_errors = \"3\"/>"), std::string::npos);
    // The closing tag has 17 characters, plus CR and LF makes 19, so this proves that nothing
    // follows it.
    EXPECT_EQ(text.rfind("</QuillonviewLog>\r\n"), text.size() - 19);
    ExpectWellFormed(file);
}

TEST(ErrorLoggerEntries, OnlyTimeAndIndicatorDropsTheMessage)
{
    ScratchFolder folder;
    Platform::ManualClock clock(At(2024, 5, 6, 9, 0));
    CProfile profile = BaseProfile(8, 2);
    profile.m_globalLogSettings.m_onlyLogTimeAndIndicator = true;
    // Both switches are set for the continuity error, while the transport error has only the
    // global one set here and keeps its message. The global switch by itself therefore does not
    // drop a text.
    profile.m_priority1.m_ccError.m_logSettings.m_onlyLogTimeAndIndicator = true;
    CErrorLogger logger(&clock);
    ASSERT_TRUE(logger.OpenLog(u"Q", folder.Path(), CErrorLogger::kFormatXml, &profile));
    logger.LogError(kCcError, u"cc", 100, -1, -1, -1, -1, -1, -1);
    logger.LogError(kTransportError, u"tei", 100, -1, -1, -1, -1, -1, -1);
    logger.CloseLog();
    const std::string text = ReadFile(folder.Path() / "Q_2024_05_06_2.xml");
    EXPECT_EQ(text.find("text = \"cc\""), std::string::npos);
    EXPECT_NE(text.find("text = \"tei\""), std::string::npos);
}

TEST(ErrorLoggerEntries, FolderThatCannotBeWrittenFailsTheOpen)
{
    Platform::ManualClock clock(At(2024, 5, 6, 9, 0));
    const CProfile profile = BaseProfile(8, 2);
    CErrorLogger logger(&clock);
    EXPECT_FALSE(logger.OpenLog(u"N", "/nonexistent/folder/for/logs", CErrorLogger::kFormatXml, &profile));
    // After a failed open, LogError() must do no harm and leave the counters at zero.
    logger.LogError(kCcError, u"cc", 100, -1, -1, -1, -1, -1, -1);
    EXPECT_EQ(logger.GetCounters(kCcError).detected, 0u);
}

} // namespace

}  // namespace ErrorLoggerTestLocal
