// Composition of level 1 rows: spacing attributes, sizes, boxes, held mosaics, character sets
// and colour maps.

#include "Quillonview/teletext/TtComposer.h"
#include "TtPacketBuilder.h"

#include <gtest/gtest.h>

#include <memory>

namespace TtComposerTestLocal {

using namespace Teletext;
using namespace Teletext::TtCellAttr;
using namespace TtTest;

namespace {

struct Composed {
    TtPage page;
    TtComposer composer;
    std::unique_ptr<TtComposedPage> out = std::make_unique<TtComposedPage>();

    Composed()
    {
        const Packet40 header = Header({.page = 0x00});
        std::memcpy(page.rows[0], header.data(), 40);
        page.rowMask = 1;
    }
    void SetRow(int row, const Packet40& bytes)
    {
        std::memcpy(page.rows[row], bytes.data(), 40);
        page.rowMask |= 1u << row;
    }
    void Compose(int level = TtComposer::kLevel25)
    {
        composer.page = &page;
        composer.level = level;
        ASSERT_TRUE(composer.Compose(*out));
    }
    std::uint32_t Attr(int row, int column) const { return out->attrs[row][column]; }
    std::uint16_t Char(int row, int column) const { return out->chars[row][column]; }
};

}  // namespace

TEST(TtComposer, NothingIsComposedWithoutAPage)
{
    TtComposer composer;
    TtComposedPage out;
    EXPECT_FALSE(composer.Compose(out));
    EXPECT_EQ(out.chars[5][5], 0x20);
    EXPECT_EQ(out.attrs[5][5], 7u);
}

TEST(TtComposer, DoubleHeightOnRow22BlanksRow23)
{
    Composed c;
    c.composer.rowColour = 0;
    // Red background from column 2, double height text from column 5.
    c.SetRow(22, RowCodes({0x01, 0x1D, 0x07, 0x0D, 'A', 'B'}));
    c.SetRow(23, Row("HIDDEN"));
    c.Compose();
    EXPECT_EQ(c.Char(22, 4), u'A');
    EXPECT_EQ(Size(c.Attr(22, 4)), 1u);
    // Under the double height letters: covered.
    EXPECT_NE(c.Attr(23, 4) & kCovered, 0u);
    EXPECT_NE(c.Attr(23, 5) & kCovered, 0u);
    // Elsewhere: a space with the background of the cell above (red from column 1 on).
    EXPECT_EQ(c.Attr(23, 2) & kCovered, 0u);
    EXPECT_EQ(Background(c.Attr(23, 2)), 1u);
    EXPECT_EQ(Background(c.Attr(23, 0)), 0u);
    EXPECT_EQ(c.Char(23, 0), 0x20);
    EXPECT_EQ(c.Char(23, 10), 0x20);
}

TEST(TtComposer, DoubleHeightOnRow23IsDropped)
{
    Composed c;
    c.SetRow(23, RowCodes({0x0D, 'A'}));
    c.SetRow(24, Row("ROW 24"));
    c.Compose();
    EXPECT_EQ(Size(c.Attr(23, 1)), 0u);
    EXPECT_EQ(c.Char(24, 0), u'R');
    EXPECT_EQ(c.Attr(24, 0) & kCovered, 0u);
}

TEST(TtComposer, DoubleWidthInTheLastColumnIsNormalSize)
{
    Composed c;
    std::vector<std::uint8_t> codes(40, 0x20);
    codes[38] = 0x0E;
    codes[39] = 'W';
    c.SetRow(3, RowCodes(codes));
    c.Compose();
    EXPECT_EQ(c.Char(3, 39), u'W');
    EXPECT_EQ(Size(c.Attr(3, 39)), 0u);
}

TEST(TtComposer, DoubleWidthGivesTheNextCellToTheCharacter)
{
    Composed c;
    c.SetRow(3, RowCodes({0x0E, 'W', 'X'}));
    c.Compose();
    EXPECT_EQ(c.Char(3, 1), u'W');
    EXPECT_EQ(Size(c.Attr(3, 1)), 2u);
    EXPECT_NE(c.Attr(3, 2) & kCovered, 0u);
    EXPECT_EQ(c.Char(3, 2), 0x20);
    // Below level 2.5 double width does not exist.
    Composed l1;
    l1.SetRow(3, RowCodes({0x0E, 'W', 'X'}));
    l1.Compose(TtComposer::kLevel1);
    EXPECT_EQ(Size(l1.Attr(3, 1)), 0u);
    EXPECT_EQ(l1.Char(3, 2), u'X');
}

TEST(TtComposer, BoxingStartsWithTheSecondStartBox)
{
    struct Case {
        std::vector<std::uint8_t> codes;
        int column;
        bool boxed;
    };
    const Case cases[] = {
        {{0x0B, 'A'}, 1, false},            // a single start box does nothing
        {{0x0B, 0x0B, 'A'}, 1, true},       // the cell of the second code is boxed
        {{0x0B, 0x0B, 'A'}, 0, false},
        {{0x0B, 0x0B, 'A', 0x0A, 'B'}, 3, true},   // end box is set-after
        {{0x0B, 0x0B, 'A', 0x0A, 'B'}, 4, false},
    };
    for (const Case& k : cases) {
        Composed c;
        c.SetRow(5, RowCodes(k.codes));
        c.Compose();
        EXPECT_EQ((c.Attr(5, k.column) & kBoxed) != 0, k.boxed) << "column " << k.column;
    }
}

TEST(TtComposer, HeldMosaicFillsAttributeCells)
{
    Composed c;
    // Red mosaics, hold, a full block, then a colour change: its cell shows the held block.
    c.SetRow(6, RowCodes({0x11, 0x1E, 0x7F, 0x12, 0x35}));
    c.Compose();
    EXPECT_EQ(c.Char(6, 2), 0x7F);
    EXPECT_EQ(c.Attr(6, 2) & kKindMask, kKindG1);
    EXPECT_EQ(c.Char(6, 3), 0x7F);
    EXPECT_EQ(c.Attr(6, 3) & kKindMask, kKindG1);
    EXPECT_EQ(Foreground(c.Attr(6, 4)), 2u);   // green from the set-after code
    // Without hold the attribute cell is a space.
    Composed plain;
    plain.SetRow(6, RowCodes({0x11, 0x7F, 0x12, 0x35}));
    plain.Compose();
    EXPECT_EQ(plain.Char(6, 2), 0x20);
    // Capitals in mosaic mode are blast-through text.
    EXPECT_EQ(plain.Attr(6, 3) & kKindMask, kKindG1);
    Composed blast;
    blast.SetRow(6, RowCodes({0x11, 'Q'}));
    blast.Compose();
    EXPECT_EQ(blast.Char(6, 1), u'Q');
    EXPECT_EQ(blast.Attr(6, 1) & kKindMask, 0u);
}

TEST(TtComposer, CharacterSetDesignations)
{
    struct Case {
        int region;
        int national;
        std::uint8_t code;
        char16_t expected;
    };
    const Case cases[] = {
        {0, 4, 0x7B, u'\u00E2'},   // French
        {0, 0, 0x23, u'\u00A3'},   // English
        {0, 1, 0x7E, u'\u00DF'},   // German
        {0, 7, 0x24, u'\u00A4'},   // Latin without a subset: the currency sign
        {2, 6, 0x23, u'\u20BA'},   // Turkish
        {10, 5, 0x60, u'\u05D0'},  // Hebrew alef
        {8, 1, 'A', u' '},         // a designation without sets shows spaces
    };
    for (const Case& k : cases) {
        Composed c;
        HeaderFields h{.page = 0x00, .national = k.national};
        const Packet40 header = Header(h);
        std::memcpy(c.page.rows[0], header.data(), 40);
        c.page.control = static_cast<std::uint32_t>(k.national);
        c.SetRow(1, RowCodes({k.code}));
        c.composer.region = k.region;
        c.Compose();
        EXPECT_EQ(c.Char(1, 0), k.expected) << "region " << k.region << " option " << k.national;
    }
}

TEST(TtComposer, DefaultColourMaps)
{
    Composed c;
    c.Compose();
    EXPECT_EQ(c.composer.clut[1], 0xFFFF0000u);   // CLUT 0 red
    EXPECT_EQ(c.composer.clut[8], 0u);            // CLUT 1 entry 0: transparent
    EXPECT_EQ(c.composer.clut[15], 0xFF777777u);  // half white
    EXPECT_EQ(c.composer.clut[31], 0xFFDDDDDDu);
}

TEST(TtComposer, LevelThreeAndAHalfFallsBackWithoutItsLinks)
{
    Composed c;
    c.Compose(TtComposer::kLevel35);
    EXPECT_EQ(c.composer.level, TtComposer::kLevel25);
}

TEST(TtComposer, SuppressedHeaderAndHeaderColumns)
{
    Composed c;
    const Packet40 header = Header({.page = 0x00}, "TITLE");
    std::memcpy(c.page.rows[0], header.data(), 40);
    c.Compose();
    EXPECT_EQ(c.out->RowText(0), u"        TITLE");
    c.page.control |= kC7SuppressHeader;
    c.Compose();
    EXPECT_EQ(c.out->RowText(0), u"");
}

}  // namespace TtComposerTestLocal
