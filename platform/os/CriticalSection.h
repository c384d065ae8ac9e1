#pragma once
// A Win32-style critical section: a recursive lock within one process. The owning thread may
// enter again; it must leave as often as it entered. Usable with std::lock_guard and
// std::unique_lock (lock/unlock/try_lock).

#include <mutex>

namespace Platform {

class CriticalSection {
public:
    CriticalSection() = default;
    CriticalSection(const CriticalSection&) = delete;
    CriticalSection& operator=(const CriticalSection&) = delete;

    void Enter() { m_mutex.lock(); }
    // Enters only when that needs no wait; true when entered.
    bool TryEnter() { return m_mutex.try_lock(); }
    void Leave() { m_mutex.unlock(); }

    void lock() { Enter(); }
    bool try_lock() { return TryEnter(); }
    void unlock() { Leave(); }

private:
    std::recursive_mutex m_mutex;
};

}  // namespace Platform
