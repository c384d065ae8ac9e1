// With the built-in ATSC profile, the VCT repetition rule sees the virtual channel tables of an
// ATSC stream on the PSIP base PID: terrestrial and cable VCTs every 100 ms raise nothing (the
// profile requires both table_ids of its range), VCTs once a second are reported by that rule.
#include "Quillonview/tabledecoder/Mp2TableDecoder.h"
#include "Quillonview/tr101290/CompliancyChecker.h"
#include "Quillonview/tr101290/Tr101290Database.h"
#include "Quillonview/tsanalysis/AnalysisDump.h"
#include "Quillonview/tsanalysis/DecoderTableIdExtProbe.h"
#include "Quillonview/tsanalysis/tables/AtscStream.h"
#include "platform/os/Utf8.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace AtscVctRepetitionTestLocal {

namespace {

const Tr101290::CTr101290Database::Entry& RepetitionEntry(const Tr101290::CTr101290Database& database)
{
    return database.GetEntry(Tr101290::kSiRepetitionError);
}

struct Run {
    Tr101290::CTr101290Database database;
};

std::unique_ptr<Run> Analyse(int vctIntervalMs)
{
    auto decoder = std::make_unique<TableDecoder::Mp2TableDecoder>();
    decoder->LoadTemplates(TableDecoder::TemplateSources::ProgramPresent());
    DecoderTableIdExtProbe probe(*decoder);
    const auto lists = ToSectionPidLists(decoder->Templates().m_sectionPidLists);

    auto run = std::make_unique<Run>();
    Tr101290::CCompliancyChecker checker;
    EXPECT_TRUE(checker.ApplyProfile(u"Default_ATSC_Profile", TsRefTime(0), &run->database));
    AnalysisDumpOptions options;
    options.standard = 1;
    options.checker = &checker;
    options.probe = &probe;
    options.sectionPidLists = &lists;
    RunAnalysisDump(TsTest::BuildAtscStream(4, vctIntervalMs), options);
    return run;
}

TEST(AtscVctRepetition, RegularVctsRaiseNoRepetitionError)
{
    const auto run = Analyse(100);
    EXPECT_EQ(RepetitionEntry(run->database).errorCount, 0u)
        << Platform::Utf16ToUtf8(RepetitionEntry(run->database).lastMessage);
}

TEST(AtscVctRepetition, SparseVctsAreReportedByTheVctRule)
{
    const auto run = Analyse(1000);
    const auto& entry = RepetitionEntry(run->database);
    EXPECT_GT(entry.errorCount, 0u);
    const std::string message = Platform::Utf16ToUtf8(entry.lastMessage);
    EXPECT_TRUE(message.find("table_id 0xC8") != std::string::npos || message.find("table_id 0xC9") != std::string::npos)
        << message;
    EXPECT_NE(message.find("[VCT_repetition_rule]"), std::string::npos) << message;
}

}  // namespace

}  // namespace AtscVctRepetitionTestLocal
