#pragma once
// The MP table of an MMT package: its assets (the service's media components) with their types,
// the packet_ids that carry them, their clock relation and descriptors, among them the MPU
// timestamp descriptor that maps MPU sequence numbers to presentation times.

#include "Quillonview/atsc3/mmt/SignalingMessages.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Atsc3 {

struct MpuTimestamp {
    std::uint32_t mpuSequenceNumber = 0;
    std::uint64_t mpuPresentationTime = 0;  // NTP: 32 bits of seconds since 1900, 32 of fraction

    bool operator==(const MpuTimestamp&) const = default;
};

struct IdentifierMapping {
    std::uint8_t identifierType = 0;  // 0 asset id, 1 URLs, 2 regular expression, 3 representation id
    std::uint32_t assetIdScheme = 0;  // type 0: 0 UUID, 1 URI
    std::vector<std::uint8_t> assetId;
    std::vector<std::string> urls;      // type 1
    std::vector<std::uint8_t> bytes;    // types 2, 3 and the private ones

    bool operator==(const IdentifierMapping&) const = default;
};

struct MptAsset {
    IdentifierMapping identifier;
    std::uint32_t assetType = 0;  // four characters, the first in the most significant byte
    bool defaultAssetFlag = false;
    bool clockRelationFlag = false;
    std::uint8_t clockRelationId = 0;
    bool timescaleFlag = false;
    std::uint32_t timescale = 0;
    std::vector<MmtGeneralLocationInfo> locations;
    std::vector<std::uint8_t> descriptors;
    std::vector<MpuTimestamp> mpuTimestamps;  // from the MPU timestamp descriptors

    bool operator==(const MptAsset&) const = default;
};

struct MpTable {
    std::uint8_t tableId = 0;  // 0x11 to 0x1F subset tables, 0x20 the complete table
    std::uint8_t version = 0;
    std::uint16_t length = 0;
    std::uint8_t mode = 0;
    std::string packageId;             // tables 0x20 and 0x11 only
    std::vector<std::uint8_t> tableDescriptors;
    std::vector<MptAsset> assets;

    bool operator==(const MpTable&) const = default;
};

class MptMessage : public SignalingMessage {
public:
    // A length of 0, or one beyond the range, throws std::logic_error "Invalid bytestream".
    MptMessage(const std::uint8_t* data, std::size_t size);
    void Accept(SignalingMessageVisitor& visitor) const override { visitor.VisitMptMessage(*this); }

    MpTable table;
};

// Reads one asset descriptor loop and returns the MPU timestamps of its timestamp descriptors.
std::vector<MpuTimestamp> ReadMpuTimestamps(const std::uint8_t* data, std::size_t size);

// The text of an asset identifier: a UUID as lower-case hexadecimal with dashes before the bytes
// 4, 6, 8 and 10 (of as many bytes as the identifier has), a URI as its characters (bytes taken
// as Latin-1), any other scheme or mapping empty.
std::u16string FormatAssetId(const IdentifierMapping& mapping);

}  // namespace Atsc3
