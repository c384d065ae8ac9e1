/*
 * Runs one receive port of a second-generation device as a software-radio channel: attach, tune,
 * select a stream, read data and report statistics. AttachBb2 builds a private clone of the
 * device, a service client, the event subscriptions and, for exclusive use, a chain with a source
 * on top; Detach takes the objects down from the source backwards. Calls that need the source are
 * refused without exclusive access or fall back to the service. m_state is 0 when idle and 1 when
 * receiving. A tuning failure while idle is kept in m_deferred and comes back when reception is
 * started or when status or statistics are asked for.
 */
#include "Zqapi/bb2/Bb2SdrRxChannel.h"

#include "Zqapi/device/ZqBb2Device.h"
#include "Zqapi/os/services/DemodSvcClient.h"
#include "Zqapi/public/device/ZqEventSubscriptions.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace Zqapi {

Bb2SdrRxChannel::Bb2SdrRxChannel(std::int32_t portIndex) : InpChannel(portIndex) {}

Bb2SdrRxChannel::~Bb2SdrRxChannel()
{
    // No event reaches the channel once its subscriptions are gone.
    Unsubscribe();
    Detach();
}

// Setting each handle to null makes a second call do nothing, as when an attach failed and the
// destructor runs later. The null removal handle also tells AttachBb2 to subscribe afresh.
void Bb2SdrRxChannel::Unsubscribe()
{
    if (m_removalSubscription != nullptr) GetEventSubscriptions().Unsubscribe(m_removalSubscription);
    m_removalSubscription = nullptr;
    if (m_powerSubscription != nullptr) GetEventSubscriptions().Unsubscribe(m_powerSubscription);
    m_powerSubscription = nullptr;
}

// The device's own events: power failed (value 2) and back (value 1).
void Bb2SdrRxChannel::OnPowerEvent(std::uint32_t eventId, const ZqEventArgs* args)
{
    // 4 is the event number AttachBb2 subscribed with.
    if (args == nullptr || eventId != 4) return;
    // A static callback has no object of its own; the context is the `this` given to Subscribe.
    // That is why the subscription has to end before the channel does.
    auto* self = static_cast<Bb2SdrRxChannel*>(args->m_Context);
    // Events of other devices are told apart by serial number, which AttachBb2 stores before it
    // subscribes.
    if (static_cast<std::int64_t>(args->m_Value2) != self->m_serial) return;
    // Only the low 32 bits count: 0x500000002 is read as 2.
    const auto value = static_cast<std::int32_t>(args->m_Value3 & 0xFFFFFFFFu);
    if (value == 2) self->m_powerSeen = true;
    if (value == 1) self->m_powerSeen = false;
}

// The order matters: the source is stopped while its chain still exists, then goes before the
// chain it refers to, and the chain goes before the device it was given. Members not yet built are
// null and are passed over, so this also cleans up after a half-finished attach. Subscriptions are
// left alone; the callers end those with Unsubscribe.
void Bb2SdrRxChannel::Detach()
{
    if (m_source) m_source->SetRxControl(0);
    m_source.reset();
    m_chain.reset();
    m_svc.reset();
    m_bb2.reset();
}

ZQAPI_RESULT Bb2SdrRxChannel::Probe(ZqBb2Device& device, std::int32_t portIndex)
{
    return ProbeSdrRxAccess(device, portIndex + 1);
}

// ---------------------------------------------------------------- attach

