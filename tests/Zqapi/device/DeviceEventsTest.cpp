// Event subscriptions: device events from a card's driver, arrival and removal of devices, link
// changes of a network-card port, and the rules that keep callbacks and unsubscription apart.

#include "Zqapi/public/device/ZqDevice.h"
#include "Zqapi/public/device/ZqDeviceScan.h"
#include "Zqapi/public/device/ZqEventSubscriptions.h"
#include "tests/Zqapi/NetNamespaceSupport.h"
#include "tests/Zqapi/device/DeviceTestCatalogue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace DeviceEventsTestLocal {
namespace {

using namespace Zqapi;
using namespace DeviceTestCatalogue;
using Platform::Devices::SimDevices;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

struct Heard {
    std::uint32_t m_Id;
    std::uint64_t m_Words[3];
    Clock::time_point m_At;
};

// What the callbacks of one subscriber heard.
class Ear {
public:
    static void Callback(std::uint32_t id, const ZqEventArgs* args)
    {
        auto* self = static_cast<Ear*>(args->m_Context);
        std::lock_guard<std::mutex> lock(self->m_mutex);
        self->m_heard.push_back({id, {args->m_Value1, args->m_Value2, args->m_Value3}, Clock::now()});
        self->m_cv.notify_all();
    }
    // Waits until an event with the id has been heard; false after the time-out.
    bool WaitFor(std::uint32_t id, std::chrono::milliseconds timeout, Heard* out = nullptr)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        const bool got = m_cv.wait_for(lock, timeout, [&] {
            for (const auto& h : m_heard)
                if (h.m_Id == id) return true;
            return false;
        });
        if (got && out != nullptr)
            for (const auto& h : m_heard)
                if (h.m_Id == id) {
                    *out = h;
                    break;
                }
        return got;
    }
    // The first event with the id about the serial number heard after `after`.
    bool WaitForAfter(std::uint32_t id, std::uint64_t serial, Clock::time_point after, std::chrono::milliseconds timeout,
                      Heard* out)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        return m_cv.wait_for(lock, timeout, [&] {
            for (const auto& h : m_heard)
                if (h.m_Id == id && h.m_Words[1] == serial && h.m_At > after) {
                    *out = h;
                    return true;
                }
            return false;
        });
    }
    std::size_t Count()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_heard.size();
    }
    std::vector<Heard> All()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_heard;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Heard> m_heard;
};

class DeviceEvents : public ::testing::Test {
protected:
    void SetUp() override
    {
        SimDevices::Instance().Install(Small());
        ASSERT_EQ(m_Card.AttachToSerial(kCardSerial), ZQAPI_OK);
    }
    void TearDown() override
    {
        m_Card.Detach();
        SimDevices::Instance().Clear();
        EXPECT_EQ(GetEventSubscriptions().WatcherCount(), 0);
    }
    ZqDevice m_Card;
};

