/*
 * Checks the path from caption memory to pixels: cell geometry, font sizing, backgrounds,
 * underlines, visible rows and channel choice. The pixel tests fill a CaptionMemory with Put,
 * render it through Draw, and probe the image at places computed from CaptionGeometry. Those
 * probes move along with the geometry, so only the geometry test, with its absolute numbers, pins
 * the layout itself. The channel tests start from FieldDecoder objects instead, and the last test
 * blends a caption over a plain picture and saves it.
 */
#include "filters/common/captions/CaptionRenderer.h"

#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

namespace CaptionRendererTestLocal {

using namespace CCDecoder;

namespace {

// A memory with `text` written from column `column` of `row` in attribute `attribute` (kind set to
// character); '~' stands for a transparent space.
void Put(CaptionMemory& m, int row, int column, const std::u16string& text, std::uint32_t attribute = Attr::Default) {
    // The no-break space 0x00A0 is what the memory holds for a transparent space; an ordinary
    // blank stays 0x20 and keeps its background. Columns are not clipped here, so the text has to
    // fit in the row.
    for (char16_t ch : text) {
        m.characters[row][column] = ch == u'~' ? 0x00A0 : ch;
        m.attributes[row][column] = Attr::WithKind(attribute, KindCharacter);
        ++column;
    }
}

// An aspectX of 4 gives 4:3, and any other value is paired with 9, so callers pass 16 for a wide
// picture.
CaptionRenderParams Params(int w, int h, int aspectX = 4) {
    CaptionRenderParams p;
    p.width = w;
    p.height = h;
    p.aspectX = aspectX;
    p.aspectY = aspectX == 4 ? 3 : 9;
    return p;
}

// The result of one rendering, with the geometry for the same picture size and ratio, so that a
// test can turn rows and columns into pixel positions.
struct Drawn {
    CaptionImage image;
    std::vector<CaptionRect> rects;
    CaptionGeometry geometry;
};

// Reset comes first because it gives the image its size. The fonts are local to the call, so a
// test that needs font measures sets up its own CaptionFonts with the same cell size.
Drawn Draw(const CaptionMemory& m, const CaptionRenderParams& p) {
    Drawn d;
    d.image.Reset(p.width, p.height);
    CaptionFonts fonts;
    DrawCaptions(d.image, fonts, p, m, d.rects);
    d.geometry = CaptionGeometry::For(p.width, p.height, p.aspectX);
    return d;
}

int AlphaAt(const Drawn& d, double x, double y) { return d.image.Pixel(int(x), int(y))[3]; }

// The right and bottom edges are exclusive, and an empty area gives 0. The maximum finds glyph ink
// anywhere in an area, so a test need not know the shape of the letters.
int MaxAlphaIn(const Drawn& d, double x1, double y1, double x2, double y2) {
    int best = 0;
    for (int y = int(y1); y < int(y2); ++y)
        for (int x = int(x1); x < int(x2); ++x)
            best = std::max(best, int(d.image.Pixel(x, y)[3]));
    return best;
}

}  // namespace

TEST(CaptionGeometry, PictureSizes) {
    struct Case {
        int w, h, aspectX;
        bool wide;
        double rowHeight, cellWidth, column0;
    };
    // A wide picture divides the middle 80 percent of its width into 42 cells: 0.8 x 1920 = 1536.
    // A 4:3 picture divides it into 32, so 720 gives 576 / 32 = 18.
    const double wideCell1080 = 1536.0 / 42;
    // Row height is 80 percent of the picture height over 15 rows: 0.8 x 1080 / 15 = 57.6. Column
    // 0 lies one cell left of the text area at 4:3 (72 - 18 = 54), and four cells inside the 10
    // percent margin when wide. With ratio 0 the size decides: 1080 lines count as wide, 576 do
    // not.
    const Case cases[] = {
        {1920, 1080, 16, true, 57.6, wideCell1080, 192 + wideCell1080 * 4},
        {1920, 1080, 0, true, 57.6, wideCell1080, 192 + wideCell1080 * 4},   // tall enough without a ratio
        {720, 480, 4, false, 25.6, 18.0, 72 - 18.0},
        {720, 576, 16, true, 0.8 * 576 / 15, 576.0 / 42, 72 + 576.0 / 42 * 4},
        {720, 576, 0, false, 0.8 * 576 / 15, 18.0, 72 - 18.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << 'x' << c.h << " aspect " << c.aspectX);
        const CaptionGeometry g = CaptionGeometry::For(c.w, c.h, c.aspectX);
        EXPECT_EQ(g.wide, c.wide);
        EXPECT_NEAR(g.rowHeight, c.rowHeight, 1e-9);
        EXPECT_NEAR(g.cellWidth, c.cellWidth, 1e-9);
        EXPECT_NEAR(g.ColumnX(0), c.column0, 1e-9);
        EXPECT_NEAR(g.RowY(0), 0.1 * c.h, 1e-9);
        // The 32 text columns stay centred.
        EXPECT_NEAR(g.ColumnX(1) + g.ColumnX(33) - c.w, 0.0, 1e-9);
    }
    // 1080 lines: column c starts at 192 + cell x (c + 4).
    EXPECT_NEAR(CaptionGeometry::For(1920, 1080, 16).ColumnX(10), 192 + wideCell1080 * 14, 1e-9);
}

TEST(CaptionFonts, SizesTheFaceToTheCell) {
    CaptionFonts fonts;
    // This is the cell of a 720x480 picture at 4:3, the size the pixel tests mostly draw at.
    fonts.Setup(18.0, 25.6);
    ASSERT_TRUE(fonts.Ready()) << "monospaced font missing: " << CaptionFonts::DefaultRegular();
    EXPECT_TRUE(fonts.Hint());   // cell width 18 > 16
    EXPECT_GT(fonts.Ascent(), 0.0);
    EXPECT_LT(fonts.Ascent(), 25.6);
    CaptionFonts small;
    small.Setup(10.0, 12.0);
    EXPECT_FALSE(small.Hint());
    // Scaled advance of a character is one cell.
    EXPECT_GT(fonts.Scale(), 0.5);
    EXPECT_LT(fonts.Scale(), 2.0);
}

TEST(CaptionRenderer, FiveCharactersOnOpaqueBlack) {
    CaptionMemory m;
    Put(m, 14, 10, u"HELLO");
    const Drawn d = Draw(m, Params(720, 480));
    const CaptionGeometry& g = d.geometry;
    ASSERT_EQ(d.rects.size(), 1u);
    // Near the top of the row there is no glyph ink, so a probe there reads the background alone,
    // even in columns that hold text.
    const double top = g.RowY(14), mid = top + 2;   // a line above the glyphs
    // The background reaches one cell beyond the text on both sides, at alpha 120, black.
    EXPECT_EQ(AlphaAt(d, g.ColumnX(9) + 1, mid), OpaqueBackgroundAlpha);
    EXPECT_EQ(AlphaAt(d, g.ColumnX(16) - 1, mid), OpaqueBackgroundAlpha);
    EXPECT_EQ(AlphaAt(d, g.ColumnX(9) - 2, mid), 0);
    EXPECT_EQ(AlphaAt(d, g.ColumnX(16) + 2, mid), 0);
    const std::uint8_t* px = d.image.Pixel(int(g.ColumnX(12)), int(mid));
    EXPECT_EQ(px[0] + px[1] + px[2], 0);
    // The text is white and fully opaque where it is inked.
    bool inked = false;
    // Only column 10, the H, is searched. Smoothed edges blend with the background, so one pure
    // white pixel at full alpha is enough.
    for (int y = int(top); y < int(top + g.rowHeight) && !inked; ++y)
        for (int x = int(g.ColumnX(10)); x < int(g.ColumnX(11)); ++x) {
            const std::uint8_t* p = d.image.Pixel(x, y);
            if (p[3] == 255 && p[0] == 255 && p[1] == 255 && p[2] == 255)
                inked = true;
        }
    EXPECT_TRUE(inked);
    // The rectangle bounds everything drawn, and nothing lies outside it.
    const CaptionRect r = d.rects[0];
    // The rectangle takes whole pixels and adds one on each side. Here left is 216 - 1 = 215, top
    // is 406.4 cut to 406 less 1 = 405, and right is 324 + 18 + 1 = 343.
    EXPECT_EQ(r.left, int(g.ColumnX(9)) - 1);
    EXPECT_EQ(r.top, int(top) - 1);
    EXPECT_EQ(r.bottom, int(top + g.rowHeight) + 1);
    EXPECT_EQ(r.right, int(g.ColumnX(15) + std::trunc(g.cellWidth)) + 1);
    for (int y = 0; y < d.image.height; ++y) {
        for (int x = 0; x < d.image.width; ++x) {
            // Right and bottom are exclusive. ASSERT stops at the first stray pixel instead of
            // reporting thousands.
            if (d.image.Pixel(x, y)[3] != 0) {
                ASSERT_TRUE(x >= r.left && x < r.right && y >= r.top && y < r.bottom) << x << ',' << y;
            }
        }
    }
}

TEST(CaptionRenderer, BackgroundOpacities) {
    struct Case {
        const char* name;
        std::uint32_t opacity;
        int backgroundAlpha;
    };
    // The opacity field has two bits, so 3 can occur; it is drawn like 0, as opaque.
    const Case cases[] = {{"opaque", 0, 120}, {"semi-transparent", 1, 60}, {"transparent", 2, 0}, {"opaque 3", 3, 120}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CaptionMemory m;
        Put(m, 5, 3, u"ABC", (Attr::Default & ~Attr::OpacityMask) | (c.opacity << Attr::OpacityShift));
        const Drawn d = Draw(m, Params(720, 480));
        const CaptionGeometry& g = d.geometry;
        // Column 2 is the padding cell left of the text, so no glyph can disturb the reading.
        EXPECT_EQ(AlphaAt(d, g.ColumnX(2) + 2, g.RowY(5) + 2), c.backgroundAlpha);
        // Text is drawn whatever the background.
        EXPECT_EQ(MaxAlphaIn(d, g.ColumnX(3), g.RowY(5), g.ColumnX(6), g.RowY(6)), 255);
        EXPECT_EQ(d.rects.size(), 1u);
    }
}

TEST(CaptionRenderer, TransparentSpaceSplitsTheBackgroundNotTheSegment) {
    CaptionMemory m;
    Put(m, 7, 5, u"AB~CD");
    const Drawn d = Draw(m, Params(720, 480));
    const CaptionGeometry& g = d.geometry;
    const double y = g.RowY(7) + 2;
    EXPECT_EQ(d.rects.size(), 1u);
    EXPECT_EQ(AlphaAt(d, g.ColumnX(5) + 2, y), OpaqueBackgroundAlpha);
    // The blank is in column 7, between B in 6 and C in 8. Its alpha of 0 also shows that the
    // neighbouring backgrounds do not extend their padding cell into it. One pixel is left out at
    // each side for rounding.
    EXPECT_EQ(MaxAlphaIn(d, g.ColumnX(7) + 1, g.RowY(7), g.ColumnX(8) - 1, g.RowY(8)), 0);   // under the space
    EXPECT_EQ(AlphaAt(d, g.ColumnX(9) + 2, y), OpaqueBackgroundAlpha);
}

// Underlines lie a twelfth of a row below the baseline, a twentieth of a row thick, in the text's
// colour, and start at the first character: the mid-row cell that turned underline on keeps none.
TEST(CaptionRenderer, UnderlinesStartAtCharacters) {
    CaptionMemory m;
    const std::uint32_t green = (Attr::Default & ~Attr::ForegroundMask) | Green | Attr::Underline;
    // The mid-row code takes up a cell of its own, shown as a blank. It already has the underline
    // attribute, so only its kind tells the renderer to draw no line there.
    m.characters[9][4] = 0x20;
    m.attributes[9][4] = Attr::WithKind(green, KindMidRowColour);
    Put(m, 9, 5, u"ABC", green);
    const Drawn d = Draw(m, Params(720, 480));
    const CaptionGeometry& g = d.geometry;
    CaptionFonts fonts;
    // The ascent depends on the cell size, so the same width and height as in Draw are needed to
    // find the same baseline.
    fonts.Setup(g.cellWidth, g.rowHeight);
    ASSERT_TRUE(fonts.Ready());
    const double lineTop = g.RowY(9) + fonts.Ascent() + g.rowHeight / 12;
    const int y = int(std::lround(lineTop));
    const std::uint32_t rgb = ColourRgb(Green);
    // The first, middle and last part of the three characters in columns 5 to 7, which shows that
    // the line runs unbroken from the start of A to the end of C.
    for (double x : {g.ColumnX(5) + 1, g.ColumnX(6) + g.cellWidth / 2, g.ColumnX(8) - 1}) {
        const std::uint8_t* p = d.image.Pixel(int(x), y);
        EXPECT_EQ(p[3], 255) << x;
        // Pixels are stored blue, green, red, so this packing gives red in the high byte, as in
        // ColourRgb.
        EXPECT_EQ(p[0] | p[1] << 8 | p[2] << 16, int(rgb)) << x;
    }
    // Under the mid-row cell and past the last character: the background only.
    EXPECT_EQ(AlphaAt(d, g.ColumnX(4) + g.cellWidth / 2, y), OpaqueBackgroundAlpha);
    EXPECT_EQ(AlphaAt(d, g.ColumnX(8) + 2, y), OpaqueBackgroundAlpha);
    // A twentieth of a row thick (25.6 / 20 = 1.28 lines): a line or two, not more.
    const int x = int(g.ColumnX(6) + g.cellWidth / 2);
    int thick = 0;
    // Counting starts at the line's first row, y, so the ink of the letter above it is not taken
    // for underline.
    for (int yy = int(g.RowY(9)); yy < int(g.RowY(10)); ++yy)
        thick += d.image.Pixel(x, yy)[3] == 255 && yy >= y ? 1 : 0;
    EXPECT_GE(thick, 1);
    EXPECT_LE(thick, 2);
    EXPECT_EQ(d.rects.size(), 1u);
}

TEST(CaptionRenderer, RowsShownByRenderMode) {
    struct Case {
        std::int32_t mode, base;
        std::vector<int> rows;
    };
    // Roll-up modes show only their 2, 3 or 4 rows ending at the base row. With base 0 and four
    // rows the window would begin at row -3 and is cut to row 0. Pop-on ignores the base row and
    // shows all rows that hold text.
    const Case cases[] = {
        {RollUp2, 14, {13, 14}},
        {RollUp4, 0, {0}},
        {RollUp3, 6, {4, 5, 6}},
        {PopOn, 14, {0, 3, 4, 5, 6, 12, 13, 14}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " base " << c.base);
        CaptionMemory m;
        for (int r : {0, 3, 4, 5, 6, 12, 13, 14})
            Put(m, r, 1, u"X");
        m.renderMode = c.mode;
        m.baseRow = c.base;
        const Drawn d = Draw(m, Params(720, 480));
        std::vector<int> rows;
        // Each row holds one X and so gives one rectangle. Adding 1 undoes the margin, and
        // rounding undoes the cut to whole pixels: row 13 starts at 380.8, its rectangle at 379,
        // and (380 - 48) / 25.6 = 12.97 gives 13.
        for (const CaptionRect& r : d.rects)
            rows.push_back(int(std::lround((r.top + 1 - d.geometry.y0) / d.geometry.rowHeight)));
        EXPECT_EQ(rows, c.rows);
    }
}

TEST(CaptionRenderer, ChannelZeroIsTransparent) {
    FieldDecoder f1(1), f2(2);
    // The bytes carry odd parity: 0x94 is 0x14 and 0xC1 is the letter A. The pairs select
    // paint-on, place the cursor on the bottom row and write. Paint-on writes straight into the
    // displayed memory, so no end of caption is needed.
    for (auto [b1, b2] : {std::pair{0x94, 0x29}, std::pair{0x94, 0xF4}, std::pair{0xC1, 0xC2}})
        f1.Decode(std::uint8_t(b1), std::uint8_t(b2));   // paint-on "AB" on CC1
    CaptionRenderParams p = Params(320, 240);
    CaptionFonts fonts;
    std::vector<CaptionRect> rects;
    const CaptionImage on = RenderCaptions(p, f1, f2, rects, fonts);
    EXPECT_FALSE(rects.empty());
    EXPECT_NE(std::count(on.bgra.begin(), on.bgra.end(), 0), std::ptrdiff_t(on.bgra.size()));
    p.channel = 0;
    // Without this the rectangles of the first rendering could remain and hide what the second one
    // reports.
    rects.clear();
    const CaptionImage off = RenderCaptions(p, f1, f2, rects, fonts);
    EXPECT_TRUE(rects.empty());
    // The image keeps its full size with all bytes zero, so a caller can overlay it without a
    // special case.
    EXPECT_EQ(off.bgra.size(), std::size_t(320 * 240 * 4));
    EXPECT_EQ(std::count(off.bgra.begin(), off.bgra.end(), 0), std::ptrdiff_t(off.bgra.size()));
}

TEST(CaptionRenderer, ChannelNumbers) {
    FieldDecoder f1(1), f2(2);
    // Addresses are compared, so each number must give the decoder's own memory, not an equal
    // copy. Numbers 1 to 4 are the caption channels, two a field, and 5 and 6 the text channel of
    // each field.
    EXPECT_EQ(&ChannelByNumber(f1, f2, 1), &f1.DataChannel(0).Displayed());
    EXPECT_EQ(&ChannelByNumber(f1, f2, 2), &f1.DataChannel(1).Displayed());
    EXPECT_EQ(&ChannelByNumber(f1, f2, 3), &f2.DataChannel(0).Displayed());
    EXPECT_EQ(&ChannelByNumber(f1, f2, 4), &f2.DataChannel(1).Displayed());
    EXPECT_EQ(&ChannelByNumber(f1, f2, 5), &f1.TextChannel().Displayed());
    EXPECT_EQ(&ChannelByNumber(f1, f2, 6), &f2.TextChannel().Displayed());
    // A number outside the known range falls back to the first caption channel.
    EXPECT_EQ(&ChannelByNumber(f1, f2, 9), &f1.DataChannel(0).Displayed());
}

// Draws a two-line caption with colours, italics, underline and a transparent space over a grey
// picture, and writes it as a PNG next to the build for a look.
TEST(CaptionRenderer, WritesASampleImage) {
    CaptionMemory m;
    Put(m, 13, 4, u"Quillonview captions ");
    // The text before it has 21 characters from column 4, so column 25 follows directly and the
    // change of colour and slant falls within one line.
    Put(m, 13, 25, u"in", (Attr::Default & ~Attr::ForegroundMask) | Yellow | Attr::Italics);
    Put(m, 14, 4, u"on green", (Attr::Default & ~(Attr::BackgroundMask | Attr::OpacityMask)) |
                                   (Green << Attr::BackgroundShift) | (1u << Attr::OpacityShift));
    Put(m, 14, 12, u"~");
    Put(m, 14, 13, u"underlined", Attr::Default | Attr::Underline);
    const Drawn d = Draw(m, Params(720, 480));
    // QImage uses the caption's buffer without copying it, so d must outlive this object.
    // Format_ARGB32 matches the stored blue, green, red, alpha order on little-endian machines.
    QImage caption(d.image.bgra.data(), d.image.width, d.image.height, QImage::Format_ARGB32);
    QImage picture(d.image.width, d.image.height, QImage::Format_ARGB32);
    picture.fill(QColor(90, 110, 130));
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const QColor s = caption.pixelColor(x, y), b = picture.pixelColor(x, y);
            // Colours are not premultiplied, so they are weighted by alpha here. Black at alpha
            // 120 over (90, 110, 130) leaves 135/255 of the picture: (47, 58, 68).
            const double a = s.alphaF();
            picture.setPixelColor(x, y, QColor(int(s.red() * a + b.red() * (1 - a)), int(s.green() * a + b.green() * (1 - a)),
                                               int(s.blue() * a + b.blue() * (1 - a))));
        }
    const std::filesystem::path out = std::filesystem::path(QV_BINARY_DIR) / "caption-sample.png";
    ASSERT_TRUE(picture.save(QString::fromStdString(out.string())));
    EXPECT_EQ(d.rects.size(), 2u);   // one segment a row: the transparent space splits only the background
}

}  // namespace CaptionRendererTestLocal
