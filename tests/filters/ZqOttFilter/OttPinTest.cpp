// The OTT filter's output pins in a graph on an injected steady clock: units leave when they are
// due, with the presentation time on the stream time, their record's sequence as media time and
// the record in the manager's store; large units are cut, empty ones dropped, and discontinuities
// marked where the stream breaks.

#include "OttTestSupport.h"
#include "filters/common/FilterTestManager.h"
#include "platform/media/FilterGraph.h"
#include "platform/media/SampleGrabber.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <set>
#include <thread>

namespace OttPinTestLocal {

namespace {

using namespace OttTest;
using namespace std::chrono_literals;

constexpr std::int64_t kMs = 1000000;  // ns

struct OttGraph {
    OttGraph()
    {
        HRESULT hr = S_OK;
        filter = new CZqOttFilter(nullptr, &hr, &clock);
        // The filter's clock reads its floor of 0 for the first 50 ms; a graph runs later.
        clock.Advance(100 * kMs);
        holder = ComPtr<IBaseFilter>(filter);
        filter->SetTimeStampCallbacks(&manager.callbacks);
        const CMediaType videoType(MEDIATYPE_Video, MEDIASUBTYPE_H264);
        const CMediaType audioType(MEDIATYPE_Audio, FourCcSubtype(0xA106));
        EXPECT_EQ(filter->SetVideoMediaType(&videoType), S_OK);
        EXPECT_EQ(filter->SetAudioMediaType(&audioType), S_OK);
        video = ComPtr<CSampleGrabber>(new CSampleGrabber(CMediaType(MEDIATYPE_Video, GUID_NULL)));
        audio = ComPtr<CSampleGrabber>(new CSampleGrabber(CMediaType(MEDIATYPE_Audio, GUID_NULL)));
        graph = ComPtr<CFilterGraph>(new CFilterGraph());
        EXPECT_EQ(graph->AddFilter(holder.Get(), u"Ott"), S_OK);
        EXPECT_EQ(graph->AddFilter(video.Get(), u"Video"), S_OK);
        EXPECT_EQ(graph->AddFilter(audio.Get(), u"Audio"), S_OK);
        EXPECT_EQ(graph->Connect(filter->VideoPin(), video->InputPin()), S_OK);
        EXPECT_EQ(graph->Connect(filter->AudioPin(), audio->InputPin()), S_OK);
        ComPtr<IReferenceClock> ref;
        EXPECT_EQ(holder.As(&ref), S_OK);
        EXPECT_EQ(graph->SetSyncSource(ref.Get()), S_OK);
        for (CSampleGrabber* g : {video.Get(), audio.Get()})
            g->SetReceiveHook([this, g](IMediaSample*) {
                std::lock_guard lock(mutex);
                (g == video.Get() ? videoArrivals : audioArrivals).push_back(clock.Now());
                return S_OK;
            });
    }
    ~OttGraph()
    {
        graph->Stop();
        graph->SetSyncSource(nullptr);
    }
    // Moves the steady clock in steps; after each, the pins' threads take what fell due (up to
    // a second of real time on a loaded machine) before the clock moves on.
    void AdvanceInSteps(std::int64_t total, std::int64_t step)
    {
        for (std::int64_t moved = 0; moved < total; moved += step) {
            clock.Advance(step);
            const auto until = std::chrono::steady_clock::now() + 10s;
            while ((filter->IsUnitDue(filter->VideoPin()) || filter->IsUnitDue(filter->AudioPin())) &&
                   std::chrono::steady_clock::now() < until && !blocked)
                std::this_thread::sleep_for(1ms);
            std::this_thread::sleep_for(3ms);
        }
    }
    std::vector<MediaSample> Units(std::initializer_list<std::int64_t> offsetsMs, AvTimeStamp::TMediaType type,
                                   std::int64_t origin, std::size_t bytes = 100)
    {
        std::vector<MediaSample> v;
        for (const std::int64_t ms : offsetsMs)
            v.push_back(Unit(ms * 10000, ms * 10000 + 20000, origin + ms * kMs, bytes, type, &manager.callbacks));
        return v;
    }

