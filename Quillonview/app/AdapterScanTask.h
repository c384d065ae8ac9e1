#pragma once
// The background scan for receiver hardware. The main frame starts it at creation and whenever
// the device library reports a device change; the scan runs on a worker, and when it is done the
// worker posts the adapters-found message to the frame, which takes the result on the GUI thread.
// Nothing is posted once the frame is closing; the task's result stays in its future until it is
// taken (or the task is destroyed, which waits for a running scan).

#include "Quillonview/inputs/AdapterDescriptionHw.h"

#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <vector>

class AdapterScanTask {
public:
    using List = std::vector<std::shared_ptr<Adapter::DescriptionHw>>;
    // Fills a new list (runs on the worker).
    using ScanFunction = std::function<List()>;
    // Tells the GUI thread that the result is ready (runs on the worker); the frame posts
    // WM_APP_ADAPTERS_FOUND with wParam 0.
    using PostFunction = std::function<void()>;

    AdapterScanTask() = default;
    ~AdapterScanTask();
    AdapterScanTask(const AdapterScanTask&) = delete;
    AdapterScanTask& operator=(const AdapterScanTask&) = delete;

    // Starts a scan unless one is pending; false when one was pending.
    bool Start(ScanFunction scan, PostFunction post);
    // A scan was started and its result has not been taken yet.
    bool Pending() const { return m_future.valid(); }
    // Waits for the pending scan and takes its result; empty without a pending scan.
    List Take();
    // The scan's descriptions of one port are the same: descriptor, USB speed, VPD texts, the
    // I/O configuration of groups 6 and 7 and the network texts (the disconnected flag is not
    // part of it; it is kept up to date in place).
    static bool SameHardware(const Adapter::DescriptionHw& a, const Adapter::DescriptionHw& b);
    // A new scan's list replaces the current one when any position differs or the length does.
    static bool ListChanged(const List& current, const List& fresh);
    // The scan the frame runs: every qualifying port the device library can attach.
    static List ScanDeviceLibrary();
    // From now on a finishing scan posts nothing.
    void SetClosing() { m_closing->store(true); }

private:
    // Shared with the worker, which may outlive a moved-from future's owner only until the wait.
    std::shared_ptr<std::atomic<bool>> m_closing = std::make_shared<std::atomic<bool>>(false);
    std::future<List> m_future;
};
