// Composed pages drawn into images: mosaic cells in their colours and sextants, DRCS characters
// with their pattern pixels, smoothed mosaics, the page's place in the window, the frame colours
// and hatch, suppressed headers, newsflash boxes, concealed and flashing text, attribute labels.

#include "Quillonview/teletext/TtGlyphs.h"
#include "Quillonview/teletext/TtDecoderMap.h"
#include "Quillonview/teletext/TtLayout.h"
#include "Quillonview/tsanalysis/AnalysisDump.h"
#include "Quillonview/teletext/views/TtPageRenderer.h"
#include "Quillonview/teletext/TtPacketBuilder.h"
#include "tests/FileBytes.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>

#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <memory>

namespace TtPageRendererTestLocal {

using namespace Teletext;
using namespace TtTest;

namespace {

class Store : public ZQTeletextViewBase {
public:
    std::map<std::uint32_t, const TtPage*> pages;
    const TtPage* GetPage(std::uint32_t key) const override
    {
        auto it = pages.find(key);
        return it == pages.end() ? nullptr : it->second;
    }
    const std::uint8_t* GetMagazinePacket(int, int) const override { return nullptr; }
};

void SetRow(TtPage& page, int row, const Packet40& bytes)
{
    std::memcpy(page.rows[row], bytes.data(), 40);
    page.rowMask |= 1u << row;
}

Packet40 Filled(std::uint8_t value)
{
    Packet40 p;
    p.fill(EncodeHamming84(value));
    return p;
}

constexpr std::uint32_t T(int address, int mode, int data)
{
    return static_cast<std::uint32_t>(address) | (static_cast<std::uint32_t>(mode) << 6) | (static_cast<std::uint32_t>(data) << 11);
}

QGuiApplication& App()
{
    static int argc = 1;
    static char name[] = "test";
    static char* argv[] = {name, nullptr};
    static QGuiApplication app(argc, argv);
    return app;
}

}  // namespace

TEST(TtGlyphs, SextantsSplitTheCellAndSeparatedOnesLeaveGaps)
{
    const auto solid = MosaicSextants(0, 0, 12, 10, false);
    EXPECT_EQ(solid[0], (TtBox{0, 0, 6, 4}));
    EXPECT_EQ(solid[1], (TtBox{6, 0, 6, 4}));
    EXPECT_EQ(solid[2], (TtBox{0, 4, 6, 3}));
    EXPECT_EQ(solid[5], (TtBox{6, 7, 6, 3}));
    // A 12-pixel cell: each part loses one pixel, and two with a step to the right.
    const auto small = MosaicSextants(0, 0, 12, 10, true);
    EXPECT_EQ(small[0], (TtBox{1, 1, 4, 2}));
    // A 24-pixel cell: gaps of about an eighth of each part.
    const auto large = MosaicSextants(0, 0, 24, 30, true);
    EXPECT_EQ(large[0].x, 2);
    EXPECT_EQ(large[0].width, 9);
    EXPECT_FALSE(SextantLit(0x10, 4));   // bit 0x20 clear: not a mosaic
    EXPECT_TRUE(SextantLit(0x70, 5));
}

namespace {

// A page store behind a view: pages are put straight into the decoder's store.
struct Stage {
    ZQTeletext decoder{0x100};
    ZQTeletextView view;
    TtPageRenderer renderer;

