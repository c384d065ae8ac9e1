#include "platform/os/CodePage.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace CodePageTestLocal {

namespace {

using Platform::MultiByteToWide;
using Platform::WideToMultiByte;

// A byte string and the text it stands for in a code page, both ways.
struct CodePageCase {
    std::uint32_t codePage;
    std::string bytes;
    std::u16string text;
};

const CodePageCase kKnownSequences[] = {
    // ISO 8859 parts, each with characters where the part differs from its neighbours.
    {28591, "caf\xE9 \xA9", u"caf\u00E9 \u00A9"},
    {28592, "\xA1\xB1\xE8", u"\u0104\u0105\u010D"},
    {28593, "\xA1\xDD", u"\u0126\u016C"},
    {28594, "\xA2\xBD", u"\u0138\u014A"},
    {28595, "\xB0\xC0\xF1", u"\u0410\u0420\u0451"},
    {28596, "\xC7\xAC", u"\u0627\u060C"},
    {28597, "\xC1\xE1", u"\u0391\u03B1"},
    {28598, "\xE0\xFA", u"\u05D0\u05EA"},
    {28599, "\xD0\xDD\xFE", u"\u011E\u0130\u015F"},
    {28600, "\xA1\xA2\xBD", u"\u0104\u0112\u2015"},
    {28601, "\xA1\xDF", u"\u0E01\u0E3F"},
    {28603, "\xA1\xD0", u"\u201D\u0160"},
    {28604, "\xA1\xD0", u"\u1E02\u0174"},
    {28605, "\xA4\xBC", u"\u20AC\u0152"},
    // Far-east double-byte forms (DVB tables 0x12 and 0x13, and Japanese files).
    {51949, "\xC7\xD1\xB1\xB9 A", u"\uD55C\uAD6D A"},
    {949, "\xC7\xD1\xB1\xB9", u"\uD55C\uAD6D"},
    {20936, "\xD6\xD0\xCE\xC4", u"\u4E2D\u6587"},
    {51936, "\xD6\xD0\xCE\xC4", u"\u4E2D\u6587"},
    {936, "\xD6\xD0\xCE\xC4", u"\u4E2D\u6587"},
    {932, "\x93\xFA\x96\x7B\xB1", u"\u65E5\u672C\uFF71"},
    // Unicode forms.
    {65001, "\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", u"\u00E9\u20AC\U0001F600"},
    {1200, std::string("A\0\xAC\x20\x3D\xD8\x00\xDE", 8), u"A\u20AC\U0001F600"},
    {1201, std::string("\0A\x20\xAC\xD8\x3D\xDE\x00", 8), u"A\u20AC\U0001F600"},
    {12000, std::string("\x00\xF6\x01\x00", 4), u"\U0001F600"},
    // Windows-1252, the ANSI code page of this stand-in.
    {1252, "\x80\x9C", u"\u20AC\u0153"},
    {0, "\x80", u"\u20AC"},
};

TEST(CodePage, KnownSequencesConvertBothWays)
{
    for (const CodePageCase& c : kKnownSequences) {
        SCOPED_TRACE(c.codePage);
        std::u16string wide;
        ASSERT_TRUE(MultiByteToWide(c.codePage, c.bytes, wide));
        EXPECT_EQ(wide, c.text);
        std::string narrow;
        bool usedDefault = true;
        ASSERT_TRUE(WideToMultiByte(c.codePage, c.text, narrow, &usedDefault));
        EXPECT_EQ(narrow, c.bytes);
        EXPECT_FALSE(usedDefault);
    }
}

TEST(CodePage, EverySupportedNumberIsReported)
{
    const std::uint32_t needed[] = {0,     437,   850,   932,   936,   949,   950,   1200,  1201,  1250,
                                    1251,  1252,  1253,  1254,  1255,  1256,  1257,  1258,  12000, 12001,
                                    20127, 20866, 20932, 20936, 21866, 28591, 28592, 28593, 28594, 28595,
                                    28596, 28597, 28598, 28599, 28600, 28601, 28603, 28604, 28605, 50220,
                                    50225, 51932, 51936, 51949, 54936, 65000, 65001};
    for (std::uint32_t cp : needed)
        EXPECT_TRUE(Platform::IsCodePageSupported(cp)) << cp;
    // 28602 would be ISO 8859-12, which was never published; 57002 is ISCII, which glibc lacks.
    for (std::uint32_t cp : {28602u, 57002u, 12345u, 65005u})
        EXPECT_FALSE(Platform::IsCodePageSupported(cp)) << cp;
}

TEST(CodePage, UnsupportedCodePageFailsWithEmptyOutput)
{
    std::u16string wide = u"old";
    EXPECT_FALSE(MultiByteToWide(28602, "abc", wide));
    EXPECT_TRUE(wide.empty());
    std::string narrow = "old";
    EXPECT_FALSE(WideToMultiByte(12345, u"abc", narrow));
    EXPECT_TRUE(narrow.empty());
}

TEST(CodePage, EmptyInputGivesEmptyOutput)
{
    for (std::uint32_t cp : {28591u, 932u, 1200u, 65001u, 50220u}) {
        std::u16string wide = u"x";
        EXPECT_TRUE(MultiByteToWide(cp, "", wide));
        EXPECT_TRUE(wide.empty()) << cp;
        std::string narrow = "x";
        EXPECT_TRUE(WideToMultiByte(cp, u"", narrow));
        EXPECT_TRUE(narrow.empty()) << cp;
    }
}

// Ill-formed input: each byte that cannot start a character becomes U+FFFD and decoding goes on.
const CodePageCase kIllFormed[] = {
    {51949, "A\xFF" "B", u"A\uFFFDB"},
    {51949, "A\xB0", u"A\uFFFD"},                  // lead byte cut off by the end
    {20936, "\xD6\xD0\xFF\xCE\xC4", u"\u4E2D\uFFFD\u6587"},
    {932, "\x93\xFA\xFF\x96\x7B", u"\u65E5\uFFFD\u672C"},
    {28593, "a\xA5z", u"a\uFFFDz"},                // a hole in ISO 8859-3
    {28597, "\xAE\xC1", u"\uFFFD\u0391"},          // a hole in ISO 8859-7
    {65001, "\xC3(\xE2\x82", u"\uFFFD(\uFFFD"},
    {1200, std::string("A\0B", 3), u"A\uFFFD"},  // a lone final byte
    {20127, "a\x80z", u"a\uFFFDz"},
    // The unassigned bytes of 1252 stay the C1 controls of the same value, as on Windows.
    {1252, "\x81\x8D\x8F\x90\x9D", u"\u0081\u008D\u008F\u0090\u009D"},
};

TEST(CodePage, IllFormedBytesBecomeReplacementAndDecodingGoesOn)
{
    for (const CodePageCase& c : kIllFormed) {
        SCOPED_TRACE(c.codePage);
        std::u16string wide;
        ASSERT_TRUE(MultiByteToWide(c.codePage, c.bytes, wide));
        EXPECT_EQ(wide, c.text);
    }
}

TEST(CodePage, UnmappableCharactersBecomeTheDefaultCharacter)
{
    struct Case {
        std::uint32_t codePage;
        std::u16string text;
        std::string bytes;
    };
    const Case cases[] = {
        {28591, u"a\u4E2Db", "a?b"},
        {28591, u"a\U0001F600b", "a?b"},  // one default character per character, not per unit
        {28595, u"\u0410\u00E9", "\xB0?"},
        {51949, u"\uD55C\u00E9\u0E01", "\xC7\xD1??"},  // no Latin-1 letters, no Thai in KS X 1001
        {932, std::u16string{u'x', char16_t(0xD800), u'y'}, "x?y"},  // unpaired surrogate
        {28591, std::u16string{u'x', char16_t(0xDC00)}, "x?"},
        {28591, std::u16string{u'x', char16_t(0xD800)}, "x?"},  // high surrogate at the end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.codePage);
        std::string narrow;
        bool usedDefault = false;
        ASSERT_TRUE(WideToMultiByte(c.codePage, c.text, narrow, &usedDefault));
        EXPECT_EQ(narrow, c.bytes);
        EXPECT_TRUE(usedDefault);
    }
}

TEST(CodePage, StatefulEncodingReturnsToAsciiBeforeDefaultCharacterAndAtTheEnd)
{
    // ISO-2022-JP: kanji run, an unmappable character, kanji again.
    std::string narrow;
    bool usedDefault = false;
    ASSERT_TRUE(WideToMultiByte(50220, u"\u65E5\u00E9\u65E5", narrow, &usedDefault));
    EXPECT_TRUE(usedDefault);
    EXPECT_EQ(narrow, "\x1B$BF|\x1B(B?\x1B$BF|\x1B(B");
    std::u16string wide;
    ASSERT_TRUE(MultiByteToWide(50220, narrow, wide));
    EXPECT_EQ(wide, u"\u65E5?\u65E5");
}

TEST(CodePage, ShiftStateDoesNotCarryOverFromOneCallToTheNext)
{
    // The first text ends while still shifted into kanji; the next call starts afresh in ASCII.
    std::u16string wide;
    ASSERT_TRUE(MultiByteToWide(50220, "\x1B$BF|", wide));
    EXPECT_EQ(wide, u"\u65E5");
    ASSERT_TRUE(MultiByteToWide(50220, "F|", wide));
    EXPECT_EQ(wide, u"F|");
    std::string narrow;
    ASSERT_TRUE(WideToMultiByte(50220, u"\u65E5", narrow));
    ASSERT_TRUE(WideToMultiByte(50220, u"F", narrow));
    EXPECT_EQ(narrow, "F");
}

TEST(CodePage, LongTextCrossesTheInternalBufferBoundaries)
{
    std::u16string text;
    for (int i = 0; i < 3000; ++i)
        text += (i % 3 == 0) ? u'\uD55C' : static_cast<char16_t>(u'a' + i % 26);
    std::string narrow;
    ASSERT_TRUE(WideToMultiByte(51949, text, narrow));
    EXPECT_EQ(narrow.size(), 4000u);
    std::u16string back;
    ASSERT_TRUE(MultiByteToWide(51949, narrow, back));
    EXPECT_EQ(back, text);
}

TEST(CodePage, ConversionsFromSeveralThreadsAtOnceAgree)
{
    const std::string sjis = "\x93\xFA\x96\x7B";
    const std::string euc = "\xC7\xD1\xB1\xB9";
    std::vector<std::thread> threads;
    std::vector<int> failures(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                std::u16string a, b;
                MultiByteToWide(932, sjis, a);
                MultiByteToWide(51949, euc, b);
                if (a != u"\u65E5\u672C" || b != u"\uD55C\uAD6D") ++failures[t];
            }
        });
    }
    for (std::thread& th : threads)
        th.join();
    for (int f : failures)
        EXPECT_EQ(f, 0);
}

}  // namespace

}  // namespace CodePageTestLocal
