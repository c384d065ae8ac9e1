/*
 * Keeps number ranges sorted and answers whether a value falls in them, then builds PID filtering
 * and identifier ordering and matching on that. The identifier comparisons decide where SortedList
 * places an item or whether it overwrites one, so they also settle which match is found first.
 */
#include "Quillonview/tr101290/RuleRecords.h"

#include <algorithm>

namespace Tr101290 {

// ---------------------------------------------------------------------------------------------
// Range lists

void CSortedSelRangeList::Insert(CSelectionRange r)
{
    auto it = m_ranges.begin();
    while (it != m_ranges.end()) {
        const CSelectionRange q = *it;
        if (r.m_max < q.m_min || (r.m_max == q.m_min && r.m_min < q.m_min)) {
            m_ranges.insert(it, r);
            return;
        }
        if (q == r)
            return;
        // Ranges that touch only at r's first value while r reaches further stay apart.
        const bool touchOnly = r.m_min == q.m_max && r.m_max > q.m_max;
        const bool overlap = r.m_min <= q.m_max && r.m_max >= q.m_min;
        // The merged range keeps walking, since it may now reach later entries: adding [4, 9] to
        // [1, 5], [8, 10] grows to [1, 9], then [1, 10].
        if (overlap && !touchOnly) {
            r.m_min = std::min(r.m_min, q.m_min);
            r.m_max = std::max(r.m_max, q.m_max);
            it = m_ranges.erase(it);
            continue;
        }
        ++it;
    }
    m_ranges.push_back(r);
}

bool CSortedSelRangeList::Holds(std::int32_t value) const
{
    for (const CSelectionRange& r : m_ranges) {
        // Relies on ascending order: no later range can start lower.
        if (r.m_min > value)
            return false;
        if (r.m_max >= value)
            return true;
    }
    return false;
}

bool PidFilter::Passes(std::int32_t pid) const
{
    if (pid == -1 || m_pids.Empty())
        return true;
    const bool found = m_pids.Holds(pid);
    // Any type other than kInclude acts as exclusion.
    return m_type == kInclude ? found : !found;
}

// ---------------------------------------------------------------------------------------------
// Identifiers

bool CIdentifierBase::SameRanges(const CIdentifierBase& other) const
{
    // A second range that is not given is ignored, whatever values it holds.
    return m_tableId == other.m_tableId && m_secondGiven == other.m_secondGiven &&
           (!m_secondGiven || m_second == other.m_second);
}

namespace {
// True when b lies above a: it starts after a ends, or starts at a's end and reaches further.
bool Above(const CSelectionRange& a, const CSelectionRange& b)
{
    return b.m_min > a.m_max || (b.m_min == a.m_max && b.m_max > a.m_max);
}
} // namespace

bool CIdentifierBase::SortsBefore(const CIdentifierBase& other) const
{
    if (Above(m_tableId, other.m_tableId))
        return true;
    // Partly overlapping table_id ranges, or equal ones where either lacks a second range, sort
    // neither way, so SortedList::Insert walks past them.
    return other.m_tableId == m_tableId && other.m_secondGiven && m_secondGiven && Above(m_second, other.m_second);
}

bool CIdentifierBase::Matches(std::int32_t tableId, std::int32_t second) const
{
    if (!m_tableId.Holds(tableId))
        return false;
    return !m_secondGiven || m_second.Holds(second);
}

} // namespace Tr101290
