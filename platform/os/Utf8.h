#pragma once
// The one UTF-8 <-> UTF-16 codec of the tree. Narrow text at the edges (files, paths, sockets,
// the GUI toolkit) is UTF-8; wide text is UTF-16 in std::u16string.
//
// Decoding follows the usual replacement rule: every ill-formed sequence (stray continuation
// byte, truncated sequence, overlong form, surrogate code point, value above U+10FFFF) becomes one
// U+FFFD per maximal invalid subpart, and decoding goes on. Encoding turns an unpaired surrogate
// into U+FFFD.

#include <string>
#include <string_view>

namespace Platform {

std::u16string Utf8ToUtf16(std::string_view utf8);
std::string Utf16ToUtf8(std::u16string_view utf16);

// Appending forms, for callers that build text in a buffer they reuse.
void AppendUtf8ToUtf16(std::string_view utf8, std::u16string& out);
void AppendUtf16ToUtf8(std::u16string_view utf16, std::string& out);

// True when the bytes are well-formed UTF-8.
bool IsValidUtf8(std::string_view bytes);

}  // namespace Platform
