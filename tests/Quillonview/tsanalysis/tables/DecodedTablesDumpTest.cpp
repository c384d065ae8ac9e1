// The analysis dump's table pictures: the stored tables of a real capture decoded by the built-in
// templates, as `qv-tsdump --tables` prints them.
#include "Quillonview/tabledecoder/Mp2TableDecoder.h"
#include "Quillonview/tsanalysis/AnalysisDump.h"
#include "tests/FileBytes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace DecodedTablesDumpTestLocal {

TEST(DecodedTablesDump, PatAndPmtOfARealCaptureShowTheReferenceValues)
{
    const std::string path = std::string(QV_SHARED_TESTDATA) + "/peer/input/test-072.ts";
    if (!std::filesystem::exists(path)) {
        GTEST_SKIP() << "shared test data not found at " << path;
    }
    const std::vector<std::uint8_t> bytes = QvTest::ReadFileBytes<std::vector<std::uint8_t>>(path);

    TableDecoder::TemplateSources sources;
    sources.builtIn.push_back({315, u"Mp2PsiTempl.xml"});
    auto decoder = std::make_unique<TableDecoder::Mp2TableDecoder>();
    decoder->LoadTemplates(sources);

    AnalysisDumpOptions options;
    options.keepSections = true;
    const AnalysisDump dump = RunAnalysisDump(bytes, options);
    const std::string text = DumpDecodedTables(dump, *decoder);

    // The reference: PAT version 0, transport_stream_id 1, service 1 on PMT PID 0x63; the PMT of
    // service 1 with MPEG audio on 0x64 and AVC video on 0x65.
    for (const char* line : {"PID 0x0000 table_id 0x00 table_id_ext 0 version 0 sections 1\n",
                             "Transport stream ID:  0x0001\n", "    Program map PID:  0x0063 (99)\n",
                             "PID 0x0063 table_id 0x02 table_id_ext 1 version 0 sections 1\n",
                             "Program number:  0x0001 (1)\n"}) {
        EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    }
    for (const char* pid : {"0x0064", "0x0065"}) {
        EXPECT_NE(text.find(std::string("Elementary PID:  ") + pid), std::string::npos) << pid << "\n" << text;
    }
    EXPECT_EQ(text.find("Error"), std::string::npos) << text;

    // Without the sections kept there is nothing to decode: the headers stand alone.
    const std::string bare = DumpDecodedTables(RunAnalysisDump(bytes), *decoder);
    EXPECT_EQ(bare, "PID 0x0000 table_id 0x00 table_id_ext 0 version 0 sections 1\n"
                    "PID 0x0063 table_id 0x02 table_id_ext 1 version 0 sections 1\n");
}

}  // namespace DecodedTablesDumpTestLocal
