#pragma once
// PSI/SI sections and tables: one section's bytes, a section being collected from packets with
// its parsed header, a table of up to 256 sections and its key, and the CRC check.

#include "filters/ZqDsDemux/tslib/ZqTp.h"

#include <array>
#include <cstdint>
#include <memory>
#include <tuple>

namespace ZqapiTs {

// Standards of the engine: 0 MPEG-2 systems, 1 ATSC, 2 DVB, 3 ISDB.
enum : std::uint32_t { kStandardMpeg = 0, kStandardAtsc = 1, kStandardDvb = 2, kStandardIsdb = 3 };

// Identifies a table; -1 marks an absent field (and, in a pattern, any value).
struct TableKey {
    std::int32_t pid = -1;
    std::int32_t tableId = -1;
    std::int32_t ext1 = -1;
    std::int32_t ext2 = -1;
    std::int32_t ext3 = -1;

    auto Tie() const noexcept { return std::tie(pid, tableId, ext1, ext2, ext3); }
    friend bool operator<(const TableKey& a, const TableKey& b) noexcept { return a.Tie() < b.Tie(); }
    friend bool operator==(const TableKey& a, const TableKey& b) noexcept { return a.Tie() == b.Tie(); }
    // True when every field of this pattern is -1 or equal to the key's.
    bool Matches(const TableKey& key) const noexcept
    {
        return (pid == -1 || pid == key.pid) && (tableId == -1 || tableId == key.tableId) &&
               (ext1 == -1 || ext1 == key.ext1) && (ext2 == -1 || ext2 == key.ext2) && (ext3 == -1 || ext3 == key.ext3);
    }
};

// True when the MPEG-2 CRC-32 over the bytes, trailing CRC_32 field included, is 0.
bool Crc32Mpeg2(const std::uint8_t* bytes, std::int32_t count) noexcept;

class ZqTableSection {
public:
    ZqTableSection() = default;
    ZqTableSection(const std::uint8_t* bytes, std::int32_t count, std::int64_t t);
    virtual ~ZqTableSection() = default;
    ZqTableSection(const ZqTableSection&) = delete;
    ZqTableSection& operator=(const ZqTableSection&) = delete;

    std::unique_ptr<std::uint8_t[]> data;
    std::int32_t length = 0;
    std::int64_t time = NoTime;
};

// A section being collected from the packets of one PID.
class RawTableSection : public ZqTableSection {
public:
    static constexpr std::int32_t kCapacity = 4096;
    RawTableSection();

    // Takes what the section still needs from the bytes; returns the count taken.
    std::int32_t Append(const std::uint8_t* bytes, std::int32_t count) noexcept;
    bool IsComplete() const noexcept;
    // Reads the header into the key and section number; false when the section is unusable.
    bool ParseHeader(std::int32_t pid, TableKey& key, std::int32_t& sectionNumber, std::uint32_t standard);
    std::int32_t SectionLength() const noexcept { return length >= 3 ? ((data[1] & 0x0F) << 8) | data[2] : -1; }

    bool currentNext = false;
    std::int32_t version = -1;
    std::int32_t lastSectionNumber = -1;
    bool eitSchedule = false;
    std::int32_t segmentLastSectionNumber = -1;
};

class ZqTable {
public:
    ZqTable() = default;
    // A snapshot: plain copies of the source's sections; time is left NoTime.
    explicit ZqTable(const ZqTable& source, int /*snapshot*/);
    virtual ~ZqTable() = default;
    ZqTable(const ZqTable&) = delete;
    ZqTable& operator=(const ZqTable&) = delete;

    void Clear();
    bool IsComplete() const noexcept;
    bool Equals(const ZqTable& other) const noexcept;

    std::array<std::unique_ptr<ZqTableSection>, 256> sections;
    std::int32_t lastSectionNumber = -1;
    std::int32_t version = -1;
    std::int64_t time = NoTime;
};

// The table being assembled; its slots hold RawTableSection objects.
class RawTable : public ZqTable {};

}  // namespace ZqapiTs
