#include "filters/ZqDsDemux/tslib/TsInfoImpl.h"

namespace ZqapiTs {

// ---- Construction and reset -----------------------------------------------------------------------

TsInfoImpl::TsInfoImpl()
{
    m_clearDeadline.fill(NoTime);
    m_clearDelay.fill(5 * kTicksPerSecond);
    m_clearDelay[kTsSyncLoss] = 0;
    LoadTableExpiryDelays();
    ResetReferences();
    BuildRepetitionRules();
}

TsInfoImpl::~TsInfoImpl() = default;

void TsInfoImpl::Reset()
{
    ResetStream(false);
}

void TsInfoImpl::ResetStream(bool keepSync)
{
    const bool sync = m_sync;
    ZqTsInfo::Reset();
    if (keepSync) {
        m_sync = sync;
    }
    m_expiry.clear();
    m_expiryIndex.clear();
    m_started = false;
    for (auto& s : m_sections) {
        s.reset();
    }
    for (PesCollectBuffer& b : m_pes) {
        b.Clear(true);
    }
    m_rawTables.clear();
    ResetReferences();
    m_rateWindow = MovingSum(600);
    m_hourWindow = MovingSum(60);
    m_stepPackets = 0;
    m_minuteStep = 0;
    m_tspCounter = -1;
    m_isdbt = Zqapi::IsdbtPars{};
    m_totalPackets = 0;
    m_nitOther.clear();
    m_pmtTimes.clear();
    m_unreferenced.clear();
    m_unreferencedFlag.fill(false);
    BuildRepetitionRules();
}

// ---- Settings ---------------------------------------------------------------------------------------

void TsInfoImpl::SetSyncState(bool inSync)
{
    if (inSync == m_sync) {
        return;
    }
    m_sync = inSync;
    if (!inSync) {
        ReportIndicator(kTsSyncLoss, u"Loss of synchronization", 0, TableKey{});
        return;
    }
    IndicatorRecord& r = m_indicators[kTsSyncLoss];
    r.active = false;
    for (const auto& [mask, l] : m_indicatorStateListeners) {
        if ((mask & 1u) != 0) {
            l.callback(l.user, kTsSyncLoss, &r);
        }
    }
}

void TsInfoImpl::SetStandard(std::uint32_t standard)
{
    if (standard == m_standard) {
        return;
    }
    m_standard = standard;
    Reset();
    for (IndicatorRecord& r : m_indicators) {
        r.latched = false;
        r.count = 0;
    }
    LoadTableExpiryDelays();
}

void TsInfoImpl::SetBitrateParams(std::int64_t intervalTicks, std::int32_t intervalsPerWindow, std::int32_t windowsKept)
{
    // Non-positive values would make every rate a division by zero; they keep the previous ones.
    if (intervalTicks > 0) {
        m_bitrateInterval = intervalTicks;
    }
    if (intervalsPerWindow > 0) {
        m_intervalsPerWindow = intervalsPerWindow;
    }
    if (windowsKept > 0) {
        m_windowsKept = windowsKept;
    }
}

void TsInfoImpl::SetPcrAccuracyParams(std::int64_t periodTicks, std::int32_t periodsKept)
{
    // Stored as given, except that a value of 0 or less keeps the previous one: the periodic step
    // divides by the period, and a PID keeping no PCR period has no accuracy to measure.
    if (periodTicks > 0) {
        m_pcrPeriod = periodTicks;
    }
    if (periodsKept > 0) {
        m_pcrPeriodsKept = periodsKept;
    }
}

// ---- Listeners ---------------------------------------------------------------------------------------

void TsInfoImpl::AddPacketListener(std::int32_t pid, Listener<PacketCallback> l)
{
    if (pid >= 0 && pid < 8192) {
        m_packetListeners[pid].push_back(l);
    }
}
void TsInfoImpl::AddPacketListenerAll(Listener<PacketCallback> l) { m_packetListenersAll.push_back(l); }
void TsInfoImpl::AddSectionListener(std::int32_t pid, std::int32_t tableId, Listener<SectionCallback> l)
{
    m_sectionListeners.emplace(std::make_pair(pid, tableId), l);
}
void TsInfoImpl::AddSectionListenerAll(Listener<SectionCallback> l) { m_sectionListenersAll.push_back(l); }
void TsInfoImpl::AddTableListener(const TableKey& pattern, Listener<TableCallback> l) { m_tableListeners.emplace_back(pattern, l); }
void TsInfoImpl::AddTableListenerAll(Listener<TableCallback> l) { AddTableListener(TableKey{}, l); }
void TsInfoImpl::AddTableTimeoutListener(const TableKey& pattern, Listener<TableTimeoutCallback> l)
{
    m_timeoutListeners.emplace_back(pattern, l);
}
void TsInfoImpl::AddPesListener(std::int32_t pid, Listener<PesCallback> l) { m_pesListeners.emplace(pid, l); }
void TsInfoImpl::AddPesListenerAll(Listener<PesCallback> l) { m_pesListenersAll.push_back(l); }
void TsInfoImpl::AddPcrListener(std::int32_t pid, Listener<PcrCallback> l) { m_pcrListeners.emplace(pid, l); }
void TsInfoImpl::AddPcrListenerAll(Listener<PcrCallback> l) { m_pcrListenersAll.push_back(l); }
void TsInfoImpl::AddIndicatorStateListener(std::uint32_t mask, Listener<IndicatorCallback> l)
{
    m_indicatorStateListeners.emplace_back(mask, l);
}
void TsInfoImpl::AddIndicatorListener(std::uint32_t mask, Listener<IndicatorCallback> l)
{
    m_indicatorListeners.emplace_back(mask, l);
}

// ---- Records and findings ----------------------------------------------------------------------------

PidInfoImpl& TsInfoImpl::GetPidInfo(std::int32_t pid)
{
    std::unique_ptr<PidInfoImpl>& slot = m_pids[static_cast<std::size_t>(pid) & 0x1FFF];
    if (!slot) {
        slot = std::make_unique<PidInfoImpl>(m_intervalsPerWindow, m_windowsKept, m_pcrPeriodsKept);
        slot->pid = pid & 0x1FFF;
    }
    return *slot;
}

void TsInfoImpl::ReportIndicator(std::int32_t n, std::u16string_view message, double value, const TableKey& key, std::int32_t count)
{
    IndicatorRecord& r = m_indicators[n];
    const bool wasActive = r.active;
    r.active = true;
    r.latched = true;
    r.count += count;
    r.time = m_now;
    r.message.assign(message);
    r.value = value;
    r.key = key;
    const std::uint32_t bit = 1u << n;
    if (!wasActive) {
        for (const auto& [mask, l] : m_indicatorStateListeners) {
            if ((mask & bit) != 0) {
                l.callback(l.user, n, &r);
            }
        }
    }
    for (const auto& [mask, l] : m_indicatorListeners) {
        if ((mask & bit) != 0) {
            l.callback(l.user, n, &r);
        }
    }
    // Before the first periodic step the current time is NoTime; the deadline then stays NoTime
    // (which, like NoTime plus the delay, lies before every check) rather than overflowing.
    if (m_clearDelay[n] != 0 && m_now != NoTime) {
        m_clearDeadline[n] = m_now + m_clearDelay[n];
    }
}

std::int32_t TsInfoImpl::GetProgramOfPid(std::int32_t pid)
{
    if (pid < 0 || pid > 8191) {
        return -1;
    }
    const PidInfoImpl& info = GetPidInfo(pid);
    return info.programs.empty() ? -1 : *info.programs.begin();
}

}  // namespace ZqapiTs
