#pragma once
// The link mapping table carried in link-layer signalling: for each physical layer pipe, the IP
// multicast flows it carries with their sub-stream identifier and header-compression context.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Atsc3 {

struct LmtMulticast {
    std::array<std::uint8_t, 4> sourceAddress{};       // network byte order
    std::array<std::uint8_t, 4> destinationAddress{};  // network byte order
    std::uint16_t sourcePort = 0;
    std::uint16_t destinationPort = 0;
    bool sidFlag = false;
    bool compressedFlag = false;
    std::uint8_t sid = 0;        // 0 unless sidFlag
    std::uint8_t contextId = 0;  // 0 unless compressedFlag
    std::int32_t byteCount = 0;  // 13 to 15

    bool operator==(const LmtMulticast&) const = default;
};

struct LmtPlp {
    std::uint8_t plpId = 0;  // 6 bits
    std::vector<LmtMulticast> multicasts;
    std::int32_t byteCount = 0;

    bool operator==(const LmtPlp&) const = default;
};

struct LinkMappingTable {
    std::vector<LmtPlp> plps;  // wire order

    bool operator==(const LinkMappingTable&) const = default;
};

// Reads the table from the signalling payload; bytes after the last pipe are ignored. A range too
// short for what the table announces throws std::invalid_argument "Invalid LMT bytestream".
LinkMappingTable ParseLinkMappingTable(const std::uint8_t* data, std::size_t size);

}  // namespace Atsc3
