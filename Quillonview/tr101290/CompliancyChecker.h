#pragma once
// The TR 101 290 compliance checker: turns what the transport-stream analysis sees into error
// reports of the 27 indicators, under the active profile. Every report is counted in the bound
// database and, while a log is open, signalled through the error callback and written to the log.
// It lives in the analysis engine and runs on the processing thread only.

#include "Quillonview/tr101290/CheckerConversions.h"
#include "Quillonview/tr101290/ErrorLogger.h"
#include "Quillonview/tr101290/Profile.h"
#include "Quillonview/tr101290/ProfileLoader.h"
#include "Quillonview/tr101290/Tr101290Database.h"
#include "Quillonview/tsanalysis/ICompliancyChecker.h"
#include "Quillonview/tsanalysis/TsRefTime.h"

#include <array>
#include <bitset>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace Platform {
class IClock;
}

namespace Tr101290 {

// Orders section and table keys field by field (pid, table_id, the three extensions, section
// number, table type), comparing signed values.
struct SectTableKeyLess {
    bool operator()(const SectTableKey& a, const SectTableKey& b) const;
};

// The arrival and report times of one expected section or table.
struct SectTableState {
    TsRefTime lastArrival;
    TsRefTime lastReport;
    // Dropped at the end of the current timer pass.
    bool remove = false;
    // Checked for absence on the timer pass.
    bool required = false;
};

class CCompliancyChecker final : public ICompliancyChecker {
public:
    enum Mode { kArrival = 0, kTimer = 1 };
    // Called for every report while a log is open; runs on the processing thread and must only post.
    using ErrorCallback = void (*)(void* user, int indicator);

    static constexpr std::size_t kPidCount = 8192;
    static constexpr std::int64_t kTimerPassNs = 100'000'000;
    static constexpr std::int64_t kNotSynchronisedRepeatNs = 20'000'000'000;
    static constexpr std::int64_t kToleranceNs = 10'000'000;
    static constexpr std::int64_t kPcrToleranceNs = 750'000;

    // Wall clock for the database's times and the log (the machine's when null). The profile
    // starts with every indicator disabled: nothing is reported until one is applied.
    explicit CCompliancyChecker(const Platform::IClock* clock = nullptr);
    ~CCompliancyChecker() override;
    CCompliancyChecker(const CCompliancyChecker&) = delete;
    CCompliancyChecker& operator=(const CCompliancyChecker&) = delete;

    // ---- what the analysis engine calls ---------------------------------------------------------
    // Events pass while the checker is synchronised.
    bool IsEnabled() const override { return m_synchronised; }
    bool IndicatorAcceptsPid(int indicator, int pid) const override;
    // The engine's own reports (sync byte, transport error): value1-3 are table_id and extensions.
    void Report(int indicator, std::u16string_view text, int pid, int value1 = -1, int value2 = -1, int value3 = -1,
                int value4 = -1) override;
    void OnSyncState(TsRefTime now, bool synchronised) override;
    void OnContinuityError(int pid, int expected, int found) override;
    // jump: PCR difference to the previous PCR; interval: arrival difference of the two.
    void OnPcr(int pid, bool discontinuity, std::int64_t jump, std::int32_t accuracy, std::int64_t interval) override;
    bool OnPidPacket(TsRefTime now, int pid, int streamType, TsRefTime lastSeen) override
    {
        // The call of every packet: a packet that came within its PID's time-out of the one
        // before is not late, and nothing more is asked.
        if (!m_synchronised || streamType == -1)
            return false;
        const std::int32_t timeOutMs = PidTimeOutMs(streamType);
        if (timeOutMs < 0 || MsToNs(timeOutMs) + kToleranceNs >= now - lastSeen)
            return false;
        return CheckPidTimeout(now, pid, streamType, lastSeen);
    }
    std::int64_t PidPacketQuietNs() const override { return m_pidQuietNs; }
    bool OnUnreferencedPid(TsRefTime now, int pid, TsRefTime firstSeen) override
    {
        return CheckUnreferencedPid(now, pid, firstSeen);
    }
    void Periodic(TsRefTime now) override { OnTimer(now); }
    // Starts afresh; the bound database stays bound (and is not reset).
    void Reset(TsRefTime now) override { Reset(now, nullptr); }

    // ---- the checker's own operations -----------------------------------------------------------
    // Starts afresh at `now`; a database given is bound and reset.
    void Reset(TsRefTime now, CTr101290Database* database);
    // Loads the named profile (built-in or from the profile folders) and, when it loaded, makes it
    // the active profile and starts afresh at `now` with the database bound and reset: what the
    // analysis does when the user picks a profile or starts tracing. A profile that does not
    // load leaves the active one in place (the loader has told the user why).
    bool ApplyProfile(std::u16string_view name, TsRefTime now, CTr101290Database* database);
    // Where the errors of a profile that does not load go (unset: the user's message box). A
    // checker on a worker thread hands them on without waiting for the user.
    void SetProfileErrorSink(CProfileLoader::ErrorSink sink) { m_profileErrorSink = std::move(sink); }
    // Copies the profile in; a Reset should follow.
    void SetProfile(const CProfile& profile);
    const CProfile& GetProfile() const { return m_profile; }
    void SetErrorCallback(ErrorCallback callback, void* user)
    {
        m_callback = callback;
        m_callbackUser = user;
    }
    // Records one error; -1 for fields and intervals not given.
    void Report(int indicator, std::u16string_view text, int pid, int tableId, int ext, int ext2, int ext3,
                std::int64_t requiredNs, std::int64_t actualNs);
    // Errors counted without their texts: the database's last messages stay empty unless a log is
    // open (a dump that prints only the counts formats none of the texts).
    void SetCountsOnly(bool countsOnly) { m_countsOnly = countsOnly; }

