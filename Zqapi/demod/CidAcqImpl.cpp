#include "Zqapi/demod/CidAcqImpl.h"

#include <cmath>
#include <cstdlib>

namespace Zqapi {

CidAcqImpl::CidAcqImpl() = default;

CidAcqImpl::~CidAcqImpl()
{
    StopAll();
}

ZQAPI_RESULT CidAcqImpl::Init(std::unique_ptr<ICidSampleSource> source, ZqCidEventQueue* queue, int startDelayMs)
{
    if (!source || !queue)
        return ZQAPI_E_INVALID_ARG;
    if (m_pSource)
        return ZQAPI_E_INIT_ERROR;
    m_pSource = std::move(source);
    m_pQueue = queue;
    m_Reader.SetSource(m_pSource.get());
    m_Reader.SetQueue(queue);
    m_Reader.SetBuffer(&m_Buffer);
    m_Reader.SizeBuffers(CidSampleReader::kReadBytes);
    m_Reader.SetStartDelayMs(startDelayMs);
    m_Search.Init(queue, &m_Buffer, this);
    m_ReaderUses = 0;
    return ZQAPI_OK;
}

ZQAPI_RESULT CidAcqImpl::AcquireReader()
{
    if (++m_ReaderUses == 1) {
        const ZQAPI_RESULT r = m_Reader.Start();
        if (r >= ZQAPI_E_ATTACHED) {
            m_ReaderUses = 0;
            return r;
        }
    }
    return ZQAPI_OK;
}

void CidAcqImpl::ReleaseReader()
{
    if (m_ReaderUses > 0 && --m_ReaderUses > 0)
        return;
    m_Reader.Stop();
    m_Buffer.Reset();
    m_ReaderUses = 0;
}

ZQAPI_RESULT CidAcqImpl::StartSearch(std::int64_t hz)
{
    if (!m_pSource)
        return ZQAPI_E_NOT_INITIALIZED;
    // Restart rather than pull the buffer from under a running search or demodulator.
    StopSearch();
    std::vector<int> ids;
    GetSignals(ids);
    for (int id : ids)
        StopDemod(id);
    m_Reader.Stop();
    m_Buffer.Reset();
    m_ReaderUses = 0;
    m_Reader.SetTunerFrequency(hz);
    ZQAPI_RESULT r = AcquireReader();
    if (r >= ZQAPI_E_ATTACHED)
        return r;
    r = m_Search.Start();
    if (r >= ZQAPI_E_ATTACHED)
        ReleaseReader();
    return r;
}

ZQAPI_RESULT CidAcqImpl::StopSearch()
{
    const bool running = m_Search.State() != 0;
    m_Search.Stop();
    if (running)
        ReleaseReader();
    return ZQAPI_OK;
}

ZQAPI_RESULT CidAcqImpl::StartDemod(int id)
{
    if (!m_pSource)
        return ZQAPI_E_NOT_INITIALIZED;
    CidFoundSignal found;
    if (!m_Search.GetSignal(id, found))
        return ZQAPI_E_INVALID_ARG;
    ZQAPI_RESULT r = AcquireReader();
    if (r >= ZQAPI_E_ATTACHED)
        return r;
    CidDemodulator* demod = nullptr;
    {
        std::lock_guard<std::mutex> lock(m_MapLock);
        auto& slot = m_Demods[id];
        if (!slot)
            slot = std::make_unique<CidDemodulator>(id, m_pQueue, &m_Buffer);
        demod = slot.get();
    }
    if (demod->Running()) {
        // Asked for: nothing more. The use just taken would never be given back (one stop
        // releases one use), and the read thread would outlive every search and demodulator.
        ReleaseReader();
        return ZQAPI_OK;
    }
    r = demod->StartThread(found.m_SamplePosition, found.m_FrequencyHz);
    if (r >= ZQAPI_E_ATTACHED) {
        // The demodulator that did not start goes too: kept, it would be listed as a signal
        // that can never run, and its stop would give back a use it never took.
        {
            std::lock_guard<std::mutex> lock(m_MapLock);
            m_Demods.erase(id);
        }
        ReleaseReader();
    }
    return r;
}

ZQAPI_RESULT CidAcqImpl::StopDemod(int id)
{
    std::unique_ptr<CidDemodulator> demod;
    {
        std::lock_guard<std::mutex> lock(m_MapLock);
        auto it = m_Demods.find(id);
        if (it == m_Demods.end())
            return ZQAPI_E_INVALID_ARG;
        demod = std::move(it->second);
        m_Demods.erase(it);
    }
    const ZQAPI_RESULT r = demod->StopThread();
    demod.reset();
    if (r == ZQAPI_OK)
        ReleaseReader();
    return r;
}

void CidAcqImpl::StopAll()
{
    StopSearch();
    std::vector<int> ids;
    GetSignals(ids);
    for (int id : ids)
        StopDemod(id);
    m_Reader.Stop();
    m_ReaderUses = 0;
}

void CidAcqImpl::GetSignals(std::vector<int>& ids)
{
    std::lock_guard<std::mutex> lock(m_MapLock);
    for (const auto& [id, d] : m_Demods)
        ids.push_back(id);
}

int CidAcqImpl::SearchProgress()
{
    return CidCarrierSearch::Progress(m_Search.Counter());
}

ZQAPI_RESULT CidAcqImpl::GetSignalInfo(int id, CidSignalInfo& info)
{
    std::lock_guard<std::mutex> lock(m_MapLock);
    auto it = m_Demods.find(id);
    if (it == m_Demods.end()) {
        info = CidSignalInfo{};
        return ZQAPI_E_INVALID_ARG;
    }
    info = it->second->GetInfo();
    return ZQAPI_OK;
}

ZQAPI_RESULT CidAcqImpl::GetSpectrum(int id, bool& valid, CidSpectrum& spectrum)
{
    std::lock_guard<std::mutex> lock(m_MapLock);
    auto it = m_Demods.find(id);
    if (it == m_Demods.end())
        return ZQAPI_E_INVALID_ARG;
    spectrum.m_PowerDb.resize(512);
    valid = it->second->CopySpectrum(spectrum.m_PowerDb);
    if (valid) {
        spectrum.m_LowHz = -896000.0f;
        spectrum.m_HighHz = 896000.0f;
        spectrum.m_BinWidthHz = 1792000 / 512;
    }
    return ZQAPI_OK;
}

bool CidAcqImpl::GetResyncs(int id, int& startedOver, int& timingFound)
{
    std::lock_guard<std::mutex> lock(m_MapLock);
    auto it = m_Demods.find(id);
    if (it == m_Demods.end())
        return false;
    startedOver = it->second->Resyncs();
    timingFound = it->second->TimingFinds();
    return true;
}

bool CidAcqImpl::FindRunning(double hz, int chipPhase, std::int64_t position, int& id)
{
    // The demodulator logs where its code periods start (samples within a period); the search
    // gives a chip phase: both are compared in chips.
    std::lock_guard<std::mutex> lock(m_MapLock);
    bool found = false;
    const int period = static_cast<int>(position >= 0 ? position / kCidPeriodSamples : -1);
    for (const auto& [demodId, demod] : m_Demods) {
        CidDemodulator::LogEntry entry;
        if (!demod->FindLogEntry(period, entry) || std::fabs(entry.m_FrequencyHz - hz) > 55.0)
            continue;
        const int logged = (entry.m_Offset / kCidSamplesPerChip) % kCidCodeChips;
        int distance = std::abs(logged - chipPhase);
        distance = std::min(distance, kCidCodeChips - distance);
        if (distance < 5) {
            id = demodId;
            found = true;
        }
    }
    return found;
}

}  // namespace Zqapi
