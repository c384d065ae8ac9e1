#pragma once
// One fetched manifest: where it came from, which format it is, and its parsed tree.

#include "Quillonview/ott/manifest/DashElements.h"
#include "Quillonview/ott/manifest/HssManifest.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace Ott {

enum OttManifestKind : std::int32_t {
    kManifestNone = 0,
    kManifestSmoothStreaming = 1,
    kManifestDash = 2,
};

enum MpdType : std::int32_t {
    kMpdUnknown = 0,
    kMpdStatic = 1,
    kMpdDynamic = 2,
};

// Only the root of `m_kind` has content; the other is freshly constructed.
struct OttManifest {
    std::u16string m_url;
    std::int32_t m_kind = kManifestNone;
    std::int32_t m_mpdType = kMpdUnknown;
    Hss::SmoothStreamingMedia m_smoothStreamingMedia;
    Dash::MPD m_mpd;
};

// Smooth Streaming is tried first, then DASH. Never throws for a bad document: failure is a
// manifest of kind none (with `url` still set). A DASH manifest's parse time is the system time
// of the successful parse.
OttManifest ParseOttManifest(std::u16string_view text, std::u16string_view url);

// The system time in 100 ns units since 1970-01-01 UTC.
std::int64_t CurrentSystemTime();

}  // namespace Ott
