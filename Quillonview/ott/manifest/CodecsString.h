#pragma once
// The RFC 6381 "codecs" attribute of DASH and ATSC 3.0 signalling: a comma-separated list of
// sample-entry codes, each optionally followed by '.' and parameters ("avc1.64001F,mp4a.40.2").

#include "Quillonview/foundation/CodecNames.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Ott {

// The entries in text order, each with the stream kind of its code. Never fails.
std::vector<CodecsEntry> ParseCodecsString(std::u16string_view codecs);

// The stream kind of a sample-entry code; 0 for a code not known.
std::int32_t GetCodecStreamKind(std::uint32_t fourCc);

// The code as four characters, most significant byte first, each byte widened as a signed byte.
std::u16string GetFourCcText(std::uint32_t fourCc);

}  // namespace Ott
