#include "Quillonview/app/views/BitrateGraphCtrl.h"
#include "platform/gui/GuiTestApp.h"

#include <gtest/gtest.h>

#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <utility>

namespace BitrateGraphTestLocal {

namespace {

using namespace Platform;
constexpr double M = 1'000'000.0;

// What a line pixel looks like on screen: the plot is ORed over the background.
constexpr COLORREF kGreen = kBitrateRateLine | kBitrateBackground;
constexpr COLORREF kRed = kBitrateUsedLine | kBitrateBackground;

COLORREF Pixel(const QImage& image, int x, int y)
{
    return FromQColor(QColor(image.pixel(x, y)));
}

int Count(const QImage& image, const CanvasRect& r, COLORREF colour)
{
    int n = 0;
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            n += Pixel(image, x, y) == colour;
    return n;
}

struct Graph {
    explicit Graph(float scale, int w = 400, int h = 200)
    {
        ctrl.SetScale(scale);
        ctrl.resize(w, h);
        ctrl.SetScale(scale);   // the resize took the rectangles; draw again at the test's scale
    }

    // What a line of the given colour looks like at (x, y): where it crosses a dot of the grid
    // (every fourth pixel from the plot's left edge, on each division row), the dot shows through,
    // and where the dots fall depends on the labels' width, that is on the font.
    COLORREF LineAt(COLORREF line, int x, int y) const
    {
        const CanvasRect plot = ctrl.PlotRect();
        bool onGrid = false;
        for (int j = 1; j <= ctrl.Divisions().count; ++j)
            onGrid = onGrid || y == plot.bottom - int(j * ctrl.Divisions().height);
        onGrid = onGrid && x >= plot.left && (x - plot.left) % 4 == 0;
        return onGrid ? (line | kBitrateScale) : line;
    }
    CBitrateGraphCtrl ctrl;
};

TEST(BitrateGraphDrawing, FrameAxesAndDottedGridAtScaleOne)
{
    Graph g(1.0f);
    const CanvasRect frame = g.ctrl.FrameRect();
    EXPECT_EQ(frame, (CanvasRect{2, 2, 398, 198}));
    EXPECT_EQ(g.ctrl.Divisions().count, 10);   // 196 / 11 >= 16
    const CanvasRect plot = g.ctrl.PlotRect();
    EXPECT_EQ(plot.top, 2);
    EXPECT_EQ(plot.right, 398);
    EXPECT_EQ(plot.bottom, 198);
    EXPECT_GT(plot.left, 30) << "the labels stand left of the plot";
    // The full scale reaches the highest grid line.
    EXPECT_NEAR(g.ctrl.VerticalFactor() * g.ctrl.State().FullScale(), plot.Height() - g.ctrl.Divisions().height, 1e-9);

    const QImage image = g.ctrl.Composed();
    // Grid: one pixel in four on each division row.
    const int y = plot.bottom - int(g.ctrl.Divisions().height);
    EXPECT_EQ(Pixel(image, plot.left, y), kBitrateScale);
    EXPECT_EQ(Pixel(image, plot.left + 4, y), kBitrateScale);
    EXPECT_EQ(Pixel(image, plot.left + 1, y), kBitrateBackground);
    EXPECT_EQ(Pixel(image, plot.left + 2, y + 1), kBitrateBackground);
    // Vertical axis 2 px left of the plot, horizontal axis along the frame's bottom.
    EXPECT_EQ(Pixel(image, plot.left - 2, plot.top + 10), kBitrateScale);
    EXPECT_EQ(Pixel(image, plot.left + 50, frame.bottom), kBitrateScale);
    // Label text stands in the column left of the axis, in the scale colour.
    EXPECT_GT(Count(image, {frame.left, frame.top, plot.left - 4, frame.bottom}, kBitrateScale), 50);
    // The border outside the frame keeps the background.
    EXPECT_EQ(Pixel(image, 0, 0), kBitrateBackground);
}

TEST(BitrateGraphDrawing, ASampleDrawsItsSegmentAtTheRightEdge)
{
    Graph g(1.0f);
    g.ctrl.AddSample(4.3 * M, 3 * M);
    ASSERT_EQ(g.ctrl.State().FullScale(), 10 * M);
    const QImage image = g.ctrl.Composed();
    const CanvasRect plot = g.ctrl.PlotRect();
    const int x1 = plot.right - 2;   // a = 4, b = 2
    EXPECT_EQ(Pixel(image, x1, g.ctrl.YOf(4.3 * M)), g.LineAt(kGreen, x1, g.ctrl.YOf(4.3 * M)));
    // 3 Mbit/s of a 10 Mbit/s scale lies on the third grid row.
    EXPECT_EQ(Pixel(image, x1, g.ctrl.YOf(3 * M)), g.LineAt(kRed, x1, g.ctrl.YOf(3 * M)));
    // Nothing right of the segment's end, and the segment starts at x0 = right - 6.
    EXPECT_EQ(Pixel(image, plot.right - 1, g.ctrl.YOf(4.3 * M)), kBitrateBackground);
    EXPECT_EQ(Count(image, {plot.left, plot.top, plot.right - 7, plot.bottom}, kGreen), 0)
        << "the first segment starts from {0, 0}, which lies on the bottom edge";
}

TEST(BitrateGraphDrawing, SamplesScrollLeftByOneStep)
{
    Graph g(1.0f);
    g.ctrl.AddSample(4.3 * M, 3 * M);
    g.ctrl.AddSample(4.3 * M, 3 * M);
    g.ctrl.AddSample(4.3 * M, 3 * M);
    const QImage image = g.ctrl.Composed();
    const CanvasRect plot = g.ctrl.PlotRect();
    const int y = g.ctrl.YOf(4.3 * M);
    // A flat rate draws one horizontal run over the last two steps.
    for (int x = plot.right - 10; x <= plot.right - 2; ++x)
        EXPECT_EQ(Pixel(image, x, y), g.LineAt(kGreen, x, y)) << x;
}

TEST(BitrateGraphDrawing, EqualRatesShowTheUsedLineTwoPixelsLower)
{
    Graph g(1.0f);
    g.ctrl.AddSample(6 * M, 6 * M);
    g.ctrl.AddSample(6 * M, 6 * M);
    const QImage image = g.ctrl.Composed();
    const int x = g.ctrl.PlotRect().right - 4;
    const int y = g.ctrl.YOf(6 * M);
    EXPECT_EQ(Pixel(image, x, y), g.LineAt(kGreen, x, y));
    EXPECT_EQ(Pixel(image, x, y + 2), g.LineAt(kRed, x, y + 2));
}

TEST(BitrateGraphDrawing, AScaleChangeRedrawsTheHistoryOnTheNewScale)
{
    Graph g(1.0f);
    for (int i = 0; i < 3; ++i)
        g.ctrl.AddSample(4.3 * M, 3 * M);
    const int oldY = g.ctrl.YOf(4.3 * M);
    g.ctrl.AddSample(37 * M, 30 * M);
    ASSERT_EQ(g.ctrl.State().FullScale(), 40 * M);
    const int newY = g.ctrl.YOf(4.3 * M);
    ASSERT_GT(newY, oldY + 10);
    const QImage image = g.ctrl.Composed();
    const CanvasRect plot = g.ctrl.PlotRect();
    // The flat 4.3 Mbit/s run now lies one step left of the newest segment, at its new height,
    // and nothing is left at its old height.
    EXPECT_EQ(Pixel(image, plot.right - 8, newY), kGreen);
    EXPECT_EQ(Pixel(image, plot.right - 2, g.ctrl.YOf(37 * M)), kGreen);
    EXPECT_EQ(Count(image, {plot.left, oldY - 1, plot.right - 8, oldY + 2}, kGreen), 0);
}

TEST(BitrateGraphDrawing, ZeroRatesStayInvisibleAndTheScaleFallsToOneMegabit)
{
    Graph g(1.0f);
    for (int i = 0; i < 20; ++i)
        g.ctrl.AddSample(0, 0);
    EXPECT_EQ(g.ctrl.State().FullScale(), 1 * M);
    const QImage image = g.ctrl.Composed();
    const CanvasRect plot = g.ctrl.PlotRect();
    EXPECT_EQ(Count(image, plot, kGreen) + Count(image, plot, kRed), 0);
}

TEST(BitrateGraphDrawing, DivisionsAndStepsFollowTheScale)
{
    Graph small(1.0f, 300, 96 + 4);   // frame 96 high: 5 divisions
    EXPECT_EQ(small.ctrl.Divisions().count, 5);
    Graph tiny(1.0f, 300, 95 + 4);
    EXPECT_EQ(tiny.ctrl.Divisions().count, 2);

    Graph big(1.5f, 600, 300);
    EXPECT_EQ(big.ctrl.FrameRect(), (CanvasRect{3, 3, 597, 297}));
    EXPECT_EQ(big.ctrl.Divisions().count, 10);   // 294 / 11 >= 24
    big.ctrl.AddSample(4.3 * M, 3 * M);
    const QImage image = big.ctrl.Composed();
    const int x1 = big.ctrl.PlotRect().right - 3;   // a = 6, b = 3
    EXPECT_EQ(Pixel(image, x1, big.ctrl.YOf(4.3 * M)), kGreen);
}

// The picture as the graph made it before it scrolled in place: the plot layer scrolled through a
// second image at every sample, all held samples drawn that way from an empty plot (as a replay
// does), and the plot ORed over the scale layer by a raster operation at every paint.
QImage PictureThroughASpareImage(const CBitrateGraphCtrl& ctrl)
{
    const QImage& scale = ctrl.ScaleLayer();
    const CanvasRect plot = ctrl.PlotRect();
    const int a = int(std::lround(4 * ctrl.Scale()));
    auto layer = std::make_unique<ImageCanvas>(scale.width(), scale.height(), kBitrateBackground);
    auto spare = std::make_unique<ImageCanvas>(scale.width(), scale.height(), kBitrateBackground);
    const auto& samples = ctrl.State().Samples();
    for (std::size_t i = 0; i < samples.size(); ++i) {
        spare->FillRect(plot, kBitrateBackground);
        if (plot.Width() > a)
            spare->DrawLayer(*layer, {plot.left + a, plot.top, plot.right, plot.bottom}, {plot.left, plot.top});
        spare->FillRect({plot.right - a, plot.top, plot.right, plot.bottom}, kBitrateBackground);
        std::swap(layer, spare);
        ctrl.PaintSegment(*layer, samples[i], samples[i == 0 ? 0 : i - 1]);
    }
    QImage image = scale.copy();
    QPainter p(&image);
    p.setCompositionMode(QPainter::RasterOp_SourceOrDestination);
    p.drawImage(0, 0, layer->Image());
    return image;
}

int DifferentPixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size())
        return -1;
    int n = 0;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x)
            n += a.pixel(x, y) != b.pixel(x, y);
    return n;
}

