#include "Quillonview/inputs/InputThread.h"
#include "Quillonview/inputs/RawByteBuffer.h"
#include "Quillonview/inputs/SourceUrl.h"
#include "InputsTestSupport.h"
#include "ThreadRoadTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>

namespace InputThreadTestLocal {

namespace {

using namespace InputsTest;
using namespace std::chrono_literals;

// The input thread on a driven clock (which also paces the file), posting to a fake control
// thread, writing into a ring nobody reads.
class InputThreadRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        live = MessageRecord::LiveCount();
        thread = std::make_unique<InputThread>(ring, &handler, [this] { return now.load(); });
        ASSERT_TRUE(thread->Start(kThreadPriorityAboveNormal, 5));
        const std::string p = FixturePath("cbr-1m.ts");
        url = SourceUrl::MakeFile(std::u16string(p.begin(), p.end()));
    }
    void TearDown() override
    {
        thread->Stop();
        thread.reset();
        EXPECT_EQ(MessageRecord::LiveCount(), live);
    }
    // Time for the idle steps; and however late a loaded machine runs the thread, at least one
    // has run since: each round trip of a message the thread ignores ends with an idle step.
    void Idle()
    {
        std::this_thread::sleep_for(40ms);
        constexpr uint32_t kIgnored = 0xBFFE;
        thread->Send(kIgnored, 0, 0);
        thread->Send(kIgnored, 0, 0);
    }

    int64_t live = 0;
    FakeWindow handler;   // stands for the control thread
    RawByteBuffer ring{1024 * 1024};
    std::atomic<uint64_t> now{100000};
    std::unique_ptr<InputThread> thread;
    std::u16string url;
};

TEST_F(InputThreadRoad, ReadStepWritesThePacedBytesLessTheMarginAndStatusIsSpaced)
{
    ASSERT_EQ(thread->Send(WM_APP_SELECT_INPUT, 0, AsParam(&url)), 0);
    Idle();
    // The first status is sent at once: locked, at the stream's rate.
    ASSERT_EQ(handler.Count(WM_APP_INPUT_STATUS), 1u);
    EXPECT_TRUE(handler.Locked([&] { return handler.lastLock; }));
    EXPECT_EQ(handler.Locked([&] { return handler.lastRate; }), 1000000u);
    EXPECT_EQ(ring.GetUsed1(), 0u);

    now += 100;   // 1 Mbit/s for 100 ms: 12,500 bytes ready
    Idle();
    EXPECT_EQ(ring.GetUsed1(), (12500u - 128u) & ~3u);
    EXPECT_EQ(handler.Count(WM_APP_INPUT_STATUS), 1u);   // the position moved, but not 250 ms yet

    now += 150;
    Idle();
    EXPECT_EQ(handler.Count(WM_APP_INPUT_STATUS), 2u);
}

// A paced file is read in steps of 20 ms, not at every 5-ms idle step: the thread (and the
// processing thread its writes wake) wakes a quarter as often, and every released byte still
// arrives. The clock follows real time for 400 ms at 10 Mbit/s (6 KB every 5 ms, more than one
// read's minimum), and the ring's write count is watched for each step.
// An input opened again soon after the last status still tells its lock before its first bytes
// reach the ring (the analysis of those bytes reports its synchronisation after the lock, not
// before): the status spacing does not hold a lock change back behind the data.
TEST_F(InputThreadRoad, ALockChangeIsToldBeforeTheBytesReadUnderIt)
{
    ASSERT_EQ(thread->Send(WM_APP_SELECT_INPUT, 0, AsParam(&url)), 0);
    Idle();
    ASSERT_EQ(handler.Locked([&] { return handler.lockReports; }), 1);
    now += 100;
    Idle();
    ASSERT_GT(ring.GetWriteCount(), 0u);
    // The same file again, 100 ms after the first status: a new adapter whose lock is new.
    ASSERT_EQ(thread->Send(WM_APP_SELECT_INPUT, 0, AsParam(&url)), 0);
    const uint64_t before = ring.GetWriteCount();
    now += 100;
    Idle();
    ASSERT_GT(ring.GetWriteCount(), before) << "the reopened file was not read";
    EXPECT_EQ(handler.Locked([&] { return handler.lockReports; }), 2);
    EXPECT_TRUE(handler.Locked([&] { return handler.lastLock; }));
}

TEST_F(InputThreadRoad, PacedFileIsReadInStepsOfTwentyMilliseconds)
{
    ASSERT_EQ(thread->Send(WM_APP_SELECT_INPUT, 0, AsParam(&url)), 0);
    InputParamsRecord rate;
    rate.kind = InputParamsRecord::kFile;
    rate.fileValue = 10000000;
    ASSERT_EQ(thread->Send(WM_APP_SET_TUNING, 0, AsParam(&rate)), 0);
    Idle();
    const uint64_t base = now.load();
    const auto start = std::chrono::steady_clock::now();
    uint64_t last = ring.GetWriteCount();
    int steps = 0;
    // 400 ms of stream time, longer where a loaded machine has not let the reader take three steps.
    std::chrono::milliseconds elapsed{0};
    for (;;) {
        elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
        if (elapsed >= 10s || (elapsed >= 400ms && steps >= 3))
            break;
        now = base + static_cast<uint64_t>(elapsed.count());
        const uint64_t written = ring.GetWriteCount();
        if (written != last)
            ++steps;
        last = written;
        std::this_thread::sleep_for(1ms);
    }
    EXPECT_GE(steps, 3);
    EXPECT_LE(steps, static_cast<int>(elapsed.count()) / 20 + 3);
    // Everything the pacing released, less what the last steps have not taken yet.
    Idle();
    Idle();
    EXPECT_GE(ring.GetWriteCount(), 10000000u / 8 * 300 / 1000);
}

