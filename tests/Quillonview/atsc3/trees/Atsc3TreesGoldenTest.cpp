// The four ATSC 3.0 trees of whole captures, as qv-atsc3dump --trees prints them (the services
// view's composition, then the streams view's), against reviewed dumps: captures the generator
// made (ROUTE, MMT, ROUTE in an STL tunnel) and the real ones of the shared test data. A golden is
// rewritten with: qv-atsc3dump CAPTURE --trees > GOLDEN.

#include "tools/atsc3dump/Atsc3Dump.h"
#include "tools/atsc3gen/builders/Capture.h"
#include "tools/atsc3gen/builders/MhasMp4.h"
#include "tools/atsc3gen/builders/MmtService.h"
#include "tools/atsc3gen/builders/Route.h"
#include "tests/FileBytes.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>
#include <unistd.h>

namespace Atsc3TreesGoldenTestLocal {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = fs::path(QV_SOURCE_DIR) / "tests/fixtures/atsc3";
// These captures live outside the source tree and may be missing; tests that use them skip in that
// case.
const fs::path kShared = fs::path(QV_SHARED_TESTDATA) / "atsc3";

// Returns the text even when the dump fails, after recording the failure. A fatal assertion is not
// possible here, because it needs a function returning void.
std::string DumpTrees(const fs::path& capture)
{
    Atsc3Dump::RegisterDumpProtocols();
    Atsc3Dump::Options options;
    options.trees = true;
    std::ostringstream out;
    std::string error;
    EXPECT_TRUE(Atsc3Dump::RunAtsc3Dump(capture.string(), options, out, error)) << error;
    return out.str();
}

// A file that cannot be opened gives an empty string and no error, so callers have to check for
// emptiness. Binary mode keeps line ends as they are stored.
std::string ReadFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The first differing line, for a readable failure.
std::string FirstDifference(const std::string& expected, const std::string& actual)
{
    std::istringstream a(expected), b(actual);
    std::string la, lb;
    for (int line = 1;; ++line) {
        const bool ha = static_cast<bool>(std::getline(a, la));
        const bool hb = static_cast<bool>(std::getline(b, lb));
        if (!ha && !hb)
            return "equal";
        if (!ha || !hb || la != lb)
            return "line " + std::to_string(line) + "\n  expected: " + (ha ? la : "<end>") + "\n  actual:   " + (hb ? lb : "<end>");
    }
}

// The capture is a full path, while golden is a file name below the fixtures' trees folder. The
// name becomes part of the test's name, so it must be unique and made of letters, digits or
// underscores.
struct GoldenCase {
    const char* name;
    fs::path capture;
    const char* golden;
    bool shared;
};

// GoogleTest finds this through the type's namespace and uses it to show the parameter, so it must
// stay in the same namespace as GoldenCase.
void PrintTo(const GoldenCase& c, std::ostream* out)
{
    *out << c.name;
}

class Atsc3TreesGolden : public ::testing::TestWithParam<GoldenCase> {};

TEST_P(Atsc3TreesGolden, DumpEqualsReviewedTrees)
{
    const GoldenCase& c = GetParam();
    // A missing capture is excused just for shared data. A generated one belongs to the source
    // tree, so its absence goes on to fail in the dump.
    if (c.shared && !fs::exists(c.capture))
        GTEST_SKIP() << "no shared test data: " << c.capture;
    const std::string actual = DumpTrees(c.capture);
    const std::string expected = ReadFile(kFixtures / "trees" / c.golden);
    // Without this check a missing golden and an empty dump would compare as equal and pass.
    ASSERT_FALSE(expected.empty());
    // Compares with == inside EXPECT_TRUE so that a failure prints one line pair and not two whole
    // dumps.
    EXPECT_TRUE(actual == expected) << FirstDifference(expected, actual);
}

INSTANTIATE_TEST_SUITE_P(
    Captures, Atsc3TreesGolden,
    ::testing::Values(
        GoldenCase{"GeneratedRoute", kFixtures / "trees/route-avc.pcap", "route-avc.trees.txt", false},
        GoldenCase{"GeneratedStltp", kFixtures / "trees/stltp-route-avc.pcap", "stltp-route-avc.trees.txt", false},
        GoldenCase{"GeneratedMmt", kFixtures / "mmt/mmt-hevc-aac.pcap", "mmt-hevc-aac.trees.txt", false},
        GoldenCase{"RealMmtFourServices", kShared / "pcap/libatsc3_1548126438_lls_mmt4_routeesg.pcap",
                   "real-lls-mmt4-routeesg.trees.txt", true},
        GoldenCase{"RealSignedMultiTable", kShared / "pcap/libatsc3_lls_signed_multitable_1pkt.pcap",
                   "real-lls-signed-multitable.trees.txt", true},
        GoldenCase{"RealLoneFragment", kShared / "pcap/libatsc3_lls_fragment_1pkt.pcap", "real-lls-fragment.trees.txt",
                   true}),
    [](const ::testing::TestParamInfo<GoldenCase>& info) { return std::string(info.param.name); });

std::size_t Count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    // The search resumes one character after the last match, so overlapping matches count too:
    // "aa" is found twice in "aaa".
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(Atsc3TreesDump, NothingReceivedShowsEachPlaceholderOnce)
{
    const fs::path capture = kShared / "pcap/libatsc3_lls_fragment_1pkt.pcap";
    if (!fs::exists(capture))
        GTEST_SKIP() << "no shared test data";
    const std::string text = DumpTrees(capture);
    // Exactly one is required, as the dump joins two views and a placeholder added by both would
    // appear twice.
    EXPECT_EQ(Count(text, "No services found"), 1u);
    EXPECT_EQ(Count(text, "No signaling found"), 1u);
    EXPECT_EQ(Count(text, "No streams found"), 1u);
}

TEST(Atsc3TreesDump, RealCaptureInAlpGivesTheSameTrees)
{
    const fs::path plain = kShared / "pcap/libatsc3_1548126438_lls_mmt4_routeesg.pcap";
    const fs::path alp = kShared / "alp-derived/alp_linktype289_from_libatsc3_1548126438.pcap";
    // The two files are compared with each other and no golden is involved, so both have to be
    // present.
    if (!fs::exists(plain) || !fs::exists(alp))
        GTEST_SKIP() << "no shared test data";
    const std::string a = DumpTrees(plain);
    const std::string b = DumpTrees(alp);
    EXPECT_TRUE(a == b) << FirstDifference(a, b);
}

TEST(Atsc3TreesDump, RealCaptureShowsEveryMmtServiceWithItsPictureAndSound)
{
    const fs::path capture = kShared / "pcap/libatsc3_1548126438_lls_mmt4_routeesg.pcap";
    if (!fs::exists(capture))
        GTEST_SKIP() << "no shared test data";
    const std::string text = DumpTrees(capture);
    for (int i = 1; i <= 4; ++i) {
        // Four blanks put the service at the third level of the dump, and the closing bar keeps
        // "1" from matching a longer number.
        const std::string name = "    ATEME MMT " + std::to_string(i) + " |";
        const std::size_t at = text.find(name);
        ASSERT_NE(at, std::string::npos) << name;
        // The service's lines run to the next line of its own depth.
        std::size_t end = at + 1;
        // The match is a newline and four blanks, so the character at end + 5 is the fifth column
        // of that line. A blank there means a deeper line that still belongs to the service, and
        // the search goes on.
        do
            end = text.find("\n    ", end + 1);
        while (end != std::string::npos && text[end + 5] == ' ');
        // When no further line of that depth follows, end is npos and the substring runs to the
        // end of the dump.
        const std::string service = text.substr(at, end - at);
        EXPECT_NE(service.find("HEVC |   1280x720@59.94"), std::string::npos) << service;
        EXPECT_NE(service.find("AAC |   48.0kHz"), std::string::npos) << service;
    }
}

// The (label, type) pairs of the packet lines of the first "Raw Tables" block of a dump.
std::set<std::pair<int, int>> RawTablePackets(const std::string& text)
{
    // A set, so a pair that recurs in the block is held once; the result tells which pairs occur,
    // not how often.
    std::set<std::pair<int, int>> packets;
    std::istringstream lines(text);
    std::string line;
    // npos stands for "block not reached yet". Once the heading is found, its indentation is
    // stored here and later marks where the block ends.
    std::size_t depth = std::string::npos;
    int label = -1;
    while (std::getline(lines, line)) {
        const std::size_t indent = line.find_first_not_of(' ');
        if (depth == std::string::npos) {
            if (line.compare(indent, 10, "Raw Tables") == 0)
                depth = indent;
            continue;
        }
        // A line indented no deeper than the heading is the heading's sibling or belongs further
        // up, so the block is over.
        if (indent <= depth)
            break;
        // A blank in the sscanf format matches any run of blanks, and 1 is returned only if a
        // number was read. A label line sets the label for the type lines after it: label 2
        // followed by type 5 adds the pair (2, 5).
        int number = 0;
        if (std::sscanf(line.c_str() + indent, "Packet label |   %d", &number) == 1)
            label = number;
        else if (std::sscanf(line.c_str() + indent, "Packet type   | %d", &number) == 1)
            packets.insert({label, number});
    }
    return packets;
}

TEST(Atsc3TreesDump, MpegHOfRouteAndMmtServicesShowsItsMhasPackets)
{
    // The project's MHAS scene as fragmented MP4, carried once as a ROUTE service and once as an
    // MMT service, as qv-atsc3gen mhas, route and mmt write them.
    struct Folder {
        // The process id keeps test processes running at the same time out of each other's folder.
        fs::path path = fs::temp_directory_path() / ("qv_atsc3_mpegh_" + std::to_string(::getpid()));
        // Cleaning up in the destructor also covers the fatal assertions below, which leave the
        // test early.
        ~Folder() { fs::remove_all(path); }
    } temp;
    const fs::path& folder = temp.path;
    // Removes what an earlier process with the same id may have left behind.
    fs::remove_all(folder);
    const Atsc3Gen::Bytes scene = QvTest::ReadFileBytes<Atsc3Gen::Bytes>(fs::path(QV_SOURCE_DIR) / "tests/fixtures/mpegh/scene.mhas");
    ASSERT_GT(scene.size(), 1000u);
    // Has to come before both captures are built: the ROUTE carousel reads the dash folder and the
    // MMT service its stream0.mp4.
    Atsc3Gen::WriteMhasPresentation(Atsc3Gen::BuildMhasPresentation(scene, 6), (folder / "dash").string());
    // Generic over the packet list because the two builders may return different types; a packet
    // needs just timeNs and ip.
    const auto write = [&](const std::string& name, const auto& packets) {
        Atsc3Gen::CaptureWriter writer((folder / name).string());
        for (const auto& packet : packets)
            writer.Write(packet.timeNs, packet.ip);
        // Closed before the path is returned, so that the capture is complete when the dump opens
        // it.
        writer.Close();
        return folder / name;
    };
    const fs::path route = write("route.pcap", Atsc3Gen::BuildRouteCarousel((folder / "dash").string(), {}).packets);
    const fs::path mmt = write("mmt.pcap", Atsc3Gen::BuildMmtService({(folder / "dash/stream0.mp4").string()}, {}));

    // Every label and type the scene holds (its packet list: "label type bytes").
    std::set<std::pair<int, int>> expected;
    std::ifstream list(fs::path(QV_SOURCE_DIR) / "tests/fixtures/mpegh/scene.packets.txt");
    // The byte count is read to get past it and is not compared. The loop ends at the first triple
    // that cannot be read, which includes a missing file.
    for (int label, type, bytes; list >> label >> type >> bytes;)
        expected.insert({label, type});
    // Guards the fixture list: with an unreadable list the set would be empty and the later
    // comparison would say little.
    ASSERT_EQ(expected.size(), 5u);

    for (const auto& [name, capture, protocol] : {std::tuple{"ROUTE", route, "Protocol: |   ROUTE"},
                                                  std::tuple{"MMT", mmt, "Protocol: |   MMT"}}) {
        SCOPED_TRACE(name);
        const std::string text = DumpTrees(capture);
        const std::size_t stream = text.find("      MPEG-H |");
        ASSERT_NE(stream, std::string::npos) << text.substr(0, 2000);
        // Cutting at the MPEG-H line makes the first "Raw Tables" block that follows the one
        // examined.
        const std::string lines = text.substr(stream);
        EXPECT_NE(lines.find(protocol), std::string::npos);
        EXPECT_EQ(RawTablePackets(lines), expected) << lines.substr(0, 4000);
        // The packets are decoded field by field with the templates.
        EXPECT_NE(lines.find("Profile and level   | 0x0C |   (Low complexity profile, level 2)"), std::string::npos);
        EXPECT_NE(lines.find("Number of groups:   | 3 |"), std::string::npos);
        // The dump's services section counts the packets kept.
        std::ostringstream json;
        // A second run with default options, so without the trees, writes the section that holds
        // the packet count.
        std::string error;
        ASSERT_TRUE(Atsc3Dump::RunAtsc3Dump(capture.string(), {}, json, error)) << error;
        EXPECT_NE(json.str().find("\"mhasPackets\": 5"), std::string::npos) << json.str();
    }
}

}  // namespace
}  // namespace Atsc3TreesGoldenTestLocal