    Stage() { App(); }
    TtPage& Add(std::uint16_t number)
    {
        TtPage& page = decoder.pages[TtPage::MakeKey(number, 0)];
        page.page = number;
        return page;
    }
    // Composes page `number` at the level.
    void Show(std::uint16_t number, int level = TtComposer::kLevel25)
    {
        view.Bind(&decoder);
        ASSERT_TRUE(view.SelectPage(static_cast<std::int16_t>(number), -1));
        view.levelSetting = level;
        ASSERT_TRUE(view.Compose());
    }
    // Draws the page alone onto a grey image: cells of 12 x 10 pixels from (0, 0).
    QImage DrawCells()
    {
        QImage image(480, 250, QImage::Format_ARGB32_Premultiplied);
        image.fill(QColor(0x80, 0x80, 0x80));
        QPainter painter(&image);
        Platform::GraphicsCanvas g(painter);
        view.composedPage->cellWidth = 12;
        view.composedPage->cellHeight = 10;
        view.composer.pageRect = {0, 0, 12 * LayoutColumns(view.composer), 10 * LayoutRows(view.composer)};
        renderer.metrics.Update(g, 480, 240, 40, 24, {});
        renderer.DrawPage(g, 0, 0, view);
        return image;
    }
    // Draws the whole window.
    QImage DrawWindow(int width, int height)
    {
        QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter painter(&image);
        Platform::GraphicsCanvas g(painter);
        renderer.Draw(g, view, {0, 0, width, height}, true);
        return image;
    }
};

constexpr QRgb kBlack = 0xFF000000, kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF, kWhite = 0xFFFFFFFF,
               kYellow = 0xFFFFFF00, kCyan = 0xFF00FFFF, kMagenta = 0xFFFF00FF;

QRgb Cell(const QImage& image, int column, int row, int x, int y)
{
    return image.pixel(column * 12 + x, row * 10 + y);
}

// How many pixels of the cell (12 x 10 at column, row) have the colour.
int CountIn(const QImage& image, int column, int row, QRgb colour, int columns = 1, int rows = 1)
{
    int n = 0;
    for (int y = row * 10; y < (row + rows) * 10; ++y)
        for (int x = column * 12; x < (column + columns) * 12; ++x)
            n += image.pixel(x, y) == colour ? 1 : 0;
    return n;
}

}  // namespace

TEST(TtPageRenderer, MosaicRowAndDrcsCharacterOfALevel25Page)
{
    Stage stage;
    // The magazine organisation table of magazine 1 names DRCS page 1B0 for page 100.
    TtPage& mot = stage.Add(0x1FE);
    Packet40 entries = Filled(0);
    entries[1] = EncodeHamming84(1);   // page 00: normal DRCS link 1
    SetRow(mot, 1, entries);
    Packet40 drcsLinks = Filled(0xF);
    const int word = 0x8000 | (0x1B0 << 4);
    for (int i = 0; i < 4; ++i)
        drcsLinks[static_cast<std::size_t>(6 + i)] = EncodeHamming84(static_cast<std::uint8_t>((word >> (12 - 4 * i)) & 0xF));
    SetRow(mot, 21, drcsLinks);
    // DRCS page: character 5 (row 3, second half) has its upper five lines set.
    TtPage& drcs = stage.Add(0x1B0);
    Packet40 patterns{};
    for (int line = 0; line < 5; ++line)
        patterns[static_cast<std::size_t>(20 + 2 * line)] = patterns[static_cast<std::size_t>(21 + 2 * line)] = 0x3F;
    SetRow(drcs, 3, patterns);

    TtPage& page = stage.Add(0x100);
    SetRow(page, 0, Header({.page = 0x00}));
    // Red full block, green full block, blue left column.
    SetRow(page, 1, RowCodes({0x11, 0x7F, 0x12, 0x7F, 0x14, 0x35}));
    Packet40 x26{};
    x26[0] = EncodeHamming84(0);
    const std::uint32_t triplets[3] = {T(42, 0x04, 0), T(3, 0x0D, 0x40 | 5), T(63, 0x1F, 0)};
    for (int i = 0; i < 13; ++i)
        EncodeHamming2418(i < 3 ? triplets[i] : T(63, 0x1F, 0), x26.data() + 1 + 3 * i);
    std::memcpy(page.x26[0], x26.data(), 40);
    page.x26Mask = 1;

    stage.Show(0x100);
    ASSERT_EQ(stage.view.composedPage->drcsPage, &drcs);
    const QImage image = stage.DrawCells();

    EXPECT_EQ(Cell(image, 0, 1, 6, 5), kBlack);   // the attribute cell shows a space
    for (int y : {0, 5, 9}) {
        EXPECT_EQ(Cell(image, 1, 1, 0, y), kRed) << y;
        EXPECT_EQ(Cell(image, 1, 1, 11, y), kRed) << y;
        EXPECT_EQ(Cell(image, 3, 1, 6, y), kGreen) << y;
        EXPECT_EQ(Cell(image, 5, 1, 2, y), kBlue) << y;    // left column lit
        EXPECT_EQ(Cell(image, 5, 1, 9, y), kBlack) << y;   // right column dark
    }
    // The DRCS character: white upper half, black lower half, exactly on its lines.
    for (int x = 0; x < 12; ++x) {
        EXPECT_EQ(Cell(image, 3, 2, x, 0), kWhite) << x;
        EXPECT_EQ(Cell(image, 3, 2, x, 4), kWhite) << x;
        EXPECT_EQ(Cell(image, 3, 2, x, 5), kBlack) << x;
        EXPECT_EQ(Cell(image, 3, 2, x, 9), kBlack) << x;
    }
    // The bled canvas is clipped to the DRCS cell: its neighbours keep their backgrounds.
    EXPECT_EQ(Cell(image, 2, 2, 11, 0), kBlack);
    EXPECT_EQ(Cell(image, 4, 2, 0, 0), kBlack);
    EXPECT_EQ(Cell(image, 3, 1, 6, 9), kGreen);
}

TEST(TtPageRenderer, DoubleHeightAndSeparatedBlockMosaics)
{
    Stage stage;
    TtPage& page = stage.Add(0x100);
    SetRow(page, 0, Header({.page = 0x00}));
    // Double height yellow full block; a separated cyan full block.
    SetRow(page, 2, RowCodes({0x0D, 0x13, 0x7F, 0x0C, 0x1A, 0x16, 0x7F}));
    stage.Show(0x100);
    const QImage image = stage.DrawCells();
    EXPECT_EQ(CountIn(image, 2, 2, kYellow), 120);
    EXPECT_EQ(CountIn(image, 2, 3, kYellow), 120);   // the row below is covered too
    // Separated: a 12-pixel wide cell keeps one-pixel gaps left of each part.
    EXPECT_EQ(Cell(image, 6, 2, 0, 2), kBlack);
    EXPECT_EQ(Cell(image, 6, 2, 1, 1), kCyan);
    const int lit = CountIn(image, 6, 2, kCyan);
    EXPECT_GT(lit, 40);
    EXPECT_LT(lit, 100);
}

TEST(TtPageRenderer, SmoothedMosaicsFillTheirShapes)
{
    App();
    struct Case {
        std::uint16_t code;
        int x, y;        // a pixel of a 24 x 24 cell
        bool lit;
    };
    const Case cases[] = {
        {0x3F, 1, 1, true},     {0x3F, 22, 22, true},    // full block
        {0x25, 2, 21, true},    {0x25, 21, 2, false},    // lower-left triangle
        {0x2E, 5, 12, true},    {0x2E, 12, 12, false},   // thin bar at x 2..4 of 12
        {0x4E, 12, 12, true},   {0x4E, 1, 1, false},     // filled ellipse
        {0x4F, 12, 12, false},  {0x4F, 12, 3, true},     // outlined ellipse: hollow centre
        {0x5F, 12, 12, false},  {0x10, 12, 12, false},   // no shape; below 0x20
    };
    for (const Case& c : cases) {
        QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter painter(&image);
        Platform::GraphicsCanvas g(painter);
        DrawSmoothMosaic(c.code, g, 0, 0, 24, 24, 0xFFFF0000);
        painter.end();
        EXPECT_EQ(image.pixel(c.x, c.y) == kRed, c.lit) << std::hex << c.code << " at " << std::dec << c.x << "," << c.y;
    }
    // 0x2F: a checkerboard of the colour over what was there.
    QImage image(24, 24, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::blue);
    {
        QPainter painter(&image);
        Platform::GraphicsCanvas g(painter);
        DrawSmoothMosaic(0x2F, g, 0, 0, 24, 24, 0xFFFF0000);
    }
    int red = 0, blue = 0;
    for (int y = 0; y < 24; ++y)
        for (int x = 0; x < 24; ++x)
            (image.pixel(x, y) == kRed ? red : blue) += 1;
    EXPECT_EQ(red, 288);
    EXPECT_EQ(blue, 288);
    EXPECT_NE(image.pixel(0, 0), image.pixel(2, 0));
    EXPECT_NE(image.pixel(0, 0), image.pixel(0, 2));
}

TEST(TtPageRenderer, ConcealedAndFlashingText)
{
    Stage stage;
    TtPage& page = stage.Add(0x100);
    SetRow(page, 0, Header({.page = 0x00}));
    SetRow(page, 3, RowCodes({0x18, 'W', 'W', 0x08, 'W', 'W'}));   // concealed, then flashing
    stage.Show(0x100);
    auto whiteIn = [&](const QImage& image, int column) { return CountIn(image, column, 3, kWhite); };

    QImage image = stage.DrawCells();
    EXPECT_EQ(whiteIn(image, 1), 0) << "concealed";
    stage.view.composer.showConcealed = true;
    stage.view.composer.flashPhase = 0;
    image = stage.DrawCells();
    EXPECT_GT(whiteIn(image, 1), 0) << "revealed";
    EXPECT_EQ(whiteIn(image, 4), 0) << "slow flash is dark in phases 0 to 2";
    stage.view.composer.flashPhase = 3;
    image = stage.DrawCells();
    EXPECT_GT(whiteIn(image, 4), 0) << "and lit in 3 to 5";
}

TEST(TtPageRenderer, SuppressedHeaderLeavesOneStripOfTheDefaultBackground)
{
    Stage stage;
    TtPage& page = stage.Add(0x100);
    SetRow(page, 0, Header({.page = 0x00}, "\x01HEADER"));   // red text on the header row
    page.control |= kC7SuppressHeader;
    stage.Show(0x100);
    const QImage image = stage.DrawCells();
    EXPECT_EQ(CountIn(image, 0, 0, kBlack, 40, 1), 480 * 10);   // no text, black strip of 40 cells
    EXPECT_EQ(CountIn(image, 0, 0, kRed, 40, 1), 0);
}

TEST(TtPageRenderer, NewsflashShowsOnlyBoxedRunsOverTheHatch)
{
    Stage stage;
    TtPage& page = stage.Add(0x100);
    SetRow(page, 0, Header({.page = 0x00, .subtitle = true}));
    page.control |= kC6Subtitle;
    // Row 5: unboxed text, then a boxed window with a blue background.
    SetRow(page, 5, RowCodes({'U', 'U', 0x0B, 0x0B, 0x04, 0x1D, 'B', 'B', 0x0A, 0x0A}));
    stage.Show(0x100);
    const QImage image = stage.DrawWindow(800, 600);
    const TtRect p = stage.view.composer.pageRect;
    const double cw = stage.view.composedPage->cellWidth, ch = stage.view.composedPage->cellHeight;
    auto at = [&](double column, double row) {
        return image.pixel(p.left + static_cast<int>(column * cw), p.top + static_cast<int>(row * ch));
    };
    auto hatch = [](QRgb c) { return c == 0xFF1EB41E || c == 0xFF1E1E1E; };
    EXPECT_TRUE(hatch(at(0.5, 5.1))) << "unboxed run: no background";
    EXPECT_TRUE(hatch(at(20, 12))) << "empty rows show the hatch";
    EXPECT_TRUE(hatch(image.pixel(p.left - 5, p.top - 5))) << "the frame is transparent";
    EXPECT_EQ(at(6.05, 5.05), kBlue) << "boxed run with its background";
    EXPECT_EQ(image.pixel(3, 3), 0xFFFFFFFF) << "outside the frame: the window colour";
}

TEST(TtPageRenderer, FrameShowsScreenColourAboveAndRowColourBeside)
{
    Stage stage;
    TtPage& page = stage.Add(0x100);
    SetRow(page, 0, Header({.page = 0x00}));
    stage.Show(0x100);
    stage.view.composer.screenColour = 1;   // red
    stage.view.composer.rowColour = 4;      // blue
    stage.view.backgroundColour = 0xFFFBFFEB;
    const QImage image = stage.DrawWindow(800, 600);
    const TtRect p = stage.view.composer.pageRect;
    EXPECT_EQ(p, (TtRect{40, 30, 760, 570}));
    EXPECT_EQ(image.pixel(400, p.top - 5), kRed) << "above the page";
    EXPECT_EQ(image.pixel(400, p.bottom + 5), kRed) << "below the page";
    EXPECT_EQ(image.pixel(p.left - 5, 300), kBlue) << "beside the rows";
    EXPECT_EQ(image.pixel(p.right + 5, 300), kBlue);
    EXPECT_EQ(image.pixel(2, 2), 0xFFFBFFEB) << "outside the frame";
    EXPECT_EQ(image.pixel(400, 300), kBlack) << "the page's own background";
}

TEST(TtPageRenderer, AttributeLabelsOnTranslucentBoxes)
{
    EXPECT_EQ(TtPageRenderer::AttributeLabel(0x0D), u"DH");
    EXPECT_EQ(TtPageRenderer::AttributeLabel(0x00), u"AK");
    EXPECT_EQ(TtPageRenderer::AttributeLabel(0x1F), u"RM");
    EXPECT_TRUE(TtPageRenderer::AttributeLabel(0x20).empty());
    // Letters in the cell's colour where it stands out, else black or white per component.
    EXPECT_EQ(TtPageRenderer::LabelTextColour(0xFFFFFFFF, 0xFF000000), 0xFFFFFFFFu);
    EXPECT_EQ(TtPageRenderer::LabelTextColour(0xFF080808, 0xFF000000), 0xFFFFFFFFu);
    EXPECT_EQ(TtPageRenderer::LabelTextColour(0xFFF8F8F8, 0xFFFFFFFF), 0xFF000000u);
    EXPECT_EQ(TtPageRenderer::LabelTextColour(0xFF08F008, 0xFF00FF00), 0xFFFF00FFu);

    Stage stage;
    TtPage& page = stage.Add(0x100);
    SetRow(page, 0, Header({.page = 0x00}));
    SetRow(page, 4, RowCodes({0x04, 0x1D, 0x0D, 'A'}));   // blue background, double height
    stage.Show(0x100);
    const QImage plain = stage.DrawCells();
    stage.view.composer.showAttributes = true;
    const QImage labelled = stage.DrawCells();
    // The double-height cell (column 2) gets letters; its box is the blue background, half
    // transparent over the blue already there.
    int changed = 0;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 12; ++x)
            changed += Cell(plain, 2, 4, x, y) != Cell(labelled, 2, 4, x, y) ? 1 : 0;
    EXPECT_GT(changed, 0);
    EXPECT_EQ(Cell(labelled, 2, 4, 6, 5) == kBlue || qBlue(Cell(labelled, 2, 4, 6, 5)) > 0, true);
    // Column 3 holds a character, not an attribute: no label.
    EXPECT_EQ(CountIn(plain, 3, 4, kWhite), CountIn(labelled, 3, 4, kWhite));
}

