// The graph's own events as the video view handles them: the order of the graph operations for the
// MPEG-H reconfiguration and the video format change on a recording target, and a format change
// raised in a real graph, whose renderer is reconnected with what the video decoder now delivers.
// The video options a playing graph follows: rerun, restart of the selection and the volume.

#include "Quillonview/playback/GraphEvents.h"
#include "Quillonview/playback/Mp2TsDecoderGraph.h"
#include "Quillonview/playback/MpegHDecoderControl.h"
#include "FakeMpegHDecoder.h"
#include "Quillonview/playback/SystemFilters.h"
#include "Quillonview/playback/VideoOptions.h"
#include "SdlTestEnvironment.h"
#include "filters/common/IZqDsVidDecControl.h"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <filesystem>
#include <string>
#include <vector>

namespace GraphEventsTestLocal {

using namespace DecoderGraph;
namespace fs = std::filesystem;

namespace {

// The constructor of the global object runs before main, so SDL is set to headless before a test
// can create a graph.
struct Headless {
    Headless() { UseHeadlessSdl(); }
} g_headless;

// The folder of the test binary, independent of the working directory. The graph looks for its
// decoder libraries there.
fs::path TestFolder()
{
    return fs::read_symlink("/proc/self/exe").parent_path();
}

Mp2TsDecoderGraph::Environment Env()
{
    Mp2TsDecoderGraph::Environment env;
    env.inputKind = [] { return 0; };
    env.filterFolder = TestFolder();
    return env;
}


// Records the graph operations in order.
class RecordingTarget final : public IGraphEventTarget {
public:
    // Hands out the queued codes first in, first out. The false on an empty queue is what ends the
    // loop in HandleGraphEvents.
    bool GetEvent(long* code, std::intptr_t* p1, std::intptr_t* p2) override
    {
        if (events.empty())
            return false;
        *code = events.front();
        *p1 = *p2 = 0;
        events.pop_front();
        return true;
    }
    std::int32_t AudioType() const override { return audioType; }
    void StopGraph() override { log.push_back("stop"); }
    void RunGraph() override { log.push_back("run"); }
    void DetachAllRenderers() override { log.push_back("detach"); }
    // Each query answers with a width 100 larger than the last, 1280 and then 1380, so a format
    // that was cached or asked for too early shows up in the log.
    VideoFormat GetVideoOutputFormat() override
    {
        log.push_back("format");
        VideoFormat f;
        f.width = nextWidth;
        nextWidth += 100;
        return f;
    }
    // Not logged itself: the width it stores appears in the next "connect" entry, which proves the
    // format was set before the renderer was connected.
    void SetCurrentVideoFormat(const VideoFormat& f) override { current = f; }
    bool ConnectVideoRenderer() override
    {
        log.push_back("connect " + std::to_string(current.width));
        return true;
    }
    IUnknown* MpegHDecoder() override { return mpegH; }

