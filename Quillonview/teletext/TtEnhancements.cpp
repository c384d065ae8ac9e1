// Enhancement data of the composer: the page's own X/26 triplets and the active, adaptive and
// passive objects they or the Magazine Organisation Table invoke.

#include "Quillonview/teletext/TtCharsets.h"
#include "Quillonview/teletext/TtComposer.h"
#include "Quillonview/teletext/TtHamming.h"

namespace Teletext {

using namespace TtCellAttr;

namespace {

constexpr int kMaxOpenObjects = 15;
constexpr int kMaxObjectsPerPage = 127;

constexpr std::uint32_t kDisplayBits = 0x3FFFFFF;   // bits 0-25

bool IsColourCode(std::uint8_t code, bool level25)
{
    if ((code >= 0x01 && code <= 0x07) || (code >= 0x11 && code <= 0x17))
        return true;
    return level25 && (code == 0x00 || code == 0x10);
}

const char16_t* TypeName(int type)
{
    switch (type) {
        case 1: return u"active object";
        case 2: return u"adaptive object";
        default: return u"passive object";
    }
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Areas and cells

void TtObjectContext::SelectArea(int originCol)
{
    if (originCol >= 56) {
        endColumn = 72;
        firstColumn = 72 - out->leftPanelWidth;
        columnOffset = out->leftPanelWidth - 72;
        minRow = 1;
    } else if (originCol >= 40) {
        firstColumn = 40;
        endColumn = 40 + out->rightPanelWidth;
        columnOffset = out->rightPanelColumn - 40;
        minRow = 1;
    } else {
        firstColumn = 0;
        endColumn = 40;
        columnOffset = out->mainColumn;
        minRow = 0;
    }
}

std::uint8_t TtComposer::Level1Code(const TtComposedPage& out, int row, int column) const
{
    // Level 1 codes exist in the main area only; the header's address bytes count as spaces.
    const int c = column - out.mainColumn;
    if (page == nullptr || row < 0 || row > 24 || c < 0 || c >= 40 || (row == 0 && c < 8))
        return 0x20;
    return page->rows[row][c] & 0x7F;
}

void TtComposer::ResetObjectAttributes(TtObjectContext& ctx)
{
    ctx.attrMask = 0;
    ctx.lastMask = 0;
    ctx.lastColumn = -1;
    ctx.g0Set = g0Set;
    ctx.g2Set = g2Set;
}

void TtComposer::ApplyAdaptive(TtObjectContext& ctx)
{
    TtComposedPage& out = *ctx.out;
    if (ctx.row < 0 || ctx.row > 24 || ctx.column < ctx.firstColumn || ctx.column >= ctx.endColumn)
        return;
    const int column = ctx.column + ctx.columnOffset;
    std::uint32_t* cells = out.attrs[ctx.row];
    if (ctx.lastColumn >= 0 && ctx.lastMask != 0) {
        const int from = ctx.lastColumn + ctx.columnOffset;
        const std::uint32_t source = cells[from];
        for (int c = from + 1; c < column; ++c)
            cells[c] = (cells[c] & ~ctx.lastMask) | (source & ctx.lastMask);
    }
    cells[column] = (cells[column] & ~ctx.attrMask) | (ctx.attr & ctx.attrMask);
    ctx.lastMask = ctx.attrMask;
    ctx.lastColumn = ctx.column;
}

void TtComposer::PlaceCharacter(TtObjectContext& ctx, std::uint16_t code, std::uint32_t kind, const TtPage* drcs)
{
    if (ctx.row < ctx.minRow || ctx.row > 24 || ctx.column < ctx.firstColumn || ctx.column >= ctx.endColumn)
        return;
    TtComposedPage& out = *ctx.out;
    const int column = ctx.column + ctx.columnOffset;
    std::uint32_t& a = out.attrs[ctx.row][column];
    a &= ~(kDrcs | kCovered | kKindMask);
    a |= kind;
    out.chars[ctx.row][column] = code;
    if ((kind & kDrcs) != 0)
        out.drcsSource[ctx.row][column] = drcs;
    if (ctx.type == 3)
        a = (a & ~kDisplayBits) | (ctx.attr & kDisplayBits) | (kind & kKindMask);
    else if (ctx.type == 2)
        ApplyAdaptive(ctx);
}

// Attributes along the row: `mode` chooses the stop rules of the triplet that sets them.
void TtComposer::ApplyAttributes(TtObjectContext& ctx, std::uint32_t mask, std::uint32_t value, int mode)
{
    if (ctx.type >= 2) {
        ctx.attr = (ctx.attr & ~mask) | (value & mask);
        ctx.attrMask |= mask;
        if (ctx.type == 2)
            ApplyAdaptive(ctx);
        return;
    }
    if (ctx.row < ctx.minRow || ctx.row > 24)
        return;
    TtComposedPage& out = *ctx.out;
    const bool level25 = level >= kLevel25;
    const bool mainArea = ctx.firstColumn == 0;
    const int end = mainArea ? 40 : ctx.endColumn;
    int phase = 1;
    const int rate = static_cast<int>((value >> 14) & 7);
    for (int col = ctx.column, n = 0; col < end && mask != 0; ++col, ++n) {
        if (col < ctx.firstColumn)
            continue;
        const int c = col + ctx.columnOffset;
        const std::uint8_t code = Level1Code(out, ctx.row, c);
        std::uint32_t cellValue = value;
        switch (mode) {
            case 0x03:   // background: up to the cell before a black or new background code
                if (n > 0 && (code == 0x1C || code == 0x1D))
                    return;
                break;
            case 0x07:   // flash: before a steady code after the first cell
                if (n > 0 && code == 0x09)
                    return;
                if (rate == 4 || rate == 5) {
                    cellValue = (value & ~(3u << 14)) | (static_cast<std::uint32_t>(phase) << 14);
                    phase = rate == 4 ? phase % 3 + 1 : (phase + 1) % 3 + 1;
                }
                break;
            case 0x0C:
                if (code == 0x18)
                    mask &= ~kConcealed;
                break;
            default: break;
        }
        std::uint32_t& a = out.attrs[ctx.row][c];
        a = (a & ~mask) | (cellValue & mask);
        switch (mode) {
            case 0x00:
                if (IsColourCode(code, true))
                    return;
                break;
            case 0x07:
                if (code == 0x08)
                    return;
                break;
            case 0x0C:
                if (IsColourCode(code, level25))
                    mask &= ~kConcealed;
                if (code == 0x0A || (code == 0x0B && Level1Code(out, ctx.row, c + 1) == 0x0B))
                    mask &= ~kBoxed;
                if (code == 0x0C || code == 0x0D || (level25 && (code == 0x0E || code == 0x0F)))
                    mask &= ~kSizeMask;
                break;
            default: break;
        }
    }
}

void TtComposer::ApplyFullRowColour(TtComposedPage& out, int row, std::uint32_t colour)
{
    if (row < 0 || row > 24)
        return;
    rowColours[row] = static_cast<std::uint8_t>(colour);
    const std::uint32_t bg = (colour & 0x1F) << kBackgroundShift;
    auto set = [&](int c) { out.attrs[row][c] = (out.attrs[row][c] & ~kBackgroundMask) | bg; };
    for (int c = 0; c < out.leftPanelWidth; ++c)
        set(c);
    for (int c = out.rightPanelColumn; c < out.rightPanelColumn + out.rightPanelWidth; ++c)
        set(c);
    bool newBackground = false;
    for (int c = out.mainColumn; c < out.mainColumn + 40; ++c) {
        const std::uint8_t code = Level1Code(out, row, c);
        if (code == 0x1D)
            newBackground = true;
        else if (code == 0x1C)
            newBackground = false;
        if (!newBackground)
            set(c);
    }
}

// ---------------------------------------------------------------------------------------------
// Triplets

bool TtComposer::InterpretTriplet(TtObjectContext& ctx, const std::uint8_t* bytes)
{
    const std::uint32_t triplet = DecodeHamming2418(bytes);
    if (triplet == kHamming2418Uncorrectable) {
        Log(u"Error: triplet has unrecoverable hamming error");
        return false;
    }
    const int address = static_cast<int>(triplet & 0x3F);
    const int mode = static_cast<int>((triplet >> 6) & 0x1F);
    const int data = static_cast<int>((triplet >> 11) & 0x7F);

    int modRow = 0, modColumn = 0;
    if (ctx.originPending) {
        modRow = ctx.modifierRow;
        modColumn = ctx.modifierColumn;
    }
    ctx.originPending = false;
    if (ctx.row != ctx.lastLoggedRow) {
        Log(u"row %d:", ctx.row);
        ctx.lastLoggedRow = ctx.row;
    }
    const bool l15 = level >= kLevel15, l25 = level >= kLevel25, l35 = level >= kLevel35;
    const bool pageOrActive = ctx.type <= 1;
    TtComposedPage& out = *ctx.out;

    if (address < 40) {
        ctx.previousColumn = ctx.column;
        ctx.column = address + ctx.originColumn + modColumn;
        switch (mode) {
            case 0x00:
                Log(data >= 32 ? u" col=%d, Foreground Colour %d (ignored)" : u" col=%d, Foreground Colour %d", ctx.column, data);
                if (l25 && data < 32)
                    ApplyAttributes(ctx, kForegroundMask, static_cast<std::uint32_t>(data), mode);
                break;
            case 0x01:
                Log(u" col=%d, Block Mosaic Character from the G1 set:  0x%02X", ctx.column, data);
                if (l25 && data >= 32)
                    PlaceCharacter(ctx, static_cast<std::uint16_t>(data), kKindG1, nullptr);
                break;
            case 0x02:
            case 0x0B:
                Log(mode == 0x02 ? u" col=%d, Line Drawing or Smoothed Mosaic Character from the G3 set(Level 1.5) 0x%02X"
                                 : u" col=%d, Line Drawing or Smoothed Mosaic Character from the G3 set 0x%02X",
                    ctx.column, data);
                if ((mode == 0x02 ? l15 : l25) && data >= 32)
                    PlaceCharacter(ctx, static_cast<std::uint16_t>(data), kKindG3, nullptr);
                break;
            case 0x03:
                Log(u" col=%d, Background Colour %d", ctx.column, data);
                if (l25 && data < 32)
                    ApplyAttributes(ctx, kBackgroundMask, static_cast<std::uint32_t>(data) << kBackgroundShift, mode);
                break;
            case 0x04:
            case 0x05:
            case 0x0A:
                Log(u" col=%d, reserved 0x%02X", ctx.column, data);
                ctx.column = ctx.previousColumn;
                break;
            case 0x06:
                Log(u" col=%d, PDC - Cursor Column & Announced Starting & Finishing Time Minutes 0x%02X", ctx.column, data);
                ctx.column = ctx.previousColumn;
                break;
            case 0x07:
                Log(u" col=%d, Additional Flash Functions %d", ctx.column, data);
                if (l25 && data <= 24) {
                    const std::uint32_t flashMode = static_cast<std::uint32_t>(data & 3);
                    const std::uint32_t rate = static_cast<std::uint32_t>((data >> 2) & 7);
                    ApplyAttributes(ctx, kFlashMask, (flashMode << kFlashModeShift) | (rate << 14), mode);
                }
                break;
            case 0x08: {
                Log(u" col=%d, Modified G0 and G2 Character Set Design 0x%02X", ctx.column, data);
                if (l25) {
                    const TtCharsetDesignation d = LookUpDesignation(data);
                    ctx.g0Set = G0Table(d.g0);
                    ctx.g2Set = G2Table(d.g0);
                }
                break;
            }
            case 0x09:
                Log(u" col=%d, Character from the G0 set (Levels 2.5 & 3.5) 0x%02X", ctx.column, data);
                if (l25 && data >= 32 && ctx.g0Set != nullptr)
                    PlaceCharacter(ctx, ctx.g0Set[data - 32], 0, nullptr);
                break;
            case 0x0C: {
                const bool dh = (data & 1) != 0, dw = (data & 0x40) != 0;
                if (Logging()) {
                    // The heading, then the name of each attribute the triplet sets (the names
                    // hold no conversions, so they extend the format).
                    std::u16string format = u" col=%d, Display Attributes %d,%d 0x%X ";
                    if (dh || dw) format += dh && dw ? u" DoubleSize" : dh ? u" DoubleHeight" : u" DoubleWidth";
                    if ((data & 2) != 0) format += u" boxing/window";
                    if ((data & 4) != 0) format += u" conceal";
                    if ((data & 0x10) != 0) format += u" invertcolour";
                    if ((data & 0x20) != 0) format += u" seperated/underline";
                    Log(format.c_str(), ctx.column, ctx.row, ctx.column, data);
                }
                if (l25) {
                    std::uint32_t value = 0;
                    value |= dh && dw ? kDoubleSize : dh ? kDoubleHeight : dw ? kDoubleWidth : 0;
                    if ((data & 2) != 0) value |= kBoxed;
                    if ((data & 4) != 0) value |= kConcealed;
                    if ((data & 0x10) != 0) value |= kInvert;
                    if ((data & 0x20) != 0) value |= kSeparated | kUnderline;
                    ApplyAttributes(ctx, kSizeMask | kBoxed | kConcealed | kInvert | kSeparated | kUnderline, value, mode);
                }
                break;
            }
            case 0x0D: {
                Log(u" col=%d, DRCS Character Invocation 0x%02X", ctx.column, data);
                if (l25 && (ctx.row != 24 || row24Enabled)) {
                    const bool normal = (data & 0x40) != 0;
                    PlaceCharacter(ctx, static_cast<std::uint16_t>(data & 0x7F), kDrcs,
                                   normal ? ctx.drcsPage : ctx.gdrcsPage);
                }
                break;
            }
            case 0x0E: {
                Log(u" col=%d, Font Style 0x%02X", ctx.column, data);
                if (!l35)
                    break;
                std::uint32_t value = 0;
                if ((data & 1) != 0) value |= kProportional;
                if ((data & 2) != 0) value |= kBold;
                if ((data & 4) != 0) value |= kItalics;
                const std::uint32_t mask = kProportional | kBold | kItalics;
                if (!pageOrActive) {
                    ApplyAttributes(ctx, mask, value, mode);
                    break;
                }
                const int lastRow = std::min(24, ctx.row + ((data >> 4) & 7));
                const int end = ctx.firstColumn == 0 ? 40 : ctx.endColumn;
                for (int r = std::max(ctx.row, ctx.minRow); r <= lastRow; ++r) {
                    for (int col = std::max(ctx.column, ctx.firstColumn); col < end; ++col) {
                        std::uint32_t& a = out.attrs[r][col + ctx.columnOffset];
                        a = (a & ~mask) | value;
                    }
                }
                break;
            }
            case 0x0F:
                Log(u" col=%d, Character from the G2 set 0x%02X", ctx.column, data);
                if (l15 && data >= 32 && ctx.g2Set != nullptr)
                    PlaceCharacter(ctx, ctx.g2Set[data - 32], 0, nullptr);
                break;
            case 0x10:
                Log(u" col=%d, G0 character without diacritical mark 0x%02X", ctx.column, data);
                if (data >= 32 && ctx.g0Set != nullptr)
                    PlaceCharacter(ctx, data == 0x2A ? u'@' : ctx.g0Set[data - 32], 0, nullptr);
                break;
            default: {   // 0x11-0x1F
                Log(u" col=%d, G0 character with diacritical mark 0x%02X", ctx.column, data);
                if (data < 32 || g0Set == nullptr)
                    break;
                const int position = NationalPosition(static_cast<std::uint8_t>(data));
                char16_t base = nationalSubset != nullptr && position >= 0 ? nationalSubset[position]
                                : ctx.g0Set != nullptr                    ? ctx.g0Set[data - 32]
                                                                          : g0Set[data - 32];
                const int mark = mode - 0x10;
                if (base == u' ')
                    base = ctx.g2Set != nullptr ? ctx.g2Set[0x40 + mark - 0x20] : base;
                else
                    base = ComposeDiacritic(base, mark);
                PlaceCharacter(ctx, base, 0, nullptr);
                break;
            }
        }
        return true;
    }

    // The row address group.
    switch (mode) {
        case 0x00:
            if (data >= 32)
                Log(u"Bad triplet: Full Screen Colour = %d", data);
            else if (!pageOrActive)
                Log(u"Full Screen Colour = %d (ignored, as ObjectType > ActiveObject)", data);
            else
                Log(u"Full Screen Colour = %d", data);
            if (l25 && data < 32 && pageOrActive)
                screenColour = static_cast<std::uint8_t>(data);
            break;
        case 0x01: {
            ctx.row = (address == 40 ? 24 : address - 40) + ctx.originRow + modRow;
            ctx.column = ctx.originColumn + modColumn;
            ResetObjectAttributes(ctx);
            const int extent = (data >> 5) & 3;
            if (!pageOrActive) {
                Log(u"Full Row Colour = %d (ignored, as ObjectType > ActiveObject)", data);
                break;
            }
            if (extent == 0)
                Log(u"Full Row Colour = %d", data);
            else if (extent == 3)
                Log(u"Full Row Colour = %d,  row %d .. 24", data & 0x1F, ctx.row);
            else
                Log(u"Full Row Colour (reserved), set active position only");
            if (!l25)
                break;
            if (extent == 0)
                ApplyFullRowColour(out, ctx.row, static_cast<std::uint32_t>(data & 0x1F));
            else if (extent == 3)
                for (int r = ctx.row; r <= 24; ++r)
                    ApplyFullRowColour(out, r, static_cast<std::uint32_t>(data & 0x1F));
            break;
        }
        case 0x04: {
            const int originRow = ctx.originRow + modRow, originColumn = ctx.originColumn + modColumn;
            const int row = (address == 40 && originRow == 0 ? 24 : address - 40) + originRow;
            const int column = (l25 && data < 40 ? data : 0) + originColumn;
            Log(u"Set Active Position, row = %d, column = %d", row, column);
            if (!l15)
                break;
            if (ctx.type == 2 && (row != ctx.row || column < ctx.column))
                ResetObjectAttributes(ctx);
            ctx.row = row;
            ctx.column = column;
            ctx.g0Set = g0Set;
            ctx.g2Set = g2Set;
            if (ctx.type == 2 && ctx.attrMask != 0)
                ApplyAdaptive(ctx);
            break;
        }
        case 0x07: {
            if (!pageOrActive) {
                Log(u"Address Display Row 0 (ignored, as ObjectType > ActiveObject)");
                break;
            }
            if (address != 63) {
                Log(u"Address Display Row 0 (ignored as address was not 0x3F)");
                break;
            }
            const int extent = (data >> 5) & 3;
            if (extent == 0)
                Log(u"Address Display Row 0. full row colour = %d", data & 0x1F);
            else if (extent == 3)
                Log(u"Address Display Row 0. full row colour = %d for row 0..24", data & 0x1F);
            else
                Log(u"Address Display Row 0");
            if (!l15)
                break;
            ctx.row = 0;
            ctx.column = 0;
            ResetObjectAttributes(ctx);
            if (extent == 0)
                ApplyFullRowColour(out, 0, static_cast<std::uint32_t>(data & 0x1F));
            else if (extent == 3)
                for (int r = 0; r <= 24; ++r)
                    ApplyFullRowColour(out, r, static_cast<std::uint32_t>(data & 0x1F));
            break;
        }
        case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D:
            Log(u"PDC 0x%02X", data);
            break;
        case 0x10:
            ctx.modifierRow = address - 40;
            ctx.modifierColumn = data > 71 ? 0 : data;
            Log(u"Origin Modifier row = %d, column = %d", ctx.modifierRow, ctx.modifierColumn);
            ctx.originPending = l25;
            break;
        case 0x11:
        case 0x12:
        case 0x13: {
            const int type = mode - 0x10;
            Log(type == 1 ? u"Active Object Invocation" : type == 2 ? u"Adaptive Object Invocation" : u"Passive Object Invocation");
            if (!l25)
                break;
            if (openObjects >= kMaxOpenObjects) {
                Log(u" - Error, too many objects open at once (15)");
                break;
            }
            if (objectCount >= kMaxObjectsPerPage) {
                Log(u" - Error, too many objects on a page (127)");
                break;
            }
            const int originRow = ctx.row + modRow, originColumn = ctx.column + modColumn;
            if (type <= ctx.type) {
                Log(u" - Error, object type called < current object type");
                break;
            }
            const int source = (address >> 3) & 3;
            if (source == 1) {
                Log(u" - ObjectSource Local");
                if (ctx.localAllowed)
                    InvokeLocalObject(ctx, type, ((address & 3) << 3) | ((data >> 4) & 7), data & 0xF, originColumn, originRow);
            } else if (source >= 2) {
                Log(source == 2 ? u" - ObjectSource POP" : u" - ObjectSource GPOP");
                const TtPageLink& link = source == 2 ? pageLinks.pop : pageLinks.gpop;
                const int subpage = data & 0xF;
                if (link.HasPage() && link.highestSubpage >= subpage) {
                    const std::uint32_t key = (static_cast<std::uint32_t>(link.page) << 16) | static_cast<std::uint32_t>(subpage);
                    InvokeObject(ctx, type, key, (address & 3) + 1, ((data >> 5) & 3) * 6 + 2 * type + ((data >> 4) & 1),
                                 originColumn, originRow);
                }
            }
            break;
        }
        case 0x15:
        case 0x16:
        case 0x17:
            Log(mode == 0x15 ? u"END (Active Object Definition 0x%02X)"
                : mode == 0x16 ? u"END (Adaptive Object Definition 0x%02X)"
                               : u"END (Passive Object Definition 0x%02X)",
                data);
            return false;
        case 0x18: {
            const bool normal = (data & 0x40) != 0;
            const bool at25 = (data & 0x10) != 0, at35 = (data & 0x20) != 0;
            const int subpage = data & 0xF;
            if (at25 && at35)
                Log(normal ? u"DRCS Mode: DRCS sub-table = %d" : u"DRCS Mode: GDRCS sub-table = %d", subpage);
            else if (at25)
                Log(normal ? u"DRCS Mode: DRCS sub-table = %d (@level 2.5)" : u"DRCS Mode: GDRCS sub-table = %d (@level 2.5)", subpage);
            else if (at35)
                Log(normal ? u"DRCS Mode: DRCS sub-table = %d (@level 3.5)" : u"DRCS Mode: GDRCS sub-table = %d (@level 3.5)", subpage);
            else
                Log(u"DRCS Mode: reserved");
            if ((level == kLevel25 && at25) || (level == kLevel35 && at35)) {
                const TtPageLink& link = normal ? pageLinks.drcs : pageLinks.gdrcs;
                const TtPage* drcs = link.HasPage() ? RequestPage(TtPage::MakeKey(link.page, static_cast<std::uint8_t>(subpage))) : nullptr;
                (normal ? ctx.drcsPage : ctx.gdrcsPage) = drcs;
            }
            break;
        }
        case 0x1F:
            Log(u"Termination Marker %d", data);
            return false;
        default:
            Log(u"reserved triplet %X, address = 0x%02X, data = 0x%02X", mode, address, data);
            break;
    }
    return true;
}

// ---------------------------------------------------------------------------------------------
// The page's own data and objects

void TtComposer::ParseLocalEnhancements(TtComposedPage& out)
{
    Log(u"Parse X/26 data");
    TtObjectContext ctx;
    ctx.out = &out;
    ctx.SelectArea(0);
    ctx.g0Set = g0Set;
    ctx.g2Set = g2Set;
    ctx.drcsPage = out.drcsPage;
    ctx.gdrcsPage = out.gdrcsPage;
    for (int packet = 0; packet < 16; ++packet) {
        if ((page->x26Mask & (1u << packet)) == 0) {
            Log(u"Error: X26 row not received");
            break;
        }
        bool more = true;
        for (int t = 0; t < 13 && more; ++t)
            more = InterpretTriplet(ctx, page->x26[packet] + 1 + 3 * t);
        if (!more)
            break;
    }
    Log(u"end of 'Parse X/26 data'");
}

namespace {

bool RowReceived(const TtPage& page, int row)
{
    if (row <= 25)
        return row >= 0 && (page.rowMask & (1u << row)) != 0;
    return row - 26 < 16 && (page.x26Mask & (1u << (row - 26))) != 0;
}

const std::uint8_t* RowBytes(const TtPage& page, int row) { return row <= 25 ? page.rows[row] : page.x26[row - 26]; }

}  // namespace

void TtComposer::QueueInvocation(TtObjectContext& ctx, const TtObjectInvocation& invocation)
{
    ++objectCount;
    if (invocation.type == 1)
        RunObject(*ctx.out, invocation);
    else if (invocation.type == 2)
        ctx.out->adaptiveInvocations.push_back(invocation);
    else
        ctx.out->passiveInvocations.push_back(invocation);
}

void TtComposer::InvokeObject(TtObjectContext& ctx, int type, std::uint32_t key, int pointerRow, int pointerPosition,
                              int originColumn, int originRow)
{
    Log(u"\nInvokeObject(%03x.%x index_row=%d, index_triplet = %d.%d offset=%d,%d)", static_cast<int>(key >> 16),
        static_cast<int>(key & 0xFFFF), pointerRow, pointerPosition / 2, pointerPosition & 1, originColumn, originRow);
    const TtPage* source = RequestPage(key);
    if (source == nullptr) {
        Log(u"Error: GPOP/POP page not found");
        return;
    }
    if (!RowReceived(*source, pointerRow) || DecodeHamming84(source->rows[pointerRow][0]) != 1) {
        Log(u"Error: Bad pointer table on GPOP/POP page");
        return;
    }
    const std::uint32_t word = DecodeHamming2418(source->rows[pointerRow] + 1 + 3 * (pointerPosition / 2));
    if (word == kHamming2418Uncorrectable) {
        Log(u"Error: Bad pointer table on GPOP/POP page");
        return;
    }
    const int pointer = static_cast<int>((pointerPosition & 1) != 0 ? (word >> 9) & 0x1FF : word & 0x1FF);
    const int row = pointer / 13 + 3;
    if (!RowReceived(*source, row)) {
        Log(row > 25 ? u"Error: X26 row not received" : u"Error: row not received");
        return;
    }
    if ((row == 3 || row == 4) && (DecodeHamming84(source->rows[row][0]) & 1) != 0) {
        Log(u"Error: designation = 'object data' (0) expected ");
        return;
    }
    TtObjectInvocation invocation;
    invocation.page = source;
    invocation.row = row;
    invocation.triplet = pointer % 13;
    invocation.type = type;
    invocation.localAllowed = false;
    invocation.originColumn = originColumn;
    invocation.originRow = originRow;
    invocation.g0Set = g0Set;
    invocation.g2Set = g2Set;
    QueueInvocation(ctx, invocation);
}

void TtComposer::InvokeLocalObject(TtObjectContext& ctx, int type, int designation, int triplet, int originColumn,
                                   int originRow)
{
    Log(u"\nInvoke local object(X/26/%d triplet = %d offset=%d,%d)", designation, triplet, originRow, originColumn);
    if (designation >= 16 || (page->x26Mask & (1u << designation)) == 0) {
        Log(u"Can't invoke this object");
        return;
    }
    TtObjectInvocation invocation;
    invocation.page = page;
    invocation.row = 26 + designation;
    invocation.triplet = triplet % 13;
    invocation.type = type;
    invocation.localAllowed = true;
    invocation.originColumn = originColumn;
    invocation.originRow = originRow;
    invocation.g0Set = g0Set;
    invocation.g2Set = g2Set;
    QueueInvocation(ctx, invocation);
}

void TtComposer::InvokeDefaultObject(TtComposedPage& out, int type, const TtPageLink& link, int number, bool gpop)
{
    const std::uint32_t word = link.defaultObject[number];
    if (static_cast<int>(word & 3) != type || !link.present || !link.HasPage())
        return;
    Log(gpop ? u"Invoking default gpop object %d, %s:" : u"Invoking default pop object %d, %s:", number + 1, TypeName(type));
    const int subpage = static_cast<int>((word >> 2) & 0xF);
    if (link.highestSubpage < subpage)
        return;
    TtObjectContext ctx;
    ctx.out = &out;
    ctx.SelectArea(0);
    const std::uint32_t key = (static_cast<std::uint32_t>(link.page) << 16) | static_cast<std::uint32_t>(subpage);
    const int pointerRow = (word & 0x40) != 0 ? 2 : 1;
    const int position = static_cast<int>(((word >> 7) & 3) * 6 + 2 * (word & 3) + ((word >> 9) & 1));
    InvokeObject(ctx, type, key, pointerRow, position, 0, 0);
}

void TtComposer::RunObject(TtComposedPage& out, const TtObjectInvocation& invocation)
{
    const TtPage& source = *invocation.page;
    int row = invocation.row;
    int t = invocation.triplet;
    if (!RowReceived(source, row))
        return;
    const std::uint32_t definition = DecodeHamming2418(RowBytes(source, row) + 1 + 3 * t);
    if (definition == kHamming2418Uncorrectable) {
        Log(u"Error: triplet has unrecoverable hamming error");
        return;
    }
    const int address = static_cast<int>(definition & 0x3F);
    const int mode = static_cast<int>((definition >> 6) & 0x1F);
    if (address < 40 || mode < 0x15 || mode > 0x17) {
        Log(u"Error: object definition triplet expected here");
        return;
    }
    const int definedType = mode - 0x14;
    Log(definedType == 1 ? u"Active Object Definition:" : definedType == 2 ? u"Adaptive Object Definition:" : u"Passive Object Definition:");
    bool refused = false;
    if (level == kLevel25 && (address & 0x08) == 0) {
        Log(u" - Not a level 2.5 object, ignored");
        refused = true;
    } else if (level == kLevel35 && (address & 0x10) == 0) {
        Log(u" - Not a level 3.5 object, ignored");
        refused = true;
    } else if (definedType < invocation.type) {
        Log(u"Error: bad ObjectType");
        refused = true;
    }
    if (refused) {
        Log(u"Can't invoke this object");
        return;
    }

    TtObjectContext ctx;
    ctx.out = &out;
    ctx.type = invocation.type;
    ctx.localAllowed = invocation.localAllowed;
    ctx.originRow = ctx.row = invocation.originRow;
    ctx.originColumn = ctx.column = invocation.originColumn;
    ctx.SelectArea(invocation.originColumn);
    ctx.g0Set = invocation.g0Set;
    ctx.g2Set = invocation.g2Set;
    ctx.drcsPage = out.drcsPage;
    ctx.gdrcsPage = out.gdrcsPage;
    if (ctx.type == 2 && ctx.row >= 0 && ctx.row <= 24 && ctx.column >= ctx.firstColumn && ctx.column < ctx.endColumn)
        ctx.attr = out.attrs[ctx.row][ctx.column + ctx.columnOffset];

    ++openObjects;
    for (;;) {
        if (++t == 13) {
            t = 0;
            ++row;
            if (!RowReceived(source, row)) {
                Log(row > 25 ? u"Error: X26 row not received" : u"Error: row not received");
                break;
            }
        }
        if (!InterpretTriplet(ctx, RowBytes(source, row) + 1 + 3 * t))
            break;
    }
    --openObjects;
    Log(u"end of 'InvokeObject'");
}

}  // namespace Teletext
