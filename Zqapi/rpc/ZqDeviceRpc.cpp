#include "Zqapi/rpc/ZqDeviceRpc.h"

#include "Zqapi/rpc/ZqeSoap.h"

#include "Zqapi/rpc/ZqRpcCall.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace Zqapi {

namespace {

char* Text(const char* text)
{
    return const_cast<char*>(text);
}

unsigned char* Bytes(const std::uint8_t* bytes)
{
    return const_cast<unsigned char*>(bytes);
}

}  // namespace

// ---- Device service ----

int ZqDeviceRpc::Attach(std::uint32_t& result, std::uint32_t& deviceId)
{
    return ZqRpcRun<ZqDev__AttachResponse>(
        m_soap, m_endpoint, result,
        [&](const char* ep, auto& r) { return soap_call_ZqDev__Attach(m_soap, ep, nullptr, r); },
        [&](const auto& r) { deviceId = r.DeviceId; });
}

int ZqDeviceRpc::Detach(std::uint32_t id, std::uint32_t& result)
{
    return ZqRpcRun<ZqDev__DetachResponse>(m_soap, m_endpoint, result, [&](const char* ep, auto& r) {
        return soap_call_ZqDev__Detach(m_soap, ep, nullptr, id, r);
    });
}

int ZqDeviceRpc::FlashDisplay(std::uint32_t id, int numFlashes, int onTime, int offTime, std::uint32_t& result)
{
    return ZqRpcRun<ZqDev__FlashDisplayResponse>(m_soap, m_endpoint, result, [&](const char* ep, auto& r) {
        return soap_call_ZqDev__FlashDisplay(m_soap, ep, nullptr, id, numFlashes, onTime, offTime, r);
    });
}

int ZqDeviceRpc::GetDescriptor(std::uint32_t& result, ZqeDeviceInfo& info)
{
    return ZqRpcRun<ZqDev__GetDescriptorResponse>(
        m_soap, m_endpoint, result,
        [&](const char* ep, auto& r) { return soap_call_ZqDev__GetDescriptor(m_soap, ep, nullptr, r); },
        [&](const auto& r) {
            const Zqapi__ZqeDeviceInfo& d = r.ZqeDeviceInfo;
            info.m_Serial = d.m_Serial;
            info.m_TypeNumber = d.m_TypeNumber;
            info.m_FirmwareVersion = d.m_FirmwareVersion;
            info.m_FirmwareVariant = d.m_FirmwareVariant;
            std::memcpy(info.m_Ip, d.m_Ip, 4);
            std::memcpy(info.m_Mac, d.m_Mac, 6);
            info.m_OpMode = d.m_OpMode;
            info.m_Port = d.m_Port;
        });
}

int ZqDeviceRpc::GetDisplayName(std::uint32_t id, std::uint32_t& result, char* name, int capacity)
{
    if (name != nullptr && capacity > 0) name[0] = '\0';
    return ZqRpcRun<ZqDev__GetDisplayNameResponse>(
        m_soap, m_endpoint, result,
        [&](const char* ep, auto& r) { return soap_call_ZqDev__GetDisplayName(m_soap, ep, nullptr, id, r); },
        [&](const auto& r) {
            if (result != 0 || r.Name == nullptr || name == nullptr) return;
            const std::size_t n = std::strlen(r.Name);
            if (capacity <= 0 || n >= static_cast<std::size_t>(capacity)) {
                result = ZQAPI_E_BUF_TOO_SMALL;
                return;
            }
            std::memcpy(name, r.Name, n + 1);
        });
}

int ZqDeviceRpc::GetFirmwareVersion(std::uint32_t id, std::uint32_t& result, int& version)
{
    return ZqRpcRun<ZqDev__GetFirmwareVersionResponse>(
        m_soap, m_endpoint, result,
        [&](const char* ep, auto& r) { return soap_call_ZqDev__GetFirmwareVersion(m_soap, ep, nullptr, id, r); },
        [&](const auto& r) { version = r.Version; });
}

int ZqDeviceRpc::GetIoConfig(std::uint32_t id, int port, std::uint32_t& result, int& ioConfig, int& parXtra)
{
    return ZqRpcRun<ZqDev__GetIoConfigResponse>(
        m_soap, m_endpoint, result,
        [&](const char* ep, auto& r) { return soap_call_ZqDev__GetIoConfig(m_soap, ep, nullptr, id, port, r); },
        [&](const auto& r) {
            ioConfig = r.IoConfig;
            parXtra = r.ParXtra;
        });
}

