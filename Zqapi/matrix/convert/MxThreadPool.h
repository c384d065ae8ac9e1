#pragma once
// The worker pool of a memoryless stage. The stage thread hands callables to the pool and keeps
// their futures; the workers (matrix threads named after the stage: "MxPreProc Worker_1", ...)
// take them first in, first out, any number at once, one per worker.
//
// Nothing here throws at the stage: an enqueue on a stopped pool is refused with a result code,
// and TakeResult turns an exception a callable threw (or a callable destroyed unrun) into
// ZQAPI_E_INTERNAL, so that the stage fails the frame instead of ending the program.

#include "Zqapi/matrix/process/MxThread2.h"
#include "Zqapi/public/ZqResult.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Zqapi {

class MxThreadPool {
public:
    // The most workers a pool runs; a larger count is cut to this.
    static constexpr std::uint64_t kMaxWorkers = 16;

    // The worker count of a process option read as a signed number: 1 for 0 and below (-1 is
    // "no standard"), at most kMaxWorkers.
    static std::uint64_t BoundWorkerCount(std::int64_t requested) noexcept;

    MxThreadPool() = default;
    virtual ~MxThreadPool();
    MxThreadPool(const MxThreadPool&) = delete;
    MxThreadPool& operator=(const MxThreadPool&) = delete;

    // Starts count workers (at least one, at most kMaxWorkers) named baseName + "_" + 1, 2, ...
    // with the same settings. A worker that cannot start ends the start with its error; those
    // created before it stay until Stop.
    ZQAPI_RESULT Start(std::uint64_t count, const std::string& baseName, const MxThreadSettings& settings);
    // Stops every worker once it has finished the callable it runs; queued callables do not run
    // (their futures report a broken promise when the pool is destroyed). ZQAPI_OK.
    ZQAPI_RESULT Stop();

    // Queues f and gives its future. ZQAPI_E_NOT_STARTED, queueing nothing, on a stopped pool: a
    // runtime error thrown there ("enqueue on stopped ThreadPool"), which no stage catches, would
    // end the program from a stage thread.
    template <class R>
    ZQAPI_RESULT Enqueue(std::function<R()> f, std::future<R>& out);

    // The callable's result, or ZQAPI_E_INTERNAL when it threw or never ran. The future is read;
    // its exception is not thrown on to the collecting stage thread, which would not catch it.
    template <class R>
    static ZQAPI_RESULT TakeResult(std::future<R>& future, R& out) noexcept;

    std::size_t NumWorkers() const noexcept { return m_Workers.size(); }
    std::vector<std::string> WorkerNames() const;
    std::size_t QueuedCount() const;
    // No callable queued and none running. Any thread.
    bool IsIdle() const;
    bool IsStopping() const noexcept { return m_Stop.load(std::memory_order_acquire); }

private:
    class WorkerThread : public MxThread2 {
    public:
        WorkerThread(std::string name, MxThreadPool* pool) : MxThread2(std::move(name)), m_Pool(pool) {}
        ~WorkerThread() override;

    protected:
        void ThreadMain() override;
        void RunOnce() override {}

    private:
        MxThreadPool* m_Pool;
    };

    ZQAPI_RESULT Push(std::function<void()> job);

    std::vector<std::unique_ptr<WorkerThread>> m_Workers;
    std::deque<std::function<void()>> m_Tasks;
    std::size_t m_Running = 0;  // callables taken by a worker and not yet returned; guarded by m_QueueMutex
    mutable std::mutex m_QueueMutex;
    std::condition_variable m_Condition;
    std::atomic<bool> m_Stop{false};
};

template <class R>
ZQAPI_RESULT MxThreadPool::Enqueue(std::function<R()> f, std::future<R>& out)
{
    if (m_Stop.load(std::memory_order_acquire) || m_Workers.empty())
        return ZQAPI_E_NOT_STARTED;
    auto task = std::make_shared<std::packaged_task<R()>>(std::move(f));
    std::future<R> future = task->get_future();
    const ZQAPI_RESULT result = Push([task]() { (*task)(); });
    if (ZqFailed(result))
        return result;
    out = std::move(future);
    return ZQAPI_OK;
}

template <class R>
ZQAPI_RESULT MxThreadPool::TakeResult(std::future<R>& future, R& out) noexcept
{
    if (!future.valid())
        return ZQAPI_E_INTERNAL;
    try {
        out = future.get();
        return ZQAPI_OK;
    } catch (...) {
        return ZQAPI_E_INTERNAL;
    }
}

}  // namespace Zqapi
