/*
 * Checks text that is formatted while the object is constructed, either from a literal format or
 * from a string table entry picked by number. The results are read back through the view, the
 * pointer and the implicit conversions. Output is capped at a fixed length, and a missing table
 * entry gives empty text instead of an error.
 */
#include "Quillonview/foundation/TempString.h"

#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <string>

namespace TempStringTestLocal {

namespace {

TEST(TempString, FormatsTheCommonConversions)
{
    EXPECT_EQ(TempString(u"%d", -5).view(), u"-5");
    EXPECT_EQ(TempString(u"0x%04X", 10).view(), u"0x000A");
    EXPECT_EQ(TempString(u"%.2fHz", 25.0).view(), u"25.00Hz");
    EXPECT_EQ(TempString(u"%dx%d", 1920, 1080).view(), u"1920x1080");
    EXPECT_EQ(TempString(u"%S", "abc").view(), u"abc");
}

TEST(TempString, LongOutputIsCutAfter1022CharactersAndTheLastElementStaysUntouched)
{
    const std::u16string longText(2000, u'a');
    // Build the object over storage filled with a marker, so the untouched element can be seen.
    alignas(TempString) unsigned char storage[sizeof(TempString)];
    // Each untouched 16-bit element will read as 0x5A5A. The terminator goes to index 1022, so
    // index 1023 must still show the marker.
    std::memset(storage, 0x5A, sizeof storage);
    auto* s = new (storage) TempString(u"%s", longText.c_str());
    EXPECT_EQ(s->size(), 1022u);
    EXPECT_EQ(s->view(), longText.substr(0, 1022));
    EXPECT_EQ(s->c_str()[1022], 0);
    EXPECT_EQ(s->c_str()[1023], char16_t(0x5A5A));
    // Placement new leaves destruction to the caller.
    s->~TempString();
}

TEST(TempString, ResourceFormTakesItsFormatFromTheStringTable)
{
    EXPECT_EQ(TempString(9001u, 500).view(), u"500 bps");
}

TEST(TempString, MissingStringTableEntryGivesEmptyText)
{
    const TempString s(8999u, 500);
    EXPECT_TRUE(s.empty());
    EXPECT_EQ(s.view(), u"");
}

TEST(TempString, ConvertsToTheUsualReadOnlyForms)
{
    const TempString s(u"%s-%d", u"ch", 7);
    const char16_t* p = s;
    std::u16string_view v = s;
    EXPECT_EQ(std::u16string(p), u"ch-7");
    EXPECT_EQ(v, u"ch-7");
    const TempString copy = s;
    EXPECT_EQ(copy.view(), u"ch-7");
}

}  // namespace

}  // namespace TempStringTestLocal
