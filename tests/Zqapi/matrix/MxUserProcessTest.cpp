// The callback threads of a matrix process: registration limits, one thread per callback and
// phase with its name and id, a phase reported done by the last of its callbacks, phases running
// side by side, and stops that wait for a callback in progress.

#include <gtest/gtest.h>

#include "Zqapi/matrix/process/MxUserProcess.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <dirent.h>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace MxUserProcessTestLocal {

using namespace Zqapi;
using Clock = std::chrono::steady_clock;

// The process side: records each completed phase with the callbacks finished when it came.
class RecordingOwner : public IMxCallbackOwner {
public:
    // Runs on the callback thread that finished last. The phase indexes an array of eight, so it
    // must lie between 0 and 7. The count is taken at this moment, which shows whether the report
    // came before some callback had returned.
    ZQAPI_RESULT PostCallbackDone(std::int32_t phase) override
    {
        std::lock_guard lock(mutex);
        done.push_back({phase, finishedInPhase[phase].load(), Clock::now(), ThreadName()});
        return ZQAPI_OK;
    }

    struct Done {
        std::int32_t phase;
        int finishedCallbacks;
        Clock::time_point when;
        std::string thread;
    };
    std::size_t Count()
    {
        std::lock_guard lock(mutex);
        return done.size();
    }
    // Reads the name of the calling thread, so it identifies the reporter only when called from
    // the report itself.
    static std::string ThreadName()
    {
        std::ifstream comm("/proc/thread-self/comm");
        std::string name;
        std::getline(comm, name);
        return name;
    }

    std::mutex mutex;
    std::vector<Done> done;
    std::atomic<int> finishedInPhase[8] = {};
};

