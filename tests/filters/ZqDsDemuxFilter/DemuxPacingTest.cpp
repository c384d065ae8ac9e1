// The demultiplexer in a graph whose clocks the test drives: a push source hands it the stream
// chunk by chunk at the times the test chooses, and sample grabbers note the clock's time when
// each PES reaches them. Nothing here depends on how loaded the machine is: the clock stands still
// while the test waits for the threads.

#include "DemuxTestSupport.h"
#include "filters/ZqDsDemux/Source/ZqDsDemux.h"
#include "platform/media/FilterGraph.h"
#include "platform/media/PushSource.h"
#include "platform/media/SampleGrabber.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <random>
#include <thread>

namespace DemuxPacingTestLocal {

namespace {

using namespace std::chrono_literals;
using DemuxTest::Bytes;

constexpr int kVideoPid = 256;
constexpr int kAudioPid = 257;
constexpr std::int64_t kMs = 1000000;  // ns

// The one clock of the test, in nanoseconds; the reference clock reads it in milliseconds.
std::atomic<std::int64_t> g_now{7 * 1000 * kMs};
std::int64_t Steady() { return g_now.load(); }
std::uint32_t Milliseconds() { return std::uint32_t(g_now.load() / kMs); }

// A PES as a grabber saw it: its record and the clock's time when its first sample came.
struct Arrival {
    AvTimeStampPtr stamp;
    std::int64_t at = 0;
};

class PacedGraph {
public:
    explicit PacedGraph(Bytes stream) : m_stream(std::move(stream))
    {
        HRESULT hr = S_OK;
        DemuxClocks clocks;
        clocks.steady = &Steady;
        clocks.milliseconds = &Milliseconds;
        demux = new ZqDsDemux(nullptr, &hr, clocks);
        EXPECT_EQ(hr, S_OK);
        EXPECT_EQ(demux->Init(), S_OK);
        demuxFilter = ComPtr<IBaseFilter>(demux);
        EXPECT_EQ(demux->SetTimeStampCallbacks(&manager.callbacks), S_OK);
        source = ComPtr<CPushSource>(new CPushSource(CMediaType(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_TRANSPORT),
                                                     kChunk, 4, [this](IMediaSample* s, long i) { return Fill(s, i); }));
        graph = ComPtr<CFilterGraph>(new CFilterGraph());
        EXPECT_EQ(graph->AddFilter(source.Get(), u"Source"), S_OK);
        EXPECT_EQ(graph->AddFilter(demuxFilter.Get(), u"Demux"), S_OK);
        ComPtr<IPin> tsIn;
        EXPECT_EQ(demuxFilter->FindPin(u"Ts", tsIn.ReleaseAndGetAddressOf()), S_OK);
        EXPECT_EQ(graph->Connect(source->OutputPin(), tsIn.Get()), S_OK);
        AddPin(u"Video", CMediaType(MEDIATYPE_Video, MEDIASUBTYPE_H264), kVideoPid, video, AvTimeStamp::kVideoStore);
        AddPin(u"Audio", CMediaType(MEDIATYPE_Audio, GUID_NULL), kAudioPid, audio, AvTimeStamp::kOtherStore);
        ComPtr<IReferenceClock> clock;
        EXPECT_EQ(demuxFilter.As(&clock), S_OK);
        EXPECT_EQ(graph->SetSyncSource(clock.Get()), S_OK);
    }
    ~PacedGraph()
    {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_cv.notify_all();
        graph->Stop();
        graph->SetSyncSource(nullptr);
    }

    std::size_t ChunkCount() const { return (m_stream.size() + kChunk - 1) / kChunk; }

    // Hands chunk `index` to the demultiplexer now and returns when it has been demultiplexed.
    void Release(std::size_t index)
    {
        {
            std::lock_guard lock(m_mutex);
            m_released = index + 1;
        }
        m_cv.notify_all();
        const auto give_up = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < give_up) {
            if (BuffersReceived() > index)
                return;
            std::this_thread::sleep_for(100us);
        }
        ADD_FAILURE() << "chunk " << index << " was not demultiplexed";
    }

