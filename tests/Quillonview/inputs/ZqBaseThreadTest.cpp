#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/MessagePayloads.h"
#include "Quillonview/inputs/ZqBaseThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

namespace ZqBaseThreadTestLocal {

namespace {

using namespace std::chrono_literals;

constexpr uint32_t kBlock = WM_APP + 0x40;    // test-only ids above the system's range
constexpr uint32_t kEcho = WM_APP + 0x41;
constexpr uint32_t kThrow = WM_APP + 0x42;
constexpr uint32_t kSendToSelf = WM_APP + 0x43;

// A one-shot gate the handler can wait at while the test fills the queue.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool entered = false;
    bool open = false;
    void WaitOpen()
    {
        std::unique_lock<std::mutex> lock(m);
        entered = true;
        cv.notify_all();
        cv.wait(lock, [this] { return open; });
    }
    void WaitEntered()
    {
        std::unique_lock<std::mutex> lock(m);
        cv.wait(lock, [this] { return entered; });
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(m);
        open = true;
        cv.notify_all();
    }
};

class TestThread : public ZqBaseThread {
public:
    TestThread(std::string name = "T-Thread", int32_t id = 6100) : ZqBaseThread(std::move(name), id) {}
    ~TestThread() override { Stop(); }

    Gate gate;
    std::atomic<int> handled{0};
    std::atomic<int> idles{0};
    std::vector<uint32_t> order;   // written on the thread only, read after Stop
    std::atomic<int> throwKind{0};

protected:
    int32_t OnMessage(const QueuedMessage& m) override
    {
        order.push_back(m.id);
        ++handled;
        switch (m.id) {
        case kBlock: gate.WaitOpen(); return 0;
        case kEcho: return static_cast<int32_t>(m.wParam) * 2;
        case kThrow: Throw(); return 0;
        case kSendToSelf: return Send(kEcho, m.wParam, 0) + 1;
        case WM_APP_LOG: FreeMessagePayload(m.id, m.lParam); return 0;
        default: return -1;
        }
    }
    bool OnStart() override { return true; }
    void OnStop() override {}
    void OnIdle() override { ++idles; }

private:
    void Throw()
    {
        switch (throwKind.load()) {
        case 1: throw ZqExc(0, u"Buffer underflow on read point 1");
        case 2: throw 7;
        case 3: throw std::runtime_error("disk on fire");
        case 4: throw std::u16string(u"wide trouble");
        default: throw 1.5;
        }
    }
};

uint64_t AsParam(void* p)
{
    return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p));
}

TEST(ZqBaseThread, QueueAcceptsThe256thPendingPostAndRefusesThe257th)
{
    const int64_t live = MessageRecord::LiveCount();
    TestThread t;
    ASSERT_TRUE(t.Start(kThreadPriorityNormal, kInfinite));
    ASSERT_TRUE(t.Post(kBlock, 0, 0));
    t.gate.WaitEntered();   // the loop holds this one; the queue is empty again
    for (int i = 0; i < 255; ++i)
        ASSERT_TRUE(t.Post(WM_APP_LOG, 0, AsParam(MakeLogRecord(1, false, u"x")))) << i;
    LogRecord* last = MakeLogRecord(1, false, u"the 256th");
    EXPECT_TRUE(t.Post(WM_APP_LOG, 0, AsParam(last)));
    LogRecord* refused = MakeLogRecord(1, false, u"the 257th");
    EXPECT_FALSE(t.Post(WM_APP_LOG, 0, AsParam(refused)));
    EXPECT_EQ(t.Send(kEcho, 1, 0), -1);   // a full queue refuses a send as well
    // The refused payload is still the sender's: readable, and freed by it.
    EXPECT_EQ(refused->text, u"the 257th");
    delete refused;
    t.gate.Open();
    for (int i = 0; i < 2000 && t.handled.load() < 257; ++i)
        std::this_thread::sleep_for(1ms);
    EXPECT_EQ(t.handled.load(), 257);
    EXPECT_TRUE(t.Stop());
    EXPECT_EQ(MessageRecord::LiveCount(), live);
}

TEST(ZqBaseThread, SendReturnsTheHandlersResultAndMessagesKeepTheirOrder)
{
    TestThread t;
    ASSERT_TRUE(t.Start(kThreadPriorityNormal, kInfinite));
    for (uint32_t i = 0; i < 5; ++i)
        ASSERT_TRUE(t.Post(kEcho + 0x100 + i, 0, 0));
    EXPECT_EQ(t.Send(kEcho, 21, 0), 42);
    EXPECT_EQ(t.Send(WM_APP + 0x3F, 0, 0), -1);
    t.Stop();
    // Five posts and two sends; the wake-up of Stop may be handled or dropped at the drain.
    ASSERT_GE(t.order.size(), 7u);
    for (uint32_t i = 0; i < 5; ++i)
        EXPECT_EQ(t.order[i], kEcho + 0x100 + i);
}