    void OnTimer(TsRefTime now);
    bool CheckPidTimeout(TsRefTime now, int pid, int streamType, TsRefTime lastSeen);
    bool CheckUnreferencedPid(TsRefTime now, int pid, TsRefTime firstSeen);

    // ---- sections and tables (the table processor's calls) -------------------------------------
    // mode: kArrival from the table processor, kTimer from the checker's own pass.
    void OnSection(TsRefTime now, int mode, const SectTableKey& key) override;
    void OnCrcError(int pid, int tableId, int sectionNumber) override;
    void OnTableInterval(TsRefTime now, const SectTableKey& key) override
    {
        OnTable(now, key.pid, key.table_id, key.table_id_ext, key.table_id_ext2, key.table_id_ext3, key.table_type);
    }
    bool GetMaxTableInterval(TsRefTime now, const SectTableKey& key, std::int64_t& interval) override
    {
        return CheckMissingTable(now, key.pid, key.table_id, key.table_id_ext, key.table_id_ext2, key.table_id_ext3,
                                 key.table_type, interval);
    }
    void AddPmtLocationRule(TsRefTime now, int pid) override { AddPmtPid(now, pid); }
    void RemovePmtLocationRule(int pid) override { RemovePmtPid(pid); }
    void OnTable(TsRefTime now, int pid, int tableId, int ext, int ext2, int ext3, int tableType);
    // True when a table that must repeat has been missing too long; `requiredNs` becomes the
    // rule's maximum interval (-1 without a rule) and stays as it was while not synchronised.
    bool CheckMissingTable(TsRefTime now, int pid, int tableId, int ext, int ext2, int ext3, int tableType,
                           std::int64_t& requiredNs);
    void AddPmtPid(TsRefTime now, int pid);
    void RemovePmtPid(int pid);

    // ---- the log ----------------------------------------------------------------------------------
    // Opens a log under the active profile; logging is active when it opened.
    bool OpenLog(std::u16string_view baseName, const std::filesystem::path& folder, int format);
    void CloseLog();
    bool IsLogging() const { return m_logging; }
    CErrorLogger& GetLogger() { return m_logger; }

    // ---- state for tests and snapshots --------------------------------------------------------------
    bool IsSynchronised() const { return m_synchronised; }
    const std::map<SectTableKey, SectTableState, SectTableKeyLess>& GetSectionExpectations() const { return m_sections; }
    const std::map<SectTableKey, SectTableState, SectTableKeyLess>& GetTableExpectations() const { return m_tables; }

private:
    // The PID_error time-out of a stream type: from the table for 8-bit types, else from the
    // profile (ProfilePidTimeOutMs), which CachePidTimeOuts copies into the table.
    std::int32_t PidTimeOutMs(int streamType) const
    {
        if (streamType >= 0 && streamType < static_cast<int>(m_pidTimeOutMs.size()))
            return m_pidTimeOutMs[static_cast<std::size_t>(streamType)];
        return ProfilePidTimeOutMs(streamType);
    }
    std::int32_t ProfilePidTimeOutMs(int streamType) const;
    void CachePidTimeOuts();
    // The profile's indicators by number, looked up once per profile: a section arrival and every
    // timer pass consult ten of them per section.
    void CacheIndicators();
    bool Enabled(int indicator, std::int32_t pid) const
    {
        const CBaseIndicator* i = m_indicators[static_cast<std::size_t>(indicator)];
        return i != nullptr && i->IsEnabledFor(pid);
    }
    struct PidCheckTimes {
        std::int64_t lastPidError = 0;
        std::int64_t lastUnreferenced = 0;
    };
    struct Evaluation {
        bool maximum = false;
        std::int64_t required = -1;
        std::int64_t actual = -1;
    };

