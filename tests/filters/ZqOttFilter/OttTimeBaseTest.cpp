// The OTT filter's queues without pins running: the time base that follows the pushes, the due
// and presentation times of each unit, jumps back in time, the queue bound, and the seeking and
// clock interfaces.

#include "filters/common/LibraryRegistration.h"
#include "OttTestSupport.h"
#include "platform/media/FilterLibrary.h"
#include "platform/os/DebugOutput.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>

namespace OttTimeBaseTestLocal {

namespace {

using namespace OttTest;

// Steady-clock values in these tests are in ns, decoding and presentation times in 100 ns. One
// second is therefore 1000000000 in the first and 10000000 in the second, and a factor of 100
// joins them.
constexpr std::int64_t kSecond = 1000000000;  // ns

// Gives a test its own filter on a hand-moved clock, so time passes only when the test calls
// Advance and expected times can be compared exactly.
struct Ott {
    Ott()
    {
        HRESULT hr = S_OK;
        filter = new CZqOttFilter(nullptr, &hr, &clock);
        EXPECT_EQ(hr, S_OK);
        // The holder keeps the filter alive for the life of the fixture. The raw pointer stays
        // beside it for calls that IBaseFilter does not offer, such as PushVideoUnits and
        // TimeBase.
        holder = ComPtr<IBaseFilter>(filter);
    }
    // Pushes one unit whose time base candidate is `candidate` (ns) at decoding time `dts`.
    AvTimeStampPtr PushVideo(std::int64_t dts, std::int64_t candidate)
    {
        std::vector<MediaSample> v;
        // The factor of 100 turns dts into ns, so taking the decoding time off mediaTime gives the
        // candidate back. With dts 20000000 the planned time is the candidate plus 2000000000 ns.
        v.push_back(Unit(dts, dts, candidate + 100 * dts));
        // The stamp has to be taken before the push, which empties the vector. Holding it lets the
        // test read what the filter writes into it later.
        AvTimeStampPtr stamp = v.front().m_timeStamp;
        EXPECT_EQ(filter->PushVideoUnits(&v), S_OK);
        EXPECT_TRUE(v.empty());
        return stamp;
    }
    // Works as PushVideo does, but marks the stamp as audio and uses the audio queue, whose
    // candidates move the time base under stricter conditions.
    AvTimeStampPtr PushAudio(std::int64_t dts, std::int64_t candidate)
    {
        std::vector<MediaSample> v;
        v.push_back(Unit(dts, dts, candidate + 100 * dts, 100, AvTimeStamp::MediaAudio));
        AvTimeStampPtr stamp = v.front().m_timeStamp;
        EXPECT_EQ(filter->PushAudioUnits(&v), S_OK);
        return stamp;
    }

