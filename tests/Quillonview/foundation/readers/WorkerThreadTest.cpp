/*
 * Tests the order, cancellation, stopping and destruction of a worker thread by having its tasks
 * write what happens to them into a shared Journal. A RecordingTask logs its run and the deletion
 * of its queued copy, Owner logs the finished callback, and the test thread waits for an entry
 * before it goes on. Gated tasks hold the worker inside Run until Release, so that a test can
 * queue, cancel or stop at a known moment. The journal has to outlive the queued copies, since
 * they still write to it when they are deleted.
 */
#include "Quillonview/foundation/WorkerThread.h"
#include "platform/os/Thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <algorithm>
#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

namespace WorkerThreadTestLocal {

namespace {

using namespace std::chrono_literals;

// What the tasks of one test did, in order, from whichever thread.
struct Journal {
    // Guards events and released, which the worker and the test thread share. One condition
    // variable serves waits on either, so both Add and Release notify it.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::string> events;
    bool released = false;  // opens every gated task

    void Add(std::string event)
    {
        std::lock_guard lock(mutex);
        events.push_back(std::move(event));
        changed.notify_all();
    }
    // Finds the entry anywhere in the list, so one written before the call counts at once. After
    // ten seconds it gives up and returns false, so the test fails instead of hanging.
    bool WaitFor(const std::string& event)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 10s, [&] {
            return std::find(events.begin(), events.end(), event) != events.end();
        });
    }
    // The gate does not close again: a gated task that reaches its wait after this call passes
    // straight through, so a release that comes early is not lost.
    void Release()
    {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }
    // Returns a copy taken under the lock, so the caller can go through it while the worker may
    // still be adding entries.
    std::vector<std::string> Events()
    {
        std::lock_guard lock(mutex);
        return events;
    }
};

class RecordingTask : public Task {
public:
    RecordingTask(Journal& journal, std::string name, bool gated = false)
        : m_journal(&journal), m_name(std::move(name)), m_gated(gated) {}
    // A copy carries m_queuedCopy with it, which is how the queued copy of a marked task comes to
    // report its deletion.
    RecordingTask(const RecordingTask&) = default;
    ~RecordingTask() override
    {
        if (m_queuedCopy) {
            m_journal->Add("delete " + m_name);
        }
    }
    void Run() override
    {
        // Logged before the gate, so a test that sees this entry knows the worker has taken the
        // task and is inside it. Add locks the journal's mutex itself and therefore has to finish
        // before the lock below is taken.
        m_journal->Add("run " + m_name);
        if (m_gated) {
            std::unique_lock lock(m_journal->mutex);
            m_journal->changed.wait(lock, [&] { return m_journal->released; });
        }
    }

    Journal* m_journal;
    std::string m_name;
    bool m_gated;
    bool m_queuedCopy = false;  // only the worker's copies report their deletion
};

// Queues copies that report their deletion (the test's own originals stay silent).
void Add(WorkerThread& worker, RecordingTask task, bool cancelPending = false)
{
    task.m_queuedCopy = true;
    worker.AddTask(task, cancelPending);
    // Cleared again because the parameter is destroyed on return and would otherwise log a
    // deletion of its own.
    task.m_queuedCopy = false;
}

struct Owner {
    Journal* journal;
    std::thread::id workerThread;
    void TaskFinished(Task& task)
    {
        workerThread = std::this_thread::get_id();
        // Valid only while the worker is given nothing but RecordingTask objects, as in the tests
        // that use Owner.
        auto& t = static_cast<RecordingTask&>(task);
        // The number is the task's state at the time of the callback. In the expected lists it is
        // 2 after a normal run and 3 when cancellation was requested during the run.
        journal->Add("done " + t.m_name + " " + std::to_string(task.m_state));
    }
};

TEST(WorkerThread, RunsTasksInOrderAndReportsEach)
{
    Journal journal;
    Owner owner{&journal, {}};
    WorkerThread worker;
    worker.SetTaskFinishedCallback(&Owner::TaskFinished, &owner);
    worker.Start("test-worker");
    EXPECT_EQ(worker.State(), WorkerThread::kStateRunning);
    Add(worker, RecordingTask(journal, "a"));
    Add(worker, RecordingTask(journal, "b"));
    Add(worker, RecordingTask(journal, "c"));
    // The deletion is a task's last entry, after its callback. Waiting for it before Stop matters
    // because Stop leaves tasks that are still queued unrun.
    ASSERT_TRUE(journal.WaitFor("delete c"));
    worker.Stop();
    EXPECT_EQ(worker.State(), WorkerThread::kStateStopped);
    const std::vector<std::string> expected = {"run a", "done a 2", "delete a", "run b", "done b 2",
                                               "delete b", "run c", "done c 2", "delete c"};
    EXPECT_EQ(journal.Events(), expected);
    EXPECT_NE(owner.workerThread, std::this_thread::get_id());
}

