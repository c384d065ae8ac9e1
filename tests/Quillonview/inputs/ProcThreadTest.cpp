#include "Quillonview/inputs/ProcThread.h"
#include "Quillonview/inputs/RawByteBuffer.h"
#include "Quillonview/inputs/TsInput.h"
#include "Quillonview/inputs/TsStreamAnalysis.h"
#include "InputsTestSupport.h"
#include "ThreadRoadTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>

namespace ProcThreadTestLocal {

namespace {

using namespace InputsTest;
using namespace std::chrono_literals;

class CountingFeed : public DecoderFeed {
public:
    bool IsActive() const override { return true; }
    void Push(const uint8_t*, size_t count) override { pushed += count; }
    std::atomic<size_t> pushed{0};
};

std::vector<uint8_t> PacketBytes(size_t packets)
{
    std::vector<uint8_t> bytes(packets * 188);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = i % 188 == 0 ? 0x47 : static_cast<uint8_t>(i / 188);
    return bytes;
}

// The processing thread on its own: a small ring the test writes into, a driven clock.
class ProcThreadRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        live = MessageRecord::LiveCount();
        thread = std::make_unique<ProcThread>(&window, ring, std::make_unique<CapturingAnalysis>(captured),
                                              [this] { return now.load(); });
        ASSERT_TRUE(thread->Start(kThreadPriorityNormal, 1));
    }
    void TearDown() override
    {
        thread->Stop();
        thread.reset();
        EXPECT_EQ(MessageRecord::LiveCount(), live);
    }
    // Writes like the input thread and waits until both read points took everything.
    void Feed(const std::vector<uint8_t>& bytes)
    {
        size_t done = 0;
        while (done < bytes.size()) {
            const uint32_t n = std::min<uint32_t>(ring.GetFree(), static_cast<uint32_t>(bytes.size() - done));
            if (n == 0) {
                std::this_thread::sleep_for(1ms);
                continue;
            }
            ring.Write(bytes.data() + done, n);
            done += n;
        }
    }
    bool Drained(uint32_t keep = ProcThread::kMinBlock)
    {
        for (int i = 0; i < 2000; ++i) {
            if (ring.GetUsed1() < keep && ring.GetUsed2() < keep)
                return true;
            std::this_thread::sleep_for(1ms);
        }
        return false;
    }

    int64_t live = 0;
    FakeWindow window;
    CapturedStream captured;
    RawByteBuffer ring{64 * 1024};
    std::atomic<uint64_t> now{1000};
    std::unique_ptr<ProcThread> thread;
};

TEST_F(ProcThreadRoad, WithoutRecordingReadPoint2MovesAndTheDecoderFeedGetsEverything)
{
    CountingFeed feed;
    auto* record = new DecoderFeedRecord;
    record->feed = &feed;
    ASSERT_TRUE(thread->Post(WM_APP_SET_DECODER_FEED, 0, AsParam(record)));
    // More than the ring holds, so the reads wrap its end (short ends go through the scratch block).
    const std::vector<uint8_t> bytes = PacketBytes(1000);
    Feed(bytes);
    ASSERT_TRUE(Drained());
    // What is still waiting is less than one step; everything before it went on, in order.
    EXPECT_EQ(feed.pushed.load() + ring.GetUsed2(), bytes.size());
    std::lock_guard<std::mutex> lock(captured.mutex);
    EXPECT_EQ(captured.bytes.size() + ring.GetUsed1(), bytes.size());
    EXPECT_TRUE(std::equal(captured.bytes.begin(), captured.bytes.end(), bytes.begin()));
    EXPECT_EQ(thread->Send(WM_APP_CLEAR_DECODER_FEED, 0, 0), 0);
}

TEST_F(ProcThreadRoad, FullDiskEndsTheRecordingAndTellsTheWindowWithoutStallingTheRing)
{
    const std::u16string full = u"/dev/full";
    ASSERT_EQ(thread->Send(WM_APP_START_RECORDING, 0, AsParam(&full)), 0);
    Feed(PacketBytes(2000));   // 376,000 bytes through a 64 KiB ring: only possible if read point 2 moves
    ASSERT_TRUE(Drained());
    ASSERT_TRUE(window.WaitFor([&] { return !window.logs.empty(); }, std::chrono::seconds(10)));
    const std::u16string first = window.Locked([&] { return window.logs[0]; });
    EXPECT_EQ(first.rfind(u"ERROR: Recording stopped", 0), 0u);
    uint64_t written = 99;
    EXPECT_EQ(thread->Send(WM_APP_STOP_RECORDING, 0, AsParam(&written)), 0);
    EXPECT_EQ(written, 0u);
}