// Samples scrolled in place, the picture composed again over the plot only, and a scale change
// in between give the very picture of the spare-image path, pixel for pixel, also once the plot
// has scrolled more than its width; the window paints that picture.
TEST(BitrateGraphDrawing, ScrollingInPlaceGivesThePictureOfTheSpareImagePath)
{
    for (const float scale : {1.0f, 1.5f}) {
        SCOPED_TRACE(scale);
        Graph g(scale, 400, 160);
        // The first sample, the drop's end, around the scale jump, and once the plot scrolled more
        // than its width.
        constexpr std::array<int, 7> kChecked{0, 23, 59, 60, 61, 120, 159};
        for (int i = 0; i < 160; ++i) {
            // A wavy rate, a drop to nothing, equal rates, and a jump that changes the scale.
            double rate = (5 + 3 * std::sin(i * 0.4)) * M;
            double used = (i % 7 == 0) ? rate : rate * 0.6;
            if (i >= 20 && i < 24)
                rate = used = 0;
            if (i == 60)
                rate = 37 * M, used = 30 * M;
            g.ctrl.AddSample(rate, used);
            if (std::find(kChecked.begin(), kChecked.end(), i) != kChecked.end()) {
                EXPECT_EQ(DifferentPixels(g.ctrl.Composed(), PictureThroughASpareImage(g.ctrl)), 0) << "sample " << i;
            }
        }
        const CanvasRect plot = g.ctrl.PlotRect();
        ASSERT_LT(plot.Width() / int(std::lround(4 * scale)), 100) << "more samples than the plot holds";
        EXPECT_GT(Count(g.ctrl.Composed(), plot, kGreen), 50);
        const QImage shown = g.ctrl.grab().toImage().convertToFormat(QImage::Format_RGB32);
        EXPECT_EQ(DifferentPixels(shown, g.ctrl.Composed()), 0);
    }
}

}  // namespace

}  // namespace BitrateGraphTestLocal
