/*
 * Checks a printf-style formatter for UTF-16 text in its three forms: one returning a string, one
 * filling a bounded buffer and one appending to a string. Most tests are tables whose rows format
 * the same arguments through the string and buffer forms and then pass to one checker. Integer
 * output is also compared with the C library's narrow snprintf over a grid of flags, widths and
 * precisions. The remaining tests cover the process locale, malformed conversions, and truncation
 * and size caps. The locale test changes state shared by the whole process, so it saves the old
 * locale first and puts it back before checking results.
 */
#include "Quillonview/foundation/WideFormat.h"

#include "platform/os/Utf8.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

namespace WideFormatTestLocal {

namespace {

// Going through UTF-8 lets UTF-16 results be compared with plain char literals and with snprintf
// output.
std::string Narrow(const std::u16string& s)
{
    return Platform::Utf16ToUtf8(s);
}

// One finished table row. Both results are computed while the row is built, so Check has nothing
// left to format. The buffer result is read up to its zero unit and copied into a string before
// the local buffer goes out of scope.
struct Case {
    // The macro arguments as source text, format string included, which identifies the row when a
    // check fails.
    const char* what;
    std::u16string expected;
    std::u16string toString;  // FormatWide
    std::u16string toBuffer;  // FormatWideTo into a buffer large enough
};

// Formats the same arguments through both sinks, so each row also checks that they agree.
#define CASE(expected, ...)                                                        \
    [&] {                                                                          \
        char16_t buffer[512];                                                      \
        FormatWideTo(buffer, 512, __VA_ARGS__);                                    \
        return Case{#__VA_ARGS__, expected, FormatWide(__VA_ARGS__), buffer};     \
    }()

// EXPECT rather than ASSERT lets the remaining rows run after a mismatch, so one run shows the
// whole pattern of failures.
void Check(const std::vector<Case>& cases)
{
    for (const Case& c : cases) {
        EXPECT_EQ(Narrow(c.toString), Narrow(c.expected)) << c.what;
        EXPECT_EQ(Narrow(c.toBuffer), Narrow(c.expected)) << c.what << " (buffer form)";
    }
}

// ---- Integers ---------------------------------------------------------------------------------

TEST(WideFormat, IntegerConversionsAndSizes)
{
    // The size prefix narrows the argument before it is printed. 70000 as 16 bits is 70000 - 65536
    // = 4464, 65537 becomes 1, 257 as 8 bits becomes 1, and 255 as a signed 8-bit value is -1. In
    // the same way 0x1000A keeps just its low 16 bits and prints as 000A. Without a size prefix,
    // %u still has to show the full 32 bits.
    Check({
        CASE(u"-5", u"%d", -5),
        CASE(u"0x000A", u"0x%04X", 10),
        CASE(u"1920x1080", u"%dx%d", 1920, 1080),
        CASE(u"42 42", u"%i %u", 42, 42u),
        CASE(u"ff FF 17", u"%x %X %o", 255u, 255u, 15u),
        CASE(u"4294967295", u"%u", 0xFFFFFFFFu),
        CASE(u"-9223372036854775808", u"%I64d", std::numeric_limits<std::int64_t>::min()),
        CASE(u"18446744073709551615", u"%llu", std::numeric_limits<std::uint64_t>::max()),
        CASE(u"-9223372036854775808", u"%lld", std::numeric_limits<long long>::min()),
        CASE(u"ffffffffffffffff", u"%llx", ~0ull),
        CASE(u"18446744073709551615", u"%I64u", ~0ull),
        CASE(u"DEADBEEFCAFE", u"%I64X", 0xDEADBEEFCAFEull),
        CASE(u"beef", u"%I64x", 0xBEEFull),
        CASE(u"-7", u"%I32d", -7),
        CASE(u"12345678901", u"%zu", std::size_t{12345678901ull}),
        CASE(u"12345678901", u"%Iu", std::size_t{12345678901ull}),
        // "l" is 32 bits wide, as on the program's original platform.
        CASE(u"-1 4294967295", u"%ld %lu", -1, 0xFFFFFFFFu),
        CASE(u"4464 1 1 -1", u"%hd %hu %hhu %hhd", 70000, 65537, 257, 255),
        CASE(u"000A", u"%04hX", 0x1000A),
        CASE(u"007", u"%03llu", 7ull),
    });
}

TEST(WideFormat, IntegerFlagsWidthAndPrecision)
{
    // Sign and prefix count towards the width and stand before the zero padding: -42 in %05d is a
    // sign plus four digits, and 31 in %#06x is "0x" plus 001f. Zero gets no 0x prefix, and with
    // precision 0 it prints no digits at all. Arguments for * are taken in order ahead of the
    // value, so 8 is the width and 0x1F2B the number in %0*X.
    Check({
        CASE(u"[   42]", u"[%5d]", 42),
        CASE(u"[42   ]", u"[%-5d]", 42),
        CASE(u"[-0042]", u"[%05d]", -42),
        CASE(u"[+42]", u"[%+d]", 42),
        CASE(u"[ 42]", u"[% d]", 42),
        CASE(u"[   8]", u"[% 4u]", 8u),  // the space flag is for signed conversions only
        CASE(u"[  007]", u"[%5.3d]", 7),
        CASE(u"[  007]", u"[%05.3d]", 7),  // a precision turns the zero flag off
        CASE(u"[]", u"[%.0d]", 0),
        CASE(u"[0x1f 0X1F 017 0]", u"[%#x %#X %#o %#x]", 31u, 31u, 15u, 0u),
        CASE(u"[0x001f]", u"[%#06x]", 31u),
        CASE(u"[00001F2B]", u"[%0*X]", 8, 0x1F2Bu),
        CASE(u"[7  ]", u"[%*d]", -3, 7),  // a negative width from the arguments left-justifies
        CASE(u"[00042]", u"[%.*d]", 5, 42),
        CASE(u"[42]", u"[%.*d]", -1, 42),  // a negative precision counts as none
        CASE(u"[-01]", u"[%03d]", -1),
    });
}

// Every integer form common to both conventions must match the C library's narrow output.
TEST(WideFormat, IntegerOutputMatchesNarrowPrintfOverFlagCombinations)
{
    // The sets include flags that override one another, such as "-0" and "+ ", and flags without
    // effect on some types. Width 22 and precision 25 exceed the digits of most values, so padding
    // and leading zeros are exercised together. The grid has 11 * 4 * 4 * 6 * 10 = 10560
    // combinations.
    const char* flagSets[] = {"", "-", "+", " ", "#", "0", "-0", "+0", "#0", "-#", "+ "};
    const char* widths[] = {"", "1", "6", "22"};
    const char* precisions[] = {"", ".0", ".3", ".25"};
    const char types[] = {'d', 'i', 'u', 'o', 'x', 'X'};
    const long long values[] = {0, 1, -1, 7, 255, -4096, 2147483647LL, -2147483647LL - 1,
                                std::numeric_limits<long long>::max(), std::numeric_limits<long long>::min()};
    int compared = 0;
    for (const char* flags : flagSets)
        for (const char* width : widths)
            for (const char* precision : precisions)
                for (char type : types)
                    for (long long value : values) {
                        // Flags "-0", width "6", precision ".3" and type 'd' give "%-06.3lld". The
                        // ll prefix means 64 bits on both sides, so one spelling serves both
                        // formatters.
                        const std::string narrow = std::string("%") + flags + width + precision + "ll" + type;
                        // The longest result is 25 digits plus a two-character prefix, well inside
                        // this buffer.
                        char expected[128];
                        std::snprintf(expected, sizeof expected, narrow.c_str(), value);
                        const std::u16string wide = Platform::Utf8ToUtf16(narrow);
                        const std::u16string got = FormatWide(wide.c_str(), value);
                        // ASSERT ends the test at the first difference; a single broken rule could
                        // otherwise report thousands of failures.
                        ASSERT_EQ(Narrow(got), expected) << narrow << " with " << value;
                        ++compared;
                    }
    // Fails if one of the lists is ever emptied, since the loops would then pass without comparing
    // anything.
    EXPECT_GT(compared, 0);
}

// ---- Text and characters -------------------------------------------------------------------------

TEST(WideFormat, TextAndCharacterConversions)
{
    // Spelled as code units with its own terminator, because %s reads up to a zero unit. The pair
    // must come out unchanged, as two units.
    const char16_t surrogatePair[] = {u'x', 0xD83D, 0xDE00, u'y', 0};  // x U+1F600 y
    // With %.*S and a precision of 2 the formatter has to stop after two bytes and must not look
    // for a terminator, as this array has none.
    const char notTerminated[4] = {'a', 'b', 'c', 'd'};
    // Typed null pointers reach the text conversions as real arguments, and both widths must print
    // "(null)".
    const char* nullNarrow = nullptr;
    const char16_t* nullWide = nullptr;
    // Plain %s takes 16-bit text and %S 8-bit text, while h selects 8-bit and l or w 16-bit text
    // whichever letter follows. For 8-bit text the precision counts source bytes, not characters:
    // %.1S takes one byte of the two-byte é, and that incomplete sequence becomes U+FFFD.
    // Precision cuts before width pads, so "abcdef" in %5.3S gives two blanks and "abc".
    Check({
        CASE(u"abc", u"%S", "abc"),
        CASE(u"wide", u"%s", u"wide"),
        CASE(u"[ab   |", u"[%-5s|", u"ab"),
        CASE(u"[   ab|", u"[%5s|", u"ab"),
        CASE(u"[ab|", u"[%.2s|", u"abcdef"),
        CASE(u"[000ab|00x|", u"[%05s|%03c|", u"ab", 'x'),  // the zero flag pads text with zeros
        CASE(u"[ab   |x  |", u"[%-05S|%-03C|", "ab", 'x'),
        CASE(u"[  abc|", u"[%5.3S|", "abcdef"),
        CASE(u"ab", u"%.*S", 2, notTerminated),
        CASE(u"h\u00e9llo \u20ac", u"%S", "h\xc3\xa9llo \xe2\x82\xac"),  // 8-bit text is UTF-8
        CASE(u"\ufffd", u"%.1S", "\xc3\xa9"),  // cut inside a sequence
        CASE(std::u16string(surrogatePair), u"%s", surrogatePair),
        CASE(u"[\u00e9]", u"[%c]", static_cast<int>(u'\u00e9')),
        CASE(u"[\u20ac]", u"[%c]", 0x20AC),
        CASE(u"[  z]", u"[%3c]", 'z'),
        CASE(u"[\u00e9]", u"[%C]", 0xE9),  // an 8-bit character is Latin-1
        CASE(u"n w n w", u"%hs %ls %hS %lS", "n", u"w", "n", u"w"),
        CASE(u"w w", u"%ws %wc", u"w", static_cast<int>(u'w')),
        CASE(u"(null) (null)", u"%s %S", nullWide, nullNarrow),
        CASE(u"100%", u"%d%%", 100),
    });
}

TEST(WideFormat, PointerIsSixteenUpperCaseHexDigits)
{
    // There is no 0x prefix, and null is printed as sixteen zeros, not as a word. Width 18
    // therefore leaves two blanks after the digits.
    Check({
        CASE(u"0000000000ABCDEF", u"%p", reinterpret_cast<void*>(std::uintptr_t{0xABCDEF})),
        CASE(u"[0000000000000000  ]", u"[%-18p]", static_cast<void*>(nullptr)),
    });
}

// ---- Floating point ---------------------------------------------------------------------------

TEST(WideFormat, FloatingPointConversions)
{
    // %g switches to an exponent when the decimal exponent is below -4 or reaches the precision, 6
    // by default: 0.0001 stays as it is but 0.00001 becomes 1e-05, and 1000000 becomes 1e+06. The
    // l prefix changes nothing for doubles. In %*.*f the width is taken first, then the precision,
    // then the value, so 2.50 is padded with four blanks to 8.
    Check({
        CASE(u"25.00Hz", u"%.2fHz", 25.0),
        CASE(u"3.141593", u"%f", 3.14159265),
        CASE(u"3.1", u"%.1lf", 3.14159265),
        CASE(u"  3.1", u"%5.1f", 3.14159265),
        CASE(u"3.1  |", u"%-5.1f|", 3.14159265),
        CASE(u"003.1", u"%05.1f", 3.14159265),
        CASE(u"+2", u"%+.0f", 2.4),
        CASE(u"0.0001 1e-05 1E-05", u"%g %g %G", 0.0001, 0.00001, 0.00001),
        CASE(u"100000 1e+06", u"%g %g", 100000.0, 1000000.0),
        CASE(u"1.234568e+04 1.2E+04", u"%e %.1E", 12345.678, 12345.678),
        CASE(u"+1.5", u"%+g", 1.5),
        CASE(u"0.10000000000000001", u"%.17lG", 0.1),
        CASE(u"12.345679", u"%.8g", 12.3456789),
        CASE(u"2.", u"%#.0f", 2.0),
        CASE(u"-inf inf", u"%f %f", -std::numeric_limits<double>::infinity(),
             std::numeric_limits<double>::infinity()),
        CASE(u"[    2.50]", u"[%*.*f]", 8, 2, 2.5),
    });
}

// Switches the process to a German locale (decimal comma): the installed one, or else one compiled
// into the build folder when the locale sources are there.
bool UseGermanLocale()
{
    // The name of the same locale is spelled differently between systems, so both forms are tried.
    // On success the whole process is switched, and restoring the old locale is left to the
    // caller.
    if (std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr || std::setlocale(LC_ALL, "de_DE.utf8") != nullptr)
        return true;
    // A locale folder left by an earlier run is reused: localedef runs only when the test -d check
    // fails.
    const std::string dir = std::string(QV_BINARY_DIR) + "/test-locales";
    const std::string command = "mkdir -p '" + dir + "' && (test -d '" + dir + "/de_DE.UTF-8' || localedef -i de_DE -f UTF-8 '" +
                                dir + "/de_DE.UTF-8') >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0)
        return false;
    // The C library looks in LOCPATH when setlocale loads a locale, so the variable has to be set
    // before the call. It is removed right after, so that later setlocale calls search the usual
    // places again.
    setenv("LOCPATH", dir.c_str(), 1);
    const bool ok = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    unsetenv("LOCPATH");
    return ok;
}

TEST(WideFormat, DecimalPointStaysAPointUnderAnyProcessLocale)
{
    // A null name only queries the locale. The returned text may be overwritten by the next
    // setlocale call, hence the copy into a string before the switch.
    const char* previous = std::setlocale(LC_ALL, nullptr);
    const std::string saved = previous ? previous : "C";
    // A failed setlocale leaves the locale as it was, so the skip has nothing to restore.
    if (!UseGermanLocale())
        GTEST_SKIP() << "no German locale available";
    // The probe and the formatter both run while the German locale is active. The probe shows that
    // the comma is really in effect.
    char probe[32];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    const std::u16string got = FormatWide(u"%.2f %g %e", 1.5, 2.25, 1.5);
    // Restored ahead of the checks, so later tests run in the old locale whatever the outcome
    // here.
    std::setlocale(LC_ALL, saved.c_str());
    EXPECT_STREQ(probe, "1,5") << "the locale should use a decimal comma, or this test proves nothing";
    EXPECT_EQ(Narrow(got), "1.50 2.25 1.500000e+00");
}

// ---- Unknown and unfinished conversions ------------------------------------------------------------

TEST(WideFormat, UnknownConversionIsCopiedAsItStands)
{
    // The address goes to %n, which in the C library would store a count through it. The value is
    // checked again after the table.
    int target = 12345;
    // A conversion that is not recognised, or that ends with the string, is copied with its flags
    // and width and takes no argument. In "%I6d %d" the 7 is therefore still there for the second
    // conversion.
    Check({
        CASE(u"a%yb", u"a%yb"),
        CASE(u"[%-5.2y]", u"[%-5.2y]"),
        CASE(u"x%n", u"x%n", &target),  // never writes through its argument
        CASE(u"abc%", u"abc%"),
        CASE(u"abc%5", u"abc%5"),
        CASE(u"abc%-0", u"abc%-0"),
        CASE(u"%I6", u"%I6"),
        CASE(u"%I6d 7", u"%I6d %d", 7),
    });
    EXPECT_EQ(target, 12345);
}

// ---- Bounded output --------------------------------------------------------------------------------

TEST(WideFormat, BufferFormCutsSilentlyAndAlwaysTerminates)
{
    // Capacity counts char16_t units including the terminator, so capacity 5 holds four
    // characters.
    struct Row {
        std::size_t capacity;
        const char* expected;
    };
    // The full text is "12345 3.25 abc|x". The capacities place the cut after the first number, in
    // the padding before 3.25 and before the text argument; the last one leaves room to spare.
    const Row rows[] = {{1, ""}, {2, "1"}, {5, "1234"}, {6, "12345"}, {7, "12345 "}, {12, "12345 3.25 "}, {40, "12345 3.25 abc|x"}};
    for (const Row& row : rows) {
        char16_t buffer[48];
        // The marker value makes a write past the stated capacity visible, because the array is
        // larger than the capacities passed in.
        std::fill(std::begin(buffer), std::end(buffer), char16_t(0x5A5A));
        const std::size_t n = FormatWideTo(buffer, row.capacity, u"%d%5.2f %S|%c", 12345, 3.25, "abc", 'x');
        EXPECT_EQ(Narrow(buffer), row.expected) << "capacity " << row.capacity;
        // The return value is the number of units stored without the terminator. Unlike snprintf
        // it does not report the length the full text would have had.
        EXPECT_EQ(n, std::strlen(row.expected)) << "capacity " << row.capacity;
        for (std::size_t i = row.capacity; i < 48; ++i)
            ASSERT_EQ(buffer[i], char16_t(0x5A5A)) << "capacity " << row.capacity << " wrote element " << i;
    }
}

TEST(WideFormat, BufferFormWithNoRoomWritesNothing)
{
    // With capacity 0 there is no room even for a terminator, so the marker must survive. A null
    // destination gives 0 as well, whatever capacity is passed with it.
    char16_t buffer[2] = {0x5A5A, 0x5A5A};
    EXPECT_EQ(FormatWideTo(buffer, 0, u"%d", 1), 0u);
    EXPECT_EQ(buffer[0], char16_t(0x5A5A));
    EXPECT_EQ(FormatWideTo(nullptr, 10, u"%d", 1), 0u);
}

TEST(WideFormat, CutFallsInsidePaddingZerosAndLongArguments)
{
    // Eight units leave seven for text, and each format below produces far more than that from a
    // different source: zero padding, blank padding, a long 8-bit argument and a 301-digit number.
    char16_t buffer[8];
    FormatWideTo(buffer, 8, u"%020d", 5);
    EXPECT_EQ(Narrow(buffer), "0000000");
    FormatWideTo(buffer, 8, u"%-20d|", 5);
    EXPECT_EQ(Narrow(buffer), "5      ");
    const std::string longNarrow(3000, 'n');
    FormatWideTo(buffer, 8, u"%S", longNarrow.c_str());
    EXPECT_EQ(Narrow(buffer), "nnnnnnn");
    FormatWideTo(buffer, 8, u"%.3f", 1e300);
    EXPECT_EQ(Narrow(buffer), "1000000");
}

TEST(WideFormat, StringFormHasNoLengthLimitButWidthIsCapped)
{
    // The cap applies to a width or precision, whether taken from an argument or written in the
    // format, so a bad number cannot demand a huge string. Argument text is not subject to it: all
    // 5000 characters come through.
    const std::u16string longText(5000, u'q');
    EXPECT_EQ(FormatWide(u"%s", longText.c_str()), longText);
    EXPECT_EQ(FormatWide(u"%*d", 100000000, 1).size(), static_cast<std::size_t>(kMaxFormatWidth));
    EXPECT_EQ(FormatWide(u"%.*d", 100000000, 1).size(), static_cast<std::size_t>(kMaxFormatWidth));
    EXPECT_EQ(FormatWide(u"%2147483647d", 1).size(), static_cast<std::size_t>(kMaxFormatWidth));
}

TEST(WideFormat, AppendFormAddsToTheEndAndNullFormatGivesNothing)
{
    // Existing content stays and each call continues where the last one ended, so a line can be
    // built up in steps.
    std::u16string line = u"PID ";
    AppendFormatWide(line, u"0x%04X", 0x1FFFu);
    AppendFormatWide(line, u" (%s)", u"NULL packets");
    EXPECT_EQ(line, u"PID 0x1FFF (NULL packets)");
    EXPECT_EQ(FormatWide(nullptr), u"");
}

}  // namespace

}  // namespace WideFormatTestLocal
