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
// ---- The port's registers and its loop-back path ----

namespace {

constexpr std::int32_t kLoopBackModeRegister = 28;
constexpr std::uint32_t kLoopBackModeBit = 0x100;
constexpr std::int32_t kLoopBackDataRegister = 32;

bool ZqHalRegisterOk(std::int32_t offset, std::int32_t shift)
{
    return offset >= 0 && offset <= 4092 && offset % 4 == 0 && shift >= 0 && shift <= 31;
}

}  // namespace

ZQAPI_RESULT ZqHal::ReadRegister(std::int32_t offset, std::uint32_t& value)
{
    if (!ZqHalRegisterOk(offset, 0)) return ZQAPI_E_INVALID_ARG;
    const std::int32_t in[2] = {m_portIndex, offset};
    std::uint32_t got = sizeof value;
    const ZQAPI_RESULT r = Request(Req::kSimReqPortRegRead, in, sizeof in, &value, &got);
    if (ZqFailed(r)) return r;
    return got == sizeof value ? ZQAPI_OK : ZQAPI_E_DEV_DRIVER;
}

ZQAPI_RESULT ZqHal::ReadRegisterField(std::int32_t offset, std::uint32_t mask, std::int32_t shift,
                                      std::uint32_t& value)
{
    if (!ZqHalRegisterOk(offset, shift)) return ZQAPI_E_INVALID_ARG;
    std::uint32_t reg = 0;
    const ZQAPI_RESULT r = ReadRegister(offset, reg);
    if (ZqSuccess(r)) value = (reg & mask) >> shift;
    return r;
}

ZQAPI_RESULT ZqHal::WriteRegister(std::int32_t offset, std::uint32_t value)
{
    return WriteRegisterField(offset, 0xFFFFFFFFu, 0, value);
}

ZQAPI_RESULT ZqHal::WriteRegisterField(std::int32_t offset, std::uint32_t mask, std::int32_t shift,
                                       std::uint32_t value)
{
    if (!ZqHalRegisterOk(offset, shift)) return ZQAPI_E_INVALID_ARG;
    std::uint8_t in[20];
    std::memcpy(in, &m_portIndex, 4);
    std::memcpy(in + 4, &offset, 4);
    std::memcpy(in + 8, &mask, 4);
    std::memcpy(in + 12, &shift, 4);
    std::memcpy(in + 16, &value, 4);
    return Request(Req::kSimReqPortRegWrite, in, sizeof in, nullptr, nullptr);
}

ZQAPI_RESULT ZqHal::SetLoopBackMode(std::int32_t on)
{
    if (on != 0 && on != 1) return ZQAPI_E_INVALID_ARG;
    return WriteRegisterField(kLoopBackModeRegister, kLoopBackModeBit, 8, static_cast<std::uint32_t>(on));
}

ZQAPI_RESULT ZqHal::WriteLoopBackData(const std::uint8_t* data, std::int32_t length)
{
    if (length < 0 || (length > 0 && data == nullptr)) return ZQAPI_E_INVALID_ARG;
    std::uint32_t mode = 0;
    ZQAPI_RESULT r = ReadRegisterField(kLoopBackModeRegister, kLoopBackModeBit, 8, mode);
    if (ZqFailed(r)) return r;
    if (mode == 0) return ZQAPI_E_NO_LOOPBACK;
    for (std::int32_t i = 0; i < length && ZqSuccess(r); ++i) r = WriteRegister(kLoopBackDataRegister, data[i]);
    return r;
}

// ---- The SPI queries ----

