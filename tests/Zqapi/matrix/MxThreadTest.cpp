// The matrix threads: the bounded message queue (the eldest dropped, a quit message never, a quit
// message ahead of everything), stop and destruction rules, and the names, CPU lists and
// priorities the system shows for the threads; the matrix log's writer thread with its users.

#include <gtest/gtest.h>

#include "Zqapi/matrix/process/MxThread2.h"
#include "Zqapi/matrix/process/MxUtility.h"
#include "platform/os/DebugOutput.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <dirent.h>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <vector>

namespace MxThreadTestLocal {

using namespace Zqapi;
using Message = MxThreadWithMsgLoop::ThreadMessage;

// What happened to the messages of one test: ids in the order handled and in the order deleted.
struct Journal {
    // Guards both vectors, which the loop's thread and the test's thread both write. Tests read
    // the vectors without it only before the loop starts, after it has stopped, or once
    // DeletedCount() has shown the last expected deletion; that call's lock orders the earlier
    // writes before the read.
    std::mutex mutex;
    std::vector<int> handled;
    std::vector<int> deleted;

    void Handle(int id)
    {
        std::lock_guard lock(mutex);
        handled.push_back(id);
    }
    void Delete(int id)
    {
        std::lock_guard lock(mutex);
        deleted.push_back(id);
    }
    std::size_t DeletedCount()
    {
        std::lock_guard lock(mutex);
        return deleted.size();
    }
};

// A message that reports its own end. Every way of freeing it shows up in the journal, whether it
// was handled, dropped, cleared or discarded at quit. It holds a reference, so the journal has to
// outlive the queue; the tests declare the journal before the loop for that reason.
class TracedMessage : public Message {
public:
    TracedMessage(Journal& journal, std::int32_t id) : Message(1, id), m_Journal(journal) {}
    ~TracedMessage() override { m_Journal.Delete(m_Id); }

private:
    Journal& m_Journal;
};

// Polls every 2 ms instead of being notified. The condition is tried before the clock, so one that
// already holds succeeds whatever the limit. It runs on the caller's thread with no lock held, so
// a condition that reads shared data must lock for itself.
bool WaitUntil(const std::function<bool()>& done, std::chrono::seconds limit = std::chrono::seconds(10))
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Kernel ids of this process's threads with a name.
std::vector<pid_t> TasksNamed(const std::string& name)
{
    std::vector<pid_t> tasks;
    DIR* dir = opendir("/proc/self/task");
    if (dir == nullptr)
        return tasks;
    while (dirent* entry = readdir(dir)) {
        // Skips "." and "..", which std::stol below could not convert.
        if (entry->d_name[0] == '.')
            continue;
        // A thread may end between the listing and this open. The read then leaves the text empty,
        // which matches none of the names looked for.
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string text;
        std::getline(comm, text);
        if (text == name)
            tasks.push_back(static_cast<pid_t>(std::stol(entry->d_name)));
    }
    closedir(dir);
    return tasks;
}

TEST(MxThreadLoop, FullQueueDropsTheEldestButNeverTheQuitMessage)
{
    Journal journal;
    // The loop is not started until the end of the test, so nothing takes messages off the queue
    // and the counts below are exact.
    MxThreadWithMsgLoop loop("MX Proc", [&](Message& m) { journal.Handle(m.m_Id); }, 200);
    for (int id = 1; id <= 200; ++id)
        ASSERT_EQ(loop.PostMessage(new TracedMessage(journal, id)), ZQAPI_OK);
    EXPECT_EQ(loop.QueuedCount(), 200u);
    EXPECT_TRUE(journal.deleted.empty());

    // The 201st takes the place of the eldest.
    ASSERT_EQ(loop.PostMessage(new TracedMessage(journal, 201)), ZQAPI_OK);
    EXPECT_EQ(loop.QueuedCount(), 200u);
    EXPECT_EQ(journal.deleted, std::vector<int>({1}));

    // With a quit message at the front, the one behind it goes.
    loop.ClearQueue();
    EXPECT_EQ(loop.QueuedCount(), 0u);
    // One message dropped by the overflow plus the 200 just cleared.
    EXPECT_EQ(journal.DeletedCount(), 201u);
    // Restarts the tally for the second half. No loop thread exists yet, so the lock is not needed
    // here.
    journal.deleted.clear();
    ASSERT_EQ(loop.PostMessage(new TracedMessage(journal, MxThreadWithMsgLoop::kQuitId)), ZQAPI_OK);
    for (int id = 1; id <= 199; ++id)
        loop.PostMessage(new TracedMessage(journal, id));
    // The quit message and ids 1 to 199 fill the 200 places. Message 500 therefore pushes out 1,
    // the eldest behind the quit message, and 501 pushes out 2.
    loop.PostMessage(new TracedMessage(journal, 500));
    EXPECT_EQ(journal.deleted, std::vector<int>({1}));
    loop.PostMessage(new TracedMessage(journal, 501));
    EXPECT_EQ(journal.deleted, std::vector<int>({1, 2}));

    // Started, the loop meets the quit message first: nothing is handled and everything goes.
    ASSERT_EQ(loop.Start(MxThreadSettings{}), ZQAPI_OK);
    // 202 messages were posted since the tally was cleared: the quit message, 199 numbered ones,
    // 500 and 501. Two were dropped before the start and the remaining 200 go when the loop meets
    // the quit message.
    EXPECT_TRUE(WaitUntil([&] { return journal.DeletedCount() == 202; }));
    EXPECT_EQ(loop.Stop(), ZQAPI_OK);
    EXPECT_TRUE(journal.handled.empty());
    // A null message is refused with an error, even on a stopped loop.
    EXPECT_EQ(loop.PostMessage(nullptr), ZQAPI_E_INVALID_ARG);
}

TEST(MxThreadLoop, AFullQueueNeverDropsAMessageToKeep)
{
    Journal journal;
    MxThreadWithMsgLoop loop("MX Proc", [&](Message& m) { journal.Handle(m.m_Id); }, 4);
    // The flag is set before the message is posted, because the queue owns it afterwards and may
    // delete it.
    auto keep = [&](int id) {
        auto* m = new TracedMessage(journal, id);
        m->m_Keep = true;
        return m;
    };
    // Kept 1, droppable 2, kept 3, droppable 4: a fifth drops 2, a sixth drops 4.
    loop.PostMessage(keep(1));
    loop.PostMessage(new TracedMessage(journal, 2));
    loop.PostMessage(keep(3));
    loop.PostMessage(new TracedMessage(journal, 4));
    loop.PostMessage(keep(5));
    EXPECT_EQ(journal.deleted, std::vector<int>({2}));
    loop.PostMessage(new TracedMessage(journal, 6));
    EXPECT_EQ(journal.deleted, std::vector<int>({2, 4}));
    // Only kept ones and a droppable newcomer: the newcomer goes.
    loop.PostMessage(keep(7));
    // The queue held 1, 3, 5 and 6. Message 6 was the only droppable one, so 7 takes its place.
    EXPECT_EQ(journal.deleted, std::vector<int>({2, 4, 6}));
    loop.PostMessage(new TracedMessage(journal, 8));
    EXPECT_EQ(journal.deleted, std::vector<int>({2, 4, 6, 8}));
    // Kept ones beyond the bound are queued all the same.
    loop.PostMessage(keep(9));
    // Five messages under a bound of 4: the bound yields when every queued message and the
    // newcomer are to be kept.
    EXPECT_EQ(loop.QueuedCount(), 5u);
    EXPECT_EQ(journal.DeletedCount(), 4u);
    ASSERT_EQ(loop.Start(MxThreadSettings{}), ZQAPI_OK);
    EXPECT_TRUE(WaitUntil([&] {
        // The loop's thread is still appending to this vector, so its size must be read under the
        // lock.
        std::lock_guard lock(journal.mutex);
        return journal.handled.size() == 5;
    }));
    EXPECT_EQ(loop.Stop(), ZQAPI_OK);
    // Dropping from the middle of the queue leaves the rest in the order they were posted.
    EXPECT_EQ(journal.handled, std::vector<int>({1, 3, 5, 7, 9}));
}

TEST(MxThreadLoop, QuitPostedBehindTenMessagesEndsTheLoopFirst)
{
    Journal journal;
    MxThreadWithMsgLoop loop("MX PreProc", [&](Message& m) { journal.Handle(m.m_Id); }, 200);
    for (int id = 1; id <= 10; ++id)
        loop.PostMessage(new TracedMessage(journal, id));
    // Posted last and before the start, so only a place at the head of the queue can keep the ten
    // earlier messages from being handled.
    loop.PostMessage(new TracedMessage(journal, MxThreadWithMsgLoop::kQuitId));
    ASSERT_EQ(loop.Start(MxThreadSettings{}), ZQAPI_OK);
    EXPECT_TRUE(WaitUntil([&] { return journal.DeletedCount() == 11; }));
    // The loop ended by itself: its thread is waited for without a second quit message.
    EXPECT_TRUE(WaitUntil([&] { return TasksNamed("MX PreProc").empty(); }));
    // Stop still has to succeed on a loop whose thread has already finished.
    EXPECT_EQ(loop.Stop(), ZQAPI_OK);
    EXPECT_TRUE(journal.handled.empty());
}

// Idle with nothing queued and no message being handled: a message taken off the queue keeps
// the loop busy until its handler returns.
TEST(MxThreadLoop, IdleOnlyWhenNothingIsQueuedOrBeingHandled)
{
    std::mutex mutex;
    std::condition_variable cv;
    // Both flags are guarded by the mutex above. The handler reports through the first and is held
    // back by the second, which pins the loop in the middle of a message.
    bool inHandler = false, release = false;
    MxThreadWithMsgLoop loop(
        "MX PostProc",
        [&](Message&) {
            std::unique_lock lock(mutex);
            inHandler = true;
            cv.notify_all();
            cv.wait(lock, [&] { return release; });
        },
        200);
    EXPECT_TRUE(loop.IsIdle());
    loop.PostMessage(new Message(4, 7));
    EXPECT_FALSE(loop.IsIdle()) << "queued before the loop runs";
    ASSERT_EQ(loop.Start(MxThreadSettings{}), ZQAPI_OK);
    {
        std::unique_lock lock(mutex);
        ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(20), [&] { return inHandler; }));
    }
    // The queue alone looks empty at this point, so a caller waiting on QueuedCount() would take
    // the work for finished while the handler is still running.
    EXPECT_EQ(loop.QueuedCount(), 0u);
    EXPECT_FALSE(loop.IsIdle()) << "being handled";
    {
        std::lock_guard lock(mutex);
        // Set under the lock, so the change cannot fall between the handler's check of the flag
        // and its going to sleep, where the notification would be lost.
        release = true;
    }
    cv.notify_all();
    // Polled, because the handler still has to wake and return after the notification.
    EXPECT_TRUE(WaitUntil([&] { return loop.IsIdle(); }));
    EXPECT_EQ(loop.Stop(), ZQAPI_OK);
}

