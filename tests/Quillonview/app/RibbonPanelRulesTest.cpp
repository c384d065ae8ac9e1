// The values the recording and teletext panels accept and show again, and opening the log.

#include "Quillonview/app/RibbonPanelRules.h"

#include <gtest/gtest.h>

#include <vector>

namespace RibbonPanelRulesTestLocal {

using namespace RibbonRules;

namespace {

TEST(RecordingEdits, MaximumSizeWithinOneGigabyte)
{
    struct Case {
        const char16_t* text;
        bool accepted;
        std::int32_t value;
        const char16_t* shown;
    };
    // The second argument of AcceptMegabytes, 100 here, is the value in force before the edit. A
    // refused text hands it back and shows it again, so "0" and "abc" both give 100 and "100 MB".
    // The comma in "1,024" is skipped, which gives 1024, the upper limit. Accepted text comes back
    // rewritten with the unit and without the comma.
    const Case cases[] = {
        {u"512", true, 512, u"512 MB"},
        {u"2,048 MB", false, 100, u"100 MB"},
        {u"1,024", true, 1024, u"1024 MB"},
        {u"1", true, 1, u"1 MB"},
        {u"0", false, 100, u"100 MB"},
        {u"abc", false, 100, u"100 MB"},
        {u"99999999999999", false, 100, u"100 MB"},
    };
    for (const Case& c : cases) {
        const EditResult r = AcceptMegabytes(c.text, 100);
        EXPECT_EQ(r.accepted, c.accepted) << r.value;
        EXPECT_EQ(r.value, c.value);
        EXPECT_EQ(r.shown, c.shown);
    }
}

TEST(RecordingEdits, MaximumTimeUpToEightHours)
{
    struct Case {
        const char16_t* text;
        bool accepted;
        std::int32_t value;
    };
    // The limit itself passes: 8 * 3600 = 28800, and one second more is refused. "1:00:00" would
    // be in range as a time, so it is its form that fails, with one hour digit in place of two.
    // "01:30:15" is 3600 + 1800 + 15 = 5415.
    const Case cases[] = {
        {u"08:00:00", true, 28800}, {u"08:00:01", false, 60}, {u"00:00:00", false, 60},
        {u"1:00:00", false, 60},    {u"00:00:01", true, 1},   {u"01:30:15", true, 5415},
    };
    for (const Case& c : cases) {
        const EditResult r = AcceptDuration(c.text, 60);
        EXPECT_EQ(r.accepted, c.accepted) << r.value;
        EXPECT_EQ(r.value, c.value);
        EXPECT_EQ(r.shown, DurationText(c.value));
    }
    // The loop compares the shown text with DurationText itself, so a wrong format could slip
    // through there. These literals pin the format down.
    EXPECT_EQ(DurationText(28800), u"08:00:00");
    EXPECT_EQ(DurationText(5415), u"01:30:15");
    EXPECT_TRUE(SizeEditEnabled(kMaxSize));
    EXPECT_FALSE(TimeEditEnabled(kMaxSize));
    EXPECT_FALSE(SizeEditEnabled(kNormal) || TimeEditEnabled(kNormal));
}

TEST(TeletextPageEdit, TypedPagesAndSpinStepsStayApart)
{
    struct Case {
        const char16_t* text;
        std::int32_t spin;
        TeletextRequest::Kind kind;
        std::uint32_t value;
    };
    // An accepted page is packed with the page number, read as hexadecimal, in the upper 16 bits
    // and the subpage in the lower 16. Without a subpage the lower half is 0xFFFF, so "1A3" gives
    // 0x01A3FFFF. In the last two rows a spin other than 0 decides alone, even with "1A3" in the
    // box.
    const Case cases[] = {
        {u"1A3", 0, TeletextRequest::kPage, 0x1A3u * 65536 + 0xFFFF},
        {u"100.0001", 0, TeletextRequest::kPage, 0x100u * 65536 + 1},
        {u"900", 0, TeletextRequest::kShowCurrent, 0},
        {u"0FF", 0, TeletextRequest::kShowCurrent, 0},
        // A typed "1" is page 1, out of range: not a step.
        {u"1", 0, TeletextRequest::kShowCurrent, 0},
        {u"-1", 0, TeletextRequest::kShowCurrent, 0},
        {u"", 1, TeletextRequest::kStep, 18},
        {u"1A3", -1, TeletextRequest::kStep, 17},
    };
    for (const Case& c : cases) {
        const TeletextRequest r = RequestFor(ReadTeletextPage(c.text, c.spin));
        EXPECT_EQ(r.kind, c.kind) << c.spin << " " << r.value;
        EXPECT_EQ(r.value, c.value);
    }
    EXPECT_EQ(TeletextPageText(0x1FF, 0), u"1FF");
    EXPECT_EQ(TeletextPageText(0x100, 5), u"100.5");
    // Only the last hexadecimal digit of the subpage is shown, so 0x3F7F ends in F. A subpage of 0
    // drops the point, and a negative page gives an empty text.
    EXPECT_EQ(TeletextPageText(0x100, 0x3F7F), u"100.F");
    EXPECT_EQ(TeletextPageText(-1, 0), u"");
}

TEST(Tr101290Log, OpensTheWholePathAsOneArgument)
{
    std::vector<std::u16string> opened, output;
    int beeps = 0;
    bool refuse = false;
    // The members are filled by position: the existence test, the opener, the beep and the output
    // line. The lambdas capture by reference, so setting refuse further down changes this same
    // opener.
    const LogOpener opener{[](const std::u16string& p) { return p != u"/missing.xml"; },
                           [&](const std::u16string& p) {
                               opened.push_back(p);
                               return !refuse;
                           },
                           [&] { ++beeps; }, [&](const std::u16string& t) { output.push_back(t); }};
    const std::u16string odd = u"/logs/a b; rm -rf x $(y).xml";
    EXPECT_TRUE(OpenTr101290Log(odd, opener));
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], odd);
    // A missing file stops before the open callback, which is why opened still holds one entry.
    EXPECT_FALSE(OpenTr101290Log(u"/missing.xml", opener));
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(opened.size(), 1u);
    refuse = true;
    EXPECT_FALSE(OpenTr101290Log(u"/logs/x.xml", opener));
    EXPECT_EQ(beeps, 2);
    // Two failures beeped twice but left one output line between them.
    ASSERT_EQ(output.size(), 1u);
    EXPECT_EQ(output[0], u"Failed to open TR 101 290 log file");
}

}  // namespace

}  // namespace RibbonPanelRulesTestLocal
