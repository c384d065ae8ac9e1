/*
 * Declares a mutex whose state is one XpOwnedLock, held from Create until Close; the destructor
 * closes too, so the lock never outlives the object.
 */
#pragma once
#include "Zqapi/os/IXpSync.h"
#include "Zqapi/os/posix/XpOwnedLock.h"

#include <memory>

namespace Zqapi {

class XpMutexPosix final : public IXpMutex {
public:
    ~XpMutexPosix() override { Close(); }
    ZQAPI_RESULT Create() override;
    ZQAPI_RESULT Lock() override;
    ZQAPI_RESULT Unlock() override;
    void Close() override { m_lock.reset(); }

private:
    std::unique_ptr<XpOwnedLock> m_lock;  // null until Create
};

}  // namespace Zqapi