    // Must stay declared before the holder. Members are destroyed in reverse order, so the holder
    // lets go of the filter while the clock it was given still exists.
    ManualClock clock;
    CZqOttFilter* filter = nullptr;
    ComPtr<IBaseFilter> holder;
};

TEST(ZqOttFilterTimeBase, TheFirstPushTakesItsCandidateWhole)
{
    std::string debug;
    std::mutex m;
    // Installed before the filter is made, so the exact comparison at the end also shows that
    // construction prints nothing. The lock covers output arriving from another thread.
    Platform::SetDebugOutputSink([&](std::string_view s) {
        std::lock_guard lock(m);
        debug += s;
    });
    Ott o;
    EXPECT_EQ(o.filter->TimeBase(), 0);
    EXPECT_EQ(o.filter->TimeBaseVersion(), 1);
    // The manual clock starts at 1000 s, so this candidate is 997000000000 ns.
    const std::int64_t candidate = o.clock.Now() - 3 * kSecond;
    const AvTimeStampPtr s = o.PushVideo(20000000, candidate);  // 2 s
    // The sink refers to locals of this test, so it has to be removed before they go. Doing it
    // here also lets the text be read below without the lock.
    Platform::SetDebugOutputSink({});
    EXPECT_EQ(o.filter->TimeBase(), candidate);
    EXPECT_EQ(o.filter->TimeBaseVersion(), 2);
    EXPECT_TRUE(s->flags & AvTimeStamp::NewSegmentDeltaTime);
    // The stamp carries the version of the time base its own push produced, 2, not the version 1
    // that held before the push.
    EXPECT_EQ(s->offsetVersion, 2);
    EXPECT_EQ(s->ottFilterTime, o.clock.Now());
    // diff / 10^7, the decoding time in seconds, the reference time in whole milliseconds / 10^3.
    const std::int64_t reference = candidate + 2 * kSecond;
    // With the clock at 1000 s the candidate is 997 s and the reference 999 s, so the line reads
    // "Diff: 99700.000000 Dts 2.000000 T 999.000000".
    EXPECT_EQ(debug, "Diff: " + std::to_string(double(candidate) / 1e7) + " Dts 2.000000 T " +
                         std::to_string(double(reference / 1000000) / 1e3) + "\n");
}

TEST(ZqOttFilterTimeBase, LaterCandidatesMoveItByTheRules)
{
    struct Case {
        const char* what;
        std::int64_t change;  // of the candidate, ns
        std::int64_t moved;   // of the time base, ns
    };
    // The rows fix points on both sides of each change of behaviour, not the exact limits. They
    // run in pairs of opposite sign because the rules act on the size of the change.
    const Case cases[] = {
        {"0.2 s later: kept", 200000000, 0},
        {"0.3 s later: kept", 300000000, 0},
        {"0.4 s later: moved 0.13 s", 400000000, 130000000},
        {"0.4 s earlier: moved -0.13 s", -400000000, -130000000},
        {"0.7 s later: taken whole", 700000000, 700000000},
        {"0.7 s earlier: taken whole", -700000000, -700000000},
    };
    for (const Case& c : cases) {
        // A fresh filter for each row keeps one row's move from becoming the next row's base, and
        // makes the version numbers below predictable.
        Ott o;
        const std::int64_t base = o.clock.Now() - 5 * kSecond;
        o.PushVideo(0, base);
        ASSERT_EQ(o.filter->TimeBase(), base);
        const AvTimeStampPtr s = o.PushVideo(400000, base + c.change);
        // For the 0.4 s row the base goes 130000000 ns towards the candidate and stays 270000000
        // ns short of it, whereas at 0.7 s nothing is left over.
        EXPECT_EQ(o.filter->TimeBase(), base + c.moved) << c.what;
        EXPECT_EQ((s->flags & AvTimeStamp::NewSegmentDeltaTime) != 0, c.moved != 0) << c.what;
        // The version starts at 1 and the first push makes it 2. A second push that leaves the
        // base alone must not raise it.
        EXPECT_EQ(o.filter->TimeBaseVersion(), c.moved != 0 ? 3 : 2) << c.what;
    }
}

TEST(ZqOttFilterTimeBase, AudioFollowsOnlyAfterFiveSecondsWithoutVideo)
{
    Ott o;
    // Without any video, audio sets the time base.
    const std::int64_t base = o.clock.Now() - 5 * kSecond;
    o.PushAudio(0, base);
    EXPECT_EQ(o.filter->TimeBase(), base);
    // The candidate equals the present base, so this push moves nothing. Its purpose is to start
    // the period in which video leads.
    o.PushVideo(0, base);
    o.clock.Advance(4 * kSecond);
    // A 2 s difference is far beyond what is taken whole for video, so an unchanged base can only
    // mean that the audio candidate was ignored.
    o.PushAudio(0, base + 2 * kSecond);
    EXPECT_EQ(o.filter->TimeBase(), base) << "video pushed 4 s ago leads";
    // Brings the time since the last video push to 5.001 s, just past the limit. The audio push in
    // between did not extend the wait.
    o.clock.Advance(1001000000);
    o.PushAudio(0, base + 2 * kSecond);
    EXPECT_EQ(o.filter->TimeBase(), base + 2 * kSecond);
}

TEST(ZqOttFilterTimeBase, DueAndPresentationTimes)
{
    Ott o;
    const std::int64_t base = o.clock.Now() - 5 * kSecond;
    // Settles the time base first. The unit is then popped, so the queue is empty when the two
    // measured units arrive.
    o.PushVideo(0, base);
    (void)o.filter->PopUnit(o.filter->VideoPin());

    std::vector<MediaSample> v;
    v.push_back(Unit(30000000, 31000000, base + 3 * kSecond));  // 3 s, 3.1 s
    // Its candidate is 40 ms below the base, since decoding at 3.04 s is planned for the same
    // moment as the unit at 3 s. That is too small a change to move the base, so the sums below
    // can use it.
    v.push_back(Unit(30400000, 30800000, base + 3 * kSecond));
    const AvTimeStampPtr first = v[0].m_timeStamp;
    o.filter->PushVideoUnits(&v);
    auto a = o.filter->PopUnit(o.filter->VideoPin());
    ASSERT_TRUE(a);
    // Decoding time plus base plus 50 ms, all in ns, then divided by 100 because the sample counts
    // in 100 ns.
    EXPECT_EQ(a->m_decodeTime, (3 * kSecond + base + 50000000) / 100);
    EXPECT_EQ(a->m_presentationTime, (3100000000 + 800000000 + base) / 100);
    // The stamp keeps the presentation time in ns, while the sample holds the same moment in 100
    // ns.
    EXPECT_EQ(first->presentTime, 3100000000 + 800000000 + base);
    EXPECT_EQ(first->reason, AvTimeStamp::OttQueueGet);
    EXPECT_EQ(first->ottQueueDepth, 1);

    // With an offset override of 1 s: the decoding time + 1 s - 50 ms, the presentation time +
    // 0.8 s + 1 s, whatever the time base.
    Ott other;
    std::vector<MediaSample> w;
    w.push_back(Unit(30400000, 30800000, base + 3 * kSecond));
    // The override is in ns, but it is applied to sample times in 100 ns: 1 s becomes 10000000 in
    // the two sums below.
    w.back().m_timeStamp->offsetOverride = 1 * kSecond;
    other.filter->PushAudioUnits(&w);
    auto b = other.filter->PopUnit(other.filter->AudioPin());
    ASSERT_TRUE(b);
    // 3.04 s + 1 s - 0.05 s gives 3.99 s, or 39900000. The base, which is near 995 s, does not
    // appear in it.
    EXPECT_EQ(b->m_decodeTime, 30400000 + 10000000 - 500000);
    EXPECT_EQ(b->m_presentationTime, 30800000 + 8000000 + 10000000);
    // An empty queue gives an empty result at once instead of waiting for a unit.
    EXPECT_FALSE(other.filter->PopUnit(other.filter->AudioPin()));
}

TEST(ZqOttFilterTimeBase, AJumpBackOfMoreThanHalfASecondEmptiesTheQueue)
{
    // One value on each side of the half-second limit.
    for (const std::int64_t back : {400000000LL, 600000000LL}) {
        Ott o;
        const std::int64_t base = o.clock.Now() - 5 * kSecond;
        std::vector<MediaSample> v;
        v.push_back(Unit(10000000, 10000000, base + kSecond));
        v.push_back(Unit(20000000, 20000000, base + 2 * kSecond));
        const AvTimeStampPtr a = v[0].m_timeStamp, b = v[1].m_timeStamp;
        o.filter->PushVideoUnits(&v);
        // The time base stays (same candidate); the new unit is due `back` before the latest.
        std::vector<MediaSample> w;
        // Gives 16000000 for the 0.4 s jump and 14000000 for the 0.6 s one. Both are later than
        // the first queued unit at 10000000, so the jump is measured from the latest unit, not the
        // oldest.
        const std::int64_t dts = 20000000 - back / 100;
        w.push_back(Unit(dts, dts, base + 100 * dts));
        o.filter->PushVideoUnits(&w);
        if (back > 500000000) {
            // The one unit left is the new one: the older units are dropped, and the unit that
            // revealed the jump is kept.
            EXPECT_EQ(o.filter->QueuedUnits(o.filter->VideoPin()), 1u);
            EXPECT_EQ(a->reason, AvTimeStamp::BackInTime);
            EXPECT_EQ(b->reason, AvTimeStamp::BackInTime);
            auto u = o.filter->PopUnit(o.filter->VideoPin());
            // The first unit after the emptied queue is marked, so that whoever takes it can tell
            // it does not continue the earlier ones.
            EXPECT_TRUE(u->m_discontinuity);
        } else {
            // A smaller step back is simply queued, and the earlier units stay.
            EXPECT_EQ(o.filter->QueuedUnits(o.filter->VideoPin()), 3u);
            EXPECT_NE(a->reason, AvTimeStamp::BackInTime);
        }
    }
}

TEST(ZqOttFilterTimeBase, TheQueueKeepsToTheBufferSizeTheCallerSets)
{
    Ott o;
    EXPECT_EQ(o.filter->SetBufferSize(1000), S_OK);
    const std::int64_t base = o.clock.Now() - 5 * kSecond;
    std::vector<MediaSample> v;
    std::vector<AvTimeStampPtr> stamps;
    for (int k = 0; k < 5; ++k) {
        // Five units of 300 bytes make 1500 against a limit of 1000. Four would still be 1200, so
        // the two oldest must go to leave 900. Times advance by 40 ms in step, which keeps every
        // candidate equal to the base and rules out a jump.
        v.push_back(Unit(k * 400000, k * 400000, base + k * 40000000LL, 300));
        stamps.push_back(v.back().m_timeStamp);
    }
    o.filter->PushVideoUnits(&v);
    EXPECT_EQ(o.filter->QueuedUnits(o.filter->VideoPin()), 3u);
    EXPECT_EQ(stamps[0]->reason, AvTimeStamp::PesQueueOverflow);
    EXPECT_EQ(stamps[1]->reason, AvTimeStamp::PesQueueOverflow);
    auto u = o.filter->PopUnit(o.filter->VideoPin());
    // Finding the third stamp at the front shows that room is made by dropping from the old end.
    EXPECT_EQ(u->m_timeStamp, stamps[2]);
    EXPECT_TRUE(u->m_discontinuity) << "the unit after the gap";
    // The audio queue is bounded alike and apart.
    EXPECT_EQ(o.filter->QueuedUnits(o.filter->AudioPin()), 0u);
}

TEST(ZqOttFilterTimeBase, StopEmptiesTheQueuesAndForgetsTheTimeBase)
{
    Ott o;
    const std::int64_t base = o.clock.Now() - 5 * kSecond;
    o.PushVideo(0, base);
    o.PushAudio(0, base);
    EXPECT_EQ(o.filter->Stop(), S_OK);
    EXPECT_EQ(o.filter->QueuedUnits(o.filter->VideoPin()), 0u);
    EXPECT_EQ(o.filter->QueuedUnits(o.filter->AudioPin()), 0u);
    EXPECT_EQ(o.filter->TimeBase(), 0);
    // A candidate only 100 ns away would be ignored if the old base were remembered. Its being
    // taken exactly shows that Stop really cleared the base.
    const AvTimeStampPtr s = o.PushVideo(0, base + 100);
    EXPECT_EQ(o.filter->TimeBase(), base + 100);
    EXPECT_TRUE(s->flags & AvTimeStamp::NewSegmentDeltaTime);
}

TEST(ZqOttFilterInterfaces, SeekingIsStorageOnly)
{
    Ott o;
    ComPtr<IMediaSeeking> seeking;
    ASSERT_EQ(o.holder.As(&seeking), S_OK);
    std::int64_t v = 0;
    EXPECT_EQ(seeking->GetCurrentPosition(&v), E_NOTIMPL);
    EXPECT_EQ(seeking->SetTimeFormat(&TIME_FORMAT_FRAME), E_INVALIDARG);
    EXPECT_EQ(seeking->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME), S_OK);
    EXPECT_EQ(seeking->SetTimeFormat(nullptr), E_POINTER);
    // Asking about an unsupported format is answered with S_FALSE, while setting that format is an
    // error.
    EXPECT_EQ(seeking->IsFormatSupported(&TIME_FORMAT_FRAME), S_FALSE);
    std::uint32_t caps = 0;
    EXPECT_EQ(seeking->GetCapabilities(&caps), S_OK);
    EXPECT_EQ(caps, 0x30u);
    std::uint32_t ask = AM_SEEKING_CanGetDuration;
    EXPECT_EQ(seeking->CheckCapabilities(&ask), S_OK);
    ask = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanGetDuration;
    // Absolute seeking is not offered, so a mixed request gets S_FALSE. The mask comes back as it
    // was passed, not reduced to the supported flags.
    EXPECT_EQ(seeking->CheckCapabilities(&ask), S_FALSE);
    EXPECT_EQ(ask, AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanGetDuration);
    EXPECT_EQ(seeking->GetDuration(&v), S_OK);
    // Nothing has been pushed, yet a duration is reported: half of the largest signed 64-bit
    // value.
    EXPECT_EQ(v, 0x3FFFFFFFFFFFFFFF);

