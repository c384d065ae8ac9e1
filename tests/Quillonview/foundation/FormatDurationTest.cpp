// Durations in the unit their magnitude suggests, the thresholds applying to the magnitude.

#include "Quillonview/foundation/FormatDuration.h"

#include <gtest/gtest.h>

namespace FormatDurationTestLocal {

TEST(FormatDuration, ChoosesTheUnitByMagnitude)
{
    // From microseconds up, values below ten show one decimal and larger ones none, so 9499 ns
    // gives 9.5 and 9500 ns gives 10. Seconds are the largest unit, so 20000 s becomes 2e+04s, not
    // hours.
    const struct {
        std::int64_t ns;
        std::u16string text;
    } cases[] = {
        {0, u"0ns"},
        {949, u"949ns"},
        {-949, u"-949ns"},
        {1500, u"1.5\u00B5s"},
        {9499, u"9.5\u00B5s"},
        {9500, u"10\u00B5s"},
        {949000, u"949\u00B5s"},
        {-2500000, u"-2.5ms"},
        {40000000, u"40ms"},
        {949000000, u"949ms"},
        {2000000000, u"2.0s"},
        {60000000000, u"60s"},
        {20000000000000, u"2e+04s"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FormatDuration(c.ns), c.text) << c.ns;
    }
}

}  // namespace FormatDurationTestLocal
