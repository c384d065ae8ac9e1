#include "Quillonview/foundation/IsoTime.h"

#include <cmath>
#include <optional>

// ---- Durations --------------------------------------------------------------------------------

namespace {

bool IsAsciiLetter(char16_t c) noexcept
{
    return (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
}

bool IsDigit(char16_t c) noexcept
{
    return c >= u'0' && c <= u'9';
}

// A decimal number with an optional fraction ("." or ","): leading blanks are skipped and
// reading stops at the first other character, as the standard conversion does. Nothing when
// there is no digit.
std::optional<double> ReadDecimal(std::u16string_view s) noexcept
{
    std::size_t i = 0;
    while (i < s.size() && (s[i] == u' ' || s[i] == u'\t')) {
        ++i;
    }
    double value = 0;
    bool anyDigit = false;
    for (; i < s.size() && IsDigit(s[i]); ++i) {
        value = value * 10 + (s[i] - u'0');
        anyDigit = true;
    }
    if (i < s.size() && (s[i] == u'.' || s[i] == u',')) {
        double scale = 0.1;
        for (++i; i < s.size() && IsDigit(s[i]); ++i) {
            value += (s[i] - u'0') * scale;
            scale /= 10;
            anyDigit = true;
        }
    }
    if (!anyDigit) {
        return std::nullopt;
    }
    return value;
}

// Adds number × unitSeconds for the number in front of the last `unit` letter of `part` (the
// characters between that letter and the nearest letter before it). False when the letter is
// there but the number is not.
bool AddComponent(std::u16string_view part, char16_t unit, double unitSeconds, double& total) noexcept
{
    const std::size_t at = part.rfind(unit);
    if (at == std::u16string_view::npos) {
        return true;
    }
    std::size_t from = at;
    while (from > 0 && !IsAsciiLetter(part[from - 1])) {
        --from;
    }
    const std::optional<double> number = ReadDecimal(part.substr(from, at - from));
    if (!number) {
        return false;
    }
    total += *number * unitSeconds;
    return true;
}

}  // namespace

double ParseIsoDurationSeconds(std::u16string_view text) noexcept
{
    const std::size_t p = text.find(u'P');
    if (p == std::u16string_view::npos) {
        return 0;
    }
    const std::size_t t = text.find(u'T');
    std::u16string_view datePart;
    std::u16string_view timePart;
    if (t == std::u16string_view::npos) {
        datePart = text.substr(p);
    } else {
        datePart = t > p ? text.substr(p, t - p) : std::u16string_view();
        timePart = text.substr(t);
    }

    constexpr double kYear = 31556952;  // 365.2425 days
    constexpr double kMonth = 2629746;  // a twelfth of that year
    double total = 0;
    const bool ok = AddComponent(datePart, u'Y', kYear, total) && AddComponent(datePart, u'M', kMonth, total) &&
                    AddComponent(datePart, u'W', 604800, total) && AddComponent(datePart, u'D', 86400, total) &&
                    AddComponent(timePart, u'H', 3600, total) && AddComponent(timePart, u'M', 60, total) &&
                    AddComponent(timePart, u'S', 1, total);
    if (!ok || !std::isfinite(total)) {
        return 0;
    }
    return total;
}

// ---- Date-times -------------------------------------------------------------------------------

namespace {

// Reads between 1 and maxDigits digits at pos.
std::optional<int> ReadField(std::u16string_view s, std::size_t& pos, int maxDigits) noexcept
{
    int value = 0;
    int digits = 0;
    while (pos < s.size() && digits < maxDigits && IsDigit(s[pos])) {
        value = value * 10 + (s[pos] - u'0');
        ++pos;
        ++digits;
    }
    if (digits == 0) {
        return std::nullopt;
    }
    return value;
}

bool Expect(std::u16string_view s, std::size_t& pos, char16_t c) noexcept
{
    if (pos < s.size() && s[pos] == c) {
        ++pos;
        return true;
    }
    return false;
}

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d) noexcept
{
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

// The zone suffix in seconds east of UTC: "Z", "+hh:mm", "+hhmm" or "+hh" (and "-" forms).
// Anything else counts as no suffix.
std::int64_t ZoneOffsetSeconds(std::u16string_view s, std::size_t pos) noexcept
{
    if (pos >= s.size() || (s[pos] != u'+' && s[pos] != u'-')) {
        return 0;
    }
    const int sign = s[pos] == u'-' ? -1 : 1;
    ++pos;
    const std::size_t hoursAt = pos;
    const std::optional<int> hours = ReadField(s, pos, 2);
    if (!hours || pos - hoursAt != 2 || *hours > 23) {
        return 0;
    }
    int minutes = 0;
    if (pos < s.size()) {
        Expect(s, pos, u':');
        const std::size_t minutesAt = pos;
        const std::optional<int> m = ReadField(s, pos, 2);
        if (!m || pos - minutesAt != 2 || *m > 59) {
            return 0;
        }
        minutes = *m;
    }
    return sign * (*hours * 3600 + minutes * 60);
}

}  // namespace

std::int64_t ParseIsoDateTime(std::u16string_view text) noexcept
{
    std::size_t pos = 0;
    const std::optional<int> year = ReadField(text, pos, 4);
    if (!year || !Expect(text, pos, u'-')) {
        return 0;
    }
    const std::optional<int> month = ReadField(text, pos, 2);
    if (!month || !Expect(text, pos, u'-')) {
        return 0;
    }
    const std::optional<int> day = ReadField(text, pos, 2);
    if (!day || !Expect(text, pos, u'T')) {
        return 0;
    }
    const std::optional<int> hour = ReadField(text, pos, 2);
    if (!hour || !Expect(text, pos, u':')) {
        return 0;
    }
    const std::optional<int> minute = ReadField(text, pos, 2);
    if (!minute || !Expect(text, pos, u':')) {
        return 0;
    }
    const std::optional<int> second = ReadField(text, pos, 2);
    if (!second) {
        return 0;
    }
    // 24:00:00 is the end of a day; a leap second (:60) is read as the next second.
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 24 || *minute > 59 || *second > 60) {
        return 0;
    }

    // Fraction of the second, to 100-ns resolution.
    std::int64_t fraction = 0;
    if (pos < text.size() && (text[pos] == u'.' || text[pos] == u',')) {
        ++pos;
        std::int64_t scale = 1000000;
        while (pos < text.size() && IsDigit(text[pos])) {
            fraction += (text[pos] - u'0') * scale;
            scale /= 10;
            ++pos;
        }
    }

    const std::int64_t days = DaysFromCivil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day));
    const std::int64_t seconds =
        days * 86400 + *hour * 3600 + *minute * 60 + *second - ZoneOffsetSeconds(text, pos);
    return seconds * 10000000 + fraction;
}
