// The section- and table-based checks of the compliance checker: the expectation maps, the
// repetition rules, the location rules and the PMT PIDs the PAT announces.

#include "Quillonview/foundation/TempString.h"
#include "Quillonview/tr101290/CheckerConversions.h"
#include "Quillonview/tr101290/CompliancyChecker.h"
#include "Quillonview/tr101290/FormatDuration.h"

#include <algorithm>

namespace Tr101290 {

namespace {

// The section indicators in the order a section arrival consults them (PMT in its own step).
constexpr int kSectionIndicatorsAfterPmt[] = {kCatError,      kNitActualError, kNitOtherError, kSdtActualError,
                                              kSdtOtherError, kEitActualError, kEitOtherError, kRstError,
                                              kTdtError};

// Expectations a profile may ask for are bounded, whatever ranges it names.
constexpr std::size_t kMaxExpectations = 65536;

// The values of a range clamped to what the field can hold.
std::pair<std::int32_t, std::int32_t> Span(const CSelectionRange& r, std::int32_t low, std::int32_t high)
{
    // A range wholly outside the field comes back with its first value above its second, so loops
    // over it do not run: 300..400 clamped to 0..255 gives {300, 255}.
    return {std::max(r.m_min, low), std::min(r.m_max, high)};
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Expectations

void CCompliancyChecker::BuildSectionExpectations()
{
    m_sections.clear();
    // The planned visits point into the nodes just cleared, so they must be marked stale before
    // the next timer pass.
    ExpectationsChanged();
    for (int n = 0; n < kIndicatorCount; ++n) {
        const CSectionIndicator* indicator = m_profile.GetSectionIndicator(n);
        // Only required rules get states in advance. Whether the indicator is enabled is not asked
        // here; that is checked on each arrival and when the timer visits are planned.
        if (indicator == nullptr || !indicator->m_repetition.m_required || indicator->m_repetition.m_identifiers.Empty())
            continue;
        for (const CSectionIdentifier& id : indicator->m_repetition.m_identifiers.Items()) {
            const auto [tidLow, tidHigh] = Span(id.m_tableId, 0, 255);
            for (std::int32_t tid = tidLow; tid <= tidHigh; ++tid) {
                // The pair {-1, -1} makes the loop below run once with section number -1, the key
                // for a rule that names no section numbers.
                std::pair<std::int32_t, std::int32_t> numbers{-1, -1};
                if (id.HasSectionNumbers())
                    numbers = Span(id.m_second, 0, 255);
                // The bound is on the size of the whole map, not on one rule. Once it is reached
                // the outer loops still run but add nothing.
                for (std::int32_t s = numbers.first; s <= numbers.second && m_sections.size() < kMaxExpectations; ++s) {
                    SectTableState state;
                    // The time without a section counts from the last timer pass. With a zero time
                    // here, a section could look overdue on the very first visit.
                    state.lastArrival = state.lastReport = m_lastTimerPass;
                    state.required = true;
                    // PID -1 stands for an arrival on any PID and is the generic key that Decide
                    // looks up. emplace leaves an entry already there alone, so rules naming the
                    // same table_id and section number share one state.
                    m_sections.emplace(SectTableKey(-1, tid, -1, -1, -1, s, -1), state);
                }
            }
        }
    }
}

// Fills m_tables in the way BuildSectionExpectations fills m_sections, but from the named rules of
// the SI repetition indicator and with the table type in place of the section number.
void CCompliancyChecker::BuildTableExpectations()
{
    m_tables.clear();
    ExpectationsChanged();
    for (const auto& [name, rule] : m_profile.m_priority3.m_siRepetitionError.m_rules) {
        if (!rule.m_required || rule.m_identifiers.Empty())
            continue;
        for (const CTableIdentifier& id : rule.m_identifiers.Items()) {
            const auto [tidLow, tidHigh] = Span(id.m_tableId, 0, 255);
            for (std::int32_t tid = tidLow; tid <= tidHigh; ++tid) {
                // As with section numbers, -1 gives one state for the table_id when the identifier
                // names no table types; otherwise each type in the range gets its own.
                std::pair<std::int32_t, std::int32_t> types{-1, -1};
                if (id.HasTableTypes())
                    types = Span(id.m_second, 0, 0xFFFF);
                for (std::int32_t t = types.first; t <= types.second && m_tables.size() < kMaxExpectations; ++t) {
                    SectTableState state;
                    state.lastArrival = state.lastReport = m_lastTimerPass;
                    state.required = true;
                    m_tables.emplace(SectTableKey(-1, tid, -1, -1, -1, -1, t), state);
                }
            }
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Repetition

bool CCompliancyChecker::Decide(TsRefTime now, int mode, std::map<SectTableKey, SectTableState, SectTableKeyLess>& map,
                                const SectTableKey& specific, const SectTableKey& generic, std::int32_t maxMs,
                                std::int32_t minMs, bool required, Evaluation& result)
{
    auto g = map.find(generic);
    bool isNew = false;
    auto s = map.find(specific);
    if (s == map.end()) {
        SectTableState state;
        if (g != map.end()) {
            // A state seen for the first time takes over the generic times, so the first arrival
            // on a PID is measured from the last arrival on any PID.
            state.lastArrival = g->second.lastArrival;
            state.lastReport = g->second.lastReport;
        } else {
            state.lastArrival = state.lastReport = m_lastTimerPass;
        }
        s = map.emplace(specific, state).first;
        // The new state belongs to no planned visit yet, so both visit lists have to be worked out
        // again.
        ExpectationsChanged();
        isNew = true;
        // The specific and generic keys can be equal, as for an expectation with PID -1. The state
        // just added is then the generic one too, and the earlier lookup would have missed it.
        g = map.find(generic);
    }
    return Judge(now, mode, s->second, g != map.end() ? &g->second : nullptr, isNew, maxMs, minMs, required, result);
}

// Works on the states alone and neither adds nor erases map entries, which is why the timer passes
// can call it through stored pointers. `result` is filled in even when nothing is to be reported.
bool CCompliancyChecker::Judge(TsRefTime now, int mode, SectTableState& S, SectTableState* g, bool isNew,
                               std::int32_t maxMs, std::int32_t minMs, bool required, Evaluation& result)
{
    // The interval has to be taken before an arrival overwrites lastArrival below; afterwards it
    // would be zero.
    result.actual = now - S.lastArrival;
    if (mode == kArrival) {
        S.lastArrival = now;
        // Moving the generic time as well lets an arrival on one PID satisfy the expectation kept
        // under PID -1.
        if (g != nullptr)
            g->lastArrival = now;
    }
    bool tooLong = false;
    bool tooShort = false;
    if (maxMs != -1) {
        result.required = MsToNs(maxMs);
        result.maximum = true;
        // With a maximum of 500 ms and the 10 ms tolerance, an interval of exactly 510 ms still
        // passes and anything longer is too long.
        tooLong = result.actual > result.required + kToleranceNs;
    }
    // A minimum only makes sense when something arrived, so timer visits skip it. When it is
    // checked, `required` and `maximum` switch to the minimum, which later selects the "too short"
    // text.
    if (mode == kArrival && minMs != -1 && !tooLong) {
        result.required = MsToNs(minMs);
        result.maximum = false;
        tooShort = result.actual < result.required + kToleranceNs;
    }

    bool report = false;
    // Limits how often a lasting absence is reported. With a maximum of 500 ms and a report at
    // 10.0 s, a visit at 10.4 s stays silent and one at 10.5 s may report again. Without a
    // maximum, `required` is -1 here and tooLong is false, so nothing is reported either way.
    if (mode == kTimer && now - S.lastReport < result.required) {
        report = false;
    } else if (tooLong && required) {
        report = true;
    } else if (tooLong) {
        // An optional section that stopped is reported once and forgotten.
        if (!isNew) {
            // A state created by this same call has only borrowed or default times, so its
            // interval proves nothing about this PID or table and is not reported.
            report = true;
            S.remove = true;
            m_removalPending = true;
        }
    } else if (tooShort) {
        // For a new state the interval may run from an arrival on another PID, so a short one is
        // not held against it.
        report = !isNew;
    }
    // A state about to be dropped leaves the report times alone, so forgetting it does not delay
    // the next report of the generic state.
    if (report && !S.remove) {
        S.lastReport = now;
        if (g != nullptr)
            g->lastReport = now;
    }
    return report;
}

// Shared by the arrival road and by PlanSectionVisits, so both agree on which sections a rule
// judges. A rule with neither a maximum nor a minimum judges nothing.
const CSectionIdentifier* CCompliancyChecker::MatchSectionRule(const SectTableKey& key,
                                                               const CSectionRepetitionRule& rule)
{
    if (rule.m_identifiers.Empty() || !rule.m_filter.Passes(key.pid))
        return nullptr;
    if (rule.m_maxIntervalMs == -1 && rule.m_minIntervalMs == -1)
        return nullptr;
    return rule.m_identifiers.FindMatch(key.table_id, key.section_number);
}

// The table counterpart of MatchSectionRule: the same PID filter and limit tests, but the
// identifier is matched on the table type.
const CTableIdentifier* CCompliancyChecker::MatchTableRule(const SectTableKey& key, const CTableRepetitionRule& rule)
{
    if (rule.m_identifiers.Empty() || !rule.m_filter.Passes(key.pid))
        return nullptr;
    if (rule.m_maxIntervalMs == -1 && rule.m_minIntervalMs == -1)
        return nullptr;
    return rule.m_identifiers.FindMatch(key.table_id, key.table_type);
}

bool CCompliancyChecker::EvaluateSectionRepetition(TsRefTime now, int mode, const SectTableKey& key,
                                                   const CSectionRepetitionRule& rule, Evaluation& result)
{
    const CSectionIdentifier* id = MatchSectionRule(key, rule);
    if (id == nullptr)
        return false;
    // Unless the identifier names section numbers, all sections of a table_id on one PID share a
    // state. Sections 0 and 1 of table_id 0x42 on PID 17 then both use the key (17, 0x42) with -1
    // elsewhere, and either one restarts the interval.
    const std::int32_t number = id->HasSectionNumbers() ? key.section_number : -1;
    const SectTableKey specific(key.pid, key.table_id, -1, -1, -1, number, -1);
    const SectTableKey generic(-1, key.table_id, -1, -1, -1, number, -1);
    return Decide(now, mode, m_sections, specific, generic, rule.m_maxIntervalMs, rule.m_minIntervalMs,
                  rule.m_required, result);
}

bool CCompliancyChecker::EvaluateTableRepetition(TsRefTime now, int mode, const SectTableKey& key,
                                                 const CTableRepetitionRule& rule, Evaluation& result)
{
    const CTableIdentifier* id = MatchTableRule(key, rule);
    if (id == nullptr)
        return false;
    // The full key, extensions included, is the specific one here, so tables that differ only in
    // an extension are timed apart. They still share this generic state, which drops the PID and
    // the extensions.
    const SectTableKey generic(-1, key.table_id, -1, -1, -1, -1, id->HasTableTypes() ? key.table_type : -1);
    return Decide(now, mode, m_tables, key, generic, rule.m_maxIntervalMs, rule.m_minIntervalMs, rule.m_required,
                  result);
}

// ---------------------------------------------------------------------------------------------
// Sections

void CCompliancyChecker::OnSection(TsRefTime now, int mode, const SectTableKey& key)
{
    // PlanSectionVisits repeats this order of indicators. Changing it in one place only would make
    // the two timer roads report in different orders.
    CheckSectionIndicator(kPatError2, now, mode, key);
    CheckPmtSection(now, mode, key);
    for (int n : kSectionIndicatorsAfterPmt)
        CheckSectionIndicator(n, now, mode, key);
}

void CCompliancyChecker::CheckSectionIndicator(int number, TsRefTime now, int mode, const SectTableKey& key)
{
    const CSectionIndicator* indicator = m_sectionIndicators[static_cast<std::size_t>(number)];
    if (indicator == nullptr)
        return;
    // A timer pass judges the repetition alone.
    const bool mayRepeat = RepetitionMayMatch(number, key.table_id);
    // An arrival whose table_id the repetition rule does not name must still go on, because the
    // location check further down applies to it. A timer visit has nothing left to do.
    if ((mode == kTimer && !mayRepeat) || !indicator->IsEnabledFor(key.pid))
        return;
    Evaluation e;
    // This call also records the arrival time, so it has to run for every arrival the rule may
    // match, whether or not a report follows.
    if (mayRepeat && EvaluateSectionRepetition(now, mode, key, indicator->m_repetition, e)) {
        if (mode == kTimer) {
            ReportMissingSection(number, key, e);
        } else {
            const char16_t* format =
                e.maximum ? u"Interval between sections with table_id 0x%02X on PID %d too long (req: %s, actual: %s)"
                          : u"Interval between sections with table_id 0x%02X on PID %d too short (req: %s, actual: %s)";
            ReportMade(
                number,
                [&] {
                    return TempString(format, key.table_id, key.pid, Text(FormatDuration(e.required)),
                                      Text(FormatDuration(e.actual)));
                },
                key.pid, key.table_id, -1, -1, -1, e.required, e.actual);
        }
    }
    // The location check does not depend on the repetition result, so one arrival can produce two
    // reports. A section is illegal when the rule is for its PID but none of the rule's
    // identifiers holds its table_id.
    if (mode == kArrival) {
        const CSectionLocationRule& location = indicator->m_location;
        if (!location.m_identifiers.Empty() && location.m_pid == key.pid &&
            !location.m_identifiers.HoldsTableId(key.table_id))
            ReportMade(
                number,
                [&] { return TempString(u"Found illegal section (table_id=0x%02X) on PID %d", key.table_id, key.pid); },
                key.pid, key.table_id, -1, -1, -1, -1, -1);
    }
}

// PID -1 marks an expectation not tied to a PID, so the text then names none. The actual interval
// is given as -1 because no arrival has ended it.
void CCompliancyChecker::ReportMissingSection(int number, const SectTableKey& key, const Evaluation& e)
{
    if (key.pid == -1)
        ReportMade(
            number,
            [&] {
                return TempString(u"No section with table_id 0x%02X for more than %s", key.table_id,
                                  Text(FormatDuration(e.required)));
            },
            key.pid, key.table_id, -1, -1, -1, e.required, -1);
    else
        ReportMade(
            number,
            [&] {
                return TempString(u"No section with table_id 0x%02X on PID %d for more than %s", key.table_id,
                                  key.pid, Text(FormatDuration(e.required)));
            },
            key.pid, key.table_id, -1, -1, -1, e.required, -1);
}

// ---------------------------------------------------------------------------------------------
// Timer passes

void CCompliancyChecker::TimerPassSections(TsRefTime now)
{
    // Planning is tried again on every pass until it succeeds, since a slow pass may have added
    // the states that were lacking.
    if (!m_sectionVisitsValid)
        m_sectionVisitsValid = PlanSectionVisits();
    if (!m_sectionVisitsValid) {
        // A rule asks for a state the map does not hold yet: the slow road adds it.
        std::vector<SectTableKey>& keys = m_timerKeys;
        // The keys are copied first because OnSection may add states to the map. Walking the map
        // itself could visit states added during this same pass.
        keys.clear();
        for (const auto& entry : m_sections)
            keys.push_back(entry.first);
        for (const SectTableKey& key : keys)
            OnSection(now, kTimer, key);
        return;
    }
    for (const SectionVisit& v : m_sectionVisits) {
        Evaluation e;
        // isNew is false because a planned visit exists only for a state already in the map.
        if (Judge(now, kTimer, *v.specific, v.generic, false, v.rule->m_maxIntervalMs, v.rule->m_minIntervalMs,
                  v.rule->m_required, e))
            ReportMissingSection(v.indicator, *v.key, e);
    }
}

// Returns false as soon as a rule needs a specific state that the map lacks. The list is then
// incomplete, but the caller leaves it marked invalid and the next attempt clears it.
bool CCompliancyChecker::PlanSectionVisits()
{
    m_sectionVisits.clear();
    for (auto& [key, state] : m_sections) {
        // The indicators in the order OnSection consults them; PMT's only where it is enabled.
        int order[2 + std::size(kSectionIndicatorsAfterPmt)];
        std::size_t count = 0;
        order[count++] = kPatError2;
        // Mirrors the gate at the start of CheckPmtSection, which OnSection passes through on the
        // slow road.
        if (Enabled(kPmtError2, key.pid))
            order[count++] = kPmtError2;
        for (int n : kSectionIndicatorsAfterPmt)
            order[count++] = n;
        for (std::size_t i = 0; i < count; ++i) {
            const int number = order[i];
            const CSectionIndicator* indicator = m_sectionIndicators[static_cast<std::size_t>(number)];
            // These are the tests CheckSectionIndicator makes for a timer visit; they must stay in
            // step with it.
            if (indicator == nullptr || !RepetitionMayMatch(number, key.table_id) || !indicator->IsEnabledFor(key.pid))
                continue;
            const CSectionRepetitionRule& rule = indicator->m_repetition;
            const CSectionIdentifier* id = MatchSectionRule(key, rule);
            if (id == nullptr)
                continue;
            const std::int32_t sectionNumber = id->HasSectionNumbers() ? key.section_number : -1;
            // The keys must be built exactly as in EvaluateSectionRepetition, or the fast road
            // would judge other states than the arrivals update.
            const auto specific = m_sections.find(SectTableKey(key.pid, key.table_id, -1, -1, -1, sectionNumber, -1));
            if (specific == m_sections.end())
                return false;
            const auto generic = m_sections.find(SectTableKey(-1, key.table_id, -1, -1, -1, sectionNumber, -1));
            // The address of the key is taken from the map node, which std::map does not move when
            // other entries are added or erased. The rule pointer leads into m_profile.
            m_sectionVisits.push_back({number, &key, &specific->second,
                                       generic != m_sections.end() ? &generic->second : nullptr, &rule});
        }
    }
    return true;
}

void CCompliancyChecker::TimerPassTables(TsRefTime now)
{
    if (!m_tableVisitsValid) {
        // Unlike the section plan this one cannot fail, because each table key in the map is its
        // own specific state.
        PlanTableVisits();
        m_tableVisitsValid = true;
    }
    for (const TableVisit& v : m_tableVisits) {
        Evaluation e;
        if (Judge(now, kTimer, *v.specific, v.generic, false, v.rule->m_maxIntervalMs, v.rule->m_minIntervalMs,
                  v.rule->m_required, e))
            ReportMissingTable(*v.key, *v.rule, e);
    }
}

void CCompliancyChecker::PlanTableVisits()
{
    // A table's own state is the specific one: every visit finds both its states in place.
    m_tableVisits.clear();
    for (auto& [key, state] : m_tables) {
        // States added by Decide keep `required` false and are left out here; CheckMissingTable
        // judges such tables by their full key. The flag and the enabled test are read only while
        // planning, so a change to either needs a new plan.
        if (!state.required || !Enabled(kSiRepetitionError, key.pid))
            continue;
        const CTableRepetitionRule* rule = FindTableRule(key.table_id, key.table_type);
        if (rule == nullptr)
            continue;
        const CTableIdentifier* id = MatchTableRule(key, *rule);
        if (id == nullptr)
            continue;
        const auto generic =
            m_tables.find(SectTableKey(-1, key.table_id, -1, -1, -1, -1, id->HasTableTypes() ? key.table_type : -1));
        m_tableVisits.push_back({&key, &state, generic != m_tables.end() ? &generic->second : nullptr, rule});
    }
}

void CCompliancyChecker::CheckPmtSection(TsRefTime now, int mode, const SectTableKey& key)
{
    if (!Enabled(kPmtError2, key.pid))
        return;
    // Applies the profile's own PMT rules first. The check below adds the rules learned through
    // AddPmtPid, which are kept per PID.
    CheckSectionIndicator(kPmtError2, now, mode, key);
    if (mode != kArrival)
        return;
    const auto location = m_pmtLocations.find(key.pid);
    // A PID without a learned rule is not restricted here, whatever table_id it carries.
    if (location == m_pmtLocations.end() || location->second.m_identifiers.Empty())
        return;
    if (!location->second.m_identifiers.HoldsTableId(key.table_id))
        ReportMade(
            kPmtError2,
            [&] { return TempString(u"Found illegal section (table_id=0x%02X) on PID %d", key.table_id, key.pid); },
            key.pid, key.table_id, -1, -1, -1, -1, -1);
}

// Allows only table_id 2, the PMT's, on the PID and starts timing its arrival. Calling it again
// for a known PID keeps the rule and restarts the interval from `now`.
void CCompliancyChecker::AddPmtPid(TsRefTime now, int pid)
{
    if (m_pmtLocations.find(pid) == m_pmtLocations.end()) {
        CSectionLocationRule rule;
        rule.m_pid = pid;
        CSectionIdentifier id;
        id.m_tableIdGiven = true;
        id.m_tableId = {2, 2};
        rule.m_identifiers.Insert(id);
        m_pmtLocations.emplace(pid, rule);
    }
    const SectTableKey key(pid, 2, -1, -1, -1, -1, -1);
    auto found = m_sections.find(key);
    if (found == m_sections.end()) {
        SectTableState state;
        state.lastArrival = now;
        // A zero report time keeps the repeat limit in Judge from holding back the first report,
        // provided `now` itself is at least the required interval.
        state.lastReport = TsRefTime(0);
        m_sections.emplace(key, state);
        ExpectationsChanged();
    } else {
        found->second.lastArrival = now;
    }
}

void CCompliancyChecker::RemovePmtPid(int pid)
{
    m_pmtLocations.erase(pid);
    // The visit lists are marked stale only when an entry really went, since they may then hold
    // pointers to the erased state.
    if (m_sections.erase(SectTableKey(pid, 2, -1, -1, -1, -1, -1)) != 0)
        ExpectationsChanged();
}

// ---------------------------------------------------------------------------------------------
// Tables

const CTableRepetitionRule* CCompliancyChecker::FindTableRule(int tableId, int tableType) const
{
    // The first matching rule in the order of m_rules wins, and callers try no other one, even if
    // its PID filter then turns the table away.
    for (const auto& [name, rule] : m_profile.m_priority3.m_siRepetitionError.m_rules)
        if (rule.m_identifiers.FindMatch(tableId, tableType) != nullptr)
            return &rule;
    return nullptr;
}

void CCompliancyChecker::OnTable(TsRefTime now, int pid, int tableId, int ext, int ext2, int ext3, int tableType)
{
    // Returning here also leaves the arrival unrecorded, so a table seen while not synchronised or
    // on a PID the indicator does not accept does not restart its interval.
    if (!m_synchronised || !Enabled(kSiRepetitionError, pid))
        return;
    const CTableRepetitionRule* rule = FindTableRule(tableId, tableType);
    if (rule == nullptr)
        return;
    Evaluation e;
    if (!EvaluateTableRepetition(now, kArrival, SectTableKey(pid, tableId, ext, ext2, ext3, -1, tableType), *rule, e))
        return;
    const char16_t* format =
        e.maximum ? u"Interval between tables with table_id 0x%02X on PID %d too long (req: %s, actual: %s) [%s]"
                  : u"Interval between tables with table_id 0x%02X on PID %d too short (req: %s, actual: %s) [%s]";
    ReportMade(
        kSiRepetitionError,
        [&] {
            return TempString(format, tableId, pid, Text(FormatDuration(e.required)), Text(FormatDuration(e.actual)),
                              Text(rule->m_name));
        },
        pid, tableId, ext, ext2, ext3, e.required, e.actual);
}

bool CCompliancyChecker::CheckMissingTable(TsRefTime now, int pid, int tableId, int ext, int ext2, int ext3,
                                           int tableType, std::int64_t& requiredNs)
{
    if (!m_synchronised)
        return false;
    requiredNs = -1;
    if (!Enabled(kSiRepetitionError, pid))
        return false;
    const CTableRepetitionRule* rule = FindTableRule(tableId, tableType);
    if (rule == nullptr)
        return false;
    Evaluation e;
    // Timer mode leaves lastArrival untouched, so asking does not count as an arrival. It can
    // still add a state for a table not seen before, and an optional table is not reported on that
    // first call.
    const bool report =
        EvaluateTableRepetition(now, kTimer, SectTableKey(pid, tableId, ext, ext2, ext3, -1, tableType), *rule, e);
    // Handed back even when nothing is overdue, so the caller learns the maximum interval either
    // way. It stays -1 when the rule sets only a minimum.
    requiredNs = e.required;
    if (!report)
        return false;
    ReportMissingTable(SectTableKey(pid, tableId, ext, ext2, ext3, -1, tableType), *rule, e);
    return true;
}

// Used by both the timer pass and CheckMissingTable. Unlike the section report it passes the
// extensions on, because table states are kept per extension.
void CCompliancyChecker::ReportMissingTable(const SectTableKey& key, const CTableRepetitionRule& rule,
                                            const Evaluation& e)
{
    if (key.pid == -1)
        ReportMade(
            kSiRepetitionError,
            [&] {
                return TempString(u"No table with table_id 0x%02X for more than %s [%s]", key.table_id,
                                  Text(FormatDuration(e.required)), Text(rule.m_name));
            },
            key.pid, key.table_id, key.table_id_ext, key.table_id_ext2, key.table_id_ext3, e.required, -1);
    else
        ReportMade(
            kSiRepetitionError,
            [&] {
                return TempString(u"No table with table_id 0x%02X on PID %d for more than %s [%s]", key.table_id,
                                  key.pid, Text(FormatDuration(e.required)), Text(rule.m_name));
            },
            key.pid, key.table_id, key.table_id_ext, key.table_id_ext2, key.table_id_ext3, e.required, -1);
}

} // namespace Tr101290
