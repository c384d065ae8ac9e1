#pragma once
// Time-outs of the operating-system layer: milliseconds as a signed 64-bit count, so that no
// deadline computation wraps. Any negative value waits without limit.

#include <cstdint>

namespace Zqapi {

using XpTimeoutMs = std::int64_t;
inline constexpr XpTimeoutMs XP_INFINITE = -1;

}  // namespace Zqapi
