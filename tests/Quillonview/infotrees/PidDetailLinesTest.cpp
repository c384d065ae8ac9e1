/*
 * Feeds hand-filled Pid objects to the functions that append detail lines for one PID, and
 * compares the lines with literal text. Several lines exist in two presentations, a labelled one
 * with colons and a compact one, so tests often run both on the same Pid. Mostly a test starts
 * from an empty node, lets the functions add children to it, and reads the result back as a text
 * dump or through the label and value helpers. The time formatter is checked by itself first,
 * since the expected PCR lines contain its output.
 */
#include "Quillonview/infotrees/DocumentTreesDump.h"
#include "Quillonview/infotrees/PidDetailLines.h"
#include "Quillonview/gentree/GenTreeItem.h"

#include "TreeTestSupport.h"

#include <gtest/gtest.h>

namespace PidDetailLinesTestLocal {

using namespace InfoTreeTest;

namespace {

// Joins the dumps of the children only, so the blank root never shows up in the expected text. A
// root without children gives an empty string, which is how a test can state that nothing was
// added.
std::string Dump(const GenTreeNode& root)
{
    std::string text;
    for (const GenTreeNode* child : root.Children())
        text += DumpInfoTreeText(*child);
    return text;
}

// A PID whose PCR values are all set, picked for easy reading: an interval of 40'000'000 ns is
// 1'000'000'000 / 40'000'000 = 25.0 PCR/s. The zero peak shows that a signed zero is written as
// "+0 ns".
Pid PcrPid()
{
    Pid pid(0x100);
    pid.hasPcr = true;
    pid.pcrInterval = 40'000'000;
    pid.pcrAccuracyDeviation = 1200;
    pid.pcrPeakUpper = 0;
    pid.pcrUpperLimit = 500;
    pid.pcrLowerLimit = -500;
    pid.pcrPeakLower = -1200;
    pid.pcrFrequencyOffset = 1.5;
    return pid;
}

}  // namespace

TEST(PidTimeFormat, ByMagnitudeAndSign)
{
    struct Case {
        std::int64_t ns;
        bool withSign;
        const char* labelled;
        const char* compact;
    };
    // The rows sit on both sides of each unit change. The larger unit starts a little before the
    // full thousand: 994'999 ns is still "995.0 µs", while 995'000 ns is already "1.0 ms". Seconds
    // are cut towards zero, not rounded, so 1'999'999'999 gives "1 s" and -2'500'000'000 gives "-2
    // s". The compact form drops the blank before the unit except for ns.
    const Case cases[] = {
        {949, false, "949 ns", "949 ns"},
        {999, false, "1.0 \u00B5s", "1.0\u00B5s"},
        {994'999, false, "995.0 \u00B5s", "995.0\u00B5s"},
        {995'000, false, "1.0 ms", "1.0ms"},
        {40'000'000, false, "40.0 ms", "40.0ms"},
        {1'999'999'999, false, "1 s", "1s"},
        {0, true, "+0 ns", "+0 ns"},
        {-1200, true, "-1.2 \u00B5s", "-1.2\u00B5s"},
        {-2'500'000'000, true, "-2 s", "-2s"},
        {1200, true, "+1.2 \u00B5s", "+1.2\u00B5s"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8(FormatTimeNs(c.ns, c.withSign)), c.labelled) << c.ns;
        EXPECT_EQ(Utf8(FormatTimeNsCompact(c.ns, c.withSign)), c.compact) << c.ns;
    }
}

// The last argument of AddPidPcrLines decides whether the "PCR:" heading is written. Without a PCR
// the heading is the only possible line, so switching it off leaves the node empty. The compact
// function has no such switch and still says "No".
TEST(PidDetailLines, PidWithoutPcr)
{
    const Pid pid(0x200);
    GenTreeNode labelled;
    AddPidPcrLines(labelled, pid, true);
    EXPECT_EQ(Dump(labelled), "PCR:  No\n");
    GenTreeNode bare;
    AddPidPcrLines(bare, pid, false);
    EXPECT_EQ(bare.ChildCount(), 0u);
    GenTreeNode compact;
    AddPidPcrLinesCompact(compact, pid);
    EXPECT_EQ(Dump(compact), "PCR  No\n");
}

// The four limits hang one level below the accuracy error and carry a sign, while the error itself
// has none. Changing a label, a blank or the nesting in one presentation must leave the other as
// it is.
TEST(PidDetailLines, PcrLinesInBothPresentations)
{
    const Pid pid = PcrPid();
    GenTreeNode labelled;
    AddPidPcrLines(labelled, pid, true);
    EXPECT_EQ(Dump(labelled),
              "PCR:  Yes\n"
              "  Interval:  40.0 ms(25.0 PCR/s)\n"
              "  PCR_AC Error:  1.2 \u00B5s\n"
              "    Peak Upper:  +0 ns\n"
              "    Upper Limit:  +500 ns\n"
              "    Lower Limit:  -500 ns\n"
              "    Peak Lower:  -1.2 \u00B5s\n"
              "  PCR_FO Error:  +1.50 ppm\n");
    GenTreeNode compact;
    AddPidPcrLinesCompact(compact, pid);
    EXPECT_EQ(Dump(compact),
              "PCR  Yes\n"
              "  Interval  40.0ms 25.0PCR/s\n"
              "  PCR_AC Error  1.2\u00B5s\n"
              "    Peak Upper  +0 ns\n"
              "    Upper Limit  +500 ns\n"
              "    Lower Limit  -500 ns\n"
              "    Peak Lower  -1.2\u00B5s\n"
              "  PCR_FO Error  +1.50ppm\n");
}

TEST(PidDetailLines, UnknownIntervalAndZeroOffsetAndNegativeCurrentError)
{
    Pid pid = PcrPid();
    // An interval of 0 has to come out as a rate of 0.0, not as the result of a division by zero.
    pid.pcrInterval = 0;
    pid.pcrFrequencyOffset = 0.0;
    pid.pcrAccuracyDeviation = 3000;
    GenTreeNode node;
    AddPidPcrLines(node, pid, false);
    // With the heading off, the three lines hang directly on the node. The limits don't count here
    // because they are children of "PCR_AC Error:". The assertion also protects the indexing of
    // the children below.
    ASSERT_EQ(ChildLabels(node), (std::vector<std::string>{"Interval:", "PCR_AC Error:", "PCR_FO Error:"}));
    EXPECT_EQ(Value(*node.Children()[0]), "0 ns(0.0 PCR/s)");
    EXPECT_EQ(Value(*node.Children()[1]), "3.0 \u00B5s") << "the current error carries no sign";
    EXPECT_EQ(Value(*node.Children()[2]), "0.00 ppm");
}

// Full rates are grouped by dots in threes, so 999 has none, and the share is rounded to one
// decimal, 12.34 to 12.3%. The range line is built from minimum and maximum, 1'000'000 and
// 1'500'000, and leaves the two peaks out.
TEST(PidDetailLines, BitrateLines)
{
    Pid pid(0x300);
    pid.bitRate = 1'234'567;
    pid.share = 12.34;
    pid.peakMaximum = 2'000'000;
    pid.maximum = 1'500'000;
    pid.minimum = 1'000'000;
    pid.peakMinimum = 999;
    GenTreeNode node;
    AddPidBitrateLines(node, pid);
    AddPidBitrateRangeLine(node, pid);
    EXPECT_EQ(Dump(node),
              "Bitrate:  1.234.567 bps / 12.3%\n"
              "  Peak Max:  2.000.000 bps\n"
              "  Max:  1.500.000 bps\n"
              "  Min:  1.000.000 bps\n"
              "  Peak Min:  999 bps\n"
              "Bitrate  1.0 .. 1.5Mbps\n");
}

TEST(PidDetailLines, ContinuityErrorsTurnTheValueRed)
{
    // One error is the smallest count that must change the colour; zero keeps the normal value
    // colour.
    for (const std::uint32_t errors : {0u, 1u, 3u}) {
        Pid pid(0x100);
        pid.ccErrors = errors;
        GenTreeNode node;
        AddPidCcErrorsLine(node, pid);
        AddPidCcErrorsLineCompact(node, pid);
        ASSERT_EQ(ChildLabels(node), (std::vector<std::string>{"CC Errors:", "Continuity count errors"}));
        for (const GenTreeNode* line : node.Children()) {
            EXPECT_EQ(Value(*line), std::to_string(errors));
            // Column 1 holds the value, so only the number is coloured by the count.
            EXPECT_EQ(line->Item().m_column[1].m_colour, errors > 0 ? kCcErrorColour : GenTreeColour::Value);
        }
    }
}

TEST(PidDetailLines, ScrambledTexts)
{
    // Only 1 and 2 count as scrambled; 3 reads "No" just like 0.
    const std::pair<std::uint32_t, const char*> cases[] = {{0, "No"}, {1, "Yes (Odd)"}, {2, "Yes (Even)"}, {3, "No"}};
    for (const auto& [scrambled, text] : cases) {
        Pid pid(0x100);
        pid.scrambled = scrambled;
        GenTreeNode node;
        AddPidScrambledLine(node, pid);
        AddPidScrambledLineCompact(node, pid);
        EXPECT_EQ(Dump(node), std::string("Scrambled:  ") + text + "\nScrambled  " + text + "\n");
    }
}

TEST(PidDetailLines, StreamIdOnlyForElementaryStreams)
{
    struct Case {
        const char* what;
        std::uint32_t pid;
        std::uint32_t kind;
        std::uint32_t streamType;
        std::int32_t streamId;
        bool shown;
    };
    // The kind is a set of flags, so a PID with both tables and a stream still shows its stream
    // id. Stream type 5 hides the line even though an id is there, and -1 stands for no id. The
    // value is written in decimal: 0xE0 becomes "224".
    const Case cases[] = {
        {"video", 0x100, Pid::kKindElementaryStream, 0x1B, 0xE0, true},
        {"tables only", 0x100, Pid::kKindTables, 0x1B, 0xE0, false},
        {"tables and stream", 0x100, Pid::kKindTables | Pid::kKindElementaryStream, 0x1B, 0xE0, true},
        {"null PID", 8191, 0, 0, 0xE0, false},
        {"private sections", 0x100, Pid::kKindElementaryStream, 5, 0xBD, false},
        {"no stream id", 0x100, Pid::kKindElementaryStream, 0x1B, -1, false},
    };
    for (const Case& c : cases) {
        Pid pid(c.pid);
        pid.kind = c.kind;
        pid.streamType = c.streamType;
        pid.streamId = c.streamId;
        GenTreeNode node;
        AddPidStreamIdLine(node, pid);
        EXPECT_EQ(node.ChildCount(), c.shown ? 1u : 0u) << c.what;
        if (c.shown) {
            EXPECT_EQ(Value(*node.FirstChild()), std::to_string(c.streamId));
        }
    }
}

TEST(PidDetailLines, TmccLayerOnlyInLayerMode)
{
    Pid pid(0x100);
    // The flags are set in both halves of the test, so the empty first node is due to the mode
    // argument alone. Together the two bits read "A, B".
    pid.isdbLayerFlags = 0x2 | 0x4;
    GenTreeNode off;
    AddPidTmccLayerLine(off, pid, false);
    AddPidTmccLayerLineCompact(off, pid, false);
    EXPECT_EQ(off.ChildCount(), 0u);
    GenTreeNode on;
    AddPidTmccLayerLine(on, pid, true);
    AddPidTmccLayerLineCompact(on, pid, true);
    EXPECT_EQ(Dump(on), "TMCC Layer:  A, B\nTMCC Layer  A, B\n");
}

namespace {

// Adds one line named after the method that was called, so the dump of the node shows which calls
// were made and in what order.
class RecordingPresenter : public IPidEsDetailPresenter {
public:
    void PresentAudio(GenTreeNode& node, const Pid&) override { node.AddChild(MakeLine(u"audio")); }
    void PresentVideo(GenTreeNode& node, const Pid&) override { node.AddChild(MakeLine(u"video")); }
    void PresentDetail(GenTreeNode& node, Pid&, TsRefTime) override { node.AddChild(MakeLine(u"detail")); }

private:
    static GenTreeItem MakeLine(std::u16string_view label)
    {
        GenTreeItem item;
        item.m_column[0].m_text = label;
        return item;
    }
};

}  // namespace

TEST(PidDetailLines, ElementaryStreamDetailsPreferAudio)
{
    RecordingPresenter presenter;
    struct Case {
        bool audio;
        bool video;
        const char* expected;
    };
    const Case cases[] = {{true, true, "audio\n"}, {false, true, "video\n"}, {false, false, ""}};
    // Audio wins when both flags are set, and with neither the presenter isn't asked for a line.
    for (const Case& c : cases) {
        Pid pid(0x100);
        pid.audioValid = c.audio;
        pid.videoValid = c.video;
        GenTreeNode node;
        AddPidEsInfoLines(node, pid, &presenter);
        // A null presenter is allowed and adds nothing. It writes to the same node as the call
        // before, so an extra line would spoil the expected text.
        AddPidEsInfoLines(node, pid, nullptr);
        EXPECT_EQ(Dump(node), c.expected);
    }
}

}  // namespace PidDetailLinesTestLocal
