#include "Quillonview/foundation/TimeFormat.h"

#include "Quillonview/foundation/WideFormat.h"

#include <cstdlib>

// ---- Time offsets -----------------------------------------------------------------------------

namespace {

// The four formats of one style, with and without the leading "+".
struct OffsetFormats {
    const char16_t* seconds[2];
    const char16_t* milliseconds[2];
    const char16_t* nanoseconds[2];
    const char16_t* microseconds[2];
};

constexpr OffsetFormats kSpaced = {
    {u"%d s", u"+%d s"}, {u"%.1f ms", u"+%.1f ms"}, {u"%d ns", u"+%d ns"}, {u"%.1f \u00B5s", u"+%.1f \u00B5s"}};
constexpr OffsetFormats kCompact = {
    {u"%ds", u"+%ds"}, {u"%.1fms", u"+%.1fms"}, {u"%d ns", u"+%d ns"}, {u"%.1f\u00B5s", u"+%.1f\u00B5s"}};

std::u16string FormatOffset(const OffsetFormats& formats, std::int32_t ns, bool showPlus)
{
    const int plus = (showPlus && ns >= 0) ? 1 : 0;
    const std::int64_t m = std::llabs(static_cast<std::int64_t>(ns));
    const double x = static_cast<double>(ns);
    if (m >= 1000000000) {
        return FormatWide(formats.seconds[plus], static_cast<int>(x / 1e9));
    }
    if (m >= 995000) {
        return FormatWide(formats.milliseconds[plus], x / 1e6);
    }
    if (m < 950) {
        return FormatWide(formats.nanoseconds[plus], static_cast<int>(ns));
    }
    return FormatWide(formats.microseconds[plus], x / 1000.0);
}

}  // namespace

std::u16string FormatTimeOffset(std::int32_t ns, bool showPlus)
{
    return FormatOffset(kSpaced, ns, showPlus);
}

std::u16string FormatTimeOffsetCompact(std::int32_t ns, bool showPlus)
{
    return FormatOffset(kCompact, ns, showPlus);
}

std::u16string FormatNanoseconds(std::int64_t ns)
{
    // The magnitude as unsigned, so that the most negative value has one too.
    const std::uint64_t m = ns < 0 ? 0 - static_cast<std::uint64_t>(ns) : static_cast<std::uint64_t>(ns);
    const double x = static_cast<double>(ns);
    if (m >= 9500000000000ull) {
        return FormatWide(u"%.0es", x / 1e9);
    }
    if (m >= 9500000000ull) {
        return FormatWide(u"%.0fs", x / 1e9);
    }
    if (m >= 950000000ull) {
        return FormatWide(u"%.1fs", x / 1e9);
    }
    if (m >= 9500000ull) {
        return FormatWide(u"%.0fms", x / 1e6);
    }
    if (m >= 950000ull) {
        return FormatWide(u"%.1fms", x / 1e6);
    }
    if (m >= 9500ull) {
        return FormatWide(u"%.0f\u00B5s", x / 1000.0);
    }
    if (m < 950ull) {
        return FormatWide(u"%dns", static_cast<int>(ns));
    }
    return FormatWide(u"%.1f\u00B5s", x / 1000.0);
}

// ---- Dates ------------------------------------------------------------------------------------

std::u16string FormatUnixTimeWithFraction(std::int32_t kind, std::int32_t seconds, std::int32_t ms, std::int32_t us,
                                          std::int32_t ns)
{
    // A 32-bit count of seconds reaches only to 2038, so a day count with bit 15 set means a time
    // before 1970. Any negative count is refused the same way: split as it stands, a time less than
    // a day before 1970 would print negative seconds on 1 January 1970.
    const std::int32_t days = seconds / 86400;
    if (seconds < 0 || (days & 0x8000) != 0) {
        return u"Invalid";
    }
    if (kind == kTimeInfoNone) {
        return u"-";
    }
    if (kind < kTimeInfoNone || kind > kTimeInfoNanoseconds) {
        return u"Unknown";
    }
    const std::int32_t timeOfDay = seconds % 86400;

    // Calendar date from the modified Julian date, as DVB converts it (EN 300 468 Annex C).
    const int mjd = days + 40587;
    const int y1 = static_cast<int>((mjd - 15078.2) / 365.25);
    const int m1 = static_cast<int>((mjd - 14956.1 - static_cast<int>(y1 * 365.25)) / 30.6001);
    const int day = mjd - 14956 - static_cast<int>(y1 * 365.25) - static_cast<int>(m1 * 30.6001);
    const int k = (m1 == 14 || m1 == 15) ? 1 : 0;
    const int year = y1 + k + 1900;
    const int month = m1 - 1 - 12 * k;

    std::u16string text = FormatWide(u"%04d-%02d-%02d %02d:%02d:%02d", year, month, day, timeOfDay / 3600,
                                     timeOfDay / 60 % 60, timeOfDay % 60);
    switch (kind) {
    case kTimeInfoMilliseconds:
        AppendFormatWide(text, u".%03d", ms);
        break;
    case kTimeInfoMicroseconds:
        AppendFormatWide(text, u".%03d.%03d", ms, us);
        break;
    default:
        AppendFormatWide(text, u".%03d.%03d.%03d", ms, us, ns);
        break;
    }
    return text;
}
