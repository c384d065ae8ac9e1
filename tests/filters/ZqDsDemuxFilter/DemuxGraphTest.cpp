// The demultiplexer in its graph: the FIFO filter feeds it an ffmpeg-made stream, sample
// grabbers take the video and audio pins, and what they receive is compared with what ffmpeg
// and ffprobe report for the same stream.

#include "DemuxTestSupport.h"
#include "filters/ZqDsDemux/Source/ZqDsDemux.h"
#include "filters/ZqFifoFilter/ZqFifoFilter.h"
#include "platform/media/FilterGraph.h"
#include "platform/media/SampleGrabber.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace DemuxGraphTestLocal {

namespace {

using namespace std::chrono_literals;
using DemuxTest::Bytes;

constexpr int kVideoPid = 256;
constexpr int kAudioPid = 257;

struct DemuxGraph {
    DemuxGraph()
    {
        HRESULT hr = S_OK;
        fifoFilter = ComPtr<IBaseFilter>(static_cast<CZqFifoFilter*>(CZqFifoFilter::CreateInstance(nullptr, &hr)));
        EXPECT_EQ(fifoFilter.As(&fifo), S_OK);
        demux = static_cast<ZqDsDemux*>(ZqDsDemux::CreateInstance(nullptr, &hr));
        EXPECT_EQ(hr, S_OK);
        demuxFilter = ComPtr<IBaseFilter>(demux);
        EXPECT_EQ(demux->SetTimeStampCallbacks(&manager.callbacks), S_OK);
        graph = ComPtr<CFilterGraph>(new CFilterGraph());
        video = ComPtr<CSampleGrabber>(new CSampleGrabber(CMediaType(MEDIATYPE_Video, GUID_NULL)));
        audio = ComPtr<CSampleGrabber>(new CSampleGrabber(CMediaType(MEDIATYPE_Audio, GUID_NULL)));
        EXPECT_EQ(fifo->SetFifoSize(1 << 20), S_OK);
        EXPECT_EQ(graph->AddFilter(fifoFilter.Get(), u"Fifo"), S_OK);
        EXPECT_EQ(graph->AddFilter(demuxFilter.Get(), u"Demux"), S_OK);
        EXPECT_EQ(graph->AddFilter(video.Get(), u"Video"), S_OK);
        EXPECT_EQ(graph->AddFilter(audio.Get(), u"Audio"), S_OK);
        ComPtr<IPin> fifoOut, tsIn;
        EXPECT_EQ(fifoFilter->FindPin(u"Output", fifoOut.ReleaseAndGetAddressOf()), S_OK);
        EXPECT_EQ(demuxFilter->FindPin(u"Ts", tsIn.ReleaseAndGetAddressOf()), S_OK);
        EXPECT_EQ(graph->Connect(fifoOut.Get(), tsIn.Get()), S_OK);
        AddPin(u"Video", CMediaType(MEDIATYPE_Video, MEDIASUBTYPE_H264), kVideoPid, video.Get());
        AddPin(u"Audio", CMediaType(MEDIATYPE_Audio, GUID_NULL), kAudioPid, audio.Get());
        ComPtr<IReferenceClock> clock;
        EXPECT_EQ(demuxFilter.As(&clock), S_OK);
        EXPECT_EQ(graph->SetSyncSource(clock.Get()), S_OK);
        for (auto* g : {&videoTimes, &audioTimes}) {
            CSampleGrabber* grabber = g == &videoTimes ? video.Get() : audio.Get();
            grabber->SetReceiveHook([g](IMediaSample*) {
                g->push_back(AvSteadyNanoseconds());
                return S_OK;
            });
        }
    }
    ~DemuxGraph()
    {
        graph->Stop();
        graph->SetSyncSource(nullptr);
    }

    void AddPin(const char16_t* name, const CMediaType& type, int pid, CSampleGrabber* grabber)
    {
        ComPtr<IMpeg2Demultiplexer> mux;
        ASSERT_EQ(demuxFilter.As(&mux), S_OK);
        ComPtr<IPin> pin;
        ASSERT_EQ(mux->CreateOutputPin(&type, name, pin.ReleaseAndGetAddressOf()), S_OK);
        ComPtr<IMPEG2PIDMap> map;
        ASSERT_EQ(pin.As(&map), S_OK);
        const ULONG pids[] = {ULONG(pid)};
        ASSERT_EQ(map->MapPID(1, pids, MEDIA_ELEMENTARY_STREAM), S_OK);
        ASSERT_EQ(graph->Connect(pin.Get(), grabber->InputPin()), S_OK);
    }

