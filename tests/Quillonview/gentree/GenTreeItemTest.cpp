/*
 * Pins down the two ways of comparing tree lines and the helper that makes label-pair lines.
 * Equality covers what a line shows, namely its image and the text, bold state and colour of its
 * three columns, while MatchesKey covers identity and looks at the key mask and the fields it
 * selects. The two are independent: lines can look alike and have different keys, or share a key
 * and look different.
 */
#include "Quillonview/gentree/GenTreeItem.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace GenTreeItemTestLocal {

namespace {

// Sets the column texts only. Image, key mask, flags and user value keep their defaults, so such a
// line is identified by its label.
GenTreeItem Line(std::u16string label, std::u16string value = u"", std::u16string detail = u"")
{
    GenTreeItem item;
    item.m_column[0].m_text = std::move(label);
    item.m_column[1].m_text = std::move(value);
    item.m_column[2].m_text = std::move(detail);
    return item;
}

TEST(GenTreeItem, DefaultLineIsAutomaticPlainAndKeyedByLabel)
{
    const GenTreeItem item;
    EXPECT_EQ(item.m_image, -1);
    for (const GenTreeColumn& column : item.m_column) {
        EXPECT_TRUE(column.m_text.empty());
        EXPECT_FALSE(column.m_bold);
        EXPECT_EQ(column.m_colour, 0u);
    }
    EXPECT_EQ(item.m_keyMask, 1);
    EXPECT_EQ(item.m_flags, 0u);
    EXPECT_EQ(item.m_userValue, 0);
}

TEST(GenTreeItem, CopyAndAssignmentTakeEveryField)
{
    GenTreeItem source = Line(u"PID", u"  256", u"  video");
    source.m_image = 17;
    source.m_column[1].m_bold = true;
    source.m_column[2].m_colour = 0x123456;
    source.m_keyMask = 9;
    source.m_flags = 0x80000003u;
    source.m_userValue = -42;

    GenTreeItem assigned;
    assigned = source;
    for (const GenTreeItem& copy : {GenTreeItem(source), assigned}) {
        EXPECT_EQ(copy, source);
        // Equality leaves out the mask, the flags and the user value, so a copy that lost one of
        // them would pass the check above. They are compared one by one for that reason.
        EXPECT_EQ(copy.m_keyMask, 9);
        EXPECT_EQ(copy.m_flags, 0x80000003u);
        EXPECT_EQ(copy.m_userValue, -42);
    }
    // The reference lets the item be assigned to itself. Its texts and user value must survive
    // that.
    GenTreeItem& self = assigned;
    assigned = self;
    EXPECT_EQ(assigned.m_column[0].m_text, u"PID");
    EXPECT_EQ(assigned.m_userValue, -42);
}

TEST(GenTreeItem, DisplayEqualityIgnoresIdentityFlagsAndUserValue)
{
    GenTreeItem a = Line(u"PID", u"  256");
    GenTreeItem b = a;
    // Mask 8 instead of the default 1 gives the lines different identities, yet they still compare
    // equal.
    b.m_keyMask = 8;
    b.m_flags = 0x40000000u;
    b.m_userValue = 256;
    EXPECT_TRUE(a == b);
}

TEST(GenTreeItem, DisplayEqualitySeesEveryShownField)
{
    const GenTreeItem base = Line(u"PID", u"  256", u"  video");
    const struct {
        const char* name;
        // Changes exactly one shown field. The ten entries are the image plus three attributes for
        // each of three columns, so a new field that takes part in equality needs an entry of its
        // own.
        std::function<void(GenTreeItem&)> change;
    } cases[] = {
        {"image", [](GenTreeItem& i) { i.m_image = 6; }},
        {"label text", [](GenTreeItem& i) { i.m_column[0].m_text = u"pid"; }},
        {"value text", [](GenTreeItem& i) { i.m_column[1].m_text = u"  257"; }},
        {"detail text", [](GenTreeItem& i) { i.m_column[2].m_text.clear(); }},
        {"label bold", [](GenTreeItem& i) { i.m_column[0].m_bold = true; }},
        {"value bold", [](GenTreeItem& i) { i.m_column[1].m_bold = true; }},
        {"detail bold", [](GenTreeItem& i) { i.m_column[2].m_bold = true; }},
        {"label colour", [](GenTreeItem& i) { i.m_column[0].m_colour = 1; }},
        {"value colour", [](GenTreeItem& i) { i.m_column[1].m_colour = 1; }},
        {"detail colour", [](GenTreeItem& i) { i.m_column[2].m_colour = 1; }},
    };
    for (const auto& c : cases) {
        // A new copy for each case, so that changes do not add up and hide a field that equality
        // misses.
        GenTreeItem changed = base;
        c.change(changed);
        EXPECT_FALSE(changed == base) << c.name;
    }
}

TEST(GenTreeItem, KeyMaskSelectsTheIdentifyingFields)
{
    struct Case {
        const char* name;
        std::int32_t maskA, maskB;
        GenTreeItem a, b;
        bool match;
    };
    auto withUser = [](GenTreeItem item, std::int64_t user) {
        item.m_userValue = user;
        return item;
    };
    // Mask bits are 1 for the label, 2 for the value, 4 for the detail and 8 for the user value,
    // so 9 needs both label and user value to agree. The masks themselves must be equal as whole
    // numbers: 306 is 256 + 32 + 16 + 2, which compares the value column, but against mask 2 it
    // fails although the texts are the same.
    const Case cases[] = {
        {"label equal", 1, 1, Line(u"SDT", u"  a"), Line(u"SDT", u"  b"), true},
        {"label differs", 1, 1, Line(u"SDT"), Line(u"SDT "), false},
        {"label case differs", 1, 1, Line(u"sdt"), Line(u"SDT"), false},
        {"masks differ, texts equal", 1, 3, Line(u"SDT"), Line(u"SDT"), false},
        {"value selected", 2, 2, Line(u"a", u"  1"), Line(u"b", u"  1"), true},
        {"value selected, differs", 2, 2, Line(u"a", u"  1"), Line(u"a", u"  2"), false},
        {"detail selected", 4, 4, Line(u"a", u"", u"x"), Line(u"b", u"", u"x"), true},
        {"detail selected, differs", 4, 4, Line(u"a", u"", u"x"), Line(u"a", u"", u"y"), false},
        {"user value only", 8, 8, withUser(Line(u"PID 100"), 100), withUser(Line(u"PID 0x64"), 100),
         true},
        {"user value differs", 8, 8, withUser(Line(u"x"), 1), withUser(Line(u"x"), 2), false},
        {"label and user value", 9, 9, withUser(Line(u"x"), 1), withUser(Line(u"y"), 1), false},
        {"mask 0 matches anything", 0, 0, withUser(Line(u"a", u"b"), 1), withUser(Line(u"c"), 2),
         true},
        {"high bits compared as part of the mask", 306, 306, Line(u"a", u"  No PIDs found"),
         Line(u"b", u"  No PIDs found"), true},
        {"high bits differ", 306, 2, Line(u"a", u"v"), Line(u"a", u"v"), false},
    };
    for (const Case& c : cases) {
        GenTreeItem a = c.a;
        GenTreeItem b = c.b;
        a.m_keyMask = c.maskA;
        b.m_keyMask = c.maskB;
        EXPECT_EQ(a.MatchesKey(b), c.match) << c.name;
        // Matching has to give the same answer whichever line is asked.
        EXPECT_EQ(b.MatchesKey(a), c.match) << c.name << " (reversed)";
    }
}

TEST(GenTreeItem, LabelPairLineSetsOffValueAndDetail)
{
    const GenTreeItem item = MakeLabelPairItem(u"MPD", u"dynamic", u"x");
    EXPECT_EQ(item.m_image, 31);
    EXPECT_EQ(item.m_column[0], (GenTreeColumn{u"MPD", true, 0x929290}));
    // Value and detail are stored with two blanks in front, the label as given.
    EXPECT_EQ(item.m_column[1], (GenTreeColumn{u"  dynamic", true, 0xA06000}));
    EXPECT_EQ(item.m_column[2], (GenTreeColumn{u"  x", false, 0xA06000}));
    EXPECT_EQ(item.m_keyMask, 1);
    EXPECT_EQ(item.m_flags, 0x10000000u);
    EXPECT_EQ(item.m_userValue, 0);
}

TEST(GenTreeItem, LabelPairLineLeavesEmptyColumnsEmpty)
{
    const GenTreeItem item = MakeLabelPairItem(u"Period", u"", u"d");
    // The two blanks are added only to a text that has something in it, so an empty value stays
    // empty, while the column keeps its bold state.
    EXPECT_EQ(item.m_column[1].m_text, u"");
    EXPECT_TRUE(item.m_column[1].m_bold);
    EXPECT_EQ(item.m_column[2].m_text, u"  d");
    EXPECT_EQ(MakeLabelPairItem(u"", u"", u"").m_column[2].m_text, u"");
}

}  // namespace

}  // namespace GenTreeItemTestLocal