TEST(WorkerThread, SecondStartKeepsTheFirstNameAndThread)
{
    WorkerThread worker;
    worker.Start("first");
    worker.Start("second");
    EXPECT_EQ(worker.Name(), "first");
    worker.Stop();
}

TEST(WorkerThread, StopOnAWorkerNeverStartedReturnsAtOnce)
{
    WorkerThread worker;
    worker.Stop();
    EXPECT_EQ(worker.State(), WorkerThread::kStateStopped);
}

TEST(WorkerThread, CancelPendingMarksTheRunningTaskAndDropsTheQueue)
{
    Journal journal;
    Owner owner{&journal, {}};
    WorkerThread worker;
    worker.SetTaskFinishedCallback(&Owner::TaskFinished, &owner);
    worker.Start("cancel");
    Add(worker, RecordingTask(journal, "long", true));
    // From here on "long" has left the queue and is held at its gate, so the tasks added next stay
    // queued behind it.
    ASSERT_TRUE(journal.WaitFor("run long"));
    Add(worker, RecordingTask(journal, "stale1"));
    Add(worker, RecordingTask(journal, "stale2"));
    // With cancelPending, both stale tasks are deleted unrun, and "long" is marked but not
    // interrupted: it reports 3 once the gate opens. The request does not carry over to "fresh",
    // which reports 2.
    Add(worker, RecordingTask(journal, "fresh"), true);
    // Checked before Release, while the cancelled task is still running.
    EXPECT_TRUE(worker.CancelRequested());
    journal.Release();
    ASSERT_TRUE(journal.WaitFor("delete fresh"));
    worker.Stop();
    const std::vector<std::string> expected = {"run long",   "delete stale1", "delete stale2", "done long 3",
                                               "delete long", "run fresh",    "done fresh 2",  "delete fresh"};
    EXPECT_EQ(journal.Events(), expected);
}

TEST(WorkerThread, TaskAddedWhileAnotherRunsRunsAfterIt)
{
    Journal journal;
    Owner owner{&journal, {}};
    WorkerThread worker;
    worker.SetTaskFinishedCallback(&Owner::TaskFinished, &owner);
    worker.Start("after");
    Add(worker, RecordingTask(journal, "first", true));
    ASSERT_TRUE(journal.WaitFor("run first"));
    Add(worker, RecordingTask(journal, "second"));
    journal.Release();
    ASSERT_TRUE(journal.WaitFor("done second 2"));
    worker.Stop();
    const std::vector<std::string> events = journal.Events();
    ASSERT_GE(events.size(), 4u);
    // Entry 0 is "run first". Its report coming next shows that "second" did not start in between.
    EXPECT_EQ(events[1], "done first 2");
}

TEST(WorkerThread, StopLetsTheRunningTaskFinishAndKeepsTheQueue)
{
    Journal journal;
    {
        WorkerThread worker;
        worker.Start("stop");
        Add(worker, RecordingTask(journal, "running", true));
        ASSERT_TRUE(journal.WaitFor("run running"));
        Add(worker, RecordingTask(journal, "queued"));
        // Stop blocks until the gated task ends, so it is called on another thread and leaves this
        // one free to open the gate.
        auto stopped = std::async(std::launch::async, [&] { worker.Stop(); });
        EXPECT_EQ(stopped.wait_for(100ms), std::future_status::timeout);  // waits for the task
        journal.Release();
        stopped.get();
        EXPECT_EQ(worker.QueuedTaskCount(), 1u);
        // The queued task is deleted, unrun, with the worker.
    }
    // The inner block destroys the worker before the list is read, so the last deletion is already
    // in it. No callback is set, hence no "done" entries.
    const std::vector<std::string> expected = {"run running", "delete running", "delete queued"};
    EXPECT_EQ(journal.Events(), expected);
}

TEST(WorkerThread, RestartsAfterStop)
{
    Journal journal;
    // Declared after the journal and so destroyed before it, while the journal can still take
    // entries.
    WorkerThread worker;
    worker.Start("one");
    worker.Stop();
    worker.Start("two");
    EXPECT_EQ(worker.Name(), "two");
    Add(worker, RecordingTask(journal, "x"));
    EXPECT_TRUE(journal.WaitFor("delete x"));
}

