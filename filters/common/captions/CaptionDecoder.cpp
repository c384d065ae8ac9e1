/*
 * Two stages turn received byte pairs into caption cells. FieldDecoder checks parity, drops the
 * second copy of a doubled control code, skips XDS data on field 2, folds the second data
 * channel's codes onto the first's and picks the target channel. ChannelDecoder then prints
 * characters or runs control codes at a cursor in one of its two memories. Changes go to write_
 * while displayed_ is the memory on screen: pop-on keeps the two apart, the other modes make them
 * the same. Both stages carry state from pair to pair, so pairs must arrive in transmission order.
 */
#include "filters/common/captions/CaptionDecoder.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace CCDecoder {

namespace {

// Also what a damaged character shows as, because FieldDecoder replaces a byte that fails parity
// with 0x7F.
constexpr std::uint16_t SolidBlock = 0x25A0;

// Indexed by the second byte minus 0x30, so 0x39 gives 0x00A0, the transparent space that the
// renderer leaves without a background.
constexpr std::uint16_t SpecialCharacters[16] = {
    0x00AE, 0x00B0, 0x00BD, 0x00BF, 0x2122, 0x00A2, 0x00A3, 0x266B,
    0x00E0, 0x00A0, 0x00E8, 0x00E2, 0x00EA, 0x00EE, 0x00F4, 0x00FB,
};

constexpr std::uint16_t Extended12[32] = {
    0x00C1, 0x00C9, 0x00D3, 0x00DA, 0x00DC, 0x00FC, 0x2018, 0x00A1, 0x002A, 0x0027, 0x2500,
    0x00A9, 0x2120, 0x2022, 0x201C, 0x201D, 0x00C0, 0x00C2, 0x00C7, 0x00C8, 0x00CA, 0x00CB,
    0x00EB, 0x00CE, 0x00CF, 0x00EF, 0x00D4, 0x00D9, 0x00F9, 0x00DB, 0x00AB, 0x00BB,
};

constexpr std::uint16_t Extended13[32] = {
    0x00C3, 0x00E3, 0x00CD, 0x00CC, 0x00EC, 0x00D2, 0x00F2, 0x00D5, 0x00F5, 0x007B, 0x007D,
    0x005C, 0x005E, 0x005F, 0x007C, 0x007E, 0x00C4, 0x00E4, 0x00D6, 0x00F6, 0x00DF, 0x00A5,
    0x00A4, 0x23D0, 0x00C5, 0x00E5, 0x00D8, 0x00F8, 0x23A1, 0x23A4, 0x23A3, 0x23A6,
};

// Maps the codes where the caption set departs from ASCII; the rest pass through as their own
// UTF-16 value.
std::uint16_t BasicCharacter(std::uint8_t c) {
    switch (c) {
    case 0x2A: return 0x00E1;
    case 0x5C: return 0x00E9;
    case 0x5E: return 0x00ED;
    case 0x5F: return 0x00F3;
    case 0x60: return 0x00FA;
    case 0x7B: return 0x00E7;
    case 0x7C: return 0x00F7;
    case 0x7D: return 0x00D1;
    case 0x7E: return 0x00F1;
    case 0x7F: return SolidBlock;
    default: return c;
    }
}

// Valid control codes: bit n set when second-byte high nibble n is allowed, by first byte 0x10..0x17.
constexpr std::uint8_t ValidNibbles[8] = {
    0b0011'0100,  // 0x10: 2, 4, 5
    0b1111'1100,  // 0x11
    0b1111'1100,  // 0x12
    0b1111'1100,  // 0x13
    0b1111'0100,  // 0x14: not 3
    0b1111'0100,  // 0x15: not 3
    0b1111'0000,  // 0x16: 4..7
    0b1111'0100,  // 0x17: not 3
};

// 0-based caption row of a preamble address code; -1 when the pair names no row.
int PreambleRow(std::uint8_t d, std::uint8_t e) {
    // The first byte names a pair of rows and bit 0x20 of the second picks the lower one: 0x14
    // with 0x70 is row 14, the bottom row. 0x10 has a single row.
    const bool second = (e & 0x20) != 0;
    switch (d) {
    case 0x11: return second ? 1 : 0;
    case 0x12: return second ? 3 : 2;
    case 0x15: return second ? 5 : 4;
    case 0x16: return second ? 7 : 6;
    case 0x17: return second ? 9 : 8;
    case 0x10: return second ? -1 : 10;
    case 0x13: return second ? 12 : 11;
    case 0x14: return second ? 14 : 13;
    default: return -1;
    }
}

constexpr std::uint32_t SetForeground(std::uint32_t a, std::uint32_t fg) {
    return (a & ~Attr::ForegroundMask) | (fg & 7);
}
constexpr std::uint32_t SetUnderline(std::uint32_t a, bool on) {
    return on ? (a | Attr::Underline) : (a & ~Attr::Underline);
}

}  // namespace

