// qv-ottplay end to end: nginx serves what ffmpeg writes (static, live, Smooth Streaming), the
// tool runs the engine on it, and its units, its output and nginx's log are checked against
// ffmpeg's own reading and against the pacing the downloader promises.

#include "DashContent.h"
#include "NginxServer.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <map>
#include <sstream>

namespace OttPlayToolTestLocal {

namespace {

using namespace QvTest;
using namespace std::chrono_literals;

const std::string kTool = std::string(QV_BINARY_DIR) + "/tools/ottplay/qv-ottplay";

struct Unit {
    std::string track;
    long long dts = 0;
    long long pts = 0;
    long long duration = 0;
    long long size = 0;
    int reason = 0;
};

std::vector<Unit> ReadUnits(const std::filesystem::path& csv)
{
    std::vector<Unit> units;
    std::istringstream in(OttTest::ReadFile(csv));
    std::string line;
    std::getline(in, line);  // heading
    while (std::getline(in, line)) {
        Unit u;
        std::replace(line.begin(), line.end(), ',', ' ');
        std::istringstream fields(line);
        fields >> u.track >> u.dts >> u.pts >> u.duration >> u.size >> u.reason;
        units.push_back(u);
    }
    return units;
}

std::vector<Unit> Track(const std::vector<Unit>& units, const std::string& track)
{
    std::vector<Unit> selected;
    for (const Unit& u : units)
        if (u.track == track)
            selected.push_back(u);
    return selected;
}

int CountLines(const std::string& text, const std::string& part)
{
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// One access-log line: when, the request's path, whether the program asked (agent "GetFile"),
// and the status.
struct Request {
    double time = 0;
    std::string path;
    bool ours = false;
    int status = 0;
};

std::vector<Request> ReadRequests(const std::string& log)
{
    std::vector<Request> requests;
    std::istringstream in(log);
    std::string line;
    while (std::getline(in, line)) {
        Request r;
        std::string method;
        std::istringstream fields(line);
        fields >> r.time >> method >> r.path;
        r.ours = line.find("\"GetFile\"") != std::string::npos;
        r.status = std::atoi(line.substr(line.rfind(' ') + 1).c_str());
        if (r.ours)
            requests.push_back(r);
    }
    return requests;
}

// ffmpeg writing a live presentation into a folder until it is sent SIGINT.
class LiveEncoder {
public:
    LiveEncoder(const std::filesystem::path& dir, const std::string& extra)
    {
        std::filesystem::create_directories(dir);
        const std::string command = "cd '" + dir.string() + "' && exec ffmpeg -hide_banner -loglevel error -re " +
                                    DashSources(0) + " -f dash -seg_duration 1 -window_size 20 " + extra +
                                    " manifest.mpd";
        m_pid = ::fork();
        if (m_pid == 0) {
            ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    ~LiveEncoder() { Stop(); }
    // SIGINT ends it; true when it exited by itself then.
    bool Stop()
    {
        if (m_pid <= 0)
            return false;
        ::kill(m_pid, SIGINT);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status);
    }

private:
    pid_t m_pid = -1;
};

class OttPlayToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!std::filesystem::exists(kNginx) || !OttTest::HasProgram("ffmpeg"))
            GTEST_SKIP() << "nginx or ffmpeg is missing (scripts/deps installs them)";
        ASSERT_TRUE(std::filesystem::exists(kTool)) << kTool;
        ::setenv("no_proxy", "*", 1);
        for (int attempt = 0; attempt < 3 && !(m_server && m_server->Running()); ++attempt)
            m_server = std::make_unique<NginxServer>();
        ASSERT_TRUE(m_server->Running());
    }

    std::string Play(const std::string& path, const std::string& options)
    {
        return OttTest::Capture("'" + kTool + "' '" + m_server->Url(path) + "' --out '" + m_out.Path().string() + "' " +
                                options);
    }

    // A live presentation that ffmpeg began `head` before the tool starts (later when its first
    // manifest took longer to come), played for `seconds`.
    struct LiveRun {
        std::string output;
        std::vector<Unit> units;
        std::vector<Request> requests;
    };
    LiveRun PlayLive(const std::string& folder, const std::string& extra, std::chrono::milliseconds head, int seconds)
    {
        const auto began = std::chrono::steady_clock::now();
        LiveEncoder encoder(m_server->Root() / folder, extra);
        // ffmpeg writes the manifest with its first segment; a busy machine takes longer for it.
        // (The 60 s only guard against a hang.)
        const std::filesystem::path mpd = m_server->Root() / folder / "manifest.mpd";
        while (!std::filesystem::exists(mpd) && std::chrono::steady_clock::now() < began + 60s)
            std::this_thread::sleep_for(20ms);
        EXPECT_TRUE(std::filesystem::exists(mpd)) << "ffmpeg wrote no manifest";
        std::this_thread::sleep_until(began + head);
        LiveRun run;
        run.output = Play("/" + folder + "/manifest.mpd", "--seconds " + std::to_string(seconds));
        EXPECT_TRUE(encoder.Stop()) << "SIGINT ends the encoder";
        run.units = ReadUnits(m_out.Path() / "units.csv");
        for (const Request& r : ReadRequests(m_server->AccessLog()))
            if (r.path.rfind("/" + folder + "/", 0) == 0)
                run.requests.push_back(r);
        return run;
    }