    // The input buffers the demultiplexer has finished with: the source's thread delivers one
    // buffer at a time and asks for the next only when the input pin has returned.
    std::size_t BuffersReceived()
    {
        std::lock_guard lock(m_mutex);
        return m_entered;
    }

    // When the PES of `stamp` falls due on the steady clock: its DTS on the steady clock through
    // the relation in use when it was timed, which its presentation time carries. 0: it was not
    // timed by a PCR and leaves at once.
    static std::int64_t Deadline(const AvTimeStamp& stamp)
    {
        if (stamp.presentTime == 0 || (stamp.flags & AvTimeStamp::NoPcr) || stamp.dts == NoTime || stamp.pts == NoTime)
            return 0;
        const std::int64_t pts100 = std::int64_t(double(stamp.pts) / 0.009);
        const std::int64_t dts100 = std::int64_t(double(stamp.dts) / 0.009);
        const std::int64_t steadyMinusPcr = stamp.presentTime - (pts100 + ZqDsDemux::kPresentationDelay) * 100;
        return dts100 * 100 + steadyMinusPcr;
    }

    // The earliest deadline among the PES still queued on the pins; 0 when none is.
    std::int64_t NextDeadline() const
    {
        std::int64_t next = 0;
        for (EsPin* pin : demux->OutputPins())
            for (const AvTimeStampPtr& s : pin->DeliverThread().QueuedStamps())
                if (s && Deadline(*s) != 0 && (next == 0 || Deadline(*s) < next))
                    next = Deadline(*s);
        return next;
    }

    // The PES delivered so far that had a deadline.
    std::size_t DeliveredTimed() const
    {
        std::lock_guard lock(m_arrivalsLock);
        return std::size_t(std::count_if(m_arrivals.begin(), m_arrivals.end(),
                                         [](const Arrival& a) { return Deadline(*a.stamp) != 0; }));
    }
    std::vector<Arrival> Arrivals() const
    {
        std::lock_guard lock(m_arrivalsLock);
        return m_arrivals;
    }

    // The number of queued PES with a deadline at or before `t`.
    std::size_t DueBy(std::int64_t t) const
    {
        std::size_t due = 0;
        for (EsPin* pin : demux->OutputPins())
            for (const AvTimeStampPtr& s : pin->DeliverThread().QueuedStamps())
                if (s && Deadline(*s) != 0 && Deadline(*s) <= t)
                    ++due;
        return due;
    }

    DemuxTest::RecordingManager manager;
    ZqDsDemux* demux = nullptr;
    ComPtr<IBaseFilter> demuxFilter;
    ComPtr<CPushSource> source;
    ComPtr<CFilterGraph> graph;
    ComPtr<CSampleGrabber> video;
    ComPtr<CSampleGrabber> audio;

    static constexpr long kChunk = 188 * 50;

private:
    HRESULT Fill(IMediaSample* sample, long index)
    {
        std::unique_lock lock(m_mutex);
        m_entered = std::size_t(index);
        const std::size_t at = std::size_t(index) * kChunk;
        if (at >= m_stream.size())
            return S_FALSE;
        m_cv.wait(lock, [&] { return m_finished || m_released > std::size_t(index); });
        if (m_finished || at >= m_stream.size())
            return S_FALSE;
        const std::size_t n = std::min<std::size_t>(kChunk, m_stream.size() - at);
        BYTE* data = nullptr;
        if (FAILED(sample->GetPointer(&data)))
            return E_FAIL;
        std::memcpy(data, m_stream.data() + at, n);
        sample->SetActualDataLength(long(n));
        return S_OK;
    }

