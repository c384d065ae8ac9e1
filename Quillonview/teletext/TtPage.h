#pragma once
// One teletext page as received: the header and rows 1 to 25, the enhancement packets X/26,
// X/27 and X/28 by designation code, which of them arrived, and its timing. The same record is
// the assembly buffer of a magazine, the stored page and the display side's copy.

#include <cstdint>

namespace Teletext {

// FILETIME units: 100 ns since 1601-01-01.
using FileTime = std::uint64_t;
constexpr FileTime kFileTimePerMs = 10000;

// Bits of TtPage::control.
enum TtControl : std::uint32_t {
    kNationalOptionMask = 0x7,   // 4*C12 + 2*C13 + C14
    kC4ErasePage = 1u << 3,
    kC5Newsflash = 1u << 4,
    kC6Subtitle = 1u << 5,
    kC7SuppressHeader = 1u << 6,
    kC8Update = 1u << 7,
    kC9InterruptedSequence = 1u << 8,
    kC10InhibitDisplay = 1u << 9,
    kC11MagazineSerial = 1u << 10,
    // Set on a subpage that was moved to its low-digit key when the store was tidied.
    kMovedSubpage = 1u << 15,
};

// changeState values.
enum TtChangeState : std::uint32_t {
    kTaken = 0,       // taken over by the copier or drawn by the view
    kRefiled = 1,     // filed again without a change
    kChanged = 2,     // new or changed at its last filing
    kGone = 3,        // display copy whose page is gone
};

struct TtPage {
    std::uint16_t page = 0x00FF;        // magazine in bits 8-10 (0 for 8), tens 4-7, units 0-3
    std::uint16_t subcode = 0x3F7F;     // S4 12-13, S3 8-11, S2 4-6, S1 0-3
    std::uint8_t subpageIndex = 0;
    std::uint32_t control = 0;
    // Row 0: the eight address and control bytes, then the 32 header characters.
    std::uint8_t rows[26][40];
    std::uint8_t x26[16][40];
    std::uint8_t x27[8][40];
    std::uint8_t x28[5][40];
    std::uint32_t rowMask = 0;
    std::uint16_t x26Mask = 0;
    std::uint16_t x27Mask = 0;
    std::uint16_t x28Mask = 0;
    std::uint32_t changeState = 0;
    FileTime firstSeen = 0;
    FileTime lastCompleted = 0;
    FileTime lastSeen = 0;
    std::uint32_t cycleTimeMs = 0;
    std::uint32_t displayTimeMs = 0;

    TtPage() { Reset(); }

    // Back to an empty buffer: no page, rows of spaces, no packets, no times.
    void Reset();
    void CopyFrom(const TtPage& other) { *this = other; }
    // Repairs this (newer) transmission with what the stored one had (mode 0 or 1).
    void Merge(const TtPage& stored, int mode);
    // The same packets with the same bytes (the clock at the end of the header not compared).
    bool SameContent(const TtPage& other) const;

    int Magazine() const { return (page >> 8) & 7; }
    // Both digits 0 to 9.
    bool IsDecimal() const { return ((page >> 4) & 0xF) <= 9 && (page & 0xF) <= 9; }
    // The page key: the page number with magazine 8 written as 8, shifted left 16, plus the
    // subpage index.
    std::uint32_t Key() const { return MakeKey(page, subpageIndex); }
    static std::uint32_t MakeKey(std::uint16_t page, std::uint8_t subpageIndex);
};

// The M/29 packets of one magazine, kept for the life of the decoder.
struct TtMagazinePackets {
    std::uint16_t mask = 0;
    std::uint8_t packets[16][40] = {};
};

}  // namespace Teletext
