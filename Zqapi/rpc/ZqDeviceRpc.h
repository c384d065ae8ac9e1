#pragma once
// The proxy of a network device's device service (TCP port 8000), and of its debug service
// (port 8001). The operations follow the device service's order; *result* receives the device's
// ZqapiResult. Copies into a caller's buffer are bounded by the capacity the caller gives: an
// answer that does not fit is reported as ZQAPI_E_BUF_TOO_SMALL in the result, nothing copied.

#include "Zqapi/os/services/ZqeDeviceInfo.h"
#include "Zqapi/rpc/ZqRpcProxy.h"

#include <cstdint>

namespace Zqapi {

// The most bytes one I2C transfer of a network device carries.
inline constexpr int ZQE_I2C_MAX_BYTES = 512;

class ZqDeviceRpc : public ZqRpcProxy {
public:
    explicit ZqDeviceRpc(const ZqeSoapLimits& limits = {}, bool withContext = true)
        : ZqRpcProxy(ZqeService::Device, limits, withContext)
    {
    }

    virtual int Attach(std::uint32_t& result, std::uint32_t& deviceId);
    virtual int Detach(std::uint32_t id, std::uint32_t& result);
    virtual int FlashDisplay(std::uint32_t id, int numFlashes, int onTime, int offTime, std::uint32_t& result);
    virtual int GetDescriptor(std::uint32_t& result, ZqeDeviceInfo& info);
    // The name with its terminator into name (capacity bytes); the empty text when the call
    // fails, the device refuses or the name does not fit (then ZQAPI_E_BUF_TOO_SMALL).
    virtual int GetDisplayName(std::uint32_t id, std::uint32_t& result, char* name, int capacity);
    virtual int GetFirmwareVersion(std::uint32_t id, std::uint32_t& result, int& version);
    virtual int GetIoConfig(std::uint32_t id, int port, std::uint32_t& result, int& ioConfig, int& parXtra);
    virtual int GetRefClkCnt(std::uint32_t id, std::uint32_t& result, int& count);
    virtual int GetRefClkFreq(std::uint32_t id, std::uint32_t& result, int& frequency);
    // count bytes of the answer into buffer (which holds count bytes); a shorter answer leaves the
    // rest zero. Above 512 bytes: ZQAPI_E_INVALID_SIZE, and nothing is sent.
    virtual int I2CRead(std::uint32_t id, int dvcAddr, int count, std::uint32_t& result, std::uint8_t* buffer);
    // The bytes travel as the characters of a text: above 512 bytes ZQAPI_E_INVALID_SIZE, bytes
    // holding a zero ZQAPI_E_INVALID_ARG, and nothing is sent.
    virtual int I2CWrite(std::uint32_t id, int dvcAddr, int count, const char* buffer, std::uint32_t& result);
    virtual int LedControl(std::uint32_t id, int state, std::uint32_t& result);
    virtual int SetDisplayName(std::uint32_t id, const char* name, std::uint32_t& result);
    virtual int SetIoConfig(std::uint32_t id, int port, int ioConfig, int parXtra, std::uint32_t& result);
    virtual int VpdDelete(std::uint32_t id, const char* keyword, std::uint32_t& result);
    // length: the buffer's capacity on entry, the item's length on return when the device
    // answered 0 (ItemSize goes as 0); another result leaves buffer and length as they were.
    virtual int VpdRead(std::uint32_t id, const char* keyword, std::uint32_t& result, std::uint8_t* buffer, int& length);
    virtual int VpdWrite(std::uint32_t id, const char* keyword, const std::uint8_t* data, int length,
                         std::uint32_t& result);
};

// The debug service. Its calls have the same time-outs as every other proxy's, so a device that
// stops answering cannot hold its caller.
class ZqDebugRpc : public ZqRpcProxy {
public:
    explicit ZqDebugRpc(const ZqeSoapLimits& limits = {}, bool withContext = true)
        : ZqRpcProxy(ZqeService::Debug, limits, withContext)
    {
    }

    virtual int ReadRegister(std::uint32_t type, std::uint32_t offset, std::uint32_t& result, std::uint32_t& value);
    virtual int WriteRegister(std::uint32_t type, std::uint32_t offset, std::uint32_t value, std::uint32_t& result);
    // outCount is 0 unless the call succeeded with result 0 or 1 and a non-empty block came that
    // fits outCapacity (a larger one gives ZQAPI_E_BUF_TOO_SMALL).
    virtual int RegisterCmd(std::uint32_t type, const std::uint8_t* cmd, int count, std::uint32_t& result,
                            std::uint8_t* out, int outCapacity, int& outCount);
};

// The I/O-direction group of a port (1-based) through the device service: the current code is
// read first and the new one sent only when it differs (ZqeSoap.h gives the codes). Library
// codes: a failed exchange is ZQAPI_E_COMMUNICATION.
std::uint32_t ZqeGetIoDirection(ZqDeviceRpc& device, std::uint32_t id, int port, std::int32_t& value,
                                std::int32_t& subValue, std::int64_t& par1, std::int64_t& par2);
std::uint32_t ZqeSetIoDirection(ZqDeviceRpc& device, std::uint32_t id, int port, std::int32_t subValue,
                                std::int64_t par1);

}  // namespace Zqapi