TEST_F(ProcThreadRoad, RecordingSizeIsPostedEvery500msOnlyWhileRecording)
{
    TempDir dir;
    const std::u16string path = [&] {
        std::string p = dir.File("rec.ts");
        return std::u16string(p.begin(), p.end());
    }();
    now += 600;
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(window.Count(WM_APP_RECORDING_SIZE), 0u);   // not recording: nothing

    ASSERT_EQ(thread->Send(WM_APP_START_RECORDING, 0, AsParam(&path)), 0);
    Feed(PacketBytes(100));
    ASSERT_TRUE(Drained());
    now += 499;
    std::this_thread::sleep_for(20ms);
    const size_t before = window.Count(WM_APP_RECORDING_SIZE);
    now += 1;   // 500 ms since the last report
    ASSERT_TRUE(window.WaitFor([&] { return window.sizes.size() > before; }, std::chrono::seconds(10)));
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(window.Count(WM_APP_RECORDING_SIZE), before + 1);   // once per 500 ms, however many steps
    const uint64_t reported = window.Locked([&] { return window.sizes.back(); });

    uint64_t written = 0;
    EXPECT_EQ(thread->Send(WM_APP_STOP_RECORDING, 0, AsParam(&written)), 0);
    EXPECT_EQ(written, reported);
    EXPECT_EQ(written % 188, 0u);
    EXPECT_EQ(written + ring.GetUsed2(), 100u * 188u);
    EXPECT_EQ(thread->Send(WM_APP_STOP_RECORDING, 0, 0), -1);
    const std::u16string nowhere = u"/no/such/folder/rec.ts";
    EXPECT_EQ(thread->Send(WM_APP_START_RECORDING, 0, AsParam(&nowhere)), -1);
}

// The window sends the kind and the option again after every open; only a real change may
// restart the analysis, or what a source sends first (a PAT sent once) is lost.
TEST_F(ProcThreadRoad, TheKindAndOptionRestartTheAnalysisOnlyWhenTheyChange)
{
    struct Step {
        const char* what;
        uint32_t id;
        int32_t value;
        int restartsAfter;
    };
    const Step steps[] = {
        {"the first kind", WM_APP_SET_INPUT_KIND, 0, 1},
        {"the same kind after an open", WM_APP_SET_INPUT_KIND, 0, 1},
        {"the option a new analysis has", WM_APP_ANALYSIS_OPTION, 0, 1},
        {"another option", WM_APP_ANALYSIS_OPTION, 5, 2},
        {"that option again", WM_APP_ANALYSIS_OPTION, 5, 2},
        {"another kind", WM_APP_SET_INPUT_KIND, 1, 3},
        {"that kind again", WM_APP_SET_INPUT_KIND, 1, 3},
    };
    Feed(PacketBytes(40));
    ASSERT_TRUE(Drained());
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        const int32_t option[2] = {0, step.value};
        const int32_t kind = step.value;
        EXPECT_EQ(thread->Send(step.id, 0, AsParam(step.id == WM_APP_ANALYSIS_OPTION ? option : &kind)), 0);
        std::lock_guard<std::mutex> lock(captured.mutex);
        EXPECT_EQ(captured.restarts, step.restartsAfter);
    }
    // Every kind is still reported as applied.
    EXPECT_TRUE(window.WaitFor(
        [&] { return std::count(window.ids.begin(), window.ids.end(), WM_APP_INPUT_KIND_APPLIED) == 4; }, 2s));
}

