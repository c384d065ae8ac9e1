#include "Zqapi/public/inpchannel/ZqInpChannel.h"

#include "Zqapi/device/Device.h"
#include "Zqapi/device/ZqBb2Device.h"
#include "Zqapi/bb2/BasicSwDemodRoute.h"
#include "Zqapi/bb2/Bb2SdrRxChannel.h"
#include "Zqapi/inpchannel/AsiSdiInpChannel.h"
#include "Zqapi/inpchannel/AsiSdiInpChannel_Bb2.h"
#include "Zqapi/inpchannel/DemodInpChannel.h"
#include "Zqapi/inpchannel/DemodInpChannel_Bb2.h"
#include "Zqapi/bb2/Bb2SdrRxUtils.h"
#include "Zqapi/inpchannel/FrmBufInpChannel.h"
#include "Zqapi/inpchannel/MemlessTsInpChannel.h"
#include "Zqapi/inpchannel/InpChannel.h"
#include "Zqapi/inpchannel/IpInpChannel.h"
#include "Zqapi/inpchannel/IpInpChannel_Bb2.h"
#include "Zqapi/inpchannel/NicInpChannel.h"
#include "Zqapi/inpchannel/ZqeInpChannel.h"
#include "Zqapi/inpchannel/ZqStProbeChannel_Bb2.h"
#include "Zqapi/swdemod/PsGseSink.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "Zqapi/values/ZqStatistic.h"
#include "Zqapi/values/ZqDemodPars.h"

#include <memory>
#include <new>

