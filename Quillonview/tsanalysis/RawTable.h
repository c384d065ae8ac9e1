#pragma once

#include "Quillonview/tsanalysis/DatabaseCore.h"
#include "Quillonview/tsanalysis/RawSection.h"
#include "Quillonview/tsanalysis/TsRefTime.h"

#include <cstdint>
#include <vector>

// The key of a raw table: PID, table_id (256 for a MIP) and up to three table_id extensions
// (-1 where absent). Keys order by the five fields in turn, each taken as unsigned, so a database
// lists its tables by PID, then table_id, and -1 sorts after every real value.
class RawTableKey {
public:
    RawTableKey() = default;
    RawTableKey(std::int32_t pidValue, std::int32_t tableId, std::int32_t ext = -1, std::int32_t ext2 = -1,
                std::int32_t ext3 = -1)
        : pid(pidValue), table_id(tableId), table_id_ext(ext), table_id_ext2(ext2), table_id_ext3(ext3)
    {
    }
    RawTableKey(const RawTableKey&) = default;
    RawTableKey& operator=(const RawTableKey&) = default;
    virtual ~RawTableKey() = default;

    bool operator<(const RawTableKey& other) const;
    bool operator==(const RawTableKey& other) const;

    std::int32_t pid = -1;
    std::int32_t table_id = -1;
    std::int32_t table_id_ext = -1;
    std::int32_t table_id_ext2 = -1;
    std::int32_t table_id_ext3 = -1;
};

template <>
struct DatabaseKeyTraits<RawTableKey> {
    static RawTableKey EndMarker() { return RawTableKey(-1, -1, -1, 0xFFFF, 0xFFFF); }
};

enum class SegmentStatus : std::int32_t { SegmentEmpty = 0, SegmentError = 1, SegmentComplete = 2, SegmentIncomplete = 3 };
enum class TableStatus : std::int32_t { TableIncomplete = 0, TableError = 1, NoSegments = 2, TableComplete = 3 };

// One segment of a raw table: a slot per section number it covers.
class RawTableSegment {
public:
    RawTableSegment() = default;
    RawTableSegment(std::int32_t index, std::int32_t tableId) : m_index(index), m_tableId(tableId) {}
    RawTableSegment(const RawTableSegment&) = default;
    RawTableSegment& operator=(const RawTableSegment&) = default;
    virtual ~RawTableSegment() = default;

    // count fresh slots bound to the table id.
    void Init(std::int32_t count);
    SegmentStatus GetStatus() const;
    // Same slot count, index, table id and expected length of each slot.
    bool HasSameLayout(const RawTableSegment& other) const;

    std::int32_t GetSlotCount() const { return m_slotCount; }
    std::int32_t GetIndex() const { return m_index; }
    std::int32_t GetTableId() const { return m_tableId; }
    RawSection* Slot(std::int32_t i) { return i >= 0 && i < m_slotCount ? &m_slots[i] : nullptr; }
    const RawSection* Slot(std::int32_t i) const { return i >= 0 && i < m_slotCount ? &m_slots[i] : nullptr; }

private:
    std::int32_t m_slotCount = 0;
    std::vector<RawSection> m_slots;
    std::int32_t m_index = 0;
    std::int32_t m_tableId = -1;
};

// A PSI/SI table kept as its sections, byte for byte.
class RawTable {
public:
    RawTable();
    RawTable(const RawTable& other);
    RawTable& operator=(const RawTable& other) { return CopyFrom(other); }
    virtual ~RawTable() = default;

    // Everything but the key; both change flags set.
    void Clear();
    // Deep copy of the key, sections and facts (not the last segment); marks both flags changed.
    RawTable& CopyFrom(const RawTable& other);
    // count empty segments, the last one that must be complete being lastSegment.
    void InitSegments(std::int32_t count, std::int32_t lastSegment);
    TableStatus GetStatus() const;
    // By section number, or (bySequence) the n-th slot counting from 1 over all segments.
    RawSection* GetSection(std::int32_t n, bool bySequence);
    const RawSection* GetSection(std::int32_t n, bool bySequence) const;
    std::int32_t GetSectionCount() const;
    bool HasSameLayout(const RawTable& other) const;
    // The segment of a section number, null when absent.
    RawTableSegment* SegmentOf(std::int32_t sectionNumber);
    std::int32_t SectionsPerSegment() const { return m_segmentCount == 0 ? 256 : 256 / m_segmentCount; }
    std::vector<RawTableSegment>& Segments() { return m_segments; }
    const std::vector<RawTableSegment>& Segments() const { return m_segments; }
    RawTableKey Key() const { return RawTableKey(pid, table_id, table_id_ext, table_id_ext2, table_id_ext3); }
    void SetKey(const RawTableKey& key);
    std::int32_t GetSegmentCount() const { return m_segmentCount; }
    std::int32_t GetLastSegment() const { return m_lastSegment; }

    std::int32_t version = -1;
    // Tables per second, 0 when unknown.
    double repetitionRate = 0;
    std::uint32_t tableMask = 0;
    TsRefTime lastFullComparison;
    TsRefTime lastArrival;
    std::int32_t pid = -1;
    bool stored = false;
    bool contentChanged = true;
    bool rateChanged = true;
    // The PID's stream_type carried the private-sections bit at the last arrival.
    bool privateSection = false;
    bool timedOut = false;
    std::int32_t table_id = -1;
    std::int32_t table_id_ext = -1;
    std::int32_t table_id_ext2 = -1;
    std::int32_t table_id_ext3 = -1;
    // The ATSC MGT table_type it was announced with, -1 when none.
    std::int32_t tableType = -1;
    // A section failed its CRC check: the table is kept for display but was not interpreted.
    bool crcError = false;

private:
    std::int32_t m_segmentCount = 0;
    std::int32_t m_lastSegment = 0;
    std::vector<RawTableSegment> m_segments;
};

// Raw tables by key, with the flag that tells the snapshot something changed.
class RawTableDatabase : public DatabaseCore<RawTableKey, RawTable> {
public:
    // Emptied and marked changed.
    void Clear() override;
    // The table of the key, inserted cleared when absent.
    Iterator FindOrCreate(std::int32_t pid, std::int32_t tableId, std::int32_t ext, std::int32_t ext2,
                          std::int32_t ext3);
    Iterator FindOrCreate(const RawTableKey& key)
    {
        return FindOrCreate(key.pid, key.table_id, key.table_id_ext, key.table_id_ext2, key.table_id_ext3);
    }
    using DatabaseCore::EraseKey;
    Iterator EraseKey(std::int32_t pid, std::int32_t tableId, std::int32_t ext, std::int32_t ext2, std::int32_t ext3)
    {
        return EraseKey(RawTableKey(pid, tableId, ext, ext2, ext3));
    }

    bool changed = true;
};
