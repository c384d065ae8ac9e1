#include "Quillonview/foundation/NumberFormat.h"

#include "Quillonview/foundation/WideFormat.h"

#include <cmath>
#include <limits>

namespace {

// Rounds halves away from zero into an int for "%d", saturating instead of overflowing (and 0 for
// a value that is not a number) so that odd measurements cannot make the conversion undefined.
int RoundToInt(double x) noexcept
{
    if (std::isnan(x)) {
        return 0;
    }
    const double r = std::round(x);
    if (r >= static_cast<double>(std::numeric_limits<int>::max())) {
        return std::numeric_limits<int>::max();
    }
    if (r <= static_cast<double>(std::numeric_limits<int>::min())) {
        return std::numeric_limits<int>::min();
    }
    return static_cast<int>(r);
}

}  // namespace

// ---- Bit rates --------------------------------------------------------------------------------

std::u16string FormatBitrate(std::uint64_t bps)
{
    const double x = static_cast<double>(bps);
    if (x >= 2000000.0) {
        return FormatWide(u"%.01f Mbps", x / 1e6);
    }
    if (x >= 1000000.0) {
        return FormatWide(u"%.02f Mbps", x / 1e6);
    }
    if (x >= 20000.0) {
        return FormatWide(u"%lld kbps", static_cast<long long>(bps / 1000));
    }
    if (x >= 2000.0) {
        return FormatWide(u"%.01f kbps", x / 1000.0);
    }
    if (x >= 1000.0) {
        return FormatWide(u"%.02f kbps", x / 1000.0);
    }
    return FormatWide(u"%d bps", static_cast<int>(bps));
}

std::u16string FormatBitrateRounded(double x)
{
    if (x >= 2000000.0) {
        return FormatWide(u"%.01f Mbps", x / 1e6);
    }
    if (x >= 1000000.0) {
        return FormatWide(u"%.02f Mbps", x / 1e6);
    }
    if (x >= 20000.0) {
        return FormatWide(u"%d kbps", RoundToInt(x / 1000.0));
    }
    if (x >= 2000.0) {
        return FormatWide(u"%.01f kbps", x / 1000.0);
    }
    if (x >= 1000.0) {
        return FormatWide(u"%.02f kbps", x / 1000.0);
    }
    return FormatWide(u"%d bps", RoundToInt(x));
}

std::u16string FormatBitrateCompact(std::uint32_t bps)
{
    const double x = static_cast<double>(bps);
    if (bps >= 10000000u) {
        return FormatWide(u"%.0fMbps", x / 1e6);
    }
    if (bps >= 1000000u) {
        return FormatWide(u"%.1fMbps", x / 1e6);
    }
    if (bps >= 100000u) {
        return FormatWide(u"%.0fkbps", x / 1000.0);
    }
    if (bps < 10000u) {
        return FormatWide(u"%.0fbps", x);
    }
    return FormatWide(u"%.1fkbps", x / 1000.0);
}

std::u16string FormatBitrateRange(std::uint32_t minBps, std::uint32_t maxBps)
{
    const double lo = static_cast<double>(minBps);
    const double hi = static_cast<double>(maxBps);
    if (minBps >= 1000000u || (minBps >= 100000u && maxBps >= 10000000u)) {
        std::u16string text = FormatWide(minBps >= 10000000u ? u"%.0f" : minBps >= 1000000u ? u"%.1f" : u"%.2f", lo / 1e6);
        text += u" .. ";
        AppendFormatWide(text, maxBps >= 10000000u ? u"%.0fMbps" : maxBps >= 1000000u ? u"%.1fMbps" : u"%.2fMbps",
                         hi / 1e6);
        return text;
    }
    if (minBps >= 1000u || (minBps >= 100u && maxBps >= 1000u && maxBps < 10000000u)) {
        std::u16string text = FormatWide(minBps >= 100000u ? u"%.0f" : minBps >= 10000u ? u"%.1f" : u"%.2f", lo / 1000.0);
        text += u" .. ";
        AppendFormatWide(text, maxBps >= 100000u ? u"%.0fkbps" : maxBps >= 10000u ? u"%.1fkbps" : u"%.2fkbps",
                         hi / 1000.0);
        return text;
    }
    if (maxBps < 10000u) {
        std::u16string text = FormatWide(u"%d", static_cast<int>(minBps));
        AppendFormatWide(text, u" .. %dbps", static_cast<int>(maxBps));
        return text;
    }
    return FormatBitrateCompact(minBps) + u" .. " + FormatBitrateCompact(maxBps);
}

// ---- Percentages and counts -------------------------------------------------------------------

std::u16string FormatPercent(double percent)
{
    return FormatWide(percent > 0.09 ? u"%.1f%%" : u"%.02f%%", percent);
}

std::u16string FormatThousands(std::uint32_t n)
{
    // Printed as unsigned: counters above 2^31 must not turn negative.
    char16_t digits[16];
    const std::size_t count = FormatWideTo(digits, std::size(digits), u"%u", static_cast<unsigned>(n));
    std::u16string text;
    text.reserve(count + count / 3);
    for (std::size_t i = 0; i < count; ++i) {
        if (i > 0 && (count - i) % 3 == 0) {
            text += u'.';
        }
        text += digits[i];
    }
    return text;
}

// ---- Frequencies ------------------------------------------------------------------------------

std::u16string FormatFrequency(std::uint32_t hz)
{
    const double x = static_cast<double>(hz);
    if (x >= 2000000.0) {
        return FormatWide(u"%.01f MHz", x / 1e6);
    }
    if (x >= 1000000.0) {
        return FormatWide(u"%.02f MHz", x / 1e6);
    }
    if (x >= 2000.0) {
        return FormatWide(u"%.01f kHz", x / 1000.0);
    }
    if (x >= 1000.0) {
        return FormatWide(u"%.02f kHz", x / 1000.0);
    }
    return FormatWide(u"%u Hz", static_cast<unsigned>(hz));
}
