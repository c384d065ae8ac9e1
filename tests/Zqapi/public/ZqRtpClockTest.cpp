// The RTP media clock and its 128-bit arithmetic: UInt128 against Python's integers on random
// operands, the clock against an exact rational reference, and timestamps turned back into times
// across the wraps of the 32-bit clock.

#include "Zqapi/public/ZqRtpClock.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <initializer_list>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace ZqRtpClockTestLocal {
namespace {

using namespace Zqapi;

std::string RunPython(const std::string& program)
{
    std::string out;
    FILE* pipe = popen(("python3 -c '" + program + "'").c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    pclose(pipe);
    return out;
}

UInt128 Parse(const std::string& hex)
{
    const std::string padded = std::string(32 - hex.size(), '0') + hex;
    return {std::stoull(padded.substr(0, 16), nullptr, 16), std::stoull(padded.substr(16), nullptr, 16)};
}

std::string Hex(const UInt128& v)
{
    char text[40];
    std::snprintf(text, sizeof text, "%016llx%016llx", static_cast<unsigned long long>(v.High()),
                  static_cast<unsigned long long>(v.Low()));
    return text;
}

TEST(UInt128, MatchesPythonIntegersOnRandomOperands)
{
    if (std::system("python3 -c pass >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
    // Operands of every width, so that the long division meets short and long divisors alike.
    const std::string program =
        "import random\n"
        "random.seed(2110)\n"
        "M = 1 << 128\n"
        "for i in range(400):\n"
        "    a = random.getrandbits(random.choice([1, 31, 32, 33, 63, 64, 65, 96, 127, 128]))\n"
        "    b = random.getrandbits(random.choice([1, 2, 31, 32, 33, 63, 64, 65, 96, 127, 128])) or 3\n"
        "    print(\"%x %x %x %x %x %x\" % (a, b, (a * b) % M, (a + b) % M, a // b, a % b))\n";
    std::istringstream lines(RunPython(program));
    std::string a, b, product, sum, quotient, remainder;
    int count = 0;
    while (lines >> a >> b >> product >> sum >> quotient >> remainder) {
        SCOPED_TRACE(a + " " + b);
        const UInt128 x = Parse(a), y = Parse(b);
        EXPECT_EQ(Hex(x * y), Hex(Parse(product)));
        EXPECT_EQ(Hex(x + y), Hex(Parse(sum)));
        UInt128 inPlace = x;
        inPlace += y;
        EXPECT_EQ(Hex(inPlace), Hex(Parse(sum)));
        UInt128 q, r;
        UInt128::DivMod(x, y, q, r);
        EXPECT_EQ(Hex(q), Hex(Parse(quotient)));
        EXPECT_EQ(Hex(r), Hex(Parse(remainder)));
        ++count;
    }
    EXPECT_EQ(count, 400);
}

TEST(UInt128, DivisionEdges)
{
    const UInt128 top{std::uint64_t{1} << 63, 0};  // 2^127
    UInt128 q, r;
    UInt128::DivMod(top, UInt128::FromUnsigned(3), q, r);
    // 2^127 = 3 * 0x2aaa...aaa + 2
    EXPECT_EQ(Hex(q), "2aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
    EXPECT_EQ(Hex(r), "00000000000000000000000000000002");
    UInt128::DivMod(top, top, q, r);
    EXPECT_EQ(q, UInt128::kOne);
    EXPECT_EQ(r, UInt128::kZero);
    UInt128::DivMod(UInt128::FromUnsigned(5), top, q, r);
    EXPECT_EQ(q, UInt128::kZero);
    EXPECT_EQ(r, UInt128::FromUnsigned(5));
    UInt128::DivMod(top, UInt128::kOne, q, r);
    EXPECT_EQ(q, top);
    EXPECT_EQ(r, UInt128::kZero);
    try {
        UInt128::DivMod(top, UInt128::kZero, q, r);
        FAIL() << "division by zero did not throw";
    } catch (const std::domain_error& e) {
        EXPECT_STREQ(e.what(), "Error: division or modulus by 0");
    }
    // A signed value is sign-extended; the product keeps the low 128 bits.
    EXPECT_EQ(Hex(UInt128::FromSigned(-1)), "ffffffffffffffffffffffffffffffff");
    EXPECT_EQ(UInt128::FromSigned(-1) * UInt128::FromSigned(-1), UInt128::kOne);
}

TEST(RtpMediaClock, TimestampAtMatchesAnExactReference)
{
    if (std::system("python3 -c pass >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
    // The clock is the time in ticks, rounded to the nearest (90 kHz: an eighth of a tick
    // early), modulo 2^32: computed with Python's fractions, not with the arithmetic above.
    const std::string program =
        "from fractions import Fraction\n"
        "import math, random\n"
        "random.seed(7)\n"
        "for rate in (48000, 32000, 44100, 96000, 90000):\n"
        "    for i in range(60):\n"
        "        s = random.randrange(0, 1 << 32); n = random.randrange(0, 10**9)\n"
        "        ticks = Fraction(s * 10**9 + n, 10**9) * rate\n"
        "        bias = Fraction(1, 8) if rate == 90000 else Fraction(1, 2)\n"
        "        print(rate, s, n, math.floor(ticks + bias) % (1 << 32))\n";
    std::istringstream lines(RunPython(program));
    long long rate, s, n, expected;
    int count = 0;
    while (lines >> rate >> s >> n >> expected) {
        const ZqTimeOfDay t{static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(n)};
        EXPECT_EQ(RtpTimestampAt(static_cast<std::int32_t>(rate), t), static_cast<std::uint32_t>(expected))
            << rate << " " << s << "." << n;
        ++count;
    }
    EXPECT_EQ(count, 300);
    EXPECT_EQ(RtpTimestampAt(90000, {1, 0}), 90000u);
    // 2^32 / 90000 s = 47721.858844... s: four ticks before it, and the clock has wrapped just past it.
    EXPECT_EQ(RtpTimestampAt(90000, {47721, 858800000}), 4294967292u);
    EXPECT_LT(RtpTimestampAt(90000, {47721, 900000000}), 10000u);
}

TEST(RtpMediaClock, TimestampsTurnBackIntoTheirTimeAcrossWraps)
{
    std::mt19937_64 random(2110);
    for (const std::int32_t rate : {48000, 32000, 44100, 96000, 90000}) {
        SCOPED_TRACE(rate);
        const std::int64_t tickNs = 1000000000LL / rate + 1;
        // Times spread over the years, and times right at a few wraps of this clock.
        std::vector<std::uint64_t> times;
        for (int i = 0; i < 200; ++i) times.push_back(random() % (std::uint64_t{1} << 62) % (0xFFFFFFFFULL * 1000000000ULL));
        for (const std::uint64_t wrap : {1ULL, 2ULL, 1000ULL, 30000ULL}) {
            const std::uint64_t at = static_cast<std::uint64_t>((static_cast<unsigned __int128>(wrap) << 32) * 1000000000ULL /
                                                                static_cast<unsigned>(rate));
            for (const std::int64_t off : std::initializer_list<std::int64_t>{-3000000, -tickNs, -1, 0, 1, tickNs, 3000000})
                times.push_back(at + static_cast<std::uint64_t>(off));
        }
        for (const std::uint64_t ns : times) {
            const ZqTimeOfDay t = ZqTimeOfDay::FromNanosecondsU(ns);
            const std::uint32_t rtp = RtpTimestampAt(rate, t);
            const ZqTimeOfDay back = RtpTimestampToTime(rtp, t, rate);
            EXPECT_LE(std::llabs(ZqTimeOfDay::DiffNanoseconds(back, t)), tickNs) << ns;
            // Received up to a second later, the same timestamp still names the same moment.
            const ZqTimeOfDay late = RtpTimestampToTime(rtp, t.Plus(999000000), rate);
            EXPECT_EQ(ZqTimeOfDay::DiffNanoseconds(late, back), 0) << ns;
        }
    }
}

TEST(RtpMediaClock, TheNeighbouringWrapIsChosen)
{
    const std::int32_t rate = 48000;
    // The first wrap of the 48 kHz clock: 2^32 / 48000 s = 89478.485333... s.
    const std::uint64_t wrapNs = (std::uint64_t{1} << 32) * 1000000000ULL / 48000;
    // Received just after the wrap, a timestamp taken just before it.
    const ZqTimeOfDay after = ZqTimeOfDay::FromNanosecondsU(wrapNs + 2000000);
    const ZqTimeOfDay before = ZqTimeOfDay::FromNanosecondsU(wrapNs - 2000000);
    const std::uint32_t lateTicks = 0xFFFFFFFFu - 47;  // 1 ms before the wrap
    const ZqTimeOfDay taken = RtpTimestampToTime(lateTicks, after, rate);
    EXPECT_NEAR(static_cast<double>(ZqTimeOfDay::DiffNanoseconds(taken, ZqTimeOfDay::FromNanosecondsU(wrapNs))),
                -1000000.0, 25000.0);
    // The mirror: received just before the wrap, a timestamp from just after it.
    const ZqTimeOfDay early = RtpTimestampToTime(48, before, rate);
    EXPECT_NEAR(static_cast<double>(ZqTimeOfDay::DiffNanoseconds(early, ZqTimeOfDay::FromNanosecondsU(wrapNs))),
                1000000.0, 25000.0);
    // Before the first wrap there is no earlier one to fall back to.
    const ZqTimeOfDay first = RtpTimestampToTime(0xF0000000u, {10, 0}, rate);
    EXPECT_GT(first.m_Seconds, 80000u);
    EXPECT_THROW(RtpTimestampToTime(5, before, 0), std::domain_error);
    ZqTimeOfDay out;
    RtpTimestampToTime(out, rate, 48, before);
    EXPECT_EQ(ZqTimeOfDay::DiffNanoseconds(out, early), 0);
}

}  // namespace
}  // namespace ZqRtpClockTestLocal
