#include "platform/media/ReferenceClock.h"

#include "platform/os/Clock.h"
#include "platform/os/Event.h"
#include "platform/os/Semaphore.h"

#include <algorithm>
#include <chrono>

CBaseReferenceClock::CBaseReferenceClock(const char* objectName, IUnknown* outer, HRESULT*)
    : CUnknown(objectName, outer)
{
}

CBaseReferenceClock::~CBaseReferenceClock()
{
    StopAdviseThread();
}

void CBaseReferenceClock::StopAdviseThread()
{
    {
        std::lock_guard lock(m_adviseMutex);
        m_stopAdvise = true;
    }
    m_adviseCv.notify_all();
    if (m_adviseThread.joinable())
        m_adviseThread.join();
}

HRESULT CBaseReferenceClock::NonDelegatingQueryInterface(REFIID iid, void** object)
{
    if (iid == IReferenceClock::kIid)
        return GetInterface(static_cast<IReferenceClock*>(this), object);
    return CUnknown::NonDelegatingQueryInterface(iid, object);
}

std::uint32_t CBaseReferenceClock::MillisecondTimer()
{
    return Platform::GetTickCount();
}

REFERENCE_TIME CBaseReferenceClock::GetPrivateTime()
{
    std::lock_guard lock(m_lock);
    const std::uint32_t now = MillisecondTimer();
    if (!m_privateStarted) {
        m_privateStarted = true;
        m_rtPrivateTime = REFERENCE_TIME(now) * 10000;
    } else {
        // The 32-bit difference keeps a wrap of the millisecond timer harmless.
        m_rtPrivateTime += REFERENCE_TIME(std::uint32_t(now - m_dwPrevSystemTime)) * 10000;
    }
    m_dwPrevSystemTime = now;
    return m_rtPrivateTime;
}

HRESULT CBaseReferenceClock::GetTime(REFERENCE_TIME* time)
{
    if (!time)
        return E_POINTER;
    std::lock_guard lock(m_lock);
    const REFERENCE_TIME now = GetPrivateTime();
    if (now > m_rtLastGotTime) {
        m_rtLastGotTime = now;
        *time = now;
        return S_OK;
    }
    *time = m_rtLastGotTime;
    return S_FALSE;
}

HRESULT CBaseReferenceClock::AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, Platform::Event* event,
                                        std::uintptr_t* cookie)
{
    if (!event || !cookie)
        return E_POINTER;
    if (baseTime + streamTime <= 0 || baseTime + streamTime == 0x7FFFFFFFFFFFFFFF)
        return E_INVALIDARG;
    std::lock_guard lock(m_adviseMutex);
    *cookie = m_nextCookie++;
    m_advises[*cookie] = Advise{baseTime + streamTime, 0, event, nullptr};
    if (!m_adviseThread.joinable())
        m_adviseThread = std::thread([this] { AdviseThread(); });
    m_adviseCv.notify_all();
    return S_OK;
}

HRESULT CBaseReferenceClock::AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime,
                                            Platform::Semaphore* semaphore, std::uintptr_t* cookie)
{
    if (!semaphore || !cookie)
        return E_POINTER;
    if (startTime < 0 || periodTime <= 0)
        return E_INVALIDARG;
    std::lock_guard lock(m_adviseMutex);
    *cookie = m_nextCookie++;
    m_advises[*cookie] = Advise{startTime, periodTime, nullptr, semaphore};
    if (!m_adviseThread.joinable())
        m_adviseThread = std::thread([this] { AdviseThread(); });
    m_adviseCv.notify_all();
    return S_OK;
}

HRESULT CBaseReferenceClock::Unadvise(std::uintptr_t cookie)
{
    std::lock_guard lock(m_adviseMutex);
    return m_advises.erase(cookie) ? S_OK : S_FALSE;
}

void CBaseReferenceClock::AdviseThread()
{
    std::unique_lock lock(m_adviseMutex);
    while (!m_stopAdvise) {
        if (m_advises.empty()) {
            m_adviseCv.wait(lock);
            continue;
        }
        lock.unlock();
        REFERENCE_TIME now = 0;
        GetTime(&now);
        lock.lock();
        REFERENCE_TIME next = 0x7FFFFFFFFFFFFFFF;
        for (auto it = m_advises.begin(); it != m_advises.end();) {
            Advise& a = it->second;
            if (a.due <= now) {
                if (a.event) {
                    a.event->Set();
                    it = m_advises.erase(it);
                    continue;
                }
                a.semaphore->Release();
                a.due += a.period;
            }
            next = std::min(next, a.due);
            ++it;
        }
        // The clock may be driven by anything: look again at least every 10 ms.
        const REFERENCE_TIME waitMs = std::clamp<REFERENCE_TIME>((next - now) / 10000, 1, 10);
        m_adviseCv.wait_for(lock, std::chrono::milliseconds(waitMs));
    }
}
