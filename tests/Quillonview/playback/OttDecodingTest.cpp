// OTT decoding on the real graph with a stand-in engine (the engine is not part of the program):
// the engine's units reach the sound card through the OTT source filter, and the progress tick
// keeps the seek bar and ends a static presentation at its duration.

#include "Quillonview/playback/Mp2TsDecoderGraph.h"
#include "Quillonview/playback/OttDecoding.h"
#include "Quillonview/playback/SystemFilters.h"
#include "Quillonview/foundation/WideString.h"
#include "SdlTestEnvironment.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace OttDecodingTestLocal {

using namespace DecoderGraph;
namespace fs = std::filesystem;

namespace {

struct Headless {
    Headless() { UseHeadlessSdl(); }
} g_headless;

class FakeEngine final : public IOttDecodingEngine {
public:
    void StopDownloader() override { log.push_back("stop"); }
    void SetAudioSampleCallback(SampleCallback c) override
    {
        log.push_back(c ? "audio" : "no audio");
        audio = std::move(c);
    }
    void SetVideoSampleCallback(SampleCallback c) override
    {
        log.push_back(c ? "video" : "no video");
        video = std::move(c);
    }
    void StartDownloader() override { log.push_back("start"); }
    double PresentationDurationSeconds() override { return 0; }
    int ManifestStatus() override { return 1; }
    bool DownloaderRunning() override { return true; }

    std::vector<std::string> log;
    SampleCallback audio, video;
};

// The Layer II frames of the 1 s tone (192 kbit/s at 48 kHz: 576 bytes each), as an engine hands
// them over: 100 ns decoding and presentation times, due from now on.
std::vector<MediaSample> ToneUnits()
{
    std::ifstream in(std::string(QV_SOURCE_DIR) + "/tests/fixtures/playback/tone.mp2", std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
    const std::int64_t now =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    std::vector<MediaSample> units;
    for (std::size_t pos = 0; pos + 576 <= bytes.size(); pos += 576) {
        EXPECT_EQ(bytes[pos], 0xFF);
        const std::int64_t t = std::int64_t(units.size()) * 240000;  // 1152 samples at 48 kHz
        MediaSample u({bytes.begin() + std::ptrdiff_t(pos), bytes.begin() + std::ptrdiff_t(pos + 576)}, {t, 10000000},
                      {t, 10000000}, {240000, 10000000});
        u.m_timeStamp = CreateAvTimeStamp(nullptr, AvTimeStamp::MediaAudio);
        u.m_timeStamp->dts = u.m_timeStamp->pts = t;
        u.m_timeStamp->mediaTime = now + t * 100;
        units.push_back(std::move(u));
    }
    return units;
}

}  // namespace

TEST(OttDecoding, TheEnginesUnitsPlayThroughTheOttSource)
{
    Mp2TsDecoderGraph::Environment env;
    env.inputKind = [] { return 4; };
    env.filterFolder = fs::read_symlink("/proc/self/exe").parent_path();
    Mp2TsDecoderGraph graph(env);
    ASSERT_TRUE(graph.Create(0, RECT{0, 0, 0, 0})) << WideText::ToUtf8(graph.LastError());
    FakeEngine engine;
    AudioFormat af;
    ASSERT_TRUE(StartOttDecoding(graph, engine, false, kVideoNone, VideoFormat(), kAudioMpeg, af))
        << WideText::ToUtf8(graph.LastError());
    EXPECT_EQ(engine.log, (std::vector<std::string>{"stop", "audio", "video", "start"}))
        << "the callbacks change only while the downloader is stopped";
    EXPECT_EQ(graph.State(), State_Running);

    std::vector<MediaSample> units = ToneUnits();
    ASSERT_EQ(units.size(), 42u);
    engine.audio(units);
    EXPECT_TRUE(units.empty()) << "the graph takes the units over";
    AudioRendererFilter* audio = graph.AudioRendererStatistics();
    ASSERT_NE(audio, nullptr);
    audio->WaitForSamples(42 * 1152, 8000);
    EXPECT_EQ(audio->SamplesPerChannel(), 42u * 1152u);
    EXPECT_EQ(audio->SampleRate(), 48000);

    StopOttSamples(engine);
    EXPECT_FALSE(engine.audio);
    EXPECT_FALSE(engine.video);
    graph.Stop();
}

TEST(OttDecoding, ProgressTickFollowsThePositionAndEndsStaticPresentations)
{
    struct Case {
        double duration;
        std::int64_t positionNs;
        bool decoding, running;
        int status;
        OttTick tick;
    };
    const std::int64_t s = 1000000000;
    const Case cases[] = {
        {60, 59 * s + s / 2, true, true, 1, {true, 59, false}},
        // A static PT1M presentation ends at 60 s; a dynamic one never does.
        {60, 60 * s, true, true, 1, {true, 60, true}},
        {60, 75 * s, true, true, 2, {true, 75, false}},
        // Without a running downloader the seek bar is left alone.
        {60, 10 * s, true, false, 1, {false, 0, false}},
        {60, 10 * s, false, true, 1, {false, 0, false}},
        // No known duration (not DASH, or no duration attribute) is no end: every segment plays.
        {0, 0, true, true, 1, {true, 0, false}},
        {0, 3600 * s, true, true, 1, {true, 3600, false}},
        {0, 0, true, true, 2, {true, 0, false}},
        {-1, 5 * s, true, true, 1, {true, 5, false}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(OttProgressTick(c.duration, c.positionNs, c.decoding, c.running, c.status), c.tick)
            << c.duration << " " << c.positionNs << " " << c.status;
}

}  // namespace OttDecodingTestLocal
