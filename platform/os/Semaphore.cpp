#include "platform/os/Semaphore.h"

#include <algorithm>

namespace Platform {

Semaphore::Semaphore(std::uint32_t initialCount, std::uint32_t maximumCount)
    : m_maximum(std::max<std::uint32_t>(maximumCount, 1)), m_count(std::min(initialCount, m_maximum))
{
}

bool Semaphore::Release(std::uint32_t releaseCount, std::uint32_t* previousCount)
{
    {
        std::lock_guard lock(m_mutex);
        if (previousCount != nullptr) *previousCount = m_count;
        if (releaseCount == 0 || releaseCount > m_maximum - m_count) return false;
        m_count += releaseCount;
    }
    if (releaseCount == 1)
        m_cv.notify_one();
    else
        m_cv.notify_all();
    return true;
}

bool Semaphore::Wait(std::uint32_t timeoutMs)
{
    std::unique_lock lock(m_mutex);
    if (!WaitFor(m_cv, lock, timeoutMs, [this] { return m_count > 0; })) return false;
    --m_count;
    return true;
}

std::uint32_t Semaphore::Count() const
{
    std::lock_guard lock(m_mutex);
    return m_count;
}

}  // namespace Platform
