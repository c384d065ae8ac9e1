// The real ATSC 3.0 capture of four MMT services played as the program plays it: the capture
// input replays and loops the file at its own pace (the media times are the same every pass), the
// analyzer thread hands the third service's streams to the graph's sink, and the graph renders
// them. Every pass's pictures and sound reach the renderers, in order.
//
// What one pass of the capture holds of that service: the first 15 pictures (a quarter of a
// second at 59.94 Hz) and 11 AAC frames of an MPU whose metadata is in the capture; the rest of
// the pass belongs to an MPU whose metadata went out before the capture began, which cannot be
// read. The service's sound is digital silence.

#include "Quillonview/atsc3/Analyzer.h"
#include "Quillonview/atsc3/protocols/Atsc3Protocols.h"
#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/Atsc3InputAnalyzer.h"
#include "Quillonview/inputs/Atsc3InputReader.h"
#include "Quillonview/inputs/SourceUrl.h"
#include "Quillonview/foundation/IMessageTarget.h"
#include "Quillonview/foundation/WideString.h"
#include "Quillonview/playback/AvTimeStampManager.h"
#include "Quillonview/playback/Mp2TsDecoderGraph.h"
#include "Quillonview/playback/SystemFilters.h"
#include "Quillonview/playback/VideoRenderers.h"
#include "SdlTestEnvironment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

namespace Atsc3CapturePlaybackTestLocal {

using namespace DecoderGraph;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

struct Headless {
    Headless() { UseHeadlessSdl(); }
} g_headless;

const fs::path kCapture = fs::path(QV_SHARED_TESTDATA) / "atsc3/pcap/libatsc3_1548126438_lls_mmt4_routeesg.pcap";
constexpr std::uint16_t kService = 1003;
constexpr std::uint32_t kVideoPacketId = 35;
constexpr std::uint32_t kAudioPacketId = 36;
constexpr std::size_t kPicturesPerPass = 15;
constexpr std::size_t kAudioFramesPerPass = 11;

std::uint64_t Ptr(const void* p)
{
    return static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(p));
}

// The control thread's part: the reader's channel goes on to the analyzer.
class Control final : public IMessageHandler {
public:
    explicit Control(Atsc3InputAnalyzer& analyzer) : m_analyzer(analyzer) {}
    bool Post(std::uint32_t id, std::uint64_t wParam, std::uint64_t lParam) override
    {
        if (id == WM_APP_ATSC3_READER_DATA)
            return m_analyzer.Post(id, wParam, lParam);
        return false;
    }
    std::int32_t Send(std::uint32_t id, std::uint64_t wParam, std::uint64_t lParam) override
    {
        return Post(id, wParam, lParam) ? 0 : -1;
    }

private:
    Atsc3InputAnalyzer& m_analyzer;
};

// Keeps the record of every unit on its way to the graph, grouped in the deliveries of the
// analyzer (one MPU each), and counts the empty deliveries that end each pass.
class Tee final : public IMediaSink {
public:
    explicit Tee(IMediaSink* graph) : m_graph(graph) {}
    void Deliver(std::vector<MediaSample> samples, MediaStreamDescription description) override
    {
        {
            std::lock_guard lock(m_mutex);
            const bool audio = MediaSink::Route(description.kind) == 1;
            if (samples.empty())
                ++(audio ? m_audioEnds : m_videoEnds);
            auto& mpus = audio ? m_audio : m_video;
            if (!samples.empty())
                mpus.emplace_back();
            for (const MediaSample& s : samples)
                mpus.back().push_back(s.m_timeStamp);
        }
        m_graph->Deliver(std::move(samples), std::move(description));
    }
    std::vector<std::vector<AvTimeStampPtr>> Mpus(bool audio)
    {
        std::lock_guard lock(m_mutex);
        return audio ? m_audio : m_video;
    }
    std::size_t Ends(bool audio)
    {
        std::lock_guard lock(m_mutex);
        return audio ? m_audioEnds : m_videoEnds;
    }

private:
    IMediaSink* m_graph;
    std::mutex m_mutex;
    std::vector<std::vector<AvTimeStampPtr>> m_video, m_audio;
    std::size_t m_videoEnds = 0, m_audioEnds = 0;
};

// A decoded picture of the capture, not the decoder's black stand-in: its brightness varies (the
// luma of NV12, the green of RGB32).
bool HasContent(const VideoRenderers::VideoPicture& p)
{
    if (!p.data)
        return false;
    const std::size_t step = p.layout == VideoRenderers::VideoPicture::kNv12 ? 1 : 4;
    std::uint8_t low = 255, high = 0;
    for (int y = 0; y < p.height; y += 16)
        for (int x = 0; x < p.width; x += 16) {
            const std::uint8_t v = p.data[std::size_t(y) * p.stride + std::size_t(x) * step + (step == 4 ? 1 : 0)];
            low = std::min(low, v);
            high = std::max(high, v);
        }
    return high - low > 32;
}

}  // namespace

