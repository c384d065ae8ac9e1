/*
 * Puts a software demodulator on the IQ receive chain of one card port and takes it down again.
 * Attach builds upward: card reference, service client, receive limits, event subscriptions and,
 * for exclusive use only, proxy core, chain, source adapter and demodulator. DropAll undoes this,
 * after a failed step as well as at the end. Samples flow from the chain through the adapter into
 * the demodulator, whose output goes to the dispatchers of the base class.
 */
#include "Zqapi/bb2/AdvDemod_Bb2.h"

#include "Zqapi/device/Device.h"
#include "Zqapi/os/services/DemodSvcClient.h"
#include "Zqapi/public/device/ZqEventSubscriptions.h"
#include "Zqapi/swdemod/SoftDemodulation.h"

namespace Zqapi {

// The teardown has to happen here: when the base destructor runs Drop, this class's chain and
// source are already destroyed, while the demodulator would still hold them. That second Drop then
// finds nothing left to do.
AdvDemod_Bb2::~AdvDemod_Bb2() { DropAll(); }

void AdvDemod_Bb2::DropAll()
{
    // The demodulator's pump reads the chain: it goes first.
    Drop();
    // The rest goes in the reverse of the order Attach built it, as the source refers to the chain
    // and the chain was given the core. The card reference is released last, and the null pointer
    // keeps a second call from releasing it again.
    m_source.reset();
    m_iqChain.reset();
    m_core.reset();
    m_rates.reset();
    if (m_card != nullptr) m_card->Release();
    m_card = nullptr;
}

ZQAPI_RESULT AdvDemod_Bb2::ProbeIqChainAccess(Device& device, std::int32_t port)
{
    return IqDemodRxChannel::ProbeAccess(&device, port);
}

ZQAPI_RESULT AdvDemod_Bb2::Attach(Device& device, std::int32_t port, bool exclusive)
{
    // A failed attach clears both pointers and may be tried again; after a successful one a
    // further call is refused.
    if (m_card != nullptr || m_svc) return ZQAPI_E_INIT_ERROR;
    auto fail = [this](ZQAPI_RESULT r) {
        DropAll();
        return r;
    };
    device.AddRef();
    m_card = &device;
    m_port = port;
    m_serial = device.Serial();
    m_svc = std::make_unique<DemodSvcClient>();
    // Ports count from 1 here and from 0 at the service: port 1 is opened as 0.
    ZQAPI_RESULT r = m_svc->Open(m_serial, port - 1, device.TypeNumber());
    if (ZqFailed(r)) return fail(r);
    std::int32_t major = 0, minor = 0, third = 0, fourth = 0;
    r = m_svc->GetVersion(&major, &minor, &third, &fourth);
    if (ZqFailed(r)) return fail(r);
    if (major < 3 || (major == 3 && minor < 2)) return fail(ZQAPI_E_SERVICE_INCOMP);
    if (device.TypeNumber() == 2131) {
        std::int32_t high = 0, low = 0;
        r = m_svc->GetAttribute(6, &high);
        if (ZqSuccess(r)) r = m_svc->GetAttribute(7, &low);
        if (ZqFailed(r)) return fail(r);
        auto trait = [port](const char* name, std::vector<Bb2Range> ranges) {
            Bb2Trait t;
            t.port = port;
            t.name = name;
            t.kind = Bb2TraitKind::Ranges;
            t.ranges = std::move(ranges);
            return t;
        };
        // The two attributes are in whole megahertz. Widening before the multiplication keeps a
        // limit such as 3000, which becomes 3,000,000,000 Hz, from overflowing 32 bits.
        m_rates = std::make_unique<Bb2SdrRxUtils>(
            trait("RX_RFFREQ", {{std::int64_t{low} * 1000000, std::int64_t{high} * 1000000}}),
            trait("RX_BANDWIDTH",
                  {{1700000, 1700000}, {5000000, 5000000}, {6000000, 6000000}, {7000000, 7000000}, {8000000, 8000000}}),
            trait("RX_SAMPLRATE", {{156250, 40000000}}));
    }
    m_powerEvent = false;
    m_removalEvent = false;
    if (device.Category() != 3) {
        // OnWatcherEvent casts the context back to Bb2AdvSdrRx, so the pointer is given as exactly
        // that type. The virtual OnDeviceEvent still leads to the override in this class.
        r = GetEventSubscriptions().Subscribe(ZQAPI_EVENT_KIND_GLOBAL, nullptr, &Bb2AdvSdrRx::OnWatcherEvent,
                                              ZQAPI_EVENT_DEVICE_REMOVAL, static_cast<Bb2AdvSdrRx*>(this), &m_removalSub);
        if (ZqSuccess(r))
            r = GetEventSubscriptions().Subscribe(ZQAPI_EVENT_KIND_DEVICE, &device, &Bb2AdvSdrRx::OnWatcherEvent, 4,
                                                  static_cast<Bb2AdvSdrRx*>(this), &m_powerSub);
        if (ZqFailed(r)) return fail(r);
    }
    // With this off, Tuned leaves out the demodulator's SetTunerFrequency, so the 500 MHz set
    // further down is the one value Attach and later tuning give it.
    m_demodFollowsTuner = false;
    if (!exclusive) {
        m_exclusive = false;
        return ZQAPI_OK;
    }
    if (!device.HasDal()) return fail(ZQAPI_E_NOT_SUPPORTED);
    r = device.GetDal()->CreateProxyCore(m_core);
    if (ZqFailed(r)) return fail(r);
    m_iqChain = std::make_unique<IqDemodRxChannel>();
    r = m_iqChain->Attach(&device, port, true, kDmaBytes, m_core.get());
    if (ZqFailed(r)) return fail(r);
    m_source = std::make_unique<IqChainSwSource>(*m_iqChain);
    m_demod = std::make_unique<SoftDemodulation>(device.TypeNumber(), nullptr, nullptr, &Bb2AdvSdrRx::DispatchData,
                                                 static_cast<Bb2AdvSdrRx*>(this), &Bb2AdvSdrRx::DispatchRate,
                                                 static_cast<Bb2AdvSdrRx*>(this), &Bb2AdvSdrRx::DispatchKind,
                                                 static_cast<Bb2AdvSdrRx*>(this));
    m_demod->SetIqSource(static_cast<ISwDemodIqChain*>(m_source.get()));
    m_tunerFreq = 500000000;
    m_svc->SetTunerFrequency(m_tunerFreq, -1);
    m_demod->SetTunerFrequency(m_tunerFreq);
    m_demod->SetRxControl(0);
    m_demod->SetSpectralInversion(0);
    m_exclusive = true;
    return ZQAPI_OK;
}

void AdvDemod_Bb2::OnDeviceEvent(std::int32_t type, std::int64_t serial, std::int32_t)
{
    if (serial != m_serial) return;
    if (type == 2) m_removalEvent = true;
    if (type == 4) m_powerEvent = true;  // never cleared
}

ZqCapSet& AdvDemod_Bb2::GetPortCaps(ZqCapSet& out)
{
    out = m_card != nullptr ? m_card->GetPortCaps(m_port - 1) : ZqCapSet{};
    return out;
}

ZQAPI_RESULT AdvDemod_Bb2::GetIoConfig(std::vector<ZqIoConfigItem>& items)
{
    if (m_card == nullptr) return ZQAPI_E_NOT_INITIALIZED;
    for (auto& item : items) {
        const ZQAPI_RESULT r = m_card->GetIoConfig(item.m_Port - 1, item.m_Group, item.m_Value, item.m_SubValue,
                                                   item.m_ParXtra0, item.m_ParXtra1);
        if (ZqFailed(r)) return r;
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT AdvDemod_Bb2::LedControl(std::int32_t state)
{
    if (!HasExclusiveAccess() || !m_demod) return ZQAPI_E_EXCL_ACCESS_REQD;
    return m_card->LedControl(state);
}

ZQAPI_RESULT AdvDemod_Bb2::SetIoConfig(const std::vector<ZqIoConfigItem>& items)
{
    if (!HasExclusiveAccess() || !m_demod) return ZQAPI_E_EXCL_ACCESS_REQD;
    // The whole list is checked before the card is touched, so one unsuitable item means that none
    // is applied.
    for (const auto& item : items) {
        if (item.m_Port != m_port) return ZQAPI_E_INVALID_PORT;
        const bool dir = item.m_Group == ZQIO_IODIR && item.m_Value == ZQIO_INPUT;
        const bool standard = item.m_Group == ZQIO_IOSTD && item.m_Value == ZQIO_DEMOD;
        if (!dir && !standard) return ZQAPI_E_NOT_SUPPORTED;
    }
    return m_card->SetIoConfig(items.data(), static_cast<int>(items.size()));
}

ZQAPI_RESULT AdvDemod_Bb2::SetDemodControl(const ZqDemodPars& pars)
{
    // Without receive limits nothing can be tuned.
    if (HasExclusiveAccess() && m_demod && !m_rates) return ZQAPI_E_NOT_SUPPORTED;
    // A call without exclusive access also gets this far, and the base method answers it with the
    // access error rather than the one above.
    return Bb2AdvSdrRx::SetDemodControl(pars);
}

}  // namespace Zqapi
