/*
 * Exercises the thread wrapper through its life: start with a name, wait with or without a limit,
 * reuse after a wait, and detach. Manual-reset events hold a body at a known point, so the test
 * can look at a thread that is certainly still running and then let it finish. The free functions
 * for name, id, priority and sleep are checked beside it.
 */
#include "platform/os/Event.h"
#include "platform/os/Thread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

namespace ThreadTestLocal {

namespace {

using namespace std::chrono_literals;
using Platform::Event;
using Platform::EventReset;
using Platform::Thread;
using Clock = std::chrono::steady_clock;

TEST(ThreadName, IsCutToFifteenBytesWithoutSplittingACharacter)
{
    struct Case {
        std::string in;
        std::string out;
    };
    // The limit counts bytes, not characters. Eight two-byte characters make 16 bytes and are cut
    // to seven, 14 bytes, since half a character may not remain. Fourteen letters and a three-byte
    // sign make 17, and the whole sign goes.
    const Case cases[] = {
        {"P-Thread", "P-Thread"},
        {"exactly15bytes!", "exactly15bytes!"},
        {"sixteen bytes!!!", "sixteen bytes!!"},
        {"\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84", "\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84"},
        {"abcdefghijklmn\xE2\x82\xAC", "abcdefghijklmn"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Platform::TruncateThreadName(c.in), c.out) << c.in;
}

TEST(Thread, RunsTheBodyUnderItsNameAndId)
{
    std::string seenName;
    std::uint32_t seenId = 0;
    Thread t;
    ASSERT_TRUE(t.Start("Quillonview-Processing", [&] {
        seenName = Platform::GetCurrentThreadName();
        seenId = Platform::GetCurrentThreadId();
    }));
    // Read while the object still stands for this thread, then compared with what the body saw.
    // The plain locals are read after Wait has returned true, when the body is done writing them.
    const std::uint32_t id = t.SystemId();
    ASSERT_TRUE(t.Wait());
    EXPECT_EQ(seenName, "Quillonview-Pro");
    EXPECT_NE(id, 0u);
    EXPECT_EQ(seenId, id);
    EXPECT_NE(id, Platform::GetCurrentThreadId());
    EXPECT_FALSE(t.IsRunning());
}

TEST(Thread, WaitGivesUpAfterItsTimeOutAndSucceedsOnceTheBodyReturns)
{
    Event release(EventReset::Manual);
    Thread t;
    ASSERT_TRUE(t.Start("I-Thread", [&] { release.Wait(); }));
    const auto start = Clock::now();
    EXPECT_FALSE(t.Wait(30));
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_GE(ms, 25);
    EXPECT_LT(ms, 10030);
    EXPECT_TRUE(t.IsRunning());
    // A refused Start must leave the running thread alone; the waits below still reach the first
    // one.
    EXPECT_FALSE(t.Start("again", [] {})) << "a second thread while the first still runs";
    release.Set();
    EXPECT_TRUE(t.Wait(Platform::kInfinite));
    EXPECT_FALSE(t.IsRunning());
    EXPECT_TRUE(t.Wait(0)) << "nothing left to wait for";
    // The object can run another thread once the first was waited for.
    std::atomic<bool> ran{false};
    ASSERT_TRUE(t.Start("again", [&] { ran = true; }));
    EXPECT_TRUE(t.Wait());
    EXPECT_TRUE(ran);
}

TEST(Thread, WaitFromTheThreadItselfRefusesInsteadOfDeadlocking)
{
    Thread t;
    std::atomic<int> answer{-1};
    Event started(EventReset::Manual);
    ASSERT_TRUE(t.Start("self", [&] {
        // Holds the body until Start has returned in the test thread, so `t` is completely set up
        // before the body calls into it.
        started.Wait();
        answer = t.Wait(Platform::kInfinite) ? 1 : 0;
        EXPECT_TRUE(t.IsCurrent());
    }));
    started.Set();
    ASSERT_TRUE(t.Wait());
    EXPECT_EQ(answer, 0);
    EXPECT_FALSE(t.IsCurrent());
}

TEST(Thread, DetachedThreadRunsOnAloneAndTheObjectIsFreeAgain)
{
    // Shared and captured by value, because the detached thread outlives `t` and may still be
    // inside Set when the test returns; references to locals could dangle.
    auto release = std::make_shared<Event>(EventReset::Manual);
    auto finished = std::make_shared<Event>(EventReset::Manual);
    {
        Thread t;
        ASSERT_TRUE(t.Start("stuck", [release, finished] {
            release->Wait();
            finished->Set();
        }));
        EXPECT_FALSE(t.Wait(10));
        t.Detach();
        // "stuck" is still blocked here, so this Start succeeds only because Detach gave the
        // object up.
        EXPECT_TRUE(t.Start("next", [] {}));
        EXPECT_TRUE(t.Wait());
    }  // the Thread object is gone while the detached thread still waits
    release->Set();
    EXPECT_TRUE(finished->Wait(2000));
}

TEST(Thread, PriorityIsBestEffort)
{
    // Lowering always works for an unprivileged thread; raising may be refused, never fatal.
    std::atomic<bool> lowered{false};
    Thread low;
    ASSERT_TRUE(low.Start("low", [&] { lowered = Platform::SetCurrentThreadPriority(Platform::ThreadPriority::BelowNormal); }));
    low.Wait();
    EXPECT_TRUE(lowered);
    Thread high;
    // Only starting and finishing are checked, as the raise itself may be refused.
    ASSERT_TRUE(high.Start("high", [] {}, Platform::ThreadPriority::TimeCritical));
    EXPECT_TRUE(high.Wait());
}

TEST(Sleep, SleepsAboutAsLongAsAsked)
{
    const auto start = Clock::now();
    Platform::Sleep(20);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    // No tolerance below 20 ms: the sleep may run long but not short.
    EXPECT_GE(ms, 20);
    EXPECT_LT(ms, 10020);
}

}  // namespace

}  // namespace ThreadTestLocal