TEST(MxThreadLoop, HandlesInOrderOnItsThreadAndMayPostToItself)
{
    Journal journal;
    // Lets the handler post to its own loop. It is filled in before Start, so the handler never
    // sees it null.
    MxThreadWithMsgLoop* self = nullptr;
    std::atomic<pid_t> handlerTid{0};
    MxThreadWithMsgLoop loop(
        "MX PostProc",
        [&](Message& m) {
            handlerTid = static_cast<pid_t>(gettid());
            journal.Handle(m.m_Id);
            // Posting from inside the handler would deadlock if the loop held its queue lock while
            // handling. Message 3 is the last one posted from outside, so 4 comes after it and the
            // expected order is fixed.
            if (m.m_Id == 3)
                self->PostMessage(new TracedMessage(journal, 4));
        },
        200);
    self = &loop;
    ASSERT_EQ(loop.Start(MxThreadSettings{}), ZQAPI_OK);
    for (int id = 1; id <= 3; ++id)
        loop.PostMessage(new TracedMessage(journal, id));
    EXPECT_TRUE(WaitUntil([&] { return journal.DeletedCount() == 4; }));
    EXPECT_EQ(journal.handled, std::vector<int>({1, 2, 3, 4}));
    const std::vector<pid_t> tasks = TasksNamed("MX PostProc");
    ASSERT_EQ(tasks.size(), 1u);
    // The handler ran on the one thread bearing the loop's name, not on the thread that posted.
    EXPECT_EQ(handlerTid.load(), tasks.front());
    EXPECT_EQ(loop.Stop(), ZQAPI_OK);
    EXPECT_TRUE(TasksNamed("MX PostProc").empty());
    // A stopped loop starts again, however its stop met the messages in flight: nothing of an
    // earlier run, its quit message least of all, reaches the next one.
    for (int round = 0; round < 20; ++round) {
        // Each round may handle some of its five messages and discard the others, depending on
        // when Stop arrives. They are plain messages, so the count of deletions stays at 4.
        ASSERT_EQ(loop.Start(MxThreadSettings{}), ZQAPI_OK);
        for (int i = 0; i < 5; ++i)
            loop.PostMessage(new Message(1, 100));
        ASSERT_EQ(loop.Stop(), ZQAPI_OK);
        EXPECT_EQ(loop.QueuedCount(), 0u);
    }
    // Removes the id 100 entries, whose number varies from run to run, so that the final
    // comparison is exact.
    journal.handled.erase(std::remove(journal.handled.begin(), journal.handled.end(), 100), journal.handled.end());
    ASSERT_EQ(loop.Start(MxThreadSettings{}), ZQAPI_OK);
    loop.PostMessage(new TracedMessage(journal, 5));
    // Four deletions from the first run plus message 5. A quit message left over from an earlier
    // round would end the loop before 5 was handled.
    EXPECT_TRUE(WaitUntil([&] { return journal.DeletedCount() == 5; }));
    EXPECT_EQ(journal.handled, std::vector<int>({1, 2, 3, 4, 5}));
}