TEST(TtPageLayout, PageRectangleInTheWindow)
{
    TtComposer composer;
    TtComposedPage page;
    // 800 x 600: a 4:3 page at 90 % of the height, centred.
    EXPECT_EQ(LayoutPage(composer, page, {0, 0, 800, 600}), (TtRect{40, 30, 760, 570}));
    EXPECT_DOUBLE_EQ(page.cellWidth, 720.5 / 40);
    EXPECT_NEAR(page.cellHeight, 22.5208, 1e-4);
    // 300 x 200: the minimum height wins; the page overhangs the window from (0, 0).
    EXPECT_EQ(LayoutPage(composer, page, {0, 0, 300, 200}), (TtRect{0, 0, 300, 225}));
    // Side panels of 16 columns: ratio 4/3 x 56/40 and 97 % of the width.
    composer.leftPanelWidth = 16;
    TtRect fitted;
    const TtRect wide = LayoutPage(composer, page, {0, 0, 1000, 500}, &fitted);
    EXPECT_EQ(fitted.Height(), 450);
    EXPECT_EQ(fitted.Width(), static_cast<int>(4.0 / 3.0 / 40 * 56 * 450));
    composer.leftPanelWidth = 16;
    const TtRect narrow = LayoutPage(composer, page, {0, 0, 700, 2000}, &fitted);
    EXPECT_EQ(fitted.Width(), static_cast<int>(0.97 * 700));
    EXPECT_EQ(narrow.left, (700 - fitted.Width()) / 2);
    EXPECT_GT(wide.Width(), 0);
    // An empty window gives an empty page.
    EXPECT_TRUE(LayoutPage(composer, page, {0, 0, 0, 300}).IsEmpty());
}

