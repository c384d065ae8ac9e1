#pragma once
// A manifest as one JSON document, for the developer tool and the golden tests: "kind",
// "mpdType", "url", then for DASH "periods", "adaptationSets" and "representations", for Smooth
// Streaming "root", "streams", "qualityLevels" and "chunks". Each element is an object of its
// attributes by their manifest names (text attributes the element did not carry left out, numbers
// and booleans as such), with the indexes of the elements above it; a DASH element also has its
// own "segmentTemplate" (its attributes and "S", the timeline entries) or null.
//
// With `segments`, each Representation also gets "segmentCount", "init" and "segments" ("url",
// "range", "start" and "duration" as [value, timescale], "wallClock" in 100 ns since 1970), as the
// timeline gives them for the manifest's URL; a list computed on demand is asked for the time-shift
// window (or ten minutes) before wall-clock `at`, and a dynamic MPD's Representations also get
// "atTime", the segment produced at `at`.

#include "Quillonview/ott/manifest/OttManifest.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Ott {

std::string OttManifestToJson(const OttManifest& manifest, bool segments, std::int64_t at);

// The seconds since 1970 that a dump time given as a number may take: those of the years 0000 to
// 9999, as a date-time can give them.
inline constexpr double kFirstDumpSecond = -62167219200.0;  // 0000-01-01T00:00:00Z
inline constexpr double kLastDumpSecond = 253402300799.0;   // 9999-12-31T23:59:59Z

// A dump time as 100-ns units since 1970: an xs:dateTime, else a whole decimal number of seconds
// (fractions allowed) within the range above; nullopt for anything else.
std::optional<std::int64_t> ParseDumpTime(std::string_view text);

// Manifest bytes as text: UTF-16 with a byte-order mark, else UTF-8 (a byte-order mark skipped).
std::u16string ManifestText(std::string_view bytes);

}  // namespace Ott
