// An ATSC stream analysed as qv-tsdump --standard atsc analyses it: the table processor keys the
// PSIP tables by the built-in templates' table_id_ext layouts (the RRT by its rating region, the
// ETT by its extension and ETM_id), and the table dump names and decodes them with the ATSC
// templates.
#include "Quillonview/tabledecoder/Mp2TableDecoder.h"
#include "Quillonview/tabledecoder/TemplateCodes.h"
#include "Quillonview/tsanalysis/AnalysisDump.h"
#include "Quillonview/tsanalysis/DecoderTableIdExtProbe.h"
#include "Quillonview/tsanalysis/tables/AtscStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace AtscTemplateKeyingTestLocal {

namespace {

using namespace TsTest;

struct Loaded {
    std::unique_ptr<TableDecoder::Mp2TableDecoder> decoder = std::make_unique<TableDecoder::Mp2TableDecoder>();
    std::unique_ptr<DecoderTableIdExtProbe> probe;
    std::map<int, SectionPidList> lists;
};

std::unique_ptr<Loaded> LoadBuiltIn()
{
    auto loaded = std::make_unique<Loaded>();
    loaded->decoder->LoadTemplates(TableDecoder::TemplateSources::ProgramPresent());
    loaded->probe = std::make_unique<DecoderTableIdExtProbe>(*loaded->decoder);
    loaded->lists = ToSectionPidLists(loaded->decoder->Templates().m_sectionPidLists);
    return loaded;
}

std::vector<std::int32_t> ExtensionsOf(const AnalysisDump& dump, std::int32_t tableId)
{
    std::vector<std::int32_t> out;
    for (const auto& table : dump.tables) {
        if (table.tableId == tableId) {
            out.push_back(table.tableIdExt);
        }
    }
    std::sort(out.begin(), out.end());
    return out;
}

TEST(AtscTemplateKeying, RrtAndEttSubTablesFollowTheTemplateLayouts)
{
    const auto loaded = LoadBuiltIn();
    const std::vector<std::uint8_t> stream = BuildAtscStream(3, 100);

    AnalysisDumpOptions options;
    options.standard = 1;
    options.probe = loaded->probe.get();
    options.sectionPidLists = &loaded->lists;
    const AnalysisDump dump = RunAnalysisDump(stream, options);
    // The RRTs by rating region, not by the whole extension 0xFF01/0xFF02.
    EXPECT_EQ(ExtensionsOf(dump, 0xCA), (std::vector<std::int32_t>{1, 2}));
    // Two ETTs with the same extension are two sub-tables told apart by their ETM_id.
    EXPECT_EQ(ExtensionsOf(dump, 0xCC), (std::vector<std::int32_t>{0, 0}));
    EXPECT_EQ(ExtensionsOf(dump, 0xC8), (std::vector<std::int32_t>{1}));
    EXPECT_EQ(ExtensionsOf(dump, 0xC9), (std::vector<std::int32_t>{1}));

    // The fallback keys by the 16 bits after the section length and merges the ETTs.
    AnalysisDumpOptions fallback;
    fallback.standard = 1;
    const AnalysisDump plain = RunAnalysisDump(stream, fallback);
    EXPECT_EQ(ExtensionsOf(plain, 0xCA), (std::vector<std::int32_t>{0xFF01, 0xFF02}));
    EXPECT_EQ(ExtensionsOf(plain, 0xCC).size(), 1u);
}

TEST(AtscTemplateKeying, TableDumpNamesAndDecodesThePsipTables)
{
    const auto loaded = LoadBuiltIn();
    loaded->decoder->m_standard = TableDecoder::kStandardAtsc;
    AnalysisDumpOptions options;
    options.standard = 1;
    options.probe = loaded->probe.get();
    options.sectionPidLists = &loaded->lists;
    options.keepSections = true;
    const std::string text = DumpDecodedTables(RunAnalysisDump(BuildAtscStream(2, 100), options), *loaded->decoder);
    for (const char* line :
         {"PID 0x1FFB table_id 0xCA table_id_ext 2 version 0 sections 1\nRRT (rating_region_table)\n",
          "rating_region:  2  (Canada)\n", "MGT (master_guide_table)\n", "TVCT (terrestrial_virtual_channel_table)\n", "CVCT (cable_virtual_channel_table)\n",
          "    short_name:  KQED\n", "    major_channel_number:  9\n", "STT (system_time_table)\n",
          "GPS_UTC_offset:  18 s\n", "ETT (extended_text_table)\n", "ETM_id:  131073 (source_id=2)\n",
          "EIT (event_information_table)\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
    EXPECT_EQ(text.find("Error"), std::string::npos) << text;
}

}  // namespace

}  // namespace AtscTemplateKeyingTestLocal