ZQAPI_RESULT ZqHal::SpiQuerySingle(std::int32_t query, std::int32_t& value)
{
    const std::int32_t in[3] = {m_portIndex, query, 1};
    std::int32_t out = 0;
    std::uint32_t got = sizeof out;
    const ZQAPI_RESULT r = Request(Req::kSimReqSpiQuery, in, sizeof in, &out, &got);
    if (ZqFailed(r)) return r;
    if (got != sizeof out) return ZQAPI_E_DEV_DRIVER;
    value = out;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqHal::SpiQueryPair(std::int32_t query, std::int32_t& first, std::int32_t& second)
{
    const std::int32_t in[3] = {m_portIndex, query, 2};
    std::int32_t out[2] = {};
    std::uint32_t got = sizeof out;
    const ZQAPI_RESULT r = Request(Req::kSimReqSpiQuery, in, sizeof in, out, &got);
    if (ZqFailed(r)) return r;
    if (got != sizeof out) return ZQAPI_E_DEV_DRIVER;
    first = out[0];
    second = out[1];
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqHal::GetTsRateBps(std::int32_t& rate) { return PortGet(Req::kSimReqRxRate, &rate, sizeof rate); }
ZQAPI_RESULT ZqHal::PortLedControl(std::int32_t state) { return PortSet(Req::kSimReqRxLed, state); }

ZQAPI_RESULT ZqHal::MemlessDmaSetup(std::int32_t direction, std::uint8_t* buffer, std::int32_t size)
{
    if (buffer == nullptr || size <= 0) return ZQAPI_E_INVALID_ARG;
    std::uint8_t in[20];
    const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(buffer));
    std::memcpy(in, &m_portIndex, 4);
    std::memcpy(in + 4, &direction, 4);
    std::memcpy(in + 8, &size, 4);
    std::memcpy(in + 12, &address, 8);
    return Request(Req::kSimReqMemlessSetup, in, sizeof in, nullptr, nullptr);
}

ZQAPI_RESULT ZqHal::MemlessDmaStart(std::uint8_t* buffer, std::int32_t size)
{
    if (buffer == nullptr || size <= 0) return ZQAPI_E_INVALID_ARG;
    std::uint8_t in[16];
    const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(buffer));
    std::memcpy(in, &m_portIndex, 4);
    std::memcpy(in + 4, &size, 4);
    std::memcpy(in + 8, &address, 8);
    return Request(Req::kSimReqMemlessStart, in, sizeof in, nullptr, nullptr);
}

ZQAPI_RESULT ZqHal::MemlessDmaStop() { return Request(Req::kSimReqMemlessStop, &m_portIndex, sizeof m_portIndex, nullptr, nullptr); }

ZQAPI_RESULT ZqHal::MemlessByteCount(std::uint32_t& count)
{
    return PortGet(Req::kSimReqMemlessCount, &count, sizeof count);
}

ZQAPI_RESULT ZqHal::GetProperty(const char* name, std::int64_t& value)
{
    return GetPortProperty(m_portIndex, name, value);
}

ZQAPI_RESULT ZqHal::GetModFreqLimit(std::int32_t portIndex, std::int32_t kind, std::int32_t& mhz)
{
    static const char* const kNames[] = {"MOD_FREQ_ABSMAX", "MOD_FREQ_ABSMIN", "MOD_FREQ_MAX", "MOD_FREQ_MIN"};
    if (kind < 4 || kind > 7) return ZQAPI_E_NOT_SUPPORTED;
    std::int64_t value = 0;
    const ZQAPI_RESULT r = GetPortProperty(portIndex, kNames[kind - 4], value);
    if (ZqSuccess(r)) mhz = static_cast<std::int32_t>(value);
    return r;
}

ZQAPI_RESULT ZqHal::GetPortProperty(std::int32_t portIndex, const char* name, std::int64_t& value)
{
    if (name == nullptr) return ZQAPI_E_INVALID_ARG;
    const std::size_t n = strnlen(name, 51);
    if (n > 49) return ZQAPI_E_BUF_TOO_SMALL;
    std::vector<std::uint8_t> in(4 + n + 1, 0);
    std::memcpy(in.data(), &portIndex, 4);
    std::memcpy(in.data() + 4, name, n);
    std::uint32_t got = sizeof value;
    const ZQAPI_RESULT r = Request(Req::kSimReqPortProperty, in.data(), static_cast<std::uint32_t>(in.size()), &value, &got);
    if (ZqFailed(r)) return r;
    return got == sizeof value ? ZQAPI_OK : ZQAPI_E_DEV_DRIVER;
}

}  // namespace Zqapi

