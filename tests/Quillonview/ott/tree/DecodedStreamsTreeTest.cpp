// The Representation nodes against independent readings: ffprobe's view of a DASH ladder that
// ffmpeg writes at test time, and the elementary-stream descriptions of the decoded
// Representations, which appear only under the Representation being decoded and before its lines.

#include "Quillonview/esparsers/AudioEsInfo.h"
#include "Quillonview/esparsers/VideoEsInfo.h"
#include "Quillonview/foundation/NumberFormat.h"
#include "Quillonview/foundation/WideString.h"
#include "Quillonview/gentree/GenTree.h"
#include "Quillonview/mpegh/RawMhasEsInfo.h"
#include "Quillonview/ott/manifest/OttDump.h"
#include "Quillonview/ott/manifest/OttManifest.h"
#include "Quillonview/ott/tree/OttManifestTree.h"
#include "Quillonview/ott/tree/OttTreeLines.h"
#include "Quillonview/tabledecoder/Mp2TableDecoder.h"
#include "tests/FileBytes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace DecodedStreamsTreeTestLocal {

namespace fs = std::filesystem;
using namespace OttTree;

// Returns what the command writes to standard output. Error text is included only if the command
// itself redirects it, as the ffmpeg call below does with 2>&1.
std::string Capture(const std::string& command, bool& ok)
{
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    ok = pipe != nullptr;
    if (!pipe)
        return out;
    char buffer[4096];
    std::size_t n = 0;
    // Reads to the end before closing, since a child still writing into a closed pipe would fail.
    // Appending by count keeps zero bytes and a short last block.
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        out.append(buffer, n);
    // The flag now means more than "started": pclose returns the exit status, so a command that
    // ran and failed also gives false, with its output still returned for the message.
    ok = pclose(pipe) == 0;
    return out;
}

std::string ReadText(const fs::path& path)
{
    return QvTest::ReadFileBytes<std::string>(path);
}

std::string Narrow(const std::u16string& text)
{
    return WideText::ToUtf8(text);
}

// The child of `node` whose label is `label`, or null.
const GenTreeNode* Child(const GenTreeNode& node, const std::u16string& label)
{
    // Looks at direct children and takes the first match. The label must agree to the last
    // character: "Bandwidth: " ends in a blank, "Id:" under a Representation does not.
    for (const GenTreeNode* child : node.Children()) {
        if (child->Item().m_column[0].m_text == label)
            return child;
    }
    return nullptr;
}

// The value of the property line `label` under `node`, without its two blanks; "<none>" when the
// line is missing.
std::string Value(const GenTreeNode& node, const std::u16string& label)
{
    const GenTreeNode* line = Child(node, label);
    // The marker keeps a missing line apart from a line whose value is empty, and shows up
    // readably in a failed comparison.
    if (!line)
        return "<none>";
    const std::u16string& text = line->Item().m_column[1].m_text;
    // Text that does not start with two blanks is returned unchanged, so the function also serves
    // lines written without that prefix.
    return Narrow(text.starts_with(u"  ") ? text.substr(2) : text);
}

// Every Representation node below `node`, by its id.
void CollectRepresentations(const GenTreeNode& node, std::map<std::string, const GenTreeNode*>& out, int depth = 0)
{
    for (const GenTreeNode* child : node.Children()) {
        const std::u16string& label = child->Item().m_column[0].m_text;
        // Depth 0 means the children of the starting node, so from the root this is the fourth
        // level down. Property lines of a set are on the same level, but their labels end in a
        // blank, as in "Id: ", and fail the colon test. The colon is cut from the key: "video1:"
        // is stored as "video1". A repeated id replaces the earlier entry.
        if (depth == 3 && label.ends_with(u":"))
            out[Narrow(label.substr(0, label.size() - 1))] = child;
        // Stops at the Representations, so their own property lines are not searched.
        if (depth < 3)
            CollectRepresentations(*child, out, depth + 1);
    }
}