    std::unique_ptr<NginxServer> m_server;
    OttTest::TempFolder m_out{"out"};
};

TEST_F(OttPlayToolTest, StaticPresentationIsDeliveredWholeAndPacedByElapsedTime)
{
    ASSERT_TRUE(MakeDashVod(m_server->Root() / "vod", "", 9));
    const std::string output = Play("/vod/manifest.mpd", "--seconds 15");
    const std::vector<Request> requests = ReadRequests(m_server->AccessLog());
    EXPECT_EQ(CountLines(output, "log 1: Downloaded manifest\n"), 1) << output;
    EXPECT_EQ(CountLines(output, "kind 2\n"), 1);
    EXPECT_GE(CountLines(output, "command 0x8000\n"), 1);
    EXPECT_EQ(CountLines(output, "command 0x8005\n"), 1) << "the run ends by itself";
    EXPECT_EQ(CountLines(output, "log 0:"), 0);

    // Units: as many as ffprobe counts, the pictures decode as the source's, the audio is ffmpeg's
    // ADTS copy.
    const std::string url = m_server->Url("/vod/manifest.mpd");
    const std::vector<Unit> units = ReadUnits(m_out.Path() / "units.csv");
    EXPECT_EQ(static_cast<long long>(Track(units, "video").size()), CountPackets(url, "v:0"));
    EXPECT_EQ(static_cast<long long>(Track(units, "audio").size()), CountPackets(url, "a:0"));
    for (const Unit& u : units)
        ASSERT_EQ(u.reason, 3);
    EXPECT_EQ(FrameMd5s("-f h264 -i '" + (m_out.Path() / "video.es").string() + "'"),
              FrameMd5s("-i '" + url + "' -map 0:v:0"));
    EXPECT_TRUE(OttTest::ReadFile(m_out.Path() / "audio.es") ==
                OttTest::Capture("ffmpeg -hide_banner -loglevel error -i '" + url + "' -map 0:a:0 -c copy -f adts -"));

    // No segment is asked for ahead of the time elapsed since the first one by more than the lead
    // (5 s: minBufferTime is 2 s) plus one segment; the last one needs about four seconds.
    double first = 0;
    double last = 0;
    for (const Request& r : requests) {
        const std::size_t at = r.path.find("chunk-stream");
        if (at == std::string::npos)
            continue;
        if (first == 0)
            first = r.time;
        last = r.time;
        const int number = std::atoi(r.path.c_str() + r.path.rfind('-') + 1);
        EXPECT_LE(number, (r.time - first) + 5.0 + 1.0 + 0.2) << r.path << " at " << r.time - first;
        EXPECT_EQ(r.status, 200) << r.path;
    }
    EXPECT_GT(last - first, 2.5) << "later segments followed elapsed time";
}

// The play time counts from the downloader's start: a manifest that takes its time to come (here
// rate-limited to 1 kB/s, its segments served at full speed) takes nothing from it.
TEST_F(OttPlayToolTest, ASlowManifestTakesNothingFromThePlayTime)
{
    ASSERT_TRUE(MakeDashVod(m_server->Root() / "vod", "", 9));
    std::string mpd = OttTest::ReadFile(m_server->Root() / "vod" / "manifest.mpd");
    const std::string period = "<Period id=\"0\" start=\"PT0.0S\">";
    ASSERT_NE(mpd.find(period), std::string::npos) << mpd;
    mpd.replace(mpd.find(period), period.size(), period + "<BaseURL>" + m_server->Url("/vod/") + "</BaseURL>");
    OttTest::WriteFile(m_server->Root() / "slow" / "manifest.mpd", mpd);
    const std::string output = Play("/slow/manifest.mpd", "--seconds 3");
    const double ended = std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
    const std::vector<Request> requests = ReadRequests(m_server->AccessLog());
    ASSERT_FALSE(requests.empty());
    ASSERT_EQ(requests.front().path, "/slow/manifest.mpd");
    // The access log notes a request when it was answered: the opening ended then.
    EXPECT_GE(ended - requests.front().time, 3.0) << output;
    EXPECT_GE(CountLines(output, "segment video 3 "), 1) << output;
}

// The tree as the manifest view builds it: ES Info appears under the two Representations played
// (and under no other), with the resolution, AAC profile, sample rate and channels that ffprobe
// reads from the same presentation.
TEST_F(OttPlayToolTest, TreeShowsTheEsInfoOfThePlayedRepresentationsAsFfprobeReadsThem)
{
    const std::filesystem::path dir = m_server->Root() / "ladder";
    std::filesystem::create_directories(dir);
    ASSERT_EQ(std::system(("cd '" + dir.string() +
                           "' && ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=320x180:rate=25"
                           " -f lavfi -i sine=frequency=440:sample_rate=44100 -t 2 -map 0:v -map 0:v -map 1:a"
                           " -c:v libx264 -preset ultrafast -g 25 -bf 0 -s:v:0 320x180 -s:v:1 160x90"
                           " -c:a aac -b:a 64k -ac 2 -f dash -seg_duration 1"
                           " -adaptation_sets 'id=0,streams=v id=1,streams=a' manifest.mpd")
                              .c_str()),
              0);
    const std::string output = Play("/ladder/manifest.mpd", "--seconds 10 --tree");
    ASSERT_EQ(CountLines(output, "select video '0' audio '2'\n"), 1) << output;
    const std::size_t at = output.find("\ntree\n");
    ASSERT_NE(at, std::string::npos) << output;

    // Each Representation line ("  N: | ...") with the ES Info lines below it, as label -> value.
    std::map<std::string, std::map<std::string, std::string>> esInfo;
    std::istringstream lines(output.substr(at + 6));
    std::string line, representation;
    std::size_t representationDepth = 0;
    bool inEsInfo = false;
    while (std::getline(lines, line)) {
        const std::size_t depth = line.find_first_not_of(' ');
        const std::string label = line.substr(depth, line.find(" |") - depth);
        if (label.size() == 2 && label[1] == ':' && std::isdigit(static_cast<unsigned char>(label[0]))) {
            representation = label.substr(0, 1);
            representationDepth = depth;
            inEsInfo = false;
        } else if (!representation.empty() && depth <= representationDepth) {
            representation.clear();
        } else if (!representation.empty() && label == "ES Info") {
            inEsInfo = true;
            esInfo[representation];
        } else if (inEsInfo && depth == representationDepth + 4) {
            const std::size_t bar = line.find(" | ");
            const std::size_t end = line.find(" | ", bar + 3);
            std::string value = line.substr(bar + 3, end - bar - 3);
            value.erase(0, value.find_first_not_of(' '));
            esInfo[representation][label] = value;
        } else if (depth <= representationDepth + 2) {
            inEsInfo = false;
        }
    }
    ASSERT_EQ(esInfo.size(), 2u) << output.substr(at);
    ASSERT_TRUE(esInfo.count("0") && esInfo.count("2")) << output.substr(at);

    const std::string url = m_server->Url("/ladder/manifest.mpd");
    auto probe = [&](const std::string& stream, const std::string& entries) {
        std::string out = OttTest::Capture("ffprobe -v error -select_streams " + stream + " -show_entries stream=" +
                                           entries + " -of csv=p=0 '" + url + "'");
        // ffprobe lists a DASH stream under its program and again on its own: the first line.
        return out.substr(0, out.find('\n'));
    };
    const std::string size = probe("v:0", "width,height");
    EXPECT_EQ(esInfo["0"]["Resolution (WxH):"], size.substr(0, size.find(',')) + "x" + size.substr(size.find(',') + 1));
    const std::string rate = probe("a:0", "sample_rate");
    char khz[32];
    std::snprintf(khz, sizeof khz, "%.1f kHz", std::atof(rate.c_str()) / 1000);
    EXPECT_EQ(esInfo["2"]["Sample Rate:"], khz);
    EXPECT_EQ(probe("a:0", "profile"), "LC");
    EXPECT_EQ(esInfo["2"]["Object Type:"], "AAC LC");
    const std::map<std::string, std::string> modes = {{"1", "Center Only"}, {"2", "Left, Right"}};
    const std::string channels = probe("a:0", "channels");
    ASSERT_TRUE(modes.count(channels)) << channels;
    EXPECT_EQ(esInfo["2"]["Mode:"], modes.at(channels));
}

// `minManifests` to `maxManifests` MPD fetches (the engine's included).
void ExpectSteadyLive(const std::vector<Unit>& units, const std::string& output, const std::vector<Request>& requests,
                      int minManifests, int maxManifests)
{
    const std::vector<Unit> video = Track(units, "video");
    ASSERT_GE(video.size(), 50u) << output;
    for (std::size_t i = 1; i < video.size(); ++i) {
        const long long step = video[i].dts - video[i - 1].dts;
        ASSERT_GT(step, 0) << i;
        ASSERT_LE(step, 10000000) << "no gap over a segment at unit " << i;
    }
    EXPECT_GE(Track(units, "audio").size(), 50u);
    int manifests = 0;
    for (const Request& r : requests) {
        EXPECT_NE(r.status, 404) << r.path;
        if (r.path.find("manifest.mpd") != std::string::npos)
            ++manifests;
    }
    EXPECT_LE(manifests, maxManifests);
    EXPECT_GE(manifests, minManifests);
}

TEST_F(OttPlayToolTest, YoungLivePresentationStartsAtItsEarliestSegmentAndKeepsUp)
{
    const LiveRun run = PlayLive("live", "", 2500ms, 6);
    EXPECT_EQ(CountLines(run.output, "log 1: Downloaded manifest\n"), 1) << run.output;
    EXPECT_EQ(CountLines(run.output, "segment video 3 "), static_cast<int>(Track(run.units, "video").size() / 25));
    // The timeline's minimumUpdatePeriod is 1 s: the engine's fetch, then one a second.
    ExpectSteadyLive(run.units, run.output, run.requests, 5, 8);
    EXPECT_EQ(Track(run.units, "video").front().dts, 0) << "the first segment of the presentation";
}

TEST_F(OttPlayToolTest, FixedDurationLivePresentationKeepsUp)
{
    // A fixed-duration template needs no refresh: its minimumUpdatePeriod is 500 s, so the MPD is
    // fetched by the engine and once by the downloader.
    const LiveRun run = PlayLive("fixedlive", "-use_timeline 0", 2500ms, 6);
    ExpectSteadyLive(run.units, run.output, run.requests, 2, 2);
}

// The long form of the live runs (45 s each): skipped unless QV_LONG_TESTS is set.
TEST_F(OttPlayToolTest, LongLiveRunsStartTwoLeadsBehindTheEdgeAndKeepUp)
{
    if (!std::getenv("QV_LONG_TESTS"))
        GTEST_SKIP() << "45 s per run: set QV_LONG_TESTS=1 to run it";
    struct Case {
        const char* folder;
        const char* extra;
        int minManifests;
        int maxManifests;
    };
    for (const Case& c : {Case{"longlive", "", 28, 33}, Case{"longfixed", "-use_timeline 0", 2, 2}}) {
        SCOPED_TRACE(c.folder);
        const LiveRun run = PlayLive(c.folder, c.extra, 15s, 30);
        ExpectSteadyLive(run.units, run.output, run.requests, c.minManifests, c.maxManifests);
        // Started between two leads (10 s) and one lead (5 s) behind the edge: 10 s to 4 s in.
        const long long first = Track(run.units, "video").front().dts;
        EXPECT_GE(first, 30000000) << run.output;
        EXPECT_LE(first, 120000000);
        EXPECT_GE(Track(run.units, "video").size(), 25u * 26);
    }
}

TEST_F(OttPlayToolTest, ASlowedLiveTrackIsCancelledAndReplaced)
{
    const LiveRun run = PlayLive("slowvideo", "", 2500ms, 6);
    EXPECT_GE(CountLines(run.output, "segment video 6 "), 2) << run.output;
    EXPECT_EQ(CountLines(run.output, "segment video 3 "), 0);
    EXPECT_GE(CountLines(run.output, "segment audio 3 "), 4) << "the other track is not held up";
    EXPECT_NE(run.output.find("stopped in "), std::string::npos);
}

TEST_F(OttPlayToolTest, SmoothStreamingFragmentsAreFetchedWithoutUnits)
{
    const std::filesystem::path dir = m_server->Root() / "ss";
    ASSERT_EQ(std::system(("ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=160x96:rate=25:duration=4"
                           " -c:v libx264 -preset ultrafast -g 25 -bf 0 -f smoothstreaming -min_frag_duration 1000000 '" +
                           dir.string() + "'")
                              .c_str()),
              0);
    const std::string output = Play("/ss/Manifest", "--seconds 8");
    EXPECT_EQ(CountLines(output, "kind 1\n"), 1) << output;
    EXPECT_EQ(CountLines(output, "fragments answered 4 failed 0\n"), 1) << output;
    EXPECT_EQ(ReadUnits(m_out.Path() / "units.csv").size(), 0u);
    int fragments = 0;
    for (const Request& r : ReadRequests(m_server->AccessLog())) {
        EXPECT_EQ(r.status, 200) << r.path;
        fragments += r.path.find("/Fragments(video=") != std::string::npos;
    }
    EXPECT_EQ(fragments, 4);
}

}  // namespace

}  // namespace OttPlayToolTestLocal
