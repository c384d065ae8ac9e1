// The document's trees of real captures, as `qv-tsdump --trees` prints them: golden pictures, and
// the services and PIDs the reference reports list.
#include "Quillonview/infotrees/DocumentTrees.h"
#include "Quillonview/infotrees/DocumentTreesDump.h"
#include "Quillonview/tsanalysis/PidDatabase.h"
#include "Quillonview/tsanalysis/TsInfoDatabase.h"

#include "PeerReport.h"
#include "StreamAnalysis.h"
#include "TreeTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>
#include <set>

namespace RealStreamTreesTestLocal {
namespace {

using namespace InfoTreeTest;

namespace {

// Root of the shared captures: streams are below input/, the reports to compare with below
// reference/.
const std::string kPeer = std::string(QV_SHARED_TESTDATA) + "/peer";

// The name serves three times: as the stream's file name, as the folder of its report and as the
// name of the golden picture.
struct Capture {
    const char* name;
    const char* report;  // the reference analysis report, below reference/<name>/
};

// Searches the direct children only, by the number stored in the item: the service id in the
// services tree, the PID in the PID tree. Gives null when no line has the key, so callers assert
// on the result before they use it.
const GenTreeNode* LineWithKey(const GenTreeNode& root, std::int64_t key)
{
    for (const GenTreeNode* child : root.Children()) {
        if (child->Item().m_userValue == key)
            return child;
    }
    return nullptr;
}

// Compares the picture with the committed one; QV_UPDATE_GOLDEN=1 writes it instead.
void CheckGolden(const std::string& text, const std::string& name)
{
    const std::string path = std::string(QV_SOURCE_DIR) + "/tests/fixtures/infotrees/" + name + ".trees.txt";
    // Only the presence of the variable counts, so even QV_UPDATE_GOLDEN=0 rewrites the pictures.
    // Such a run returns before the comparison and therefore can't report a difference.
    if (std::getenv("QV_UPDATE_GOLDEN") != nullptr) {
        std::filesystem::create_directories(std::filesystem::path(path).parent_path());
        // Binary mode keeps the line ends as they are, because the comparison is byte for byte.
        std::ofstream(path, std::ios::binary) << text;
        return;
    }
    const std::vector<std::uint8_t> golden = ReadFile(path);
    // A fatal assertion leaves only this helper. The calling test goes on with its other checks.
    ASSERT_FALSE(golden.empty()) << "no golden picture at " << path;
    EXPECT_EQ(text, std::string(golden.begin(), golden.end()));
}

class RealStreamTrees : public ::testing::TestWithParam<Capture> {};

}  // namespace

// Checks each capture twice: its whole dump against the golden picture, then single lines of
// freshly built trees against the facts of the reference report.
TEST_P(RealStreamTrees, ShowTheServicesAndPidsOfTheReference)
{
    const Capture capture = GetParam();
    const std::string input = kPeer + "/input/" + capture.name + ".ts";
    // The captures are shared data that may be absent, so the test is skipped before it tries to
    // read the stream or the report.
    if (!std::filesystem::exists(input))
        GTEST_SKIP() << "shared test data not found at " << input;
    const PeerReference reference = ReadPeerReport(kPeer + "/reference/" + capture.name + "/" + capture.report);
    // With an empty list the loop over the services would pass without having compared anything.
    ASSERT_FALSE(reference.services.empty());

    // All checks run inside the callback, which is where the analyser with its databases is handed
    // out. A fatal assertion in here ends the callback, not the test function.
    Analyse(ReadFile(input), [&](TsAnalyser& analyser) {
        const std::string text =
            DumpDocumentTrees(analyser.GetPidDatabase(), analyser.GetTsInfoDatabase(), analyser.GetRawTables(),
                              &BuiltInDecoder(), analyser.GetStandard());
        CheckGolden(text, capture.name);

        DocumentTrees trees(analyser.GetPidDatabase(), analyser.GetTsInfoDatabase(), analyser.GetRawTables());
        // Both hints are needed, since the services tree and the PID tree are both read below.
        trees.RebuildTrees(DocumentTrees::HintPids | DocumentTrees::HintServices);
        const GenTreeNode& services = *trees.ServicesTree().GetRoot();
        // The equal count rules out surplus services, which the lookup by id in the loop wouldn't
        // notice.
        EXPECT_EQ(services.ChildCount(), reference.services.size());
        for (const PeerReference::ServiceFacts& facts : reference.services) {
            const GenTreeNode* line = LineWithKey(services, facts.id);
            ASSERT_NE(line, nullptr) << "service " << facts.id;
            if (!facts.name.empty()) {
                // The one SDT of test-026 comes before its first PAT.
                EXPECT_EQ(Label(*line), facts.name);
                ASSERT_NE(Child(*line, "Provider:"), nullptr);
                EXPECT_EQ(Value(*Child(*line, "Provider:")), facts.provider);
            } else {
                // A service without a name in the report is headed by its "Program:" line text
                // instead, and no provider is looked for.
                EXPECT_EQ(Label(*line), "Program:");
            }
            EXPECT_EQ(Value(*Child(*line, "Program:")), std::to_string(facts.id));
            EXPECT_EQ(Value(*Child(*line, "PMT PID:")), std::to_string(facts.pmtPid));
            ASSERT_NE(Child(*line, "PCR PID:"), nullptr);
            EXPECT_EQ(Value(*Child(*line, "PCR PID:")), std::to_string(facts.pcrPid));
        }

        const GenTreeNode& pids = *trees.PidTree().GetRoot();
        std::set<int> shown;
        for (const GenTreeNode* line : pids.Children()) {
            // Collects the keys of the PID lines for the comparison with the report after the
            // loop.
            shown.insert(static_cast<int>(line->Item().m_userValue));
            const GenTreeNode* cc = Child(*line, "CC Errors:");
            ASSERT_NE(cc, nullptr);
            // The captures are expected to be free of continuity errors on each PID shown, not
            // only on those the report lists.
            EXPECT_EQ(Value(*cc), "0") << "PID " << line->Item().m_userValue;
            EXPECT_NE(Child(*line, "Bitrate:"), nullptr);
        }
        // Compared in one direction only: a PID of the report must be in the tree, but the tree
        // may show further ones.
        for (int pid : reference.pids)
            EXPECT_EQ(shown.count(pid), 1u) << "PID " << pid << " of the reference";
    });
}

INSTANTIATE_TEST_SUITE_P(PeerCaptures, RealStreamTrees,
                         ::testing::Values(Capture{"test-012", "test-012.tsanalyze.full.txt"},
                                           Capture{"test-026", "test-026.decsa.analyze.txt"}),
                         [](const ::testing::TestParamInfo<Capture>& info) {
                             // GoogleTest accepts only letters, digits and underscores in
                             // parameter names, so the hyphen is taken out: "test-012" becomes
                             // "test012".
                             std::string name = info.param.name;
                             name.erase(std::remove(name.begin(), name.end(), '-'), name.end());
                             return name;
                         });

// test-184 is an EPG capture: its reference lists the services of the actual transport stream by
// name from the EIT and SDT, not their PIDs.
TEST(RealStreamTreesEpg, ServicesOfTheActualTransportStreamByName)
{
    const std::string input = kPeer + "/input/test-184.ts";
    if (!std::filesystem::exists(input))
        GTEST_SKIP() << "shared test data not found at " << input;
    const std::vector<std::pair<int, std::string>> expected =
        ReadPeerEpgServices(kPeer + "/reference/test-184/test-184.1.txt");
    // Guards against a report that was read only in part; the same number appears in the heading
    // of the services tree below.
    ASSERT_EQ(expected.size(), 5u);

    Analyse(ReadFile(input), [&](TsAnalyser& analyser) {
        const std::string text =
            DumpDocumentTrees(analyser.GetPidDatabase(), analyser.GetTsInfoDatabase(), analyser.GetRawTables(),
                              &BuiltInDecoder(), analyser.GetStandard());
        CheckGolden(text, "test-184");
        DocumentTrees trees(analyser.GetPidDatabase(), analyser.GetTsInfoDatabase(), analyser.GetRawTables());
        // Only the services are examined here, so that one tree is built directly instead of
        // through the hints.
        trees.BuildServicesTree();
        const GenTreeNode& services = *trees.ServicesTree().GetRoot();
        EXPECT_EQ(services.Item().m_column[2].m_text, u"  (5)");
        for (const auto& [id, name] : expected) {
            const GenTreeNode* service = LineWithKey(services, id);
            ASSERT_NE(service, nullptr) << name;
            EXPECT_EQ(Label(*service), name);
        }
        // Every table decoded by the templates has its line; the EIT lines carry the names.
        EXPECT_NE(text.find("    SDT actual\n"), std::string::npos);
        EXPECT_NE(text.find("Service:  0x0401  (M6)"), std::string::npos);
    });
}

// A copy of a small multiplexer output with three video packets dropped: three continuity errors,
// shown in red.
TEST(RealStreamTreesContinuity, DroppedVideoPacketsShowAsRedContinuityErrors)
{
    const std::vector<std::uint8_t> bytes = ReadFile(std::string(QV_SOURCE_DIR) + "/tests/fixtures/tsanalysis/cbr600k.ts");
    ASSERT_FALSE(bytes.empty());
    std::vector<std::uint8_t> damaged;
    int videoPackets = 0;
    int dropped = 0;
    // Walks the stream in packets of 188 bytes. The condition stops before an incomplete packet at
    // the end, which would otherwise be read past the buffer.
    for (std::size_t offset = 0; offset + 188 <= bytes.size(); offset += 188) {
        // The PID has 13 bits: the low five of the second byte and the whole third byte. Bytes
        // 0x41 0x00 give (0x01 << 8) | 0x00 = 0x100.
        const int pid = ((bytes[offset + 1] & 0x1F) << 8) | bytes[offset + 2];
        // The counter goes up only for packets of PID 0x100, because the PID is tested first.
        // Packets 50, 150 and 250 of that PID are left out. They lie far apart, so each makes a
        // gap of its own; neighbouring ones would merge into a single error.
        if (pid == 0x100 && (++videoPackets % 100) == 50 && dropped < 3) {
            ++dropped;
            continue;
        }
        damaged.insert(damaged.end(), bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                       bytes.begin() + static_cast<std::ptrdiff_t>(offset + 188));
    }
    // A stream with fewer than 250 packets of PID 0x100 would lose fewer, and the expected count
    // of 3 would be wrong.
    ASSERT_EQ(dropped, 3);
    Analyse(damaged, [&](TsAnalyser& analyser) {
        DocumentTrees trees(analyser.GetPidDatabase(), analyser.GetTsInfoDatabase(), analyser.GetRawTables());
        trees.BuildPidInfoTree();
        const GenTreeNode* video = LineWithKey(*trees.PidTree().GetRoot(), 0x100);
        ASSERT_NE(video, nullptr);
        const GenTreeNode* cc = Child(*video, "CC Errors:");
        ASSERT_NE(cc, nullptr);
        EXPECT_EQ(Value(*cc), "3");
        EXPECT_EQ(cc->Item().m_column[1].m_colour, 0x0020E0u);
        // PID 0x101 was copied whole, so its line must keep the normal colour: the errors of one
        // PID don't affect another.
        const GenTreeNode* audio = LineWithKey(*trees.PidTree().GetRoot(), 0x101);
        ASSERT_NE(audio, nullptr);
        EXPECT_EQ(Child(*audio, "CC Errors:")->Item().m_column[1].m_colour, GenTreeColour::Value);
    });
}

}  // namespace
}  // namespace RealStreamTreesTestLocal
