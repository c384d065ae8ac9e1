// Threads of the OS layer: start and join rules, names as the system shows them, affinity and
// priority.

#include "Zqapi/os/Xp.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <memory>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Zqapi;

namespace {

// A body that reports its kernel id and runs until released.
struct Gate {
    // Zero stands for "not running yet", since no live thread has kernel id 0.
    std::atomic<pid_t> tid{0};
    std::atomic<bool> release{false};
    std::atomic<int> runs{0};
};

// Reads the Gate until it returns, so the Gate has to outlive the thread. The id is stored before
// the count, so a caller that sees the id can't assume the count has gone up yet.
void GatedBody(void* arg)
{
    auto* g = static_cast<Gate*>(arg);
    g->tid = gettid();
    ++g->runs;
    while (!g->release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void QuickBody(void* arg)
{
    ++static_cast<Gate*>(arg)->runs;
}

// Polls at one-millisecond steps for at least five seconds, and returns 0 if the body has not
// reported by then.
pid_t WaitForTid(const Gate& g)
{
    for (int i = 0; i < 5000 && g.tid == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return g.tid;
}

// Asks the kernel instead of the wrapper, so a name that was only stored in the object would not
// pass. If the task entry is gone, the stream fails to open and the result is an empty string.
std::string Comm(pid_t tid)
{
    std::ifstream f("/proc/self/task/" + std::to_string(tid) + "/comm");
    std::string name;
    std::getline(f, name);
    return name;
}

std::unique_ptr<IXpThread> NewThread()
{
    return std::unique_ptr<IXpThread>(Xp::Instance().CreateThread());
}

}  // namespace

TEST(XpThread, StartRules)
{
    auto t = NewThread();
    Gate g;
    EXPECT_EQ(t->Start(nullptr, &g), ZQAPI_E_INVALID_ARG);
    EXPECT_EQ(t->WaitForExit(), ZQAPI_E_NOT_INITIALIZED);  // nothing was made
    // The refused start above must leave the object unused, because the same object is started
    // here.
    ASSERT_EQ(t->Start(&QuickBody, &g), ZQAPI_OK);
    EXPECT_EQ(t->WaitForExit(), ZQAPI_OK);
    EXPECT_EQ(g.runs.load(), 1);
    // The ended thread is held until Close.
    EXPECT_EQ(t->Start(&QuickBody, &g), ZQAPI_E_IN_USE);
    auto t0 = std::chrono::steady_clock::now();
    EXPECT_EQ(t->WaitForExit(), ZQAPI_OK);
    // At once: a wait for a thread that has already ended would otherwise never return.
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(10));
    t->Close();
    ASSERT_EQ(t->Start(&QuickBody, &g), ZQAPI_OK);
    // No WaitForExit comes first, so the count of 2 below holds only if Close itself waits for the
    // body.
    t->Close();
    EXPECT_EQ(g.runs.load(), 2);
}

TEST(XpThread, DestructorJoins)
{
    // The Gate is declared before the thread object, so it is destroyed after it.
    Gate g;
    auto t = NewThread();
    ASSERT_EQ(t->Start(&GatedBody, &g), ZQAPI_OK);
    WaitForTid(g);
    // The gate has to be opened from another thread because the reset below blocks this one. A
    // destructor that came back without joining would find release still false, about 30 ms too
    // early.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        g.release = true;
    });
    t.reset();
    EXPECT_TRUE(g.release.load());
    releaser.join();
}

TEST(XpThread, NameShowsInTheSystem)
{
    auto t = NewThread();
    EXPECT_EQ(t->SetName("never"), ZQAPI_E_NOT_INITIALIZED);
    Gate g;
    ASSERT_EQ(t->Start(&GatedBody, &g), ZQAPI_OK);
    pid_t tid = WaitForTid(g);
    ASSERT_NE(tid, 0);
    EXPECT_EQ(t->SetName("ZqEvtPipe"), ZQAPI_OK);
    EXPECT_EQ(Comm(tid), "ZqEvtPipe");
    // Linux keeps 15 characters of a thread name plus the terminator, so these 25 characters end
    // up as the first 15, and the call still succeeds.
    EXPECT_EQ(t->SetName("AVeryLongThreadNameIndeed"), ZQAPI_OK);
    EXPECT_EQ(Comm(tid), "AVeryLongThread");
    g.release = true;
    EXPECT_EQ(t->WaitForExit(), ZQAPI_OK);
    EXPECT_EQ(t->SetName("after"), ZQAPI_OK);  // joined: nothing to name, not an error
}

