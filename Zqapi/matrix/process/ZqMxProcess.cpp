/*
 * Ties one engine and one critical section to a handle's lifetime, with one log-writer use held
 * from construction to destruction. AdoptEngine hands over ownership once; the destructor stops a
 * started engine under the section, then deletes it.
 */
#include "Zqapi/matrix/process/ZqMxProcess.h"

#include "Zqapi/matrix/process/MxUtility.h"
#include "Zqapi/os/Xp.h"

namespace Zqapi {

ZqMxProcess::ZqMxProcess()
{
    m_Lock = Xp::Instance().CreateCritSec();
    if (m_Lock != nullptr)
        m_Lock->Init();
    MxUtility::Instance().AddLoggerUser();
}

ZqMxProcess::~ZqMxProcess()
{
    if (m_Lock != nullptr)
        m_Lock->Enter();
    if (m_Impl != nullptr && m_Impl->m_Started != 0)
        m_Impl->Stop();
    if (m_Lock != nullptr)
        m_Lock->Leave();
    delete m_Impl;
    m_Impl = nullptr;
    MxUtility::Instance().ReleaseLoggerUser();
    if (m_Lock != nullptr) {
        m_Lock->Delete();
        delete m_Lock;
    }
}

bool ZqMxProcess::AdoptEngine(IMxProcess* engine)
{
    if (m_Lock != nullptr)
        m_Lock->Enter();
    // A refused engine stays the caller's to delete.
    const bool taken = m_Impl == nullptr && engine != nullptr;
    if (taken)
        m_Impl = engine;
    if (m_Lock != nullptr)
        m_Lock->Leave();
    return taken;
}

}  // namespace Zqapi