    // Writes the stream at its own rate: `bytesPerSecond` in chunks of 50 packets.
    void WritePaced(const Bytes& ts, double bytesPerSecond)
    {
        const auto begin = std::chrono::steady_clock::now();
        const std::size_t chunk = 188 * 50;
        for (std::size_t at = 0; at < ts.size(); at += chunk) {
            const auto due = begin + std::chrono::nanoseconds(std::int64_t(double(at) / bytesPerSecond * 1e9));
            std::this_thread::sleep_until(due);
            const std::int32_t n = std::int32_t(std::min(chunk, ts.size() - at));
            std::int32_t written = 0;
            ASSERT_EQ(fifo->WriteData(ts.data() + at, n, &written), S_OK);
            ASSERT_EQ(written, n);
        }
    }

    DemuxTest::RecordingManager manager;
    ComPtr<IBaseFilter> fifoFilter;
    ComPtr<IZqFifoFilter2> fifo;
    ZqDsDemux* demux = nullptr;
    ComPtr<IBaseFilter> demuxFilter;
    ComPtr<CFilterGraph> graph;
    ComPtr<CSampleGrabber> video;
    ComPtr<CSampleGrabber> audio;
    std::vector<std::int64_t> videoTimes;
    std::vector<std::int64_t> audioTimes;
};

// One delivered PES: its bytes, the record it was stamped with and when it arrived.
struct DeliveredPes {
    Bytes data;
    AvTimeStampPtr stamp;
    REFERENCE_TIME start = 0;
    std::int64_t arrival = 0;
};

// Groups the grabbed samples into PES: a sample whose record was made for a PES starts one, a
// chunk's child record continues it.
std::vector<DeliveredPes> Group(const std::vector<GrabbedSample>& samples, const std::vector<std::int64_t>& times,
                                DemuxTest::RecordingManager& manager, int store)
{
    std::vector<DeliveredPes> out;
    for (std::size_t i = 0; i < samples.size(); ++i) {
        const GrabbedSample& s = samples[i];
        EXPECT_TRUE(s.hasMediaTime);
        AvTimeStampPtr stamp = manager.Stored(store, s.mediaStart);
        EXPECT_TRUE(stamp) << "sample " << i << " has no stored record";
        if (!stamp)
            continue;
        if (stamp->reason == AvTimeStamp::PES || out.empty()) {
            out.push_back({});
            out.back().stamp = stamp;
            out.back().start = s.start;
            out.back().arrival = i < times.size() ? times[i] : 0;
        } else {
            EXPECT_EQ(s.start, out.back().start) << "the chunks of one PES share its start time";
        }
        out.back().data.insert(out.back().data.end(), s.data.begin(), s.data.end());
    }
    return out;
}

// Checks the PES delivered for one PID against ffprobe's PES and ffmpeg's raw stream: from the
// first complete PES on, the same PES with the same times and the same bytes. Returns the index
// of the first probed PES that was delivered.
std::size_t CheckAgainstProbe(const std::vector<DeliveredPes>& delivered, const std::vector<DemuxTest::ProbedPes>& probed,
                              const Bytes& rawEs, bool lastCompletes)
{
    EXPECT_FALSE(delivered.empty());
    if (delivered.empty())
        return 0;
    std::size_t first = 0;
    while (first < probed.size() && probed[first].pts != delivered.front().stamp->pts)
        ++first;
    EXPECT_LT(first, probed.size()) << "the first delivered PTS is not one ffprobe reports";
    // A video PES without length completes only at the next payload unit start: the stream's
    // last one never does.
    const std::size_t expectedCount = probed.size() - first - (lastCompletes ? 0 : 1);
    EXPECT_EQ(delivered.size(), expectedCount);
    std::size_t offset = 0;
    for (std::size_t i = 0; i < first; ++i)
        offset += probed[i].size;
    for (std::size_t i = 0; i < std::min(delivered.size(), expectedCount); ++i) {
        const DemuxTest::ProbedPes& p = probed[first + i];
        EXPECT_EQ(delivered[i].stamp->pts, p.pts) << i;
        EXPECT_EQ(delivered[i].stamp->dts, p.dts) << i;
        EXPECT_EQ(delivered[i].data.size(), p.size) << i;
        EXPECT_TRUE(offset + delivered[i].data.size() <= rawEs.size() &&
                    std::equal(delivered[i].data.begin(), delivered[i].data.end(), rawEs.begin() + std::ptrdiff_t(offset)))
            << "PES " << first + i << " differs from the raw elementary stream";
        offset += p.size;
    }
    return first;
}

TEST(ZqDsDemuxGraph, DeletingAConnectedPinLeavesItsPeerDisconnected)
{
    DemuxGraph g;
    ASSERT_TRUE(g.video->InputPin()->IsConnected());
    ComPtr<IMpeg2Demultiplexer> mux;
    ASSERT_EQ(g.demuxFilter.As(&mux), S_OK);
    EXPECT_EQ(mux->DeleteOutputPin(u"Video"), S_OK);
    EXPECT_FALSE(g.video->InputPin()->IsConnected()) << "the peer keeps no pointer to the deleted pin";
    EXPECT_TRUE(g.audio->InputPin()->IsConnected());
    EXPECT_EQ(g.demux->GetPinCount(), 2);
    // The graph still runs and stops with the pin gone.
    EXPECT_EQ(g.graph->Run(), S_OK);
    EXPECT_EQ(g.graph->Stop(), S_OK);
}

TEST(ZqDsDemuxGraph, PacedCbrStreamIsDeliveredAsFfmpegAndFfprobeSeeIt)
{
    const Bytes ts = DemuxTest::ReadFixture("cbr4m_h264_mp2.ts");
    const Bytes rawVideo = DemuxTest::ReadFixture("cbr4m_h264_mp2.h264");
    const Bytes rawAudio = DemuxTest::ReadFixture("cbr4m_h264_mp2.mp2");
    ASSERT_GT(ts.size(), 400000u) << "fixture missing";
    const auto probedVideo = DemuxTest::ProbedPesOf(kVideoPid);
    const auto probedAudio = DemuxTest::ProbedPesOf(kAudioPid);
    ASSERT_EQ(probedVideo.size(), 25u);
    ASSERT_EQ(probedAudio.size(), 6u);

    // Null packets behind the stream push its last packets out of the FIFO filter, which keeps
    // anything below 512 bytes.
    Bytes input = ts;
    for (int i = 0; i < 20; ++i) {
        const std::uint8_t null[4] = {0x47, 0x1F, 0xFF, std::uint8_t(0x10 | (i & 15))};
        input.insert(input.end(), null, null + 4);
        input.insert(input.end(), 184, 0xFF);
    }
    DemuxGraph g;
    ASSERT_EQ(g.graph->Run(), S_OK);
    g.WritePaced(input, 4000000.0 / 8);
    // The audio's last PES completes by its length; the video's waits for a start that never
    // comes. Every PES is due at most a second after its arrival.
    ASSERT_TRUE(g.audio->WaitForBytes(rawAudio.size() - 2 * 384 * 7, 10000));
    std::this_thread::sleep_for(1500ms);
    // The driving rate is the stream's PCR rate.
    EXPECT_NEAR(g.demux->Demux().Bitrate(), 4000000, 4000);
    EXPECT_EQ(g.demux->Demux().PcrPid(), kVideoPid);
    ASSERT_EQ(g.graph->Stop(), S_OK);

    const auto video = Group(g.video->Samples(), g.videoTimes, g.manager, AvTimeStamp::kVideoStore);
    const auto audio = Group(g.audio->Samples(), g.audioTimes, g.manager, AvTimeStamp::kOtherStore);
    // The FIFO filter drops the first six packets while it finds the alignment; they hold the
    // start of the first video PES, so the first complete one is the second.
    EXPECT_EQ(CheckAgainstProbe(video, probedVideo, rawVideo, false), 1u);
    EXPECT_EQ(CheckAgainstProbe(audio, probedAudio, rawAudio, true), 0u);

    // Sample times are the PCR offset plus the PTS plus 400 ms, once the offset is known; the
    // stream is paced, so the offset is set once and kept.
    const std::int64_t offset = g.demux->PcrOffset();
    int timed = 0;
    for (const auto* list : {&video, &audio})
        for (const DeliveredPes& p : *list) {
            EXPECT_EQ(p.start, p.stamp->sampleTime);
            if (p.start == 0)
                continue;
            ++timed;
            EXPECT_EQ(p.start, offset + std::int64_t(double(p.stamp->pts) / 0.009) + 4000000) << p.stamp->pts;
        }
    EXPECT_GE(timed, 25);

    // Each PES leaves its pin when it is due: its DTS on the steady clock.
    std::vector<std::int64_t> lateness;
    for (const auto* list : {&video, &audio})
        for (const DeliveredPes& p : *list) {
            if (p.start == 0)
                continue;
            const std::int64_t deadline = std::int64_t(double(p.stamp->dts) / 0.009) * 100 + g.demux->SteadyMinusPcr();
            lateness.push_back(p.arrival - deadline);
        }
    ASSERT_FALSE(lateness.empty());
    std::sort(lateness.begin(), lateness.end());
    EXPECT_GE(lateness.front(), 0) << "a PES left before its deadline";
    // The thread looks every millisecond; how late it gets beyond that is the machine's load
    // (shared build machines stall threads for tens of milliseconds).
    EXPECT_LE(lateness[lateness.size() / 2], 50000000) << "median lateness in ns";
    EXPECT_LE(lateness.back(), 400000000) << "worst lateness in ns";
}

}  // namespace

}  // namespace DemuxGraphTestLocal