TEST_F(DeviceEvents, MasksAndTheWordsOfADeviceEvent)
{
    Ear all, power, removal;
    ZqEventSubscription *hAll = nullptr, *hPower = nullptr, *hRemoval = nullptr, *none = nullptr;
    EXPECT_EQ(m_Card.SubscribeEvents(Ear::Callback, &all, 0, &none), ZQAPI_E_INVALID_TYPE);
    EXPECT_EQ(m_Card.SubscribeEvents(Ear::Callback, &all, 2, &none), ZQAPI_E_INVALID_TYPE);
    EXPECT_EQ(m_Card.SubscribeEvents(Ear::Callback, &all, 0x8000001C | 1, &none), ZQAPI_E_INVALID_TYPE);
    EXPECT_EQ(m_Card.SubscribeEvents(Ear::Callback, &all, 4, nullptr), ZQAPI_E_INVALID_ARG);
    EXPECT_EQ(none, nullptr);
    ASSERT_EQ(m_Card.SubscribeEvents(Ear::Callback, &all, -1, &hAll), ZQAPI_OK);
    ASSERT_EQ(m_Card.SubscribeEvents(Ear::Callback, &power, 8, &hPower), ZQAPI_OK);
    ASSERT_EQ(m_Card.SubscribeEvents(Ear::Callback, &removal, 4, &hRemoval), ZQAPI_OK);
    EXPECT_EQ(GetEventSubscriptions().WatcherCount(), 1);  // one watcher for the device

    ASSERT_TRUE(SimDevices::Instance().RaiseEvent(kCardSerial, 8, 3, 9));
    Heard h{};
    ASSERT_TRUE(all.WaitFor(8, 10s, &h));
    EXPECT_EQ(h.m_Words[0], 0u);  // category: PCI card
    EXPECT_EQ(h.m_Words[1], static_cast<std::uint64_t>(kCardSerial));
    EXPECT_EQ(h.m_Words[2], (std::uint64_t{9} << 32) | 3);
    EXPECT_TRUE(power.WaitFor(8, 10s));
    ASSERT_TRUE(SimDevices::Instance().RaiseEvent(kCardSerial, 0x80000000u, 0, 0));
    EXPECT_TRUE(all.WaitFor(0x80000000u, 10s));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(removal.Count(), 0u);  // mask 4 hears neither 8 nor bit 31

    // Cancelling one keeps the others; the last one ends the watcher.
    EXPECT_EQ(m_Card.UnsubscribeEvents(hAll), ZQAPI_OK);
    ASSERT_TRUE(SimDevices::Instance().RaiseEvent(kCardSerial, 8, 0, 0));
    EXPECT_TRUE(power.WaitFor(8, 10s));
    EXPECT_EQ(m_Card.UnsubscribeEvents(hPower), ZQAPI_OK);
    EXPECT_EQ(GetEventSubscriptions().WatcherCount(), 1);
    const auto before = Clock::now();
    EXPECT_EQ(m_Card.UnsubscribeEvents(hRemoval), ZQAPI_OK);  // the watcher waits in the driver
    EXPECT_LT(Clock::now() - before, 10s) << "the last unsubscribe did not wake the watcher";
    EXPECT_EQ(GetEventSubscriptions().WatcherCount(), 0);

    EXPECT_EQ(m_Card.UnsubscribeEvents(nullptr), ZQAPI_E_INVALID_ARG);
    EXPECT_EQ(GetEventSubscriptions().Unsubscribe(nullptr), ZQAPI_E_INVALID_ARG);
    EXPECT_EQ(GetEventSubscriptions().Subscribe(ZQAPI_EVENT_KIND_DEVICE, nullptr, Ear::Callback, 4, nullptr, &none),
              ZQAPI_E_INVALID_ARG);

    // A subscription without a callback is kept (and starts the watcher) but is never called.
    ZqEventSubscription* silent = nullptr;
    ASSERT_EQ(m_Card.SubscribeEvents(nullptr, nullptr, 8, &silent), ZQAPI_OK);
    ASSERT_NE(silent, nullptr);
    EXPECT_EQ(GetEventSubscriptions().WatcherCount(), 1);
    ASSERT_TRUE(SimDevices::Instance().RaiseEvent(kCardSerial, 8, 0, 0));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(m_Card.UnsubscribeEvents(silent), ZQAPI_OK);
    EXPECT_EQ(GetEventSubscriptions().WatcherCount(), 0);
}

TEST_F(DeviceEvents, NoCallbackAfterDetach)
{
    Ear ear;
    ZqEventSubscription* handle = nullptr;
    ASSERT_EQ(m_Card.SubscribeEvents(Ear::Callback, &ear, -1, &handle), ZQAPI_OK);
    ASSERT_TRUE(SimDevices::Instance().RaiseEvent(kCardSerial, 16, 0, 0));
    ASSERT_TRUE(ear.WaitFor(16, 10s));
    ASSERT_EQ(m_Card.Detach(), ZQAPI_OK);
    EXPECT_EQ(GetEventSubscriptions().WatcherCount(), 0);
    const std::size_t heard = ear.Count();
    SimDevices::Instance().RaiseEvent(kCardSerial, 8, 0, 0);
    SimDevices::Instance().RaiseEvent(kCardSerial, 16, 0, 0);
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(ear.Count(), heard);
}

