/*
 * Chooses which receive-channel variant suits a port and implements the behaviour those variants
 * share. Attaching opens a client to the demodulation service, checks its version, caches the
 * tuning limits and then hands over to the variant's own attach step. From then on a call normally
 * passes the attach and access guard, has its arguments checked locally, and is forwarded to the
 * service client or to one of the variant's Do... hooks. The last accepted demodulation parameters
 * are kept, because starting reception checks them again. A local copy of the service's stream
 * selections, protected by a recursive lock, decides which selection incoming stream data is
 * reported under.
 */
#include "Zqapi/inpchannel/DemodInpChannel_Bb2.h"
#include "Zqapi/inpchannel/ReadStall.h"

#include "Zqapi/inpchannel/DemodInpChannel.h"
#include "Zqapi/os/services/DemodSvcClient.h"
#include "Zqapi/public/ZqConstelPoint.h"
#include "Zqapi/values/ZqStatistic.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <thread>

namespace Zqapi {

// ---- Choice of the variant ----------------------------------------------------------------------

DemodVariant ChooseDemodVariant(const std::vector<std::int32_t>& given, const ZqCapSet& caps)
{
    std::vector<std::int32_t> kinds = given;
    // An empty list, or one that starts with 0, means that no kind is known, so a single kind is
    // derived from the capabilities. The first matching capability wins: a port with both
    // ZQCAP_L3MODE and ZQCAP_RX_IQ gets {2}, and the IQ capability plays no further part.
    if (kinds.empty() || kinds.front() == 0) {
        const std::int32_t derived = caps.Has(ZQCAP_L3MODE)   ? 2
                                     : caps.Has(ZQCAP_RX_IQ)   ? 1
                                     : caps.Has(ZQCAP_TRPMODE) ? 6
                                                               : 0;
        kinds = {derived};
    }
    auto has = [&](std::int32_t k) { return std::find(kinds.begin(), kinds.end(), k) != kinds.end(); };
    // The order of these tests is the priority; the order within the list does not matter.
    // PortDemodKinds yields {3, 6} for a port with both functions, and that ends in Transparent
    // because 6 is tested before 3.
    if (has(2)) return DemodVariant::L3;
    // Kind 1 alone does not settle the variant: the carrier-ID capability splits it in two, also
    // when the kind came from the given list.
    if (has(1)) return caps.Has(ZQCAP_RX_CID) ? DemodVariant::CarrierId : DemodVariant::Iq;
    if (has(6)) return DemodVariant::Transparent;
    if (has(3)) return DemodVariant::PacketStream;
    return DemodVariant::None;
}

// Finds the kinds by trying to open each function on the port; one that cannot be opened adds no
// entry and is not an error. An empty result, also given without a device or DAL, makes
// ChooseDemodVariant fall back on the capabilities.
std::vector<std::int32_t> PortDemodKinds(Device* device, std::int32_t portIndex)
{
    std::vector<std::int32_t> kinds;
    if (device == nullptr || !device->HasDal()) return kinds;
    // The functions a port has tell what its demodulator delivers.
    const std::pair<std::int32_t, std::int32_t> functions[] = {{ZQ_AF_DEMODCHANNEL, 3}, {ZQ_AF_TSTRPRX, 6}};
    for (const auto& [afType, kind] : functions) {
        ZqAf probe;
        if (ZqSuccess(probe.InitNamed(afType, std::string(), device->GetDal(), portIndex))) kinds.push_back(kind);
    }
    return kinds;
}

// Returns a new channel that the caller owns and still has to attach. The result is null for a bad
// port index, for a port without a suitable variant and, because of std::nothrow, when memory runs
// out.
DemodInpChannel_Bb2* CreateDemodChannel_Bb2(Device* device, std::int32_t portIndex)
{
    if (device == nullptr || portIndex < 0 || portIndex >= device->NumPorts()) return nullptr;
    switch (ChooseDemodVariant(PortDemodKinds(device, portIndex), device->GetPortCaps(portIndex))) {
    case DemodVariant::PacketStream: return new (std::nothrow) DemodInpChannelPs_Bb2(portIndex);
    case DemodVariant::Transparent: return new (std::nothrow) DemodInpChannelTrp_Bb2(portIndex);
    case DemodVariant::L3: return new (std::nothrow) DemodInpChannelL3_Bb2(portIndex);
    case DemodVariant::Iq: return new (std::nothrow) DemodInpChannelIq_Bb2(portIndex);
    case DemodVariant::CarrierId: return new (std::nothrow) DemodInpChannelCid_Bb2(portIndex);
    case DemodVariant::None: break;
    }
    return nullptr;
}

// Tests whether exclusive access to a port's receive function can be had, without creating a
// channel. It makes the same variant choice as CreateDemodChannel_Bb2, so the function probed
// belongs to the variant that would be created; a change to one switch needs a matching change to
// the other.
ZQAPI_RESULT ProbeDemodPortAccess(Device* device, std::int32_t portIndex)
{
    if (device == nullptr || portIndex < 0 || portIndex >= device->NumPorts()) return ZQAPI_E_INVALID_ARG;
    if (!device->HasDal()) return ZQAPI_E_NOT_SUPPORTED;
    std::int32_t afType = -1;
    switch (ChooseDemodVariant(PortDemodKinds(device, portIndex), device->GetPortCaps(portIndex))) {
    case DemodVariant::L3: afType = ZQ_AF_DMA; break;
    case DemodVariant::Transparent: afType = ZQ_AF_TSTRPRX; break;
    case DemodVariant::PacketStream: afType = ZQ_AF_DEMODCHANNEL; break;
    case DemodVariant::CarrierId: {
        // Probed, though only the IQ chain's answer counts.
        ZqAf cid;
        if (ZqSuccess(cid.InitNamed(ZQ_AF_CIDCHANNEL, std::string(), device->GetDal(), portIndex))) cid.ExclusiveAccess(3);
        // ProbeAccess is given a number one above the index, so port index 0 is passed as 1.
        return IqDemodRxChannel::ProbeAccess(device, portIndex + 1);
    }
    case DemodVariant::Iq: return IqDemodRxChannel::ProbeAccess(device, portIndex + 1);
    case DemodVariant::None: return ZQAPI_E_NO_SUCH_INPUT;
    }
    ZqAf probe;
    ZQAPI_RESULT r = probe.InitNamed(afType, std::string(), device->GetDal(), portIndex);
    if (ZqSuccess(r)) r = probe.ExclusiveAccess(3);
    return r;
}

// Works without an attached channel: a temporary client is opened for this one question and goes
// away on return. If opening fails, value is left untouched.
ZQAPI_RESULT QueryDemodAttribute(Device* device, std::int32_t portIndex, std::int32_t id, std::int32_t& value)
{
    if (device == nullptr) return ZQAPI_E_INVALID_ARG;
    DemodSvcClient client;
    const ZQAPI_RESULT r = client.Open(device->Serial(), portIndex, device->TypeNumber());
    if (ZqFailed(r)) return r;
    return client.GetAttribute(id, &value);
}

// ---- Attach and detach ---------------------------------------------------------------------------

DemodInpChannel_Bb2::DemodInpChannel_Bb2(std::int32_t portIndex) : InpChannel(portIndex) {}

// The variants release what they hold in their own destructors, before this one runs.
DemodInpChannel_Bb2::~DemodInpChannel_Bb2() { m_client.reset(); }

// The variant is released first, while the service client still exists, and the client goes after
// it. AttachToPortEx also calls this after a failure at any step, so ReleaseVariant has to cope
// with a variant whose DoAttach failed or never ran.
ZQAPI_RESULT DemodInpChannel_Bb2::DetachService()
{
    ReleaseVariant();
    m_client.reset();
    m_attached = false;
    return ZQAPI_OK;
}

// Each step runs only if the one before succeeded, and every failure from the base attach onward
// ends in the single cleanup below. An attached channel refuses a second attach until
// DetachService has run.
ZQAPI_RESULT DemodInpChannel_Bb2::AttachToPortEx(Device* device, bool exclusive, std::int32_t advanced)
{
    if (m_attached) return ZQAPI_E_INIT_ERROR;
    if (device == nullptr || !device->HasDal()) return ZQAPI_E_INVALID_ARG;
    m_advanced = advanced;
    // Parameters from an earlier attachment must not survive, since SetRxControl would otherwise
    // check and accept settings that this service session never received.
    m_pars.Clear();
    ZQAPI_RESULT r = InpChannel::Attach(device, exclusive);
    if (ZqSuccess(r)) r = device->GetDal()->CreateProxyCore(m_core);
    if (ZqSuccess(r)) {
        m_client = std::make_unique<DemodSvcClient>();
        r = m_client->Open(m_serial, m_portIndex, m_typeNumber);
    }
    if (ZqSuccess(r)) {
        std::int32_t v[4] = {};
        r = m_client->GetVersion(&v[0], &v[1], &v[2], &v[3]);
        if (ZqSuccess(r)) r = PipeMessenger::CheckVersion(v[0], v[1], v[2], v[3]);
    }
    // The array order ties attribute ids 4 to 7 to their fields through id - 4: id 6 fills
    // limits[2], which is m_upperRf. The switch in GetAttribute relies on the same numbering, so
    // both have to change together.
    std::int32_t* limits[] = {&m_upperTuning, &m_lowerTuning, &m_upperRf, &m_lowerRf};
    for (std::int32_t id = 4; id <= 7 && ZqSuccess(r); ++id) r = m_client->GetAttribute(id, limits[id - 4]);
    // m_attached is still false here, so a DoAttach that calls one of the guarded methods gets
    // ZQAPI_E_NOT_INITIALIZED. The flag is set only after everything has succeeded.
    if (ZqSuccess(r)) r = DoAttach(device, exclusive);
    if (ZqFailed(r)) {
        DetachService();
        return r;
    }
    m_exclusive = exclusive;
    m_attached = true;
    return ZQAPI_OK;
}

// Being attached is tested before access rights, so a detached channel reports
// ZQAPI_E_NOT_INITIALIZED even for a call that needs exclusive access. A channel attached without
// exclusive access can still make the calls that pass false.
ZQAPI_RESULT DemodInpChannel_Bb2::ServiceGuard(bool exclusive) const
{
    if (!m_attached || !m_client) return ZQAPI_E_NOT_INITIALIZED;
    if (exclusive && !m_exclusive) return ZQAPI_E_EXCL_ACCESS_REQD;
    return ZQAPI_OK;
}

// Returns from the calling method itself on failure, so it fits only methods that return
// ZQAPI_RESULT. The do/while form makes it a single statement, and the inner scope keeps g from
// clashing with the caller's names. With hardwareOnly set, a virtual port is refused after the
// access tests.
#define ZQ_DEMOD_GUARD(exclusive, hardwareOnly)                         \
    do {                                                                \
        const ZQAPI_RESULT g = ServiceGuard(exclusive);                 \
        if (ZqFailed(g)) return g;                                      \
        if ((hardwareOnly) && IsVirtualPort()) return ZQAPI_E_NOT_SUPPORTED; \
    } while (false)

ZQAPI_RESULT DemodInpChannel_Bb2::GetAttribute(std::int32_t id, std::int32_t& value)
{
    // The answers come from the limits cached at attach, so the service is not asked again. For
    // any other id, value stays unchanged.
    ZQ_DEMOD_GUARD(false, false);
    switch (id) {
    case 4: value = m_upperTuning; return ZQAPI_OK;
    case 5: value = m_lowerTuning; return ZQAPI_OK;
    case 6: value = m_upperRf; return ZQAPI_OK;
    case 7: value = m_lowerRf; return ZQAPI_OK;
    default: return ZQAPI_E_NOT_SUPPORTED;
    }
}

// ---- Parameters, capabilities and tuning --------------------------------------------------------

bool DemodInpChannel_Bb2::SupportsModulation(const ZqDemodPars& pars) const
{
    // Reduces the modulation type to one required capability and tests that at the end.
    // ZQ_MOD_IQ_2 is the exception and is accepted whatever the port's capabilities are. Each path
    // that reaches the end has set cap, so the initial -1 is never looked up.
    const std::int32_t type = pars.GetModType();
    int cap = -1;
    switch (type) {
    case ZQ_MOD_IQ_2: return true;
    case 0: cap = ZQCAP_RX_DVBS; break;
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 54: {
        // For these types the annex, not the type, selects the capability: type 5 with annex 3
        // needs ZQCAP_RX_QAMB. Missing QAM parameters or another annex count as unsupported.
        const auto* qam = pars.GetQamPars();
        if (qam == nullptr) return false;
        switch (qam->m_Annex) {
        case 1: cap = ZQCAP_RX_QAMC; break;
        case 2: cap = ZQCAP_RX_QAMA; break;
        case 3: cap = ZQCAP_RX_QAMB; break;
        default: return false;
        }
        break;
    }
    case 9: cap = ZQCAP_RX_DVBT; break;
    case 10: cap = ZQCAP_RX_ATSC; break;
    case 11: cap = ZQCAP_RX_DVBT2; break;
    case 12: cap = ZQCAP_RX_ISDBT; break;
    case 15: cap = ZQCAP_RX_IQ; break;
    case 32:
    case 33:
    case 34:
    case 35:
    case 37:
    case 60:
    case 61:
    case 62:
    case 63:
    case 64:
    case 65:
    case 66:
    case 67: cap = ZQCAP_RX_DVBS2; break;
    case 52: cap = ZQCAP_RX_DVBC2; break;
    case 53: cap = ZQCAP_RX_DAB; break;
    case 69: cap = ZQCAP_RX_ATSC3; break;
    default: return false;
    }
    return m_caps.Has(cap);
}

ZQAPI_RESULT DemodInpChannel_Bb2::CheckIqPars(const ZqDemodPars& pars) const
{
    // For IQ parameters on these two device types the ranges below replace CheckValidity entirely;
    // all other combinations go on to it. Bounds are inclusive: on a hardware port of type 2132 a
    // bandwidth of 80000000 passes, while 79999999 gives ZQAPI_E_INVALID_BANDWIDTH.
    if (const ZqDemodParsIq* iq = pars.GetIqPars(); iq != nullptr && (m_typeNumber == 2132 || m_typeNumber == 2127)) {
        if (iq->m_IqDataType != 1) return ZQAPI_E_INVALID_ARG;
        if (m_typeNumber == 2127)
            return iq->m_Bandwidth >= 8000000 && iq->m_Bandwidth <= 90000000 ? ZQAPI_OK : ZQAPI_E_INVALID_BANDWIDTH;
        // A virtual port is judged by its sample rate, not its bandwidth, and only exact matches
        // count: 20000000 passes and 30000000 does not.
        if (IsVirtualPort()) {
            static constexpr std::int32_t kRates[] = {160000000, 80000000, 40000000, 20000000, 10000000, 5000000};
            return std::find(std::begin(kRates), std::end(kRates), iq->m_SampleRate) != std::end(kRates)
                       ? ZQAPI_OK
                       : ZQAPI_E_INVALID_SAMPRATE;
        }
        return iq->m_Bandwidth >= 80000000 && iq->m_Bandwidth <= 248000000 ? ZQAPI_OK : ZQAPI_E_INVALID_BANDWIDTH;
    }
    const ZQAPI_RESULT r = pars.CheckValidity();
    // Any code that is not a failure is reduced to ZQAPI_OK, so callers see either a real error or
    // plain success.
    return ZqFailed(r) ? r : ZQAPI_OK;
}

ZQAPI_RESULT DemodInpChannel_Bb2::CheckFrequency(std::int64_t frequency) const
{
    // The limits are widened to 64 bits before multiplying, as the product can exceed 32 bits: a
    // limit of 2150 becomes 2150000000, above the signed maximum of 2147483647. Both ends of the
    // range are allowed.
    const std::int64_t low = std::int64_t{m_lowerTuning} * 1000000, high = std::int64_t{m_upperTuning} * 1000000;
    return frequency >= low && frequency <= high ? ZQAPI_OK : ZQAPI_E_INVALID_FREQ;
}

// Local checks come first, so unsuitable parameters never reach the service. m_pars changes only
// when the service answers ZQAPI_OK; after a refusal it still holds the previous accepted set,
// which SetRxControl and CheckIsdbtMode go by.
ZQAPI_RESULT DemodInpChannel_Bb2::SetDemodControl(const ZqDemodPars& pars)
{
    ZQ_DEMOD_GUARD(false, false);
    ZQAPI_RESULT r = CheckIqPars(pars);
    if (ZqFailed(r)) return r;
    if (!SupportsModulation(pars)) return ZQAPI_E_NOT_SUPPORTED;
    r = m_client->SetDemodControl(pars);
    if (r == ZQAPI_OK) m_pars = pars;
    return r;
}

ZQAPI_RESULT DemodInpChannel_Bb2::GetDemodControl(ZqDemodPars& pars)
{
    ZQ_DEMOD_GUARD(false, false);
    return m_client->GetDemodControl(pars);
}

ZQAPI_RESULT DemodInpChannel_Bb2::GetDemodControl(std::int32_t& type, std::int32_t& p0, std::int32_t& p1,
                                                  std::int32_t& p2)
{
    ZQ_DEMOD_GUARD(false, false);
    // Only a hardware port is asked for the four-number form. For a virtual port it is built from
    // the full parameters: type is the modulation type, p1 the IQ sample rate if there are IQ
    // parameters, and the rest stays -1. If that query fails, all four are -1.
    if (!IsVirtualPort()) return m_client->GetDemodControl(&type, &p0, &p1, &p2);
    type = p0 = p1 = p2 = -1;
    ZqDemodPars pars;
    const ZQAPI_RESULT r = m_client->GetDemodControl(pars);
    if (ZqFailed(r)) return r;
    type = pars.GetModType();
    if (const ZqDemodParsIq* iq = pars.GetIqPars()) p1 = iq->m_SampleRate;
    return r;
}

ZQAPI_RESULT DemodInpChannel_Bb2::Tune(std::int64_t frequency, const ZqDemodPars& pars)
{
    ZQ_DEMOD_GUARD(false, false);
    // The frequency is tested before the parameters, so when both are bad the caller gets
    // ZQAPI_E_INVALID_FREQ.
    ZQAPI_RESULT r = CheckFrequency(frequency);
    if (ZqSuccess(r)) r = CheckIqPars(pars);
    if (ZqFailed(r)) return r;
    if (!SupportsModulation(pars)) return ZQAPI_E_NOT_SUPPORTED;
    r = m_client->Tune(frequency, pars);
    if (r == ZQAPI_OK) m_pars = pars;
    return r;
}

ZQAPI_RESULT DemodInpChannel_Bb2::Tune(std::int64_t frequency, std::int32_t type, std::int32_t p0, std::int32_t p1,
                                       std::int32_t p2)
{
    // This guard is stricter than that of the overload called below, which accepts virtual ports.
    // Without it the four-number form would work there too.
    ZQ_DEMOD_GUARD(false, true);
    ZqDemodPars pars;
    const ZQAPI_RESULT r = pars.FromLegacyDemodControl(type, p0, p1, p2);
    if (ZqFailed(r)) return r;
    return Tune(frequency, pars);
}

ZQAPI_RESULT DemodInpChannel_Bb2::SetTunerFrequency(std::int64_t frequency, std::int32_t tuner)
{
    ZQ_DEMOD_GUARD(false, false);
    // Uses the same range check as Tune, but leaves the demodulation parameters and m_pars as they
    // are.
    const ZQAPI_RESULT r = CheckFrequency(frequency);
    if (ZqFailed(r)) return r;
    return m_client->SetTunerFrequency(frequency, tuner);
}

ZQAPI_RESULT DemodInpChannel_Bb2::GetTunerFrequency(std::int64_t& frequency, std::int32_t tuner)
{
    ZQ_DEMOD_GUARD(false, false);
    return m_client->GetTunerFrequency(&frequency, tuner);
}

// ---- Plain forwards to the service ----------------------------------------------------------------

ZQAPI_RESULT DemodInpChannel_Bb2::SetAntPower(std::int32_t on)
{
    ZQ_DEMOD_GUARD(false, true);
    return m_client->SetAntPower(on);
}
ZQAPI_RESULT DemodInpChannel_Bb2::LnbEnable(bool on)
{
    ZQ_DEMOD_GUARD(false, true);
    return m_client->LnbEnable(on);
}
ZQAPI_RESULT DemodInpChannel_Bb2::LnbEnableTone(bool on)
{
    ZQ_DEMOD_GUARD(false, true);
    return m_client->LnbEnableTone(on);
}
ZQAPI_RESULT DemodInpChannel_Bb2::LnbSetVoltage(std::int32_t level)
{
    ZQ_DEMOD_GUARD(false, true);
    return m_client->LnbSetVoltage(level);
}
ZQAPI_RESULT DemodInpChannel_Bb2::LnbSendBurst(std::int32_t value)
{
    ZQ_DEMOD_GUARD(false, true);
    return m_client->LnbSendBurst(value);
}
ZQAPI_RESULT DemodInpChannel_Bb2::LnbSendDiseqcMsg(const std::uint8_t* message, std::int32_t length,
                                                   std::uint8_t* reply, std::int32_t* replyLength)
{
    ZQ_DEMOD_GUARD(false, true);
    return m_client->LnbSendDiseqcMsg(message, length, reply, replyLength);
}
ZQAPI_RESULT DemodInpChannel_Bb2::LnbSendDiseqcMsg(const std::uint8_t* message, std::int32_t length)
{
    // The full form is given a real place for the reply length, set to zero, along with a null
    // reply buffer.
    std::int32_t none = 0;
    return LnbSendDiseqcMsg(message, length, nullptr, &none);
}
ZQAPI_RESULT DemodInpChannel_Bb2::RegisterDemodCallback(IZqDemodEvent* handler)
{
    ZQ_DEMOD_GUARD(false, true);
    // The adapter is made on first use and then kept, also when a null handler ends the
    // registration. The handler is set before the adapter is registered, so it has its target by
    // the time the service can call it.
    if (!m_tuningEvents) m_tuningEvents = std::make_unique<DemodSvcTuningEvents>();
    m_tuningEvents->Set(handler);
    return m_client->RegisterCallback(handler != nullptr ? m_tuningEvents.get() : nullptr, 1);
}
ZQAPI_RESULT DemodInpChannel_Bb2::GetStatistics(std::int32_t count, ZqStatistic* statistics)
{
    ZQ_DEMOD_GUARD(false, true);
    return m_client->GetStatistics(count, statistics);
}
ZQAPI_RESULT DemodInpChannel_Bb2::GetSupportedStatistics(std::int32_t& count, ZqStatistic* statistics)
{
    ZQ_DEMOD_GUARD(false, true);
    // count goes in as the caller's number and comes back as whatever the client left in n. It is
    // written back on failure too, so check the result before using it.
    int n = count;
    const ZQAPI_RESULT r = m_client->GetSupportedStatistics(n, statistics);
    count = n;
    return r;
}
ZQAPI_RESULT DemodInpChannel_Bb2::GetT2PlpSelection(ZqDvbT2PlpSel& selection)
{
    ZQ_DEMOD_GUARD(false, true);
    return m_client->GetT2Selection(selection);
}
ZQAPI_RESULT DemodInpChannel_Bb2::GetC2PlpSelection(ZqDvbC2PlpSel& selection)
{
    ZQ_DEMOD_GUARD(false, true);
    return m_client->GetC2Selection(selection);
}
ZQAPI_RESULT DemodInpChannel_Bb2::SetDemodEnable(bool on)
{
    ZQ_DEMOD_GUARD(false, true);
    return m_client->SetEnable(on);
}
ZQAPI_RESULT DemodInpChannel_Bb2::SetDemodSwitch(std::int32_t value)
{
    // Unlike the neighbouring forwards, this one is open to virtual ports. Only 0 and 1 are
    // accepted.
    ZQ_DEMOD_GUARD(false, false);
    if (value < 0 || value > 1) return ZQAPI_E_INVALID_MODE;
    return m_client->SetMode47(value);
}
ZQAPI_RESULT DemodInpChannel_Bb2::CheckIsdbtMode() const
{
    // Judges by the last accepted parameters in m_pars without asking the service. It does not
    // test whether the channel is attached, so that is up to the caller.
    if (IsVirtualPort()) return ZQAPI_E_NOT_SUPPORTED;
    return m_pars.GetModType() == ZQ_MOD_ISDBT ? ZQAPI_OK : ZQAPI_E_INVALID_MODE;
}

ZQAPI_RESULT DemodInpChannel_Bb2::GetStatus(std::int32_t& packetSize, std::int32_t& second, std::int32_t& lock,
                                            std::int32_t& bit0, std::int32_t& bit1, std::int32_t& bit2)
{
    ZQ_DEMOD_GUARD(false, true);
    // These are the values for no lock, and they stand unless the lock statistic is read properly
    // and is true. A failed query therefore looks like no lock, and the method still returns
    // ZQAPI_OK. With lock, packetSize becomes 2 and lock and bit1 become 1; second stays 0, and
    // bit0 and bit2 stay -1.
    packetSize = second = lock = bit1 = 0;
    bit0 = bit2 = -1;
    ZqStatistic stat(ZQSTAT_LOCK);
    bool locked = false;
    if (m_client->GetStatistics(1, &stat) == ZQAPI_OK && stat.m_Result == 0 && stat.GetValueBool(locked) == ZQAPI_OK &&
        locked) {
        packetSize = 2;
        lock = bit1 = 1;
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT DemodInpChannel_Bb2::SetDemodValue(std::int32_t value)
{
    ZQ_DEMOD_GUARD(false, true);
    return m_client->SetValue34(value);
}
ZQAPI_RESULT DemodInpChannel_Bb2::SetErrorStatMode(std::int32_t modType, std::int32_t mode)
{
    ZQ_DEMOD_GUARD(false, true);
    return m_client->SetErrorStatMode(modType, mode);
}

// No named code: these ports' hardware demodulator has no tuning parameters.
ZQAPI_RESULT DemodInpChannel_Bb2::GetPars(std::int32_t, ZqPar*) { return 0xFFFFFFFFu; }
ZQAPI_RESULT DemodInpChannel_Bb2::SetPars(std::int32_t, const ZqPar*) { return 0xFFFFFFFFu; }
ZQAPI_RESULT DemodInpChannel_Bb2::GetSupportedPars(std::int32_t&, ZqPar*) { return 0xFFFFFFFFu; }

ZQAPI_RESULT DemodInpChannel_Bb2::GetConstellationPoints(std::int32_t& count, ZqConstelPoint* points)
{
    // Takes all checks and the handling of count from the stream form, with -1 in place of a
    // stream number.
    return GetStreamConstellationPoints(-1, count, points);
}

ZQAPI_RESULT DemodInpChannel_Bb2::GetStreamConstellationPoints(std::int32_t stream, std::int32_t& count,
                                                               ZqConstelPoint* points)
{
    // count carries the wanted number in and the delivered number out. It is cleared even before
    // the guard, so every early return reports zero points: asking for 100 with a null points
    // gives ZQAPI_E_INVALID_ARG and a count of 0.
    const std::int32_t wanted = count;
    count = 0;
    ZQ_DEMOD_GUARD(false, true);
    if (wanted < 0 || (wanted > 0 && points == nullptr)) return ZQAPI_E_INVALID_ARG;
    // No more points are made room for than one reply of the demodulation service can hold.
    if (wanted > DemodSvcClient::kMaxConstellationPoints) return ZQAPI_E_INTERNAL;
    // The client fills its own point type, so the points are collected here and converted
    // afterwards. The caller's array is written only after the request succeeded.
    std::vector<ZqConstPoint> got(static_cast<std::size_t>(wanted));
    const ZQAPI_RESULT r = m_client->GetConstellationPoints(wanted, got.data(), stream);
    if (ZqFailed(r)) return r;
    for (std::int32_t i = 0; i < wanted; ++i) points[i] = {got[static_cast<std::size_t>(i)].m_X, got[static_cast<std::size_t>(i)].m_Y};
    count = wanted;
    return r;
}

// ---- Scans -----------------------------------------------------------------------------------------

ZQAPI_RESULT DemodInpChannel_Bb2::BlindScanAsync(InpBlindScanCallback callback, void* context, const ZqDemodPars& pars,
                                                 std::int64_t step, std::int64_t start, std::int64_t end)
{
    // Only the client is required here, not the full guard. A detached channel thus answers
    // ZQAPI_E_NOT_SUPPORTED, where guarded methods give ZQAPI_E_NOT_INITIALIZED, and a virtual
    // port is not refused at this point.
    if (!m_client) return ZQAPI_E_NOT_SUPPORTED;
    return m_client->BlindScan(callback, context, pars, step, start, end);
}

ZQAPI_RESULT DemodInpChannel_Bb2::CancelBlindScan()
{
    if (!m_client) return ZQAPI_E_NOT_SUPPORTED;
    return m_client->CancelBlindScan();
}

ZQAPI_RESULT DemodInpChannel_Bb2::SpectrumScan(InpSpectrumScanCallback callback, void* context, std::int32_t kind,
                                               std::int64_t step, std::int64_t start, std::int64_t end)
{
    // Starting a spectrum scan takes the full guard and refuses virtual ports, whereas cancelling
    // one needs no more than a client.
    ZQ_DEMOD_GUARD(false, true);
    return m_client->SpectrumScan(callback, context, kind, step, start, end);
}

ZQAPI_RESULT DemodInpChannel_Bb2::CancelSpectrumScan()
{
    if (!m_client) return ZQAPI_E_NOT_SUPPORTED;
    return m_client->CancelSpectrumScan();
}

// ---- Stream selections ----------------------------------------------------------------------------

namespace {

// An identifier "above" a bound compares as an unsigned number: a negative one (other than the
// -2 that means "any", tested apart) is above every bound, as the service's own range is 0 up.
bool Bb2IdAbove(std::int32_t id, std::uint32_t bound) { return static_cast<std::uint32_t>(id) > bound; }

}  // namespace

ZQAPI_RESULT DemodInpChannel_Bb2::SetT2PlpSelection(const ZqDvbT2PlpSel& selection)
{
    ZQ_DEMOD_GUARD(true, true);
    // Adding 2 shifts the common id so that -2 and -1 become 0 and 1 and pass, as does 255, which
    // becomes 257. An id of -3 becomes -1, which is huge as an unsigned number, and is refused.
    // The data PLP id accepts -2 and 0 to 255, but not -1.
    if (Bb2IdAbove(selection.m_CommonPlpId + 2, 257) || (selection.m_PlpId != -2 && Bb2IdAbove(selection.m_PlpId, 255)))
        return ZQAPI_E_PLP_ID;
    return m_client->SetT2Selection(selection);
}

ZQAPI_RESULT DemodInpChannel_Bb2::SetC2PlpSelection(const ZqDvbC2PlpSel& selection)
{
    ZQ_DEMOD_GUARD(true, true);
    if (Bb2IdAbove(selection.m_CommonPlpId + 2, 257) || (selection.m_PlpId != -2 && Bb2IdAbove(selection.m_PlpId, 255)))
        return ZQAPI_E_PLP_ID;
    // The data slice follows the rule of the data PLP id but has its own error code. It is tested
    // last, so a bad PLP id is reported first.
    if (selection.m_DataSliceId != -2 && Bb2IdAbove(selection.m_DataSliceId, 255)) return ZQAPI_E_DSLICE_ID;
    return m_client->SetC2Selection(selection);
}

ZQAPI_RESULT DemodInpChannel_Bb2::GetAtsc3PlpSelection(std::int32_t& plpId)
{
    ZQ_DEMOD_GUARD(false, true);
    std::vector<ZqStreamSelPars> list;
    const ZQAPI_RESULT r = m_client->GetStreamSelections(list);
    if (ZqFailed(r)) return r;
    // The first selection of type 1 gives the answer. If there is none, plpId stays unchanged and
    // the result is ZQAPI_E_INVALID_MODE.
    for (const auto& s : list)
        if (s.m_StreamType == 1) {
            plpId = s.m_Atsc3Plp.m_PlpId;
            return ZQAPI_OK;
        }
    return ZQAPI_E_INVALID_MODE;
}

ZQAPI_RESULT DemodInpChannel_Bb2::SetAtsc3PlpSelection(std::int32_t plpId)
{
    ZQ_DEMOD_GUARD(true, true);
    // Accepts -2 and 0 to 63; 64 and -1 are both refused.
    if (plpId != -2 && Bb2IdAbove(plpId, 63)) return ZQAPI_E_PLP_ID;
    // Held across close, open and refresh, so that DeliverStreamData cannot match data against the
    // list halfway through the replacement.
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // The result is ignored on purpose: there may be no stream 1 to close, and the open below
    // decides the outcome.
    m_client->CloseStream(1);
    ZqStreamSelPars selection;
    selection.m_Id = 1;
    selection.m_StreamType = 1;
    selection.m_Atsc3Plp.m_PlpId = plpId;
    const ZQAPI_RESULT r = m_client->OpenStream(selection);
    // The local copy follows the service's list, also after a refused open (the old one is closed).
    RefreshSelectionsLocked();
    return r;
}

// The caller must hold m_lock. The list is fetched into a local first, so after a failed query
// m_selections keeps its previous contents.
ZQAPI_RESULT DemodInpChannel_Bb2::RefreshSelectionsLocked()
{
    std::vector<ZqStreamSelPars> list;
    const ZQAPI_RESULT r = m_client->GetStreamSelections(list);
    if (ZqSuccess(r)) m_selections = std::move(list);
    return r;
}

ZQAPI_RESULT DemodInpChannel_Bb2::OpenStream(const ZqStreamSelPars& selection)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    ZQ_DEMOD_GUARD(true, true);
    ZQAPI_RESULT r = m_client->OpenStream(selection);
    // The local list must follow each successful open, or DeliverStreamData would not find the new
    // stream. An error returned here can also come from the refresh, in which case the service has
    // already opened the stream.
    if (ZqSuccess(r)) r = RefreshSelectionsLocked();
    return r;
}

ZQAPI_RESULT DemodInpChannel_Bb2::CloseStream(std::int32_t stream)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    ZQ_DEMOD_GUARD(true, true);
    ZQAPI_RESULT r = m_client->CloseStream(stream);
    if (ZqSuccess(r)) r = RefreshSelectionsLocked();
    return r;
}

ZQAPI_RESULT DemodInpChannel_Bb2::GetStreamSelections(std::vector<ZqStreamSelPars>& list)
{
    ZQ_DEMOD_GUARD(false, true);
    return m_client->GetStreamSelections(list);
}

ZQAPI_RESULT DemodInpChannel_Bb2::RegisterCallbackWithTime(DemodStreamCallbackWithTime callback, void* context)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // Only one of the two callback kinds can be registered at a time, and a context without a
    // callback also counts as registered. To switch kinds, first register null for both callback
    // and context of the current kind. Registering the same kind again simply replaces it.
    if (m_callback != nullptr || m_context != nullptr) return ZQAPI_E_IN_USE;
    m_callbackWithTime = callback;
    m_contextWithTime = context;
    return ZQAPI_OK;
}