ZQAPI_RESULT Bb2SdrRxChannel::AttachBb2(ZqBb2Device& device, bool exclusive, std::int32_t bufferSize)
{
    // One attach at a time: a channel that still holds any of these must go through Detach first.
    if (m_bb2 || m_svc || m_source) return ZQAPI_E_INIT_ERROR;
    // The channel counts ports from 0, while the traits, the chain and the I/O settings count from
    // 1: index 0 is port 1.
    const std::int32_t port = m_portIndex + 1;
    ZqBb2Device* own = nullptr;
    ZQAPI_RESULT r = device.Clone(own);
    if (ZqFailed(r)) return r;
    // From here the channel owns the clone, so each later error has to leave through `fail`, which
    // releases it and hands the code on.
    m_bb2.reset(own);
    auto fail = [this](ZQAPI_RESULT error) {
        Detach();
        return error;
    };
    m_svc = std::make_unique<DemodSvcClient>();
    r = m_svc->Open(m_bb2->GetSerialNumber(), m_portIndex, m_bb2->GetTypeNumber());
    if (ZqFailed(r)) return fail(r);
    // These three ranges bound what the channel may tune to and sample at; both m_utils and each
    // source made later are built from them.
    r = ReadSdrRxTraits(m_bb2->GetBb2Descriptor(), port, m_rfFreq, m_bandwidth, m_sampleRate);
    if (ZqFailed(r)) return fail(r);
    m_utils = std::make_unique<Bb2SdrRxUtils>(m_rfFreq, m_bandwidth, m_sampleRate);
    m_state = 0;
    m_rxMode = 17;
    m_tunerFreq = 500000000;
    m_inversion = 0;
    // Starts as an error, so reception can't begin until a tuning call has gone through.
    m_deferred = ZQAPI_E_NOT_INITIALIZED;
    m_caps = m_bb2->GetPortCaps(m_portIndex);
    m_category = m_bb2->GetCategory();
    m_typeNumber = m_bb2->GetTypeNumber();
    m_numPorts = m_bb2->NumPorts();
    m_serial = m_bb2->GetSerialNumber();
    m_removalSeen = false;
    m_powerSeen = false;
    // Subscribed before the chain is set up. The handle is tested so that a channel that already
    // listens doesn't subscribe twice.
    if (m_removalSubscription == nullptr) {
        r = GetEventSubscriptions().Subscribe(ZQAPI_EVENT_KIND_GLOBAL, nullptr, EventCallback,
                                              ZQAPI_EVENT_DEVICE_REMOVAL, this, &m_removalSubscription);
        // Category 3 gets no power subscription. `r` is then still the success of the first one,
        // so the attach goes on.
        if (ZqSuccess(r) && m_category != 3)
            r = GetEventSubscriptions().Subscribe(ZQAPI_EVENT_KIND_DEVICE, nullptr, m_bb2.get(), &OnPowerEvent, 4, this,
                                                  &m_powerSubscription);
        if (ZqFailed(r)) {
            Unsubscribe();
            return fail(r);
        }
    }
    // Without exclusive access there is no chain and no source, and ZQ_SDR_EXCLUSIVE turns those
    // calls away.
    if (exclusive) {
        m_chain = std::make_unique<SdrRxFwItf>();
        r = m_chain->Init(m_bb2.get(), port, true, bufferSize);
        if (ZqFailed(r)) {
            // A failed attach hears no more device events.
            Unsubscribe();
            return fail(r);
        }
        // The channel starts with the direct IQ source; SetDemodControl swaps it when the
        // parameters ask for a standard.
        m_source = std::make_unique<IqDirectRx>(*m_chain, m_rfFreq, m_bandwidth, m_sampleRate);
        m_svc->SetTunerFrequency(m_tunerFreq, -1);
        m_source->SetTunerFrequency(m_tunerFreq);
        m_source->SetRxMode(m_rxMode);
        m_source->SetSpectralInversion(static_cast<std::uint8_t>(m_inversion));
        // Tells SetDemodControl that this source already has the channel's frequency, mode and
        // inversion.
        m_sourceConfigured = true;
    }
    m_exclusive = exclusive;
    return ZQAPI_OK;
}

// ---------------------------------------------------------------- configuration and state

#define ZQ_SDR_EXCLUSIVE()                                   \
    do {                                                     \
        if (!m_exclusive || !m_source) return ZQAPI_E_EXCL_ACCESS_REQD; \
    } while (0)

