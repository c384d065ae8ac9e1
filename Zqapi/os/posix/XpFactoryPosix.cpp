// The factory's binding to this platform's classes.
#include "Zqapi/os/Xp.h"
#include "Zqapi/os/posix/XpCritSecPosix.h"
#include "Zqapi/os/posix/XpDriverPosix.h"
#include "Zqapi/os/posix/XpEventPosix.h"
#include "Zqapi/os/posix/XpGlobalEventsPosix.h"
#include "Zqapi/os/posix/XpMutexPosix.h"
#include "Zqapi/os/posix/XpNamedMutexPosix.h"
#include "Zqapi/os/posix/XpNetworkEventsPosix.h"
#include "Zqapi/os/posix/XpNetworkPosix.h"
#include "Zqapi/os/posix/XpPipePosix.h"
#include "Zqapi/os/posix/XpSharedMemPosix.h"
#include "Zqapi/os/posix/XpSocketPosix.h"
#include "Zqapi/os/posix/XpThreadPosix.h"

#include <memory>
#include <new>

namespace Zqapi {

Xp::Xp() : m_log(new (std::nothrow) XpLogPosix), m_network(new (std::nothrow) XpNetworkPosix) {}

Xp::~Xp()
{
    delete m_log;
    delete m_network;
}

Xp& Xp::Instance()
{
    static Xp instance;
    return instance;
}

IXpAsyncIoCtl* Xp::CreateAsyncIoCtl() { return new (std::nothrow) XpAsyncIoCtlPosix; }
IXpDriver* Xp::CreateDriver(const XpDriverClass* driverClass) { return new (std::nothrow) XpDriverPosix(driverClass); }
IXpCritSec* Xp::CreateCritSec() { return new (std::nothrow) XpCritSecPosix; }
IXpEvent* Xp::CreateEvent() { return new (std::nothrow) XpEventPosix; }
IXpGlobalEvents* Xp::CreateGlobalEvents() { return new (std::nothrow) XpGlobalEventsPosix; }
IXpNetworkEvents* Xp::CreateNetworkEvents() { return new (std::nothrow) XpNetworkEventsPosix; }
IXpMutex* Xp::CreateMutex() { return new (std::nothrow) XpMutexPosix; }
IXpNamedMutex* Xp::CreateNamedMutex() { return new (std::nothrow) XpNamedMutexPosix; }
IXpPipeConnection* Xp::CreatePipeConnection() { return new (std::nothrow) XpPipeConnectionPosix; }
IXpPipeListener* Xp::CreatePipeListener() { return new (std::nothrow) XpPipeListenerPosix; }
IXpSharedMem* Xp::CreateSharedMem() { return new (std::nothrow) XpSharedMemPosix; }
IXpSocket* Xp::CreateSocket() { return new (std::nothrow) XpSocketPosix; }
IXpThread* Xp::CreateThread() { return new (std::nothrow) XpThreadPosix; }
IXpTrigEvtDriver* Xp::CreateTrigEvtDriver() { return new (std::nothrow) XpTrigEvtDriverPosix; }

ZQAPI_RESULT XpSetThreadPriority(void* threadHandle, std::int32_t level)
{
    if (threadHandle == nullptr) return ZQAPI_E_INVALID_ARG;
    std::unique_ptr<XpThreadPosix> wrapper(new (std::nothrow) XpThreadPosix(*static_cast<pthread_t*>(threadHandle)));
    if (!wrapper) return ZQAPI_E_OUT_OF_MEM;
    return wrapper->SetPriority(level);
}

}  // namespace Zqapi
