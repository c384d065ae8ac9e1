#include "Quillonview/rfstatus/LineGraph.h"

#include <gtest/gtest.h>

namespace LineGraphTestLocal {

namespace {

using namespace ZqGraph;

Line MakeLine(std::u16string name, std::uint32_t colour, double y)
{
    Line l;
    l.name = std::move(name);
    l.color = colour;
    l.width = 2;
    l.points = {{0, y}};
    return l;
}

std::vector<std::u16string> Names(const LineGraph& g)
{
    std::vector<std::u16string> names;
    for (const auto& l : g.lines)
        names.push_back(l->name);
    return names;
}

TEST(LineGraph, AddLineKeepsHistory)
{
    LineGraph g;
    g.AddLine(MakeLine(u"CID", 0xFF, 1), 0, 0x808080, 1);
    g.AddLine(MakeLine(u"CID", 0xFF, 2), 1, 0x808080, 1);
    EXPECT_EQ(Names(g), (std::vector<std::u16string>{u"CID", u"CID_0"}));
    EXPECT_EQ(g.FindLine(u"CID_0")->points[0].second, 1);
    EXPECT_EQ(g.FindLine(u"CID_0")->color, 0x808080u);
    EXPECT_EQ(g.FindLine(u"CID_0")->width, 1);
    EXPECT_EQ(g.FindLine(u"CID")->points[0].second, 2);
    EXPECT_EQ(g.FindLine(u"CID")->color, 0xFFu);

    // Depth 2: CID_0 goes to a new CID_1, CID to CID_0, any CID_2 is removed.
    g.AddLine(MakeLine(u"CID_2", 0x1, 9), 0, 0, 1);
    g.AddLine(MakeLine(u"CID", 0xFF, 3), 2, 0x404040, 3);
    EXPECT_EQ(Names(g), (std::vector<std::u16string>{u"CID", u"CID_0", u"CID_1"}));
    EXPECT_EQ(g.FindLine(u"CID")->points[0].second, 3);
    EXPECT_EQ(g.FindLine(u"CID_0")->points[0].second, 2);
    EXPECT_EQ(g.FindLine(u"CID_1")->points[0].second, 1);
    for (const char16_t* name : {u"CID_0", u"CID_1"}) {
        EXPECT_EQ(g.FindLine(name)->color, 0x404040u);
        EXPECT_EQ(g.FindLine(name)->width, 3);
    }
    // Depth 0 drops the history.
    g.AddLine(MakeLine(u"CID", 0xFF, 4), 0, 0, 1);
    EXPECT_EQ(Names(g), (std::vector<std::u16string>{u"CID"}));
}

TEST(LineGraph, AssignmentCopiesAxesAndLinesButNotTheLegendFlag)
{
    LineGraph a;
    a.showLegend = false;
    Axis x;
    x.maximum = 10;
    a.SetAxis(x);
    a.AddLine(MakeLine(u"L", 1, 1), 0, 0, 1);
    LineGraph b;
    b = a;
    EXPECT_TRUE(b.showLegend);
    ASSERT_NE(b.GetAxis(0), nullptr);
    EXPECT_EQ(b.GetAxis(0)->maximum, 10);
    a.FindLine(u"L")->points.clear();
    EXPECT_EQ(b.FindLine(u"L")->points.size(), 1u) << "lines are copies";
    b.RemoveLine(u"L");
    EXPECT_TRUE(b.lines.empty());
}

TEST(LineGraph, BandShapeOfTheDetailView)
{
    LineGraph g;
    Axis x;
    x.minimum = -400000;
    x.maximum = 400000;
    for (int i = 0; i <= 2000; ++i)
        x.ticks.push_back({i % 100 == 0, -400000.0 + 400.0 * i, u"", false});
    g.SetAxis(x);
    Line band;
    ASSERT_TRUE(g.AppendBandShape(band, 0, -5, -10, 0.1, 224000));
    ASSERT_EQ(band.points.size(), 2001u);
    // The rise runs over ticks 671 to 720, the fall over 1281 to 1330.
    EXPECT_DOUBLE_EQ(band.points[670].second, -10);
    EXPECT_NEAR(band.points[671].second, -9.9, 1e-9);
    EXPECT_NEAR(band.points[720].second, -5, 1e-9);
    EXPECT_NEAR(band.points[1000].second, -5, 1e-9);
    EXPECT_NEAR(band.points[1280].second, -5, 1e-9);
    EXPECT_NEAR(band.points[1281].second, -5.1, 1e-9);
    EXPECT_NEAR(band.points[1330].second, -10, 1e-9);
    EXPECT_NEAR(band.points[2000].second, -10, 1e-9);
    EXPECT_EQ(band.points[1000].first, 0);

    LineGraph empty;
    Line none;
    EXPECT_FALSE(empty.AppendBandShape(none, 0, 1, 0, 0.1, 10));
    EXPECT_TRUE(none.points.empty());
}

TEST(Axis, AutoRange)
{
    struct {
        int scale;
        double minimum, maximum;
        int n;
        double expected;
    } cases[] = {{0, 0, 17.8, 1, 17}, {0, 0, 17.8, 5, 20}, {0, 0, 20, 5, 20}, {0, -5, -7.5, 1, -7},
                 {1, 1, 850, 1, 1000}, {1, 1, 1001, 1, 1000}, {1, 1, 1002, 1, 10000}, {1, 0.1, 0.9, 1, 1}};
    for (const auto& c : cases) {
        Axis a;
        a.scale = c.scale;
        a.minimum = c.minimum;
        a.maximum = c.maximum;
        a.AutoRange(c.n);
        EXPECT_DOUBLE_EQ(a.maximum, c.expected) << c.maximum << " / " << c.n;
    }
}

Axis LinearAxis(int position, double minimum, double maximum)
{
    Axis a;
    a.position = position;
    a.minimum = minimum;
    a.maximum = maximum;
    a.rangeFixed = true;
    return a;
}

TEST(MapPoint, ValuesBeyondTheAxesLandOnThePlotEdge)
{
    const Axis x = LinearAxis(0, 0, 100);
    const Axis y = LinearAxis(2, -50, 50);
    const GraphRect plot{10, 20, 210, 120};
    struct {
        double vx, vy;
        GraphPoint expected;
    } cases[] = {{0, -50, {10, 120}},  {100, 50, {210, 20}}, {50, 0, {110, 70}},     {50, 80, {110, 20}},
                 {-10, 0, {10, 70}},   {250, -70, {210, 120}}, {1e300, 1e300, {210, 20}},
                 {50.9, 0.9, {111, 70}}};
    for (const auto& c : cases)
        EXPECT_EQ(MapPoint(x, y, plot, c.vx, c.vy), c.expected) << c.vx << "," << c.vy;
    Axis logX = LinearAxis(0, 1, 1000);
    logX.scale = Axis::kLogarithmic;
    EXPECT_EQ(MapPoint(logX, y, plot, 10, 0), (GraphPoint{76, 70}));
    EXPECT_EQ(MapPoint(logX, y, plot, 0, 0), (GraphPoint{10, 70})) << "no logarithm: on the axis";
}

TEST(AxisStrokes, OuterGridLinesSolidInnerDottedMinorMarked)
{
    LineGraph g;
    Axis x = LinearAxis(0, 0, 1000);
    x.markInterval = 100;
    for (int i = 0; i <= 1000; ++i)
        x.ticks.push_back({i % 500 == 0, double(i), u"", false});
    g.SetAxis(x);
    Axis y = LinearAxis(2, 0, 10);
    y.markInterval = 1;
    for (int i = 0; i <= 10; ++i)
        y.ticks.push_back({i % 5 == 0, double(i), u"", false});
    g.SetAxis(y);
    const GraphRect plot{0, 0, 1000, 100};

    const auto xs = AxisStrokes(g, 0, plot);
    ASSERT_EQ(xs.size(), 1001u);
    EXPECT_TRUE(xs[0].major && !xs[0].dotted && xs[0].visible);
    EXPECT_TRUE(xs[500].dotted);
    EXPECT_TRUE(xs[1000].major && !xs[1000].dotted);
    EXPECT_EQ(xs[500].from, (GraphPoint{500, 100}));
    EXPECT_EQ(xs[500].to, (GraphPoint{500, 0}));
    // Minor ticks counted from 1: numbers 101, 201, ... get 5-pixel marks, the others nothing.
    std::vector<int> marked;
    int minor = 0;
    for (const auto& s : xs) {
        if (s.major)
            continue;
        ++minor;
        if (s.visible) {
            marked.push_back(minor);
            EXPECT_EQ(s.to.y, s.from.y - 5);
        }
    }
    EXPECT_EQ(marked, (std::vector<int>{101, 201, 301, 401, 501, 601, 701, 801, 901}));

    const auto ys = AxisStrokes(g, 2, plot);
    std::vector<int> yMarked;
    minor = 0;
    for (const auto& s : ys) {
        if (s.major)
            continue;
        ++minor;
        if (s.visible) {
            yMarked.push_back(minor);
            EXPECT_EQ(s.to.x, s.from.x + 5);
        }
    }
    // With an interval of 1 every minor tick but the first is marked.
    EXPECT_EQ(yMarked, (std::vector<int>{2, 3, 4, 5, 6, 7, 8}));
}

TEST(Legend, EntriesSitTenPixelsApartBelowTheTopRight)
{
    EXPECT_EQ(LegendPlace(500, 0).text, (GraphPoint{380, 15}));
    EXPECT_EQ(LegendPlace(500, 0).sampleFrom, (GraphPoint{450, 20}));
    EXPECT_EQ(LegendPlace(500, 0).sampleTo, (GraphPoint{480, 20}));
    EXPECT_EQ(LegendPlace(500, 2).sampleFrom, (GraphPoint{450, 40}));
}

}  // namespace

}  // namespace LineGraphTestLocal
