#pragma once
// A Win32-style event: a flag that threads wait for.
//
// An auto-reset event lets exactly one waiter through per Set and clears itself as that waiter
// passes (a Set with nobody waiting stays until the next Wait); a manual-reset event stays set,
// letting every waiter through, until Reset. Events are not shared between processes.

#include "platform/os/Wait.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Platform {

enum class EventReset { Auto, Manual };

class Event {
public:
    explicit Event(EventReset reset, bool initiallySet = false);
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;

    // Sets the event: one waiter passes (auto-reset) or all do until Reset (manual-reset).
    void Set();
    // Clears the event.
    void Reset();
    // Waits up to timeoutMs (kInfinite: no limit) for the event; true when it was set, which
    // clears an auto-reset event. A time-out of 0 only tests.
    bool Wait(std::uint32_t timeoutMs = kInfinite);
    // The state now, without consuming it.
    bool IsSet() const;

private:
    const bool m_manual;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    bool m_set;
};

}  // namespace Platform
