#pragma once
// Conversion between text in a numbered code page and UTF-16.
//
// Callers name encodings by the Windows code-page numbers the system's data and settings use
// (28591 for ISO 8859-1, 949 for Korean, 65001 for UTF-8, ...). UTF-8 goes through the tree's own
// codec (Utf8.h); UTF-16 and UTF-32 are converted here directly; every other code page goes through
// glibc iconv under the charset name of a fixed table. The calls are safe from any thread: each
// thread keeps its own conversion descriptors.
//
// What it cannot do:
// - Windows "best fit" mappings are not imitated: a character with no exact equivalent becomes the
//   default character '?', never a look-alike.
// - Code pages without a glibc charset of the same meaning are unsupported (for example 720,
//   853, 708, the ISCII pages 57002 to 57011, HZ 52936, most Macintosh pages).
// - 50221 and 50222 are converted as plain ISO-2022-JP: their half-width katakana forms are not
//   understood.
// - The ANSI code page of this stand-in is always 1252; nothing follows the user's locale.

#include <cstdint>
#include <string>
#include <string_view>

namespace Platform {

// Code-page numbers with a meaning of their own in these calls.
inline constexpr std::uint32_t kCodePageAnsi = 0;        // CP_ACP: the ANSI code page
inline constexpr std::uint32_t kCodePageThreadAnsi = 3;  // CP_THREAD_ACP: the same here
inline constexpr std::uint32_t kCodePageUtf16Le = 1200;
inline constexpr std::uint32_t kCodePageUtf16Be = 1201;
inline constexpr std::uint32_t kCodePageUtf32Le = 12000;
inline constexpr std::uint32_t kCodePageUtf32Be = 12001;
inline constexpr std::uint32_t kCodePageUtf7 = 65000;
inline constexpr std::uint32_t kCodePageUtf8 = 65001;

// The code page that kCodePageAnsi stands for (GetACP): Windows-1252.
std::uint32_t GetAnsiCodePage();

// True when the code page can be converted both ways on this system.
bool IsCodePageSupported(std::uint32_t codePage);

// Bytes in a code page to UTF-16 (out is replaced). Ill-formed or unmapped bytes become U+FFFD,
// one per byte that cannot start a character, and the conversion goes on; a sequence cut off by
// the end of the input gives one U+FFFD per remaining byte. No byte-order mark is consumed or
// produced. False (and out empty) only for an unsupported code page.
bool MultiByteToWide(std::uint32_t codePage, std::string_view bytes, std::u16string& out);

// UTF-16 to bytes in a code page (out is replaced). A character the code page cannot represent,
// or an unpaired surrogate, becomes the default character '?' (one per character; UTF-8 writes
// U+FFFD for an unpaired surrogate, UTF-16 keeps it as it is). When usedDefaultChar is given it
// is set to whether that happened. False (and out empty) only for an unsupported code page.
bool WideToMultiByte(std::uint32_t codePage, std::u16string_view text, std::string& out,
                     bool* usedDefaultChar = nullptr);

}  // namespace Platform
