#pragma once
// UTF-8 <-> wide text at the edges of the protocol parsers, and the case-insensitive comparison
// that signalling and alias code use for keywords. All of them sit on the tree's one UTF-8 codec:
// ill-formed input is replaced (U+FFFD), never dropped, and no byte-order mark is added or removed.

#include <cstdint>
#include <string>
#include <string_view>

// UTF-8 bytes given as pointer and length; empty for a null pointer or a length <= 0.
std::u16string Utf8ToWide(const char* utf8, std::int32_t length);

// UTF-8 bytes given as a range; empty when the range is empty or reversed.
std::u16string Utf8RangeToWide(const char* begin, const char* end);

// Wide text given as pointer and count of UTF-16 units; empty for a null pointer or a count <= 0.
std::string WideToUtf8(const char16_t* text, std::int32_t count);

// True when both texts have the same length and are equal once A-Z are folded to a-z; every other
// character must match exactly (the comparison is for ASCII keywords, not for language text).
bool EqualsNoCase(std::u16string_view a, std::u16string_view b) noexcept;
