#include "Quillonview/tsanalysis/RawTable.h"

#include <cstring>
#include <tuple>

// ---------------------------------------------------------------------------------------------
// RawTableKey

namespace {
auto Unsigned(const RawTableKey& k)
{
    return std::make_tuple(static_cast<std::uint32_t>(k.pid), static_cast<std::uint32_t>(k.table_id),
                           static_cast<std::uint32_t>(k.table_id_ext), static_cast<std::uint32_t>(k.table_id_ext2),
                           static_cast<std::uint32_t>(k.table_id_ext3));
}
} // namespace

bool RawTableKey::operator<(const RawTableKey& other) const
{
    return Unsigned(*this) < Unsigned(other);
}

bool RawTableKey::operator==(const RawTableKey& other) const
{
    return Unsigned(*this) == Unsigned(other);
}

// ---------------------------------------------------------------------------------------------
// RawTableSegment

void RawTableSegment::Init(std::int32_t count)
{
    m_slotCount = count < 0 ? 0 : count;
    m_slots.clear();
    m_slots.reserve(static_cast<std::size_t>(m_slotCount));
    for (std::int32_t i = 0; i < m_slotCount; ++i) {
        m_slots.emplace_back(m_tableId);
    }
}

SegmentStatus RawTableSegment::GetStatus() const
{
    if (m_slotCount == 0) {
        return SegmentStatus::SegmentEmpty;
    }
    SegmentStatus status = SegmentStatus::SegmentComplete;
    for (const RawSection& slot : m_slots) {
        switch (slot.GetState()) {
        case SectionState::WrongTableId:
        case SectionState::TooLong:
            return SegmentStatus::SegmentError;
        case SectionState::Empty:
        case SectionState::Incomplete:
            status = SegmentStatus::SegmentIncomplete;
            break;
        case SectionState::Complete:
            break;
        }
    }
    return status;
}

bool RawTableSegment::HasSameLayout(const RawTableSegment& other) const
{
    if (m_slotCount != other.m_slotCount || m_index != other.m_index || m_tableId != other.m_tableId) {
        return false;
    }
    for (std::int32_t i = 0; i < m_slotCount; ++i) {
        if (m_slots[i].GetExpectedLength() != other.m_slots[i].GetExpectedLength()) {
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// RawTable

RawTable::RawTable() = default;

RawTable::RawTable(const RawTable& other)
{
    CopyFrom(other);
}

RawTable& RawTable::CopyFrom(const RawTable& other)
{
    if (this != &other) {
        pid = other.pid;
        table_id = other.table_id;
        table_id_ext = other.table_id_ext;
        table_id_ext2 = other.table_id_ext2;
        table_id_ext3 = other.table_id_ext3;
        tableType = other.tableType;
        m_segments = other.m_segments;
        m_segmentCount = other.m_segmentCount;
        version = other.version;
        repetitionRate = other.repetitionRate;
        tableMask = other.tableMask;
        lastFullComparison = other.lastFullComparison;
        lastArrival = other.lastArrival;
        stored = other.stored;
        privateSection = other.privateSection;
        timedOut = other.timedOut;
        crcError = other.crcError;
    }
    contentChanged = true;
    rateChanged = true;
    return *this;
}

void RawTable::Clear()
{
    m_segments.clear();
    version = -1;
    repetitionRate = 0;
    tableMask = 0;
    lastFullComparison = TsRefTime();
    lastArrival = TsRefTime();
    stored = false;
    privateSection = false;
    timedOut = false;
    contentChanged = true;
    rateChanged = true;
    tableType = -1;
    crcError = false;
    m_segmentCount = 0;
}

void RawTable::SetKey(const RawTableKey& key)
{
    pid = key.pid;
    table_id = key.table_id;
    table_id_ext = key.table_id_ext;
    table_id_ext2 = key.table_id_ext2;
    table_id_ext3 = key.table_id_ext3;
}

void RawTable::InitSegments(std::int32_t count, std::int32_t lastSegment)
{
    m_segmentCount = count;
    m_lastSegment = lastSegment;
    m_segments.clear();
    m_segments.reserve(static_cast<std::size_t>(count));
    for (std::int32_t i = 0; i < count; ++i) {
        m_segments.emplace_back(i, table_id);
    }
}

TableStatus RawTable::GetStatus() const
{
    if (m_segmentCount == 0) {
        return TableStatus::NoSegments;
    }
    TableStatus status = TableStatus::TableComplete;
    for (const RawTableSegment& segment : m_segments) {
        switch (segment.GetStatus()) {
        case SegmentStatus::SegmentEmpty:
            // Segments after the last one are optional.
            if (segment.GetIndex() <= m_lastSegment) {
                status = TableStatus::TableIncomplete;
            }
            break;
        case SegmentStatus::SegmentError:
            return TableStatus::TableError;
        case SegmentStatus::SegmentIncomplete:
            status = TableStatus::TableIncomplete;
            break;
        case SegmentStatus::SegmentComplete:
            break;
        }
    }
    return status;
}

RawTableSegment* RawTable::SegmentOf(std::int32_t sectionNumber)
{
    if (m_segmentCount == 0 || sectionNumber < 0) {
        return nullptr;
    }
    const std::size_t index = static_cast<std::size_t>(sectionNumber / SectionsPerSegment());
    return index < m_segments.size() ? &m_segments[index] : nullptr;
}

RawSection* RawTable::GetSection(std::int32_t n, bool bySequence)
{
    return const_cast<RawSection*>(static_cast<const RawTable*>(this)->GetSection(n, bySequence));
}

const RawSection* RawTable::GetSection(std::int32_t n, bool bySequence) const
{
    if (!bySequence) {
        if (m_segmentCount == 0 || n < 0) {
            return nullptr;
        }
        const std::size_t index = static_cast<std::size_t>(n / SectionsPerSegment());
        return index < m_segments.size() ? m_segments[index].Slot(n % SectionsPerSegment()) : nullptr;
    }
    if (n <= 0) {
        return nullptr;
    }
    std::int32_t left = n;
    for (const RawTableSegment& segment : m_segments) {
        if (left <= segment.GetSlotCount()) {
            return segment.Slot(left - 1);
        }
        left -= segment.GetSlotCount();
    }
    return nullptr;
}

std::int32_t RawTable::GetSectionCount() const
{
    std::int32_t count = 0;
    for (const RawTableSegment& segment : m_segments) {
        count += segment.GetSlotCount();
    }
    return count;
}

bool RawTable::HasSameLayout(const RawTable& other) const
{
    if (m_segmentCount != other.m_segmentCount || version != other.version || table_id_ext != other.table_id_ext ||
        table_id != other.table_id || pid != other.pid || m_segments.size() != other.m_segments.size()) {
        return false;
    }
    for (std::size_t i = 0; i < m_segments.size(); ++i) {
        if (!m_segments[i].HasSameLayout(other.m_segments[i])) {
            return false;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// RawTableDatabase

void RawTableDatabase::Clear()
{
    DatabaseCore::Clear();
    changed = true;
}

RawTableDatabase::Iterator RawTableDatabase::FindOrCreate(std::int32_t pid, std::int32_t tableId, std::int32_t ext,
                                                          std::int32_t ext2, std::int32_t ext3)
{
    const RawTableKey key(pid, tableId, ext, ext2, ext3);
    auto position = m_map.find(key);
    if (position == m_map.end()) {
        position = m_map.emplace(key, RawTable()).first;
        position->second.SetKey(key);
        position->second.Clear();
    }
    return Iterator(*this, position);
}
