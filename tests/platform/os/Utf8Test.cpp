/*
 * Runs one table of byte strings through decoding, validation, appending and encoding. Malformed
 * rows expect U+FFFD in the decoded text and a false validity, while the valid ones must also
 * survive the way back to the same bytes.
 */
#include "platform/os/Utf8.h"

#include <gtest/gtest.h>

namespace Utf8TestLocal {

namespace {

struct Utf8Case {
    const char* name;
    std::string bytes;
    std::u16string text;
    bool valid;
};

// The number of U+FFFD matters. E2 82 is the proper start of a character and gives one for both
// bytes; C0 can start nothing, and A0 may not follow ED, nor 90 follow F4, so there each byte
// gives its own.
const Utf8Case kCases[] = {
    {"ascii", "abc", u"abc", true},
    {"latin1", "caf\xC3\xA9", u"caf\u00E9", true},
    {"threeBytes", "\xE2\x82\xAC", u"\u20AC", true},
    {"astral", "\xF0\x9D\x84\x9E", u"\U0001D11E", true},
    {"strayContinuation", "a\x80" "b", u"a\uFFFDb", false},
    {"truncatedAtEnd", "a\xE2\x82", u"a\uFFFD", false},
    {"overlongSlash", "\xC0\xAF", u"\uFFFD\uFFFD", false},
    {"encodedSurrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", false},
    {"aboveMax", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", false},
    {"embeddedNul", std::string("a\0b", 3), std::u16string(u"a\0b", 3), true},
    {"longRuns", "abcdefghij\xC3\xA9klmnopqrstuvwx\xE2\x82\xAC" "01234567\xF0\x9D\x84\x9E",
     u"abcdefghij\u00E9klmnopqrstuvwx\u20AC01234567\U0001D11E", true},
    {"strayInALongRun", "abcdefgh\x80ijklmnopq", u"abcdefgh\uFFFDijklmnopq", false},
};

TEST(Utf8, DecodesAndValidates)
{
    for (const Utf8Case& c : kCases) {
        EXPECT_EQ(Platform::Utf8ToUtf16(c.bytes), c.text) << c.name;
        EXPECT_EQ(Platform::IsValidUtf8(c.bytes), c.valid) << c.name;
    }
}

// Appending keeps what the string held and adds exactly the decoded text, case after case.
TEST(Utf8, AppendingAddsTheDecodedTextAfterWhatIsThere)
{
    std::u16string out = u"\u00E9x";
    std::u16string want = out;
    for (const Utf8Case& c : kCases) {
        Platform::AppendUtf8ToUtf16(c.bytes, out);
        want += c.text;
        EXPECT_EQ(out, want) << c.name;
    }
}

TEST(Utf8, ValidTextRoundTrips)
{
    for (const Utf8Case& c : kCases) {
        // Malformed rows cannot round-trip, since U+FFFD encodes as EF BF BD and not as the bytes
        // it replaced.
        if (c.valid) {
            EXPECT_EQ(Platform::Utf16ToUtf8(c.text), c.bytes) << c.name;
        }
    }
}

TEST(Utf8, UnpairedSurrogateEncodesAsReplacement)
{
    EXPECT_EQ(Platform::Utf16ToUtf8(std::u16string(1, char16_t(0xD800)) + u"x"), "\xEF\xBF\xBDx");
    EXPECT_EQ(Platform::Utf16ToUtf8(std::u16string(1, char16_t(0xDC00))), "\xEF\xBF\xBD");
}

}  // namespace

}  // namespace Utf8TestLocal