// A loop body that counts its hooks.
class CountingThread : public MxThread2 {
public:
    explicit CountingThread(std::string name, ZQAPI_RESULT initResult = ZQAPI_OK)
        : MxThread2(std::move(name)), m_InitResult(initResult)
    {
    }
    // Stops here rather than leaving it to the base: once this destructor is done, the counters
    // are gone and virtual calls no longer reach the overrides below.
    ~CountingThread() override { Stop(); }

    // Atomic because the test reads them while the thread is counting.
    std::atomic<int> inits{0}, exits{0}, threadStarts{0}, threadExits{0}, bodies{0};

protected:
    // Its result decides whether Start goes on; an error comes back from Start and no thread hook
    // runs.
    ZQAPI_RESULT OnInit(const MxThreadSettings&) override
    {
        ++inits;
        return m_InitResult;
    }
    ZQAPI_RESULT OnExit() override
    {
        ++exits;
        return ZQAPI_E_INTERNAL;  // ignored by Stop
    }
    void OnThreadStart() override { ++threadStarts; }
    void OnThreadExit() override { ++threadExits; }
    // One pass of the loop, called again and again until the stop. The short sleep keeps the
    // repetition from taking a whole CPU.
    void RunOnce() override
    {
        ++bodies;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }

private:
    ZQAPI_RESULT m_InitResult;
};

