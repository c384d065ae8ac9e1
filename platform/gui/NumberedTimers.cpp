/*
 * Keeps one QTimer for each number in a map and routes their timeouts to a single handler. A timer
 * is created on the first SetTimer for its number; stopping leaves it in the map for reuse, so
 * running means active, not merely present.
 */
#include "platform/gui/NumberedTimers.h"

#include <QTimer>

namespace Platform {

NumberedTimers::NumberedTimers(Handler handler) : m_handler(std::move(handler)) {}

NumberedTimers::~NumberedTimers() = default;

void NumberedTimers::SetTimer(std::uint32_t number, std::uint32_t periodMs)
{
    std::unique_ptr<QTimer>& timer = m_timers[number];
    if (!timer) {
        timer = std::make_unique<QTimer>();
        timer->setTimerType(Qt::PreciseTimer);
        // Connected only on creation, so a restart does not make the handler run twice per expiry.
        QObject::connect(timer.get(), &QTimer::timeout, [this, number] {
            if (m_handler)
                m_handler(number);
        });
    }
    // QTimer takes a signed int here, so longer periods are capped at its maximum.
    timer->start(int(periodMs > 0x7FFFFFFFu ? 0x7FFFFFFFu : periodMs));
}

bool NumberedTimers::KillTimer(std::uint32_t number)
{
    auto it = m_timers.find(number);
    if (it == m_timers.end() || !it->second->isActive())
        return false;
    it->second->stop();
    return true;
}

void NumberedTimers::KillAll()
{
    for (auto& [number, timer] : m_timers)
        timer->stop();
}

bool NumberedTimers::IsRunning(std::uint32_t number) const
{
    auto it = m_timers.find(number);
    return it != m_timers.end() && it->second->isActive();
}

std::int64_t NumberedTimers::PeriodOf(std::uint32_t number) const
{
    auto it = m_timers.find(number);
    return it != m_timers.end() && it->second->isActive() ? it->second->interval() : -1;
}

}  // namespace Platform
