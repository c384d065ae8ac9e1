/*
 * Checks what a signal detail view shows, without a window: the tests hand identity, field states,
 * statistics, quality and spectrum to the logic through setters, call OnUpdate with the carrier
 * hint, and read back texts, colours, rectangles and graph lines. Results are read after the
 * update, as that is the step that carries the inputs into the view. Some state outlives an
 * update, such as the progress counter, the title and the box colours, so a test either builds a
 * fresh object for each case or relies on the carry-over on purpose. The axis test needs no
 * object, since both axes come from static functions.
 */
#include "Quillonview/rfstatus/CidDetailViewLogic.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace CidDetailViewLogicTestLocal {

namespace {

using Logic = CidDetailViewLogic;
constexpr uint32_t kHint = Logic::kHintCid;

// Maps field numbers to reception states. A field left out of the map counts as not received, the
// same as state 0, so a case needs to list just the fields it is about.
CidFieldStatus Fields(std::map<int32_t, int32_t> states, int32_t progress = 50)
{
    CidFieldStatus s;
    s.frameProgress = progress;
    s.fieldStates = std::move(states);
    return s;
}

// Fills every text, so when a test sees a placeholder in a row, the field states caused it and not
// an empty string.
CidSignalIdentity Identity()
{
    CidSignalIdentity id;
    id.friendlyName = u"Uplink East";
    id.guid = u"7D:19:FF:00:00:00:00:2A";
    id.latitude = u"51.500 N";
    id.longitude = u"0.120 W";
    id.telephone = u"+44 20 7946 0000";
    id.userData = u"Hello";
    return id;
}

// A spectrum as the reception delivers it: edges at +-896 kHz, bin k holding -k/10 dB.
CidSpectrum ReceptionSpectrum(size_t count = 448)
{
    CidSpectrum s;
    s.lowHz = -896000;
    s.highHz = 896000;
    // With the default 448 bins this gives 1792000 / 448 = 4000 Hz a bin, so 0 Hz falls at the
    // start of bin 224, which holds -22.4 dB.
    s.spacingHz = 1792000.0f / float(count);
    for (size_t k = 0; k < count; ++k)
        s.bins.push_back(-float(k) / 10);
    return s;
}

// A missing line is recorded as a failure and the test goes on with an empty static line, so
// callers get a valid reference either way. Look the line up again after each OnUpdate, because an
// update can replace it.
const ZqGraph::Line& LineNamed(const Logic& logic, std::u16string_view name)
{
    const ZqGraph::Line* line = logic.Graph().FindLine(name);
    EXPECT_NE(line, nullptr);
    static const ZqGraph::Line none;
    return line ? *line : none;
}

// Compares x exactly, which works because the ticks are whole multiples of 400 Hz and a double
// holds those without rounding. Pass a tick position; anything else is reported as a failure and
// reads as 0.
double YAt(const ZqGraph::Line& line, double x)
{
    for (const auto& [px, py] : line.points)
        if (px == x)
            return py;
    ADD_FAILURE() << "no point at " << x;
    return 0;
}

// ---- progress and visibility -------------------------------------------------------------------

TEST(CidDetailProgress, CreepsEightThenThirteenShowsTheMaximumAndWrapsWithoutABarUpdate)
{
    Logic logic;
    struct Step {
        int32_t progress;
        int32_t bar;
    };
    // The counter grows by 8 up to 80 and by 13 from there: 80, 93, 106. At 106 the bar is held at
    // 100. The next update takes the counter back to 0 but leaves the bar at 100, and the one
    // after that moves both to 8.
    const std::vector<Step> steps = {{8, 8},     {16, 16},   {24, 24}, {32, 32}, {40, 40}, {48, 48},
                                     {56, 56},   {64, 64},   {72, 72}, {80, 80}, {93, 93}, {106, 100},
                                     {0, 100},   {8, 8}};
    // The bar starts at 25 although the counter starts at 0, so the two agree only from the first
    // update on.
    EXPECT_EQ(logic.ProgressBar(), 25);
    for (size_t i = 0; i < steps.size(); ++i) {
        logic.OnUpdate(kHint);
        EXPECT_EQ(logic.Progress(), steps[i].progress) << "update " << i + 1;
        EXPECT_EQ(logic.ProgressBar(), steps[i].bar) << "update " << i + 1;
    }
}

TEST(CidDetailProgress, AFieldStatusSetsTheCounterTheNextUpdateGrows)
{
    Logic logic;
    logic.OnUpdate(kHint);
    // Replaces the counter value 8 left by the first update. From 75 the larger step already
    // applies, giving 75 + 13 = 88.
    logic.SetFieldStatus(Fields({{0, 1}}, 75));
    logic.OnUpdate(kHint);
    EXPECT_EQ(logic.Progress(), 88);
    EXPECT_EQ(logic.ProgressBar(), 88);
    // The same status again changes nothing.
    logic.SetFieldStatus(Fields({{0, 1}}, 75));
    logic.OnUpdate(kHint);
    // Had the repeated status been applied, the counter would have gone back to 75 and read 88
    // again; 88 + 13 = 101 shows that it ran on.
    EXPECT_EQ(logic.Progress(), 101);
}

TEST(CidDetailVisibility, OnlyTheCarrierIdHintActsAndASignalBelowOneShowsTheNoSignalLine)
{
    Logic logic;
    logic.SetSelection(3);
    // Without the carrier hint the update is ignored even though a signal is selected: no controls
    // are made and the counter stays put.
    logic.OnUpdate(0x1);
    EXPECT_FALSE(logic.ControlsCreated());
    EXPECT_EQ(logic.Progress(), 0);

    struct Case {
        int32_t id;
        bool visible;
    };
    // One object runs through all the ids, so the closing 0 also checks that details shown for
    // signal 7 are hidden again.
    for (const Case c : {Case{0, false}, Case{-1, false}, Case{1, true}, Case{7, true}, Case{0, false}}) {
        logic.SetSelection(c.id);
        // The additional bit makes sure the hint is recognised among others and not compared as a
        // whole value.
        logic.OnUpdate(kHint | 0x2);
        EXPECT_TRUE(logic.ControlsCreated());
        EXPECT_EQ(logic.DetailVisible(), c.visible) << c.id;
    }
}

// ---- title and identity ------------------------------------------------------------------------

TEST(CidDetailTitle, DefaultTitleAtCreationMovesForALaterFriendlyName)
{
    Logic logic;
    logic.SetSelection(1);
    logic.OnUpdate(kHint);
    EXPECT_EQ(logic.Title(), u"Morvik Digital Video");
    EXPECT_EQ(logic.TitleRect(), (Logic::Rect{380, 20, 580, 50}));
    EXPECT_EQ(logic.Identity()[Logic::kFriendlyName].text, u" Not yet received");
    EXPECT_EQ(logic.Identity()[Logic::kFriendlyName].font, Logic::Font::Plain);

    CidSignalIdentity id;
    id.friendlyName = u"Uplink East";   // 11 characters
    logic.SetIdentity(id);
    logic.OnUpdate(kHint);
    EXPECT_EQ(logic.Title(), u"Uplink East");
    // The first and third numbers both grow by 75 against the default title, so the rectangle
    // moves sideways and keeps its size.
    EXPECT_EQ(logic.TitleRect(), (Logic::Rect{455, 20, 655, 50}));
    EXPECT_EQ(logic.Identity()[Logic::kFriendlyName], (Logic::Value{u"Uplink East", Logic::Font::Bold, Logic::kValueBlue}));

    // An empty name later keeps the title where it is.
    logic.SetIdentity(CidSignalIdentity{});
    logic.OnUpdate(kHint);
    EXPECT_EQ(logic.Title(), u"Uplink East");
    EXPECT_EQ(logic.TitleRect(), (Logic::Rect{455, 20, 655, 50}));
}

TEST(CidDetailIdentity, GuidNeedsMoreThanTwoCharacters)
{
    struct Case {
        std::u16string guid;
        std::u16string shown;
    };
    // Two characters still count as missing and three are shown, which fixes the limit from both
    // sides. No field status is set, so the length alone decides.
    for (const Case& c : {Case{u"", u" Not yet received"}, Case{u"7D", u" Not yet received"}, Case{u"7D:", u"7D:"}}) {
        Logic logic;
        CidSignalIdentity id;
        id.guid = c.guid;
        id.friendlyName = u"x";
        logic.SetIdentity(id);
        logic.OnUpdate(kHint);
        EXPECT_EQ(logic.Identity()[Logic::kGuid].text, c.shown) << int(c.guid.size());
    }
}

// Latitude depends on field 1, longitude on 2, the telephone on 3 to 5 and the user data on 6 to
// 11. The fields are taken in order; states 1 and 2 pass, and the first other state picks the
// text: 0 or absent gives "Not yet received", anything else "Not present". Telephone 1,3,0
// therefore reads "Not present", because field 4 is met before field 5.
TEST(CidDetailIdentity, TheFirstFieldNotReceivedDecidesEachItem)
{
    struct Case {
        const char* what;
        std::map<int32_t, int32_t> states;
        int row;
        std::u16string shown;
    };
    const CidSignalIdentity id = Identity();
    const std::vector<Case> cases = {
        {"telephone 1,2,0", {{3, 1}, {4, 2}, {5, 0}}, Logic::kTelephone, u" Not yet received"},
        {"telephone 1,3,0", {{3, 1}, {4, 3}, {5, 0}}, Logic::kTelephone, u" Not present"},
        {"telephone 2,2,1", {{3, 2}, {4, 2}, {5, 1}}, Logic::kTelephone, id.telephone},
        {"telephone missing 5", {{3, 1}, {4, 1}}, Logic::kTelephone, u" Not yet received"},
        {"latitude 0", {{1, 0}}, Logic::kLatitude, u" Not yet received"},
        {"latitude 1", {{1, 1}}, Logic::kLatitude, id.latitude},
        {"latitude 3", {{1, 3}}, Logic::kLatitude, u" Not present"},
        {"latitude 7", {{1, 7}}, Logic::kLatitude, u" Not present"},
        {"longitude 2", {{2, 2}}, Logic::kLongitude, id.longitude},
        {"user data all", {{6, 1}, {7, 1}, {8, 2}, {9, 1}, {10, 1}, {11, 2}}, Logic::kUserData, id.userData},
        {"user data 11 missed", {{6, 1}, {7, 1}, {8, 1}, {9, 1}, {10, 1}, {11, 3}}, Logic::kUserData, u" Not present"},
    };
    for (const Case& c : cases) {
        // A fresh object for each case keeps a text shown by an earlier one from standing in for
        // the result.
        Logic logic;
        logic.SetSelection(1);
        logic.SetIdentity(id);
        logic.SetFieldStatus(Fields(c.states));
        logic.OnUpdate(kHint);
        const Logic::Value& v = logic.Identity()[size_t(c.row)];
        EXPECT_EQ(v.text, c.shown) << c.what;
        // The placeholders begin with a blank and the texts from Identity() do not, so the first
        // character tells which font and colour to expect.
        const bool shown = v.text == c.shown && c.shown[0] != u' ';
        EXPECT_EQ(v.font, shown ? Logic::Font::Bold : Logic::Font::Plain) << c.what;
        EXPECT_EQ(v.colour, shown ? Logic::kValueBlue : Logic::kMissingGrey) << c.what;
    }
}

// The value boxes hold one line: control characters go, the line feed that ends the user data is
// dropped and one inside it reads as a blank.
TEST(CidDetailIdentity, OverTheAirTextLosesControlCharactersAndKeepsToOneLine)
{
    struct Case {
        std::u16string userData, shown;
    };
    // In the first case the tab, carriage return, U+007F and U+0085 vanish, the inner line feed
    // becomes a blank and the angle brackets stay as ordinary text. Leading blanks are kept. A
    // lone line feed leaves an empty box, not a placeholder.
    const Case cases[] = {
        {u"a\tb\r\nc\u007F\u0085d<b>", u"ab cd<b>"},
        {u" Morvik uplink Hub A1\n", u" Morvik uplink Hub A1"},
        {u" two\nlines\n\n", u" two lines"},
        {u"\n", u""},
    };
    for (const Case& c : cases) {
        Logic logic;
        CidSignalIdentity id = Identity();
        id.friendlyName = u"Up\u0007link\u001B\n";
        id.userData = c.userData;
        logic.SetIdentity(id);
        // All six user data fields have to be received, otherwise the row would show a placeholder
        // instead of the cleaned text.
        logic.SetFieldStatus(Fields({{6, 1}, {7, 1}, {8, 1}, {9, 1}, {10, 1}, {11, 1}}));
        logic.OnUpdate(kHint);
        EXPECT_EQ(logic.Title(), u"Uplink");
        EXPECT_EQ(logic.Identity()[Logic::kFriendlyName].text, u"Uplink");
        EXPECT_EQ(logic.Identity()[Logic::kUserData].text, c.shown);
    }
}

// ---- field boxes and statistics ----------------------------------------------------------------

TEST(CidDetailFields, EachBoxTakesTheColourOfItsStateAndAnUnknownStateLeavesIt)
{
    Logic logic;
    for (uint32_t c : logic.BoxColours())
        EXPECT_EQ(c, Logic::kBoxGreen);
    // Covers each known state plus the unknown 9. That a box is left alone can be seen only while
    // it still has its starting green, hence the new object.
    logic.SetFieldStatus(Fields({{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 9}}));
    logic.OnUpdate(kHint);
    const auto& boxes = logic.BoxColours();
    EXPECT_EQ(boxes[0], Logic::kReceived);
    EXPECT_EQ(boxes[1], Logic::kReceivedLate);
    EXPECT_EQ(boxes[2], Logic::kMissingGrey);
    EXPECT_EQ(boxes[3], Logic::kBackground);
    EXPECT_EQ(boxes[4], Logic::kBoxGreen);   // state 9: unchanged
    EXPECT_EQ(boxes[11], Logic::kBackground);   // absent: not received
}

TEST(CidDetailStatistics, TextsAsSentCountsInDecimalChippingRateInWholeKilobaud)
{
    Logic logic;
    logic.OnUpdate(kHint);
    EXPECT_EQ(logic.Statistics()[Logic::kChippingRate], u"224kHz");   // before the first selection
    struct Case {
        int32_t rate;
        std::u16string shown;
    };
    // The division by 1000 cuts towards zero: 224999 gives 224, 999 gives 0, and -224500 gives
    // -224 where rounding down would give -225.
    for (const Case& c : {Case{224000, u"224kBd"}, Case{224999, u"224kBd"}, Case{999, u"0kBd"}, Case{0, u"0kBd"},
                          Case{-224500, u"-224kBd"}}) {
        CidDecodingStats s;
        s.preFecBitErrors = u"1.2e-03";
        s.postFecBitErrors = u"0";
        s.receivedSubFrames = 41;
        s.uncorrectableFrames = -2;
        s.chippingRate = c.rate;
        logic.SetStatistics(s);
        logic.SetSelection(1);
        logic.OnUpdate(kHint);
        const auto& t = logic.Statistics();
        EXPECT_EQ(t[Logic::kChippingRate], c.shown) << c.rate;
        EXPECT_EQ(t[Logic::kPreFec], u"1.2e-03");
        EXPECT_EQ(t[Logic::kSubFrames], u"41");
        EXPECT_EQ(t[Logic::kUncorrectable], u"-2");
    }
}

// ---- graph -------------------------------------------------------------------------------------

TEST(CidDetailGraph, AxesHaveTheirTicksAndLabels)
{
    const ZqGraph::Axis f = Logic::FrequencyAxis();
    ASSERT_EQ(f.ticks.size(), 2001u);
    std::vector<std::u16string> labels;
    for (size_t i = 0; i < f.ticks.size(); ++i) {
        // 2001 ticks 400 Hz apart run from -400000 to 400000 with both ends included. Every 500th
        // is major, one per 200 kHz, which makes the five labels below.
        EXPECT_DOUBLE_EQ(f.ticks[i].value, -400000.0 + 400.0 * double(i));
        EXPECT_EQ(f.ticks[i].major, i % 500 == 0);
        EXPECT_EQ(f.ticks[i].showLabel, !f.ticks[i].label.empty());
        if (f.ticks[i].major)
            labels.push_back(f.ticks[i].label);
    }
    EXPECT_EQ(labels, (std::vector<std::u16string>{u"-400khz", u"-200khz", u"0hz", u"200khz", u"400khz"}));
    EXPECT_TRUE(f.rangeFixed);
    EXPECT_EQ(f.markInterval, 100);

    const ZqGraph::Axis l = Logic::LevelAxis();
    // Steps of 3 from -60 to 0 make 21 ticks. Labels come every fifth tick, 15 dB apart, except at
    // the bottom one, which has none.
    ASSERT_EQ(l.ticks.size(), 21u);
    EXPECT_EQ(l.ticks[0].value, -60);
    EXPECT_FALSE(l.ticks[0].showLabel);
    EXPECT_EQ(l.ticks[1].value, -57);
    EXPECT_FALSE(l.ticks[1].major);
    labels.clear();
    for (const auto& t : l.ticks)
        if (t.showLabel)
            labels.push_back(t.label);
    EXPECT_EQ(labels, (std::vector<std::u16string>{u"-45dBm", u"-30dBm", u"-15dBm", u"0dBm"}));
}

TEST(CidDetailGraph, TheBandSitsThirtyBelowTheSnrWithSnrZeroTakenAsMinusSeventeenAndAHalf)
{
    struct Case {
        double snr;
        double top;
    };
    // The top is the SNR minus 30: 10 gives -20 and -3 gives -33. Only an SNR of exactly 0 is
    // replaced, giving -17.5 - 30 = -47.5; negative values are used as they are.
    for (const Case c : {Case{0, -47.5}, Case{10, -20}, Case{-3, -33}}) {
        Logic logic;
        logic.OnUpdate(kHint);
        CidSignalQuality q;
        q.snrDb = c.snr;
        logic.SetQuality(q);
        logic.SetSpectrum(ReceptionSpectrum());
        logic.OnUpdate(kHint);
        const ZqGraph::Line& band = LineNamed(logic, u"CID");
        EXPECT_EQ(band.points.size(), 2001u);
        EXPECT_EQ(band.color, Logic::kCidLineColour);
        EXPECT_EQ(band.pattern, (std::array<int32_t, 4>{10, 10, 10, 10}));
        EXPECT_NEAR(YAt(band, 0), c.top, 1e-6) << c.snr;
        // The tick at 112 kHz still belongs to the raised part; the ticks checked outside it lie 5
        // dB lower.
        EXPECT_NEAR(YAt(band, 112000), c.top, 1e-6) << c.snr;
        EXPECT_NEAR(YAt(band, -400000), c.top - 5, 1e-6) << c.snr;
        EXPECT_NEAR(YAt(band, 200000), c.top - 5, 1e-6) << c.snr;
    }
}

TEST(CidDetailGraph, SpectrumSamplesTheBinUnderEachTickAndSkipsTicksOutsideIt)
{
    Logic logic;
    logic.OnUpdate(kHint);
    // Kept as a baseline, since new spectrum data has to raise the version.
    const uint64_t created = logic.GraphVersion();

    // The reception's span covers the axis: every tick has its bin, (s + 896000) / 4000.
    logic.SetSpectrum(ReceptionSpectrum());
    logic.OnUpdate(kHint);
    EXPECT_GT(logic.GraphVersion(), created);
    const ZqGraph::Line& full = LineNamed(logic, u"DVB-S(2)");
    ASSERT_EQ(full.points.size(), 2001u);
    EXPECT_EQ(full.color, Logic::kValueBlue);
    // (-400000 + 896000) / 4000 = 124, and bin 124 holds -12.4; likewise 0 Hz reads bin 224 and
    // 400 kHz bin 324. Compared as floats because the bins are floats.
    EXPECT_FLOAT_EQ(float(YAt(full, -400000)), -12.4f);
    EXPECT_FLOAT_EQ(float(YAt(full, 0)), -22.4f);
    EXPECT_FLOAT_EQ(float(YAt(full, 400000)), -32.4f);
    EXPECT_EQ(logic.Graph().lines.size(), 2u);

    // A span of +-200 kHz in 100 bins: only the ticks inside get points.
    CidSpectrum narrow;
    narrow.lowHz = -200000;
    narrow.highHz = 200000;
    narrow.spacingHz = 4000;
    // The first and last bins get values of their own, so an index that is off by one at either
    // end shows up.
    narrow.bins.assign(100, -10.0f);
    narrow.bins[0] = -1;
    narrow.bins[99] = -2;
    logic.SetSpectrum(narrow);
    logic.OnUpdate(kHint);
    const ZqGraph::Line& part = LineNamed(logic, u"DVB-S(2)");
    // Ten ticks fall in each of the 100 bins. The last is 199600, where 399600 / 4000 = 99.9 is
    // cut to bin 99; the tick at 200000 would need bin 100 and is skipped.
    ASSERT_EQ(part.points.size(), 1000u);
    EXPECT_EQ(part.points.front(), (std::pair<double, double>{-200000, -1}));
    EXPECT_EQ(part.points.back(), (std::pair<double, double>{199600, -2}));
    EXPECT_EQ(logic.Graph().lines.size(), 2u);   // replaced, no history lines

    // Empty, or without a spacing: no points, and no crash.
    for (CidSpectrum s : {CidSpectrum{}, narrow}) {
        // Gives each input a single defect: the empty spectrum gets a valid spacing, and the one
        // with bins gets a spacing of 0, which must not be divided by.
        s.spacingHz = s.bins.empty() ? 4000 : 0;
        logic.SetSpectrum(s);
        logic.OnUpdate(kHint);
        EXPECT_TRUE(LineNamed(logic, u"DVB-S(2)").points.empty());
        // The band line does not depend on the spectrum, so it keeps a point at every tick.
        EXPECT_EQ(LineNamed(logic, u"CID").points.size(), 2001u);
    }
}

}  // namespace

}  // namespace CidDetailViewLogicTestLocal
