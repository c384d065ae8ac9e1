#include "platform/os/Clock.h"

namespace Platform {

// ---------------------------------------------------------------------------------------------
// SystemClock

std::chrono::system_clock::time_point SystemClock::WallNow() const
{
    return std::chrono::system_clock::now();
}

std::uint64_t SystemClock::SteadyMilliseconds() const
{
    return GetTickCount64();
}

SystemClock& SystemClock::Instance()
{
    static SystemClock clock;
    return clock;
}

std::uint64_t GetTickCount64()
{
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

std::uint32_t GetTickCount()
{
    return static_cast<std::uint32_t>(GetTickCount64());
}

// ---------------------------------------------------------------------------------------------
// ManualClock

ManualClock::ManualClock(std::chrono::system_clock::time_point wall, std::uint64_t steadyMs)
    : m_wall(wall), m_steadyMs(steadyMs)
{
}

std::chrono::system_clock::time_point ManualClock::WallNow() const
{
    std::lock_guard lock(m_mutex);
    return m_wall;
}

std::uint64_t ManualClock::SteadyMilliseconds() const
{
    std::lock_guard lock(m_mutex);
    return m_steadyMs;
}

void ManualClock::Advance(std::chrono::milliseconds delta)
{
    if (delta.count() < 0) return;
    std::lock_guard lock(m_mutex);
    m_wall += delta;
    m_steadyMs += static_cast<std::uint64_t>(delta.count());
}

void ManualClock::SetWallTime(std::chrono::system_clock::time_point wall)
{
    std::lock_guard lock(m_mutex);
    m_wall = wall;
}

void ManualClock::SetSteadyMilliseconds(std::uint64_t steadyMs)
{
    std::lock_guard lock(m_mutex);
    m_steadyMs = steadyMs;
}

}  // namespace Platform