// ---- IP receive ----------------------------------------------------------------------------------

namespace Zqapi {

ZQAPI_RESULT ZqHal::ChannelSet(std::uint32_t code, std::int32_t channel, std::int32_t value)
{
    const std::int32_t in[2] = {channel, value};
    return Request(code, in, sizeof in, nullptr, nullptr);
}

ZQAPI_RESULT ZqHal::IpRxOpen(std::int32_t& channel)
{
    std::uint32_t got = sizeof channel;
    const ZQAPI_RESULT r = Request(Req::kSimReqIpRxOpen, &m_portIndex, sizeof m_portIndex, &channel, &got);
    if (ZqFailed(r)) return r;
    return got == sizeof channel ? ZQAPI_OK : ZQAPI_E_DEV_DRIVER;
}

ZQAPI_RESULT ZqHal::IpRxClose(std::int32_t channel) { return Request(Req::kSimReqIpRxClose, &channel, 4, nullptr, nullptr); }
ZQAPI_RESULT ZqHal::IpRxClearFlags(std::int32_t channel, std::int32_t flags)
{
    return ChannelSet(Req::kSimReqIpRxClearFlags, channel, flags);
}

ZQAPI_RESULT ZqHal::IpRxGetFlags(std::int32_t channel, std::int32_t& status, std::int32_t& latched)
{
    std::int32_t v[2] = {};
    std::uint32_t got = sizeof v;
    const ZQAPI_RESULT r = Request(Req::kSimReqIpRxGetFlags, &channel, 4, v, &got);
    if (ZqFailed(r)) return r;
    if (got != sizeof v) return ZQAPI_E_DEV_DRIVER;
    status = v[0];
    latched = v[1];
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqHal::IpRxGetIpPars(std::int32_t channel, ZqIpParsInt& pars)
{
    std::int32_t v[5] = {};
    std::uint32_t got = sizeof v;
    const ZQAPI_RESULT r = Request(Req::kSimReqIpRxGetIpPars, &channel, 4, v, &got);
    if (ZqFailed(r)) return r;
    if (got != sizeof v) return ZQAPI_E_DEV_DRIVER;
    pars.m_FecNumCols = v[0];
    pars.m_FecNumRows = v[1];
    pars.m_NumTpPerIp = v[2];
    pars.m_Protocol = v[3];
    pars.m_VideoPars[3] = v[4];
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqHal::IpRxSetIpPars(std::int32_t channel, const ZqIpParsInt& pars)
{
    Req::SimWireIpRxPars w{};
    std::memcpy(w.m_Ip, pars.m_Ip, 16);
    w.m_Port = pars.m_Port;
    w.m_Flags = pars.m_Flags;
    w.m_Mode = pars.m_Mode;
    w.m_Protocol = pars.m_Protocol;
    w.m_FecMode = pars.m_FecMode;
    w.m_FecNumCols = pars.m_FecNumCols;
    w.m_FecNumRows = pars.m_FecNumRows;
    w.m_NumTpPerIp = pars.m_NumTpPerIp;
    w.m_VidStd = pars.m_VideoPars[3];
    w.m_NumSrc = static_cast<std::int32_t>(pars.m_SrcFlt.size());
    std::memcpy(w.m_Ip2, pars.m_Ip2, 16);
    w.m_Port2 = pars.m_Port2;
    w.m_NumSrc2 = static_cast<std::int32_t>(pars.m_SrcFlt2.size());
    const std::size_t sources = pars.m_SrcFlt.size() + pars.m_SrcFlt2.size();
    std::vector<std::uint8_t> in(4 + sizeof w + sources * sizeof(Req::SimWireIpSrc));
    std::memcpy(in.data(), &channel, 4);
    std::memcpy(in.data() + 4, &w, sizeof w);
    std::size_t at = 4 + sizeof w;
    for (const auto* list : {&pars.m_SrcFlt, &pars.m_SrcFlt2})
        for (const auto& f : *list) {
            Req::SimWireIpSrc src{};
            std::memcpy(src.m_Ip, f.m_SrcFltIp, 16);
            src.m_Port = f.m_SrcFltPort;
            std::memcpy(in.data() + at, &src, sizeof src);
            at += sizeof src;
        }
    return Request(Req::kSimReqIpRxSetIpPars, in.data(), static_cast<std::uint32_t>(in.size()), nullptr, nullptr);
}

ZQAPI_RESULT ZqHal::IpRxGetIpStat(std::int32_t channel, IpRxStatistics& stats)
{
    IpRxStatistics got{};
    std::uint32_t length = sizeof got;
    const ZQAPI_RESULT r = Request(Req::kSimReqIpRxGetIpStat, &channel, 4, &got, &length);
    if (ZqFailed(r)) return r;
    if (length != sizeof got) return ZQAPI_E_DEV_DRIVER;
    stats = got;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqHal::IpRxSetRxMode(std::int32_t channel, std::int32_t mode)
{
    return ChannelSet(Req::kSimReqIpRxSetRxMode, channel, mode);
}

ZQAPI_RESULT ZqHal::IpRxGetStatus(std::int32_t channel, std::int32_t& packetSize, std::int32_t& lock)
{
    std::int32_t v[2] = {};
    std::uint32_t got = sizeof v;
    const ZQAPI_RESULT r = Request(Req::kSimReqIpRxGetStatus, &channel, 4, v, &got);
    if (ZqFailed(r)) return r;
    if (got != sizeof v) return ZQAPI_E_DEV_DRIVER;
    packetSize = v[0];
    lock = v[1];
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqHal::IpRxGetTsRate(std::int32_t channel, std::int32_t& rate)
{
    std::uint32_t got = sizeof rate;
    const ZQAPI_RESULT r = Request(Req::kSimReqIpRxGetTsRate, &channel, 4, &rate, &got);
    if (ZqFailed(r)) return r;
    return got == sizeof rate ? ZQAPI_OK : ZQAPI_E_DEV_DRIVER;
}

ZQAPI_RESULT ZqHal::IpRxReset(std::int32_t channel) { return Request(Req::kSimReqIpRxReset, &channel, 4, nullptr, nullptr); }

ZQAPI_RESULT ZqHal::IpRxSetRxControl(std::int32_t channel, std::int32_t value)
{
    if (value != 0 && value != 1) return ZQAPI_E_INTERNAL;
    return ChannelSet(Req::kSimReqIpRxSetRxControl, channel, value);
}

ZQAPI_RESULT ZqHal::IpRxSetBufferPars(std::int32_t channel, std::int32_t fifoSize, std::int32_t extra,
                                      std::int32_t fixed, std::int32_t packets, std::int32_t packets2)
{
    const std::int32_t in[6] = {channel, fifoSize, extra, fixed, packets, packets2};
    return Request(Req::kSimReqIpRxSetBufferPars, in, sizeof in, nullptr, nullptr);
}

ZQAPI_RESULT ZqHal::NwGetLinkStatus(std::int32_t portIndex, std::int32_t& link)
{
    std::uint32_t got = sizeof link;
    const ZQAPI_RESULT r = Request(Req::kSimReqNwLinkStatus, &portIndex, 4, &link, &got);
    if (ZqFailed(r)) return r;
    return got == sizeof link ? ZQAPI_OK : ZQAPI_E_DEV_DRIVER;
}

ZQAPI_RESULT ZqHal::SharedBufferMap(std::int32_t channel, void* block, std::int32_t size)
{
    std::uint8_t in[16] = {};
    const auto address = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(block));
    std::memcpy(in, &channel, 4);
    std::memcpy(in + 4, &size, 4);
    std::memcpy(in + 8, &address, 8);
    return Request(Req::kSimReqSharedBufferMap, in, sizeof in, nullptr, nullptr);
}

ZQAPI_RESULT ZqHal::SharedBufferRelease(std::int32_t channel)
{
    return Request(Req::kSimReqSharedBufferRelease, &channel, 4, nullptr, nullptr);
}

}  // namespace Zqapi