    std::int64_t current = 100, stop = 500;
    EXPECT_EQ(seeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, &stop, AM_SEEKING_AbsolutePositioning), S_OK);
    current = 10;
    stop = 20;
    // The current position is moved first and the stop is counted from the result: 100 + 10 = 110,
    // then 110 + 20 = 130. Counting from the old stop would give 520.
    EXPECT_EQ(seeking->SetPositions(&current, AM_SEEKING_RelativePositioning, &stop, AM_SEEKING_IncrementalPositioning), S_OK);
    std::int64_t c = 0, s = 0;
    EXPECT_EQ(seeking->GetPositions(&c, &s), S_OK);
    EXPECT_EQ(c, 110);
    EXPECT_EQ(s, 130);
    EXPECT_EQ(seeking->SetPositions(nullptr, AM_SEEKING_AbsolutePositioning, nullptr, 0), E_POINTER);
    // Any flag without its value is refused, a positioning flag or not.
    EXPECT_EQ(seeking->SetPositions(nullptr, AM_SEEKING_SeekToKeyFrame, &stop, 0), E_POINTER);
    EXPECT_EQ(seeking->SetPositions(&current, 0, nullptr, AM_SEEKING_SeekToKeyFrame), E_POINTER);
    // Incremental positioning is accepted for the stop position, as above, but refused for the
    // current one.
    EXPECT_EQ(seeking->SetPositions(&current, AM_SEEKING_IncrementalPositioning, nullptr, 0), E_INVALIDARG);
    // The value is present and absolute positioning is valid for a stop, so it is the extra 0x8
    // bit that gets the call refused.
    EXPECT_EQ(seeking->SetPositions(nullptr, 0, &stop, 0x8 | AM_SEEKING_AbsolutePositioning), E_INVALIDARG);
    EXPECT_EQ(seeking->SetRate(2.0), S_OK);
    double rate = 0;
    EXPECT_EQ(seeking->GetRate(&rate), S_OK);
    EXPECT_EQ(rate, 2.0);
    std::int64_t converted = 0;
    // A null format is accepted here in place of media time, so source and target agree and the
    // value passes unchanged.
    EXPECT_EQ(seeking->ConvertTimeFormat(&converted, nullptr, 77, &TIME_FORMAT_MEDIA_TIME), S_OK);
    EXPECT_EQ(converted, 77);
    EXPECT_EQ(seeking->ConvertTimeFormat(&converted, &TIME_FORMAT_FRAME, 77, nullptr), E_INVALIDARG);
}

