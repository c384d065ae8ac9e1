// OTT decoding on the real graph with a stand-in engine (the engine is not part of the program):
// the engine's units reach the sound card through the OTT source filter, H.264 and AAC together
// reach the video renderer and the sound card as a DASH presentation's do, and the progress tick
// keeps the seek bar and ends a static presentation at its duration.

#include "Quillonview/playback/Mp2TsDecoderGraph.h"
#include "Quillonview/playback/OttDecoding.h"
#include "Quillonview/playback/SystemFilters.h"
#include "Quillonview/playback/VideoRenderers.h"
#include "Quillonview/foundation/WideString.h"
#include "SdlTestEnvironment.h"
#include "tests/FileBytes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <thread>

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
    const std::vector<std::uint8_t> bytes = QvTest::ReadFileBytes<std::vector<std::uint8_t>>(std::string(QV_SOURCE_DIR) + "/tests/fixtures/playback/tone.mp2");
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


std::vector<std::uint8_t> ReadBytes(const std::string& path)
{
    return QvTest::ReadFileBytes<std::vector<std::uint8_t>>(path);
}

std::int64_t SteadyNow()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A unit as the DASH downloader hands it over: times in 100 ns, planned from `origin` on.
MediaSample EngineUnit(std::vector<std::uint8_t> bytes, std::int64_t t, std::int64_t duration, std::int64_t origin,
                       AvTimeStamp::TMediaType medium)
{
    MediaSample u(std::move(bytes), {t, 10000000}, {t, 10000000}, {duration, 10000000});
    u.m_timeStamp = CreateAvTimeStamp(nullptr, medium);
    u.m_timeStamp->dts = u.m_timeStamp->pts = t;
    u.m_timeStamp->mediaTime = origin + t * 100;
    return u;
}

// An Annex B H.264 stream cut into access units: a unit starts at a delimiter, a sequence
// parameter set, or a slice whose first macroblock is 0 once the unit holds a slice.
std::vector<std::vector<std::uint8_t>> H264AccessUnits(const std::vector<std::uint8_t>& es)
{
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i + 3 < es.size(); ++i)
        if (es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1) {
            starts.push_back(i > 0 && es[i - 1] == 0 ? i - 1 : i);
            i += 2;
        }
    std::vector<std::vector<std::uint8_t>> units;
    std::size_t unitStart = 0;
    bool hasSlice = false;
    for (std::size_t n = 0; n < starts.size(); ++n) {
        const std::size_t header = starts[n] + (es[starts[n] + 2] == 1 ? 3 : 4);
        const int type = es[header] & 0x1F;
        const bool slice = type == 1 || type == 5;
        const bool firstSlice = slice && header + 1 < es.size() && (es[header + 1] & 0x80) != 0;
        if (hasSlice && (type == 9 || type == 7 || firstSlice)) {
            units.emplace_back(es.begin() + std::ptrdiff_t(unitStart), es.begin() + std::ptrdiff_t(starts[n]));
            unitStart = starts[n];
            hasSlice = false;
        }
        hasSlice = hasSlice || slice;
    }
    units.emplace_back(es.begin() + std::ptrdiff_t(unitStart), es.end());
    return units;
}