TEST_F(InputThreadRoad, FullRingDropsOneChunkWithOneWarningAndAsksForADrop)
{
    ASSERT_EQ(thread->Send(WM_APP_SELECT_INPUT, 0, AsParam(&url)), 0);
    InputParamsRecord rate;
    rate.kind = InputParamsRecord::kFile;
    rate.fileValue = 1000000000;   // 125 MB/s: far more than the ring holds
    ASSERT_EQ(thread->Send(WM_APP_SET_TUNING, 0, AsParam(&rate)), 0);
    Idle();
    now += 100;   // 12.5 MB ready: fills the ring, then one 7 MiB chunk is dropped
    ASSERT_TRUE(handler.WaitFor([&] { return !handler.logs.empty(); }, std::chrono::seconds(10)));
    Idle();   // the rest (about 4 MB) is less than a chunk: no second drop
    EXPECT_LT(ring.GetFree(), InputThread::kMinRead);
    EXPECT_EQ(handler.Count(WM_APP_DROP_BUFFERED), 1u);
    const std::vector<std::u16string> logs = handler.Locked([&] { return handler.logs; });
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0], u"WARNING: Overflow of internal buffer detected");
}

TEST_F(InputThreadRoad, TuningAndOtherMessages)
{
    InputParamsRecord file;
    file.kind = InputParamsRecord::kFile;
    EXPECT_EQ(thread->Send(WM_APP_SET_TUNING, 0, AsParam(&file)), -1);   // nothing open
    ASSERT_EQ(thread->Send(WM_APP_SELECT_INPUT, 0, AsParam(&url)), 0);
    EXPECT_EQ(thread->Send(WM_APP_SET_TUNING, 0, AsParam(&file)), 0);
    InputParamsRecord rf;
    rf.kind = InputParamsRecord::kRf;
    EXPECT_EQ(thread->Send(WM_APP_SET_TUNING, 0, AsParam(&rf)), -1);   // a file adapter has no RF
    EXPECT_EQ(thread->Send(WM_APP_CID_EVENT, 0, AsParam(new CidWinEvent(1))), -1);   // freed here
    EXPECT_EQ(thread->Send(WM_APP_REQUEST_STATUS, 0, 0), 0);
    const int32_t kind = 0;
    EXPECT_EQ(thread->Send(WM_APP_SET_INPUT_KIND, 0, AsParam(&kind)), -1);
    const std::u16string empty;
    EXPECT_EQ(thread->Send(WM_APP_SELECT_INPUT, 0, AsParam(&empty)), 4096);
    // A capture URL gets the capture adapter: file parameters are not for it.
    const std::u16string capture = u"file:///x/y.pcap";
    EXPECT_EQ(thread->Send(WM_APP_SELECT_INPUT, 0, AsParam(&capture)), 0);
    EXPECT_EQ(thread->Send(WM_APP_SET_TUNING, 0, AsParam(&file)), -1);
    const std::u16string hw = u"hw://2145000123:1";
    EXPECT_EQ(thread->Send(WM_APP_SELECT_INPUT, 0, AsParam(&hw)), 4100);   // no such device
}

}  // namespace

namespace {

using namespace InputsTest;
using namespace std::chrono_literals;

// A jump of more than 83,600 bit/s restarts the mean, so the new rate is reported at once rather
// than averaged in over thousands of samples.
TEST_F(InputThreadRoad, RateJumpIsReportedAtOnce)
{
    ASSERT_EQ(thread->Send(WM_APP_SELECT_INPUT, 0, AsParam(&url)), 0);
    InputParamsRecord rate;
    rate.kind = InputParamsRecord::kFile;
    rate.fileValue = 5000000;
    ASSERT_EQ(thread->Send(WM_APP_SET_TUNING, 0, AsParam(&rate)), 0);
    Idle();
    now += 250;
    ASSERT_TRUE(handler.WaitFor([&] { return handler.lastRate == 5000000u; }, std::chrono::seconds(10)));
    rate.fileValue = 5100000;
    ASSERT_EQ(thread->Send(WM_APP_SET_TUNING, 0, AsParam(&rate)), 0);
    Idle();
    now += 250;
    EXPECT_TRUE(handler.WaitFor([&] { return handler.lastRate == 5100000u; }, std::chrono::seconds(10)));
    // A small change (within 83,600 bit/s) is averaged over the window instead.
    rate.fileValue = 5150000;
    ASSERT_EQ(thread->Send(WM_APP_SET_TUNING, 0, AsParam(&rate)), 0);
    Idle();
    now += 250;
    Idle();
    const uint32_t averaged = handler.Locked([&] { return handler.lastRate; });
    EXPECT_GT(averaged, 5100000u);
    EXPECT_LT(averaged, 5150000u);
}

}  // namespace

}  // namespace InputThreadTestLocal
