/*
 * Checks the template icon lookup, a constant of two blanks and the choice of decimal separator.
 * The separator tests go from the plain rule for a locale's text, through locales loaded by name,
 * to the user's environment, and then confirm that number formatting prints a point whatever the
 * process locale says. The two tests that need a comma locale keep a LocaleFolder alive for their
 * whole body, because LOCPATH points at the generated locale only that long, and skip themselves
 * where none can be made.
 */
#include "Quillonview/foundation/DecimalSeparator.h"
#include "Quillonview/foundation/NumberFormat.h"
#include "Quillonview/foundation/SharedConstants.h"
#include "Quillonview/foundation/StreamTypeNames.h"
#include "Quillonview/foundation/readers/TestLocales.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>

namespace SharedConstantsTestLocal {

namespace {

TEST(TemplateIconMap, Lookups)
{
    EXPECT_EQ(TemplateIconMap.size(), 41u);
    EXPECT_EQ(FindTemplateIcon(9), 17);
    EXPECT_EQ(FindTemplateIcon(16), 17);
    // -1 is a key of its own that maps to -1, unlike -2 and 40 below, which are not in the map and
    // give nullopt.
    EXPECT_EQ(FindTemplateIcon(-1), -1);
    EXPECT_EQ(FindTemplateIcon(0), 0);
    EXPECT_EQ(FindTemplateIcon(1), 4);
    EXPECT_EQ(FindTemplateIcon(22), 31);
    EXPECT_EQ(FindTemplateIcon(39), 32);
    EXPECT_EQ(FindTemplateIcon(40), std::nullopt);
    EXPECT_EQ(FindTemplateIcon(-2), std::nullopt);
}

TEST(TemplateIconMap, StreamAndServiceIconsHaveTheirStateImagesNext)
{
    // Template icons that name a stream or service kind map to the base images whose state
    // variants GetStateIcon picks, so a state image never lands on an unrelated icon.
    for (std::int32_t templateIcon : {5, 7, 9, 14, 15, 22, 23, 24, 26, 27, 28, 29}) {
        // The optional is dereferenced without a check, so a number added to the list must be a
        // key of the map.
        const std::int32_t tree = *FindTemplateIcon(templateIcon);
        EXPECT_NE(GetStateIcon(tree, 1), tree) << templateIcon;
    }
}

TEST(TwoBlankPrefix, IsTwoBlanks)
{
    EXPECT_EQ(TwoBlankPrefix, u"  ");
}

TEST(DecimalSeparator, RuleForTheLocalesText)
{
    EXPECT_EQ(DecimalSeparatorFromText(","), u',');
    EXPECT_EQ(DecimalSeparatorFromText("."), u'.');
    EXPECT_EQ(DecimalSeparatorFromText(""), u'.');
    EXPECT_EQ(DecimalSeparatorFromText(",,"), u'.');             // two characters: not taken
    EXPECT_EQ(DecimalSeparatorFromText("\xD9\xAB"), u'\u066B');  // one character of two bytes
    EXPECT_EQ(DecimalSeparatorFromText("\xF0\x9D\x84\x9E"), u'.');  // two UTF-16 units
    // 0xFF cannot begin a UTF-8 sequence, so the text does not decode and the point is used.
    EXPECT_EQ(DecimalSeparatorFromText("\xFF"), u'.');
}

TEST(DecimalSeparator, LocalesThatCannotBeLoadedGiveAPoint)
{
    EXPECT_EQ(DecimalSeparatorOfLocale("C"), u'.');
    EXPECT_EQ(DecimalSeparatorOfLocale("no_SUCH.locale"), u'.');
}

TEST(DecimalSeparator, ComesFromTheUsersLocaleWithoutChangingTheProcess)
{
    const TestLocales::LocaleFolder locales;
    const std::string comma = locales.DecimalCommaLocale();
    if (comma.empty()) {
        GTEST_SKIP() << "no locale with a decimal comma can be made on this machine";
    }
    EXPECT_EQ(DecimalSeparatorOfLocale(comma.c_str()), u',');

    // The environment's locale, as a user's session sets it.
    const char* oldAll = std::getenv("LC_ALL");
    // Copied because setenv may replace the storage that getenv's pointer refers to.
    const std::string savedAll = oldAll ? oldAll : "";
    setenv("LC_ALL", comma.c_str(), 1);
    // Kept in a variable so that LC_ALL is restored before the result is checked.
    const char16_t fromEnvironment = DecimalSeparatorOfLocale("");
    if (oldAll) {
        setenv("LC_ALL", savedAll.c_str(), 1);
    } else {
        unsetenv("LC_ALL");
    }
    EXPECT_EQ(fromEnvironment, u',');

    // Nothing of it leaks into the process: formatting still prints ".".
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "C");
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", 2.5);
    EXPECT_STREQ(text, "2.5");
    EXPECT_EQ(FormatFrequency(2500000), u"2.5 MHz");
}

TEST(DecimalSeparator, FormattersIgnoreAnInstalledProcessLocale)
{
    const TestLocales::LocaleFolder locales;
    const std::string comma = locales.DecimalCommaLocale();
    if (comma.empty()) {
        GTEST_SKIP() << "no locale with a decimal comma can be made on this machine";
    }
    // A null name only queries. The answer is copied because the next setlocale call may overwrite
    // it.
    const std::string before = std::setlocale(LC_NUMERIC, nullptr);
    ASSERT_NE(std::setlocale(LC_NUMERIC, comma.c_str()), nullptr);
    const std::u16string text = FormatBitrate(2500000);
    std::setlocale(LC_NUMERIC, before.c_str());
    EXPECT_EQ(text, u"2.5 Mbps");
}

TEST(DecimalSeparator, IsStableOnceKnown)
{
    const char16_t first = DecimalSeparator();
    EXPECT_EQ(DecimalSeparator(), first);
    // The value depends on the machine's locale, so only its kind is checked: a point, a comma or
    // a character beyond ASCII such as U+066B.
    EXPECT_TRUE(first == u'.' || first == u',' || first > 0x7F) << static_cast<int>(first);
}

}  // namespace

}  // namespace SharedConstantsTestLocal
