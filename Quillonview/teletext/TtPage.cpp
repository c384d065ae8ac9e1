/*
 * Holds one teletext page and improves a fresh transmission with what an earlier one left behind.
 * The masks say which rows and packets hold data, so merging and comparing consult them before
 * they use the arrays. Merge writes into the newer page and leaves the stored one untouched:
 * missing pieces are copied over, and in mode 0 damaged characters in rows received twice are
 * replaced as well. SameContent compares two records by their masks and received bytes. Reset
 * returns a record to the state in which no mask bit is set.
 */
#include "Quillonview/teletext/TtPage.h"

#include "Quillonview/teletext/TtHamming.h"

#include <cstring>

namespace Teletext {

// Bits above the magazine are dropped first, so 0x050 and 0x850 both give 0x08500000 for subpage
// index 0. Magazine 8 therefore sorts after magazine 7.
std::uint32_t TtPage::MakeKey(std::uint16_t page, std::uint8_t subpageIndex)
{
    std::uint32_t number = page & 0x7FF;
    if ((number & 0x700) == 0)
        number |= 0x800;
    return (number << 16) | subpageIndex;
}

void TtPage::Reset()
{
    page = 0x00FF;
    subcode = 0x3F7F;
    subpageIndex = 0;
    control = 0;
    // The arrays have no initializers in the class, so the constructor depends on these fills. A
    // space, 0x20, has a single bit set and thus passes the odd parity test.
    std::memset(rows, 0x20, sizeof rows);
    std::memset(x26, 0, sizeof x26);
    std::memset(x27, 0, sizeof x27);
    std::memset(x28, 0, sizeof x28);
    rowMask = 0;
    x26Mask = x27Mask = x28Mask = 0;
    changeState = 0;
    firstSeen = lastCompleted = lastSeen = 0;
    cycleTimeMs = displayTimeMs = 0;
}

namespace {

// A row received in both: the new bytes, except that a new byte with a parity error gives way to
// an earlier byte without one.
void MergeRow(std::uint8_t* row, const std::uint8_t* earlier)
{
    for (int i = 0; i < 40; ++i) {
        // When both bytes fail the parity test the new one stays.
        if (!HasOddParity(row[i]) && HasOddParity(earlier[i]))
            row[i] = earlier[i];
    }
}

// Stricter than merely decodable: a triplet that needed a correction is refused as a replacement.
bool TripletIsClean(const std::uint8_t* triplet)
{
    const std::uint32_t d = DecodeHamming2418(triplet);
    return d != kHamming2418Uncorrectable && (d & kHamming2418Corrected) == 0;
}

// An enhancement packet received in both: an uncorrectable designation code or triplet gives way
// to the earlier one where that one is sound.
void MergeTripletPacket(std::uint8_t* packet, const std::uint8_t* earlier)
{
    if (DecodeHamming84(packet[0]) >= 240 && DecodeHamming84(earlier[0]) < 240)
        packet[0] = earlier[0];
    // The designation byte and 13 triplets of 3 bytes fill the 40 bytes exactly.
    for (int t = 0; t < 13; ++t) {
        std::uint8_t* mine = packet + 1 + t * 3;
        const std::uint8_t* theirs = earlier + 1 + t * 3;
        if (DecodeHamming2418(mine) == kHamming2418Uncorrectable && TripletIsClean(theirs))
            std::memcpy(mine, theirs, 3);
    }
}

void MergeTripletPackets(std::uint8_t (*mine)[40], std::uint16_t& mask, const std::uint8_t (*earlier)[40],
                         std::uint16_t earlierMask, int count)
{
    for (int n = 0; n < count; ++n) {
        const std::uint16_t bit = static_cast<std::uint16_t>(1u << n);
        if ((earlierMask & bit) == 0)
            continue;
        if ((mask & bit) == 0)
            std::memcpy(mine[n], earlier[n], 40);
        else
            MergeTripletPacket(mine[n], earlier[n]);
    }
    mask = static_cast<std::uint16_t>(mask | earlierMask);
}

}  // namespace

void TtPage::Merge(const TtPage& stored, int mode)
{
    if (mode == 0) {
        // An erase request means the old content must not survive, so the early return also keeps
        // the X/27 packets below from being taken over.
        if ((control & kC4ErasePage) != 0)
            return;
        for (int y = 1; y <= 25; ++y) {
            const std::uint32_t bit = 1u << y;
            if ((stored.rowMask & bit) == 0)
                continue;
            if ((rowMask & bit) == 0)
                std::memcpy(rows[y], stored.rows[y], 40);
            else
                MergeRow(rows[y], stored.rows[y]);
        }
        rowMask |= stored.rowMask;
        MergeTripletPackets(x26, x26Mask, stored.x26, stored.x26Mask, 16);
        MergeTripletPackets(x28, x28Mask, stored.x28, stored.x28Mask, 5);
    } else {
        if (subcode != stored.subcode)
            return;
        // Subpages sent in parts: the subcode tells how far the earlier parts reach.
        const int lastRow = subcode < 0x1900 ? (subcode >> 8) : 25;
        // Subcode 0x0C00 lets rows 1 to 12 be filled in. From 0x1900 on, rows 1 to 25 are open and
        // the high byte counts X/26 packets instead.
        for (int y = 1; y <= 25 && y <= lastRow; ++y) {
            const std::uint32_t bit = 1u << y;
            if ((stored.rowMask & bit) != 0 && (rowMask & bit) == 0) {
                std::memcpy(rows[y], stored.rows[y], 40);
                rowMask |= bit;
            }
        }
        std::uint16_t x26Allowed = 0;
        if (subcode >= 0x2900)
            x26Allowed = 0xFFFF;
        else if (subcode >= 0x1900) {
            // For 0x1B03, last is 1 and the mask becomes 3, which admits designation codes 0 and
            // 1. For 0x1900, last is -1 and no X/26 packet is taken.
            const int last = (subcode >> 8) - 0x19 - 1;   // designation codes 0..last
            x26Allowed = last < 0 ? 0 : static_cast<std::uint16_t>((1u << (last + 1)) - 1);
        }
        MergeTripletPackets(x26, x26Mask, stored.x26, static_cast<std::uint16_t>(stored.x26Mask & x26Allowed), 16);
        MergeTripletPackets(x28, x28Mask, stored.x28, stored.x28Mask, 5);
    }
    // X/27 packets received only earlier are taken in both modes.
    for (int n = 0; n < 8; ++n) {
        const std::uint16_t bit = static_cast<std::uint16_t>(1u << n);
        if ((stored.x27Mask & bit) != 0 && (x27Mask & bit) == 0)
            std::memcpy(x27[n], stored.x27[n], 40);
    }
    x27Mask = static_cast<std::uint16_t>(x27Mask | stored.x27Mask);
}

bool TtPage::SameContent(const TtPage& other) const
{
    // Equal masks let the loops below test this page's bits alone.
    if (rowMask != other.rowMask || x26Mask != other.x26Mask || x27Mask != other.x27Mask || x28Mask != other.x28Mask)
        return false;
    // Skips the eight address and control bytes and stops before the last eight characters, where
    // the clock runs; otherwise a page would differ at every transmission.
    if (std::memcmp(rows[0] + 8, other.rows[0] + 8, 24) != 0)
        return false;
    for (int y = 1; y <= 25; ++y) {
        if ((rowMask & (1u << y)) != 0 && std::memcmp(rows[y], other.rows[y], 40) != 0)
            return false;
    }
    for (int n = 0; n < 16; ++n) {
        if ((x26Mask & (1u << n)) != 0 && std::memcmp(x26[n], other.x26[n], 40) != 0)
            return false;
    }
    for (int n = 0; n < 8; ++n) {
        if ((x27Mask & (1u << n)) != 0 && std::memcmp(x27[n], other.x27[n], 40) != 0)
            return false;
    }
    for (int n = 0; n < 5; ++n) {
        if ((x28Mask & (1u << n)) != 0 && std::memcmp(x28[n], other.x28[n], 40) != 0)
            return false;
    }
    return true;
}

}  // namespace Teletext
