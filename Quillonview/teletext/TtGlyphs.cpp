/*
 * Turns character codes into boxes, pixels or polygon corners that a renderer can paint. For block
 * mosaics, MosaicSextants and SextantLit share one index order, so a box and its lit test must
 * change together. RasteriseDrcs asks the pattern page how the character is stored, gathers its
 * bit planes from the page rows, looks up a colour for each pixel and scales last. Nothing is kept
 * between calls, and a DRCS or G3 code that cannot be drawn gives an empty result, not an error.
 */
#include "Quillonview/teletext/TtGlyphs.h"

#include "Quillonview/teletext/TtHamming.h"

namespace Teletext {

// ---------------------------------------------------------------------------------------------
// Block mosaics

namespace {

// Separation of two parts along one axis: wide parts lose about a quarter, narrow ones a pixel
// or two.
void Separate(int& position, int& size, int whole, int threshold)
{
    // The test looks at the whole cell, not the part, so both columns or all three bands follow
    // the same rule even when their sizes differ by a pixel.
    if (whole >= threshold) {
        // The shift comes before the shrink because both are worked out from the full size. A part
        // of 10 moves by 17 / 8 = 2 and loses 13 / 4 = 3, leaving 7 pixels with a gap of 2 before
        // and 1 after.
        position += (size + 7) / 8;
        size -= (size + 3) / 4;
        return;
    }
    // A part of 1 pixel stays as it is, so a tiny cell does not lose a sextant. Size 4 ends as 2,
    // moved by 1; size 3 ends as 2, unmoved, because the second test sees the reduced size.
    if (size > 1)
        size -= 1;
    if (size > 2) {
        size -= 1;
        position += 1;
    }
}

}  // namespace

std::array<TtBox, 6> MosaicSextants(int x0, int y0, int width, int height, bool separated)
{
    // The left column takes the odd pixel: a width of 13 gives 7 and 6, so the columns meet
    // exactly.
    int xs[2] = {x0, 0}, ws[2] = {width - width / 2, width / 2};
    xs[1] = x0 + ws[0];
    // The bands are cut by subtraction so that they add up to the height: 20 gives 7, 7 and 6, and
    // 10 gives 4, 3 and 3.
    const int top = height - (2 * height / 3);
    const int bottom = (2 * height / 3) / 2;
    const int middle = height - top - bottom;
    int ys[3] = {y0, y0 + top, y0 + top + middle}, hs[3] = {top, middle, bottom};
    // Separation has to wait until all positions are set, since they are built from the unshrunken
    // sizes.
    if (separated) {
        for (int i = 0; i < 2; ++i)
            Separate(xs[i], ws[i], width, 16);
        for (int i = 0; i < 3; ++i)
            Separate(ys[i], hs[i], height, 24);
    }
    std::array<TtBox, 6> boxes;
    for (int band = 0; band < 3; ++band)
        for (int column = 0; column < 2; ++column)
            boxes[static_cast<std::size_t>(band * 2 + column)] = {xs[column], ys[band], ws[column], hs[band]};
    return boxes;
}

bool SextantLit(std::uint8_t code, int sextant)
{
    // Bit 0x20 is not a sextant but a condition for all of them: 0x35 lights the left column
    // (sextants 0, 2 and 4), while 0x41 lights nothing. The range test stands before the lookup to
    // keep the index inside the table.
    static constexpr std::uint8_t kBits[6] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x40};
    return (code & 0x20) != 0 && sextant >= 0 && sextant < 6 && (code & kBits[sextant]) != 0;
}

// ---------------------------------------------------------------------------------------------
// DRCS

