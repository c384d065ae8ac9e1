#include "Zqapi/os/posix/XpMutexPosix.h"

#include <new>

namespace Zqapi {

ZQAPI_RESULT XpMutexPosix::Create()
{
    if (m_lock) return ZQAPI_E_IN_USE;
    m_lock.reset(new (std::nothrow) XpOwnedLock);
    return m_lock ? ZQAPI_OK : ZQAPI_E_OUT_OF_RESOURCES;
}

ZQAPI_RESULT XpMutexPosix::Lock()
{
    if (!m_lock) return ZQAPI_E_NOT_INITIALIZED;
    return m_lock->Lock() ? ZQAPI_OK : ZQAPI_E_NO_PERMISSION;
}

ZQAPI_RESULT XpMutexPosix::Unlock()
{
    if (!m_lock) return ZQAPI_E_NOT_INITIALIZED;
    return m_lock->Unlock() ? ZQAPI_OK : ZQAPI_E_NOT_LOCKED;
}

}  // namespace Zqapi