// A handler that sends to its own thread would wait for itself; the message is handled in place.
TEST(ZqBaseThread, SendFromTheThreadToItselfDoesNotWaitForItself)
{
    TestThread t;
    ASSERT_TRUE(t.Start(kThreadPriorityNormal, kInfinite));
    EXPECT_EQ(t.Send(kSendToSelf, 10, 0), 21);
}

TEST(ZqBaseThread, StoppedOrNeverStartedThreadRefusesAtOnce)
{
    TestThread never;
    EXPECT_EQ(never.Send(kEcho, 1, 0), -1);   // no loop would ever answer it
    EXPECT_TRUE(never.Stop());                // nothing to stop

    TestThread t;
    ASSERT_TRUE(t.Start(kThreadPriorityNormal, kInfinite));
    ASSERT_TRUE(t.Stop());
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(t.Post(kEcho, 1, 0));
    EXPECT_EQ(t.Send(kEcho, 1, 0), -1);
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s) << "a Send to a stopped thread waited for an answer";
}

TEST(ZqBaseThread, MessagesLeftAtStopAreFreedByIdAndWaitingSendersGetMinusOne)
{
    const int64_t live = MessageRecord::LiveCount();
    auto t = std::make_unique<TestThread>();
    ASSERT_TRUE(t->Start(kThreadPriorityNormal, kInfinite));
    ASSERT_TRUE(t->Post(kBlock, 0, 0));
    t->gate.WaitEntered();
    // One payload of every kind the drain frees, left in the queue.
    ASSERT_TRUE(t->Post(WM_APP_RECORDING_SIZE, 0, AsParam(new RecordingSize)));
    ASSERT_TRUE(t->Post(WM_APP_PCR_PID, 0, AsParam(new PcrPidSelection)));
    ASSERT_TRUE(t->Post(WM_APP_SNAPSHOT_REQUEST, 0, AsParam(new SnapshotRequest)));
    ASSERT_TRUE(t->Post(WM_APP_SET_DECODER_FEED, 0, AsParam(new DecoderFeedRecord)));
    ASSERT_TRUE(t->Post(WM_APP_LOG, 0, AsParam(MakeLogRecord(0, true, std::u16string(300, u'x')))));
    ASSERT_TRUE(t->Post(WM_APP_PCR_MEASUREMENT, 0, AsParam(new PcrMeasurement)));
    auto* status = new InputStatusMsg;
    status->receiver.m_s2Streams.resize(40);
    ASSERT_TRUE(t->Post(WM_APP_INPUT_STATUS, 0, AsParam(status)));
    ASSERT_TRUE(t->Post(WM_APP_DEMOD_EVENT, 0, AsParam(new DemodEventRecord)));
    auto* depi = new DepiStatusMsg;
    depi->sessions = {1, 2, 3};
    depi->text = u"DEPI Session 1 MPT";
    ASSERT_TRUE(t->Post(WM_APP_DEPI_INFO, 0, AsParam(depi)));
    ASSERT_TRUE(t->Post(WM_APP_FORWARD, 0, AsParam(new ForwardedNotification)));
    ASSERT_TRUE(t->Post(WM_APP_CID_EVENT, 0, AsParam(new CidWinEvent(1))));
    ASSERT_TRUE(t->Post(WM_APP_T2MI_STATUS, 0, AsParam(new T2MiStatus)));
    EXPECT_EQ(MessageRecord::LiveCount(), live + 12);

    auto sender = std::async(std::launch::async, [&] { return t->Send(kEcho, 5, 0); });
    // Let the send reach the queue before the stop closes it.
    for (int i = 0; i < 200; ++i)
        std::this_thread::sleep_for(1ms);
    auto stopper = std::async(std::launch::async, [&] { return t->Stop(); });
    while (!t->IsQuitting())
        std::this_thread::sleep_for(1ms);
    t->gate.Open();
    EXPECT_TRUE(stopper.get());
    EXPECT_EQ(sender.get(), -1);
    EXPECT_EQ(t->handled.load(), 1);   // only the blocking message ran
    EXPECT_EQ(MessageRecord::LiveCount(), live);
}

