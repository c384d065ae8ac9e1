// The global watcher's second source: the events of the network-device service, read on a
// thread of their own while the watcher has subscribers, and nothing at all without a service.

#include "Zqapi/public/device/ZqEventSubscriptions.h"
#include "platform/devices/SimDeviceService.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace DeviceServiceEventsTestLocal {
namespace {

using namespace Zqapi;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct Heard {
    std::uint32_t m_Id;
    ZqEventArgs m_Args;
};

class Listener {
public:
    static void Call(std::uint32_t id, const ZqEventArgs* args)
    {
        auto* self = static_cast<Listener*>(args->m_Context);
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_heard.push_back({id, *args});
        self->m_cv.notify_all();
    }
    bool WaitForAny(std::chrono::milliseconds timeout, Heard& out)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        if (!m_cv.wait_for(lock, timeout, [this] { return !m_heard.empty(); })) return false;
        out = m_heard.front();
        return true;
    }
    std::size_t Count()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_heard.size();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Heard> m_heard;
};

// A pipe folder of the test's own.
class DeviceServiceEvents : public ::testing::Test {
protected:
    void SetUp() override
    {
        char base[] = "/tmp/zqapi-svcev-XXXXXX";
        ASSERT_NE(mkdtemp(base), nullptr);
        m_Base = base;
        setenv("ZQAPI_PIPE_DIR", (m_Base + "/rt").c_str(), 1);
    }
    void TearDown() override
    {
        m_Service.reset();
        unsetenv("ZQAPI_PIPE_DIR");
        std::system(("rm -rf '" + m_Base + "'").c_str());
    }
    // The registrations of the event pipe the service received, by mask.
    std::vector<int> Registrations() const
    {
        std::vector<int> masks;
        for (const auto& line : m_Service->Log()) {
            const auto body = line.substr(line.rfind(' ') + 1);
            if (body.rfind("03000000", 0) != 0 || body.size() < 2 * 136) continue;
            masks.push_back(std::stoi(body.substr(2 * 132, 2), nullptr, 16));
        }
        return masks;
    }

    std::string m_Base;
    std::unique_ptr<Platform::Devices::SimDeviceService> m_Service;
};

TEST_F(DeviceServiceEvents, ServiceEventsReachTheGlobalSubscribers)
{
    Platform::Devices::SimServiceState state;
    state.m_Events = {{1, 24}, {0, 24}};  // the first is of a type the client skips
    state.m_EventDelayMs = 100;
    m_Service = std::make_unique<Platform::Devices::SimDeviceService>("ZqeRecvPipe", state);
    ASSERT_TRUE(m_Service->Start());

    Listener removals, arrivals;
    ZqEventSubscription* first = nullptr;
    ZqEventSubscription* second = nullptr;
    ASSERT_EQ(SubscribeGlobalEvents(&Listener::Call, &removals, 2, &first), ZQAPI_OK);
    ASSERT_EQ(SubscribeGlobalEvents(&Listener::Call, &arrivals, 1, &second), ZQAPI_OK);
    // The service sends value 7: it shares a bit with both masks.
    for (Listener* l : {&removals, &arrivals}) {
        Heard heard{};
        ASSERT_TRUE(l->WaitForAny(3s, heard));
        EXPECT_EQ(heard.m_Id, 7u);
        EXPECT_EQ(heard.m_Args.m_Value1, 3u);
        EXPECT_EQ(heard.m_Args.m_Value2, 4242u);
        EXPECT_EQ(heard.m_Args.m_Value3, 0u);
        EXPECT_EQ(heard.m_Args.m_Context, l);
    }
    EXPECT_EQ(removals.Count(), 1u);

    EXPECT_EQ(UnsubscribeGlobalEvents(first), ZQAPI_OK);
    // The last cancellation stops the service thread promptly and gives the event pipe back.
    const auto t0 = Clock::now();
    EXPECT_EQ(UnsubscribeGlobalEvents(second), ZQAPI_OK);
    EXPECT_LT(Clock::now() - t0, 10s) << "the service thread was not woken";
    EXPECT_EQ(Registrations(), (std::vector<int>{3, 0}));
}

TEST_F(DeviceServiceEvents, WithoutAServiceTheWatcherRunsOnItsOwn)
{
    Listener ear;
    // No wait for a service that is not there: the registration's wait is a second, so the
    // quickest of a few starts stays well under it even on a loaded machine.
    auto quickest = Clock::duration::max();
    for (int i = 0; i < 3; ++i) {
        ZqEventSubscription* handle = nullptr;
        const auto t0 = Clock::now();
        ASSERT_EQ(SubscribeGlobalEvents(&Listener::Call, &ear, 3, &handle), ZQAPI_OK);
        quickest = std::min(quickest, Clock::now() - t0);
        EXPECT_EQ(UnsubscribeGlobalEvents(handle), ZQAPI_OK);
    }
    EXPECT_LT(quickest, 800ms);
    EXPECT_EQ(ear.Count(), 0u);
}

// A service that accepts the registration but never connects back: the start gives up on the
// events and the watcher still serves its subscribers.
TEST_F(DeviceServiceEvents, AServiceThatNeverConnectsBackIsLeftAlone)
{
    Platform::Devices::SimServiceState state;
    state.m_ConnectBack = false;
    m_Service = std::make_unique<Platform::Devices::SimDeviceService>("ZqeRecvPipe", state);
    ASSERT_TRUE(m_Service->Start());
    Listener ear;
    ZqEventSubscription* handle = nullptr;
    ASSERT_EQ(SubscribeGlobalEvents(&Listener::Call, &ear, 3, &handle), ZQAPI_OK);
    EXPECT_EQ(UnsubscribeGlobalEvents(handle), ZQAPI_OK);
    EXPECT_EQ(ear.Count(), 0u);
}

}  // namespace
}  // namespace DeviceServiceEventsTestLocal
