/*
 * Runs small filter graphs on real threads and checks what comes out at their end. A push source
 * calls a generator to fill each sample, the connected grabber records what arrives, and a test
 * waits for a sample count or the end of the stream before it compares. Graph state, events,
 * flushing and connection rules are tested on that pair. The allocator and the reference clock are
 * also tested alone, the clock with a timer that the test moves by hand, so that expected times
 * are exact.
 */
#include "platform/media/FilterGraph.h"
#include "platform/media/MemAllocator.h"
#include "platform/media/PushSource.h"
#include "platform/media/ReferenceClock.h"
#include "platform/media/SampleGrabber.h"
#include "platform/os/Event.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

namespace GraphTestLocal {

namespace {

using namespace std::chrono_literals;

CMediaType TestType()
{
    CMediaType type(MEDIATYPE_Stream, MEDIASUBTYPE_MPEG2_TRANSPORT);
    type.SetVariableSize();
    return type;
}

// Sample i carries 16 bytes of the value i, time [i * 400000, (i + 1) * 400000) and a
// discontinuity on the first.
HRESULT NumberedSample(IMediaSample* sample, long index, long count)
{
    // S_FALSE ends the stream without delivering this sample, so a count of 1000 gives the indices
    // 0 to 999.
    if (index >= count)
        return S_FALSE;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    // The value wraps at 256, so sample 256 carries 0 again. The buffer must hold at least 16
    // bytes.
    std::memset(data, int(index & 0xFF), 16);
    sample->SetActualDataLength(16);
    // 400000 units of 100 ns are 40 ms. Sample 3 runs from 1200000 to 1600000, where sample 4
    // begins.
    REFERENCE_TIME start = REFERENCE_TIME(index) * 400000, stop = start + 400000;
    sample->SetTime(&start, &stop);
    std::int64_t mediaStart = index, mediaStop = index + 1;
    sample->SetMediaTime(&mediaStart, &mediaStop);
    sample->SetDiscontinuity(index == 0);
    sample->SetSyncPoint(TRUE);
    return S_OK;
}

// A push source feeding a sample grabber in a graph.
struct SourceToGrabber {
    // Checks use EXPECT because the ASSERT macros return from the function, which a constructor
    // does not allow. A failed connection is therefore reported, but the test goes on. A small
    // buffer count makes the source wait for the grabber to give samples back.
    explicit SourceToGrabber(CPushSource::Generator generator, long buffers = 4)
    {
        graph = ComPtr<CFilterGraph>(new CFilterGraph());
        source = ComPtr<CPushSource>(new CPushSource(TestType(), 4096, buffers, std::move(generator)));
        // The null subtype works as a wildcard: the MPEG-2 subtype of TestType connects to it.
        grabber = ComPtr<CSampleGrabber>(new CSampleGrabber(CMediaType(MEDIATYPE_Stream, GUID_NULL)));
        EXPECT_EQ(graph->AddFilter(source.Get(), u"Source"), S_OK);
        EXPECT_EQ(graph->AddFilter(grabber.Get(), u"Grabber"), S_OK);
        EXPECT_EQ(graph->Connect(source->OutputPin(), grabber->InputPin()), S_OK);
    }
    ComPtr<CFilterGraph> graph;
    ComPtr<CPushSource> source;
    ComPtr<CSampleGrabber> grabber;
};

TEST(FilterGraph, PassesAThousandSamplesWithTheirTimesAndEndsTheStream)
{
    // More than 256 samples, so the byte pattern wraps, and far more than the four buffers asked
    // for, so buffers are reused while earlier samples must keep their recorded contents.
    constexpr long kCount = 1000;
    SourceToGrabber g([](IMediaSample* s, long i) { return NumberedSample(s, i, kCount); });
    std::atomic<int> notified{0};
    // Set before Run, so that the completion of a short stream cannot come before the callback is
    // in place.
    g.graph->SetNotifyCallback([&] { ++notified; });

    ASSERT_EQ(g.graph->Run(), S_OK);
    ASSERT_TRUE(g.grabber->WaitForEndOfStream(10000));
    const std::vector<GrabbedSample> samples = g.grabber->Samples();
    ASSERT_EQ(samples.size(), std::size_t(kCount));
    for (long i = 0; i < kCount; ++i) {
        const GrabbedSample& s = samples[std::size_t(i)];
        ASSERT_EQ(s.data.size(), 16u);
        EXPECT_EQ(s.data[0], BYTE(i & 0xFF));
        ASSERT_TRUE(s.hasTime);
        EXPECT_EQ(s.start, REFERENCE_TIME(i) * 400000);
        EXPECT_EQ(s.stop, REFERENCE_TIME(i + 1) * 400000);
        ASSERT_TRUE(s.hasMediaTime);
        EXPECT_EQ(s.mediaStart, i);
        EXPECT_EQ(s.discontinuity, i == 0);
        EXPECT_TRUE(s.syncPoint);
    }
    // The end of the stream reaches the application as EC_COMPLETE through the event queue.
    long code = 0;
    std::intptr_t p1 = 0, p2 = 0;
    ASSERT_EQ(g.graph->GetEvent(&code, &p1, &p2, 1000), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    // The notification follows the queued event on the streaming thread: a reader may take the
    // event first.
    for (int i = 0; i < 1000 && notified.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(notified.load(), 1);
    // With a timeout of 0 an empty queue gives E_ABORT, which shows that EC_COMPLETE was the only
    // event left.
    EXPECT_EQ(g.graph->GetEvent(&code, &p1, &p2, 0), E_ABORT);
    EXPECT_EQ(g.graph->Stop(), S_OK);
}

// The generator's index stays within 0 to 199, far below its count of 1 << 30, so it never returns
// S_FALSE. Times start over and a discontinuity is set every 200 samples.
TEST(FilterGraph, RunsPausesStopsAndRunsAgain)
{
    // An endless source: the graph must stop it, also while it waits for a buffer.
    SourceToGrabber g([](IMediaSample* s, long i) { return NumberedSample(s, i % 200, 1 << 30); }, 2);
    FILTER_STATE state;
    ASSERT_EQ(g.graph->Pause(), S_OK);
    ASSERT_EQ(g.graph->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Paused);
    // A paused source pushes already (preroll); a paused grabber takes the samples.
    ASSERT_TRUE(g.grabber->WaitForSamples(5, 5000));
    ASSERT_EQ(g.graph->Run(), S_OK);
    ASSERT_EQ(g.graph->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Running);
    // The count already includes the samples taken while paused, so the wait is for 50 more than
    // now and not for a fixed total.
    const long before = g.grabber->SampleCount();
    ASSERT_TRUE(g.grabber->WaitForSamples(before + 50, 5000));
    ASSERT_EQ(g.graph->Stop(), S_OK);
    ASSERT_EQ(g.graph->GetState(0, &state), S_OK);
    EXPECT_EQ(state, State_Stopped);
    const long stopped = g.grabber->SampleCount();
    // Gives a sample still on its way time to show up; without the pause the comparison would pass
    // trivially.
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(g.grabber->SampleCount(), stopped) << "samples arrived after Stop";
    // Every lent sample came back.
    EXPECT_EQ(static_cast<CMemAllocator*>(g.grabber->InputPin()->Allocator())->OutstandingCount(), 0);

    ASSERT_EQ(g.graph->Run(), S_OK);
    // Counted from the total at the stop, so samples of the first run cannot satisfy the wait.
    ASSERT_TRUE(g.grabber->WaitForSamples(stopped + 20, 5000));
    ASSERT_EQ(g.graph->Stop(), S_OK);
}

TEST(FilterGraph, StateChangesReachDownstreamFiltersFirst)
{
    SourceToGrabber g([](IMediaSample* s, long i) { return NumberedSample(s, i, 1); });
    // The source was added first and still has to come last: the order follows the connections. A
    // filter must be ready to take samples before the one upstream of it starts to push.
    const std::vector<IBaseFilter*> order = g.graph->FiltersDownstreamFirst();
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0], static_cast<IBaseFilter*>(g.grabber.Get()));
    EXPECT_EQ(order[1], static_cast<IBaseFilter*>(g.source.Get()));
}

TEST(FilterGraph, FlushReachesTheInputPinAndDropsWhatArrivesMeanwhile)
{
    SourceToGrabber g([](IMediaSample* s, long i) { return NumberedSample(s, i % 200, 1 << 30); }, 2);
    ASSERT_EQ(g.graph->Run(), S_OK);
    ASSERT_TRUE(g.grabber->WaitForSamples(10, 5000));
    ASSERT_EQ(g.source->OutputPin()->DeliverBeginFlush(), S_OK);
    EXPECT_TRUE(g.grabber->InputPin()->IsFlushing());
    // Read after the flush has begun; the check below allows one more for a sample that was
    // already inside the grabber at this moment.
    const long during = g.grabber->SampleCount();
    std::this_thread::sleep_for(20ms);
    // While flushing the input pin refuses samples (the source's loop ends on the refusal).
    EXPECT_LE(g.grabber->SampleCount(), during + 1);
    ASSERT_EQ(g.source->OutputPin()->DeliverEndFlush(), S_OK);
    EXPECT_FALSE(g.grabber->InputPin()->IsFlushing());
    EXPECT_EQ(g.grabber->BeginFlushCount(), 1);
    EXPECT_EQ(g.grabber->EndFlushCount(), 1);
    ASSERT_EQ(g.graph->Stop(), S_OK);
}

// The source offers a stream type and the grabber takes only video, so no common type exists and
// both pins must stay free after the attempt. Connect expects the output pin first: the same two
// pins in reverse order are refused for their direction.
TEST(FilterGraph, ConnectionNeedsATypeBothPinsAccept)
{
    auto graph = ComPtr<CFilterGraph>(new CFilterGraph());
    auto source = ComPtr<CPushSource>(new CPushSource(TestType(), 4096, 1, [](IMediaSample*, long) { return S_FALSE; }));
    auto videoOnly = ComPtr<CSampleGrabber>(new CSampleGrabber(CMediaType(MEDIATYPE_Video, GUID_NULL)));
    ASSERT_EQ(graph->AddFilter(source.Get(), u"Source"), S_OK);
    // VFW_S_DUPLICATE_NAME is a success code: the filter is in the graph, but under the changed
    // name "Source 0001", by which it is looked up below.
    ASSERT_EQ(graph->AddFilter(videoOnly.Get(), u"Source"), VFW_S_DUPLICATE_NAME);
    EXPECT_NE(graph->Connect(source->OutputPin(), videoOnly->InputPin()), S_OK);
    EXPECT_FALSE(source->OutputPin()->IsConnected());
    EXPECT_FALSE(videoOnly->InputPin()->IsConnected());
    // Input to input is no connection.
    EXPECT_EQ(graph->Connect(videoOnly->InputPin(), source->OutputPin()), VFW_E_INVALID_DIRECTION);

    ComPtr<IBaseFilter> found;
    EXPECT_EQ(graph->FindFilterByName(u"Source 0001", found.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(found.Get(), static_cast<IBaseFilter*>(videoOnly.Get()));
}

TEST(FilterGraph, FiltersRaiseEventsThatTheApplicationReads)
{
    SourceToGrabber g([](IMediaSample*, long) { return E_UNEXPECTED; });
    ASSERT_EQ(g.graph->Run(), S_OK);
    // A failing FillBuffer ends the stream and reports the error.
    long code = 0;
    std::intptr_t p1 = 0, p2 = 0;
    bool sawAbort = false;
    // A failure also ends the stream, so another event may come before the abort. Up to two events
    // are read, each with a wait of at most two seconds, and the first parameter of the abort
    // carries the generator's HRESULT.
    for (int i = 0; i < 2 && g.graph->GetEvent(&code, &p1, &p2, 2000) == S_OK; ++i)
        if (code == EC_ERRORABORT) {
            sawAbort = true;
            EXPECT_EQ(HRESULT(p1), E_UNEXPECTED);
        }
    EXPECT_TRUE(sawAbort);
    ASSERT_EQ(g.graph->Stop(), S_OK);
}

TEST(MemAllocator, AWaitingGetBufferWakesOnDecommit)
{
    ComPtr<IMemAllocator> allocator = CMemAllocator::Create();
    // One buffer of 1000 bytes, with alignment 1 and no prefix. Holding that single buffer is what
    // makes the next GetBuffer fail at once with AM_GBF_NOWAIT, or block without it.
    ALLOCATOR_PROPERTIES request{1, 1000, 1, 0}, actual{};
    ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
    ASSERT_EQ(allocator->Commit(), S_OK);
    IMediaSample* held = nullptr;
    ASSERT_EQ(allocator->GetBuffer(&held, nullptr, nullptr, 0), S_OK);
    IMediaSample* none = nullptr;
    EXPECT_EQ(allocator->GetBuffer(&none, nullptr, nullptr, AM_GBF_NOWAIT), VFW_E_TIMEOUT);

    std::atomic<HRESULT> waited{S_OK};
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        IMediaSample* sample = nullptr;
        waited = allocator->GetBuffer(&sample, nullptr, nullptr, 0);
        returned = true;
    });
    // Time for the thread to reach its wait. If it starts later than this, GetBuffer meets a
    // decommitted allocator and gives the same VFW_E_NOT_COMMITTED, so a slow machine does not
    // fail the test.
    std::this_thread::sleep_for(30ms);
    EXPECT_FALSE(returned.load()) << "GetBuffer should wait for a free buffer";
    ASSERT_EQ(allocator->Decommit(), S_OK);
    waiter.join();
    EXPECT_EQ(waited.load(), VFW_E_NOT_COMMITTED);
    // The outstanding sample is still usable and goes back after the decommit.
    BYTE* data = nullptr;
    ASSERT_EQ(held->GetPointer(&data), S_OK);
    // The last byte of the 1000 requested: decommitting must not free memory that a holder still
    // uses.
    data[999] = 1;
    held->Release();
    EXPECT_EQ(static_cast<CMemAllocator*>(allocator.Get())->OutstandingCount(), 0);
    EXPECT_EQ(allocator->GetBuffer(&none, nullptr, nullptr, 0), VFW_E_NOT_COMMITTED);
}

TEST(MemAllocator, ReleasedSamplesComeBackClean)
{
    ComPtr<IMemAllocator> allocator = CMemAllocator::Create();
    ALLOCATOR_PROPERTIES request{1, 100, 16, 0}, actual{};
    ASSERT_EQ(allocator->SetProperties(&request, &actual), S_OK);
    // 100 is not a multiple of 16, so the allocator has to adjust the size; the next multiple is
    // 112. Later checks use actual.cbBuffer and not 100 for this reason.
    EXPECT_EQ(actual.cbBuffer % 16, 0);
    ASSERT_EQ(allocator->Commit(), S_OK);
    IMediaSample* sample = nullptr;
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(data) % 16, 0u);
    REFERENCE_TIME t = 5;
    // A start without a stop is allowed, and GetTime reports it below with a success code of its
    // own.
    sample->SetTime(&t, nullptr);
    sample->SetDiscontinuity(TRUE);
    sample->SetActualDataLength(50);
    EXPECT_EQ(sample->SetActualDataLength(actual.cbBuffer + 1), VFW_E_BUFFER_OVERFLOW);
    REFERENCE_TIME start, stop;
    EXPECT_EQ(sample->GetTime(&start, &stop), VFW_S_NO_STOP_TIME);
    sample->Release();
    // The allocator has a single buffer, so this is the sample just released. Its time,
    // discontinuity and length must have been reset on the way.
    ASSERT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, 0), S_OK);
    EXPECT_EQ(sample->GetTime(&start, &stop), VFW_E_SAMPLE_TIME_NOT_SET);
    EXPECT_EQ(sample->IsDiscontinuity(), S_FALSE);
    EXPECT_EQ(sample->GetActualDataLength(), 0);
    // Properties cannot change under a committed allocator.
    EXPECT_EQ(allocator->SetProperties(&request, &actual), VFW_E_ALREADY_COMMITTED);
    sample->Release();
}

