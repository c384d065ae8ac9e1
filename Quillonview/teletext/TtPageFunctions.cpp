// Page and magazine functions of the composer: X/28 and M/29 (character sets, side panels,
// colours, colour maps), the links of X/27 and the Magazine Organisation Table.

#include "Quillonview/foundation/WideFormat.h"
#include "Quillonview/teletext/TtComposer.h"
#include "Quillonview/teletext/TtHamming.h"

#include <cstdarg>
#include <string>

namespace Teletext {

namespace {

// Values of 240 and above stand for a byte that could not be decoded; below that, callers use the
// low four bits.
constexpr bool Uncorrectable(std::uint8_t decoded) { return decoded >= 240; }

const char16_t* SourceName(TtComposer::PageFunctionSource which)
{
    switch (which) {
        case TtComposer::kX28_0: return u"X/28/0";
        case TtComposer::kX28_4: return u"X/28/4";
        case TtComposer::kM29_0: return u"X/29/0";
        default: return u"X/29/4";
    }
}

// Red sits in the lowest nibble of the transmitted value but in the higher byte of the result.
// Multiplying by 0x11 repeats the nibble, so 0xF becomes 0xFF: 0x48F gives 0xFFFF8844.
std::uint32_t Expand12BitColour(std::uint32_t rgb12)
{
    const std::uint32_t r = rgb12 & 0xF, g = (rgb12 >> 4) & 0xF, b = (rgb12 >> 8) & 0xF;
    return 0xFF000000u | ((r * 0x11) << 16) | ((g * 0x11) << 8) | (b * 0x11);
}

// The Magazine Organisation Table as it was read from its page.
struct Mot {
    // Indexed by the page's tens and units digits. The high nibble selects POP links, the low
    // nibble DRCS links; 0 selects none.
    std::uint8_t entries[256] = {};
    TtPageLink pop25[8];
    TtPageLink pop35[8];
    TtPageLink drcs25[8];
    TtPageLink drcs35[8];
    // Fallback, side panel and black background bits of each POP link.
    std::uint8_t popFlags25[8] = {};
    std::uint8_t popFlags35[8] = {};
    bool hasLevel35 = false;
};

bool Received(const TtPage& page, int row) { return (page.rowMask & (1u << row)) != 0; }

// A 16-bit link word from four coded bytes, the top nibble first; -1 when one is uncorrectable.
int LinkWord(const std::uint8_t* bytes)
{
    int word = 0;
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t n = DecodeHamming84(bytes[i]);
        if (Uncorrectable(n))
            return -1;
        word = (word << 4) | (n & 0xF);
    }
    return word;
}

// Bit 15 is the present flag, bits 4 to 14 the page and bits 0 to 3 the highest subpage. For
// example, 0x9233 means present, page 0x123, highest subpage 3.
void SetLinkFromWord(TtPageLink& link, int word)
{
    link.present = ((word >> 15) & 1) != 0;
    link.page = static_cast<std::uint16_t>((word >> 4) & 0x7FF);
    link.highestSubpage = static_cast<std::uint8_t>(word & 0xF);
}

void ReadPopLink(const std::uint8_t* bytes, TtPageLink& link, std::uint8_t& flags)
{
    const int word = LinkWord(bytes);
    // An unreadable word becomes page 0x7FF with the present flag set, so ReadCompositionalLinks
    // may still replace the page.
    SetLinkFromWord(link, word < 0 ? 0xFFFF : word);
    link.defaultObject[0] = link.defaultObject[1] = 0;
    flags = 0;
    std::uint8_t n[6];
    // All six nibbles are decoded before any is used: one bad byte leaves the flags and both
    // default objects at 0, although the page link itself is kept.
    for (int i = 0; i < 6; ++i) {
        n[i] = DecodeHamming84(bytes[4 + i]);
        if (Uncorrectable(n[i]))
            return;
        n[i] &= 0xF;
    }
    flags = n[0];
    for (int k = 0; k < 2; ++k) {
        const std::uint32_t type = (n[1] >> (2 * k)) & 3;
        const std::uint32_t where = n[2 + 2 * k];
        const std::uint32_t subpage = n[3 + 2 * k];
        // Packs type in bits 0-1, subpage in 2-5, and the three parts of the position nibble in 6,
        // 7-8 and 9. Type 1, subpage 2 and position 13 give 841, which AppendDefaultObject prints
        // as type=1, sub=2, idx=r1t2h1.
        link.defaultObject[k] = type | (subpage << 2) | (((where >> 3) & 1) << 6) | (((where >> 1) & 3) << 7) |
                                ((where & 1) << 9);
    }
}

void ParseMot(const TtPage& motPage, Mot& mot)
{
    // Decimal pages fill rows 1 to 5, twenty to a row; pages with a units digit A to F follow in
    // rows 9 to 14, three tens to a row. Page 25 has n = 25 and is read from row 2, byte 10; page
    // 4C is read from row 10, byte 16.
    for (int page = 0; page < 256; ++page) {
        const int tens = page >> 4, units = page & 0xF;
        int row, byte;
        if (units <= 9) {
            const int n = tens * 10 + units;
            row = 1 + n / 20;
            byte = (n % 20) * 2;
        } else {
            row = 9 + tens / 3;
            byte = (tens % 3) * 12 + (units - 10) * 2;
        }
        // The entry stays 0, so ApplyMot assigns no links to that page.
        if (!Received(motPage, row))
            continue;
        const std::uint8_t hi = DecodeHamming84(motPage.rows[row][byte]);
        const std::uint8_t lo = DecodeHamming84(motPage.rows[row][byte + 1]);
        mot.entries[page] = Uncorrectable(hi) || Uncorrectable(lo) ? 0 : static_cast<std::uint8_t>(((hi & 0xF) << 4) | (lo & 0xF));
    }
    // Four links of ten bytes share a row; link 5 starts at byte 10 of row 20.
    for (int k = 0; k < 8; ++k) {
        const int row = 19 + k / 4;
        if (Received(motPage, row))
            ReadPopLink(motPage.rows[row] + (k % 4) * 10, mot.pop25[k], mot.popFlags25[k]);
        else
            SetLinkFromWord(mot.pop25[k], 0xFFFF);
    }
    // Links are four bytes apart after the first two bytes of the row. A missing row or unreadable
    // link yields page 0x0FF with the present flag clear, so unlike a damaged POP link it cannot
    // be replaced from X/27.
    auto readDrcs = [&](int row, TtPageLink* links) {
        for (int k = 0; k < 8; ++k) {
            int word = Received(motPage, row) ? LinkWord(motPage.rows[row] + 2 + 4 * k) : -1;
            SetLinkFromWord(links[k], word < 0 ? 0x0FF0 : word);
        }
    };
    readDrcs(21, mot.drcs25);
    // Both rows must have arrived before the level 3.5 tables count. Row 23 may still be missing,
    // in which case links 4 to 7 keep the filler set just below.
    mot.hasLevel35 = Received(motPage, 22) && Received(motPage, 24);
    for (int k = 0; k < 8; ++k)
        SetLinkFromWord(mot.pop35[k], 0xFFFF);
    if (mot.hasLevel35) {
        for (int k = 0; k < 8; ++k) {
            const int row = 22 + k / 4;
            if (Received(motPage, row))
                ReadPopLink(motPage.rows[row] + (k % 4) * 10, mot.pop35[k], mot.popFlags35[k]);
        }
        readDrcs(24, mot.drcs35);
    } else {
        for (auto& link : mot.drcs35)
            SetLinkFromWord(link, 0x0FF0);
    }
}

void AppendDefaultObject(std::u16string& text, std::uint32_t word)
{
    if ((word & 3) == 0) {
        text += u"no object";
        return;
    }
    AppendFormatWide(text, u"type=%d, sub=%d, idx=r%dt%dh%d", static_cast<int>(word & 3),
                     static_cast<int>((word >> 2) & 0xF), static_cast<int>((word >> 6) & 1),
                     static_cast<int>((word >> 7) & 3), static_cast<int>((word >> 9) & 1));
}

std::u16string DescribeMot(const Mot& mot, int pageNumber)
{
    std::u16string text;
    int first = 0;
    for (int k = 0; k < 8; ++k) {
        const TtPageLink& link = mot.pop25[k];
        // Links without a page are passed over until one with a page ends the run. Link 7 is let
        // through regardless, so a table without any POP page still gives one line, "#0..7: not
        // present".
        if (!link.HasPage() && k < 7)
            continue;
        if (first == k)
            AppendFormatWide(text, u"\n lvl 2.5 pop #%d: ", k);
        else
            AppendFormatWide(text, u"\n lvl 2.5 pop #%d..%d: ", first, k);
        first = k + 1;
        if (!link.HasPage()) {
            text += u"not present";
            continue;
        }
        const int flags = mot.popFlags25[k];
        AppendFormatWide(text, u"page=%x lastsub=%d, x27/4/5=%d, bkcol=%d, side=%d, fb=%d", link.page,
                         link.highestSubpage, link.present ? 1 : 0, (flags >> 3) & 1, (flags >> 1) & 3, flags & 1);
        text += u"\n defobject 0: ";
        AppendDefaultObject(text, link.defaultObject[0]);
        text += u"\n defobject 1: ";
        AppendDefaultObject(text, link.defaultObject[1]);
    }
    auto drcs = [&](const TtPageLink* links, const char16_t* one, const char16_t* range) {
        int start = 0;
        for (int k = 0; k < 8; ++k) {
            if (!links[k].HasPage() && k < 7)
                continue;
            if (start == k)
                AppendFormatWide(text, one, k);
            else
                AppendFormatWide(text, range, start, k);
            start = k + 1;
            AppendFormatWide(text, u"page=%x lastsub=%d, x27/4/5=%d", links[k].page, links[k].highestSubpage,
                             links[k].present ? 1 : 0);
        }
    };
    drcs(mot.drcs25, u"\n lvl 2.5 drcs #%d: ", u"\n lvl 2.5 drcs #%d..%d: ");
    drcs(mot.drcs35, u"\n lvl 3.5 drcs #%d: ", u"\n lvl 3.5 drcs #%d..%d: ");
    AppendFormatWide(text, u"\n page entry for %X: 0x%02X", pageNumber, mot.entries[pageNumber & 0xFF]);
    return text;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Pages and the log

const TtPage* TtComposer::RequestPage(std::uint32_t key)
{
    if ((key & 0x07000000u) == 0)
        key += 0x08000000u;
    // Recorded before the lookup, so the set also names pages that the source cannot supply, and
    // it is filled even without a source.
    requestedPages.insert(key);
    return pageSource != nullptr ? pageSource->GetPage(key) : nullptr;
}

void TtComposer::Log(const char16_t* format, ...) const
{
    // Without a receiver the text is never formatted, which keeps the many log calls cheap.
    if (pageSource == nullptr || pageSource->logCallback == nullptr)
        return;
    std::va_list args;
    va_start(args, format);
    const std::u16string text = FormatWideV(format, args);
    va_end(args);
    // The string is destroyed when this method returns, so a callback that wants to keep the text
    // has to copy it.
    pageSource->logCallback(pageSource->logContext, 2, text.c_str());
}

// ---------------------------------------------------------------------------------------------
// X/28 and M/29

void TtComposer::ReadPageFunctions()
{
    // -1 means that no packet has supplied a designation for this page.
    g0Designation = secondG0Designation = -1;
    const int magazine = page->Magazine();
    auto x28 = [&](int code) { return (page->x28Mask & (1u << code)) != 0 ? page->x28[code] : nullptr; };
    auto m29 = [&](int code) { return pageSource != nullptr ? pageSource->GetMagazinePacket(magazine, code) : nullptr; };

    // Sources are tried in order until one reads without an uncorrectable triplet, the page's own
    // X/28 before the magazine's M/29. A source that fails midway has already set fields; the next
    // readable one overwrites them, and if none follows they remain.
    if (level == kLevel25) {
        if (!ReadPageFunctionPacket(x28(0), kX28_0))
            ReadPageFunctionPacket(m29(0), kM29_0);
    } else if (level == kLevel35) {
        if (!ReadPageFunctionPacket(x28(0), kX28_0) && !ReadPageFunctionPacket(x28(4), kX28_4) &&
            !ReadPageFunctionPacket(m29(0), kM29_0))
            ReadPageFunctionPacket(m29(4), kM29_4);
    }

    // The colour maps are chosen separately from the settings above, so the two may come from
    // different packets. Level 3.5 loads both halves of the table, level 2.5 the upper half.
    if (level >= kLevel25) {
        if (!ReadColourMap(x28(0), kX28_0))
            ReadColourMap(m29(0), kM29_0);
        if (level >= kLevel35 && !ReadColourMap(x28(4), kX28_4))
            ReadColourMap(m29(4), kM29_4);
    }

    if (level == kLevel15) {
        const std::uint8_t* packet = x28(1) != nullptr ? x28(1) : m29(1);
        if (packet != nullptr && DecodeHamming84(packet[0]) == 1) {
            const std::uint32_t t = DecodeHamming2418(packet + 1);
            // Here even a corrected triplet is refused. The values are logged and not stored.
            if (t != kHamming2418Uncorrectable && (t & kHamming2418Corrected) == 0 && (t & 0x203) == 0)
                Log(u"CharSetG0=%d CharSetG1=%d", static_cast<int>((t >> 2) & 0x7F), static_cast<int>((t >> 10) & 0x7F));
        }
    }

    // Must follow the colour maps, because the DCLUTs receive colours and not indices into clut.
    // The first colours of the table serve as defaults for entries that no packet supplies.
    if (level == kLevel35) {
        for (int i = 0; i < 4; ++i)
            dclut4Normal[i] = dclut4Global[i] = clut[i];
        for (int i = 0; i < 16; ++i)
            dclut16Normal[i] = dclut16Global[i] = clut[i];
        if (!ReadDrcsColourMaps(x28(1)))
            ReadDrcsColourMaps(m29(1));
    }
}

bool TtComposer::ReadPageFunctionPacket(const std::uint8_t* packet, PageFunctionSource which)
{
    // Logged before the packet is checked, so the log also shows sources that were tried in vain.
    Log(u"%s", SourceName(which));
    if (packet == nullptr || Uncorrectable(DecodeHamming84(packet[0])))
        return false;
    TtTripletReader reader(packet + 1);
    const int function = static_cast<int>(reader.Read(4));
    const int coding = static_cast<int>(reader.Read(3));
    Log(u"Page function=%d,coding=%d", function, coding);
    if (level < kLevel25)
        return true;

    g0Designation = static_cast<int>(reader.Read(7));
    secondG0Designation = static_cast<int>(reader.Read(7));
    const bool left = reader.Read(1) != 0;
    const bool right = reader.Read(1) != 0;
    const bool status = reader.Read(1) != 0;
    const int columns = static_cast<int>(reader.Read(4));
    // Steps over the sixteen 12-bit colours, which ReadColourMap takes from the same packet. With
    // the 28 bits before and 14 after, that makes 234 bits, exactly 13 triplets.
    reader.Skip(192);
    screenColour = static_cast<std::uint8_t>(reader.Read(5));
    rowColour = static_cast<std::uint8_t>(reader.Read(5));
    // The default colour is given to every row here; anything that sets single rows has to run
    // later or it is lost.
    for (auto& colour : rowColours)
        colour = rowColour;
    blackBackgroundSubstitution = reader.Read(1) != 0;
    colourRemap = static_cast<int>(reader.Read(3));

    // At level 2.5 the panels need the status bit; level 3.5 shows them without it. With both
    // panels on and columns equal to 6, the widths are 6 and 10.
    const bool shown = status || level == kLevel35;
    leftPanelWidth = left && shown ? columns : 0;
    rightPanelWidth = right && shown ? 16 - columns : 0;
    if (left)
        Log(u"LeftSidePanel=%d", leftPanelWidth);
    if (right)
        Log(u"RightSidePanel=%d", rightPanelWidth);
    Log(u"DefaultScreenColor=%d DefaultRowColor=%d ColorRemap=%d", screenColour, rowColour, colourRemap);
    if (blackBackgroundSubstitution)
        Log(u"BlackBackgroundColorSubstitution active");
    return reader.UncorrectableTriplets() == 0;
}

bool TtComposer::ReadColourMap(const std::uint8_t* packet, PageFunctionSource which)
{
    if (packet == nullptr || Uncorrectable(DecodeHamming84(packet[0])))
        return false;
    const bool upper = which == kX28_0 || which == kM29_0;
    const int needed = upper ? kLevel25 : kLevel35;
    if (level < needed)
        return DecodeHamming2418(packet + 4) != kHamming2418Uncorrectable;

    TtTripletReader reader(packet + 1);
    // Passes the fields that ReadPageFunctionPacket reads: 4+3+7+7+1+1+1+4 bits.
    reader.Skip(28);
    // X/28/0 and M/29/0 carry entries 16 to 31, the designation 4 packets entries 0 to 15.
    const int base = upper ? 16 : 0;
    for (int i = 0; i < 16; ++i) {
        const std::uint32_t rgb = reader.Read(12);
        clut[base + i] = Expand12BitColour(rgb);
        Log(u"clut %d (0x%0X)= RGB(%d,%d,%d)", base + i, base + i, static_cast<int>(rgb & 0xF),
            static_cast<int>((rgb >> 4) & 0xF), static_cast<int>((rgb >> 8) & 0xF));
    }
    clut[8] = 0;   // CLUT 1 entry 0 stays transparent
    // Checked after the loop, so the entries are already written when false is returned. The
    // caller's next source then overwrites the same half.
    if (reader.UncorrectableTriplets() != 0) {
        Log(u"!Hamming errors encountered!");
        return false;
    }
    return true;
}

bool TtComposer::ReadDrcsColourMaps(const std::uint8_t* packet)
{
    if (packet == nullptr || DecodeHamming84(packet[0]) != 1)
        return false;
    // Which triplets are uncorrectable: an entry is taken only when none of its bits lies in one
    // (the reader counts a triplet once, when it loads it, not for every entry read from it).
    bool bad[13];
    for (int t = 0; t < 13; ++t)
        bad[t] = DecodeHamming2418(packet + 1 + 3 * t) == kHamming2418Uncorrectable;
    // After the skipped first triplet the four maps take 40 entries of 5 bits, 200 bits in all,
    // which ends at bit 218 of the 234 available.
    TtTripletReader reader(packet + 1);
    reader.Skip(18);
    auto readInto = [&](std::uint32_t* map, int count) {
        for (int i = 0; i < count; ++i) {
            const int position = reader.Position();
            const std::uint32_t entry = reader.Read(5);
            // Five bits can straddle two triplets: the entry at position 33 ends at bit 37 and so
            // needs triplets 1 and 2. A skipped entry keeps its earlier colour.
            if (!bad[position / 18] && !bad[(position + 4) / 18])
                map[i] = clut[entry & 0x1F];
        }
    };
    readInto(dclut4Global, 4);
    readInto(dclut4Normal, 4);
    readInto(dclut16Global, 16);
    readInto(dclut16Normal, 16);
    Log(u"X/28/1 DCLUT data");
    // False lets the caller try M/29/1 as well, which replaces the entries it can read and leaves
    // the others as this packet set them.
    return reader.UncorrectableTriplets() == 0;
}

// ---------------------------------------------------------------------------------------------
// X/27 and the Magazine Organisation Table

void TtComposer::ReadLinkControl()
{
    // Cleared first so that links of a previously composed page cannot remain when X/27/0 is
    // absent.
    for (auto& link : flofLinks)
        link = TtFlofLink();
    const std::uint8_t* x27 = page->x27[0];
    if ((page->x27Mask & 1) != 0) {
        for (int i = 0; i < 6; ++i) {
            const std::uint8_t* b = x27 + 1 + 6 * i;
            std::uint8_t units = DecodeHamming84(b[0]), tens = DecodeHamming84(b[1]);
            // Both digits are spoilt together, since half a page number would lead to a wrong
            // page; the link then ends in FF.
            if (Uncorrectable(units) || Uncorrectable(tens))
                units = tens = 0xFF;
            std::uint8_t s[4];
            bool good = true;
            for (int k = 0; k < 4; ++k) {
                s[k] = DecodeHamming84(b[2 + k]);
                good = good && !Uncorrectable(s[k]);
                s[k] &= 0xF;
            }
            std::uint16_t subcode = 0;
            int m = 0;
            if (good) {
                // The spare bits of the second and fourth nibble carry the magazine difference.
                // With nibbles 1, A, 0, 4 the subcode is 0x0021 and m is 3. If one nibble is
                // unreadable, subcode and m stay 0 and the link points into the page's own
                // magazine.
                subcode = static_cast<std::uint16_t>(s[0] | ((s[1] & 7) << 4) | (s[2] << 8) | ((s[3] & 3) << 12));
                m = ((s[1] >> 3) & 1) | (((s[3] >> 2) & 1) << 1) | (((s[3] >> 3) & 1) << 2);
            }
            // The magazine is sent relative to the page's own: on magazine 1, m = 3 gives 1 ^ 3 =
            // 2.
            const int magazine = page->Magazine() ^ m;
            flofLinks[i].page = static_cast<std::uint16_t>((magazine << 8) | ((tens & 0xF) << 4) | (units & 0xF));
            flofLinks[i].subcode = subcode;
        }
    }
    const std::uint8_t control = DecodeHamming84(x27[37]);
    if (Uncorrectable(control)) {
        // 255 cannot come from a readable byte, whose value is at most 15. The row 24 setting is
        // left as it was.
        linkControl = 255;
    } else {
        linkControl = control & 0xF;
        row24Enabled = ((control >> 3) & 1) != 0;
    }
}

// Has to run before ReadCompositionalLinks: it resets pageLinks, and its present flags decide
// which links X/27 may replace.
void TtComposer::ApplyMot()
{
    pageLinks = TtPageLinks();
    if (level < kLevel25)
        return;
    // The table is page FE of the magazine that the shown page belongs to.
    const std::uint16_t motNumber = static_cast<std::uint16_t>((page->page & 0x700) | 0xFE);
    const TtPage* motPage = RequestPage(TtPage::MakeKey(motNumber, 0));
    const int shownNumber = (page->Magazine() == 0 ? 0x800 : 0) | motNumber;
    if (motPage == nullptr) {
        Log(u"Magazine Organisation Table page %X: not present", shownNumber);
        return;
    }
    Log(u"Magazine Organisation Table page %X:", shownNumber);
    Mot mot;
    ParseMot(*motPage, mot);
    const int pageNumber = (page->Magazine() == 0 ? 0x800 : 0) | page->page;
    Log(u"%s", DescribeMot(mot, pageNumber).c_str());

    // Entry 0x93 takes POP link 0 as the global one, POP link 1 for the page and DRCS link 3 for
    // the page, but no global DRCS since bit 3 is clear.
    const std::uint8_t entry = mot.entries[page->page & 0xFF];
    const bool use35 = level == kLevel35 && mot.hasLevel35;
    if (use35)
        pageLinks.level35Enabled = true;
    const TtPageLink* pops = use35 ? mot.pop35 : mot.pop25;
    const std::uint8_t* popFlags = use35 ? mot.popFlags35 : mot.popFlags25;
    const TtPageLink* drcs = use35 ? mot.drcs35 : mot.drcs25;
    // Copies just the page fields for DRCS links; the POP links below are assigned whole because
    // their default objects are needed too.
    auto copyPage = [](TtPageLink& to, const TtPageLink& from) {
        to.page = from.page;
        to.highestSubpage = from.highestSubpage;
        to.present = from.present;
    };
    if ((entry & 0x08) != 0)
        copyPage(pageLinks.gdrcs, drcs[0]);
    if ((entry & 0x07) != 0)
        copyPage(pageLinks.drcs, drcs[entry & 7]);
    if ((entry & 0x80) != 0)
        pageLinks.gpop = pops[0];
    if ((entry & 0x70) != 0) {
        const int n = (entry >> 4) & 7;
        // Link 0 is reserved for the global case, so n runs from 1 to 7 here.
        pageLinks.pop = pops[n];
        pageLinks.flags = popFlags[n] & 0xF;
    }
}

void TtComposer::ReadCompositionalLinks()
{
    if (level < kLevel25)
        return;
    // The zero level bits of an unread link make the final loop skip it, so no separate validity
    // flag is needed.
    struct Link {
        int type = 0;
        int levelBits = 0;
        std::uint16_t page = 0x00FF;
        std::uint16_t subpages = 0;
    } links[8];

    // A link takes two triplets: the first holds type, levels and page, the second the subpage
    // mask. The link is filled in after both have decoded and the type fits, so a rejected pair
    // leaves it at its defaults.
    auto readPair = [&](const std::uint8_t* packet, int firstTriplet, Link& link, int requiredType) {
        const std::uint32_t a = DecodeHamming2418(packet + 1 + 3 * firstTriplet);
        const std::uint32_t b = DecodeHamming2418(packet + 4 + 3 * firstTriplet);
        if (a == kHamming2418Uncorrectable || b == kHamming2418Uncorrectable)
            return;
        const int type = static_cast<int>(a & 3);
        if (requiredType >= 0 && type != requiredType)
            return;
        const int units = static_cast<int>((a >> 6) & 0xF);
        const int magazine = static_cast<int>((a >> 11) & 7) ^ page->Magazine();
        const int tens = static_cast<int>((a >> 14) & 0xF);
        link.type = type;
        link.levelBits = static_cast<int>(a & 0xC);
        // On magazine 1, a first triplet of 0x80C5 has type 1, level bit 4, units 3, magazine
        // difference 0 and tens 2, which gives page 0x123.
        link.page = static_cast<std::uint16_t>((magazine << 8) | (tens << 4) | units);
        link.subpages = static_cast<std::uint16_t>((b >> 2) & 0xFFFF);
    };
    if ((page->x27Mask & (1u << 4)) != 0) {
        Log(u"X/27/4");
        // The first four links must carry the types 0 to 3 in order; the last two may have any
        // type.
        for (int i = 0; i < 6; ++i)
            readPair(page->x27[4], 2 * i, links[i], i < 4 ? i : -1);
    }
    if ((page->x27Mask & (1u << 5)) != 0) {
        Log(u"X/27/5");
        for (int i = 0; i < 2; ++i)
            readPair(page->x27[5], 2 * i, links[6 + i], -1);
    }
    // Without level 3.5 tables in the organisation table, level 3.5 links are used once all four
    // types offer one. A partial set leaves the flag as ApplyMot set it.
    if (level == kLevel35) {
        int types = 0;
        for (const Link& link : links) {
            if ((link.levelBits & 8) != 0)
                types |= 1 << link.type;
        }
        if (types == 0xF)
            pageLinks.level35Enabled = true;
    }
    // A link with both bits set serves either level. Where several links of one type qualify, the
    // last wins, so X/27/5 goes before X/27/4.
    const int wanted = pageLinks.level35Enabled ? 8 : 4;
    for (const Link& link : links) {
        if ((link.levelBits & wanted) == 0)
            continue;
        TtPageLink* target = link.type == 0 ? &pageLinks.gpop
                             : link.type == 1 ? &pageLinks.pop
                             : link.type == 2 ? &pageLinks.gdrcs
                                              : &pageLinks.drcs;
        // The present flag from the organisation table grants the replacement. Page and highest
        // subpage change, while the default objects of a POP link are kept.
        if (!target->present)
            continue;
        target->page = link.page;
        // The highest subpage that the mask allows.
        int highest = 0;
        // The mask has one bit per subpage: 0x0007 gives 2, and an empty mask gives 0.
        for (int bit = 0; bit < 16; ++bit) {
            if ((link.subpages & (1u << bit)) != 0)
                highest = bit;
        }
        target->highestSubpage = static_cast<std::uint8_t>(highest);
    }
}

}  // namespace Teletext