ZQAPI_RESULT DemodInpChannel_Bb2::RegisterCallback(DemodStreamCallback callback, void* context)
{
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_callbackWithTime != nullptr || m_contextWithTime != nullptr) return ZQAPI_E_IN_USE;
    m_callback = callback;
    m_context = context;
    return ZQAPI_OK;
}

void DemodInpChannel_Bb2::DeliverStreamData(const ZqTimeOfDay& time, std::int64_t key, const std::uint8_t* data,
                                            std::int32_t length)
{
    // The lock stays held while the callback runs. Being recursive, it lets the callback open or
    // close streams on this thread; other threads that need the lock wait until the callback
    // returns.
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_selections.empty()) return;
    const ZqStreamSelPars* chosen = nullptr;
    // Key -1 means that the data carries no stream key, so the first selection takes it.
    if (key == -1) {
        chosen = &m_selections.front();
    } else {
        for (const auto& s : m_selections) {
            std::int64_t k = -1;
            // Each selection is given a key to compare: its PLP id for the three PLP types, 0 for
            // the types without one. Data with key 5 goes to the first selection whose key is 5,
            // such as a type 16 selection with m_PlpId 5. Types not listed are skipped, as
            // continue moves on to the next selection.
            switch (s.m_StreamType) {
            case 0:
            case 11:
            case 15:
            case 23: k = 0; break;
            case 1: k = s.m_Atsc3Plp.m_PlpId; break;
            case 16: k = s.m_T2Plp.m_PlpId; break;
            case 7: k = s.m_C2Plp.m_PlpId; break;
            default: continue;
            }
            if (k == key) {
                chosen = &s;
                break;
            }
        }
    }
    // Data that matches no selection is dropped silently.
    if (chosen == nullptr) return;
    // The callback gets its own copy: it may open or close streams, which replaces the list.
    const ZqStreamSelPars copy = *chosen;
    if (m_callback != nullptr)
        m_callback(m_context, copy, data, length);
    else if (m_callbackWithTime != nullptr)
        m_callbackWithTime(m_contextWithTime, copy, data, length, ZqTicks54(time));
}