namespace {

// Finds the 4-bit storage mode of one PTU. Mode 0, the plain two-colour pattern, is the fallback
// when the level or the page's x28 data gives no other answer.
int DrcsMode(const TtPage& page, int ptu, int level)
{
    if (level != TtComposer::kLevel35 || (page.x28Mask & (1u << 3)) == 0)
        return 0;
    // The reader expects the first triplet, so the designation byte is stepped over.
    TtTripletReader reader(page.x28[3] + 1);
    const std::uint32_t function = reader.Read(4);
    const std::uint32_t coding = reader.Read(3);
    if ((function != 4 && function != 5) || coding != 0)
        return 0;
    // These bits complete the first triplet (4 + 3 + 11 = 18) and bring the position to the first
    // mode field.
    reader.Read(11);
    // PTU 4 starts at bit 34 and straddles two triplets, which Read handles. From PTU 54 on the
    // field would end past bit 234, so mode 0 is returned.
    const int start = 18 + 4 * ptu;
    if (start + 4 > TtTripletReader::kBits)
        return 0;
    reader.Skip(start - reader.Position());
    return static_cast<int>(reader.Read(4));
}

// Two PTUs of 20 bytes share a row, counted from row 1: PTU 5 is the second half of row 3. The
// result points into the page and lives no longer than it; null means that the row is not marked
// in rowMask or lies past 25.
const std::uint8_t* PtuBytes(const TtPage& page, int ptu)
{
    const int row = ptu / 2 + 1;
    if (row > 25 || (page.rowMask & (1u << row)) == 0)
        return nullptr;
    return page.rows[row] + (ptu % 2) * 20;
}

}  // namespace

TtDrcsGlyph RasteriseDrcs(const TtPage* patternPage, std::uint16_t code, std::uint32_t foreground,
                          std::uint32_t background, const TtComposer& composer, std::uint32_t sizeBits, int level)
{
    TtDrcsGlyph glyph;
    if (patternPage == nullptr)
        return glyph;
    // The low six bits choose the PTU, and bit 0x40 chooses the normal or the global colour
    // tables.
    const int ptu = code & 0x3F;
    const bool normal = (code & 0x40) != 0;
    const int mode = DrcsMode(*patternPage, ptu, level);
    const int planes = mode == 1 ? 2 : mode == 2 ? 4 : 1;
    // Modes 1 and 2 spread their planes over 2 or 4 consecutive PTUs, so the first one must leave
    // room for the rest up to PTU 47. Mode 3 packs its four planes into a single PTU.
    const int lastPtu = mode == 1 ? 46 : mode == 2 ? 44 : 47;
    // Four bits can hold modes up to 15; refusing those above 3 here lets the default case below
    // stand for mode 3 alone.
    if (mode < 0 || mode > 3 || ptu > lastPtu)
        return glyph;
    const std::uint8_t* units[4] = {};
    // All planes are found before a pixel is drawn, so one missing row gives an empty glyph
    // instead of wrong colours.
    for (int p = 0; p < planes; ++p) {
        units[p] = PtuBytes(*patternPage, ptu + p);
        if (units[p] == nullptr)
            return glyph;
    }
    const std::uint32_t* table16 = normal ? composer.dclut16Normal : composer.dclut16Global;
    const std::uint32_t* table4 = normal ? composer.dclut4Normal : composer.dclut4Global;

    // The 12 x 10 pattern, colour by colour.
    std::uint32_t pattern[10][12];
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 12; ++x) {
            // A pattern line is two bytes of six pixels with bit 5 leftmost: x = 7, y = 3 is bit 4
            // of byte 7.
            auto bit = [&](const std::uint8_t* bytes) { return (bytes[2 * y + x / 6] >> (5 - x % 6)) & 1; };
            switch (mode) {
                case 0: pattern[y][x] = bit(units[0]) != 0 ? foreground : background; break;
                // The later PTU carries the higher bit: 1 in units[1] and 0 in units[0] select
                // entry 2.
                case 1: pattern[y][x] = table4[bit(units[1]) * 2 + bit(units[0])]; break;
                case 2:
                    pattern[y][x] = table16[bit(units[3]) * 8 + bit(units[2]) * 4 + bit(units[1]) * 2 + bit(units[0])];
                    break;
                default: {   // 6 x 5 pixels of four planes, each pixel 2 x 2
                    // Each pixel row takes four bytes, one per plane, lowest plane first. For x =
                    // 7, y = 5 that is bit 2 of bytes 8 to 11; the last byte reached is 4 * 4 + 3
                    // = 19, the end of the PTU.
                    const int px = x / 2, py = y / 2;
                    int value = 0;
                    for (int p = 0; p < 4; ++p)
                        value |= ((units[0][4 * py + p] >> (5 - px)) & 1) << p;
                    pattern[y][x] = table16[value];
                    break;
                }
            }
        }
    }
    // Scaling repeats pixels by integer division: at double width, output columns 10 and 11 both
    // take pattern column 5.
    const int sx = (sizeBits & TtCellAttr::kDoubleWidth) != 0 ? 2 : 1;
    const int sy = (sizeBits & TtCellAttr::kDoubleHeight) != 0 ? 2 : 1;
    glyph.width = 12 * sx;
    glyph.height = 10 * sy;
    glyph.pixels.resize(static_cast<std::size_t>(glyph.width * glyph.height));
    for (int y = 0; y < glyph.height; ++y)
        for (int x = 0; x < glyph.width; ++x)
            glyph.pixels[static_cast<std::size_t>(y * glyph.width + x)] = pattern[y / sy][x / sx];
    return glyph;
}

