/*
 * Assembles teletext packets into pages and files them in an ordered store. A header selects the
 * buffer, and if it names another page or subcode, the page held there is filed and the buffer
 * starts afresh; later packets fill rows and set mask bits in it. A page is therefore filed only
 * when something ends it: a different or damaged header, a change of transmission mode, or an
 * interruption. Filing first tidies the entries of that page number, then stamps times, merges
 * with the stored version and sets the change mark that the display copy consumes.
 */
#include "Quillonview/teletext/ZQTeletext.h"

#include "Quillonview/teletext/TtHamming.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <vector>

namespace Teletext {

FileTime SystemFileTime()
{
    // 1601-01-01 to 1970-01-01 in 100 ns units.
    constexpr FileTime kEpochDifference = 116444736000000000ULL;
    const auto since1970 = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::system_clock::now().time_since_epoch());
    // One microsecond is ten units of 100 ns, so one second after 1970 yields the difference plus
    // 10,000,000.
    return kEpochDifference + static_cast<FileTime>(since1970.count()) * 10;
}

ZQTeletext::ZQTeletext(std::int32_t pidValue, TtClock clock) : pid(pidValue), m_clock(std::move(clock))
{
    // Stands for a page number that has not been filed yet; StampTiming finds no entry under it
    // and measures no display time.
    std::fill(std::begin(latestKeyByPage), std::end(latestKeyByPage), 0xFFFFFFFFu);
    // Counts creation as activity, so a decoder that never files a page still gets the full idle
    // period before it is deleted.
    lastActivity = Now();
}

void ZQTeletext::Log(std::u16string_view text) const
{
    if (m_logCallback != nullptr)
        m_logCallback(m_logContext, text, 0);
}

// ---------------------------------------------------------------------------------------------
// Packets

void ZQTeletext::ReceivePacket(int magazine, int packet, const std::uint8_t* bytes)
{
    // Magazine 8 becomes 0, and the value is always a valid index into the eight buffers and
    // packet sets.
    magazine &= 7;
    if (packet == 0) {
        ReceiveHeader(magazine, bytes);
        return;
    }
    // These packets belong to the magazine and not to a page, so they are kept even before the
    // first good header has set the transmission mode.
    if (packet == 29) {
        const std::uint8_t code = DecodeHamming84(bytes[0]);
        // A result of 240 or more is treated as undecodable. Otherwise the low four bits give the
        // designation, 0 to 15, which is both the slot and the mask bit.
        if (code >= 240)
            return;
        TtMagazinePackets& m29 = magazinePackets[magazine];
        std::memcpy(m29.packets[code & 0xF], bytes, 40);
        m29.mask = static_cast<std::uint16_t>(m29.mask | (1u << (code & 0xF)));
        return;
    }
    // Until a good header has told serial from parallel, there is no way to choose the buffer a
    // packet belongs to.
    if (packet >= 30 || packet < 0 || transmissionMode == -1)
        return;

    // Serial transmission assembles the pages of all magazines in buffer 1; parallel transmission
    // uses one buffer per magazine, so their packets may interleave.
    const int target = transmissionMode == 1 ? 1 : magazine;
    TtPage& page = m_buffers[target];
    // No page in assembly (before the magazine's first header, after a time filling header or an
    // interruption): the packets are dropped rather than stored, since they belong to a page whose
    // header was not received and, stored, would be filed under the time filling page number or
    // among the rows of the next page in that buffer.
    if ((page.page & 0xFF) == 0xFF)
        return;
    if (transmissionMode == 1 && page.Magazine() != magazine) {
        // Reported and then dropped rather than stored: the packet belongs to another magazine's
        // page whose header was not received, and stored it would show among the rows of the page
        // in assembly.
        Log(u"Wrong magazine packet received in serial transmission mode");
        return;
    }
    m_current = target;

    if (packet <= 25) {
        std::memcpy(page.rows[packet], bytes, 40);
        page.rowMask |= 1u << packet;
        return;
    }
    const std::uint8_t code = DecodeHamming84(bytes[0]);
    if (code >= 240)
        return;
    const int designation = code & 0xF;
    // Packet 26 takes designations 0 to 15, packet 27 takes 0 to 7 and packet 28 takes 0 to 4;
    // others are ignored. The mask bit records that the slot was received.
    if (packet == 26) {
        std::memcpy(page.x26[designation], bytes, 40);
        page.x26Mask = static_cast<std::uint16_t>(page.x26Mask | (1u << designation));
    } else if (packet == 27 && designation <= 7) {
        std::memcpy(page.x27[designation], bytes, 40);
        page.x27Mask = static_cast<std::uint16_t>(page.x27Mask | (1u << designation));
    } else if (packet == 28 && designation <= 4) {
        std::memcpy(page.x28[designation], bytes, 40);
        page.x28Mask = static_cast<std::uint16_t>(page.x28Mask | (1u << designation));
    }
}

