#pragma once
// Resolving a URL reference against a base URL (RFC 3986 section 5.2, with the removal of dot
// segments).

#include <cstddef>
#include <string>
#include <string_view>

namespace Ott {

// Results longer than this are refused.
inline constexpr std::size_t kMaxUrlLength = 2048;

// `reference` resolved against the absolute URL `base`; empty text when the base has no scheme
// (and the reference none either) or the result is longer than kMaxUrlLength.
std::u16string ResolveUrl(std::u16string_view base, std::u16string_view reference);

// RFC 3986 section 5.2.4.
std::u16string RemoveDotSegments(std::u16string_view path);

}  // namespace Ott
