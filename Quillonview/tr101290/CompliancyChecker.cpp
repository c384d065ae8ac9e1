/*
 * Judges events of a transport stream against the limits of a profile and reports each breach to
 * the statistics database and, while a log is open, to a callback and the log file. SetProfile
 * copies what the checks need often into caches, and Reset starts the timing afresh and rebuilds
 * the expected sections and tables. Events arrive through the On and Check methods, which stay
 * silent until OnSyncState has announced synchronisation. OnTimer drives the periodic passes and
 * removes entries that are marked for removal.
 */
#include "Quillonview/tr101290/CompliancyChecker.h"

#include "Quillonview/foundation/TempString.h"
#include "Quillonview/tr101290/CheckerConversions.h"
#include "Quillonview/tr101290/FormatDuration.h"
#include "Quillonview/tr101290/ProfileLoader.h"
#include "platform/os/Clock.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <limits>
#include <tuple>

namespace Tr101290 {

namespace {

// Guards the index into m_pidTimes, which has kPidCount entries; -1, used for "no PID", is
// rejected.
bool ValidPid(int pid)
{
    return pid >= 0 && pid < static_cast<int>(CCompliancyChecker::kPidCount);
}

} // namespace

// Compares field by field, with the PID first, so the keys of one PID lie next to each other. A
// field left out here would make tables that differ only in it share one entry.
bool SectTableKeyLess::operator()(const SectTableKey& a, const SectTableKey& b) const
{
    return std::tie(a.pid, a.table_id, a.table_id_ext, a.table_id_ext2, a.table_id_ext3, a.section_number, a.table_type) <
           std::tie(b.pid, b.table_id, b.table_id_ext, b.table_id_ext2, b.table_id_ext3, b.section_number, b.table_type);
}

// ---------------------------------------------------------------------------------------------
// Lifecycle

CCompliancyChecker::CCompliancyChecker(const Platform::IClock* clock)
    : m_pidTimes(kPidCount),
      m_clock(clock != nullptr ? clock : &Platform::SystemClock::Instance()),
      m_logger(m_clock)
{
    // The defaults must be set before the caches are filled from them; the checker can then be
    // used without a profile being loaded.
    m_profile.SetDefaults();
    CachePidTimeOuts();
    CacheIndicators();
}

CCompliancyChecker::~CCompliancyChecker()
{
    m_logger.CloseLog();
}

// The caches hold section indicator pointers and time-outs obtained from m_profile, so they are
// refreshed with every assignment. Running expectations are not rebuilt here; ApplyProfile calls
// Reset for that.
void CCompliancyChecker::SetProfile(const CProfile& profile)
{
    m_profile = profile;
    CachePidTimeOuts();
    CacheIndicators();
}

void CCompliancyChecker::CacheIndicators()
{
    ExpectationsChanged();
    for (int n = 0; n < kIndicatorCount; ++n) {
        m_indicators[static_cast<std::size_t>(n)] = m_profile.GetIndicator(n);
        const CSectionIndicator* section = m_profile.GetSectionIndicator(n);
        m_sectionIndicators[static_cast<std::size_t>(n)] = section;
        // One bit per table_id that the indicator's repetition rules name. Ranges are clamped to a
        // byte: 250 to 300 sets 250 to 255, and -1 to -1 sets nothing. The reset comes before the
        // null test so that bits of an earlier profile do not survive.
        std::bitset<256>& tableIds = m_repetitionTableIds[static_cast<std::size_t>(n)];
        tableIds.reset();
        if (section == nullptr)
            continue;
        for (const CSectionIdentifier& id : section->m_repetition.m_identifiers.Items())
            for (std::int32_t tid = std::max(id.m_tableId.m_min, 0); tid <= std::min(id.m_tableId.m_max, 255); ++tid)
                tableIds.set(static_cast<std::size_t>(tid));
    }
}

void CCompliancyChecker::CachePidTimeOuts()
{
    for (std::size_t type = 0; type < m_pidTimeOutMs.size(); ++type)
        m_pidTimeOutMs[type] = ProfilePidTimeOutMs(static_cast<int>(type));
    // Every stream type's time-out is the indicator's own or one of the per-type ones.
    const auto& indicator = m_profile.m_priority1.m_pidError;
    // Finds the shortest time-out given, where a negative value means none. With 5000 ms in
    // general and 500 ms for one type the result is 500 ms.
    std::int32_t shortest = indicator.m_timeOutMs;
    for (const auto& [type, timeOut] : indicator.m_streamTypeTimeOuts)
        if (timeOut.m_timeOutMs >= 0 && (shortest < 0 || timeOut.m_timeOutMs < shortest))
            shortest = timeOut.m_timeOutMs;
    // A PID silent for no longer than this cannot be late, whatever its stream type. Without any
    // time-out it is the largest value, so no silence reaches it.
    m_pidQuietNs = shortest < 0 ? std::numeric_limits<std::int64_t>::max() : MsToNs(shortest) + kToleranceNs;
}

// An entry for the stream type wins even if it is -1, which switches the time-out off for that
// type alone.
std::int32_t CCompliancyChecker::ProfilePidTimeOutMs(int streamType) const
{
    const auto& indicator = m_profile.m_priority1.m_pidError;
    const auto perType = indicator.m_streamTypeTimeOuts.find(streamType);
    return perType != indicator.m_streamTypeTimeOuts.end() ? perType->second.m_timeOutMs : indicator.m_timeOutMs;
}

bool CCompliancyChecker::ApplyProfile(std::u16string_view name, TsRefTime now, CTr101290Database* database)
{
    CProfileLoader loader;
    if (m_profileErrorSink)
        loader.SetErrorSink(m_profileErrorSink);
    // Loaded into a local profile, so a failure leaves the current profile and all running checks
    // as they were.
    CProfile profile;
    if (!loader.LoadProfile(name, profile))
        return false;
    SetProfile(profile);
    Reset(now, database);
    return true;
}

// A null database keeps the one already attached and does not clear its records.
void CCompliancyChecker::Reset(TsRefTime now, CTr101290Database* database)
{
    m_lastTimerPass = now;
    m_lastSyncReport = now;
    m_synchronised = false;
    if (database != nullptr) {
        m_database = database;
        m_database->Reset();
    }
    m_pmtLocations.clear();
    // Both times start at now, so a PID is reported at the earliest one full time-out after the
    // reset rather than on the first check.
    for (PidCheckTimes& t : m_pidTimes)
        t.lastPidError = t.lastUnreferenced = now.GetNs();
    BuildSectionExpectations();
    BuildTableExpectations();
}

// m_logging also gates the callback in Report; a failed open leaves both silent.
bool CCompliancyChecker::OpenLog(std::u16string_view baseName, const std::filesystem::path& folder, int format)
{
    m_logging = m_logger.OpenLog(baseName, folder, format, &m_profile);
    return m_logging;
}

void CCompliancyChecker::CloseLog()
{
    m_logger.CloseLog();
    m_logging = false;
}

// ---------------------------------------------------------------------------------------------
// Reports

bool CCompliancyChecker::IndicatorAcceptsPid(int indicator, int pid) const
{
    // The cache behind Enabled covers only indicators from 0 to kIndicatorCount - 1; other numbers
    // are put to the profile itself.
    if (indicator < 0 || indicator >= kIndicatorCount)
        return m_profile.IsEnabledFor(indicator, pid);
    return Enabled(indicator, pid);
}

void CCompliancyChecker::Report(int indicator, std::u16string_view text, int pid, int value1, int value2, int value3,
                                int value4)
{
    Report(indicator, text, pid, value1, value2, value3, value4, -1, -1);
}

void CCompliancyChecker::Report(int indicator, std::u16string_view text, int pid, int tableId, int ext, int ext2,
                                int ext3, std::int64_t requiredNs, std::int64_t actualNs)
{
    // The database counts errors whether or not a log is open, while the callback and the log file
    // below are reached only during logging.
    if (m_database != nullptr && indicator >= 0 && indicator < kIndicatorCount) {
        const std::int64_t wall =
            std::chrono::duration_cast<std::chrono::seconds>(m_clock->WallNow().time_since_epoch()).count();
        m_database->Record(indicator, text, wall);
    }
    if (!m_logging)
        return;
    if (m_callback != nullptr)
        m_callback(m_callbackUser, indicator);
    const std::u16string message(text);
    m_logger.LogError(indicator, message.empty() ? nullptr : message.c_str(), pid, tableId, ext, ext2, ext3,
                      requiredNs, actualNs);
}

// ---------------------------------------------------------------------------------------------
// Sync, timer, per-packet checks

void CCompliancyChecker::ReportSyncLoss(TsRefTime now, const char16_t* text)
{
    Report(kTsSyncLoss, text, -1, -1, -1, -1, -1, -1, -1);
    m_lastSyncReport = now;
}

void CCompliancyChecker::OnSyncState(TsRefTime now, bool synchronised)
{
    // The call of every packet in sync: nothing to report.
    if (synchronised) {
        m_synchronised = true;
        return;
    }
    bool repeat = false;
    const bool wasSynchronised = m_synchronised;
    // The first call without synchronisation after a period in sync clears the flag and goes on to
    // report a loss. Further ones are repeats, let through only when kNotSynchronisedRepeatNs has
    // passed since the last report.
    if (synchronised || m_synchronised) {
        m_synchronised = synchronised;
    } else {
        if (now - m_lastSyncReport < kNotSynchronisedRepeatNs)
            return;
        repeat = true;
    }
    // Tested after the state has changed, so synchronisation is tracked correctly even while its
    // indicator is disabled.
    if (!Enabled(kTsSyncLoss, -1))
        return;
    if (repeat) {
        ReportSyncLoss(now, u"Not synchronised");
        return;
    }
    // Only the change from synchronised to lost is a loss.
    if (synchronised || !wasSynchronised)
        return;
    ReportSyncLoss(now, u"Loss of synchronisation");
}

void CCompliancyChecker::OnTimer(TsRefTime now)
{
    // Calls may come more often than needed; a pass is made only once kTimerPassNs has gone by
    // since the previous one.
    if (now - m_lastTimerPass < kTimerPassNs)
        return;
    // Without packets in sync nothing else would repeat the message, so the timer asks for it.
    if (!m_synchronised)
        OnSyncState(now, false);
    if (m_synchronised) {
        TimerPassSections(now);
        // Marked sections are erased after their pass is complete. The flag stays set here because
        // the tables below depend on it as well.
        if (m_removalPending) {
            if (std::erase_if(m_sections, [](const auto& entry) { return entry.second.remove; }) != 0)
                ExpectationsChanged();
        }
        TimerPassTables(now);
        if (m_removalPending) {
            if (std::erase_if(m_tables, [](const auto& entry) { return entry.second.remove; }) != 0)
                ExpectationsChanged();
            m_removalPending = false;
        }
    }
    m_logger.OnTimer();
    m_lastTimerPass = now;
}

void CCompliancyChecker::OnContinuityError(int pid, int expected, int found)
{
    if (!m_synchronised || !Enabled(kCcError, pid))
        return;
    ReportMade(
        kCcError,
        [&] {
            return TempString(u"Incorrect continuity-count on PID %d (expected: %d, found: %d)", pid, expected, found);
        },
        pid, -1, -1, -1, -1, -1, -1);
}

// Returns true for a late PID even if the indicator is disabled for it and nothing is reported.
bool CCompliancyChecker::CheckPidTimeout(TsRefTime now, int pid, int streamType, TsRefTime lastSeen)
{
    if (!m_synchronised || streamType == -1 || !ValidPid(pid))
        return false;
    const auto& indicator = m_profile.m_priority1.m_pidError;
    const std::int32_t timeOutMs = PidTimeOutMs(streamType);
    // -1 is a profile that gives no time-out. Taken as a number, every PID silent for 9 ms would
    // be late; without a time-out nothing can be late.
    if (timeOutMs < 0)
        return false;
    const std::int64_t limit = MsToNs(timeOutMs);
    PidCheckTimes& times = m_pidTimes[static_cast<std::size_t>(pid)];
    // Two conditions must hold: the silence exceeds the limit plus the tolerance, and more than
    // the limit has passed since the last report. With a limit of 5 s, a PID last seen 6 s ago but
    // reported 2 s ago gives false, so an absent PID is reported about once per limit.
    if (limit >= now.GetNs() - times.lastPidError || limit + kToleranceNs >= now - lastSeen)
        return false;
    if (indicator.IsEnabledFor(pid)) {
        ReportMade(
            kPidError,
            [&] { return TempString(u"PID %d was not detected for more than %s", pid, Text(FormatDuration(limit))); },
            pid, -1, -1, -1, -1, -1, -1);
        times.lastPidError = now.GetNs();
    }
    return true;
}

// Measures how long a PID has been present, not absent, and repeats a report only after another
// full time-out. Like CheckPidTimeout it returns true even when the PID is excluded or disabled.
bool CCompliancyChecker::CheckUnreferencedPid(TsRefTime now, int pid, TsRefTime firstSeen)
{
    if (!m_synchronised || !ValidPid(pid))
        return false;
    const CUnrefPid& indicator = m_profile.m_priority3.m_unrefPid;
    // As for PID_error: a time-out of -1 (none given) would make every present PID unreferenced.
    if (indicator.m_timeOutMs < 0)
        return false;
    const std::int64_t limit = MsToNs(indicator.m_timeOutMs);
    PidCheckTimes& times = m_pidTimes[static_cast<std::size_t>(pid)];
    if (now.GetNs() - times.lastUnreferenced <= limit || now - firstSeen <= limit + kToleranceNs)
        return false;
    if (indicator.IsEnabledFor(pid) && !indicator.IsExcludedPid(pid)) {
        ReportMade(
            kUnrefPid, [&] { return TempString(u"PID %d is not referenced from (P)SI", pid); }, pid, -1, -1, -1, -1, -1,
            -1);
        times.lastUnreferenced = now.GetNs();
    }
    return true;
}

// The three checks are independent, so one PCR can raise several errors. A signalled discontinuity
// lifts only the check of the jump.
void CCompliancyChecker::OnPcr(int pid, bool discontinuity, std::int64_t jump, std::int32_t accuracy,
                               std::int64_t interval)
{
    if (!m_synchronised)
        return;
    const auto& p2 = m_profile.m_priority2;
    // A limit the profile does not give (-1) is not checked: compared as a number it would make
    // every PCR an error.
    if (p2.m_pcrDiscIndError.m_limit >= 0 && p2.m_pcrDiscIndError.IsEnabledFor(pid) && !discontinuity) {
        const std::int64_t allowed = MsToNs(p2.m_pcrDiscIndError.m_limit);
        // A jump backwards is an error whatever its size; forwards, a limit of 100 ms allows up to
        // 100,000,000 ns.
        if (jump < 0 || jump > allowed)
            ReportMade(
                kPcrDiscIndError,
                [&] {
                    return TempString(u"Un-signalled PCR discontinuity on PID %d (allowed: %s, actual: %s)", pid,
                                      Text(FormatDuration(allowed)), Text(FormatDuration(jump)));
                },
                pid, -1, -1, -1, -1, allowed, jump);
    }
    if (p2.m_pcrRepetitionError.m_limit >= 0 && p2.m_pcrRepetitionError.IsEnabledFor(pid)) {
        const std::int64_t allowed = MsToNs(p2.m_pcrRepetitionError.m_limit);
        if (interval > allowed + kPcrToleranceNs)
            ReportMade(
                kPcrRepetitionError,
                [&] {
                    return TempString(u"Interval between PCRs on PID %d is too long (allowed: %s, actual: %s)", pid,
                                      Text(FormatDuration(allowed)), Text(FormatDuration(interval)));
                },
                pid, -1, -1, -1, -1, allowed, interval);
    }
    if (p2.m_pcrAccuracyError.m_limit >= 0 && p2.m_pcrAccuracyError.IsEnabledFor(pid)) {
        // This limit is compared directly, without MsToNs, and in both directions: 500 accepts an
        // accuracy from -500 to 500.
        const std::int64_t allowed = p2.m_pcrAccuracyError.m_limit;
        const std::int64_t actual = accuracy;
        if (std::llabs(actual) > allowed)
            ReportMade(
                kPcrAccuracyError,
                [&] {
                    return TempString(
                        u"Maximum allowed PCR accuracy on PID %d has been exceeded (allowed: \u00B1%s, actual: %s)",
                        pid, Text(FormatDuration(allowed)), Text(FormatDuration(actual)));
                },
                pid, -1, -1, -1, -1, allowed, actual);
    }
}

void CCompliancyChecker::OnCrcError(int pid, int tableId, int sectionNumber)
{
    const CCrcError& indicator = m_profile.m_priority2.m_crcError;
    if (!m_synchronised || !indicator.IsEnabledFor(pid))
        return;
    // Only sections the profile names are judged.
    if (indicator.m_identifiers.FindMatch(tableId, sectionNumber) == nullptr)
        return;
    ReportMade(
        kCrcError, [&] { return TempString(u"CRC error detected. PID: %d with, table_id: 0x%02X", pid, tableId); }, pid,
        tableId, -1, -1, -1, -1, -1);
}

} // namespace Tr101290
