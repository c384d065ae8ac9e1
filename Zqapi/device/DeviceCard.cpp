// The classic device's operations on a card's own parts: fail-safe, GPS, network speed, clocks,
// information records, sensors, fans, device attributes and the family requests that pass
// values on. Each family offers what its driver answers; the others answer
// ZQAPI_E_NOT_SUPPORTED.

#include "Zqapi/device/Device.h"

#include "platform/devices/include/ZqSimRequests.h"

#include <climits>
#include <cmath>

namespace Zqapi {

namespace Req = Platform::Devices;

// ---- fail-safe and GPS ----

ZQAPI_RESULT Device::GetFailsafeState(std::int32_t portIndex, std::int32_t& state)
{
    if (!m_hal) return ZQAPI_E_NOT_SUPPORTED;
    return m_hal->GetFailsafeState(portIndex, state);
}

ZQAPI_RESULT Device::GetFailsafeConfig(std::int32_t portIndex, std::int32_t& enable, std::int32_t& timeoutMs)
{
    if (!m_hal) return ZQAPI_E_NOT_SUPPORTED;
    return m_hal->GetFailsafe(portIndex, enable, timeoutMs);
}

ZQAPI_RESULT Device::SetFailsafeAlive(std::int32_t portIndex)
{
    if (!m_hal) return ZQAPI_E_NOT_SUPPORTED;
    return m_hal->FailsafeAlive(portIndex);
}

ZQAPI_RESULT Device::SetFailsafeConfig(std::int32_t portIndex, std::int32_t enable, std::int32_t timeoutMs)
{
    if (!m_hal) return ZQAPI_E_NOT_SUPPORTED;
    return m_hal->SetFailsafe(portIndex, enable, timeoutMs);
}

ZQAPI_RESULT Device::GetGpsStatus(std::int32_t& status, std::int32_t& error)
{
    if (!m_hal) return ZQAPI_E_NOT_SUPPORTED;
    return m_hal->GetGpsStatus(status, error);
}

ZQAPI_RESULT Device::GetGpsTime(std::int64_t& time)
{
    if (!m_hal) return ZQAPI_E_NOT_SUPPORTED;
    std::int32_t status = 0, error = 0;
    ZQAPI_RESULT r = m_hal->GetGpsStatus(status, error);
    if (ZqFailed(r)) return r;
    if ((status & ZQAPI_GPS_CLKREF) == 0) return ZQAPI_E_NO_GPSCLKREF;
    if ((status & ZQAPI_GPS_SYNC) == 0) return ZQAPI_E_NO_GPSSYNC;
    return m_hal->GetGpsTime(time);
}

// ---- network speed ----

ZQAPI_RESULT Device::GetNwSpeed(std::int32_t portIndex, std::int32_t& enable, std::int32_t& speed)
{
    if (!HasCardInterface() || !m_hal) return ZQAPI_E_NOT_SUPPORTED;
    return m_hal->GetNwSpeed(portIndex, enable, speed);
}

ZQAPI_RESULT Device::SetNwSpeed(std::int32_t portIndex, std::int32_t enable, std::int32_t speed)
{
    if (!HasCardInterface() || !m_hal) return ZQAPI_E_NOT_SUPPORTED;
    return m_hal->SetNwSpeed(portIndex, enable, speed);
}

// ---- reference clock and clock adjustment ----

ZQAPI_RESULT Device::GetRefClkCnt(std::uint64_t& count)
{
    if (!HasCardInterface() || !m_hal) return ZQAPI_E_NOT_SUPPORTED;
    return m_hal->GetRefClkCount(count);
}

ZQAPI_RESULT Device::GetRefClkCnt(std::uint32_t& count)
{
    std::uint64_t full = 0;
    const ZQAPI_RESULT r = GetRefClkCnt(full);
    if (ZqSuccess(r)) count = static_cast<std::uint32_t>(full);
    return r;
}

ZQAPI_RESULT Device::GetRefClkFreq(std::int32_t& frequency)
{
    if (!HasCardInterface() || !m_hal) return ZQAPI_E_NOT_SUPPORTED;
    return m_hal->GetRefClkFreq(frequency);
}

ZQAPI_RESULT Device::GetClockAdjust(std::int32_t clock, double& value)
{
    if (m_family != ZqFamily::Pcie || !m_hal) return ZQAPI_E_NOT_SUPPORTED;
    std::int32_t units = 0;
    const ZQAPI_RESULT r = m_hal->GetClockAdjust(clock, units);
    if (ZqSuccess(r)) value = units * 1e-6;
    return r;
}

ZQAPI_RESULT Device::SetClockAdjust(std::int32_t clock, double value)
{
    if (m_family != ZqFamily::Pcie || !m_hal) return ZQAPI_E_NOT_SUPPORTED;
    const double units = std::trunc(value * 1e6 + 0.5);
    // Also refuses NaN, which compares false.
    if (clock < 0 || !(units >= INT32_MIN && units <= INT32_MAX)) return ZQAPI_E_INVALID_ARG;
    return m_hal->SetClockAdjust(clock, static_cast<std::int32_t>(units));
}

ZQAPI_RESULT Device::SetClockTuning(bool enable, std::int32_t value)
{
    // The PCI family tunes through its genlock function, which is not built here.
    if (m_family != ZqFamily::Pcie || !m_hal) return ZQAPI_E_NOT_SUPPORTED;
    if (value < 0 || value > 1023) return ZQAPI_E_INVALID_ARG;
    const double units = enable ? std::trunc((value - 511) * 1e8 / 1024 + 0.5) : 0.0;
    return m_hal->SetClockAdjustAll(static_cast<std::int32_t>(units));
}

// ---- records, sensors, fans, attributes ----

ZQAPI_RESULT Device::GetCardInfoRecord(ZqCardInfo& info)
{
    if (!HasCardInterface() || !m_hal) return ZQAPI_E_NOT_SUPPORTED;
    return m_hal->GetCardInfo(info);
}

ZQAPI_RESULT Device::GetPcieDeviceInfo(ZqPcieDeviceInfo& info)
{
    if (m_family != ZqFamily::Pcie || !m_hal) return ZQAPI_E_NOT_SUPPORTED;
    return m_hal->GetPcieInfo(info);
}

ZQAPI_RESULT Device::GetTemperature(std::int32_t sensor, std::int32_t& degrees)
{
    if (!m_hal) return ZQAPI_E_NOT_SUPPORTED;
    return m_hal->GetTemperature(sensor, degrees);
}

ZQAPI_RESULT Device::GetFanStatus(std::int32_t fan, std::int32_t& status)
{
    if (!m_hal) return ZQAPI_E_NOT_SUPPORTED;
    return m_hal->GetFanStatus(fan, status);
}

ZQAPI_RESULT Device::GetDeviceAttribute(std::int32_t id, std::int32_t& value)
{
    if (!m_hal || id < ZQAPI_DEVATTR_NUM_FANS || id > ZQAPI_DEVATTR_NUM_TEMP_SENSORS) return ZQAPI_E_NOT_SUPPORTED;
    return m_hal->GetDeviceAttribute(id, value);
}

// ---- family requests ----

ZQAPI_RESULT Device::ClassicRequest(std::int32_t value0, std::int32_t value1)
{
    if (!m_hal) return ZQAPI_E_NOT_SUPPORTED;
    return m_hal->PassOn(Req::kSimPassClassic, value0, value1, 0);
}

ZQAPI_RESULT Device::CardRequest(int which, std::int32_t value0, std::int32_t value1, std::int32_t value2)
{
    if (!HasCardInterface() || !m_hal || which < 0 || which > 3) return ZQAPI_E_NOT_SUPPORTED;
    return m_hal->PassOn(Req::kSimPassCardA + which, value0, value1, value2);
}

ZQAPI_RESULT Device::PcieRequest(std::int32_t value0, std::int32_t value1)
{
    if (m_family != ZqFamily::Pcie || !m_hal) return ZQAPI_E_NOT_SUPPORTED;
    return m_hal->PassOn(Req::kSimPassPcie, value0, value1, 0);
}

ZQAPI_RESULT Device::PciePortRequest(std::int32_t portIndex)
{
    if (m_family != ZqFamily::Pcie || !m_hal) return ZQAPI_E_NOT_SUPPORTED;
    return m_hal->PassOn(Req::kSimPassPciePort, portIndex, 0, 0);
}

ZQAPI_RESULT Device::UsbRequest(std::int32_t portIndex, std::int32_t value)
{
    if (m_family != ZqFamily::Usb || !m_hal) return ZQAPI_E_NOT_SUPPORTED;
    return m_hal->PassOn(Req::kSimPassUsb, portIndex, value, 0);
}

// ---- detection, attributes, firmware, audio selectors ----

ZQAPI_RESULT Device::DetectIoStd(std::int32_t portIndex, std::int32_t& value, std::int32_t& subValue)
{
    if (!m_hal) return ZQAPI_E_NOT_SUPPORTED;
    return m_hal->DetectIoStd(portIndex, value, subValue);
}

ZQAPI_RESULT Device::GetPortAttribute(std::int32_t portIndex, std::int32_t id, std::int32_t& value, std::int32_t extra)
{
    if (!m_hal) return ZQAPI_E_NOT_SUPPORTED;
    return m_hal->GetPortAttribute(portIndex, id, extra, value);
}

ZQAPI_RESULT Device::GetPortAttribute(std::int32_t portIndex, std::int32_t id, std::int32_t& value)
{
    return GetPortAttribute(portIndex, id, value, 0);
}

ZQAPI_RESULT Device::GetFirmwareInfo(std::int32_t& version, std::int32_t& variant, std::int32_t& build,
                                     std::int32_t& date)
{
    if (!m_hal) return ZQAPI_E_NOT_SUPPORTED;
    std::int32_t values[4] = {};
    const ZQAPI_RESULT r = m_hal->GetFirmwareInfo(values);
    if (ZqFailed(r)) return r;
    version = values[0];
    variant = values[1];
    build = values[2];
    date = values[3];
    return ZQAPI_OK;
}

ZQAPI_RESULT Device::ReadAudioSelector(std::int32_t index, std::int32_t& state)
{
    if (!m_hal) return ZQAPI_E_NOT_SUPPORTED;
    return OstroAudioSelector(m_hal.get(), index).ReadState(state);
}

ZQAPI_RESULT Device::GetDisplayName(char name[16])
{
    if (name != nullptr) name[0] = '\0';
    return ZQAPI_E_NOT_SUPPORTED;
}

ZQAPI_RESULT Device::SetDisplayName(const char*) { return ZQAPI_E_NOT_SUPPORTED; }

ZQAPI_RESULT Device::FlashDisplay(std::int32_t, std::int32_t, std::int32_t) { return ZQAPI_E_NOT_SUPPORTED; }

}  // namespace Zqapi