namespace Zqapi {

ZqChannelClass ChooseChannelClass(const ZqCapSet& caps, std::int32_t category, bool blockBased)
{
    if (category == 3) return caps.Has(ZQCAP_INPUT) ? ZqChannelClass::Zqe : ZqChannelClass::None;
    if (caps.Has(ZQCAP_MATRIX)) return ZqChannelClass::FrameBuffer;
    if (caps.Has(ZQCAP_ASI)) return blockBased ? ZqChannelClass::AsiSdiBb2 : ZqChannelClass::AsiSdi;
    if (caps.Has(ZQCAP_MORVIKST) && blockBased) return ZqChannelClass::StProbeBb2;
    if (caps.Has(ZQCAP_SPI)) return ZqChannelClass::Spi;
    if (caps.Has(ZQCAP_IP)) {
        if (category == 4) return ZqChannelClass::Nic;
        return blockBased ? ZqChannelClass::IpBb2 : ZqChannelClass::Ip;
    }
    if (caps.Has(ZQCAP_DEMOD)) return blockBased ? ZqChannelClass::DemodBb2 : ZqChannelClass::Demod;
    if (caps.Has(ZQCAP_IFADC)) return ZqChannelClass::Demod;
    if (caps.Has(ZQCAP_AVENC)) return ZqChannelClass::Memless;
    return ZqChannelClass::None;
}

namespace {

// The channel of each class; a port of no class has none ("not supported").
InpChannel* MakeChannel(ZqChannelClass cls, std::int32_t portIndex)
{
    switch (cls) {
    case ZqChannelClass::AsiSdi: return new (std::nothrow) AsiSdiInpChannel(portIndex);
    case ZqChannelClass::FrameBuffer: return new (std::nothrow) FrmBufInpChannel(portIndex);
    case ZqChannelClass::Spi: return new (std::nothrow) SpiInpChannel(portIndex);
    case ZqChannelClass::Memless: return new (std::nothrow) MemlessTsInpChannel(portIndex);
    case ZqChannelClass::AsiSdiBb2: return new (std::nothrow) AsiSdiInpChannel_Bb2(portIndex);
    case ZqChannelClass::Nic: return new (std::nothrow) NicInpChannel(portIndex);
    case ZqChannelClass::Zqe: return new (std::nothrow) ZqeInpChannel(portIndex);
    case ZqChannelClass::Ip: return new (std::nothrow) IpInpChannel(portIndex);
    case ZqChannelClass::IpBb2: return new (std::nothrow) IpInpChannel_Bb2(portIndex);
    case ZqChannelClass::StProbeBb2: return new (std::nothrow) ZqStProbeChannel_Bb2(portIndex);
    case ZqChannelClass::Demod: {
        auto* c = new (std::nothrow) DemodInpChannel(portIndex);
        if (c != nullptr) c->SetSwDemodFactory(&MakeBasicSwDemodRoute);
        return c;
    }
    default: return nullptr;
    }
}

}  // namespace

ZqInpChannel::~ZqInpChannel()
{
    if (m_impl == nullptr) return;
    // Unlike a detach, destruction cannot give up: it waits for the calls in progress.
    m_useCount.CloseWhenIdle();
    DetachSteps(1);
}

void ZqInpChannel::DetachSteps(std::int32_t mode)
{
    if (m_impl->HasExclusiveAccess()) {
        if ((mode & 1) != 0) m_impl->Reset(0);
        m_impl->LedControl(5);
        m_impl->SetRxControl(0);
    }
    delete m_impl;
    m_impl = nullptr;
}

ZQAPI_RESULT ZqInpChannel::AttachToPort(ZqDeviceInt* device, std::int32_t port, bool exclusive, bool probe)
{
    // No exception leaves the object (see Forward).
    try {
        return AttachSteps(device, port, exclusive, probe);
    } catch (const std::bad_alloc&) {
        return ZQAPI_E_OUT_OF_MEM;
    } catch (...) {
        return ZQAPI_E_INTERNAL;
    }
}

ZQAPI_RESULT ZqInpChannel::AttachSteps(ZqDeviceInt* device, std::int32_t port, bool exclusive, bool probe)
{
    if (m_impl != nullptr) return ZQAPI_E_ATTACHED;
    if (device == nullptr || !device->IsAttached()) return ZQAPI_E_DEVICE;
    if (device->GetBb2Device() != nullptr) {
        const ZQAPI_RESULT r = AttachToBb2Port(*device->GetBb2Device(), port, exclusive, probe);
        // The port's description comes from the device's port table, as for a classic port.
        if (!probe && ZqSuccess(r) && m_impl != nullptr && device->PortTable() != nullptr && port >= 1 &&
            port <= device->PortTableSize())
            m_PortDesc = device->PortTable()[port - 1];
        return r;
    }
    if (device->GetDevice() == nullptr) return ZQAPI_E_DEVICE;
    Device* d = device->GetDevice();
    ZQAPI_RESULT r = d->CheckFirmwareState();
    if (ZqFailed(r)) return r;
    if (port < 1 || port > d->NumPorts()) return ZQAPI_E_NO_SUCH_PORT;
    const std::int32_t index = port - 1;
    const ZqCapSet caps = d->GetPortCaps(index);
    if (!exclusive && caps.Has(ZQCAP_IP)) return ZQAPI_E_EXCL_MANDATORY;
    if (!caps.Has(ZQCAP_INPUT) && !caps.Has(ZQCAP_IP)) return ZQAPI_E_NO_ZQ_INPUT;
    if (probe) {
        if (caps.Has(ZQCAP_IP)) return ZQAPI_OK;
        if (caps.Has(ZQCAP_INPUT) && caps.Has(ZQCAP_OUTPUT)) {
            std::int32_t value = -1, sub = -1;
            std::int64_t x0 = -1, x1 = -1;
            r = d->GetIoConfig(index, ZQIO_IODIR, value, sub, x0, x1);
            if (ZqFailed(r)) return r;
            if (value != ZQIO_INPUT) return ZQAPI_E_NO_ZQ_INPUT;
        }
        if (d->HasDal()) {
            if (caps.Has(ZQCAP_ASI)) return AsiRxImpl_Bb2::ProbeExclusiveAccess(d->GetDal(), index);
            if (caps.Has(ZQCAP_DEMOD)) return ProbeDemodPortAccess(d, index);
            return ZQAPI_OK;
        }
        if (d->GetHal() == nullptr) return ZQAPI_OK;
        std::unique_ptr<ZqHal> hal;
        r = d->GetHal()->OpenPort(index, hal);
        if (ZqFailed(r)) return r;
        return hal->ExclusiveAccess(3);
    }
    const ZqChannelClass cls = ChooseChannelClass(caps, d->Category(), d->HasDal());
    InpChannel* impl = cls == ZqChannelClass::DemodBb2 ? CreateDemodChannel_Bb2(d, index) : MakeChannel(cls, index);
    if (auto* ps = dynamic_cast<DemodInpChannelPs_Bb2*>(impl)) ps->SetGseSinkFactory(&MakePsGseSink);
    if (auto* l3 = dynamic_cast<DemodInpChannelL3_Bb2*>(impl)) l3->SetGseSinkFactory(&MakeL3GseSink);
    if (auto* iq = dynamic_cast<DemodInpChannelIq_Bb2*>(impl)) {
        iq->SetIqTuningFunction(&FbDemodPortIqTuning);
        iq->SetSwDemodFactory(&MakeIqChainSwDemodRoute);
    }
    if (impl == nullptr) return ZQAPI_E_NOT_SUPPORTED;
    std::unique_ptr<InpChannel> owned(impl);
    r = impl->Attach(d, exclusive);
    if (ZqFailed(r)) return r;
    m_impl = owned.release();
    if (device->PortTable() != nullptr && index < device->PortTableSize()) m_PortDesc = device->PortTable()[index];
    m_useCount.Open();
    return r;
}

ZQAPI_RESULT ZqInpChannel::AttachToBb2Port(ZqBb2Device& device, std::int32_t port, bool exclusive, bool probe)
{
    if (port < 1 || port > device.NumPorts()) return ZQAPI_E_NO_SUCH_PORT;
    const ZqCapSet caps = device.GetPortCaps(port - 1);
    if (!exclusive && caps.Has(ZQCAP_IP)) return ZQAPI_E_EXCL_MANDATORY;
    if (!caps.Has(ZQCAP_INPUT) && !caps.Has(ZQCAP_IP)) return ZQAPI_E_NO_ZQ_INPUT;
    if (probe) {
        if (caps.Has(ZQCAP_IP)) return ZQAPI_OK;
        if (caps.Has(ZQCAP_INPUT) && caps.Has(ZQCAP_OUTPUT)) {
            ZqIoConfigItem item{port, ZQIO_IODIR, -1, -1, -1, -1};
            const ZQAPI_RESULT r = device.GetIoConfig(item);
            if (ZqFailed(r)) return r;
            if (item.m_Value != ZQIO_INPUT) return ZQAPI_E_NO_ZQ_INPUT;
        }
    }
    // SDR ports receive through the SDR receive channel; no other port of these devices receives.
    std::int32_t function = -1;
    if (!device.GetBb2Descriptor().FindFunction({port, "IqDemodRxUsb"}, function)) return ZQAPI_E_NOT_SUPPORTED;
    if (probe) return Bb2SdrRxChannel::Probe(device, port - 1);
    auto channel = std::make_unique<Bb2SdrRxChannel>(port - 1);
    const ZQAPI_RESULT r = channel->AttachBb2(device, exclusive);
    if (ZqFailed(r)) return r;
    m_impl = channel.release();
    m_useCount.Open();
    return r;
}

ZQAPI_RESULT ZqInpChannel::Detach(std::int32_t mode)
{
    if (m_impl == nullptr) return ZQAPI_E_NOT_ATTACHED;
    const ZQAPI_RESULT r = m_useCount.TryClose();
    if (ZqFailed(r)) return r;
    DetachSteps(mode);
    return ZQAPI_OK;
}

template <class Call>
ZQAPI_RESULT ZqInpChannel::Forward(bool exclusive, bool serialised, Call&& call)
{
    ZqUseGuard use(m_useCount);
    if (ZqFailed(use.Result())) return use.Result();
    // No exception leaves the object: memory the operation could not have is ZQAPI_E_OUT_OF_MEM,
    // anything else the implementation threw ZQAPI_E_INTERNAL.
    try {
        ZQAPI_RESULT r = m_impl->CheckDeviceEvents();
        if (ZqFailed(r)) return r;
        if (exclusive && !m_impl->HasExclusiveAccess()) return ZQAPI_E_EXCL_ACCESS_REQD;
        if (!serialised) return call(*m_impl);
        std::lock_guard<std::mutex> lock(m_mutex);
        return call(*m_impl);
    } catch (const std::bad_alloc&) {
        return ZQAPI_E_OUT_OF_MEM;
    } catch (...) {
        return ZQAPI_E_INTERNAL;
    }
}

ZQAPI_RESULT ZqInpChannel::ClearFifo()
{
    return Forward(true, true, [](InpChannel& c) { return c.ClearFifo(); });
}

ZQAPI_RESULT ZqInpChannel::ClearFlags(std::int32_t latched)
{
    return Forward(true, false, [&](InpChannel& c) { return c.ClearFlags(latched); });
}

ZQAPI_RESULT ZqInpChannel::GetFifoLoad(std::int32_t& bytes)
{
    return Forward(true, false, [&](InpChannel& c) { return c.GetFifoLoad(bytes); });
}

ZQAPI_RESULT ZqInpChannel::GetFlags(std::int32_t& status, std::int32_t& latched)
{
    return Forward(true, false, [&](InpChannel& c) { return c.GetFlags(status, latched); });
}

ZQAPI_RESULT ZqInpChannel::GetStatus(std::int32_t& packetSize, std::int32_t& second, std::int32_t& lock,
                                     std::int32_t& bit0, std::int32_t& bit1, std::int32_t& bit2)
{
    return Forward(false, false, [&](InpChannel& c) {
        if (!c.HasExclusiveAccess()) {
            const ZQAPI_RESULT r = c.RefreshConfig();
            if (ZqFailed(r)) return r;
        }
        return c.GetStatus(packetSize, second, lock, bit0, bit1, bit2);
    });
}

ZQAPI_RESULT ZqInpChannel::GetTsRateBps(std::int32_t& rate)
{
    return Forward(false, false, [&](InpChannel& c) {
        if (!c.HasExclusiveAccess()) {
            const ZQAPI_RESULT r = c.RefreshConfig();
            if (ZqFailed(r)) return r;
        }
        return c.GetTsRateBps(rate);
    });
}

ZQAPI_RESULT ZqInpChannel::Read(std::uint8_t* buffer, std::int32_t count)
{
    if (count == 0) return ZQAPI_OK;
    return Forward(true, true, [&](InpChannel& c) {
        const ZQAPI_RESULT r = c.CheckReadArgs(buffer, count);
        if (ZqFailed(r)) return r;
        return c.Read(buffer, count);
    });
}

ZQAPI_RESULT ZqInpChannel::SetRxControl(std::int32_t value)
{
    return Forward(true, true, [&](InpChannel& c) { return c.SetRxControl(value); });
}

ZQAPI_RESULT ZqInpChannel::SetRxMode(std::int32_t mode)
{
    auto m = static_cast<std::uint32_t>(mode);
    if ((m & 0x1F00) == 0x1000) m |= 0x1100;
    const std::uint32_t basic = m & 0x1F;
    if (((m & 0x1000) != 0 && (m & 0x10) != 0) || (m & 0x7000000) == 0x7000000 ||
        ((m & 0x7000000) != 0 && basic == 20) || ((m & 0x1F00) == 0x1200 && (m & 0x2000) == 0))
        return ZQAPI_E_INVALID_MODE;
    ZqUseGuard use(m_useCount);
    if (ZqFailed(use.Result())) return use.Result();
    ZQAPI_RESULT r = m_impl->CheckDeviceEvents();
    if (ZqFailed(r)) return r;
    const ZqCapSet s = m_impl->GetPortCaps();
    const bool secondGeneration = m_impl->IsFunctionBlockBased();
    if (((m & 0x10) != 0 && !s.Has(ZQCAP_TS)) || ((m & 0x2000000) != 0 && !s.Has(ZQCAP_TIMESTAMP64)) ||
        ((m & 0x2000) != 0 && !s.Has(ZQCAP_HUFFMAN)) || ((basic == 21 || basic == 22) && !s.Has(ZQCAP_L3MODE)) ||
        (basic == 25 && !s.Has(ZQCAP_TRPMODE)) || ((m & 0x8000) != 0 && !secondGeneration && !s.Has(ZQCAP_MATRIX)) ||
        ((m & 0x10000) != 0 && !s.Has(ZQCAP_SDI10BNBO)))
        return ZQAPI_E_INVALID_MODE;
    if (!m_impl->HasExclusiveAccess()) return ZQAPI_E_EXCL_ACCESS_REQD;
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_impl->SetRxMode(static_cast<std::int32_t>(m));
}

ZQAPI_RESULT ZqInpChannel::SetIpPars(const ZqIpPars* pars)
{
    if (pars == nullptr) return ZQAPI_E_INVALID_ARG;
    ZqIpParsInt internal;
    internal.FromIpPars(*pars);
    return Forward(true, false, [&](InpChannel& c) { return c.SetIpPars(internal); });
}

ZQAPI_RESULT ZqInpChannel::SetAntPower(std::int32_t on)
{
    if (m_impl == nullptr) return ZQAPI_E_NOT_ATTACHED;
    if (!m_PortDesc.m_Caps.Has(ZQCAP_ANTPWR)) return ZQAPI_E_NOT_SUPPORTED;
    if (on != 0 && on != 1) return ZQAPI_E_INVALID_ARG;
    return Forward(true, false, [&](InpChannel& c) { return c.SetAntPower(on); });
}

ZQAPI_RESULT ZqInpChannel::LnbEnable(bool on)
{
    return Forward(false, false, [&](InpChannel& c) { return c.LnbEnable(on); });
}

ZQAPI_RESULT ZqInpChannel::LnbEnableTone(bool on)
{
    return Forward(false, false, [&](InpChannel& c) { return c.LnbEnableTone(on); });
}

ZQAPI_RESULT ZqInpChannel::LnbSetVoltage(std::int32_t level)
{
    if (level < 0 || level > 3) return ZQAPI_E_INVALID_ARG;
    return Forward(false, false, [&](InpChannel& c) { return c.LnbSetVoltage(level); });
}

ZQAPI_RESULT ZqInpChannel::GetDemodControl(ZqDemodPars* pars)
{
    if (pars == nullptr) return ZQAPI_E_INVALID_ARG;
    return Forward(false, false, [&](InpChannel& c) { return c.GetDemodControl(*pars); });
}

ZQAPI_RESULT ZqInpChannel::SetDemodControl(const ZqDemodPars* pars)
{
    if (pars == nullptr) return ZQAPI_E_INVALID_ARG;
    return Forward(false, true, [&](InpChannel& c) { return c.SetDemodControl(*pars); });
}

ZQAPI_RESULT ZqInpChannel::Tune(std::int64_t frequency, const ZqDemodPars* pars)
{
    if (pars == nullptr) return ZQAPI_E_INVALID_ARG;
    return Forward(false, true, [&](InpChannel& c) { return c.Tune(frequency, *pars); });
}

ZQAPI_RESULT ZqInpChannel::SetTunerFrequency(std::int64_t frequency, std::int32_t tuner)
{
    return Forward(false, true, [&](InpChannel& c) { return c.SetTunerFrequency(frequency, tuner); });
}

ZQAPI_RESULT ZqInpChannel::SetSpectralInversion(bool inverted)
{
    return Forward(false, false, [&](InpChannel& c) { return c.SetSpectralInversion(inverted); });
}

ZQAPI_RESULT ZqInpChannel::GetDemodControl(std::int32_t& type, std::int32_t& p0, std::int32_t& p1, std::int32_t& p2)
{
    return Forward(false, false, [&](InpChannel& c) { return c.GetDemodControl(type, p0, p1, p2); });
}

ZQAPI_RESULT ZqInpChannel::Tune(std::int64_t frequency, std::int32_t type, std::int32_t p0, std::int32_t p1,
                                std::int32_t p2)
{
    return Forward(false, true, [&](InpChannel& c) { return c.Tune(frequency, type, p0, p1, p2); });
}

ZQAPI_RESULT ZqInpChannel::RegisterCallback(IZqDemodEvent* handler, std::int32_t selection)
{
    // Change reports are the only events a classic demodulator port gives, whatever the selection.
    (void)selection;
    return Forward(false, false, [&](InpChannel& c) { return c.RegisterDemodCallback(handler); });
}

ZQAPI_RESULT ZqInpChannel::GetStatistic(std::int32_t id, bool& value)
{
    ZqStatistic st(id);
    if (st.m_StatId == 0 || st.m_ValueType != ZqStatistic::kBool) return ZQAPI_E_INVALID_ARG;
    ZQAPI_RESULT r = Forward(false, false, [&](InpChannel& c) { return c.GetStatistics(1, &st); });
    if (r != ZQAPI_OK) return r;
    r = st.m_Result;
    if (r == ZQAPI_OK) st.GetValueBool(value);
    return r;
}

ZQAPI_RESULT ZqInpChannel::GetStatistics(std::int32_t count, ZqStatistic* statistics)
{
    if (count < 0 || statistics == nullptr) return ZQAPI_E_INVALID_ARG;
    return Forward(false, false, [&](InpChannel& c) { return c.GetStatistics(count, statistics); });
}

ZQAPI_RESULT ZqInpChannel::GetSupportedStatistics(std::int32_t& count, ZqStatistic* statistics)
{
    if (count < 0 || statistics == nullptr) return ZQAPI_E_INVALID_ARG;
    return Forward(false, false, [&](InpChannel& c) { return c.GetSupportedStatistics(count, statistics); });
}

ZQAPI_RESULT ZqInpChannel::GetConstellationPoints(std::int32_t& count, ZqConstelPoint* points)
{
    if (count < 0 || (points == nullptr && count != 0)) return ZQAPI_E_INVALID_ARG;
    return Forward(false, true, [&](InpChannel& c) { return c.GetConstellationPoints(count, points); });
}

ZQAPI_RESULT ZqInpChannel::GetConstellationPoints(std::int32_t stream, std::int32_t& count, ZqConstelPoint* points)
{
    if (count < 0 || (points == nullptr && count != 0)) return ZQAPI_E_INVALID_ARG;
    return Forward(false, true, [&](InpChannel& c) { return c.GetStreamConstellationPoints(stream, count, points); });
}

ZQAPI_RESULT ZqInpChannel::BlindScanAsync(void (*callback)(const ZqBlindScanProgress*, void*), void* context,
                                          const ZqDemodPars& pars, std::int64_t step, std::int64_t start,
                                          std::int64_t end)
{
    return Forward(false, true,
                   [&](InpChannel& c) { return c.BlindScanAsync(callback, context, pars, step, start, end); });
}

ZQAPI_RESULT ZqInpChannel::CancelBlindScan()
{
    return Forward(false, false, [](InpChannel& c) { return c.CancelBlindScan(); });
}

ZQAPI_RESULT ZqInpChannel::SpectrumScan(void (*callback)(const ZqSpectrumScanProgress*, void*), void* context,
                                        std::int32_t kind, std::int64_t step, std::int64_t start, std::int64_t end)
{
    return Forward(false, true,
                   [&](InpChannel& c) { return c.SpectrumScan(callback, context, kind, step, start, end); });
}

ZQAPI_RESULT ZqInpChannel::CancelSpectrumScan()
{
    return Forward(false, false, [](InpChannel& c) { return c.CancelSpectrumScan(); });
}

ZQAPI_RESULT ZqInpChannel::SetDemodValue(std::int32_t value)
{
    return Forward(false, true, [&](InpChannel& c) { return c.SetDemodValue(value); });
}

ZQAPI_RESULT ZqInpChannel::GetPars(std::int32_t count, ZqPar* pars)
{
    if (count < 0) return ZQAPI_E_INVALID_ARG;
    return Forward(false, false, [&](InpChannel& c) { return c.GetPars(count, pars); });
}

ZQAPI_RESULT ZqInpChannel::SetPars(std::int32_t count, const ZqPar* pars)
{
    if (count < 0) return ZQAPI_E_INVALID_ARG;
    return Forward(true, true, [&](InpChannel& c) { return c.SetPars(count, pars); });
}

ZQAPI_RESULT ZqInpChannel::GetSupportedPars(std::int32_t& count, ZqPar* pars)
{
    if (count < 0) return ZQAPI_E_INVALID_ARG;
    return Forward(false, false, [&](InpChannel& c) { return c.GetSupportedPars(count, pars); });
}

ZQAPI_RESULT ZqInpChannel::GetT2MiSelection(std::int32_t& pid, std::int32_t& rate)
{
    return Forward(false, false, [&](InpChannel& c) { return c.GetT2MiSelection(pid, rate); });
}

ZQAPI_RESULT ZqInpChannel::SetT2MiSelection(std::int32_t pid, std::int32_t rate)
{
    return Forward(false, false, [&](InpChannel& c) { return c.SetT2MiSelection(pid, rate); });
}

ZQAPI_RESULT ZqInpChannel::CheckIsdbtMode()
{
    return Forward(false, false, [](InpChannel& c) { return c.CheckIsdbtMode(); });
}

ZQAPI_RESULT ZqInpChannel::CheckStreamKind15()
{
    return Forward(false, false, [](InpChannel& c) { return c.CheckStreamKind15(); });
}

ZQAPI_RESULT ZqInpChannel::SelectStreamKind15()
{
    return Forward(false, false, [](InpChannel& c) { return c.SelectStreamKind15(); });
}

ZQAPI_RESULT ZqInpChannel::CheckStreamKind5()
{
    return Forward(false, false, [](InpChannel& c) { return c.CheckStreamKind5(); });
}

ZQAPI_RESULT ZqInpChannel::SelectStreamKind5()
{
    return Forward(false, false, [](InpChannel& c) { return c.SelectStreamKind5(); });
}

ZQAPI_RESULT ZqInpChannel::GetStreamKind4Selection(std::int32_t (&values)[3])
{
    return Forward(false, false, [&](InpChannel& c) { return c.GetStreamKind4Selection(values); });
}

ZQAPI_RESULT ZqInpChannel::SelectStreamKind4(const std::int32_t (&values)[3])
{
    return Forward(false, false, [&](InpChannel& c) { return c.SelectStreamKind4(values); });
}

ZQAPI_RESULT ZqInpChannel::SetErrorStatMode(std::int32_t modType, std::int32_t mode)
{
    return Forward(true, true, [&](InpChannel& c) { return c.SetErrorStatMode(modType, mode); });
}

ZQAPI_RESULT ZqInpChannel::SetT2PlpSelection(const ZqDvbT2PlpSel& selection)
{
    return Forward(false, false, [&](InpChannel& c) { return c.SetT2PlpSelection(selection); });
}

ZQAPI_RESULT ZqInpChannel::SetC2PlpSelection(const ZqDvbC2PlpSel& selection)
{
    return Forward(false, false, [&](InpChannel& c) { return c.SetC2PlpSelection(selection); });
}

ZQAPI_RESULT ZqInpChannel::GetIsiSelection(std::int32_t& isi)
{
    return Forward(false, false, [&](InpChannel& c) { return c.GetIsiSelection(isi); });
}

ZQAPI_RESULT ZqInpChannel::SetIsiSelection(std::int32_t isi)
{
    return Forward(false, false, [&](InpChannel& c) { return c.SetIsiSelection(isi); });
}

ZQAPI_RESULT ZqInpChannel::GetRxControl(std::int32_t& value)
{
    return Forward(false, false, [&](InpChannel& c) { return c.GetRxControl(value); });
}

ZQAPI_RESULT ZqInpChannel::GetRxMode(std::int32_t& mode)
{
    return Forward(false, false, [&](InpChannel& c) { return c.GetRxMode(mode); });
}

ZQAPI_RESULT ZqInpChannel::GetMaxFifoSize(std::int32_t& bytes)
{
    return Forward(false, false, [&](InpChannel& c) { return c.GetMaxFifoSize(bytes); });
}

ZQAPI_RESULT ZqInpChannel::GetIpPars(ZqIpParsInt& pars)
{
    return Forward(false, false, [&](InpChannel& c) { return c.GetIpPars(pars); });
}

ZQAPI_RESULT ZqInpChannel::GetIpStat(IpRxStatistics& stats)
{
    return Forward(false, false, [&](InpChannel& c) { return c.GetIpStat(stats); });
}

ZQAPI_RESULT ZqInpChannel::Reset(std::int32_t mode)
{
    return Forward(true, true, [&](InpChannel& c) { return c.Reset(mode); });
}

ZQAPI_RESULT ZqInpChannel::DetectIoStd(std::int32_t& value, std::int32_t& subValue)
{
    return Forward(true, true, [&](InpChannel& c) { return c.DetectIoStd(value, subValue); });
}

}  // namespace Zqapi
