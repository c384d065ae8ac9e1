#include "Quillonview/foundation/Ipv4Address.h"
#include "Quillonview/foundation/TextConversions.h"

#include <gtest/gtest.h>

#include <cstring>

namespace TextConversionsTestLocal {

namespace {

TEST(TextConversions, Utf8ToWide)
{
    const char text[] = "Caf\xC3\xA9 \xF0\x9D\x84\x9E";
    const std::int32_t length = static_cast<std::int32_t>(std::strlen(text));
    EXPECT_EQ(Utf8ToWide(text, length), u"Caf\u00E9 \U0001D11E");
    EXPECT_EQ(Utf8RangeToWide(text, text + length), u"Caf\u00E9 \U0001D11E");
    EXPECT_EQ(Utf8ToWide(text, 3), u"Caf");
    // Cut inside a sequence: replaced, not dropped.
    EXPECT_EQ(Utf8ToWide(text, 4), u"Caf\uFFFD");
    // A byte-order mark is text like any other.
    EXPECT_EQ(Utf8ToWide("\xEF\xBB\xBFx", 4), u"\uFEFFx");
}

TEST(TextConversions, EmptyAndUnusableInputGivesEmptyText)
{
    EXPECT_EQ(Utf8ToWide("abc", 0), u"");
    EXPECT_EQ(Utf8ToWide("abc", -1), u"");
    EXPECT_EQ(Utf8ToWide(nullptr, 5), u"");
    const char* p = "abc";
    EXPECT_EQ(Utf8RangeToWide(p + 2, p), u"");
    EXPECT_EQ(WideToUtf8(u"abc", 0), "");
    EXPECT_EQ(WideToUtf8(nullptr, 3), "");
}

TEST(TextConversions, WideToUtf8)
{
    const std::u16string text = u"\u00B5s \U0001D11E";
    EXPECT_EQ(WideToUtf8(text.data(), static_cast<std::int32_t>(text.size())), "\xC2\xB5s \xF0\x9D\x84\x9E");
    // Embedded zeros are part of the counted text.
    const char16_t withZero[] = {u'a', 0, u'b'};
    EXPECT_EQ(WideToUtf8(withZero, 3), std::string("a\0b", 3));
    // An unpaired surrogate cannot be encoded and is replaced.
    const char16_t lone[] = {0xD800, u'x'};
    EXPECT_EQ(WideToUtf8(lone, 2), "\xEF\xBF\xBDx");
}

TEST(TextConversions, EqualsNoCaseFoldsOnlyAsciiLetters)
{
    struct Case {
        std::u16string a, b;
        bool equal;
    };
    const Case cases[] = {
        {u"Video", u"VIDEO", true},
        {u"Video", u"Videos", false},
        {u"", u"", true},
        {u"a1-_Z", u"A1-_z", true},
        {u"\u00E9", u"\u00C9", false},  // Latin-1 letters must match exactly
        {u"[", u"{", false},            // neighbours of the letter ranges do not fold
        {u"@", u"`", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(EqualsNoCase(c.a, c.b), c.equal);
        EXPECT_EQ(EqualsNoCase(c.b, c.a), c.equal);
    }
}

TEST(Ipv4Address, MakeUsesNetworkByteOrder)
{
    EXPECT_EQ(MakeIpv4Address(0xE000173Cu), (Ipv4Address{224, 0, 23, 60}));
}

TEST(Ipv4Address, ToString)
{
    EXPECT_EQ(IpAddressToString({192, 168, 1, 10}), u"192.168.1.10");
    EXPECT_EQ(IpAddressToString({0, 0, 0, 0}), u"0.0.0.0");
    EXPECT_EQ(IpAddressToString(MakeIpv4Address(0xFFFFFFFFu)), u"255.255.255.255");
}

TEST(Ipv4Address, ParseDottedNumbers)
{
    struct Case {
        std::u16string text;
        Ipv4Address bytes;
    };
    const Case cases[] = {
        {u"224.0.23.60", {224, 0, 23, 60}},
        {u"10.1", {10, 1, 0, 0}},
        {u"10.1.", {10, 1, 0, 0}},          // a trailing dot adds no empty part
        {u"1..2", {0, 0, 0, 0}},            // an empty part spoils the whole address
        {u"300.1.1.1", {44, 1, 1, 1}},      // low 8 bits
        {u"1.2.3.4.5", {1, 2, 3, 4}},       // parts after the fourth are ignored
        {u" 7.+8.-1.9x", {7, 8, 255, 9}},   // blanks, signs and trailing junk as the decimal conversion has them
        {u"a.1.1.1", {0, 0, 0, 0}},
        {u"1.2147483648", {0, 0, 0, 0}},    // beyond the 32-bit range
        {u"1.-2147483648", {1, 0, 0, 0}},   // the smallest 32-bit value still converts
        {u"", {0, 0, 0, 0}},
        {u".", {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ParseDottedNumbers(c.text), c.bytes) << std::string(c.text.begin(), c.text.end());
    }
}

}  // namespace

}  // namespace TextConversionsTestLocal
