#pragma once
// A named mutex shared with the user's other processes. Between processes an exclusive flock on
// the object's lock file guards it, so a holder that dies leaves it free; inside one object the
// owning thread may lock again. A timed wait for another process polls the file lock (1 to 10 ms
// apart). Two objects of one name in one process exclude each other even on the same thread.

#include "Zqapi/os/IXpSync.h"
#include "Zqapi/os/posix/XpNamedObjectFile.h"
#include "Zqapi/os/posix/XpOwnedLock.h"

#include <string>

namespace Zqapi {

class XpNamedMutexPosix final : public IXpNamedMutex {
public:
    ~XpNamedMutexPosix() override { Close(); }
    ZQAPI_RESULT Create(const char* name) override;
    ZQAPI_RESULT CreateOrOpen(const char* name) override;
    ZQAPI_RESULT Open(const char* name) override;
    ZQAPI_RESULT GetName(char* buffer, int size) override;
    ZQAPI_RESULT Lock(XpTimeoutMs timeoutMs) override;
    ZQAPI_RESULT Unlock() override;
    void Close() override;

private:
    ZQAPI_RESULT Take(const char* name, XpNamedObjectFile::Mode mode);

    XpNamedObjectFile m_object;
    int m_lockFd = -1;
    XpOwnedLock m_threads;  // which thread of this process owns it
    std::string m_name;
};

}  // namespace Zqapi
