// Painting of the information-tree lines, checked on rendered images.
#include "Quillonview/infotrees/views/GenTreeIcons.h"
#include "Quillonview/infotrees/views/GenTreeLinePainter.h"

#include "platform/gui/GuiTestApp.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <string>
#include <utility>

namespace GenTreeLinePainterTestLocal {

namespace {

constexpr COLORREF kWhite = 0xFFFFFF;
// COLORREF keeps red in the low byte, whereas the specifications inside the texts are written red
// first: FF0000 there equals 0x0000FF here.
constexpr COLORREF kRed = 0x0000FF;
constexpr COLORREF kYellow = 0x00FFFF;  // #FFFF00

Platform::CanvasFont Font()
{
    Platform::CanvasFont font;
    font.pixelHeight = 13;
    return font;
}

// The default colour differs from red, yellow and white, so any pixel in it shows that a text was
// drawn in its column's own colour.
GenTreeColumn Column(std::u16string text, COLORREF colour = 0xA06000, bool bold = false)
{
    return GenTreeColumn{std::move(text), bold, colour};
}

// Only exact matches count; a pixel blended at the edge of a smoothed glyph is not included.
int CountPixels(const Platform::ImageCanvas& canvas, COLORREF colour)
{
    int count = 0;
    const QImage& image = canvas.Image();
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += canvas.PixelAt(x, y) == colour ? 1 : 0;
    return count;
}

// The picture of the columns drawn from (4, 2) with a fresh paint state.
QImage Draw(const std::vector<GenTreeColumn>& columns, GenTreePaintState* state = nullptr)
{
    // A caller that passes a state gets it back as the drawing left it, and can hand it to the
    // next call to continue the same paint. Without one, a local state starts afresh.
    Platform::ImageCanvas canvas(240, 24, kWhite);
    GenTreePaintState own;
    GenTreeLinePainter painter(canvas, Font(), 1.0f, state != nullptr ? *state : own);
    GenTreeItem item;
    // An item has three columns; further entries are ignored and unset columns keep their
    // defaults.
    for (std::size_t i = 0; i < columns.size() && i < 3; ++i)
        item.m_column[i] = columns[i];
    painter.DrawItem(item, 4, 2);
    // The deep copy keeps the picture independent of the canvas, which is destroyed on return.
    return canvas.Image().copy();
}

}  // namespace

TEST(GenTreeLinePainter, RedOnYellowRunWithoutItsSpecification)
{
    Platform::ImageCanvas canvas(240, 24, kWhite);
    GenTreePaintState state;
    GenTreeLinePainter painter(canvas, Font(), 1.0f, state);
    GenTreeItem item;
    item.m_column[0] = Column(u"\u008BFF0000/FFFF00b;Word");
    painter.DrawItem(item, 4, 2);
    EXPECT_GT(CountPixels(canvas, kYellow), 20) << "a yellow box";
    EXPECT_GT(CountPixels(canvas, kRed), 5) << "red text";
    EXPECT_EQ(CountPixels(canvas, 0xA06000), 0) << "nothing in the column's own colour";

    // The same word drawn bold in red on yellow directly looks exactly the same: the
    // specification and its ';' are not drawn.
    Platform::ImageCanvas plain(240, 24, kWhite);
    // Starts with an opaque yellow background, which is the state the specification above has to
    // bring about by itself.
    GenTreePaintState direct{true, kYellow};
    GenTreeLinePainter reference(plain, Font(), 1.0f, direct);
    GenTreeItem word;
    word.m_column[0] = Column(u"Word", kRed, true);
    reference.DrawItem(word, 4, 2);
    // Image equality covers every pixel, so a leftover character of the specification or a shifted
    // word would fail as well.
    EXPECT_EQ(canvas.Image(), plain.Image());
}

TEST(GenTreeLinePainter, SpecificationWithoutSemicolonSwallowsTheRest)
{
    // With no ';' to end it, the specification takes in " more text" too, and only "ab" is drawn.
    EXPECT_EQ(Draw({Column(u"ab\u008BFF0000/FFFF00 more text")}), Draw({Column(u"ab")}));
    GenTreePaintState state;
    Draw({Column(u"ab\u008B/FFFF00")}, &state);
    EXPECT_FALSE(state.opaque) << "nothing applied";
}

TEST(GenTreeLinePainter, BackgroundStaysForLaterColumnsAndLinesUntilTurnedOff)
{
    GenTreePaintState state;
    // Column A switches the yellow background on. Column B has no specification, so the state must
    // still be opaque once the line is finished.
    Draw({Column(u"\u008B/FFFF00;A"), Column(u"  B")}, &state);
    EXPECT_TRUE(state.opaque);
    // The next line of the same paint: its plain text still sits on yellow.
    Platform::ImageCanvas next(240, 24, kWhite);
    {
        // The painter is new but the state is the one used before: the background carries over in
        // the state, not in the painter.
        GenTreeLinePainter painter(next, Font(), 1.0f, state);
        GenTreeItem item;
        item.m_column[0] = Column(u"C");
        painter.DrawItem(item, 4, 2);
    }
    EXPECT_GT(CountPixels(next, kYellow), 10);
    // A specification without '/' turns it off.
    Draw({Column(u"\u008B0000FF;D")}, &state);
    EXPECT_FALSE(state.opaque);
}

TEST(GenTreeLinePainter, HalfBlankGapBetweenRunsOnlyOnAnOpaqueBackground)
{
    Platform::ImageCanvas canvas(240, 24, kWhite);
    // The state is taken by value, so each measurement starts from exactly the one given. The
    // shared canvas does no harm, as only the end position and the half blank are read, not
    // pixels.
    auto end = [&](GenTreePaintState state, std::u16string text) {
        GenTreeLinePainter painter(canvas, Font(), 1.0f, state);
        painter.DrawColumn(Column(std::move(text)));
        return std::pair<int, int>(painter.X(), painter.HalfBlank());
    };
    // Two runs drawn one after the other, measured run by run.
    const auto [transparent, half] = end(GenTreePaintState{false, 0}, u"ab\u0087cd");
    const auto [opaque, unused] = end(GenTreePaintState{true, kYellow}, u"ab\u0087cd");
    EXPECT_GE(half, 1);
    // U+0087 splits the text into two runs with one boundary, so the opaque line ends exactly one
    // half blank further right. If the transparent line ended at 30 with a half blank of 2, the
    // opaque one would end at 32.
    EXPECT_EQ(opaque, transparent + half);
    const auto [afterBlank, unused2] = end(GenTreePaintState{true, kYellow}, u"ab \u0087cd");
    const auto [blankTransparent, unused3] = end(GenTreePaintState{false, 0}, u"ab \u0087cd");
    EXPECT_EQ(afterBlank, blankTransparent) << "no gap after a blank";
}

TEST(GenTreeLinePainter, SelectionIsADottedNavyFrame)
{
    Platform::ImageCanvas canvas(120, 24, kWhite);
    GenTreePaintState state;
    GenTreeLinePainter painter(canvas, Font(), 1.0f, state);
    GenTreeItem item;
    item.m_column[0] = Column(u"Line");
    const int end = painter.DrawItem(item, 4, 2);
    // The rectangle is left, top, right, bottom with the bottom exclusive: 20 puts the lowest dots
    // in row 19. The right edge follows the text's end instead, at end + 1.
    painter.DrawSelectionFrame({4, 2, end, 20}, end, false);
    const COLORREF navy = GenTreeLinePainter::kSelectionColour;
    EXPECT_EQ(canvas.PixelAt(4, 2), navy);
    EXPECT_EQ(canvas.PixelAt(5, 2), kWhite) << "dotted, not solid";
    EXPECT_EQ(canvas.PixelAt(6, 2), navy);
    EXPECT_EQ(canvas.PixelAt(4, 19), navy);
    EXPECT_EQ(canvas.PixelAt(end + 1, 2), navy) << "the frame ends two pixels after the text";
    EXPECT_EQ(canvas.PixelAt(8, 10) == navy, false) << "not a filled highlight";
}

TEST(GenTreeLinePainter, LineWithoutRecordShowsTheErrorInRed)
{
    Platform::ImageCanvas canvas(400, 24, kWhite);
    GenTreePaintState state;
    GenTreeLinePainter painter(canvas, Font(), 1.0f, state);
    painter.DrawMissingItem(4, 2);
    EXPECT_GT(CountPixels(canvas, GenTreeLinePainter::kErrorColour), 30);
}

// A canvas on an image that counts how many texts it was asked to measure.
class CountingCanvas final : public Platform::PainterCanvas {
public:
    // The base is constructed before the members, so m_painter can only be bound by reference here
    // and must not be used until construction is complete.
    CountingCanvas() : Platform::PainterCanvas(m_painter) {}
    Platform::CanvasSize TextExtent(std::u16string_view text) const override
    {
        ++measured;
        return Platform::PainterCanvas::TextExtent(text);
    }
    const QImage& Image()
    {
        m_painter.end();   // everything painted is in the image; nothing is painted afterwards
        return m_image;
    }
    // TextExtent is const, so the counter has to be mutable to be raised in it.
    mutable int measured = 0;

private:
    // Must stay declared before m_painter: members are built in this order, the painter opens on
    // the finished image, and it is destroyed first.
    QImage m_image = [] {
        QImage image(320, 24, QImage::Format_RGB32);
        image.fill(Qt::white);
        return image;
    }();
    QPainter m_painter{&m_image};
};

// Kept sizes: a line painted again in the same font is drawn without measuring a run, exactly as
// it is drawn when every run is measured; a changed column measures only its own runs, and another
// font measures everything again.
TEST(GenTreeLinePainter, KeptSizesDrawTheSameLineWithoutMeasuringItAgain)
{
    GenTreeItem item;
    item.m_column[0] = Column(u"PID 0x0100 \u0086(Video)\u0087 ", 0xA06000, true);
    item.m_column[1] = Column(u"\u008B0000FF/FFFF00u;12.345 Mbit/s\u008B;", 0x000000);
    item.m_column[2] = Column(u"\u008Bi;PCR\u0087 carried", 0x008000);
    // Captures item by reference, so a column changed later is seen by the next call. A null
    // widths pointer means that every run is measured, which provides the reference picture;
    // canvas and state are fresh each time.
    auto paint = [&](GenTreeTextWidths* widths, const Platform::CanvasFont& font, int* measured) {
        CountingCanvas canvas;
        GenTreePaintState state;
        GenTreeLinePainter painter(canvas, font, 1.0f, state, widths);
        const int end = painter.DrawItem(item, 4, 2);
        *measured = canvas.measured;
        return std::pair<QImage, int>(canvas.Image().copy(), end);
    };
    int measured = 0;
    const auto [reference, referenceEnd] = paint(nullptr, Font(), &measured);
    // Saved separately because each later paint overwrites measured.
    const int runs = measured;
    ASSERT_GE(runs, 7) << "the blank and the runs of the three columns";

    GenTreeTextWidths widths;
    const auto first = paint(&widths, Font(), &measured);
    // The store is still empty, so the first pass must measure as much as painting without it.
    EXPECT_EQ(measured, runs);
    EXPECT_EQ(first.first, reference);
    EXPECT_EQ(first.second, referenceEnd);
    const auto again = paint(&widths, Font(), &measured);
    EXPECT_EQ(measured, 0) << "every run was measured before";
    EXPECT_EQ(again.first, reference);
    EXPECT_EQ(again.second, referenceEnd);

    // New rate: one run is new.
    item.m_column[1] = Column(u"\u008B0000FF/FFFF00u;12.346 Mbit/s\u008B;", 0x000000);
    // Only the text with the new rate is missing from the store; the runs of the other two columns
    // are found there.
    paint(&widths, Font(), &measured);
    EXPECT_EQ(measured, 1);

    // A larger font: all measured again, and the line is wider.
    Platform::CanvasFont larger = Font();
    larger.pixelHeight = 17;
    // The same store is passed on purpose: sizes kept for height 13 must not be used for height
    // 17, so the count returns to the full number of runs.
    const auto big = paint(&widths, larger, &measured);
    EXPECT_EQ(measured, runs);
    EXPECT_GT(big.second, referenceEnd);
    int uncached = 0;
    EXPECT_EQ(big.first, paint(nullptr, larger, &uncached).first);
}

TEST(GenTreeLinePainter, KeptSizesAreBoundedAndKeyedByTheFontVariant)
{
    GenTreeTextWidths widths;
    // A size is kept under the font variant and the text together, so the same text may have one
    // entry for each variant.
    widths.Store(0, u"12.3", {20, 15});
    widths.Store(1, u"12.3", {24, 15});
    ASSERT_NE(widths.Find(0, u"12.3"), nullptr);
    EXPECT_EQ(widths.Find(0, u"12.3")->cx, 20);
    EXPECT_EQ(widths.Find(1, u"12.3")->cx, 24) << "bold is another width";
    EXPECT_EQ(widths.Find(2, u"12.3"), nullptr);
    // Stores twice as many different texts as may be kept and checks the limit after each one, so
    // the store may not exceed it even briefly.
    for (std::size_t i = 0; i < 2 * GenTreeTextWidths::kMaxEntries; ++i) {
        const std::string text = std::to_string(i);
        // The digits are plain ASCII, so widening them one by one gives valid UTF-16.
        widths.Store(0, std::u16string(text.begin(), text.end()), {int(i), 15});
        ASSERT_LE(widths.Size(), GenTreeTextWidths::kMaxEntries);
    }
    // How room is made is left open, but the newest entries must not leave the store empty.
    EXPECT_GT(widths.Size(), 0u);
    widths.UseFont(Font());
    widths.Store(0, u"x", {7, 15});
    widths.UseFont(Font());
    EXPECT_NE(widths.Find(0, u"x"), nullptr) << "the same font keeps the sizes";
    Platform::CanvasFont other = Font();
    // Only the family differs and the height is unchanged, which must still drop all kept sizes.
    other.family = u"Other";
    widths.UseFont(other);
    EXPECT_EQ(widths.Find(0, u"x"), nullptr);
    EXPECT_EQ(widths.Size(), 0u);
}

TEST(GenTreeIcons, StripSizeFollowsTheDisplayScale)
{
    // The size is 16 times the scale where a strip of that size exists, for example 1.25 gives 20.
    // In between it falls to the next smaller one: 2.2 would be 35.2 and gives 32. Scales below 1
    // stay at 16 and those above 4 at 64.
    const std::tuple<float, int, int> cases[] = {{0.5f, 16, 3600}, {1.0f, 16, 3600}, {1.25f, 20, 3601},
                                                  {1.5f, 24, 3602}, {1.75f, 28, 3603}, {2.0f, 32, 3604},
                                                  {2.2f, 32, 3604}, {2.5f, 40, 3605}, {3.0f, 48, 3606},
                                                  {4.0f, 64, 3607}, {6.0f, 64, 3607}};
    for (const auto& [scale, size, id] : cases) {
        EXPECT_EQ(GenTreeIcons::IconSizeForScale(scale), size) << scale;
        EXPECT_EQ(GenTreeIcons::StripIdForScale(scale), id) << scale;
    }
    const std::vector<QImage> icons = GenTreeIcons::MakeIcons(24);
    ASSERT_EQ(icons.size(), 64u);
    EXPECT_EQ(icons[9].size(), QSize(24, 24));
    EXPECT_EQ(qAlpha(icons[9].pixel(0, 0)), 0) << "the key colour is transparent";
    EXPECT_NE(icons[9], icons[11]) << "scrambled variants differ";
}

}  // namespace GenTreeLinePainterTestLocal
