#pragma once
// A critical section of the operating-system layer (recursive for its owner) as a lock that
// std::lock_guard and std::unique_lock take, made through the process-wide factory.

#include "Zqapi/os/Xp.h"

#include <mutex>
#include <new>

namespace Zqapi {

// A new critical section of the OS layer, initialised; std::bad_alloc when the layer has no memory
// for one. The caller deletes it (Delete, then delete).
inline IXpCritSec* CreateInitialisedCritSec()
{
    IXpCritSec* section = Xp::Instance().CreateCritSec();
    if (section == nullptr)
        throw std::bad_alloc();
    section->Init();
    return section;
}

class XpCritSecLock {
public:
    XpCritSecLock() : m_Section(Xp::Instance().CreateCritSec())
    {
        if (m_Section)
            m_Section->Init();
    }
    ~XpCritSecLock()
    {
        if (m_Section) {
            m_Section->Delete();
            delete m_Section;
        }
    }
    XpCritSecLock(const XpCritSecLock&) = delete;
    XpCritSecLock& operator=(const XpCritSecLock&) = delete;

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
