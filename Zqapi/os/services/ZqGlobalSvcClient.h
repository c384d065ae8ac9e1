#pragma once
// The client of the global device service (pipe "ZqGlobalRecvPipe"): names a device by its
// driver device path and gives it a state flag (a device restarts after new firmware with 0,
// a pause, then 1).

#include "Zqapi/os/services/PipeMessenger.h"

namespace Zqapi {

inline constexpr const char* SVC_GLOBAL_PIPE = "ZqGlobalRecvPipe";

class ZqGlobalSvcClient : public PipeMessenger {
public:
    ZqGlobalSvcClient() { m_pipeName = SVC_GLOBAL_PIPE; }
    ~ZqGlobalSvcClient() override { CloseSession(); }

    // ZQAPI_E_NOT_INITIALIZED before Open; ZQAPI_E_INVALID_ARG for a path of 260 characters or
    // more (nothing is sent).
    ZQAPI_RESULT SetDeviceState(const char* path, bool flag);
    bool IsOpen() const { return m_open; }
    // ZQAPI_E_CONNECT_TO_SERVICE, ZQAPI_E_SERVICE_INCOMP, or ZQAPI_OK (also when open already).
    ZQAPI_RESULT Open() { return OpenSession(); }
    ZQAPI_RESULT Close()
    {
        CloseSession();
        return ZQAPI_OK;
    }
    ZQAPI_RESULT GetVersion(std::int32_t* major, std::int32_t* minor, std::int32_t* third, std::int32_t* fourth)
    {
        return RequestVersion(major, minor, third, fourth);
    }
};

}  // namespace Zqapi