// A clock whose millisecond timer the test sets.
class SteppedClock : public CBaseReferenceClock {
public:
    SteppedClock() : CBaseReferenceClock("SteppedClock", nullptr) {}
    // Stopped here and not left to the base class: once this destructor has finished, ms is gone
    // and a virtual call to MillisecondTimer no longer reaches this class.
    ~SteppedClock() override { StopAdviseThread(); }
    // Atomic because the test changes it while the advise thread may be reading it.
    std::atomic<std::uint32_t> ms{0};

protected:
    std::uint32_t MillisecondTimer() override { return ms.load(); }
};

TEST(ReferenceClock, NeverGoesBackAndSaysWhenItStood)
{
    ComPtr<SteppedClock> clock(new SteppedClock());
    clock->ms = 0xFFFFFFF0u;  // just below the 32-bit wrap
    REFERENCE_TIME first = 0, t = 0;
    EXPECT_EQ(clock->GetTime(&first), S_OK);
    // The timer has not moved, so the same time comes back, and S_FALSE says so.
    EXPECT_EQ(clock->GetTime(&t), S_FALSE);
    EXPECT_EQ(t, first);
    clock->ms = 0x10;  // 32 ms later, across the wrap
    EXPECT_EQ(clock->GetTime(&t), S_OK);
    // 16 ms up to the wrap and 16 after it: in 32-bit unsigned arithmetic 0x10 - 0xFFFFFFF0 is
    // 0x20. That makes 32 ms, or 320000 units of 100 ns.
    EXPECT_EQ(t - first, 32 * 10000);
}

