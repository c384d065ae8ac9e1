// The IQ and carrier-ID variants of the demodulator channel: the IQ receive chain, the worker
// that moves its ring into the receive FIFO, IQ tuning, and the carrier-ID input.

#include "Zqapi/inpchannel/DemodInpChannel_Bb2.h"

#include "Zqapi/inpchannel/DemodInpChannel.h"

#include "Zqapi/os/Xp.h"
#include "Zqapi/os/services/DemodSvcClient.h"
#include "Zqapi/values/ZqStatistic.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <system_error>

#include <pthread.h>

namespace Zqapi {

// ---- Attach, the worker and release ----------------------------------------------------------------

DemodInpChannelIq_Bb2::~DemodInpChannelIq_Bb2() { ReleaseVariant(); }

bool DemodInpChannelIq_Bb2::SoftwareActive() const { return m_sw && m_sw->IsActive(); }

// Operations the software demodulator answers while it is active.
#define ZQ_IQ_SW(call)                          \
    do {                                        \
        if (SoftwareActive()) return m_sw->call; \
    } while (false)

ZQAPI_RESULT DemodInpChannelIq_Bb2::GuardAttached() const
{
    return IsAttached() && m_client ? ZQAPI_OK : ZQAPI_E_NOT_INITIALIZED;
}

ZQAPI_RESULT DemodInpChannelIq_Bb2::DoAttach(Device* device, bool exclusive)
{
    if (!exclusive) return ZQAPI_OK;
    m_chain = std::make_unique<IqDemodRxChannel>();
    ZQAPI_RESULT r = m_chain->Attach(device, m_portIndex + 1, true, kDmaBytes, m_core.get());
    if (ZqSuccess(r)) r = AcquireBlocks();
    if (ZqFailed(r)) return r;
    // Device type 2131 derives the service's IQ tuning from the port's receive limits.
    m_useTuningFn = m_typeNumber == 2131 && m_tuningFn != nullptr;
    m_tunerFreq = std::int64_t{m_lowerRf} * 1000000;
    return ZQAPI_OK;
}

ZQAPI_RESULT DemodInpChannelIq_Bb2::AcquireBlocks()
{
    m_fifo = std::make_unique<RxRingBuffer>();
    if (!m_fifo->Allocate(kFifoBytes)) {
        m_fifo.reset();
        return ZQAPI_E_OUT_OF_MEM;
    }
    if (m_swFactory != nullptr) {
        m_sw = m_swFactory(m_chain.get());
        if (!m_sw) return ZQAPI_E_OUT_OF_MEM;
    }
    {
        std::lock_guard<std::mutex> stop(m_stopMutex);
        m_stopRequested = false;
    }
    try {
        m_worker = std::thread([this] { WorkerMain(); });
    } catch (const std::system_error&) {
        return ZQAPI_E_OUT_OF_MEM;
    }
    return ZQAPI_OK;
}

void DemodInpChannelIq_Bb2::WorkerMain()
{
    // The ring must be emptied in time: as high as the system lets this process go (an
    // unprivileged process keeps its priority; that is no error).
    pthread_t self = pthread_self();
    XpSetThreadPriority(&self, 4);
    std::unique_lock<std::mutex> wait(m_stopMutex);
    while (!m_stopRequested) {
        m_stopCv.wait_for(wait, std::chrono::milliseconds(10));
        if (m_stopRequested) break;
        wait.unlock();
        StartReception();
        wait.lock();
    }
}

void DemodInpChannelIq_Bb2::StopWorker()
{
    {
        std::lock_guard<std::mutex> stop(m_stopMutex);
        m_stopRequested = true;
    }
    m_stopCv.notify_all();
    if (m_worker.joinable()) m_worker.join();
}

void DemodInpChannelIq_Bb2::ReleaseVariant()
{
    StopWorker();
    std::lock_guard<std::recursive_mutex> lock(m_dataLock);
    m_sw.reset();     // its pump reads the chain
    m_chain.reset();  // detaches: the chain stops and gives both functions back
    m_fifo.reset();
    m_rxControl = 0;
}

// ---- The pump ------------------------------------------------------------------------------------

ZQAPI_RESULT DemodInpChannelIq_Bb2::StartReception()
{
    std::lock_guard<std::recursive_mutex> lock(m_dataLock);
    if (!m_chain || !m_fifo || m_rxControl != 1 || !m_pars.IsIq()) return ZQAPI_OK;
    std::int32_t contiguous = 0, waiting = 0;
    const std::uint8_t* at = m_chain->GetReadPointer(contiguous, waiting);
    std::int32_t free = m_fifo->GetFreeSpace();
    ZQAPI_RESULT r = ZQAPI_OK;
    // Whole pairs only; what does not fit stays in the DMA ring (the chain's flags tell of the
    // overflow that follows).
    while (at != nullptr && waiting > 0 && free > 3) {
        const std::int32_t n = std::min(free, contiguous) & ~3;
        if (n <= 0) break;
        m_fifo->Write(at, n);
        r = m_chain->AdvanceReadPointer(n);
        if (ZqFailed(r)) break;
        at = m_chain->GetReadPointer(contiguous, waiting);
        free -= n;
    }
    return r;
}

ZQAPI_RESULT DemodInpChannelIq_Bb2::DoGetFifoLoad(std::int32_t& bytes)
{
    ZQ_IQ_SW(GetFifoLoad(bytes));
    const ZQAPI_RESULT r = StartReception();
    if (ZqFailed(r)) return r;
    bytes = m_fifo ? m_fifo->GetLoad() : 0;
    return ZQAPI_OK;
}

ZQAPI_RESULT DemodInpChannelIq_Bb2::DoGetFlags(std::int32_t& status, std::int32_t& latched)
{
    ZQ_IQ_SW(GetFlags(status, latched));
    if (!m_chain) return ZQAPI_E_EXCL_ACCESS_REQD;
    const ZQAPI_RESULT r = StartReception();
    if (ZqFailed(r)) return r;
    std::lock_guard<std::recursive_mutex> lock(m_dataLock);
    return m_chain->GetFlags(status, latched);
}

ZQAPI_RESULT DemodInpChannelIq_Bb2::DoClearFlags(std::int32_t flags)
{
    ZQ_IQ_SW(ClearFlags(flags));
    if (!m_chain) return ZQAPI_E_EXCL_ACCESS_REQD;
    std::lock_guard<std::recursive_mutex> lock(m_dataLock);
    return m_chain->ClearFlags(flags);
}

ZQAPI_RESULT DemodInpChannelIq_Bb2::DoGetMaxFifoSize(std::int32_t& bytes)
{
    ZQ_IQ_SW(GetMaxFifoSize(bytes));
    bytes = kFifoBytes;
    return ZQAPI_OK;
}

ZQAPI_RESULT DemodInpChannelIq_Bb2::DoGetTsRateBps(std::int32_t& rate)
{
    ZQ_IQ_SW(GetTsRateBps(rate));
    return ZQAPI_E_NOT_SUPPORTED;
}

ZQAPI_RESULT DemodInpChannelIq_Bb2::DoRead(std::uint8_t* buffer, std::int32_t count)
{
    ZQ_IQ_SW(Read(buffer, count));
    if (!m_fifo) return ZQAPI_E_EXCL_ACCESS_REQD;
    m_fifo->Read(buffer, count);
    return ZQAPI_OK;
}

ZQAPI_RESULT DemodInpChannelIq_Bb2::DoReset(std::int32_t mode)
{
    ZQ_IQ_SW(Reset(mode));
    return ZQAPI_E_NOT_IMPLEMENTED;
}

ZQAPI_RESULT DemodInpChannelIq_Bb2::DoSetRxMode(std::int32_t mode)
{
    ZQ_IQ_SW(SetRxMode(mode));
    return ZQAPI_E_NOT_SUPPORTED;
}

ZQAPI_RESULT DemodInpChannelIq_Bb2::DoSetSpectralInversion(bool on)
{
    ZQ_IQ_SW(SetSpectralInversion(on));
    return ZQAPI_E_NOT_SUPPORTED;
}

// ---- Receive control ---------------------------------------------------------------------------------

ZQAPI_RESULT DemodInpChannelIq_Bb2::IqRxControlLocked(std::int32_t state)
{
    if (!m_chain || !m_fifo) return ZQAPI_E_EXCL_ACCESS_REQD;
    if (state == 1) {
        m_fifo->Clear();
        ZQAPI_RESULT r = ClearFlags(2);
        if (ZqFailed(r)) return r;
        r = m_chain->SetRxControl(1);
        if (ZqFailed(r)) {
            SetRxControl(0);
            return r;
        }
        m_rxControl = 1;
        return ZQAPI_OK;
    }
    const ZQAPI_RESULT r = m_chain->SetRxControl(state);
    m_fifo->Clear();
    ClearFlags(2);
    if (ZqSuccess(r)) m_rxControl = state;
    return r;
}

ZQAPI_RESULT DemodInpChannelIq_Bb2::DoSetRxControl(std::int32_t state)
{
    if (SoftwareActive()) {
        const ZQAPI_RESULT r = m_sw->SetRxControl(state);
        if (ZqSuccess(r)) m_rxControl = state;
        return r;
    }
    std::lock_guard<std::recursive_mutex> lock(m_dataLock);
    return IqRxControlLocked(state);
}

// ---- Status, statistics and selections --------------------------------------------------------------

ZQAPI_RESULT DemodInpChannelIq_Bb2::GetStatus(std::int32_t& packetSize, std::int32_t& second, std::int32_t& lock,
                                              std::int32_t& bit0, std::int32_t& bit1, std::int32_t& bit2)
{
    const ZQAPI_RESULT r = GuardAttached();
    if (ZqFailed(r)) return r;
    ZQ_IQ_SW(GetStatus(packetSize, second, lock, bit0, bit1, bit2));
    packetSize = 2;
    second = -1;
    lock = 1;
    bit0 = -1;
    bit1 = 1;
    bit2 = -1;
    return ZQAPI_OK;
}

ZQAPI_RESULT DemodInpChannelIq_Bb2::GetSupportedStatistics(std::int32_t& count, ZqStatistic* statistics)
{
    ZQAPI_RESULT r = GuardAttached();
    if (ZqFailed(r)) return r;
    // The software demodulator's list, then the RF levels of a hardware port.
    const std::int32_t room = statistics != nullptr ? count : 0;
    std::int32_t n = 0;
    if (SoftwareActive()) {
        n = room;
        r = m_sw->GetSupportedStatistics(n, statistics);
        if (ZqFailed(r)) {
            count = n;
            return r;
        }
    }
    if (!IsVirtualPort()) {
        if (room < n + 2) {
            count = n + 2;
            return ZQAPI_E_BUF_TOO_SMALL;
        }
        statistics[n].SetId(5);
        statistics[n + 1].SetId(7);
        n += 2;
    }
    count = n;
    return ZQAPI_OK;
}

ZQAPI_RESULT DemodInpChannelIq_Bb2::GetStatistics(std::int32_t count, ZqStatistic* statistics)
{
    ZQAPI_RESULT r = GuardAttached();
    if (ZqFailed(r)) return r;
    if (!SoftwareActive()) return DemodInpChannel_Bb2::GetStatistics(count, statistics);
    r = m_sw->GetStatistics(count, statistics);
    if (ZqFailed(r) || IsVirtualPort()) return r;
    // The RF levels come from the service, one at a time.
    for (std::int32_t i = 0; i < count; ++i) {
        const std::int32_t id = statistics[i].m_StatId;
        if (id != 5 && id != 7) continue;
        statistics[i].SetId(id);
        r = m_client->GetStatistics(1, &statistics[i]);
        if (ZqFailed(r)) return r;
    }
    return r;
}

ZQAPI_RESULT DemodInpChannelIq_Bb2::GetDemodControl(ZqDemodPars& pars)
{
    const ZQAPI_RESULT r = GuardAttached();
    if (ZqFailed(r)) return r;
    ZQ_IQ_SW(GetDemodControl(pars));
    return m_client->GetDemodControl(pars);
}

ZQAPI_RESULT DemodInpChannelIq_Bb2::GetDemodControl(std::int32_t& type, std::int32_t& p0, std::int32_t& p1,
                                                    std::int32_t& p2)
{
    ZqDemodPars pars;
    const ZQAPI_RESULT r = GetDemodControl(pars);
    if (ZqFailed(r)) return r;
    return pars.ToLegacyDemodControl(type, p0, p1, p2);
}

ZQAPI_RESULT DemodInpChannelIq_Bb2::GetIsiSelection(std::int32_t&)
{
    return IsAttached() ? ZQAPI_E_NOT_SUPPORTED : ZQAPI_E_NOT_INITIALIZED;
}
ZQAPI_RESULT DemodInpChannelIq_Bb2::SetIsiSelection(std::int32_t)
{
    return IsAttached() ? ZQAPI_E_NOT_SUPPORTED : ZQAPI_E_NOT_INITIALIZED;
}
ZQAPI_RESULT DemodInpChannelIq_Bb2::SetT2PlpSelection(const ZqDvbT2PlpSel& selection)
{
    ZQ_IQ_SW(SetT2Plp(selection.m_PlpId, selection.m_CommonPlpId));
    return ZQAPI_E_NOT_SUPPORTED;
}
ZQAPI_RESULT DemodInpChannelIq_Bb2::SetC2PlpSelection(const ZqDvbC2PlpSel& selection)
{
    ZQ_IQ_SW(SetC2Plp(selection.m_DataSliceId, selection.m_PlpId, selection.m_CommonPlpId));
    return ZQAPI_E_NOT_SUPPORTED;
}
ZQAPI_RESULT DemodInpChannelIq_Bb2::GetT2PlpSelection(ZqDvbT2PlpSel& selection)
{
    ZQ_IQ_SW(GetT2Plp(selection.m_PlpId, selection.m_CommonPlpId));
    return ZQAPI_E_NOT_SUPPORTED;
}
ZQAPI_RESULT DemodInpChannelIq_Bb2::GetC2PlpSelection(ZqDvbC2PlpSel& selection)
{
    ZQ_IQ_SW(GetC2Plp(selection.m_DataSliceId, selection.m_PlpId, selection.m_CommonPlpId));
    return ZQAPI_E_NOT_SUPPORTED;
}
ZQAPI_RESULT DemodInpChannelIq_Bb2::GetAtsc3PlpSelection(std::int32_t& plpId)
{
    ZQ_IQ_SW(GetAtsc3Plp(plpId));
    return ZQAPI_E_NOT_SUPPORTED;
}
ZQAPI_RESULT DemodInpChannelIq_Bb2::SetAtsc3PlpSelection(std::int32_t plpId)
{
    ZQ_IQ_SW(SetAtsc3Plp(plpId));
    return ZQAPI_E_NOT_SUPPORTED;
}
ZQAPI_RESULT DemodInpChannelIq_Bb2::CheckIsdbtMode() const
{
    ZQ_IQ_SW(CheckIsdbt());
    return ZQAPI_E_NOT_SUPPORTED;
}

ZQAPI_RESULT DemodInpChannelIq_Bb2::CheckIsdbtMode2() const
{
    ZQ_IQ_SW(CheckIsdbt());
    return ZQAPI_E_NOT_SUPPORTED;
}
ZQAPI_RESULT DemodInpChannelIq_Bb2::GetPars(std::int32_t count, ZqPar* pars)
{
    ZQ_IQ_SW(GetPars(count, pars));
    return ZQAPI_E_NOT_SUPPORTED;
}
ZQAPI_RESULT DemodInpChannelIq_Bb2::SetPars(std::int32_t count, const ZqPar* pars)
{
    ZQ_IQ_SW(SetPars(count, pars));
    return ZQAPI_E_NOT_SUPPORTED;
}
ZQAPI_RESULT DemodInpChannelIq_Bb2::GetSupportedPars(std::int32_t& count, ZqPar* pars)
{
    ZQ_IQ_SW(GetSupportedPars(count, pars));
    return ZQAPI_E_NOT_SUPPORTED;
}
ZQAPI_RESULT DemodInpChannelIq_Bb2::GetT2MiSelection(std::int32_t& pid, std::int32_t& rate)
{
    ZQ_IQ_SW(GetT2Mi(pid, rate));
    return ZQAPI_E_NOT_SUPPORTED;
}
ZQAPI_RESULT DemodInpChannelIq_Bb2::SetT2MiSelection(std::int32_t pid, std::int32_t rate)
{
    ZQ_IQ_SW(SetT2Mi(pid, rate));
    return ZQAPI_E_NOT_SUPPORTED;
}
ZQAPI_RESULT DemodInpChannelIq_Bb2::CheckStreamKind15()
{
    ZQ_IQ_SW(CheckKind15());
    return ZQAPI_E_NOT_SUPPORTED;
}
ZQAPI_RESULT DemodInpChannelIq_Bb2::SelectStreamKind15()
{
    ZQ_IQ_SW(SelectKind15());
    return ZQAPI_E_NOT_SUPPORTED;
}
ZQAPI_RESULT DemodInpChannelIq_Bb2::CheckStreamKind5()
{
    ZQ_IQ_SW(CheckKind5());
    return ZQAPI_E_NOT_SUPPORTED;
}
ZQAPI_RESULT DemodInpChannelIq_Bb2::SelectStreamKind5()
{
    ZQ_IQ_SW(SelectKind5());
    return ZQAPI_E_NOT_SUPPORTED;
}
ZQAPI_RESULT DemodInpChannelIq_Bb2::GetStreamKind4Selection(std::int32_t (&values)[3])
{
    ZQ_IQ_SW(GetKind4(values));
    return ZQAPI_E_NOT_SUPPORTED;
}
ZQAPI_RESULT DemodInpChannelIq_Bb2::SelectStreamKind4(const std::int32_t (&values)[3])
{
    ZQ_IQ_SW(SelectKind4(values));
    return ZQAPI_E_NOT_SUPPORTED;
}

// What only a hardware demodulator could serve.
ZQAPI_RESULT DemodInpChannelIq_Bb2::GetConstellationPoints(std::int32_t& count, ZqConstelPoint*)
{
    count = 0;
    return IsAttached() ? ZQAPI_E_NOT_SUPPORTED : ZQAPI_E_NOT_INITIALIZED;
}
ZQAPI_RESULT DemodInpChannelIq_Bb2::GetStreamConstellationPoints(std::int32_t, std::int32_t& count, ZqConstelPoint*)
{
    count = 0;
    return IsAttached() ? ZQAPI_E_NOT_SUPPORTED : ZQAPI_E_NOT_INITIALIZED;
}
ZQAPI_RESULT DemodInpChannelIq_Bb2::BlindScanAsync(InpBlindScanCallback, void*, const ZqDemodPars&, std::int64_t,
                                                   std::int64_t, std::int64_t)
{
    return IsAttached() ? ZQAPI_E_NOT_SUPPORTED : ZQAPI_E_NOT_INITIALIZED;
}
ZQAPI_RESULT DemodInpChannelIq_Bb2::CancelBlindScan()
{
    return IsAttached() ? ZQAPI_E_NOT_SUPPORTED : ZQAPI_E_NOT_INITIALIZED;
}
ZQAPI_RESULT DemodInpChannelIq_Bb2::SetErrorStatMode(std::int32_t, std::int32_t)
{
    return IsAttached() ? ZQAPI_E_NOT_SUPPORTED : ZQAPI_E_NOT_INITIALIZED;
}
ZQAPI_RESULT DemodInpChannelIq_Bb2::SetDemodEnable(bool)
{
    return IsAttached() ? ZQAPI_E_NOT_SUPPORTED : ZQAPI_E_NOT_INITIALIZED;
}
ZQAPI_RESULT DemodInpChannelIq_Bb2::SetDemodSwitch(std::int32_t)
{
    return IsAttached() ? ZQAPI_E_NOT_SUPPORTED : ZQAPI_E_NOT_INITIALIZED;
}
ZQAPI_RESULT DemodInpChannelIq_Bb2::CloseStream(std::int32_t)
{
    return IsAttached() ? ZQAPI_E_NOT_SUPPORTED : ZQAPI_E_NOT_INITIALIZED;
}
ZQAPI_RESULT DemodInpChannelIq_Bb2::GetStreamSelections(std::vector<ZqStreamSelPars>& list)
{
    list.clear();
    return IsAttached() ? ZQAPI_E_NOT_SUPPORTED : ZQAPI_E_NOT_INITIALIZED;
}
ZQAPI_RESULT DemodInpChannelIq_Bb2::OpenStream(const ZqStreamSelPars&)
{
    return IsAttached() ? ZQAPI_E_NOT_SUPPORTED : ZQAPI_E_NOT_INITIALIZED;
}

// ---- Tuning ------------------------------------------------------------------------------------------

ZQAPI_RESULT DemodInpChannelIq_Bb2::SetDemodControl(const ZqDemodPars& pars) { return Tune(m_tunerFreq, pars); }

ZQAPI_RESULT DemodInpChannelIq_Bb2::SetTunerFrequency(std::int64_t frequency, std::int32_t tuner)
{
    ZQAPI_RESULT r = GuardAttached();
    if (ZqSuccess(r)) r = CheckFrequency(frequency);
    if (ZqSuccess(r) && SoftwareActive()) r = m_sw->SetTunerFrequency(frequency);
    if (ZqSuccess(r)) r = m_client->SetTunerFrequency(frequency, tuner);
    if (ZqSuccess(r)) m_tunerFreq = frequency;
    return r;
}

ZQAPI_RESULT DemodInpChannelIq_Bb2::Tune(std::int64_t frequency, const ZqDemodPars& pars)
{
    ZQAPI_RESULT r = GuardAttached();
    if (ZqFailed(r)) return r;
    // IQ, or what it cannot demodulate, takes the software demodulator off first.
    if (SoftwareActive() && (pars.IsIq() || !m_sw->IsSupported(pars))) {
        r = m_sw->Deactivate();
        if (ZqFailed(r)) return r;
    }
    if (!pars.IsIq()) return SoftwareTune(frequency, pars);
    r = CheckIqPars(pars);
    if (ZqFailed(r)) return r;
    if (!SupportsModulation(pars)) return ZQAPI_E_NOT_SUPPORTED;
    r = CheckFrequency(frequency);
    if (ZqFailed(r)) return r;
    if (m_typeNumber == 2132) {
        // The service sets the front end to the parameters' sample rate itself: the chain passes
        // the samples at that rate (its down-sampler bypassed).
        r = m_client->Tune(frequency, pars);
        if (ZqSuccess(r) && m_chain) {
            const std::int32_t rate = pars.GetIqPars()->m_SampleRate;
            std::lock_guard<std::recursive_mutex> lock(m_dataLock);
            r = m_chain->SetSampleRate(rate);
            if (ZqSuccess(r)) r = m_chain->SetInputRate(rate);
        }
    } else {
        if (!m_useTuningFn) return ZQAPI_E_NOT_SUPPORTED;
        DemodIqTuning t;
        r = m_tuningFn(pars, m_portIndex + 1, m_lowerRf, m_upperRf, t);
        std::int32_t feRate = 0;
        if (ZqSuccess(r))
            r = m_client->SetTunerIq(frequency, t.tunerBandwidth, t.tunerStandard, t.iqBandwidth, t.iqSampleRate,
                                     &feRate, false);
        if (ZqSuccess(r) && m_chain) {
            std::lock_guard<std::recursive_mutex> lock(m_dataLock);
            r = m_chain->SetSampleRate(t.iqSampleRate);
            if (ZqSuccess(r)) r = m_chain->SetInputRate(feRate);
        }
    }
    if (ZqFailed(r)) return r;
    {
        // The worker's pump looks at the parameters.
        std::lock_guard<std::recursive_mutex> lock(m_dataLock);
        m_pars = pars;
    }
    m_tunerFreq = frequency;
    return ZQAPI_OK;
}

ZQAPI_RESULT DemodInpChannelIq_Bb2::DvbsIqRate(std::int32_t symbolRate, std::int32_t& rate)
{
    const double x = static_cast<double>(symbolRate) * 1.35;
    if (x < 0.0 || x >= 80000000.0) return ZQAPI_E_INVALID_SYMRATE;
    for (std::int32_t c : {5000000, 10000000, 20000000, 40000000, 80000000})
        if (c > x) {
            rate = c;
            return ZQAPI_OK;
        }
    return ZQAPI_E_INVALID_SYMRATE;
}

ZQAPI_RESULT DemodInpChannelIq_Bb2::SoftwareTune(std::int64_t frequency, const ZqDemodPars& pars)
{
    ZQAPI_RESULT r = CheckIqPars(pars);
    if (ZqFailed(r)) return r;
    if (!SupportsModulation(pars)) return ZQAPI_E_NOT_SUPPORTED;
    r = CheckFrequency(frequency);
    if (ZqFailed(r)) return r;
    if (!m_sw || !m_sw->IsSupported(pars)) return ZQAPI_E_NOT_SUPPORTED;
    if (m_typeNumber == 2132) {
        // DVB-S only: the first IQ rate above 1.35 times the symbol rate.
        const ZqDemodParsDvbS* s = pars.GetModType() == ZQ_MOD_DVBS ? pars.GetDvbSPars() : nullptr;
        if (s == nullptr) return ZQAPI_E_NOT_SUPPORTED;
        std::int32_t c = 0;
        r = DvbsIqRate(s->m_SymRate, c);
        if (ZqFailed(r)) return r;
        r = m_sw->ConfigureIq(pars, c, c);
        if (ZqFailed(r)) return r;
        ZqDemodPars iq;
        iq.SetModType(ZQ_MOD_IQ);
        *iq.GetIqPars() = {80000000, 1, c};
        r = m_sw->SetTunerFrequency(frequency);
        if (ZqSuccess(r)) r = m_client->Tune(frequency, iq);
    } else {
        if (!m_useTuningFn) return ZQAPI_E_NOT_SUPPORTED;
        DemodIqTuning t;
        r = m_tuningFn(pars, m_portIndex + 1, m_lowerRf, m_upperRf, t);
        std::int32_t feRate = 0;
        if (ZqSuccess(r))
            r = m_client->SetTunerIq(frequency, t.tunerBandwidth, t.tunerStandard, t.iqBandwidth, t.iqSampleRate,
                                     &feRate, false);
        if (ZqSuccess(r)) r = m_sw->SetTunerFrequency(frequency);
        if (ZqSuccess(r)) r = m_sw->ConfigureIq(pars, t.iqSampleRate, feRate);
    }
    if (ZqFailed(r)) return r;
    {
        // The worker's pump looks at the parameters.
        std::lock_guard<std::recursive_mutex> lock(m_dataLock);
        m_pars = pars;
    }
    m_tunerFreq = frequency;
    return ZQAPI_OK;
}

// ---- Carrier ID ----------------------------------------------------------------------------------------

DemodInpChannelCid_Bb2::~DemodInpChannelCid_Bb2() { ReleaseVariant(); }

ZQAPI_RESULT DemodInpChannelCid_Bb2::DoAttach(Device* device, bool exclusive)
{
    ZQAPI_RESULT r = DemodInpChannelIq_Bb2::DoAttach(device, exclusive);
    // Claiming the carrier-ID function is asked for on every attach, but it is given back only by
    // a channel with exclusive access: a shared attach would leave the port's function claimed
    // after its detach. A shared attach, which sets up no IQ reception either, claims nothing.
    if (ZqFailed(r) || !exclusive) return r;
    m_cidFunction.reset(new (std::nothrow) ZqAf());
    if (!m_cidFunction) return ZQAPI_E_OUT_OF_MEM;
    r = m_cidFunction->InitNamed(ZQ_AF_CIDCHANNEL, std::string(), m_core.get(), m_portIndex);
    if (ZqSuccess(r)) r = m_cidFunction->ExclusiveAccess(1);
    if (ZqFailed(r)) {
        m_cidFunction.reset();
        return r;
    }
    return Pump();
}

ZQAPI_RESULT DemodInpChannelCid_Bb2::Pump()
{
    if (!m_cidFunction) return ZQAPI_E_NOT_INITIALIZED;
    return m_cidFunction->GetPalTransparentIoSerIn(&m_ioSerIn, std::string());
}

void DemodInpChannelCid_Bb2::ReleaseVariant()
{
    DemodInpChannelIq_Bb2::ReleaseVariant();
    m_ioSerIn = nullptr;
    // The function is kept only once acquired, which needs exclusive access.
    if (m_cidFunction) {
        m_cidFunction->ExclusiveAccess(2);
        m_cidFunction.reset();
    }
}

ZQAPI_RESULT DemodInpChannelCid_Bb2::DoSetRxControl(std::int32_t state)
{
    std::lock_guard<std::recursive_mutex> lock(m_dataLock);
    const ZQAPI_RESULT r = DemodInpChannelIq_Bb2::DoSetRxControl(state);
    if (ZqFailed(r)) return r;
    if (m_ioSerIn == nullptr) return ZQAPI_OK;
    if (state == 1) {
        const ZQAPI_RESULT m = m_ioSerIn->SetOperationalMode(2);
        if (ZqFailed(m)) {
            SetRxControl(0);
            return m;
        }
        return ZQAPI_OK;
    }
    return m_ioSerIn->SetOperationalMode(0);
}

#undef ZQ_IQ_SW

}  // namespace Zqapi
