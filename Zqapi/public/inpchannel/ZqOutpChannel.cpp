/*
 * Guards one ZqeOutputPort behind a mutex and passes the public transmit calls on to it.
 * AttachToPort checks the device, port and category, then builds the port object and keeps it only
 * once its own Attach has succeeded; Detach drops it again. In between, the transmit, FIFO and
 * flag calls go through Forward, which takes the lock, answers ZQAPI_E_NOT_ATTACHED when there is
 * no port object and otherwise returns the port's own result.
 */
#include "Zqapi/public/inpchannel/ZqOutpChannel.h"

#include "Zqapi/device/Device.h"
#include "Zqapi/inpchannel/InpChannel.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "Zqapi/rpc/ZqeOutputPort.h"

#include <new>

namespace Zqapi {

ZqOutpChannel::ZqOutpChannel() = default;

// The result is dropped: on a channel never attached it is just ZQAPI_E_NOT_ATTACHED.
ZqOutpChannel::~ZqOutpChannel() { Detach(); }

bool ZqOutpChannel::IsAttached() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_port != nullptr;
}

// The first check that fails names the result. A probe goes through the same checks, so it too
// gets ZQAPI_E_ATTACHED on a channel in use.
ZQAPI_RESULT ZqOutpChannel::AttachToPort(ZqDeviceInt* device, std::int32_t port, bool probe)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_port != nullptr) return ZQAPI_E_ATTACHED;
    if (device == nullptr || !device->IsAttached()) return ZQAPI_E_DEVICE;
    Device* d = device->GetDevice();
    if (d == nullptr) return ZQAPI_E_NOT_SUPPORTED;
    if (const ZQAPI_RESULT r = d->CheckFirmwareState(); ZqFailed(r)) return r;
    if (port < 1 || port > d->NumPorts()) return ZQAPI_E_NO_SUCH_PORT;
    // Capabilities count ports from 0, the caller from 1: port 2 is looked up as index 1. The
    // range check has to come first.
    if (!d->GetPortCaps(port - 1).Has(ZQCAP_OUTPUT)) return ZQAPI_E_NO_ZQ_OUTPUT;
    if (d->Category() != ZQAPI_CAT_NW) return ZQAPI_E_NOT_SUPPORTED;
    if (probe) return ZQAPI_OK;
    auto output = std::unique_ptr<ZqeOutputPort>(new (std::nothrow) ZqeOutputPort());
    if (output == nullptr) return ZQAPI_E_OUT_OF_MEM;
    const ZqeDeviceInfo& record = d->NetworkRecord();
    // A recorded port outside 1 to 65535 falls back to 8000: 0 and 70000 both give 8000, while
    // 9000 stays 9000.
    const int servicePort = record.m_Port > 0 && record.m_Port < 65536 ? record.m_Port : 8000;
    const ZQAPI_RESULT r = output->Attach(record.m_Ip, port, servicePort);
    if (ZqFailed(r)) return r;
    m_port = std::move(output);
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqOutpChannel::Detach()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_port == nullptr) return ZQAPI_E_NOT_ATTACHED;
    const ZQAPI_RESULT r = m_port->Detach();
    // Dropped even when the port's Detach failed, so the channel can be attached again; the caller
    // still gets the failure.
    m_port.reset();
    return r;
}

// The lock is held for the whole call, so Detach cannot destroy the port under it. The mutex is
// not recursive: a callable must use the port it is given and not call back into this channel.
template <class Call>
ZQAPI_RESULT ZqOutpChannel::Forward(Call&& call)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    if (m_port == nullptr) return ZQAPI_E_NOT_ATTACHED;
    return call(*m_port);
}

ZQAPI_RESULT ZqOutpChannel::SetTxControl(std::int32_t control)
{
    return Forward([&](ZqeOutputPort& p) { return p.SetTxControl(control); });
}

ZQAPI_RESULT ZqOutpChannel::GetTxControl(std::int32_t& control)
{
    return Forward([&](ZqeOutputPort& p) { return p.GetTxControl(control); });
}

ZQAPI_RESULT ZqOutpChannel::SetTxMode(std::int32_t mode, std::int32_t stuffing)
{
    return Forward([&](ZqeOutputPort& p) { return p.SetTxMode(mode, stuffing); });
}

ZQAPI_RESULT ZqOutpChannel::GetTxMode(std::int32_t& mode, std::int32_t& stuffing)
{
    return Forward([&](ZqeOutputPort& p) { return p.GetTxMode(mode, stuffing); });
}

ZQAPI_RESULT ZqOutpChannel::SetTsRateBps(std::int32_t bitsPerSecond)
{
    return Forward([&](ZqeOutputPort& p) { return p.SetTsRate(bitsPerSecond); });
}

ZQAPI_RESULT ZqOutpChannel::Write(const std::uint8_t* data, std::int32_t count, std::int32_t* taken)
{
    // Set before any check, so a refused write reports 0 bytes and not a stale count.
    if (taken != nullptr) *taken = 0;
    if (count < 0 || (data == nullptr && count != 0)) return ZQAPI_E_INVALID_BUF;
    return Forward([&](ZqeOutputPort& p) { return p.Write(data, count, taken); });
}

ZQAPI_RESULT ZqOutpChannel::GetFifoLoad(std::int32_t& bytes)
{
    return Forward([&](ZqeOutputPort& p) { return p.GetFifoLoad(bytes); });
}

ZQAPI_RESULT ZqOutpChannel::GetFifoSize(std::int32_t& bytes)
{
    return Forward([&](ZqeOutputPort& p) { return p.Handler().GetFifoSize(bytes); });
}

ZQAPI_RESULT ZqOutpChannel::GetMaxFifoSize(std::int32_t& bytes)
{
    return Forward([&](ZqeOutputPort& p) { return p.Handler().GetMaxFifoSize(bytes); });
}

ZQAPI_RESULT ZqOutpChannel::SetFifoSize(std::int32_t bytes)
{
    return Forward([&](ZqeOutputPort& p) { return p.SetFifoSize(bytes); });
}

ZQAPI_RESULT ZqOutpChannel::Reset(std::int32_t mode)
{
    return Forward([&](ZqeOutputPort& p) { return p.Reset(mode); });
}

ZQAPI_RESULT ZqOutpChannel::SetTxPolarity(std::int32_t polarity)
{
    return Forward([&](ZqeOutputPort& p) { return p.SetTxPolarity(polarity); });
}

ZQAPI_RESULT ZqOutpChannel::ClearFifo()
{
    return Forward([&](ZqeOutputPort& p) { return p.ClearFifo(); });
}

ZQAPI_RESULT ZqOutpChannel::GetFlags(std::int32_t& status, std::int32_t& latched)
{
    // Unattached, the callable does not run and both outputs keep their old values; attached, they
    // are written even when the handler reports a failure.
    return Forward([&](ZqeOutputPort& p) {
        std::uint32_t s = 0, l = 0;
        const ZQAPI_RESULT r = p.Handler().GetFlags(s, l);
        status = static_cast<std::int32_t>(s);
        latched = static_cast<std::int32_t>(l);
        return r;
    });
}

ZQAPI_RESULT ZqOutpChannel::ClearFlags(std::int32_t latched)
{
    return Forward([&](ZqeOutputPort& p) { return p.Handler().ClearFlags(static_cast<std::uint32_t>(latched)); });
}

}  // namespace Zqapi
