#pragma once
// The base reference clock: a time in 100 ns units that never goes back, built on a private time
// that a derived clock may define (by default the system's millisecond timer), with advise
// requests served by a thread of the clock.

#include "platform/media/Com.h"
#include "platform/media/Interfaces.h"

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

class CBaseReferenceClock : public CUnknown, public IReferenceClock {
public:
    CBaseReferenceClock(const char* objectName, IUnknown* outer, HRESULT* result = nullptr);
    ~CBaseReferenceClock() override;
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID iid, void** object) override;

    // The private time, or the last time returned when that is later; S_FALSE when the time has
    // not advanced since the last call.
    HRESULT GetTime(REFERENCE_TIME* time) override;
    HRESULT AdviseTime(REFERENCE_TIME baseTime, REFERENCE_TIME streamTime, Platform::Event* event,
                       std::uintptr_t* cookie) override;
    HRESULT AdvisePeriodic(REFERENCE_TIME startTime, REFERENCE_TIME periodTime, Platform::Semaphore* semaphore,
                           std::uintptr_t* cookie) override;
    HRESULT Unadvise(std::uintptr_t cookie) override;

    // The clock's own time: the millisecond timer (32-bit, wrap-safe) accumulated in 100 ns units.
    // Called under the clock's lock.
    virtual REFERENCE_TIME GetPrivateTime();

protected:
    // The millisecond timer the default private time follows (timeGetTime).
    virtual std::uint32_t MillisecondTimer();
    // Stops the advise thread; a derived clock whose private time uses its own members calls it
    // in its destructor.
    void StopAdviseThread();

    std::recursive_mutex m_lock;  // the clock's lock
    REFERENCE_TIME m_rtPrivateTime = 0;
    std::uint32_t m_dwPrevSystemTime = 0;
    REFERENCE_TIME m_rtLastGotTime = 0;

private:
    struct Advise {
        REFERENCE_TIME due;
        REFERENCE_TIME period;  // 0 for a one-shot
        Platform::Event* event;
        Platform::Semaphore* semaphore;
    };
    void AdviseThread();
    bool m_privateStarted = false;

    std::mutex m_adviseMutex;
    std::condition_variable m_adviseCv;
    std::map<std::uintptr_t, Advise> m_advises;
    std::uintptr_t m_nextCookie = 1;
    bool m_stopAdvise = false;
    std::thread m_adviseThread;
};
