// ZqDevice on a card's own parts: fail-safe, GPS, network speed and the network-port check,
// reference clock and clock adjustment, information records, sensors and fans, the display, and
// the family requests that pass values on. Each checks the handle and its arguments and forwards
// to the classic implementation; a network device's display goes to its device service, and a
// second-generation device answers the firmware information itself.

#include "Zqapi/public/device/ZqDevice.h"

#include "Zqapi/device/Device.h"
#include "Zqapi/device/ZqBb2Device.h"
#include "Zqapi/device/ZqeDeviceSession.h"
#include "Zqapi/hal/ZqAf.h"
#include "Zqapi/hal/ZqPcieProxyCore.h"
#include "Zqapi/os/IXpSocket.h"
#include "Zqapi/public/net/ZqIpNet.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace Zqapi {

namespace {

constexpr int kCardCapIp = 94;

// A negative answer to "does the socket leave through the port's adapter": the system has no
// name for it.
constexpr ZQAPI_RESULT kCardNotThroughAdapter = 4379;

// Binds a datagram socket to the address and asks whether it leaves through the adapter with the
// MAC address, interface `index`.
ZQAPI_RESULT CardCheckRoute(bool ipv6, const std::uint8_t* address, const std::uint8_t mac[6], std::uint32_t index)
{
    IXpSocket* raw = nullptr;
    if (ZqFailed(OpenUdpSocket(address, 0, ipv6, &raw, ipv6 ? index : 0, 0))) return ZQAPI_E_BIND;
    std::unique_ptr<IXpSocket> socket(raw);
    int up = 0;
    std::uint32_t found = index;
    const ZQAPI_RESULT r = NetGetInterfaceByMac(mac, &up, &found);
    socket->Close();
    socket.reset();
    if (ZqFailed(r)) return r;
    return up != 0 && found == index ? ZQAPI_OK : kCardNotThroughAdapter;
}

bool CardIsZero(const std::uint8_t* address, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
        if (address[i] != 0) return false;
    return true;
}

}  // namespace

// ---- fail-safe ----

ZQAPI_RESULT ZqDevice::GetFailsafeState(std::int32_t port, std::int32_t& state)
{
    const ZQAPI_RESULT r = CheckClassicPort(port);
    if (ZqFailed(r)) return r;
    return m_device->GetFailsafeState(port - 1, state);
}

ZQAPI_RESULT ZqDevice::GetFailsafeConfig(std::int32_t port, std::int32_t& enable, std::int32_t& timeoutMs)
{
    const ZQAPI_RESULT r = CheckClassicPort(port);
    if (ZqFailed(r)) return r;
    return m_device->GetFailsafeConfig(port - 1, enable, timeoutMs);
}

ZQAPI_RESULT ZqDevice::SetFailsafeAlive(std::int32_t port)
{
    const ZQAPI_RESULT r = CheckClassicPort(port);
    if (ZqFailed(r)) return r;
    return m_device->SetFailsafeAlive(port - 1);
}

ZQAPI_RESULT ZqDevice::SetFailsafeConfig(std::int32_t port, std::int32_t enable, std::int32_t timeoutMs)
{
    const ZQAPI_RESULT r = CheckClassicPort(port);
    if (ZqFailed(r)) return r;
    return m_device->SetFailsafeConfig(port - 1, enable, timeoutMs);
}

// ---- GPS ----

ZQAPI_RESULT ZqDevice::GetGpsStatus(std::int32_t& status, std::int32_t& error)
{
    if (m_device == nullptr) return ClassicOnly();
    return m_device->GetGpsStatus(status, error);
}

ZQAPI_RESULT ZqDevice::GetGpsTime(std::int64_t& time)
{
    if (m_device == nullptr) return ClassicOnly();
    return m_device->GetGpsTime(time);
}

// ---- network speed and the network-port check ----

