/*
 * Draws on small in-memory canvases and reads the pixels back to check which ones each call
 * touches: edges, outlines, text, clips, layers and scrolling. Tests mostly draw in a colour the
 * canvas does not hold yet, then compare that colour's bounding rectangle and its pixel count. The
 * two complement each other, since bounds alone would miss holes and a count alone would miss a
 * shift.
 */
#include "platform/gui/Canvas.h"
#include "platform/gui/GuiTestApp.h"

#include <gtest/gtest.h>

namespace CanvasTestLocal {

namespace {

using namespace Platform;

// A COLORREF keeps red in its lowest byte and blue in its third, so these read in reverse of the
// usual RGB notation.
constexpr COLORREF kWhite = 0xFFFFFF;
constexpr COLORREF kRed = 0x0000FF;
constexpr COLORREF kBlue = 0xFF0000;
constexpr COLORREF kGreen = 0x00FF00;

// The smallest rectangle holding every pixel of the colour; empty when there is none.
CanvasRect BoundsOf(const ImageCanvas& c, COLORREF colour)
{
    // Starts inside out so that the first match sets all four edges; right stays at -1 if nothing
    // matches. Right and bottom lie one past the last match, as in the rectangles given to the
    // drawing calls: a lone pixel at (4, 6) gives {4, 6, 5, 7}.
    CanvasRect r{1 << 20, 1 << 20, -1, -1};
    for (int y = 0; y < c.Size().cy; ++y)
        for (int x = 0; x < c.Size().cx; ++x)
            if (c.PixelAt(x, y) == colour) {
                r.left = std::min(r.left, x);
                r.top = std::min(r.top, y);
                r.right = std::max(r.right, x + 1);
                r.bottom = std::max(r.bottom, y + 1);
            }
    return r.right < 0 ? CanvasRect{} : r;
}

int CountOf(const ImageCanvas& c, COLORREF colour)
{
    int n = 0;
    for (int y = 0; y < c.Size().cy; ++y)
        for (int x = 0; x < c.Size().cx; ++x)
            n += c.PixelAt(x, y) == colour;
    return n;
}

TEST(Canvas, RectanglesLeaveOutTheirRightAndBottomEdges)
{
    ImageCanvas c(20, 20, kWhite);
    c.FillRect({2, 3, 7, 9}, kRed);
    EXPECT_EQ(BoundsOf(c, kRed), (CanvasRect{2, 3, 7, 9}));
    EXPECT_EQ(CountOf(c, kRed), 5 * 6);
    c.FillRect({10, 10, 10, 15}, kBlue);   // empty: nothing drawn
    EXPECT_EQ(CountOf(c, kBlue), 0);
}

TEST(Canvas, FramesLieInsideTheirRectangle)
{
    ImageCanvas c(20, 20, kWhite);
    c.FrameRect({2, 2, 12, 8}, kBlue);
    EXPECT_EQ(BoundsOf(c, kBlue), (CanvasRect{2, 2, 12, 8}));
    // The frame is 10 wide and 6 high: two full rows of 10, and two columns of 4 because the rows
    // already hold the corners.
    EXPECT_EQ(CountOf(c, kBlue), 2 * 10 + 2 * 4);
    EXPECT_EQ(c.PixelAt(5, 5), kWhite) << "a frame does not fill";
    ImageCanvas thick(20, 20, kWhite);
    thick.FrameRect({0, 0, 10, 10}, kBlue, 2);
    // A thickness of 2 grows inwards, leaving a 6 by 6 hole in the 10 by 10 square.
    EXPECT_EQ(CountOf(thick, kBlue), 100 - 36);
}

TEST(Canvas, LinesDrawBothEndPoints)
{
    ImageCanvas c(20, 20, kWhite);
    c.Line({1, 5}, {10, 5}, kRed);
    // From x = 1 to 10 with both ends drawn is ten pixels, so the exclusive right edge is 11.
    EXPECT_EQ(BoundsOf(c, kRed), (CanvasRect{1, 5, 11, 6}));
    c.Line({15, 2}, {15, 12}, kBlue);
    EXPECT_EQ(BoundsOf(c, kBlue), (CanvasRect{15, 2, 16, 13}));
}

TEST(Canvas, PolylinesAndPolygons)
{
    ImageCanvas c(30, 30, kWhite);
    c.Polyline({{0, 0}, {10, 0}, {10, 10}}, kRed);
    EXPECT_EQ(c.PixelAt(5, 0), kRed);
    EXPECT_EQ(c.PixelAt(10, 7), kRed);
    EXPECT_EQ(c.PixelAt(5, 5), kWhite);

    ImageCanvas p(30, 30, kWhite);
    p.Polygon({{5, 5}, {25, 5}, {25, 25}, {5, 25}}, kGreen, kBlue);
    EXPECT_EQ(p.PixelAt(15, 15), kGreen);
    EXPECT_EQ(p.PixelAt(5, 15), kBlue);
    EXPECT_EQ(p.PixelAt(2, 2), kWhite);
    // A triangle is filled inside only.
    ImageCanvas t(30, 30, kWhite);
    t.Polygon({{0, 0}, {20, 0}, {0, 20}}, kGreen, kGreen);
    EXPECT_EQ(t.PixelAt(3, 3), kGreen);
    // This point is inside the triangle's bounding box but beyond its slanted side, where x + y =
    // 20, so filling the whole box would fail here.
    EXPECT_EQ(t.PixelAt(18, 18), kWhite);
}

TEST(Canvas, TextIsDrawnWithinItsMeasuredExtent)
{
    ImageCanvas c(200, 40, kWhite);
    c.SetFont({u"", 14, false});
    const CanvasSize extent = c.TextExtent(u"Bit-rate");
    const CanvasFontMetrics m = c.FontMetrics();
    ASSERT_GT(extent.cx, 20);
    EXPECT_EQ(extent.cy, m.height);
    EXPECT_EQ(m.height, m.ascent + m.descent);
    c.TextOut({10, 5}, u"Bit-rate", 0x000000);
    // Only fully black pixels count here; blended edge pixels have other values, which is why the
    // loop below looks for anything that is not white.
    const CanvasRect ink = BoundsOf(c, 0x000000);
    ASSERT_FALSE(ink.IsEmpty()) << "text left no fully dark pixel";
    // Nothing outside the measured box (one pixel of slack for anti-aliasing).
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 200; ++x)
            if (c.PixelAt(x, y) != kWhite) {
                EXPECT_GE(x, 9);
                EXPECT_LE(x, 10 + extent.cx + 1);
                EXPECT_GE(y, 4);
                EXPECT_LE(y, 5 + extent.cy + 1);
            }
    // Bold text is at least as wide.
    c.SetFont({u"", 14, true});
    EXPECT_GE(c.TextExtent(u"Bit-rate").cx, extent.cx);
    EXPECT_EQ(c.TextExtent(u"").cx, 0);
}

TEST(Canvas, DrawTextPlacesTextByItsFlagsAndClipsToTheRectangle)
{
    struct Case {
        std::uint32_t flags;
        bool right;
    };
    for (Case k : {Case{kTextLeft, false}, Case{kTextRight, true}}) {
        ImageCanvas c(200, 30, kWhite);
        c.SetFont({u"", 12, false});
        c.DrawText({0, 0, 200, 30}, u"MER", 0x000000, k.flags | kTextVCenter);
        const CanvasRect ink = BoundsOf(c, 0x000000);
        ASSERT_FALSE(ink.IsEmpty());
        if (k.right)
            EXPECT_GT(ink.left, 150);
        else
            EXPECT_LT(ink.right, 50);
        EXPECT_GT(ink.top, 3) << "vertically centred";
    }
    ImageCanvas clipped(200, 30, kWhite);
    clipped.SetFont({u"", 14, false});
    // Eight wide letters at this size need far more than 15 pixels, so without clipping the text
    // would run on into the columns checked below.
    clipped.DrawText({0, 0, 15, 30}, u"WWWWWWWW", 0x000000, kTextLeft);
    for (int y = 0; y < 30; ++y)
        for (int x = 15; x < 200; ++x)
            ASSERT_EQ(clipped.PixelAt(x, y), kWhite) << x << "," << y;
}

TEST(Canvas, ClipLimitsLaterDrawingUntilReset)
{
    ImageCanvas c(20, 20, kWhite);
    c.SetClip({5, 5, 10, 10});
    c.FillRect({0, 0, 20, 20}, kRed);
    EXPECT_EQ(BoundsOf(c, kRed), (CanvasRect{5, 5, 10, 10}));
    c.SetClip({0, 0, 0, 0});
    c.FillRect({0, 0, 20, 20}, kBlue);
    EXPECT_EQ(CountOf(c, kBlue), 0) << "an empty clip lets nothing through";
    c.ResetClip();
    // This square lies outside both earlier clips, so its four pixels appear only if the reset
    // lifted the clip altogether.
    c.FillRect({0, 0, 2, 2}, kBlue);
    EXPECT_EQ(CountOf(c, kBlue), 4);
}

TEST(Canvas, KeyedLayersLetTheBackgroundThrough)
{
    ImageCanvas below(20, 20, kGreen);
    ImageCanvas layer(10, 10, kWhite);   // white is the key: the layer's background
    layer.FillRect({2, 2, 5, 5}, kRed);
    // The layer's origin lands at (5, 5), which moves its red square from 2..5 to 7..10 on both
    // axes.
    below.DrawLayerKeyed(layer, {0, 0, 10, 10}, {5, 5}, kWhite);
    EXPECT_EQ(below.PixelAt(5, 5), kGreen) << "key colour left out";
    EXPECT_EQ(BoundsOf(below, kRed), (CanvasRect{7, 7, 10, 10}));
    EXPECT_EQ(CountOf(below, kWhite), 0);

    ImageCanvas plain(20, 20, kGreen);
    plain.DrawLayer(layer, {0, 0, 10, 10}, {0, 0});
    // Without a key the white is copied like any other colour; the red square inside it does not
    // change its bounds.
    EXPECT_EQ(BoundsOf(plain, kWhite), (CanvasRect{0, 0, 10, 10}));
    // Only the source rectangle is copied.
    ImageCanvas part(20, 20, kGreen);
    // The source's corner (2, 2), not the layer's origin, goes to the destination point, so a 2 by
    // 2 piece of the red square lands at (0, 0).
    part.DrawLayerKeyed(layer, {2, 2, 4, 4}, {0, 0}, kWhite);
    EXPECT_EQ(BoundsOf(part, kRed), (CanvasRect{0, 0, 2, 2}));
}

// Scrolling in place moves the whole rectangle whatever the clip, fills the strip it leaves free,
// keeps what was painted just before and the painter's clip for what is painted after.
TEST(Canvas, ScrollLeftMovesTheRectangleInPlace)
{
    ImageCanvas c(20, 10, kWhite);
    c.FillRect({6, 2, 8, 4}, kRed);       // inside the rectangle
    c.FillRect({0, 0, 20, 1}, kGreen);    // the row above it
    c.SetClip({0, 0, 12, 10});
    // A step of 3 takes the red square from x = 6..8 to 3..5 and frees columns 13 to 15 over 8
    // rows. The clip ends at x = 12, so the whole freed strip lies outside it.
    c.ScrollLeft({2, 1, 16, 9}, 3, kBlue);
    EXPECT_EQ(BoundsOf(c, kRed), (CanvasRect{3, 2, 5, 4}));
    EXPECT_EQ(BoundsOf(c, kBlue), (CanvasRect{13, 1, 16, 9})) << "filled although outside the clip";
    EXPECT_EQ(CountOf(c, kBlue), 3 * 8);
    EXPECT_EQ(CountOf(c, kGreen), 20) << "nothing outside the rectangle moves";
    // Row 9 is below the scrolled rectangle. The clip lets 12 of its 20 pixels through, which join
    // the 4 of the moved square.
    c.FillRect({0, 9, 20, 10}, kRed);
    EXPECT_EQ(CountOf(c, kRed), 4 + 12) << "the clip still holds after the scroll";

    // A step as wide as the rectangle or wider only fills it.
    ImageCanvas d(10, 4, kWhite);
    d.FillRect({2, 0, 4, 4}, kRed);
    // The rectangle is 4 wide and the step 7, so no column is left to move and the red inside it
    // is painted over.
    d.ScrollLeft({1, 0, 5, 4}, 7, kBlue);
    EXPECT_EQ(BoundsOf(d, kBlue), (CanvasRect{1, 0, 5, 4}));
    EXPECT_EQ(CountOf(d, kRed), 0);
}

}  // namespace

}  // namespace CanvasTestLocal