    void BuildSectionExpectations();
    void BuildTableExpectations();
    void CheckSectionIndicator(int indicator, TsRefTime now, int mode, const SectTableKey& key);
    void CheckPmtSection(TsRefTime now, int mode, const SectTableKey& key);
    bool EvaluateSectionRepetition(TsRefTime now, int mode, const SectTableKey& key,
                                   const CSectionRepetitionRule& rule, Evaluation& result);
    bool EvaluateTableRepetition(TsRefTime now, int mode, const SectTableKey& key, const CTableRepetitionRule& rule,
                                 Evaluation& result);
    bool Decide(TsRefTime now, int mode, std::map<SectTableKey, SectTableState, SectTableKeyLess>& map, const SectTableKey& specific,
                const SectTableKey& generic, std::int32_t maxMs, std::int32_t minMs, bool required, Evaluation& result);
    // The judgement of one arrival or timer visit on the states found for it (`generic` null
    // where the map has none).
    bool Judge(TsRefTime now, int mode, SectTableState& specific, SectTableState* generic, bool isNew,
               std::int32_t maxMs, std::int32_t minMs, bool required, Evaluation& result);
    // The identifier of the rule that judges the section or table of `key`; null where none does.
    static const CSectionIdentifier* MatchSectionRule(const SectTableKey& key, const CSectionRepetitionRule& rule);
    static const CTableIdentifier* MatchTableRule(const SectTableKey& key, const CTableRepetitionRule& rule);
    void ReportMissingSection(int indicator, const SectTableKey& key, const Evaluation& e);
    void ReportMissingTable(const SectTableKey& key, const CTableRepetitionRule& rule, const Evaluation& e);
    // The timer pass over the expectation maps: the slow road looks every state up (and may add
    // the states a rule asks for); the fast road follows the visits worked out when the maps last
    // changed. Both judge the same states in the same order.
    void TimerPassSections(TsRefTime now);
    void TimerPassTables(TsRefTime now);
    bool PlanSectionVisits();
    void PlanTableVisits();
    void ExpectationsChanged()
    {
        m_sectionVisitsValid = false;
        m_tableVisitsValid = false;
    }
    const CTableRepetitionRule* FindTableRule(int tableId, int tableType) const;
    void ReportSyncLoss(TsRefTime now, const char16_t* text);
    // Report with the text made by `text()` only where someone reads it.
    template <class MakeText>
    void ReportMade(int indicator, MakeText&& text, int pid, int tableId, int ext, int ext2, int ext3,
                    std::int64_t requiredNs, std::int64_t actualNs)
    {
        if (m_countsOnly && !m_logging)
            Report(indicator, std::u16string_view(), pid, tableId, ext, ext2, ext3, requiredNs, actualNs);
        else
            Report(indicator, text(), pid, tableId, ext, ext2, ext3, requiredNs, actualNs);
    }

    CProfile m_profile;
    CProfileLoader::ErrorSink m_profileErrorSink;
    CTr101290Database* m_database = nullptr;
    bool m_synchronised = false;
    TsRefTime m_lastSyncReport;
    std::map<SectTableKey, SectTableState, SectTableKeyLess> m_sections;
    std::map<SectTableKey, SectTableState, SectTableKeyLess> m_tables;
    std::vector<PidCheckTimes> m_pidTimes;
    // The PID_error time-out of each 8-bit stream type under the profile (asked for every packet).
    std::array<std::int32_t, 256> m_pidTimeOutMs{};
    // The shortest PID_error time-out of any stream type with its tolerance (the largest value
    // when no type has one): a packet within it of the one before is not late.
    std::int64_t m_pidQuietNs = 0;
    // Into m_profile (null where it has no such indicator); the section ones where the indicator
    // is a section indicator.
    std::array<const CBaseIndicator*, kIndicatorCount> m_indicators{};
    std::array<const CSectionIndicator*, kIndicatorCount> m_sectionIndicators{};
    // Per section indicator, the table_ids its repetition rule names: a section of any other
    // table_id is not judged by the rule, so a timer pass leaves it at once.
    std::array<std::bitset<256>, kIndicatorCount> m_repetitionTableIds{};
    bool RepetitionMayMatch(int indicator, std::int32_t tableId) const
    {
        return tableId < 0 || tableId > 255 ||
               m_repetitionTableIds[static_cast<std::size_t>(indicator)].test(static_cast<std::size_t>(tableId));
    }
    std::vector<SectTableKey> m_timerKeys;   // the keys a timer pass visits, kept for the next pass
    // One judgement of a timer pass, in the order of the pass; the pointers are into the maps'
    // nodes and hold while no entry is added or dropped (ExpectationsChanged marks them stale).
    struct SectionVisit {
        int indicator;
        const SectTableKey* key;
        SectTableState* specific;
        SectTableState* generic;
        const CSectionRepetitionRule* rule;
    };
    struct TableVisit {
        const SectTableKey* key;
        SectTableState* specific;
        SectTableState* generic;
        const CTableRepetitionRule* rule;
    };
    std::vector<SectionVisit> m_sectionVisits;
    std::vector<TableVisit> m_tableVisits;
    bool m_sectionVisitsValid = false;
    bool m_tableVisitsValid = false;
    // Some state was marked to be dropped since the last timer pass.
    bool m_removalPending = false;
    TsRefTime m_lastTimerPass;
    std::map<int, CSectionLocationRule> m_pmtLocations;
    bool m_logging = false;
    bool m_countsOnly = false;
    const Platform::IClock* m_clock;
    CErrorLogger m_logger;
    ErrorCallback m_callback = nullptr;
    void* m_callbackUser = nullptr;
};

} // namespace Tr101290
