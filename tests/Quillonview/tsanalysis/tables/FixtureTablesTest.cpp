// Streams made by an outside multiplexer with known table periods: the repetition rates the
// analysis measures, and the CRC error of one damaged PMT section.
#include "SectionTestSupport.h"

#include "Quillonview/tsanalysis/AnalysisDump.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace FixtureTablesTestLocal {

using namespace TsTest;

namespace {

// Returns the first entry that matches, whatever its table_id_ext, or null if there is none. The
// pointer refers into the dump, which must outlive it.
const AnalysisDump::TableEntry* FindTable(const AnalysisDump& dump, int pid, int tableId)
{
    for (const AnalysisDump::TableEntry& t : dump.tables) {
        if (t.pid == pid && t.tableId == tableId) {
            return &t;
        }
    }
    return nullptr;
}

} // namespace

TEST(FixtureTables, PatAtTenAndSdtAtTwoPerSecond)
{
    const std::string path = Fixture("pat10hz_sdt2hz.ts");
    // A missing fixture fails the test here, before the read, instead of skipping it.
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    SectionChecker checker;
    AnalysisDumpOptions options;
    options.checker = &checker;
    const AnalysisDump dump = RunAnalysisDump(ReadFile(path), options);
    const AnalysisDump::TableEntry* pat = FindTable(dump, 0, 0x00);
    const AnalysisDump::TableEntry* sdt = FindTable(dump, 0x11, 0x42);
    // These must be fatal assertions, since the rate checks below dereference both pointers.
    ASSERT_NE(pat, nullptr);
    ASSERT_NE(sdt, nullptr);
    // Both tolerances are half a percent of the nominal rate: 0.05 of 10 and 0.01 of 2.
    EXPECT_NEAR(pat->repetitionRate, 10.0, 0.05);
    EXPECT_NEAR(sdt->repetitionRate, 2.0, 0.01);
    EXPECT_TRUE(checker.crcErrors.empty());
    ASSERT_EQ(dump.services.size(), 1u);
    EXPECT_EQ(dump.services[0].name, "Fixture One");
    EXPECT_EQ(dump.services[0].provider, "Quillon Labs");
}

TEST(FixtureTables, OneFlippedPmtByteGivesExactlyOneCrcError)
{
    const std::string path = Fixture("pat10hz_sdt2hz_pmtflip.ts");
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    SectionChecker checker;
    AnalysisDumpOptions options;
    options.checker = &checker;
    const AnalysisDump dump = RunAnalysisDump(ReadFile(path), options);
    // Checks the count first because the next lines index element 0; a second error, on whatever
    // PID, would also fail here.
    ASSERT_EQ(checker.crcErrors.size(), 1u);
    EXPECT_EQ(checker.crcErrors[0].pid, 0x1000);
    EXPECT_EQ(checker.crcErrors[0].tableId, 0x02);
    // The service kept its components through the damaged section.
    ASSERT_EQ(dump.services.size(), 1u);
    // Both components and the PCR PID must still be reported, so the damaged section may neither
    // empty nor replace what the intact PMT sections gave.
    EXPECT_EQ(dump.services[0].streams.size(), 2u);
    EXPECT_EQ(dump.services[0].pcrPid, 0x100);
}

}  // namespace FixtureTablesTestLocal
