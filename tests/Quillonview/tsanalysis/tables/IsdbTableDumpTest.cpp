// An ISDB stream analysed as qv-tsdump --standard isdb analyses it: the ISDB PIDs of the
// templates' section PID lists are followed, and the table dump names the ISDB tables and shows
// their fields and ARIB texts.
#include "Quillonview/tabledecoder/DvbText.h"
#include "Quillonview/tabledecoder/Mp2TableDecoder.h"
#include "Quillonview/tabledecoder/TemplateCodes.h"
#include "Quillonview/tsanalysis/AnalysisDump.h"
#include "Quillonview/tsanalysis/DecoderTableIdExtProbe.h"
#include "Quillonview/tsanalysis/tables/SectionTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace IsdbTableDumpTestLocal {

namespace {

using namespace TsTest;

// One second of 10 ms slots, each with a PCR; the sections once every 100 ms.
std::vector<std::uint8_t> BuildStream(const std::vector<std::pair<std::uint16_t, std::vector<std::uint8_t>>>& sections)
{
    std::vector<std::uint8_t> stream;
    std::uint8_t ccPcr = 0;
    std::vector<std::uint8_t> cc(sections.size(), 0);
    for (int slot = 0; slot < 100; ++slot) {
        int used = 1;
        Append(stream, MakePcrPacket(0x31, ccPcr, static_cast<std::uint64_t>(slot) * 270000u));
        if (slot % 10 == 0) {
            for (std::size_t i = 0; i < sections.size(); ++i) {
                for (const auto& packet : Packetize(sections[i].first, sections[i].second, cc[i])) {
                    Append(stream, packet);
                    ++used;
                }
            }
        }
        for (; used < 8; ++used) {
            Append(stream, NullPackets(1));
        }
    }
    return stream;
}

TEST(IsdbTableDump, IsdbTablesAreFollowedNamedAndDecoded)
{
    // The broadcaster name "NHK" in ARIB alphanumerics (LS1 first).
    const std::vector<std::uint8_t> name = Descriptor(0xD8, {0x0E, 'N', 'H', 'K'});
    SectionFields bit;
    bit.tableId = 0xC4;
    bit.ext = 0x7FE0;
    bit.body = {0xF0, 0x00, 0x01, static_cast<std::uint8_t>(0xF0), static_cast<std::uint8_t>(name.size())};
    bit.body.insert(bit.body.end(), name.begin(), name.end());
    SectionFields lit;
    lit.tableId = 0xD0;
    lit.ext = 0x0010;
    lit.body = {0x04, 0x00, 0x7F, 0xE1, 0x7F, 0xE0, 0x00, 0x01, 0xF0, 0x00};

    auto decoder = std::make_unique<TableDecoder::Mp2TableDecoder>();
    decoder->LoadTemplates(TableDecoder::TemplateSources::ProgramPresent());
    decoder->m_standard = TableDecoder::kStandardIsdb;
    decoder->m_defaultCharTable = TableDecoder::kCharTableArib;
    DecoderTableIdExtProbe probe(*decoder);
    const auto lists = ToSectionPidLists(decoder->Templates().m_sectionPidLists);

    AnalysisDumpOptions options;
    options.standard = 3;
    options.probe = &probe;
    options.sectionPidLists = &lists;
    options.keepSections = true;
    const std::vector<std::uint8_t> stream =
        BuildStream({{0x0000, MakePat(0x7FE1, {{0x0400, 0x1F0}})}, {0x0024, MakeSection(bit)}, {0x0020, MakeSection(lit)}});
    const std::string text = DumpDecodedTables(RunAnalysisDump(stream, options), *decoder);
    for (const char* line : {"PID 0x0024 table_id 0xC4 table_id_ext 32736 version 0 sections 1\n"
                             "BIT (broadcaster_information_table)\n",
                             "    broadcaster_name:  NHK\n", "LIT (local_event_information_table)\n",
                             "  Local event:  0x0001 (1)\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
    EXPECT_EQ(text.find("Error"), std::string::npos) << text;

    // The built-in fallback lists do not name the LIT's PID 0x20.
    AnalysisDumpOptions fallback = options;
    fallback.sectionPidLists = nullptr;
    const AnalysisDump plain = RunAnalysisDump(stream, fallback);
    for (const auto& table : plain.tables) {
        EXPECT_NE(table.tableId, 0xD0);
    }
}

}  // namespace

}  // namespace IsdbTableDumpTestLocal
