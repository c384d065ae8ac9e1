#pragma once

#include <cstdint>
#include <string>

namespace Tr101290 {

// A signed nanosecond value as the messages show it: "5.00s", "100.0ms", "12us", "750ns".
std::u16string FormatDuration(std::int64_t ns);

} // namespace Tr101290