// ---- Receive control, mode, FIFO and read ---------------------------------------------------------

ZQAPI_RESULT DemodInpChannel_Bb2::CheckReadArgs(const std::uint8_t* buffer, std::int32_t count)
{
    // Both size and address must be multiples of 4: a count of 6 gives ZQAPI_E_INVALID_SIZE, and
    // so does a negative one. A count of 0 passes the size test. The size is judged before the
    // address.
    if (count < 0 || count % 4 != 0) return ZQAPI_E_INVALID_SIZE;
    if (reinterpret_cast<std::uintptr_t>(buffer) % 4 != 0) return ZQAPI_E_INVALID_BUF;
    return ZQAPI_OK;
}

ZQAPI_RESULT DemodInpChannel_Bb2::ClearFlags(std::int32_t flags)
{
    ZQ_DEMOD_GUARD(true, false);
    return DoClearFlags(flags);
}

ZQAPI_RESULT DemodInpChannel_Bb2::GetFifoLoad(std::int32_t& bytes)
{
    ZQ_DEMOD_GUARD(true, false);
    // While reception is stopped the load is 0 by definition, and the variant is not asked.
    if (m_rxControl == 0) {
        bytes = 0;
        return ZQAPI_OK;
    }
    return DoGetFifoLoad(bytes);
}

