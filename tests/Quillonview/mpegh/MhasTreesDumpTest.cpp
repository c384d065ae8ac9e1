// The generated MPEG-H transport stream through the whole-file analysis with the MHAS assembler
// bound, as `qv-tsdump --trees` runs it: the PID tree lists the raw MHAS packets by label and type
// as the generator listed them, decoded through the templates without an error line, and dated
// by the stream's clock rather than the machine's.

#include "Quillonview/infotrees/DocumentTreesDump.h"
#include "Quillonview/mpegh/MhasReassembly.h"
#include "Quillonview/tabledecoder/ApplicationDecoders.h"
#include "Quillonview/tabledecoder/Mp2TableDecoder.h"
#include "Quillonview/tsanalysis/AnalysisDump.h"
#include "Quillonview/tsanalysis/TsAnalyser.h"
#include "tests/FileBytes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>

namespace MhasTreesDumpTestLocal {

namespace {

std::string ReadText(const std::string& name)
{
    return QvTest::ReadFileBytes<std::string>(std::string(QV_SOURCE_DIR) + "/tests/fixtures/mpegh/" + name);
}

const TsAnalyser* g_analyser = nullptr;
std::int64_t StreamWallTicks() { return g_analyser->GetCurrentTime().GetNs() / 100; }

}  // namespace

TEST(MhasTreesDump, ThePidTreeListsTheRawPacketsAsGeneratedAndDecodesThemCleanly)
{
    ::setenv("TZ", "UTC", 1);
    ::tzset();
    TableDecoder::Mp2TableDecoder full;
    TableDecoder::Mp2TableDecoder light;
    TableDecoder::TemplateSources sources;
    sources.builtIn = {{315, u"Mp2PsiTempl.xml"}, {317, u"MhasTempl.xml"}};
    full.LoadTemplates(sources);
    TableDecoder::RestyleMpegH(full.Templates());
    TableDecoder::DeriveLightDecoder(full, light);
    MhasAssembler assembler(light, &StreamWallTicks);

    const std::string ts = ReadText("scene.ts");
    ASSERT_GT(ts.size(), 188u * 10);
    std::string trees;
    AnalysisDumpOptions options;
    options.mhas = &assembler;
    options.finished = [&](TsAnalyser& analyser) {
        trees = DumpDocumentTrees(analyser.GetPidDatabase(), analyser.GetTsInfoDatabase(), analyser.GetRawTables(),
                                  &full, analyser.GetStandard());
    };
    TsAnalyser analyser;
    g_analyser = &analyser;
    options.analyser = &analyser;
    RunAnalysisDump(std::vector<std::uint8_t>(ts.begin(), ts.end()), options);
    g_analyser = nullptr;

    // The (label, type) pairs of the raw packet lines: a type line is followed by its label line.
    std::set<std::pair<int, int>> listed;
    {
        std::istringstream lines(trees);
        const std::regex type(R"(^\s+Packet type  (\d+)  \(PACTYP_)");
        const std::regex label(R"(^\s+Packet label  (\d+)$)");
        std::string line, next;
        std::smatch m, n;
        while (std::getline(lines, line)) {
            if (std::regex_search(line, m, type) && std::getline(lines, next) && std::regex_search(next, n, label))
                listed.insert({std::stoi(n[1]), std::stoi(m[1])});
        }
    }
    std::set<std::pair<int, int>> generated;
    {
        std::istringstream lines(ReadText("scene.packets.txt"));
        int label = 0, type = 0, size = 0;
        while (lines >> label >> type >> size)
            generated.insert({label, type});
    }
    ASSERT_FALSE(generated.empty());
    EXPECT_EQ(listed, generated) << trees;

    // The scene the presenter reads from the configuration and scene packets.
    EXPECT_NE(trees.find("Reference Speaker Layout  5.1"), std::string::npos);
    EXPECT_NE(trees.find("Packet type  3  (PACTYP_AUDIOSCENEINFO)"), std::string::npos);
    // Nothing the templates could not place.
    for (const char* fault : {"?!", "Size mismatch", "not decoded"})
        EXPECT_EQ(trees.find(fault), std::string::npos) << fault << "\n" << trees;
    // The stream lasts under a second from its start: its clock, not the machine's, dates it.
    EXPECT_NE(trees.find("Last time received  00:00:00"), std::string::npos) << trees;
}

}  // namespace MhasTreesDumpTestLocal