// Counts all eight bits, so it needs the byte as received, before the parity bit is masked off.
bool OddParity(std::uint8_t b) { return (std::popcount(b) & 1) != 0; }

std::uint32_t ColourRgb(std::uint32_t index) {
    static constexpr std::uint32_t rgb[8] = {0xFFFFFF, 0x00FF00, 0x0000FF, 0x00FFFF,
                                             0xFF0000, 0xFFFF00, 0xFF00FF, 0x000000};
    return rgb[index & 7];
}

void CaptionMemory::Erase() {
    for (int r = 0; r < Rows; ++r)
        EraseRow(r);
}

// Both column bounds are inclusive. The changed flag is left alone, so callers that touch the
// visible memory set it themselves.
void CaptionMemory::EraseRow(int row, int fromColumn, int toColumn) {
    for (int c = fromColumn; c <= toColumn; ++c) {
        characters[row][c] = 0;
        attributes[row][c] = Attr::Default;
    }
}

// ---------------------------------------------------------------------------------------------

ChannelDecoder::ChannelDecoder(std::int32_t id)
    : displayed_(&memories_[1]), id_(id), text_(id == 4 || id == 5), write_(&memories_[0]) {}

void ChannelDecoder::Reset() {
    for (CaptionMemory& m : memories_) {
        m.Erase();
        m.changed = true;
        m.baseRow = 14;
    }
    column_ = 1;
    row_ = 14;
    write_ = &memories_[0];
    mode_ = PopOn;
    shown_ = 1;
    attribute_ = Attr::Default;
}

// Takes first bytes already folded to 0x10..0x17. A first byte below 0x10 prints nothing but its
// second byte may still print, and a control first byte with a second below 0x20 has no effect.
void ChannelDecoder::Decode(std::uint8_t d, std::uint8_t e) {
    if (d == 0 && e == 0)
        return;
    if (d < 0x10 || d > 0x1F || e < 0x20) {
        if (d >= 0x20)
            WriteCharacter(BasicCharacter(d));
        if (e >= 0x20)
            WriteCharacter(BasicCharacter(e));
        return;
    }
    ControlCode(d, e);
}

void ChannelDecoder::WriteCharacter(std::uint16_t c) {
    // The cell's attribute must be settled before it is propagated, and the cursor must still be
    // on this cell while that happens, so Forward comes last of the three.
    SetCellKind(KindCharacter);
    write_->characters[row_][column_] = c;
    PropagateAttributes();
    Forward();
    Changed();
}

// Settles the attribute for the cell at the cursor. A written cell on the left passes its
// attribute on, which overrides attribute_. When the left cell is empty, the running attribute,
// for instance from a preamble, applies instead and is also stored in that empty cell.
void ChannelDecoder::SetCellKind(std::uint32_t kind) {
    std::uint32_t* cells = write_->attributes[row_];
    if (column_ > 0) {
        const std::uint32_t left = cells[column_ - 1];
        if (Attr::Kind(left) != KindEmpty) {
            attribute_ = left;
        } else {
            attribute_ = Attr::WithKind(attribute_, KindEmpty);
            cells[column_ - 1] = attribute_;
        }
    }
    attribute_ = Attr::WithKind(attribute_, kind);
    cells[column_] = attribute_;
}

