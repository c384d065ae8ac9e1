// The port HAL's receive operations: each is one request of the cards' request set for the port
// the HAL was opened on.

#include "Zqapi/hal/ZqHal.h"

#include "platform/devices/include/ZqSimRequests.h"

#include <cstring>
#include <vector>

namespace Zqapi {

namespace Req = Platform::Devices;

ZQAPI_RESULT ZqHal::OpenPort(std::int32_t portIndex, std::unique_ptr<ZqHal>& out)
{
    out.reset();
    if (m_driver == nullptr) return ZQAPI_E_OUT_OF_RESOURCES;
    IXpDriver* own = m_driver->Duplicate(false);
    if (own == nullptr) return ZQAPI_E_OUT_OF_RESOURCES;
    out = std::make_unique<ZqHal>(own);
    out->m_portIndex = portIndex;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqHal::PortSet(std::uint32_t code, std::int32_t value)
{
    const std::int32_t in[2] = {m_portIndex, value};
    return Request(code, in, sizeof in, nullptr, nullptr);
}

ZQAPI_RESULT ZqHal::PortGet(std::uint32_t code, void* out, std::uint32_t length)
{
    std::uint32_t got = length;
    const ZQAPI_RESULT r = Request(code, &m_portIndex, sizeof m_portIndex, out, &got);
    if (ZqFailed(r)) return r;
    return got == length ? ZQAPI_OK : ZQAPI_E_DEV_DRIVER;
}

ZQAPI_RESULT ZqHal::ExclusiveAccess(std::int32_t command)
{
    if (command < 1 || command > 3) return ZQAPI_E_INVALID_ARG;
    return PortSet(Req::kSimReqPortExclusive, command);
}

ZQAPI_RESULT ZqHal::Read(std::uint8_t* buffer, std::int32_t bytes, std::int32_t& got)
{
    got = 0;
    if (bytes < 0 || (bytes > 0 && buffer == nullptr)) return ZQAPI_E_INVALID_ARG;
    if (bytes == 0) return ZQAPI_OK;
    const std::int32_t in[2] = {m_portIndex, bytes};
    std::uint32_t length = static_cast<std::uint32_t>(bytes);
    const ZQAPI_RESULT r = Request(Req::kSimReqRxRead, in, sizeof in, buffer, &length);
    if (ZqFailed(r)) return r;
    if (length > static_cast<std::uint32_t>(bytes)) return ZQAPI_E_DEV_DRIVER;
    got = static_cast<std::int32_t>(length);
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqHal::ClearFlags(std::int32_t flags) { return PortSet(Req::kSimReqRxClearFlags, flags); }

ZQAPI_RESULT ZqHal::GetFlags(std::int32_t& status, std::int32_t& latched)
{
    std::int32_t v[2] = {0, 0};
    const ZQAPI_RESULT r = PortGet(Req::kSimReqRxGetFlags, v, sizeof v);
    if (ZqFailed(r)) return r;
    status = v[0];
    latched = v[1];
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqHal::GetFifoLoad(std::int32_t& bytes) { return PortGet(Req::kSimReqRxFifoLoad, &bytes, sizeof bytes); }
ZQAPI_RESULT ZqHal::GetMaxFifoSize(std::int32_t& bytes) { return PortGet(Req::kSimReqRxFifoSize, &bytes, sizeof bytes); }

ZQAPI_RESULT ZqHal::SetEqualiser(std::int32_t on) { return PortSet(Req::kSimReqRxEqualiser, on); }

ZQAPI_RESULT ZqHal::SetRxControl(std::int32_t value)
{
    if (value != 0 && value != 1) return ZQAPI_E_INTERNAL;
    return PortSet(Req::kSimReqRxSetControl, value);
}

ZQAPI_RESULT ZqHal::GetRxControl(std::int32_t& value) { return PortGet(Req::kSimReqRxGetControl, &value, sizeof value); }

ZQAPI_RESULT ZqHal::PolarityControl(std::int32_t value)
{
    if (value != 0 && value != 2 && value != 3) return ZQAPI_E_INVALID_MODE;
    return PortSet(Req::kSimReqRxPolarity, value);
}

ZQAPI_RESULT ZqHal::Reset(std::int32_t mode) { return PortSet(Req::kSimReqRxReset, mode); }

ZQAPI_RESULT ZqHal::GetTsRxMode(std::int32_t& mode) { return PortGet(Req::kSimReqRxGetMode, &mode, sizeof mode); }
ZQAPI_RESULT ZqHal::SetTsRxMode(std::int32_t mode) { return PortSet(Req::kSimReqRxSetMode, mode); }

ZQAPI_RESULT ZqHal::GetSdiRxMode(std::int32_t selector, std::int32_t& mode)
{
    if (selector != 0 && selector != 1) return ZQAPI_E_INVALID_ARG;
    return PortGet(Req::kSimReqRxGetMode, &mode, sizeof mode);
}

ZQAPI_RESULT ZqHal::SetSdiRxMode(std::int32_t selector, std::int32_t mode)
{
    if (selector != 0 && selector != 1) return ZQAPI_E_INVALID_ARG;
    return PortSet(Req::kSimReqRxSetMode, mode);
}

ZQAPI_RESULT ZqHal::GetStatus(std::int32_t& packetSize, std::int32_t& second, std::int32_t& lock)
{
    Req::SimWireRxStatus s{};
    const ZQAPI_RESULT r = PortGet(Req::kSimReqRxStatus, &s, sizeof s);
    if (ZqFailed(r)) return r;
    packetSize = s.m_PacketSize;
    second = s.m_Second;
    lock = s.m_Lock;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqHal::GetAsiSdiStatusBits(std::int32_t bits[3])
{
    Req::SimWireRxStatus s{};
    const ZQAPI_RESULT r = PortGet(Req::kSimReqRxStatus, &s, sizeof s);
    if (ZqFailed(r)) return r;
    for (int i = 0; i < 3; ++i) bits[i] = s.m_AsiBits[i];
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqHal::GetGenRefStatus(std::int32_t portIndex, bool& enabled, bool& locked)
{
    std::int32_t v[2] = {0, 0};
    std::uint32_t got = sizeof v;
    const ZQAPI_RESULT r = Request(Req::kSimReqRxGenRefStatus, &portIndex, sizeof portIndex, v, &got);
    if (ZqFailed(r)) return r;
    if (got != sizeof v) return ZQAPI_E_DEV_DRIVER;
    enabled = v[0] != 0;
    locked = v[1] != 0;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqHal::GetAsiRxValue(std::int32_t& value) { return PortGet(Req::kSimReqRxAsiValue, &value, sizeof value); }
ZQAPI_RESULT ZqHal::GetTsRateBps(std::int32_t& rate) { return PortGet(Req::kSimReqRxRate, &rate, sizeof rate); }
ZQAPI_RESULT ZqHal::PortLedControl(std::int32_t state) { return PortSet(Req::kSimReqRxLed, state); }

ZQAPI_RESULT ZqHal::GetProperty(const char* name, std::int64_t& value)
{
    if (name == nullptr) return ZQAPI_E_INVALID_ARG;
    const std::size_t n = strnlen(name, 51);
    if (n > 49) return ZQAPI_E_BUF_TOO_SMALL;
    std::vector<std::uint8_t> in(4 + n + 1, 0);
    std::memcpy(in.data(), &m_portIndex, 4);
    std::memcpy(in.data() + 4, name, n);
    std::uint32_t got = sizeof value;
    const ZQAPI_RESULT r = Request(Req::kSimReqPortProperty, in.data(), static_cast<std::uint32_t>(in.size()), &value, &got);
    if (ZqFailed(r)) return r;
    return got == sizeof value ? ZQAPI_OK : ZQAPI_E_DEV_DRIVER;
}

}  // namespace Zqapi