    std::deque<long> events;
    std::int32_t audioType = kAudioMpeg;
    std::vector<std::string> log;
    VideoFormat current;
    int nextWidth = 1280;
    IUnknown* mpegH = nullptr;
};

}  // namespace

TEST(GraphEvents, FormatChangesReconnectTheRendererEachTimeWithTheFormatThenCurrent)
{
    RecordingTarget t;
    t.events = {EC_COMPLETE, EC_ZQ_VIDDEC_FORMAT_CHANGE, EC_ZQ_VIDDEC_FORMAT_CHANGE};
    // Three events read, no reconfiguration, two format changes. EC_COMPLETE is counted as read
    // but leaves nothing in the log.
    EXPECT_EQ(HandleGraphEvents(t), (GraphEventCounts{3, 0, 2}));
    // The two changes are not merged: each one stops the graph, detaches the renderers, and only
    // then asks for the format and connects.
    EXPECT_EQ(t.log, (std::vector<std::string>{"stop", "detach", "format", "connect 1280", "run", "stop", "detach",
                                               "format", "connect 1380", "run"}));
    EXPECT_EQ(HandleGraphEvents(t), (GraphEventCounts{})) << "nothing is left";
}

TEST(GraphEvents, MpegHReconfigurationOnlyWhileMpegHIsDecoded)
{
    struct Case {
        std::int32_t audioType;
        bool withDecoder;
        std::vector<std::string> log;
        int reconfigured;
    };
    const Case cases[] = {
        {kAudioMpegH, true, {"stop", "reconfigure", "run"}, 1},
        // Without the decoder (or its interface) the graph is still stopped and run again.
        {kAudioMpegH, false, {"stop", "run"}, 1},
        // The same code from another audio decoder is only read.
        {kAudioAc4, true, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.audioType);
        RecordingTarget t;
        FakeMpegHDecoder decoder;
        // Decoder and target write into one log, so "reconfigure" can be seen to fall between
        // "stop" and "run".
        decoder.log = &t.log;
        t.audioType = c.audioType;
        t.mpegH = c.withDecoder ? &decoder : nullptr;
        t.events = {EC_ZQ_MPEGH_RECONFIGURE};
        EXPECT_EQ(HandleGraphEvents(t).reconfigured, c.reconfigured);
        EXPECT_EQ(t.log, c.log);
        // Checked in all three cases: a count above 1 would mean that the interface obtained for
        // the reconfiguration was kept.
        EXPECT_EQ(decoder.refs.load(), 1) << "the interface is released";
    }
}

TEST(GraphEvents, MpegHSettingsReachTheDecoderThroughItsInterface)
{
    FakeMpegHDecoder decoder;
    std::vector<std::string> log;
    decoder.log = &log;
    auto element = std::make_shared<MpegHSettingUIElementToggle>();
    element->setting.name = "dialog";
    decoder.elements = {element};
    {
        // The inner scope destroys the filter and the settings object before the reference count
        // is read below.
        MpegHDecoderFilter filter(&decoder);
        std::shared_ptr<IMpegHDecoderSettings> settings = filter.QuerySettings();
        ASSERT_NE(settings, nullptr);
        int calls = 0;
        settings->SetSettingsChangedCallback([&calls] { ++calls; });
        // Calls the stored callback as a decoder would when its settings change. It must lead to
        // the function registered through the wrapper.
        decoder.changed();
        EXPECT_EQ(calls, 1);
        ASSERT_EQ(settings->GetSettingUIElements().size(), 1u);
        MpegHSetting s;
        s.name = "dialog";
        s.boolValue = true;
        settings->ApplySetting(s);
        ASSERT_EQ(decoder.applied.size(), 1u);
        EXPECT_TRUE(decoder.applied[0].boolValue);
    }
    EXPECT_EQ(decoder.refs.load(), 1) << "every reference is given back";
    EXPECT_EQ(MpegHDecoderFilter(nullptr).QuerySettings(), nullptr) << "no decoder: no settings";
    // Without a decoder the call reports false instead of failing.
    EXPECT_FALSE(ReconfigureMpegHDecoder(nullptr));
}

TEST(GraphEvents, FormatChangeInAPlayingGraphReconnectsWithTheDecodersFormat)
{
    if (!fs::exists(TestFolder() / kVidDecLibrary))
        GTEST_SKIP() << "the video decoder library is not in the test's folder";
    Mp2TsDecoderGraph graph(Env());
    ASSERT_TRUE(graph.Create(0, RECT{0, 0, 0, 0}));
    // Started with an empty VideoFormat, so the values checked at the end can only have come from
    // the decoder.
    ASSERT_TRUE(graph.Start(256, kVideoH264, VideoFormat(), 257, kAudioMpeg, AudioFormat()));
    ASSERT_NE(graph.CurrentRenderer(), nullptr);
    // The decoder now delivers 1280x720 4:2:2 at 8 bits, 16:9, and says so.
    ComPtr<IZqDsVidDecControl> control;
    ASSERT_EQ(ComPtr<IBaseFilter>(graph.VideoDecoder()).As(&control), S_OK);
    control->SetOutputFormat(3, 1280, 720, 16, 9);
    // Notify queues the event. The renderer is reconnected when HandleGraphEvents reads it through
    // the target below, on the test's own thread.
    graph.FilterGraphManager()->Notify(EC_ZQ_VIDDEC_FORMAT_CHANGE, 0, 0);
    GraphEventTarget target(graph);
    EXPECT_EQ(HandleGraphEvents(target).formatChanges, 1);
    const VideoFormat& f = graph.CurrentVideoFormat();
    EXPECT_EQ(f.width, 1280);
    EXPECT_EQ(f.height, 720);
    // Output format 3 set above is reported as chroma format 2 (4:2:2) with 8-bit luma.
    EXPECT_EQ(f.chromaFormat, 2);
    EXPECT_EQ(f.lumaBitDepth, 8);
    EXPECT_EQ(f.displayAspect, (std::pair<double, double>{16.0, 9.0}));
    EXPECT_NE(graph.CurrentRenderer(), nullptr) << "a renderer is connected again";
    EXPECT_EQ(graph.State(), State_Running);
    EXPECT_EQ(graph.VideoPid(), 256) << "the selection stays";
    graph.Stop();
}

TEST(VideoOptions, APlayingGraphFollowsResolutionAccelerationAndVolume)
{
    Mp2TsDecoderGraph graph(Env());
    ASSERT_TRUE(graph.Create(0, RECT{0, 0, 0, 0}));
    VideoOptionChanges all;
    all.resolution = all.hwAcceleration = all.volume = true;
    // In hundredths of a decibel: -1500 is -15 dB.
    all.volumeHundredthsDb = -1500;
    // Stopped: only the volume is taken.
    EXPECT_EQ(ApplyVideoOptionChanges(graph, all), (VideoOptionResult{false, false, true}));
    // The graph has been created but not started, and its audio renderer already takes the volume.
    EXPECT_EQ(graph.AudioRendererStatistics()->Volume(), -1500);

    AudioFormat af;
    af.bitRate = 128000;
    ASSERT_TRUE(graph.Start(-1, kVideoNone, VideoFormat(), 257, kAudioMpeg, af));
    // Depends on the decoder library being there. The expected rerun follows this value, so the
    // test holds with and without it.
    const bool video = graph.IsVideoAvailable(kVideoMpeg2);
    // -100 dB, the bottom of the DirectShow volume range. It differs from the first value, so the
    // check after the restart cannot pass on the old volume.
    all.volumeHundredthsDb = -10000;
    EXPECT_EQ(ApplyVideoOptionChanges(graph, all), (VideoOptionResult{video, true, true}));
    EXPECT_EQ(graph.State(), State_Running);
    EXPECT_EQ(graph.AudioPid(), 257) << "the restart keeps the selection";
    EXPECT_EQ(graph.AudioType(), kAudioMpeg);
    // The bit rate was given only to Start, so finding it here shows that the restart passes on
    // the audio format as well as the PID and type.
    EXPECT_EQ(graph.CurrentAudioFormat().bitRate, 128000);
    EXPECT_EQ(graph.AudioRendererStatistics()->Volume(), -10000);
    // With no change flagged, none of the three actions is reported.
    EXPECT_EQ(ApplyVideoOptionChanges(graph, VideoOptionChanges{}), (VideoOptionResult{})) << "nothing changed";
    if (video) {
        // H.264 is not rerun for the resolution.
        ASSERT_TRUE(graph.Start(256, kVideoH264, VideoFormat(), 257, kAudioMpeg, af));
        // Only the resolution is flagged, so a rerun could have no other cause.
        VideoOptionChanges resolution;
        resolution.resolution = true;
        EXPECT_FALSE(ApplyVideoOptionChanges(graph, resolution).reran);
    }
    graph.Stop();
    // A graph never created does nothing.
    Mp2TsDecoderGraph idle(Env());
    // All three changes are flagged, yet even the volume is not taken, unlike on the graph above
    // that was created but stopped.
    EXPECT_EQ(ApplyVideoOptionChanges(idle, all), (VideoOptionResult{}));
}

}  // namespace GraphEventsTestLocal
