// The hardware layer's requests for a card's own parts: fail-safe, GPS, network speed, clocks,
// records, sensors, fans, device attributes and the pass-on family requests.

#include "Zqapi/hal/ZqHal.h"

#include "platform/devices/include/ZqSimRequests.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace Zqapi {

namespace Req = Platform::Devices;

ZQAPI_RESULT ZqHal::RequestSized(std::uint32_t code, const void* in, std::uint32_t inLength, void* out,
                                 std::uint32_t size)
{
    std::uint32_t length = size;
    const ZQAPI_RESULT r = Request(code, in, inLength, out, &length);
    if (ZqFailed(r)) return r;
    return length == size ? ZQAPI_OK : ZQAPI_E_DEV_DRIVER;
}

ZQAPI_RESULT ZqHal::GetFailsafeState(std::int32_t portIndex, std::int32_t& state)
{
    std::int32_t out = 0;
    const ZQAPI_RESULT r = RequestSized(Req::kSimReqFailsafeState, &portIndex, sizeof portIndex, &out, sizeof out);
    if (ZqSuccess(r)) state = out;
    return r;
}

ZQAPI_RESULT ZqHal::GetFailsafe(std::int32_t portIndex, std::int32_t& enable, std::int32_t& timeoutMs)
{
    Req::SimWireFailsafe w{};
    const ZQAPI_RESULT r = RequestSized(Req::kSimReqFailsafeGet, &portIndex, sizeof portIndex, &w, sizeof w);
    if (ZqFailed(r)) return r;
    enable = w.m_Enable;
    timeoutMs = w.m_TimeoutMs;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqHal::SetFailsafe(std::int32_t portIndex, std::int32_t enable, std::int32_t timeoutMs)
{
    const std::int32_t in[3] = {portIndex, enable, timeoutMs};
    return Request(Req::kSimReqFailsafeSet, in, sizeof in, nullptr, nullptr);
}

ZQAPI_RESULT ZqHal::FailsafeAlive(std::int32_t portIndex)
{
    return Request(Req::kSimReqFailsafeAlive, &portIndex, sizeof portIndex, nullptr, nullptr);
}

ZQAPI_RESULT ZqHal::GetGpsStatus(std::int32_t& status, std::int32_t& error)
{
    std::int32_t out[2] = {};
    const ZQAPI_RESULT r = RequestSized(Req::kSimReqGpsStatus, nullptr, 0, out, sizeof out);
    if (ZqFailed(r)) return r;
    status = out[0];
    error = out[1];
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqHal::GetGpsTime(std::int64_t& time)
{
    std::int64_t out = 0;
    const ZQAPI_RESULT r = RequestSized(Req::kSimReqGpsTime, nullptr, 0, &out, sizeof out);
    if (ZqSuccess(r)) time = out;
    return r;
}

ZQAPI_RESULT ZqHal::GetNwSpeed(std::int32_t portIndex, std::int32_t& enable, std::int32_t& speed)
{
    std::int32_t out[2] = {};
    const ZQAPI_RESULT r = RequestSized(Req::kSimReqNwSpeedGet, &portIndex, sizeof portIndex, out, sizeof out);
    if (ZqFailed(r)) return r;
    enable = out[0];
    speed = out[1];
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqHal::SetNwSpeed(std::int32_t portIndex, std::int32_t enable, std::int32_t speed)
{
    const std::int32_t in[3] = {portIndex, enable, speed};
    return Request(Req::kSimReqNwSpeedSet, in, sizeof in, nullptr, nullptr);
}

ZQAPI_RESULT ZqHal::GetRefClkCount(std::uint64_t& count)
{
    std::uint64_t out = 0;
    const ZQAPI_RESULT r = RequestSized(Req::kSimReqRefClkCount, nullptr, 0, &out, sizeof out);
    if (ZqSuccess(r)) count = out;
    return r;
}

ZQAPI_RESULT ZqHal::GetRefClkFreq(std::int32_t& frequency)
{
    std::int32_t out = 0;
    const ZQAPI_RESULT r = RequestSized(Req::kSimReqRefClkFreq, nullptr, 0, &out, sizeof out);
    if (ZqSuccess(r)) frequency = out;
    return r;
}

ZQAPI_RESULT ZqHal::GetClockAdjust(std::int32_t clock, std::int32_t& value)
{
    std::int32_t out = 0;
    const ZQAPI_RESULT r = RequestSized(Req::kSimReqClockAdjustGet, &clock, sizeof clock, &out, sizeof out);
    if (ZqSuccess(r)) value = out;
    return r;
}

ZQAPI_RESULT ZqHal::SetClockAdjust(std::int32_t clock, std::int32_t value)
{
    const std::int32_t in[2] = {clock, value};
    return Request(Req::kSimReqClockAdjustSet, in, sizeof in, nullptr, nullptr);
}

ZQAPI_RESULT ZqHal::SetClockAdjustAll(std::int32_t value)
{
    return Request(Req::kSimReqClockAdjustAll, &value, sizeof value, nullptr, nullptr);
}

ZQAPI_RESULT ZqHal::GetCardInfo(ZqCardInfo& info)
{
    Req::SimWireCardInfo w{};
    const ZQAPI_RESULT r = RequestSized(Req::kSimReqCardInfo, nullptr, 0, &w, sizeof w);
    if (ZqFailed(r)) return r;
    info.m_HardwareRevision = w.m_HardwareRevision;
    info.m_FirmwareBuild = w.m_FirmwareBuild;
    info.m_BoardVersion = w.m_BoardVersion;
    info.m_PcieLanes = w.m_PcieLanes;
    info.m_PcieGeneration = w.m_PcieGeneration;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqHal::GetTemperature(std::int32_t sensor, std::int32_t& degrees)
{
    std::int32_t out = 0;
    const ZQAPI_RESULT r = RequestSized(Req::kSimReqTemperature, &sensor, sizeof sensor, &out, sizeof out);
    if (ZqSuccess(r)) degrees = out;
    return r;
}

ZQAPI_RESULT ZqHal::GetFanStatus(std::int32_t fan, std::int32_t& status)
{
    std::int32_t out = 0;
    const ZQAPI_RESULT r = RequestSized(Req::kSimReqFanStatus, &fan, sizeof fan, &out, sizeof out);
    if (ZqSuccess(r)) status = out;
    return r;
}

ZQAPI_RESULT ZqHal::GetDeviceAttribute(std::int32_t id, std::int32_t& value)
{
    std::int32_t out = 0;
    const ZQAPI_RESULT r = RequestSized(Req::kSimReqDeviceAttribute, &id, sizeof id, &out, sizeof out);
    if (ZqSuccess(r)) value = out;
    return r;
}

ZQAPI_RESULT ZqHal::PassOn(std::int32_t which, std::int32_t value0, std::int32_t value1, std::int32_t value2)
{
    const Req::SimWirePassOn w{which, {value0, value1, value2}};
    return Request(Req::kSimReqPassOn, &w, sizeof w, nullptr, nullptr);
}

ZQAPI_RESULT ZqHal::GetPcieInfo(ZqPcieDeviceInfo& info)
{
    // Room for the record and 64 functions with texts of 256 bytes each.
    std::vector<std::uint8_t> reply(sizeof(Req::SimWirePcieInfo) + 64 * (sizeof(Req::SimWirePcieFunction) + 512));
    std::uint32_t length = static_cast<std::uint32_t>(reply.size());
    const ZQAPI_RESULT r = Request(Req::kSimReqPcieInfo, nullptr, 0, reply.data(), &length);
    if (ZqFailed(r)) return r;
    if (length < sizeof(Req::SimWirePcieInfo) || length > reply.size()) return ZQAPI_E_DEV_DRIVER;
    Req::SimWirePcieInfo head{};
    std::memcpy(&head, reply.data(), sizeof head);
    if (head.m_NumFunctions < 0 || head.m_NumFunctions > 64) return ZQAPI_E_DEV_DRIVER;
    ZqPcieDeviceInfo out;
    const std::size_t nameLength = std::find(std::begin(head.m_Name), std::end(head.m_Name), u'\0') - head.m_Name;
    out.m_Name.assign(head.m_Name, nameLength);
    out.m_DeviceId = head.m_DeviceId;
    std::memcpy(out.m_Guid, head.m_Guid, 16);
    out.m_Revision = head.m_Revision;
    std::size_t at = sizeof head;
    for (std::int32_t i = 0; i < head.m_NumFunctions; ++i) {
        Req::SimWirePcieFunction w{};
        if (length - at < sizeof w) return ZQAPI_E_DEV_DRIVER;
        std::memcpy(&w, reply.data() + at, sizeof w);
        at += sizeof w;
        if (w.m_NameLength < 0 || w.m_DriverLength < 0 || w.m_NameLength > 256 || w.m_DriverLength > 256 ||
            length - at < static_cast<std::size_t>(w.m_NameLength) + static_cast<std::size_t>(w.m_DriverLength))
            return ZQAPI_E_DEV_DRIVER;
        ZqPcieFunctionInfo f;
        f.m_Function = w.m_Function;
        f.m_Bar = w.m_Bar;
        std::memcpy(f.m_Guid, w.m_Guid, 16);
        f.m_Type = w.m_Type;
        const auto* text = reinterpret_cast<const char*>(reply.data() + at);
        f.m_Name.assign(text, static_cast<std::size_t>(w.m_NameLength));
        f.m_Driver.assign(text + w.m_NameLength, static_cast<std::size_t>(w.m_DriverLength));
        at += static_cast<std::size_t>(w.m_NameLength) + static_cast<std::size_t>(w.m_DriverLength);
        out.m_Functions[w.m_Key] = std::move(f);
    }
    if (at != length) return ZQAPI_E_DEV_DRIVER;
    info = std::move(out);
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqHal::DetectIoStd(std::int32_t portIndex, std::int32_t& value, std::int32_t& subValue)
{
    std::int32_t out[2] = {};
    const ZQAPI_RESULT r = RequestSized(Req::kSimReqDetectIoStd, &portIndex, sizeof portIndex, out, sizeof out);
    if (ZqFailed(r)) return r;
    value = out[0];
    subValue = out[1];
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqHal::GetPortAttribute(std::int32_t portIndex, std::int32_t id, std::int32_t extra, std::int32_t& value)
{
    const std::int32_t in[3] = {portIndex, id, extra};
    std::int32_t out = 0;
    const ZQAPI_RESULT r = RequestSized(Req::kSimReqPortAttribute, in, sizeof in, &out, sizeof out);
    if (ZqSuccess(r)) value = out;
    return r;
}

ZQAPI_RESULT ZqHal::GetFirmwareInfo(std::int32_t values[4])
{
    std::int32_t out[4] = {};
    const ZQAPI_RESULT r = RequestSized(Req::kSimReqFirmwareInfo, nullptr, 0, out, sizeof out);
    if (ZqSuccess(r)) std::copy(std::begin(out), std::end(out), values);
    return r;
}

ZQAPI_RESULT ZqHal::FlashWidth(std::int32_t& width)
{
    return RequestSized(Req::kSimReqFlashInfo, nullptr, 0, &width, sizeof width);
}

ZQAPI_RESULT ZqHal::FlashRead(std::uint32_t wordAddress, std::uint32_t* words, std::int32_t count)
{
    if (words == nullptr || count < 1 || count > 4096) return ZQAPI_E_INVALID_ARG;
    const std::uint32_t in[2] = {wordAddress, static_cast<std::uint32_t>(count)};
    return RequestSized(Req::kSimReqFlashRead, in, sizeof in, words, static_cast<std::uint32_t>(count) * 4);
}

ZQAPI_RESULT ZqHal::FlashWrite(std::uint32_t wordAddress, const std::uint32_t* words, std::int32_t count)
{
    if (words == nullptr || count < 1 || count > 4096) return ZQAPI_E_INVALID_ARG;
    std::vector<std::uint32_t> in(static_cast<std::size_t>(count) + 1);
    in[0] = wordAddress;
    std::copy(words, words + count, in.begin() + 1);
    return Request(Req::kSimReqFlashWrite, in.data(), static_cast<std::uint32_t>(in.size() * 4), nullptr, nullptr);
}

ZQAPI_RESULT ZqHal::ReadAudioSelector(std::int32_t index, std::int32_t& state)
{
    std::int32_t out = 0;
    const ZQAPI_RESULT r = RequestSized(Req::kSimReqAudioSelector, &index, sizeof index, &out, sizeof out);
    if (ZqSuccess(r)) state = out;
    return r;
}

ZQAPI_RESULT OstroAudioSelector::ReadState(std::int32_t& state) const
{
    if (m_hal == nullptr) return ZQAPI_E_NOT_SUPPORTED;
    return m_hal->ReadAudioSelector(m_index, state);
}

}  // namespace Zqapi