TEST(ZqOttFilterInterfaces, TheReferenceClockStartsFiftyMillisecondsBelowZero)
{
    Ott o;
    ComPtr<IReferenceClock> clock;
    ASSERT_EQ(o.holder.As(&clock), S_OK);
    // Starts at a value the clock never returns, so the 0 below is known to have been written by
    // the call.
    REFERENCE_TIME t = -1;
    // Below zero the clock reads its floor of 0 and says it did not advance.
    EXPECT_EQ(clock->GetTime(&t), S_FALSE);
    EXPECT_EQ(t, 0);
    o.clock.Advance(150 * 1000000);
    EXPECT_EQ(clock->GetTime(&t), S_OK);
    // The steady clock counts ns and this one 100 ns, so the remaining 100 ms read as 1000000.
    EXPECT_EQ(t, 1000000);  // 150 ms - 50 ms
}

TEST(ZqOttFilterInterfaces, TheLibraryCreatesTheFilterByItsClassId)
{
    // Declared before the interface pointers so that it is destroyed after them, even when an
    // ASSERT leaves the test early. Releasing an interface runs code that lives in the library.
    FilterLibrary library;
    ASSERT_EQ(library.Load(QV_OTT_LIBRARY_FILE), S_OK) << library.LastError();
    ComPtr<IBaseFilter> filter;
    ASSERT_EQ(library.CreateFilter(CLSID_ZqOttFilter, &filter), S_OK);
    ComPtr<IZqOttFilter> ott;
    ASSERT_EQ(filter.As(&ott), S_OK);
    EXPECT_EQ(ott->SetBufferSize(0x3000000), S_OK);
    ComPtr<IMediaSeeking> seeking;
    EXPECT_EQ(filter.As(&seeking), S_OK);
    ComPtr<IReferenceClock> clock;
    EXPECT_EQ(filter.As(&clock), S_OK);
    ComPtr<IZqDsAvTimeStamp> stamps;
    EXPECT_EQ(filter.As(&stamps), S_OK);
    ComPtr<IPin> video, audio;
    // FindPin takes the pin's identifier, which differs from the name "VideoOutputPin" it is
    // registered under.
    EXPECT_EQ(filter->FindPin(u"VideoOutput", video.ReleaseAndGetAddressOf()), S_OK);
    EXPECT_EQ(filter->FindPin(u"AudioOutput", audio.ReleaseAndGetAddressOf()), S_OK);
    // Every pointer into the library has to be let go before the unload question below, because a
    // single live reference keeps its objects in use.
    video.Reset();
    audio.Reset();
    ott.Reset();
    seeking.Reset();
    clock.Reset();
    stamps.Reset();
    filter.Reset();
    EXPECT_EQ(library.CanUnloadNow(), S_OK);
}

}  // namespace

