/*
 * Checks, mostly through tables, the functions that turn times, bit rates, percentages, counts and
 * frequencies into display text, and the two that parse ISO durations and date-times. The tables
 * sit close to the values where a formatter changes its unit or its number of decimals, since
 * rounding and the choice of unit meet there. Expected texts are UTF-16 and are compared exactly,
 * down to spaces and trailing zeros. A last test changes the process's time zone and puts it back.
 */
#include "Quillonview/foundation/IsoTime.h"
#include "Quillonview/foundation/NumberFormat.h"
#include "Quillonview/foundation/TimeFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

namespace FormattingTestLocal {

namespace {

// Makes UTF-16 text printable in failure messages. Other characters show their code unit in
// decimal, so the micro sign U+00B5 appears as <U+181>.
std::string Narrow(const std::u16string& text)
{
    std::string out;
    for (char16_t c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += "<U+" + std::to_string(c) + ">";
        }
    }
    return out;
}

// The formatters take value and must give text; the parser tests use the same pair the other way
// round.
template <class T>
struct FormatCase {
    T value;
    std::u16string text;
};

TEST(FormatTimeOffset, Table)
{
    struct Case {
        std::int32_t ns;
        bool showPlus;
        std::u16string spaced, compact;
    };
    // The unit changes before the number would reach 1000: 994999 ns is still 995.0 µs, while
    // 995000 ns is already 1.0 ms. Seconds begin at a full 1000000000 and have no decimals. The
    // compact form drops the space before the unit except for ns. The lowest 32-bit value is
    // included because its magnitude has no positive counterpart in that type.
    const Case cases[] = {
        {994999, true, u"+995.0 \u00B5s", u"+995.0\u00B5s"},
        {995000, true, u"+1.0 ms", u"+1.0ms"},
        {-949, false, u"-949 ns", u"-949 ns"},
        {-949, true, u"-949 ns", u"-949 ns"},  // a negative value carries its own sign
        {949, true, u"+949 ns", u"+949 ns"},
        {950, false, u"0.9 \u00B5s", u"0.9\u00B5s"},  // 0.95 is a hair below in binary
        {1500000, false, u"1.5 ms", u"1.5ms"},
        {500, false, u"500 ns", u"500 ns"},
        {0, true, u"+0 ns", u"+0 ns"},
        {999999999, false, u"1000.0 ms", u"1000.0ms"},
        {1000000000, true, u"+1 s", u"+1s"},
        {2147483647, false, u"2 s", u"2s"},
        {-2147483647 - 1, false, u"-2 s", u"-2s"},
        {-995000, false, u"-1.0 ms", u"-1.0ms"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatTimeOffset(c.ns, c.showPlus), c.spaced) << c.ns << " " << Narrow(FormatTimeOffset(c.ns, c.showPlus));
        EXPECT_EQ(FormatTimeOffsetCompact(c.ns, c.showPlus), c.compact) << c.ns;
    }
}

TEST(FormatNanoseconds, Table)
{
    // The decimal is dropped from 9.5 of a unit upwards: 9499 ns gives 9.5 µs, but 9500 ns gives
    // 10 µs. The next unit starts at 950 of the smaller one, so 949 stays in ns.
    const FormatCase<std::int64_t> cases[] = {
        {12000000000000, u"1e+04s"},
        {-12000000000000, u"-1e+04s"},
        {9499999999999, u"9500s"},
        {9500000000, u"10s"},
        {950000000, u"0.9s"},  // 0.95 in binary is a hair below, so it rounds down
        {1500000000, u"1.5s"},
        {12000000, u"12ms"},
        {950000, u"0.9ms"},
        {1500000, u"1.5ms"},
        {9500, u"10\u00B5s"},
        {9499, u"9.5\u00B5s"},
        {949, u"949ns"},
        {-949, u"-949ns"},
        {0, u"0ns"},
        {std::numeric_limits<std::int64_t>::min(), u"-9e+09s"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatNanoseconds(c.value), c.text) << c.value << " " << Narrow(FormatNanoseconds(c.value));
    }
}

TEST(FormatBitrate, Table)
{
    // Decimals follow the value before rounding: 1999 is below 2000 and gets two, hence 2.00,
    // while 2000 gets one. From 20000 on, kbps are whole numbers, but Mbps keep one decimal
    // however large they are.
    const FormatCase<std::uint64_t> cases[] = {
        {0, u"0 bps"},
        {999, u"999 bps"},
        {1000, u"1.00 kbps"},
        {1999, u"2.00 kbps"},
        {2000, u"2.0 kbps"},
        {19999, u"20.0 kbps"},
        {20000, u"20 kbps"},
        {20999, u"20 kbps"},  // truncated
        {999999, u"999 kbps"},
        {1000000, u"1.00 Mbps"},
        {1999999, u"2.00 Mbps"},
        {2000000, u"2.0 Mbps"},
        {38014720, u"38.0 Mbps"},
        {10000000000ull, u"10000.0 Mbps"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatBitrate(c.value), c.text) << c.value << " " << Narrow(FormatBitrate(c.value));
    }
}

TEST(FormatBitrateRounded, Table)
{
    // The unit is also chosen before rounding, so 999.5 stays in bps and prints 1000 instead of
    // 1.00 kbps. Values far outside the 32-bit range are held at its limit, as -1e300 shows.
    const FormatCase<double> cases[] = {
        {20999.0, u"21 kbps"},
        {20499.0, u"20 kbps"},
        {20500.0, u"21 kbps"},  // halves away from zero
        {999.5, u"1000 bps"},
        {998.4, u"998 bps"},
        {1500.0, u"1.50 kbps"},
        {2500000.0, u"2.5 Mbps"},
        {999999.0, u"1000 kbps"},
        {-0.5, u"-1 bps"},
        {std::nan(""), u"0 bps"},  // a failed measurement prints as nothing, not undefined
        {-1e300, u"-2147483648 bps"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatBitrateRounded(c.value), c.text) << c.value << " " << Narrow(FormatBitrateRounded(c.value));
    }
}

TEST(FormatBitrateCompact, Table)
{
    // 99999 and 100000 both round to 100 kbps; the extra decimal of the first shows which side of
    // the boundary it was formatted on.
    const FormatCase<std::uint32_t> cases[] = {
        {9999, u"9999bps"},     {10000, u"10.0kbps"},    {99999, u"100.0kbps"}, {100000, u"100kbps"},
        {999999, u"1000kbps"},  {1000000, u"1.0Mbps"},   {9999999, u"10.0Mbps"}, {10000000, u"10Mbps"},
        {4294967295u, u"4295Mbps"}, {0, u"0bps"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatBitrateCompact(c.value), c.text) << c.value << " " << Narrow(FormatBitrateCompact(c.value));
    }
}

TEST(FormatBitrateRange, Table)
{
    struct Case {
        std::uint32_t lo, hi;
        std::u16string text;
    };
    // Both ends share one unit when they are close enough, and decimals are chosen per end, as in
    // 15.0 .. 250kbps. A low end above the high one is printed in the order given, not swapped.
    const Case cases[] = {
        {1500000, 3000000, u"1.5 .. 3.0Mbps"},
        {500, 900, u"500 .. 900bps"},
        {50, 20000, u"50bps .. 20.0kbps"},
        {150000, 12000000, u"0.15 .. 12Mbps"},       // megabit form from a low minimum
        {12000000, 15000000, u"12 .. 15Mbps"},
        {1000000, 900000, u"1.0 .. 0.90Mbps"},
        {1500, 2500, u"1.50 .. 2.50kbps"},
        {150, 5000, u"0.15 .. 5.00kbps"},            // kilobit form from a low minimum
        {15000, 250000, u"15.0 .. 250kbps"},
        {150000, 500000, u"150 .. 500kbps"},
        {150, 10000000, u"150bps .. 10Mbps"},        // too far apart for one unit
        {50, 500, u"50 .. 500bps"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatBitrateRange(c.lo, c.hi), c.text) << c.lo << ".." << c.hi << " "
                                                          << Narrow(FormatBitrateRange(c.lo, c.hi));
    }
}

TEST(FormatPercent, Table)
{
    // Two decimals are used up to 0.09 and one above that, so 0.091 prints as 0.1%. Negative
    // values fall on the two-decimal side.
    const FormatCase<double> cases[] = {
        {0.05, u"0.05%"}, {0.09, u"0.09%"}, {0.091, u"0.1%"}, {12.345, u"12.3%"}, {100.0, u"100.0%"},
        {0.0, u"0.00%"},  {-3.0, u"-3.00%"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatPercent(c.value), c.text) << c.value;
    }
}

TEST(FormatThousands, Table)
{
    const FormatCase<std::uint32_t> cases[] = {
        {0, u"0"},
        {999, u"999"},
        {1000, u"1.000"},
        {1234567, u"1.234.567"},
        {123456, u"123.456"},
        {2147483648u, u"2.147.483.648"},  // above the signed range: still positive
        {4294967295u, u"4.294.967.295"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatThousands(c.value), c.text) << c.value;
    }
}

TEST(FormatFrequency, Table)
{
    // Below two units there are two decimals, from there on one: 1999999 gives 2.00 MHz and
    // 2000000 gives 2.0 MHz. Plain Hz are whole numbers.
    const FormatCase<std::uint32_t> cases[] = {
        {474000000, u"474.0 MHz"}, {1500000, u"1.50 MHz"}, {2000000, u"2.0 MHz"}, {1999999, u"2.00 MHz"},
        {2000, u"2.0 kHz"},        {1000, u"1.00 kHz"},    {999, u"999 Hz"},      {0, u"0 Hz"},
        {4294967295u, u"4295.0 MHz"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatFrequency(c.value), c.text) << c.value;
    }
}

TEST(FormatUnixTimeWithFraction, Table)
{
    struct Case {
        std::int32_t kind, seconds, ms, us, ns;
        std::u16string text;
    };
    // The kind sets how many three-digit groups follow the seconds: 1 for ms, 2 adds µs, 3 adds
    // ns. Kind 0 gives a dash, but the last row shows that negative seconds win over it.
    const Case cases[] = {
        {1, 0, 5, 0, 0, u"1970-01-01 00:00:00.005"},
        {0, 0, 5, 0, 0, u"-"},
        {2, 86399, 1, 2, 0, u"1970-01-01 23:59:59.001.002"},
        {3, 1700000000, 999, 10, 7, u"2023-11-14 22:13:20.999.010.007"},
        {1, 951782400, 0, 0, 0, u"2000-02-29 00:00:00.000"},  // leap day
        {1, 2147483647, 0, 0, 0, u"2038-01-19 03:14:07.000"},
        {4, 0, 0, 0, 0, u"Unknown"},
        {-1, 0, 0, 0, 0, u"Unknown"},
        {1, -86400, 0, 0, 0, u"Invalid"},
        {1, -1, 0, 0, 0, u"Invalid"},  // less than a day before 1970 as well
        {0, -2147483647 - 1, 0, 0, 0, u"Invalid"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FormatUnixTimeWithFraction(c.kind, c.seconds, c.ms, c.us, c.ns), c.text) << c.seconds;
    }
}

TEST(FormatUnixTimeWithFraction, AgreesWithTheCalendarOverTheWholeRange)
{
    // The step is 37 days, 1 hour, 1 minute and 11 seconds, so date and time of day both vary over
    // 671 samples. The counter has 64 bits because the last step goes to 2147516041, past the
    // 32-bit maximum.
    for (std::int64_t s = 0; s <= 2147483647; s += 86400 * 37 + 3671) {
        const time_t t = static_cast<time_t>(s);
        tm utc{};
        gmtime_r(&t, &utc);
        char expected[64];
        // struct tm counts years from 1900 and months from 0, hence the two corrections.
        std::snprintf(expected, sizeof expected, "%04d-%02d-%02d %02d:%02d:%02d.000", utc.tm_year + 1900,
                      utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec);
        ASSERT_EQ(Narrow(FormatUnixTimeWithFraction(1, static_cast<std::int32_t>(s), 0, 0, 0)), expected) << s;
    }
}

TEST(ParseIsoDurationSeconds, Table)
{
    // A year is 31556952 s, or 365.2425 days, and a month is a twelfth of it, 2629746 s. Malformed
    // text gives 0, the same as an empty duration.
    const FormatCase<double> cases[] = {
        {0, u""},
        {5400, u"PT1H30M"},
        {604800, u"P1W"},
        {0.5, u"PT0.5S"},
        {1.92, u"PT1.92S"},
        {3723.5, u"PT1H2M3.5S"},
        {31556952 + 2629746 * 2 + 86400 * 3 + 3600 * 4 + 60 * 5 + 6, u"P1Y2M3DT4H5M6S"},
        {2629746, u"P1M"},  // M before T is months
        {60, u"PT1M"},      // after T it is minutes
        {0, u"1H"},         // no P
        {0, u"P"},
        {0, u"PT"},
        {0, u"PTS"},        // a unit without a number: bad text, not an exception
        {0, u"PT.S"},
        {0, u"PTxH"},
        {1.5, u"PT1,5S"},   // ISO allows the decimal comma
        {86400 * 1.5, u"P1.5D"},
    };
    for (const auto& c : cases) {
        EXPECT_DOUBLE_EQ(ParseIsoDurationSeconds(c.text), c.value) << Narrow(c.text);
    }
    // 400 nines exceed the largest double, about 1.8e308, so the number becomes infinite and is
    // turned into 0.
    EXPECT_EQ(ParseIsoDurationSeconds(u"P" + std::u16string(400, u'9') + u"Y"), 0);  // not finite
}

TEST(ParseIsoDateTime, Table)
{
    // Results count 100-ns units since 1970, so one second is ten million.
    constexpr std::int64_t kSecond = 10000000;
    // The zone offset is subtracted: 23:13:20+01:00 and 20:43:20-01:30 are both 22:13:20 UTC.
    // Fraction digits after the seventh are cut off, not rounded, so .12345678 gives 1234567.
    // Unreadable text gives 0, which is also the value of the epoch itself.
    const FormatCase<std::int64_t> cases[] = {
        {0, u"1970-01-01T00:00:00Z"},
        {0, u"1970-01-01T00:00:00"},  // no zone: UTC, on every machine
        {1700000000 * kSecond, u"2023-11-14T22:13:20Z"},
        {1700000000 * kSecond, u"2023-11-14T23:13:20+01:00"},
        {1700000000 * kSecond, u"2023-11-14T20:43:20-01:30"},
        {1700000000 * kSecond, u"2023-11-14T23:13:20+0100"},
        {1700000000 * kSecond, u"2023-11-15T00:13:20+02"},
        {1700000000 * kSecond + 1230000, u"2023-11-14T22:13:20.123Z"},
        {1700000000 * kSecond + 1234567, u"2023-11-14T22:13:20.12345678Z"},
        {951782400 * kSecond, u"2000-02-29T00:00:00Z"},
        {-86400 * kSecond, u"1969-12-31T00:00:00Z"},
        {4102444800 * kSecond, u"2100-01-01T00:00:00Z"},  // beyond 2038
        {0, u""},
        {0, u"yesterday"},
        {0, u"2023-13-01T00:00:00Z"},
        {0, u"2023-11-14 22:13:20Z"},
        {0, u"2023-11-14T22:13"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParseIsoDateTime(c.text), c.value) << Narrow(c.text);
    }
}

TEST(ParseIsoDateTime, DoesNotDependOnTheMachinesTimeZone)
{
    const char* old = std::getenv("TZ");
    // Copied because the pointer from getenv may no longer be valid after setenv.
    const std::string saved = old ? old : "";
    setenv("TZ", "America/New_York", 1);
    // Makes the C library take up the new zone. New York is five hours behind UTC on this date, so
    // reading the text as local time would give a result 18000 s too high.
    tzset();
    const std::int64_t value = ParseIsoDateTime(u"2023-11-14T22:13:20Z");
    if (old) {
        setenv("TZ", saved.c_str(), 1);
    } else {
        // A variable that wasn't set is removed again, since an empty TZ isn't the same as none.
        unsetenv("TZ");
    }
    tzset();
    // Compared after the zone is restored, so a failure here doesn't leave later tests in the
    // changed zone.
    EXPECT_EQ(value, 1700000000LL * 10000000);
}

}  // namespace

}  // namespace FormattingTestLocal