TEST(TtPageLayout, FontMetricsFollowTheCellSize)
{
    Stage stage;
    QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    Platform::GraphicsCanvas g(painter);
    TtFontMetrics& m = stage.renderer.metrics;
    m.Update(g, 720, 540, 40, 24, {});
    EXPECT_NEAR(m.cellWidth, 18.0125, 1e-9);
    EXPECT_NEAR(m.cellHeight, 22.5208, 1e-4);
    EXPECT_TRUE(m.smoothText);
    EXPECT_GT(m.emSize, 0);
    EXPECT_LE(m.emSize, m.cellHeight);
    EXPECT_NEAR(m.underlineThickness, m.cellHeight / 16, 1e-9);
    EXPECT_DOUBLE_EQ(m.xScales[1], m.xScales[0] / 2);   // double height: half as wide
    EXPECT_DOUBLE_EQ(m.xScales[2], m.xScales[0] * 2);   // double width: twice
    m.Update(g, 240, 200, 40, 24, {});
    EXPECT_FALSE(m.smoothText);
}

TEST(TtGlyphs, DrcsGlyphsThatCannotBeDrawn)
{
    TtComposer composer;
    TtPage pattern;
    SetRow(pattern, 1, Packet40{});
    EXPECT_TRUE(RasteriseDrcs(nullptr, 0x40, 1, 2, composer, 0, TtComposer::kLevel25).pixels.empty());
    EXPECT_TRUE(RasteriseDrcs(&pattern, 0x40 | 2, 1, 2, composer, 0, TtComposer::kLevel25).pixels.empty());   // row 2 missing
    const TtDrcsGlyph doubled = RasteriseDrcs(&pattern, 0x40, 1, 2, composer, TtCellAttr::kDoubleSize, TtComposer::kLevel25);
    EXPECT_EQ(doubled.width, 24);
    EXPECT_EQ(doubled.height, 20);
    EXPECT_EQ(doubled.pixels[0], 2u);   // clear bits take the background
}