TEST(DeviceEventsSchedule, RemovalAndArrivalReachBothKindsOfSubscriber)
{
    auto catalogue = Small();
    catalogue.m_Devices[0].m_Events = {{2000, Platform::Devices::SimEventKind::Removal, 0, 0, 0},
                                       {2500, Platform::Devices::SimEventKind::Arrival, 0, 0, 0}};
    Ear global, device;
    ZqEventSubscription* hGlobal = nullptr;
    ZqEventSubscription* none = nullptr;
    EXPECT_EQ(SubscribeGlobalEvents(Ear::Callback, &global, 4, &none), ZQAPI_E_INVALID_TYPE);
    EXPECT_EQ(SubscribeGlobalEvents(Ear::Callback, &global, -1, nullptr), ZQAPI_E_INVALID_ARG);
    ASSERT_EQ(SubscribeGlobalEvents(Ear::Callback, &global, -1, &hGlobal), ZQAPI_OK);

    const auto installed = Clock::now();
    SimDevices::Instance().Install(catalogue);
    ZqDevice device0;
    ASSERT_EQ(device0.AttachToSerial(kCardSerial), ZQAPI_OK);
    ZqEventSubscription* hDevice = nullptr;
    ASSERT_EQ(device0.SubscribeEvents(Ear::Callback, &device, 4, &hDevice), ZQAPI_OK);

    Heard removed{}, gone{}, back{};
    ASSERT_TRUE(device.WaitFor(4, 10s, &removed));
    const auto card = static_cast<std::uint64_t>(kCardSerial);
    ASSERT_TRUE(global.WaitForAfter(ZQAPI_EVENT_DEVICE_REMOVAL, card, installed, 10s, &gone));
    // The installation's own arrivals came first; the scheduled one follows the removal.
    ASSERT_TRUE(global.WaitForAfter(ZQAPI_EVENT_DEVICE_ARRIVAL, card, gone.m_At, 10s, &back));
    // Each at its time in the catalogue, counted from the installation: not before it, and the
    // arrival well before 4.5 s, where it would come if its time counted from the removal.
    EXPECT_GE(removed.m_At, installed + 2000ms);
    EXPECT_GE(gone.m_At, installed + 2000ms);
    EXPECT_GE(back.m_At, installed + 2500ms);
    EXPECT_LT(back.m_At, installed + 4000ms);
    EXPECT_EQ(removed.m_Words[1], static_cast<std::uint64_t>(kCardSerial));

    EXPECT_EQ(device0.Detach(), ZQAPI_OK);
    EXPECT_EQ(UnsubscribeGlobalEvents(hGlobal), ZQAPI_OK);
    // The device came back: it attaches again.
    EXPECT_EQ(device0.AttachToSerial(kCardSerial), ZQAPI_OK);
    device0.Detach();
    SimDevices::Instance().Clear();
}

// A callback may subscribe and unsubscribe, on its own watcher too, without a deadlock.
struct Reentrant {
    ZqDevice* m_Device = nullptr;
    ZqEventSubscription* m_Self = nullptr;
    ZqEventSubscription* m_Added = nullptr;
    std::atomic<int> m_Calls{0};
    std::atomic<ZQAPI_RESULT> m_Unsubscribed{ZQAPI_E_INTERNAL};
    std::atomic<ZQAPI_RESULT> m_Subscribed{ZQAPI_E_INTERNAL};

    static void Callback(std::uint32_t, const ZqEventArgs* args)
    {
        auto* self = static_cast<Reentrant*>(args->m_Context);
        if (self->m_Calls++ > 0) return;
        ZqEventSubscription* added = nullptr;
        self->m_Subscribed = self->m_Device->SubscribeEvents(Callback, self, 8, &added);
        self->m_Added = added;
        // Its own handle, the last but one of the watcher.
        self->m_Unsubscribed = self->m_Device->UnsubscribeEvents(self->m_Self);
    }
};