int ZqDeviceRpc::GetRefClkCnt(std::uint32_t id, std::uint32_t& result, int& count)
{
    return ZqRpcRun<ZqDev__GetRefClkCntResponse>(
        m_soap, m_endpoint, result,
        [&](const char* ep, auto& r) { return soap_call_ZqDev__GetRefClkCnt(m_soap, ep, nullptr, id, r); },
        [&](const auto& r) { count = r.RefClkCnt; });
}

int ZqDeviceRpc::GetRefClkFreq(std::uint32_t id, std::uint32_t& result, int& frequency)
{
    return ZqRpcRun<ZqDev__GetRefClkFreqResponse>(
        m_soap, m_endpoint, result,
        [&](const char* ep, auto& r) { return soap_call_ZqDev__GetRefClkFreq(m_soap, ep, nullptr, id, r); },
        [&](const auto& r) { frequency = r.RefClkFreq; });
}

int ZqDeviceRpc::I2CRead(std::uint32_t id, int dvcAddr, int count, std::uint32_t& result, std::uint8_t* buffer)
{
    if (count > ZQE_I2C_MAX_BYTES) {
        result = ZQAPI_E_INVALID_SIZE;
        return 0;
    }
    return ZqRpcRun<ZqDev__I2CReadResponse>(
        m_soap, m_endpoint, result,
        [&](const char* ep, auto& r) {
            return soap_call_ZqDev__I2CRead(m_soap, ep, nullptr, id, dvcAddr, count, r);
        },
        [&](const auto& r) {
            if (result != 0 || buffer == nullptr || count <= 0) return;
            const std::size_t available = r.Buffer != nullptr ? std::strlen(r.Buffer) : 0;
            const std::size_t n = std::min(available, static_cast<std::size_t>(count));
            if (n > 0) std::memcpy(buffer, r.Buffer, n);
            std::memset(buffer + n, 0, static_cast<std::size_t>(count) - n);
        });
}

int ZqDeviceRpc::I2CWrite(std::uint32_t id, int dvcAddr, int count, const char* buffer, std::uint32_t& result)
{
    if (count > ZQE_I2C_MAX_BYTES) {
        result = ZQAPI_E_INVALID_SIZE;
        return 0;
    }
    // One character per byte: a zero byte would end the text and cut the transfer.
    if (count < 0 || (count > 0 && (buffer == nullptr || std::memchr(buffer, 0, static_cast<std::size_t>(count)) != nullptr))) {
        result = ZQAPI_E_INVALID_ARG;
        return 0;
    }
    // Exactly count characters, whatever follows them in the caller's buffer.
    std::string text(buffer != nullptr ? buffer : "", static_cast<std::size_t>(buffer != nullptr ? count : 0));
    return ZqRpcRun<ZqDev__I2CWriteResponse>(m_soap, m_endpoint, result, [&](const char* ep, auto& r) {
        return soap_call_ZqDev__I2CWrite(m_soap, ep, nullptr, id, dvcAddr, count, text.data(), r);
    });
}

int ZqDeviceRpc::LedControl(std::uint32_t id, int state, std::uint32_t& result)
{
    return ZqRpcRun<ZqDev__LedControlResponse>(m_soap, m_endpoint, result, [&](const char* ep, auto& r) {
        return soap_call_ZqDev__LedControl(m_soap, ep, nullptr, id, state, r);
    });
}

int ZqDeviceRpc::SetDisplayName(std::uint32_t id, const char* name, std::uint32_t& result)
{
    return ZqRpcRun<ZqDev__SetDisplayNameResponse>(m_soap, m_endpoint, result, [&](const char* ep, auto& r) {
        return soap_call_ZqDev__SetDisplayName(m_soap, ep, nullptr, id, Text(name), r);
    });
}

int ZqDeviceRpc::SetIoConfig(std::uint32_t id, int port, int ioConfig, int parXtra, std::uint32_t& result)
{
    return ZqRpcRun<ZqDev__SetIoConfigResponse>(m_soap, m_endpoint, result, [&](const char* ep, auto& r) {
        return soap_call_ZqDev__SetIoConfig(m_soap, ep, nullptr, id, port, ioConfig, parXtra, r);
    });
}

int ZqDeviceRpc::VpdDelete(std::uint32_t id, const char* keyword, std::uint32_t& result)
{
    return ZqRpcRun<ZqDev__VpdDeleteResponse>(m_soap, m_endpoint, result, [&](const char* ep, auto& r) {
        return soap_call_ZqDev__VpdDelete(m_soap, ep, nullptr, id, Text(keyword), r);
    });
}