ZQAPI_RESULT DemodInpChannel_Bb2::GetFlags(std::int32_t& status, std::int32_t& latched)
{
    ZQ_DEMOD_GUARD(true, false);
    return DoGetFlags(status, latched);
}

ZQAPI_RESULT DemodInpChannel_Bb2::GetMaxFifoSize(std::int32_t& bytes)
{
    ZQ_DEMOD_GUARD(true, false);
    return DoGetMaxFifoSize(bytes);
}

ZQAPI_RESULT DemodInpChannel_Bb2::GetRxControl(std::int32_t& value)
{
    ZQ_DEMOD_GUARD(true, false);
    value = m_rxControl;
    return ZQAPI_OK;
}

ZQAPI_RESULT DemodInpChannel_Bb2::GetRxMode(std::int32_t& mode)
{
    ZQ_DEMOD_GUARD(true, false);
    mode = m_rxMode;
    return ZQAPI_OK;
}

ZQAPI_RESULT DemodInpChannel_Bb2::GetTsRateBps(std::int32_t& rate)
{
    ZQ_DEMOD_GUARD(true, false);
    return DoGetTsRateBps(rate);
}

ZQAPI_RESULT DemodInpChannel_Bb2::SetSpectralInversion(bool inverted)
{
    ZQ_DEMOD_GUARD(true, false);
    return DoSetSpectralInversion(inverted);
}

