#pragma once
// Threads as the system's workers expect them: named, with a Win32-style priority, and with a
// wait for their end that can give up after a time-out (a stopping worker waits 30 s at most).
//
// What it cannot do:
// - Priorities are best effort: they become the thread's nice value, and raising a thread above
//   normal needs a privilege that the program usually lacks, so it is then silently ignored.
// - Names are cut to 15 bytes (the kernel's limit), at a UTF-8 character boundary.
// - A thread that does not end cannot be killed; after a time-out the owner can only Detach it.

#include "platform/os/Wait.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace Platform {

// The Win32 thread priority levels.
enum class ThreadPriority : int {
    Idle = -15,
    Lowest = -2,
    BelowNormal = -1,
    Normal = 0,
    AboveNormal = 1,
    Highest = 2,
    TimeCritical = 15,
};

// The longest thread name the system keeps, in bytes.
inline constexpr std::size_t kMaxThreadNameBytes = 15;

class Thread {
public:
    Thread();
    // Waits for a thread that still runs (Detach first to leave it); destroyed on its own thread,
    // it detaches instead.
    ~Thread();
    Thread(const Thread&) = delete;
    Thread& operator=(const Thread&) = delete;

    // Starts `body` on a new thread named `name` with the given priority. False when a thread was
    // already started and not yet waited for or detached, or when the system refuses a thread.
    // An exception escaping `body` ends the process, as with std::thread.
    bool Start(std::string_view name, std::function<void()> body,
               ThreadPriority priority = ThreadPriority::Normal);
    // Waits up to timeoutMs (kInfinite: no limit) for the body to return; true when it has (the
    // thread is then joined and the object can start another). True at once when nothing runs;
    // false at once when called from the thread itself.
    bool Wait(std::uint32_t timeoutMs = kInfinite);
    // Leaves a thread that did not end to run on alone; the object can start another.
    void Detach();
    // True from Start until the body has returned.
    bool IsRunning() const;
    // True when called on this object's thread.
    bool IsCurrent() const;
    // The kernel's id of the thread (as GetCurrentThreadId would give on it), 0 before Start.
    std::uint32_t SystemId() const;

private:
    struct State;
    std::shared_ptr<State> m_state;
    std::thread m_thread;
};

// Names the calling thread (cut to kMaxThreadNameBytes).
void SetCurrentThreadName(std::string_view name);
// The calling thread's name as the system keeps it.
std::string GetCurrentThreadName();
// Applies a priority to the calling thread, best effort; true when the system accepted it.
bool SetCurrentThreadPriority(ThreadPriority priority);
// The kernel's id of the calling thread.
std::uint32_t GetCurrentThreadId();
// The name cut as the system would keep it: at most kMaxThreadNameBytes bytes, never inside a
// UTF-8 character.
std::string TruncateThreadName(std::string_view name);
// Suspends the calling thread for ms milliseconds (0 yields the rest of its time slice).
void Sleep(std::uint32_t ms);

}  // namespace Platform