TEST(Atsc3CapturePlayback, EveryPassOfTheLoopedCaptureReachesTheRenderersInOrder)
{
    if (!fs::exists(kCapture))
        GTEST_SKIP() << "shared test data absent: " << kCapture;
    Atsc3::RegisterAtsc3Protocols(nullptr);  // no MPEG-H streams here

    // Every record the filters make passes through here: the pictures the decoder drops as late
    // are told apart from pictures lost.
    AvTimeStampManagerCallbacks* manager = AvTimeStampManager::Instance().Callbacks();
    std::mutex recordsLock;
    std::vector<AvTimeStampPtr> records;
    AvTimeStampManagerCallbacks callbacks = *manager;
    callbacks.Create = [&](AvTimeStampPtr parent, std::int32_t after, std::int32_t subId, AvTimeStamp::TMediaType type) {
        AvTimeStampPtr record = manager->Create(std::move(parent), after, subId, type);
        std::lock_guard guard(recordsLock);
        records.push_back(record);
        return record;
    };
    const auto droppedLate = [&] {
        std::lock_guard guard(recordsLock);
        return std::size_t(std::count_if(records.begin(), records.end(), [](const AvTimeStampPtr& r) {
            return r && r->mediaType == AvTimeStamp::MediaVideo &&
                   (r->reason == AvTimeStamp::DroppedPuLate || r->reason == AvTimeStamp::DroppedAuLate);
        }));
    };
    Mp2TsDecoderGraph::Environment env;
    env.callbacks = &callbacks;
    env.inputKind = [] { return 5; };
    env.filterFolder = fs::read_symlink("/proc/self/exe").parent_path();
    // The dummy SDL driver has no window to draw on: the software renderer is the one that works.
    env.rendererKinds = {VideoRenderers::kSdlRenderer, VideoRenderers::kSoftwareRenderer};
    Mp2TsDecoderGraph graph(env);
    ASSERT_TRUE(graph.Create(0, RECT{0, 0, 0, 0})) << WideText::ToUtf8(graph.LastError());
    if (!graph.IsVideoAvailable(kVideoHevc) || !graph.IsAudioAvailable(Mp2TsDecoderGraph::kAvailAac))
        GTEST_SKIP() << "the video or audio decoder library is not in the test's folder";
    VideoFormat vf;
    vf.width = 1280;
    vf.height = 720;
    vf.frameRate = 60000.0 / 1001.0;
    ASSERT_TRUE(graph.Start(-1, kVideoHevc, vf, -1, kAudioAacAdts, AudioFormat())) << WideText::ToUtf8(graph.LastError());
    auto* renderer = dynamic_cast<VideoRenderers::VideoRendererSoftware*>(graph.CurrentRenderer());
    ASSERT_NE(renderer, nullptr) << "no video renderer connected";
    AudioRendererFilter* sound = graph.AudioRendererStatistics();
    ASSERT_NE(sound, nullptr);
    std::mutex lock;
    // The pictures with content: their stream times (100 ns).
    std::vector<std::int64_t> shown;
    renderer->SetPictureObserver([&](const VideoRenderers::VideoPicture& p) {
        if (!HasContent(p))
            return;
        std::lock_guard guard(lock);
        shown.push_back(p.start);
    });

    // The program's road: the reader replays the file into the analyzer thread.
    Tee tee(graph.Sink());
    Atsc3InputAnalyzer analyzer(nullptr);
    Control control(analyzer);
    Atsc3InputReader reader(&control, &analyzer);
    const std::u16string url = SourceUrl::MakeFile(kCapture.u16string());
    ASSERT_EQ(reader.Send(WM_APP_SELECT_INPUT, 0, Ptr(&url)), Atsc3InputReader::kOpened);

    // The service is chosen once its streams are known, as the decoding panel offers it.
    bool known = false;
    for (int i = 0; i < 300 && !known; ++i) {
        analyzer.Inspect([&](const Atsc3::Analyzer* a) {
            if (a)
                for (const auto& [id, service] : a->GetServices())
                    known = known || (service.sltServiceId == kService && service.streams.size() >= 2);
        });
        if (!known)
            std::this_thread::sleep_for(10ms);
    }
    ASSERT_TRUE(known) << "the service was never built";
    auto* selection = MakeAtsc3DecodeSelection(kService, kVideoPacketId, kAudioPacketId, &tee);
    ASSERT_TRUE(analyzer.Post(WM_APP_SET_DECODER_FEED, 0, Ptr(selection)));

    // Three passes end (the services are built during the first, so its MPU may come or not);
    // then the feed stops, and the last pass's units play out (0.8 s of presentation delay). A
    // loaded machine decodes slowly: the wait for the pictures is long, and ends once they are in.
    // A pass is over once its end of run came too: the decoder gives out its last pictures then.
    const auto passesOver = [&] {
        const std::size_t videoPasses = tee.Mpus(false).size(), audioPasses = tee.Mpus(true).size();
        return videoPasses >= 3 && tee.Ends(false) >= videoPasses && tee.Ends(true) >= audioPasses;
    };
    for (int i = 0; i < 2000 && !passesOver(); ++i)
        std::this_thread::sleep_for(10ms);
    analyzer.Send(WM_APP_CLEAR_DECODER_FEED, 0, 0);
    const auto video = tee.Mpus(false);
    const auto audio = tee.Mpus(true);
    ASSERT_GE(video.size(), 2u) << "the video of fewer than two passes was handed over";
    ASSERT_GE(audio.size(), 2u) << "the sound of fewer than two passes was handed over";
    const std::int64_t expected = std::int64_t(audio.size()) * kAudioFramesPerPass * 1024;
    sound->WaitForSamples(expected, 20000);
    for (int i = 0; i < 2000; ++i) {
        const std::size_t late = droppedLate();
        {
            std::lock_guard guard(lock);
            if (shown.size() + late >= video.size() * kPicturesPerPass)
                break;
        }
        std::this_thread::sleep_for(10ms);
    }
    // Each pass's units are followed by the end of the run, which makes the decoder give out the
    // pictures it holds back (without it the last third of each pass's pictures waited inside it
    // for the next pass and came too late).
    EXPECT_GE(tee.Ends(false), video.size());
    EXPECT_GE(tee.Ends(true), audio.size());

    // Every pass hands over the same units, and the graph times each pass after the one before:
    // no unit left the source filter's queue other than in turn (a unit that ran back in time
    // would have emptied the queue), and each pass is presented after the last one.
    std::int64_t previousLatest = 0;
    for (const auto* mpus : {&video, &audio}) {
        const std::size_t perPass = mpus == &video ? kPicturesPerPass : kAudioFramesPerPass;
        previousLatest = 0;
        for (std::size_t pass = 0; pass < mpus->size(); ++pass) {
            const auto& units = (*mpus)[pass];
            ASSERT_EQ(units.size(), perPass) << (mpus == &video ? "video" : "audio") << " pass " << pass;
            std::int64_t earliest = INT64_MAX, latest = 0, previous = 0;
            for (const AvTimeStampPtr& s : units) {
                ASSERT_TRUE(s);
                EXPECT_EQ(s->reason, AvTimeStamp::OttQueueGet) << AvTimeStamp::ReasonText(s->reason);
                earliest = std::min(earliest, s->presentTime);
                latest = std::max(latest, s->presentTime);
                if (mpus == &audio) {
                    EXPECT_GT(s->presentTime, previous) << "audio pass " << pass;
                }
                previous = s->presentTime;
            }
            EXPECT_GT(earliest, previousLatest) << (mpus == &video ? "video" : "audio") << " pass " << pass
                                                << " is presented before the pass before it ends";
            previousLatest = latest;
        }
    }
    // The renderers: every sound frame, and every picture as a picture (not black), in order, but
    // for those the decoder drops as late (a loaded machine may decode too slowly for some). No
    // picture stays in the decoder: after the last pass nothing more comes to push them out, so a
    // decoder that held back the last of a pass's pictures for the next input would lose them.
    EXPECT_GE(sound->SamplesPerChannel(), expected);
    EXPECT_EQ(sound->SampleRate(), 48000);
    graph.Stop();
    std::lock_guard guard(lock);
    const std::size_t late = droppedLate();
    EXPECT_EQ(shown.size() + late, video.size() * kPicturesPerPass) << late << " pictures dropped as late";
    EXPECT_TRUE(std::is_sorted(shown.begin(), shown.end()));
    std::size_t passes = 0;
    for (std::size_t first = 0; first < shown.size();) {
        std::size_t last = first;
        while (last + 1 < shown.size() && shown[last + 1] - shown[last] < 5000000)
            ++last;
        EXPECT_LE(last + 1 - first, kPicturesPerPass) << "pass " << passes;
        ++passes;
        first = last + 1;
    }
    EXPECT_EQ(passes, video.size());
}

}  // namespace Atsc3CapturePlaybackTestLocal
