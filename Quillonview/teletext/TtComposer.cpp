/*
 * Builds a displayable page from the received rows of a teletext page. Compose clears its state
 * and the output, settles panel widths and character sets, and runs DecodeLevel1Row over the rows;
 * that applies the spacing attributes and maps characters through MapG0. Enhancement data is then
 * laid over the result, and the last passes resolve double sizes and inverted colours. These
 * stages depend on each other's output, so their order matters. RowText reads a composed page back
 * as plain text.
 */
#include "Quillonview/teletext/TtComposer.h"

#include "Quillonview/teletext/TtCharsets.h"

#include <algorithm>

namespace Teletext {

using namespace TtCellAttr;

// ---------------------------------------------------------------------------------------------
// The composed page

void TtComposedPage::Reset()
{
    for (int r = 0; r < kComposedRows; ++r) {
        for (int c = 0; c < kComposedColumns; ++c) {
            chars[r][c] = 0x20;
            // The low bits hold the foreground entry, so 7 is entry 7 on background entry 0, with
            // normal size and no flags.
            attrs[r][c] = 7;
            drcsSource[r][c] = nullptr;
        }
        rowFlags[r] = 0;
    }
    adaptiveInvocations.clear();
    passiveInvocations.clear();
    defaultAttr = 7;
    mainColumn = 0;
    rightPanelColumn = 40;
    leftPanelWidth = rightPanelWidth = 0;
    gdrcsPage = drcsPage = nullptr;
    cellWidth = cellHeight = 0;
}

// Covers the 40 main columns and leaves the side panels out. A row number out of range gives an
// empty string. Cells without a Unicode equivalent here, such as DRCS ones, become spaces so that
// the text after them keeps its column until trailing spaces are trimmed.
std::u16string TtComposedPage::RowText(int row) const
{
    std::u16string text;
    if (row < 0 || row >= kComposedRows)
        return text;
    for (int c = mainColumn; c < mainColumn + 40; ++c) {
        const std::uint32_t attr = attrs[row][c];
        const std::uint16_t code = chars[row][c];
        if ((attr & kCovered) != 0 || (attr & kDrcs) != 0) {
            text += u' ';
            continue;
        }
        switch (attr & kKindMask) {
            case 0:
                text += static_cast<char16_t>(code);
                break;
            case kKindG1: {
                const char32_t cp = MosaicCodePoint(static_cast<std::uint8_t>(code));
                if (cp > 0xFFFF) {
                    // Most mosaics lie above U+FFFF and need a surrogate pair, so the text can be
                    // longer than 40 units. U+1FB00 leaves 0xFB00 after the subtraction, which
                    // gives 0xD83E and 0xDF00.
                    text += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
                    text += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
                } else {
                    text += static_cast<char16_t>(cp);
                }
                break;
            }
            default:
                text += u' ';
                break;
        }
    }
    while (!text.empty() && text.back() == u' ')
        text.pop_back();
    return text;
}

// ---------------------------------------------------------------------------------------------
// Colours and character sets

void TtComposer::ResetDefaultCluts()
{
    static constexpr std::uint16_t kRgb12[32] = {
        0x000, 0xF00, 0x0F0, 0xFF0, 0x00F, 0xF0F, 0x0FF, 0xFFF,   // CLUT 0
        0x000, 0x700, 0x070, 0x770, 0x007, 0x707, 0x077, 0x777,   // CLUT 1
        0xF05, 0xF70, 0x0F7, 0xFFB, 0x0CA, 0x500, 0x652, 0xC77,   // CLUT 2
        0x333, 0xF77, 0x7F7, 0xFF7, 0x77F, 0xF7F, 0x7FF, 0xDDD,   // CLUT 3
    };
    for (int i = 0; i < 32; ++i) {
        // Multiplying by 0x11 repeats the hex digit, so 0 stays 0 and 0xF becomes the full 0xFF.
        // Entry 17, 0xF70, becomes 0xFFFF7700 with the opaque alpha in the top byte.
        const std::uint32_t r = (kRgb12[i] >> 8) & 0xF, g = (kRgb12[i] >> 4) & 0xF, b = kRgb12[i] & 0xF;
        clut[i] = 0xFF000000u | ((r * 0x11) << 16) | ((g * 0x11) << 8) | (b * 0x11);
    }
    clut[8] = 0;   // CLUT 1 entry 0 is always transparent
}

// A national subset takes precedence over the G0 table at its thirteen positions. Control codes,
// and printable codes while no set is selected, give a space. Bit 7 is cleared first, which keeps
// the table index within 0 to 95.
char16_t TtComposer::MapG0(std::uint8_t code, bool second) const
{
    code &= 0x7F;
    if (code < 0x20)
        return u' ';
    const char16_t* set = second ? secondG0Set : g0Set;
    const char16_t* subset = second ? secondNationalSubset : nationalSubset;
    if (subset != nullptr) {
        const int position = NationalPosition(code);
        if (position >= 0)
            return subset[position];
    }
    return set != nullptr ? set[code - 0x20] : u' ';
}

// Gives a CLUT number from 0 to 2; callers multiply it by 8 to reach its first entry. Remap 5, for
// example, takes foregrounds from CLUT 2 (entries 16 to 23) and backgrounds from CLUT 1.
std::uint32_t TtComposer::ForegroundClut() const
{
    static constexpr std::uint32_t kForeground[8] = {0, 0, 0, 1, 1, 2, 2, 2};
    return kForeground[colourRemap & 7];
}

std::uint32_t TtComposer::BackgroundClut() const
{
    static constexpr std::uint32_t kBackground[8] = {0, 1, 2, 1, 2, 1, 2, 3};
    return kBackground[colourRemap & 7];
}

// The substitution yields a complete entry number from 0 to 31, while the other branch yields the
// first entry of the background CLUT, so neither needs a further offset.
std::uint32_t TtComposer::DefaultBackground() const
{
    return blackBackgroundSubstitution ? (rowColour & 0x1Fu) : BackgroundClut() * 8;
}

// ---------------------------------------------------------------------------------------------
// Level 1 rows

void TtComposer::DecodeLevel1Row(TtComposedPage& out, int row, int column, const std::uint8_t* bytes, int count)
{
    const std::uint32_t fgClut = ForegroundClut() * 8;
    std::uint32_t fg = fgClut + 7;
    std::uint32_t bg = DefaultBackground();
    std::uint32_t size = 0;
    std::uint32_t flash = 0;
    bool mosaic = false, conceal = false, separated = false, boxed = false, hold = false, second = false;
    std::uint8_t held = 0x20;
    bool heldSeparated = false;
    const bool level25 = level >= kLevel25;

    auto attrWord = [&] {
        std::uint32_t a = fg | (bg << kBackgroundShift) | (size << kSizeShift) | flash;
        if (separated) a |= kSeparated;
        if (boxed) a |= kBoxed;
        if (conceal) a |= kConcealed;
        if (second) a |= kSecondG0;
        if (hold) a |= kHold;
        return a;
    };

    for (int i = 0; i < count && column + i < kComposedColumns; ++i) {
        const std::uint8_t code = bytes[i] & 0x7F;
        const int c = column + i;
        if (code >= 0x20) {
            std::uint32_t a = attrWord();
            // In mosaic mode codes 0x40 to 0x5F lack bit 5 and still show as letters. They also
            // leave the held mosaic as it was.
            if (mosaic && (code & 0x20) != 0) {
                out.chars[row][c] = code;
                a |= kKindG1;
                held = code;
                heldSeparated = separated;
            } else {
                out.chars[row][c] = MapG0(code, second);
            }
            out.attrs[row][c] = a;
            continue;
        }

        // A spacing attribute: set-at changes, the cell, then set-after changes.
        bool showSpace = code <= 0x07;
        // Taken before the switch, so that the release code 0x1F still shows the held mosaic in
        // its own cell although it clears hold.
        bool showHeld = hold;
        switch (code) {
            case 0x09: flash = 0; break;
            case 0x0C:
                if (size != 0) {
                    held = 0x20;
                    showSpace = true;
                }
                size = 0;
                break;
            case 0x0D:
                if (size != 1)
                    showSpace = true;
                break;
            case 0x18: conceal = true; break;
            case 0x19: separated = false; break;
            case 0x1A: separated = true; break;
            case 0x1C: bg = DefaultBackground(); break;
            // The foreground in force is copied, CLUT offset included. With 0x01, 0x1D, 0x07 the
            // background turns red at the second cell, and the third code then changes the
            // foreground without affecting it.
            case 0x1D: bg = fg; break;
            case 0x1E: hold = true; showHeld = true; break;
            case 0x1F: hold = false; break;   // this cell still shows the held mosaic
            default: break;
        }
        std::uint32_t a = attrWord();
        if (!showSpace && showHeld && held != 0x20) {
            out.chars[row][c] = held;
            // The held mosaic keeps the separated or joined look it had when it was stored,
            // whatever the current setting is.
            a = (a & ~kSeparated) | (heldSeparated ? kSeparated : 0) | kKindG1;
        } else {
            out.chars[row][c] = 0x20;
        }
        out.attrs[row][c] = a;

        switch (code) {
            case 0x00:
                if (level25) {
                    mosaic = false;
                    fg = fgClut;
                    conceal = false;
                    held = 0x20;
                }
                break;
            case 0x01: case 0x02: case 0x03: case 0x04: case 0x05: case 0x06: case 0x07:
                // Colours change after the cell is written, so the code's own cell still has the
                // old ones. A text colour also drops the held mosaic; the mosaic colours below
                // keep it.
                mosaic = false;
                fg = fgClut + code;
                conceal = false;
                held = 0x20;
                break;
            case 0x08: flash = 1u << kFlashModeShift; break;
            case 0x0A: boxed = false; break;
            case 0x0B:
                // A box opens only on two start codes in a row and takes effect from the second
                // one. The bounds test keeps a start code in the last column from reading past the
                // row.
                if (i + 1 < count && (bytes[i + 1] & 0x7F) == 0x0B)
                    boxed = true;
                break;
            case 0x0D:
                if (size != 1)
                    held = 0x20;
                size = 1;
                break;
            case 0x0E:
            case 0x0F:
                if (level25) {
                    const std::uint32_t wanted = code == 0x0E ? 2 : 3;
                    if (size != wanted)
                        held = 0x20;
                    size = wanted;
                }
                break;
            case 0x10:
                if (level25) {
                    mosaic = true;
                    fg = fgClut;
                    conceal = false;
                }
                break;
            case 0x11: case 0x12: case 0x13: case 0x14: case 0x15: case 0x16: case 0x17:
                mosaic = true;
                fg = fgClut + (code - 0x10);
                conceal = false;
                break;
            case 0x1B: second = !second; break;
            default: break;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Composition

bool TtComposer::Compose(TtComposedPage& out)
{
    // Per-page state starts afresh.
    g0Designation = secondG0Designation = -1;
    leftPanelWidth = rightPanelWidth = 0;
    screenColour = rowColour = 0;
    std::fill(std::begin(rowColours), std::end(rowColours), rowColour);
    blackBackgroundSubstitution = false;
    colourRemap = 0;
    openObjects = objectCount = 0;
    row24Enabled = false;
    g0Set = g2Set = nationalSubset = secondG0Set = secondNationalSubset = nullptr;
    for (auto& link : flofLinks)
        link = TtFlofLink();
    linkControl = 15;
    requestedPages.clear();
    pageRect = TtRect();
    out.Reset();
    ResetDefaultCluts();
    if (page == nullptr)
        return false;

    if ((page->rowMask & (1u << 24)) != 0)
        row24Enabled = true;

    if (level >= kLevel15) {
        // Has to precede the column positions below: the panel widths are 0 from the reset until
        // this call. A left panel of 16 columns puts the main area at 16 and the right panel at
        // 56.
        ReadPageFunctions();
        out.leftPanelWidth = leftPanelWidth;
        out.rightPanelWidth = rightPanelWidth;
    }
    out.mainColumn = out.leftPanelWidth;
    out.rightPanelColumn = out.leftPanelWidth + 40;

    std::uint32_t defaultAttr = (ForegroundClut() * 8 + 7) | (DefaultBackground() << kBackgroundShift);
    out.defaultAttr = defaultAttr;
    for (int row = 0; row < kComposedRows; ++row) {
        for (int c = 0; c < out.leftPanelWidth; ++c) {
            out.chars[row][c] = 0x20;
            out.attrs[row][c] = defaultAttr;
        }
        for (int c = out.rightPanelColumn; c < out.rightPanelColumn + out.rightPanelWidth; ++c) {
            out.chars[row][c] = 0x20;
            out.attrs[row][c] = defaultAttr;
        }
    }

    ReadLinkControl();
    ApplyMot();
    ReadCompositionalLinks();

    if (level == kLevel35 && !pageLinks.level35Enabled)
        level = kLevel25;

    if (pageLinks.gdrcs.HasPage())
        out.gdrcsPage = RequestPage(TtPage::MakeKey(pageLinks.gdrcs.page, 0));
    if (pageLinks.drcs.HasPage())
        out.drcsPage = RequestPage(TtPage::MakeKey(pageLinks.drcs.page, 0));

    // Character sets: the page's national option bits within the default region, unless the
    // page designates its own.
    int designation = g0Designation;
    // Both -1 and 0 count as no designation by the page. Region 4 with option bits 5 then gives
    // 0x25, the third Cyrillic set.
    if (designation < 1)
        designation = ((region & 0xF) << 3) | static_cast<int>(page->control & kNationalOptionMask);
    const TtCharsetDesignation primary = LookUpDesignation(designation);
    g0Set = G0Table(primary.g0);
    g2Set = G2Table(primary.g0);
    nationalSubset = NationalSubset(primary.nationalSubset);
    if (secondG0Designation >= 1) {
        const TtCharsetDesignation other = LookUpDesignation(secondG0Designation);
        secondG0Set = G0Table(other.g0);
        secondNationalSubset = NationalSubset(other.nationalSubset);
    } else {
        // Without a second designation both sets are the same, so the switch code 0x1B leaves the
        // characters unchanged.
        secondG0Set = g0Set;
        secondNationalSubset = nationalSubset;
    }

    // The header: the page number columns stay blank, the header characters follow.
    static const std::uint8_t kSpaces[40] = {0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
                                             0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
                                             0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20,
                                             0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20, 0x20};
    const int main = out.mainColumn;
    if ((page->control & kC7SuppressHeader) != 0) {
        DecodeLevel1Row(out, 0, main, kSpaces, 40);
    } else {
        DecodeLevel1Row(out, 0, main, kSpaces, 8);
        // The two calls share no state, so the header text starts with default attributes at
        // column 8.
        DecodeLevel1Row(out, 0, main + 8, page->rows[0] + 8, 32);
    }

    // Rows 1 to 24; the row under a double height row is not decoded.
    for (int row = 1; row <= 24; ++row) {
        DecodeLevel1Row(out, row, main, page->rows[row], 40);
        std::uint32_t flags = 0;
        for (int c = main; c < main + 40; ++c)
            flags |= out.attrs[row][c];
        // One double height cell anywhere in the main area covers the whole next row. The limit of
        // 22 means that row 23 is the last one covered; the extra increment skips its decoding.
        if (row <= 22 && (flags & kDoubleHeight) != 0) {
            ++row;
            for (int c = main; c < main + 40; ++c) {
                out.chars[row][c] = 0x20;
                out.attrs[row][c] = defaultAttr | kCovered;
            }
        }
    }

    // Enhancement data: the page's own, or the default objects; then the queued objects.
    if (level >= kLevel15) {
        if (page->x26Mask != 0) {
            ParseLocalEnhancements(out);
        } else {
            for (int type = 1; type <= 3; ++type) {
                for (int n = 0; n < 2; ++n)
                    InvokeDefaultObject(out, type, pageLinks.gpop, n, true);
                for (int n = 0; n < 2; ++n)
                    InvokeDefaultObject(out, type, pageLinks.pop, n, false);
            }
        }
        // The size is read again on each turn and the invocation is copied first, so an entry
        // added while an object runs is still reached and cannot disturb the argument. Passive
        // objects come last and so draw over adaptive ones.
        for (std::size_t i = 0; i < out.adaptiveInvocations.size(); ++i)
            RunObject(out, TtObjectInvocation(out.adaptiveInvocations[i]));
        for (std::size_t i = 0; i < out.passiveInvocations.size(); ++i)
            RunObject(out, TtObjectInvocation(out.passiveInvocations[i]));
    }

    // Sizes that cannot be shown.
    for (int row = 0; row < kComposedRows; ++row) {
        std::uint32_t flags = 0;
        const int first = row == 0 ? main + 8 : main;
        for (int c = first; c < main + 40; ++c)
            flags |= out.attrs[row][c];
        // Taken before the corrections below, so these flags still include sizes that are then
        // removed from the cells.
        out.rowFlags[row] = flags;
    }
    for (int row : {0, 23, 24}) {
        for (int c = main; c < main + 40; ++c) {
            std::uint32_t& a = out.attrs[row][c];
            if ((a & kDoubleHeight) != 0)
                a &= ~kDoubleHeight;   // double height -> normal, double size -> double width
        }
    }
    for (int c = 0; c < out.leftPanelWidth; ++c)
        out.attrs[24][c] &= ~kDoubleHeight;
    for (int c = out.rightPanelColumn; c < out.rightPanelColumn + out.rightPanelWidth; ++c)
        out.attrs[24][c] &= ~kDoubleHeight;
    // The last column of each area has no cell of its own area to the right, so a double width
    // character there returns to normal size, and the cell below it is uncovered. -1 stands for a
    // panel that is not shown.
    int lastColumns[3] = {main + 39, -1, -1};
    if (out.leftPanelWidth > 0)
        lastColumns[1] = out.leftPanelWidth - 1;
    if (out.rightPanelWidth > 0)
        lastColumns[2] = out.rightPanelColumn + out.rightPanelWidth - 1;
    for (int row = 0; row < kComposedRows; ++row) {
        for (int last : lastColumns) {
            if (last < 0)
                continue;
            std::uint32_t& a = out.attrs[row][last];
            if ((a & kDoubleWidth) != 0) {
                a &= ~kSizeMask;
                if (row + 1 < kComposedRows)
                    out.attrs[row + 1][last] &= ~kCovered;
            }
        }
    }

    // Rows blanked under a double height row take the background of the cell above.
    for (int row = 2; row <= 23; ++row) {
        for (int c = main; c < main + 40; ++c) {
            if ((out.attrs[row][c] & kCovered) != 0) {
                const std::uint32_t above = out.attrs[row - 1][c];
                // This clears the covered flag too. The double height pass further down sets it
                // again, but just under cells that really are double height; the rest stay visible
                // as blanks.
                out.attrs[row][c] = (defaultAttr & ~kBackgroundMask) | (above & kBackgroundMask);
            }
        }
    }

    // Double width: the cell on the right belongs to the character on its left.
    const int usedColumns = out.rightPanelColumn + out.rightPanelWidth;
    for (int row = 0; row < kComposedRows; ++row) {
        for (int c = 0; c + 1 < usedColumns; ++c) {
            const std::uint32_t a = out.attrs[row][c];
            if ((a & kDoubleWidth) == 0)
                continue;
            out.attrs[row][c + 1] = (out.attrs[row][c + 1] & ~kCharacterBits) | (a & kCharacterBits) | kCovered;
            out.chars[row][c + 1] = 0x20;
            // Double size also spreads the lower left cell's character bits to the lower right
            // one. The extra step in c passes over the covered cell, so it cannot start a pair of
            // its own.
            if (Size(a) == 3 && row + 1 < kComposedRows) {
                const std::uint32_t below = out.attrs[row + 1][c];
                out.attrs[row + 1][c + 1] =
                    (out.attrs[row + 1][c + 1] & ~kCharacterBits) | (below & kCharacterBits);
            }
            ++c;
        }
    }

    // Double height: the cell below belongs to the character above it.
    for (int row = 1; row <= 22; ++row) {
        bool any = false;
        for (int c = 0; c < usedColumns; ++c) {
            const std::uint32_t a = out.attrs[row][c];
            if ((a & kDoubleHeight) == 0)
                continue;
            any = true;
            out.attrs[row + 1][c] = (out.attrs[row + 1][c] & ~kSizeMask) | kCovered;
            if (Size(a) == 3 && c + 1 < usedColumns)
                out.attrs[row + 1][c + 1] = (out.attrs[row + 1][c + 1] & ~kSizeMask) | kCovered;
        }
        if (any)
            ++row;
    }

    // Inverted cells swap their colours.
    for (int row = 0; row < kComposedRows; ++row) {
        for (int c = 0; c < kComposedColumns; ++c) {
            std::uint32_t& a = out.attrs[row][c];
            if ((a & kInvert) == 0)
                continue;
            const std::uint32_t fg = Foreground(a), bg = Background(a);
            a = (a & ~(kForegroundMask | kBackgroundMask)) | bg | (fg << kBackgroundShift);
        }
    }
    return true;
}

}  // namespace Teletext
