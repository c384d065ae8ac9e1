/*
 * Receives through a software demodulator, fed either by an attached device or by a read function
 * from the caller. Attaching creates the demodulator, and operations before that return
 * ZQAPI_E_NOT_ATTACHED. Tuning derives the sample rates, sets up the hardware path if there is one
 * and then starts the demodulator's configuration, remembering the parameters that OpenStream
 * later checks against the capabilities. Demodulated data comes back through static functions that
 * pass it to the user's callback under one lock. With hardware present, some operations go on to
 * the registers or the port after the software part has succeeded.
 */
#include "Zqapi/bb2/AdvDemod.h"

#include "Zqapi/values/ZqStatistic.h"

namespace Zqapi {

AdvDemod::AdvDemod(std::int32_t portIndex) : DemodInpChannel(portIndex) {}

// The flag set here keeps later calls away from the hardware: tuning skips the range check and the
// IQ path, and reset and statistics stay with the software demodulator.
AdvDemod::AdvDemod() : DemodInpChannel(0), m_noHardware(true) {}

AdvDemod::~AdvDemod()
{
    // The demodulator's threads end before anything they call back into goes.
    m_sd.reset();
}

// Converts a tick count to units of 1/54000000 second; a negative count or a rate that is not
// positive gives 0. Whole seconds and the remainder are converted separately to keep precision
// without a huge product. 150 ticks at 100 per second give 54000000 for the whole second plus
// 27000000 for the other 50 ticks, together 81000000.
std::int64_t AdvDemod::Time54(const SwDemodTimeStamp& stamp)
{
    if (stamp.m_Ticks < 0 || stamp.m_TicksPerSecond <= 0) return 0;
    const std::int64_t rate = stamp.m_TicksPerSecond;
    return stamp.m_Ticks / rate * 54000000 +
           static_cast<std::int64_t>(static_cast<__int128>(stamp.m_Ticks % rate) * 54000000 / rate);
}

// ---- Attach ---------------------------------------------------------------------------------------

ZQAPI_RESULT AdvDemod::AttachToDevice(Device* device, bool exclusive)
{
    if (device == nullptr) return ZQAPI_E_INVALID_ARG;
    m_noBasicSwDemod = true;
    // Created without a read function, since the samples come from the port, which is connected
    // below once the attach has succeeded.
    m_sd = std::make_unique<SoftDemodulation>(device->TypeNumber(), nullptr, nullptr, &AdvDemod::OnData, this,
                                              &AdvDemod::OnRate, this, &AdvDemod::OnKind, this);
    const ZQAPI_RESULT r = DemodInpChannel::Attach(device, exclusive);
    if (ZqFailed(r)) return r;
    m_sd->SetIqSource(m_portHal.get());
    return r;
}

ZQAPI_RESULT AdvDemod::AttachWithoutDevice(ReadFn read, const ZqCapSet& caps, void* context)
{
    // No device type applies here, so -1 is passed, and the samples come from the caller's read
    // function.
    m_sd = std::make_unique<SoftDemodulation>(-1, read, context, &AdvDemod::OnData, this, &AdvDemod::OnRate, this,
                                              &AdvDemod::OnKind, this);
    // OpenStream decides from these capabilities, as there is no device to take them from.
    m_caps = caps;
    return ZQAPI_OK;
}

// ---- Streams and call-backs --------------------------------------------------------------------------

ZQAPI_RESULT AdvDemod::OpenStream(const ZqStreamSelPars& selection)
{
    if (!m_sd) return ZQAPI_E_NOT_ATTACHED;
    switch (selection.m_StreamType) {
    case 3:
    case 20:
    case 22:
    case 24:
    case 26:
    case 27:
    case 28:
    case 29: {
        // Streams of these types need advanced reception of the current standard.
        const std::int32_t type = m_pars.GetModType();
        // Stays false for a modulation that none of the branches names. The branches differ in the
        // partial capabilities they accept: ZQCAP_RX_ADV_A3 alone is enough for DVB-T but not for
        // DVB-T2, while ZQCAP_RX_ADV is enough in all three.
        bool allowed = false;
        if (type == ZQ_MOD_ATSC || type == ZQ_MOD_DAB || type == ZQ_MOD_DVBC2 || type == ZQ_MOD_DVBT ||
            m_pars.IsQam() || type == ZQ_MOD_ISDBT)
            allowed = m_caps.Has(ZQCAP_RX_ADV) || m_caps.Has(ZQCAP_RX_ADV_A3) || m_caps.Has(ZQCAP_RX_ADV_BASIC) ||
                      m_caps.Has(ZQCAP_RX_ADV_T2);
        else if (type == ZQ_MOD_DVBT2 || type == ZQ_MOD_T2MI)
            allowed = m_caps.Has(ZQCAP_RX_ADV) || m_caps.Has(ZQCAP_RX_ADV_T2);
        else if (type == ZQ_MOD_ATSC3 || type == ZQ_MOD_ATSC3_STLTP)
            allowed = m_caps.Has(ZQCAP_RX_ADV) || m_caps.Has(ZQCAP_RX_ADV_A3);
        if (!allowed) return ZQAPI_E_NOT_SUPPORTED;
        break;
    }
    default: break;
    }
    return m_sd->OpenStream(selection);
}

ZQAPI_RESULT AdvDemod::CloseStream(std::int64_t streamId)
{
    if (!m_sd) return ZQAPI_E_NOT_ATTACHED;
    return m_sd->CloseStream(streamId);
}

// Only one of the three kinds of data callback can be registered at a time. To change the kind,
// the current one must first be cleared by registering null; replacing it with another of the same
// kind works directly.
ZQAPI_RESULT AdvDemod::RegisterCallback(DataFn function, void* context)
{
    // OnData holds this lock during the user's call, so a change from another thread waits until a
    // running callback has returned. The mutex is recursive, which lets a callback change the
    // registration from inside itself.
    std::lock_guard<std::recursive_mutex> lock(m_callbackLock);
    if (m_dataTime != nullptr || m_dataTimeContext != nullptr || m_dataPosition != nullptr) return ZQAPI_E_IN_USE;
    m_data = function;
    // A null function drops the context too, because a context left behind would make the other
    // kinds report ZQAPI_E_IN_USE.
    m_dataContext = function != nullptr ? context : nullptr;
    return ZQAPI_OK;
}

ZQAPI_RESULT AdvDemod::RegisterCallbackWithTime(DataTimeFn function, void* context)
{
    std::lock_guard<std::recursive_mutex> lock(m_callbackLock);
    if (m_data != nullptr || m_dataContext != nullptr || m_dataPosition != nullptr) return ZQAPI_E_IN_USE;
    m_dataTime = function;
    m_dataTimeContext = function != nullptr ? context : nullptr;
    return ZQAPI_OK;
}

ZQAPI_RESULT AdvDemod::RegisterCallbackWithPosition(DataPositionFn function, void* context)
{
    std::lock_guard<std::recursive_mutex> lock(m_callbackLock);
    if (m_data != nullptr || m_dataContext != nullptr || m_dataTime != nullptr || m_dataTimeContext != nullptr)
        return ZQAPI_E_IN_USE;
    m_dataPosition = function;
    m_dataPositionContext = function != nullptr ? context : nullptr;
    return ZQAPI_OK;
}

// The rate callback is independent of the data callbacks and can be registered beside any of them.
ZQAPI_RESULT AdvDemod::RegisterRateCallback(RateFn function, void* context)
{
    std::lock_guard<std::recursive_mutex> lock(m_callbackLock);
    m_rate = function;
    m_rateContext = context;
    return ZQAPI_OK;
}

// Called by the demodulator with this object as user pointer. The registered kind decides whether
// the stamp is passed on as input position, as converted time or not at all.
std::int32_t AdvDemod::OnData(void* user, const ZqStreamSelPars& stream, const std::uint8_t* data, std::int32_t length,
                              const SwDemodTimeStamp& stamp)
{
    auto* self = static_cast<AdvDemod*>(user);
    std::lock_guard<std::recursive_mutex> lock(self->m_callbackLock);
    if (self->m_dataPosition != nullptr)
        self->m_dataPosition(self->m_dataPositionContext, stream.m_Id, data, length, stamp.m_InputPosition);
    else if (self->m_dataTime != nullptr)
        self->m_dataTime(self->m_dataTimeContext, stream.m_Id, data, length, Time54(stamp));
    else if (self->m_data != nullptr)
        self->m_data(self->m_dataContext, stream.m_Id, data, length);
    // The full length is returned even when no callback is registered, so data nobody asked for is
    // dropped.
    return length;
}

void AdvDemod::OnRate(void* user, const ZqStreamSelPars& stream, std::uint32_t bitsPerSecond)
{
    auto* self = static_cast<AdvDemod*>(user);
    std::lock_guard<std::recursive_mutex> lock(self->m_callbackLock);
    if (self->m_rate != nullptr) self->m_rate(self->m_rateContext, stream.m_Id, static_cast<std::int32_t>(bitsPerSecond));
}

void AdvDemod::OnKind(void* user, const ZqStreamSelPars& stream, std::int32_t* kind)
{
    auto* self = static_cast<AdvDemod*>(user);
    std::lock_guard<std::recursive_mutex> lock(self->m_callbackLock);
    // The kind pointer is tested because its value is read for the call.
    if (self->m_kind != nullptr && kind != nullptr) self->m_kind(self->m_kindContext, stream.m_Id, *kind);
}

// ---- Operations of the software demodulator ---------------------------------------------------------

#define ZQ_ADV_SD(call)                               \
    do {                                              \
        if (!m_sd) return ZQAPI_E_NOT_ATTACHED;       \
        return m_sd->call;                            \
    } while (false)

// The macro in these forwarding methods contains the return statement itself, so code placed after
// it would not run.
ZQAPI_RESULT AdvDemod::ClearFlags(std::int32_t flags) { ZQ_ADV_SD(ClearFlags(flags)); }
ZQAPI_RESULT AdvDemod::GetFlags(std::int32_t& status, std::int32_t& latched) { ZQ_ADV_SD(GetFlags(status, latched)); }
ZQAPI_RESULT AdvDemod::GetRxControl(std::int32_t& value) { ZQ_ADV_SD(GetRxControl(value)); }
ZQAPI_RESULT AdvDemod::SetRxControl(std::int32_t value) { ZQ_ADV_SD(SetRxControl(value)); }
ZQAPI_RESULT AdvDemod::GetDemodControl(ZqDemodPars& pars) { ZQ_ADV_SD(GetDemodControl(&pars)); }
ZQAPI_RESULT AdvDemod::SetSpectralInversion(bool inverted) { ZQ_ADV_SD(SetSpectralInversion(inverted ? 1 : 0)); }
ZQAPI_RESULT AdvDemod::GetPars(std::int32_t count, ZqPar* pars) { ZQ_ADV_SD(GetPars(count, pars)); }
ZQAPI_RESULT AdvDemod::SetPars(std::int32_t count, const ZqPar* pars) { ZQ_ADV_SD(SetPars(count, pars)); }

#undef ZQ_ADV_SD

ZQAPI_RESULT AdvDemod::GetSupportedPars(std::int32_t& count, ZqPar* pars)
{
    if (!m_sd) return ZQAPI_E_NOT_ATTACHED;
    const ZQAPI_RESULT r = m_sd->GetSupportedPars(count, pars);
    // Folds every success code into ZQAPI_OK; failures pass through unchanged.
    return ZqSuccess(r) ? ZQAPI_OK : r;
}

// Mode 0 resets the software demodulator alone. Mode 1 also initializes the register blocks when
// there is hardware, but only after the software reset has succeeded.
ZQAPI_RESULT AdvDemod::Reset(std::int32_t mode)
{
    if (mode < 0 || mode > 1) return ZQAPI_E_INVALID_MODE;
    if (!m_sd) return ZQAPI_E_NOT_ATTACHED;
    const ZQAPI_RESULT r = m_sd->Reset(mode);
    if (ZqFailed(r) || mode != 1 || m_noHardware) return r;
    return InitRegisterBlocks(false);
}

// The software demodulator answers the whole array first; with hardware, the RF channel level
// entries are then overwritten with values from the device. A null array is accepted when count is
// 0.
ZQAPI_RESULT AdvDemod::GetStatistics(std::int32_t count, ZqStatistic* statistics)
{
    if (!m_sd) return ZQAPI_E_NOT_ATTACHED;
    if (count < 0 || (count > 0 && statistics == nullptr)) return ZQAPI_E_INVALID_ARG;
    ZQAPI_RESULT r = m_sd->GetStatistics(count, statistics);
    if (ZqFailed(r) || m_noHardware) return r;
    for (std::int32_t i = 0; i < count; ++i) {
        ZqStatistic& st = statistics[i];
        if (st.m_StatId != ZQSTAT_RFLVLCHAN) continue;
        if (m_hasRpm) {
            std::int32_t level = 0;
            const ZQAPI_RESULT lr = ComputeRfLevel(level);
            // A failed level calculation is recorded in this entry only, and the loop goes on. A
            // failure of the port in the other branch ends the whole call.
            st.m_Result = lr;
            if (ZqSuccess(lr)) st.SetValueInt(level);
        } else {
            r = m_portHal->DemodGetStatistics(1, &st);
            if (ZqFailed(r)) return r;
        }
    }
    return r;
}

// On entry count is the capacity of the array, on return the number of entries filled. With
// hardware one more entry is needed for the RF level: a capacity of 10 holds 9 software entries
// plus that one, while a capacity of 9 gives ZQAPI_E_BUF_TOO_SMALL.
ZQAPI_RESULT AdvDemod::GetSupportedStatistics(std::int32_t& count, ZqStatistic* statistics)
{
    if (!m_sd) return ZQAPI_E_NOT_ATTACHED;
    // Saved because the call below overwrites count.
    const std::int32_t capacity = count;
    const ZQAPI_RESULT r = m_sd->GetSupportedStatistics(count, statistics);
    if (ZqFailed(r) || m_noHardware) return r;
    if (count >= capacity) return ZQAPI_E_BUF_TOO_SMALL;
    statistics[count].SetId(ZQSTAT_RFLVLCHAN);
    ++count;
    return r;
}

// The range is checked before anything changes, so a refused frequency leaves both the demodulator
// and the tuner as they were. The demodulator is told first, and the tuner follows only if that
// succeeded.
ZQAPI_RESULT AdvDemod::SetTunerFrequency(std::int64_t frequency, std::int32_t tuner)
{
    if (!m_sd) return ZQAPI_E_NOT_ATTACHED;
    ZQAPI_RESULT r = ZQAPI_OK;
    if (!m_noHardware) {
        r = CheckFreqRange(frequency);
        if (ZqFailed(r)) return r;
    }
    r = m_sd->SetTunerFrequency(frequency);
    // Without a port there is no tuner to set, and the demodulator's result is the answer.
    if (ZqFailed(r) || !m_portHal) return r;
    return m_portHal->DemodSetTunerFrequency(frequency, tuner);
}

// Tells only the software demodulator the frequency, with no range check and no access to the
// tuner.
ZQAPI_RESULT AdvDemod::SwSetTunerFrequency(std::int64_t frequency)
{
    return m_sd ? m_sd->SetTunerFrequency(frequency) : ZQAPI_E_NOT_ATTACHED;
}

// ---- Tuning ---------------------------------------------------------------------------------------------

ZQAPI_RESULT AdvDemod::ApplyTuning(std::int64_t frequency, const ZqDemodPars& pars)
{
    if (!m_sd) return ZQAPI_E_NOT_ATTACHED;
    if (!m_sd->IsSupported(pars)) {
        // A demodulator still running on the previous tuning is reset before the new parameters
        // are refused, so it does not go on with settings the caller wanted to replace.
        if (m_sd->IsRunning()) {
            const ZQAPI_RESULT r = m_sd->Reset(1);
            if (ZqFailed(r)) return r;
        }
        return ZQAPI_E_NOT_SUPPORTED;
    }
    std::int32_t bandwidth = 0, filterClock = 0;
    double rate = 0.0;
    ZQAPI_RESULT r = DeriveIqRates(pars, true, bandwidth, filterClock, rate);
    if (ZqFailed(r)) return r;
    // These values remain false and 0 without hardware; otherwise ApplyIqPath fills them in for
    // SetDemodControl.
    bool ifSampling = false;
    std::int32_t ifFrequency = 0;
    if (!m_noHardware) {
        r = ApplyIqPath(frequency, bandwidth, filterClock, rate, ifSampling, ifFrequency);
        if (ZqFailed(r)) return r;
    }
    // Comes after the hardware path because it needs the IF settings determined there.
    r = m_sd->SetDemodControl(pars, ifSampling, ifFrequency, rate);
    if (ZqFailed(r)) return r;
    // Stored only when every step has succeeded, so OpenStream does not judge streams by
    // parameters that were refused.
    m_pars = pars;
    return r;
}

}  // namespace Zqapi
