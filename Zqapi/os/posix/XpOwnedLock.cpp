#include "Zqapi/os/posix/XpOwnedLock.h"

namespace Zqapi {

std::chrono::steady_clock::time_point XpDeadline(XpTimeoutMs timeoutMs, bool& limited)
{
    auto now = std::chrono::steady_clock::now();
    limited = timeoutMs >= 0;
    if (!limited) return now;
    // Clamped so that the addition cannot overflow the clock's representation (about 292 years).
    constexpr XpTimeoutMs kMaxMs = XpTimeoutMs{100} * 365 * 24 * 3600 * 1000;
    if (timeoutMs > kMaxMs) {
        limited = false;
        return now;
    }
    return now + std::chrono::milliseconds(timeoutMs);
}

bool XpOwnedLock::Lock(XpTimeoutMs timeoutMs)
{
    const auto self = std::this_thread::get_id();
    std::unique_lock lock(m_mutex);
    if (m_levels > 0 && m_owner == self) {
        ++m_levels;
        return true;
    }
    bool limited = false;
    auto deadline = XpDeadline(timeoutMs, limited);
    auto free = [this] { return m_levels == 0; };
    if (!limited) m_cv.wait(lock, free);
    else if (!m_cv.wait_until(lock, deadline, free)) return false;
    m_owner = self;
    m_levels = 1;
    return true;
}

bool XpOwnedLock::Unlock()
{
    std::unique_lock lock(m_mutex);
    if (m_levels == 0 || m_owner != std::this_thread::get_id()) return false;
    if (--m_levels == 0) {
        m_owner = {};
        lock.unlock();
        m_cv.notify_one();
    }
    return true;
}

bool XpOwnedLock::OwnedByCaller() const
{
    std::lock_guard lock(m_mutex);
    return m_levels > 0 && m_owner == std::this_thread::get_id();
}

std::uint32_t XpOwnedLock::LevelsOfCaller() const
{
    std::lock_guard lock(m_mutex);
    return m_owner == std::this_thread::get_id() ? m_levels : 0;
}

}  // namespace Zqapi