// Carries a change at the cursor rightwards over text that is already there. Each cell takes the
// running attribute but keeps what its own kind sets: after a change to green, plain characters
// turn green up to the next mid-row colour cell, which brings its own colour. The first empty cell
// ends the walk.
void ChannelDecoder::PropagateAttributes() {
    std::uint32_t* cells = write_->attributes[row_];
    std::uint32_t a = attribute_;
    for (int c = column_ + 1; c <= LastColumn; ++c) {
        const std::uint32_t cell = cells[c];
        const std::uint32_t kind = Attr::Kind(cell);
        // The running word takes on the cell's own kind, so storing it below cannot turn one kind
        // of cell into another.
        a = Attr::WithKind(a, kind);
        switch (kind) {
        case KindEmpty:
            return;
        case KindCharacter:
            break;
        case KindBackground:
            // 0xF8 covers bits 3 to 7, the background colour and the opacity together.
            a = (a & ~0xF8u) | (cell & 0xF8u);
            break;
        case KindForegroundBlack:
        case KindMidRowColour: {
            const std::uint32_t taken = Attr::ForegroundMask | Attr::Underline;
            a = (a & ~taken) | (cell & taken);
            a &= ~(Attr::Italics | Attr::Flash);
            break;
        }
        case KindMidRowItalics:
            a = (a & ~Attr::Underline) | (cell & Attr::Underline);
            a = (a & ~Attr::Flash) | Attr::Italics;
            break;
        case KindFlash:
            a |= Attr::Flash;
            break;
        default:  // preamble kind and unknown kinds keep their cell
            continue;
        }
        cells[c] = a;
    }
}

// Attribute codes occupy a cell that shows as a space, so that PropagateAttributes can later find
// the code by its kind.
void ChannelDecoder::StoreAttributeAndSpace() {
    write_->attributes[row_][column_] = attribute_;
    write_->characters[row_][column_] = 0x20;
}

void ChannelDecoder::Forward() {
    // At column 32 the cursor stays put, so further characters overwrite the last cell.
    if (column_ < LastColumn)
        ++column_;
}

// Edits to the hidden memory need no redraw; the flip that later shows it sets the flag through
// Mark.
void ChannelDecoder::Changed() {
    if (write_ == displayed_)
        displayed_->changed = true;
}

void ChannelDecoder::Finish() {
    PropagateAttributes();
    Forward();
    Changed();
}

// Acts on the memory displayed_ points at, so callers switch memories first.
void ChannelDecoder::Mark(std::int32_t renderMode) {
    displayed_->changed = true;
    displayed_->renderMode = renderMode;
}

// Used by the modes that draw straight onto the screen: roll-up, paint-on and text.
void ChannelDecoder::ShowShown() {
    write_ = displayed_ = &memories_[shown_];
}

void ChannelDecoder::EraseBoth() {
    memories_[0].Erase();
    memories_[1].Erase();
}

