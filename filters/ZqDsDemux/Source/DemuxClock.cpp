/*
 * Takes the base clock's private time at construction, adds 50 ms and subtracts that sum from
 * later readings, so a reading at creation is about -500000 units of 100 ns.
 */
#include "filters/ZqDsDemux/Source/DemuxClock.h"

#include <mutex>

namespace DsDemux {

namespace {
constexpr REFERENCE_TIME kStartBelowZero = 500000;  // 50 ms
}

ReferenceClock::ReferenceClock(IUnknown* outer, HRESULT* result, MillisecondSource timer)
    : CBaseReferenceClock("ZqDsDemux clock", outer, result), m_timer(timer)
{
    std::lock_guard lock(m_lock);
    // The qualified call reads the unshifted base time; the override below would already subtract
    // m_zeroTime.
    m_zeroTime = CBaseReferenceClock::GetPrivateTime() + kStartBelowZero;
}

ReferenceClock::~ReferenceClock()
{
    // The advise thread reads the private time, which uses this object's members.
    StopAdviseThread();
}

std::uint32_t ReferenceClock::MillisecondTimer()
{
    return m_timer ? m_timer() : CBaseReferenceClock::MillisecondTimer();
}

REFERENCE_TIME ReferenceClock::GetPrivateTime()
{
    std::lock_guard lock(m_lock);
    return CBaseReferenceClock::GetPrivateTime() - m_zeroTime;
}

}  // namespace DsDemux