// A new input of kind ATSC starts its analysis in that kind, before its first byte: the kind the
// window applies after the open finds it there and restarts nothing.
TEST(TsInputPair, TheAnalysisOfANewInputStartsInItsKind)
{
    FakeWindow window;
    CapturedStream captured;
    TsInputFactory factory([&] { return std::make_unique<CapturingAnalysis>(captured); }, kInputKindAtsc);
    auto analyzer = factory.CreateAnalyzer(&window);
    ASSERT_NE(analyzer, nullptr);
    const int32_t atsc = kInputKindAtsc;
    EXPECT_EQ(analyzer->Send(WM_APP_SET_INPUT_KIND, 0, AsParam(&atsc)), 0);
    {
        std::lock_guard<std::mutex> lock(captured.mutex);
        EXPECT_EQ(captured.restarts, 1);   // the start only
    }
    EXPECT_TRUE(window.WaitFor([&] { return window.lastWParam.count(WM_APP_INPUT_KIND_APPLIED) == 1 &&
                                            window.lastWParam.at(WM_APP_INPUT_KIND_APPLIED) == kInputKindAtsc; }, 2s));
    analyzer.reset();
}

TEST_F(ProcThreadRoad, MessagesOfTheProcessingObject)
{
    const int32_t kind = 3;
    EXPECT_EQ(thread->Send(WM_APP_SET_INPUT_KIND, 0, AsParam(&kind)), 0);
    EXPECT_TRUE(window.WaitFor([&] { return window.lastWParam.count(WM_APP_INPUT_KIND_APPLIED) == 1; }, std::chrono::seconds(10)));
    EXPECT_EQ(thread->Send(WM_APP_SET_INPUT_KIND, 0, 0), -1);
    EXPECT_EQ(thread->Send(WM_APP_TR101290_RESET, 28, 0), 0);
    EXPECT_EQ(thread->Send(WM_APP_PCR_PID, 0, 0), -1);
    EXPECT_EQ(thread->Send(WM_APP_PCR_PID, 0, AsParam(new PcrPidSelection)), 0);
    EXPECT_EQ(thread->Send(WM_APP_WAKEUP, 0, 0), -1);
    const int32_t option[2] = {0, 1};
    EXPECT_EQ(thread->Send(WM_APP_ANALYSIS_OPTION, 0, AsParam(option)), 0);   // kind 3 restarts
    std::lock_guard<std::mutex> lock(captured.mutex);
    EXPECT_EQ(captured.restarts, 2);   // the kind and the option
}

// The bit-rate setting reaches the analysis when its gate or time slice changes; a setting
// without a record or with a value of 0 or less is refused.
TEST_F(ProcThreadRoad, BitrateSettingReachesTheAnalysisWhenItChanges)
{
    BitrateSetting setting;
    setting.name = u"User";
    setting.value1 = 5000;
    setting.value2 = 250;
    EXPECT_EQ(thread->Send(WM_APP_BITRATE_SETTING, 0, AsParam(&setting)), 0);
    EXPECT_EQ(thread->Send(WM_APP_BITRATE_SETTING, 0, AsParam(&setting)), 0);   // the same: nothing
    setting.value2 = 500;
    EXPECT_EQ(thread->Send(WM_APP_BITRATE_SETTING, 0, AsParam(&setting)), 0);
    setting.value1 = 0;
    EXPECT_EQ(thread->Send(WM_APP_BITRATE_SETTING, 0, AsParam(&setting)), -1);
    setting.value1 = 1000;
    setting.value2 = -100;
    EXPECT_EQ(thread->Send(WM_APP_BITRATE_SETTING, 0, AsParam(&setting)), -1);
    EXPECT_EQ(thread->Send(WM_APP_BITRATE_SETTING, 0, 0), -1);
    std::lock_guard<std::mutex> lock(captured.mutex);
    using Applied = std::vector<std::pair<uint32_t, uint32_t>>;
    EXPECT_EQ(captured.bitrateSettings, (Applied{{5000, 250}, {5000, 500}}));
}

// The TS engine hands the gate and slice to its bit-rate analysis.
TEST(TsStreamAnalysisBitrate, SettingsBecomeTheBitrateAnalysersGateAndSlice)
{
    TsStreamAnalysis analysis;
    const BitrateAnalyser& bitrates = analysis.GetAnalyser().GetBitrateAnalyser();
    ASSERT_EQ(bitrates.GetGateMs(), BitrateAnalyser::kDefaultGateMs);
    analysis.ApplyBitrateSettings(10000, 1000);
    EXPECT_EQ(bitrates.GetGateMs(), 10000u);
    EXPECT_EQ(bitrates.GetSliceMs(), 1000u);
}

