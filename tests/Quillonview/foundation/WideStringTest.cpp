/*
 * Checks the helpers for 16-bit text: number parsing and printing, case folding, trimming and
 * encoding conversion. Parsing is driven by tables run through both the wide and the 8-bit
 * overload, which must agree on value, stopping point, overflow and validity. Printing is tested
 * against fixed texts and by parsing the result back. Case folding is tested one character at a
 * time first, then through the string functions and comparisons built on the same rules.
 */
#include "Quillonview/foundation/WideString.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace WideStringTestLocal {

namespace {

using namespace WideText;

// ---- Number parsing -----------------------------------------------------------------------------

struct ParseCase {
    // ASCII in each row, because the wide form is made by widening the characters one by one.
    const char* text;
    int base;
    long double value;  // wide enough for every 64-bit value of both signs
    // Index of the first character not consumed, counted from the start of the text with blanks,
    // sign and prefix included: "  -42xyz" ends at 5. It is 0 when nothing was parsed.
    std::size_t end;
    // Set when the number does not fit; the value is then clamped to the nearest limit and the
    // parse still counts as valid.
    bool overflow;
    // False when there are no digits or the base is not usable; value and end are then both 0.
    bool valid;
};

// Runs each row through both the wide and the 8-bit entry point.
template <typename T, typename WideFn, typename NarrowFn>
void CheckParse(const char* typeName, const std::vector<ParseCase>& cases, WideFn wide, NarrowFn narrow)
{
    for (const ParseCase& c : cases) {
        const std::string text(c.text);
        const std::u16string wideText(text.begin(), text.end());
        // Both overloads are held to the same expected row, so a difference between them shows up
        // as a failure of one.
        const ParsedNumber<T> results[] = {wide(wideText, c.base), narrow(text, c.base)};
        for (const ParsedNumber<T>& r : results) {
            // Names the type, text and base in any failure below, since all rows share the same
            // check lines.
            SCOPED_TRACE(std::string(typeName) + " \"" + text + "\" base " + std::to_string(c.base));
            EXPECT_EQ(static_cast<long double>(r.value), c.value);
            EXPECT_EQ(r.end, c.end);
            EXPECT_EQ(r.overflow, c.overflow);
            EXPECT_EQ(r.valid, c.valid);
        }
    }
}

TEST(WideString, ParseInt32FollowsTheCLibraryRules)
{
    // Base 0 picks the base from the prefix: 0x means 16, a leading 0 means 8, anything else 10.
    // Base 16 accepts the 0x prefix too, but base 10 reads "017" as 17. In base 36 "zz" is 35 * 36
    // + 35 = 1295. After an overflow the remaining digits are still consumed, so the long row ends
    // at 23, just before " tail", and not where the limit was passed.
    CheckParse<std::int32_t>("int32",
        {
            {"123", 10, 123, 3, false, true},
            {"  -42xyz", 10, -42, 5, false, true},
            {"+7", 10, 7, 2, false, true},
            {"\t\n 9", 10, 9, 4, false, true},
            {"0x1F", 0, 31, 4, false, true},
            {"0X1f", 16, 31, 4, false, true},
            {"1f", 16, 31, 2, false, true},
            {"017", 0, 15, 3, false, true},
            {"017", 10, 17, 3, false, true},
            {"09", 0, 0, 1, false, true},    // octal stops at the 9
            {"0x", 0, 0, 1, false, true},    // a prefix without hex digits: just the 0
            {"0xg", 16, 0, 1, false, true},
            {"-0x10", 0, -16, 5, false, true},
            {"1010", 2, 10, 4, false, true},
            {"zz", 36, 1295, 2, false, true},
            {"2147483647", 10, 2147483647, 10, false, true},
            {"2147483648", 10, 2147483647, 10, true, true},
            {"-2147483648", 10, -2147483648.0L, 11, false, true},
            {"-2147483649", 10, -2147483648.0L, 11, true, true},
            {"99999999999999999999999 tail", 10, 2147483647, 23, true, true},
            {"0x80000000", 0, 2147483647, 10, true, true},
            {"", 10, 0, 0, false, false},
            {"   ", 10, 0, 0, false, false},
            {"-", 10, 0, 0, false, false},
            {"abc", 10, 0, 0, false, false},
            {"12", 1, 0, 0, false, false},   // bad base
            {"12", 37, 0, 0, false, false},
        },
        [](std::u16string_view t, int b) { return ParseInt32(t, b); },
        [](std::string_view t, int b) { return ParseInt32(t, b); });
}

TEST(WideString, ParseUnsignedAndSixtyFourBitLimits)
{
    // A minus sign is accepted for unsigned types. -1 wraps to 4294967295 without overflow because
    // its magnitude fits, while the magnitude 4294967296 does not fit and gives the maximum with
    // the overflow flag, not a wrapped 0.
    CheckParse<std::uint32_t>("uint32",
        {
            {"4294967295", 10, 4294967295.0L, 10, false, true},
            {"4294967296", 10, 4294967295.0L, 10, true, true},
            {"0xFFFFFFFF", 0, 4294967295.0L, 10, false, true},
            {"-1", 10, 4294967295.0L, 2, false, true},  // negated modulo 2^32, as strtoul does
            {"-4294967296", 10, 4294967295.0L, 11, true, true},
        },
        [](std::u16string_view t, int b) { return ParseUInt32(t, b); },
        [](std::string_view t, int b) { return ParseUInt32(t, b); });
    // The negative range reaches one further than the positive one, so the limit depends on the
    // sign: 9223372036854775808 overflows, but the same digits after a minus sign are the exact
    // minimum.
    CheckParse<std::int64_t>("int64",
        {
            {"9223372036854775807", 10, 9223372036854775807.0L, 19, false, true},
            {"9223372036854775808", 10, 9223372036854775807.0L, 19, true, true},
            {"-9223372036854775808", 10, -9223372036854775808.0L, 20, false, true},
            {"-9223372036854775809", 10, -9223372036854775808.0L, 20, true, true},
            {"0x7fffffffffffffff", 0, 9223372036854775807.0L, 18, false, true},
            {"0777", 0, 511, 4, false, true},
        },
        [](std::u16string_view t, int b) { return ParseInt64(t, b); },
        [](std::string_view t, int b) { return ParseInt64(t, b); });
    // The last row is 2^64, one more than the maximum, written with 17 hex digits. There is no
    // wider integer to notice the overflow in, so the parser has to detect it before the value
    // wraps.
    CheckParse<std::uint64_t>("uint64",
        {
            {"18446744073709551615", 10, 18446744073709551615.0L, 20, false, true},
            {"18446744073709551616", 10, 18446744073709551615.0L, 20, true, true},
            {"0xFFFFFFFFFFFFFFFF", 0, 18446744073709551615.0L, 18, false, true},
            {"0x10000000000000000", 0, 18446744073709551615.0L, 19, true, true},
        },
        [](std::u16string_view t, int b) { return ParseUInt64(t, b); },
        [](std::string_view t, int b) { return ParseUInt64(t, b); });
}

TEST(WideString, ParseRejectsDigitsOutsideAscii)
{
    // Full-width digits and bytes above 0x7F are not digits.
    EXPECT_FALSE(ParseInt32(std::u16string_view(u"\uFF11\uFF12"), 10).valid);
    // These two bytes are the UTF-8 form of a superscript one, and neither may be taken for a
    // digit.
    EXPECT_FALSE(ParseInt32(std::string_view("\xC2\xB9"), 10).valid);
    // A foreign digit after valid ones ends the number like any other character: 12 is kept and
    // end is 2.
    const auto r = ParseInt32(std::u16string_view(u"12\u0663"), 10);
    EXPECT_EQ(r.value, 12);
    EXPECT_EQ(r.end, 2u);
}

TEST(WideString, WholeTellsACleanParseFromAPartialOne)
{
    // Whole takes the length of the text and must fail for three different reasons below: text
    // left over after the number, an overflow even though all 11 digits were consumed, and empty
    // input even though end equals the length 0.
    const std::u16string_view full = u"0x1FFF";
    EXPECT_TRUE(ParseUInt32(full, 0).Whole(full.size()));
    const std::u16string_view junk = u"12ab";
    EXPECT_FALSE(ParseUInt32(junk, 10).Whole(junk.size()));
    const std::u16string_view big = u"99999999999";
    EXPECT_FALSE(ParseUInt32(big, 10).Whole(big.size()));
    EXPECT_FALSE(ParseUInt32(std::u16string_view(), 10).Whole(0));
}

// ---- Number to text -------------------------------------------------------------------------------

TEST(WideString, NumberToText)
{
    // The minimum values matter most here: they have no positive counterpart in their own type, so
    // a conversion that simply negated them would overflow.
    EXPECT_EQ(Int32ToText(0), u"0");
    EXPECT_EQ(Int32ToText(-5), u"-5");
    EXPECT_EQ(Int32ToText(std::numeric_limits<std::int32_t>::min()), u"-2147483648");
    EXPECT_EQ(UInt32ToText(std::numeric_limits<std::uint32_t>::max()), u"4294967295");
    EXPECT_EQ(Int64ToText(std::numeric_limits<std::int64_t>::min()), u"-9223372036854775808");
    EXPECT_EQ(Int64ToText(std::numeric_limits<std::int64_t>::max()), u"9223372036854775807");
    EXPECT_EQ(UInt64ToText(std::numeric_limits<std::uint64_t>::max()), u"18446744073709551615");
    // The second argument is a minimum number of digits, not a limit: 10 with 4 is padded to 000A,
    // while a 16-digit value with 2 is printed in full. The third argument chooses upper or lower
    // case digits.
    EXPECT_EQ(HexToText(0), u"0");
    EXPECT_EQ(HexToText(10, 4), u"000A");
    EXPECT_EQ(HexToText(0xABC, 0, false), u"abc");
    EXPECT_EQ(HexToText(0x123456789ABCDEF0ull, 2), u"123456789ABCDEF0");
    EXPECT_EQ(HexToText(1, 1000).size(), 64u);  // the padding is bounded
}

TEST(WideString, NumberTextParsesBack)
{
    // Printing and parsing have to agree at both ends of the range. Whole also proves that the
    // parser consumed all of the text and saw no overflow.
    for (std::int64_t v : {std::int64_t{0}, std::int64_t{-1}, std::int64_t{1234567890123},
                           std::numeric_limits<std::int64_t>::min(), std::numeric_limits<std::int64_t>::max()}) {
        const std::u16string text = Int64ToText(v);
        const auto r = ParseInt64(text, 10);
        EXPECT_TRUE(r.Whole(text.size())) << v;
        EXPECT_EQ(r.value, v);
    }
    // HexToText adds no prefix, so 0x is put in front for base 0 to recognise the number as
    // hexadecimal.
    const std::u16string hex = u"0x" + HexToText(0xFEDCBA9876543210ull);
    EXPECT_EQ(ParseUInt64(hex, 0).value, 0xFEDCBA9876543210ull);
}

// ---- Case folding ------------------------------------------------------------------------------------

TEST(WideString, Latin1CaseFolding)
{
    struct Pair {
        char16_t lower, upper;
    };
    // Most Latin-1 pairs lie 0x20 apart, but ÿ (0xFF) has its capital at U+0178, outside Latin-1.
    // It needs a case of its own in both directions.
    const Pair pairs[] = {{u'a', u'A'}, {u'z', u'Z'}, {0xE0, 0xC0}, {0xE9, 0xC9}, {0xFE, 0xDE}, {0xFF, 0x0178}};
    for (const Pair& p : pairs) {
        EXPECT_EQ(ToUpperLatin1(p.lower), p.upper) << int(p.lower);
        EXPECT_EQ(ToLowerLatin1(p.upper), p.lower) << int(p.upper);
    }
    // Characters without a single-unit partner, and the two signs inside the letter ranges.
    for (char16_t c : {char16_t(0xDF), char16_t(0xB5), char16_t(0xD7), char16_t(0xF7), char16_t(u'@'),
                       char16_t(u'['), char16_t(u'`'), char16_t(u'{'), char16_t(0x0100), char16_t(0x0430)}) {
        // The list also holds the ASCII characters directly beside the letter ranges, which catch
        // a range check that is off by one, and letters beyond Latin-1, which are left alone even
        // though they have case partners.
        EXPECT_EQ(ToUpperLatin1(c), c) << int(c);
        EXPECT_EQ(ToLowerLatin1(c), c) << int(c);
    }
    // ASCII folding leaves Latin-1 letters alone.
    EXPECT_EQ(ToUpperAscii(0xE9), char16_t(0xE9));
    EXPECT_EQ(ToUpperAscii(u'q'), u'Q');
    EXPECT_EQ(ToLowerAscii(0xC9), char16_t(0xC9));
    EXPECT_EQ(ToLowerAscii(u'Q'), u'q');

    EXPECT_EQ(ToUpper(u"Caf\u00e9 \u00ff1"), u"CAF\u00c9 \u01781");
    EXPECT_EQ(ToLower(u"CAF\u00c9 \u01781"), u"caf\u00e9 \u00ff1");
}

TEST(WideString, CaseInsensitiveComparison)
{
    struct Row {
        const char16_t* a;
        const char16_t* b;
        // Expected sign of the comparison: negative, zero or positive.
        int sign;
    };
    // A text that is a prefix of the other sorts first, as "ab" before "ABC". In the "straße" row
    // the comparison is decided at ß (0xDF), which is greater than the lowered 's' (0x73).
    const Row rows[] = {
        {u"Video", u"VIDEO", 0},   {u"\u00c4rger", u"\u00e4RGER", 0}, {u"abc", u"ABD", -1},
        {u"ABD", u"abc", 1},       {u"ab", u"ABC", -1},               {u"", u"", 0},
        {u"stra\u00dfe", u"STRASSE", 1},  // no multi-character folding
        {u"a", u"[", 1},  // compared after lowering: 'a' (0x61) > '[' (0x5B)
    };
    for (const Row& r : rows) {
        const int got = CompareNoCase(r.a, r.b);
        // Reduced to -1, 0 or 1 because callers may rely on the sign alone, not on the size of the
        // result.
        EXPECT_EQ((got > 0) - (got < 0), r.sign);
        // Equality must agree with a zero comparison, or lookups and sorting would treat the same
        // pair differently.
        EXPECT_EQ(WideText::EqualsNoCase(r.a, r.b), r.sign == 0);
    }
    EXPECT_TRUE(EqualsNoCaseAscii("Content-Length", "content-LENGTH"));
    EXPECT_FALSE(EqualsNoCaseAscii("abc", "abcd"));
    EXPECT_FALSE(EqualsNoCaseAscii("\xC9", "\xE9"));  // bytes above ASCII are compared as they are
}

// ---- Trimming and conversion --------------------------------------------------------------------------

TEST(WideString, Trimming)
{
    // Blank, tab, line feed, carriage return, vertical tab and form feed are stripped at the ends,
    // while blanks between characters stay.
    EXPECT_EQ(Trim(u" \t\r\n ab c \v\f"), u"ab c");
    EXPECT_EQ(TrimLeft(u"  x "), u"x ");
    EXPECT_EQ(TrimRight(u"  x "), u"  x");
    EXPECT_EQ(Trim(u"   "), u"");
    EXPECT_EQ(Trim(u""), u"");
    EXPECT_EQ(Trim(u"\u00a0x\u00a0"), u"\u00a0x\u00a0");  // no-break space is not white space here
}

TEST(WideString, Utf8AndLatin1Conversion)
{
    // U+1F600 takes four bytes in UTF-8 and a surrogate pair in UTF-16, so both directions have to
    // handle more than one unit per character.
    EXPECT_EQ(FromUtf8("caf\xc3\xa9 \xf0\x9f\x98\x80"), u"caf\u00e9 \U0001F600");
    EXPECT_EQ(ToUtf8(u"caf\u00e9 \U0001F600"), "caf\xc3\xa9 \xf0\x9f\x98\x80");
    // 0xFF cannot occur in UTF-8, so it is replaced by U+FFFD and not dropped.
    EXPECT_EQ(FromUtf8("\xff"), u"\ufffd");
    // Latin-1 bytes map to the code unit of the same value. They must be widened as unsigned: a
    // sign-extended 0xE9 would become 0xFFE9.
    EXPECT_EQ(FromLatin1("caf\xe9\xff"), u"caf\u00e9\u00ff");
}

}  // namespace

}  // namespace WideStringTestLocal
