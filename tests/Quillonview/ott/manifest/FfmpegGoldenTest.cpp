// Manifests written by ffmpeg, read by qv-ottdump's code and by independent readers: Python's
// xml.etree for every attribute, ffprobe's DASH demuxer for the streams, a Python box scan of the
// segment files for the timeline, and the files a real-time ffmpeg run wrote for the live timeline.

#include "Quillonview/foundation/IsoTime.h"
#include "Quillonview/ott/manifest/CodecsString.h"
#include "Quillonview/ott/manifest/DashTimeline.h"
#include "Quillonview/ott/manifest/OttDump.h"
#include "Quillonview/ott/manifest/OttManifest.h"

#include "TestProcess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace FfmpegGoldenTestLocal {

namespace {

namespace fs = std::filesystem;
using namespace Ott;
using OttTest::Capture;

const std::u16string kManifestUrl = u"http://127.0.0.1:8080/x/a.mpd";
const std::u16string kFolderUrl = u"http://127.0.0.1:8080/x/";
const fs::path kFixtures = fs::path(QV_SOURCE_DIR) / "tests/fixtures/ott";

std::string Narrow(const std::u16string& text)
{
    return std::string(text.begin(), text.end());
}

// Built by appending: GCC 12 warns falsely about "literal" + a temporary string in Release builds.
std::string Quoted(const fs::path& path)
{
    std::string quoted = "'";
    quoted += path.string();
    quoted += "'";
    return quoted;
}

OttManifest Load(const fs::path& file, const std::u16string& url = kManifestUrl)
{
    return ParseOttManifest(ManifestText(OttTest::ReadFile(file)), url);
}

// The ffmpeg outputs, each made in a temporary folder when a test first asks for it (ctest runs
// every test in a process of its own).
class FfmpegManifests : public ::testing::Test {
protected:
    static void TearDownTestSuite() { s_folder.reset(); }

    void SetUp() override
    {
        if (!OttTest::HasProgram("ffmpeg") || !OttTest::HasProgram("python3"))
            GTEST_SKIP() << "ffmpeg or python3 is not installed";
        if (!s_folder)
            s_folder = std::make_unique<OttTest::TempFolder>("ffmpeg");
    }

    // The folder of one ffmpeg output: "timeline" (static, with a segment timeline), "fixed"
    // (static, a fixed duration, the last segment half a segment long), "ladder" (two video
    // renditions and audio), "smooth" (Smooth Streaming).
    static fs::path Dir(const std::string& name)
    {
        const fs::path dir = s_folder->Path() / name;
        if (fs::exists(dir))
            return dir;
        const std::string sources =
            "ffmpeg -nostdin -hide_banner -loglevel error -f lavfi -i testsrc=size=320x180:rate=25 "
            "-f lavfi -i sine=frequency=440:sample_rate=48000 ";
        const std::string video = "-c:v libx264 -g 25 -keyint_min 25 -sc_threshold 0 -bf 0 ";
        const std::map<std::string, std::string> runs = {
            {"timeline", "-t 4 -s 160x90 " + video + "-c:a aac -b:a 64k -f dash -seg_duration 1 -use_timeline 1 "},
            {"fixed", "-t 4.5 -s 160x90 " + video + "-c:a aac -b:a 64k -f dash -seg_duration 1 -use_timeline 0 "},
            {"ladder", "-t 3 -map 0:v -map 0:v -map 1:a " + video +
                           "-s:v:0 320x180 -b:v:0 300k -s:v:1 160x90 -b:v:1 100k -c:a aac -b:a 64k -ar 44100 "
                           "-f dash -seg_duration 1 -adaptation_sets 'id=0,streams=v id=1,streams=a' "},
            {"smooth", "-t 3 -s 160x90 " + video + "-c:a aac -b:a 64k -min_frag_duration 1000000 -f smoothstreaming "},
        };
        fs::create_directories(dir);
        const fs::path output = name == "smooth" ? dir : dir / "a.mpd";
        bool ok = false;
        const std::string messages = Capture(sources + runs.at(name) + Quoted(output) + " 2>&1", &ok);
        EXPECT_TRUE(ok) << "ffmpeg could not write " << name << ": " << messages;
        return dir;
    }