TEST(XpThread, AffinityMaskAndRefusals)
{
    // Only CPUs this process may use, never the first two.
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    std::vector<int> cpus;
    // Stops at two CPUs. With 0 to 3 allowed it picks 2 and 3; with 0, 1 and 5 allowed it finds
    // only 5 and the test is skipped.
    for (int c = 2; c < 64 && cpus.size() < 2; ++c)
        if (CPU_ISSET(c, &allowed)) cpus.push_back(c);
    if (cpus.size() < 2) GTEST_SKIP() << "fewer than two CPUs above 1 available";

    auto t = NewThread();
    Gate g;
    ASSERT_EQ(t->Start(&GatedBody, &g), ZQAPI_OK);
    pid_t tid = WaitForTid(g);
    std::int32_t pair[2] = {cpus[0], cpus[1]};
    ASSERT_EQ(t->SetAffinity(pair, 2), ZQAPI_OK);
    cpu_set_t got;
    ASSERT_EQ(sched_getaffinity(tid, sizeof got, &got), 0);
    EXPECT_EQ(CPU_COUNT(&got), 2);
    EXPECT_TRUE(CPU_ISSET(cpus[0], &got));
    EXPECT_TRUE(CPU_ISSET(cpus[1], &got));

    // Each bad number follows a valid one, so code that applied the list entry by entry would
    // already have changed the mask before refusing. The mask must still equal the pair set above.
    for (std::int32_t bad : {64, -1}) {
        std::int32_t list[2] = {cpus[0], bad};
        EXPECT_EQ(t->SetAffinity(list, 2), ZQAPI_E_INVALID_ARG) << bad;
        cpu_set_t after;
        ASSERT_EQ(sched_getaffinity(tid, sizeof after, &after), 0);
        EXPECT_TRUE(CPU_EQUAL(&after, &got)) << "changed by a refused list " << bad;
    }
    // The body ends only after this, so it must come before Close, which waits for it.
    g.release = true;
    t->Close();
}

TEST(XpThread, PriorityLevels)
{
    auto t = NewThread();
    EXPECT_EQ(t->SetPriority(2), ZQAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(t->SetPriorityValue(0), ZQAPI_E_NOT_INITIALIZED);
    Gate g;
    ASSERT_EQ(t->Start(&GatedBody, &g), ZQAPI_OK);
    pid_t tid = WaitForTid(g);
    EXPECT_EQ(t->SetPriority(6), ZQAPI_E_INVALID_ARG);
    EXPECT_EQ(t->SetPriority(-1), ZQAPI_E_INVALID_ARG);
    ASSERT_EQ(t->SetPriority(1), ZQAPI_OK);  // below normal
    errno = 0;
    // On Linux, PRIO_PROCESS with a thread id gives the nice value of that one thread. Level 1
    // maps to nice 5 and level 0 to nice 10; going down in this order needs no privilege.
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(tid)), 5);
    ASSERT_EQ(t->SetPriority(0), ZQAPI_OK);  // lowest
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(tid)), 10);
    // A raise the system may refuse is still no error at this level...
    EXPECT_EQ(t->SetPriority(5), ZQAPI_OK);
    // ...but is one for a raw value, as is a value that is no level.
    EXPECT_EQ(t->SetPriorityValue(7), ZQAPI_E_INTERNAL);
    // Whether or not the raise to level 5 took effect, the thread ends at nice 10.
    EXPECT_EQ(t->SetPriorityValue(XP_PRIORITY_LOWEST), ZQAPI_OK);
    EXPECT_EQ(getpriority(PRIO_PROCESS, static_cast<id_t>(tid)), 10);
    g.release = true;
    t->Close();
}

TEST(XpThread, ForeignThreadStaysTheCallers)
{
    std::atomic<bool> stop{false};
    // Outside the nice range of -20 to 19, so it can't be confused with a real reading, not even
    // the valid value -1.
    std::atomic<int> nice{-100};
    std::atomic<ZQAPI_RESULT> own{ZQAPI_E_INTERNAL};
    std::thread worker([&] {
        pthread_t self = pthread_self();
        own = XpSetThreadPriority(&self, 1);
        nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
        while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    pthread_t handle = worker.native_handle();
    EXPECT_EQ(XpSetThreadPriority(&handle, 6), ZQAPI_E_INVALID_ARG);
    EXPECT_EQ(XpSetThreadPriority(&handle, 2), ZQAPI_OK);
    EXPECT_EQ(XpSetThreadPriority(nullptr, 2), ZQAPI_E_INVALID_ARG);
    // The worker writes own before nice, so once nice has changed the result in own is final too.
    for (int i = 0; i < 5000 && nice == -100; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(own.load(), ZQAPI_OK);
    EXPECT_EQ(nice.load(), 5);
    stop = true;
    EXPECT_TRUE(worker.joinable());
    worker.join();  // the wrapper left the handle alone
}

#include "Zqapi/os/posix/XpThreadPosix.h"

namespace XpThreadTestLocal {

TEST(XpThread, AttachedObjectStartsNothingAndClosesNothing)
{
    std::atomic<bool> stop{false};
    std::thread worker([&] {
        while (!stop) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    {
        // The inner block destroys the wrapper while the worker still runs. The join at the end
        // works only if neither Close nor the destructor has joined or detached that thread.
        XpThreadPosix attached(worker.native_handle());
        Gate g;
        EXPECT_EQ(attached.Start(&QuickBody, &g), ZQAPI_E_INVALID_MODE);
        EXPECT_EQ(attached.WaitForExit(), ZQAPI_OK);  // does not wait for a thread it did not start
        attached.Close();
        EXPECT_EQ(attached.SetName("x"), ZQAPI_E_NOT_INITIALIZED);
        EXPECT_EQ(g.runs.load(), 0);
    }
    stop = true;
    worker.join();
}

}  // namespace XpThreadTestLocal
