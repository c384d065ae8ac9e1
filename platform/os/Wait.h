#pragma once
// Time-outs of the waiting calls in this folder, in the Windows style: milliseconds as a 32-bit
// count, with one value that means "no limit".

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace Platform {

// Waits with this time-out never give up (INFINITE).
inline constexpr std::uint32_t kInfinite = 0xFFFFFFFFu;

// Waits on `cv` (with `lock` held) until `ready()` is true or `timeoutMs` has passed on the steady
// clock; returns the last value of `ready()`. Spurious wake-ups are absorbed here.
template <class Predicate>
bool WaitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, std::uint32_t timeoutMs,
             Predicate ready)
{
    if (timeoutMs == kInfinite) {
        cv.wait(lock, ready);
        return true;
    }
    return cv.wait_until(lock, std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs), ready);
}

}  // namespace Platform
