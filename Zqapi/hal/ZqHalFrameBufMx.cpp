// The matrix-mode requests of a PCIe card's SDI port: the port's frame buffers addressed by
// index, the buffer it writes or plays next, its frame interrupts with their reference-clock
// times, and the duration of its last transfer. Each is one driver request with the port.

#include "Zqapi/hal/ZqHal.h"
#include "Zqapi/hal/ZqHalRequestBytes.h"

#include "platform/devices/include/ZqSimRequests.h"


namespace Zqapi {

namespace Fb = Platform::Devices;

namespace {

}  // namespace

ZQAPI_RESULT ZqHal::FbMxStart(const ZqFbMxStartPars& pars)
{
    if (pars.m_FirstBuffer < 0 || pars.m_FirstBuffer > INT32_MAX)
        return ZQAPI_E_INVALID_ARG;
    ZqHalRequestBytes in;
    in.Put(m_portIndex);
    in.Put(std::int32_t{pars.m_MultiLink ? 1 : 0});
    in.Put(static_cast<std::int32_t>(pars.m_FirstBuffer));
    in.Put(pars.m_OutputDelay);
    in.Put(pars.m_PayloadIdA);
    in.Put(pars.m_PayloadIdB);
    in.Put(std::int32_t{pars.m_PayloadIdFlag ? 1 : 0});
    return Request(Fb::kSimReqFbMxStart, in.Data(), in.Size(), nullptr, nullptr);
}

ZQAPI_RESULT ZqHal::FbMxStop()
{
    return Request(Fb::kSimReqFbMxStop, &m_portIndex, sizeof m_portIndex, nullptr, nullptr);
}

ZQAPI_RESULT ZqHal::FbMxNextBuffer(std::int64_t bufferIndex)
{
    if (bufferIndex < 0 || bufferIndex > INT32_MAX)
        return ZQAPI_E_INVALID_ARG;
    const std::int32_t in[2] = {m_portIndex, static_cast<std::int32_t>(bufferIndex)};
    return Request(Fb::kSimReqFbMxNextBuf, in, sizeof in, nullptr, nullptr);
}

ZQAPI_RESULT ZqHal::FbMxWaitInterrupt(std::int32_t timeoutMs, std::int64_t counter, ZqFbMxInterrupt& irq)
{
    ZqHalRequestBytes in;
    in.Put(m_portIndex);
    in.Put(timeoutMs);
    in.Put(counter);
    Fb::SimWireFbMxIrq out{};
    std::uint32_t length = sizeof out;
    const ZQAPI_RESULT r = Request(Fb::kSimReqFbMxWaitIrq, in.Data(), in.Size(), &out, &length);
    if (ZqFailed(r))
        return r;
    if (length != sizeof out || (out.m_Field != 1 && out.m_Field != 2))
        return ZQAPI_E_DEV_DRIVER;
    irq.m_Buffer = out.m_Buffer;
    irq.m_PrevTime = out.m_PrevTime;
    irq.m_Time = out.m_Time;
    irq.m_Counter = out.m_Counter;
    irq.m_Field = out.m_Field;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqHal::FbMxInterruptTime(std::int64_t bufferIndex, std::int64_t& time)
{
    ZqHalRequestBytes in;
    in.Put(m_portIndex);
    in.Put(std::int32_t{0});
    in.Put(bufferIndex);
    std::int64_t out = 0;
    std::uint32_t length = sizeof out;
    const ZQAPI_RESULT r = Request(Fb::kSimReqFbMxIrqTime, in.Data(), in.Size(), &out, &length);
    if (ZqFailed(r))
        return r;
    if (length != sizeof out)
        return ZQAPI_E_DEV_DRIVER;
    time = out;
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqHal::FbMxDmaStats(std::int64_t values[3])
{
    std::int64_t out[3] = {};
    std::uint32_t length = sizeof out;
    const ZQAPI_RESULT r = Request(Fb::kSimReqFbMxDmaStats, &m_portIndex, sizeof m_portIndex, out, &length);
    if (ZqFailed(r))
        return r;
    if (length != sizeof out)
        return ZQAPI_E_DEV_DRIVER;
    for (int i = 0; i < 3; ++i)
        values[i] = out[i];
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqHal::FbMxRefClock(std::int64_t& count)
{
    std::int64_t out = 0;
    std::uint32_t length = sizeof out;
    const ZQAPI_RESULT r = Request(Fb::kSimReqFbMxRefClock, &m_portIndex, sizeof m_portIndex, &out, &length);
    if (ZqFailed(r))
        return r;
    if (length != sizeof out)
        return ZQAPI_E_DEV_DRIVER;
    count = out;
    return ZQAPI_OK;
}

}  // namespace Zqapi
