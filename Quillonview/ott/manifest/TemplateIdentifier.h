#pragma once
// Substitution of one identifier of a segment URL template ("Number", "Number%05d", ...), shared
// by the DASH timeline and the ATSC 3.0 signalling.

#include <cstdint>
#include <string>
#include <string_view>

// Widths beyond this are refused: a template asks for it, and the output would grow with it.
inline constexpr std::int32_t kMaxTemplateWidth = 32;

// False when `token` does not begin with `identifier`. Otherwise true, and: a token equal to the
// identifier appends `value` in decimal; a token longer by more than three characters carries a
// width (the form "%0" width "d"), read from the characters after the identifier and '%0' up to
// the token's last one, and appends the value padded with '0's to that width; a token longer by one
// to three characters appends nothing. A width that is not a decimal number throws
// std::invalid_argument, one above kMaxTemplateWidth std::out_of_range.
bool SubstituteIdentifierWithWidth(std::u16string_view identifier, std::u16string_view token, std::u16string& output,
                                   std::uint64_t value);
