#include "Quillonview/foundation/WorkerThread.h"

#include "platform/os/Thread.h"

#include <system_error>

// ---- Life cycle -------------------------------------------------------------------------------

WorkerThread::WorkerThread() : m_shared(std::make_shared<Shared>()) {}

WorkerThread::~WorkerThread()
{
    try {
        const bool onWorker = [&] {
            std::lock_guard lock(m_threadMutex);
            return m_thread.joinable() && m_thread.get_id() == std::this_thread::get_id();
        }();
        if (!onWorker) {
            Stop();
        }
    } catch (...) {
        // Falls through to the hand-over below.
    }
    std::lock_guard lock(m_threadMutex);
    if (m_thread.joinable()) {
        // Only on the worker itself (or after a failed join): ask the loop to end and let the thread
        // go. It holds its own reference to the shared state, so it finishes its step safely.
        {
            std::lock_guard wake(m_shared->wakeMutex);
            m_shared->state.store(kStateStopping);
            m_shared->wakeCondition.notify_all();
        }
        m_thread.detach();
    }
}

void WorkerThread::Start(const std::string& name)
{
    std::int32_t expected = kStateStopped;
    if (!m_shared->state.compare_exchange_strong(expected, kStateStarting)) {
        return;
    }
    {
        std::lock_guard lock(m_shared->queueMutex);
        m_shared->name = name;
    }
    std::lock_guard lock(m_threadMutex);
    if (m_thread.joinable()) {
        // A thread from an earlier run that ended without being joined.
        m_thread.join();
    }
    m_shared->state.store(kStateRunning);
    try {
        m_thread = std::thread([shared = m_shared, name] {
            Platform::SetCurrentThreadName(name);  // a debugging aid, cut to the system's limit
            ThreadLoop(shared);
        });
    } catch (const std::system_error&) {
        m_shared->state.store(kStateStopped);
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                                "WorkerThread::Start");
    }
}

void WorkerThread::Stop()
{
    std::int32_t previous;
    {
        std::lock_guard wake(m_shared->wakeMutex);
        previous = kStateRunning;
        if (!m_shared->state.compare_exchange_strong(previous, kStateStopping) &&
            previous != kStateStopping) {
            return;
        }
        m_shared->wakeCondition.notify_all();
    }
    // A worker left stopping (by an earlier Stop on its own thread) is joined here as well.
    std::lock_guard lock(m_threadMutex);
    if (m_thread.joinable()) {
        if (m_thread.get_id() == std::this_thread::get_id()) {
            throw std::system_error(std::make_error_code(std::errc::resource_deadlock_would_occur),
                                    "WorkerThread::Stop on its own thread");
        }
        m_thread.join();
        m_thread = std::thread();
    }
    m_shared->state.store(kStateStopped);
}

// ---- Queue ------------------------------------------------------------------------------------

void WorkerThread::Enqueue(std::unique_ptr<Task> task, bool cancelPending)
{
    std::scoped_lock lock(m_shared->queueMutex, m_shared->wakeMutex);
    if (cancelPending) {
        m_shared->cancelRequested.store(true);
        m_shared->taskQueue.clear();
    }
    m_shared->taskQueue.push_back(std::move(task));
    m_shared->wakeCondition.notify_one();
}

std::string WorkerThread::Name() const
{
    std::lock_guard lock(m_shared->queueMutex);
    return m_shared->name;
}

std::size_t WorkerThread::QueuedTaskCount() const
{
    std::lock_guard lock(m_shared->queueMutex);
    return m_shared->taskQueue.size();
}

// ---- The thread -------------------------------------------------------------------------------

void WorkerThread::RunOne(Shared& shared, std::unique_ptr<Task> task)
{
    task->m_state = Task::kStateRunning;
    task->Run();
    task->m_state = shared.cancelRequested.load() ? Task::kStateCancelled : Task::kStateFinished;
    std::lock_guard lock(shared.callbackMutex);
    if (shared.finishedCallback) {
        shared.finishedCallback(*task);
    }
    task.reset();
}

void WorkerThread::ThreadLoop(const std::shared_ptr<Shared>& sharedPtr)
{
    Shared& shared = *sharedPtr;
    while (shared.state.load() == kStateRunning) {
        std::unique_ptr<Task> task;
        {
            std::lock_guard lock(shared.queueMutex);
            if (!shared.taskQueue.empty()) {
                task = std::move(shared.taskQueue.front());
                shared.taskQueue.pop_front();
                shared.cancelRequested.store(false);
            }
        }
        if (task) {
            RunOne(shared, std::move(task));
        }
        // Sleep until there is work or a stop; the check and the wait happen under wakeMutex, which
        // AddTask and Stop also hold when they signal, so no wake-up is lost.
        std::unique_lock wake(shared.wakeMutex);
        shared.wakeCondition.wait(wake, [&] {
            std::lock_guard lock(shared.queueMutex);
            return shared.state.load() != kStateRunning || !shared.taskQueue.empty();
        });
    }
}
