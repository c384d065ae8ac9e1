/*
 * Runs a software demodulator on an SDR receive port and delivers its streams to registered
 * call-backs. Attach sets up the device handle, the service client, the tuning limits and the
 * events, and with exclusive access also the receive chain and the demodulator; most methods
 * refuse to work without those last two. Tuning goes through Tuned, which sets the service's tuner
 * first and the demodulator after it. The outcome is kept in m_tuneResult, so a tune that failed
 * while idle shows up when reception is started. Data, rate and kind call-backs share one lock
 * with their registration.
 */
#include "Zqapi/bb2/Bb2AdvSdrRx.h"

#include "Zqapi/device/ZqBb2Device.h"
#include "Zqapi/os/services/DemodSvcClient.h"
#include "Zqapi/public/device/ZqEventSubscriptions.h"
#include "Zqapi/swdemod/SoftDemodulation.h"

namespace Zqapi {

// Returns from the method that uses it. Once past it, m_demod can be used without a further test.
#define ZQ_ADV_EXCL()                                                  \
    do {                                                               \
        if (!HasExclusiveAccess() || !m_demod) return ZQAPI_E_EXCL_ACCESS_REQD; \
    } while (0)

// ---------------------------------------------------------------- life

Bb2AdvSdrRx::Bb2AdvSdrRx() = default;

// Drop leaves the receive limits alone, so they are released separately.
Bb2AdvSdrRx::~Bb2AdvSdrRx()
{
    Drop();
    m_rates.reset();
}

void Bb2AdvSdrRx::Drop()
{
    // No event reaches the object once its subscriptions are gone: a failed attach leaves none
    // behind, so that a later attach or the object's end does not meet a handle it lost.
    if (m_removalSub != nullptr) GetEventSubscriptions().Unsubscribe(m_removalSub);
    // Clearing the handle makes Drop repeatable: a failed Attach runs it, and the destructor runs
    // it again.
    m_removalSub = nullptr;
    if (m_powerSub != nullptr) GetEventSubscriptions().Unsubscribe(m_powerSub);
    m_powerSub = nullptr;
    // The demodulator reads from the chain and the chain was set up with the device, so each goes
    // before what it depends on.
    m_demod.reset();
    m_chain.reset();
    m_svc.reset();
    m_device.reset();
}

// Works in stages, and from the clone onward each failure goes through Drop, so the object can be
// attached again. Without exclusive access it stops after the events: port capabilities, I/O
// configuration reads, tuner frequency reads and antenna power then still work.
ZQAPI_RESULT Bb2AdvSdrRx::Attach(ZqBb2Device& device, std::int32_t port, bool exclusive, std::int32_t bufferSize)
{
    if (m_device || m_svc) return ZQAPI_E_INIT_ERROR;
    auto fail = [this](ZQAPI_RESULT r) {
        Drop();
        return r;
    };
    ZqBb2Device* own = nullptr;
    ZQAPI_RESULT r = device.Clone(own);
    // Nothing has been stored yet, so there is nothing to drop.
    if (ZqFailed(r)) return r;
    m_device.reset(own);
    m_port = port;
    m_serial = m_device->GetSerialNumber();
    m_svc = std::make_unique<DemodSvcClient>();
    r = m_svc->Open(m_serial, port - 1, m_device->GetTypeNumber());
    if (ZqFailed(r)) return fail(r);
    std::int32_t major = 0, minor = 0, third = 0, fourth = 0;
    r = m_svc->GetVersion(&major, &minor, &third, &fourth);
    if (ZqFailed(r)) return fail(r);
    // The lowest version accepted is 3.2: 3.1 is refused, 4.0 passes.
    if (major < 3 || (major == 3 && minor < 2)) return fail(ZQAPI_E_SERVICE_INCOMP);
    Bb2Trait rf, bw, sr;
    r = ReadSdrRxTraits(m_device->GetBb2Descriptor(), port, rf, bw, sr);
    if (ZqFailed(r)) return fail(r);
    m_rates = std::make_unique<Bb2SdrRxUtils>(rf, bw, sr);
    m_powerEvent = false;
    m_removalEvent = false;
    // Devices of category 3 get no subscriptions, so both event flags keep the false they were
    // just given.
    if (m_device->GetCategory() != 3) {
        r = GetEventSubscriptions().Subscribe(ZQAPI_EVENT_KIND_GLOBAL, nullptr, &Bb2AdvSdrRx::OnWatcherEvent,
                                              ZQAPI_EVENT_DEVICE_REMOVAL, this, &m_removalSub);
        if (ZqSuccess(r))
            r = GetEventSubscriptions().Subscribe(ZQAPI_EVENT_KIND_DEVICE, nullptr, m_device.get(),
                                                  &Bb2AdvSdrRx::OnWatcherEvent, 4, this, &m_powerSub);
        // If only the second subscription fails, Drop removes the first.
        if (ZqFailed(r)) return fail(r);
    }
    if (!exclusive) {
        m_exclusive = false;
        return ZQAPI_OK;
    }
    m_chain = std::make_unique<SdrRxFwItf>();
    r = m_chain->Init(m_device.get(), port, true, bufferSize);
    if (ZqFailed(r)) return fail(r);
    m_demod = std::make_unique<SoftDemodulation>(m_device->GetTypeNumber(), nullptr, nullptr, &Bb2AdvSdrRx::DispatchData,
                                                 this, &Bb2AdvSdrRx::DispatchRate, this, &Bb2AdvSdrRx::DispatchKind, this);
    // The demodulator gets its samples from here on through the chain's ISwDemodIqChain side. It
    // does not own the chain, hence the order in Drop.
    m_demod->SetIqSource(static_cast<ISwDemodIqChain*>(m_chain.get()));
    // SetDemodControl tunes to the stored frequency, so there has to be one before the first
    // SetTunerFrequency: 500 MHz.
    m_tunerFreq = 500000000;
    m_svc->SetTunerFrequency(m_tunerFreq, -1);
    m_demod->SetTunerFrequency(m_tunerFreq);
    m_demod->SetRxControl(0);
    m_demod->SetSpectralInversion(0);
    m_exclusive = true;
    return ZQAPI_OK;
}

// ---------------------------------------------------------------- events and call-backs

void Bb2AdvSdrRx::OnWatcherEvent(std::uint32_t eventId, const ZqEventArgs* args)
{
    if (args == nullptr) return;
    static_cast<Bb2AdvSdrRx*>(args->m_Context)
        ->OnDeviceEvent(static_cast<std::int32_t>(eventId), static_cast<std::int64_t>(args->m_Value2),
                        static_cast<std::int32_t>(args->m_Value3 & 0xFFFFFFFFu));
}

void Bb2AdvSdrRx::OnDeviceEvent(std::int32_t type, std::int64_t serial, std::int32_t value)
{
    // The removal subscription is not tied to one device, so the serial number decides whether the
    // event concerns this one.
    if (serial != m_serial) return;
    if (type == 2) m_removalEvent = true;
    // Value 2 raises the power flag and value 1 lowers it; other values leave it as it is. The
    // removal flag has no such way back.
    if (type == 4 && value == 2) m_powerEvent = true;
    if (type == 4 && value == 1) m_powerEvent = false;
}

// Removal takes precedence when both flags are set. Reading does not clear them, so the same
// answer is given until the state changes.
ZQAPI_RESULT Bb2AdvSdrRx::CheckDeviceEvents()
{
    if (m_removalEvent) return ZQAPI_E_EVENT_REMOVAL;
    if (m_powerEvent) return ZQAPI_E_EVENT_POWER;
    return ZQAPI_OK;
}

// Converts a tick count to units of 1/54,000,000 s, rounding down. Whole seconds and the remainder
// are scaled separately, because count * 54000000 would overflow 64 bits above about 1.7e11 ticks.
// With 150 ticks at 100 per second, 1 * 54,000,000 plus 50 * 54,000,000 / 100 gives 81,000,000. A
// negative count or a rate of zero or less gives 0.
std::int64_t Bb2AdvSdrRx::Time54(std::int64_t count, std::int64_t rate)
{
    if (count < 0 || rate <= 0) return 0;
    return count / rate * 54000000 + (count % rate) * 54000000 / rate;
}

// Runs with the lock held, so replacing a call-back from another thread waits until the current
// call has returned. The lock is recursive, which lets the call-back itself register another on
// its own thread. The register methods keep the timed and the plain function from being set
// together; with neither set, the data is dropped.
std::int32_t Bb2AdvSdrRx::DispatchData(void* self, const ZqStreamSelPars& stream, const std::uint8_t* data,
                                       std::int32_t length, const SwDemodTimeStamp& stamp)
{
    auto* me = static_cast<Bb2AdvSdrRx*>(self);
    std::lock_guard<std::recursive_mutex> lock(me->m_lock);
    if (me->m_timedFn != nullptr)
        me->m_timedFn(me->m_timedCtx, stream.m_Id, data, length, Time54(stamp.m_Ticks, stamp.m_TicksPerSecond));
    else if (me->m_dataFn != nullptr)
        me->m_dataFn(me->m_dataCtx, stream.m_Id, data, length);
    return 0;
}

void Bb2AdvSdrRx::DispatchRate(void* self, const ZqStreamSelPars& stream, std::uint32_t bitsPerSecond)
{
    auto* me = static_cast<Bb2AdvSdrRx*>(self);
    std::lock_guard<std::recursive_mutex> lock(me->m_lock);
    if (me->m_rateFn != nullptr) me->m_rateFn(me->m_rateCtx, stream.m_Id, static_cast<std::int32_t>(bitsPerSecond));
}

// The code is only read and passed on by value, so a call-back cannot change it. A null code means
// no call.
void Bb2AdvSdrRx::DispatchKind(void* self, const ZqStreamSelPars& stream, std::int32_t* code)
{
    auto* me = static_cast<Bb2AdvSdrRx*>(self);
    std::lock_guard<std::recursive_mutex> lock(me->m_lock);
    if (me->m_kindFn != nullptr && code != nullptr) me->m_kindFn(me->m_kindCtx, stream.m_Id, *code);
}

ZQAPI_RESULT Bb2AdvSdrRx::RegisterCallbackWithTime(AdvDemod2TimedDataFn fn, void* context)
{
    ZQ_ADV_EXCL();
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    // The context counts as well as the function. To change from plain to timed data, the plain
    // call-back must first be cleared with a null function and a null context; a context left
    // behind still gives ZQAPI_E_IN_USE. Registering the same sort again simply replaces it.
    if (m_dataFn != nullptr || m_dataCtx != nullptr) return ZQAPI_E_IN_USE;
    m_timedFn = fn;
    m_timedCtx = context;
    return ZQAPI_OK;
}

ZQAPI_RESULT Bb2AdvSdrRx::RegisterCallback(AdvDemod2DataFn fn, void* context)
{
    ZQ_ADV_EXCL();
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    if (m_timedFn != nullptr || m_timedCtx != nullptr) return ZQAPI_E_IN_USE;
    m_dataFn = fn;
    m_dataCtx = context;
    return ZQAPI_OK;
}

// Kind and rate call-backs exclude nothing and can be set beside either data call-back.
ZQAPI_RESULT Bb2AdvSdrRx::RegisterStreamKindCallback(AdvDemod2StreamKindFn fn, void* context)
{
    ZQ_ADV_EXCL();
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_kindFn = fn;
    m_kindCtx = context;
    return ZQAPI_OK;
}

ZQAPI_RESULT Bb2AdvSdrRx::RegisterRateCallback(AdvDemod2RateFn fn, void* context)
{
    ZQ_ADV_EXCL();
    std::lock_guard<std::recursive_mutex> lock(m_lock);
    m_rateFn = fn;
    m_rateCtx = context;
    return ZQAPI_OK;
}

// ---------------------------------------------------------------- forwarded operations

ZqCapSet& Bb2AdvSdrRx::GetPortCaps(ZqCapSet& out)
{
    // An object that is not attached gives an empty default set instead of an error. The device
    // counts ports from 0, this class from 1.
    out = m_device ? m_device->GetPortCaps(m_port - 1) : ZqCapSet{};
    return out;
}

ZQAPI_RESULT Bb2AdvSdrRx::ClearFlags(std::int32_t latched)
{
    ZQ_ADV_EXCL();
    return m_demod->ClearFlags(latched);
}

ZQAPI_RESULT Bb2AdvSdrRx::GetFlags(std::int32_t& status, std::int32_t& latched)
{
    ZQ_ADV_EXCL();
    return m_demod->GetFlags(status, latched);
}

ZQAPI_RESULT Bb2AdvSdrRx::GetIoConfig(std::vector<ZqIoConfigItem>& items)
{
    if (!m_device) return ZQAPI_E_NOT_INITIALIZED;
    for (auto& item : items) {
        const ZQAPI_RESULT r = m_device->GetIoConfig(item);
        if (ZqFailed(r)) return r;
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT Bb2AdvSdrRx::GetRxControl(std::int32_t& state)
{
    ZQ_ADV_EXCL();
    return m_demod->GetRxControl(state);
}

ZQAPI_RESULT Bb2AdvSdrRx::GetTsRateBps(std::int64_t stream, std::int32_t& rate)
{
    ZQ_ADV_EXCL();
    return m_demod->GetTsRateBps(stream, rate);
}

ZQAPI_RESULT Bb2AdvSdrRx::LedControl(std::int32_t state)
{
    ZQ_ADV_EXCL();
    return m_device->LedControl(state);
}

ZQAPI_RESULT Bb2AdvSdrRx::Reset(std::int32_t mode)
{
    ZQ_ADV_EXCL();
    // Reception is stopped before the reset. A stop is not held up by a failed tune, as
    // SetRxControl looks at that only for state 1.
    const ZQAPI_RESULT r = SetRxControl(0);
    if (ZqFailed(r)) return r;
    return m_demod->Reset(mode);
}

ZQAPI_RESULT Bb2AdvSdrRx::SetIoConfig(const std::vector<ZqIoConfigItem>& items)
{
    ZQ_ADV_EXCL();
    // Only input direction and the demodulator standard on this port are allowed. The whole list
    // is checked before anything is sent to the device.
    for (const auto& item : items) {
        if (item.m_Port != m_port) return ZQAPI_E_INVALID_PORT;
        const bool dir = item.m_Group == ZQIO_IODIR && item.m_Value == ZQIO_INPUT;
        const bool standard = item.m_Group == ZQIO_IOSTD && item.m_Value == ZQIO_DEMOD;
        if (!dir && !standard) return ZQAPI_E_NOT_SUPPORTED;
    }
    return m_device->SetIoConfig(items);
}

ZQAPI_RESULT Bb2AdvSdrRx::SetRxControl(std::int32_t state)
{
    ZQ_ADV_EXCL();
    // A tune that failed while idle was answered with ZQAPI_OK, and its stored result comes out
    // here. Any result other than ZQAPI_OK blocks the start, while other states go straight to the
    // demodulator.
    if (state == 1 && m_tuneResult != ZQAPI_OK) return m_tuneResult;
    return m_demod->SetRxControl(state);
}

ZQAPI_RESULT Bb2AdvSdrRx::GetDemodControl(ZqDemodPars& pars)
{
    ZQ_ADV_EXCL();
    return m_demod->GetDemodControl(&pars);
}

ZQAPI_RESULT Bb2AdvSdrRx::GetPars(std::vector<ZqPar>& pars)
{
    ZQ_ADV_EXCL();
    return m_demod->GetPars(pars);
}

ZQAPI_RESULT Bb2AdvSdrRx::GetSupportedPars(std::vector<ZqPar>& pars)
{
    ZQ_ADV_EXCL();
    return m_demod->GetSupportedPars(pars);
}

ZQAPI_RESULT Bb2AdvSdrRx::SetPars(const std::vector<ZqPar>& pars)
{
    ZQ_ADV_EXCL();
    return m_demod->SetPars(pars);
}

ZQAPI_RESULT Bb2AdvSdrRx::GetSupportedStatistics(std::vector<ZqStatistic>& stats)
{
    ZQ_ADV_EXCL();
    const ZQAPI_RESULT r = m_demod->GetSupportedStatistics(stats);
    if (ZqFailed(r)) return r;
    // Statistics 5 and 7 come from the service, not from the demodulator, so they are added to its
    // list here. GetStatistics has to treat the same two separately.
    stats.emplace_back(5);
    stats.emplace_back(7);
    return r;
}

ZQAPI_RESULT Bb2AdvSdrRx::GetStatistics(std::vector<ZqStatistic>& stats)
{
    ZQ_ADV_EXCL();
    ZQAPI_RESULT r = m_demod->GetStatistics(stats);
    if (ZqFailed(r)) return r;
    r = ZQAPI_OK;
    // The demodulator has been given the whole list by now; entries 5 and 7 are then fetched from
    // the service one at a time.
    for (auto& s : stats) {
        if (s.m_StatId != 5 && s.m_StatId != 7) continue;
        s.SetId(s.m_StatId);
        r = m_svc->GetStatistics(1, &s);
    }
    return r;
}

ZQAPI_RESULT Bb2AdvSdrRx::GetTunerFrequency(std::int64_t& hz, std::int32_t tuner)
{
    // Needs just the service client, so it also works without exclusive access.
    return m_svc ? m_svc->GetTunerFrequency(&hz, tuner) : ZQAPI_E_NOT_INITIALIZED;
}

ZQAPI_RESULT Bb2AdvSdrRx::SetAntPower(std::int32_t on)
{
    return m_svc ? m_svc->SetAntPower(on) : ZQAPI_E_NOT_INITIALIZED;
}

ZQAPI_RESULT Bb2AdvSdrRx::SetSpectralInversion(std::int32_t inverted)
{
    ZQ_ADV_EXCL();
    return m_demod->SetSpectralInversion(inverted);
}

ZQAPI_RESULT Bb2AdvSdrRx::CloseStream(std::int64_t stream)
{
    ZQ_ADV_EXCL();
    return m_demod->CloseStream(stream);
}

ZQAPI_RESULT Bb2AdvSdrRx::GetStreamSelections(std::vector<ZqStreamSelPars>& list)
{
    ZQ_ADV_EXCL();
    return m_demod->GetStreamSelections(list);
}

// ---------------------------------------------------------------- tuning

// Rates, the service's SDR tune at `hz` and, when asked or after a failed attempt, the
// demodulator's parameters; the result.
ZQAPI_RESULT Bb2AdvSdrRx::Tuned(std::int64_t hz, bool applyDemod)
{
    // Works from m_demodPars, which the caller must have stored before. Each step runs only if the
    // one before it succeeded, so the demodulator is not set up for a rate the tuner did not
    // accept.
    IqRates rates;
    TunerSettings tuner;
    ZQAPI_RESULT r = m_rates->ComputeIqRates(m_demodPars, rates, tuner);
    std::int32_t fe = 0;
    if (ZqSuccess(r))
        r = m_svc->SetTunerIq(hz, tuner.bandwidth, tuner.standard, rates.bandwidth, rates.sampleRate, &fe, false);
    if (ZqSuccess(r)) {
        m_feRate = fe;
        // m_tuneResult still holds the outcome of the previous attempt, as the callers assign it
        // after this returns. After a success, a mere change of frequency skips the parameters;
        // after a failure they are sent again, since they may never have reached the demodulator.
        if (applyDemod || m_tuneResult != ZQAPI_OK)
            r = m_demod->SetDemodControl(m_demodPars, false, 0.0, static_cast<double>(rates.sampleRate), m_feRate);
    }
    if (ZqSuccess(r) && m_demodFollowsTuner) r = m_demod->SetTunerFrequency(hz);
    return r;
}

ZQAPI_RESULT Bb2AdvSdrRx::SetDemodControl(const ZqDemodPars& pars)
{
    ZQ_ADV_EXCL();
    std::int32_t state = 0;
    ZQAPI_RESULT r = m_demod->GetRxControl(state);
    if (ZqFailed(r)) return r;
    // Parameters can be changed only while reception is stopped. This and the two checks after it
    // come before anything is stored, so a refused call leaves the previous settings in force.
    if (state != 0) return ZQAPI_E_NOT_IDLE;
    r = pars.CheckValidity();
    if (ZqFailed(r)) return r;
    ZqCapSet caps;
    if (!IsModulationSupported(GetPortCaps(caps), pars)) return ZQAPI_E_NOT_SUPPORTED;
    m_demodPars = pars;
    // The outcome is stored rather than returned: ZQAPI_OK here means that the parameters were
    // accepted, not that the tuner is set. This lets a caller set parameters first and a suitable
    // frequency afterwards.
    m_tuneResult = Tuned(m_tunerFreq, true);
    return ZQAPI_OK;
}

ZQAPI_RESULT Bb2AdvSdrRx::SetTunerFrequency(std::int64_t hz, std::int32_t)
{
    // The software demodulator exists only with exclusive access.
    if (!m_demod || !m_rates) return ZQAPI_E_NOT_SUPPORTED;
    // A frequency outside the limits is refused at once, whether idle or receiving, and changes
    // neither the stored frequency nor m_tuneResult.
    if (!m_rates->IsFrequencySupported(hz)) return ZQAPI_E_INVALID_FREQ;
    std::int32_t state = 0;
    ZQAPI_RESULT r = m_demod->GetRxControl(state);
    if (ZqFailed(r)) return r;
    r = Tuned(hz, false);
    // While idle the new frequency is kept even if tuning failed, so the next SetDemodControl
    // tries it again. While receiving, a failure keeps the old one and is returned to the caller
    // at once.
    if (ZqSuccess(r) || state == 0) m_tunerFreq = hz;
    m_tuneResult = r;
    return state != 0 ? r : ZQAPI_OK;
}

// Tunes twice when a frequency is given: first with the new parameters at the stored frequency,
// then at hz. A failure of the first is only stored, and the second replaces it. With hz of 0 or
// less the stored frequency stays in use.
ZQAPI_RESULT Bb2AdvSdrRx::Tune(std::int64_t hz, const ZqDemodPars& pars)
{
    ZQ_ADV_EXCL();
    const ZQAPI_RESULT r = SetDemodControl(pars);
    if (ZqFailed(r)) return r;
    return hz > 0 ? SetTunerFrequency(hz, -1) : r;
}

ZQAPI_RESULT Bb2AdvSdrRx::OpenStream(const ZqStreamSelPars& selection)
{
    ZQ_ADV_EXCL();
    const std::int32_t kind = selection.m_StreamType;
    // Only these stream types are checked against the port's capabilities; others go directly to
    // the demodulator.
    const bool advanced = kind == 3 || kind == 20 || kind == 22 || kind == 24 || (kind >= 26 && kind <= 29);
    if (advanced) {
        ZqDemodPars pars;
        const ZQAPI_RESULT r = m_demod->GetDemodControl(&pars);
        // Results from 4096 up are treated as errors and end the call; smaller ones other than
        // ZQAPI_OK go on to OpenStream.
        if (r >= 4096) return r;
        if (r == ZQAPI_OK) {  // a warning skips the test
            ZqCapSet caps;
            GetPortCaps(caps);
            const std::int32_t t = pars.GetModType();
            // A modulation type not named below stays refused. A port with only capability 38, for
            // example, passes for ATSC 3.0 and DVB-T but not for DVB-T2, which needs 37 or 40.
            bool ok = false;
            if (t == ZQ_MOD_DVBT2) ok = caps.Has(37) || caps.Has(40);
            else if (t == ZQ_MOD_ATSC3) ok = caps.Has(37) || caps.Has(38);
            else if (t == ZQ_MOD_ATSC || t == ZQ_MOD_DAB || t == ZQ_MOD_DVBC2 || t == ZQ_MOD_DVBS || t == ZQ_MOD_DVBT ||
                     t == ZQ_MOD_ISDBT || pars.IsQam() || pars.IsS2())
                ok = caps.Has(37) || caps.Has(38) || caps.Has(39) || caps.Has(40);
            if (!ok) return ZQAPI_E_NOT_SUPPORTED;
        }
    }
    return m_demod->OpenStream(selection);
}

}  // namespace Zqapi
