// The manifest trees as text, one line per node (label | value | extra | image | flags), compared
// with reviewed golden files under tests/fixtures/ott/tree; a few rules are also asserted directly
// so that the reason for a failure is plain. Set QV_UPDATE_OTT_TREES=1 to rewrite the golden files
// after a deliberate change (and review the difference).

#include "Quillonview/gentree/GenTree.h"
#include "Quillonview/ott/manifest/OttDump.h"
#include "Quillonview/ott/manifest/OttManifest.h"
#include "Quillonview/ott/tree/DashManifestTree.h"
#include "Quillonview/ott/tree/OttManifestTree.h"
#include "Quillonview/ott/tree/OttTreeLines.h"
#include "tests/FileBytes.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace ManifestTreeTextTestLocal {

namespace fs = std::filesystem;
using namespace OttTree;

// Points into the source tree, not the build directory, so rewriting the golden files changes the
// files under version control.
const fs::path kFixtures = fs::path(QV_SOURCE_DIR) / "tests/fixtures/ott/tree";

std::string ReadText(const fs::path& path)
{
    return QvTest::ReadFileBytes<std::string>(path);
}

// The document comes from the fixture; the URL is merely handed to the parser as the manifest's
// address, so nothing is fetched.
Ott::OttManifest Load(const std::string& name, const std::u16string& url)
{
    return Ott::ParseOttManifest(Ott::ManifestText(ReadText(kFixtures / name)), url);
}

// Builds without decoded streams, so the text depends on the manifests alone and holds no
// elementary-stream descriptions.
std::string TreeText(const std::vector<Ott::OttManifest>& manifests)
{
    GenTree tree;
    BuildOttManifestTree(tree, manifests);
    return DumpOttTreeText(*tree.GetRoot());
}

void ExpectGolden(const std::string& goldenName, const std::string& actual)
{
    const fs::path golden = kFixtures / goldenName;
    // It is enough that the variable exists: "0" or an empty value also switches to rewriting. In
    // that mode nothing is compared, so such a run proves nothing about the trees.
    if (std::getenv("QV_UPDATE_OTT_TREES")) {
        std::ofstream(golden, std::ios::binary) << actual;
        return;
    }
    EXPECT_EQ(ReadText(golden), actual) << "the tree of " << goldenName << " now reads:\n" << actual;
}

// The lines of a dump as a list, without the indentation.
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line.substr(line.find_first_not_of(' ')));
    return lines;
}

bool HasLine(const std::string& text, const std::string& line)
{
    // The whole line must agree, with its image and flags, but the indentation is gone, so a match
    // does not tell where in the tree the line stands.
    for (const std::string& l : Lines(text)) {
        if (l == line)
            return true;
    }
    return false;
}

