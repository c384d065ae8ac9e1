#pragma once
// The lock of the software demodulator's objects: a critical section of the operating-system
// layer (recursive for its owner), usable with std::lock_guard and std::unique_lock.

#include "Zqapi/os/Xp.h"

#include <mutex>

namespace Zqapi {

class SwDemodLock {
public:
    SwDemodLock() : m_Section(Xp::Instance().CreateCritSec())
    {
        if (m_Section)
            m_Section->Init();
    }
    ~SwDemodLock()
    {
        if (m_Section) {
            m_Section->Delete();
            delete m_Section;
        }
    }
    SwDemodLock(const SwDemodLock&) = delete;
    SwDemodLock& operator=(const SwDemodLock&) = delete;

    // A section that could not be made (memory exhausted) leaves the object guarded all the same,
    // by a plain recursive mutex, instead of unguarded.
    void lock()
    {
        if (m_Section)
            m_Section->Enter();
        else
            m_Fallback.lock();
    }
    void unlock()
    {
        if (m_Section)
            m_Section->Leave();
        else
            m_Fallback.unlock();
    }

private:
    IXpCritSec* m_Section;
    std::recursive_mutex m_Fallback;
};

}  // namespace Zqapi
