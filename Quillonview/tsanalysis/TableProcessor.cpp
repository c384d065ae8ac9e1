/*
 * Turns the packets of followed PIDs into sections, sections into sub-tables, and finished
 * sub-tables into changes of the owner's service, CA and raw-table databases. ProcessPacket feeds
 * payload to FeedSection, and AfterOffer passes a complete section on to StoreSection, which
 * gathers sections in m_inProgress until CompleteTable can compare the table with the stored copy.
 * Interpret then hands old and new contents to a handler, and the handlers follow or unfollow
 * further PIDs, so the PAT opens the way to the PMTs. OnTimer takes silent tables out by the same
 * Interpret route. Reset has to run for the chosen standard before packets arrive, and packet and
 * timer handling need m_owner set.
 */
#include "Quillonview/tsanalysis/TableProcessor.h"

#include "Quillonview/tsanalysis/TsAnalyser.h"

#include <algorithm>
#include <cstring>
#include <exception>

namespace {

// Times are in nanoseconds. The same 10 ms serve as the grain of the repetition intervals and as
// the least spacing of full content comparisons.
constexpr std::int64_t kTenMs = 10'000'000;
constexpr int kPidCount = 8192;

// The section header fields that place a section in its sub-table.
struct SectionHeader {
    // The defaults make a header that is cut short unusable: StoreSection drops a section whose
    // number is negative or whose currentNext is 0.
    bool longSyntax = false;
    std::int32_t version = -1;
    std::int32_t currentNext = 0;
    std::int32_t sectionNumber = -1;
    std::int32_t lastSectionNumber = -1;
};

SectionHeader ReadHeader(const RawSection& section)
{
    const std::uint8_t* d = section.Data();
    const std::int32_t length = section.GetLength();
    SectionHeader h;
    h.longSyntax = length >= 2 && (d[1] & 0x80) != 0;
    // A short-syntax section has no version or numbering, so it counts as the current, only
    // section of a version 0 table and passes through the same code as the others.
    if (!h.longSyntax) {
        h.version = 0;
        h.currentNext = 1;
        h.sectionNumber = 0;
        h.lastSectionNumber = 0;
        return h;
    }
    if (length > 5) {
        // The version sits in bits 1 to 5 and current_next_indicator in bit 0: 0xC7 gives version
        // 3, current.
        h.version = (d[5] >> 1) & 0x1F;
        h.currentNext = d[5] & 1;
    }
    if (length > 6) {
        h.sectionNumber = d[6];
    }
    if (length > 7) {
        h.lastSectionNumber = d[7];
    }
    return h;
}

// Scans descriptors in [pos, end - 2) for the first revision_detection_descriptor accepted by
// `accept` (by its length); returns its offset or -1. pos moves behind the scanned loop.
template <typename Accept>
std::int32_t ScanDescriptors(const std::uint8_t* d, std::int32_t length, std::int32_t& pos, std::int32_t count,
                             Accept accept)
{
    std::int32_t found = -1;
    // The count comes from the stream and may be too large, so the loop also ends where a
    // descriptor head would reach into the last two bytes of the section.
    for (std::int32_t i = 0; i < count && pos + 2 <= length - 2; ++i) {
        const std::int32_t tag = d[pos];
        const std::int32_t descriptorLength = d[pos + 1];
        if (found < 0 && tag == 0x93 && accept(descriptorLength) && pos + 2 + descriptorLength <= length) {
            found = pos;
        }
        // Scanning goes on after a find, because the caller continues with the next record at pos.
        // A descriptor length that overruns the section takes pos past its end, which the callers'
        // range tests catch.
        pos += 2 + descriptorLength;
    }
    return found;
}

// SCTE 65 out-of-band tables carry their version and section numbers in a
// revision_detection_descriptor. Replaces the key values; true with the header when one is found.
bool ReadScteRevision(const RawSection& section, std::int32_t values[3], SectionHeader& header)
{
    // The probe's values are dropped at once and stay dropped when the function returns false,
    // apart from a subtype or extension already read by then. The header is written only on
    // success.
    values[0] = values[1] = values[2] = -1;
    const std::uint8_t* d = section.Data();
    const std::int32_t length = section.GetLength();
    const std::int32_t tableId = d[0];
    std::int32_t found = -1;
    std::int32_t pos = 0;
    // Reads a descriptor count at pos and scans that many descriptors, keeping the first find of
    // the whole section. Where there is no room for a count, pos jumps to the section's length,
    // which ends the record loop and skips the table-level scan below.
    auto descriptorLoop = [&](auto accept) {
        if (pos + 1 > length - 2) {
            pos = length;
            return;
        }
        const std::int32_t count = d[pos++];
        const std::int32_t at = ScanDescriptors(d, length, pos, count, accept);
        if (found < 0) {
            found = at;
        }
    };
    auto longerThan2 = [](std::int32_t l) { return l > 2; };
    auto exactly3 = [](std::int32_t l) { return l == 3; };
    bool recordsKnown = true;
    if (tableId == 0xC2) {
        if (length < 10) {
            return false;
        }
        const std::int32_t subtype = d[6] & 0x0F;
        values[0] = subtype;
        // The record size depends on the subtype, and each record is followed by its own
        // descriptor loop. Without a known size the descriptors cannot be located, so other
        // subtypes give up here.
        const std::int32_t recordSize = subtype == 1 ? 5 : subtype == 2 ? 6 : 0;
        if (recordSize == 0) {
            return false;
        }
        pos = 7;
        for (std::int32_t i = 0; i < d[5] && found < 0 && pos + recordSize <= length - 4; ++i) {
            pos += recordSize;
            descriptorLoop(longerThan2);
        }
    } else if (tableId == 0xC3) {
        if (length < 13) {
            return false;
        }
        const std::int32_t subtype = d[7] & 0x0F;
        values[0] = subtype;
        pos = 9;
        if (subtype == 6) {
            for (std::int32_t i = 0; i < d[8] && found < 0 && pos + 4 <= length - 4; ++i) {
                // The fourth byte of a record gives the length of its variable part: a value of 10
                // moves pos by 14, onto the descriptor count. The loop condition keeps that byte
                // inside the section.
                pos += 4 + d[pos + 3];
                descriptorLoop(exactly3);
            }
        }
    } else if (tableId == 0xC4) {
        if (length < 11) {
            return false;
        }
        const std::int32_t subtype = d[4] & 0x0F;
        values[0] = subtype;
        values[1] = (d[5] << 8) | d[6];
        if (subtype == 0) {
            if (length < 15) {
                return false;
            }
            pos = 14;
            const bool descriptorsIncluded = (d[7] & 0x20) != 0;
            for (std::int32_t i = 0; i < d[13] && found < 0 && pos + 9 <= length - 4; ++i) {
                pos += 9;
                if (descriptorsIncluded) {
                    descriptorLoop(exactly3);
                }
            }
        } else if (subtype == 1) {
            // These subtypes have no descriptors within their records, so the records are skipped
            // as a block. With d[9] = 0x83 the count is 3 and pos becomes 13 here, or 3 x 4 + 10 =
            // 22 for the four-byte records of subtype 2.
            pos = (d[9] & 0x7F) + 10;
        } else if (subtype == 2) {
            pos = (d[9] & 0x7F) * 4 + 10;
        } else {
            recordsKnown = false;
        }
    } else {
        return false;
    }
    if (!recordsKnown) {
        return false;
    }
    if (found < 0 && pos < length - 4) {
        // The rest are table-level descriptors.
        while (pos + 2 <= length - 4) {
            // Walks the remaining descriptors up to the last four bytes of the section, and takes
            // only a revision descriptor with a body of exactly three bytes.
            const std::int32_t descriptorLength = d[pos + 1];
            if (d[pos] == 0x93 && descriptorLength == 3 && pos + 5 <= length) {
                found = pos;
                break;
            }
            pos += 2 + descriptorLength;
        }
    }
    if (found < 0 || found + 5 > length) {
        return false;
    }
    // After tag and length come version, section number and last section number: 93 03 05 01 02
    // reads as version 5, section 1 of a table whose last section is 2.
    header.version = d[found + 2] & 0x1F;
    header.sectionNumber = d[found + 3];
    header.lastSectionNumber = d[found + 4];
    return true;
}

// Tables that carry timing, whose bytes differ from copy to copy although version and layout stay
// the same. TryUnchangedSingleSection refuses them, and CompleteTable takes them as changed
// whenever it skips the full comparison.
bool IsTimeTable(const RawTableKey& key)
{
    return (key.pid == 0x15 && key.table_id == RawSection::kMipTableId) ||
           (key.pid == 0x14 && (key.table_id == 0x70 || key.table_id == 0x73)) ||
           (key.pid == 0x1FFB && key.table_id == 0xCD);
}

// Tells whether a section ends in a CRC_32 that can be tested. In the DVB family the table id
// decides, since 0x73 carries a CRC in spite of its short syntax while 0x70 has none; under ATSC
// the section syntax bit decides. Ids up to 0x02 and 0x50 to 0x6F are tested under any standard.
bool CrcChecked(const RawSection& section, int standard)
{
    const std::int32_t t = section.GetTableId();
    if (t <= 0x02 || (t >= 0x50 && t <= 0x6F)) {
        return true;
    }
    const bool dvbFamily = standard == 0 || standard == 2 || standard == 3;
    if (dvbFamily) {
        switch (t) {
        case 0x40: case 0x41: case 0x42: case 0x46: case 0x4A: case 0x4C: case 0x4E: case 0x4F: case 0x73:
            return true;
        default:
            return t >= 0xA0 && t <= 0xA6;
        }
    }
    return standard == 1 && section.GetLength() >= 2 && (section.Data()[1] & 0x80) != 0;
}

// Keeps the list ascending, as the binary searches need. With unique false, equal values pile up:
// the references of a followed PID are counted that way, one entry for each FollowPid call, while
// its programs are held once.
template <typename T>
void InsertSorted(std::vector<T>& list, const T& value, bool unique)
{
    auto at = std::lower_bound(list.begin(), list.end(), value);
    if (!unique || at == list.end() || *at != value) {
        list.insert(at, value);
    }
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Section PID lists

std::map<int, SectionPidList> BuiltInSectionPidLists()
{
    auto list = [](std::initializer_list<std::pair<int, const char16_t*>> entries) {
        SectionPidList l;
        for (const auto& [pid, comment] : entries) {
            l.entries.push_back({pid, comment});
        }
        return l;
    };
    // There is no entry for kDvbRcs, although Reset asks for it under standard 2; Reset passes
    // over a standard that has no list.
    std::map<int, SectionPidList> lists;
    lists[TemplateStandard::kMpeg] = list({{0, u"PAT"}, {1, u"CAT"}});
    lists[TemplateStandard::kDvb] = list({{2, u"TSDT"},
                                          {16, u"NIT"},
                                          {17, u"SDT/BAT"},
                                          {18, u"EIT"},
                                          {19, u"RST"},
                                          {20, u"TDT/TOT"},
                                          {21, u"Network synchronisation"},
                                          {30, u"DIT"},
                                          {31, u"SIT"},
                                          {7168, u"Conditional access"},
                                          {7169, u"Conditional access"}});
    // 8187 is 0x1FFB, the PID that IsTimeTable and KindOf test for.
    lists[TemplateStandard::kAtsc] = list({{8187, u"PSIP base"}});
    lists[TemplateStandard::kIsdb] = list({{0x23, u"SDTT"},
                                           {0x24, u"BIT"},
                                           {0x25, u"NBIT/LDT"},
                                           {0x26, u"EIT (partial reception)"},
                                           {0x27, u"EIT (partial reception)"},
                                           {0x28, u"SDTT"},
                                           {0x29, u"CDT"}});
    return lists;
}

TableProcessor::TableProcessor() : m_sectionPidLists(BuiltInSectionPidLists()) {}

TableProcessor::~TableProcessor() = default;

bool TableProcessor::GetSectionPidList(int standard, SectionPidList& out) const
{
    // On a standard without a list, out keeps its former content.
    auto found = m_sectionPidLists.find(standard);
    if (found == m_sectionPidLists.end()) {
        return false;
    }
    out = found->second;
    return true;
}

TsRefTime TableProcessor::Now() const
{
    return m_owner->GetCurrentTime();
}

// ---------------------------------------------------------------------------------------------
// Reset and followed PIDs

void TableProcessor::Reset()
{
    // The section buffers in m_sections are kept for reuse. With the collecting flags down, their
    // old bytes stay unused until a new section starts on the PID.
    m_collecting.fill(false);
    m_repetitions.clear();
    m_inProgress.Clear();
    m_lastGood.clear();
    if (m_owner != nullptr) {
        // The databases are emptied directly, without running the removal handlers. The PIDs those
        // handlers would have unfollowed are dropped in one go just below.
        m_owner->GetRawTables().Clear();
        m_owner->GetTsInfoDatabase().Clear();
        m_owner->GetCaInfoDatabase().Clear();
    }
    m_followed.clear();
    m_followedIndex.fill(false);
    static constexpr int kNone = -1;
    int lists[3] = {TemplateStandard::kMpeg, kNone, kNone};
    switch (m_standard) {
    case 0:
        lists[1] = TemplateStandard::kDvb;
        break;
    case 1:
        lists[1] = TemplateStandard::kAtsc;
        break;
    case 2:
        lists[1] = TemplateStandard::kDvb;
        lists[2] = TemplateStandard::kDvbRcs;
        break;
    case 3:
        lists[1] = TemplateStandard::kIsdb;
        lists[2] = TemplateStandard::kDvb;
        break;
    default:
        // An unknown standard gets no PID list at all, not even the one with the PAT, so nothing
        // is processed under it.
        lists[0] = kNone;
        break;
    }
    for (int standard : lists) {
        auto found = m_sectionPidLists.find(standard);
        if (standard == kNone || found == m_sectionPidLists.end()) {
            continue;
        }
        for (const SectionPidList::Entry& entry : found->second.entries) {
            // This leaves one reference of type -1 and no program. It keeps the PID followed when
            // a PMT or MGT that also named it goes away.
            FollowPid(entry.pid, -1, -1);
        }
    }
    m_currentTsId = -1;
    m_patSeen = false;
}

void TableProcessor::FollowPid(std::int32_t pid, std::int32_t programNumber, std::int32_t tableType)
{
    // Callers pass PIDs as read from tables, and the value indexes m_followedIndex below, so
    // anything outside 0 to 8191 is ignored.
    if (pid < 0 || pid >= kPidCount) {
        return;
    }
    auto at = std::lower_bound(m_followed.begin(), m_followed.end(), pid,
                               [](const FollowedPid& f, std::int32_t p) { return f.pid < p; });
    if (at == m_followed.end() || at->pid != pid) {
        FollowedPid added;
        added.pid = pid;
        at = m_followed.insert(at, std::move(added));
    }
    if (programNumber != -1) {
        InsertSorted(at->programs, programNumber, true);
    }
    // References are not merged, so that each UnfollowPid takes back one FollowPid. A PID from the
    // built-in list that program 5 also uses holds {-1, -1}; when program 5 leaves, one -1 remains
    // and the PID stays followed.
    InsertSorted(at->references, tableType, false);
    // m_followedIndex mirrors the list, so that ProcessPacket can reject a packet with a single
    // lookup. Both must change together.
    m_followedIndex[pid] = true;
}

void TableProcessor::UnfollowPid(std::int32_t pid, std::int32_t programNumber, std::int32_t tableType)
{
    auto at = std::lower_bound(m_followed.begin(), m_followed.end(), pid,
                               [](const FollowedPid& f, std::int32_t p) { return f.pid < p; });
    if (at == m_followed.end() || at->pid != pid) {
        return;
    }
    // A program or reference that is not on record is passed over, and the rest of the call still
    // applies.
    if (programNumber != -1) {
        auto p = std::find(at->programs.begin(), at->programs.end(), programNumber);
        if (p != at->programs.end()) {
            at->programs.erase(p);
        }
    }
    auto r = std::find(at->references.begin(), at->references.end(), tableType);
    if (r != at->references.end()) {
        at->references.erase(r);
    }
    // The PID is let go once neither a program nor a reference is left. The section being
    // collected is given up too, otherwise its rest could be joined to later packets if the PID is
    // followed again.
    if (at->programs.empty() && at->references.empty()) {
        m_followed.erase(at);
        m_followedIndex[pid] = false;
        m_collecting[pid] = false;
    }
}

// ---------------------------------------------------------------------------------------------
// Packets and sections

bool TableProcessor::ProcessPacket(const TsPacketRef& packet)
{
    // The mask keeps the value below 8192, which the unchecked array lookups from here on depend
    // on.
    const std::int32_t pid = static_cast<std::int32_t>(packet.pid & 0x1FFF);
    if (!m_followedIndex[pid]) {
        return true;
    }
    const std::uint8_t* p = packet.bytes;
    // Packets with scrambled payload or with the transport error indicator set are passed over, as
    // their bytes cannot be read as sections. They still return true; false comes only from
    // CaptureMip.
    if ((p[3] & 0xC0) != 0 || (p[1] & 0x80) != 0) {
        return true;
    }
    // An adaptation field pushes the payload back by its length byte and its length: p[4] = 10
    // gives start 15. A field of 183 bytes gives 188, which means no payload at all.
    const std::int32_t start = (p[3] & 0x20) != 0 ? 5 + p[4] : 4;
    if (start >= 188) {
        return true;
    }
    const std::uint8_t* payload = p + start;
    const std::int32_t size = 188 - start;
    const bool unitStart = (p[1] & 0x40) != 0;
    // 00 00 01 at a unit start is the prefix of a PES packet, not of a section. PID 0 is exempt
    // because a PAT regularly begins with pointer_field 0 and table_id 0.
    if (unitStart && pid != 0 && size >= 3 && payload[0] == 0 && payload[1] == 0 && payload[2] == 1) {
        return true;
    }
    // A MIP is parsed from the packet as a whole, header included, and does not pass through the
    // section assembly below.
    if (pid == 0x15 && (m_standard == 0 || m_standard == 2) && !m_owner->IsTrailerLocked()) {
        return CaptureMip(packet);
    }
    try {
        if (!unitStart) {
            // Without a unit start the payload can only continue a running section. FeedSection
            // stops at the section's end, and what follows it in the packet is dropped.
            FeedSection(pid, payload, size, false);
            AfterOffer(pid, packet);
            return true;
        }
        const std::int32_t pointer = payload[0];
        std::int32_t position = 1;
        if (pointer > 0) {
            // The bytes in front of the new section finish the previous one. A pointer beyond the
            // payload is cut: with size 184 and pointer 200, 183 bytes are fed and position
            // becomes 201, so the loop below does not start.
            FeedSection(pid, payload + 1, std::min(pointer, size - 1), false);
            AfterOffer(pid, packet);
            // pointer_field says where the next section starts, whatever the previous one took.
            position = 1 + pointer;
        }
        // One packet can hold several short sections back to back. 0xFF in place of a table id
        // means stuffing up to the end of the packet.
        while (position < size && payload[position] != 0xFF) {
            const std::int32_t consumed = FeedSection(pid, payload + position, size - position, true);
            AfterOffer(pid, packet);
            // Without progress the loop would offer the same bytes for ever.
            if (consumed == 0) {
                break;
            }
            position += consumed;
        }
    } catch (const std::exception&) {
        // An exception costs only the section being collected on this PID. With the flag down,
        // payload is ignored until the next section start.
        m_collecting[pid] = false;
    }
    return true;
}

// Adds payload to the section of a PID and returns how many bytes it took, from which the caller
// works out where the next section begins. The first three bytes are taken on their own because
// the full length is known only after them. A section of 20 bytes at the front of 183 takes 3,
// then 17, and returns 20. Those three bytes may themselves be spread over two packets.
std::int32_t TableProcessor::FeedSection(std::int32_t pid, const std::uint8_t* bytes, std::int32_t count, bool start)
{
    if (start) {
        // Each PID has one buffer, made at its first section and rebound afterwards. A start also
        // takes over the buffer of a section that never got finished.
        std::unique_ptr<RawSection>& slot = m_sections[pid];
        if (!slot) {
            slot = std::make_unique<RawSection>(bytes[0]);
        } else {
            slot->Rebind(bytes[0]);
        }
        m_collecting[pid] = true;
    }
    if (!m_collecting[pid]) {
        // With no section running, all bytes count as taken, so leftovers of a section whose start
        // was not seen are swallowed.
        return count;
    }
    RawSection& section = *m_sections[pid];
    std::int32_t taken = 0;
    if (section.GetLength() < 3) {
        const std::int32_t n = std::min(count, 3 - section.GetLength());
        if (section.Append(bytes, n) == SectionState::TooLong) {
            return 0;
        }
        taken = n;
    }
    // Either the section was refused or its three-byte head is still incomplete. In the second
    // case the next packet goes on from here.
    if (section.GetState() == SectionState::WrongTableId || section.GetExpectedLength() == 0) {
        return taken;
    }
    // Limited to the section's own end, so that bytes of a following section are left to the
    // caller.
    const std::int32_t n = std::min(count - taken, section.GetExpectedLength() - section.GetLength());
    if (n > 0) {
        if (section.Append(bytes + taken, n) == SectionState::TooLong) {
            return taken;
        }
        taken += n;
    }
    return taken;
}

void TableProcessor::AfterOffer(std::int32_t pid, const TsPacketRef& packet)
{
    if (!m_collecting[pid]) {
        return;
    }
    RawSection& section = *m_sections[pid];
    switch (section.GetState()) {
    case SectionState::WrongTableId:
    case SectionState::TooLong:
        m_collecting[pid] = false;
        break;
    case SectionState::Complete:
        // The flag goes down before the section is handled, because the handlers may unfollow this
        // very PID, and because any further bytes have to wait for a new start.
        m_collecting[pid] = false;
        HandleCompleteSection(pid, section, packet);
        break;
    case SectionState::Empty:
    case SectionState::Incomplete:
        break;
    }
}

// Finds the MGT table type under which a PID carries a given table id; other standards than ATSC
// have none. The types come from the references that OnMgt left: with 0x102 on record, a section
// 0xCB returns 0x102. References are ascending, so the lowest matching type wins, and the -1 of
// the built-in list matches no table id.
std::int32_t TableProcessor::TableTypeOf(std::int32_t pid, std::int32_t tableId) const
{
    if (m_standard != 1) {
        return -1;
    }
    auto at = std::lower_bound(m_followed.begin(), m_followed.end(), pid,
                               [](const FollowedPid& f, std::int32_t p) { return f.pid < p; });
    if (at == m_followed.end() || at->pid != pid) {
        return -1;
    }
    for (std::int32_t type : at->references) {
        std::int32_t mapped = -1;
        if (type == 0 || type == 1) {
            mapped = 0xC8;
        } else if (type == 2 || type == 3) {
            mapped = 0xC9;
        } else if (type == 5) {
            mapped = 0xD4;
        } else if (type >= 0x100 && type <= 0x17F) {
            mapped = 0xCB;
        } else if (type >= 0x200 && type <= 0x27F) {
            mapped = 0xCC;
        } else if (type >= 0x301 && type <= 0x3FF) {
            mapped = 0xCA;
        } else if (type >= 0x1400 && type <= 0x14FF) {
            mapped = 0xD3;
        }
        if (mapped == tableId) {
            return type;
        }
    }
    return -1;
}

void TableProcessor::HandleCompleteSection(std::int32_t pid, const RawSection& section, const TsPacketRef& packet)
{
    Tr101290::ICompliancyChecker& checker = m_owner->GetChecker();
    const std::int32_t tableId = section.GetTableId();
    // The arrival is reported before the CRC test, so damaged sections count as arrivals as well.
    if (checker.IsEnabled()) {
        checker.OnSection(packet.arrival, 0,
                          Tr101290::SectTableKey(pid, tableId, -1, -1, -1, section.GetSectionNumber(), -1));
    }
    bool crcFailed = false;
    if (CrcChecked(section, m_standard) && !section.IsCrcValid()) {
        crcFailed = true;
        checker.OnCrcError(pid, tableId, section.GetSectionNumber());
    }
    const std::int32_t tableType = TableTypeOf(pid, tableId);
    RawTableDatabase::Iterator it;
    // A damaged section still goes into its table for display; the table carries the mark.
    const StoreResult result = StoreSection(pid, section, packet.arrival, tableType, crcFailed, it);
    // CompleteUnchanged needs no further step, since TryUnchangedSingleSection has already
    // refreshed the stored table and measured its repetition.
    if (result == StoreResult::Complete) {
        it->tableType = tableType;
        CompleteTable(packet.arrival, it);
    }
}

// ---------------------------------------------------------------------------------------------
// Sub-tables

TableProcessor::StoreResult TableProcessor::StoreSection(std::int32_t pid, const RawSection& section, TsRefTime arrival,
                                                         std::int32_t tableType, bool crcFailed,
                                                         RawTableDatabase::Iterator& it)
{
    const std::uint8_t* d = section.Data();
    const std::int32_t length = section.GetLength();
    const std::int32_t tableId = section.GetTableId();
    SectionHeader header = ReadHeader(section);

    std::int32_t values[3] = {-1, -1, -1};
    // The PAT's extension is the transport stream id. Fixing the key at 0 makes the PAT of another
    // stream replace the stored one instead of standing beside it, and OnPat relies on that key
    // when it removes the table.
    if (pid == 0 && tableId == 0 && header.longSyntax) {
        values[0] = 0;
    } else if (m_probe != nullptr) {
        m_probe->ProbeTableIdExt(d, static_cast<std::size_t>(length), m_standard, values);
    } else {
        ProbeTableIdExtFallback(d, static_cast<std::size_t>(length), values);
    }
    if (!header.longSyntax && (tableId == 0xC2 || tableId == 0xC3 || tableId == 0xC4) && pid != 20) {
        ReadScteRevision(section, values, header);
    }

    std::int32_t segments = 1;
    std::int32_t lastSegment = 0;
    std::int32_t segmentLast = header.lastSectionNumber;
    const bool dvbFamily = m_standard == 0 || m_standard == 2 || m_standard == 3;
    if (dvbFamily && tableId >= 0x50 && tableId <= 0x6F) {
        // The 256 possible section numbers of these tables are split into 32 segments of 8, and a
        // segment may end early. Byte 12 names the last section used in it; if the section is too
        // short to have that byte, -1 makes the next test reject it.
        segments = 32;
        lastSegment = header.lastSectionNumber / 8;
        segmentLast = length > 12 ? d[12] : -1;
    }
    const std::int32_t perSegment = 256 / segments;
    // Drops sections that are not yet in force or whose number lies past the end. For table ids up
    // to 2 the extension must fit in 16 bits: the cast turns a missing one, -1, into 0xFFFFFFFF,
    // so a PMT in short syntax is dropped as well.
    if (header.sectionNumber < 0 || header.sectionNumber > segmentLast || pid > 0x1FFF ||
        (tableId <= 2 && static_cast<std::uint32_t>(values[0]) > 0xFFFF) || header.currentNext == 0) {
        return StoreResult::Incomplete;
    }
    // Section 18 with segment end 19 falls into segment 2, slot 2, and the segment gets 19 - 16 +
    // 1 = 4 slots. An unsegmented table is one segment of up to 256 sections.
    const std::int32_t segmentIndex = header.sectionNumber / perSegment;
    const std::int32_t slotIndex = header.sectionNumber % perSegment;
    const std::int32_t slotCount = segmentLast - segmentIndex * perSegment + 1;
    const RawTableKey key(pid, tableId, values[0], values[1], values[2]);

    // The common case of a one-section table repeated as it is: settled without building an
    // in-progress copy, so that steady streams allocate nothing.
    if (!crcFailed && segments == 1 && segmentLast == 0 && !m_inProgress.Find(key).IsValid() &&
        TryUnchangedSingleSection(key, section, header.version, tableType, arrival)) {
        return StoreResult::CompleteUnchanged;
    }

    it = m_inProgress.FindOrCreate(key);
    RawTable& table = *it;
    // Empties the table and prepares it for this version. Only the segment of the section at hand
    // gets its slots now; the others follow when their first section arrives, because their sizes
    // are not known earlier.
    auto startTable = [&]() {
        table.Clear();
        table.SetKey(key);
        table.InitSegments(segments, lastSegment);
        table.Segments()[static_cast<std::size_t>(segmentIndex)].Init(slotCount);
        table.version = header.version;
        table.tableMask = GetTableMask(tableId);
    };
    switch (table.GetStatus()) {
    case TableStatus::NoSegments:
        startTable();
        break;
    case TableStatus::TableIncomplete:
    case TableStatus::TableComplete:
        // Sections of two versions must not be mixed, so a new version throws away what was
        // gathered. Within one version, a segment met for the first time just gets its slots.
        if (table.version != header.version) {
            startTable();
            if (header.sectionNumber > header.lastSectionNumber) {
                m_inProgress.Erase(it);
                return StoreResult::Incomplete;
            }
        } else if (table.Segments()[static_cast<std::size_t>(segmentIndex)].GetSlotCount() == 0) {
            table.Segments()[static_cast<std::size_t>(segmentIndex)].Init(slotCount);
        }
        break;
    case TableStatus::TableError:
        m_inProgress.Erase(it);
        return StoreResult::Incomplete;
    }
    RawSection* slot = table.Segments()[static_cast<std::size_t>(segmentIndex)].Slot(slotIndex);
    // The section number does not fit the slots set up earlier for this segment, so sections of
    // the same version contradict each other. The table is dropped and gathering starts afresh.
    if (slot == nullptr) {
        m_inProgress.Erase(it);
        return StoreResult::Incomplete;
    }
    // A slot that is already filled keeps its first copy; repeats that arrive while other sections
    // are awaited change nothing.
    if (slot->GetState() != SectionState::Complete) {
        *slot = section;
        if (slot->GetState() != SectionState::Complete) {
            slot->Reset();
        } else if (crcFailed) {
            // One damaged section marks the table as a whole, and CompleteTable then stores it
            // without interpreting it.
            table.crcError = true;
        }
    }
    switch (table.GetStatus()) {
    case TableStatus::TableComplete:
        return StoreResult::Complete;
    case TableStatus::TableError:
        m_inProgress.Erase(it);
        return StoreResult::Incomplete;
    default:
        return StoreResult::Incomplete;
    }
}

// Settles an intact one-section table that repeats the stored copy byte for byte, and returns
// false for whatever else needs the full route. A stored copy marked with a CRC error does not
// qualify, so the intact table goes on to CompleteTable and takes its place.
bool TableProcessor::TryUnchangedSingleSection(const RawTableKey& key, const RawSection& section,
                                               std::int32_t version, std::int32_t tableType, TsRefTime arrival)
{
    if (IsTimeTable(key)) {
        return false;
    }
    RawTableDatabase& complete = m_owner->GetRawTables();
    RawTableDatabase::Iterator stored = complete.Find(key);
    if (!stored.IsValid() || stored->crcError || !stored->stored || stored->version != version ||
        stored->GetSegmentCount() != 1 || stored->GetSectionCount() != 1) {
        return false;
    }
    const RawSection* kept = stored->GetSection(0, false);
    if (kept == nullptr || kept->GetLength() != section.GetLength() || kept->GetTableId() != section.GetTableId() ||
        std::memcmp(kept->Data(), section.Data(), static_cast<std::size_t>(section.GetLength())) != 0) {
        return false;
    }
    // The bytes were compared in full just now, so this counts as a full comparison, and
    // CompleteTable need not repeat it within the next 10 ms.
    if (arrival - stored->lastFullComparison > kTenMs) {
        stored->lastFullComparison = arrival;
    }
    stored->tableType = tableType;
    RefreshStored(*stored, nullptr, arrival);
    MeasureRepetition(key, arrival);
    return true;
}

// With a source the content is replaced and the database marked changed. With null only arrival
// time and marks are renewed, so an unchanged repeat does not announce a new table.
void TableProcessor::RefreshStored(RawTable& stored, const RawTable* source, TsRefTime arrival)
{
    if (source != nullptr) {
        stored.CopyFrom(*source);
        m_owner->GetRawTables().changed = true;
    }
    stored.lastArrival = arrival;
    stored.stored = true;
    stored.privateSection = (m_owner->GetPidDatabase()[static_cast<std::size_t>(stored.pid)].streamType &
                             kPrivateSectionsBit) != 0;
}

bool TableProcessor::SameContent(const RawTable& a, const RawTable& b) const
{
    if (!a.HasSameLayout(b)) {
        return false;
    }
    for (std::int32_t n = 1;; ++n) {
        const RawSection* x = a.GetSection(n, true);
        const RawSection* y = b.GetSection(n, true);
        if (x == nullptr || y == nullptr) {
            // One table has run out of sections. They are equal only if the other ends at the same
            // number, which is when both pointers are null.
            return x == y;
        }
        if (x->GetExpectedLength() != y->GetExpectedLength() || x->GetTableId() != y->GetTableId() ||
            x->GetLength() != y->GetLength() ||
            (x->GetLength() > 0 && std::memcmp(x->Data(), y->Data(), static_cast<std::size_t>(x->GetLength())) != 0)) {
            return false;
        }
    }
}

// Decides whether a finished table differs from the stored copy, has it interpreted and stores it.
// On each path the table leaves m_inProgress at the end, so the next copy is gathered from
// scratch.
void TableProcessor::CompleteTable(TsRefTime arrival, RawTableDatabase::Iterator it)
{
    const RawTableKey key = it.Key();
    RawTable& table = *it;
    RawTableDatabase& complete = m_owner->GetRawTables();
    RawTableDatabase::Iterator stored = complete.Find(key);
    bool changed = true;
    if (stored.IsValid()) {
        // The bytes are compared only if the last full comparison is more than 10 ms old. A copy
        // arriving 4 ms after it is judged by its layout and CRC mark alone, with time tables
        // always taken as changed.
        if (arrival - stored->lastFullComparison > kTenMs) {
            changed = !SameContent(table, *stored) || table.crcError != stored->crcError;
            stored->lastFullComparison = arrival;
        } else {
            changed = !table.HasSameLayout(*stored) || IsTimeTable(key) || table.crcError != stored->crcError;
        }
    }
    if (table.crcError) {
        // Shown as it arrived, but not interpreted: read as it stands, a damaged PMT or PAT would
        // replace the services' components and PIDs by whatever its broken bytes say. The
        // databases keep what the last intact copy said, and that copy stays the baseline of the
        // next interpretation.
        if (stored.IsValid() && !stored->crcError && KindOf(key) != Kind::None && m_lastGood.count(key) == 0) {
            // Kept once for the interpreted kinds, at the change from an intact to a damaged copy.
            // Further damaged copies find the mark in the store and leave the kept one alone.
            m_lastGood.emplace(key, *stored);
        }
        // changed can be false only when a stored copy was found, so stored is valid in that case.
        RawTableDatabase::Iterator target = changed ? complete.FindOrCreate(key) : stored;
        RefreshStored(*target, changed ? &table : nullptr, arrival);
        MeasureRepetition(key, arrival);
        m_inProgress.Erase(it);
        return;
    }
    const RawTable* baseline = Baseline(key, stored.IsValid() ? stored.Value() : nullptr);
    if (baseline != nullptr && baseline != stored.Value()) {
        // A damaged copy sits in the store: the interpretation compares with the intact one.
        changed = true;
    }
    // When the new table cannot be parsed, Interpret returns false: the stored copy, the kept
    // intact one and the repetition data then stay as they were.
    if (Interpret(&table, baseline, changed, false)) {
        m_lastGood.erase(key);
        // Looked up again because the handlers may have erased entries; a PAT of another stream
        // purges most of the store.
        stored = complete.Find(key);
        if (changed || !stored.IsValid()) {
            RawTableDatabase::Iterator target = complete.FindOrCreate(key);
            RefreshStored(*target, &table, arrival);
        } else {
            stored->tableType = table.tableType;
            RefreshStored(*stored, nullptr, arrival);
        }
        MeasureRepetition(key, arrival);
    }
    m_inProgress.Erase(m_inProgress.Find(key));
}

// Gives the table whose contents the databases currently reflect: the intact copy set aside while
// a damaged one sits in the store, else the stored one if it is intact, else null.
const RawTable* TableProcessor::Baseline(const RawTableKey& key, const RawTable* stored) const
{
    auto kept = m_lastGood.find(key);
    if (kept != m_lastGood.end()) {
        return &kept->second;
    }
    return stored != nullptr && !stored->crcError ? stored : nullptr;
}

bool TableProcessor::CaptureMip(const TsPacketRef& packet)
{
    RawMipSection mip;
    // Byte 5 counts the bytes that follow it, so the packet is read from its first byte: 100 gives
    // 106. From 183 on the section would pass the end of the packet.
    const std::int32_t length = packet.bytes[5] + 6;
    if (length > 188) {
        return false;
    }
    if (mip.Append(packet.bytes, length) != SectionState::Complete) {
        return false;
    }
    StoreMip(mip, packet.arrival);
    return true;
}

void TableProcessor::StoreMip(const RawSection& mip, TsRefTime arrival)
{
    RawTableDatabase::Iterator it = m_inProgress.FindOrCreate(0x15, RawSection::kMipTableId, -1, -1, -1);
    RawTable& table = *it;
    // A MIP is one section, so there is nothing to gather over several packets: the table is
    // rebuilt each time and completed at once.
    table.Clear();
    table.InitSegments(1, 0);
    table.Segments()[0].Init(1);
    table.tableMask = (m_standard == 0 || m_standard == 2 || m_standard == 3) ? 0x100000u : 0u;
    *table.Segments()[0].Slot(0) = mip;
    CompleteTable(arrival, it);
}

// Gives the bit of a table's group, or 0 for an id without one. Bits are shared between the
// standards: 0x8 stands for 0xC7 under ATSC but for 0x40 elsewhere, so a mask means something only
// together with the standard.
std::uint32_t TableProcessor::GetTableMask(std::int32_t tableId) const
{
    switch (tableId) {
    case 0x00:
        return 0x1;
    case 0x01:
        return 0x2;
    case 0x02:
        return 0x4;
    case 0x80:
    case 0x81:
        return 0x40000;
    default:
        break;
    }
    if (m_standard == 1 || m_standard > 3) {
        switch (tableId) {
        case 0xC7: return 0x8;
        case 0xC8: return 0x10;
        case 0xC9: return 0x20;
        case 0xCA: return 0x40;
        case 0xCB: return 0x80;
        case 0xCC: return 0x100;
        case 0xCD: return 0x200;
        case 0xD3: return 0x400;
        case 0xD4: return 0x800;
        default: return 0;
        }
    }
    switch (tableId) {
    case 0x03: return 0x80000;
    case 0x40: return 0x8;
    case 0x41: return m_standard == 2 ? 0x800000u : 0x10u;
    case 0x42: return 0x20;
    case 0x46: return 0x40;
    case 0x4A: return 0x80;
    case 0x4C: return 0x200000;
    case 0x4E: return 0x100;
    case 0x4F: return 0x400;
    case 0x70: return 0x1000;
    case 0x71: return 0x2000;
    case 0x72: return 0x4000;
    case 0x73: return 0x8000;
    case 0x79: return 0x400000;
    case 0x7E: return 0x10000;
    case 0x7F: return 0x20000;
    case RawSection::kMipTableId: return 0x100000;
    default: break;
    }
    if (tableId >= 0xA0 && tableId <= 0xA5) {
        // Under standard 2 each of the six ids has its own bit: 0xA2 gives 0x1000000 << 2 =
        // 0x4000000. Elsewhere they fall into the common bit of the ids without a group.
        return m_standard == 2 ? 0x1000000u << (tableId - 0xA0) : 0x80000000u;
    }
    if (tableId >= 0x50 && tableId <= 0x5F) {
        return 0x200;
    }
    if (tableId >= 0x60 && tableId <= 0x6F) {
        return 0x800;
    }
    if ((tableId >= 0x04 && tableId <= 0x3F) || (tableId >= 0x43 && tableId <= 0x45) ||
        (tableId >= 0x47 && tableId <= 0x49) || tableId == 0x4B || (tableId >= 0x74 && tableId <= 0x78) ||
        (tableId >= 0x7A && tableId <= 0x7D) || (tableId >= 0x82 && tableId <= 0xFE)) {
        return 0x80000000u;
    }
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Repetition rates and time-outs

void TableProcessor::MeasureRepetition(const RawTableKey& key, TsRefTime arrival)
{
    RawTableDatabase& complete = m_owner->GetRawTables();
    RawTableDatabase::Iterator table = complete.Find(key);
    // The rate is kept in the stored table, so the table has to be stored before it is measured.
    // Without it the record is dropped.
    if (!table.IsValid()) {
        m_repetitions.erase(key);
        return;
    }
    auto found = m_repetitions.find(key);
    if (found == m_repetitions.end()) {
        found = m_repetitions.emplace(key, TableRepetition()).first;
    }
    TableRepetition& r = found->second;
    Tr101290::ICompliancyChecker& checker = m_owner->GetChecker();
    const Tr101290::SectTableKey checkerKey(key.pid, key.table_id, key.table_id_ext, key.table_id_ext2,
                                            key.table_id_ext3, -1, table->tableType);
    if (r.intervals.Empty()) {
        r.sum = 0;
        r.lastInterval = 0;
        r.meanInterval = 0;
        r.lastArrival = arrival;
        // The first arrival has no interval yet, so a 0 holds its place. From here on sum covers
        // the entries except the oldest, which is why the mean divides by Count() - 1.
        r.intervals.Append(0);
        table->repetitionRate = 0;
        checker.OnTableInterval(arrival, checkerKey);
        return;
    }
    // Cut down to whole 10 ms: 37 ms count as 30, and anything below 10 ms as 0.
    const std::int64_t interval = (arrival - r.lastArrival) / kTenMs * kTenMs;
    r.lastInterval = interval;
    checker.OnTableInterval(arrival, checkerKey);
    r.lastArrival = arrival;
    const bool wasFull = r.intervals.Full();
    r.intervals.Append(interval);
    // When the ring was full, the entry that is now the oldest leaves the sum, which keeps the sum
    // at Count() - 1 intervals.
    if (wasFull) {
        r.sum -= r.intervals.Oldest();
    }
    r.sum += interval;
    if (r.intervals.Count() < 2) {
        table->repetitionRate = 0;
        table->rateChanged = true;
        complete.changed = true;
        return;
    }
    // Intervals of 100 and 120 ms make a sum of 220 ms over 3 - 1 entries, a mean of 110 ms and a
    // rate of about 9.09 per second. Where all intervals were cut to 0 the rate is given as 0,
    // which avoids the division by zero.
    r.meanInterval = r.sum / static_cast<std::int64_t>(r.intervals.Count() - 1);
    const double rate = r.meanInterval == 0 ? 0.0 : 1e9 / static_cast<double>(r.meanInterval);
    if (rate != table->repetitionRate) {
        table->repetitionRate = rate;
        table->rateChanged = true;
        complete.changed = true;
    }
}

const TableRepetition* TableProcessor::FindRepetition(const RawTableKey& key) const
{
    auto found = m_repetitions.find(key);
    return found == m_repetitions.end() ? nullptr : &found->second;
}

// Removes tables that have stopped arriving. All entries are judged first and removed in a second
// pass, because a removal can erase other entries as well: losing the PAT takes its PMTs along.
void TableProcessor::OnTimer(TsRefTime now)
{
    RawTableDatabase& complete = m_owner->GetRawTables();
    Tr101290::ICompliancyChecker& checker = m_owner->GetChecker();
    for (auto it = complete.Begin(); it.IsValid(); ++it) {
        std::int64_t maximum = -1;
        checker.GetMaxTableInterval(now, Tr101290::SectTableKey(it->pid, it->table_id, it->table_id_ext,
                                                                it->table_id_ext2, it->table_id_ext3, -1,
                                                                it->tableType),
                                    maximum);
        std::int64_t timeout = 90'000'000'000;
        if (maximum > 0) {
            // Five times the permitted interval, held between 15 s and 180 s: a limit of 500 ms
            // gives 2.5 s and so 15 s, while 10 s gives 50 s. Tables without a limit get 90 s.
            timeout = std::clamp<std::int64_t>(5 * maximum, 15'000'000'000, 180'000'000'000);
        }
        it->timedOut = now - it->lastArrival >= timeout;
    }
    for (auto it = complete.Begin(); it.IsValid();) {
        if (!it->timedOut) {
            ++it;
            continue;
        }
        // The key is copied because Interpret may erase the entry it came from.
        const RawTableKey key = it.Key();
        Interpret(nullptr, it.Value(), false, true);
        complete.EraseKey(key);
        m_lastGood.erase(key);
        m_repetitions.erase(key);
        complete.changed = true;
        // The removal handlers may have erased any entry, so the iterator is no longer usable and
        // the search starts again. It comes to an end because each round takes a timed-out table
        // out of the store.
        it = complete.Begin();
    }
}

// ---------------------------------------------------------------------------------------------
// Interpretation

TableProcessor::Kind TableProcessor::KindOf(const RawTableKey& key) const
{
    // The answer depends on m_currentTsId: an SDT is interpreted only for the stream that the PAT
    // names. The same stored SDT can thus be of no kind before a PAT and of kind Sdt after it, so
    // code that changes the id must mind the order.
    const bool dvbFamily = m_standard == 0 || m_standard == 2 || m_standard == 3;
    if (key.pid == 0 && key.table_id == 0x00) {
        return Kind::Pat;
    }
    if (key.pid == 1 && key.table_id == 0x01) {
        return Kind::Cat;
    }
    if (key.table_id == 0x02) {
        return Kind::Pmt;
    }
    if (key.table_id == 0x42 && dvbFamily && key.table_id_ext == m_currentTsId) {
        return Kind::Sdt;
    }
    if (key.pid == 0x1FFB && key.table_id == 0xC7 && m_standard == 1) {
        return Kind::Mgt;
    }
    if ((key.table_id == 0xC8 || key.table_id == 0xC9) && m_standard == 1) {
        return Kind::Vct;
    }
    return Kind::None;
}

void TableProcessor::RemoveStored(const RawTableKey& key)
{
    RawTableDatabase& complete = m_owner->GetRawTables();
    complete.EraseKey(key);
    complete.changed = true;
}

// Applies the difference between two tables to the databases. With removed set, storedTable is
// required and its effects are undone; otherwise newTable is required and storedTable is what it
// replaces. Returns false when the required table is absent or the new one cannot be parsed, and
// true for kinds that are stored without interpretation.
bool TableProcessor::Interpret(const RawTable* newTable, const RawTable* storedTable, bool changed, bool removed)
{
    if (removed && storedTable == nullptr) {
        return false;
    }
    if (!removed && newTable == nullptr) {
        return false;
    }
    const RawTableKey key = removed ? storedTable->Key() : newTable->Key();
    const Kind kind = KindOf(key);
    if (kind == Kind::None) {
        if (removed) {
            RemoveStored(key);
        }
        return true;
    }
    const RawTable* old = nullptr;
    if (removed) {
        // A damaged copy in the store never reaches the databases: undo what the intact one did.
        old = Baseline(key, storedTable);
        if (old == nullptr) {
            RemoveStored(key);
            return true;
        }
    } else if (storedTable != nullptr && storedTable->stored) {
        // The databases already reflect this content, so there is nothing to apply.
        if (!changed) {
            return true;
        }
        old = storedTable;
    }
    const RawTable* now = removed ? nullptr : newTable;
    // Copies of the tables: a handler may erase the stored table the pointers refer to.
    auto run = [&](auto& nowInfo, auto& oldInfo, auto parse, auto handle) {
        bool haveOld = false;
        // An old table that cannot be parsed counts as none, and the handler then treats the new
        // content as a first table. A new one that cannot be parsed ends the call before the
        // handler has changed anything.
        if (old != nullptr) {
            haveOld = parse(*old, oldInfo);
        }
        if (now != nullptr && !parse(*now, nowInfo)) {
            return false;
        }
        handle(now != nullptr ? &nowInfo : nullptr, haveOld ? &oldInfo : nullptr);
        return true;
    };
    switch (kind) {
    case Kind::Pat: {
        PatInfo a, b;
        return run(a, b, [](const RawTable& t, PatInfo& i) { return ParsePat(t, i); },
                   [&](const PatInfo* n, const PatInfo* o) { OnPat(n, o, removed); });
    }
    case Kind::Cat: {
        CatInfo a, b;
        return run(a, b, [](const RawTable& t, CatInfo& i) { return ParseCat(t, i); },
                   [&](const CatInfo* n, const CatInfo* o) { OnCat(n, o, removed, key); });
    }
    case Kind::Pmt: {
        PmtInfo a, b;
        const int standard = m_standard;
        return run(a, b, [standard](const RawTable& t, PmtInfo& i) { return ParsePmt(t, standard, i); },
                   [&](const PmtInfo* n, const PmtInfo* o) {
                       OnPmt(n, o, removed);
                       // OnPmt has no key to erase by, and RemoveProgram, which also calls it,
                       // removes the stored table itself.
                       if (removed) {
                           RemoveStored(key);
                       }
                   });
    }
    case Kind::Sdt: {
        SdtInfo a, b;
        const std::uint32_t table = static_cast<std::uint32_t>(m_owner->GetCharacterTable());
        return run(a, b, [table](const RawTable& t, SdtInfo& i) { return ParseSdt(t, table, i); },
                   [&](const SdtInfo* n, const SdtInfo* o) { OnSdt(n, o, removed, key); });
    }
    case Kind::Mgt: {
        MgtInfo a, b;
        return run(a, b, [](const RawTable& t, MgtInfo& i) { return ParseMgt(t, i); },
                   [&](const MgtInfo* n, const MgtInfo* o) {
                       OnMgt(n, o, removed);
                       if (removed) {
                           RemoveStored(key);
                       }
                   });
    }
    case Kind::Vct: {
        VctInfo a, b;
        return run(a, b, [](const RawTable& t, VctInfo& i) { return ParseVct(t, i); },
                   [&](const VctInfo* n, const VctInfo* o) { OnVct(n, o, removed, key); });
    }
    case Kind::None:
        break;
    }
    return true;
}

// ---- PAT ----

void TableProcessor::AddProgram(std::int32_t programNumber, std::int32_t pmtPid)
{
    FollowPid(pmtPid, programNumber, -1);
    m_owner->GetChecker().AddPmtLocationRule(Now(), pmtPid);
    TsInfoDatabase& services = m_owner->GetTsInfoDatabase();
    // An existing service is reused, so a program whose PMT only moved to another PID keeps its
    // name and channel numbers.
    auto service = services.FindOrInsertService(programNumber);
    service->pmtPid = pmtPid;
    service->changed = true;
    services.changed = true;
}

// Undoes a program in the reverse direction: first what its PMT brought in, then the PMT's PID,
// and the service last. OnPmt returns early when the service is gone, so erasing it sooner would
// leave behind the followed component PIDs and CA entries. eraseService is false when the program
// merely gets a new PMT PID.
void TableProcessor::RemoveProgram(std::int32_t programNumber, std::int32_t pmtPid, bool eraseService)
{
    RawTableDatabase& complete = m_owner->GetRawTables();
    const RawTableKey pmtKey(pmtPid, 0x02, programNumber, -1, -1);
    auto pmt = complete.Find(pmtKey);
    if (pmt.IsValid()) {
        // A damaged PMT in the store was not applied, so the last intact copy says what has to be
        // undone.
        const RawTable* baseline = Baseline(pmtKey, pmt.Value());
        PmtInfo info;
        if (baseline != nullptr && ParsePmt(*baseline, m_standard, info)) {
            OnPmt(nullptr, &info, true);
        }
        RemoveStored(pmtKey);
        m_lastGood.erase(pmtKey);
        m_repetitions.erase(pmtKey);
    }
    UnfollowPid(pmtPid, programNumber, -1);
    m_owner->GetChecker().RemovePmtLocationRule(pmtPid);
    TsInfoDatabase& services = m_owner->GetTsInfoDatabase();
    if (eraseService) {
        services.EraseKey(programNumber);
    }
    services.changed = true;
}

// Clears the store of tables that belong to a stream now left, undoing each through Interpret. The
// PAT stays, and so does the SDT whose extension equals keptActualSdtOf; a negative value keeps no
// SDT.
void TableProcessor::PurgeOtherTables(std::int32_t keptActualSdtOf)
{
    RawTableDatabase& complete = m_owner->GetRawTables();
    for (auto it = complete.Begin(); it.IsValid();) {
        const bool keptSdt = keptActualSdtOf >= 0 && it->table_id == 0x42 && it->table_id_ext == keptActualSdtOf;
        if (it->pid == 0 || it->table_id == 0 || keptSdt) {
            ++it;
            continue;
        }
        const RawTableKey key = it.Key();
        Interpret(nullptr, it.Value(), false, true);
        complete.EraseKey(key);
        m_lastGood.erase(key);
        m_repetitions.erase(key);
        complete.changed = true;
        it = complete.Begin();
    }
}

void TableProcessor::InterpretKeptActualSdts()
{
    RawTableDatabase& complete = m_owner->GetRawTables();
    // The keys are gathered before anything is interpreted, so that no handler runs during a walk
    // over the database.
    std::vector<RawTableKey> keys;
    for (auto it = complete.Begin(); it.IsValid(); ++it) {
        if (KindOf(it.Key()) == Kind::Sdt && it->stored && !it->crcError) {
            keys.push_back(it.Key());
        }
    }
    for (const RawTableKey& key : keys) {
        auto stored = complete.Find(key);
        if (stored.IsValid()) {
            // Passed as new with nothing stored: given as the stored table too, it would count as
            // content that has already been applied.
            Interpret(stored.Value(), nullptr, true, false);
        }
    }
}

// Walks the old and new program lists side by side, which needs both ascending by program number.
// From {1: 0x100, 2: 0x200} to {2: 0x210, 3: 0x300}, program 1 is removed, 2 is taken out and
// added again with its service kept, and 3 is added. Without a new table, the old programs are all
// removed.
void TableProcessor::OnPat(const PatInfo* now, const PatInfo* old, bool removed)
{
    TsInfoDatabase& services = m_owner->GetTsInfoDatabase();
    static const std::vector<std::pair<std::int32_t, std::int32_t>> kNone;
    const auto& a = now != nullptr ? now->programs : kNone;
    const auto& b = old != nullptr ? old->programs : kNone;
    std::size_t i = 0;
    std::size_t j = 0;
    while (i < a.size() || j < b.size()) {
        if (j == b.size() || (i < a.size() && a[i].first < b[j].first)) {
            AddProgram(a[i].first, a[i].second);
            ++i;
        } else if (i == a.size() || b[j].first < a[i].first) {
            RemoveProgram(b[j].first, b[j].second, true);
            ++j;
        } else {
            if (a[i].second != b[j].second) {
                RemoveProgram(b[j].first, b[j].second, false);
                AddProgram(a[i].first, a[i].second);
            }
            ++i;
            ++j;
        }
    }
    // Has to be taken before m_patSeen is raised. The flag survives the removal of a PAT, so a PAT
    // that follows a time-out counts as a later one and purges without keeping an SDT.
    const bool firstPat = now != nullptr && !m_patSeen;
    if (now != nullptr) {
        m_patSeen = true;
    }
    if (removed) {
        m_currentTsId = -1;
        services.transportStreamId = -1;
        services.changed = true;
        RemoveStored(RawTableKey(0, 0, 0, -1, -1));
        return;
    }
    if (now != nullptr && (old == nullptr || now->transportStreamId != old->transportStreamId ||
                           now->transportStreamId != m_currentTsId)) {
        services.transportStreamId = now->transportStreamId;
        services.changed = true;
        // Before the first PAT nothing says which stream the stored tables came from, so the
        // actual SDT was stored uninterpreted. The first PAT names the stream: an actual SDT of
        // that stream is kept and now names the services. Later changes of the stream purge all.
        PurgeOtherTables(firstPat ? now->transportStreamId : -1);
        // Set after the purge, so that KindOf still recognises the SDT of the old stream and its
        // names are undone, and before InterpretKeptActualSdts, which finds its tables only under
        // the new id.
        m_currentTsId = now->transportStreamId;
        if (firstPat) {
            InterpretKeptActualSdts();
        }
        m_owner->GetChecker().Reset(Now());
        PidDatabase& pids = m_owner->GetPidDatabase();
        // Reading goes through the const reference, so that writable access is confined to the
        // PIDs that have something to clear.
        const PidDatabase& read = pids;
        for (std::size_t pid = 0; pid < PidDatabase::kPidCount; ++pid) {
            if (read[pid].isdbLayerFlags == 0 && read[pid].bufferResetBit == 0) continue;
            pids[pid].isdbLayerFlags = 0;
            pids[pid].bufferResetBit = 0;
        }
    }
}

// ---- CAT ----

void TableProcessor::OnCat(const CatInfo* now, const CatInfo* old, bool removed, const RawTableKey& key)
{
    CaInfoDatabase& ca = m_owner->GetCaInfoDatabase();
    auto set = [&](const CaSystem& system) {
        // CAT entries have no program or component, and the two -1 in the key set them apart from
        // the PMT entries for the same CA PID.
        auto entry = ca.FindOrInsert(system.caPid, -1, -1);
        entry->caSystemId = system.caSystemId;
        entry->fromCat = true;
        entry->changed = true;
        ca.changed = true;
    };
    if (removed) {
        if (old != nullptr) {
            for (const CaSystem& system : old->systems) {
                ca.EraseKey(CaPidKey{system.caPid, -1, -1});
            }
        }
        ca.changed = true;
        RemoveStored(key);
        return;
    }
    if (old == nullptr) {
        for (const CaSystem& system : now->systems) {
            set(system);
        }
        return;
    }
    std::size_t i = 0;
    std::size_t j = 0;
    const auto& a = now->systems;
    const auto& b = old->systems;
    // The side-by-side walk needs both lists ascending by CA PID. Where a PID is in both, the
    // entry is rewritten only if its CA system differs.
    while (i < a.size() || j < b.size()) {
        if (j == b.size() || (i < a.size() && a[i].caPid < b[j].caPid)) {
            set(a[i++]);
        } else if (i == a.size() || b[j].caPid < a[i].caPid) {
            ca.EraseKey(CaPidKey{b[j].caPid, -1, -1});
            ca.changed = true;
            ++j;
        } else {
            if (a[i].caSystemId != b[j].caSystemId) {
                set(a[i]);
            }
            ++i;
            ++j;
        }
    }
}

// ---- PMT ----

void TableProcessor::AddCaEntries(const ServiceComponent& component, std::int32_t programNumber)
{
    CaInfoDatabase& ca = m_owner->GetCaInfoDatabase();
    for (const CaSystem& system : component.caSystems) {
        if (system.caPid == -1 || system.caSystemId == -1) {
            continue;
        }
        // Program and component belong to the key, since streams can share one ECM PID: video
        // 0x100 and audio 0x101 with ECM PID 0x500 give two entries, and one can go without the
        // other.
        auto entry = ca.FindOrInsert(system.caPid, programNumber, component.pid);
        entry->caSystemId = system.caSystemId;
        entry->fromCat = false;
        entry->changed = true;
        ca.changed = true;
    }
}

void TableProcessor::EraseCaEntries(const ServiceComponent& component, std::int32_t programNumber)
{
    CaInfoDatabase& ca = m_owner->GetCaInfoDatabase();
    for (const CaSystem& system : component.caSystems) {
        ca.EraseKey(CaPidKey{system.caPid, programNumber, component.pid});
    }
    ca.changed = true;
}

// Brings the service, the followed PIDs and the CA entries from the old PMT's state to the new
// one's. A PMT for a program without a service, one that no PAT has announced, has no effect on
// them.
void TableProcessor::OnPmt(const PmtInfo* now, const PmtInfo* old, bool removed)
{
    const PmtInfo* any = now != nullptr ? now : old;
    if (any == nullptr) {
        return;
    }
    TsInfoDatabase& services = m_owner->GetTsInfoDatabase();
    auto service = services.FindService(any->programNumber);
    if (!service.IsValid()) {
        return;
    }
    const std::int32_t program = service->programNumber;
    // add and remove are exact opposites, which keeps the reference counts of FollowPid balanced.
    // Components of stream type 0x05 carry private sections, so their PIDs are followed as well;
    // the type is in the low 16 bits.
    auto add = [&](const ServiceComponent& c) {
        service->AddOrUpdateComponent(c);
        if ((c.streamType & 0xFFFF) == 0x05) {
            FollowPid(c.pid, program, -1);
        }
        AddCaEntries(c, program);
    };
    auto remove = [&](const ServiceComponent& c) {
        auto& list = service->components;
        // c must not be an element of this list, since erasing shifts the elements while c is
        // still needed afterwards. The callers pass components of the parsed old PMT.
        list.erase(std::remove_if(list.begin(), list.end(), [&](const ServiceComponent& x) { return x.pid == c.pid; }),
                   list.end());
        if ((c.streamType & 0xFFFF) == 0x05) {
            UnfollowPid(c.pid, program, -1);
        }
        EraseCaEntries(c, program);
    };
    service->changed = true;
    services.changed = true;
    if (removed) {
        for (const ServiceComponent& c : old->components) {
            remove(c);
        }
        if (old->ncr && old->pcrPid != -1) {
            UnfollowPid(old->pcrPid, program, -1);
        }
        service->pcrPid = -1;
        service->ncr = false;
        return;
    }
    // Without an old table the components start from empty, so nothing left in the service
    // survives beside the new list.
    if (old == nullptr) {
        service->components.clear();
        for (const ServiceComponent& c : now->components) {
            add(c);
        }
    } else {
        const auto& a = now->components;
        const auto& b = old->components;
        std::size_t i = 0;
        std::size_t j = 0;
        // Both component lists must be ascending by PID for this walk, which sorts the PIDs into
        // new, gone and common ones.
        while (i < a.size() || j < b.size()) {
            if (j == b.size() || (i < a.size() && a[i].pid < b[j].pid)) {
                add(a[i++]);
            } else if (i == a.size() || b[j].pid < a[i].pid) {
                remove(b[j++]);
            } else {
                const bool sameCa = a[i].caSystems == b[j].caSystems;
                if (a[i].streamType != b[j].streamType || a[i].privateDataKind != b[j].privateDataKind || !sameCa) {
                    service->AddOrUpdateComponent(a[i]);
                    if (!sameCa) {
                        // The entries are erased by the old list and written by the new one, so a
                        // CA PID that the new descriptors no longer name does not stay behind.
                        EraseCaEntries(b[j], program);
                        AddCaEntries(a[i], program);
                    }
                }
                ++i;
                ++j;
            }
        }
    }
    // The clock PID is followed only while it carries an NCR. The old one is released under the
    // same condition under which it was followed, so the calls stay paired.
    if (old == nullptr || old->pcrPid != now->pcrPid || old->ncr != now->ncr) {
        if (old != nullptr && old->ncr && old->pcrPid != -1) {
            UnfollowPid(old->pcrPid, program, -1);
        }
        if (now->ncr && now->pcrPid != -1) {
            FollowPid(now->pcrPid, program, -1);
        }
        service->pcrPid = now->pcrPid;
        service->ncr = now->ncr;
    }
}

// ---- SDT, MGT, VCT ----

void TableProcessor::OnSdt(const SdtInfo* now, const SdtInfo* old, bool removed, const RawTableKey& key)
{
    TsInfoDatabase& services = m_owner->GetTsInfoDatabase();
    bool touched = false;
    // The old entries are blanked first and the new ones written over them, so a service that the
    // new SDT no longer lists ends up without a name. Entries without a service are skipped: an
    // SDT describes programs but does not create them.
    if (old != nullptr) {
        for (const SdtEntry& entry : old->services) {
            auto service = services.FindService(entry.serviceId);
            if (service.IsValid()) {
                service->serviceType = 0;
                service->name.clear();
                service->provider.clear();
                service->changed = true;
                touched = true;
            }
        }
    }
    if (now != nullptr) {
        for (const SdtEntry& entry : now->services) {
            auto service = services.FindService(entry.serviceId);
            if (service.IsValid()) {
                service->serviceType = entry.serviceType;
                service->name = entry.name;
                service->provider = entry.provider;
                service->changed = true;
                touched = true;
            }
        }
    }
    if (touched) {
        services.changed = true;
        services.serviceTextChanged = true;
    }
    if (removed) {
        RemoveStored(key);
    }
}

// Follows the PIDs that an MGT newly names and releases those it no longer does, comparing whole
// pairs of PID and table type. The lists are copied because set_difference needs them sorted. With
// removed set the new list counts as empty, so all old references are released.
void TableProcessor::OnMgt(const MgtInfo* now, const MgtInfo* old, bool removed)
{
    static const std::vector<std::pair<std::int32_t, std::int32_t>> kNone;
    auto a = removed || now == nullptr ? kNone : now->entries;
    auto b = old != nullptr ? old->entries : kNone;
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    std::vector<std::pair<std::int32_t, std::int32_t>> added;
    std::vector<std::pair<std::int32_t, std::int32_t>> gone;
    std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(added));
    std::set_difference(b.begin(), b.end(), a.begin(), a.end(), std::back_inserter(gone));
    // The new references first: a PID that only changes its table type stays followed all along,
    // and the section it is collecting goes on.
    for (const auto& [pid, type] : added) {
        FollowPid(pid, -1, type);
    }
    for (const auto& [pid, type] : gone) {
        UnfollowPid(pid, -1, type);
    }
}

// Works like OnSdt for the ATSC channels: blank what the old table set, then write the new values.
// The -1 of source id and channel numbers are those of a fresh service, for which
// GetOnePartChannelNumber returns -1.
void TableProcessor::OnVct(const VctInfo* now, const VctInfo* old, bool removed, const RawTableKey& key)
{
    TsInfoDatabase& services = m_owner->GetTsInfoDatabase();
    bool touched = false;
    if (old != nullptr) {
        for (const VctChannel& channel : old->channels) {
            auto service = services.FindService(channel.programNumber);
            if (service.IsValid()) {
                service->serviceType = 0;
                service->name.clear();
                service->provider.clear();
                service->sourceId = -1;
                service->majorChannel = -1;
                service->minorChannel = -1;
                service->changed = true;
                touched = true;
            }
        }
    }
    if (now != nullptr) {
        for (const VctChannel& channel : now->channels) {
            auto service = services.FindService(channel.programNumber);
            if (service.IsValid()) {
                service->serviceType = channel.serviceType;
                service->provider.clear();
                service->name = channel.shortName;
                service->sourceId = channel.sourceId;
                service->majorChannel = channel.majorChannel;
                service->minorChannel = channel.minorChannel;
                service->changed = true;
                touched = true;
            }
        }
    }
    if (touched) {
        services.changed = true;
        services.serviceTextChanged = true;
    }
    if (removed) {
        RemoveStored(key);
    }
}