// Runs with the local time zone set to UTC, restoring the caller's afterwards.
class UtcZone {
public:
    // The time zone belongs to the whole process, so an object of this class affects other threads
    // too while it lives.
    UtcZone()
    {
        if (const char* tz = std::getenv("TZ")) {
            m_had = true;
            // Copied into a string because the pointer from getenv may become invalid with the
            // setenv below.
            m_old = tz;
        }
        // "UTC0" states its own offset and so needs no time zone database on the machine. The C
        // library takes up the change with the tzset that follows.
        setenv("TZ", "UTC0", 1);
        tzset();
    }
    ~UtcZone()
    {
        // A variable that was not set has to be removed again; setting it to an empty string would
        // leave a different environment behind.
        if (m_had)
            setenv("TZ", m_old.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }

private:
    bool m_had = false;
    std::string m_old;
};

TEST(ManifestTreeText, GoldenTrees)
{
    const struct {
        const char* fixture;
        const char16_t* url;
        const char* golden;
    } cases[] = {
        {"edge-sets.mpd", u"http://127.0.0.1/edge/sets.mpd", "edge-sets.tree.txt"},
        {"edge-smooth.ismc", u"http://127.0.0.1/edge/Manifest", "edge-smooth.tree.txt"},
        {"ffmpeg-ladder.mpd", u"http://127.0.0.1:8080/ladder/a.mpd", "ffmpeg-ladder.tree.txt"},
        {"ffmpeg-smooth.ismc", u"http://127.0.0.1:8080/smooth/Manifest", "ffmpeg-smooth.tree.txt"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        const Ott::OttManifest manifest = Load(c.fixture, c.url);
        // Without this stop an unreadable fixture would give the "No OTT manifest found" tree, and
        // a rewriting run would store that as the golden file.
        ASSERT_NE(manifest.m_kind, Ott::kManifestNone);
        ExpectGolden(c.golden, TreeText({manifest}));
    }
    // The live manifest's tree depends on the local time zone, so it is built under UTC to read
    // the same on any machine. The object lasts to the end of the test, after the dump is made.
    const UtcZone utc;
    ExpectGolden("edge-live.tree.txt", TreeText({Load("edge-live.mpd", u"http://127.0.0.1/live.mpd")}));
}

TEST(ManifestTreeText, RulesSeenInTheEdgeCases)
{
    const std::string text = TreeText({Load("edge-sets.mpd", u"http://h/sets.mpd")});
    // A duration of a day or more keeps its hours; a fraction of a second is kept.
    EXPECT_TRUE(HasLine(text, "Media presentation duration:  |   25:00:00.000 |  | -1 | 0x08000000"));
    EXPECT_TRUE(HasLine(text, "Duration:  |   01:02:03.500 |  | -1 | 0x08000000"));
    // A value that is no duration is shown as it was written, and the line is kept.
    EXPECT_TRUE(HasLine(text, "Max segment duration:  |   soon |  | -1 | 0x08000000"));
    // Protected video, audio and subtitle sets and their Representations.
    EXPECT_TRUE(HasLine(text, "Adaptation set 1:  |   AVC |  | 10 | 0x10000000"));
    EXPECT_TRUE(HasLine(text, "video1: |   AVC |   (1920x1080, 4.5 Mbps) | 10 | 0x10000000"));
    EXPECT_TRUE(HasLine(text, "Adaptation set 2:  |   PS |  | 14 | 0x10000000"));
    EXPECT_TRUE(HasLine(text, "a1: |   PS |   (128 kbps) | 14 | 0x10000000"));
    EXPECT_TRUE(HasLine(text, "Adaptation set 3:  |   WebVTT Subtitles |  | 18 | 0x10000000"));
    // Frame rates, sampling rates, audio purpose and loudspeakers, numbers or not.
    EXPECT_TRUE(HasLine(text, "Frame rate:  |   29.97 |  | -1 | 0x08000000"));
    EXPECT_TRUE(HasLine(text, "Frame rate:  |   abc |  | -1 | 0x08000000"));
    EXPECT_TRUE(HasLine(text, "Sampling rate:  |   4800O |  | -1 | 0x08000000"));
    EXPECT_TRUE(HasLine(text, "Min sampling rate:  |   22.1 kHz |  | -1 | 0x08000000"));
    EXPECT_TRUE(HasLine(text, "Type:  |   Main program audio |  | -1 | 0x08000000"));
    EXPECT_TRUE(HasLine(text, "Audio channels:  |   L, R, C, Ls, Rs, LFE |  | -1 | 0x08000000"));
    // An empty value still gives a line, with nothing between the bars.
    EXPECT_TRUE(HasLine(text, "Audio channels:  |  |  | -1 | 0x08000000"));
    EXPECT_TRUE(HasLine(text, "Audio channels:  |   L+R |  | -1 | 0x08000000"));

    // The unsupported-stream note comes first under its set, before "Id: ".
    const std::vector<std::string> lines = Lines(text);
    const auto set4 = std::find(lines.begin(), lines.end(), "Adaptation set 4:  |  |  | 9 | 0x10000000");
    ASSERT_NE(set4, lines.end());
    // The two lines after the set are read by offset below, so they must exist.
    ASSERT_LT(set4 + 2, lines.end());
    // The note has no label. Once Lines has cut the indentation, the text starts with the bar that
    // follows the empty label.
    EXPECT_EQ(set4[1], "| Decoding supplemental streams is not supported |  | 8 | 0x08000000");
    EXPECT_EQ(set4[2], "Id:  |   4 |  | -1 | 0x08000000");
}

// A real manifest numbers its sets from 3000000000 on: the ids are unsigned and shown whole.
TEST(ManifestTreeText, AdaptationSetIdsAboveTheSignedRange)
{
    const fs::path path = fs::path(QV_SHARED_TESTDATA) / "ott/media3/mpd/sample_mpd_vod";
    if (!fs::exists(path))
        GTEST_SKIP() << "the shared test data is absent";
    const std::string text = TreeText({Ott::ParseOttManifest(Ott::ManifestText(ReadText(path)), u"http://h/vod.mpd")});
    const std::vector<std::string> lines = Lines(text);
    // 3000000000 is above 2147483647. Held in a signed 32-bit number it would read -1294967296,
    // which is why the last check looks for a minus sign after "Adaptation set".
    const auto set = std::find(lines.begin(), lines.end(), "Adaptation set 3000000000:  |   AVC |  | 9 | 0x10000000");
    ASSERT_NE(set, lines.end()) << text;
    ASSERT_LT(set + 1, lines.end());
    EXPECT_EQ(set[1], "Id:  |   3000000000 |  | -1 | 0x08000000");
    EXPECT_EQ(text.find("Adaptation set -"), std::string::npos);
}

TEST(ManifestTreeText, RootAndManifestList)
{
    const Ott::OttManifest dash = Load("ffmpeg-ladder.mpd", u"http://h/a.mpd");
    // An unfinished tag: parsing must report no kind of manifest and not throw.
    const Ott::OttManifest broken = Ott::ParseOttManifest(u"<MPD", u"http://h/broken.mpd");
    ASSERT_EQ(broken.m_kind, Ott::kManifestNone);
    const std::string none = "OTT Manifest |  |  | 0 | 0x60000000\n"
                             "   | No OTT manifest found |  | 8 | 0x08000000\n";
    // An empty list and a list with nothing readable in it must look the same to the user.
    EXPECT_EQ(TreeText({}), none);
    EXPECT_EQ(TreeText({broken}), none);

    // An unreadable manifest is left out; two of the same URL give two identical subtrees.
    const std::string one = TreeText({dash});
    const std::string withBroken = TreeText({broken, dash});
    EXPECT_EQ(withBroken, one);
    // Cuts off the first line, which is the root. Two manifests then read as the root once,
    // followed by the same body twice.
    const std::string body = one.substr(one.find('\n') + 1);
    EXPECT_EQ(TreeText({dash, dash}), one + body);

    GenTree tree;
    BuildOttManifestTree(tree, {dash});
    EXPECT_TRUE(tree.GetRoot()->IsChanged());
    EXPECT_EQ(tree.GetRoot()->Item().m_keyMask, 8);
    EXPECT_EQ(tree.GetRoot()->Item().m_userValue, 5);
    // Cleared so that the last check can see the second build set the mark again.
    tree.GetRoot()->ClearChanged();
    // Building into a tree already in use replaces its content: one child, the note, remains and
    // the ladder's subtree is gone.
    BuildOttManifestTree(tree, {});
    EXPECT_EQ(tree.GetRoot()->ChildCount(), 1u);
    EXPECT_TRUE(tree.GetRoot()->IsChanged());
}

TEST(ManifestTreeText, BroadcastSourceHasNoStreamLines)
{
    const Ott::OttManifest dash = Load("ffmpeg-ladder.mpd", u"http://h/a.mpd");
    const struct {
        // Just the exact text "ATSC3" counts as a broadcast source. Lower case, a URL that
        // contains the word and a trailing blank are treated like other sources and keep the
        // stream lines.
        const char16_t* source;
        bool streamLines;
    } cases[] = {{u"ATSC3", false}, {u"atsc3", true}, {u"http://h/ATSC3", true}, {u"ATSC3 ", true}};
    for (const auto& c : cases) {
        GenTree tree;
        // The root is made by hand because the source has to be passed to PresentDashManifest
        // directly.
        GenTreeNode* root = tree.SetRoot(MakeManifestRootItem());
        PresentDashManifest(*root, dash.m_mpd, c.source);
        ASSERT_GT(root->ChildCount(), 0u);
        // With false the dump leaves out the bars and columns, so a line reads "Type:   VOD".
        const std::string first = Lines(DumpOttTreeText(*root->FirstChild(), false)).front();
        EXPECT_EQ(first.starts_with("Stream:"), c.streamLines) << first;
        if (!c.streamLines) {
            // With the stream lines gone, the type moves up to be the first line, so no empty line
            // is left in their place.
            EXPECT_EQ(first, "Type:   VOD");
        }
    }
}

}  // namespace ManifestTreeTextTestLocal
