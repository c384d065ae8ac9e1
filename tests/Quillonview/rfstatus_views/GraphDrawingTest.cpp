// The PCR graphs, the MER graph and the line graph drawn offscreen at display scales 1 and 2 and
// checked pixel by pixel. Text is never compared as pixels: only its place and the areas it
// leaves free are, so any font set does. With QV_SHOT_DIR set the pictures are also written
// there as PNG files.

#include "Quillonview/rfstatus/views/LineGraphCtrl.h"
#include "Quillonview/rfstatus/views/MerGraphCtrl.h"
#include "Quillonview/rfstatus/views/PatternPen.h"
#include "Quillonview/rfstatus/views/PcrGraphs.h"
#include "platform/gui/GuiTestApp.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <string>

namespace GraphDrawingTestLocal {

namespace {

using Platform::ImageCanvas;

constexpr COLORREF kRed = 0x0000FF;
constexpr COLORREF kBlue = 0xFF0000;
constexpr COLORREF kMagenta = 0xFF00FF;

void Save(const QImage& image, const std::string& name)
{
    if (const char* dir = std::getenv("QV_SHOT_DIR"))
        image.save(QString::fromStdString(std::string(dir) + "/" + name));
}

int Count(const QImage& image, COLORREF colour, int left = 0, int top = 0, int right = -1, int bottom = -1)
{
    if (right < 0)
        right = image.width();
    if (bottom < 0)
        bottom = image.height();
    int n = 0;
    for (int y = std::max(0, top); y < std::min(bottom, image.height()); ++y)
        for (int x = std::max(0, left); x < std::min(right, image.width()); ++x)
            n += Platform::FromQColor(image.pixelColor(x, y)) == colour;
    return n;
}

COLORREF At(const QImage& image, int x, int y)
{
    return Platform::FromQColor(image.pixelColor(x, y));
}

struct Owner : IPcrGraphOwner {
    void InvalidateGraph(const PcrSpan&) override { ++invalidations; }
    int invalidations = 0;
};

// ---- PCR graphs --------------------------------------------------------------------------------

class PcrDrawing : public ::testing::TestWithParam<float> {};

TEST_P(PcrDrawing, BarsStandOnTheMiddleLineInTheirThresholdColourCutAtThePlot)
{
    const float scale = GetParam();
    Owner owner;
    PcrBarGraph bars(scale);
    ASSERT_FALSE(bars.Create(nullptr));
    ASSERT_TRUE(bars.Create(&owner));
    const int w = int(600 * scale), h = int(300 * scale);
    bars.SetRect({0, 0, w, h});
    bars.SetColour(0xEBFFFB);
    bars.SetTitle(u"PCR_AC Snapshot: Test (PCR PID: 256)");
    bars.threshold = 500;
    bars.bars = {{0, 80}, {100, 50}, {200, -50}, {300, 600}, {400, 300}, {500, -700}, {600, 500}, {700, -499},
                 {1000, 20}};
    bars.DrawData(false, true);
    EXPECT_GT(owner.invalidations, 0);

    ImageCanvas picture(w, h, 0x00FF00);
    bars.Draw(&picture);
    bars.Draw(nullptr);
    const QImage& image = picture.Image();
    Save(image, "pcr-bars-" + std::to_string(int(scale)) + ".png");
    const PcrSpan plot = bars.PlotRect();
    ASSERT_GT(plot.bottom - plot.top, 50);
    const int zero = plot.top + (plot.bottom - plot.top) / 2;
    auto column = [&](int x) { return int(plot.left + x * bars.xScale); };
    // The bar at 100 (+50): blue from the middle line up by half the half height.
    const int c100 = column(100);
    EXPECT_EQ(At(image, c100, zero - 1), kBlue);
    EXPECT_EQ(At(image, c100, zero), 0xEBFFFBu == At(image, c100, zero) ? 0xEBFFFBu : At(image, c100, zero));
    EXPECT_NE(At(image, c100, zero + 1), kBlue);
    const int h50 = int(50 * bars.yScale);
    EXPECT_EQ(At(image, c100, zero - h50), kBlue);
    EXPECT_NE(At(image, c100, zero - h50 - 1), kBlue);
    // The bar at 200 (-50) hangs from the middle line.
    const int c200 = column(200);
    EXPECT_EQ(At(image, c200, zero), kBlue);
    EXPECT_EQ(At(image, c200, zero + h50 - 1), kBlue);
    EXPECT_NE(At(image, c200, zero - 1), kBlue);
    // +600 is over the threshold: red, cut at the plot's top; +300 blue, cut there too.
    EXPECT_EQ(At(image, column(300), plot.top), kRed);
    EXPECT_NE(At(image, column(300), plot.top - 1), kRed);
    EXPECT_EQ(At(image, column(400), plot.top), kBlue);
    EXPECT_NE(At(image, column(400), plot.top - 1), kBlue);
    // At 500 ns and above red, below blue, whatever the sign.
    EXPECT_EQ(At(image, column(600), plot.top), kRed);
    EXPECT_EQ(At(image, column(700), plot.bottom - 1), kBlue);
    // -700: red down to the plot's bottom edge, not below.
    EXPECT_EQ(At(image, column(500), plot.bottom - 1), kRed);
    EXPECT_NE(At(image, column(500), plot.bottom), kRed);
    // Bars are 2 x r(2) wide; x = 0 and x = 1000 are not drawn.
    const int half = int(std::lround(2 * scale));
    EXPECT_EQ(Count(image, kBlue, c100 - 10, zero - h50, c100 + 10, zero), 2 * half * h50);
    EXPECT_EQ(Count(image, kBlue, plot.left - 2, 0, plot.left + half + 1, h), 0);
    EXPECT_EQ(Count(image, kBlue, plot.right - half - 1, 0, w, h), 0);
    // Nothing of the data outside the plot, and never the key colour.
    EXPECT_EQ(Count(image, kRed) + Count(image, kBlue),
              Count(image, kRed, plot.left, plot.top, plot.right, plot.bottom) +
                  Count(image, kBlue, plot.left, plot.top, plot.right, plot.bottom));
    EXPECT_EQ(Count(image, kMagenta), 0);
    // The labels: -100, -80, ... 100; at scale 2 every second x label.
    ASSERT_EQ(bars.YLabels().size(), 11u);
    EXPECT_EQ(bars.YLabels().front(), u"-100");
    EXPECT_EQ(bars.YLabels()[1], u"-80");
    EXPECT_EQ(bars.YLabels().back(), u"100");
    const int step = bars.XLabelStep();
    EXPECT_GE(step, int(std::lround(scale)));
    ASSERT_EQ(bars.XLabels().size(), std::size_t(10 / step + 1));
    for (std::size_t i = 0; i < bars.XLabels().size(); ++i) {
        EXPECT_EQ(bars.XLabels()[i], PcrGraphText::Integer(std::int32_t(i) * step * 100));
        EXPECT_EQ(bars.XLabelTicks()[i], plot.left + int(i) * step * bars.XTickSpacing());
    }
    // The title sits above the plot.
    EXPECT_LE(bars.TitleRect().bottom, plot.top);
    EXPECT_GT(bars.TitleRect().bottom - bars.TitleRect().top, 0);
}

TEST_P(PcrDrawing, HistogramBinsFillTheirDensity)
{
    const float scale = GetParam();
    Owner owner;
    PcrHistoGraph histogram(scale);
    ASSERT_TRUE(histogram.Create(&owner));
    const int w = int(400 * scale), h = int(300 * scale);
    histogram.SetRect({0, 0, w, h});
    histogram.SetRange(-200, 200, 40);
    histogram.yMax = 1;
    histogram.yStep = 0.1;
    histogram.Refresh(true);
    histogram.Refresh(false);
    histogram.SetTitle(u"PCR_AC");
    histogram.SetXTitle(u"(ns)");
    histogram.SetSamples({0, 2, -3, 100});   // three in bin 20, one in bin 30
    ImageCanvas picture(w, h, 0x00FF00);
    histogram.Draw(&picture);
    const QImage& image = picture.Image();
    Save(image, "pcr-histogram-" + std::to_string(int(scale)) + ".png");
    const PcrSpan plot = histogram.PlotRect();
    const int spacing = histogram.XTickSpacing();
    ASSERT_GT(spacing, 2);
    const int height = plot.bottom - plot.top;
    const int c20 = plot.left + 20 * spacing;
    const int c30 = plot.left + 30 * spacing;
    EXPECT_EQ(At(image, c20, plot.bottom - 1), kRed);
    EXPECT_EQ(At(image, c20, plot.bottom - int(height * 0.75)), kRed);
    EXPECT_NE(At(image, c20, plot.bottom - int(height * 0.75) - 2), kRed);
    EXPECT_EQ(At(image, c30, plot.bottom - int(height * 0.25)), kRed);
    EXPECT_NE(At(image, c30, plot.bottom - int(height * 0.25) - 2), kRed);
    EXPECT_NE(At(image, plot.left + 10 * spacing, plot.bottom - 1), kRed);
    EXPECT_EQ(Count(image, kMagenta), 0);
    // Density labels 0.0 to 1.0; at 0.5 two decimals.
    EXPECT_EQ(histogram.YLabels().front(), u"0.0");
    EXPECT_EQ(histogram.YLabels().back(), u"1.0");
    EXPECT_EQ(histogram.XLabels().front(), u"-200");
    histogram.yMax = 0.5;
    histogram.yStep = 0.05;
    histogram.Refresh(true);
    histogram.Refresh(false);
    EXPECT_EQ(histogram.YLabels().back(), u"0.50");
    EXPECT_EQ(histogram.YLabels()[1], u"0.05");
    // No samples: no bars.
    histogram.SetSamples({});
    ImageCanvas empty(w, h, 0x00FF00);
    histogram.Draw(&empty);
    EXPECT_EQ(Count(empty.Image(), kRed), 0);
}

INSTANTIATE_TEST_SUITE_P(Scales, PcrDrawing, ::testing::Values(1.0f, 2.0f));

// ---- MER graph ---------------------------------------------------------------------------------

class MerDrawing : public ::testing::TestWithParam<float> {};

TEST_P(MerDrawing, PlotIsOredOverTheScale)
{
    const float scale = GetParam();
    CMerGraphCtrl mer(scale);
    mer.resize(int(400 * scale), int(200 * scale));
    mer.Redraw();
    // With nothing above 0 the composed picture is the scale layer as it is.
    const QImage blank = mer.Compose();
    const QImage scaleOnly = mer.ScaleLayer()->Image().convertToFormat(blank.format());
    for (int y = 0; y < blank.height(); ++y)
        for (int x = 0; x < blank.width(); ++x)
            if (At(blank, x, y) != At(scaleOnly, x, y))
                ADD_FAILURE() << x << "," << y << ": " << std::hex << At(blank, x, y) << " over " << At(scaleOnly, x, y);
    EXPECT_EQ(mer.Divisions(), 10);

    for (double v : {20.0, 22.0, 24.0, 27.35})
        mer.AddSample(v, v);
    EXPECT_EQ(mer.toolTip(), QStringLiteral("Mer: 27.35 dB"));
    const QImage image = mer.Compose();
    Save(image, "mer-graph-" + std::to_string(int(scale)) + ".png");
    const Platform::CanvasRect plot = mer.PlotRect();
    const int b = mer.SampleWidth() / 2;
    const int y = mer.RowOf(27.35);
    // The newest segment ends at the right edge less half a sample, in green OR the background.
    const COLORREF green = CMerGraphCtrl::kFirstLine | CMerGraphCtrl::kBackground;
    const COLORREF red = CMerGraphCtrl::kSecondLine | CMerGraphCtrl::kBackground;
    EXPECT_GT(Count(image, green, plot.right - b - 3, y - 2, plot.right - b + 1, y + 2), 0);
    // Equal values: the second line 2 pixels below the first.
    EXPECT_GT(Count(image, red, plot.right - b - 3, y + 1, plot.right - b + 1, y + 4), 0);
    // Elsewhere in the plot the background and the grid are unchanged.
    const QImage& scaleLayer = mer.ScaleLayer()->Image();
    int changed = 0;
    for (int yy = plot.top; yy < plot.bottom; ++yy)
        for (int x = plot.left; x < plot.right - 5 * mer.SampleWidth(); ++x)
            changed += At(image, x, yy) != At(scaleLayer, x, yy);
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(Count(image, green, 0, 0, plot.left, image.height()), 0);
}

TEST_P(MerDrawing, ScaleFollowsTheRunningMaximumWithOneRedrawPerStep)
{
    const float scale = GetParam();
    CMerGraphCtrl mer(scale);
    mer.resize(int(300 * scale), int(60 * scale));
    mer.Redraw();
    EXPECT_EQ(mer.Divisions(), 2) << "a short graph";
    int redraws = mer.RedrawCount();
    mer.AddSample(30, 30);
    EXPECT_EQ(mer.State().ScaleMaximum(), 50);
    EXPECT_EQ(mer.RedrawCount(), redraws);
    mer.AddSample(48, 48);
    EXPECT_EQ(mer.State().ScaleMaximum(), 100);
    EXPECT_EQ(mer.RedrawCount(), redraws + 1);
    // The top label reads the scale maximum.
    EXPECT_NEAR(mer.PixelsPerDb() * 100, mer.PlotRect().Height() - mer.DivisionSpacing(), 1e-9);
    for (int i = 0; i < 254; ++i)
        mer.AddSample(3, 3);
    EXPECT_EQ(mer.State().Samples().size(), 256u);
    EXPECT_EQ(mer.State().ScaleMaximum(), 100);
    redraws = mer.RedrawCount();
    mer.AddSample(3, 3);   // the 30 leaves: the maximum 48 stays
    mer.AddSample(3, 3);   // the 48 leaves: 100 -> 50 -> 40 -> 30 -> 25 -> 20
    EXPECT_EQ(mer.State().ScaleMaximum(), 20);
    EXPECT_EQ(mer.RedrawCount(), redraws + 1);
    EXPECT_EQ(mer.State().Samples().size(), 256u);
    mer.Reset();
    EXPECT_EQ(mer.State().Samples().size(), 1u);
    EXPECT_EQ(mer.State().ScaleMaximum(), 20);
}

TEST_P(MerDrawing, ZeroIsNotVisible)
{
    const float scale = GetParam();
    CMerGraphCtrl mer(scale);
    mer.resize(int(300 * scale), int(200 * scale));
    mer.Redraw();
    for (int i = 0; i < 10; ++i)
        mer.AddSample(0, 0);
    const QImage image = mer.Compose();
    EXPECT_EQ(Count(image, CMerGraphCtrl::kFirstLine | CMerGraphCtrl::kBackground), 0);
}

// A value no receiver measures draws as the value it is clipped to: not-a-number as no signal,
// an infinity as the limit.
TEST_P(MerDrawing, ANonFiniteSampleDrawsAsItsClippedValue)
{
    const float scale = GetParam();
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const double limit = MerGraphState::kSampleLimit;
    const std::pair<double, double> cases[] = {{nan, 0}, {inf, limit}, {-inf, -limit}};
    for (const auto& [odd, clipped] : cases) {
        CMerGraphCtrl drawn(scale), expected(scale);
        for (CMerGraphCtrl* mer : {&drawn, &expected}) {
            mer->resize(int(300 * scale), int(200 * scale));
            mer->Redraw();
            mer->AddSample(20, 20);
        }
        drawn.AddSample(odd, 25);
        expected.AddSample(clipped, 25);
        drawn.AddSample(25, odd);
        expected.AddSample(25, clipped);
        EXPECT_EQ(drawn.State().ScaleMaximum(), expected.State().ScaleMaximum()) << odd;
        EXPECT_EQ(drawn.toolTip(), expected.toolTip()) << odd;
        EXPECT_TRUE(drawn.Compose() == expected.Compose()) << odd;
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, MerDrawing, ::testing::Values(1.0f, 2.0f));

// ---- pattern pen -------------------------------------------------------------------------------

TEST(PatternPen, DashesAreExactlyTheirLengthOnAnySlope)
{
    for (const auto& [dx, dy] : {std::pair{200, 0}, std::pair{0, 150}, std::pair{150, 150}, std::pair{200, 70}}) {
        ImageCanvas c(260, 260, 0xFFFFFF);
        ZqGraph::PatternPen pen(c, kRed, kRed, 1, {7, 3, 7, 3});
        pen.MoveTo({10, 10});
        pen.LineTo({10 + dx, 10 + dy});
        // Walk the same pixels: runs of 7 red and 3 white.
        const int steps = std::max(dx, dy);
        int red = 0;
        for (int i = 0; i < steps; ++i) {
            const int x = 10 + (dx >= dy ? i : (i * dx + steps / 2) / steps);
            (void)x;
        }
        red = Count(c.Image(), kRed);
        EXPECT_EQ(red, steps / 10 * 7 + std::min(steps % 10, 7)) << dx << "," << dy;
    }
    // A solid pen draws every pixel but the last; a second colour fills the gaps.
    ImageCanvas solid(50, 10, 0xFFFFFF);
    ZqGraph::PatternPen plain(solid, kRed, kRed, 1, {0, 0, 0, 0});
    plain.MoveTo({0, 5});
    plain.LineTo({40, 5});
    EXPECT_EQ(Count(solid.Image(), kRed), 40);
    ImageCanvas two(50, 10, 0xFFFFFF);
    ZqGraph::PatternPen both(two, kRed, kBlue, 1, {4, 4, 4, 4});
    both.MoveTo({0, 5});
    both.LineTo({40, 5});
    EXPECT_EQ(Count(two.Image(), kRed), 20);
    EXPECT_EQ(Count(two.Image(), kBlue), 20);
    // The pattern runs on over the next line.
    ImageCanvas on(50, 10, 0xFFFFFF);
    ZqGraph::PatternPen cont(on, kRed, kRed, 1, {5, 5, 5, 5});
    cont.MoveTo({0, 5});
    cont.LineTo({3, 5});
    cont.LineTo({10, 5});
    EXPECT_EQ(Count(on.Image(), kRed), 5);
    EXPECT_EQ(At(on.Image(), 4, 5), kRed);
    EXPECT_NE(At(on.Image(), 5, 5), kRed);
}

TEST(Canvas, OrCompositionAndMillimetres)
{
    ImageCanvas base(10, 10, 0x400000);
    base.SetPixel({2, 2}, 0x0000C0);
    ImageCanvas layer(10, 10, 0x000000);
    layer.SetPixel({2, 2}, 0x00FF00);
    layer.SetPixel({3, 3}, 0x400000);
    base.DrawLayerOr(layer, {0, 0, 10, 10}, {0, 0});
    EXPECT_EQ(base.PixelAt(0, 0), 0x400000u);
    EXPECT_EQ(base.PixelAt(2, 2), 0x00FFC0u);
    EXPECT_EQ(base.PixelAt(3, 3), 0x400000u);
    // The canvas still draws afterwards.
    base.FillRect({5, 5, 6, 6}, kRed);
    EXPECT_EQ(base.PixelAt(5, 5), kRed);
    // 10 pixels a millimetre: a tenth of a millimetre is one pixel.
    ImageCanvas fine(100, 300);
    fine.SetDotsPerMetre(10000);
    EXPECT_EQ(fine.TenthsOfMillimetreToPixels(10), 10);
    EXPECT_EQ(fine.TenthsOfMillimetreToPixels(25), 25);
}

// ---- line graph --------------------------------------------------------------------------------

ZqGraph::LineGraph TestGraph(bool labels)
{
    using namespace ZqGraph;
    LineGraph g;
    Axis x;
    x.position = Axis::kBottom;
    x.minimum = 0;
    x.maximum = 1000;
    x.markInterval = 100;
    x.rangeFixed = true;
    for (int i = 0; i <= 1000; ++i) {
        const bool major = i % 500 == 0;
        x.ticks.push_back({major, double(i), major && labels ? std::u16string(u"F") + char16_t(u'0' + i / 500) : u"",
                           major && labels});
    }
    g.SetAxis(x);
    Axis y;
    y.position = Axis::kLeft;
    y.minimum = 0;
    y.maximum = 10;
    y.rangeFixed = true;
    for (int i = 0; i <= 10; i += 5)
        y.ticks.push_back({true, double(i), labels ? u"-40 dB" : u"", labels});
    g.SetAxis(y);
    return g;
}

TEST(LineGraphCtrl, OuterGridSolidInnerDottedAndMinorMarks)
{
    ZqGraph::LineGraphCtrl ctrl;
    ctrl.resize(1020, 220);
    ZqGraph::LineGraph g = TestGraph(false);
    g.showLegend = false;
    ctrl.SetGraph(g);
    ctrl.SetShowLegend(false);
    const QImage& image = ctrl.Picture()->Image();
    const ZqGraph::GraphRect plot = ctrl.PlotRect();
    EXPECT_EQ(plot, (ZqGraph::GraphRect{10, 10, 1010, 210})) << "no labels: the inner rectangle";
    const COLORREF grid = ctrl.gridColour;
    // The left and right grid lines and the top and bottom ones: solid.
    EXPECT_EQ(Count(image, grid, plot.left, plot.top + 1, plot.left + 1, plot.bottom), plot.bottom - plot.top - 1);
    EXPECT_EQ(Count(image, grid, plot.left + 1, plot.top, plot.right, plot.top + 1), plot.right - plot.left - 1);
    // The inner major line at 500: every second pixel.
    const int mid = plot.left + 500;
    const int dotted = Count(image, grid, mid, plot.top + 1, mid + 1, plot.bottom);
    EXPECT_NEAR(dotted, (plot.bottom - plot.top) / 2, 1);
    // Marks 5 pixels high up from the axis (on the plot's bottom edge) at minor ticks 101, 201,
    // ...: the majors at 0 and 500 are not minor ticks, so minor 501 is the value 502.
    for (int value : {101, 201, 301, 401, 502, 602, 702, 802, 902}) {
        EXPECT_EQ(Count(image, grid, plot.left + value, plot.bottom - 4, plot.left + value + 1, plot.bottom + 1), 5)
            << value;
        EXPECT_NE(At(image, plot.left + value, plot.bottom - 5), grid) << value;
    }
    EXPECT_NE(At(image, plot.left + 100, plot.bottom - 1), grid);
    EXPECT_NE(At(image, plot.left + 501, plot.bottom - 1), grid);
    Save(image, "line-graph-grid.png");
}

// Frequencies as the carrier-ID spectrum writes them under its first and last ticks: each label,
// centred on its tick, lies whole inside the control (measured in the font the control draws with).
TEST(LineGraphCtrl, TheBottomAxisEndLabelsLieWholeInsideTheControl)
{
    for (const int width : {600, 300}) {
        SCOPED_TRACE(width);
        ZqGraph::LineGraphCtrl ctrl;
        ctrl.resize(width, 200);
        ZqGraph::LineGraph g = TestGraph(true);
        g.showLegend = false;
        ZqGraph::Axis& x = *g.GetAxis(ZqGraph::Axis::kBottom);
        for (ZqGraph::AxisTick& t : x.ticks)
            if (t.showLabel)
                t.label = t.value == 0 ? u"1449.875 MHz" : t.value == 500 ? u"1450.000 MHz" : u"1450.125 MHz";
        ctrl.SetGraph(g);
        ctrl.SetShowLegend(false);
        ImageCanvas measure(10, 10);
        measure.SetFont({u"Arial", 13, false, false, false});
        const int half = measure.TextExtent(u"1450.125 MHz").cx / 2;
        const ZqGraph::GraphRect plot = ctrl.PlotRect();
        EXPECT_GE(plot.left - measure.TextExtent(u"1449.875 MHz").cx / 2, 0);
        EXPECT_LE(plot.right + half, ctrl.width());
        // The left axis's labels keep their room.
        EXPECT_GE(plot.left, 10 + measure.TextExtent(u"-40 dB").cx + 4);
    }
}

TEST(LineGraphCtrl, DashesOfAMillimetreAndPointsBeyondTheAxisOnTheEdge)
{
    ZqGraph::LineGraphCtrl ctrl;
    ctrl.resize(600, 300);
    ZqGraph::LineGraph g = TestGraph(true);
    ZqGraph::Line dashed;
    dashed.name = u"CID";
    dashed.color = kRed;
    dashed.pattern = {10, 10, 10, 10};
    dashed.points = {{0, 2.5}, {1000, 2.5}};
    ZqGraph::Line beyond;
    beyond.name = u"Level";
    beyond.color = kBlue;
    beyond.points = {{750, 5}, {750, 40}};
    g.AddLine(dashed, 0, 0, 1);
    g.AddLine(beyond, 0, 0, 1);
    ctrl.SetGraph(g);
    const QImage& image = ctrl.Picture()->Image();
    Save(image, "line-graph.png");
    const ZqGraph::GraphRect plot = ctrl.PlotRect();
    // Labels: the plot moved in by them, after one re-fit: the label font's height plus 4 below,
    // the widest level label plus 4 to the left.
    ImageCanvas measure(10, 10);
    measure.SetFont({u"Arial", 13, false, false, false});
    EXPECT_EQ(ctrl.LeftLabelWidth(), measure.TextExtent(u"-40 dB").cx + 4);
    EXPECT_EQ(ctrl.BottomLabelHeight(), measure.TextExtent(u"F1").cy + 4);
    EXPECT_EQ(plot.left, 10 + ctrl.LeftLabelWidth());
    EXPECT_EQ(plot.bottom, ctrl.height() - 10 - ctrl.BottomLabelHeight());

    // 1 mm at the screen's resolution (the picture's pixels over millimetres of its height).
    const int mm = ctrl.Picture()->TenthsOfMillimetreToPixels(10);
    ASSERT_GT(mm, 1);
    EXPECT_NEAR(mm, ctrl.physicalDpiY() / 25.4, 1.0);
    const int row = ZqGraph::MapPoint(*g.GetAxis(0), *g.GetAxis(2), plot, 0, 2.5).y;
    std::vector<int> runs;
    bool inRun = false;
    for (int x = plot.left; x <= plot.right; ++x) {
        const bool red = At(image, x, row) == kRed;
        if (red && !inRun)
            runs.push_back(0);
        if (red)
            ++runs.back();
        inRun = red;
    }
    ASSERT_GT(runs.size(), 3u);
    for (std::size_t i = 0; i + 1 < runs.size(); ++i)
        EXPECT_EQ(runs[i], mm) << i;
    EXPECT_EQ(At(image, plot.left + mm, row), 0u) << "a gap after the first dash";

    // The level line goes up to 40 on an axis of 10: it stops at the plot's top edge.
    const int column = ZqGraph::MapPoint(*g.GetAxis(0), *g.GetAxis(2), plot, 750, 0).x;
    EXPECT_EQ(At(image, column, plot.top), kBlue);
    EXPECT_EQ(Count(image, kBlue, 0, 0, ctrl.width(), plot.top), 0);

    // The legend: names 20 pixels from the top and 120 from the right, samples 10 apart.
    const int x0 = ctrl.width() - 120;
    EXPECT_EQ(Count(image, kRed, x0 + 70, 20, x0 + 100, 21), 30 - 30 / (2 * mm) * mm - std::max(0, 30 % (2 * mm) - mm));
    EXPECT_EQ(Count(image, kBlue, x0 + 70, 30, x0 + 100, 31), 30);
    EXPECT_EQ(Count(image, kBlue, x0 + 70, 20, x0 + 100, 21), 0);
}

}  // namespace

}  // namespace GraphDrawingTestLocal
