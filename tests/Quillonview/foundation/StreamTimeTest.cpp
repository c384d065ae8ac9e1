// Checked and saturating arithmetic on stream times at the ends of the 64-bit range, where a bare
// operator would overflow.

#include "Quillonview/foundation/StreamTime.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <optional>

namespace StreamTimeTestLocal {

using namespace StreamTime;

TEST(StreamTime, SumsDifferencesAndProductsAtTheEndsOfTheRange)
{
    // An empty optional means the exact result does not fit in 64 bits; the saturated column then
    // holds the end of the range on the side where the true result lies.
    struct Case {
        std::int64_t a, b;
        std::optional<std::int64_t> sum, difference, product;
        std::int64_t saturatedSum, saturatedDifference, saturatedProduct;
    };
    // The negative end reaches one further than the positive one, so kMin * -1 and 0 - kMin both
    // overflow upwards and saturate to kMax. kMax / 2 + 1 is 2^62, the smallest value whose double
    // no longer fits.
    const Case cases[] = {
        {kMax, 1, std::nullopt, kMax - 1, kMax, kMax, kMax - 1, kMax},
        {kMax, 0, kMax, kMax, 0, kMax, kMax, 0},
        {kMin, -1, std::nullopt, kMin + 1, std::nullopt, kMin, kMin + 1, kMax},
        {kMin, 1, kMin + 1, std::nullopt, kMin, kMin + 1, kMin, kMin},
        {0, kMin, kMin, std::nullopt, 0, kMin, kMax, 0},
        {kMax / 2 + 1, 2, kMax / 2 + 3, kMax / 2 - 1, std::nullopt, kMax / 2 + 3, kMax / 2 - 1, kMax},
        {-(kMax / 2) - 2, 2, -(kMax / 2), -(kMax / 2) - 4, std::nullopt, -(kMax / 2), -(kMax / 2) - 4, kMin},
        {-5, 7, 2, -12, -35, 2, -12, -35},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CheckedAdd(c.a, c.b), c.sum) << c.a << " " << c.b;
        EXPECT_EQ(CheckedSub(c.a, c.b), c.difference) << c.a << " " << c.b;
        EXPECT_EQ(CheckedMul(c.a, c.b), c.product) << c.a << " " << c.b;
        EXPECT_EQ(SaturatingAdd(c.a, c.b), c.saturatedSum) << c.a << " " << c.b;
        EXPECT_EQ(SaturatingSub(c.a, c.b), c.saturatedDifference) << c.a << " " << c.b;
        EXPECT_EQ(SaturatingMul(c.a, c.b), c.saturatedProduct) << c.a << " " << c.b;
    }
}

TEST(StreamTime, UnsignedFieldsAndFloatingPointValues)
{
    EXPECT_EQ(CheckedSigned(0x7FFFFFFFFFFFFFFFull), kMax);
    // 2^63 is the first unsigned value without a signed counterpart; it must be refused, not
    // wrapped to kMin.
    EXPECT_EQ(CheckedSigned(0x8000000000000000ull), std::nullopt);
    EXPECT_EQ(CheckedSigned(~0ull), std::nullopt);

    struct Case {
        double value;
        std::optional<std::int64_t> truncated;
        std::int64_t hns;  // the value as seconds
    };
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Fractions are cut towards zero, so -1.9 gives -1. The largest double below 2^63 still fits
    // as an integer, but as seconds it is multiplied by 10,000,000 and saturates. NaN has no side
    // to saturate to and gives 0.
    const Case cases[] = {
        {1.9, 1, 19000000},
        {-1.9, -1, -19000000},
        {9223372036854775808.0, std::nullopt, kMax},  // 2^63
        {-9223372036854775808.0, kMin, kMin},         // -2^63 fits
        {9223372036854774784.0, 9223372036854774784, kMax},  // the largest double below 2^63
        {1e300, std::nullopt, kMax},
        {-1e300, std::nullopt, kMin},
        {inf, std::nullopt, kMax},
        {-inf, std::nullopt, kMin},
        {nan, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(CheckedTruncate(c.value), c.truncated) << c.value;
        EXPECT_EQ(SecondsToHns(c.value), c.hns) << c.value;
    }
}

}  // namespace StreamTimeTestLocal
