/*
 * Chooses one receive implementation at attach and passes later calls on to it. An SDR or IQ port
 * ends up in m_sdr; a block-driven port, a card without a DAL or a caller's sample source ends up
 * in m_impl, with m_bb2 or m_sw as the typed view of the same object. Methods test m_sdr first and
 * go through ForwardSdr, otherwise through Forward, which deal with use count, device events,
 * exclusive access and mutex in that order. Device attaches open the use count last, and Detach
 * closes it before it touches the implementation.
 */
#include "Zqapi/public/advdemod/ZqAdvDemod.h"

#include "Zqapi/bb2/AdvDemod.h"
#include "Zqapi/bb2/Bb2AdvSdrRx.h"
#include "Zqapi/device/Device.h"
#include "Zqapi/device/ZqBb2Device.h"
#include "Zqapi/inpchannel/DemodInpChannel_Bb2.h"
#include "Zqapi/bb2/AdvDemod_Bb2.h"
#include "Zqapi/inpchannel/InpChannel.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "Zqapi/swdemod/PsGseSink.h"
#include "Zqapi/values/ZqStatistic.h"
#include "Zqapi/values/ZqStreamSelPars.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <new>
#include <vector>

namespace Zqapi {

// Adapts the channel's call-back form to the caller's: the context is the Bb2DataTarget given at
// registration, and the full selection is reduced to its identifier. A target registered with a
// null call-back drops the data here.
void ZqAdvDemod::OnBb2Data(void* context, const ZqStreamSelPars& selection, const std::uint8_t* data,
                           std::int32_t length)
{
    const auto* target = static_cast<const Bb2DataTarget*>(context);
    if (target->m_Callback != nullptr) target->m_Callback(target->m_Context, selection.m_Id, data, length);
}

// Closes the use count itself before detaching, so that Detach finds it below 0 and skips
// TryClose, whose failure would otherwise leave the implementation undeleted. A sample source
// never opened the count, so there is nothing to close. Mode 1 asks Detach for a reset first.
ZqAdvDemod::~ZqAdvDemod()
{
    if (m_impl == nullptr && m_sdr == nullptr) return;
    if (!m_sampleSource) m_useCount.CloseWhenIdle();
    Detach(1);
}

// Refuses unsuitable requests before anything is created, then builds the implementation that fits
// the port. The members are set only after that implementation has attached, so a failure leaves
// this object detached and free for another try. With probe set it only tests whether access can
// be had, and returns without attaching.
ZQAPI_RESULT ZqAdvDemod::AttachToPort(ZqDeviceInt* device, std::int32_t port, bool exclusive, bool probe)
{
    if (m_impl != nullptr || m_sdr != nullptr) return ZQAPI_E_ATTACHED;
    if (device == nullptr || !device->IsAttached()) return ZQAPI_E_DEVICE;
    // Devices of the newer family are handled apart and must be recognised here, before the test
    // below that demands a classic Device.
    if (device->GetBb2Device() != nullptr)
        return AttachToSdrPort(*device, *device->GetBb2Device(), port, exclusive, probe);
    if (device->GetDevice() == nullptr) return ZQAPI_E_DEVICE;
    Device* d = device->GetDevice();
    ZQAPI_RESULT r = d->CheckFirmwareState();
    if (ZqFailed(r)) return r;
    // Ports count from 1 for the caller and from 0 below: on a four-port card 1 to 4 pass and
    // become index 0 to 3.
    if (port < 1 || port > d->NumPorts()) return ZQAPI_E_NO_SUCH_PORT;
    const std::int32_t index = port - 1;
    const ZqCapSet caps = d->GetPortCaps(index);
    if (!exclusive) return ZQAPI_E_EXCL_MANDATORY;
    if (!caps.Has(ZQCAP_INPUT) && !caps.Has(ZQCAP_IP)) return ZQAPI_E_NO_ZQ_INPUT;
    if (probe) {
        // Only a port that can work both ways needs its configured direction read; the capability
        // check above has already settled the others.
        if (caps.Has(ZQCAP_INPUT) && caps.Has(ZQCAP_OUTPUT)) {
            std::int32_t value = -1, sub = -1;
            std::int64_t x0 = -1, x1 = -1;
            r = d->GetIoConfig(index, ZQIO_IODIR, value, sub, x0, x1);
            if (ZqFailed(r)) return r;
            if (value != ZQIO_INPUT) return ZQAPI_E_NO_ZQ_INPUT;
        }
        if (d->HasDal() && caps.Has(ZQCAP_RX_IQ)) return AdvDemod_Bb2::ProbeIqChainAccess(*d, port);
        if (d->GetHal() == nullptr) return ZQAPI_E_NOT_SUPPORTED;
        // The HAL is opened for this test alone and goes with the unique_ptr on return, so a probe
        // keeps no hold on the port.
        std::unique_ptr<ZqHal> hal;
        r = d->GetHal()->OpenPort(index, hal);
        if (ZqFailed(r)) return r;
        return hal->ExclusiveAccess(3);
    }
    // Three cases: with a DAL and IQ reception the object goes to m_sdr, with a DAL but no IQ to
    // m_impl and m_bb2, and without a DAL to m_impl and m_sw. The forwarding methods rely on
    // exactly one of m_sdr and m_impl being set.
    if (d->HasDal() && caps.Has(ZQCAP_RX_IQ)) {
        // The IQ chain feeds the software demodulator.
        auto impl = std::make_unique<AdvDemod_Bb2>();
        r = impl->Attach(*d, port, exclusive);
        if (ZqFailed(r)) return r;
        m_sdr = impl.release();
    } else if (d->HasDal()) {
        // A function-block port without IQ reception takes part only through the baseband-frame
        // channel of ATSC 3.0.
        if (!caps.Has(ZQCAP_RX_ATSC3)) return ZQAPI_E_NOT_SUPPORTED;
        r = AttachToBlockPort(d, index, exclusive);
        if (ZqFailed(r)) return r;
    } else {
        auto* impl = new (std::nothrow) AdvDemod(index);
        if (impl == nullptr) return ZQAPI_E_OUT_OF_MEM;
        r = impl->AttachToDevice(d, exclusive);
        if (ZqFailed(r)) {
            delete impl;
            return r;
        }
        // Both pointers name one object: m_impl is the one deleted in Detach, while m_sw gives
        // access to calls the InpChannel base may not offer.
        m_impl = m_sw = impl;
    }
    // The table is indexed from 0 and may be absent or shorter than the port number; m_PortDesc
    // then keeps its earlier value.
    if (device->PortTable() != nullptr && index < device->PortTableSize()) m_PortDesc = device->PortTable()[index];
    // Opened last, since an open count is what lets Forward and ForwardSdr reach the
    // implementation pointers.
    m_useCount.Open();
    return r;
}

// Creates the channel that suits the port and takes ownership of it only when its attach succeeds;
// on failure the channel is deleted here and the members stay null.
ZQAPI_RESULT ZqAdvDemod::AttachToBlockPort(Device* device, std::int32_t index, bool exclusive)
{
    DemodInpChannel_Bb2* channel = CreateDemodChannel_Bb2(device, index);
    if (channel == nullptr) return ZQAPI_E_NOT_SUPPORTED;
    // The GSE sink factories are handed over before the channel attaches, so they are in place
    // from its first work on. A channel of neither type simply goes without one.
    if (auto* ps = dynamic_cast<DemodInpChannelPs_Bb2*>(channel)) ps->SetGseSinkFactory(&MakePsGseSink);
    if (auto* l3 = dynamic_cast<DemodInpChannelL3_Bb2*>(channel)) l3->SetGseSinkFactory(&MakeL3GseSink);
    const ZQAPI_RESULT r = channel->AttachToPortEx(device, exclusive, 1);
    if (ZqFailed(r)) {
        delete channel;
        return r;
    }
    m_impl = channel;
    m_bb2 = channel;
    return r;
}

// The counterpart of the device attach for the newer family, with the same order of checks: port
// range, exclusive access, input capability, then the SDR function. The caller has already made
// sure that nothing is attached.
ZQAPI_RESULT ZqAdvDemod::AttachToSdrPort(ZqDeviceInt& device, ZqBb2Device& bb2, std::int32_t port, bool exclusive,
                                         bool probe)
{
    if (port < 1 || port > bb2.NumPorts()) return ZQAPI_E_NO_SUCH_PORT;
    const ZqCapSet caps = bb2.GetPortCaps(port - 1);
    if (!exclusive) return ZQAPI_E_EXCL_MANDATORY;
    if (!caps.Has(ZQCAP_INPUT) && !caps.Has(ZQCAP_IP)) return ZQAPI_E_NO_ZQ_INPUT;
    // Every port of these devices is asked to get the SDR demodulator; a port without the SDR
    // function is refused here instead: it has no tuner for the demodulation service to drive
    // and no IQ chain, so the demodulator could only fail later, after the service was engaged.
    std::int32_t function = -1;
    if (!bb2.GetBb2Descriptor().FindFunction({port, "IqDemodRxUsb"}, function)) return ZQAPI_E_NOT_SUPPORTED;
    if (probe) {
        if (caps.Has(ZQCAP_INPUT) && caps.Has(ZQCAP_OUTPUT)) {
            ZqIoConfigItem item{port, ZQIO_IODIR, -1, -1, -1, -1};
            const ZQAPI_RESULT r = bb2.GetIoConfig(item);
            if (ZqFailed(r)) return r;
            if (item.m_Value != ZQIO_INPUT) return ZQAPI_E_NO_ZQ_INPUT;
        }
        return ProbeSdrRxAccess(bb2, port);
    }
    auto* impl = new (std::nothrow) Bb2AdvSdrRx();
    if (impl == nullptr) return ZQAPI_E_OUT_OF_MEM;
    const ZQAPI_RESULT r = impl->Attach(bb2, port, exclusive);
    if (ZqFailed(r)) {
        delete impl;
        return r;
    }
    // m_impl stays null on this path; a non-null m_sdr is what sends later calls to ForwardSdr and
    // Detach to its first branch.
    m_sdr = impl;
    const std::int32_t index = port - 1;
    if (device.PortTable() != nullptr && index < device.PortTableSize()) m_PortDesc = device.PortTable()[index];
    m_useCount.Open();
    return r;
}

// Attaches to a caller's read call-back instead of a port. The device serves only to tell which
// capabilities the demodulator gets; no port of it is opened here and the use count stays closed.
ZQAPI_RESULT ZqAdvDemod::AttachToPort(ZqDevice* device, ZqAdvDemodReadCallback read, void* context)
{
    if (m_impl != nullptr || m_sdr != nullptr) return ZQAPI_E_ATTACHED;
    if (device == nullptr) return ZQAPI_E_DEVICE;
    ZqPortDesc desc;
    ZqCapSet caps;
    const int kAdvanced[] = {ZQCAP_RX_ADV, ZQCAP_RX_ADV_A3, ZQCAP_RX_ADV_BASIC, ZQCAP_RX_ADV_T2};
    // The marker device is recognised by its serial number before IsAttached is asked, because it
    // is never attached and would be refused there. It gets a fixed set of capabilities.
    if (device->m_DvcDesc.m_Serial == ZQAPI_MARKER_DEVICE_SERIAL) {
        for (int cap : {ZQCAP_DEMOD, ZQCAP_RX_ADV, ZQCAP_RX_IQ, ZQCAP_RX_T2MI, ZQCAP_RX_DVBT2, ZQCAP_RX_ATSC3})
            caps |= ZqCapSet(cap);
        desc.m_DeviceDesc = device->m_DvcDesc;
    } else {
        if (!device->IsAttached()) return ZQAPI_E_DEVICE;
        desc.m_DeviceDesc = device->m_DvcDesc;
        const std::int32_t n = device->m_DvcDesc.m_NumPorts;
        // Gathers the union over all ports: if port 1 offers ZQCAP_RX_ADV and port 3
        // ZQCAP_RX_DVBT2, the demodulator is given both.
        for (std::int32_t p = 1; p <= n; ++p) {
            for (int cap : {ZQCAP_DEMOD, ZQCAP_RX_ADV, ZQCAP_RX_ADV_A3, ZQCAP_RX_ADV_BASIC, ZQCAP_RX_ADV_T2,
                            ZQCAP_RX_ISDBT, ZQCAP_RX_IQ, ZQCAP_RX_T2MI, ZQCAP_RX_DVBT, ZQCAP_RX_DVBT2, ZQCAP_RX_DVBC2,
                            ZQCAP_RX_ATSC3})
                if (device->HasCaps(p, ZqCapSet(cap))) caps |= ZqCapSet(cap);
        }
    }
    // One of the four advanced capabilities is required; a device whose ports offer just
    // ZQCAP_DEMOD or ZQCAP_RX_IQ, for example, is refused.
    bool advanced = false;
    for (int cap : kAdvanced) advanced = advanced || caps.Has(cap);
    if (!advanced) return ZQAPI_E_NOT_SUPPORTED;
    desc.m_Direction = 1;
    desc.m_Caps = caps;
    auto* impl = new (std::nothrow) AdvDemod();
    if (impl == nullptr) return ZQAPI_E_OUT_OF_MEM;
    const ZQAPI_RESULT r = impl->AttachWithoutDevice(read, caps, context);
    if (ZqFailed(r)) {
        delete impl;
        return r;
    }
    m_impl = m_sw = impl;
    m_PortDesc = desc;
    // Makes Forward skip the use count, which stays closed in this form and would otherwise turn
    // each call away.
    m_sampleSource = true;
    return r;
}

// Takes one of three paths: an m_sdr object, a sample source, or a channel on a device port. On
// the two device paths a count that cannot be closed ends the call before anything has changed, so
// the object stays attached and the caller can try again.
ZQAPI_RESULT ZqAdvDemod::Detach(std::int32_t mode)
{
    if (m_sdr != nullptr) {
        // The destructor has closed the use count already.
        if (m_useCount.Value() >= 0) {
            const ZQAPI_RESULT r = m_useCount.TryClose();
            if (ZqFailed(r)) return r;
        }
        // The hardware steps need exclusive access and must come before the delete: the optional
        // reset, then the LED, then reception off.
        if (m_sdr->HasExclusiveAccess()) {
            if ((mode & 1) != 0) m_sdr->Reset(0);
            m_sdr->LedControl(5);
            m_sdr->SetRxControl(0);
        }
        // Its demodulator's threads end before the object goes; no call-back follows.
        delete m_sdr;
        m_sdr = nullptr;
        m_PortDesc = ZqPortDesc();
        return ZQAPI_OK;
    }
    if (m_impl == nullptr) return ZQAPI_E_NOT_ATTACHED;
    // No use count and no port hardware take part here, so the mode is ignored and the demodulator
    // is simply deleted. Calls still running at this point would use a deleted object.
    if (m_sampleSource) {
        m_sampleSource = false;
        delete m_impl;
        m_impl = nullptr;
        m_sw = nullptr;
        m_PortDesc = ZqPortDesc();
        return ZQAPI_OK;
    }
    // A value below 0 here means the destructor has closed the count, as m_impl is known to be
    // set.
    if (m_useCount.Value() >= 0) {
        const ZQAPI_RESULT r = m_useCount.TryClose();
        if (ZqFailed(r)) return r;
    }
    if (m_impl->HasExclusiveAccess()) {
        if ((mode & 1) != 0) m_impl->Reset(0);
        m_impl->LedControl(5);
        m_impl->SetRxControl(0);
    }
    // The channel's worker stops before the call-back target goes.
    delete m_impl;
    m_impl = nullptr;
    m_sw = nullptr;
    m_bb2 = nullptr;
    m_bb2Target.reset();
    return ZQAPI_OK;
}

// Runs sw or bb2 on the attached implementation after the common checks. The guard must come
// first: on a detached object the closed count makes it fail before m_impl is dereferenced, and
// while it lives it keeps Detach from closing the count. The mutex comes last, so a call refused
// by a check never waits for it.
template <class SwCall, class Bb2Call>
ZQAPI_RESULT ZqAdvDemod::Forward(bool exclusive, bool serialised, SwCall&& sw, Bb2Call&& bb2)
{
    // Two callables are needed because the two classes differ in some signatures; where they
    // agree, the overload in the header passes one generic lambda for both.
    const auto run = [&]() -> ZQAPI_RESULT { return m_bb2 != nullptr ? bb2(*m_bb2) : sw(*m_sw); };
    // A sample source has no device to raise events and no exclusive access to test, so what
    // remains is the null check and, for serialised calls, the mutex.
    if (m_sampleSource) {
        if (m_impl == nullptr) return ZQAPI_E_NOT_ATTACHED;
        if (!serialised) return run();
        std::lock_guard<std::mutex> lock(m_mutex);
        return run();
    }
    ZqUseGuard use(m_useCount);
    if (ZqFailed(use.Result())) return use.Result();
    ZQAPI_RESULT r = m_impl->CheckDeviceEvents();
    if (ZqFailed(r)) return r;
    if (exclusive && !m_impl->HasExclusiveAccess()) return ZQAPI_E_EXCL_ACCESS_REQD;
    if (!serialised) return run();
    std::lock_guard<std::mutex> lock(m_mutex);
    return run();
}

// Callers have seen m_sdr set before they come here. There is no sample-source branch, since that
// form never sets m_sdr.
template <class Call>
ZQAPI_RESULT ZqAdvDemod::ForwardSdr(bool exclusive, bool serialised, Call&& call)
{
    ZqUseGuard use(m_useCount);
    if (ZqFailed(use.Result())) return use.Result();
    ZQAPI_RESULT r = m_sdr->CheckDeviceEvents();
    if (ZqFailed(r)) return r;
    if (exclusive && !m_sdr->HasExclusiveAccess()) return ZQAPI_E_EXCL_ACCESS_REQD;
    if (!serialised) return call(*m_sdr);
    std::lock_guard<std::mutex> lock(m_mutex);
    return call(*m_sdr);
}

// Needs exclusive access, because it alters state, but does not take the mutex; the same holds for
// OpenStream and CloseStream.
ZQAPI_RESULT ZqAdvDemod::ClearFlags(std::int32_t latched)
{
    if (m_sdr != nullptr) return ForwardSdr(true, false, [&](Bb2AdvSdrRx& a) { return a.ClearFlags(latched); });
    return Forward(true, false, [&](auto& a) { return a.ClearFlags(latched); });
}

ZQAPI_RESULT ZqAdvDemod::CloseStream(std::int64_t streamId)
{
    if (m_sdr != nullptr) return ForwardSdr(true, false, [&](Bb2AdvSdrRx& a) { return a.CloseStream(streamId); });
    return Forward(
        true, false, [&](AdvDemod& a) { return a.CloseStream(streamId); },
        [&](DemodInpChannel_Bb2& c) {
            // The channel takes 32-bit identifiers. A wider one is refused instead of cut down:
            // 4294967297 would otherwise become 1 and close another stream.
            if (streamId < INT32_MIN || streamId > INT32_MAX) return ZQAPI_E_INVALID_ARG;
            return c.CloseStream(static_cast<std::int32_t>(streamId));
        });
}

ZQAPI_RESULT ZqAdvDemod::GetFlags(std::int32_t& status, std::int32_t& latched)
{
    if (m_sdr != nullptr) return ForwardSdr(false, false, [&](Bb2AdvSdrRx& a) { return a.GetFlags(status, latched); });
    return Forward(false, false, [&](auto& a) { return a.GetFlags(status, latched); });
}

// Asks for a list of one. Two results count: that of the query as a whole and that stored in the
// statistic itself. The value is written only when both are ZQAPI_OK, so on failure the caller's
// bool keeps what it had.
ZQAPI_RESULT ZqAdvDemod::GetStatistic(std::int32_t id, bool& value)
{
    ZqStatistic st(id);
    if (st.m_StatId == 0 || st.m_ValueType != ZqStatistic::kBool) return ZQAPI_E_INVALID_ARG;
    // On an m_sdr port this goes through GetStatistics, which makes the checks and enters the use
    // count itself.
    ZQAPI_RESULT r = m_sdr != nullptr ? GetStatistics(1, &st)
                                      : Forward(false, false, [&](auto& a) { return a.GetStatistics(1, &st); });
    if (r != ZQAPI_OK) return r;
    r = st.m_Result;
    if (r == ZQAPI_OK) st.GetValueBool(value);
    return r;
}

ZQAPI_RESULT ZqAdvDemod::GetStatistics(std::int32_t count, ZqStatistic* statistics)
{
    if (statistics == nullptr) return ZQAPI_E_INVALID_ARG;
    if (m_sdr != nullptr) {
        if (count < 0) return ZQAPI_E_INVALID_ARG;
        return ForwardSdr(false, false, [&](Bb2AdvSdrRx& a) {
            // The implementation works on a copy of the caller's entries, which carry the
            // requested identifiers in and the results out.
            std::vector<ZqStatistic> list(statistics, statistics + count);
            const ZQAPI_RESULT r = a.GetStatistics(list);
            if (r != ZQAPI_OK) return r;  // the caller's array stays as it was
            // Bounded by both sizes, so a list that has grown cannot run past the caller's array
            // and a shorter one leaves the tail alone.
            for (std::size_t i = 0; i < list.size() && i < static_cast<std::size_t>(count); ++i) statistics[i] = list[i];
            return r;
        });
    }
    return Forward(false, false, [&](auto& a) { return a.GetStatistics(count, statistics); });
}

ZQAPI_RESULT ZqAdvDemod::GetSupportedStatistics(std::int32_t& count, ZqStatistic* statistics)
{
    if (statistics == nullptr) return ZQAPI_E_INVALID_ARG;
    if (m_sdr != nullptr) {
        if (count < 0) return ZQAPI_E_INVALID_ARG;
        return ForwardSdr(false, false, [&](Bb2AdvSdrRx& a) {
            std::vector<ZqStatistic> list;
            ZQAPI_RESULT r = a.GetSupportedStatistics(list);
            if (ZqFailed(r)) return r;
            // A list longer than the caller's array leaves both the array and the count alone.
            if (list.size() > static_cast<std::size_t>(count)) return ZQAPI_E_BUF_TOO_SMALL;
            for (std::size_t i = 0; i < list.size(); ++i) statistics[i] = list[i];
            count = static_cast<std::int32_t>(list.size());
            return r;
        });
    }
    return Forward(false, false, [&](auto& a) { return a.GetSupportedStatistics(count, statistics); });
}

ZQAPI_RESULT ZqAdvDemod::OpenStream(const ZqStreamSelPars& selection)
{
    const ZqStreamSelPars copy = selection;
    if (m_sdr != nullptr) return ForwardSdr(true, false, [&](Bb2AdvSdrRx& a) { return a.OpenStream(copy); });
    return Forward(true, false, [&](auto& a) { return a.OpenStream(copy); });
}

ZQAPI_RESULT ZqAdvDemod::RegisterCallback(ZqAdvDemodDataCallback callback, void* context)
{
    if (m_sdr != nullptr)
        return ForwardSdr(false, false, [&](Bb2AdvSdrRx& a) { return a.RegisterCallback(callback, context); });
    return Forward(
        false, false, [&](AdvDemod& a) { return a.RegisterCallback(callback, context); },
        [&](DemodInpChannel_Bb2& c) {
            // The new target is held locally until the channel accepts it. If registration fails
            // it is freed here, and m_bb2Target still owns the one in use.
            auto target = std::unique_ptr<Bb2DataTarget>(new (std::nothrow) Bb2DataTarget{callback, context});
            if (!target) return ZQAPI_E_OUT_OF_MEM;
            // The channel takes the new target under the lock its deliveries hold: the old one is
            // no longer used once this returns.
            const ZQAPI_RESULT r = c.RegisterCallback(&OnBb2Data, target.get());
            if (ZqSuccess(r)) m_bb2Target = std::move(target);
            return r;
        });
}

// Despite its type name, this call-back is registered as the implementation's rate call-back.
ZQAPI_RESULT ZqAdvDemod::RegisterCallback(ZqAdvDemodStatusCallback callback, void* context)
{
    if (m_sdr != nullptr)
        return ForwardSdr(false, false, [&](Bb2AdvSdrRx& a) { return a.RegisterRateCallback(callback, context); });
    return Forward(
        false, false, [&](AdvDemod& a) { return a.RegisterRateCallback(callback, context); },
        [](DemodInpChannel_Bb2&) { return ZQAPI_E_NOT_SUPPORTED; });
}

ZQAPI_RESULT ZqAdvDemod::RegisterCallback(ZqAdvDemodPositionedDataCallback callback, void* context)
{
    if (m_sdr != nullptr) return ZQAPI_E_NOT_SUPPORTED;
    return Forward(
        false, false, [&](AdvDemod& a) { return a.RegisterCallbackWithPosition(callback, context); },
        [](DemodInpChannel_Bb2&) { return ZQAPI_E_NOT_SUPPORTED; });
}

// Needs exclusive access and the mutex, as SetRxControl does, so the two cannot overlap on the
// same receiver.
ZQAPI_RESULT ZqAdvDemod::Reset(std::int32_t mode)
{
    if (m_sdr != nullptr) return ForwardSdr(true, true, [&](Bb2AdvSdrRx& a) { return a.Reset(mode); });
    return Forward(true, true, [&](auto& a) { return a.Reset(mode); });
}

// Takes the mutex but asks for no exclusive access, as do the spectral inversion and tuner
// frequency setters below.
ZQAPI_RESULT ZqAdvDemod::SetDemodControl(const ZqDemodPars& pars)
{
    if (m_sdr != nullptr) return ForwardSdr(false, true, [&](Bb2AdvSdrRx& a) { return a.SetDemodControl(pars); });
    return Forward(false, true, [&](auto& a) { return a.SetDemodControl(pars); });
}

ZQAPI_RESULT ZqAdvDemod::SetRxControl(std::int32_t value)
{
    if (m_sdr != nullptr) return ForwardSdr(true, true, [&](Bb2AdvSdrRx& a) { return a.SetRxControl(value); });
    return Forward(true, true, [&](auto& a) { return a.SetRxControl(value); });
}

ZQAPI_RESULT ZqAdvDemod::SetSpectralInversion(bool inverted)
{
    // This implementation takes a number where the others take the bool, hence the explicit 1 or
    // 0.
    if (m_sdr != nullptr)
        return ForwardSdr(false, true, [&](Bb2AdvSdrRx& a) { return a.SetSpectralInversion(inverted ? 1 : 0); });
    return Forward(false, true, [&](auto& a) { return a.SetSpectralInversion(inverted); });
}

ZQAPI_RESULT ZqAdvDemod::SetTunerFrequency(std::int64_t frequency)
{
    if (m_sdr != nullptr)
        return ForwardSdr(false, true, [&](Bb2AdvSdrRx& a) { return a.SetTunerFrequency(frequency, -1); });
    return Forward(false, true, [&](auto& a) { return a.SetTunerFrequency(frequency, -1); });
}

}  // namespace Zqapi
