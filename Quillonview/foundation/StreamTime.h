#pragma once
// Arithmetic on times read from a stream (ticks of a time scale, 100-ns units, PCR and PTS
// counts). A field from outside can hold any value of its width, so times that come from a stream
// are combined through these helpers, never through the bare operators: the checked forms say
// when the result does not fit (the caller then reports the value as bad), the saturating forms
// stop at the ends of the range where a bound is the right answer (a window reaching past the
// end of time).

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>

namespace StreamTime {

inline constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
inline constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// a + b, a - b, a * b; nullopt when the result does not fit in 64 signed bits.
inline std::optional<std::int64_t> CheckedAdd(std::int64_t a, std::int64_t b) noexcept
{
    std::int64_t result = 0;
    if (__builtin_add_overflow(a, b, &result))
        return std::nullopt;
    return result;
}

inline std::optional<std::int64_t> CheckedSub(std::int64_t a, std::int64_t b) noexcept
{
    std::int64_t result = 0;
    if (__builtin_sub_overflow(a, b, &result))
        return std::nullopt;
    return result;
}

inline std::optional<std::int64_t> CheckedMul(std::int64_t a, std::int64_t b) noexcept
{
    std::int64_t result = 0;
    if (__builtin_mul_overflow(a, b, &result))
        return std::nullopt;
    return result;
}

// An unsigned field (a base media decode time, an NTP count) as a signed time; nullopt from 2^63.
inline std::optional<std::int64_t> CheckedSigned(std::uint64_t value) noexcept
{
    if (value > static_cast<std::uint64_t>(kMax))
        return std::nullopt;
    return static_cast<std::int64_t>(value);
}

// A number in floating point, truncated toward zero as a cast truncates; nullopt for NaN and for
// anything a 64-bit signed integer cannot hold.
inline std::optional<std::int64_t> CheckedTruncate(double value) noexcept
{
    // -2^63 is exact in a double and fits; 2^63 is the first value that does not.
    if (!(value >= -9223372036854775808.0 && value < 9223372036854775808.0))
        return std::nullopt;
    return static_cast<std::int64_t>(value);
}

// a + b, a - b and a * b held at the ends of the range.
inline std::int64_t SaturatingAdd(std::int64_t a, std::int64_t b) noexcept
{
    std::int64_t result = 0;
    if (__builtin_add_overflow(a, b, &result))
        return b > 0 ? kMax : kMin;
    return result;
}

inline std::int64_t SaturatingSub(std::int64_t a, std::int64_t b) noexcept
{
    std::int64_t result = 0;
    if (__builtin_sub_overflow(a, b, &result))
        return b < 0 ? kMax : kMin;
    return result;
}

inline std::int64_t SaturatingMul(std::int64_t a, std::int64_t b) noexcept
{
    std::int64_t result = 0;
    if (__builtin_mul_overflow(a, b, &result))
        return (a < 0) == (b < 0) ? kMax : kMin;
    return result;
}

// Seconds in 100-ns units, rounded to the nearest unit and held at the ends of the range; NaN
// gives 0.
inline std::int64_t SecondsToHns(double seconds) noexcept
{
    const double hns = std::round(seconds * 1e7);
    if (!(hns > -9.2e18))
        return hns != hns ? 0 : kMin;
    if (hns > 9.2e18)
        return kMax;
    return static_cast<std::int64_t>(hns);
}

}  // namespace StreamTime
