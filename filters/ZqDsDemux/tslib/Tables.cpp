#include "filters/ZqDsDemux/tslib/Tables.h"

#include "Quillonview/tsanalysis/Crc32Mpeg2.h"

#include <algorithm>
#include <cstring>

namespace ZqapiTs {

bool Crc32Mpeg2(const std::uint8_t* bytes, std::int32_t count) noexcept
{
    return bytes != nullptr && count >= 0 && ::Crc32Mpeg2(bytes, static_cast<std::size_t>(count)) == 0;
}

ZqTableSection::ZqTableSection(const std::uint8_t* bytes, std::int32_t count, std::int64_t t)
    : data(std::make_unique<std::uint8_t[]>(static_cast<std::size_t>(std::max(count, 1)))), length(count), time(t)
{
    if (count > 0) {
        std::memcpy(data.get(), bytes, static_cast<std::size_t>(count));
    }
}

RawTableSection::RawTableSection()
{
    data = std::make_unique<std::uint8_t[]>(kCapacity);
}

std::int32_t RawTableSection::Append(const std::uint8_t* bytes, std::int32_t count) noexcept
{
    std::int32_t taken = 0;
    if (length < 3) {
        const std::int32_t n = std::min(3 - length, count);
        std::memcpy(data.get() + length, bytes, static_cast<std::size_t>(n));
        length += n;
        taken = n;
        if (taken == count || length < 3) {
            return taken;
        }
    }
    const std::int32_t target = std::min(SectionLength() + 3, kCapacity);
    const std::int32_t n = std::min(target - length, count - taken);
    if (n > 0) {
        std::memcpy(data.get() + length, bytes + taken, static_cast<std::size_t>(n));
        length += n;
        taken += n;
    }
    return taken;
}

bool RawTableSection::IsComplete() const noexcept
{
    return length >= 3 && length >= SectionLength() + 3;
}

bool RawTableSection::ParseHeader(std::int32_t pid, TableKey& key, std::int32_t& sectionNumber, std::uint32_t standard)
{
    const std::uint8_t* d = data.get();
    key = TableKey{};
    key.pid = pid;
    if (length < 1) {
        return false;
    }
    const std::int32_t tid = d[0];
    key.tableId = tid;
    const bool isLong = tid != 0x72 && length >= 2 && (d[1] & 0x80) != 0;
    if (isLong) {
        if (length < 12) {
            return false;
        }
        key.ext1 = (d[3] << 8) | d[4];
        if (standard == kStandardDvb || standard == kStandardIsdb) {
            if (((tid == 0x42 || tid == 0x46) && pid == 0x0011) || pid == 0x1C00) {
                key.ext2 = length >= 10 ? (d[8] << 8) | d[9] : -1;
            }
            if (tid >= 0x4E && tid <= 0x6F) {
                if (length < 18) {
                    return false;
                }
                key.ext2 = (d[8] << 8) | d[9];
                key.ext3 = (d[10] << 8) | d[11];
                if (tid >= 0x50) {
                    eitSchedule = true;
                    segmentLastSectionNumber = d[12];
                }
            }
        } else if (standard == kStandardAtsc && tid == 0xCC) {
            if (length < 14) {
                return false;
            }
            key.ext2 = static_cast<std::int32_t>((static_cast<std::uint32_t>(d[10]) << 24) | (d[11] << 16) | (d[12] << 8) | d[13]);
        }
        currentNext = (d[5] & 1) != 0;
        version = (d[5] >> 1) & 0x1F;
        sectionNumber = d[6];
        lastSectionNumber = d[7];
        return true;
    }
    if (standard == kStandardDvb || standard == kStandardIsdb) {
        const bool shortAllowed = tid == 0x43 || tid == 0x44 || tid == 0x45 || tid == 0x47 || tid == 0x48 ||
                                  tid == 0x49 || tid == 0x4B || tid == 0x4D;
        if ((tid >= 0x40 && tid <= 0x6F && !shortAllowed) || (tid >= 0xA0 && tid <= 0xA6)) {
            return false;
        }
    } else if (standard == kStandardAtsc) {
        if ((tid >= 0xC7 && tid <= 0xCD) || tid == 0xD3 || tid == 0xD4) {
            return false;
        }
    }
    currentNext = true;
    sectionNumber = 0;
    lastSectionNumber = 0;
    return true;
}

ZqTable::ZqTable(const ZqTable& source, int)
    : lastSectionNumber(source.lastSectionNumber), version(source.version)
{
    for (std::size_t i = 0; i < sections.size(); ++i) {
        if (const ZqTableSection* s = source.sections[i].get()) {
            sections[i] = std::make_unique<ZqTableSection>(s->data.get(), s->length, s->time);
        }
    }
}

void ZqTable::Clear()
{
    for (auto& s : sections) {
        s.reset();
    }
    version = -1;
}

bool ZqTable::IsComplete() const noexcept
{
    if (!sections[0]) {
        return false;
    }
    const auto* first = dynamic_cast<const RawTableSection*>(sections[0].get());
    if (first != nullptr && first->eitSchedule) {
        for (std::int32_t s = 0; s <= lastSectionNumber && s < 256; s += 8) {
            const auto* head = dynamic_cast<const RawTableSection*>(sections[s].get());
            if (head == nullptr) {
                return false;
            }
            for (std::int32_t i = s + 1; i <= head->segmentLastSectionNumber && i < 256; ++i) {
                if (!sections[i]) {
                    return false;
                }
            }
        }
        return true;
    }
    for (std::int32_t i = 0; i <= lastSectionNumber && i < 256; ++i) {
        if (!sections[i]) {
            return false;
        }
    }
    return true;
}

bool ZqTable::Equals(const ZqTable& other) const noexcept
{
    if (version != other.version || lastSectionNumber != other.lastSectionNumber) {
        return false;
    }
    for (std::size_t i = 0; i < sections.size(); ++i) {
        const ZqTableSection* a = sections[i].get();
        const ZqTableSection* b = other.sections[i].get();
        if ((a == nullptr) != (b == nullptr)) {
            return false;
        }
        if (a != nullptr && (a->length != b->length || std::memcmp(a->data.get(), b->data.get(), static_cast<std::size_t>(a->length)) != 0)) {
            return false;
        }
    }
    return true;
}

}  // namespace ZqapiTs
