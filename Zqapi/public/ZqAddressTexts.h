#pragma once
// Address texts of the public surface (dotted IPv4 and IPv6 addresses) and the RF-level offset
// one network device type needs.

#include <cstdint>

#include "Zqapi/public/ZqResult.h"

namespace Zqapi {

// Four bytes from a dotted text read leniently: each byte the decimal number at the position,
// then the position moves behind the next "."; without one the remaining bytes repeat the last
// number. ZQAPI_E_INVALID_ARG for a null text or output, or a number outside 0 to 255 (the
// output is then left as it was).
ZQAPI_RESULT IpV4FromDottedText(std::uint8_t* out4, const char* text) noexcept;
ZQAPI_RESULT IpV4FromDottedTextW(std::uint8_t* out4, const wchar_t* text) noexcept;

// An IPv6 text into 16 bytes (isIpV6 set), else exactly four dotted numbers (decimal, 0-octal or
// 0x-hexadecimal, each 0 to 255) into the first four bytes. ZQAPI_E_INVALID_ARG otherwise.
ZQAPI_RESULT ParseIpAddressText(const wchar_t* text, std::uint8_t* address16, bool& isIpV6) noexcept;

// The level (0.1 dB) plus 470 with the flag set, plus 488 with it clear.
ZQAPI_RESULT AddRfLevelOffset(std::int32_t level, std::int32_t& out, bool flag) noexcept;

}  // namespace Zqapi
