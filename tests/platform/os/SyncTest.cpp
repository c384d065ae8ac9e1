/*
 * Checks the locking primitives one after another: counts and limits of the semaphore, the two
 * reset modes of the event, recursion of the critical section, and ownership of the named mutex
 * across objects, threads and processes. Most cases park a thread or a forked child on a
 * primitive, look at the state from the other side, then release it and join. Results cross
 * threads through atomics or are read after a join. Timed waits get a tight lower and a generous
 * upper bound, so a busy machine does not fail them.
 */
#include "platform/os/CriticalSection.h"
#include "platform/os/Event.h"
#include "platform/os/NamedMutex.h"
#include "platform/os/Semaphore.h"

#include "platform/os/ScratchFolder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <chrono>
#include <thread>
#include <vector>

namespace SyncTestLocal {

namespace {

using namespace std::chrono_literals;
using Platform::Event;
using Platform::EventReset;
using Platform::kInfinite;
using Platform::NamedMutex;
using Platform::Semaphore;
using Clock = std::chrono::steady_clock;

// Bounds for timed waits, wide enough for a loaded two-core machine.
constexpr auto kSlack = 10000ms;

long ElapsedMs(Clock::time_point start)
{
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

// Polls `done` for up to ten seconds; true as soon as it holds.
template <class F>
bool Eventually(F done)
{
    // The deadline is looked at after a failed poll, so `done` runs at least once.
    const auto deadline = Clock::now() + kSlack;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// Semaphore

TEST(Semaphore, RefusesTheReleasePastItsMaximumAndTellsThePreviousCount)
{
    Semaphore sem(0, 256);
    for (int i = 0; i < 256; ++i)
        ASSERT_TRUE(sem.Release()) << "release " << i + 1;
    std::uint32_t previous = 0;
    // A refused release still reports the count it found.
    EXPECT_FALSE(sem.Release(1, &previous));
    EXPECT_EQ(previous, 256u);
    EXPECT_EQ(sem.Count(), 256u);
    // Taking one makes room for exactly one more.
    ASSERT_TRUE(sem.Wait(0));
    // The wait left 255, so this release fits and brings the count back to 256; the next one is
    // refused again.
    EXPECT_TRUE(sem.Release(1, &previous));
    EXPECT_EQ(previous, 255u);
    EXPECT_FALSE(sem.Release());
}

TEST(Semaphore, ReleaseOfSeveralIsAllOrNothing)
{
    Semaphore sem(2, 5);
    // 2 + 4 would be 6, above the maximum of 5, and the count stays at 2 instead of being topped
    // up. The release of 3 further down lands exactly on 5.
    EXPECT_FALSE(sem.Release(4));
    EXPECT_EQ(sem.Count(), 2u);
    // Releasing zero is refused although there is room.
    EXPECT_FALSE(sem.Release(0));
    EXPECT_TRUE(sem.Release(3));
    EXPECT_EQ(sem.Count(), 5u);
    // An initial count above the maximum is clamped.
    Semaphore clamped(9, 4);
    EXPECT_EQ(clamped.Count(), 4u);
    EXPECT_FALSE(clamped.Release());
}

TEST(Semaphore, WaitTimesOutWithinReasonAndTakesOneCountEach)
{
    Semaphore sem(0, 10);
    const auto start = Clock::now();
    EXPECT_FALSE(sem.Wait(40));
    const long ms = ElapsedMs(start);
    // The lower bound allows 5 ms less than the 40 asked for, to absorb timer rounding; the upper
    // one comes to 10040 ms.
    EXPECT_GE(ms, 35);
    EXPECT_LT(ms, 40 + kSlack.count());
    sem.Release(2);
    EXPECT_TRUE(sem.Wait(0));
    EXPECT_TRUE(sem.Wait(0));
    EXPECT_FALSE(sem.Wait(0));
}

TEST(Semaphore, ReleaseFromAnotherThreadWakesABlockedWaiter)
{
    Semaphore sem(0, 1);
    std::atomic<bool> passed{false};
    std::thread waiter([&] {
        passed = sem.Wait(kInfinite);
    });
    // Gives the waiter time to block. If it is slow to start, the next check still holds, because
    // `passed` is false until Wait returns.
    std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(passed);
    ASSERT_TRUE(sem.Release());
    waiter.join();
    EXPECT_TRUE(passed);
    // The waiter consumed the one count that was released.
    EXPECT_EQ(sem.Count(), 0u);
}

// ---------------------------------------------------------------------------------------------
// Event

TEST(Event, AutoResetWakesOneWaiterPerSetAndResets)
{
    Event ev(EventReset::Auto);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 2; ++i)
        waiters.emplace_back([&] {
            if (ev.Wait(kInfinite)) ++woken;
        });
    std::this_thread::sleep_for(10ms);
    ev.Set();
    ASSERT_TRUE(Eventually([&] { return woken == 1; }));
    // Leaves time for a second waiter, if one was wrongly woken, to raise the counter before it is
    // checked.
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(woken, 1) << "one Set let two waiters through";
    EXPECT_FALSE(ev.IsSet()) << "the waiter that passed did not reset the event";
    // The second waiter is still blocked, and without this Set its join would never return.
    ev.Set();
    for (std::thread& t : waiters)
        t.join();
    EXPECT_EQ(woken, 2);
    EXPECT_FALSE(ev.Wait(0));
}

TEST(Event, AutoResetSetWithNobodyWaitingIsKeptForOneWait)
{
    Event ev(EventReset::Auto);
    ev.Set();
    ev.Set();  // setting a set event changes nothing
    EXPECT_TRUE(ev.IsSet());
    EXPECT_TRUE(ev.Wait(0));
    EXPECT_FALSE(ev.Wait(0));
    Event initially(EventReset::Auto, true);
    EXPECT_TRUE(initially.Wait(0));
    EXPECT_FALSE(initially.Wait(0));
}

TEST(Event, ManualResetLetsEveryWaiterThroughAndStaysSetUntilReset)
{
    Event ev(EventReset::Manual);
    std::atomic<int> woken{0};
    std::vector<std::thread> waiters;
    for (int i = 0; i < 3; ++i)
        waiters.emplace_back([&] {
            if (ev.Wait(kInfinite)) ++woken;
        });
    std::this_thread::sleep_for(10ms);
    // One Set serves all three, even a thread that reaches Wait late, since the event stays set.
    ev.Set();
    for (std::thread& t : waiters)
        t.join();
    EXPECT_EQ(woken, 3);
    EXPECT_TRUE(ev.Wait(0));
    EXPECT_TRUE(ev.Wait(0));
    ev.Reset();
    EXPECT_FALSE(ev.Wait(0));
}

TEST(Event, TimedWaitReturnsFalseWithinReason)
{
    for (EventReset reset : {EventReset::Auto, EventReset::Manual}) {
        Event ev(reset);
        const auto start = Clock::now();
        EXPECT_FALSE(ev.Wait(30));
        const long ms = ElapsedMs(start);
        EXPECT_GE(ms, 25);
        EXPECT_LT(ms, 30 + kSlack.count());
    }
}

// ---------------------------------------------------------------------------------------------
// CriticalSection

TEST(CriticalSection, OwnerEntersAgainWhileOthersAreKeptOut)
{
    Platform::CriticalSection cs;
    cs.Enter();
    ASSERT_TRUE(cs.TryEnter());  // recursion
    // The attempt needs a thread of its own, because the owner would get in by recursion. Joining
    // before the return makes the plain `got` safe to read.
    auto otherTries = [&] {
        bool got = false;
        std::thread([&] {
            got = cs.TryEnter();
            if (got) cs.Leave();
        }).join();
        return got;
    };
    EXPECT_FALSE(otherTries());
    cs.Leave();
    EXPECT_FALSE(otherTries()) << "one Leave released both levels";
    cs.Leave();
    EXPECT_TRUE(otherTries());
}

// ---------------------------------------------------------------------------------------------
// NamedMutex

class NamedMutexTest : public ::testing::Test {
protected:
    // Lock files go below XDG_RUNTIME_DIR, so this has to be set before a test body makes its
    // first NamedMutex. It keeps the tests away from the user's real lock folder.
    void SetUp() override { m_runtime.Set(m_scratch.Path().string()); }

    // The process id keeps test processes that run at the same time from sharing a mutex name.
    std::string UniqueName(const char* stem) const
    {
        return std::string(stem) + "-" + std::to_string(getpid());
    }

    // Declared before the guard, therefore destroyed after it: the variable is restored first,
    // then the folder it pointed to is deleted.
    PlatformTest::ScratchFolder m_scratch;
    PlatformTest::EnvGuard m_runtime{"XDG_RUNTIME_DIR"};
};

TEST_F(NamedMutexTest, ExcludesASecondHolderInTheProcess)
{
    const std::string name = UniqueName("Local\\exclude");
    NamedMutex first(name);
    // A second object with the same name stands for the same mutex, so exclusion must come from
    // the name and the calling thread, not from the object.
    NamedMutex second(name);
    ASSERT_TRUE(first.Lock(0));
    ASSERT_TRUE(first.Lock(0)) << "the owner may lock again";

    bool gotIt = true;
    bool unlocked = true;
    std::thread([&] {
        gotIt = second.Lock(30);
        unlocked = second.Unlock();
    }).join();
    EXPECT_FALSE(gotIt);
    EXPECT_FALSE(unlocked) << "a thread that does not own it cannot unlock it";

    first.Unlock();
    // Two locks and one unlock leave one level held, so the other thread still times out.
    std::thread([&] { gotIt = second.Lock(30); }).join();
    EXPECT_FALSE(gotIt) << "one Unlock released both levels";

    first.Unlock();
    std::thread([&] {
        gotIt = second.Lock(0);
        // Ownership belongs to the thread, so the one that locked must also unlock before it ends.
        if (gotIt) second.Unlock();
    }).join();
    EXPECT_TRUE(gotIt);
}

TEST_F(NamedMutexTest, WaiterGetsItWhenTheOwnerLetsGo)
{
    const std::string name = UniqueName("handover");
    NamedMutex owner(name);
    ASSERT_TRUE(owner.Lock());
    std::atomic<bool> got{false};
    std::thread waiter([&] {
        NamedMutex mine(name);
        got = mine.Lock(kInfinite);
        if (got) mine.Unlock();
    });
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(got);
    owner.Unlock();
    waiter.join();
    EXPECT_TRUE(got);
}

TEST_F(NamedMutexTest, DifferentNamesAreDifferentMutexesAndFilesStayInTheLockFolder)
{
    // The two names differ only in the kind of slash. Neither may create a subfolder, and
    // replacing both slashes by the same character would make the lock files collide.
    NamedMutex a(UniqueName("a/b"));
    NamedMutex b(UniqueName("a\\b"));
    EXPECT_NE(a.LockFilePath(), b.LockFilePath());
    const std::filesystem::path folder = m_scratch.Path() / "quillonview-locks";
    EXPECT_EQ(std::filesystem::path(a.LockFilePath()).parent_path(), folder);
    EXPECT_EQ(std::filesystem::path(b.LockFilePath()).parent_path(), folder);
    ASSERT_TRUE(a.Lock(0));
    bool gotB = false;
    // Taking b while a is held shows that the two do not block each other. A separate thread is
    // used so that recursion cannot explain the success.
    std::thread([&] {
        gotB = b.Lock(0);
        if (gotB) b.Unlock();
    }).join();
    EXPECT_TRUE(gotB);
    a.Unlock();
}

TEST_F(NamedMutexTest, RefusesWhenTheLockFolderIsNotAFolderOfItsOwn)
{
    // A plain file where the lock folder should be: nothing can be locked, and nothing hangs.
    std::ofstream(m_scratch.Path() / "quillonview-locks") << "not a folder";
    NamedMutex m(UniqueName("nowhere"));
    EXPECT_FALSE(m.Lock(0));
    EXPECT_FALSE(m.Lock(20));
    EXPECT_FALSE(m.Unlock());
    // The failure left no in-process ownership behind: another thread fails the same way
    // instead of waiting for an owner that never was.
    bool got = true;
    std::thread([&] { got = m.Lock(0); }).join();
    EXPECT_FALSE(got);
}

TEST_F(NamedMutexTest, ExcludesAnotherProcess)
{
    const std::string name = UniqueName("Global\\between-processes");
    // Single bytes on the two pipes set the order: the parent locks and sends "g"; the child fails
    // its 30 ms try and answers "x"; the parent unlocks and sends "g" again; the child then locks.
    // No step depends on sleeping.
    int toChild[2];
    int toParent[2];
    ASSERT_EQ(pipe(toChild), 0);
    ASSERT_EQ(pipe(toParent), 0);
    // The child is forked before this process opens the mutex, so it shares no state with it.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        char c;
        int code = 0;
        // Codes 10 to 12 mean that a pipe step broke; 0 to 3 carry the lock results as bits, so 3
        // says that both expectations failed. _exit ends the child without running the exit
        // handlers and test framework code it inherited.
        if (read(toChild[0], &c, 1) != 1) _exit(10);
        {
            NamedMutex mine(name);
            if (mine.Lock(30)) code |= 1;  // must fail: the parent holds it
            if (write(toParent[1], "x", 1) != 1) _exit(11);
            if (read(toChild[0], &c, 1) != 1) _exit(12);
            if (!mine.Lock(2000)) code |= 2;  // must succeed: the parent let go
            else mine.Unlock();
        }
        // The inner block has closed by now, so `mine` was destroyed properly; _exit itself runs
        // no destructors.
        _exit(code);
    }
    NamedMutex owner(name);
    ASSERT_TRUE(owner.Lock(0));
    ASSERT_EQ(write(toChild[1], "g", 1), 1);
    char c;
    // Blocks until the child has finished its first try, so the unlock below cannot come too early
    // and let that try succeed.
    ASSERT_EQ(read(toParent[0], &c, 1), 1);
    owner.Unlock();
    ASSERT_EQ(write(toChild[1], "g", 1), 1);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: the child got the mutex while it was held; 2: it never got it";
    for (int fd : {toChild[0], toChild[1], toParent[0], toParent[1]})
        close(fd);
}

}  // namespace

}  // namespace SyncTestLocal
