#include "Zqapi/swdemod/RdsState.h"

#include <new>

#include "Zqapi/os/Xp.h"

namespace Zqapi {

namespace {

IXpCritSec* CreateLock()
{
    IXpCritSec* lock = Xp::Instance().CreateCritSec();
    if (lock == nullptr)
        throw std::bad_alloc();
    lock->Init();
    return lock;
}

}  // namespace

RdsState::RdsState() : m_Lock(CreateLock())
{
    const CritSecAutoLock held(m_Lock);
    m_GroupCounter = 0;
    m_Pi = -1;
    m_PiExtra = -1;
    m_Value1 = -1;
    m_Value2 = -1;
    m_PsForPi = -1;
    m_ProgramServiceName.clear();
    for (auto& l : m_Lists)
        l.clear();
    for (auto& l : m_TextLists)
        l.clear();
}

RdsState::~RdsState()
{
    m_Lock->Delete();
    delete m_Lock;
}

}  // namespace Zqapi
