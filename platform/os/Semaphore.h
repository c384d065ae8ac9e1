#pragma once
// A counting semaphore with a maximum count, as Win32 has it: a release that would carry the
// count above the maximum fails and changes nothing, so a bounded queue can refuse an entry by
// the semaphore alone. Not shared between processes.

#include "platform/os/Wait.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Platform {

class Semaphore {
public:
    // initialCount is clamped to maximumCount; a maximum of 0 is taken as 1.
    Semaphore(std::uint32_t initialCount, std::uint32_t maximumCount);
    Semaphore(const Semaphore&) = delete;
    Semaphore& operator=(const Semaphore&) = delete;

    // Adds releaseCount to the count. False, with the count unchanged, when releaseCount is 0 or
    // the count would exceed the maximum. previousCount (when given) receives the count before
    // the call, also on failure.
    bool Release(std::uint32_t releaseCount = 1, std::uint32_t* previousCount = nullptr);
    // Waits up to timeoutMs (kInfinite: no limit) for a count above 0 and takes one; false on
    // time-out. A time-out of 0 only tries.
    bool Wait(std::uint32_t timeoutMs = kInfinite);
    // The count now (for diagnostics and tests; it may change at once).
    std::uint32_t Count() const;
    std::uint32_t MaximumCount() const { return m_maximum; }

private:
    const std::uint32_t m_maximum;
    mutable std::mutex m_mutex;
    std::condition_variable m_cv;
    std::uint32_t m_count;
};

}  // namespace Platform
