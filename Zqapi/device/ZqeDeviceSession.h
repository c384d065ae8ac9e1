#pragma once
// A network device's attachment to its device service: the DeviceId of ZqDev:Attach, taken on
// first use and given back with ZqDev:Detach when the device object goes. One exchange at a time
// (the proxy's context serves one).

#include "Zqapi/os/services/ZqeDeviceInfo.h"
#include "Zqapi/public/ZqResult.h"
#include "Zqapi/rpc/ZqDeviceRpc.h"

#include <cstdint>
#include <mutex>

namespace Zqapi {

class ZqeDeviceSession {
public:
    explicit ZqeDeviceSession(const ZqeDeviceInfo& record);
    ~ZqeDeviceSession();
    ZqeDeviceSession(const ZqeDeviceSession&) = delete;
    ZqeDeviceSession& operator=(const ZqeDeviceSession&) = delete;

    // The I/O-direction group of a port (0-based index): the device's code both ways.
    ZQAPI_RESULT GetIoDirection(std::int32_t portIndex, std::int32_t& value, std::int32_t& subValue,
                                std::int64_t& par1, std::int64_t& par2);
    ZQAPI_RESULT SetIoDirection(std::int32_t portIndex, std::int32_t subValue, std::int64_t par1);
    // A VPD item: length is the buffer's capacity on entry and the item's length on return.
    ZQAPI_RESULT VpdRead(const char* keyword, std::uint8_t* buffer, std::int32_t* length);

private:
    // Attaches unless attached; the library code of the attach otherwise.
    ZQAPI_RESULT AttachLocked();

    std::mutex m_mutex;
    ZqDeviceRpc m_rpc;
    bool m_attached = false;
    std::uint32_t m_deviceId = 0;
};

}  // namespace Zqapi
