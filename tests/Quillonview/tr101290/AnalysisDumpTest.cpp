/*
 * Runs whole transport stream captures through RunAnalysisDump with a compliancy checker attached,
 * then reads the outcome from the database that ApplyProfile bound to that checker. The profile
 * has to be applied before the run, because the checker reports into that database while the dump
 * is made. One test copies the counts into the dump and looks for them in its JSON; the other
 * analyses one capture twice, with and without message texts, and compares the two databases.
 */
#include "Quillonview/tr101290/CompliancyChecker.h"
#include "Quillonview/tr101290/Tr101290Database.h"
#include "Quillonview/tsanalysis/AnalysisDump.h"
#include "platform/os/Utf8.h"
#include "tests/FileBytes.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace AnalysisDumpTestLocal {

namespace {

std::vector<std::uint8_t> ReadFixture(const char* name)
{
    return QvTest::ReadFileBytes<std::vector<std::uint8_t>>(std::string(QV_SOURCE_DIR) + "/tests/fixtures/tr101290/" + name);
}

// The analysis dump carries the checker's counts as an object of indicator names.
TEST(AnalysisDumpTr101290, CountsOfTheCheckerAppearByIndicatorName)
{
    const std::vector<std::uint8_t> bytes = ReadFixture("one_packet_lost.ts");
    ASSERT_FALSE(bytes.empty());

    Tr101290::CCompliancyChecker checker;
    Tr101290::CTr101290Database database;
    ASSERT_TRUE(checker.ApplyProfile(u"Default_DVB_Profile", TsRefTime(0), &database));
    AnalysisDumpOptions options;
    options.checker = &checker;
    AnalysisDump dump = RunAnalysisDump(bytes, options);
    // The database holds UTF-16 names while the dump's list takes UTF-8 ones, so each name is
    // converted on the way.
    for (const auto& [name, count] : database.ListCounts())
        dump.tr101290.emplace_back(Platform::Utf16ToUtf8(name), count);

    const std::string json = AnalysisDumpToJson(dump);
    // The opening brace is part of the pattern, so this also pins TS_sync_loss as the first entry;
    // a zero count has to be written out, not left away.
    EXPECT_NE(json.find("\"tr101290\": {\n    \"TS_sync_loss\": 0,"), std::string::npos) << json;
    EXPECT_NE(json.find("\"Continuity_count_error\": 1,"), std::string::npos) << json;
    EXPECT_NE(json.find("\"Transport_error\": 0,"), std::string::npos);

    AnalysisDump plain = RunAnalysisDump(bytes);
    // Without a checker the object is still present but empty, and the closing brace after it
    // shows that it is the last member of the JSON.
    EXPECT_NE(AnalysisDumpToJson(plain).find("\"tr101290\": {}\n}"), std::string::npos);
}

// A checker that counts without texts counts every indicator as the one that writes them: the
// dump sets it so, on a real capture with errors of many kinds (PAT, SDT, PCR repetition and
// accuracy, SI repetition), and no text is kept.
TEST(AnalysisDumpTr101290, CountsWithoutTextsEqualTheCountsWithTexts)
{
    const std::string path = std::string(QV_SHARED_TESTDATA) + "/peer/input/test-072.ts";
    const std::vector<std::uint8_t> bytes = QvTest::ReadFileBytes<std::vector<std::uint8_t>>(path);
    if (bytes.empty())
        GTEST_SKIP() << "the peer capture is not at " << path;
    // Declared outside the loop because each checker dies at the end of its pass. Index 0 receives
    // the run with texts, index 1 the run that only counts.
    Tr101290::CTr101290Database databases[2];
    for (int countsOnly = 0; countsOnly < 2; ++countsOnly) {
        Tr101290::CCompliancyChecker checker;
        ASSERT_TRUE(checker.ApplyProfile(u"Default_DVB_Profile", TsRefTime(0), &databases[countsOnly]));
        checker.SetCountsOnly(countsOnly != 0);
        AnalysisDumpOptions options;
        options.checker = &checker;
        RunAnalysisDump(bytes, options);
    }
    // Two databases full of zeros would also be equal, so the test demands that at least five
    // indicators really counted something.
    int kinds = 0;
    for (int n = 0; n < Tr101290::kIndicatorCount; ++n) {
        const auto& written = databases[0].GetEntry(n);
        const auto& counted = databases[1].GetEntry(n);
        EXPECT_EQ(counted.errorCount, written.errorCount) << Platform::Utf16ToUtf8(Tr101290::IndicatorName(n));
        EXPECT_TRUE(counted.lastMessage.empty()) << Platform::Utf16ToUtf8(counted.lastMessage);
        if (written.errorCount != 0) {
            ++kinds;
            EXPECT_FALSE(written.lastMessage.empty()) << Platform::Utf16ToUtf8(Tr101290::IndicatorName(n));
        }
    }
    EXPECT_GE(kinds, 5);
}

}  // namespace

}  // namespace AnalysisDumpTestLocal
