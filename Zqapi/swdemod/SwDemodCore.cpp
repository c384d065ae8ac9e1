// SoftDemodulation: construction, control, the IQ pump, the demodulation loop and the
// measurement history.

#include "Zqapi/hal/ZqHal.h"
#include "Zqapi/inpchannel/IqDemodRxChannel.h"
#include "Zqapi/os/Xp.h"
#include "Zqapi/swdemod/DabFicCollector.h"
#include "Zqapi/swdemod/DemodAtsc3TxIdScanner.h"
#include "Zqapi/swdemod/DemodDecoders.h"
#include "Zqapi/swdemod/RdsState.h"
#include "Zqapi/swdemod/SoftDemodulation.h"
#include "Zqapi/swdemod/StltpReceiver.h"
#include "Zqapi/swdemod/SwDemodInternal.h"
#include "platform/modkit/KitDemod.h"

#include <chrono>
#include <cmath>
#include <cstring>
#include <pthread.h>

namespace Zqapi {

namespace {

void SleepMs(int ms)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// The types that share the kit's DVB-S2 demodulator, the LDPC and BCH error ratios and a
// measurement history with the single key 0.
bool IsS2Family(std::int32_t t)
{
    return (t >= 32 && t <= 35) || t == 37 || (t >= 60 && t <= 67);
}

// Types 3 to 8 and 54. The annex is a separate question put to the parameters, because it chooses
// between two different kit demodulators.
bool IsQamType(std::int32_t t)
{
    return (t >= 3 && t <= 8) || t == 54;
}

}  // namespace

// ---------------------------------------------------------------- life

SoftDemodulation::SoftDemodulation(std::int32_t deviceType, SwDemodIqReadFn iqRead, void* iqUser, SwDemodDataFn data,
                                   void* dataUser, SwDemodBitrateFn bitrate, void* bitrateUser, SwDemodEventFn event,
                                   void* eventUser)
    : m_TxIdScanner(std::make_unique<DemodAtsc3TxIdScanner>()), m_Fic(std::make_unique<DabFicCollector>()),
      m_Rds(std::make_unique<RdsState>()), m_DeviceType(deviceType), m_IqRead(iqRead), m_IqUser(iqUser),
      m_Bitrate(bitrate), m_BitrateUser(bitrateUser), m_Event(event), m_EventUser(eventUser), m_Data(data),
      m_DataUser(dataUser)
{
    m_Pars.SetModType(ZQ_MOD_NONE);
    // No thread ever touches a ring that could not be had: the pump and the loop check it.
    m_Ring.reset(new (std::nothrow) std::uint8_t[kIqRingSize]);
}

SoftDemodulation::~SoftDemodulation()
{
    // The threads end before the source is switched off: a running pump may switch it on again, as
    // its overflow handling does.
    Stop();
    StopIqSource();
}

bool SoftDemodulation::HasKitDemodulator() const
{
    std::lock_guard<XpCritSecLock> lock(m_Lock);
    return m_Kit != nullptr;
}

// The current word is cleared by the pump on a turn without an overflow, so a flag may be gone
// from it soon after. The latched word keeps a flag until ClearFlags, the start of a new pump
// thread or a requested restart of the SDR chain.
ZQAPI_RESULT SoftDemodulation::GetFlags(std::int32_t& current, std::int32_t& latched)
{
    current = m_CurrentFlags.load();
    latched = m_LatchedFlags.load();
    return ZQAPI_OK;
}

ZQAPI_RESULT SoftDemodulation::ClearFlags(std::int32_t mask)
{
    // The mask concerns the latched word; the current word is cleared whole. With 0x402 latched, a
    // mask of 0x2 leaves 0x400 latched and the current word at 0.
    m_LatchedFlags.fetch_and(~mask);
    m_CurrentFlags.store(0);
    return ZQAPI_OK;
}

ZQAPI_RESULT SoftDemodulation::GetRxControl(std::int32_t& state) const
{
    state = m_RxControl.load();
    return ZQAPI_OK;
}

// ---------------------------------------------------------------- control

bool SoftDemodulation::IsSupported(const ZqDemodPars& pars) const
{
    const std::int32_t t = pars.GetModType();
    // What these two types receive comes through the read call-back, so they are refused when none
    // was given.
    if (t == ZQ_MOD_T2MI || t == ZQ_MOD_ATSC3_STLTP)
        return m_IqRead != nullptr;
    return t == ZQ_MOD_ATSC || t == ZQ_MOD_ATSC3 || t == ZQ_MOD_DAB || t == ZQ_MOD_DVBS || IsS2Family(t) ||
           IsQamType(t) || t == ZQ_MOD_DVBC2 || t == ZQ_MOD_DVBT || t == ZQ_MOD_DVBT2 || t == ZQ_MOD_ISDBT;
}

bool SoftDemodulation::IsActive() const
{
    return IsSupported(m_Pars);
}

ZQAPI_RESULT SoftDemodulation::SetDemodControl(const ZqDemodPars& pars, bool ifSampling, double ifFrequency,
                                               double sampleRate)
{
    // Without an input rate of its own the call takes the sample rate with its fraction cut off:
    // 9142857.14 gives 9142857.
    return SetDemodControl(pars, ifSampling, ifFrequency, sampleRate, static_cast<std::int32_t>(sampleRate));
}

ZQAPI_RESULT SoftDemodulation::SetDemodControl(const ZqDemodPars& pars, bool ifSampling, double ifFrequency,
                                               double sampleRate, std::int32_t inputRate)
{
    // Both refusals come before Stop, so a call made during reception or with an unsupported type
    // leaves a running demodulator as it was.
    if (m_RxControl.load() != kIdle)
        return ZQAPI_E_NOT_IDLE;
    if (!IsSupported(pars))
        return ZQAPI_E_INVALID_MODTYPE;
    Stop();
    // The source is the first one set of HAL, IQ channel and SDR chain; the read call-back serves
    // when none of them is. IqPumpLoop and StopIqSource go by the same order and have to keep to
    // it, or one source would be stopped and another pumped.
    if (m_Hal) {
        const ZQAPI_RESULT r = m_Hal->SetRxControl(0);
        if (ZqFailed(r))
            return r;
    } else if (m_IqDemodRx) {
        ZQAPI_RESULT r = m_IqDemodRx->SetRxControl(0);
        if (ZqSuccess(r))
            r = m_IqDemodRx->SetSampleRate(static_cast<std::int32_t>(sampleRate));
        if (ZqSuccess(r))
            r = m_IqDemodRx->SetInputRate(inputRate);
        if (ZqFailed(r))
            return r;
    } else if (m_SdrRx) {
        // The chain takes the rates here, stopped, so that a rate it refuses is this call's
        // result; the pump sets the same ones again when it starts the chain.
        ZQAPI_RESULT r = m_SdrRx->SetStreaming(0);
        if (ZqSuccess(r))
            r = ProgramChainRates(sampleRate, inputRate);
        if (ZqFailed(r))
            return r;
    }
    // Stored after the source has accepted its settings: a refusal above leaves the earlier
    // parameters in place, although the threads are stopped by then.
    m_Pars = pars;
    m_IfFrequency = ifFrequency;
    m_SampleRate = sampleRate;
    m_IfSampling = ifSampling;
    m_InputRate = inputRate;
    m_IqSampleCount.store(0);
    // Start builds the demodulator and both threads at once, while the reception state is still
    // idle. SetRxControl afterwards changes that state and needs the kit made here.
    const ZQAPI_RESULT r = Start();
    if (ZqFailed(r)) {
        Stop();
        const ZQAPI_RESULT stopped = StopIqSource();
        // An SDR chain that cannot be stopped again is the worse news.
        if (m_SdrRx && !m_Hal && !m_IqDemodRx && ZqFailed(stopped))
            return stopped;
        return r;
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT SoftDemodulation::SetRxControl(std::int32_t state)
{
    // The kit is the sign that a configuration succeeded. Going idle empties the FIC collector but
    // ends no thread; PumpTunnel looks at the state on its turns and stops asking for datagrams.
    if (state == kReceive && !HasKitDemodulator())
        return ZQAPI_E_INVALID_MODPARS;
    if (state == kIdle)
        m_Fic->Reset();
    m_RxControl.store(state);
    return ZQAPI_OK;
}

ZQAPI_RESULT SoftDemodulation::StopIqSource()
{
    if (m_Hal)
        return m_Hal->SetRxControl(0);
    if (m_IqDemodRx) {
        m_IqDemodRx->SetRxControl(0);
        return ZQAPI_OK;
    }
    if (m_SdrRx)
        return m_SdrRx->SetStreaming(0);
    // A read call-back has nothing to switch off; it is no longer called once the pump has ended.
    return ZQAPI_OK;
}

ZQAPI_RESULT SoftDemodulation::Release()
{
    // Release is the full reset with a condition: Reset itself does not ask whether the reception
    // is idle but makes it so.
    if (m_RxControl.load() != kIdle)
        return ZQAPI_E_NOT_IDLE;
    return Reset(1);
}

ZQAPI_RESULT SoftDemodulation::Reset(std::int32_t mode)
{
    m_RxControl.store(kIdle);
    // Any mode other than 1 ends here, with threads, kit and parameters untouched. Mode 1 goes on
    // to take the demodulator down.
    if (mode != 1)
        return ZQAPI_OK;
    Stop();
    if (m_Hal) {
        // The channel's full reset: the hardware takes over the port again.
        const ZQAPI_RESULT r = m_Hal->Reset(1);
        if (ZqFailed(r))
            return r;
    } else if (m_IqDemodRx) {
        m_IqDemodRx->SetRxControl(0);
    } else if (m_SdrRx) {
        const ZQAPI_RESULT r = m_SdrRx->SetStreaming(0);
        if (ZqFailed(r))
            return r;
    }
    // Reached when the source did not report a failure. After a failed stop the modulation type is
    // still there, and the call can be repeated.
    m_Pars.SetModType(ZQ_MOD_NONE);
    return ZQAPI_OK;
}

ZQAPI_RESULT SoftDemodulation::Restart()
{
    // Builds kit and threads anew from the stored parameters. Stop tears down the kit and with it
    // the list of open streams, so a caller that wants them back must save the list first, as
    // SetTunerFrequency does.
    Stop();
    ZQAPI_RESULT r = StopIqSource();
    if (ZqFailed(r))
        return r;
    r = Start();
    if (ZqFailed(r)) {
        Stop();
        StopIqSource();
    }
    return r;
}

ZQAPI_RESULT SoftDemodulation::SetTunerFrequency(std::int64_t frequency)
{
    // DVB-C2 stands apart because its demodulator is given the tuner frequency when it is created,
    // so a new frequency needs a new kit. This test comes before the comparison below, so during
    // C2 reception even the unchanged frequency is refused.
    if (m_Pars.IsC2() && m_RxControl.load() != kIdle)
        return ZQAPI_E_NOT_IDLE;
    if (frequency == m_TunerFrequency)
        return ZQAPI_OK;
    m_TunerFrequency = frequency;
    if (m_SdrRx)
        RequestChainRestart();
    if (m_Pars.IsC2() && HasKitDemodulator()) {
        // Taken before Restart, whose tear-down empties the stream list. If one of the streams
        // cannot be opened again, the loop ends with that error and the streams opened before it
        // stay open.
        std::vector<ZqStreamSelPars> open;
        GetStreamSelList(open);
        ZQAPI_RESULT r = Restart();
        if (ZqFailed(r))
            return r;
        for (const ZqStreamSelPars& sel : open) {
            r = OpenStream(sel);
            if (ZqFailed(r))
                return r;
        }
    }
    return ZQAPI_OK;
}

void SoftDemodulation::RequestChainRestart()
{
    // The pump restarts the chain (its FIFO goes with it) at its next turn and drops a block it is
    // reading meanwhile; what the ring holds goes now, so that nothing received before this call
    // reaches the demodulator after it.
    m_RestartRequest.exchange(1);
    std::lock_guard<XpCritSecLock> lock(m_Lock);
    ResetRing();
}

ZQAPI_RESULT SoftDemodulation::SetSpectralInversion(std::int32_t inverted)
{
    const std::uint8_t value = inverted ? 1 : 0;
    // The inversion is made in one place, the source or the pump, since two would cancel each
    // other. When the source accepts the setting, the pump's own flag is therefore set to 0, even
    // when the inversion is switched on.
    if (m_SdrRx) {
        const ZQAPI_RESULT r = m_SdrRx->SetSpectralInversion(value);
        if (ZqSuccess(r)) {
            m_SourceInversion.store(value);
            m_SpectralInversion.store(0);
        } else if (r == ZQAPI_E_NOT_SUPPORTED) {
            // A chain without an inverter: the pump inverts what it reads.
            m_SourceInversion.store(0);
            m_SpectralInversion.store(value);
        } else {
            return r;
        }
        // Samples already received were taken with the earlier setting; the restart drops them, so
        // that the demodulator does not get both kinds mixed.
        RequestChainRestart();
        return ZQAPI_OK;
    }
    if (m_IqDemodRx && m_IqDemodRx->HasSpectralInverter()) {
        m_IqDemodRx->SetSpectralInversion(value != 0);
        m_SpectralInversion.store(0);
        return ZQAPI_OK;
    }
    // The call-back pump with the kit input stage carries that stage's output, not samples.
    if (!m_Hal && m_IqRead && (m_HasInputStage || m_TunnelInput) && value)
        return ZQAPI_E_NOT_SUPPORTED;
    // Reached by the HAL, by an IQ channel without an inverter and by the read call-back: the pump
    // negates the samples itself from its next block on.
    m_SpectralInversion.store(value);
    return ZQAPI_OK;
}

std::int32_t SoftDemodulation::GetLdpcMaxIterations() const
{
    // A negative value means that no limit was set; zero counts as set and is passed on.
    if (m_LdpcMax >= 0)
        return m_LdpcMax;
    const std::int32_t t = m_Pars.GetModType();
    return (t == ZQ_MOD_ATSC3 || t == ZQ_MOD_ATSC3_STLTP) ? 20 : 50;
}

// ---------------------------------------------------------------- start and stop

ZQAPI_RESULT SoftDemodulation::Start()
{
    if (IsRunning())
        return ZQAPI_OK;
    // Clears what an earlier run may have left, such as streams that belong to the old kit.
    TearDownKit();
    // The kit comes before the threads. Both loops read m_HasInputStage, and the pump
    // m_TunnelInput, without the lock, so these must have their final values before a thread
    // exists.
    const ZQAPI_RESULT r = CreateKitDemodulator();
    if (ZqFailed(r))
        return r;
    if (!m_Ring) {
        TearDownKit();
        return ZQAPI_E_OUT_OF_MEM;
    }
    ResetRing();
    // Set back to OK for the new run, because PumpChain records a refusal only while this still
    // holds OK. An old refusal would otherwise hide the new one.
    m_SourceResult.store(ZQAPI_OK);
    // Both stop bytes may still be set from the last Stop; a thread started before they are
    // cleared would end at once.
    m_StopDemod.store(0);
    m_StopPump.store(0);
    try {
        m_DemodThread = std::thread(&SoftDemodulation::DemodThreadEntry, this);
        m_PumpThread = std::thread(&SoftDemodulation::IqPumpThreadEntry, this);
    } catch (...) {
        // When the second thread cannot be created, the first is already running. It must be told
        // to end and be joined before the kit it uses is destroyed.
        m_StopDemod.store(1);
        m_StopPump.store(1);
        if (m_DemodThread.joinable())
            m_DemodThread.join();
        if (m_PumpThread.joinable())
            m_PumpThread.join();
        TearDownKit();
        return ZQAPI_E_DEV_DRIVER;
    }
    return ZQAPI_OK;
}

void SoftDemodulation::Stop()
{
    m_StopDemod.store(1);
    m_StopPump.store(1);
    // A call-back that stops the demodulator runs on one of its own threads, which cannot wait for
    // itself: the stop bytes end both loops and the owner's next Stop (or the destructor) joins.
    const auto self = std::this_thread::get_id();
    if ((m_DemodThread.joinable() && m_DemodThread.get_id() == self) ||
        (m_PumpThread.joinable() && m_PumpThread.get_id() == self))
        return;
    if (m_DemodThread.joinable())
        m_DemodThread.join();
    if (m_PumpThread.joinable())
        m_PumpThread.join();
    // At this point both threads have ended, so no Process call is using the kit. In a stop from a
    // call-back the return above leaves the kit alone, because its Process is still on the stack.
    TearDownKit();
}

void SoftDemodulation::RequestTxIdScan(void* kit, float threshold, std::int32_t first, std::int32_t last,
                                       std::int32_t count, void* scanner,
                                       void (*callback)(void*, const std::uint16_t*, const float*, std::int32_t))
{
    // A plain function with an untyped pointer, handed to the scanner when the kit is installed.
    // The pointer must be the KitDemodulator pointer given there; one to another base of the
    // object would be cast wrongly.
    static_cast<Modkit::KitDemodulator*>(kit)->RequestTxIdScan(threshold, first, last, count, scanner, callback);
}

bool SoftDemodulation::KitLocked(void* kit)
{
    Modkit::KitStatus status;
    static_cast<Modkit::KitDemodulator*>(kit)->ReadStatus(status);
    return status.locked != 0;
}

void SoftDemodulation::TearDownKit()
{
    std::lock_guard<XpCritSecLock> lock(m_Lock);
    m_Retired.clear();
    // The scanner was given the raw pointer of the kit, so it is cancelled before the kit is
    // destroyed.
    m_TxIdScanner->Cancel();
    m_Kit.reset();
    m_InputStage.reset();
    m_Streams.clear();
    m_FibOutput = false;
    m_IdOverride = false;
}

ZQAPI_RESULT SoftDemodulation::CreateKitDemodulator()
{
    using namespace Modkit;
    // Both flags steer the pump and are cleared first, because the paths below can return early
    // and the tunnel path sets just its own.
    m_HasInputStage = false;
    m_TunnelInput = false;
    const std::int32_t t = m_Pars.GetModType();
    // Asked for: the kit's ATSC 3.0 demodulator behind its input stage A. The stand-in kit
    // demodulates no ATSC 3.0 signal; what type 72 receives are the tunnel's datagrams, which the
    // tunnel's own receiver turns into the streams the kit would deliver.
    if (t == ZQ_MOD_ATSC3_STLTP)
        return CreateStltpReceiver();
    KitStandard standard;
    bool stage = false;
    // The type, and for QAM the annex, choose the kit's standard. A QAM type whose parameters name
    // neither annex A or C nor annex B ends at the invalid mode answer.
    if (t == ZQ_MOD_ATSC)
        standard = kKitAtsc;
    else if (t == ZQ_MOD_ATSC3)
        standard = kKitAtsc3;
    else if (t == ZQ_MOD_ATSC3_STLTP)
        standard = kKitAtsc3, stage = true;
    else if (t == ZQ_MOD_DAB)
        standard = kKitDab;
    else if (m_Pars.IsQam() && m_Pars.IsQamAnnexAOrC())
        standard = kKitQamAC;
    else if (m_Pars.IsQam() && m_Pars.IsQamAnnexB())
        standard = kKitQamB;
    else if (t == ZQ_MOD_DVBC2)
        standard = kKitDvbC2;
    else if (t == ZQ_MOD_DVBT2)
        standard = kKitDvbT2;
    else if (t == ZQ_MOD_T2MI)
        standard = kKitDvbT2, stage = true;
    else if (t == ZQ_MOD_DVBS)
        standard = kKitDvbS;
    else if (IsS2Family(t))
        standard = kKitDvbS2;
    else if (t == ZQ_MOD_DVBT)
        standard = kKitDvbT;
    else if (t == ZQ_MOD_ISDBT)
        standard = kKitIsdbt;
    else
        return ZQAPI_E_INVALID_MODE;

    KitStageConfig stageConfig;
    if (stage) {
        // The stage hands its output back through OnKitSamples, which puts it into the same ring
        // that the other sources write. The demodulation loop so needs no path of its own for it.
        KitInitStageConfig(t == ZQ_MOD_T2MI ? kKitStageT2mi : kKitStageStltp, stageConfig);
        stageConfig.first = 1;
        stageConfig.second = 9590.0f;
        stageConfig.flag = 0;
        stageConfig.output = &SoftDemodulation::OnKitSamples;
        stageConfig.context = this;
        stageConfig.rate1 = stageConfig.rate2 = static_cast<std::int32_t>(m_SampleRate);
    }
    // The configuration is kept while the standard stays the same. Another standard starts from a
    // fresh object, so that nothing set for the old one, such as the FIB call-back of DAB, can
    // remain.
    if (!m_KitConfig || m_KitKind != standard)
        m_KitConfig = std::make_unique<KitConfig>();
    m_KitKind = standard;
    KitConfig& c = *m_KitConfig;
    // The defaults must be in place before the first Add. Each Add fills the next place, so the
    // order of the calls below decides what a value means, and c.values[c.valueCount] reads the
    // default of the place about to be filled.
    KitFillDefaults(standard, c);
    c.threads = m_DemodThreads;
    c.sampleRate = static_cast<float>(m_SampleRate);
    c.inputMode = m_IfSampling ? 10 : 1;
    c.ifFrequency = m_IfSampling ? static_cast<float>(m_IfFrequency) : 0.0f;
    c.merMeasurement = m_EnaMer ? 1 : 0;
    const std::int32_t ldpcMax = GetLdpcMaxIterations();
    const std::int32_t ldpcAvg = m_LdpcAvg >= 0 ? m_LdpcAvg : 20;
    switch (standard) {
    case kKitAtsc:
        c.Add(0), c.Add(m_NumFfeTaps), c.Add(m_NumDfeTaps), c.Add(m_ClockSyncDelay);
        break;
    case kKitAtsc3: {
        const ZqDemodParsAtsc3* a = t == ZQ_MOD_ATSC3 ? m_Pars.GetAtsc3Pars() : m_Pars.GetModType72Pars();
        const std::int32_t bw = a ? a->m_Bandwidth : 0;
        c.Add(bw), c.Add(ldpcMax), c.Add(ldpcMax), c.Add(a && a->m_Ainca ? 1 : 0);
        if (stage) {
            stageConfig.mode = 7;
            stageConfig.values[0] = bw;
        }
        break;
    }
    case kKitDab:
        // Replaces the configured thread count: for DAB the kit is given one thread whatever
        // m_DemodThreads says.
        c.threads = 1;
        c.callbacks.fib = &SoftDemodulation::OnKitFib;
        break;
    case kKitQamAC: {
        const ZqDemodParsQam* q = m_Pars.GetQamPars();
        // The kit has to be given a symbol rate, so parameters that leave it at -1 are refused
        // here.
        if (!q || q->m_SymRate == -1)
            return ZQAPI_E_INVALID_SYMRATE;
        c.Add(q->m_SymRate);
        c.Add(q->m_Annex == 1 ? 0.13 : 0.15);
        // Types 3 and 54 name no constellation: the kit's default stays in its place.
        c.Add(t >= 4 && t <= 8 ? t - 4 : c.values[c.valueCount]);
        c.Add(m_EnaQamSpecInv ? 1 : 0);
        break;
    }
    case kKitQamB: {
        const ZqDemodParsQam* q = m_Pars.GetQamPars();
        if (!q || q->m_SymRate == -1)
            return ZQAPI_E_INVALID_SYMRATE;
        // Places and senses differ from the annex A and C case: the constellation comes before the
        // symbol rate, and an enabled inversion is written as 0 where the other case writes 1.
        c.Add(t == ZQ_MOD_QAM64 ? 0 : 1), c.Add(q->m_SymRate), c.Add(m_EnaQamSpecInv ? 0 : 1), c.Add(0);
        break;
    }
    case kKitDvbC2: {
        const ZqDemodParsDvbC2* p = m_Pars.GetC2Pars();
        // The frequency is fixed in the kit from here on, which is why a re-tune restarts this
        // type.
        c.Add(p ? p->m_Bandwidth : 0), c.Add(static_cast<double>(m_TunerFrequency)), c.Add(1), c.Add(ldpcMax),
            c.Add(ldpcAvg);
        for (int i = 0; i < 4; ++i)
            c.Add(0);
        break;
    }
    case kKitDvbT2: {
        if (t == ZQ_MOD_T2MI) {
            const ZqDemodParsType51* p = m_Pars.GetModType51Pars();
            c.Add(p ? p->m_Bandwidth : 0), c.Add(0);
            // The stand-in's demodulator reads the T2-MI PIDs that the stage is given.
            c.t2miPid = p ? p->m_Pid : -1;
            c.t2miPid2 = p && p->m_UsePid2 ? p->m_Pid2 : -1;
            stageConfig.mode = 8;
            stageConfig.values[0] = stageConfig.values[1] = p ? p->m_Bandwidth : 0;
            stageConfig.values[2] = 1;
            stageConfig.values[3] = p ? p->m_Pid : -1;
            // The stage learns of a second PID by a flag and a value, the kit by the value alone.
            // An unused one is therefore flag 0 with value 0 here, but -1 for the kit.
            stageConfig.extraFlag = p && p->m_UsePid2 ? 1 : 0;
            stageConfig.extraValue = p && p->m_UsePid2 ? p->m_Pid2 : 0;
        } else {
            const ZqDemodParsDvbT2* p = m_Pars.GetT2Pars();
            c.Add(p ? p->m_Bandwidth : 0), c.Add(p ? p->m_T2Profile : 0);
        }
        // Both branches above fill exactly two places, so the values from here on land in the same
        // places for DVB-T2 and T2-MI.
        c.Add(1), c.Add(ldpcMax), c.Add(ldpcAvg), c.Add(4), c.Add(1);
        for (int i = 0; i < 8; ++i)
            c.Add(0);
        c.Add(1), c.Add(0), c.Add(0);
        break;
    }
    case kKitDvbS: {
        const ZqDemodParsDvbS* p = m_Pars.GetDvbSPars();
        // Index of each code rate in the kit, with -1 where it has none: code 4 becomes 3 and code
        // 6 becomes 4, while 3 and 5 are refused.
        static constexpr int kRateIndex[7] = {0, 1, 2, -1, 3, -1, 4};
        const int cr = p ? p->m_CodeRate : -1;
        // The range is tested before the table is read. Absent parameters give -1 and are refused
        // here as well, so p can be used without a test below.
        if (cr < 0 || cr > 6 || kRateIndex[cr] < 0)
            return ZQAPI_E_INVALID_RATE;  // no kit index for this code rate
        c.Add(p->m_SpecInv == 16 ? 1 : 0), c.Add(p->m_SymRate), c.Add(kRateIndex[cr]), c.Add(32), c.Add(5.0e-6);
        break;
    }
    case kKitDvbS2: {
        const ZqDemodParsDvbS2* p = m_Pars.GetS2Pars();
        c.Add(p && p->m_SpecInv == 16 ? 1 : 0), c.Add(p ? p->m_SymRate : 0), c.Add(0), c.Add(32), c.Add(1), c.Add(10),
            c.Add(m_S2OutputMode);
        break;
    }
    case kKitDvbT: {
        const ZqDemodParsDvbT* p = m_Pars.GetDvbTPars();
        const int bw = p ? p->m_Bandwidth : 0;
        // Codes 1, 2 and 3 stand for 5, 6 and 7 MHz; any other code, and absent parameters, give
        // 8.
        c.Add(bw == 1 ? 5 : bw == 2 ? 6 : bw == 3 ? 7 : 8), c.Add(0);
        break;
    }
    case kKitIsdbt: {
        const ZqDemodParsIsdbt* p = m_Pars.GetIsdbtPars();
        const int bw = p ? p->m_Bandwidth : 0;
        // Code 32 becomes 6 MHz, for example. An unknown code becomes 0, which the next line takes
        // as the sign to keep the default.
        const int mhz = bw == 16 ? 5 : bw == 32 ? 6 : bw == 48 ? 7 : bw == 64 ? 8 : 0;
        c.Add(mhz != 0 ? mhz : c.values[c.valueCount]);  // another code keeps the kit's default
        c.Add(p ? p->m_NumSegments : 0), c.Add(p ? p->m_SubChannel : 0), c.Add(1);
        break;
    }
    default:
        break;
    }
    // The call-backs get this object as their context, so the kit must not outlive it; the
    // destructor's Stop sees to that.
    c.callbacks.context = this;
    c.callbacks.data = &SoftDemodulation::OnKitData;
    c.callbacks.bitrate = &SoftDemodulation::OnKitBitrate;
    c.callbacks.event = &SoftDemodulation::OnKitEvent;

    // Kit and stage stay in local pointers until both exist. If the stage cannot be made, the new
    // kit is destroyed on return and m_Kit has not been touched.
    std::unique_ptr<KitDemodulator> kit;
    const KitResult kr = KitCreateDemodulator(c, kit);
    if (kr == KitResult::NotSupported)
        return ZQAPI_E_NOT_SUPPORTED;  // the stand-in kit has no demodulator for this standard
    if (kr != KitResult::Ok || !kit)
        return ZQAPI_E_INTERNAL;
    if (standard == kKitDab)
        kit->DabSetting(1, -20.0f, 50);
    std::unique_ptr<KitInputStage> stageObject;
    if (stage && KitCreateInputStage(stageConfig, stageObject) != KitResult::Ok)
        return ZQAPI_E_INTERNAL;
    std::lock_guard<XpCritSecLock> lock(m_Lock);
    m_Kit = std::move(kit);
    // The new kit counts its input from 0.
    m_KitTaken = 0;
    // With no block noted, InputPositionOf answers -1 until the new kit is fed, instead of using
    // positions of the old one.
    m_KitBlockCount = 0;
    // The sweep starts again on the new demodulator: levels forgotten, the first window asked.
    if (standard == kKitAtsc3)
        m_TxIdScanner->Restart(m_Kit.get(), &SoftDemodulation::RequestTxIdScan, &SoftDemodulation::KitLocked);
    m_InputStage = std::move(stageObject);
    m_HasInputStage = stage;
    return ZQAPI_OK;
}

ZQAPI_RESULT SoftDemodulation::CreateStltpReceiver()
{
    // A local configuration is enough here. It carries the context and the data call-back, which
    // the receiver needs to deliver packets; sample rate and iteration limits are not set, because
    // no signal is demodulated.
    Modkit::KitConfig c;
    Modkit::KitFillDefaults(Modkit::kKitAtsc3, c);
    c.callbacks.context = this;
    c.callbacks.data = &SoftDemodulation::OnKitData;
    ZQAPI_RESULT r = ZQAPI_OK;
    auto receiver = std::make_unique<StltpReceiver>(c, m_Pars, r);
    // The constructor reports through r. A receiver that refused its parameters is destroyed here
    // and does not reach m_Kit.
    if (ZqFailed(r))
        return r;
    std::lock_guard<XpCritSecLock> lock(m_Lock);
    m_Kit = std::move(receiver);
    // Sends the pump to PumpTunnel, which feeds the receiver directly and leaves the ring unused.
    m_TunnelInput = true;
    return ZQAPI_OK;
}

// ---------------------------------------------------------------- IQ ring

void SoftDemodulation::ResetRing()
{
    // While the threads run, callers hold m_Lock. The raised generation tells a reader or writer
    // in the middle of a block that its position no longer counts. The running totals are not set
    // back: with 5 MiB written and 3 MiB consumed, the 2 MiB between them are dropped and consumed
    // becomes 5 MiB.
    m_RingGeneration.fetch_add(1);
    m_RingRead.store(0);
    m_RingWrite.store(0);
    m_RingConsumed = m_RingWritten.load();
}

std::int32_t SoftDemodulation::RingFilled() const noexcept
{
    const std::int32_t r = m_RingRead.load(std::memory_order_acquire);
    const std::int32_t w = m_RingWrite.load(std::memory_order_acquire);
    // Equal positions mean an empty ring. In a ring of 100 bytes, a read position of 90 and a
    // write position of 10 give 100 + 10 - 90 = 20 bytes.
    return w >= r ? w - r : kIqRingSize + w - r;
}

std::int32_t SoftDemodulation::RingUsableRoom() const noexcept
{
    const std::int32_t r = m_RingRead.load(std::memory_order_acquire);
    const std::int32_t w = m_RingWrite.load(std::memory_order_acquire);
    const std::int32_t filled = w >= r ? w - r : kIqRingSize + w - r;
    const std::int32_t contiguous = (w >= r ? kIqRingSize : r) - w;
    // The bytes that can be written in one piece. Four bytes stay free, since a completely full
    // ring would have equal positions and look empty. In a ring of 100 bytes, read 30 and write 80
    // leave 20 up to the end; read 30 and write 10 leave a gap of 20, less the four, so 16.
    return std::min(contiguous, kIqRingSize - filled - 4);
}

void SoftDemodulation::RingWrite(const std::uint8_t* src, std::int32_t n) noexcept
{
    std::int32_t w = m_RingWrite.load(std::memory_order_relaxed);
    // Copies in at most two pieces and relies on the caller having waited for the room. In a ring
    // of 100 bytes, 20 bytes at position 90 go 10 to the end and 10 to the start, and the position
    // becomes 10.
    const std::int32_t first = std::min(n, kIqRingSize - w);
    std::memcpy(m_Ring.get() + w, src, static_cast<std::size_t>(first));
    if (n > first)
        std::memcpy(m_Ring.get(), src + first, static_cast<std::size_t>(n - first));
    w += n;
    if (w >= kIqRingSize)
        w -= kIqRingSize;
    m_RingWritten.fetch_add(n, std::memory_order_relaxed);
    // Published last and with release order, so a reader that loads the new position with acquire
    // order also sees the bytes before it.
    m_RingWrite.store(w, std::memory_order_release);
}

// ---------------------------------------------------------------- IQ pump

void SoftDemodulation::IqPumpThreadEntry(SoftDemodulation* self)
{
    pthread_t thread = pthread_self();
    XpSetThreadPriority(&thread, kWorkerPriority);
    self->IqPumpLoop();
}

void SoftDemodulation::IqPumpLoop()
{
    // HAL and IQ channel are made ready here, once per run. The SDR chain is missing because
    // PumpChain programs its rates and starts it itself.
    if (m_Hal) {
        m_Hal->Reset(0);
        m_Hal->SetRxControl(1);
        m_Hal->ClearFlags(-1);
    } else if (m_IqDemodRx) {
        m_IqDemodRx->SetRxControl(0);
        m_IqDemodRx->ClearFlags(2);
        m_IqDemodRx->SetRxControl(1);
    }
    m_CurrentFlags.store(0);
    m_LatchedFlags.store(0);
    while (!StopRequested(m_StopPump)) {
        // The pumps of the three sources loop until the stop byte is set. PumpIqCallback makes one
        // attempt and returns, so for it this loop does the repeating.
        if (m_Hal)
            PumpHal();
        else if (m_IqDemodRx)
            PumpIqDemodRxChannel();
        else if (m_SdrRx)
            PumpChain();
        else if (m_IqRead)
            PumpIqCallback();
        else
            SleepMs(10);
    }
}

namespace {

// Negates the first component of every 16-bit IQ sample of a block.
void InvertFirstComponents(std::uint8_t* block, std::int32_t bytes) noexcept
{
    // A sample is four bytes, two 16-bit components, and negating one of them mirrors the
    // spectrum. The components are copied out and back because a byte block promises no alignment.
    // Up to three bytes of an incomplete last sample stay as they are, and so does -32768, which
    // has no positive counterpart in 16 bits.
    for (std::int32_t i = 0; i + 4 <= bytes; i += 4) {
        std::int16_t v;
        std::memcpy(&v, block + i, 2);
        v = static_cast<std::int16_t>(-v);
        std::memcpy(block + i, &v, 2);
    }
}

}  // namespace

// The writer's side of the IQ ring: `n` bytes written at the write position are handed to the
// demodulation loop.
void SoftDemodulation::CommitRingBytes(std::int32_t n)
{
    // The bytes already lie in the ring in one piece, so only the position moves. A block that
    // ends exactly at the ring's end brings it to 0.
    std::int32_t w = m_RingWrite.load(std::memory_order_relaxed) + n;
    if (w >= kIqRingSize)
        w -= kIqRingSize;
    m_RingWritten.fetch_add(n, std::memory_order_relaxed);
    m_RingWrite.store(w, std::memory_order_release);
}

void SoftDemodulation::PumpHal()
{
    while (!StopRequested(m_StopPump)) {
        std::int32_t load = 0;
        const bool loadOk = ZqSuccess(m_Hal->GetFifoLoad(load));
        std::int32_t cur = 0;
        std::int32_t lat = 0;
        const bool flagsOk = ZqSuccess(m_Hal->GetFlags(cur, lat));
        // Flags that cannot be read are handled like an overflow. For device type 4806 a FIFO load
        // above 0x3F00000 bytes (63 MiB) counts as one too, without waiting for the flag.
        if (!flagsOk || (cur & 0x2) || (m_DeviceType == 4806 && load > 0x3F00000)) {
            m_Hal->Reset(0);
            m_Hal->SetRxControl(1);
            m_Hal->ClearFlags(lat);
            MarkOverflowAndEmptyRing();
            continue;
        }
        m_CurrentFlags.store(0);
        // Both tests ask for at least 1 MiB. The room is contiguous room, so the read can go
        // straight into the ring and needs no second piece.
        if (loadOk && RingUsableRoom() > 0xFFFFF && load > 0xFFFFF) {
            // The reader cannot see these bytes until CommitRingBytes moves the position. After a
            // failed read nothing has to be undone: the next one writes over the same place.
            std::uint8_t* dst = m_Ring.get() + m_RingWrite.load(std::memory_order_relaxed);
            std::int32_t got = 0;
            const ZQAPI_RESULT r = m_Hal->Read(dst, kBlockSize, got);
            // A failed or short read never reaches the demodulator as samples.
            if (ZqFailed(r) || got != kBlockSize) {
                SleepMs(10);
                continue;
            }
            if (m_SpectralInversion.load())
                InvertFirstComponents(dst, kBlockSize);
            CommitRingBytes(kBlockSize);
            continue;
        }
        SleepMs(10);
    }
}

void SoftDemodulation::MarkOverflowAndEmptyRing()
{
    std::lock_guard<XpCritSecLock> lock(m_Lock);
    // Measured before the ring is emptied, as there would be room afterwards in any case. Too
    // little room for one block adds 0x400 to the 0x2 that is set in every case.
    if (RingUsableRoom() < kBlockSize) {
        m_CurrentFlags.fetch_or(0x400);
        m_LatchedFlags.fetch_or(0x400);
    }
    ResetRing();
    m_CurrentFlags.fetch_or(0x2);
    m_LatchedFlags.fetch_or(0x2);
}

void SoftDemodulation::PumpIqDemodRxChannel()
{
    // The same turn as in PumpHal, but a restart means switching the channel off, clearing the
    // overflow flag and switching it on, in that order. Read gives no length here, so its result
    // alone decides whether the block counts.
    while (!StopRequested(m_StopPump)) {
        std::int32_t load = 0;
        const bool loadOk = ZqSuccess(m_IqDemodRx->GetFifoLoad(load));
        std::int32_t cur = 0;
        std::int32_t lat = 0;
        const bool flagsOk = ZqSuccess(m_IqDemodRx->GetFlags(cur, lat));
        if (!flagsOk || (cur & 0x2)) {
            m_IqDemodRx->SetRxControl(0);
            m_IqDemodRx->ClearFlags(2);
            m_IqDemodRx->SetRxControl(1);
            MarkOverflowAndEmptyRing();
            continue;
        }
        m_CurrentFlags.store(0);
        if (loadOk && RingUsableRoom() > 0xFFFFF && load > 0xFFFFF) {
            std::uint8_t* dst = m_Ring.get() + m_RingWrite.load(std::memory_order_relaxed);
            // A failed read never reaches the demodulator as samples.
            if (ZqSuccess(m_IqDemodRx->Read(dst, kBlockSize))) {
                if (m_SpectralInversion.load())
                    InvertFirstComponents(dst, kBlockSize);
                CommitRingBytes(kBlockSize);
                continue;
            }
        }
        // A failed read also comes here, so it is repeated after a pause and not at once.
        SleepMs(10);
    }
}

ZQAPI_RESULT SoftDemodulation::ProgramChainRates(double sampleRate, std::int32_t inputRate)
{
    // Rounded to the nearest whole rate: 5999999.6 gives 6000000. An input rate of zero or less
    // lets the front end run at the IQ rate.
    const auto rate = static_cast<std::int32_t>(std::llround(sampleRate));
    const ZQAPI_RESULT r = m_SdrRx->SetIqSampleRate(rate);
    return ZqFailed(r) ? r : m_SdrRx->SetFrontEndRate(inputRate > 0 ? inputRate : rate);
}

// The chain runs at the applied rates: set while it is stopped, then started. A restart (an
// overflow, a flags read that failed, or a request after a re-tune or a change of inversion)
// stops and starts it again and empties the ring; a requested one clears the flag words, an
// overflow records 0x2 with 0x400 when the chain's FIFO was at least half full, else 0x100. A
// chain that refuses to start is not asked again: the refusal is kept (GetIqSourceResult) and
// the pump idles until it is stopped.
void SoftDemodulation::PumpChain()
{
    m_SdrRx->SetStreaming(0);
    ZQAPI_RESULT r = ProgramChainRates(m_SampleRate, m_InputRate);
    if (ZqSuccess(r))
        r = m_SdrRx->ClearFlags(2);
    if (ZqSuccess(r))
        r = m_SdrRx->SetStreaming(1);
    if (ZqFailed(r)) {
        ZQAPI_RESULT none = ZQAPI_OK;
        // Exchanged only while the stored result is OK, so the first refusal of a run is the one
        // that is kept.
        m_SourceResult.compare_exchange_strong(none, r);
        m_SdrRx->SetStreaming(0);
        // Waits here because a return would bring IqPumpLoop straight back into this function, and
        // the chain would be asked again.
        while (!StopRequested(m_StopPump))
            SleepMs(10);
        return;
    }
    while (!StopRequested(m_StopPump)) {
        std::int32_t load = 0;
        const bool loadOk = ZqSuccess(m_SdrRx->GetLoad(load));
        std::int32_t cur = 0;
        std::int32_t lat = 0;
        const bool flagsOk = ZqSuccess(m_SdrRx->GetFlags(cur, lat));
        std::int32_t one = 1;
        // Takes the request and clears it in one step. One that arrives during the restart below
        // sets the value again and is served on the next turn.
        const bool requested = m_RestartRequest.compare_exchange_strong(one, 0);
        if (!requested && flagsOk && !(cur & 0x2)) {
            m_CurrentFlags.store(0);
            if (loadOk && RingUsableRoom() > 0xFFFFF && load > 0xFFFFF) {
                // The read below runs without the lock, so the ring may be reset meanwhile. Its
                // write position is then 0, while the block lies at the old place, and a commit
                // would hand on bytes that are not this block.
                const std::uint32_t generation = m_RingGeneration.load();
                std::uint8_t* dst = m_Ring.get() + m_RingWrite.load(std::memory_order_relaxed);
                // A failed read never reaches the demodulator as samples.
                if (ZqSuccess(m_SdrRx->Read(dst, kBlockSize))) {
                    if (m_SpectralInversion.load())
                        InvertFirstComponents(dst, kBlockSize);
                    std::lock_guard<XpCritSecLock> lock(m_Lock);
                    // A restart asked for or a ring emptied during the read: the block is of the
                    // old tuning.
                    if (m_RestartRequest.load() == 0 && m_RingGeneration.load() == generation)
                        CommitRingBytes(kBlockSize);
                    continue;
                }
            }
            SleepMs(10);
            continue;
        }
        // A chain whose flags cannot be read is restarted too, but after a pause, so that a
        // lasting failure does not spin the thread.
        if (!flagsOk)
            SleepMs(10);
        m_SdrRx->SetStreaming(0);
        m_SdrRx->ClearFlags(2);
        m_SdrRx->SetStreaming(1);
        std::int32_t fifoSize = 0;
        // The load is the one read before the restart. With a FIFO of 8 MiB, a load of 4 MiB or
        // more records 0x402 and a smaller one 0x102; an unknown load or size also gives 0x102.
        // The doubling is done in 64 bits because a load of 1 GiB would overflow 32.
        const bool halfFull = !requested && loadOk && ZqSuccess(m_SdrRx->GetFifoSize(fifoSize)) && fifoSize > 0 &&
                              std::int64_t{load} * 2 >= fifoSize;
        std::lock_guard<XpCritSecLock> lock(m_Lock);
        ResetRing();
        if (requested) {
            m_CurrentFlags.store(0);
            m_LatchedFlags.store(0);
        } else {
            const std::int32_t flags = 0x2 | (halfFull ? 0x400 : 0x100);
            m_CurrentFlags.fetch_or(flags);
            m_LatchedFlags.fetch_or(flags);
        }
    }
    m_SdrRx->SetStreaming(0);
}

void SoftDemodulation::PumpIqCallback()
{
    // Three ways lead on from here: datagrams go straight to the receiver, blocks for an input
    // stage go through a staging buffer, and plain samples are read directly into the ring.
    if (m_TunnelInput) {
        PumpTunnel();
        return;
    }
    if (m_HasInputStage) {
        if (m_Staging.size() != 66560)
            m_Staging.assign(66560, 0);
        std::int32_t delivered = 0;
        m_IqRead(m_IqUser, m_Staging.data(), 66560, &delivered);
        if (delivered <= 0) {
            SleepMs(10);
            return;
        }
        // The count comes from the call-back and is cut to the buffer's size, so that the stage
        // does not read past its end.
        delivered = std::min(delivered, 66560);
        m_InputTotal += delivered;
        // Set before Feed, because OnKitSamples uses it to relate the stage's output to the bytes
        // of this read.
        m_FeedEnd = m_InputTotal;
        if (m_InputStage)
            m_InputStage->Feed(m_Staging.data(), delivered);
        return;
    }
    // What is free beyond one block and the four reserved bytes. Negative means that there is no
    // room for a block, and the turn ends with a pause.
    const std::int64_t spare = std::int64_t{kIqRingSize} - RingFilled() - 4 - kBlockSize;
    if (spare >= 0 && spare < 0x7FF00000) {
        // A call-back may deliver any amount, so the write position can lie close to the end of
        // the ring. The read is then cut to what fits there, and the next one starts at 0.
        const std::int32_t room = std::min(RingUsableRoom(), kBlockSize);
        std::int32_t delivered = 0;
        std::uint8_t* dst = m_Ring.get() + m_RingWrite.load(std::memory_order_relaxed);
        m_IqRead(m_IqUser, dst, room, &delivered);
        if (delivered > 0) {
            delivered = std::min(delivered, room);
            // An inversion asked for is applied to call-back samples too: otherwise the request
            // would be answered with success and have no effect.
            if (m_SpectralInversion.load())
                InvertFirstComponents(dst, delivered);
            CommitRingBytes(delivered);
            return;
        }
    }
    SleepMs(10);
}

// One tunnel datagram per request, processed as it comes: its bounds are the tunnel's packet
// bounds, which a ring of bytes would lose. Nothing is asked of the source while the reception is
// stopped.
void SoftDemodulation::PumpTunnel()
{
    if (m_RxControl.load() == kIdle) {
        SleepMs(10);
        return;
    }
    if (m_Staging.size() != kTunnelReadSize)
        m_Staging.assign(kTunnelReadSize, 0);
    std::int32_t delivered = 0;
    m_IqRead(m_IqUser, m_Staging.data(), static_cast<std::int32_t>(kTunnelReadSize), &delivered);
    if (delivered <= 0) {
        SleepMs(10);
        return;
    }
    // Held for the whole datagram: Process walks the outputs and runs call-backs, and other
    // threads that take the lock wait until it is done.
    std::lock_guard<XpCritSecLock> lock(m_Lock);
    if (!m_Kit)
        return;
    // Tells code reached from a call-back that Process is still on the stack.
    m_InBlock = true;
    m_Kit->Process(m_Staging.data(), std::min(static_cast<std::size_t>(delivered), kTunnelReadSize));
    m_InBlock = false;
    // What was retired during the datagram is destroyed here, after Process has returned and can
    // no longer be using it.
    m_Retired.clear();
}

void SoftDemodulation::OnKitSamples(void* ctx, const std::uint8_t* samples, std::int32_t byteCount)
{
    auto* self = static_cast<SoftDemodulation*>(ctx);
    // A piece larger than the ring can hold would wait for room below until the pump is stopped,
    // so it is dropped at once.
    if (byteCount <= 0 || byteCount > kIqRingSize - 4)
        return;
    // Waits for the demodulation loop to take a block. PumpIqCallback feeds the stage without
    // holding m_Lock; with the lock held the loop could not free any room.
    while (kIqRingSize - self->RingFilled() - 4 < byteCount && !self->StopRequested(self->m_StopPump))
        SleepMs(10);
    if (self->StopRequested(self->m_StopPump))
        return;
    // The output's last byte stands for the last byte of the read being fed: a stage that hands
    // its bytes on unchanged keeps one distance between the two counts, and a new one starts a run.
    const std::int64_t ringStart = self->m_RingWritten.load(std::memory_order_relaxed);
    // Distance from ring count to input count. A first read of 66560 bytes that gives 66000 ends
    // at 66000 in the ring, so the offset is 560. If the next read of 66560 gives 66560, the
    // counts are 133120 and 132560: again 560, and no new run is needed.
    const std::int64_t offset = self->m_FeedEnd - (ringStart + byteCount);
    const std::uint32_t runs = self->m_InputRunCount.load(std::memory_order_relaxed);
    if (runs == 0 || self->m_InputRuns[(runs - 1) % kInputRuns].m_Offset.load(std::memory_order_relaxed) != offset) {
        InputRun& run = self->m_InputRuns[runs % kInputRuns];
        run.m_RingStart.store(ringStart, std::memory_order_relaxed);
        run.m_Offset.store(offset, std::memory_order_relaxed);
        // Raised after the run's fields are stored and with release order, so InputPositionOf
        // finds complete runs up to the count it loads. When the table is full, a new run takes
        // the place of the oldest.
        self->m_InputRunCount.store(runs + 1, std::memory_order_release);
    }
    self->RingWrite(samples, byteCount);
}

std::int64_t SoftDemodulation::InputPositionOf(std::int64_t kitPosition) const noexcept
{
    // Goes from the kit's count to the ring's count and on to the input's. With a block at kit
    // position 2097152 and ring position 3145728, kit position 2097252 is ring position 3145828,
    // and an offset of 560 makes it 3146388. The answer is -1 when the block or the run is no
    // longer in its table.
    if (kitPosition <= 0)
        return -1;
    // The block whose bytes made the position: it ended within it (at its last byte included).
    std::int64_t ring = -1;
    const std::uint32_t blocks = std::min(m_KitBlockCount, kKitBlocks);
    for (std::uint32_t k = 1; k <= blocks; ++k) {
        const KitBlock& b = m_KitBlocks[(m_KitBlockCount - k) % kKitBlocks];
        // The start is excluded: a position equal to it was made by the last byte of the block
        // before.
        if (kitPosition > b.m_KitStart && kitPosition <= b.m_KitStart + kBlockSize) {
            // Blocks of zeros are noted with a ring start of -1; they came from no input, so they
            // have no position.
            ring = b.m_RingStart < 0 ? -1 : b.m_RingStart + (kitPosition - b.m_KitStart);
            break;
        }
    }
    if (ring < 0)
        return -1;
    // The run that wrote the last ring byte before the position.
    const std::uint32_t runs = m_InputRunCount.load(std::memory_order_acquire);
    for (std::uint32_t k = 1; k <= std::min(runs, kInputRuns); ++k) {
        const InputRun& run = m_InputRuns[(runs - k) % kInputRuns];
        if (run.m_RingStart.load(std::memory_order_relaxed) < ring)
            return ring + run.m_Offset.load(std::memory_order_relaxed);
    }
    return -1;
}

void SoftDemodulation::NoteKitBlock(std::int64_t ringStart) noexcept
{
    // Called right before Process, so that call-backs of the block can already look up its
    // positions. The table is circular, and the oldest block is forgotten when it is full.
    // m_KitTaken also counts blocks of zeros, because the kit has taken them too.
    KitBlock& b = m_KitBlocks[m_KitBlockCount % kKitBlocks];
    b.m_KitStart = m_KitTaken;
    b.m_RingStart = ringStart;
    ++m_KitBlockCount;
    m_KitTaken += kBlockSize;
}

// ---------------------------------------------------------------- demodulation loop

void SoftDemodulation::DemodThreadEntry(SoftDemodulation* self)
{
    pthread_t thread = pthread_self();
    XpSetThreadPriority(&thread, kWorkerPriority);
    self->DemodLoop();
}

void SoftDemodulation::DemodLoop()
{
    using Clock = std::chrono::steady_clock;
    auto lastBlock = Clock::now();
    // Counts down from 10 to 0, so at most 11 blocks are fed in a row. The turn after that feeds
    // nothing and sleeps without the lock, which gives waiting threads a chance at it.
    int budget = 10;
    double signalTime = 0.0;
    std::vector<std::uint8_t> zeros;
    while (!StopRequested(m_StopDemod)) {
        bool fed = false;
        if (budget >= 0) {
            // The positions are read under the lock the pump resets the ring under: a block of a
            // ring that was just emptied is never fed.
            std::lock_guard<XpCritSecLock> lock(m_Lock);
            const std::int32_t r = m_RingRead.load(std::memory_order_acquire);
            const std::int32_t w = m_RingWrite.load(std::memory_order_acquire);
            // The bytes up to the end of the ring, since the kit is given one contiguous block.
            // Bytes that have wrapped to the start are counted once the read position is there
            // too.
            const std::int32_t contiguous = w >= r ? w - r : kIqRingSize - r;
            if (contiguous > 0xFFFFF) {
                fed = true;
                const std::uint32_t generation = m_RingGeneration.load();
                m_InBlock = true;
                if (m_Kit) {
                    NoteKitBlock(m_RingConsumed);
                    m_Kit->Process(m_Ring.get() + r, kBlockSize);
                }
                m_InBlock = false;
                m_Retired.clear();
                // A call-back of the block may have emptied the ring (a re-tune): the read
                // position then starts again where the reset put it, even when that is where this
                // block began.
                if (m_RingGeneration.load() == generation) {
                    std::int32_t nr = r + kBlockSize;
                    if (nr >= kIqRingSize)
                        nr -= kIqRingSize;
                    m_RingConsumed += kBlockSize;
                    m_RingRead.store(nr, std::memory_order_release);
                }
                // A block of 1 MiB holds 0x40000 (262144) samples of four bytes.
                m_IqSampleCount.fetch_add(0x40000);
                if (m_SampleRate > 0.0)
                    signalTime += 1048576.0 / (4.0 * m_SampleRate);
                // Counted in signal time, not by the clock, so a backlog worked off quickly gives
                // records with the same spacing. At 10 million samples per second a block lasts
                // 26.2 ms, and the fourth passes the limit at 104.9 ms.
                if (signalTime > 0.1) {
                    UpdateMeasHistory();
                    signalTime = 0.0;
                }
                m_TxIdScanner->Step();
            }
        }
        if (fed) {
            --budget;
            if (m_HasInputStage)
                lastBlock = Clock::now();
            continue;
        }
        SleepMs(10);
        // After two seconds without a block from the input stage the kit is given one block of
        // zeros, so that it keeps running. The ring positions and the sample count do not move,
        // and a further block of zeros comes after another two seconds.
        if (m_HasInputStage && Clock::now() - lastBlock > std::chrono::seconds(2)) {
            if (zeros.empty())
                zeros.assign(kBlockSize, 0);
            std::lock_guard<XpCritSecLock> lock(m_Lock);
            m_InBlock = true;
            if (m_Kit) {
                NoteKitBlock(-1);
                m_Kit->Process(zeros.data(), zeros.size());
            }
            m_InBlock = false;
            m_Retired.clear();
            lastBlock = Clock::now();
        }
        budget = 10;
    }
}

// ---------------------------------------------------------------- measurement history

namespace {

// The counters are copied as running totals, because GetErrorRatio forms differences between two
// records. The fields for annex B are filled in by UpdateMeasHistory.
SwDemodMeasRecord ToRecord(const Modkit::KitCounters& c)
{
    SwDemodMeasRecord r;
    r.m_Lock = c.lock;
    r.m_Packets = c.packets;
    r.m_PacketErrors = c.packetErrors;
    r.m_RsBitErrors = c.rsBitErrors;
    r.m_PreVitBits = c.preVitBits;
    r.m_PreVitBitErrors = c.preVitBitErrors;
    r.m_LdpcBits = c.ldpcBits;
    r.m_PreLdpcBitErrors = c.preLdpcBitErrors;
    r.m_PostLdpcBitErrors = c.postLdpcBitErrors;
    r.m_BchFrames = c.bchFrames;
    r.m_BchFrameErrors = c.bchFrameErrors;
    return r;
}

}  // namespace

void SoftDemodulation::UpdateMeasHistory()
{
    // DemodLoop calls this with m_Lock already held, so the lock has to allow a second entry by
    // the same thread.
    std::lock_guard<XpCritSecLock> lock(m_Lock);
    if (!m_Kit)
        return;
    // A new number for this round. Entries that get no record below keep the old number and are
    // erased at the end, so a lost lock removes the history of the types that record only when
    // locked.
    ++m_Generation;
    Modkit::KitStatus st;
    m_Kit->ReadStatus(st);
    std::vector<std::pair<std::int32_t, SwDemodMeasRecord>> records;
    const std::int32_t t = m_Pars.GetModType();
    if (t == ZQ_MOD_DVBS || t == ZQ_MOD_ATSC || (IsQamType(t) && m_Pars.IsQamAnnexAOrC())) {
        if (st.locked == 1)
            records.emplace_back(0, ToRecord(st.layers[0]));
    } else if (IsQamType(t) && m_Pars.IsQamAnnexB()) {
        if (st.locked == 1) {
            SwDemodMeasRecord r = ToRecord(st.layers[0]);
            r.m_BLock = st.layers[0].lock;
            // For annex B the kit's bchFrames field carries the number of blocks that
            // GetErrorRatio later uses as denominator.
            r.m_BBlocks = st.layers[0].bchFrames;
            r.m_BBitErrors = st.layers[0].rsBitErrors;
            r.m_BPackets = st.layers[0].packets;
            r.m_BPacketErrors = st.layers[0].packetErrors;
            records.emplace_back(0, r);
        }
    } else if (t == ZQ_MOD_DVBT) {
        if (st.locked)
            for (int l = 0; l < 2; ++l)
                records.emplace_back(l, ToRecord(st.layers[l]));
    } else if (t == ZQ_MOD_ISDBT) {
        if (st.locked)
            for (int l = 0; l < 3; ++l)
                if (st.layers[l].lock)
                    records.emplace_back(l, ToRecord(st.layers[l]));
    } else if (IsS2Family(t)) {
        // Recorded with or without lock; the ratios of this family do not ask for it.
        records.emplace_back(0, ToRecord(st.layers[0]));
    } else if (t == ZQ_MOD_DVBT2 || t == ZQ_MOD_T2MI) {
        if (st.plpDataValid)
            for (const auto& p : st.plps)
                records.emplace_back(p.plpId, ToRecord(p.counters));
    } else if (t == ZQ_MOD_DVBC2 || t == ZQ_MOD_ATSC3 || t == ZQ_MOD_ATSC3_STLTP) {
        if (st.locked)
            for (const auto& p : st.plps)
                records.emplace_back(p.plpId, ToRecord(p.counters));
    } else if (t == ZQ_MOD_DAB) {
        if (st.locked) {
            // The ensemble goes under -1, which cannot meet a sub-channel, because those with a
            // negative number are skipped below.
            records.emplace_back(-1, ToRecord(st.ensemble));
            for (const auto& [id, entry] : m_Streams) {
                (void)id;
                if (entry->sel.m_StreamType != 4 || !entry->kitRef || entry->kitRef->subChId < 0)
                    continue;
                Modkit::KitCounters c;
                if (m_Kit->ReadSubChannelStatus(entry->kitRef, c))
                    records.emplace_back(entry->kitRef->subChId, ToRecord(c));
            }
        }
    }
    for (auto& [key, rec] : records) {
        HistoryEntry& e = m_History[key];
        e.m_Generation = m_Generation;
        e.m_Value = key;
        e.m_Records.push_back(rec);
        // The oldest record goes as soon as there are 50, so 49 at most remain. At 104.9 ms
        // between records the ratios then cover about 5 seconds.
        if (e.m_Records.size() >= 50)
            e.m_Records.erase(e.m_Records.begin());
    }
    std::erase_if(m_History, [this](const auto& kv) { return kv.second.m_Generation != m_Generation; });
}

ZQAPI_RESULT SoftDemodulation::GetErrorRatio(std::int32_t key, std::int32_t statId, double& out)
{
    const std::int32_t t = m_Pars.GetModType();
    // The caller names ISDB-T layers by one bit each, 1, 2 or 4, while the history has them as 0,
    // 1 and 2.
    if (t == ZQ_MOD_ISDBT) {
        if (key == 1)
            key = 0;
        else if (key == 2)
            key = 1;
        else if (key == 4)
            key = 2;
        else
            return ZQAPI_E_INVALID_PARS;
    }
    SwDemodMeasRecord a;
    SwDemodMeasRecord b;
    {
        // The two records are copied under the lock and the ratio is worked out afterwards, so the
        // demodulation loop is not held up by it.
        std::lock_guard<XpCritSecLock> lock(m_Lock);
        auto it = m_History.find(key);
        if (it == m_History.end() || it->second.m_Records.empty())
            return ZQAPI_E_NOT_FOUND;
        a = it->second.m_Records.front();
        b = it->second.m_Records.back();
    }
    auto ratio = [](std::int64_t num, std::int64_t den) {
        // Without a denominator, or with an error count that went backwards, the answer is the
        // worst ratio. That is also so with a single record, which is both first and last and
        // gives 0 over 0.
        return (den < 1 || num < 0) ? 1.0 : static_cast<double>(num) / static_cast<double>(den);
    };
    const bool locked = a.m_Lock != 0 && b.m_Lock != 0;
    if (t == ZQ_MOD_DVBS || t == ZQ_MOD_DVBT || t == ZQ_MOD_ISDBT || t == ZQ_MOD_DAB) {
        switch (statId) {
        case 260:
            out = ratio(b.m_PreVitBitErrors - a.m_PreVitBitErrors, b.m_PreVitBits - a.m_PreVitBits);
            return ZQAPI_OK;
        case 258:
        case 259:
            if (!locked)
                return ZQAPI_E_NOT_LOCKED;
            // A transport packet of 188 bytes has 1504 bits: 3 bit errors in 1000 packets give 3 /
            // 1504000, about 2.0e-6.
            out = ratio(b.m_RsBitErrors - a.m_RsBitErrors, (b.m_Packets - a.m_Packets) * 1504);
            return ZQAPI_OK;
        case 264:
            if (!locked)
                return ZQAPI_E_NOT_LOCKED;
            out = ratio(b.m_PacketErrors - a.m_PacketErrors, b.m_Packets - a.m_Packets);
            return ZQAPI_OK;
        default:
            return ZQAPI_E_NOT_SUPPORTED;
        }
    }
    if ((t >= 4 && t <= 8) || t == ZQ_MOD_ATSC) {
        // IsQam is asked first because ATSC shares this branch and has no annex.
        const bool annexB = m_Pars.IsQam() && m_Pars.IsQamAnnexB();
        switch (statId) {
        case 259:
            out = annexB ? ratio(b.m_BBitErrors - a.m_BBitErrors, (b.m_BBlocks - a.m_BBlocks) * 889)
                         : ratio(b.m_RsBitErrors - a.m_RsBitErrors, (b.m_Packets - a.m_Packets) * 1504);
            return ZQAPI_OK;
        case 264:
            if (annexB) {
                // Annex B has a lock value of its own, and it must be set in both the first and
                // the last record of the window.
                if (a.m_BLock == 0 || b.m_BLock == 0)
                    return ZQAPI_E_NOT_LOCKED;
                out = ratio(b.m_BPacketErrors - a.m_BPacketErrors, b.m_BPackets - a.m_BPackets);
                return ZQAPI_OK;
            }
            if (!locked)
                return ZQAPI_E_NOT_LOCKED;
            out = ratio(b.m_PacketErrors - a.m_PacketErrors, b.m_Packets - a.m_Packets);
            return ZQAPI_OK;
        default:
            return ZQAPI_E_NOT_SUPPORTED;
        }
    }
    if (t == ZQ_MOD_DVBT2 || IsS2Family(t) || t == ZQ_MOD_T2MI || t == ZQ_MOD_DVBC2 || t == ZQ_MOD_ATSC3 ||
        t == ZQ_MOD_ATSC3_STLTP) {
        // No lock is asked for in this group. If the kit decoded nothing between the two records,
        // the denominator is 0 and the answer 1.0.
        switch (statId) {
        case 257:
        case 269:
            out = ratio(b.m_PostLdpcBitErrors - a.m_PostLdpcBitErrors, b.m_LdpcBits - a.m_LdpcBits);
            return ZQAPI_OK;
        case 270:
            out = ratio(b.m_PreLdpcBitErrors - a.m_PreLdpcBitErrors, b.m_LdpcBits - a.m_LdpcBits);
            return ZQAPI_OK;
        case 278:
            out = ratio(b.m_BchFrameErrors - a.m_BchFrameErrors, b.m_BchFrames - a.m_BchFrames);
            return ZQAPI_OK;
        default:
            return ZQAPI_E_NOT_SUPPORTED;
        }
    }
    return ZQAPI_E_NOT_SUPPORTED;
}

double SoftDemodulation::GetClockOffset()
{
    std::lock_guard<XpCritSecLock> lock(m_Lock);
    if (!m_Kit)
        return 0.0;
    const std::int32_t t = m_Pars.GetModType();
    // A result of 0.0 can mean no kit, no lock or a type for which no offset is given, so it does
    // not show that the clocks agree.
    if (t == ZQ_MOD_DAB || t == ZQ_MOD_ATSC3 || t == ZQ_MOD_ATSC3_STLTP)
        return 0.0;
    Modkit::KitStatus st;
    m_Kit->ReadStatus(st);
    if (!st.locked)
        return 0.0;
    const double v = st.clockOffset;
    // The kit's value changes sign for these four types: 2.5 becomes -2.5 for DVB-T2 but stays 2.5
    // for DVB-T.
    return (t == ZQ_MOD_ATSC || t == ZQ_MOD_DVBC2 || t == ZQ_MOD_DVBT2 || t == ZQ_MOD_T2MI) ? -v : v;
}

void SoftDemodulation::ResetDabFic()
{
    m_Fic->Reset();
}

}  // namespace Zqapi