TEST(WorkerThread, StopFromItsOwnCallbackIsADeadlockError)
{
    Journal journal;
    WorkerThread worker;
    std::promise<std::error_code> result;
    worker.SetTaskFinishedCallback([&](Task&) {
        // The callback runs on the worker thread, and a thread cannot join itself, so Stop throws.
        // The error code is handed to the test thread through the promise, where it is checked.
        try {
            worker.Stop();
            result.set_value({});
        } catch (const std::system_error& e) {
            result.set_value(e.code());
        }
    });
    worker.Start("self-stop");
    Add(worker, RecordingTask(journal, "t"));
    // The promise keeps its result, so taking the future after the task was queued misses nothing.
    auto future = result.get_future();
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(future.get(), std::errc::resource_deadlock_would_occur);
    // The worker was left stopping; stopping it from outside still joins it.
    worker.Stop();
    EXPECT_EQ(worker.State(), WorkerThread::kStateStopped);
}

TEST(WorkerThread, DestroyedFromItsOwnCallbackEndsQuietly)
{
    // The detached thread may still be unwinding when the test returns: keep its journal alive
    // until the program ends (one per run, so that repeated runs start with a closed gate).
    static std::vector<std::unique_ptr<Journal>> journals;
    journals.push_back(std::make_unique<Journal>());
    Journal& journal = *journals.back();
    auto worker = std::make_unique<WorkerThread>();
    std::promise<void> destroyed;
    worker->SetTaskFinishedCallback([&](Task&) {
        worker.reset();  // the owner drops the worker when its last task reports
        destroyed.set_value();
    });
    worker->Start("self-drop");
    // Both queued before the first can finish: the callback drops the worker.
    Add(*worker, RecordingTask(journal, "last", true));
    Add(*worker, RecordingTask(journal, "never"));
    journal.Release();
    auto future = destroyed.get_future();
    ASSERT_EQ(future.wait_for(10s), std::future_status::ready);
    // The thread goes on alone and deletes what is left; give it the moment it needs.
    EXPECT_TRUE(journal.WaitFor("delete never"));
    // Each deletion is waited for separately, so the test does not depend on which of the two
    // comes first.
    EXPECT_TRUE(journal.WaitFor("delete last"));
    const std::vector<std::string> events = journal.Events();
    EXPECT_EQ(std::count(events.begin(), events.end(), "run never"), 0);
}

TEST(WorkerThread, ManyProducersLoseNoTask)
{
    Journal journal;
    std::atomic<int> finished{0};
    WorkerThread worker;
    worker.SetTaskFinishedCallback([&](Task&) { ++finished; });
    worker.Start("producers");
    std::vector<std::thread> producers;
    for (int p = 0; p < 4; ++p) {
        producers.emplace_back([&, p] {
            for (int i = 0; i < 50; ++i) {
                // These tasks are not marked as queued copies, so they log only their runs.
                // Completion is counted by the callback instead.
                worker.AddTask(RecordingTask(journal, std::to_string(p) + "/" + std::to_string(i)), false);
            }
        });
    }
    // Once the producers are joined, all 4 * 50 = 200 tasks have been added, and the loop below
    // waits for them to finish. Stopping earlier would leave some of them in the queue.
    for (std::thread& t : producers) {
        t.join();
    }
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (finished.load() < 200 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(1ms);
    }
    worker.Stop();
    EXPECT_EQ(finished.load(), 200);
}

}  // namespace

namespace {

// Hands the name of the thread it runs on to the test. The promise is held by pointer because
// tasks are copied and a promise cannot be. It can be set only once, so just one copy may run.
class NameProbe : public Task {
public:
    explicit NameProbe(std::promise<std::string>* seen) : m_seen(seen) {}
    void Run() override { m_seen->set_value(Platform::GetCurrentThreadName()); }
    std::promise<std::string>* m_seen;
};

TEST(WorkerThread, TasksRunOnTheNamedThread)
{
    std::promise<std::string> seen;
    WorkerThread worker;
    worker.Start("OTT-Downloader-Segments");
    worker.AddTask(NameProbe(&seen), false);
    auto future = seen.get_future();
    ASSERT_EQ(future.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(future.get(), "OTT-Downloader-");  // the system keeps 15 bytes
    // The worker keeps all 23 characters itself, so its name and the system's differ once a name
    // is longer than the limit.
    EXPECT_EQ(worker.Name(), "OTT-Downloader-Segments");
}

}  // namespace

}  // namespace WorkerThreadTestLocal
