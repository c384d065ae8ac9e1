// Ribbon numbers with the user's separators injected: written with the locale's decimal
// separator, read back through it, thousands separators skipped, durations, shortened paths.
#include "Quillonview/app/RibbonValueFormat.h"

#include <gtest/gtest.h>

namespace {

// Makes UTF-16 text printable in a failure message. Characters beyond ASCII become '?', so the
// result is not fit for comparing.
std::string Narrow(std::u16string_view s)
{
    std::string out;
    for (char16_t c : s)
        out += c < 0x80 ? char(c) : '?';
    return out;
}

// The first member is the thousands separator and the second the decimal one; German and C have
// them the other way round.
const RibbonLocale kGerman{u".", u","};
const RibbonLocale kFrench{u"\u202F", u","};   // narrow no-break space between thousands
const RibbonLocale kC{u",", u"."};

TEST(RibbonValueFormat, NumbersTravelThroughTheLocaleSeparators)
{
    RibbonElement edit;
    // The number is formatted with a point and the point is then swapped for the locale's
    // separator, giving "474,250 MHz". Reading swaps it back and ignores the unit.
    SetRibbonEditNumber(&edit, 474.25, u"%.3f MHz", kGerman);
    EXPECT_EQ(edit.text, u"474,250 MHz");
    EXPECT_DOUBLE_EQ(GetRibbonEditNumber(&edit, kGerman), 474.25);
    SetRibbonEditNumber(&edit, -12.5, u"%.1f dBm", kC);
    EXPECT_EQ(edit.text, u"-12.5 dBm");
    EXPECT_DOUBLE_EQ(GetRibbonEditNumber(&edit, kC), -12.5);
    // A decimal separator of several characters replaces the point whole.
    EXPECT_EQ(RibbonNumberText(1.5, u"%.1f", RibbonLocale{u",", u"<>"}), u"1<>5");
    EXPECT_DOUBLE_EQ(RibbonTextNumber(u"1<>5", RibbonLocale{u",", u"<>"}), 1.5);
    // At most 31 characters.
    EXPECT_EQ(RibbonNumberText(1.0, u"%.1f and a unit text far too long for the edit box", kC).size(), 31u);
}

TEST(RibbonValueFormat, IntegersSkipTheThousandsSeparator)
{
    struct Case {
        const char16_t* text;
        const RibbonLocale* locale;
        int32_t value;
    };
    // Reading stops at the first character that is neither a digit nor the separator, so "12 MB"
    // gives 12, while empty text and "abc" give 0. A null locale selects the one with a blank as
    // separator, which is declared after the table.
    const Case cases[] = {
        {u"27 500", nullptr, 27500},         // a blank as separator (below)
        {u"27.500", &kGerman, 27500},
        {u"27\u202F500", &kFrench, 27500},
        {u"1,234,567", &kC, 1234567},
        {u"", &kC, 0},
        {u"12 MB", &kC, 12},
        {u"abc", &kC, 0},
    };
    const RibbonLocale blank{u" ", u"."};
    for (const Case& c : cases)
        EXPECT_EQ(RibbonTextInt(c.text, c.locale ? *c.locale : blank), c.value) << Narrow(c.text);
    RibbonElement edit;
    // A null element and an empty edit both read as 0, so 0 alone does not tell that something was
    // typed.
    EXPECT_EQ(GetRibbonEditInt(nullptr), 0);
    EXPECT_DOUBLE_EQ(GetRibbonEditNumber(nullptr), 0.0);
    EXPECT_DOUBLE_EQ(GetRibbonEditNumber(&edit, kGerman), 0.0);
    SetRibbonEditMegabytes(&edit, 300);
    EXPECT_EQ(edit.text, u"300 MB");
    SetRibbonEditInt(&edit, 27500);
    EXPECT_EQ(edit.text, u"27500");
}

TEST(RibbonValueFormat, DurationsAsHoursMinutesSeconds)
{
    RibbonElement edit;
    // 3725 = 1 * 3600 + 2 * 60 + 5.
    SetRibbonEditDuration(&edit, 3725);
    EXPECT_EQ(edit.text, u"01:02:05");
    SetRibbonEditDuration(&edit, 0);
    EXPECT_EQ(edit.text, u"00:00:00");
    SetRibbonEditDuration(&edit, 8 * 3600);
    EXPECT_EQ(edit.text, u"08:00:00");
}

TEST(RibbonValueFormat, TheUserLocaleIsReadWithoutBeingInstalled)
{
    const RibbonLocale c = RibbonLocale::Of("C");
    EXPECT_EQ(c.decimal, u".");
    // "%.1f" keeps printing "." for the program whatever the user's separator.
    EXPECT_EQ(FormatDouble(u"%.1f%%", 12.34), u"12.3%");
    // A locale name the system does not know falls back to the point instead of failing.
    const RibbonLocale missing = RibbonLocale::Of("xx_NOWHERE.UTF-8");
    EXPECT_EQ(missing.decimal, u".");
}

TEST(RibbonValueFormat, LongPathsKeepTheirFileName)
{
    EXPECT_EQ(CompactPathToWidth(u"/short/a.ts", 60), u"/short/a.ts");
    // The path has 48 characters. The result fills the width of 30 exactly, with the dots
    // replacing part of the folders.
    const std::u16string compact = CompactPathToWidth(u"/home/user/streams/recordings/2026/december/a.ts", 30);
    EXPECT_EQ(compact.size(), 30u);
    EXPECT_EQ(compact.substr(compact.size() - 5), u"/a.ts");
    EXPECT_NE(compact.find(u"..."), std::u16string::npos);
    // Here the file name alone is longer than the width, and the width wins.
    EXPECT_EQ(CompactPathToWidth(u"/x/averyveryverylongfilename.ts", 10).size(), 10u);
}

}  // namespace

#include "Quillonview/app/RibbonVisualManager.h"

namespace RibbonValueFormatTestLocal {

namespace {

TEST(RibbonVisualManagerTest, GaugesDrawYellowAndEditsGetTheirColoursBack)
{
    // The manager is shared by the whole program, so it is cleared here and again at the end to
    // keep this test independent of others.
    RibbonVisualManager::SetDefault(nullptr);
    {
        GaugeDrawScope without;   // no manager: the style's colours, nothing saved
        EXPECT_EQ(without.ValueBoxColour(), -1);
    }
    RibbonVisualManager::SetDefault(std::make_unique<RibbonVisualManager>(0xFFFFFF, 0xF0F0F0));
    RibbonVisualManager& m = *RibbonVisualManager::Instance();
    {
        GaugeDrawScope gauge;
        // The colour comes back as a 64-bit number, which leaves -1 free to mean that there is no
        // manager.
        EXPECT_EQ(gauge.ValueBoxColour(), int64_t(RibbonVisualManager::kGaugeBackground));
        EXPECT_EQ(m.HighlightedEditBackground(), RibbonVisualManager::kGaugeBackground);
        {
            // Saving again at this point would take the gauge colour for the original one, and the
            // outer scope could no longer give 0xF0F0F0 back.
            GaugeDrawScope nested;   // the first saved colours are kept
        }
        EXPECT_EQ(m.EditBackground(), 0xFFFFFFu);
    }
    EXPECT_EQ(m.EditBackground(), 0xFFFFFFu);
    EXPECT_EQ(m.HighlightedEditBackground(), 0xF0F0F0u);
    EXPECT_FALSE(m.HasSavedColours());
    RibbonVisualManager::SetDefault(nullptr);
}

}  // namespace

}  // namespace RibbonValueFormatTestLocal