// Gives up after ten seconds, so a lost wake-up fails the test instead of hanging it.
bool WaitUntil(const std::function<bool()>& ready)
{
    const auto end = Clock::now() + std::chrono::seconds(10);
    while (!ready()) {
        if (Clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

void Nothing(ZqMxData*, void*) {}

// Matches by prefix, so one call counts the threads of all phases: three phases with two callbacks
// each give 6.
int CountTasksNamed(const std::string& prefix)
{
    int count = 0;
    DIR* dir = opendir("/proc/self/task");
    while (dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        count += name.rfind(prefix, 0) == 0 ? 1 : 0;
    }
    closedir(dir);
    return count;
}

TEST(MxUserProcess, RegistrationAndThreadCreationRules)
{
    RecordingOwner owner;
    MxUserProcess user(owner);
    EXPECT_EQ(user.CreateThreads(1), ZQAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(user.AddCallback(nullptr, nullptr), ZQAPI_E_INVALID_ARG);
    // The same function with the same null pointer is accepted 32 times: duplicates count as
    // separate registrations, and the 33rd is refused.
    for (int i = 0; i < 32; ++i)
        ASSERT_EQ(user.AddCallback(&Nothing, nullptr), ZQAPI_OK) << i;
    EXPECT_EQ(user.AddCallback(&Nothing, nullptr), ZQAPI_E_OUT_OF_RESOURCES);
    user.ClearCallbacks();
    EXPECT_EQ(user.NumCallbacks(), 0u);

    int a = 0, b = 0;
    ASSERT_EQ(user.AddCallback(&Nothing, &a), ZQAPI_OK);
    ASSERT_EQ(user.AddCallback(&Nothing, &b), ZQAPI_OK);
    // Both 0 and 9 phases are refused, and neither refusal creates anything, since the call with 3
    // then succeeds.
    EXPECT_EQ(user.CreateThreads(0), ZQAPI_E_INVALID_ARG);
    EXPECT_EQ(user.CreateThreads(9), ZQAPI_E_INVALID_ARG);
    ASSERT_EQ(user.CreateThreads(3), ZQAPI_OK);
    // A second creation is refused until the first set of threads has been deleted.
    EXPECT_EQ(user.CreateThreads(3), ZQAPI_E_STATE);
    EXPECT_EQ(user.AddCallback(&Nothing, nullptr), ZQAPI_E_STARTED);
    ASSERT_EQ(user.NumPhases(), 3u);
    for (std::size_t p = 0; p < 3; ++p) {
        EXPECT_EQ(user.ThreadNames(p), std::vector<std::string>({"MX CbThread " + std::to_string(p) + ".0",
                                                                  "MX CbThread " + std::to_string(p) + ".1"}));
        // The id is the callback's index plus 65536 times the phase, so callback 1 of phase 2 has
        // 2 * 65536 + 1 = 131073.
        EXPECT_EQ(user.ThreadIds(p), std::vector<std::int32_t>({static_cast<std::int32_t>(p * 65536),
                                                                static_cast<std::int32_t>(1 + p * 65536)}));
    }
    EXPECT_EQ(user.StartThreads(MxThreadSettings{}), ZQAPI_OK);
    EXPECT_EQ(CountTasksNamed("MX CbThread "), 6);
    // Running threads cannot be deleted. The order is stop, then delete, and only then may threads
    // be created again.
    EXPECT_EQ(user.DeleteThreads(), ZQAPI_E_STATE);
    EXPECT_EQ(user.CreateAndStart(MxThreadSettings{}, 3), ZQAPI_E_STARTED);
    EXPECT_EQ(user.StopThreads(), ZQAPI_OK);
    EXPECT_EQ(CountTasksNamed("MX CbThread "), 0);
    EXPECT_EQ(user.DeleteThreads(), ZQAPI_OK);
    EXPECT_EQ(user.State(), 0);
    // The callbacks stay registered across a stop.
    EXPECT_EQ(user.CreateAndStart(MxThreadSettings{}, 1), ZQAPI_OK);
    EXPECT_EQ(user.State(), 2);
    // The threads are left running for the destructor. The owner was declared first, so it is
    // still there while they end.
    EXPECT_EQ(CountTasksNamed("MX CbThread "), 2);
}

struct Sleeper {
    RecordingOwner* owner;
    int milliseconds;
};

void SleepCallback(ZqMxData* data, void* opaque)
{
    auto* sleeper = static_cast<Sleeper*>(opaque);
    std::this_thread::sleep_for(std::chrono::milliseconds(sleeper->milliseconds));
    // Counted after the sleep, so the number tells how many callbacks have finished, not how many
    // have begun.
    ++sleeper->owner->finishedInPhase[data->m_Phase];
}

TEST(MxUserProcess, ThePhaseCompletesWithItsSlowestCallback)
{
    RecordingOwner owner;
    MxUserProcess user(owner);
    // The 5 ms callback ends well ahead of the 30 ms one, so a report made by the first to finish
    // would carry a count of 1.
    Sleeper fast{&owner, 5}, slow{&owner, 30};
    ASSERT_EQ(user.AddCallback(&SleepCallback, &fast), ZQAPI_OK);
    ASSERT_EQ(user.AddCallback(&SleepCallback, &slow), ZQAPI_OK);
    ASSERT_EQ(user.CreateAndStart(MxThreadSettings{}, 2), ZQAPI_OK);

    ZqMxData first, second;
    first.m_Phase = 0;
    second.m_Phase = 1;
    // Taken before the first dispatch, so the time measured for either phase includes its whole 30
    // ms sleep.
    const auto start = Clock::now();
    user.Dispatch(first);
    user.Dispatch(second);  // the other phase runs beside it
    ASSERT_TRUE(WaitUntil([&] { return owner.Count() == 2; }));
    // Declared after the process object and therefore released before that object is destroyed.
    std::lock_guard lock(owner.mutex);
    for (const RecordingOwner::Done& done : owner.done) {
        // Reported once per phase, after both of its callbacks returned, by one of its threads.
        EXPECT_EQ(done.finishedCallbacks, 2) << "phase " << done.phase;
        // Only the lower limit is checked, since a sleep may last longer than asked on a busy
        // machine.
        EXPECT_GE(done.when - start, std::chrono::milliseconds(30));
        EXPECT_EQ(done.thread.rfind("MX CbThread " + std::to_string(done.phase) + ".", 0), 0u) << done.thread;
    }
    // Either phase may finish first, so the test asks only that the two reports differ.
    EXPECT_NE(owner.done[0].phase, owner.done[1].phase);
}

struct Gate {
    std::atomic<bool> entered{false};
    std::atomic<bool> open{false};
    std::atomic<bool> returned{false};
};

void GatedCallback(ZqMxData*, void* opaque)
{
    auto* gate = static_cast<Gate*>(opaque);
    gate->entered = true;
    while (!gate->open)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // The last act of the callback, so a true value means that its work is over.
    gate->returned = true;
}

TEST(MxUserProcess, StopWaitsForTheCallbackInProgress)
{
    RecordingOwner owner;
    MxUserProcess user(owner);
    Gate gate;
    ASSERT_EQ(user.AddCallback(&GatedCallback, &gate), ZQAPI_OK);
    ASSERT_EQ(user.CreateAndStart(MxThreadSettings{}, 1), ZQAPI_OK);
    ZqMxData data;
    user.Dispatch(data);
    // The callback must be inside the gate before the stop; otherwise the stop might find it not
    // yet begun.
    ASSERT_TRUE(WaitUntil([&] { return gate.entered.load(); }));
    // StopThreads blocks until the callback returns, so the gate has to be opened from another
    // thread.
    std::thread opener([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        gate.open = true;
    });
    EXPECT_EQ(user.StopThreads(), ZQAPI_OK);
    // Checked before the join, when the gate has been passed only if StopThreads really waited.
    EXPECT_TRUE(gate.returned.load());
    opener.join();
    // The phase is reported even though the stop was requested while its callback ran.
    EXPECT_EQ(owner.Count(), 1u);
    // Stopped threads still exist until they are deleted: the state is 3 here, against 0 after a
    // deletion and 2 while running.
    EXPECT_EQ(user.State(), 3);
}

// Records the completions its callback threads report.
class CompletionLog : public MxUserProcess {
public:
    explicit CompletionLog(IMxCallbackOwner& owner) : MxUserProcess(owner) {}
    // Replaces the counting of callbacks per phase, so each completion is recorded as it comes and
    // the owner is not told.
    ZQAPI_RESULT CallbackDone(std::int32_t, std::int32_t phase) override
    {
        std::lock_guard lock(mutex);
        phases.push_back(phase);
        return ZQAPI_OK;
    }
    std::mutex mutex;
    std::vector<std::int32_t> phases;
};

// Lets a callback ask whether its own thread has been told to stop.
class ProbeThread : public MxUserProcess::MxCbThread {
public:
    using MxCbThread::MxCbThread;
    bool StopSeen() const { return StopRequested(); }
};

struct StopProbe {
    // Filled in after the thread is built, because the thread takes the probe's address in its
    // constructor. It must be set before Start.
    ProbeThread* thread = nullptr;
    std::atomic<int> calls{0};
    std::atomic<bool> entered{false};
};

// Runs until the thread is told to stop.
void UntilStopped(ZqMxData*, void* opaque)
{
    auto* probe = static_cast<StopProbe*>(opaque);
    ++probe->calls;
    probe->entered = true;
    // Holds the thread until Stop has been called, so a second dispatch cannot be taken up before
    // the stop. The helper's ten-second limit ends the wait if no stop comes.
    WaitUntil([&] { return probe->thread->StopSeen(); });
}

TEST(MxUserProcess, StopWithADispatchPendingStillCompletesItsPhaseWithoutTheCallback)
{
    RecordingOwner owner;
    CompletionLog log(owner);
    StopProbe probe;
    ProbeThread thread("MX CbThread 0.0", 0, log, &UntilStopped, &probe);
    probe.thread = &thread;
    ASSERT_TRUE(thread.HasEvent());
    ASSERT_EQ(thread.Start(MxThreadSettings{}), ZQAPI_OK);
    ZqMxData first, pending;
    first.m_Phase = 2;
    pending.m_Phase = 5;
    thread.Wake(&first);
    ASSERT_TRUE(WaitUntil([&] { return probe.entered.load(); }));
    // A second dispatch arrives while the first callback runs; the stop comes before the thread
    // takes it.
    thread.Wake(&pending);
    EXPECT_EQ(thread.Stop(), ZQAPI_OK);
    // The pending dispatch did not run the callback.
    EXPECT_EQ(probe.calls.load(), 1);
    std::lock_guard lock(log.mutex);
    // Phase 5 is completed all the same, after phase 2. Whoever counts completions gets one for
    // each dispatch and is not left waiting for a thread that has ended.
    EXPECT_EQ(log.phases, (std::vector<std::int32_t>{2, 5}));
}

}  // namespace MxUserProcessTestLocal