TEST(DecodedStreamsTree, RepresentationsAgreeWithFfprobe)
{
    // The shell's "command -v" succeeds when a program is found. Without both tools there is
    // nothing to compare with, so the test is skipped and not failed.
    if (std::system("command -v ffmpeg > /dev/null 2>&1 && command -v ffprobe > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "ffmpeg or ffprobe is not installed";
    // The process id in the name keeps test processes that run at the same time out of each
    // other's directory.
    const fs::path dir = fs::temp_directory_path() / ("qv-otttree-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    bool ok = false;
    // Mapping the video twice and the audio once gives three Representations, of 320x180, 160x90
    // and sound. The tone is generated at 48000 Hz but encoded at 44100, so a tree that showed the
    // source rate would be caught.
    const std::string messages = Capture(
        "ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc=size=320x180:rate=25 "
        "-f lavfi -i sine=frequency=440:sample_rate=48000 -t 2 -map 0:v -map 0:v -map 1:a "
        "-c:v libx264 -pix_fmt yuv420p -g 25 -bf 0 -s:v:0 320x180 -b:v:0 300k -s:v:1 160x90 -b:v:1 100k "
        "-c:a aac -b:a 64k -ar 44100 -ac 2 -f dash -seg_duration 1 -adaptation_sets 'id=0,streams=v id=1,streams=a' '" +
            (dir / "a.mpd").string() + "' 2>&1",
        ok);
    ASSERT_TRUE(ok) << messages;
    // The compact writer prints one stream per line as key=value fields parted by bars. p=0 leaves
    // out the section name and nk=0 keeps the keys, which the parsing below relies on.
    const std::string probe = Capture("ffprobe -v error -show_entries "
                                      "stream=codec_name,profile,width,height,sample_rate:stream_tags=id,variant_bitrate "
                                      "-of compact=p=0:nk=0 '" + (dir / "a.mpd").string() + "'",
                                      ok);
    ASSERT_TRUE(ok) << probe;
    const Ott::OttManifest manifest =
        Ott::ParseOttManifest(Ott::ManifestText(ReadText(dir / "a.mpd")), u"http://127.0.0.1/a.mpd");
    // Possible only now: ffprobe has read the segments, and the manifest is parsed and in memory.
    fs::remove_all(dir);
    ASSERT_EQ(manifest.m_kind, Ott::kManifestDash);

    GenTree tree;
    BuildOttManifestTree(tree, {manifest});
    std::map<std::string, const GenTreeNode*> reps;
    CollectRepresentations(*tree.GetRoot(), reps);
    ASSERT_EQ(reps.size(), 3u) << DumpOttTreeText(*tree.GetRoot());

    // Counts the streams that were really compared. Without it, a probe with no usable line would
    // pass with nothing checked.
    int compared = 0;
    std::istringstream lines(probe);
    for (std::string line; std::getline(lines, line);) {
        std::map<std::string, std::string> fields;
        std::istringstream parts(line);
        for (std::string part; std::getline(parts, part, '|');) {
            // Splits at the first equals sign, so "width=320" gives the key "width" and the value
            // "320", and a value may contain further equals signs.
            const std::size_t eq = part.find('=');
            if (eq != std::string::npos)
                fields[part.substr(0, eq)] = part.substr(eq + 1);
        }
        // A line without the id tag cannot be matched to a Representation and is passed over.
        if (!fields.count("tag:id"))
            continue;
        SCOPED_TRACE(line);
        const auto it = reps.find(fields["tag:id"]);
        // Fatal, because the iterator is dereferenced next.
        ASSERT_NE(it, reps.end());
        const GenTreeNode& rep = *it->second;
        // Drops the two blanks before the value, so "  AVC" gives "AVC". A text shorter than two
        // characters would throw here.
        const std::string codecName = Narrow(rep.Item().m_column[1].m_text.substr(2));
        // The number comes from ffprobe, its formatting from the shared helper: this checks the
        // value, not the way it is written. If the tag is missing, the lookup yields an empty
        // string and stoull throws, which fails the test.
        EXPECT_EQ(Value(rep, u"Bandwidth: "),
                  Narrow(FormatBitrate(std::stoull(fields["tag:variant_bitrate"]))));
        if (fields["codec_name"] == "h264") {
            EXPECT_EQ(codecName, "AVC");
            EXPECT_EQ(Value(rep, u"Resolution: "), fields["width"] + "x" + fields["height"]);
        } else {
            ASSERT_EQ(fields["codec_name"], "aac");
            EXPECT_EQ(codecName, "AAC " + fields["profile"]);
            EXPECT_EQ(Value(rep, u"Sampling rate: "),
                      Narrow(FormatFrequency(static_cast<std::uint32_t>(std::stoul(fields["sample_rate"])))));
        }
        ++compared;
    }
    EXPECT_EQ(compared, 3);
}

TEST(DecodedStreamsTree, DescriptionsGoUnderTheDecodedRepresentations)
{
    const std::string text = ReadText(fs::path(QV_SOURCE_DIR) / "tests/fixtures/ott/tree/ffmpeg-ladder.mpd");
    const Ott::OttManifest manifest = Ott::ParseOttManifest(Ott::ManifestText(text), u"http://h/a.mpd");
    ASSERT_EQ(manifest.m_kind, Ott::kManifestDash);

    VideoEsInfo video;
    // The flags name the fields that are filled in, so they must be kept in step with the
    // assignments below them.
    video.flags = VideoEsInfo::kSize;
    video.width = 160;
    video.height = 90;
    AudioEsInfo audio;
    audio.flags = AudioEsInfo::kSampleRate | AudioEsInfo::kChannelCount;
    audio.sampleRate = 44100;
    audio.channelCount = 1;

    // Varies one condition at a time around the first case: the other video, no selection, no
    // description, an empty name, and names that merely begin with a real id ("10" against "1").
    const struct {
        bool selection;
        const char16_t* videoName;
        const char16_t* audioName;
        bool withVideo;
        bool withAudio;
        const char* esUnder;  // the ids whose first line is "ES Info", in order 0, 1, 2
    } cases[] = {
        {true, u"1", u"2", true, true, "-++"},
        {true, u"0", u"2", true, true, "+-+"},
        {false, u"1", u"2", true, true, "---"},   // no decode selection: no descriptions
        {true, u"1", u"2", false, true, "--+"},   // no video description yet
        {true, u"1", u"", true, true, "-+-"},
        {true, u"10", u"20", true, true, "---"},  // names must match the whole id
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.esUnder);
        DecodedStreams decoded;
        decoded.hasSelection = c.selection;
        decoded.videoStreamName = c.videoName;
        decoded.audioStreamName = c.audioName;
        // A null pointer stands for a description that has not arrived. The descriptions are
        // declared outside the loop and so outlive each tree built from them.
        decoded.video = c.withVideo ? &video : nullptr;
        decoded.audio = c.withAudio ? &audio : nullptr;
        GenTree tree;
        BuildOttManifestTree(tree, {manifest}, &decoded);
        std::map<std::string, const GenTreeNode*> reps;
        CollectRepresentations(*tree.GetRoot(), reps);
        ASSERT_EQ(reps.size(), 3u);
        std::string seen;
        for (const char* id : {"0", "1", "2"}) {
            const GenTreeNode& rep = *reps.at(id);
            // A Representation without children is tested for first, since FirstChild is then
            // null.
            const bool es = rep.FirstChild() && rep.FirstChild()->Item().m_column[0].m_text == u"ES Info";
            seen += es ? '+' : '-';
            if (es) {
                ASSERT_GE(rep.ChildCount(), 2u);
                // The second child must be the first of the Representation's own lines, which
                // proves that the description was put before them and replaced none.
                EXPECT_EQ(rep.Children()[1]->Item().m_column[0].m_text, u"Id:");
            }
        }
        EXPECT_EQ(seen, c.esUnder);
        // The conversion makes this a comparison of characters; two bare pointers would be
        // compared by address. One case is enough to look inside the descriptions.
        if (c.esUnder == std::string("-++")) {
            const GenTreeNode& es = *reps.at("1")->FirstChild();
            EXPECT_EQ(Value(es, u"Resolution (WxH):"), "160x90");
            EXPECT_EQ(Value(*reps.at("2")->FirstChild(), u"Sample Rate:"), "44.1 kHz");
        }
    }
}

// The raw MPEG-H packets go under the decoded audio Representation after its description and
// before its own lines, and only when a decoder to present them with is at hand.
TEST(DecodedStreamsTree, RawMhasFollowsTheAudioDescription)
{
    const std::string text = ReadText(fs::path(QV_SOURCE_DIR) / "tests/fixtures/ott/tree/ffmpeg-ladder.mpd");
    const Ott::OttManifest manifest = Ott::ParseOttManifest(Ott::ManifestText(text), u"http://h/a.mpd");
    ASSERT_EQ(manifest.m_kind, Ott::kManifestDash);
    AudioEsInfo audio;
    audio.flags = AudioEsInfo::kSampleRate;
    audio.sampleRate = 48000;
    // Left as constructed, with no packets added. The "Raw Tables" node is expected all the same,
    // so its presence does not depend on content.
    RawMhasEsInfo raw;
    TableDecoder::Mp2TableDecoder decoder;

    for (const bool withDecoder : {true, false}) {
        SCOPED_TRACE(withDecoder);
        DecodedStreams decoded;
        decoded.hasSelection = true;
        // Representation 0 counts as the decoded video although no video description is given.
        // This makes the last check below meaningful: even a decoded video must not receive the
        // audio packets.
        decoded.videoStreamName = u"0";
        decoded.audioStreamName = u"2";
        decoded.audio = &audio;
        decoded.rawMhas = &raw;
        decoded.mhasDecoder = withDecoder ? &decoder : nullptr;
        GenTree tree;
        BuildOttManifestTree(tree, {manifest}, &decoded);
        std::map<std::string, const GenTreeNode*> reps;
        CollectRepresentations(*tree.GetRoot(), reps);
        // Checked first because at() would throw on a missing id.
        ASSERT_EQ(reps.count("2"), 1u);
        const GenTreeNode& rep = *reps.at("2");
        ASSERT_GE(rep.ChildCount(), 3u);
        EXPECT_EQ(rep.Children()[0]->Item().m_column[0].m_text, u"ES Info");
        // Without a decoder the node is left out altogether, and the Representation's own lines
        // follow the description directly.
        EXPECT_EQ(rep.Children()[1]->Item().m_column[0].m_text, withDecoder ? u"Raw Tables" : u"Id:");
        EXPECT_EQ(Child(*reps.at("0"), u"Raw Tables"), nullptr) << "only under the audio Representation";
    }
}

}  // namespace DecodedStreamsTreeTestLocal
