#pragma once
// The words of ancillary data (ST 291) shared by the ANC parsers and builders: 8-bit values as
// 10-bit words with parity, the data identifiers that carry embedded audio (ST 299-1 in HD, ST 272
// in SD) by group, the 256-entry DID table, and the table of contents of a frame's packets.
//
// Words are 10-bit values in the low bits of 16-bit containers; parsers compare bits 2-9 only.
// A packet is ADF 000 3FF 3FF, DID, SDID (DID below 0x80) or DBN, DC, DC user words, checksum.

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

#include "Zqapi/public/ZqResult.h"

namespace Zqapi {

class ZqMxAncPacket;

// The 10-bit word of an 8-bit value: bit 8 even parity of bits 0-7, bit 9 its complement.
extern const std::array<std::uint16_t, 256> g_MxAncWord10;
// 1 when the byte has an odd number of one bits.
extern const std::array<std::uint8_t, 256> g_MxByteParity;

// A user word of nine data bits, b9 the complement of b8: the form of the audio frame number
// and the delay words of an HD audio control packet.
inline std::uint16_t MxAncWord9(std::uint32_t v) noexcept
{
    v &= 0x1FF;
    return std::uint16_t(v | ((v & 0x100) != 0 ? 0 : 0x200));
}

inline bool MxAncIs3FF(std::uint16_t w) noexcept { return (w & 0x3FC) == 0x3FC; }
inline bool MxAncIs000(std::uint16_t w) noexcept { return (w & 0x3FC) == 0; }

// The checksum word of ST 291: bits 0-8 of DID through the last user word summed mod 512, bit 9
// the complement of bit 8.
std::uint16_t MxAncChecksum(const std::uint16_t* fromDid, std::int32_t count) noexcept;

// One entry of the DID table. Kinds: 0 no audio meaning, 1 DID 0x80 (marked for deletion),
// 2/3/4 audio data group (default, SD, HD), 5/6/7 audio control (default, SD, HD).
class MxAncDidInfo {
public:
    MxAncDidInfo(std::int32_t did = -1, std::int32_t kind = 0) noexcept : m_Did(did), m_Kind(kind) {}
    virtual ~MxAncDidInfo() = default;

    static std::vector<class MxAncDidInfoAudioGroup> MakeAudioGroupTable(bool isHd);
    static std::vector<class MxAncDidInfoAudioControl> MakeAudioControlTable(bool isHd);
    static std::vector<std::unique_ptr<MxAncDidInfo>> MakeDidTable();

    std::int32_t m_Did;
    std::int32_t m_Kind;
};

class MxAncDidInfoAudioGroup : public MxAncDidInfo {
public:
    MxAncDidInfoAudioGroup(std::int32_t did = -1, std::int32_t kind = 2, std::int32_t group = 0) noexcept
        : MxAncDidInfo(did, kind), m_Group(group), m_FirstChannel(4 * group), m_LastChannel(4 * group + 3)
    {
    }
    std::int32_t m_Group;         // 0-based
    std::int32_t m_FirstChannel;  // 0-based channels of the group
    std::int32_t m_LastChannel;
};

class MxAncDidInfoAudioControl : public MxAncDidInfo {
public:
    MxAncDidInfoAudioControl(std::int32_t did = -1, std::int32_t kind = 5, std::int32_t group = 0) noexcept
        : MxAncDidInfo(did, kind), m_Group(group), m_FirstChannel(4 * group), m_LastChannel(4 * group + 3)
    {
    }
    std::int32_t m_Group;
    std::int32_t m_FirstChannel;
    std::int32_t m_LastChannel;
};

// Indexed by group: HD tables have 8 groups, SD tables 4.
const std::vector<MxAncDidInfoAudioGroup>& MxAudioGroupsHd();
const std::vector<MxAncDidInfoAudioGroup>& MxAudioGroupsSd();
const std::vector<MxAncDidInfoAudioControl>& MxAudioControlsHd();
const std::vector<MxAncDidInfoAudioControl>& MxAudioControlsSd();
// Indexed by DID.
const MxAncDidInfo& MxAncDidTableEntry(std::uint8_t did);

// One packet of a frame's table of contents; it points into a word store, owning nothing.
struct MxAncTocEntry {
    std::uint16_t* m_Data = nullptr;  // the packet's first ADF word
    std::int32_t m_Did = 0;
    std::int32_t m_Sdid = 0;
    std::int32_t m_NumWords = 0;  // user words + 7
    std::int32_t m_Line = 0;
    std::int32_t m_HorPos = -1;  // words of its stream from the start of active video; -1 user packets
    std::int32_t m_Stream = -1;  // 2/8 luma, 1/4 chroma of links A/B, -1 SD
    bool m_Deleted = false;
    bool m_MarkedForDeletion = false;
};

// A frame's ANC word store: packets added by the user are written here.
struct MxAncWordStore {
    std::uint16_t* m_Base = nullptr;
    std::int64_t m_Capacity = 0;  // words
    std::uint16_t* m_Cursor = nullptr;
};

class MxAncToc {
public:
    MxAncToc();
    virtual ~MxAncToc() = default;

    // Writes the packet (checksum placeholder 0x0CC) into the store and lists it under the ANC
    // kind (2 HANC, else VANC); ZQAPI_E_BUF_TOO_LARGE, changing nothing, when the store is full.
    ZQAPI_RESULT AddPacket(const ZqMxAncPacket& packet, std::int32_t ancKind, std::int32_t stream,
                           MxAncWordStore& store);
    // Action 1 marks matching packets for deletion, any other deletes them. A DID from 0x80 on
    // matches whatever its DBN; stream -1 and last line -1 match everything.
    ZQAPI_RESULT MarkPackets(std::int32_t did, std::int32_t sdid, std::int32_t firstLine, std::int32_t lastLine,
                             std::int32_t ancKind, std::int32_t stream, std::int32_t action);
    // Counts the matches of a list (-1 a wildcard) and copies the first *inOutCount of them;
    // ZQAPI_E_BUF_TOO_SMALL when more matched than `out` holds, the full count still reported.
    static ZQAPI_RESULT FindPackets(const std::vector<MxAncTocEntry>& list, std::int32_t did, std::int32_t sdid,
                                    ZqMxAncPacket* out, std::int32_t* inOutCount, std::int32_t streamMask,
                                    std::int32_t firstLine, std::int32_t lastLine);
    void Clear() noexcept;
    // Both lists by line, stable.
    void SortByLine();

    std::vector<MxAncTocEntry> m_HancPackets;
    std::vector<MxAncTocEntry> m_VancPackets;
};

}  // namespace Zqapi