void ChannelDecoder::ControlCode(std::uint8_t d, std::uint8_t e) {
    // Background and black foreground codes replace the cell before the cursor instead of taking a
    // new one. The step stops at column 1, outside the margin.
    const auto backOne = [this] {
        if (column_ > 1)
            --column_;
    };
    // Reads the left cell even when it is empty, where SetCellKind would keep the running
    // attribute.
    const auto takeLeft = [this] {
        if (column_ > 0)
            attribute_ = write_->attributes[row_][column_ - 1];
    };

    if (d == 0x10 && e >= 0x20 && e <= 0x2F) {  // background attributes
        backOne();
        SetCellKind(KindBackground);
        attribute_ &= ~(Attr::BackgroundMask | Attr::OpacityMask | Attr::Italics | Attr::Flash);
        // Bits 1 to 3 are the colour and bit 0 the opacity: 0x23 gives colour 1, green, with
        // opacity 1, semi-transparent.
        attribute_ |= (((e >> 1) & 7u) << Attr::BackgroundShift) | ((e & 1u) << Attr::OpacityShift);
        StoreAttributeAndSpace();
        Finish();
    } else if (d == 0x17 && e == 0x2D) {  // background transparent
        backOne();
        takeLeft();
        SetCellKind(KindBackground);
        // Opacity 2 makes the renderer draw no background; the background colour bits stay as they
        // were.
        attribute_ = (attribute_ & ~Attr::OpacityMask) | (2u << Attr::OpacityShift);
        StoreAttributeAndSpace();
        Finish();
    } else if (d == 0x17 && (e == 0x2E || e == 0x2F)) {  // foreground black
        backOne();
        takeLeft();
        SetCellKind(KindForegroundBlack);
        attribute_ = SetUnderline(SetForeground(attribute_, Black), e & 1);
        attribute_ &= ~(Attr::Italics | Attr::Flash);
        StoreAttributeAndSpace();
        Finish();
    } else if (d == 0x17 && e >= 0x24 && e <= 0x2A) {
        // special assignments: nothing to do
    } else if (d == 0x11 && e >= 0x20 && e <= 0x2D) {  // mid-row colour
        SetCellKind(KindMidRowColour);
        // Bits 1 to 3 are the colour and bit 0 the underline: 0x2B gives colour 5, yellow,
        // underlined. A colour code also ends italics and flash.
        attribute_ = SetUnderline(SetForeground(attribute_, (e >> 1) & 7u), e & 1);
        attribute_ &= ~(Attr::Italics | Attr::Flash);
        StoreAttributeAndSpace();
        Finish();
    } else if (d == 0x11 && (e == 0x2E || e == 0x2F)) {  // mid-row italics
        SetCellKind(KindMidRowItalics);
        // Unlike the colour codes, this keeps the foreground colour in force.
        attribute_ = SetUnderline(attribute_ | Attr::Italics, e & 1) & ~Attr::Flash;
        StoreAttributeAndSpace();
        Finish();
    } else if (d == 0x11 && e >= 0x30 && e <= 0x3F) {  // special characters
        SetCellKind(KindCharacter);
        write_->characters[row_][column_] = SpecialCharacters[e - 0x30];
        Finish();
    } else if ((d == 0x12 || d == 0x13) && e >= 0x20 && e <= 0x3F) {  // extended characters
        if (column_ > 0)
            --column_;  // replaces the standard character sent before it
        SetCellKind(KindCharacter);
        write_->characters[row_][column_] = (d == 0x12 ? Extended12 : Extended13)[e - 0x20];
        Finish();
    } else if (d == 0x14 && e >= 0x20 && e <= 0x2F) {
        Miscellaneous(e);
    } else if (d == 0x17 && e >= 0x21 && e <= 0x23) {  // tab offsets
        // 0x22 moves two columns. The skipped cells are not written, so empty ones remain a gap
        // between segments.
        column_ = std::min(LastColumn, column_ + (e - 0x20));
        attribute_ = Attr::WithKind(attribute_, KindPreamble);
    } else if ((d == 0x10 && e >= 0x40 && e <= 0x5F) || (d >= 0x11 && d <= 0x17 && e >= 0x40 && e <= 0x7F)) {
        Preamble(d, e);
    }
}

