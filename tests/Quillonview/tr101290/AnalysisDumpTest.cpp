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
    for (const auto& [name, count] : database.ListCounts())
        dump.tr101290.emplace_back(Platform::Utf16ToUtf8(name), count);

    const std::string json = AnalysisDumpToJson(dump);
    EXPECT_NE(json.find("\"tr101290\": {\n    \"TS_sync_loss\": 0,"), std::string::npos) << json;
    EXPECT_NE(json.find("\"Continuity_count_error\": 1,"), std::string::npos) << json;
    EXPECT_NE(json.find("\"Transport_error\": 0,"), std::string::npos);

    AnalysisDump plain = RunAnalysisDump(bytes);
    EXPECT_NE(AnalysisDumpToJson(plain).find("\"tr101290\": {}\n}"), std::string::npos);
}

}  // namespace

}  // namespace AnalysisDumpTestLocal