// ADTS frames, one unit each.
std::vector<std::vector<std::uint8_t>> AdtsFrames(const std::vector<std::uint8_t>& es)
{
    std::vector<std::vector<std::uint8_t>> frames;
    for (std::size_t pos = 0; pos + 7 <= es.size();) {
        EXPECT_EQ(es[pos], 0xFF);
        const std::size_t length = std::size_t(es[pos + 3] & 3) << 11 | std::size_t(es[pos + 4]) << 3 | es[pos + 5] >> 5;
        if (length < 7 || pos + length > es.size())
            break;
        frames.emplace_back(es.begin() + std::ptrdiff_t(pos), es.begin() + std::ptrdiff_t(pos + length));
        pos += length;
    }
    return frames;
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

// What a DASH presentation of H.264 and AAC delivers: the graph connects both chains (the AAC
// decoder's float output included), every picture reaches the renderer and the sound the audio
// renderer.
TEST(OttDecoding, H264AndAacUnitsPlayTogether)
{
    const std::string fixtures = std::string(QV_SOURCE_DIR) + "/tests/fixtures/";
    const auto pictures = H264AccessUnits(ReadBytes(fixtures + "viddec/h264_128x96.es"));
    ASSERT_EQ(pictures.size(), 12u);
    const auto frames = AdtsFrames(ReadBytes(fixtures + "audiodec/aac_44k.adts"));
    ASSERT_GE(frames.size(), 25u);

    Mp2TsDecoderGraph::Environment env;
    env.inputKind = [] { return 4; };
    env.filterFolder = fs::read_symlink("/proc/self/exe").parent_path();
    // The dummy SDL driver has no window to draw on: the software renderer is the one that works.
    env.rendererKinds = {VideoRenderers::kSdlRenderer, VideoRenderers::kSoftwareRenderer};
    Mp2TsDecoderGraph graph(env);
    ASSERT_TRUE(graph.Create(0, RECT{0, 0, 0, 0})) << WideText::ToUtf8(graph.LastError());
    if (!graph.IsVideoAvailable(kVideoH264))
        GTEST_SKIP() << "the video decoder library is not in the test's folder";
    FakeEngine engine;
    VideoFormat vf;
    vf.width = 128;
    vf.height = 96;
    vf.frameRate = 25;
    AudioFormat af;
    af.sampleRate = 44100;
    af.channels = 1;
    ASSERT_TRUE(StartOttDecoding(graph, engine, false, kVideoH264, vf, kAudioAacAdts, af))
        << WideText::ToUtf8(graph.LastError());
    EXPECT_EQ(graph.State(), State_Running);
    auto* renderer = dynamic_cast<VideoRenderers::VideoRendererSoftware*>(graph.CurrentRenderer());
    ASSERT_NE(renderer, nullptr) << "no video renderer connected";
    std::mutex lock;
    std::vector<std::pair<int, int>> shown;
    renderer->SetPictureObserver([&](const VideoRenderers::VideoPicture& p) {
        std::lock_guard guard(lock);
        shown.emplace_back(p.width, p.height);
    });

    const std::int64_t origin = SteadyNow();
    std::vector<MediaSample> video;
    for (std::size_t i = 0; i < pictures.size(); ++i)
        video.push_back(EngineUnit(pictures[i], std::int64_t(i) * 400000, 400000, origin, AvTimeStamp::MediaVideo));
    std::vector<MediaSample> audio;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const std::int64_t t = std::int64_t(i) * 1024 * 10000000 / 44100;
        audio.push_back(EngineUnit(frames[i], t, std::int64_t(1024) * 10000000 / 44100, origin, AvTimeStamp::MediaAudio));
    }
    engine.video(video);
    engine.audio(audio);

    AudioRendererFilter* sound = graph.AudioRendererStatistics();
    ASSERT_NE(sound, nullptr);
    // The decoder gives 48 kHz stereo: all but the priming frame of every ADTS frame's 1024.
    const std::int64_t expected = std::int64_t(frames.size() - 1) * 1024 * 48000 / 44100;
    sound->WaitForSamples(expected, 8000);
    EXPECT_GE(sound->SamplesPerChannel(), expected);
    // Counted in 4-byte samples: no frame is counted twice.
    EXPECT_LE(sound->SamplesPerChannel(), std::int64_t(frames.size() + 1) * 1024 * 48000 / 44100);
    EXPECT_EQ(sound->SampleRate(), 48000);
    EXPECT_EQ(sound->Channels(), 2);
    for (int i = 0; i < 300; ++i) {
        {
            std::lock_guard guard(lock);
            if (shown.size() >= pictures.size())
                break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    graph.Stop();
    std::lock_guard guard(lock);
    std::size_t ours = 0;
    for (const auto& [w, h] : shown)
        ours += w == 128 && h == 96 ? 1 : 0;
    EXPECT_GE(ours, pictures.size() - 2) << "pictures shown: " << shown.size();
}

// An AC-3 presentation after an MPEG audio one in the same process: the Dolby decoder decodes
// every frame of the second graph on one time line, nothing of the first graph's timing leaks
// into it.
TEST(OttDecoding, Ac3UnitsAfterAnMpegAudioGraphPlayEveryFrame)
{
    FakeEngine engine;
    {
        Mp2TsDecoderGraph::Environment env;
        env.inputKind = [] { return 4; };
        env.filterFolder = fs::read_symlink("/proc/self/exe").parent_path();
        Mp2TsDecoderGraph graph(env);
        ASSERT_TRUE(graph.Create(0, RECT{0, 0, 0, 0})) << WideText::ToUtf8(graph.LastError());
        ASSERT_TRUE(StartOttDecoding(graph, engine, false, kVideoNone, VideoFormat(), kAudioMpeg, AudioFormat()))
            << WideText::ToUtf8(graph.LastError());
        std::vector<MediaSample> units = ToneUnits();
        const std::size_t count = units.size();
        engine.audio(units);
        AudioRendererFilter* sound = graph.AudioRendererStatistics();
        ASSERT_NE(sound, nullptr);
        sound->WaitForSamples(std::int64_t(count) * 1152, 8000);
        ASSERT_EQ(sound->SamplesPerChannel(), std::int64_t(count) * 1152);
        StopOttSamples(engine);
        graph.Stop();
    }

    // 768-byte frames of 1536 samples (32 ms), one unit each.
    const auto es = ReadBytes(std::string(QV_SOURCE_DIR) + "/tests/fixtures/audiodec/ac3_48k.es");
    constexpr std::size_t kFrameBytes = 768;
    ASSERT_EQ(es.size() % kFrameBytes, 0u);
    const std::size_t frames = es.size() / kFrameBytes;
    ASSERT_GE(frames, 10u);

    Mp2TsDecoderGraph::Environment env;
    env.inputKind = [] { return 4; };
    env.filterFolder = fs::read_symlink("/proc/self/exe").parent_path();
    Mp2TsDecoderGraph graph(env);
    ASSERT_TRUE(graph.Create(0, RECT{0, 0, 0, 0})) << WideText::ToUtf8(graph.LastError());
    if (!graph.IsAudioAvailable(Mp2TsDecoderGraph::kAvailAc3))
        GTEST_SKIP() << "the Dolby decoder library is not in the test's folder";
    AudioFormat af;
    af.sampleRate = 48000;
    af.channels = 2;
    ASSERT_TRUE(StartOttDecoding(graph, engine, false, kVideoNone, VideoFormat(), kAudioAc3, af))
        << WideText::ToUtf8(graph.LastError());
    const std::int64_t origin = SteadyNow();
    std::vector<MediaSample> audio;
    for (std::size_t i = 0; i < frames; ++i) {
        const auto at = es.begin() + std::ptrdiff_t(i * kFrameBytes);
        audio.push_back(EngineUnit({at, at + std::ptrdiff_t(kFrameBytes)}, std::int64_t(i) * 320000, 320000, origin,
                                   AvTimeStamp::MediaAudio));
    }
    engine.audio(audio);

    AudioRendererFilter* sound = graph.AudioRendererStatistics();
    ASSERT_NE(sound, nullptr);
    // The last frame waits for a successor that never comes: every other one is heard.
    const std::int64_t expected = std::int64_t(frames - 1) * 1536;
    sound->WaitForSamples(expected, 8000);
    EXPECT_EQ(sound->SamplesPerChannel(), expected);
    EXPECT_EQ(sound->SampleRate(), 48000);
    EXPECT_EQ(sound->Channels(), 2);
    StopOttSamples(engine);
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
