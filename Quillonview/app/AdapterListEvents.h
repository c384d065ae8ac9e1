#pragma once
// The main frame's list of receiver-hardware adapters and what keeps it current. Four producers
// post the adapters message (WM_APP_ADAPTERS_FOUND) to the frame, which hands each to OnMessage on
// the GUI thread:
//   0  a background scan or network refresh finished: its result replaces the list when it differs;
//   1  the device library reported a device arrival or removal: a new scan starts; while a scan or
//      refresh is pending, another scan follows once its result has been taken (the pending one
//      may have looked at the devices before the change);
//   2  the adapter drop-down is opening (WM_APP_ADAPTERS_CHANGED means the same): unless a scan is
//      pending, copies of the descriptions get their network texts again on a worker;
//   3  the host's IP addresses changed: the link states of the network ports are recomputed in place.
// Scans and refreshes run on a worker and see only their own descriptions; the list itself is
// touched on the GUI thread only. Once closing, nothing is posted or handled.

#include "Quillonview/app/AdapterScanTask.h"
#include "Quillonview/foundation/IMessageTarget.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

class ZqNotifyIpChange;
namespace Zqapi {
struct ZqEventSubscription;
struct ZqEventArgs;
}  // namespace Zqapi

class AdapterListEvents {
public:
    using List = AdapterScanTask::List;
    static constexpr uint64_t kScanDone = 0;
    static constexpr uint64_t kDevicesChanged = 1;
    static constexpr uint64_t kRefreshNetwork = 2;
    static constexpr uint64_t kAddressesChanged = 3;

    struct Hooks {
        // A new list of the hardware (worker thread).
        std::function<List()> scan;
        // New network texts of descriptions the worker owns (worker thread).
        std::function<void(List&)> refreshNetworkInfo;
        // New link states of the current descriptions, in place (GUI thread).
        std::function<void(List&)> refreshConnectionState;
        // The list was replaced by a result that differed (GUI thread).
        std::function<void()> listReplaced;
        // The link states were recomputed (GUI thread).
        std::function<void()> statesRefreshed;
    };

    // Posts go to `target` as `message` with the parameter as wParam and 0 as lParam.
    AdapterListEvents(IMessageTarget& target, uint32_t message, Hooks hooks);
    // Ends the subscription and the address watch, then waits for a running scan.
    ~AdapterListEvents();
    AdapterListEvents(const AdapterListEvents&) = delete;
    AdapterListEvents& operator=(const AdapterListEvents&) = delete;

    // Starts a background scan unless one is pending; false when one was.
    bool StartScan();
    // Waits for the pending scan and takes its result as the list (at start-up); true when the
    // list changed.
    bool TakeScan();
    void OnMessage(uint64_t wParam);

    // Device arrivals and removals of the device library post kDevicesChanged; false (and no
    // subscription) when the library refuses.
    bool SubscribeDeviceEvents();
    // Address changes of the host post kAddressesChanged, one message per burst; false when the
    // notification cannot be set up. Its socket belongs to the calling thread's network namespace.
    bool StartAddressWatch();
    // From now on nothing is posted or handled; the subscription ends (no callback runs after).
    void SetClosing();

    bool Subscribed() const { return m_subscription != nullptr; }
    bool ScanPending() const { return m_task.Pending(); }
    const List& Hardware() const { return m_list; }

private:
    static void OnDeviceEvent(uint32_t eventId, const Zqapi::ZqEventArgs* args);
    void Unsubscribe();
    void Post(uint64_t wParam);

    IMessageTarget& m_target;
    uint32_t m_message;
    Hooks m_hooks;
    List m_list;
    // Before the task: a finishing worker may still look at it while the task waits for it.
    std::atomic<bool> m_closing{false};
    AdapterScanTask m_task;
    // A device changed while the task was pending: scan again when its result is taken.
    bool m_rescan = false;
    Zqapi::ZqEventSubscription* m_subscription = nullptr;
    std::unique_ptr<ZqNotifyIpChange> m_addressWatch;
};
