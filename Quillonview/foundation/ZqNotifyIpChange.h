#pragma once
// A background wait for changes of the machine's IPv4 addresses. Each change burst posts one
// message to the receiver (the main frame posts itself WM_APP+0x2A with parameter 3), which
// refreshes its adapter list and then calls ClearPending; changes that arrive before that are
// folded into the message already posted.

#include "Quillonview/foundation/IMessageTarget.h"
#include "platform/os/AddressChangeWatch.h"

#include <atomic>
#include <cstdint>
#include <future>

class ZqNotifyIpChange {
public:
    // How long the waiting thread sleeps between looks at its stop flag, in milliseconds.
    static constexpr int kWaitSliceMs = 250;

    ZqNotifyIpChange(IMessageTarget& receiver, std::uint32_t message, std::uint32_t messageParam);
    ZqNotifyIpChange(const ZqNotifyIpChange&) = delete;
    ZqNotifyIpChange& operator=(const ZqNotifyIpChange&) = delete;
    // Stops and joins the waiting thread.
    ~ZqNotifyIpChange();

    // Starts waiting. The notification socket belongs to the network namespace of the calling
    // thread. False when the notification cannot be set up (nothing is started then) or when
    // the waiting thread is already running.
    bool Start();
    // Ends the wait and joins the thread; returns promptly. Harmless when not started.
    void Stop();
    bool IsRunning() const { return m_worker.valid(); }

    // The receiver has handled the message: the next change posts again.
    void ClearPending() { m_pending.store(false); }
    bool IsPending() const { return m_pending.load(); }

private:
    std::int32_t Run();

    std::atomic<bool> m_pending{false};
    std::future<std::int32_t> m_worker;
    Platform::AddressChangeWatch m_watch;  // the change wait with its stop event
    IMessageTarget& m_receiver;
    std::uint32_t m_message;
    std::uint32_t m_messageParam;
};
