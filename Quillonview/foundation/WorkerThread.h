#pragma once
// A named background thread that runs queued Tasks one at a time, oldest first. The OTT engine
// fetches manifests on one and the DASH downloader downloads segments on another; both throw away
// queued work when the user switches streams (AddTask with cancelPending).
//
// Cancellation is cooperative: a running task is never interrupted; the worker only records the
// outcome (Task::kStateCancelled) when a cancel was asked while it ran. The finished-callback runs
// on the worker thread after every task, just before the task is deleted.
//
// The state the thread works on is shared with it, so a worker may be destroyed from its own
// finished-callback: the thread then finishes its current step on its own and ends.

#include "Quillonview/foundation/Task.h"

#include <atomic>
#include <concepts>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

class WorkerThread {
public:
    // Values of State().
    static constexpr std::int32_t kStateStarting = 0;
    static constexpr std::int32_t kStateRunning = 1;
    static constexpr std::int32_t kStateStopping = 2;
    static constexpr std::int32_t kStateStopped = 3;

    using FinishedCallback = std::function<void(Task&)>;

    WorkerThread();
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;
    // Stops and joins the thread; never throws. Called on the worker thread itself (from a task or
    // the finished-callback) it asks the thread to end and lets it go instead of joining itself.
    ~WorkerThread();

    // Starts the thread if the worker is stopped; a running worker keeps its first name and thread.
    // Throws std::system_error (resource unavailable, try again) when no thread can be made.
    void Start(const std::string& name);

    // Queues a copy of the task. With cancelPending it first marks the running task as cancelled
    // and drops every queued task unrun.
    template <std::derived_from<Task> T>
    void AddTask(const T& task, bool cancelPending)
    {
        Enqueue(std::make_unique<T>(task), cancelPending);
    }

    // Calls owner->method(task) after each task. Set it before Start (it takes no lock).
    template <class Owner>
    void SetTaskFinishedCallback(void (Owner::*method)(Task&), Owner* owner)
    {
        m_shared->finishedCallback = [method, owner](Task& task) { (owner->*method)(task); };
    }
    void SetTaskFinishedCallback(FinishedCallback callback) { m_shared->finishedCallback = std::move(callback); }

    // Asks the thread to finish and waits for it. A running task completes first; queued tasks
    // stay queued. Does nothing on a worker that is not running. Called on the worker thread it
    // throws std::system_error (resource deadlock would occur), as joining oneself would.
    void Stop();

    // True while a cancel asked by AddTask(..., true) applies to the running task; a long task may
    // poll it to end early.
    bool CancelRequested() const noexcept { return m_shared->cancelRequested.load(); }

    std::int32_t State() const noexcept { return m_shared->state.load(); }
    std::string Name() const;
    // Tasks waiting to run.
    std::size_t QueuedTaskCount() const;

private:
    struct Shared {
        std::string name;
        mutable std::mutex queueMutex;  // guards taskQueue and name
        std::deque<std::unique_ptr<Task>> taskQueue;
        std::atomic<bool> cancelRequested{false};
        std::mutex wakeMutex;  // taken before queueMutex when both are held
        std::condition_variable wakeCondition;
        std::atomic<std::int32_t> state{kStateStopped};
        std::mutex callbackMutex;  // held around the callback and the task's deletion
        FinishedCallback finishedCallback;
    };

    void Enqueue(std::unique_ptr<Task> task, bool cancelPending);
    static void ThreadLoop(const std::shared_ptr<Shared>& shared);
    static void RunOne(Shared& shared, std::unique_ptr<Task> task);

    std::shared_ptr<Shared> m_shared;
    std::mutex m_threadMutex;  // guards m_thread between Start, Stop and the destructor
    std::thread m_thread;
};
