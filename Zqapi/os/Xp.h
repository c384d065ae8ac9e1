#pragma once
// The factory of the operating-system layer: every lock, event, shared memory and thread of
// ZQAPI is made here and handed to the caller, who deletes it through IInterface. A create
// operation only allocates (null when memory is exhausted); the object's own create or open
// operation acquires the system resource. The platform's classes are bound in its factory
// source (posix/XpFactoryPosix.cpp).

#include "Zqapi/os/IXpDriver.h"
#include "Zqapi/os/IXpEvents.h"
#include "Zqapi/os/IXpNetwork.h"
#include "Zqapi/os/IXpPipe.h"
#include "Zqapi/os/IXpSocket.h"
#include "Zqapi/os/IXpSync.h"
#include "Zqapi/os/IXpThread.h"

namespace Zqapi {

class Xp {
public:
    // Makes the log and the network queries (either stays null when memory is exhausted).
    Xp();
    virtual ~Xp();
    Xp(const Xp&) = delete;
    Xp& operator=(const Xp&) = delete;

    // The process-wide factory, ready before any ZQAPI code runs.
    static Xp& Instance();

    IXpAsyncIoCtl* CreateAsyncIoCtl();
    IXpCritSec* CreateCritSec();
    // A handle of the driver family (null: a handle that opens paths only).
    IXpDriver* CreateDriver(const XpDriverClass* driverClass);
    IXpEvent* CreateEvent();
    IXpGlobalEvents* CreateGlobalEvents();
    IXpNetworkEvents* CreateNetworkEvents();
    IXpMutex* CreateMutex();
    IXpNamedMutex* CreateNamedMutex();
    IXpPipeConnection* CreatePipeConnection();
    IXpPipeListener* CreatePipeListener();
    IXpSharedMem* CreateSharedMem();
    IXpSocket* CreateSocket();
    IXpThread* CreateThread();
    IXpTrigEvtDriver* CreateTrigEvtDriver();

    IXpLog* Log() const { return m_log; }
    IXpNetwork* Network() const { return m_network; }

    // The log's and the network queries' operations (ZQAPI_E_OUT_OF_MEM, false or nothing when
    // the object is missing).
    void LogOutput(const char* text);
    ZQAPI_RESULT NetGetAdapterAddress(const std::uint8_t* mac, const std::int32_t* vlanId, int type,
                                      std::uint8_t* address, std::uint8_t* subnetMask, std::uint8_t* gateway,
                                      std::uint32_t* interfaceIndex);
    ZQAPI_RESULT NetGetAdapterList(int maximum, int* count, XpAdapterRecord* records);
    ZQAPI_RESULT NetGetIpv4Addresses(int maximum, int* count, XpIpv4Address* addresses);
    ZQAPI_RESULT NetGetInterfaceIndex(const std::uint8_t* mac, void* reserved, IXpSocket* socket, int* up,
                                      std::uint32_t* interfaceIndex);
    ZQAPI_RESULT NetGetLinkStatus(const std::uint8_t* mac, void* reserved, IXpSocket* socket, int* up);
    bool NetIsOsVersion6OrLater();
    ZQAPI_RESULT NetIsLocalAddress(bool ipv6, const std::uint8_t* mac, void* reserved, const std::uint8_t* address);
    bool NetIsIpVersionSupported(bool ipv6);
    ZQAPI_RESULT NetGetNwApDriverVersion(int* major, int* minor, int* patch, int* build);

private:
    IXpLog* m_log = nullptr;
    IXpNetwork* m_network = nullptr;
};

// Applies a priority level (0..5, as IXpThread::SetPriority) to a thread started by other means;
// threadHandle points to its native handle (std::thread::native_handle()), which stays the
// caller's.
ZQAPI_RESULT XpSetThreadPriority(void* threadHandle, std::int32_t level);

}  // namespace Zqapi
