#pragma once
// An ATSC 3.0 service as the analysis shows it: its SLT values, the name its bundle description
// gives, and one stream entry per elementary stream, keyed by flow and TSI or packet_id.

#include "Quillonview/atsc3/ServiceKeys.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Atsc3 {

enum StreamClass : std::uint32_t {
    kStreamClassUnknown = 0,
    kStreamClassAudio = 1,
    kStreamClassVideo = 2,
    kStreamClassServiceGuide = 3,
    kStreamClassText = 4,
};

// The first entry of a codecs text: the four characters packed first character in the most
// significant byte, the elementary-stream kind and the text after the first dot.
struct StreamCodec {
    std::uint32_t fourCc = 0;
    std::uint32_t streamKind = 0;
    std::u16string profile;

    bool operator==(const StreamCodec&) const = default;
};

struct StreamInfo {
    StreamKey key;
    std::uint32_t streamClass = kStreamClassUnknown;
    std::uint32_t standardType = 0;  // copy of the service's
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

struct Service {
    ServiceId serviceId;
    std::uint32_t category = 0;      // SLT serviceCategory 1 to 5, else 0
    std::uint32_t standardType = 0;  // 1 ROUTE, 2 MMT, 0 until known
    std::uint16_t sltServiceId = 0;  // SLT serviceId
    std::u16string name;             // first Name of the bundle description
    std::u16string shortName;        // SLT shortServiceName
    std::map<StreamKey, StreamInfo> streams;

    // Inserts the entry under its key or replaces the entry of that key.
    void SetStream(const StreamInfo& stream) { streams.insert_or_assign(stream.key, stream); }

    bool operator==(const Service&) const = default;
};

inline Service CopyAtsc3Service(const Service& service)
{
    return service;
}

// The class an elementary-stream kind gives a stream: video for 4, 8 to 13 and 16 to 19; audio for
// 1, 2, 3, 5, 6, 7, 14 and 15; text for 21; `current` for any other kind.
std::uint32_t StreamClassOfKind(std::uint32_t streamKind, std::uint32_t current) noexcept;

// Copies of the services ordered by ascending SLT serviceId (stable among equal ids).
std::vector<Service> GetSortedServices(const std::map<ServiceId, Service>& services);

}  // namespace Atsc3