TEST(ReferenceClock, AdvisesFireWhenTheClockReachesThem)
{
    ComPtr<SteppedClock> clock(new SteppedClock());
    clock->ms = 1000;
    REFERENCE_TIME now = 0;
    clock->GetTime(&now);
    Platform::Event event(Platform::EventReset::Manual);
    std::uintptr_t cookie = 0;
    // Due 50 ms after the base time, when the timer shows 1050. The 30 ms of real waiting below do
    // not move this clock, so the event must stay unset until ms is put to 1060.
    ASSERT_EQ(clock->AdviseTime(now, 50 * 10000, &event, &cookie), S_OK);
    EXPECT_FALSE(event.Wait(30));
    clock->ms = 1060;
    EXPECT_TRUE(event.Wait(2000));

    Platform::Event never(Platform::EventReset::Manual);
    // Still relative to the time read at 1000, so it is due at 1100 while the timer shows 1060. It
    // is therefore pending when it is cancelled, and moving the timer to 2000 must not fire it.
    ASSERT_EQ(clock->AdviseTime(now, 100 * 10000, &never, &cookie), S_OK);
    EXPECT_EQ(clock->Unadvise(cookie), S_OK);
    clock->ms = 2000;
    EXPECT_FALSE(never.Wait(40));
}

TEST(FilterGraph, HandsItsClockToEveryFilterAndStreamTimeFollowsIt)
{
    SourceToGrabber g([](IMediaSample* s, long i) { return NumberedSample(s, i, 1); });
    ComPtr<SteppedClock> clock(new SteppedClock());
    clock->ms = 500;
    ASSERT_EQ(g.graph->SetSyncSource(clock.Get()), S_OK);
    ComPtr<IReferenceClock> got;
    ASSERT_EQ(g.grabber->GetSyncSource(got.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(got.Get(), static_cast<IReferenceClock*>(clock.Get()));
    ASSERT_EQ(g.graph->Run(), S_OK);
    // Moved only after Run, which takes its start time from the clock at 500 and adds 10 ms. At
    // 1500 the stream time is 1500 - 510 = 990 ms.
    clock->ms = 1500;
    REFERENCE_TIME streamTime = 0;
    ASSERT_EQ(g.grabber->StreamTime(&streamTime), S_OK);
    // The graph starts the filters 10 ms after the time it read.
    EXPECT_EQ(streamTime, (1000 - 10) * 10000);
    ASSERT_EQ(g.graph->Stop(), S_OK);
    ASSERT_EQ(g.graph->SetSyncSource(nullptr), S_OK);
    EXPECT_EQ(g.grabber->StreamTime(&streamTime), VFW_E_NO_CLOCK);
}

}  // namespace

}  // namespace GraphTestLocal
