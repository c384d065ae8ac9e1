/*
 * Hands events from the acquisition's threads to a polling caller: each change to the deque
 * happens under m_Lock and then republishes m_Size, which IsEmpty and Size read without taking the
 * lock.
 */
#include "Zqapi/demod/ZqCidEvents.h"

namespace Zqapi {

std::shared_ptr<ZqCidEvent> ZqCidEventQueue::Front() const
{
    std::lock_guard<XpCritSecLock> lock(m_Lock);
    return m_Events.empty() ? nullptr : m_Events.front();
}

void ZqCidEventQueue::Pop()
{
    std::lock_guard<XpCritSecLock> lock(m_Lock);
    if (!m_Events.empty())
        m_Events.pop_front();
    m_Size.store(static_cast<int>(m_Events.size()), std::memory_order_release);
}

void ZqCidEventQueue::Push(std::shared_ptr<ZqCidEvent> event)
{
    std::lock_guard<XpCritSecLock> lock(m_Lock);
    if (m_Events.size() <= static_cast<std::size_t>(kLimit)) {
        m_Events.push_back(std::move(event));
    } else {
        ++m_Overflows;
        // With 129 events held, the newest gives way to a notice, so the queue grows no further
        // and the older events keep their places.
        m_Events.back() = std::make_shared<ZqCidQueueOverFlow>(m_Overflows);
    }
    m_Size.store(static_cast<int>(m_Events.size()), std::memory_order_release);
}

int ZqCidEventQueue::OverflowCount() const
{
    std::lock_guard<XpCritSecLock> lock(m_Lock);
    return m_Overflows;
}

}  // namespace Zqapi
