/*
 * Runs queued callables on a fixed set of worker threads that share one deque, one mutex and one
 * condition variable. Push appends under the mutex and wakes one worker; a worker takes the front
 * callable, runs it with the mutex released, and counts it as running until it next holds the
 * mutex. Stop raises the stop flag, wakes the workers and stops them one after another, and Start
 * lowers the flag again before it creates new ones.
 */
#include "Zqapi/matrix/convert/MxThreadPool.h"

#include <algorithm>

namespace Zqapi {

std::uint64_t MxThreadPool::BoundWorkerCount(std::int64_t requested) noexcept
{
    if (requested < 1)
        return 1;
    return std::min<std::uint64_t>(std::uint64_t(requested), kMaxWorkers);
}

MxThreadPool::~MxThreadPool()
{
    Stop();
}

ZQAPI_RESULT MxThreadPool::Start(std::uint64_t count, const std::string& baseName, const MxThreadSettings& settings)
{
    m_Stop.store(false, std::memory_order_release);
    count = std::clamp<std::uint64_t>(count, 1, kMaxWorkers);
    for (std::uint64_t i = 1; i <= count; ++i) {
        m_Workers.push_back(std::make_unique<WorkerThread>(baseName + "_" + std::to_string(i), this));
        const ZQAPI_RESULT result = m_Workers.back()->Start(settings);
        if (ZqFailed(result))
            return result;
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT MxThreadPool::Stop()
{
    {
        std::lock_guard<std::mutex> lock(m_QueueMutex);
        // Raised under the queue mutex, so a worker that has just found nothing to do cannot fall
        // asleep after the wake-up below.
        m_Stop.exchange(true, std::memory_order_acq_rel);
    }
    m_Condition.notify_all();
    for (auto& worker : m_Workers)
        worker->Stop();
    m_Workers.clear();
    return ZQAPI_OK;
}

ZQAPI_RESULT MxThreadPool::Push(std::function<void()> job)
{
    {
        std::lock_guard<std::mutex> lock(m_QueueMutex);
        if (m_Stop.load(std::memory_order_acquire))
            return ZQAPI_E_NOT_STARTED;
        m_Tasks.push_back(std::move(job));
    }
    m_Condition.notify_one();
    return ZQAPI_OK;
}

std::vector<std::string> MxThreadPool::WorkerNames() const
{
    std::vector<std::string> names;
    for (const auto& worker : m_Workers)
        names.push_back(worker->Name());
    return names;
}

std::size_t MxThreadPool::QueuedCount() const
{
    std::lock_guard<std::mutex> lock(m_QueueMutex);
    return m_Tasks.size();
}

bool MxThreadPool::IsIdle() const
{
    std::lock_guard<std::mutex> lock(m_QueueMutex);
    return m_Tasks.empty() && m_Running == 0;
}

MxThreadPool::WorkerThread::~WorkerThread()
{
    Stop();
}

void MxThreadPool::WorkerThread::ThreadMain()
{
    MxThreadPool& pool = *m_Pool;
    bool ran = false;  // the last callable taken has returned and still counts as running
    while (!pool.m_Stop.load(std::memory_order_acquire)) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(pool.m_QueueMutex);
            // The previous callable is counted off under the same lock that guards the queue, so
            // IsIdle never sees the two out of step.
            if (ran)
                --pool.m_Running;
            ran = false;
            pool.m_Condition.wait(lock, [&pool] {
                return pool.m_Stop.load(std::memory_order_acquire) || !pool.m_Tasks.empty();
            });
            // A stopping pool runs nothing more, even with callables queued.
            if (pool.m_Stop.load(std::memory_order_acquire) || pool.m_Tasks.empty())
                return;
            job = std::move(pool.m_Tasks.front());
            pool.m_Tasks.pop_front();
            ++pool.m_Running;
            ran = true;
        }
        // The packaged task keeps what the callable returns or throws for its future.
        job();
        // Destroys the callable and its captures before the running count drops, so an idle pool
        // no longer holds them.
        job = nullptr;
    }
    // Reached when the stop flag was seen at the loop head, before the last run was counted off.
    if (ran) {
        std::lock_guard<std::mutex> lock(pool.m_QueueMutex);
        --pool.m_Running;
    }
}

}  // namespace Zqapi
