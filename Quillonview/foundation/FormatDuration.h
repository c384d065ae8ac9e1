#pragma once
// A signed nanosecond duration as the information views show it, in the unit its magnitude
// suggests: "750ns", "1.5µs", "40ms", "2.0s", and "%.0es" seconds beyond 9500 s.

#include <cstdint>
#include <string>

std::u16string FormatDuration(std::int64_t ns);
