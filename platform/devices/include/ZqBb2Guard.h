#pragma once
// The constant that the second-generation driver requires in every exclusive-access request
// (bytes 6 to 13 of command 6, little-endian). A request with any other value is refused with the
// driver's "invalid argument".

#include <cstdint>

namespace Platform::Devices {

inline constexpr std::uint64_t kBb2ExclusiveGuard = 0x42423247'55415244ull;

}  // namespace Platform::Devices