TEST_F(DeviceEvents, ACallbackSubscribesAndUnsubscribesOnItsOwnWatcher)
{
    Reentrant r;
    r.m_Device = &m_Card;
    ASSERT_EQ(m_Card.SubscribeEvents(Reentrant::Callback, &r, 8, &r.m_Self), ZQAPI_OK);
    SimDevices::Instance().RaiseEvent(kCardSerial, 8, 0, 0);
    const auto deadline = Clock::now() + 10s;
    while (r.m_Unsubscribed == ZQAPI_E_INTERNAL && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(r.m_Subscribed.load(), ZQAPI_OK);
    EXPECT_EQ(r.m_Unsubscribed.load(), ZQAPI_OK);
    // The new subscription hears the next event.
    SimDevices::Instance().RaiseEvent(kCardSerial, 8, 0, 0);
    const auto deadline2 = Clock::now() + 10s;
    while (r.m_Calls < 2 && Clock::now() < deadline2) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(r.m_Calls.load(), 2);
    // Unsubscribing the last handle from inside its callback ends the watcher later.
    EXPECT_EQ(m_Card.UnsubscribeEvents(r.m_Added), ZQAPI_OK);
}

// A callback that holds its delivery until the test lets it go.
struct Gate {
    std::mutex m_Mutex;
    std::condition_variable m_Cv;
    bool m_Entered = false;
    bool m_Open = false;

    static void Callback(std::uint32_t, const ZqEventArgs* args)
    {
        auto* self = static_cast<Gate*>(args->m_Context);
        std::unique_lock<std::mutex> lock(self->m_Mutex);
        self->m_Entered = true;
        self->m_Cv.notify_all();
        self->m_Cv.wait(lock, [self] { return self->m_Open; });
    }
    bool WaitEntered()
    {
        std::unique_lock<std::mutex> lock(m_Mutex);
        return m_Cv.wait_for(lock, 10s, [this] { return m_Entered; });
    }
    void Open()
    {
        std::lock_guard<std::mutex> lock(m_Mutex);
        m_Open = true;
        m_Cv.notify_all();
    }
};

// The last two handles of one watcher cancelled on two threads at once: the one that comes second
// ends the watcher, while the first may still be freeing its handle on it. Every other round a
// delivery is in flight, so that both cancellations wait for it and then race. Round after round,
// so that either order comes up; under ThreadSanitizer a watcher destroyed under the other
// thread's feet shows.
TEST_F(DeviceEvents, TheLastTwoHandlesCancelledOnTwoThreadsAtOnce)
{
    Device* const device = m_Card.GetDevice();
    ASSERT_NE(device, nullptr);
    auto& registry = GetEventSubscriptions();
    Ear ear;
    for (int round = 0; round < 150; ++round) {
        const bool inFlight = round % 2 == 1;
        Gate gate;
        ZqEventSubscription* handles[2] = {nullptr, nullptr};
        ASSERT_EQ(inFlight ? registry.Subscribe(ZQAPI_EVENT_KIND_DEVICE, device, Gate::Callback, 4, &gate, &handles[0])
                           : registry.Subscribe(ZQAPI_EVENT_KIND_DEVICE, device, Ear::Callback, 4, &ear, &handles[0]),
                  ZQAPI_OK);
        ASSERT_EQ(registry.Subscribe(ZQAPI_EVENT_KIND_DEVICE, device, Ear::Callback, 4, &ear, &handles[1]), ZQAPI_OK);
        ASSERT_EQ(registry.WatcherCount(), 1);
        if (inFlight) {
            ASSERT_TRUE(SimDevices::Instance().RaiseEvent(kCardSerial, 4, 0, 0));
            ASSERT_TRUE(gate.WaitEntered()) << "round " << round;
        }
        std::atomic<int> waiting{2};
        ZQAPI_RESULT results[2] = {ZQAPI_E_INTERNAL, ZQAPI_E_INTERNAL};
        auto cancel = [&](int i) {
            waiting.fetch_sub(1);
            while (waiting.load() > 0) std::this_thread::yield();
            results[i] = registry.Unsubscribe(handles[i]);
        };
        std::thread first(cancel, 0), second(cancel, 1);
        if (inFlight) {
            // Both wait for the delivery to end before their handles go.
            std::this_thread::sleep_for(5ms);
            gate.Open();
        }
        first.join();
        second.join();
        EXPECT_EQ(results[0], ZQAPI_OK) << "round " << round;
        EXPECT_EQ(results[1], ZQAPI_OK) << "round " << round;
        ASSERT_EQ(registry.WatcherCount(), 0) << "round " << round;
    }
    // A new subscriber still gets a working watcher of its own.
    ZqEventSubscription* handle = nullptr;
    ASSERT_EQ(registry.Subscribe(ZQAPI_EVENT_KIND_DEVICE, device, Ear::Callback, 8, &ear, &handle), ZQAPI_OK);
    ASSERT_TRUE(SimDevices::Instance().RaiseEvent(kCardSerial, 8, 1, 2));
    EXPECT_TRUE(ear.WaitFor(8, 10s));
    EXPECT_EQ(registry.Unsubscribe(handle), ZQAPI_OK);
}

// One thread keeps subscribing and cancelling on a device while another subscribes, waits for an
// event and cancels: a watcher that ends while the next one for the same device starts must
// leave the newcomer's driver requests alone, so every event raised for a subscriber reaches it.
TEST_F(DeviceEvents, AWatcherEndingBesideTheNextOneForItsDeviceLeavesItWorking)
{
    Device* const device = m_Card.GetDevice();
    ASSERT_NE(device, nullptr);
    auto& registry = GetEventSubscriptions();
    std::atomic<bool> done{false};
    std::atomic<int> churnFailures{0};
    std::thread churn([&] {
        Ear quiet;
        while (!done.load()) {
            ZqEventSubscription* h = nullptr;
            if (registry.Subscribe(ZQAPI_EVENT_KIND_DEVICE, device, Ear::Callback, 16, &quiet, &h) != ZQAPI_OK ||
                registry.Unsubscribe(h) != ZQAPI_OK)
                ++churnFailures;
        }
    });
    int missed = 0;
    for (int round = 0; round < 150; ++round) {
        Ear ear;
        ZqEventSubscription* h = nullptr;
        ASSERT_EQ(registry.Subscribe(ZQAPI_EVENT_KIND_DEVICE, device, Ear::Callback, 8, &ear, &h), ZQAPI_OK);
        // Raised again every 50 ms: a watcher that is ending may take one event with it, but a
        // working one hears the next.
        bool heard = false;
        for (int tries = 0; tries < 20 && !heard; ++tries) {
            ASSERT_TRUE(SimDevices::Instance().RaiseEvent(kCardSerial, 8, static_cast<std::uint32_t>(round), 0));
            heard = ear.WaitFor(8, 50ms);
        }
        if (!heard) ++missed;
        ASSERT_EQ(registry.Unsubscribe(h), ZQAPI_OK);
    }
    done.store(true);
    churn.join();
    EXPECT_EQ(missed, 0);
    EXPECT_EQ(churnFailures.load(), 0);
}

struct LastOne {
    ZqEventSubscription* m_Handle = nullptr;
    std::atomic<ZQAPI_RESULT> m_Result{ZQAPI_E_INTERNAL};
    static void Callback(std::uint32_t, const ZqEventArgs* args)
    {
        auto* self = static_cast<LastOne*>(args->m_Context);
        if (self->m_Result == ZQAPI_E_INTERNAL) self->m_Result = UnsubscribeGlobalEvents(self->m_Handle);
    }
};

TEST(DeviceEventsGlobal, TheLastGlobalHandleLeavesFromItsOwnCallback)
{
    LastOne last;
    ASSERT_EQ(SubscribeGlobalEvents(LastOne::Callback, &last, 1, &last.m_Handle), ZQAPI_OK);
    SimDevices::Instance().Install(Small());
    const auto deadline = Clock::now() + 10s;
    while (last.m_Result == ZQAPI_E_INTERNAL && Clock::now() < deadline) std::this_thread::sleep_for(5ms);
    EXPECT_EQ(last.m_Result.load(), ZQAPI_OK);
    // The watcher starts again for the next subscriber.
    Ear ear;
    ZqEventSubscription* handle = nullptr;
    ASSERT_EQ(SubscribeGlobalEvents(Ear::Callback, &ear, 2, &handle), ZQAPI_OK);
    SimDevices::Instance().Remove(kUsbSerial);
    EXPECT_TRUE(ear.WaitFor(ZQAPI_EVENT_DEVICE_REMOVAL, 10s));
    EXPECT_EQ(UnsubscribeGlobalEvents(handle), ZQAPI_OK);
    SimDevices::Instance().Clear();
}

// A NIC port's link going down and up, seen by its network watcher.
TEST(DeviceEventsNetwork, ANicPortsLinkChangesReachItsWatcher)
{
    std::string failure;
    const std::string skip = ZqapiNetTest::InNamespace(
        [&] {
            // Three addresses in two subnets: two NIC ports.
            if (!ZqapiNetTest::Shell("ip addr add 10.77.3.1/24 dev qvev0") ||
                !ZqapiNetTest::Shell("ip addr add 10.77.3.9/24 dev qvev0") ||
                !ZqapiNetTest::Shell("ip addr add 10.78.0.1/16 dev qvev0")) {
                failure = "cannot give the veth its addresses";
                return;
            }
            std::vector<ZqDeviceDesc> descs(8);
            std::int32_t count = 0;
            DeviceScanEx(8, &count, descs.data(), false, true, false, 0);
            std::string listed;
            for (int i = 0; i < count && i < 8; ++i) {
                const auto& d = descs[static_cast<std::size_t>(i)];
                listed += d.m_SubType == 2 ? std::string("any")
                                           : std::to_string(d.m_IpAddr[0]) + "." + std::to_string(d.m_IpAddr[1]) + "." +
                                                 std::to_string(d.m_IpAddr[2]) + "." + std::to_string(d.m_IpAddr[3]);
                listed += " ";
            }
            if (listed != "10.77.3.1 10.78.0.1 any ") {
                failure = "NIC ports: " + listed;
                return;
            }
            std::int64_t serial = -1;
            for (int i = 0; i < count && i < 8; ++i)
                if (descs[static_cast<std::size_t>(i)].m_IpAddr[0] == 10 && descs[static_cast<std::size_t>(i)].m_IpAddr[2] == 3)
                    serial = descs[static_cast<std::size_t>(i)].m_Serial;
            if (serial < 0) {
                failure = "the veth's subnet is not among the NIC ports";
                return;
            }
            ZqDeviceInt nic;
            if (nic.AttachToSerial(serial) != ZQAPI_OK) {
                failure = "cannot attach the NIC port";
                return;
            }
            Ear ear;
            ZqEventSubscription* handle = nullptr;
            const ZQAPI_RESULT r = GetEventSubscriptions().Subscribe(ZQAPI_EVENT_KIND_NETWORK, nic.GetDevice(),
                                                                     Ear::Callback, ZQAPI_EVENT_LINK_CHANGE, &ear, &handle);
            if (r != ZQAPI_OK) {
                failure = std::string("subscribe: ") + ZqResultToString(r);
                return;
            }
            ZqapiNetTest::Shell("ip link set qvev0 down");
            Heard down{};
            const bool sawDown = ear.WaitFor(ZQAPI_EVENT_LINK_CHANGE, 5s, &down);
            ZqapiNetTest::Shell("ip link set qvev0 up");
            bool sawUp = false;
            const auto deadline = Clock::now() + 5s;
            while (!sawUp && Clock::now() < deadline) {
                for (const auto& h : ear.All())
                    if (h.m_Id == ZQAPI_EVENT_LINK_CHANGE && (h.m_Words[2] >> 32) == 1) sawUp = true;
                std::this_thread::sleep_for(10ms);
            }
            GetEventSubscriptions().Unsubscribe(handle);
            nic.Detach();
            if (!sawDown) failure = "no link-down event";
            else if ((down.m_Words[2] >> 32) != 0 || (down.m_Words[2] & 0xFFFFFFFFu) != 0)
                failure = "the link-down event's word is " + std::to_string(down.m_Words[2]);
            else if (!sawUp) failure = "no link-up event";
        },
        "qvev0", "qvev1");
    if (!skip.empty()) GTEST_SKIP() << skip;
    EXPECT_EQ(failure, "");
    EXPECT_EQ(GetEventSubscriptions().WatcherCount(), 0);
}

}  // namespace
}  // namespace DeviceEventsTestLocal
