#include "Zqapi/os/posix/XpCritSecPosix.h"

namespace Zqapi {

ZQAPI_RESULT XpCritSecPosix::Init()
{
    if (!m_lock) m_lock = std::make_unique<XpOwnedLock>();
    return ZQAPI_OK;
}

ZQAPI_RESULT XpCritSecPosix::Enter()
{
    if (!m_lock) return ZQAPI_E_NOT_INITIALIZED;
    m_lock->Lock();
    return ZQAPI_OK;
}

ZQAPI_RESULT XpCritSecPosix::Leave()
{
    if (!m_lock) return ZQAPI_E_NOT_INITIALIZED;
    return m_lock->Unlock() ? ZQAPI_OK : ZQAPI_E_NOT_LOCKED;
}

}  // namespace Zqapi