void ZQTeletext::ReceiveHeader(int magazine, const std::uint8_t* bytes)
{
    std::uint8_t v[8];
    bool good = true;
    // One undecodable byte rejects the whole header, since page number, subcode and control bits
    // are spread over all eight.
    for (int i = 0; i < 8; ++i) {
        v[i] = DecodeHamming84(bytes[i]);
        if (v[i] >= 240)
            good = false;
        v[i] &= 0xF;
    }
    if (!good) {
        // The page in the buffer that would have taken this header ends here.
        m_current = transmissionMode == 0 ? magazine : 1;
        CompletePage(m_buffers[m_current]);
        return;
    }

    const bool serial = (v[7] & 1) != 0;   // C11
    if (serial) {
        // The page must be completed before m_current moves, because m_current still names the
        // buffer last in use. The first header, with mode -1, is not a switch.
        if (transmissionMode == 0) {
            Log(u"Switch from Parallel transmission to Serial transmission");
            CompletePage(m_buffers[m_current]);
        }
        m_current = 1;
        transmissionMode = 1;
    } else {
        if (transmissionMode == 1) {
            Log(u"Switch from Serial transmission to Parallel transmission");
            CompletePage(m_buffers[m_current]);
        }
        m_current = magazine;
        transmissionMode = 0;
    }

    // The digits are packed as hexadecimal nibbles: magazine 1 with v[1] = 2 and v[0] = 3 gives
    // 0x123.
    const std::uint16_t pageNumber = static_cast<std::uint16_t>((magazine << 8) | (v[1] << 4) | v[0]);
    // The top bit of v[3] and the top two bits of v[5] are control bits and are masked out, so the
    // largest subcode is 0x3F7F.
    const std::uint16_t subcode =
        static_cast<std::uint16_t>(v[2] | ((v[3] & 7) << 4) | (v[4] << 8) | ((v[5] & 3) << 12));
    TtPage& buffer = m_buffers[m_current];
    // A repeated header with the same number and subcode goes on filling the buffer. A time
    // filling header also passes through here: it ends the previous page and leaves a number
    // ending in FF, by which ReceivePacket knows that no page is in assembly.
    if (buffer.page != pageNumber || buffer.subcode != subcode) {
        CompletePage(buffer);
        buffer.Reset();
        buffer.page = pageNumber;
        buffer.subcode = subcode;
        buffer.changeState = kChanged;
    }

    if ((pageNumber & 0xFF) == 0xFF) {
        // Time filling header: nothing to store.
        if (subcode == 0x3F7F)
            Log(u"Null page address, should not be transmitted according to ETSI EN 300 706 A.1");
        return;
    }

    std::memcpy(buffer.rows[0], bytes, 40);
    std::uint32_t control = 0;
    if (v[3] & 0x8) control |= kC4ErasePage;
    if (v[5] & 0x4) control |= kC5Newsflash;
    if (v[5] & 0x8) control |= kC6Subtitle;
    if (v[6] & 0x1) control |= kC7SuppressHeader;
    if (v[6] & 0x2) control |= kC8Update;
    if (v[6] & 0x4) control |= kC9InterruptedSequence;
    if (v[6] & 0x8) control |= kC10InhibitDisplay;
    if (v[7] & 0x1) control |= kC11MagazineSerial;
    // The last three control bits are stored in reverse order, C12 highest: v[7] = 0x2 gives 4 and
    // v[7] = 0x8 gives 1.
    control |= ((v[7] >> 1) & 1) << 2 | ((v[7] >> 2) & 1) << 1 | ((v[7] >> 3) & 1);
    buffer.control = control;
    // The header counts as row 0, so even a page without further rows has a nonzero mask and is
    // filed.
    buffer.rowMask |= 1u;
    if (subcode < 0x100)
        buffer.subpageIndex = static_cast<std::uint8_t>(subcode <= 0x79 ? subcode : 0);
    else
        buffer.subpageIndex = static_cast<std::uint8_t>(buffer.IsDecimal() ? (subcode & 0xF) : 0);
}

