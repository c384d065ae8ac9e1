#pragma once
// Unit-scaled texts for time offsets and durations, and the date-time text of the ATSC 3.0
// physical-layer time stamps. The micro sign of "µs" is U+00B5; the decimal point is always ".".

#include <cstdint>
#include <string>

// A time offset with a blank before the unit: "-949 ns", "+995.0 µs", "+1.0 ms", "2 s". The unit
// changes to ms at 995,000 ns so that 0.995 ms reads "1.0 ms" rather than "995.0 µs". With showPlus
// a value >= 0 gets a "+".
std::u16string FormatTimeOffset(std::int32_t ns, bool showPlus);
// As FormatTimeOffset without the blank ("1.5ms"), except for nanoseconds ("500 ns").
std::u16string FormatTimeOffsetCompact(std::int32_t ns, bool showPlus);
// A compact duration over the whole 64-bit range: "949ns", "9.5µs", "12ms", "1.5s", "1e+04s".
std::u16string FormatNanoseconds(std::int64_t ns);

// What a physical-layer time stamp carries below the second (the ATSC 3.0 time_info_flag).
enum TimeInfoKind : std::int32_t {
    kTimeInfoNone = 0,
    kTimeInfoMilliseconds = 1,
    kTimeInfoMicroseconds = 2,
    kTimeInfoNanoseconds = 3,
};

// "YYYY-MM-DD hh:mm:ss" for seconds since 1 January 1970, followed by ".ms", ".ms.us" or
// ".ms.us.ns" by kind; "-" for kind 0, "Unknown" for a kind not listed, "Invalid" for a time
// before 1970.
std::u16string FormatUnixTimeWithFraction(std::int32_t kind, std::int32_t seconds, std::int32_t ms, std::int32_t us,
                                          std::int32_t ns);
