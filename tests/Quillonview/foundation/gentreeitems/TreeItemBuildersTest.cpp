#include "Quillonview/foundation/TreeItemBuilders.h"

#include "Quillonview/foundation/TempString.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace TreeItemBuildersTestLocal {

namespace {

constexpr std::uint32_t kGrey = 0x929290;
constexpr std::uint32_t kBlue = 0xA06000;
constexpr std::uint32_t kGreen = 0x309020;

struct Expected {
    std::int32_t image;
    GenTreeColumn label, value, detail;
    std::int32_t keyMask;
    std::uint32_t flags;
    std::int64_t userValue;
};

void ExpectLine(const GenTreeItem& item, const Expected& e, const std::string& name)
{
    SCOPED_TRACE(name);
    EXPECT_EQ(item.m_image, e.image);
    EXPECT_EQ(item.m_column[0], e.label);
    EXPECT_EQ(item.m_column[1], e.value);
    EXPECT_EQ(item.m_column[2], e.detail);
    EXPECT_EQ(item.m_keyMask, e.keyMask);
    EXPECT_EQ(item.m_flags, e.flags);
    EXPECT_EQ(item.m_userValue, e.userValue);
}

TEST(PrefixIfNotEmpty, PrefixesOnlyNonEmptyText)
{
    EXPECT_EQ(PrefixIfNotEmpty(u"  ", u"12"), u"  12");
    EXPECT_EQ(PrefixIfNotEmpty(u"  ", u""), u"");
    EXPECT_EQ(PrefixIfNotEmpty(u", version ", u""), u"");
    EXPECT_EQ(PrefixIfNotEmpty(u"", u"x"), u"x");
    EXPECT_EQ(PrefixIfNotEmpty(u"(", u" "), u"( ");
}

TEST(TreeItemBuilders, LabelValueLinesInEveryValueForm)
{
    const std::u16string owned = u"MPEG-2 Video";
    const struct {
        const char* name;
        GenTreeItem item;
        std::u16string value, detail;
    } cases[] = {
        {"integer 12, empty remark", MakeLabelValueExtraItem(u"Count", 12, u""), u"  12", u""},
        {"negative integer", MakeLabelValueExtraItem(u"Offset", -5, u"ms"), u"  -5", u"  ms"},
        {"zero", MakeLabelValueExtraItem(u"Count", 0), u"  0", u""},
        {"lowest integer", MakeLabelValueExtraItem(u"Min", INT_MIN), u"  -2147483648", u""},
        {"highest integer", MakeLabelValueExtraItem(u"Max", INT_MAX), u"  2147483647", u""},
        {"bool false", MakeLabelValueExtraItem(u"Scrambled", false, u""), u"  No", u""},
        {"bool true", MakeLabelValueExtraItem(u"Scrambled", true, u"x"), u"  Yes", u"  x"},
        {"literal", MakeLabelValueExtraItem(u"Type", u"Video", u"0x02"), u"  Video", u"  0x02"},
        {"owned text", MakeLabelValueExtraItem(u"Type", owned), u"  MPEG-2 Video", u""},
        {"view", MakeLabelValueExtraItem(u"Type", std::u16string_view(u"AC-3ignored", 4)), u"  AC-3",
         u""},
        {"formatted text", MakeLabelValueExtraItem(u"Size", TempString(u"%dx%d", 720, 576)), u"  720x576",
         u""},
        {"empty value stays empty", MakeLabelValueExtraItem(u"Name", u"", u"none"), u"", u"  none"},
        {"null text", MakeLabelValueExtraItem(u"Name", static_cast<const char16_t*>(nullptr)), u"", u""},
    };
    for (const auto& c : cases) {
        ExpectLine(c.item,
                   {-1,
                    {c.item.m_column[0].m_text, true, kGrey},
                    {c.value, true, kBlue},
                    {c.detail, false, kBlue},
                    1,
                    0x08000000u,
                    0},
                   c.name);
    }
    EXPECT_EQ(MakeLabelValueExtraItem(u"Count", 12).m_column[0].m_text, u"Count");
}

TEST(TreeItemBuilders, StyledLinesFromTheirTables)
{
    ExpectLine(MakeGreenLabelValueExtraItem(u"Service", u"ZDF", u"1"),
               {-1, {u"Service", true, kGreen}, {u"  ZDF", true, kBlue}, {u"  1", false, kBlue}, 1,
                0x10000000u, 0},
               "green label");
    ExpectLine(MakeGreenLabelValueExtraItem(u"Service", u"", u""),
               {-1, {u"Service", true, kGreen}, {u"", true, kBlue}, {u"", false, kBlue}, 1, 0x10000000u, 0},
               "green label, nothing else");
    ExpectLine(MakeCarrierIdItem(u"Carrier ID", u"0x1234", u"valid"),
               {-1, {u"Carrier ID", true, kGreen}, {u"  0x1234", true, kBlue}, {u"  valid", false, kBlue},
                8, 0x20000000u, 6},
               "carrier id");
    ExpectLine(MakeValueOnlyItem(u"No PIDs found"),
               {8, {u"", true, kGrey}, {u"No PIDs found", true, kBlue}, {u"", false, kBlue}, 306,
                0x08000000u, 0},
               "value only");
}

TEST(TreeItemBuilders, ValueOnlyLinesAreIdentifiedByTheirText)
{
    // Key mask 306 selects the value column: a placeholder survives a rebuild with the same text
    // and is replaced when the text changes.
    EXPECT_TRUE(MakeValueOnlyItem(u"No services found").MatchesKey(MakeValueOnlyItem(u"No services found")));
    EXPECT_FALSE(MakeValueOnlyItem(u"No services found").MatchesKey(MakeValueOnlyItem(u"No PIDs found")));
    // A carrier-ID line keeps its identity when its texts change.
    EXPECT_TRUE(MakeCarrierIdItem(u"a", u"1").MatchesKey(MakeCarrierIdItem(u"b", u"2")));
}

}  // namespace

}  // namespace TreeItemBuildersTestLocal