namespace {

std::vector<std::uint8_t> ReadPeer(const std::string& relative)
{
    return QvTest::ReadFileBytes<std::vector<std::uint8_t>>(std::string(QV_SHARED_TESTDATA) + "/peer/" + relative);
}

// The share of the pixels of a rectangle that have the colour.
double Share(const QImage& image, const TtRect& r, QRgb colour)
{
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            n += image.pixel(x, y) == colour ? 1 : 0;
    return static_cast<double>(n) / (r.Width() * r.Height());
}

}  // namespace

TEST(TtPageRenderer, IndexPageOfARealBroadcast)
{
    App();
    const std::vector<std::uint8_t> ts = ReadPeer("input/test-012.ts");
    if (ts.empty())
        GTEST_SKIP() << "shared test data not found under " << QV_SHARED_TESTDATA;
    TtDecoderMap map;
    AnalysisDumpOptions options;
    options.teletext = &map;
    RunAnalysisDump(ts, options);
    ZQTeletext* decoder = map.FindDecoder(1068);
    ASSERT_NE(decoder, nullptr);

    ZQTeletextView view;
    view.Bind(decoder);
    ASSERT_TRUE(view.SelectPage(0x100, -1));
    ASSERT_TRUE(view.Compose());
    TtPageRenderer renderer;
    QImage image(800, 600, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        Platform::GraphicsCanvas g(painter);
        renderer.Draw(g, view, {0, 0, 800, 600}, true);
    }
    const TtRect p = view.composer.pageRect;
    ASSERT_EQ(p, (TtRect{40, 30, 760, 570}));
    const double cw = view.composedPage->cellWidth, ch = view.composedPage->cellHeight;
    auto cells = [&](int c0, int r0, int c1, int r1) {
        return TtRect{p.left + static_cast<int>(c0 * cw), p.top + static_cast<int>(r0 * ch),
                      p.left + static_cast<int>(c1 * cw), p.top + static_cast<int>(r1 * ch)};
    };
    // Rows 1 to 4 are a blue box with cyan and white text; the last row a yellow key line; the
    // channel's logo of red block mosaics sits on a white background in rows 11 to 13.
    EXPECT_GT(Share(image, cells(2, 1, 40, 5), kBlue), 0.6);
    EXPECT_GT(Share(image, cells(2, 1, 40, 5), kCyan), 0.02);
    EXPECT_GT(Share(image, cells(2, 23, 40, 24), kYellow), 0.6);
    EXPECT_GT(Share(image, cells(2, 10, 12, 14), kRed), 0.2);
    EXPECT_GT(Share(image, cells(2, 10, 12, 14), kWhite), 0.3);
    // The header row: black with the page number in white and the clock in yellow.
    EXPECT_GT(Share(image, cells(0, 0, 40, 1), kBlack), 0.6);
    EXPECT_GT(Share(image, cells(30, 0, 40, 1), kYellow), 0.02);
    // The frame beside the rows and the window outside it.
    EXPECT_EQ(image.pixel(p.left - 3, 300), kBlack);
    EXPECT_EQ(image.pixel(1, 1), 0xFFFFFFFF);
}