    static std::unique_ptr<OttTest::TempFolder> s_folder;
};

std::unique_ptr<OttTest::TempFolder> FfmpegManifests::s_folder;

// Runs the xml.etree comparison of a manifest with our dump of it.
void ExpectEtreeAgrees(const fs::path& manifestFile, const fs::path& scratch)
{
    const OttManifest manifest = Load(manifestFile);
    ASSERT_NE(manifest.m_kind, kManifestNone) << manifestFile;
    const fs::path json = scratch / (manifestFile.filename().string() + ".json");
    OttTest::WriteFile(json, OttManifestToJson(manifest, false, 0));
    bool ok = false;
    const std::string out = Capture("python3 " + Quoted(kFixtures / "etree_compare.py") + " " +
                                        Quoted(manifestFile) + " " + Quoted(json) + " 2>&1",
                                    &ok);
    EXPECT_TRUE(ok) << manifestFile << "\n" << out;
    EXPECT_TRUE(out.starts_with("compared ")) << out;
    EXPECT_NE(out, "compared 0\n");
}

TEST_F(FfmpegManifests, AttributesAgreeWithXmlEtree)
{
    for (const char* name : {"timeline", "fixed", "ladder"})
        ExpectEtreeAgrees(Dir(name) / "a.mpd", s_folder->Path());
    ExpectEtreeAgrees(Dir("smooth") / "Manifest", s_folder->Path());
    ExpectEtreeAgrees(kFixtures / "live.mpd", s_folder->Path());
    ExpectEtreeAgrees(kFixtures / "live-fixed.mpd", s_folder->Path());
}

TEST_F(FfmpegManifests, SmoothStreamingChunks)
{
    const OttManifest manifest = Load(Dir("smooth") / "Manifest");
    ASSERT_EQ(manifest.m_kind, kManifestSmoothStreaming);
    ASSERT_EQ(manifest.m_smoothStreamingMedia.m_streams.size(), 2u);
    const auto& video = manifest.m_smoothStreamingMedia.m_streams[0];
    EXPECT_EQ(video.GetAttribute(u"Type"), u"video");
    EXPECT_EQ(video.m_tracks.at(0).GetAttribute(u"FourCC"), u"H264");
    EXPECT_EQ(video.m_tracks.at(0).GetNumberAttribute(u"MaxWidth"), 160u);
    EXPECT_GE(video.m_fragments.size(), 3u);  // one chunk per second of video
    EXPECT_EQ(video.GetNumberAttribute(u"Chunks"), video.m_fragments.size());
}

// One line per stream: "h264,320,180" for video, "aac,44100" for audio.
std::vector<std::string> OurStreams(const OttManifest& manifest)
{
    std::vector<std::string> streams;
    for (const auto& period : manifest.m_mpd.m_periods)
        for (const auto& set : period.m_adaptationSets)
            for (const auto& r : set.m_representations) {
                const auto codecs = ParseCodecsString(r.GetCodecs());
                const std::int32_t kind = codecs.empty() ? 0 : codecs[0].m_kind;
                if (kind == 10)
                    streams.push_back("h264," + std::to_string(r.GetWidth()) + "," + std::to_string(r.GetHeight()));
                else if (kind == 14)
                    streams.push_back("aac," + Narrow(r.GetAudioSamplingRate()));
                else
                    streams.push_back("other");
            }
    std::sort(streams.begin(), streams.end());
    return streams;
}

TEST_F(FfmpegManifests, StreamsAgreeWithFfprobe)
{
    if (!OttTest::HasProgram("ffprobe"))
        GTEST_SKIP() << "ffprobe is not installed";
    for (const char* name : {"timeline", "fixed", "ladder"}) {
        const fs::path file = fs::absolute(Dir(name) / "a.mpd");
        bool ok = false;
        const std::string out = Capture("ffprobe -v error -show_entries stream=index,codec_name,width,height,sample_rate "
                                        "-of csv=p=0 " + Quoted(file),
                                        &ok);
        ASSERT_TRUE(ok) << out;
        std::map<std::string, std::string> byIndex;  // each stream is listed under its program too
        std::istringstream lines(out);
        for (std::string line; std::getline(lines, line);) {
            const std::size_t comma = line.find(',');
            if (comma != std::string::npos)
                byIndex[line.substr(0, comma)] = line.substr(comma + 1);
        }
        std::vector<std::string> theirs;
        for (const auto& [index, stream] : byIndex)
            theirs.push_back(stream);
        std::sort(theirs.begin(), theirs.end());
        EXPECT_EQ(OurStreams(Load(file)), theirs) << name;
        EXPECT_EQ(theirs.size(), std::string(name) == "ladder" ? 3u : 2u);
    }
}

struct ScannedSegment {
    std::uint64_t tfdt = 0;
    std::uint64_t duration = 0;
};

std::map<std::string, ScannedSegment> ScanBoxes(const std::vector<fs::path>& files)
{
    std::string command = "python3 ";
    command += Quoted(kFixtures / "box_scan.py");
    for (const fs::path& f : files) {
        command += ' ';
        command += Quoted(f);
    }
    std::map<std::string, ScannedSegment> scanned;
    std::istringstream lines(Capture(command));
    std::string name;
    ScannedSegment s;
    while (lines >> name >> s.tfdt >> s.duration)
        scanned[name] = s;
    return scanned;
}

// The timeline's media URLs name ffmpeg's segment files of each Representation in order; video
// segments start and last as their tfdt and sample durations say.
TEST_F(FfmpegManifests, TimelineNamesFfmpegSegmentFiles)
{
    for (const char* name : {"timeline", "fixed", "ladder"}) {
        const fs::path dir = Dir(name);
        const OttManifest manifest = Load(dir / "a.mpd");
        DashTimeline timeline;
        timeline.Update(GetMpdBaseUrl(kManifestUrl, manifest.m_mpd), manifest.m_mpd);
        for (const auto& set : manifest.m_mpd.m_periods.at(0).m_adaptationSets)
            for (const auto& representation : set.m_representations) {
                const std::u16string id = representation.GetId();
                const std::string prefix = "chunk-stream" + Narrow(id) + "-";
                std::vector<std::string> written;
                for (const auto& entry : fs::directory_iterator(dir))
                    if (entry.path().filename().string().starts_with(prefix))
                        written.push_back(entry.path().filename().string());
                std::sort(written.begin(), written.end());
                ASSERT_FALSE(written.empty()) << name << " " << prefix;

                const std::int64_t count = timeline.GetSegmentCount(id);
                std::vector<std::string> listed;
                std::vector<TimelineSegment> segments;
                for (std::int64_t i = 0; i < count; ++i) {
                    const TimelineSegment s = timeline.GetSegment(id, static_cast<std::uint64_t>(i));
                    ASSERT_TRUE(std::u16string_view(s.url).starts_with(kFolderUrl)) << Narrow(s.url);
                    listed.push_back(Narrow(s.url.substr(kFolderUrl.size())));
                    segments.push_back(s);
                }
                const InitSegment init =
                    timeline.m_generators.at(id)->GetInitialization();
                EXPECT_TRUE(fs::exists(dir / Narrow(init.url.substr(kFolderUrl.size())))) << Narrow(init.url);

                const bool isVideo = representation.GetMimeType().starts_with(u"video");
                std::vector<fs::path> paths = {dir / Narrow(init.url.substr(kFolderUrl.size()))};
                for (const std::string& f : written)
                    paths.push_back(dir / f);
                const auto scanned = ScanBoxes(paths);
                // The track's own timescale, from the initialization segment.
                const std::uint64_t trackTimescale = scanned.at(paths[0].filename().string()).duration;
                ASSERT_GT(trackTimescale, 0u);
                if (std::string(name) == "fixed") {
                    // With a fixed duration only whole segments are listed: ffmpeg's last, partial
                    // segment is not.
                    ASSERT_EQ(listed.size() + 1, written.size()) << name << " " << prefix;
                    EXPECT_EQ(std::vector<std::string>(written.begin(), written.end() - 1), listed);
                    if (isVideo) {
                        EXPECT_LT(ToHns(scanned.at(written.back()).duration, trackTimescale),
                                  ToHns(segments.at(0).duration));
                    }
                } else {
                    EXPECT_EQ(written, listed) << name << " " << prefix;
                }
                if (!isVideo)
                    continue;  // ffmpeg's audio entries leave out the encoder delay
                for (std::size_t i = 0; i < segments.size(); ++i) {
                    const ScannedSegment& box = scanned.at(listed[i]);
                    // The MPD may count in another timescale than the track (ffmpeg's fixed
                    // durations are in microseconds): compared in 100 ns units.
                    EXPECT_EQ(ToHns(segments[i].startTime), ToHns(box.tfdt, trackTimescale)) << name << " " << listed[i];
                    EXPECT_EQ(ToHns(segments[i].duration), ToHns(box.duration, trackTimescale)) << name << " " << listed[i];
                    if (segments[i].startTime.timescale == trackTimescale) {
                        EXPECT_EQ(segments[i].startTime.value, box.tfdt);
                        EXPECT_EQ(segments[i].duration.value, box.duration);
                    }
                }
            }
    }
}

// The live MPD copied during a real-time run: at a time inside its window the timeline names the
// segment ffmpeg was producing then, which appeared about one segment later.
TEST(FfmpegLiveManifest, SegmentAtTimeNamesTheFileWrittenThen)
{
    const OttManifest manifest = Load(kFixtures / "live.mpd");
    ASSERT_EQ(manifest.m_kind, kManifestDash);
    ASSERT_EQ(manifest.m_mpdType, kMpdDynamic);
    std::map<std::string, std::int64_t> appeared;
    std::istringstream lines(OttTest::ReadFile(kFixtures / "live-segments.txt"));
    std::string name;
    std::int64_t when = 0;
    while (lines >> name >> when)
        appeared[name] = when;
    ASSERT_FALSE(appeared.empty());

    DashTimeline timeline;
    timeline.Update(GetMpdBaseUrl(kManifestUrl, manifest.m_mpd), manifest.m_mpd);
    int checked = 0;
    for (const std::u16string id : {u"0", u"1"}) {
        auto& generator = *timeline.m_generators.at(id);
        generator.Prepare(manifest.m_mpd);
        const std::int64_t count = generator.SegmentCount();
        ASSERT_GE(count, 3);
        // Every listed segment, the newest included, is found by time.
        for (std::int64_t i = 0; i < count; ++i) {
            const TimelineSegment listed = generator.SegmentAtIndex(static_cast<std::uint64_t>(i));
            const std::string file = Narrow(listed.url.substr(kFolderUrl.size()));
            ASSERT_TRUE(appeared.count(file)) << file;
            // The segment's media starts at its wall-clock time; ffmpeg finished the file one
            // segment duration later. Half-way through, the timeline must name this file.
            const std::int64_t halfway = appeared[file] - ToHns(listed.duration) / 2;
            EXPECT_EQ(Narrow(generator.SegmentAtTime(halfway).url), Narrow(listed.url)) << file;
            EXPECT_NEAR(static_cast<double>(listed.wallClockTime + ToHns(listed.duration)),
                        static_cast<double>(appeared[file]), 5000000.0)
                << file;
            ++checked;
        }
    }
    EXPECT_GE(checked, 4);
}

// The live MPD with a fixed segment duration: the timeline computes its segments on demand. At a
// time inside the window it names the file ffmpeg was producing then.
TEST(FfmpegLiveManifest, ComputedSegmentAtTimeNamesTheFileWrittenThen)
{
    const OttManifest manifest = Load(kFixtures / "live-fixed.mpd");
    ASSERT_EQ(manifest.m_mpdType, kMpdDynamic);
    // Only files complete when the MPD was published count: the run's last ones were cut short.
    const std::int64_t published = ParseIsoDateTime(manifest.m_mpd.GetAttribute(u"publishTime"));
    ASSERT_NE(published, 0);
    std::map<std::string, std::int64_t> appeared;
    std::istringstream lines(OttTest::ReadFile(kFixtures / "live-fixed-segments.txt"));
    std::string name;
    std::int64_t when = 0;
    while (lines >> name >> when)
        if (when <= published)
            appeared[name] = when;
    ASSERT_GE(appeared.size(), 6u);

    DashTimeline timeline;
    timeline.Update(GetMpdBaseUrl(kManifestUrl, manifest.m_mpd), manifest.m_mpd);
    for (const auto& [file, time] : appeared) {
        const std::u16string id = file.starts_with("chunk-stream0") ? u"0" : u"1";
        auto& generator = *timeline.m_generators.at(id);
        generator.Prepare(manifest.m_mpd);
        ASSERT_EQ(generator.SegmentCount(), -1);
        const std::int64_t halfway = time - 10000000;  // segments last 2 s
        const TimelineSegment segment = generator.SegmentAtTime(halfway);
        EXPECT_EQ(Narrow(segment.url), Narrow(kFolderUrl) + file);
        const auto window = generator.SegmentsInRange(halfway - 40000000, halfway);
        ASSERT_FALSE(window.empty());
        EXPECT_EQ(Narrow(window.back().url), Narrow(kFolderUrl) + file);
    }
    // Before the availability start nothing is produced.
    const std::int64_t start = ParseIsoDateTime(manifest.m_mpd.GetAvailabilityStartTime());
    EXPECT_TRUE(timeline.m_generators.at(u"0")->SegmentAtTime(start - 1).IsEmpty());
}

}  // namespace

}  // namespace FfmpegGoldenTestLocal
