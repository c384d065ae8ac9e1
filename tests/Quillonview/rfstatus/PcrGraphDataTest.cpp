/*
 * Checks the arithmetic behind the PCR graphs without drawing anything. Samples go one of two
 * ways: PcrHistogram sorts them into bins whose densities PcrHistogramBinSpan turns into
 * rectangles, or BuildPcrBars picks those of the last second and PcrBarSpan places them around the
 * zero line. PcrViewLogic is tested apart from the data, for titles, highlight colours, layout,
 * hit test and wheel zoom. Its wheel test is one long sequence on a single object, so each
 * expected value depends on the steps before it.
 */
#include "Quillonview/rfstatus/PcrGraphData.h"
#include "Quillonview/rfstatus/PcrViewLogic.h"

#include <gtest/gtest.h>

#include <string>

namespace PcrGraphDataTestLocal {

namespace {

// ---- histogram bins ----------------------------------------------------------------------------

struct BinCase {
    // Here bins counts the steps between minimum and maximum; the histogram holds one bin more,
    // since both ends have a tick of their own.
    std::int32_t minimum, maximum, bins;
    std::int32_t value;
    std::int32_t expectedBin;
    // The range divided by the bins in whole numbers, but at least 1: 400/40 is 10, 200/30 is 6,
    // and 10/40 would be 0 and becomes 1.
    std::int32_t expectedWidth;
};

class HistogramBins : public ::testing::TestWithParam<BinCase> {};

// The table agrees with (value - minimum + width/2) / width in whole numbers. For -196 that is (4
// + 5) / 10 = 0 and for -195 it is (5 + 5) / 10 = 1. Values outside the range count in the nearest
// end bin, and a result past the last bin is held there: 100 in -100 to 100 gives 203/6 = 33,
// which becomes 30.
TEST_P(HistogramBins, ValueFallsInTheBinOfItsNearestTick)
{
    const BinCase c = GetParam();
    PcrHistogram h;
    h.SetRange(c.minimum, c.maximum, c.bins);
    EXPECT_EQ(h.BinWidth(), c.expectedWidth);
    EXPECT_EQ(h.Bins().size(), std::size_t(c.bins) + 1);
    EXPECT_EQ(h.BinOf(c.value), c.expectedBin);
}

INSTANTIATE_TEST_SUITE_P(
    Table, HistogramBins,
    ::testing::Values(
        // The accuracy histogram over +-200 with 40 bins: 41 bins 10 wide.
        BinCase{-200, 200, 40, -196, 0, 10}, BinCase{-200, 200, 40, -195, 1, 10},
        BinCase{-200, 200, 40, 0, 20, 10}, BinCase{-200, 200, 40, 300, 40, 10},
        BinCase{-200, 200, 40, -5000, 0, 10},
        // The interval histogram 0 to 120 ms: bins 3 wide.
        BinCase{0, 120, 40, 40, 13, 3}, BinCase{0, 120, 40, 41, 14, 3}, BinCase{0, 120, 40, 120, 40, 3},
        // A range narrower than the bin count: bins of width 1, no division by zero.
        BinCase{0, 10, 40, 7, 7, 1}, BinCase{-5, 5, 40, 5, 10, 1}, BinCase{0, 0, 40, 3, 0, 1},
        // A range the bins do not divide: its top still lands in the last bin.
        BinCase{-100, 100, 30, 100, 30, 6}));

TEST(PcrHistogram, DensitiesAreSharesOfTheSamples)
{
    PcrHistogram h;
    h.SetRange(-200, 200, 40);
    h.SetSamples(std::vector<std::int32_t>{});
    // With no samples the share would be 0 divided by 0; the densities must be plain zeros
    // instead.
    EXPECT_EQ(h.MaxDensity(), 0.0);
    for (const auto& bin : h.Bins())
        EXPECT_EQ(bin.count, 0);
    // Bin 21 is centred on 10 and takes 5 to 14: 7 gives (207 + 5) / 10 = 21 and 13 gives (213 +
    // 5) / 10 = 21.
    h.SetSamples(std::vector<std::int32_t>{7, 9, 11, 13});   // all in bin 21
    EXPECT_EQ(h.Bins()[21].count, 4);
    EXPECT_DOUBLE_EQ(h.Bins()[21].density, 1.0);
    EXPECT_DOUBLE_EQ(h.MaxDensity(), 1.0);
    // A new range bins the kept samples again.
    h.SetRange(0, 120, 40);
    // The width is now 3, so 7 goes to (7 + 1) / 3 = 2, 9 to 10/3 = 3, and 11 and 13 to 12/3 and
    // 14/3, both 4.
    EXPECT_EQ(h.Bins()[2].count, 1);   // 7
    EXPECT_EQ(h.Bins()[3].count, 1);   // 9
    EXPECT_EQ(h.Bins()[4].count, 2);   // 11 and 13
    // Replaces the kept samples. Had they been added to the earlier four, the shares would be
    // taken of eight and not come to 3/4 and 1/4.
    h.SetSamples(std::vector<std::int32_t>{0, 0, 0, 120});
    EXPECT_DOUBLE_EQ(h.Bins()[0].density, 0.75);
    EXPECT_DOUBLE_EQ(h.Bins()[40].density, 0.25);
}

// ---- labels ------------------------------------------------------------------------------------

TEST(PcrGraphText, DensityLabelsSwitchToTwoDecimalsBelowAStepOfATenth)
{
    // The second argument is the step between labels, and it alone picks the decimals; a step of
    // exactly 0.1 still gives one.
    EXPECT_EQ(PcrGraphText::Density(0.0, 0.1), u"0.0");
    EXPECT_EQ(PcrGraphText::Density(1.0, 0.1), u"1.0");
    EXPECT_EQ(PcrGraphText::Density(0.0, 0.05), u"0.00");
    EXPECT_EQ(PcrGraphText::Density(0.5, 0.05), u"0.50");
    EXPECT_EQ(PcrGraphText::Density(0.45, 0.09), u"0.45");
    EXPECT_EQ(PcrGraphText::Integer(-100), u"-100");
}

// ---- bars of the last second -------------------------------------------------------------------

TEST(PcrBars, TwelveHundredPcrsAt40MsGiveTheNewest25)
{
    std::deque<std::int32_t> accuracy;
    std::deque<std::int32_t> interval;
    for (int i = 0; i < 1200; ++i) {
        accuracy.push_back(i);
        interval.push_back(40);
        // Both lists drop their oldest entry together, so the same index keeps meaning the same
        // PCR. The loop ends with 200 to 1199.
        if (accuracy.size() > 1000) {   // as the document keeps them
            accuracy.pop_front();
            interval.pop_front();
        }
    }
    const std::vector<PcrBarSample> bars = BuildPcrBars(accuracy, interval);
    // 25 intervals of 40 ms make exactly 1000 ms, which still fits. The oldest shown is therefore
    // 1199 - 24 = 1175, and the newest sits at 24 x 40 = 960.
    ASSERT_EQ(bars.size(), 25u);
    EXPECT_EQ(bars.front(), (PcrBarSample{0, 1175}));
    EXPECT_EQ(bars.back(), (PcrBarSample{960, 1199}));
    for (std::size_t i = 1; i < bars.size(); ++i)
        EXPECT_EQ(bars[i].x - bars[i - 1].x, 40);
}

TEST(PcrBars, XIsTheTimeAfterTheOldestShown)
{
    // Intervals 300, 500, 200, 400 from oldest to newest: 400+200+500 = 1100 > 1000, so the
    // newest three fit, and the oldest of them sits at 0.
    const std::deque<std::int32_t> accuracy{1, 2, 3, 4};
    const std::deque<std::int32_t> interval{300, 500, 200, 300};
    EXPECT_EQ(BuildPcrBars(accuracy, interval),
              (std::vector<PcrBarSample>{{0, 2}, {200, 3}, {500, 4}}));
    // A lone sample gives no bar, although its 40 ms would fit into the second.
    EXPECT_TRUE(BuildPcrBars({5}, {40}).empty());
    EXPECT_TRUE(BuildPcrBars({}, {}).empty());
    // One interval longer than a second: nothing fits.
    EXPECT_TRUE(BuildPcrBars({1, 2}, {10, 2000}).empty());
}

// A sample that begins a new run keeps its flag in the bars; lists without flags give none.
TEST(PcrBars, RunStartsStayWithTheirSamples)
{
    const std::deque<std::int32_t> accuracy{1, 2, 3, 4};
    const std::deque<std::int32_t> interval{300, 500, 200, 300};
    // Sample 1 falls outside the second, so the flags have to be shifted along with the samples:
    // the one at index 2 ends up in the second bar.
    const std::deque<bool> runStarts{true, false, true, false};
    EXPECT_EQ(BuildPcrBars(accuracy, interval, &runStarts),
              (std::vector<PcrBarSample>{{0, 2, false}, {200, 3, true}, {500, 4, false}}));
    // One flag for four samples: the list must not be read past its end, and the bars are expected
    // without flags.
    const std::deque<bool> shorter{false};
    EXPECT_EQ(BuildPcrBars(accuracy, interval, &shorter),
              (std::vector<PcrBarSample>{{0, 2}, {200, 3}, {500, 4}}));
}

struct BarCase {
    PcrBarSample bar;
    // When false, the span must be empty and expected is not looked at.
    bool drawn;
    PcrSpan expected;
};

class BarSpans : public ::testing::TestWithParam<BarCase> {};

TEST_P(BarSpans, BarsStandOnTheZeroLineAndAreCutAtThePlot)
{
    // A plot 200 x 100 at (10, 20) for x 0 to 1000 and y -100 to 100: zero line at 70.
    const PcrSpan plot{10, 20, 210, 120};
    const BarCase c = GetParam();
    // The scales are 0.2 pixels per unit of x and 0.5 per unit of y, and a bar reaches 2 pixels to
    // either side. For {500, 50} the centre is 10 + 100 = 110, so 108 to 112, and the height is
    // 25, so 45 to 70. Bars at x 0, at the maximum of 1000 or with value 0 are not drawn.
    const PcrSpan span = PcrBarSpan(c.bar, plot, 200.0 / 1000, 100.0 / 200, 1000, 2);
    EXPECT_EQ(!span.Empty(), c.drawn);
    if (c.drawn) {
        EXPECT_EQ(span, c.expected);
    }
}

INSTANTIATE_TEST_SUITE_P(Table, BarSpans,
                         ::testing::Values(BarCase{{0, 50}, false, {}}, BarCase{{1000, 50}, false, {}},
                                           BarCase{{500, 0}, false, {}},
                                           BarCase{{500, 50}, true, {108, 45, 112, 70}},
                                           BarCase{{500, -50}, true, {108, 70, 112, 95}},
                                           BarCase{{500, 600}, true, {108, 20, 112, 70}},
                                           BarCase{{500, -300}, true, {108, 70, 112, 120}},
                                           BarCase{{5, 30}, true, {10, 55, 13, 70}},
                                           BarCase{{999, 30}, true, {207, 55, 210, 70}}));

TEST(PcrHistogramSpan, BinsAreCentredOnTheirTicksAndScaledToTheDensity)
{
    // With a tick spacing of 10 pixels, bin 3 runs from 25 to 35 and loses 1 pixel on each side:
    // 26 to 34. Bin 0 is cut to 0 to 5 first and then loses its pixels, hence 1 to 4. A density
    // step of 0.1 makes 1.0 the full height, so 0.25 is 25 pixels.
    const PcrSpan plot{0, 0, 400, 100};
    // Bin 0 is cut at the plot's left edge; a density of yMax fills the plot's height.
    EXPECT_EQ(PcrHistogramBinSpan(0, 1.0, plot, 10, 0.1, 1), (PcrSpan{1, 0, 4, 100}));
    EXPECT_EQ(PcrHistogramBinSpan(3, 0.25, plot, 10, 0.1, 1), (PcrSpan{26, 75, 34, 100}));
    // A density scale of 0.5 doubles the height, cut at the top.
    EXPECT_EQ(PcrHistogramBinSpan(3, 0.25, plot, 10, 0.05, 1), (PcrSpan{26, 50, 34, 100}));
    EXPECT_EQ(PcrHistogramBinSpan(3, 0.75, plot, 10, 0.05, 1), (PcrSpan{26, 0, 34, 100}));
    EXPECT_TRUE(PcrHistogramBinSpan(3, 0.0, plot, 10, 0.1, 1).Empty());
}

// ---- the view's logic --------------------------------------------------------------------------

TEST(PcrViewLogic, Titles)
{
    PcrViewLogic::Service none;
    // Without a service this title lacks the word Snapshot, while the initial title has it.
    EXPECT_EQ(PcrViewLogic::Title(none, {}), u"PCR_AC: No service selected");
    EXPECT_EQ(PcrViewLogic::InitialTitle(), u"PCR_AC Snapshot: No service selected");
    // Control codes are removed on both sides of 0x80, but the no-break space stays. The literal
    // is split after each hex escape because the D and E that follow are hex digits and would be
    // read as part of it.
    PcrViewLogic::Service named{true, u"\x05" u"Das \x86" u"Erste\u00a0HD", 28106, 1201};
    EXPECT_EQ(PcrViewLogic::Title(named, {}), u"PCR_AC Snapshot: Das Erste\u00a0HD (PCR PID: 1201)");
    // An empty name falls back to the program number. 0x1FFE is printed in decimal, as 8190.
    PcrViewLogic::Service unnamed{true, u"", 7, 0x1FFE};
    EXPECT_EQ(PcrViewLogic::Title(unnamed, {}), u"PCR_AC Snapshot: Program 7 (PCR PID: 8190)");
    // Only control codes: the title keeps the (empty) filtered name.
    PcrViewLogic::Service codes{true, u"\x01\x8A", 3, 100};
    EXPECT_EQ(PcrViewLogic::Title(codes, {}), u"PCR_AC Snapshot:  (PCR PID: 100)");
}

TEST(PcrViewLogic, HighlightDarkensOneGraph)
{
    const std::uint32_t bg = 0xEBFFFB;
    EXPECT_EQ(PcrViewLogic::Colours(0, bg), (std::array<std::uint32_t, 3>{bg, bg, bg}));
    // Each colour component drops by 8: EB to E3, FF to F7, FB to F3. Graphs are numbered from 1
    // and 0 highlights none.
    EXPECT_EQ(PcrViewLogic::Colours(1, bg), (std::array<std::uint32_t, 3>{0xE3F7F3, bg, bg}));
    EXPECT_EQ(PcrViewLogic::Colours(3, bg), (std::array<std::uint32_t, 3>{bg, bg, 0xE3F7F3}));
    // A component below 8 leaves the colour as it is.
    EXPECT_EQ(PcrViewLogic::Colours(2, 0x400000), (std::array<std::uint32_t, 3>{0x400000, 0x400000, 0x400000}));
}

TEST(PcrViewLogic, LayoutAndHitTest)
{
    // The odd height shows where the spare row goes: 601/2 is 300, and the lower graphs get the
    // remaining 301.
    const auto rects = PcrViewLogic::Layout(800, 601);
    EXPECT_EQ(rects[0], (PcrSpan{0, 0, 800, 300}));
    EXPECT_EQ(rects[1], (PcrSpan{0, 300, 400, 601}));
    EXPECT_EQ(rects[2], (PcrSpan{400, 300, 800, 601}));
    // A 2-pixel rim inside each graph hits nothing: x = 1 misses and x = 2 hits, and next to the
    // divide at 400, both 399 and 401 miss while 402 hits.
    struct {
        int x, y, graph;
    } cases[] = {{10, 10, 1}, {1, 10, 0}, {2, 2, 1}, {400, 150, 1}, {100, 400, 2}, {500, 400, 3},
                 {399, 400, 0}, {401, 400, 0}, {402, 400, 3}, {500, 298, 0}, {500, 302, 3}, {900, 10, 0}};
    for (const auto& c : cases)
        EXPECT_EQ(PcrViewLogic::HitTest(rects, c.x, c.y), c.graph) << c.x << "," << c.y;
}

TEST(PcrViewLogic, WheelZoomsTheHighlightedGraphWithinItsLimits)
{
    PcrViewLogic logic;
    // With no graph highlighted the wheel has nothing to act on and reports None.
    EXPECT_EQ(logic.Wheel(-120, 0), PcrViewLogic::Zoom::None);
    logic.highlight = PcrViewLogic::kBars;
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(logic.Wheel(-120, 0), PcrViewLogic::Zoom::BarAxis);
    EXPECT_EQ(logic.barRange, 250);
    for (int i = 0; i < 16; ++i)
        logic.Wheel(120, 0);
    // The loops here turn further than the range allows, so the values read are the limits: 50 at
    // the narrow end and 800 at the wide one.
    EXPECT_EQ(logic.barRange, 50);
    for (int i = 0; i < 40; ++i)
        logic.Wheel(0, 0);   // a delta of 0 zooms out
    EXPECT_EQ(logic.barRange, 800);

    logic.highlight = PcrViewLogic::kAccuracy;
    EXPECT_EQ(logic.Wheel(120, PcrViewLogic::kKeyControl), PcrViewLogic::Zoom::AccuracyRange);
    // One notch takes off 20; the next twenty would run far below zero and are held at 20. The
    // left button works as Control does, and the bin count is untouched.
    EXPECT_EQ(logic.accuracyRange, 180);
    for (int i = 0; i < 20; ++i)
        logic.Wheel(120, PcrViewLogic::kKeyLeftButton);
    EXPECT_EQ(logic.accuracyRange, 20);
    EXPECT_EQ(logic.accuracyBins, 40);
    // Control with shift is not a range step: the density scale changes.
    EXPECT_EQ(logic.Wheel(120, PcrViewLogic::kKeyControl | 0x4), PcrViewLogic::Zoom::AccuracyDensity);
    EXPECT_DOUBLE_EQ(logic.accuracyDensityMax, 0.9);
    for (int i = 0; i < 12; ++i)
        logic.Wheel(120, 0);
    // Twelve notches are more than the eight needed from 0.9, so this is the lower limit. A scale
    // of 0 would leave the density axis without a height.
    EXPECT_DOUBLE_EQ(logic.accuracyDensityMax, 0.1);
    for (int i = 0; i < 12; ++i)
        logic.Wheel(-120, 0);
    EXPECT_DOUBLE_EQ(logic.accuracyDensityMax, 1.0);

    logic.highlight = PcrViewLogic::kInterval;
    EXPECT_EQ(logic.Wheel(-120, PcrViewLogic::kKeyControl), PcrViewLogic::Zoom::IntervalRange);
    // This range moves in steps of 40 and is held between 40 and 240, limits of its own apart from
    // those of the accuracy range.
    EXPECT_EQ(logic.intervalRange, 160);
    for (int i = 0; i < 5; ++i)
        logic.Wheel(-120, PcrViewLogic::kKeyControl);
    EXPECT_EQ(logic.intervalRange, 240);
    for (int i = 0; i < 10; ++i)
        logic.Wheel(120, PcrViewLogic::kKeyControl);
    EXPECT_EQ(logic.intervalRange, 40);
    EXPECT_EQ(logic.Wheel(120, 0), PcrViewLogic::Zoom::IntervalDensity);
    // The interval graph has its own density scale: it starts at 1.0 regardless of the zooming
    // done on the accuracy graph.
    EXPECT_DOUBLE_EQ(logic.intervalDensityMax, 0.9);
}

}  // namespace

}  // namespace PcrGraphDataTestLocal
