// Ancillary-data words, the audio DID tables and the table of contents of a frame's packets.

#include "Zqapi/sdi/MxAncVocabulary.h"

#include <algorithm>

#include "Zqapi/sdi/ZqMxAncPacket.h"

namespace Zqapi {

namespace {

// The eight bits are added up and the lowest bit of the count is kept: 0x07 has three ones and
// gives 1, 0x03 has two and gives 0.
constexpr std::array<std::uint8_t, 256> MakeParity()
{
    std::array<std::uint8_t, 256> t{};
    for (int v = 0; v < 256; ++v) {
        int ones = 0;
        for (int b = 0; b < 8; ++b)
            ones += (v >> b) & 1;
        t[std::size_t(v)] = std::uint8_t(ones & 1);
    }
    return t;
}

// A byte with an odd count of ones gets bit 8, any other gets bit 9, so exactly one of the two is
// set: 0x01 becomes 0x101, 0x03 becomes 0x203 and 0 becomes 0x200.
constexpr std::array<std::uint16_t, 256> MakeWord10()
{
    const std::array<std::uint8_t, 256> parity = MakeParity();
    std::array<std::uint16_t, 256> t{};
    for (int v = 0; v < 256; ++v)
        t[std::size_t(v)] = std::uint16_t(v | (parity[std::size_t(v)] ? 0x100 : 0x200));
    return t;
}

// The position in each of these four tables is the 0-based audio group. Their lengths, 8 for HD
// and 4 for SD, must agree with the loop bounds in the table builders below, which index them
// unchecked.
constexpr std::uint8_t kGroupDidsHd[8] = {0xE7, 0xE6, 0xE5, 0xE4, 0xA7, 0xA6, 0xA5, 0xA4};
constexpr std::uint8_t kGroupDidsSd[4] = {0xFF, 0xFD, 0xFB, 0xF9};
constexpr std::uint8_t kControlDidsHd[8] = {0xE3, 0xE2, 0xE1, 0xE0, 0xA3, 0xA2, 0xA1, 0xA0};
constexpr std::uint8_t kControlDidsSd[4] = {0xEF, 0xEE, 0xED, 0xEC};

// The SDID is compared only when the entry's DID is below 0x80, because from 0x80 on that word is
// a block number and not part of the identity. The line range includes both ends; the DID has no
// wildcard here, unlike in FindPackets.
bool EntryMatches(const MxAncTocEntry& e, std::int32_t did, std::int32_t sdid, std::int32_t firstLine,
                  std::int32_t lastLine, std::int32_t stream) noexcept
{
    return (stream == -1 || stream == e.m_Stream) && e.m_Did == did &&
           (sdid == -1 || (e.m_Did & 0x80) != 0 || e.m_Sdid == sdid) && firstLine <= e.m_Line &&
           (lastLine == -1 || e.m_Line <= lastLine);
}

}  // namespace

// Both initialisers are constant expressions, so the tables are filled before any dynamic
// initialisation runs and other static objects may use them.
const std::array<std::uint16_t, 256> g_MxAncWord10 = MakeWord10();
const std::array<std::uint8_t, 256> g_MxByteParity = MakeParity();

// A packet with n user words passes n + 3 words, DID, SDID and DC included. The words 0x241, 0x101
// and 0x200 add up to 0x142 in nine bits; bit 8 is set, so the result is 0x142. A sum of 0x0CC
// gives 0x2CC, and a count of 0 gives 0x200.
std::uint16_t MxAncChecksum(const std::uint16_t* fromDid, std::int32_t count) noexcept
{
    std::uint32_t sum = 0;
    for (std::int32_t i = 0; i < count; ++i)
        sum += fromDid[i] & 0x1FF;
    sum &= 0x1FF;
    return std::uint16_t(sum | ((sum & 0x100) ? 0 : 0x200));
}

// ---- DID tables ----

std::vector<MxAncDidInfoAudioGroup> MxAncDidInfo::MakeAudioGroupTable(bool isHd)
{
    // The constructor derives the channels from the group, so group 3 covers channels 12 to 15.
    // Kind 4 marks the HD entries and 3 the SD ones.
    std::vector<MxAncDidInfoAudioGroup> t;
    const int n = isHd ? 8 : 4;
    for (int g = 0; g < n; ++g)
        t.emplace_back(isHd ? kGroupDidsHd[g] : kGroupDidsSd[g], isHd ? 4 : 3, g);
    return t;
}

std::vector<MxAncDidInfoAudioControl> MxAncDidInfo::MakeAudioControlTable(bool isHd)
{
    std::vector<MxAncDidInfoAudioControl> t;
    const int n = isHd ? 8 : 4;
    for (int g = 0; g < n; ++g)
        t.emplace_back(isHd ? kControlDidsHd[g] : kControlDidsSd[g], isHd ? 7 : 6, g);
    return t;
}

std::vector<std::unique_ptr<MxAncDidInfo>> MxAncDidInfo::MakeDidTable()
{
    // Entries are held by pointer because the table mixes the base class with its audio types;
    // stored by value, the group and channel fields would be cut off.
    std::vector<std::unique_ptr<MxAncDidInfo>> t;
    t.reserve(256);
    for (std::int32_t i = 0; i < 256; ++i) {
        std::unique_ptr<MxAncDidInfo> entry;
        // The test on entry lets the first match win, searched in the order HD groups, SD groups,
        // HD controls, SD controls.
        for (const auto* groups : {&MxAudioGroupsHd(), &MxAudioGroupsSd()})
            for (const auto& g : *groups)
                if (!entry && g.m_Did == i)
                    entry = std::make_unique<MxAncDidInfoAudioGroup>(g);
        for (const auto* controls : {&MxAudioControlsHd(), &MxAudioControlsSd()})
            for (const auto& c : *controls)
                if (!entry && c.m_Did == i)
                    entry = std::make_unique<MxAncDidInfoAudioControl>(c);
        if (!entry)
            entry = std::make_unique<MxAncDidInfo>(i, i == 0x80 ? 1 : 0);
        t.push_back(std::move(entry));
    }
    return t;
}

const std::vector<MxAncDidInfoAudioGroup>& MxAudioGroupsHd()
{
    // Built on the first call and kept until the program ends, so callers may hold the reference.
    // MakeDidTable calls this while building its own table, which works because the group builder
    // calls none of these accessors.
    static const auto t = MxAncDidInfo::MakeAudioGroupTable(true);
    return t;
}

const std::vector<MxAncDidInfoAudioGroup>& MxAudioGroupsSd()
{
    static const auto t = MxAncDidInfo::MakeAudioGroupTable(false);
    return t;
}

const std::vector<MxAncDidInfoAudioControl>& MxAudioControlsHd()
{
    static const auto t = MxAncDidInfo::MakeAudioControlTable(true);
    return t;
}

const std::vector<MxAncDidInfoAudioControl>& MxAudioControlsSd()
{
    static const auto t = MxAncDidInfo::MakeAudioControlTable(false);
    return t;
}

const MxAncDidInfo& MxAncDidTableEntry(std::uint8_t did)
{
    static const auto t = MxAncDidInfo::MakeDidTable();
    // The table has exactly 256 entries, so an 8-bit DID cannot index past its end.
    return *t[did];
}

// ---- Table of contents ----

MxAncToc::MxAncToc()
{
    // A frame's packets never make the lists allocate in ordinary use.
    m_HancPackets.reserve(4096);
    m_VancPackets.reserve(4096);
}

ZQAPI_RESULT MxAncToc::AddPacket(const ZqMxAncPacket& packet, std::int32_t ancKind, std::int32_t stream,
                                 MxAncWordStore& store)
{
    // A negative count is treated as 0, which still makes a packet of 7 words: three ADF words,
    // DID, SDID, DC and checksum.
    const std::int32_t count = std::max<std::int32_t>(packet.m_DataCount, 0);
    const std::int64_t words = std::int64_t(count) + 7;
    // With a capacity of 100 words and 90 used, a packet of 3 user words takes 10 and still fits,
    // while one of 4 is refused. A null cursor is a store without memory.
    if (store.m_Cursor == nullptr || (store.m_Cursor - store.m_Base) + words > store.m_Capacity)
        return ZQAPI_E_BUF_TOO_LARGE;
    std::uint16_t* p = store.m_Cursor;
    p[0] = 0x000;
    p[1] = 0x3FF;
    p[2] = 0x3FF;
    p[3] = g_MxAncWord10[std::size_t(packet.m_Did & 0xFF)];
    p[4] = g_MxAncWord10[std::size_t(packet.m_Sdid & 0xFF)];
    p[5] = g_MxAncWord10[std::size_t(count & 0xFF)];
    // The caller's user words are copied as given; a packet with a count but no words would be
    // read through a null pointer, and gets the words of the value 0 (0x200) instead.
    for (std::int32_t i = 0; i < count; ++i)
        p[6 + i] = packet.m_UserWords != nullptr ? packet.m_UserWords[i] : 0x200;
    p[6 + count] = 0x0CC;
    // The cursor moves past the checksum, so the next packet starts directly behind this one; the
    // entry keeps pointing into the store, which must outlive the list.
    store.m_Cursor = p + words;
    MxAncTocEntry e;
    e.m_Data = p;
    e.m_Did = packet.m_Did & 0xFF;
    e.m_Sdid = packet.m_Sdid & 0xFF;
    e.m_NumWords = std::int32_t(words);
    e.m_Line = packet.m_LineNumber;
    e.m_HorPos = -1;
    e.m_Stream = stream;
    (ancKind == 2 ? m_HancPackets : m_VancPackets).push_back(e);
    return ZQAPI_OK;
}

// Matching entries stay in their list and only have a flag set, so the order and count of entries
// do not change. The result is ZQAPI_OK even when nothing matched.
ZQAPI_RESULT MxAncToc::MarkPackets(std::int32_t did, std::int32_t sdid, std::int32_t firstLine,
                                   std::int32_t lastLine, std::int32_t ancKind, std::int32_t stream,
                                   std::int32_t action)
{
    for (MxAncTocEntry& e : ancKind == 2 ? m_HancPackets : m_VancPackets) {
        if (!EntryMatches(e, did, sdid, firstLine, lastLine, stream))
            continue;
        if (action == 1)
            e.m_MarkedForDeletion = true;
        else
            e.m_Deleted = true;
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT MxAncToc::FindPackets(const std::vector<MxAncTocEntry>& list, std::int32_t did, std::int32_t sdid,
                                   ZqMxAncPacket* out, std::int32_t* inOutCount, std::int32_t streamMask,
                                   std::int32_t firstLine, std::int32_t lastLine)
{
    // *inOutCount is the capacity on entry and the number of matches on return, so it has to be
    // read before the final write.
    const std::int32_t capacity = *inOutCount;
    std::int32_t found = 0;
    for (const MxAncTocEntry& e : list) {
        // The entry's stream is tested as a bit mask: mask 10 takes streams 2 and 8. An SD entry
        // has stream -1, with all bits set, and so passes any mask except 0.
        if (streamMask != -1 && (streamMask & e.m_Stream) == 0)
            continue;
        // A firstLine of -1 turns off the whole line test, lastLine included.
        if (firstLine != -1 && (e.m_Line < firstLine || e.m_Line > lastLine))
            continue;
        if (did != -1 && e.m_Did != did)
            continue;
        if (sdid != -1 && (e.m_Did & 0x80) == 0 && e.m_Sdid != sdid)
            continue;
        if (out != nullptr && found < capacity) {
            ZqMxAncPacket& p = out[found];
            p.m_Did = e.m_Did;
            p.m_Sdid = e.m_Sdid;
            p.m_DataCount = e.m_NumWords - 7;
            p.m_Checksum = e.m_Data[e.m_NumWords - 1];
            // The result points at the words in the store rather than holding a copy, so it is
            // good only as long as the store's contents are.
            p.m_UserWords = e.m_Data + 6;
            p.m_LineNumber = e.m_Line;
            p.m_Position = e.m_HorPos;
        }
        // Counting goes on after `out` is full: with room for 2 and 5 matches, two are copied, 5
        // is reported and the result is ZQAPI_E_BUF_TOO_SMALL. A null `out` is a pure count and
        // succeeds.
        ++found;
    }
    *inOutCount = found;
    return found <= capacity || out == nullptr ? ZQAPI_OK : ZQAPI_E_BUF_TOO_SMALL;
}

void MxAncToc::Clear() noexcept
{
    // The vectors keep their capacity, so the space reserved in the constructor serves the next
    // frame too. The word store and its cursor are not touched.
    m_HancPackets.clear();
    m_VancPackets.clear();
}

void MxAncToc::SortByLine()
{
    // Stability matters for packets on the same line, which keep the order in which they were
    // listed. Only entries move; the words they point to stay in place.
    const auto byLine = [](const MxAncTocEntry& a, const MxAncTocEntry& b) { return a.m_Line < b.m_Line; };
    std::stable_sort(m_HancPackets.begin(), m_HancPackets.end(), byLine);
    std::stable_sort(m_VancPackets.begin(), m_VancPackets.end(), byLine);
}

}  // namespace Zqapi