ZQAPI_RESULT DemodInpChannel_Bb2::SetRxControl(std::int32_t state)
{
    ZQ_DEMOD_GUARD(true, false);
    // Asking for the current state succeeds at once and does not reach the variant.
    if (state == m_rxControl) return ZQAPI_OK;
    // Only starting is checked. It uses m_pars, which is empty after an attach until
    // SetDemodControl or Tune has succeeded. Stopping skips these checks, so unsuitable parameters
    // cannot keep a channel running.
    if (state == 1) {
        const ZQAPI_RESULT r = CheckIqPars(m_pars);
        if (ZqFailed(r)) return r;
        if (!SupportsModulation(m_pars)) return ZQAPI_E_NOT_SUPPORTED;
    }
    // m_rxControl is not written here, unlike m_rxMode in SetRxMode; the change of state is left
    // to the variant.
    return DoSetRxControl(state);
}

ZQAPI_RESULT DemodInpChannel_Bb2::SetRxMode(std::int32_t mode)
{
    ZQ_DEMOD_GUARD(true, false);
    // The mode may change only while reception is stopped, and m_rxMode follows only once the
    // variant has accepted the new mode.
    if (m_rxControl != 0) return ZQAPI_E_NOT_IDLE;
    const ZQAPI_RESULT r = DoSetRxMode(mode);
    if (ZqSuccess(r)) m_rxMode = mode;
    return r;
}

