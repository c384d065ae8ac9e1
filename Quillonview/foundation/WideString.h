#pragma once
// The few helpers wide text (std::u16string, UTF-16) needs: conversion to and from the UTF-8 of
// files, paths and sockets, number parsing in the program's styles, number to text, case folding
// and trimming.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace WideText {

// ---- UTF-8 <-> UTF-16 (ill-formed input becomes U+FFFD) -------------------------------------

std::u16string FromUtf8(std::string_view utf8);
std::string ToUtf8(std::u16string_view utf16);
// Widens 8-bit text where every byte is its own code point (ISO 8859-1).
std::u16string FromLatin1(std::string_view latin1);

// ---- Number parsing -------------------------------------------------------------------------
// Follows the C library's strtol family: leading white space is skipped, then an optional sign,
// then digits of `base`. Base 0 takes "0x"/"0X" as hexadecimal, a leading "0" as octal and
// anything else as decimal; base 16 also accepts a "0x" prefix. Bases 2 to 36 are accepted.
// A value out of range is clamped to the type's limit and flagged. The unsigned forms accept a
// '-' and negate the value modulo 2^N, as strtoul does.

template <typename T>
struct ParsedNumber {
    T value = 0;
    std::size_t end = 0;    // where parsing stopped (0 when there were no digits)
    bool overflow = false;  // the value did not fit and was clamped
    bool valid = false;     // at least one digit was read
    // True when digits were read, nothing followed them and the value fitted.
    bool Whole(std::size_t length) const noexcept { return valid && !overflow && end == length; }
};

ParsedNumber<std::int32_t> ParseInt32(std::u16string_view text, int base = 10);
ParsedNumber<std::uint32_t> ParseUInt32(std::u16string_view text, int base = 10);
ParsedNumber<std::int64_t> ParseInt64(std::u16string_view text, int base = 10);
ParsedNumber<std::uint64_t> ParseUInt64(std::u16string_view text, int base = 10);
// The same over 8-bit text (configuration files, command lines).
ParsedNumber<std::int32_t> ParseInt32(std::string_view text, int base = 10);
ParsedNumber<std::uint32_t> ParseUInt32(std::string_view text, int base = 10);
ParsedNumber<std::int64_t> ParseInt64(std::string_view text, int base = 10);
ParsedNumber<std::uint64_t> ParseUInt64(std::string_view text, int base = 10);

// ---- Number to text -------------------------------------------------------------------------

std::u16string Int32ToText(std::int32_t value);
std::u16string UInt32ToText(std::uint32_t value);
std::u16string Int64ToText(std::int64_t value);
std::u16string UInt64ToText(std::uint64_t value);
// Hexadecimal digits without prefix, at least `minDigits` of them (zero-padded).
std::u16string HexToText(std::uint64_t value, int minDigits = 0, bool upperCase = true);

// ---- Case folding ---------------------------------------------------------------------------
// ASCII folding touches only A-Z/a-z. Latin-1 folding also maps U+00C0..U+00DE (but U+00D7) to
// U+00E0..U+00FE (but U+00F7) and U+00FF <-> U+0178; U+00DF and U+00B5 have no single-unit
// upper case and stay as they are. Every other character is left alone.

constexpr char16_t ToUpperAscii(char16_t c) noexcept { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; }
constexpr char16_t ToLowerAscii(char16_t c) noexcept { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }
char16_t ToUpperLatin1(char16_t c) noexcept;
char16_t ToLowerLatin1(char16_t c) noexcept;

std::u16string ToUpper(std::u16string_view text);  // Latin-1 folding
std::u16string ToLower(std::u16string_view text);  // Latin-1 folding
void MakeUpper(std::u16string& text);
void MakeLower(std::u16string& text);

// Case-insensitive comparison under Latin-1 folding (both sides lowered): <0, 0, >0.
int CompareNoCase(std::u16string_view a, std::u16string_view b) noexcept;
bool EqualsNoCase(std::u16string_view a, std::u16string_view b) noexcept;
// ASCII-only comparison, for protocol names and keywords.
bool EqualsNoCaseAscii(std::string_view a, std::string_view b) noexcept;
bool EqualsNoCaseAscii(std::u16string_view a, std::u16string_view b) noexcept;

// ---- Trimming -------------------------------------------------------------------------------
// White space here is space, tab, CR, LF, VT and FF.

constexpr bool IsSpace(char16_t c) noexcept { return c == u' ' || (c >= u'\t' && c <= u'\r'); }
std::u16string_view TrimLeft(std::u16string_view text) noexcept;
std::u16string_view TrimRight(std::u16string_view text) noexcept;
std::u16string_view Trim(std::u16string_view text) noexcept;

}  // namespace WideText