void ZQTeletext::Interrupt()
{
    for (TtPage& buffer : m_buffers) {
        if ((buffer.page & 0xFF) == 0xFF)
            continue;
        CompletePage(buffer);
        // Worked out before Reset, while the number is still there: 0x123 becomes 0x1FF. As this
        // differs from any real page number, even a repeat of the interrupted header starts an
        // empty buffer.
        const auto noPage = static_cast<std::uint16_t>((buffer.page & 0x700) | 0xFF);
        buffer.Reset();
        buffer.page = noPage;
    }
}

// ---------------------------------------------------------------------------------------------
// Filing a completed page

void ZQTeletext::TidyStore(const TtPage& buffer)
{
    const std::uint32_t number = TtPage::MakeKey(buffer.page, 0) >> 16;
    // The two bounds enclose every subpage of one page number: for 0x123, the keys from 0x01230000
    // up to but not including 0x01240000.
    auto first = pages.lower_bound(number << 16);
    auto last = pages.lower_bound((number + 1) << 16);
    const std::uint16_t subcode = buffer.subcode;
    const bool decimal = buffer.IsDecimal();

    if (subcode == 0 || (subcode >= 0x7A && subcode <= 0xFF) || (subcode >= 0x100 && !decimal)) {
        // A page without rotating subpages: only its index-0 entry stays.
        for (auto it = first; it != last;) {
            if ((it->first & 0xFF) != 0) {
                OnPageRemoved(it->second);
                it = pages.erase(it);
            } else {
                ++it;
            }
        }
    } else if (subcode <= 0x79) {
        // A rotating subpage: the index-0 page and impossible indexes go.
        for (auto it = first; it != last;) {
            const std::uint32_t index = it->first & 0xFF;
            // The index holds two decimal digits as nibbles, so 0x1A and 0x80 cannot occur while
            // 0x12 is kept. Index 0 comes from a time when the page was sent without subpages.
            if (index == 0 || (index & 0xF) > 9 || index > 0x79) {
                OnPageRemoved(it->second);
                it = pages.erase(it);
            } else {
                ++it;
            }
        }
    } else {
        // Subpages sent in parts: entries filed under a high index move to their low digit.
        std::vector<std::uint32_t> high;
        for (auto it = first; it != last; ++it) {
            if ((it->first & 0xFF) > 15)
                high.push_back(it->first);
        }
        // Works from collected keys because the loop both inserts and erases. Index 0x23 moves to
        // 3; if an entry is already stored there, it wins and the high one is dropped.
        for (const std::uint32_t key : high) {
            auto it = pages.find(key);
            const std::uint32_t lowKey = (key & 0xFFFF0000u) | (key & 0xF);
            if (pages.find(lowKey) == pages.end()) {
                TtPage moved = it->second;
                moved.subpageIndex = static_cast<std::uint8_t>(key & 0xF);
                moved.control |= kMovedSubpage;
                pages.emplace(lowKey, moved);
            }
            pages.erase(key);
        }
    }
}

// Puts the times into the buffer, from where CompletePage stores them; stored is null for a page
// filed for the first time. It must run before latestKeyByPage is updated, since it looks up the
// previous filing there.
void ZQTeletext::StampTiming(TtPage& buffer, TtPage* stored, FileTime now)
{
    constexpr FileTime kMinimumInterval = 1600 * kFileTimePerMs;
    lastActivity = now;
    if (stored == nullptr) {
        buffer.firstSeen = buffer.lastCompleted = buffer.lastSeen = now;
        buffer.displayTimeMs = buffer.cycleTimeMs = 0;
    } else {
        stored->lastSeen = now;
        buffer.firstSeen = stored->firstSeen;
        buffer.cycleTimeMs = stored->cycleTimeMs;
        buffer.displayTimeMs = stored->displayTimeMs;
        buffer.lastCompleted = buffer.lastSeen = now;
        // Filings less than 1.6 seconds apart keep the old cycle time; 25 seconds apart gives
        // 25000. Because the interval is added to the older time, a clock that stepped back fails
        // the test instead of giving a huge difference.
        if (now >= stored->lastCompleted + kMinimumInterval)
            buffer.cycleTimeMs = static_cast<std::uint32_t>((now - stored->lastCompleted) / kFileTimePerMs);
    }

    // How long the page number showed what it showed before this filing.
    const std::uint32_t latestKey = latestKeyByPage[buffer.page & 0x7FF];
    auto latest = pages.find(latestKey);
    // The remembered page may since have been purged or tidied away, as neither clears its entry
    // in latestKeyByPage.
    if (latest == pages.end() || (latestKey >> 16) != (buffer.Key() >> 16))
        return;
    TtPage& previous = latest->second;
    if (now < previous.lastCompleted + kMinimumInterval)
        return;
    const auto interval = static_cast<std::uint32_t>((now - previous.lastCompleted) / kFileTimePerMs);
    // With rotating subpages the interval belongs to the one that was showing: if subpage 2 is
    // filed ten seconds after subpage 1, subpage 1 gets 10000. A page without subpages measures
    // itself and takes the value through the buffer.
    if (previous.subpageIndex != 0 || buffer.subpageIndex != 0) {
        previous.displayTimeMs = interval;
        // Lets the next copy pass carry the new time over. A page still at kChanged needs no mark,
        // as it will be copied whole.
        if (previous.changeState == kTaken)
            previous.changeState = kRefiled;
    } else {
        buffer.displayTimeMs = interval;
    }
}

