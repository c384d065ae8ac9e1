#pragma once
#include "Zqapi/os/IXpSync.h"
#include "Zqapi/os/posix/XpOwnedLock.h"

#include <memory>

namespace Zqapi {

class XpCritSecPosix final : public IXpCritSec {
public:
    ~XpCritSecPosix() override { Delete(); }
    ZQAPI_RESULT Init() override;
    ZQAPI_RESULT Enter() override;
    // ZQAPI_E_NOT_LOCKED when the calling thread has not entered.
    ZQAPI_RESULT Leave() override;
    void Delete() override { m_lock.reset(); }

private:
    std::unique_ptr<XpOwnedLock> m_lock;  // null until Init
};

}  // namespace Zqapi
