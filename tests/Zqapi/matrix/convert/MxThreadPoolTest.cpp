// The worker pool: worker names and counts, a stop with callables queued, callables that throw,
// an enqueue on a stopped pool, all answered with result codes.

#include <gtest/gtest.h>

#include "Zqapi/matrix/convert/MxThreadPool.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <future>
#include <limits>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace MxThreadPoolTestLocal {

using namespace Zqapi;

// A gate the test opens: callables block on it so that the test controls what runs when.
class Gate {
public:
    void Open()
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Open = true;
        }
        m_Cv.notify_all();
    }
    void Wait()
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        ++m_Waiting;
        m_Cv.notify_all();
        m_Cv.wait(lock, [this] { return m_Open; });
    }
    // True once n callables wait at the gate (generous deadline).
    bool WaitForWaiting(int n)
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Cv.wait_for(lock, std::chrono::seconds(20), [&] { return m_Waiting >= n; });
    }

private:
    std::mutex m_Mutex;
    std::condition_variable m_Cv;
    bool m_Open = false;
    int m_Waiting = 0;
};

// Stops the pool on another thread and opens the gate only once the pool is stopping, so that a
// worker freed by the gate cannot take a queued callable.
void StopWhileBlocked(MxThreadPool& pool, Gate& gate)
{
    std::thread stopper([&pool] { pool.Stop(); });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!pool.IsStopping() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    gate.Open();
    stopper.join();
}

TEST(MxThreadPool, WorkersAreNamedAfterTheStageFromOne)
{
    MxThreadPool pool;
    MxThreadSettings settings;
    settings.m_Priority = 2;
    ASSERT_EQ(pool.Start(3, "MxPreProc Worker", settings), ZQAPI_OK);
    EXPECT_EQ(pool.WorkerNames(),
              (std::vector<std::string>{"MxPreProc Worker_1", "MxPreProc Worker_2", "MxPreProc Worker_3"}));
    EXPECT_EQ(pool.Stop(), ZQAPI_OK);
    EXPECT_EQ(pool.NumWorkers(), 0u);
    // A start after a stop builds a fresh set.
    ASSERT_EQ(pool.Start(2, "MxPostProc Worker", settings), ZQAPI_OK);
    EXPECT_EQ(pool.WorkerNames(), (std::vector<std::string>{"MxPostProc Worker_1", "MxPostProc Worker_2"}));
}

