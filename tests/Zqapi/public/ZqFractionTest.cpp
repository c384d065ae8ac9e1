/*
 * Checks the 64-bit fraction type with small hand-worked cases, with values that have no ordinary
 * answer, and in bulk against a Python peer script. The tests build a fraction, run an operation
 * on it and often look at the stored numerator and denominator themselves, because comparison goes
 * by value and would hide a form that was not normalised. An invalid fraction stays invalid
 * through arithmetic and makes comparisons false. The peer test runs python3 through a shell and
 * is skipped when that cannot be started.
 */
#include "Zqapi/public/ZqFraction.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <sstream>
#include <string>

namespace ZqFractionTestLocal {

using namespace Zqapi;

namespace {

// Looks at the two stored parts instead of using ==, which takes 1023/-1 and -1023/1 as equal.
void ExpectFraction(const ZqFraction& f, std::int64_t num, std::int64_t den, const std::string& what = "")
{
    EXPECT_EQ(f.m_Num, num) << what;
    EXPECT_EQ(f.m_Den, den) << what;
}

TEST(ZqFraction, NormalisesAndMultiplies)
{
    ExpectFraction(ZqFraction(), 0, 1);
    // The common factor 2 is divided out and the sign moves to the numerator, so 6/-4 is stored as
    // -3/2.
    ExpectFraction(ZqFraction(6, -4), -3, 2);
    ExpectFraction(ZqFraction(0, 5), 0, 1);
    ExpectFraction(ZqFraction(30000, 1001) * ZqFraction(1001, 1000), 30, 1);
    ExpectFraction(ZqFraction(30000, 1001) / ZqFraction(1, 2), 60000, 1001);
    EXPECT_TRUE(ZqFraction(24000, 1001) == ZqFraction(48000, 2002));
    EXPECT_TRUE(ZqFraction(1, 3) < ZqFraction(1, 2));
    EXPECT_TRUE(ZqFraction(1, 2) > ZqFraction(1, 3));
    EXPECT_DOUBLE_EQ(ZqFraction(1, 4).ToDouble(), 0.25);
}

TEST(ZqFraction, FloorAndRound)
{
    struct Case {
        std::int64_t num, den, floor, round;
    };
    // Halves round away from zero: 5/2 gives 3 and -5/2 gives -3. Floor goes towards minus
    // infinity, so -7/3 has floor -3 but rounds to -2.
    const Case cases[] = {{-3, 2, -2, -2}, {3, 2, 1, 2}, {5, 2, 2, 3}, {-5, 2, -3, -3}, {7, 3, 2, 2},
                          {0, 7, 0, 0},   {-7, 3, -3, -2}, {6, 3, 2, 2}, {-6, 3, -2, -2}};
    for (const Case& c : cases) {
        const ZqFraction f(c.num, c.den);
        EXPECT_EQ(f.Floor(), c.floor) << c.num << "/" << c.den;
        EXPECT_EQ(f.Round(), c.round) << c.num << "/" << c.den;
    }
}

TEST(ZqFraction, LimitPrecision)
{
    struct Case {
        std::int64_t num, den;
        int bits;
        bool result;
        std::int64_t outNum, outDen;
    };
    // With 10 bits neither part may exceed 1023. 30000/1001 (29.9700) becomes 959/32 (29.96875),
    // while 5000 is out of reach and saturates at 1023. A saturated negative value carries its
    // sign in the denominator. The result is false, and the fraction untouched, when it already
    // fits or when the bit count is 0 or 63.
    const Case cases[] = {
        {1000001, 3000000, 10, true, 1, 3}, {30000, 1001, 10, true, 959, 32}, {5000, 1, 10, true, 1023, 1},
        {-5000, 3, 10, true, 1023, -1},     {3, 4, 10, false, 3, 4},          {3, 4, 0, false, 3, 4},
        {3, 4, 63, false, 3, 4},
    };
    for (const Case& c : cases) {
        ZqFraction f(c.num, c.den);
        EXPECT_EQ(f.LimitPrecision(c.bits), c.result) << c.num << "/" << c.den << " bits " << c.bits;
        ExpectFraction(f, c.outNum, c.outDen, std::to_string(c.num) + "/" + std::to_string(c.den));
    }
}

TEST(ZqFraction, SaturatedValuesCompareByTheirValue)
{
    ZqFraction f(-5000, 3);
    ASSERT_TRUE(f.LimitPrecision(10));
    // The checks below mean something only while the sign sits in the denominator, so the test
    // stops here otherwise.
    ASSERT_EQ(f.m_Den, -1);
    // 1023/-1 is -1023: comparisons normalise before they cross-multiply.
    EXPECT_TRUE(f == ZqFraction(-1023, 1));
    // Cross-multiplying the stored parts would compare 1023 * 1 with 0 * -1 and place -1023 above
    // zero.
    EXPECT_TRUE(f < ZqFraction(0, 1));
    EXPECT_FALSE(f > ZqFraction(0, 1));
    EXPECT_EQ(f.Floor(), -1023);
    EXPECT_EQ(f.Round(), -1023);
    // Assignment normalises; a copy keeps the stored form.
    ZqFraction assigned;
    // Declared first and assigned afterwards on purpose: an initialiser would call the copy
    // constructor, which behaves differently.
    assigned = f;
    ExpectFraction(assigned, -1023, 1);
    const ZqFraction copied(f);
    ExpectFraction(copied, 1023, -1);
}

TEST(ZqFraction, ZeroDenominatorsGiveAnInvalidValue)
{
    const ZqFraction bad(7, 0);
    EXPECT_FALSE(bad.IsValid());
    EXPECT_FALSE((ZqFraction(1, 2) / ZqFraction(0, 1)).IsValid());
    EXPECT_FALSE((bad * ZqFraction(1, 2)).IsValid());
    EXPECT_FALSE((ZqFraction(1, 2) / bad).IsValid());
    // Like a NaN, an invalid fraction does not even equal itself.
    EXPECT_FALSE(bad == bad);
    EXPECT_FALSE(bad < ZqFraction(1, 2));
    EXPECT_FALSE(ZqFraction(1, 2) < bad);
    // An integer result has no spare value for "invalid", so these give 0; a caller has to ask
    // IsValid() to tell it from a real zero.
    EXPECT_EQ(bad.Floor(), 0);
    EXPECT_EQ(bad.Round(), 0);
    EXPECT_TRUE(std::isnan(bad.ToDouble()));
    ZqFraction g = bad;
    EXPECT_FALSE(g.LimitPrecision(10));
    // A product that does not fit 64 bits is invalid too, not a wrapped number.
    const std::int64_t big = std::numeric_limits<std::int64_t>::max();
    EXPECT_FALSE((ZqFraction(big, 1) * ZqFraction(big, 1)).IsValid());
    // Making the denominator positive would need the numerator 2^63, one more than 64 signed bits
    // hold.
    EXPECT_FALSE(ZqFraction(std::numeric_limits<std::int64_t>::min(), -1).IsValid());
}

TEST(ZqFraction, Rational32Equality)
{
    const ZqRational32 a{24000, 1001}, b{-48000, -2002}, c{25, 1};
    EXPECT_TRUE(EqualRational32(a, a));
    EXPECT_TRUE(EqualRational32(a, b));
    EXPECT_FALSE(EqualRational32(a, c));
    EXPECT_TRUE(EqualRational32({6, -4}, {-3, 2}));
}

TEST(ZqFraction, ToInt32PairLimitsACopyTo31Bits)
{
    ZqRational32 r{0, 0};
    ZqFraction(60000, 1001).ToInt32Pair(r);
    EXPECT_EQ(r.m_Num, 60000);
    EXPECT_EQ(r.m_Den, 1001);

    // A value beyond 31 bits is approximated, the fraction itself left as it was.
    const ZqFraction wide(std::int64_t{1} << 40, 3);
    wide.ToInt32Pair(r);
    EXPECT_EQ(wide.m_Num, std::int64_t{1} << 40);
    // The expected pair comes from LimitPrecision(31) on a second fraction, which ties the two
    // methods together.
    ZqFraction limited(std::int64_t{1} << 40, 3);
    limited.LimitPrecision(31);
    EXPECT_EQ(r.m_Num, limited.m_Num);
    EXPECT_EQ(r.m_Den, limited.m_Den);
    EXPECT_LT(std::int64_t{r.m_Num}, std::int64_t{1} << 31);
}

// The arithmetic of every pair of common frame, sample and clock rates against Python's
// fractions.Fraction.
TEST(ZqFraction, AgreesWithPythonFractions)
{
    if (std::system("python3 -c pass > /dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is not installed";
    const std::string command = std::string("python3 '") + QV_SOURCE_DIR + "/tests/fixtures/zqapi/fraction_peer.py'";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string output;
    char buffer[4096];
    // The pipe is read to its end before pclose; closing early could kill the script in mid-write
    // and spoil its exit status.
    for (std::size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, n);
    ASSERT_EQ(pclose(pipe), 0);

    std::istringstream lines(output);
    std::string line;
    int pairs = 0;
    while (std::getline(lines, line)) {
        std::istringstream in(line);
        std::string kind;
        in >> kind;
        // A "V" line holds one fraction with its floor and rounded value; other lines hold two
        // fractions with product, quotient and three comparison flags.
        if (kind == "V") {
            std::int64_t n, d, floor, round;
            in >> n >> d >> floor >> round;
            const ZqFraction f(n, d);
            EXPECT_EQ(f.Floor(), floor) << line;
            EXPECT_EQ(f.Round(), round) << line;
            continue;
        }
        std::int64_t n1, d1, n2, d2, mn, md;
        // Read as text because "x" stands in place of a number when the quotient has no value.
        std::string divN, divD;
        int eq, lt, gt;
        in >> n1 >> d1 >> n2 >> d2 >> mn >> md >> divN >> divD >> eq >> lt >> gt;
        ASSERT_TRUE(in) << line;
        const ZqFraction a(n1, d1), b(n2, d2);
        const ZqFraction product = a * b;
        EXPECT_EQ(product.m_Num, mn) << line;
        EXPECT_EQ(product.m_Den, md) << line;
        const ZqFraction quotient = a / b;
        if (divN == "x") {
            EXPECT_FALSE(quotient.IsValid()) << line;
        } else {
            EXPECT_EQ(quotient.m_Num, std::stoll(divN)) << line;
            EXPECT_EQ(quotient.m_Den, std::stoll(divD)) << line;
        }
        EXPECT_EQ(a == b, eq == 1) << line;
        EXPECT_EQ(a < b, lt == 1) << line;
        EXPECT_EQ(a > b, gt == 1) << line;
        ++pairs;
    }
    // Without a lower bound, empty output would pass with nothing compared.
    EXPECT_GT(pairs, 300);
}

}  // namespace

}  // namespace ZqFractionTestLocal
