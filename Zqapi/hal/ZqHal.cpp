#include "Zqapi/hal/ZqHal.h"

#include "platform/devices/include/ZqSimRequests.h"

#include <cstring>

namespace Zqapi {

namespace Req = Platform::Devices;

namespace {

bool ZqHalKeyword(const char* keyword, char out[16])
{
    std::memset(out, 0, 16);
    if (keyword == nullptr) return false;
    const std::size_t n = strnlen(keyword, 16);
    if (n == 0 || n > 15) return false;
    std::memcpy(out, keyword, n);
    return true;
}

}  // namespace

ZQAPI_RESULT ZqHal::Request(std::uint32_t code, const void* in, std::uint32_t inLength, void* out,
                            std::uint32_t* outLength)
{
    if (m_driver == nullptr) return ZQAPI_E_DEV_DRIVER;
    std::uint32_t none = 0;
    return m_driver->IoCtl(code, in, inLength, out, outLength != nullptr ? outLength : &none, nullptr);
}

ZQAPI_RESULT ZqHal::GetDeviceInfo(ZqHalDeviceInfo& info)
{
    Req::SimWireDeviceInfo w{};
    std::uint32_t length = sizeof w;
    const ZQAPI_RESULT r = Request(Req::kSimReqDeviceInfo, nullptr, 0, &w, &length);
    if (ZqFailed(r)) return r;
    if (length != sizeof w) return ZQAPI_E_DEV_DRIVER;
    info.m_TypeNumber = w.m_TypeNumber;
    info.m_SubType = w.m_SubType;
    info.m_FirmwareVersion = w.m_FirmwareVersion;
    info.m_FirmwareVariant = w.m_FirmwareVariant;
    info.m_FirmwareState = w.m_FirmwareState;
    info.m_BusNumber = w.m_BusNumber;
    info.m_SlotNumber = w.m_SlotNumber;
    info.m_UsbAddress = w.m_UsbAddress;
    info.m_NumPorts = w.m_NumPorts;
    info.m_Serial = w.m_Serial;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqHal::GetDriverVersion(std::array<std::int32_t, 4>& version)
{
    std::int32_t v[4] = {};
    std::uint32_t length = sizeof v;
    const ZQAPI_RESULT r = Request(Req::kSimReqDriverVersion, nullptr, 0, v, &length);
    if (ZqFailed(r)) return r;
    if (length != sizeof v) return ZQAPI_E_DEV_DRIVER;
    version = {v[0], v[1], v[2], v[3]};
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqHal::GetPortCaps(std::int32_t portIndex, ZqCapSet& caps)
{
    std::uint64_t words[4] = {};
    std::uint32_t length = sizeof words;
    const ZQAPI_RESULT r = Request(Req::kSimReqPortCaps, &portIndex, sizeof portIndex, words, &length);
    if (ZqFailed(r)) return r;
    if (length != sizeof words) return ZQAPI_E_DEV_DRIVER;
    caps.Clear();
    for (int w = 0; w < 4; ++w)
        for (int b = 0; b < 64; ++b)
            if ((words[w] >> b) & 1u) caps |= ZqCapSet(w * 64 + b);
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqHal::GetIoConfig(std::int32_t portIndex, std::int32_t group, std::int32_t& value,
                                std::int32_t& subValue, std::int64_t& par1, std::int64_t& par2)
{
    const std::int32_t in[2] = {portIndex, group};
    Req::SimWireIoConfig w{};
    std::uint32_t length = sizeof w;
    const ZQAPI_RESULT r = Request(Req::kSimReqGetIoConfig, in, sizeof in, &w, &length);
    if (ZqFailed(r)) return r;
    if (length != sizeof w) return ZQAPI_E_DEV_DRIVER;
    value = w.m_Value;
    subValue = w.m_SubValue;
    par1 = w.m_Par1;
    par2 = w.m_Par2;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqHal::SetIoConfig(const ZqHalIoItem* items, int count)
{
    if (items == nullptr || count < 1) return ZQAPI_E_INVALID_ARG;
    std::vector<Req::SimWireIoConfig> w(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        w[static_cast<std::size_t>(i)] = {items[i].m_Port,     items[i].m_Group, items[i].m_Value,
                                          items[i].m_SubValue, items[i].m_Par1,  items[i].m_Par2};
    return Request(Req::kSimReqSetIoConfig, w.data(), static_cast<std::uint32_t>(w.size() * sizeof w[0]), nullptr,
                   nullptr);
}

ZQAPI_RESULT ZqHal::GetMacAddress(std::int32_t portIndex, std::uint8_t mac[6])
{
    std::uint8_t out[6] = {};
    std::uint32_t length = sizeof out;
    const ZQAPI_RESULT r = Request(Req::kSimReqMacAddress, &portIndex, sizeof portIndex, out, &length);
    if (ZqFailed(r)) return r;
    if (length != 6) return ZQAPI_E_DEV_DRIVER;
    std::memcpy(mac, out, 6);
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqHal::GetNwFlag(std::int32_t, std::int32_t& flag)
{
    flag = 1;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqHal::SetLinkState(std::int32_t portIndex, bool up)
{
    const std::int32_t in[2] = {portIndex, up ? 1 : 0};
    return Request(Req::kSimReqLinkState, in, sizeof in, nullptr, nullptr);
}

ZQAPI_RESULT ZqHal::LedControl(std::int32_t state)
{
    return Request(Req::kSimReqLed, &state, sizeof state, nullptr, nullptr);
}

ZQAPI_RESULT ZqHal::GetUsbSpeed(std::int32_t& speed)
{
    std::int32_t out = -1;
    std::uint32_t length = sizeof out;
    const ZQAPI_RESULT r = Request(Req::kSimReqUsbSpeed, nullptr, 0, &out, &length);
    if (ZqFailed(r)) return r;
    if (length != sizeof out || out < 0) return ZQAPI_E_DEV_DRIVER;
    speed = out;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqHal::VpdRead(const char* keyword, std::uint8_t* buffer, std::int32_t* length)
{
    char key[16];
    if (!ZqHalKeyword(keyword, key)) return ZQAPI_E_KEYWORD;
    if (length == nullptr || *length < 0) return ZQAPI_E_INVALID_ARG;
    // Asked with room for the largest item first, so that the size is known before it is copied.
    std::vector<std::uint8_t> item(4096);
    std::uint32_t got = static_cast<std::uint32_t>(item.size());
    const ZQAPI_RESULT r = Request(Req::kSimReqVpdRead, key, sizeof key, item.data(), &got);
    if (ZqFailed(r)) return r;
    const std::int32_t size = static_cast<std::int32_t>(got);
    if (buffer == nullptr || *length < size) {
        *length = size;
        return ZQAPI_E_BUF_TOO_SMALL;
    }
    std::memcpy(buffer, item.data(), got);
    *length = size;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqHal::VpdWrite(const char* keyword, const std::uint8_t* data, std::int32_t length)
{
    char key[16];
    if (!ZqHalKeyword(keyword, key)) return ZQAPI_E_KEYWORD;
    if (length < 0 || length > 4096 || (data == nullptr && length > 0)) return ZQAPI_E_INVALID_ARG;
    std::vector<std::uint8_t> in(key, key + 16);
    if (length > 0) in.insert(in.end(), data, data + length);
    return Request(Req::kSimReqVpdWrite, in.data(), static_cast<std::uint32_t>(in.size()), nullptr, nullptr);
}

ZQAPI_RESULT ZqHal::VpdDelete(const char* keyword)
{
    char key[16];
    if (!ZqHalKeyword(keyword, key)) return ZQAPI_E_KEYWORD;
    return Request(Req::kSimReqVpdDelete, key, sizeof key, nullptr, nullptr);
}

ZQAPI_RESULT ZqHal::I2cLock(std::int32_t portIndex, const char* user)
{
    std::uint8_t in[4 + 32] = {};
    std::memcpy(in, &portIndex, 4);
    if (user != nullptr) std::memcpy(in + 4, user, strnlen(user, 31));
    return Request(Req::kSimReqI2cLock, in, sizeof in, nullptr, nullptr);
}

ZQAPI_RESULT ZqHal::I2cUnlock(std::int32_t portIndex)
{
    std::uint8_t in[4 + 32] = {};
    std::memcpy(in, &portIndex, 4);
    return Request(Req::kSimReqI2cUnlock, in, sizeof in, nullptr, nullptr);
}

ZQAPI_RESULT ZqHal::I2cWriteRead(std::int32_t portIndex, std::int32_t address, const std::uint8_t* out,
                                 std::int32_t outCount, std::uint8_t* in, std::int32_t inCount)
{
    if (outCount < 0 || inCount < 0 || (outCount > 0 && out == nullptr) || (inCount > 0 && in == nullptr))
        return ZQAPI_E_INVALID_ARG;
    if (outCount > kI2cMaxTransfer || inCount > kI2cMaxTransfer) return ZQAPI_E_INVALID_SIZE;
    Req::SimWireI2c h{portIndex, address, outCount, inCount};
    std::vector<std::uint8_t> request(sizeof h);
    std::memcpy(request.data(), &h, sizeof h);
    if (outCount > 0) request.insert(request.end(), out, out + outCount);
    std::uint32_t length = static_cast<std::uint32_t>(inCount);
    std::uint8_t scratch[1];
    const ZQAPI_RESULT r = Request(Req::kSimReqI2cTransfer, request.data(), static_cast<std::uint32_t>(request.size()),
                                   inCount > 0 ? in : scratch, &length);
    if (ZqFailed(r)) return r;
    return length == static_cast<std::uint32_t>(inCount) ? ZQAPI_OK : ZQAPI_E_DEV_DRIVER;
}

ZQAPI_RESULT ZqI2cController::Open(ZqHal* hal, std::int32_t portIndex, const char* name)
{
    Close();
    if (hal == nullptr) return ZQAPI_E_NOT_SUPPORTED;
    const ZQAPI_RESULT r = hal->I2cLock(portIndex, name);
    if (ZqFailed(r)) return r;
    m_hal = hal;
    m_port = portIndex;
    m_locked = true;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqI2cController::WriteRead(std::int32_t address, const std::uint8_t* out, std::int32_t outCount,
                                        std::uint8_t* in, std::int32_t inCount)
{
    if (m_hal == nullptr) return ZQAPI_E_NOT_INITIALIZED;
    return m_hal->I2cWriteRead(m_port, address, out, outCount, in, inCount);
}

void ZqI2cController::Release()
{
    if (m_hal != nullptr && m_locked) m_hal->I2cUnlock(m_port);
    m_locked = false;
}

void ZqI2cController::Close()
{
    Release();
    m_hal = nullptr;
    m_port = -1;
}

}  // namespace Zqapi
