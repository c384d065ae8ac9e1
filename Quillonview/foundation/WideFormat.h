#pragma once
// The program's printf-style formatter for wide text. Every format string of the program is
// written for the Windows wide printf conventions, so this formatter implements exactly those
// rules and is the only place they are interpreted; such a format is never handed to the C
// library's wide printf (whose "%s" means something else).
//
// Conversions, each "%[flags][width][.precision][size]type":
//   flags      '-' left-justify, '+' always a sign, ' ' space for a missing sign,
//              '#' alternate form (0x / 0 prefix, kept decimal point), '0' pad with zeros
//              (text and characters too: "%05s" of "ab" is "000ab")
//   width      digits, or '*' taken from the arguments as an int (negative: left-justify)
//   precision  '.' then digits, or ".*" taken from the arguments (negative: as if omitted).
//              For strings it bounds how much of the source is read, so "%.*S" may point at
//              text without a terminator.
//   size       hh h l ll L I I32 I64 z t j w. As on the program's original platform, "l" names
//              a 32-bit integer; 64-bit values are passed with ll, I64, I, z, t or j.
//   type       d i   signed integer          u o x X  unsigned integer
//              c     wide character (an int)  C        8-bit character, taken as Latin-1
//              s     wide text (const char16_t*);  S  8-bit text (const char*), taken as UTF-8
//                    ("%hs"/"%hS" are always 8-bit, "%ls"/"%lS"/"%ws" always wide; a null
//                    pointer prints "(null)")
//              p     pointer, 16 upper-case hex digits
//              f F e E g G a A  double (a long double is not accepted: "L" still reads a double)
//              %     a percent sign
// Any other conversion (including "%n", which never writes through its argument) is copied to
// the output as it stands, from the '%' through the unknown character.
//
// Formatting allocates nothing, with one exception: 8-bit text holding bytes above 0x7F goes
// through the UTF-8 codec, which builds a temporary string.
//
// Floating-point output always uses '.' as the decimal point, whatever the process locale.
// Widths and the zeros asked for by an integer precision are capped at kMaxFormatWidth.

#include <cstdarg>
#include <cstddef>
#include <string>

inline constexpr int kMaxFormatWidth = 4096;

// Formats into buffer[0 .. capacity): at most capacity-1 characters then a terminating zero;
// longer output is cut silently. Nothing is written when capacity is 0. Returns the number of
// characters written, not counting the terminator.
std::size_t FormatWideToV(char16_t* buffer, std::size_t capacity, const char16_t* format, std::va_list args);
std::size_t FormatWideTo(char16_t* buffer, std::size_t capacity, const char16_t* format, ...);

// Formats into a new string, without any length limit.
std::u16string FormatWideV(const char16_t* format, std::va_list args);
std::u16string FormatWide(const char16_t* format, ...);

// Appends the formatted text to `out` (for callers that build a line in a string they reuse).
void AppendFormatWideV(std::u16string& out, const char16_t* format, std::va_list args);
void AppendFormatWide(std::u16string& out, const char16_t* format, ...);
