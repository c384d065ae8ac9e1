#pragma once
// An ATSC 3.0 service as the analysis shows it, joined from its service-list entry, its
// service-layer signalling and its stream analyzers, with one entry per elementary stream.

#include "Quillonview/atsc3/ServiceKeys.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace Atsc3 {

enum StreamClass : std::uint32_t {
    kStreamClassUnknown = 0,
    kStreamClassAudio = 1,
    kStreamClassVideo = 2,
    kStreamClassServiceGuide = 3,
    kStreamClassText = 4,
};

struct StreamCodec {
    std::uint32_t fourCc = 0;  // first character in the most significant byte
    std::uint32_t kind = 0;    // stream kind of the elementary-stream factories
    std::u16string profile;    // the text after the first dot

    bool operator==(const StreamCodec&) const = default;
};

struct StreamInfo {
    StreamKey key;
    std::uint32_t streamClass = kStreamClassUnknown;
    std::uint32_t standardType = 0;
    std::optional<StreamCodec> codec;
    std::optional<std::uint32_t> width;
    std::optional<std::uint32_t> height;
    std::optional<double> frameRate;
    std::optional<std::uint32_t> samplingRate;
    std::optional<std::uint32_t> minSamplingRate;
    std::optional<std::uint32_t> maxSamplingRate;
    std::optional<std::uint32_t> bandwidth;
    bool isProtected = false;

    bool operator==(const StreamInfo&) const = default;
};

// The class of a stream kind: video for 4, 8 to 13 and 16 to 19; audio for 1, 2, 3, 5, 6, 7, 14
// and 15; text for 21; `otherwise` for any other kind.
std::uint32_t StreamClassOfKind(std::uint32_t kind, std::uint32_t otherwise);

}  // namespace Atsc3