    ManualClock clock;
    FilterTest::StampManager manager;
    CZqOttFilter* filter = nullptr;
    ComPtr<IBaseFilter> holder;
    ComPtr<CSampleGrabber> video;
    ComPtr<CSampleGrabber> audio;
    ComPtr<CFilterGraph> graph;
    std::mutex mutex;
    std::vector<std::int64_t> videoArrivals;
    std::vector<std::int64_t> audioArrivals;
    std::atomic<bool> blocked{false};  // a receiver holds the pin on purpose
};

TEST(ZqOttFilterPins, UnitsLeaveWhenDueWithTheirPresentationTimeAndRecord)
{
    OttGraph g;
    ASSERT_EQ(g.graph->Run(), S_OK);
    const std::int64_t origin = g.clock.Now();  // the time base: unit times start now
    auto v = g.Units({0, 40, 80}, AvTimeStamp::MediaVideo, origin);
    auto a = g.Units({0, 21}, AvTimeStamp::MediaAudio, origin);
    std::vector<AvTimeStampPtr> vs, as;
    for (auto& u : v)
        vs.push_back(u.m_timeStamp);
    for (auto& u : a)
        as.push_back(u.m_timeStamp);
    ASSERT_EQ(g.filter->PushVideoUnits(&v), S_OK);
    ASSERT_EQ(g.filter->PushAudioUnits(&a), S_OK);
    EXPECT_EQ(g.filter->TimeBase(), origin);

    // Nothing is due before 50 ms.
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(g.video->SampleCount(), 0);
    g.AdvanceInSteps(200 * kMs, 5 * kMs);
    ASSERT_TRUE(g.video->WaitForSamples(3, 10000));
    ASSERT_TRUE(g.audio->WaitForSamples(2, 10000));

    const auto videoSamples = g.video->Samples();
    const auto audioSamples = g.audio->Samples();
    ASSERT_EQ(videoSamples.size(), 3u);
    ASSERT_EQ(audioSamples.size(), 2u);
    const std::int64_t videoDue[] = {0, 40, 80};
    for (std::size_t k = 0; k < 3; ++k) {
        const std::int64_t due = origin + (videoDue[k] + 50) * kMs;
        EXPECT_GE(g.videoArrivals[k], due) << k;
        EXPECT_LE(g.videoArrivals[k], due + 2 * 5 * kMs) << k;
        const GrabbedSample& s = videoSamples[k];
        // The presentation instant (0.8 s behind the unit's own time) on the stream time.
        const std::int64_t presentation = origin + (videoDue[k] + 2 + 800) * kMs;
        EXPECT_EQ(vs[k]->presentTime, presentation);
        EXPECT_EQ(s.start, presentation / 100 + g.filter->RunOffset()) << k;
        EXPECT_EQ(s.stop, s.start + 1);
        EXPECT_EQ(s.mediaStart, vs[k]->sequence);
        EXPECT_EQ(g.manager.stores[AvTimeStamp::kVideoStore].count(vs[k]->sequence), 1u) << k;
        EXPECT_EQ(s.discontinuity, k == 0) << k;
        EXPECT_EQ((vs[k]->flags & AvTimeStamp::DsOffsetChange) != 0, k == 0) << k;
        EXPECT_EQ(vs[k]->reason, AvTimeStamp::OttQueueGet);
        EXPECT_GT(vs[k]->exitOttFilterTime, 0);
    }
    for (std::size_t k = 0; k < 2; ++k) {
        EXPECT_EQ(audioSamples[k].mediaStart, as[k]->sequence);
        EXPECT_EQ(g.manager.stores[AvTimeStamp::kOtherStore].count(as[k]->sequence), 1u) << k;
        EXPECT_EQ((as[k]->flags & AvTimeStamp::DsOffsetChange) != 0, k == 0) << k;
    }
    EXPECT_GE(g.audioArrivals[1], origin + 71 * kMs);
    // The run offset ties the stream time to the steady clock.
    REFERENCE_TIME stream = 0;
    ASSERT_EQ(g.filter->StreamTime(&stream), S_OK);
    EXPECT_NEAR(double(stream - g.clock.Now() / 100), double(g.filter->RunOffset()), 10000.0);
}

// Units whose records were made without the manager (number 0), as the broadcast analysers make
// them: each sample still carries a number of its own that finds its unit's times in the store,
// so a decoder never takes another unnumbered record for it.
TEST(ZqOttFilterPins, UnitsWithUnnumberedRecordsLeaveWithNumberedCopies)
{
    OttGraph g;
    ASSERT_EQ(g.graph->Run(), S_OK);
    const std::int64_t origin = g.clock.Now();
    std::vector<MediaSample> a;
    for (const std::int64_t ms : {0, 32, 64})
        a.push_back(Unit(ms * 10000, ms * 10000, origin + ms * kMs, 100, AvTimeStamp::MediaAudio, nullptr));
    std::vector<AvTimeStampPtr> locals;
    for (auto& u : a)
        locals.push_back(u.m_timeStamp);
    ASSERT_EQ(locals[0]->sequence, 0);
    ASSERT_EQ(g.filter->PushAudioUnits(&a), S_OK);
    g.AdvanceInSteps(200 * kMs, 5 * kMs);
    ASSERT_TRUE(g.audio->WaitForSamples(3, 10000));

    const auto samples = g.audio->Samples();
    ASSERT_EQ(samples.size(), 3u);
    std::set<std::int64_t> numbers;
    for (std::size_t k = 0; k < 3; ++k) {
        const GrabbedSample& s = samples[k];
        EXPECT_GT(s.mediaStart, 0) << k;
        numbers.insert(s.mediaStart);
        AvTimeStampPtr stored = g.manager.callbacks.Fetch(AvTimeStamp::kOtherStore, s.mediaStart, AvTimeStamp::MediaAudio);
        ASSERT_TRUE(stored);
        EXPECT_EQ(stored->sequence, s.mediaStart) << k;
        EXPECT_EQ(stored->presentTime, locals[k]->presentTime) << k;
        EXPECT_EQ(stored->sampleTime, s.start) << k;
        EXPECT_EQ(stored->pts, locals[k]->pts) << k;
        // The time-base change marked on the first unit travels with the copy.
        EXPECT_EQ((stored->flags & AvTimeStamp::DsOffsetChange) != 0, k == 0) << k;
    }
    EXPECT_EQ(numbers.size(), 3u);
    EXPECT_EQ(samples[1].start - samples[0].start, 320000);
    EXPECT_EQ(samples[2].start - samples[1].start, 320000);
}

TEST(ZqOttFilterPins, WhilePausedSamplesCarryNoTime)
{
    OttGraph g;
    ASSERT_EQ(g.graph->Pause(), S_OK);
    auto v = g.Units({0}, AvTimeStamp::MediaVideo, g.clock.Now());
    const AvTimeStampPtr stamp = v[0].m_timeStamp;
    g.filter->PushVideoUnits(&v);
    g.AdvanceInSteps(60 * kMs, 10 * kMs);
    ASSERT_TRUE(g.video->WaitForSamples(1, 10000));
    const auto s = g.video->Samples();
    EXPECT_EQ(s[0].start, 0);
    EXPECT_EQ(s[0].stop, 1);
    EXPECT_TRUE(stamp->flags & AvTimeStamp::FilterPaused);
}

TEST(ZqOttFilterPins, AUnitLargerThanABufferLeavesInPiecesWithOneStamp)
{
    OttGraph g;
    ASSERT_EQ(g.graph->Run(), S_OK);
    auto v = g.Units({0}, AvTimeStamp::MediaVideo, g.clock.Now(), 5 * 1024 * 1024);
    const AvTimeStampPtr stamp = v[0].m_timeStamp;
    for (std::size_t i = 0; i < v[0].m_data.size(); ++i)
        v[0].m_data[i] = std::uint8_t(i * 7);
    const std::vector<std::uint8_t> bytes = v[0].m_data;
    g.filter->PushVideoUnits(&v);
    g.AdvanceInSteps(60 * kMs, 10 * kMs);
    ASSERT_TRUE(g.video->WaitForSamples(3, 10000));
    const auto s = g.video->Samples();
    ASSERT_EQ(s.size(), 3u);
    EXPECT_EQ(s[0].data.size(), 2u * 1024 * 1024);
    EXPECT_EQ(s[1].data.size(), 2u * 1024 * 1024);
    EXPECT_EQ(s[2].data.size(), 1u * 1024 * 1024);
    EXPECT_EQ(s[0].start, s[2].start);
    EXPECT_EQ(s[0].mediaStart, stamp->sequence);
    EXPECT_EQ(s[2].mediaStart, stamp->sequence);
    EXPECT_TRUE(s[0].discontinuity);
    EXPECT_FALSE(s[1].discontinuity);
    EXPECT_TRUE(stamp->flags & AvTimeStamp::LargePes);
    EXPECT_EQ(g.video->AllBytes(), bytes);
}

TEST(ZqOttFilterPins, AnEmptyUnitIsNeverDelivered)
{
    OttGraph g;
    ASSERT_EQ(g.graph->Run(), S_OK);
    auto v = g.Units({0, 10}, AvTimeStamp::MediaVideo, g.clock.Now());
    v[0].m_data.clear();
    const AvTimeStampPtr empty = v[0].m_timeStamp;
    g.filter->PushVideoUnits(&v);
    g.AdvanceInSteps(80 * kMs, 10 * kMs);
    ASSERT_TRUE(g.video->WaitForSamples(1, 10000));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(g.video->SampleCount(), 1);
    EXPECT_EQ(empty->reason, AvTimeStamp::TransferFault);
}

// An empty push ends the stream for now (a looped capture's pass is over): once the units pushed
// before it left, the pin delivers the end of the stream, so a decoder gives out what it holds.
// Only a pin with units before it ends, only once, and a flush forgets a pending end.
TEST(ZqOttFilterPins, AnEmptyPushEndsTheStreamAfterTheUnitsBeforeIt)
{
    OttGraph g;
    ASSERT_EQ(g.graph->Run(), S_OK);
    const std::int64_t origin = g.clock.Now();
    std::vector<MediaSample> none;
    g.filter->PushVideoUnits(&none);  // nothing before it: no end
    auto v = g.Units({0, 10, 20}, AvTimeStamp::MediaVideo, origin);
    g.filter->PushVideoUnits(&v);
    g.filter->PushVideoUnits(&none);
    g.filter->PushVideoUnits(&none);  // a second end right after the first is the same end
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(g.video->EndOfStreamCount(), 0) << "the end waits for the units before it";
    g.AdvanceInSteps(100 * kMs, 10 * kMs);
    ASSERT_TRUE(g.video->WaitForEndOfStream(2000));
    EXPECT_EQ(g.video->SampleCount(), 3);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(g.video->EndOfStreamCount(), 1);
    EXPECT_EQ(g.audio->EndOfStreamCount(), 0) << "the other pin goes on";

    // Units after the end start the stream again; a flush drops the end pending behind them.
    auto w = g.Units({100, 110}, AvTimeStamp::MediaVideo, origin);
    g.filter->PushVideoUnits(&w);
    g.filter->PushVideoUnits(&none);
    EXPECT_EQ(g.filter->Flush(), S_OK);
    g.AdvanceInSteps(100 * kMs, 10 * kMs);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(g.video->EndOfStreamCount(), 1);
    auto a = g.Units({300}, AvTimeStamp::MediaAudio, g.clock.Now());
    g.filter->PushAudioUnits(&a);
    g.filter->PushAudioUnits(&none);
    g.AdvanceInSteps(100 * kMs, 10 * kMs);
    ASSERT_TRUE(g.audio->WaitForEndOfStream(2000));
    EXPECT_EQ(g.audio->SampleCount(), 1);
    EXPECT_EQ(g.video->EndOfStreamCount(), 1);
}

TEST(ZqOttFilterPins, DiscontinuitiesAfterFlushBeginFlushAndAJumpBack)
{
    OttGraph g;
    ASSERT_EQ(g.graph->Run(), S_OK);
    const std::int64_t origin = g.clock.Now();
    auto push = [&](std::initializer_list<std::int64_t> ms) {
        auto v = g.Units(ms, AvTimeStamp::MediaVideo, origin);
        g.filter->PushVideoUnits(&v);
    };
    push({0, 10});
    g.AdvanceInSteps(70 * kMs, 10 * kMs);
    ASSERT_TRUE(g.video->WaitForSamples(2, 10000));
    // Flush: the next sample is discontinuous.
    EXPECT_EQ(g.filter->Flush(), S_OK);
    push({70, 80});  // a new time base is taken: the units are due 50 ms from now
    g.AdvanceInSteps(70 * kMs, 10 * kMs);
    ASSERT_TRUE(g.video->WaitForSamples(4, 10000));
    // A begin-flush delivered downstream: the same.
    EXPECT_EQ(g.filter->VideoPin()->DeliverBeginFlush(), S_OK);
    EXPECT_EQ(g.filter->VideoPin()->DeliverEndFlush(), S_OK);
    push({120});
    g.AdvanceInSteps(60 * kMs, 10 * kMs);
    ASSERT_TRUE(g.video->WaitForSamples(5, 10000));
    // A unit 0.6 s before the latest one queued: the queue is emptied and it is discontinuous.
    push({2000});
    push({1400});
    EXPECT_EQ(g.filter->QueuedUnits(g.filter->VideoPin()), 1u);
    g.AdvanceInSteps(1300 * kMs, 20 * kMs);
    ASSERT_TRUE(g.video->WaitForSamples(6, 10000));
    const auto s = g.video->Samples();
    ASSERT_EQ(s.size(), 6u);
    const bool expected[] = {true, false, true, false, true, true};
    for (std::size_t k = 0; k < 6; ++k)
        EXPECT_EQ(s[k].discontinuity, expected[k]) << k;
}

TEST(ZqOttFilterPins, AUnitWaitsInThePinWhileNoBufferIsFree)
{
    OttGraph g;
    std::mutex m;
    std::condition_variable cv;
    bool release = false;
    int calls = 0;
    g.video->SetReceiveHook([&](IMediaSample*) {
        std::unique_lock lock(m);
        if (++calls == 1)
            cv.wait_for(lock, 3s, [&] { return release; });
        return S_OK;
    });
    ASSERT_EQ(g.graph->Run(), S_OK);
    auto v = g.Units({0, 10}, AvTimeStamp::MediaVideo, g.clock.Now());
    g.filter->PushVideoUnits(&v);
    g.blocked = true;
    g.AdvanceInSteps(80 * kMs, 10 * kMs);
    std::this_thread::sleep_for(50ms);
    // The first sample holds the only buffer; the second unit, due, waits.
    EXPECT_EQ(g.video->SampleCount(), 0);
    {
        std::lock_guard lock(m);
        release = true;
    }
    cv.notify_all();
    ASSERT_TRUE(g.video->WaitForSamples(2, 10000));
    EXPECT_EQ(g.filter->QueuedUnits(g.filter->VideoPin()), 0u);
}

}  // namespace

}  // namespace OttPinTestLocal