TEST(MxThreadBase, StartAndStopRunTheHooksInOrder)
{
    {
        CountingThread never("MX never");
        // Stopping a thread that was never started succeeds and does not call OnExit.
        EXPECT_EQ(never.Stop(), ZQAPI_OK);
        EXPECT_EQ(never.exits.load(), 0);
    }
    {
        CountingThread refused("MX refused", ZQAPI_E_INVALID_ARG);
        EXPECT_EQ(refused.Start(MxThreadSettings{}), ZQAPI_E_INVALID_ARG);
        EXPECT_FALSE(refused.IsRunning());
        EXPECT_EQ(refused.threadStarts.load(), 0);
    }
    // The name is exactly 15 characters, the longest that Linux keeps for a thread, so it can be
    // compared in full.
    CountingThread t("MX CbThread 0.1");
    ASSERT_EQ(t.Start(MxThreadSettings{}), ZQAPI_OK);
    EXPECT_EQ(t.Start(MxThreadSettings{}), ZQAPI_E_IN_USE);
    // Three passes show that the body is repeated, not run once.
    EXPECT_TRUE(WaitUntil([&] { return t.bodies.load() >= 3; }));
    EXPECT_EQ(TasksNamed("MX CbThread 0.1").size(), 1u);
    EXPECT_EQ(t.Stop(), ZQAPI_OK);
    // Still one, although Start was called twice: the refused second call did not reach OnInit.
    EXPECT_EQ(t.inits.load(), 1);
    EXPECT_EQ(t.threadStarts.load(), 1);
    EXPECT_EQ(t.threadExits.load(), 1);
    EXPECT_EQ(t.exits.load(), 1);
    EXPECT_TRUE(TasksNamed("MX CbThread 0.1").empty());
}

