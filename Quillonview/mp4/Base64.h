#pragma once
// Base64 text (RFC 4648, the standard and the URL-safe alphabet) to bytes. Trailing equals signs
// may be missing; white space and line breaks are passed over. Characters outside the alphabet
// decode as 0: the function never fails.

#include <cstdint>
#include <string_view>
#include <vector>

void DecodeBase64(std::u16string_view text, std::vector<std::uint8_t>& out);
