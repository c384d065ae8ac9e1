// The frame-buffer requests of a PCIe card's SDI port: each is one driver request with the port.

#include "Zqapi/hal/ZqHal.h"
#include "Zqapi/hal/ZqHalRequestBytes.h"

#include "platform/devices/include/ZqSimRequests.h"

#include <chrono>
#include <cstring>

namespace Zqapi {

namespace Fb = Platform::Devices;

namespace {

Fb::SimWireFbTransfer ZqHalFbWire(const ZqFbTransferDesc& d)
{
    Fb::SimWireFbTransfer w{};
    w.m_Frame = d.m_Frame;
    w.m_StartLine = d.m_StartLine;
    w.m_NumLines = d.m_NumLines;
    w.m_Kind = d.m_Kind;
    w.m_Format = d.m_DataFormat;
    w.m_P[0] = d.m_P1;
    w.m_P[1] = d.m_P2;
    w.m_P[2] = d.m_P3;
    w.m_P[3] = d.m_P4;
    w.m_P[4] = d.m_P5;
    w.m_Option = d.m_Option;
    return w;
}

// A frame the card does not hold is the frame's fault, not a missing thing.
ZQAPI_RESULT ZqHalFbFrameResult(ZQAPI_RESULT r) { return r == ZQAPI_E_NOT_FOUND ? ZQAPI_E_INVALID_FRAME : r; }

}  // namespace

std::int64_t ZqHal::GetClock54()
{
    const std::int64_t ns =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
    return ns / 1000000000 * 54000000 + ns % 1000000000 * 54 / 1000;
}

ZQAPI_RESULT ZqHal::FbTransferSize(const ZqFbTransferDesc& desc, std::int32_t& bytes)
{
    ZqHalRequestBytes in;
    in.Put(m_portIndex);
    in.Put(std::int32_t{0});
    in.Put(ZqHalFbWire(desc));
    std::int32_t out = 0;
    std::uint32_t length = sizeof out;
    const ZQAPI_RESULT r = Request(Fb::kSimReqFbTransferSize, in.Data(), in.Size(), &out, &length);
    if (ZqFailed(r)) return r;
    if (length != sizeof out) return ZQAPI_E_DEV_DRIVER;
    bytes = out;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqHal::FbDma(std::uint32_t code, std::uint64_t address, std::int32_t& size, const ZqFbTransferDesc& desc)
{
    if (m_fbAlignment == 0) {
        std::int32_t alignment = 0, frames = 0;
        const ZQAPI_RESULT r = FbRingInfo(alignment, frames);
        if (ZqFailed(r)) return r;
    }
    const std::uint64_t a = std::uint64_t(m_fbAlignment > 0 ? m_fbAlignment : 1);
    if (address == 0 || address % a != 0) return ZQAPI_E_INVALID_BUF;
    if (size <= 0 || std::uint64_t(size) % a != 0) return ZQAPI_E_INVALID_SIZE;
    ZqHalRequestBytes in;
    in.Put(m_portIndex);
    in.Put(std::int32_t{0});
    in.Put(ZqHalFbWire(desc));
    in.Put(address);
    in.Put(std::int64_t{size});
    std::int64_t moved = 0;
    std::uint32_t length = sizeof moved;
    const ZQAPI_RESULT r = Request(code, in.Data(), in.Size(), &moved, &length);
    if (ZqFailed(r)) return ZqHalFbFrameResult(r);
    if (length != sizeof moved || moved < 0 || moved > size) return ZQAPI_E_DEV_DRIVER;
    size = std::int32_t(moved);
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqHal::FbRead(std::uint8_t* buffer, std::int32_t& size, const ZqFbTransferDesc& desc)
{
    return FbDma(Fb::kSimReqFbRead, reinterpret_cast<std::uintptr_t>(buffer), size, desc);
}

ZQAPI_RESULT ZqHal::FbWrite(const std::uint8_t* buffer, std::int32_t& size, const ZqFbTransferDesc& desc)
{
    return FbDma(Fb::kSimReqFbWrite, reinterpret_cast<std::uintptr_t>(buffer), size, desc);
}

ZQAPI_RESULT ZqHal::FbCurFrame(std::int64_t& frame)
{
    std::int64_t out = 0;
    std::uint32_t length = sizeof out;
    const ZQAPI_RESULT r = Request(Fb::kSimReqFbCurFrame, &m_portIndex, sizeof m_portIndex, &out, &length);
    if (ZqFailed(r)) return r;
    if (length != sizeof out) return ZQAPI_E_DEV_DRIVER;
    frame = out;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqHal::FbRingInfo(std::int32_t& alignment, std::int32_t& frames)
{
    std::int32_t out[3] = {};
    std::uint32_t length = sizeof out;
    const ZQAPI_RESULT r = Request(Fb::kSimReqFbRingInfo, &m_portIndex, sizeof m_portIndex, out, &length);
    if (ZqFailed(r)) return r;
    if (length != sizeof out || out[1] < 1) return ZQAPI_E_DEV_DRIVER;
    frames = out[0];
    alignment = m_fbAlignment = out[1];
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqHal::FbFrameInfo(std::int64_t frame, std::int64_t& startTime, std::int64_t& endTime)
{
    ZqHalRequestBytes in;
    in.Put(m_portIndex);
    in.Put(std::int32_t{0});
    in.Put(frame);
    std::int64_t out[2] = {};
    std::uint32_t length = sizeof out;
    const ZQAPI_RESULT r = Request(Fb::kSimReqFbFrameInfo, in.Data(), in.Size(), out, &length);
    if (ZqFailed(r)) return ZqHalFbFrameResult(r);
    if (length != sizeof out) return ZQAPI_E_DEV_DRIVER;
    startTime = out[0];
    endTime = out[1];
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqHal::FbStart(std::int64_t firstFrame, std::int32_t flags, std::int32_t a, std::int32_t b, std::int32_t c)
{
    ZqHalRequestBytes in;
    in.Put(m_portIndex);
    in.Put(flags);
    in.Put(firstFrame);
    in.Put(a);
    in.Put(b);
    in.Put(c);
    return Request(Fb::kSimReqFbStart, in.Data(), in.Size(), nullptr, nullptr);
}

ZQAPI_RESULT ZqHal::FbStop() { return Request(Fb::kSimReqFbStop, &m_portIndex, sizeof m_portIndex, nullptr, nullptr); }

ZQAPI_RESULT ZqHal::FbSetFillFrame(std::int64_t value)
{
    ZqHalRequestBytes in;
    in.Put(m_portIndex);
    in.Put(std::int32_t{0});
    in.Put(value);
    return Request(Fb::kSimReqFbFillSlot, in.Data(), in.Size(), nullptr, nullptr);
}

ZQAPI_RESULT ZqHal::FbWaitFrame(std::int32_t timeoutMs, std::int64_t frame, ZqFbWaitResult& result)
{
    ZqHalRequestBytes in;
    in.Put(m_portIndex);
    in.Put(timeoutMs);
    in.Put(frame);
    Fb::SimWireFbWait out{};
    std::uint32_t length = sizeof out;
    const ZQAPI_RESULT r = Request(Fb::kSimReqFbWait, in.Data(), in.Size(), &out, &length);
    if (ZqFailed(r)) return r;
    if (length != sizeof out) return ZQAPI_E_DEV_DRIVER;
    result.m_Slot = out.m_Slot;
    result.m_Kind = out.m_Kind;
    result.m_StartTime = out.m_Start;
    result.m_EndTime = out.m_End;
    result.m_Frame = out.m_Frame;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqHal::FbSetPairedPort(std::int32_t pairedPort) { return PortSet(Fb::kSimReqFbPairedPort, pairedPort); }

ZQAPI_RESULT ZqHal::FbDetectVidStd(std::int64_t& standard, std::int32_t more[3])
{
    std::uint8_t out[20] = {};
    std::uint32_t length = sizeof out;
    const ZQAPI_RESULT r = Request(Fb::kSimReqFbDetect, &m_portIndex, sizeof m_portIndex, out, &length);
    if (ZqFailed(r)) return r;
    if (length != sizeof out) return ZQAPI_E_DEV_DRIVER;
    std::memcpy(&standard, out, 8);
    std::memcpy(more, out + 8, 12);
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqHal::FbPortInfo(std::int64_t values[3])
{
    std::int64_t out[3] = {};
    std::uint32_t length = sizeof out;
    const ZQAPI_RESULT r = Request(Fb::kSimReqFbPortInfo, &m_portIndex, sizeof m_portIndex, out, &length);
    if (ZqFailed(r)) return r;
    if (length != sizeof out) return ZQAPI_E_DEV_DRIVER;
    std::memcpy(values, out, sizeof out);
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqHal::FbInternal(std::int32_t a, std::int32_t b, std::int32_t c, std::int32_t d)
{
    const std::int32_t in[5] = {m_portIndex, a, b, c, d};
    return Request(Fb::kSimReqFbInternal, in, sizeof in, nullptr, nullptr);
}

ZQAPI_RESULT ZqHal::WriteInternalField(std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t)
{
    // The cards simulated here are single cards.
    return ZQAPI_E_NOT_SUPPORTED;
}

}  // namespace Zqapi