    void AddPin(const char16_t* name, const CMediaType& type, int pid, ComPtr<CSampleGrabber>& grabber, int store)
    {
        grabber = ComPtr<CSampleGrabber>(new CSampleGrabber(CMediaType(type.majortype, GUID_NULL)));
        grabber->SetReceiveHook([this, store](IMediaSample* sample) {
            std::int64_t start = 0, stop = 0;
            if (sample->GetMediaTime(&start, &stop) != S_OK)
                return S_OK;
            AvTimeStampPtr stamp = manager.Stored(store, start);
            if (stamp && stamp->reason == AvTimeStamp::PES) {
                std::lock_guard lock(m_arrivalsLock);
                m_arrivals.push_back({stamp, Steady()});
            }
            return S_OK;
        });
        EXPECT_EQ(graph->AddFilter(grabber.Get(), name), S_OK);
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

    Bytes m_stream;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::size_t m_released = 0;
    std::size_t m_entered = 0;
    bool m_finished = false;
    mutable std::mutex m_arrivalsLock;
    std::vector<Arrival> m_arrivals;
};

// Waits (in real time, the test's clock standing still) until `count` timed PES have been
// delivered.
bool WaitForDelivered(const PacedGraph& g, std::size_t count)
{
    const auto give_up = std::chrono::steady_clock::now() + 10s;
    while (g.DeliveredTimed() < count) {
        if (std::chrono::steady_clock::now() > give_up)
            return false;
        std::this_thread::sleep_for(200us);
    }
    return true;
}

// Plays the stream on the test's clock: chunk i arrives at `arrivals[i]`, and between arrivals
// the clock moves from one PES deadline to the next: first to 2 ms before it, where the threads
// get time to deliver too early, then to the deadline, where the PES must leave. Returns the
// deliveries with the clock's time at each.
std::vector<Arrival> Play(PacedGraph& g, const std::vector<std::int64_t>& arrivals)
{
    std::size_t delivered = 0;
    std::size_t chunk = 0;
    // After the last chunk, the queued PES are still played out.
    while (true) {
        const std::int64_t deadline = g.NextDeadline();
        const bool chunkFirst = chunk < arrivals.size() && (deadline == 0 || arrivals[chunk] < deadline);
        if (chunkFirst) {
            g_now = std::max(g_now.load(), arrivals[chunk]);
            g.Release(chunk++);
            continue;
        }
        if (deadline == 0)
            break;
        if (deadline - 2 * kMs > g_now.load()) {
            g_now = deadline - 2 * kMs;
            std::this_thread::sleep_for(5ms);
        }
        // At the deadline, every PES due by then leaves.
        const std::size_t due = g.DueBy(deadline);
        g_now = std::max(g_now.load(), deadline);
        delivered += due;
        if (!WaitForDelivered(g, delivered)) {
            ADD_FAILURE() << "a PES due at " << deadline << " did not leave";
            break;
        }
    }
    return g.Arrivals();
}

Bytes Stream()
{
    Bytes ts = DemuxTest::ReadFixture("cbr4m_h264_mp2.ts");
    // Null packets behind the stream let its last PES complete.
    for (int i = 0; i < 20; ++i) {
        const std::uint8_t null[4] = {0x47, 0x1F, 0xFF, std::uint8_t(0x10 | (i & 15))};
        ts.insert(ts.end(), null, null + 4);
        ts.insert(ts.end(), 184, 0xFF);
    }
    return ts;
}

// The arrival times of the chunks at the stream's own rate (4 Mbit/s), from `start`.
std::vector<std::int64_t> PacedArrivals(std::size_t chunks, std::int64_t start)
{
    std::vector<std::int64_t> out;
    const double nsPerChunk = double(PacedGraph::kChunk) * 8 / 4000000.0 * 1e9;
    for (std::size_t i = 0; i < chunks; ++i)
        out.push_back(start + std::int64_t(double(i) * nsPerChunk));
    return out;
}

void ExpectEachLeftAtItsDeadline(const std::vector<Arrival>& got)
{
    std::size_t timed = 0;
    for (const Arrival& a : got) {
        const std::int64_t deadline = PacedGraph::Deadline(*a.stamp);
        if (deadline == 0)
            continue;
        ++timed;
        EXPECT_LE(std::llabs(a.at - deadline), kMs) << "PES with DTS " << a.stamp->dts << " left at " << a.at
                                                    << ", due at " << deadline;
    }
    EXPECT_GE(timed, got.size() - 2) << "only the PES before the first PCR may go untimed";
}

TEST(ZqDsDemuxPacing, OnAPacedStreamEachPesLeavesAtItsDeadline)
{
    const Bytes ts = Stream();
    ASSERT_GT(ts.size(), 400000u) << "fixture missing";
    PacedGraph g(ts);
    ASSERT_EQ(g.graph->Run(), S_OK);
    const std::int32_t versionAtRun = g.demux->OffsetVersion();
    const auto got = Play(g, PacedArrivals(g.ChunkCount(), g_now.load() + 10 * kMs));
    // 24 complete video PES (the last waits for a start that never comes) and 6 audio PES.
    std::size_t videos = 0, audios = 0;
    for (const Arrival& a : got)
        (a.stamp->mediaType == AvTimeStamp::MediaVideo ? videos : audios)++;
    EXPECT_EQ(videos, 24u);
    EXPECT_EQ(audios, 6u);
    ExpectEachLeftAtItsDeadline(got);
    // A paced stream sets its offset once, at the first PCR.
    EXPECT_EQ(g.demux->OffsetVersion(), versionAtRun + 1);
}

TEST(ZqDsDemuxPacing, ArrivalJitterWithinTheHoldKeepsTheOffsetAndAStepMovesItOnce)
{
    const Bytes ts = Stream();
    ASSERT_GT(ts.size(), 400000u) << "fixture missing";
    struct Case {
        const char* what;
        std::int64_t jitter;  // each chunk late by up to this, ns
        std::int64_t step;    // every chunk from the middle on late by this, ns
        int offsetChanges;
    } cases[] = {
        {"jitter of up to 20 ms", 20 * kMs, 0, 0},
        {"a step of 600 ms", 0, 600 * kMs, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PacedGraph g(ts);
        ASSERT_EQ(g.graph->Run(), S_OK);
        std::vector<std::int64_t> arrivals = PacedArrivals(g.ChunkCount(), g_now.load() + 10 * kMs);
        std::mt19937 random(7);
        std::int64_t last = 0;
        for (std::size_t i = 0; i < arrivals.size(); ++i) {
            arrivals[i] += std::int64_t(random() % std::uint32_t(c.jitter + 1));
            if (i >= arrivals.size() / 2)
                arrivals[i] += c.step;
            arrivals[i] = std::max(arrivals[i], last);  // a stream does not arrive backwards
            last = arrivals[i];
        }
        const std::int32_t versionAtRun = g.demux->OffsetVersion();
        const auto got = Play(g, arrivals);
        EXPECT_EQ(g.demux->OffsetVersion(), versionAtRun + 1 + c.offsetChanges);
        EXPECT_EQ(got.size(), 30u);
        ExpectEachLeftAtItsDeadline(got);
        // The relation of DTS to the clock that the deadlines use: one while jitter is held, two
        // after a step, the second later by the step (within a chunk's time on the wire).
        std::vector<std::int64_t> relations;
        for (const Arrival& a : got) {
            const std::int64_t deadline = PacedGraph::Deadline(*a.stamp);
            if (deadline == 0)
                continue;
            const std::int64_t relation = deadline - std::int64_t(double(a.stamp->dts) / 0.009) * 100;
            if (relations.empty() || relations.back() != relation)
                relations.push_back(relation);
        }
        ASSERT_EQ(relations.size(), std::size_t(1 + c.offsetChanges));
        if (c.offsetChanges == 1) {
            EXPECT_NEAR(double(relations[1] - relations[0]), double(c.step), 20.0 * kMs);
        }
    }
}

}  // namespace

}  // namespace DemuxPacingTestLocal
