#include "Quillonview/foundation/ZqNotifyIpChange.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sched.h>
#include <unistd.h>

namespace ZqNotifyIpChangeTestLocal {

namespace {

using namespace std::chrono_literals;

constexpr std::uint32_t kIpChangeMessage = 0x8000 + 0x2A;  // the main frame's own number
constexpr std::uint32_t kIpChangeParam = 3;

struct Posted {
    std::uint32_t message;
    std::uint64_t wParam;
    std::int64_t lParam;
};

class RecordingTarget : public IMessageTarget {
public:
    bool PostMessage(std::uint32_t message, std::uint64_t wParam, std::int64_t lParam) override
    {
        std::lock_guard lock(m_mutex);
        m_posted.push_back({message, wParam, lParam});
        m_arrived.notify_all();
        return true;
    }
    // Waits until `count` messages have arrived or the time is up; returns how many there are.
    std::size_t WaitFor(std::size_t count, std::chrono::milliseconds limit)
    {
        std::unique_lock lock(m_mutex);
        m_arrived.wait_for(lock, limit, [&] { return m_posted.size() >= count; });
        return m_posted.size();
    }
    std::vector<Posted> Messages()
    {
        std::lock_guard lock(m_mutex);
        return m_posted;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_arrived;
    std::vector<Posted> m_posted;
};

TEST(ZqNotifyIpChange, StopsPromptlyAndOnlyOnce)
{
    RecordingTarget target;
    ZqNotifyIpChange notifier(target, kIpChangeMessage, kIpChangeParam);
    notifier.Stop();  // never started: nothing to do
    ASSERT_TRUE(notifier.Start());
    EXPECT_TRUE(notifier.IsRunning());
    EXPECT_FALSE(notifier.Start()) << "a second waiting thread is not started";
    std::this_thread::sleep_for(50ms);
    const auto before = std::chrono::steady_clock::now();
    notifier.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 10s) << "Stop did not wake the waiting thread";
    EXPECT_FALSE(notifier.IsRunning());
    notifier.Stop();
    // It can be started again after a stop, and its destructor stops it.
    EXPECT_TRUE(notifier.Start());
}

// What the helper thread saw in its own network namespace.
struct NamespaceRun {
    std::string skip;           // non-empty: why the scenario could not run here
    std::string failure;        // non-empty: a command failed after the set-up
    std::string device;         // the interface whose addresses changed
    std::size_t afterFirst = 0; // messages after one address was added
    std::size_t afterBurst = 0; // ... and a second one before the first message was handled
    std::size_t afterHandled = 0; // ... and one removed after the message was handled
    std::vector<Posted> messages;
};

bool Run(const char* command)
{
    return std::system((std::string(command) + " >/dev/null 2>&1").c_str()) == 0;
}

// Runs on a thread of its own: the namespace switch affects that thread, the notifier's thread
// that it starts and the commands it runs, and nothing else of the test program.
void RunInPrivateNamespace(NamespaceRun& run)
{
    if (geteuid() != 0) {
        run.skip = "needs root to make a network namespace and a dummy interface";
        return;
    }
    if (unshare(CLONE_NEWNET) != 0) {
        run.skip = "the kernel refused a new network namespace";
        return;
    }
    // A dummy interface where the kernel has them, else the namespace's own loopback: either
    // way an interface nobody else uses.
    std::string device = "qvdummy0";
    if (!Run("ip link add qvdummy0 type dummy"))
        device = "lo";
    run.device = device;
    auto address = [&](const char* verb, const char* text) {
        return Run(("ip addr " + std::string(verb) + " " + text + " dev " + device).c_str());
    };
    RecordingTarget target;
    ZqNotifyIpChange notifier(target, kIpChangeMessage, kIpChangeParam);
    if (!notifier.Start()) {
        run.skip = "no address-change notification in this namespace";
        return;
    }
    // Quiet time: creating the interface must not count as an address change.
    std::this_thread::sleep_for(300ms);

    if (!address("add", "10.97.1.1/24")) {
        run.failure = "adding the first address failed";
        return;
    }
    target.WaitFor(1, 3s);
    std::this_thread::sleep_for(300ms);  // a late duplicate would show up here
    run.afterFirst = target.Messages().size();

    // The message has not been handled yet: more changes fold into it.
    if (!address("add", "10.97.2.1/24")) {
        run.failure = "adding the second address failed";
        return;
    }
    std::this_thread::sleep_for(500ms);
    run.afterBurst = target.Messages().size();

    // The receiver handled it; the next change posts again.
    notifier.ClearPending();
    if (!address("del", "10.97.1.1/24")) {
        run.failure = "removing the first address failed";
        return;
    }
    target.WaitFor(run.afterBurst + 1, 3s);
    std::this_thread::sleep_for(300ms);
    run.afterHandled = target.Messages().size();
    run.messages = target.Messages();
    notifier.Stop();
}

TEST(ZqNotifyIpChange, OneMessagePerAddressChangeBurst)
{
    NamespaceRun run;
    std::thread(RunInPrivateNamespace, std::ref(run)).join();
    if (!run.skip.empty())
        GTEST_SKIP() << run.skip;
    ASSERT_TRUE(run.failure.empty()) << run.failure;
    SCOPED_TRACE("addresses changed on " + run.device);

    EXPECT_EQ(run.afterFirst, 1u) << "one added address, one message";
    EXPECT_EQ(run.afterBurst, 1u) << "a change before the message was handled posts nothing more";
    EXPECT_EQ(run.afterHandled, 2u) << "after the handler cleared the flag, a change posts again";
    for (const Posted& p : run.messages) {
        EXPECT_EQ(p.message, kIpChangeMessage);
        EXPECT_EQ(p.wParam, kIpChangeParam);
        EXPECT_EQ(p.lParam, 0);
    }
}

}  // namespace

}  // namespace ZqNotifyIpChangeTestLocal
