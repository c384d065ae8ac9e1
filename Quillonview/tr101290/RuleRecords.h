#pragma once
// The small value records that configure the section- and table-based indicators, the PID
// filters and the PID time-outs: ranges of numbers, sorted range lists, section and table
// identifiers, repetition and location rules. All are plain values: copying a profile copies
// them whole.

#include <cstdint>
#include <list>
#include <map>
#include <string>

namespace Tr101290 {

// How an element of a derived profile treats what its base already holds.
enum tOverrideBehavior : std::int32_t { kExtendExisting = 1, kReplaceExisting = 2 };

// An inclusive range of signed 32-bit numbers; one value v is [v, v].
class CSelectionRange {
public:
    CSelectionRange() = default;
    CSelectionRange(std::int32_t min, std::int32_t max) : m_min(min), m_max(max) {}
    bool Holds(std::int32_t value) const { return value >= m_min && value <= m_max; }
    bool operator==(const CSelectionRange& other) const = default;

    std::int32_t m_min = 0;
    std::int32_t m_max = 0;
};

// Ranges kept in ascending order; overlapping ranges merge on insertion.
class CSortedSelRangeList {
public:
    void Insert(CSelectionRange range);
    void Clear() { m_ranges.clear(); }
    bool Empty() const { return m_ranges.empty(); }
    // The walk the indicators use: stops at the first range that starts above the value.
    bool Holds(std::int32_t value) const;
    const std::list<CSelectionRange>& Ranges() const { return m_ranges; }

private:
    std::list<CSelectionRange> m_ranges;
};

// A PID filter: type 1 passes the listed PIDs, type 2 passes all others. An empty list or PID -1
// always passes.
class PidFilter {
public:
    static constexpr std::int32_t kInclude = 1;
    static constexpr std::int32_t kExclude = 2;

    bool Passes(std::int32_t pid) const;

    std::int32_t m_override = kExtendExisting;
    std::int32_t m_type = kInclude;
    CSortedSelRangeList m_pids;
};

// A table_id range with an optional second range: the section numbers of a section identifier,
// the table types of a table identifier.
class CIdentifierBase {
public:
    bool SameRanges(const CIdentifierBase& other) const;
    // True when other's ranges sort after this one's.
    bool SortsBefore(const CIdentifierBase& other) const;
    // table_id in range and, when the second range is given, the second value in it.
    bool Matches(std::int32_t tableId, std::int32_t second) const;

    bool m_tableIdGiven = false;
    CSelectionRange m_tableId;
    bool m_secondGiven = false;
    CSelectionRange m_second;
};

// Names sections: table_id range and an optional section_number range.
class CSectionIdentifier : public CIdentifierBase {
public:
    bool HasSectionNumbers() const { return m_secondGiven; }
};

// Names tables: table_id range and an optional table-type range.
class CTableIdentifier : public CIdentifierBase {
public:
    bool HasTableTypes() const { return m_secondGiven; }
};

// Identifiers kept in order; an identifier with the same ranges as one listed overwrites it
// unless duplicates are allowed.
template <class T>
class SortedList {
public:
    void Insert(const T& item)
    {
        for (auto it = m_items.begin(); it != m_items.end(); ++it) {
            if (it->SameRanges(item)) {
                if (m_allowDuplicates)
                    m_items.insert(it, item);
                else
                    *it = item;
                return;
            }
            if (item.SortsBefore(*it)) {
                m_items.insert(it, item);
                return;
            }
        }
        m_items.push_back(item);
    }
    // The first identifier, in list order, that matches.
    const T* FindMatch(std::int32_t tableId, std::int32_t second) const
    {
        for (const T& item : m_items)
            if (item.Matches(tableId, second))
                return &item;
        return nullptr;
    }
    // True when some identifier's table_id range holds the table_id (second ranges ignored).
    bool HoldsTableId(std::int32_t tableId) const
    {
        for (const T& item : m_items)
            if (item.m_tableId.Holds(tableId))
                return true;
        return false;
    }
    void Clear() { m_items.clear(); }
    bool Empty() const { return m_items.empty(); }
    const std::list<T>& Items() const { return m_items; }

    bool m_allowDuplicates = false;

private:
    std::list<T> m_items;
};

// How often sections must (or may) come, on which PIDs.
class CSectionRepetitionRule {
public:
    std::int32_t m_override = kExtendExisting;
    std::int32_t m_maxIntervalMs = -1;
    std::int32_t m_minIntervalMs = -1;
    bool m_required = false;
    PidFilter m_filter;
    SortedList<CSectionIdentifier> m_identifiers;
};

// The table_ids allowed on one PID; any other table_id there is illegal.
class CSectionLocationRule {
public:
    std::int32_t m_override = kExtendExisting;
    std::int32_t m_pid = -1;
    SortedList<CSectionIdentifier> m_identifiers;
};

// How often complete tables must (or may) come; one named rule of SI_repetition_error.
class CTableRepetitionRule {
public:
    std::u16string m_name;
    std::int32_t m_maxIntervalMs = -1;
    std::int32_t m_minIntervalMs = -1;
    bool m_required = false;
    PidFilter m_filter;
    SortedList<CTableIdentifier> m_identifiers;
};

// A PID_error time-out that replaces the indicator's own for one stream type.
class CStreamTypeTimeOut {
public:
    std::int32_t m_streamType = 0;
    std::int32_t m_timeOutMs = 0;
};

} // namespace Tr101290
