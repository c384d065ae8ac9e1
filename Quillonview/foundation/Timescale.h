#pragma once
// Media times in ticks of a time scale, converted to the 100-ns units of the decoding side.

#include <cmath>
#include <cstdint>

// `value` units of 1/`timescale` second in 100-ns units, rounded to the nearest unit (0 for a
// timescale of 0; the value itself for 10,000,000).
inline std::uint64_t TimescaleToHns(std::uint64_t value, std::uint64_t timescale)
{
    if (timescale == 10000000) {
        return value;
    }
    if (timescale == 0) {
        return 0;
    }
    const double hns = std::round((1.0 / static_cast<double>(timescale)) * static_cast<double>(value) * 10000000.0);
    if (hns >= 18446744073709551615.0) {
        return UINT64_MAX;
    }
    return static_cast<std::uint64_t>(hns);
}