ZQAPI_RESULT ZqDevice::CheckNwSpeedPort(std::int32_t port)
{
    const ZQAPI_RESULT r = CheckClassicPort(port);
    if (ZqFailed(r)) return r;
    if (!m_device->GetPortCaps(port - 1).Has(kCardCapIp)) return ZQAPI_E_INVALID_TSTYPE;
    if (!m_device->HasCardInterface()) return ZQAPI_E_NOT_SUPPORTED;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqDevice::GetNwSpeed(std::int32_t port, std::int32_t& enable, std::int32_t& speed)
{
    const ZQAPI_RESULT r = CheckNwSpeedPort(port);
    if (ZqFailed(r)) return r;
    return m_device->GetNwSpeed(port - 1, enable, speed);
}

ZQAPI_RESULT ZqDevice::SetNwSpeed(std::int32_t port, std::int32_t enable, std::int32_t speed)
{
    const ZQAPI_RESULT r = CheckNwSpeedPort(port);
    if (ZqFailed(r)) return r;
    if (speed < 0 || speed > ZQAPI_NWSPEED_25G) return ZQAPI_E_INVALID_ARG;
    return m_device->SetNwSpeed(port - 1, enable, speed);
}

ZQAPI_RESULT ZqDevice::CheckNwPort(std::int32_t port, bool checkIpv4, bool checkIpv6, std::int32_t option)
{
    if (m_device == nullptr) return ClassicOnly();
    const std::int32_t index = PortIndex(port);
    if (index < 0) return ZQAPI_E_NO_SUCH_PORT;
    if (!m_device->GetPortCaps(index).Has(kCardCapIp) || !m_device->HasCardInterface()) return ZQAPI_E_NOT_SUPPORTED;

    std::int32_t enable = 0, speed = 0;
    ZQAPI_RESULT r = m_device->GetNwSpeed(index, enable, speed);
    if (ZqFailed(r)) return r;
    if (speed == ZQAPI_NWSPEED_NOLINK) return ZQAPI_E_NO_LINK;

    std::uint8_t mac[6];
    r = m_device->GetPortMacAddress(index, mac);
    if (ZqFailed(r)) return r;

    std::uint8_t v4[16] = {};
    std::uint32_t v4Index = 0;
    if (checkIpv4) {
        r = NetGetAdapterAddressOfKind(mac, option, 0, v4, &v4Index);
        if (ZqFailed(r)) return r;
        if (CardIsZero(v4, 4)) return ZQAPI_E_NO_ADAPTER_IP_ADDR;
    }
    std::uint8_t v6[16] = {};
    std::uint32_t v6Index = 0;
    if (checkIpv6) {
        bool found = false;
        for (int kind = 1; kind <= 4 && !found; ++kind) {
            std::memset(v6, 0, sizeof v6);
            found = ZqSuccess(NetGetAdapterAddressOfKind(mac, option, kind, v6, &v6Index));
        }
        if (!found || CardIsZero(v6, 16)) return ZQAPI_E_NO_ADAPTER_IP_ADDR;
    }
    if (checkIpv4) {
        r = CardCheckRoute(false, v4, mac, v4Index);
        if (ZqFailed(r)) return r;
    }
    if (checkIpv6) return CardCheckRoute(true, v6, mac, v6Index);
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqDevice::GetNwOperStatus(std::int32_t port, bool ipv4, bool ipv6, std::int32_t vlanId)
{
    if (m_device == nullptr) return ClassicOnly();
    const std::int32_t index = PortIndex(port);
    if (index < 0) return ZQAPI_E_NO_SUCH_PORT;
    std::uint8_t mac[6] = {};
    if (m_device->HasDal()) {
        // A function-block card: the port's network block knows its link and MAC address.
        ZqAf nw;
        ZQAPI_RESULT r = nw.InitNamed(ZQ_AF_NW, std::string(), m_device->GetDal(), index);
        ZqProxyNw* proxy = nullptr;
        if (ZqSuccess(r)) r = nw.GetProxyNw(&proxy, std::string());
        if (ZqFailed(r)) return r;
        std::int32_t link = 0;
        r = proxy->GetLinkState(link);
        if (ZqFailed(r)) return r;
        if (link == 6) return ZQAPI_E_NO_LINK;
        r = proxy->GetMacAddress(mac);
        if (ZqFailed(r)) return r;
    } else if (m_device->GetHal() != nullptr) {
        if (!m_device->GetPortCaps(index).Has(kCardCapIp)) return ZQAPI_E_NOT_SUPPORTED;
        std::int32_t enable = 0, speed = 0;
        ZQAPI_RESULT r = m_device->GetNwSpeed(index, enable, speed);
        if (ZqFailed(r)) return r;
        if (speed == ZQAPI_NWSPEED_NOLINK) return ZQAPI_E_NO_LINK;
        r = m_device->GetPortMacAddress(index, mac);
        if (ZqFailed(r)) return r;
    } else {
        return ZQAPI_E_NOT_SUPPORTED;
    }
    for (const bool v6 : {false, true}) {
        if (!(v6 ? ipv6 : ipv4)) continue;
        std::uint8_t address[16] = {};
        std::uint32_t interfaceIndex = 0;
        ZQAPI_RESULT r = ZQAPI_E_NO_ADAPTER_IP_ADDR;
        for (const int kind : v6 ? std::vector<int>{1, 2, 3, 4} : std::vector<int>{0}) {
            std::memset(address, 0, sizeof address);
            r = NetGetAdapterAddressOfKind(mac, vlanId, kind, address, &interfaceIndex);
            if (ZqSuccess(r)) break;
        }
        if (ZqFailed(r) && r != ZQAPI_E_NO_ADAPTER_IP_ADDR) return r;
        if (ZqFailed(r) || CardIsZero(address, v6 ? 16 : 4)) return ZQAPI_E_NO_ADAPTER_IP_ADDR;
        r = CardCheckRoute(v6, address, mac, interfaceIndex);
        if (ZqFailed(r)) return r;
    }
    return ZQAPI_OK;
}

// ---- reference clock and clock adjustment ----

ZQAPI_RESULT ZqDevice::GetRefClkCnt(std::uint64_t& count)
{
    if (m_device == nullptr) return ClassicOnly();
    return m_device->GetRefClkCnt(count);
}

ZQAPI_RESULT ZqDevice::GetRefClkCnt(std::uint32_t& count)
{
    if (m_device == nullptr) return ClassicOnly();
    return m_device->GetRefClkCnt(count);
}

ZQAPI_RESULT ZqDevice::GetRefClkCnt(std::uint64_t& count, std::int32_t& frequency)
{
    const ZQAPI_RESULT r = GetRefClkCnt(count);
    return ZqFailed(r) ? r : GetRefClkFreq(frequency);
}

ZQAPI_RESULT ZqDevice::GetRefClkCnt(std::uint32_t& count, std::int32_t& frequency)
{
    const ZQAPI_RESULT r = GetRefClkCnt(count);
    return ZqFailed(r) ? r : GetRefClkFreq(frequency);
}

ZQAPI_RESULT ZqDevice::GetRefClkFreq(std::int32_t& frequency)
{
    if (m_device == nullptr) return ClassicOnly();
    return m_device->GetRefClkFreq(frequency);
}

ZQAPI_RESULT ZqDevice::GetClockAdjust(std::int32_t clock, double& value)
{
    if (m_device == nullptr) return ClassicOnly();
    if (!m_device->HasCardInterface()) return ZQAPI_E_NOT_SUPPORTED;
    return m_device->GetClockAdjust(clock, value);
}

ZQAPI_RESULT ZqDevice::SetClockAdjust(std::int32_t clock, double value)
{
    if (m_device == nullptr) return ClassicOnly();
    if (!m_device->HasCardInterface()) return ZQAPI_E_NOT_SUPPORTED;
    return m_device->SetClockAdjust(clock, value);
}

ZQAPI_RESULT ZqDevice::SetClockTuning(std::int32_t enable, std::int32_t value)
{
    if (m_device == nullptr) return ClassicOnly();
    if (!m_device->HasCardInterface()) return ZQAPI_E_NOT_SUPPORTED;
    return m_device->SetClockTuning(enable != 0, value);
}

// ---- records, sensors and fans ----

ZQAPI_RESULT ZqDevice::GetCardInfoRecord(ZqCardInfo& info)
{
    if (m_device == nullptr) return ClassicOnly();
    return m_device->GetCardInfoRecord(info);
}

ZQAPI_RESULT ZqDevice::GetCardInfo(std::int32_t& value0)
{
    std::int32_t scratch1 = 0, scratch2 = 0;
    return GetCardInfo(value0, scratch1, scratch2);
}

ZQAPI_RESULT ZqDevice::GetCardInfo(std::int32_t& value0, std::int32_t& value1)
{
    std::int32_t scratch = 0;
    return GetCardInfo(value0, value1, scratch);
}

ZQAPI_RESULT ZqDevice::GetCardInfo(std::int32_t& value0, std::int32_t& value1, std::int32_t& value2)
{
    ZqCardInfo info;
    const ZQAPI_RESULT r = GetCardInfoRecord(info);
    if (ZqFailed(r)) return r;
    value0 = info.m_HardwareRevision;
    value1 = info.m_FirmwareBuild;
    value2 = info.m_BoardVersion;
    return r;
}

ZQAPI_RESULT ZqDevice::GetPcieDeviceInfo(ZqPcieDeviceInfo& info)
{
    if (m_device == nullptr) return ClassicOnly();
    // Read into a record of its own so that the caller's is replaced whole or not at all.
    ZqPcieDeviceInfo read;
    const ZQAPI_RESULT r = m_device->GetPcieDeviceInfo(read);
    if (ZqSuccess(r)) info = std::move(read);
    return r;
}

ZQAPI_RESULT ZqDevice::GetTemperature(std::int32_t sensor, std::int32_t& degrees)
{
    if (m_device == nullptr && m_bb2 == nullptr) return ClassicOnly();
    if (sensor < 1) return ZQAPI_E_INVALID_PORT;
    if (m_bb2 != nullptr) return m_bb2->GetTemperature(sensor, degrees);
    return m_device->GetTemperature(sensor, degrees);
}

ZQAPI_RESULT ZqDevice::GetFanStatus(std::int32_t fan, std::int32_t& status)
{
    if (m_device == nullptr) return ClassicOnly();
    if (fan < 1) return ZQAPI_E_INVALID_PORT;
    return m_device->GetFanStatus(fan, status);
}

// ---- family requests ----

ZQAPI_RESULT ZqDevice::ClassicRequest(std::int32_t value0, std::int32_t value1)
{
    if (m_device == nullptr) return ClassicOnly();
    return m_device->ClassicRequest(value0, value1);
}

ZQAPI_RESULT ZqDevice::CardRequestA(std::int32_t value)
{
    if (m_device == nullptr) return ClassicOnly();
    return m_device->CardRequest(0, value, 0, 0);
}

ZQAPI_RESULT ZqDevice::CardRequestB(std::int32_t value)
{
    if (m_device == nullptr) return ClassicOnly();
    return m_device->CardRequest(1, value, 0, 0);
}

ZQAPI_RESULT ZqDevice::CardRequestC(std::int32_t value)
{
    if (m_device == nullptr) return ClassicOnly();
    return m_device->CardRequest(2, value, 0, 0);
}

ZQAPI_RESULT ZqDevice::CardRequestD(std::int32_t value0, std::int32_t value1, std::int32_t value2)
{
    if (m_device == nullptr) return ClassicOnly();
    return m_device->CardRequest(3, value0, value1, value2);
}

ZQAPI_RESULT ZqDevice::PcieRequest(std::int32_t value0, std::int32_t value1)
{
    // The family test is the only check: a handle without a PCIe card answers "not supported",
    // attached or not.
    if (m_device == nullptr) return ZQAPI_E_NOT_SUPPORTED;
    return m_device->PcieRequest(value0, value1);
}

ZQAPI_RESULT ZqDevice::PciePortRequest(std::int32_t port)
{
    if (m_device == nullptr) return ClassicOnly();
    if (m_device->Family() != ZqFamily::Pcie) return ZQAPI_E_NOT_SUPPORTED;
    if (port == -1) return m_device->PciePortRequest(-1);
    if (port < 1 || port > m_DvcDesc.m_NumPorts) return ZQAPI_E_NO_SUCH_PORT;
    return m_device->PciePortRequest(port - 1);
}

ZQAPI_RESULT ZqDevice::UsbRequest(std::int32_t port, std::int32_t value)
{
    if (m_device == nullptr) return ClassicOnly();
    if (m_device->Family() != ZqFamily::Usb) return ZQAPI_E_NOT_SUPPORTED;
    if (port != -1 && PortIndex(port) < 0) return ZQAPI_E_NO_SUCH_PORT;
    return m_device->UsbRequest(port == -1 ? -1 : port - 1, value);
}

// ---- detection, attributes, firmware, encoder audio ----

ZQAPI_RESULT ZqDevice::DetectIoStd(std::int32_t port, std::int32_t& value, std::int32_t& subValue)
{
    if (m_device == nullptr) return ClassicOnly();
    // No range check here: the device layer refuses a port it does not have.
    return m_device->DetectIoStd(port - 1, value, subValue);
}

ZQAPI_RESULT ZqDevice::GetPortAttribute(std::int32_t port, std::int32_t id, std::int32_t& value, std::int32_t extra)
{
    if (!IsAttached()) return ZQAPI_E_NOT_ATTACHED;
    if (PortIndex(port) < 0) return ZQAPI_E_NO_SUCH_PORT;
    // A second-generation port's attributes take no extra value.
    if (m_bb2 != nullptr) return m_bb2->GetAttribute(port, id, value);
    const ZQAPI_RESULT firmware = m_device->CheckFirmwareState();
    if (ZqFailed(firmware)) return firmware;
    return m_device->GetPortAttribute(port - 1, id, value, extra);
}

ZQAPI_RESULT ZqDevice::GetAttribute(std::int32_t port, std::int32_t id, std::int32_t& value)
{
    if (m_bb2 != nullptr) return m_bb2->GetAttribute(port, id, value);
    if (m_device == nullptr) return ClassicOnly();
    if (port == -1) return GetDeviceAttribute(id, value);
    const ZQAPI_RESULT r = CheckClassicPort(port);
    if (ZqFailed(r)) return r;
    return m_device->GetPortAttribute(port - 1, id, value);
}

ZQAPI_RESULT ZqDevice::GetTunerFreqLimit(std::int32_t port, std::int32_t kind, std::int32_t& mhz)
{
    const char* name = kind == 4   ? "MOD_FREQ_ABSMAX"
                       : kind == 5 ? "MOD_FREQ_ABSMIN"
                       : kind == 6 ? "MOD_FREQ_MAX"
                       : kind == 7 ? "MOD_FREQ_MIN"
                                   : nullptr;
    if (name == nullptr) return ZQAPI_E_NOT_SUPPORTED;
    if (m_device == nullptr) return ClassicOnly();
    if (PortIndex(port) < 0) return ZQAPI_E_NO_SUCH_PORT;
    ZqHal* hal = m_device->GetHal();
    if (hal == nullptr) return ZQAPI_E_NOT_SUPPORTED;
    std::unique_ptr<ZqHal> portHal;
    ZQAPI_RESULT r = hal->OpenPort(port - 1, portHal);
    if (ZqFailed(r)) return r;
    std::int64_t value = 0;
    r = portHal->GetProperty(name, value);
    if (ZqFailed(r)) return r;
    if (value < INT32_MIN || value > INT32_MAX) return ZQAPI_E_DEV_DRIVER;
    mhz = static_cast<std::int32_t>(value);
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqDevice::GetFirmwareInfo(std::int32_t& version, std::int32_t& variant, std::int32_t& build,
                                       std::int32_t& date)
{
    if (m_bb2 != nullptr) {
        // The device's firmware query gives its version first, for the version and the variant
        // alike; the build and date are not among what it tells.
        version = variant = m_bb2->FirmwareVersion();
        build = date = -1;
        return ZQAPI_OK;
    }
    if (m_device == nullptr) return ZQAPI_E_NOT_ATTACHED;
    return m_device->GetFirmwareInfo(version, variant, build, date);
}

ZQAPI_RESULT ZqDevice::GetEncoderAudioState(bool& state)
{
    if (m_device == nullptr) return ClassicOnly();
    std::vector<std::int32_t> selectors;
    switch (m_device->TypeNumber()) {
    case 4063: selectors = {3}; break;
    case 4065: selectors = {4, 5}; break;
    default: return ZQAPI_E_NOT_SUPPORTED;
    }
    bool clear = false;
    for (std::int32_t index : selectors) {
        std::int32_t selector = 0;
        const ZQAPI_RESULT r = m_device->ReadAudioSelector(index, selector);
        if (ZqFailed(r)) return r;
        clear = clear || selector == 0;
    }
    state = clear;
    return ZQAPI_OK;
}

// ---- the display ----

// The display belongs to network devices; their device service keeps its name.
ZqeDeviceSession* ZqDevice::DisplaySession() const
{
    return m_device != nullptr ? m_device->NetworkSession() : nullptr;
}

ZQAPI_RESULT ZqDevice::GetDisplayName(char name[16])
{
    if (m_device == nullptr) return ClassicOnly();
    if (name == nullptr) return ZQAPI_E_INVALID_BUF;
    ZqeDeviceSession* session = DisplaySession();
    if (session == nullptr) return m_device->GetDisplayName(name);
    return session->GetDisplayName(name);
}

ZQAPI_RESULT ZqDevice::GetDisplayName(wchar_t* name)
{
    if (name == nullptr) return ZQAPI_E_INVALID_BUF;
    char narrow[16] = {};
    const ZQAPI_RESULT r = GetDisplayName(narrow);
    std::size_t i = 0;
    if (ZqSuccess(r))
        for (; i < 15 && narrow[i] != '\0'; ++i) name[i] = static_cast<wchar_t>(static_cast<unsigned char>(narrow[i]));
    name[i] = 0;
    return r;
}

ZQAPI_RESULT ZqDevice::SetDisplayName(const char* name)
{
    if (m_device == nullptr) return ClassicOnly();
    if (name == nullptr) return ZQAPI_E_INVALID_BUF;
    ZqeDeviceSession* session = DisplaySession();
    if (session == nullptr) return m_device->SetDisplayName(name);
    return session->SetDisplayName(name);
}

ZQAPI_RESULT ZqDevice::SetDisplayName(const wchar_t* name)
{
    if (name == nullptr) return ZQAPI_E_INVALID_BUF;
    std::string narrow;
    for (std::size_t i = 0; i < 15 && name[i] != 0; ++i) narrow += static_cast<char>(name[i] & 0xFF);
    return SetDisplayName(narrow.c_str());
}

ZQAPI_RESULT ZqDevice::FlashDisplay(std::int32_t value0, std::int32_t value1, std::int32_t value2)
{
    if (m_device == nullptr) return ClassicOnly();
    ZqeDeviceSession* session = DisplaySession();
    if (session == nullptr) return m_device->FlashDisplay(value0, value1, value2);
    return session->FlashDisplay(value0, value1, value2);
}

}  // namespace Zqapi