void ChannelDecoder::Miscellaneous(std::uint8_t e) {
    switch (e) {
    case 0x20:  // RCL
        // Loading goes to the hidden memory while the shown one stays on screen until EOC.
        write_ = &memories_[shown_ ^ 1];
        displayed_ = &memories_[shown_];
        mode_ = PopOn;
        Mark(PopOn);
        break;
    case 0x21:  // BS
        if (column_ > 1) {
            // The cursor is at least 1 after this step, so the cell to its left exists, at worst
            // the margin. The emptied cell keeps kind KindCharacter, so attributes still propagate
            // across it to text on its right.
            --column_;
            attribute_ = Attr::WithKind(write_->attributes[row_][column_ - 1], KindCharacter);
            write_->attributes[row_][column_] = attribute_;
            // The character under the cursor goes: a backspace that left it on screen would
            // show the very character the captioner took back.
            write_->characters[row_][column_] = 0;
            PropagateAttributes();
            Changed();
        }
        break;
    case 0x24:  // DER
        write_->EraseRow(row_, column_, LastColumn);
        Changed();
        break;
    case 0x25:
    case 0x26:
    case 0x27: {  // RU2, RU3, RU4
        // 0x25, 0x26 and 0x27 become 0, 1 and 2, the values of RollUp2, RollUp3 and RollUp4.
        const std::int32_t next = e - 0x25;
        ShowShown();
        // Pop-on and paint-on text must not scroll along with roll-up text, so it is cleared; a
        // change between roll-up depths keeps the rows already showing.
        if (mode_ == PopOn || mode_ == PaintOn) {
            EraseBoth();
            column_ = 1;
            row_ = 14;
        } else if (next == RollUp3 && mode_ == RollUp2) {
            // With the base at row 14, two rows are 13 and 14, a third adds row 12 and a fourth
            // row 11. Rows that join the window are cleared so that old text does not reappear.
            write_->EraseRow(12);
        } else if (next == RollUp4 && mode_ == RollUp2) {
            write_->EraseRow(11);
            write_->EraseRow(12);
        } else if (next == RollUp4 && mode_ == RollUp3) {
            write_->EraseRow(11);
        }
        // Set only now, because the tests above compare with the previous mode.
        mode_ = next;
        Mark(next);
        break;
    }
    case 0x28:  // FON
        SetCellKind(KindFlash);
        attribute_ |= Attr::Flash;
        StoreAttributeAndSpace();
        Forward();
        Changed();
        break;
    case 0x29:  // RDC
        ShowShown();
        mode_ = PaintOn;
        Mark(PaintOn);
        break;
    case 0x2A:  // TR
        // Restarting text fixes on memory 0 and clears everything, whatever was shown before.
        shown_ = 0;
        ShowShown();
        mode_ = Text;
        Mark(Text);
        EraseBoth();
        attribute_ = Attr::Default;
        column_ = 0;
        row_ = 0;
        break;
    case 0x2B:  // RTD
        ShowShown();
        // Resuming while already in text mode continues at the old cursor; coming from another
        // mode starts on a clean screen.
        if (mode_ != Text) {
            EraseBoth();
            attribute_ = Attr::Default;
            column_ = 0;
            row_ = 0;
        }
        mode_ = Text;
        Mark(Text);
        break;
    case 0x2C:  // EDM
        displayed_->Erase();
        displayed_->changed = true;
        break;
    case 0x2D:  // CR
        // Only the roll-up modes scroll, and the mode value plus 2 is the window depth. In RollUp3
        // at row 14, top is 12: row 13 moves to 12, row 14 to 13, and row 14 is then cleared. When
        // the window would start above row 0, nothing moves and only the cursor's row is cleared.
        if (mode_ <= RollUp4) {
            const int n = mode_ + 2;
            const int top = row_ - n + 1;
            if (top >= 0 && top <= 13) {
                for (int r = top + 1; r <= top + n - 1 && r < Rows; ++r) {
                    std::memcpy(write_->characters[r - 1], write_->characters[r], sizeof write_->characters[r]);
                    std::memcpy(write_->attributes[r - 1], write_->attributes[r], sizeof write_->attributes[r]);
                }
            }
            write_->EraseRow(row_);
            column_ = 1;
            attribute_ = Attr::Default;
            displayed_->changed = true;
        }
        break;
    case 0x2E:  // ENM
        memories_[shown_ ^ 1].Erase();
        break;
    case 0x2F:  // EOC
        // The flip shows the loaded memory at once. The memory that was on screen becomes the
        // write target with its text intact, until ENM or later codes erase it.
        shown_ ^= 1;
        write_ = &memories_[shown_ ^ 1];
        displayed_ = &memories_[shown_];
        mode_ = PopOn;
        Mark(PopOn);
        break;
    default:  // AOF, AON and the unassigned codes
        break;
    }
}