int ZqDeviceRpc::VpdRead(std::uint32_t id, const char* keyword, std::uint32_t& result, std::uint8_t* buffer,
                         int& length)
{
    const int capacity = length;
    return ZqRpcRun<ZqDev__VpdReadResponse>(
        m_soap, m_endpoint, result,
        [&](const char* ep, auto& r) {
            // The item's expected size goes as 0: the device answers with the whole item.
            return soap_call_ZqDev__VpdRead(m_soap, ep, nullptr, id, Text(keyword), 0, r);
        },
        [&](const auto& r) {
            // A result other than 0 hands neither bytes nor a count back.
            if (result != 0) return;
            length = r.VpdItem.__ptr != nullptr ? r.VpdItem.__size : 0;
            // No buffer and no room: the caller asked for the item's size alone.
            if (buffer != nullptr || capacity != 0)
                ZqRpcCopyBlock(r.VpdItem.__ptr, r.VpdItem.__size, buffer, capacity, &length, result);
        });
}

int ZqDeviceRpc::VpdWrite(std::uint32_t id, const char* keyword, const std::uint8_t* data, int length,
                          std::uint32_t& result)
{
    Zqapi__VpdItem item;
    item.__ptr = Bytes(data);
    item.__size = length;
    return ZqRpcRun<ZqDev__VpdWriteResponse>(m_soap, m_endpoint, result, [&](const char* ep, auto& r) {
        return soap_call_ZqDev__VpdWrite(m_soap, ep, nullptr, id, Text(keyword), item, r);
    });
}

// ---- Debug service ----

int ZqDebugRpc::ReadRegister(std::uint32_t type, std::uint32_t offset, std::uint32_t& result, std::uint32_t& value)
{
    return ZqRpcRun<ZqDbg__ReadRegisterResponse>(
        m_soap, m_endpoint, result,
        [&](const char* ep, auto& r) { return soap_call_ZqDbg__ReadRegister(m_soap, ep, nullptr, type, offset, r); },
        [&](const auto& r) { value = r.Value; });
}

int ZqDebugRpc::WriteRegister(std::uint32_t type, std::uint32_t offset, std::uint32_t value, std::uint32_t& result)
{
    return ZqRpcRun<ZqDbg__WriteRegisterResponse>(m_soap, m_endpoint, result, [&](const char* ep, auto& r) {
        return soap_call_ZqDbg__WriteRegister(m_soap, ep, nullptr, type, offset, value, r);
    });
}

int ZqDebugRpc::RegisterCmd(std::uint32_t type, const std::uint8_t* cmd, int count, std::uint32_t& result,
                            std::uint8_t* out, int outCapacity, int& outCount)
{
    outCount = 0;
    ZqDbg__RegisterAr block;
    block.__ptr = Bytes(cmd);
    block.__size = count;
    return ZqRpcRun<ZqDbg__RegisterCmdResponse>(
        m_soap, m_endpoint, result,
        [&](const char* ep, auto& r) { return soap_call_ZqDbg__RegisterCmd(m_soap, ep, nullptr, type, block, r); },
        [&](const auto& r) {
            if (result > 1 || r.CmdOut.__ptr == nullptr || r.CmdOut.__size <= 0) return;
            int length = 0;
            ZqRpcCopyBlock(r.CmdOut.__ptr, r.CmdOut.__size, out, outCapacity, &length, result);
            if (result <= 1) outCount = length;
        });
}

std::uint32_t ZqeGetIoDirection(ZqDeviceRpc& device, std::uint32_t id, int port, std::int32_t& value,
                                std::int32_t& subValue, std::int64_t& par1, std::int64_t& par2)
{
    std::uint32_t result = 0;
    int code = 0, parXtra = 0;
    if (device.GetIoConfig(id, port, result, code, parXtra) != 0) return ZQAPI_E_COMMUNICATION;
    if (result >= 0x1000) return result;
    return ZqeIoDirectionFromDevice(code, parXtra, value, subValue, par1, par2);
}

std::uint32_t ZqeSetIoDirection(ZqDeviceRpc& device, std::uint32_t id, int port, std::int32_t subValue,
                                std::int64_t par1)
{
    std::int32_t wanted = 0, parXtra = 0;
    if (const std::uint32_t r = ZqeIoDirectionToDevice(subValue, par1, wanted, parXtra); r != ZQAPI_OK) return r;
    std::uint32_t result = 0;
    int code = 0, currentPar = 0;
    if (device.GetIoConfig(id, port, result, code, currentPar) != 0) return ZQAPI_E_COMMUNICATION;
    if (result >= 0x1000) return result;
    if (code == wanted) return ZQAPI_OK;
    if (device.SetIoConfig(id, port, wanted, parXtra, result) != 0) return ZQAPI_E_COMMUNICATION;
    return result;
}

}  // namespace Zqapi