TEST(MxThreadBase, CpuListAndPriorityReachTheSystem)
{
    cpu_set_t allowed;
    ASSERT_EQ(sched_getaffinity(0, sizeof allowed, &allowed), 0);
    int cpu = -1;
    // Takes the highest CPU this process may use. A fixed number could fail on a machine or in a
    // container that withholds that CPU.
    for (int c = CPU_SETSIZE - 1; c >= 0 && cpu < 0; --c)
        if (CPU_ISSET(c, &allowed))
            cpu = c;
    ASSERT_GE(cpu, 0);

    MxThreadWithMsgLoop loop("MX Aff", [](Message&) {}, 200);
    MxThreadSettings settings;
    settings.m_CpuList = {cpu};
    settings.m_Priority = -2;  // lowering is always allowed
    ASSERT_EQ(loop.Start(settings), ZQAPI_OK);
    // Read straight after Start without waiting, so the name, the CPU list and the priority must
    // be in effect when Start returns.
    const std::vector<pid_t> tasks = TasksNamed("MX Aff");
    ASSERT_EQ(tasks.size(), 1u);
    cpu_set_t got;
    ASSERT_EQ(sched_getaffinity(tasks.front(), sizeof got, &got), 0);
    EXPECT_EQ(CPU_COUNT(&got), 1);
    EXPECT_TRUE(CPU_ISSET(cpu, &got));
    // The sign turns over: the setting -2 shows as a nice value above 0. On Linux a thread id here
    // asks about that one thread.
    EXPECT_GT(getpriority(PRIO_PROCESS, static_cast<id_t>(tasks.front())), 0);

    // An empty list leaves the process's CPUs; a CPU the system cannot name does not fail Start.
    MxThreadWithMsgLoop any("MX Any", [](Message&) {}, 200);
    MxThreadSettings bad;
    bad.m_CpuList = {64};
    ASSERT_EQ(any.Start(bad), ZQAPI_OK);
    const std::vector<pid_t> anyTasks = TasksNamed("MX Any");
    ASSERT_EQ(anyTasks.size(), 1u);
    ASSERT_EQ(sched_getaffinity(anyTasks.front(), sizeof got, &got), 0);
    // The list that could not be applied left the thread with exactly the CPUs of the process.
    EXPECT_TRUE(CPU_EQUAL(&got, &allowed));
}