void ChannelDecoder::Preamble(std::uint8_t d, std::uint8_t e) {
    const int row = PreambleRow(d, e);
    if (row < 0)
        return;
    // The renderer ends a roll-up window at this row. Text channels take only the attribute and
    // column from a preamble and keep their own row.
    displayed_->baseRow = row;
    if (!text_)
        row_ = row;
    attribute_ = SetUnderline(Attr::Default, e & 1);
    if ((e & 0x10) == 0) {
        column_ = 1;
        const std::uint32_t colour = (e >> 1) & 7u;
        if (colour == 7)
            attribute_ |= Attr::Italics;  // white italics
        else
            attribute_ = SetForeground(attribute_, colour);
    } else {
        // Indents go in steps of four columns: 0x76 has index 3, which gives column 13.
        column_ = 4 * ((e >> 1) & 7) + 1;
    }
    // No cell is written here; the attribute reaches the screen with the next character that has
    // an empty cell on its left.
    attribute_ = Attr::WithKind(attribute_, KindPreamble);
}

// ---------------------------------------------------------------------------------------------

FieldDecoder::FieldDecoder(std::int32_t field)
    : data1_(field == 2 ? 2 : 0), data2_(field == 2 ? 3 : 1), channels_{&data1_, &data2_},
      text_(field == 2 ? 5 : 4), field_(field) {}

void FieldDecoder::Decode(std::uint8_t b1, std::uint8_t b2) {
    std::uint8_t d = b1 & 0x7F;
    std::uint8_t e = b2 & 0x7F;

    // A damaged first byte right after a control code with the same second byte is taken as that
    // code's second copy. Otherwise it prints as a solid block.
    if (!OddParity(b1)) {
        if (last1_ != 0 && b2 == last2_) {
            last2_ = 0;  // the repeat of a control code whose first byte was damaged
            return;
        }
        d = 0x7F;
    }

    // Compared before last1_ is cleared, so only the pair directly after a control code counts as
    // its copy. A third identical pair is carried out again.
    const bool repeat = b1 == last1_ && b2 == last2_;
    last1_ = 0;

    bool control = false;
    if (d == 0) {
        if (e == 0)
            return;  // filler
    } else {
        control = d >= 0x10 && d <= 0x1F;
    }

    if (!OddParity(b2)) {
        // The remembered pair was cleared above, so an intact second transmission of this code
        // still takes effect.
        if (control)
            return;
        e = 0x7F;
    } else if (control) {
        if (repeat)
            return;  // second transmission of a doubled code
        last1_ = b1;
        last2_ = b2;
    }

    // On field 2 a non-control pair with a first byte below 0x10 starts XDS data. Everything after
    // it is skipped, printable pairs included, until a control code arrives.
    if (field_ == 2 && (xds_ || d < 0x10)) {
        if (!control) {
            xds_ = true;
            return;
        }
        xds_ = false;
    }

    if (control) {
        // 0x1C becomes 0x14 on data channel 1. The channel is remembered, because the character
        // pairs that follow do not name one.
        const std::uint8_t folded = d >= 0x18 ? std::uint8_t(d ^ 0x08) : d;
        // 0x14 with 0x2C tests bit 2, which is set, and passes; 0x14 with 0x35 tests bit 3 and is
        // dropped before it can change the data channel.
        const int nibble = e >> 4;
        if (!(ValidNibbles[folded - 0x10] & (1u << nibble)))
            return;
        dataChannel_ = d >= 0x18 ? 1 : 0;
        d = folded;

        if ((d == 0x14 || d == 0x15) && e >= 0x20 && e <= 0x2F) {
            // Field 2 carries these codes under 0x15 and field 1 under 0x14. Field 2's are
            // rewritten to 0x14, the one form ChannelDecoder handles, and the other field's form
            // is ignored.
            if (field_ == 2) {
                if (d == 0x14)
                    return;
                d = 0x14;
            } else if (d == 0x15) {
                return;
            }
            // Codes that select a caption mode lead back to the data channels, TR and RTD lead to
            // the text channel, and the others leave the routing as it is.
            switch (e) {
            case 0x20: case 0x25: case 0x26: case 0x27: case 0x29: case 0x2F:
                textMode_ = false;
                break;
            case 0x2A: case 0x2B:
                textMode_ = true;
                break;
            default:
                break;
            }
        }
    }

    (textMode_ ? text_ : *channels_[dataChannel_]).Decode(d, e);
}

}  // namespace CCDecoder