ZQAPI_RESULT Bb2SdrRxChannel::GetIoConfig(ZqIoConfigItem* items, std::int32_t count)
{
    if (items == nullptr || count < 0) return ZQAPI_E_INVALID_ARG;
    if (!m_bb2) return ZQAPI_E_NOT_INITIALIZED;
    // Stops at the first item that fails; the items before it have been queried by then.
    for (std::int32_t i = 0; i < count; ++i) {
        const ZQAPI_RESULT r = m_bb2->GetIoConfig(items[i]);
        if (ZqFailed(r)) return r;
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT Bb2SdrRxChannel::SetIoConfig(const ZqIoConfigItem* items, std::int32_t count)
{
    ZQ_SDR_EXCLUSIVE();
    if (items == nullptr || count <= 0) return ZQAPI_E_INVALID_ARG;
    // All ports are checked before anything is written, so one item for another port means that
    // none is applied. The source can refuse the list as well.
    for (std::int32_t i = 0; i < count; ++i)
        if (items[i].m_Port != m_portIndex + 1) return ZQAPI_E_INVALID_PORT;
    const ZQAPI_RESULT r = m_source->CheckIoConfig(items, count);
    if (ZqFailed(r)) return r;
    return m_bb2->SetIoConfig(std::vector<ZqIoConfigItem>(items, items + count));
}

// This and the calls down to SendMessage need only the service client, so they work without
// exclusive access too. The client exists from attach to detach, and outside that time the answer
// is ZQAPI_E_NOT_INITIALIZED.
ZQAPI_RESULT Bb2SdrRxChannel::SetAntPower(std::int32_t on)
{
    return m_svc ? m_svc->SetAntPower(on) : ZQAPI_E_NOT_INITIALIZED;
}

ZQAPI_RESULT Bb2SdrRxChannel::LnbEnable(bool on)
{
    return m_svc ? m_svc->LnbEnable(on) : ZQAPI_E_NOT_INITIALIZED;
}

ZQAPI_RESULT Bb2SdrRxChannel::LnbEnableTone(bool on)
{
    return m_svc ? m_svc->LnbEnableTone(on) : ZQAPI_E_NOT_INITIALIZED;
}

ZQAPI_RESULT Bb2SdrRxChannel::LnbSetVoltage(std::int32_t level)
{
    return m_svc ? m_svc->LnbSetVoltage(level) : ZQAPI_E_NOT_INITIALIZED;
}

ZQAPI_RESULT Bb2SdrRxChannel::LnbSendBurst(std::int32_t value)
{
    return m_svc ? m_svc->LnbSendBurst(value) : ZQAPI_E_NOT_INITIALIZED;
}

ZQAPI_RESULT Bb2SdrRxChannel::SetErrorStatMode(std::int32_t modType, std::int32_t mode)
{
    return m_svc ? m_svc->SetErrorStatMode(modType, mode) : ZQAPI_E_NOT_INITIALIZED;
}

ZQAPI_RESULT Bb2SdrRxChannel::SpectrumScan(InpSpectrumScanCallback callback, void* context, std::int32_t kind,
                                           std::int64_t step, std::int64_t start, std::int64_t end)
{
    return m_svc ? m_svc->SpectrumScan(callback, context, kind, step, start, end) : ZQAPI_E_NOT_INITIALIZED;
}

ZQAPI_RESULT Bb2SdrRxChannel::CancelSpectrumScan()
{
    return m_svc ? m_svc->CancelSpectrumScan() : ZQAPI_E_NOT_INITIALIZED;
}

ZQAPI_RESULT Bb2SdrRxChannel::GetTunerFrequency(std::int64_t& frequency, std::int32_t tuner)
{
    return m_svc ? m_svc->GetTunerFrequency(&frequency, tuner) : ZQAPI_E_NOT_INITIALIZED;
}

ZQAPI_RESULT Bb2SdrRxChannel::TransactMessage(const std::vector<std::uint8_t>& message, std::vector<std::uint8_t>& reply,
                                              std::int32_t capacity)
{
    if (!m_svc) return ZQAPI_E_NOT_INITIALIZED;
    if (capacity < 0) return ZQAPI_E_INVALID_ARG;
    // The service writes into a plain buffer, so the full capacity has to be there before the
    // call.
    reply.assign(static_cast<std::size_t>(capacity), 0);
    // Goes in as the room available and comes back as the length of the answer.
    int length = capacity;
    const ZQAPI_RESULT r = m_svc->LnbSendDiseqcMsg(message.data(), static_cast<int>(message.size()),
                                                   reply.data(), &length);
    // The reply is cut to what arrived, or emptied on failure. The clamp keeps a returned length
    // within the buffer: with a capacity of 8, a length of 12 becomes 8 and -1 becomes 0.
    if (ZqFailed(r))
        reply.clear();
    else
        reply.resize(static_cast<std::size_t>(std::clamp(length, 0, capacity)));
    return r;
}

ZQAPI_RESULT Bb2SdrRxChannel::SendMessage(const std::vector<std::uint8_t>& message)
{
    if (!m_svc) return ZQAPI_E_NOT_INITIALIZED;
    // Null for the buffer and its length: no answer is collected.
    return m_svc->LnbSendDiseqcMsg(message.data(), static_cast<int>(message.size()), nullptr, nullptr);
}

ZQAPI_RESULT Bb2SdrRxChannel::RegisterDemodCallback(IZqDemodEvent* handler)
{
    if (!m_svc) return ZQAPI_E_NOT_INITIALIZED;
    // The adapter is made once and kept; later calls only change the handler inside it. It gets
    // the handler before it is registered, so an early event already finds it. A null handler
    // passes null on to the service.
    if (!m_tuningEvents) m_tuningEvents = std::make_unique<DemodSvcTuningEvents>();
    m_tuningEvents->Set(handler);
    return m_svc->RegisterCallback(handler != nullptr ? m_tuningEvents.get() : nullptr, 1);
}

ZQAPI_RESULT Bb2SdrRxChannel::ClearFlags(std::int32_t flags)
{
    ZQ_SDR_EXCLUSIVE();
    return m_source->ClearFlags(flags);
}

ZQAPI_RESULT Bb2SdrRxChannel::GetFifoLoad(std::int32_t& bytes)
{
    ZQ_SDR_EXCLUSIVE();
    // When idle the load is 0 by definition, and the source isn't asked.
    if (m_state != 1) {
        bytes = 0;
        return ZQAPI_OK;
    }
    return m_source->GetFifoLoad(bytes);
}

ZQAPI_RESULT Bb2SdrRxChannel::GetFlags(std::int32_t& status, std::int32_t& latched)
{
    ZQ_SDR_EXCLUSIVE();
    return m_source->GetFlags(status, latched);
}

ZQAPI_RESULT Bb2SdrRxChannel::GetMaxFifoSize(std::int32_t& bytes)
{
    ZQ_SDR_EXCLUSIVE();
    return m_source->GetFifoSize(bytes);
}

ZQAPI_RESULT Bb2SdrRxChannel::GetRxControl(std::int32_t& value)
{
    ZQ_SDR_EXCLUSIVE();
    value = m_state;
    return ZQAPI_OK;
}

ZQAPI_RESULT Bb2SdrRxChannel::GetRxMode(std::int32_t& mode)
{
    ZQ_SDR_EXCLUSIVE();
    mode = m_rxMode;
    return ZQAPI_OK;
}

ZQAPI_RESULT Bb2SdrRxChannel::GetStatus(std::int32_t& packetSize, std::int32_t& second, std::int32_t& lock,
                                        std::int32_t& bit0, std::int32_t& bit1, std::int32_t& bit2)
{
    ZQ_SDR_EXCLUSIVE();
    // A tuning that failed earlier is reported in place of a lock state that would mean nothing.
    if (ZqFailed(m_deferred)) return m_deferred;
    const bool locked = m_source->IsLocked();
    // Lock is the one thing measured here: packetSize is 2 with lock and 0 without, and lock and
    // bit1 follow it. The remaining outputs are set to -1 whatever the state.
    packetSize = locked ? 2 : 0;
    second = -1;
    lock = bit1 = locked ? 1 : 0;
    bit0 = bit2 = -1;
    return ZQAPI_OK;
}

ZQAPI_RESULT Bb2SdrRxChannel::GetPars(std::int32_t count, ZqPar* pars)
{
    ZQ_SDR_EXCLUSIVE();
    if (count < 0) return ZQAPI_E_INVALID_ARG;
    if (count > 0 && !pars) return ZQAPI_E_INVALID_BUF;
    std::vector<ZqPar> list(pars, pars + count);
    const ZQAPI_RESULT r = m_source->GetPars(list);
    // Copied back on failure too, so whatever the source wrote into single entries reaches the
    // caller along with the code.
    std::copy(list.begin(), list.end(), pars);
    return r;
}

ZQAPI_RESULT Bb2SdrRxChannel::SetPars(std::int32_t count, const ZqPar* pars)
{
    ZQ_SDR_EXCLUSIVE();
    if (count < 0) return ZQAPI_E_INVALID_ARG;
    if (count > 0 && !pars) return ZQAPI_E_INVALID_BUF;
    std::vector<ZqPar> list(pars, pars + count);
    const ZQAPI_RESULT r = m_source->SetPars(list);
    // Remembered only once the source has accepted them, because SetDemodControl applies this list
    // to a newly made source. Each call replaces the whole list; nothing is merged.
    if (ZqSuccess(r)) m_settings = std::move(list);
    return r;
}

ZQAPI_RESULT Bb2SdrRxChannel::GetSupportedPars(std::int32_t& count, ZqPar* pars)
{
    ZQ_SDR_EXCLUSIVE();
    std::vector<ZqPar> list;
    const ZQAPI_RESULT r = m_source->GetSupportedPars(list);
    if (ZqFailed(r)) return r;
    const std::int32_t n = static_cast<std::int32_t>(list.size());
    // `count` is the room on entry and the number of parameters on return, also when the room was
    // too small. A caller can pass 0 first, learn for instance that 7 are needed, and call again
    // with an array of 7.
    if (count < n || (n > 0 && !pars)) {
        count = n;
        return ZQAPI_E_BUF_TOO_SMALL;
    }
    count = n;
    std::copy(list.begin(), list.end(), pars);
    return ZQAPI_OK;
}

ZQAPI_RESULT Bb2SdrRxChannel::GetStreamSelection(ZqStreamSelPars& sel)
{
    ZQ_SDR_EXCLUSIVE();
    return m_source->GetStreamSelection(sel);
}

ZQAPI_RESULT Bb2SdrRxChannel::SetStreamSelection(const ZqStreamSelPars& sel)
{
    ZQ_SDR_EXCLUSIVE();
    return m_source->SetStreamSelection(sel);
}

// Fetches the open selection and accepts it only when it is of the wanted type; another type is
// ZQAPI_E_INVALID_MODE. `sel` is cleared first so that nothing the caller left in it can pass for
// an answer.
ZQAPI_RESULT Bb2SdrRxChannel::OpenSelectionOf(std::int32_t type, ZqStreamSelPars& sel)
{
    sel = ZqStreamSelPars{};
    const ZQAPI_RESULT r = GetStreamSelection(sel);
    if (ZqFailed(r)) return r;
    return sel.m_StreamType == type ? ZQAPI_OK : ZQAPI_E_INVALID_MODE;
}

ZQAPI_RESULT Bb2SdrRxChannel::SelectType(std::int32_t type)
{
    ZqStreamSelPars sel;
    sel.m_StreamType = type;
    return SetStreamSelection(sel);
}

ZQAPI_RESULT Bb2SdrRxChannel::SetT2PlpSelection(const ZqDvbT2PlpSel& selection)
{
    ZqStreamSelPars sel;
    // The type number says which part of the record is meant: 16 goes with m_T2Plp, 7 with
    // m_C2Plp. The two must be set together.
    sel.m_StreamType = 16;
    sel.m_T2Plp = selection;
    return SetStreamSelection(sel);
}

ZQAPI_RESULT Bb2SdrRxChannel::SetC2PlpSelection(const ZqDvbC2PlpSel& selection)
{
    ZqStreamSelPars sel;
    sel.m_StreamType = 7;
    sel.m_C2Plp = selection;
    return SetStreamSelection(sel);
}

ZQAPI_RESULT Bb2SdrRxChannel::GetIsiSelection(std::int32_t& isi)
{
    // The record's type decides first: a selection that is no input stream (or none at all) is
    // the wrong mode, whatever the query answered.
    ZqStreamSelPars sel;
    const ZQAPI_RESULT r = GetStreamSelection(sel);
    if (sel.m_StreamType != 12 && sel.m_StreamType != 13) return ZQAPI_E_INVALID_MODE;
    // `isi` is written only when the query succeeded as well.
    if (ZqSuccess(r)) isi = sel.m_Values[0];
    return r;
}

ZQAPI_RESULT Bb2SdrRxChannel::SetIsiSelection(std::int32_t isi)
{
    std::int32_t mode = 0;
    // Going through GetRxMode also brings in the check for exclusive access.
    const ZQAPI_RESULT r = GetRxMode(mode);
    if (ZqFailed(r)) return r;
    // The low five bits are the basic mode; higher bits are dropped for the comparison. Mode 53
    // (0x35) gives 21 and therefore type 13, while mode 17 gives type 12.
    const std::int32_t basic = mode & 0x1F;
    ZqStreamSelPars sel;
    sel.m_StreamType = basic == 21 || basic == 22 ? 13 : 12;
    sel.m_Values[0] = isi;
    return SetStreamSelection(sel);
}

ZQAPI_RESULT Bb2SdrRxChannel::GetT2MiSelection(std::int32_t& pid, std::int32_t& rate)
{
    ZqStreamSelPars sel;
    const ZQAPI_RESULT r = OpenSelectionOf(25, sel);
    if (ZqSuccess(r)) {
        // Slot 0 is the pid and slot 1 the rate, as SetT2MiSelection stores them. On failure the
        // outputs stay as they were.
        pid = sel.m_Values[0];
        rate = sel.m_Values[1];
    }
    return r;
}

ZQAPI_RESULT Bb2SdrRxChannel::SetT2MiSelection(std::int32_t pid, std::int32_t rate)
{
    ZqStreamSelPars sel;
    sel.m_StreamType = 25;
    sel.m_Values[0] = pid;
    sel.m_Values[1] = rate;
    return SetStreamSelection(sel);
}

// Has no value to return: the result code alone says whether a selection of type 15 is open.
ZQAPI_RESULT Bb2SdrRxChannel::CheckStreamKind15()
{
    ZqStreamSelPars sel;
    return OpenSelectionOf(15, sel);
}

ZQAPI_RESULT Bb2SdrRxChannel::SelectStreamKind15() { return SelectType(15); }

ZQAPI_RESULT Bb2SdrRxChannel::CheckStreamKind5()
{
    ZqStreamSelPars sel;
    return OpenSelectionOf(5, sel);
}

ZQAPI_RESULT Bb2SdrRxChannel::SelectStreamKind5() { return SelectType(5); }

ZQAPI_RESULT Bb2SdrRxChannel::GetStreamKind4Selection(std::int32_t (&values)[3])
{
    ZqStreamSelPars sel;
    const ZQAPI_RESULT r = OpenSelectionOf(4, sel);
    if (ZqSuccess(r))
        for (int k = 0; k < 3; ++k) values[k] = sel.m_Values[k];
    return r;
}

// The parameter is a reference to an array of exactly three, so the compiler refuses any other
// length and the loop needs no check.
ZQAPI_RESULT Bb2SdrRxChannel::SelectStreamKind4(const std::int32_t (&values)[3])
{
    ZqStreamSelPars sel;
    sel.m_StreamType = 4;
    for (int k = 0; k < 3; ++k) sel.m_Values[k] = values[k];
    return SetStreamSelection(sel);
}

ZQAPI_RESULT Bb2SdrRxChannel::GetTsRateBps(std::int32_t& rate)
{
    ZQ_SDR_EXCLUSIVE();
    return m_source->GetTsRateBps(rate);
}

ZQAPI_RESULT Bb2SdrRxChannel::LedControl(std::int32_t state)
{
    // Needs the exclusive right and the device but not the source, hence its own test in place of
    // the macro.
    if (!m_exclusive || !m_bb2) return ZQAPI_E_EXCL_ACCESS_REQD;
    return m_bb2->LedControl(state);
}

ZQAPI_RESULT Bb2SdrRxChannel::Reset(std::int32_t mode)
{
    ZQ_SDR_EXCLUSIVE();
    // Reception is stopped before the source is reset. The channel is idle afterwards, and the
    // caller has to start it again.
    const ZQAPI_RESULT r = SetRxControl(0);
    if (ZqFailed(r)) return r;
    return m_source->Reset(mode);
}

ZQAPI_RESULT Bb2SdrRxChannel::SetRxControl(std::int32_t value)
{
    ZQ_SDR_EXCLUSIVE();
    // Only idle and receive are states: another value would reach the chain's streaming switch.
    if (value != 0 && value != 1) return ZQAPI_E_INVALID_ARG;
    // Asking for the current state does nothing and succeeds, even with a tuning error pending.
    if (value == m_state) return ZQAPI_OK;
    // This is where a failure kept back by SetDemodControl or SetTunerFrequency comes out. It
    // blocks starting only; stopping is still possible.
    if (value == 1 && ZqFailed(m_deferred)) return m_deferred;
    const ZQAPI_RESULT r = m_source->SetRxControl(value);
    if (ZqFailed(r)) return r;
    // Changed only after the source agreed, so m_state doesn't run ahead of it.
    m_state = value;
    return ZQAPI_OK;
}

ZQAPI_RESULT Bb2SdrRxChannel::SetRxMode(std::int32_t mode)
{
    ZQ_SDR_EXCLUSIVE();
    // The mode may change only when idle, as with the demodulation parameters.
    if (m_state != 0) return ZQAPI_E_NOT_IDLE;
    const ZQAPI_RESULT r = m_source->SetRxMode(mode);
    // Kept so that a source made later can be given the same mode.
    if (ZqSuccess(r)) m_rxMode = mode;
    return r;
}

// Unlike the receive mode this may change during reception. The accepted value is kept for a
// source made later.
ZQAPI_RESULT Bb2SdrRxChannel::SetSpectralInversion(bool inverted)
{
    ZQ_SDR_EXCLUSIVE();
    const ZQAPI_RESULT r = m_source->SetSpectralInversion(inverted ? 1 : 0);
    if (ZqSuccess(r)) m_inversion = inverted ? 1 : 0;
    return r;
}

// ---------------------------------------------------------------- reading

ZQAPI_RESULT Bb2SdrRxChannel::CheckReadArgs(const std::uint8_t* buffer, std::int32_t count)
{
    // Accepts positive multiples of 4 only: 8 passes, 0 and 6 don't.
    if (buffer == nullptr || count <= 0 || count % 4 != 0) return ZQAPI_E_INVALID_ARG;
    return ZQAPI_OK;
}

ZQAPI_RESULT Bb2SdrRxChannel::Read(std::uint8_t* buffer, std::int32_t count)
{
    ZQ_SDR_EXCLUSIVE();
    if (m_state != 1) return ZQAPI_E_IDLE;
    if (count < 0 || (count > 0 && buffer == nullptr)) return ZQAPI_E_INVALID_ARG;
    std::int32_t load = 0;
    ZQAPI_RESULT r = m_source->GetFifoLoad(load);
    if (ZqFailed(r)) return r;
    // The short way: all the bytes are there, so one read does it without waiting. A count of 0
    // ends here as well.
    if (load >= count) return m_source->Read(buffer, count);
    // Chunk by chunk, waiting for each; a chain that delivers nothing for a while, or reception
    // that stops, ends the read.
    using Clock = std::chrono::steady_clock;
    std::int32_t done = 0;
    while (done < count) {
        const std::int32_t chunk = std::min(kReadChunk, count - done);
        // Each chunk gets a fresh time limit, so a long read isn't bound by kReadTimeoutMs as a
        // whole.
        auto deadline = Clock::now() + std::chrono::milliseconds(kReadTimeoutMs);
        // No load is negative, so the first pass always counts as a change.
        std::int32_t last = -1;
        for (;;) {
            // Tested on each pass, so a stop during the wait ends the read instead of letting it
            // run into the time limit.
            if (m_state != 1) return ZQAPI_E_IDLE;
            r = m_source->GetFifoLoad(load);
            if (ZqFailed(r)) return r;
            if (load >= chunk) break;
            // Any change of the load moves the deadline. The limit measures how long the chain
            // stands still, so a slow stream that keeps delivering doesn't time out.
            if (load != last) {
                last = load;
                deadline = Clock::now() + std::chrono::milliseconds(kReadTimeoutMs);
            } else if (Clock::now() >= deadline) {
                return ZQAPI_E_TIMEOUT;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        r = m_source->Read(buffer + done, chunk);
        if (ZqFailed(r)) return r;
        // Should a later chunk fail, the finished ones stay in the buffer, but the caller gets
        // only the error code and not how far the read came.
        done += chunk;
    }
    return ZQAPI_OK;
}

// ---------------------------------------------------------------- tuning

ZQAPI_RESULT Bb2SdrRxChannel::GetDemodControl(ZqDemodPars& pars)
{
    // The holder of exclusive access gets the parameters of its own source; any other channel gets
    // what the service knows.
    if (m_exclusive && m_source) return m_source->GetDemodControl(pars);
    return m_svc ? m_svc->GetDemodControl(pars) : ZQAPI_E_NOT_INITIALIZED;
}

// Sets the tuner through the service and stores the rate it reports. That rate goes into the
// source's SetDemodControl, so this step has to come first. On failure m_feRate keeps its old
// value.
ZQAPI_RESULT Bb2SdrRxChannel::Tuned(std::int64_t frequency, const IqRates& rates, const TunerSettings& tuner)
{
    std::int32_t fe = 0;
    ZQAPI_RESULT r = m_svc->SetTunerIq(frequency, tuner.bandwidth, tuner.standard, rates.bandwidth, rates.sampleRate,
                                       &fe, false);
    if (ZqFailed(r)) return r;
    m_feRate = fe;
    return ZQAPI_OK;
}

ZQAPI_RESULT Bb2SdrRxChannel::SetDemodControl(const ZqDemodPars& pars)
{
    ZQ_SDR_EXCLUSIVE();
    if (m_state != 0) return ZQAPI_E_NOT_IDLE;
    // Capabilities, then validity: both are tested before anything changes, so refused parameters
    // leave the channel as it was.
    if (!IsModulationSupported(m_caps, pars)) return ZQAPI_E_NOT_SUPPORTED;
    ZQAPI_RESULT r = pars.CheckValidity();
    if (ZqFailed(r)) return r;
    // IQ types read the chain as it is; the standards are demodulated in software.
    if (m_source->IsIqSource() != pars.IsIq()) {
        std::unique_ptr<ISdrRx> other;
        if (pars.IsIq())
            other = std::make_unique<IqDirectRx>(*m_chain, m_rfFreq, m_bandwidth, m_sampleRate);
        else
            other = std::make_unique<SdrRx>(*m_chain, m_rfFreq, m_bandwidth, m_sampleRate);
        // The new source is complete before the old one goes, and both are built on the same
        // chain. It knows none of the channel's settings yet, hence the flag.
        m_source = std::move(other);
        m_sourceConfigured = false;
    }
    // Brings a fresh source up to date with what was set on the channel earlier. If a step fails
    // the flag stays false, and the next call goes through all of it again.
    if (!m_sourceConfigured) {
        r = m_source->SetTunerFrequency(m_tunerFreq);
        if (ZqSuccess(r)) r = m_source->SetRxMode(m_rxMode);
        if (ZqSuccess(r)) r = m_source->SetSpectralInversion(static_cast<std::uint8_t>(m_inversion));
        if (ZqFailed(r)) return r;
        // Parameters accepted by the previous source may not suit the new kind; that is reported
        // as ZQAPI_E_INVALID_PARS whatever the source's own code was.
        if (!m_settings.empty() && ZqFailed(m_source->SetPars(m_settings))) return ZQAPI_E_INVALID_PARS;
        m_sourceConfigured = true;
    }
    IqRates rates;
    TunerSettings tuner;
    r = m_source->ComputeIqRates(pars, rates, tuner);
    if (ZqFailed(r)) return r;
    // Stored before the tuner is tried, so that after a failure SetTunerFrequency can try these
    // parameters again at another frequency.
    m_pars = pars;
    r = Tuned(m_tunerFreq, rates, tuner);
    if (ZqSuccess(r)) r = m_source->SetDemodControl(pars, rates.sampleRate, m_feRate);
    if (ZqSuccess(r)) r = m_source->SetTunerFrequency(m_tunerFreq);
    // While idle the call answers ZQAPI_OK even if tuning failed, for example because the
    // frequency is still to be set. The error waits here, and a later successful tuning call
    // clears it.
    m_deferred = r;
    return m_state == 1 ? r : ZQAPI_OK;
}

// The second argument is ignored.
ZQAPI_RESULT Bb2SdrRxChannel::SetTunerFrequency(std::int64_t frequency, std::int32_t)
{
    ZQ_SDR_EXCLUSIVE();
    // Checked first, so a frequency outside the port's range changes nothing, not even m_deferred.
    if (!m_utils->IsFrequencySupported(frequency)) return ZQAPI_E_INVALID_FREQ;
    IqRates rates;
    TunerSettings tuner;
    ZQAPI_RESULT r = m_source->ComputeIqRates(m_pars, rates, tuner);
    if (ZqSuccess(r)) r = Tuned(frequency, rates, tuner);
    // The demodulator is set up again only if the last tuning failed; otherwise it already has
    // m_pars, and just the frequency moves.
    if (ZqSuccess(r) && ZqFailed(m_deferred)) r = m_source->SetDemodControl(m_pars, rates.sampleRate, m_feRate);
    if (ZqSuccess(r)) r = m_source->SetTunerFrequency(frequency);
    // When idle the wish is kept even if it failed, so the next SetDemodControl uses it. During
    // reception a failure keeps the last frequency that worked.
    if (ZqSuccess(r) || m_state == 0) m_tunerFreq = frequency;
    m_deferred = r;
    return m_state == 1 ? r : ZQAPI_OK;
}

ZQAPI_RESULT Bb2SdrRxChannel::Tune(std::int64_t frequency, const ZqDemodPars& pars)
{
    ZQ_SDR_EXCLUSIVE();
    const ZQAPI_RESULT r = SetDemodControl(pars);
    // The parameters are set first, at the frequency in force until now; an error kept back there
    // doesn't stop the new frequency from being tried. A frequency of 0 or less leaves the tuner
    // where it is. As SetDemodControl demands an idle channel, so does this call.
    if (ZqFailed(r) || frequency <= 0) return r;
    return SetTunerFrequency(frequency, -1);
}

// ---------------------------------------------------------------- statistics

ZQAPI_RESULT Bb2SdrRxChannel::GetStatistics(std::int32_t count, ZqStatistic* statistics)
{
    if (!m_svc) return ZQAPI_E_NOT_INITIALIZED;
    // Every source below sizes a list from the count.
    if (count < 0) return ZQAPI_E_INVALID_ARG;
    if (count > 0 && statistics == nullptr) return ZQAPI_E_INVALID_BUF;
    // Without exclusive access the service answers for the whole list.
    if (!m_exclusive || !m_source) return m_svc->GetStatistics(count, statistics);
    if (ZqFailed(m_deferred)) return m_deferred;
    ZQAPI_RESULT r = m_source->GetStatistics(count, statistics);
    if (ZqFailed(r)) return r;
    r = ZQAPI_OK;
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t id = statistics[i].m_StatId;
        // Statistics 5 and 7 are the service's, the same two that GetSupportedStatistics adds; for
        // all others the answer of the source stands.
        if (id != 5 && id != 7) continue;
        statistics[i].SetId(id);
        r = m_svc->GetStatistics(1, &statistics[i]);
    }
    return r;
}

ZQAPI_RESULT Bb2SdrRxChannel::GetSupportedStatistics(std::int32_t& count, ZqStatistic* statistics)
{
    std::vector<ZqStatistic> list;
    if (m_exclusive && m_source) {
        const ZQAPI_RESULT r = m_source->GetSupportedStatistics(list);
        if (ZqFailed(r)) return r;
    }
    // Without exclusive access the list holds just these two, so the smallest array that can
    // succeed has two entries.
    list.emplace_back(5);
    list.emplace_back(7);
    const auto n = static_cast<std::int32_t>(list.size());
    // Too little room changes nothing the caller gave: neither the count nor the array.
    if (count < n) return ZQAPI_E_BUF_TOO_SMALL;
    // Comes after the size check, so a null array with a count of 0 gives ZQAPI_E_BUF_TOO_SMALL
    // and not ZQAPI_E_INVALID_BUF.
    if (statistics == nullptr) return ZQAPI_E_INVALID_BUF;
    for (std::int32_t i = 0; i < n; ++i) statistics[i] = list[static_cast<std::size_t>(i)];
    count = n;
    return ZQAPI_OK;
}

}  // namespace Zqapi