// An engine that counts its timer passes and says when its next timed work is due.
class TimedAnalysis : public CapturingAnalysis {
public:
    TimedAnalysis(CapturedStream& out, uint32_t dueMs, std::atomic<int>& passes)
        : CapturingAnalysis(out), m_dueMs(dueMs), m_passes(passes)
    {
    }
    void OnTimer() override { ++m_passes; }
    uint32_t MsUntilTimedWork() const override { return m_dueMs; }

private:
    uint32_t m_dueMs;
    std::atomic<int>& m_passes;
};

// On a drained ring the thread sleeps until the engine's timed work is due (or the longest idle
// wait), and never more often than its 1-ms idle time-out: it does not poll every millisecond.
TEST(ProcThreadIdle, DrainedRingWakesForTheEnginesTimedWorkOnly)
{
    struct Case {
        const char* what;
        uint32_t dueMs;
        int least;
        int most;
    };
    // Over 300 ms; a thread that polled every millisecond would pass about 300 times.
    const Case cases[] = {
        {"no timed work: the longest idle wait", IStreamAnalysis::kNoTimedWork, 1, 8},
        {"due every 30 ms", 30, 3, 16},
        {"due now: one idle time-out apart", 0, 20, 400},
    };
    for (const Case& c : cases) {
        FakeWindow window;
        CapturedStream captured;
        RawByteBuffer ring(64 * 1024);
        std::atomic<int> passes{0};
        ProcThread thread(&window, ring, std::make_unique<TimedAnalysis>(captured, c.dueMs, passes));
        ASSERT_TRUE(thread.Start(kThreadPriorityNormal, 1));
        std::this_thread::sleep_for(50ms);
        const int before = passes.load();
        std::this_thread::sleep_for(300ms);
        const int during = passes.load() - before;
        thread.Stop();
        EXPECT_GE(during, c.least) << c.what;
        EXPECT_LE(during, c.most) << c.what;
    }
}

// Bytes written into a drained ring are taken when they arrive, not at the next timed wake-up.
TEST(ProcThreadIdle, WriteIntoADrainedRingWakesTheThread)
{
    FakeWindow window;
    CapturedStream captured;
    RawByteBuffer ring(1024 * 1024);   // no write reaches its end: each is taken whole
    std::atomic<int> passes{0};
    ProcThread thread(&window, ring,
                      std::make_unique<TimedAnalysis>(captured, IStreamAnalysis::kNoTimedWork, passes));
    ASSERT_TRUE(thread.Start(kThreadPriorityNormal, 1));
    const std::vector<uint8_t> block = PacketBytes(11);   // just over one 2,048-byte step
    constexpr int kWrites = 100;
    const auto start = std::chrono::steady_clock::now();
    bool taken = true;
    for (int i = 0; i < kWrites && taken; ++i) {
        std::this_thread::sleep_for(2ms);   // let the thread fall asleep on the drained ring
        ring.Write(block.data(), static_cast<uint32_t>(block.size()));
        const size_t want = block.size() * static_cast<size_t>(i + 1);
        taken = false;
        for (int wait = 0; wait < 5000 && !taken; ++wait) {
            taken = captured.Size() == want;
            if (!taken)
                std::this_thread::sleep_for(100us);
        }
    }
    const auto elapsed = std::chrono::steady_clock::now() - start;
    thread.Stop();
    ASSERT_TRUE(taken);
    // Woken only by its 100-ms longest wait, the thread would take about 50 ms per write (5 s in
    // all, give or take a few tenths); woken by the writes, a few milliseconds each, and the bound
    // leaves a loaded machine 30 ms for each.
    EXPECT_LT(elapsed, std::chrono::milliseconds(kWrites * 30))
        << std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count() << " ms";
}

TEST_F(ProcThreadRoad, DropBufferedSkipsBothReadPointsToTheWritePoint)
{
    // Hold the thread in a send so the bytes stay in the ring while the drop is queued.
    const std::vector<uint8_t> bytes(1000, 0x47);   // below the 2,048-byte step: nothing is read
    ring.Write(bytes.data(), 1000);
    EXPECT_EQ(thread->Send(WM_APP_DROP_BUFFERED, 0, 0), 0);
    EXPECT_EQ(ring.GetUsed1(), 0u);
    EXPECT_EQ(ring.GetUsed2(), 0u);
    ring.Write(bytes.data(), 1000);
    EXPECT_EQ(thread->Send(WM_APP_INPUT_PARAMS_CHANGED, 0, 0), 0);
    EXPECT_EQ(ring.GetUsed2(), 0u);
}

}  // namespace

