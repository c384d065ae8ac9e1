#include "platform/os/Event.h"

namespace Platform {

Event::Event(EventReset reset, bool initiallySet) : m_manual(reset == EventReset::Manual), m_set(initiallySet)
{
}

void Event::Set()
{
    {
        std::lock_guard lock(m_mutex);
        if (m_set) return;
        m_set = true;
    }
    if (m_manual)
        m_cv.notify_all();
    else
        m_cv.notify_one();
}

void Event::Reset()
{
    std::lock_guard lock(m_mutex);
    m_set = false;
}

bool Event::Wait(std::uint32_t timeoutMs)
{
    std::unique_lock lock(m_mutex);
    if (!WaitFor(m_cv, lock, timeoutMs, [this] { return m_set; })) return false;
    if (!m_manual) m_set = false;
    return true;
}

bool Event::IsSet() const
{
    std::lock_guard lock(m_mutex);
    return m_set;
}

}  // namespace Platform
