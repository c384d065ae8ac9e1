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
#include <string>
#include <string_view>

namespace Ott {

std::string OttManifestToJson(const OttManifest& manifest, bool segments, std::int64_t at);

// Manifest bytes as text: UTF-16 with a byte-order mark, else UTF-8 (a byte-order mark skipped).
std::u16string ManifestText(std::string_view bytes);

}  // namespace Ott
