#pragma once
// The network-device service's events for the global watcher: a client of the service and a
// thread that waits on the client's event pipe and hands every event to a sink. One start makes
// one run; a stopped run is joined before the next start, so only one thread ever reads the
// pipe.

#include "Zqapi/public/ZqResult.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>

namespace Zqapi {

class ZqeSvcClient;

class ZqServiceEvents {
public:
    // Called on the service thread with the event value (a set of bits), the record's type and
    // its 64-bit value.
    using Sink = std::function<void(std::uint32_t value, std::int32_t type, std::int64_t recordValue)>;

    ZqServiceEvents();
    ~ZqServiceEvents();
    ZqServiceEvents(const ZqServiceEvents&) = delete;
    ZqServiceEvents& operator=(const ZqServiceEvents&) = delete;

    // Connects to the service when not connected, registers for its events and starts the thread.
    // Always ZQAPI_OK: without a service, or when it refuses the events, there is no thread and
    // the watcher runs without network-device events.
    ZQAPI_RESULT Start(Sink sink);
    // Ends the thread's wait; returns at once (also on the service thread itself).
    void Stop();
    // Waits for the thread and closes the event pipe; nothing on the service thread itself.
    void Join();
    bool Running() const { return m_thread.joinable(); }
    bool OnOwnThread() const { return m_thread.joinable() && m_thread.get_id() == std::this_thread::get_id(); }

private:
    std::unique_ptr<ZqeSvcClient> m_client;
    std::thread m_thread;
    std::atomic<bool> m_stop{false};
};

}  // namespace Zqapi