TEST(ZqOttFilter, TheLibraryRegistersItsFilterAndPins)
{
    const auto r = FilterTest::RegisterThroughLibrary(QV_OTT_LIBRARY_FILE, CLSID_ZqOttFilter);
    // Has to stop the test on failure, since the record is dereferenced further down.
    ASSERT_TRUE(r.registered);
    RegisteredFilter expected;
    // Written out instead of using CLSID_ZqOttFilter, so that a change to that constant makes this
    // test fail.
    expected.clsid = MakeGuid("{5C0359D0-82D7-4389-9AC9-888630736577}");
    expected.name = u"MORVIK Ott Fifo Filter";
    expected.merit = 0x400000;
    RegisteredPin video;
    video.name = u"VideoOutputPin";
    video.output = true;
    video.types = {{MakeGuid("{73646976-0000-0010-8000-00AA00389B71}"), MakeGuid("{34363248-0000-0010-8000-00AA00389B71}")}};
    RegisteredPin audio;
    audio.name = u"AudioOutputPin";
    audio.output = true;
    audio.types = {{MakeGuid("{73647561-0000-0010-8000-00AA00389B71}"), MakeGuid("{0000A106-0000-0010-8000-00AA00389B71}")}};
    expected.pins = {video, audio};
    // Compares the whole record at once, so a difference in the merit, a pin name or a media type
    // is enough to fail.
    EXPECT_EQ(*r.registered, expected);
    EXPECT_TRUE(r.removed);
}

}  // namespace OttTimeBaseTestLocal
