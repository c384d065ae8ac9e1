#pragma once
// The installed DirectX version, for the start-up checks.
//
// This platform has no DirectX and no diagnostics provider to ask, so the answer is always 0 and
// the text is left as it was: the start-up check reports that no DirectX was found.

#include <cstdint>
#include <string>

// (major << 8) | minor, and the version text ("%d.%d%s" of major, minor and the letter) when
// the provider gives a letter. 0 when the version cannot be read.
std::uint32_t GetDirectXVersion(std::u16string& text);