TEST(ZqBaseThread, InfiniteIdleTimeOutRunsTheIdleStepOnlyAfterMessages)
{
    TestThread t;
    ASSERT_TRUE(t.Start(kThreadPriorityNormal, kInfinite));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(t.idles.load(), 0);
    EXPECT_EQ(t.Send(kEcho, 1, 0), 2);
    EXPECT_EQ(t.Send(kEcho, 1, 0), 2);
    const auto until = [](const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (!done() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(1ms);
    };
    until([&] { return t.idles.load() >= 2; });
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(t.idles.load(), 2);
    t.Stop();

    // A 2-ms time-out runs the idle step by itself, again and again.
    TestThread ticking;
    ASSERT_TRUE(ticking.Start(kThreadPriorityNormal, 2));
    std::this_thread::sleep_for(100ms);
    until([&] { return ticking.idles.load() >= 5; });
    ticking.Stop();
    EXPECT_GE(ticking.idles.load(), 5);
}

// A wake runs the idle step once without a message; one that comes while the thread is busy is
// kept for its next wait instead of being lost.
TEST(ZqBaseThread, WakeRunsTheIdleStepOnceAndIsKeptWhileTheThreadIsBusy)
{
    TestThread t;
    ASSERT_TRUE(t.Start(kThreadPriorityNormal, kInfinite));
    t.Wake();
    for (int i = 0; i < 2000 && t.idles.load() < 1; ++i)
        std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(t.idles.load(), 1);
    EXPECT_EQ(t.handled.load(), 0);

    ASSERT_TRUE(t.Post(kBlock, 0, 0));
    t.gate.WaitEntered();
    t.Wake();   // while the handler runs
    t.gate.Open();
    // The message's idle step, then the kept wake's.
    for (int i = 0; i < 2000 && t.idles.load() < 3; ++i)
        std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(t.idles.load(), 3);
    t.Stop();
}

TEST(ZqBaseThread, ThreadOverTheStopTimeOutIsWaitedForNotAbandoned)
{
    auto t = std::make_unique<TestThread>();
    t->SetStopTimeout(30);
    ASSERT_TRUE(t->Start(kThreadPriorityNormal, kInfinite));
    ASSERT_TRUE(t->Post(kBlock, 0, 0));
    t->gate.WaitEntered();
    std::thread opener([&] {
        std::this_thread::sleep_for(200ms);
        t->gate.Open();
    });
    const auto before = std::chrono::steady_clock::now();
    EXPECT_FALSE(t->Stop());   // reported late...
    EXPECT_GE(std::chrono::steady_clock::now() - before, 150ms);   // ...but returned only once it ended
    opener.join();
    t.reset();   // the handler has returned; freeing is safe (the sanitizers would tell otherwise)
}

TEST(ZqBaseThread, FatalTextHasTheFixedLinesTheErrorAndTheThreadId)
{
    EXPECT_EQ(ZqBaseThread::FormatFatalText(u"Buffer underflow on read point 1 - 0", 6002),
              u"Quillonview has encountered an unexpected problem and needs to close.\n"
              u"Please provide Morvik's support team with the below error and details about what you were doing "
              u"when the problem occurred. This information will greatly assist us in diagnosing and resolving the "
              u"issue.\n\nERROR: Buffer underflow on read point 1 - 0\nTHREAD ID: 6002");
}

void DieWith(int kind, const char* name, int32_t id)
{
    TestThread t(name, id);
    t.throwKind = kind;
    t.Start(kThreadPriorityNormal, kInfinite);
    t.Post(kThrow, 0, 0);
    std::this_thread::sleep_for(10s);   // the thread ends the process long before
}

class ZqBaseThreadDeathTest : public ::testing::Test {
protected:
    void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ZqBaseThreadDeathTest, EscapingZqExcEndsTheProcessWithCode1)
{
    EXPECT_EXIT(DieWith(1, "P-Thread", 6002), ::testing::ExitedWithCode(1),
                "Unexpected Quillonview Error - Action Required.*"
                "Quillonview has encountered an unexpected problem and needs to close\\.\n"
                "Please provide Morvik's support team .*issue\\.\n\n"
                "ERROR: Buffer underflow on read point 1 - 0\n"
                "THREAD ID: 6002\n");
}

TEST_F(ZqBaseThreadDeathTest, ThrownIntegerWarnsThenFailsWithUnknownError)
{
    EXPECT_EXIT(DieWith(2, "I-Thread", 6001), ::testing::ExitedWithCode(1),
                "Quillonview Unhandled exception 'int'.*I-Thread int 7\n"
                ".*ERROR: Unknown error\nTHREAD ID: 6001\n");
}

TEST_F(ZqBaseThreadDeathTest, OtherThrownKindsReachTheFatalBox)
{
    EXPECT_EXIT(DieWith(3, "C-Thread", 6003), ::testing::ExitedWithCode(1), "ERROR: disk on fire\nTHREAD ID: 6003");
    EXPECT_EXIT(DieWith(4, "C-Thread", 6003), ::testing::ExitedWithCode(1),
                "Quillonview Unhandled exception 'wstring'.*C-Thread wstring wide trouble\n.*ERROR: Unknown error");
    EXPECT_EXIT(DieWith(5, "C-Thread", 6003), ::testing::ExitedWithCode(1),
                "Quillonview Unhandled exception.*C-Thread\n.*ERROR: Unknown error");
}

}  // namespace

}  // namespace ZqBaseThreadTestLocal