TEST(MxThreadLoop, DestroyingARunningLoopStopsItBeforeItsQueueGoes)
{
    Journal journal;
    // Both flags are declared before the loop, which the handler refers to them from, so they
    // outlive its thread.
    std::atomic<bool> inHandler{false};
    std::atomic<bool> release{false};
    auto loop = std::make_unique<MxThreadWithMsgLoop>(
        "MX Busy",
        [&](Message& m) {
            journal.Handle(m.m_Id);
            // Set after the journal entry, so whoever sees the flag also finds message 1 recorded.
            inHandler = true;
            while (!release)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        },
        200);
    ASSERT_EQ(loop->Start(MxThreadSettings{}), ZQAPI_OK);
    loop->PostMessage(new TracedMessage(journal, 1));
    // Message 1 must be in the handler before the others are posted, so that 2 to 5 are certain to
    // be still queued at the destruction.
    ASSERT_TRUE(WaitUntil([&] { return inHandler.load(); }));
    for (int id = 2; id <= 5; ++id)
        loop->PostMessage(new TracedMessage(journal, id));
    // The release has to come from another thread, because the destroying thread is blocked until
    // the handler returns.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        release = true;
    });
    // The destructor waits for the handler to return, then discards the queued messages.
    loop.reset();
    // Read before the join. Afterwards the flag would be true whether or not the destructor had
    // waited.
    const bool handlerDoneFirst = release.load();
    releaser.join();
    EXPECT_TRUE(handlerDoneFirst);
    EXPECT_EQ(journal.handled, std::vector<int>({1}));
    // Message 1 after its handler, and the four that were discarded unhandled.
    EXPECT_EQ(journal.DeletedCount(), 5u);
}

TEST(MxLogger, RunsFromTheFirstUserToTheLastAndWritesLines)
{
    MxUtility& utility = MxUtility::Instance();
    // The logger is shared by the whole process, so a user left by another test would upset the
    // counts below.
    ASSERT_EQ(utility.LoggerUserCount(), 0);
    std::mutex mutex;
    std::vector<std::string> lines;
    // The sink refers to the two locals above and runs on the writer's thread, hence the lock. The
    // earlier sink is put back before those locals go.
    auto previous = Platform::SetDebugOutputSink([&](std::string_view text) {
        std::lock_guard lock(mutex);
        lines.emplace_back(text);
    });

    // Nothing is formatted while the writer is stopped, nor above the enabled level.
    MxUtility::Log(4, 1, "MxProcess", 10, "before %d", 1);
    utility.AddLoggerUser();
    EXPECT_TRUE(utility.LoggerRunning());
    EXPECT_EQ(TasksNamed("Mx Log Thread").size(), 1u);
    // A second user only raises the count; the same writer thread serves both.
    utility.AddLoggerUser();
    // The first argument is the enabled level and the second the message's own: 3 is above 0, so
    // this line is left out, while 3 against 3 below passes.
    MxUtility::Log(0, 3, "MxProcess", 11, "disabled");
    MxUtility::Log(3, 3, "MxControlThread", 1234, "frame %lld late by %d", 77LL, 2);
    // Far longer than a log line may be, to show where it is cut.
    const std::string longText(3000, 'x');
    MxUtility::Log(1, 1, "MxAction", 5, "%s", longText.c_str());
    EXPECT_TRUE(WaitUntil([&] {
        std::lock_guard lock(mutex);
        return lines.size() >= 2;
    }));

    utility.ReleaseLoggerUser();
    // One of the two users remains, so the writer keeps running.
    EXPECT_TRUE(utility.LoggerRunning());
    utility.ReleaseLoggerUser();
    EXPECT_FALSE(utility.LoggerRunning());
    EXPECT_TRUE(TasksNamed("Mx Log Thread").empty());
    utility.ReleaseLoggerUser();  // one release too many changes nothing
    EXPECT_EQ(utility.LoggerUserCount(), 0);
    Platform::SetDebugOutputSink(std::move(previous));

    // Only the two enabled lines arrived. The writer has stopped, so the vector is read without
    // the lock.
    ASSERT_EQ(lines.size(), 2u);
    const std::string& first = lines[0];
    EXPECT_EQ(first.rfind("MxControlThread(1234): [", 0), 0u) << first;
    EXPECT_NE(first.find(" ms] frame 77 late by 2\n"), std::string::npos) << first;
    // The 3000 characters and the prefix are cut to 1023 in all, and the line break still comes
    // last within that length.
    EXPECT_EQ(lines[1].size(), 1023u);
    EXPECT_EQ(lines[1].back(), '\n');
    EXPECT_EQ(lines[1].rfind("MxAction(5): [", 0), 0u);
}

}  // namespace MxThreadTestLocal