void ZQTeletext::CompletePage(TtPage& buffer)
{
    if (buffer.rowMask == 0)
        return;
    const std::uint16_t subcode = buffer.subcode;
    const bool decimal = buffer.IsDecimal();
    // Decides the key the page is filed under: subcode 0x12 gives index 0x12, 0x80 gives 0, and
    // 0x1203 gives 3 on a decimal page but 0 on any other.
    if (subcode < 0x7A)
        buffer.subpageIndex = static_cast<std::uint8_t>(subcode);
    else if (subcode < 0x100)
        buffer.subpageIndex = 0;
    else
        buffer.subpageIndex = static_cast<std::uint8_t>(decimal ? (subcode & 0xF) : 0);
    const int mergeMode = decimal && subcode >= 0x100 ? 1 : 0;

    // Must come before the lookup below, since it can erase the entry for this key or move another
    // entry to it.
    TidyStore(buffer);

    const std::uint32_t key = buffer.Key();
    const FileTime now = Now();
    auto found = pages.find(key);
    if (found == pages.end()) {
        StampTiming(buffer, nullptr, now);
        buffer.changeState = kChanged;
        auto [it, inserted] = pages.emplace(key, buffer);
        (void)inserted;
        OnPageAdded(it->second);
    } else {
        TtPage& stored = found->second;
        StampTiming(buffer, &stored, now);
        // Comes before the comparison because both the comparison and the copy use the buffer as
        // Merge leaves it.
        buffer.Merge(stored, mergeMode);
        if (buffer.SameContent(stored)) {
            stored.control = buffer.control;
            stored.firstSeen = buffer.firstSeen;
            stored.lastCompleted = buffer.lastCompleted;
            stored.lastSeen = buffer.lastSeen;
            stored.cycleTimeMs = buffer.cycleTimeMs;
            stored.displayTimeMs = buffer.displayTimeMs;
            // A pending kChanged must not be lowered to kRefiled: the copier would then take over
            // the times alone and the display would miss the new content.
            if (stored.changeState != kChanged)
                stored.changeState = kRefiled;
        } else {
            stored.CopyFrom(buffer);
            stored.changeState = kChanged;
        }
        OnPageReplaced(stored);
    }
    // Written last, because StampTiming needed the key of the filing before this one.
    latestKeyByPage[buffer.page & 0x7FF] = key;
}

// ---------------------------------------------------------------------------------------------
// Ageing

void ZQTeletext::PurgeOldPages()
{
    const FileTime now = Now();
    constexpr FileTime kSecond = 1000 * kFileTimePerMs;
    auto it = pages.begin();
    while (it != pages.end()) {
        // One page number at a time: its highest subpage index lengthens its life.
        const std::uint32_t number = it->first >> 16;
        // This position lies outside the group, so it stays valid while members of the group are
        // erased.
        auto end = pages.lower_bound((number + 1) << 16);
        std::uint32_t highest = 0;
        for (auto p = it; p != end; ++p)
            highest = std::max(highest, p->first & 0xFF);
        // The index counts as a plain number: highest index 3 gives 240 seconds, and 0x12, which
        // is 18, gives 840.
        FileTime limit = 120 * kSecond + 40 * kSecond * highest;
        // Stops at zero when the clock reads less than the limit, in which case no page is old
        // enough to go.
        const FileTime oldest = now > limit ? now - limit : 0;
        while (it != end) {
            if (it->second.lastSeen < oldest) {
                OnPageRemoved(it->second);
                it = pages.erase(it);
            } else {
                ++it;
            }
        }
    }
}

}  // namespace Teletext
