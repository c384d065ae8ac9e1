#pragma once
// ZqFraction: a rational number of 64-bit numerator and denominator (frame, sample and clock
// rates). Operations keep values normalised: divided by their gcd, the sign on the numerator.
// A zero denominator marks an invalid value: dividing by zero, or a result that does not fit 64
// bits, gives it instead of a crash; it compares unequal and unordered to everything.

#include <cstdint>

namespace Zqapi {

// A rational as two 32-bit numbers {numerator, denominator}.
struct ZqRational32 {
    std::int32_t m_Num;
    std::int32_t m_Den;
};

class ZqFraction {
public:
    ZqFraction() noexcept = default;
    ZqFraction(std::int64_t num, std::int64_t den) noexcept { Set(num, den); }
    ZqFraction(const ZqFraction& other) noexcept : m_Num(other.m_Num), m_Den(other.m_Den) {}
    // Copies, then normalises (a saturated value of LimitPrecision included).
    ZqFraction& operator=(const ZqFraction& other) noexcept;
    virtual ~ZqFraction() = default;

    void Set(std::int64_t num, std::int64_t den) noexcept;
    void Normalize() noexcept;
    bool IsValid() const noexcept { return m_Den != 0; }
    static ZqFraction Invalid() noexcept;

    bool operator==(const ZqFraction& other) const noexcept;
    bool operator!=(const ZqFraction& other) const noexcept { return IsValid() && other.IsValid() && !(*this == other); }
    bool operator<(const ZqFraction& other) const noexcept;
    bool operator>(const ZqFraction& other) const noexcept { return other < *this; }
    ZqFraction operator*(const ZqFraction& other) const noexcept;
    ZqFraction operator/(const ZqFraction& other) const noexcept;

    double ToDouble() const noexcept;
    // Largest integer not above the value (0 for an invalid value).
    std::int64_t Floor() const noexcept;
    // Nearest integer, halves away from zero (0 for an invalid value).
    std::int64_t Round() const noexcept;
    // Brings numerator and denominator below 2^bits (1 to 62), approximating the value; a value
    // whose integer part needs more bits saturates to (2^bits - 1)/+-1, stored unnormalised.
    // False for a bit count outside 1 to 62 or when nothing changed.
    bool LimitPrecision(int bits) noexcept;

    // A copy brought below 2^31 (LimitPrecision with 31 bits), as two 32-bit numbers.
    void ToInt32Pair(ZqRational32& out) const noexcept;

    std::int64_t m_Num = 0;
    std::int64_t m_Den = 1;
};

// Equality of two 32-bit rationals {numerator, denominator}, each reduced first.
bool EqualRational32(const ZqRational32& a, const ZqRational32& b) noexcept;

}  // namespace Zqapi