ZQAPI_RESULT DemodInpChannel_Bb2::Reset(std::int32_t mode)
{
    if (mode > 1) return ZQAPI_E_INVALID_MODE;
    ZQ_DEMOD_GUARD(true, false);
    // Reception is stopped before the variant resets, and a failed stop cancels the reset. Nothing
    // here starts it again, so the caller has to do that.
    const ZQAPI_RESULT r = SetRxControl(0);
    if (ZqFailed(r)) return r;
    return DoReset(mode);
}

ZQAPI_RESULT DemodInpChannel_Bb2::Read(std::uint8_t* buffer, std::int32_t count)
{
    ZQ_DEMOD_GUARD(true, false);
    // The state is tested before the count, so a read of zero bytes on a stopped channel still
    // gives ZQAPI_E_IDLE.
    if (m_rxControl != 1) return ZQAPI_E_IDLE;
    if (count == 0) return ZQAPI_OK;
    constexpr std::int32_t kChunk = 1048576;
    // Nothing arrives once reception stopped, nor from a silent demodulator: neither may hold the
    // caller for ever.
    ReadStall stall(kReadStallMs);
    // The load is asked through GetFifoLoad instead of the variant's hook, so the guard is applied
    // on every query and a stopped channel reports 0. The last function tells the helper whether
    // reception is still on.
    return stall.ReadInPieces(
        buffer, count, kChunk, [&](std::int32_t& load) { return GetFifoLoad(load); },
        [&](std::uint8_t* to, std::int32_t n) { return DoRead(to, n); }, [&] { return m_rxControl == 1; });
}

// Brings a DMA channel and its FIFO to a known start state: the buffer comes first, then the
// states, and the clearing of data and flags last, so nothing from before the state changes is
// left behind. The first failure ends the sequence and nothing is undone, so a buffer already
// allocated remains for the caller to release.
ZQAPI_RESULT DemodInpChannel_Bb2::PrepareDma(ZqPalCDMAC_Rx* dma, ZqPalBURSTFIFO_Rx* fifo, std::int32_t size)
{
    if (dma == nullptr || fifo == nullptr) return ZQAPI_E_INVALID_ARG;
    ZQAPI_RESULT r = dma->AllocDmaBuffer(size);
    if (ZqSuccess(r)) r = dma->SetRxState(0);
    if (ZqSuccess(r)) r = fifo->SetOperationalMode(0);
    if (ZqSuccess(r)) r = dma->ClearFifo();
    if (ZqSuccess(r)) r = fifo->ClearFlags(255);
    return r;
}

#undef ZQ_DEMOD_GUARD

}  // namespace Zqapi