TEST(MxThreadPool, WorkerCountsAreBounded)
{
    struct Case {
        std::int64_t option;
        std::uint64_t workers;
    };
    const Case cases[] = {{-1, 1}, {0, 1}, {std::numeric_limits<std::int32_t>::min(), 1}, {1, 1}, {4, 4},
                          {16, 16}, {17, 16}, {std::numeric_limits<std::int32_t>::max(), 16}};
    for (const Case& c : cases)
        EXPECT_EQ(MxThreadPool::BoundWorkerCount(c.option), c.workers) << c.option;

    // The old road: -1 widened to 64 bits, and 0, which left every callable unrun.
    for (std::uint64_t count : {std::uint64_t(0), std::uint64_t(std::int64_t(-1))}) {
        MxThreadPool pool;
        ASSERT_EQ(pool.Start(count, "MxPreProc Worker", {}), ZQAPI_OK);
        EXPECT_GE(pool.NumWorkers(), 1u);
        EXPECT_LE(pool.NumWorkers(), MxThreadPool::kMaxWorkers);
        std::future<int> f;
        ASSERT_EQ(pool.Enqueue<int>([] { return 7; }, f), ZQAPI_OK);
        ASSERT_EQ(f.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        EXPECT_EQ(f.get(), 7);
    }
}

TEST(MxThreadPool, CallablesRunInParallelAndGiveTheirResults)
{
    MxThreadPool pool;
    ASSERT_EQ(pool.Start(4, "MxPreProc Worker", {}), ZQAPI_OK);
    Gate gate;
    std::vector<std::future<int>> futures(4);
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(pool.Enqueue<int>([&gate, i] { gate.Wait(); return i * 10; }, futures[std::size_t(i)]), ZQAPI_OK);
    // All four wait at once: one per worker.
    ASSERT_TRUE(gate.WaitForWaiting(4));
    gate.Open();
    for (int i = 0; i < 4; ++i) {
        int value = -1;
        EXPECT_EQ(MxThreadPool::TakeResult(futures[std::size_t(i)], value), ZQAPI_OK);
        EXPECT_EQ(value, i * 10);
    }
}

// Idle only with nothing queued and nothing running: a callable that returned its result but
// whose worker has not come back for more is still running at that moment, never the other way.
TEST(MxThreadPool, IdleOnlyWhenNothingIsQueuedOrRunning)
{
    MxThreadPool pool;
    ASSERT_EQ(pool.Start(1, "MxPostProc Worker", {}), ZQAPI_OK);
    EXPECT_TRUE(pool.IsIdle());
    Gate gate;
    std::future<int> running, queued;
    ASSERT_EQ(pool.Enqueue<int>([&gate] { gate.Wait(); return 1; }, running), ZQAPI_OK);
    ASSERT_TRUE(gate.WaitForWaiting(1));
    EXPECT_FALSE(pool.IsIdle()) << "one running";
    ASSERT_EQ(pool.Enqueue<int>([] { return 2; }, queued), ZQAPI_OK);
    EXPECT_FALSE(pool.IsIdle());
    gate.Open();
    ASSERT_EQ(queued.wait_for(std::chrono::seconds(20)), std::future_status::ready);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!pool.IsIdle() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::yield();
    EXPECT_TRUE(pool.IsIdle());
    EXPECT_EQ(running.get() + queued.get(), 3);
}

TEST(MxThreadPool, StopLetsRunningCallablesEndAndRunsNoQueuedOne)
{
    MxThreadPool pool;
    ASSERT_EQ(pool.Start(2, "MxPreProc Worker", {}), ZQAPI_OK);
    Gate gate;
    std::vector<std::future<int>> futures(6);
    for (int i = 0; i < 6; ++i)
        ASSERT_EQ(pool.Enqueue<int>([&gate, i] { gate.Wait(); return i; }, futures[std::size_t(i)]), ZQAPI_OK);
    ASSERT_TRUE(gate.WaitForWaiting(2));
    EXPECT_EQ(pool.QueuedCount(), 4u);
    StopWhileBlocked(pool, gate);
    EXPECT_EQ(pool.NumWorkers(), 0u);
    int value = -1;
    EXPECT_EQ(MxThreadPool::TakeResult(futures[0], value), ZQAPI_OK);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(MxThreadPool::TakeResult(futures[1], value), ZQAPI_OK);
    EXPECT_EQ(value, 1);
    for (int i = 2; i < 6; ++i)
        EXPECT_EQ(futures[std::size_t(i)].wait_for(std::chrono::seconds(0)), std::future_status::timeout) << i;
    EXPECT_EQ(pool.QueuedCount(), 4u);
    // An enqueue now is refused with a code, not an exception.
    std::future<int> late;
    EXPECT_EQ(pool.Enqueue<int>([] { return 1; }, late), ZQAPI_E_NOT_STARTED);
    EXPECT_FALSE(late.valid());
}

TEST(MxThreadPool, QueuedCallablesDestroyedUnrunReadAsInternalErrors)
{
    std::vector<std::future<int>> futures(3);
    {
        MxThreadPool pool;
        ASSERT_EQ(pool.Start(1, "MxPreProc Worker", {}), ZQAPI_OK);
        Gate gate;
        for (auto& f : futures)
            ASSERT_EQ(pool.Enqueue<int>([&gate] { gate.Wait(); return 5; }, f), ZQAPI_OK);
        ASSERT_TRUE(gate.WaitForWaiting(1));
        StopWhileBlocked(pool, gate);
    }
    int value = -1;
    EXPECT_EQ(MxThreadPool::TakeResult(futures[0], value), ZQAPI_OK);
    EXPECT_EQ(value, 5);
    for (int i = 1; i < 3; ++i)
        EXPECT_EQ(MxThreadPool::TakeResult(futures[std::size_t(i)], value), ZQAPI_E_INTERNAL) << i;
}

TEST(MxThreadPool, AThrowingCallableIsAResultCodeAndTheWorkerGoesOn)
{
    MxThreadPool pool;
    ASSERT_EQ(pool.Start(1, "MxPreProc Worker", {}), ZQAPI_OK);
    std::future<int> bad;
    std::future<int> good;
    ASSERT_EQ(pool.Enqueue<int>([]() -> int { throw std::runtime_error("conversion failed"); }, bad), ZQAPI_OK);
    ASSERT_EQ(pool.Enqueue<int>([] { return 3; }, good), ZQAPI_OK);
    int value = -1;
    EXPECT_EQ(MxThreadPool::TakeResult(bad, value), ZQAPI_E_INTERNAL);
    EXPECT_EQ(value, -1);
    EXPECT_EQ(MxThreadPool::TakeResult(good, value), ZQAPI_OK);
    EXPECT_EQ(value, 3);
    // A future read twice is not read again.
    EXPECT_EQ(MxThreadPool::TakeResult(good, value), ZQAPI_E_INTERNAL);
}

TEST(MxThreadPool, AnUnstartedPoolRefusesWork)
{
    MxThreadPool pool;
    std::future<int> f;
    EXPECT_EQ(pool.Enqueue<int>([] { return 1; }, f), ZQAPI_E_NOT_STARTED);
    EXPECT_EQ(pool.Stop(), ZQAPI_OK);
}

}  // namespace MxThreadPoolTestLocal