namespace {

// The count is needed because unused points are zero and would otherwise pass for corners at (0,
// 0). Coordinates are grid lines, so 12 is the far edge of the cell.
struct G3Glyph {
    int count;
    TtGridPoint points[14];
};

// The polygons of the G3 characters 0x20 to 0x7F on a 12 x 12 grid of the cell. 0x2F and
// 0x4D to 0x4F are drawn as a pattern and ellipses; 0x5F, 0x6E, 0x6F, 0x7E and 0x7F draw nothing.
constexpr G3Glyph kG3GlyphTable[96] = {
    {3, {{0, 8}, {6, 12}, {0, 12}}},   // 20
    {3, {{0, 8}, {12, 12}, {0, 12}}},   // 21
    {3, {{0, 4}, {6, 12}, {0, 12}}},   // 22
    {3, {{0, 4}, {12, 12}, {0, 12}}},   // 23
    {3, {{0, 0}, {6, 12}, {0, 12}}},   // 24
    {3, {{0, 0}, {12, 12}, {0, 12}}},   // 25
    {5, {{0, 4}, {6, 0}, {12, 0}, {12, 12}, {0, 12}}},   // 26
    {4, {{0, 4}, {12, 0}, {12, 12}, {0, 12}}},   // 27
    {5, {{0, 8}, {6, 0}, {12, 0}, {12, 12}, {0, 12}}},   // 28
    {4, {{0, 8}, {12, 0}, {12, 12}, {0, 12}}},   // 29
    {4, {{0, 12}, {6, 0}, {12, 0}, {12, 12}}},   // 2A
    {4, {{0, 8}, {12, 4}, {12, 12}, {0, 12}}},   // 2B
    {5, {{0, 0}, {12, 0}, {12, 12}, {0, 12}, {6, 6}}},   // 2C
    {5, {{0, 0}, {6, 6}, {12, 0}, {12, 12}, {0, 12}}},   // 2D
    {4, {{2, 0}, {4, 0}, {4, 12}, {2, 12}}},   // 2E
    {0, {}},   // 2F
    {3, {{12, 8}, {6, 12}, {12, 12}}},   // 30
    {3, {{12, 8}, {0, 12}, {12, 12}}},   // 31
    {3, {{12, 4}, {6, 12}, {12, 12}}},   // 32
    {3, {{12, 4}, {0, 12}, {12, 12}}},   // 33
    {3, {{12, 0}, {6, 12}, {12, 12}}},   // 34
    {3, {{12, 0}, {0, 12}, {12, 12}}},   // 35
    {5, {{0, 0}, {6, 0}, {12, 4}, {12, 12}, {0, 12}}},   // 36
    {4, {{0, 0}, {12, 4}, {12, 12}, {0, 12}}},   // 37
    {5, {{0, 0}, {6, 0}, {12, 8}, {12, 12}, {0, 12}}},   // 38
    {4, {{0, 0}, {12, 8}, {12, 12}, {0, 12}}},   // 39
    {4, {{0, 0}, {6, 0}, {12, 12}, {0, 12}}},   // 3A
    {4, {{0, 4}, {12, 8}, {12, 12}, {0, 12}}},   // 3B
    {5, {{0, 0}, {12, 0}, {6, 6}, {12, 12}, {0, 12}}},   // 3C
    {5, {{0, 0}, {12, 0}, {12, 12}, {6, 6}, {0, 12}}},   // 3D
    {4, {{8, 0}, {10, 0}, {10, 12}, {8, 12}}},   // 3E
    {4, {{0, 0}, {12, 0}, {12, 12}, {0, 12}}},   // 3F
    {8, {{0, 4}, {5, 4}, {5, 0}, {7, 0}, {7, 4}, {12, 4}, {12, 8}, {0, 8}}},   // 40
    {8, {{0, 4}, {12, 4}, {12, 8}, {7, 8}, {7, 12}, {5, 12}, {5, 8}, {0, 8}}},   // 41
    {8, {{5, 0}, {7, 0}, {7, 4}, {12, 4}, {12, 8}, {7, 8}, {7, 12}, {5, 12}}},   // 42
    {8, {{5, 0}, {7, 0}, {7, 12}, {5, 12}, {5, 8}, {0, 8}, {0, 4}, {5, 4}}},   // 43
    {6, {{5, 0}, {7, 0}, {2, 6}, {7, 12}, {5, 12}, {0, 6}}},   // 44
    {6, {{5, 0}, {7, 0}, {12, 6}, {7, 12}, {5, 12}, {10, 6}}},   // 45
    {6, {{0, 5}, {6, 10}, {12, 5}, {12, 7}, {6, 12}, {0, 7}}},   // 46
    {6, {{0, 5}, {6, 0}, {12, 5}, {12, 7}, {6, 2}, {0, 7}}},   // 47
    {4, {{5, 0}, {7, 0}, {0, 7}, {0, 5}}},   // 48
    {4, {{5, 0}, {7, 0}, {12, 5}, {12, 7}}},   // 49
    {4, {{0, 7}, {0, 5}, {7, 12}, {5, 12}}},   // 4A
    {4, {{12, 5}, {12, 7}, {7, 12}, {5, 12}}},   // 4B
    {12, {{0, 4}, {5, 4}, {5, 0}, {7, 0}, {7, 4}, {12, 4}, {12, 8}, {7, 8}, {7, 12}, {5, 12}, {5, 8}, {0, 8}}},   // 4C
    {0, {}},   // 4D
    {0, {}},   // 4E
    {0, {}},   // 4F
    {4, {{5, 0}, {7, 0}, {7, 12}, {5, 12}}},   // 50
    {4, {{0, 5}, {12, 5}, {12, 7}, {0, 7}}},   // 51
    {6, {{5, 12}, {5, 5}, {12, 5}, {12, 7}, {7, 7}, {7, 12}}},   // 52
    {6, {{0, 5}, {7, 5}, {7, 12}, {5, 12}, {5, 7}, {0, 7}}},   // 53
    {6, {{5, 0}, {7, 0}, {7, 5}, {12, 5}, {12, 7}, {5, 7}}},   // 54
    {6, {{5, 0}, {7, 0}, {7, 7}, {0, 7}, {0, 5}, {5, 5}}},   // 55
    {8, {{5, 0}, {7, 0}, {7, 5}, {12, 5}, {12, 7}, {7, 7}, {7, 12}, {5, 12}}},   // 56
    {8, {{5, 0}, {7, 0}, {7, 12}, {5, 12}, {5, 7}, {0, 7}, {0, 5}, {5, 5}}},   // 57
    {8, {{0, 5}, {12, 5}, {12, 7}, {7, 7}, {7, 12}, {5, 12}, {5, 7}, {0, 7}}},   // 58
    {8, {{0, 5}, {5, 5}, {5, 0}, {7, 0}, {7, 5}, {12, 5}, {12, 7}, {0, 7}}},   // 59
    {12, {{0, 5}, {5, 5}, {5, 0}, {7, 0}, {7, 5}, {12, 5}, {12, 7}, {7, 7}, {7, 12}, {5, 12}, {5, 7}, {0, 7}}},   // 5A
    {8, {{0, 5}, {5, 5}, {5, 2}, {10, 5}, {10, 7}, {5, 10}, {5, 7}, {0, 7}}},   // 5B
    {8, {{2, 5}, {7, 2}, {7, 5}, {12, 5}, {12, 7}, {7, 7}, {7, 10}, {2, 7}}},   // 5C
    {8, {{2, 7}, {5, 2}, {7, 2}, {10, 7}, {7, 7}, {7, 12}, {5, 12}, {5, 7}}},   // 5D
    {8, {{2, 7}, {5, 10}, {7, 10}, {10, 7}, {7, 7}, {7, 0}, {5, 0}, {5, 7}}},   // 5E
    {0, {}},   // 5F
    {5, {{0, 0}, {12, 0}, {12, 12}, {6, 12}, {0, 8}}},   // 60
    {4, {{0, 0}, {12, 0}, {12, 12}, {0, 8}}},   // 61
    {5, {{0, 0}, {12, 0}, {12, 12}, {6, 12}, {0, 4}}},   // 62
    {4, {{0, 0}, {12, 0}, {12, 12}, {0, 4}}},   // 63
    {4, {{0, 0}, {12, 0}, {12, 12}, {6, 12}}},   // 64
    {3, {{0, 0}, {12, 0}, {12, 12}}},   // 65
    {3, {{0, 0}, {6, 0}, {0, 4}}},   // 66
    {3, {{0, 0}, {12, 0}, {0, 4}}},   // 67
    {3, {{0, 0}, {6, 0}, {0, 8}}},   // 68
    {3, {{0, 0}, {12, 0}, {0, 8}}},   // 69
    {3, {{0, 0}, {6, 0}, {0, 12}}},   // 6A
    {4, {{0, 0}, {12, 0}, {12, 4}, {0, 8}}},   // 6B
    {3, {{0, 0}, {6, 6}, {0, 12}}},   // 6C
    {3, {{0, 0}, {12, 0}, {6, 6}}},   // 6D
    {0, {}},   // 6E
    {0, {}},   // 6F
    {5, {{0, 0}, {12, 0}, {12, 8}, {6, 12}, {0, 12}}},   // 70
    {4, {{0, 0}, {12, 0}, {12, 8}, {0, 12}}},   // 71
    {5, {{0, 0}, {12, 0}, {12, 4}, {6, 12}, {0, 12}}},   // 72
    {4, {{0, 0}, {12, 0}, {12, 4}, {0, 12}}},   // 73
    {4, {{0, 0}, {12, 0}, {6, 12}, {0, 12}}},   // 74
    {3, {{0, 0}, {12, 0}, {0, 12}}},   // 75
    {3, {{6, 0}, {12, 0}, {12, 4}}},   // 76
    {3, {{0, 0}, {12, 0}, {12, 4}}},   // 77
    {3, {{6, 0}, {12, 0}, {12, 8}}},   // 78
    {3, {{0, 0}, {12, 0}, {12, 8}}},   // 79
    {3, {{6, 0}, {12, 0}, {12, 12}}},   // 7A
    {4, {{0, 0}, {12, 0}, {12, 8}, {0, 4}}},   // 7B
    {3, {{12, 0}, {12, 12}, {6, 6}}},   // 7C
    {3, {{0, 12}, {6, 6}, {12, 12}}},   // 7D
    {0, {}},   // 7E
    {0, {}},   // 7F
};

}  // namespace

// The span views the constant table, so it stays valid after the call. Codes outside the table and
// entries with a count of 0 both give an empty span, so callers test its size.
std::span<const TtGridPoint> G3GlyphPoints(std::uint8_t code)
{
    if (code < 0x20 || code > 0x7F)
        return {};
    // Code 0x2E, for example, is entry 14 with four corners.
    const G3Glyph& glyph = kG3GlyphTable[code - 0x20];
    return {glyph.points, static_cast<std::size_t>(glyph.count)};
}

}  // namespace Teletext
