/*
 * Picks unit and precision by magnitude, testing ascending limits so the first match wins.
 */
#include "Quillonview/foundation/FormatDuration.h"

#include "Quillonview/foundation/WideFormat.h"

#include <cmath>

std::u16string FormatDuration(std::int64_t ns)
{
    const double value = static_cast<double>(ns);
    // Taken as a double, because negating the smallest 64-bit integer would overflow.
    const double magnitude = std::fabs(value);
    if (magnitude < 950) {
        return FormatWide(u"%dns", static_cast<int>(ns));
    }
    // Limits sit below the round powers so rounding never shows "1000ns"; 9600 skips this branch
    // and prints "10µs".
    if (magnitude < 9500) {
        return FormatWide(u"%.1f\u00B5s", value / 1e3);
    }
    if (magnitude < 950000) {
        return FormatWide(u"%.0f\u00B5s", value / 1e3);
    }
    if (magnitude < 9500000) {
        return FormatWide(u"%.1fms", value / 1e6);
    }
    if (magnitude < 950000000) {
        return FormatWide(u"%.0fms", value / 1e6);
    }
    if (magnitude < 9500000000.0) {
        return FormatWide(u"%.1fs", value / 1e9);
    }
    if (magnitude < 9500000000000.0) {
        return FormatWide(u"%.0fs", value / 1e9);
    }
    return FormatWide(u"%.0es", value / 1e9);
}
