#pragma once
// The recursive, owner-checked lock under the critical section and the unnamed mutex: the owning
// thread may take it again, and only the owner can release it.

#include "Zqapi/os/XpTimeout.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace Zqapi {

class XpOwnedLock {
public:
    // True when owned; false when timeoutMs passed first (negative: no limit).
    bool Lock(XpTimeoutMs timeoutMs = XP_INFINITE);
    // False when the calling thread does not own the lock.
    bool Unlock();
    // True when the calling thread owns the lock.
    bool OwnedByCaller() const;
    // How often the calling thread holds it (0 when it is not the owner).
    std::uint32_t LevelsOfCaller() const;

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::thread::id m_owner;
    std::uint32_t m_levels = 0;
};

// The steady-clock deadline of a time-out; false in `limited` for a wait without limit.
std::chrono::steady_clock::time_point XpDeadline(XpTimeoutMs timeoutMs, bool& limited);

}  // namespace Zqapi