namespace {

using namespace InputsTest;
using namespace std::chrono_literals;

// A block that would start less than 2,048 bytes before the ring's end is analysed as one
// 2,048-byte scratch block (the end piece and the start of the ring), in order, and both read
// points move past it.
TEST(ProcThreadScratch, ShortPieceBeforeTheEndIsJoinedWithTheStart)
{
    RawByteBuffer ring(16384);
    // Put all three points 1,000 bytes before the end while no reader runs.
    std::vector<uint8_t> fill(16384 - 1000, 0);
    ring.Write(fill.data(), static_cast<uint32_t>(fill.size()));
    ring.AdvanceRead1(static_cast<uint32_t>(fill.size()));
    ring.AdvanceRead2(static_cast<uint32_t>(fill.size()));
    ASSERT_EQ(ring.ReadPoint1().ToEnd(), 1000u);
    std::vector<uint8_t> pattern(6000);
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = static_cast<uint8_t>(i * 13 + 1);
    ring.Write(pattern.data(), static_cast<uint32_t>(pattern.size()));

    FakeWindow window;
    CapturedStream captured;
    ProcThread thread(&window, ring, std::make_unique<CapturingAnalysis>(captured));
    ASSERT_TRUE(thread.Start(kThreadPriorityNormal, 1));
    for (int i = 0; i < 2000 && ring.GetUsed1() >= ProcThread::kMinBlock; ++i)
        std::this_thread::sleep_for(1ms);
    thread.Stop();
    std::lock_guard<std::mutex> lock(captured.mutex);
    // 2,048 through the scratch block, then the 3,952 after it in one block.
    EXPECT_EQ(captured.blocks, (std::vector<uint32_t>{2048, 3952}));
    EXPECT_EQ(captured.bytes, pattern);
    EXPECT_EQ(ring.GetUsed1(), 0u);
    EXPECT_EQ(ring.GetUsed2(), 0u);
}

}  // namespace

namespace {

using namespace InputsTest;
using namespace std::chrono_literals;

// The TS analysis behind the thread: its sync state and the PCR samples of the selected PID reach
// the handler as the window's records.
TEST(ProcThreadTsAnalysis, SyncStateAndPcrSamplesOfTheSelectedPidReachTheHandler)
{
    const std::vector<uint8_t> ts = ReadFile(FixturePath("cbr-1m.ts"));
    ASSERT_FALSE(ts.empty());
    const int64_t live = MessageRecord::LiveCount();
    FakeWindow window;
    {
        RawByteBuffer ring(1024 * 1024);
        ProcThread thread(&window, ring, std::make_unique<TsStreamAnalysis>());
        ASSERT_TRUE(thread.Start(kThreadPriorityNormal, 1));
        auto* selection = new PcrPidSelection;
        selection->set = true;
        selection->pid = 0x100;
        ASSERT_EQ(thread.Send(WM_APP_PCR_PID, 0, AsParam(selection)), 0);
        ring.Write(ts.data(), static_cast<uint32_t>(ts.size()));
        EXPECT_TRUE(window.WaitFor([&] { return window.lastWParam.count(WM_APP_SYNC_STATE) == 1; }, std::chrono::seconds(10)));
        EXPECT_EQ(window.Locked([&] { return window.lastWParam[WM_APP_SYNC_STATE]; }), 1u);   // 188-byte packets
        EXPECT_TRUE(window.WaitFor([&] { return !window.pcrPids.empty(); }, std::chrono::seconds(10)));
        thread.Stop();
        const std::vector<int32_t> pids = window.Locked([&] { return window.pcrPids; });
        EXPECT_EQ(std::count(pids.begin(), pids.end(), 0x100), static_cast<long>(pids.size()));
    }
    EXPECT_EQ(MessageRecord::LiveCount(), live);   // the window freed every record
}

}  // namespace

}  // namespace ProcThreadTestLocal