TEST(TtPageRenderer, RandomCellsDrawWithoutFault)
{
    Stage stage;
    TtPage& page = stage.Add(0x100);
    SetRow(page, 0, Header({.page = 0x00}));
    TtPage& pattern = stage.Add(0x1B0);
    std::mt19937 random(5);
    for (int row = 1; row <= 24; ++row) {
        for (int i = 0; i < 40; ++i)
            pattern.rows[row][i] = static_cast<std::uint8_t>(random());
    }
    pattern.rowMask = random();
    // Level 3.5 pattern modes from X/28/3 of the pattern page.
    pattern.x28Mask = 1u << 3;
    for (int i = 0; i < 40; ++i)
        pattern.x28[3][i] = static_cast<std::uint8_t>(random());
    stage.Show(0x100, TtComposer::kLevel35);
    TtComposedPage& composed = *stage.view.composedPage;
    for (int round = 0; round < 6; ++round) {
        for (int r = 0; r < kComposedRows; ++r) {
            for (int c = 0; c < kComposedColumns; ++c) {
                // Codes of the page's own sets (Latin text, mosaics, DRCS numbers); scripts that
                // need other fonts are left to the composition tests.
                composed.chars[r][c] = static_cast<std::uint16_t>(random() % 0xE0 + 0x20);
                composed.attrs[r][c] = static_cast<std::uint32_t>(random());
                composed.drcsSource[r][c] = (random() & 1) != 0 ? &pattern : nullptr;
            }
        }
        stage.view.composer.leftPanelWidth = static_cast<int>(random() % 17);
        stage.view.composer.rightPanelWidth = 16 - stage.view.composer.leftPanelWidth;
        composed.mainColumn = stage.view.composer.leftPanelWidth;
        composed.rightPanelColumn = composed.mainColumn + 40;
        composed.rightPanelWidth = stage.view.composer.rightPanelWidth;
        stage.view.composer.row24Enabled = (random() & 1) != 0;
        stage.view.composer.showAttributes = (random() & 1) != 0;
        stage.view.composer.flashPhase = random() % 6;
        const QImage image = stage.DrawWindow(300 + static_cast<int>(random() % 500), 200 + static_cast<int>(random() % 400));
        EXPECT_FALSE(image.isNull());
    }
}

}  // namespace TtPageRendererTestLocal

// Font matching keeps memory inside the system's font configuration library for the life of the
// process; it is not ours to free.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
