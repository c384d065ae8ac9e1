#pragma once
// The factory of the operating-system layer: every lock, event, shared memory and thread of
// ZQAPI is made here and handed to the caller, who deletes it through IInterface. A create
// operation only allocates (null when memory is exhausted); the object's own create or open
// operation acquires the system resource. The platform's classes are bound in its factory
// source (posix/XpFactoryPosix.cpp).

#include "Zqapi/os/IXpDriver.h"
#include "Zqapi/os/IXpPipe.h"
#include "Zqapi/os/IXpSocket.h"
#include "Zqapi/os/IXpSync.h"
#include "Zqapi/os/IXpThread.h"

namespace Zqapi {

class Xp {
public:
    Xp() = default;
    virtual ~Xp() = default;
    Xp(const Xp&) = delete;
    Xp& operator=(const Xp&) = delete;

    // The process-wide factory, ready before any ZQAPI code runs.
    static Xp& Instance();

    IXpAsyncIoCtl* CreateAsyncIoCtl();
    IXpCritSec* CreateCritSec();
    // A handle of the driver family (null: a handle that opens paths only).
    IXpDriver* CreateDriver(const XpDriverClass* driverClass);
    IXpEvent* CreateEvent();
    IXpMutex* CreateMutex();
    IXpNamedMutex* CreateNamedMutex();
    IXpPipeConnection* CreatePipeConnection();
    IXpPipeListener* CreatePipeListener();
    IXpSharedMem* CreateSharedMem();
    IXpSocket* CreateSocket();
    IXpThread* CreateThread();
    IXpTrigEvtDriver* CreateTrigEvtDriver();
};

// Applies a priority level (0..5, as IXpThread::SetPriority) to a thread started by other means;
// threadHandle points to its native handle (std::thread::native_handle()), which stays the
// caller's.
ZQAPI_RESULT XpSetThreadPriority(void* threadHandle, std::int32_t level);

}  // namespace Zqapi
