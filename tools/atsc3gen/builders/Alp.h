#pragma once
// ALP packets as A/330 lays them out: the base header (packet_type 3 bits, payload_configuration
// 1, header_mode 1, length 11), for a single packet with header_mode 1 the additional header
// (length_MSB 5, reserved 1, SIF 1, HEF 1); link-layer signalling packets (type 4) carry the
// five-byte signalling information header (signaling_type, signaling_type_extension,
// signaling_version, signaling_format 2 bits, signaling_encoding 2 bits, reserved 4 bits).

#include "tools/atsc3gen/builders/Capture.h"
#include "tools/atsc3gen/builders/Packets.h"

#include <string>

#include <optional>
#include <vector>

namespace Atsc3Gen {

// One single ALP packet; payloads above 2047 bytes get the additional header.
Bytes BuildAlpPacket(std::uint8_t packetType, const Bytes& payload);

struct LmtFlow {
    Address source{};
    Address destination{};
    std::uint16_t sourcePort = 0;
    std::uint16_t destinationPort = 0;
    std::optional<std::uint8_t> sid;
    std::optional<std::uint8_t> contextId;
};

struct LmtPlp {
    std::uint8_t plpId = 0;
    std::vector<LmtFlow> flows;
};

// The link mapping table (signaling_type 1): num_PLPs_minus1 6 bits, reserved 2, then per PLP:
// PLP_ID 6, reserved 2, num_multicast 8, and per flow the addresses, ports, SID_flag,
// compressed_flag, reserved 6, SID and context_id when flagged. Reserved bits are ones.
Bytes BuildLinkMappingTable(const std::vector<LmtPlp>& plps);
// A type 4 packet carrying the table.
Bytes BuildLmtAlpPacket(const std::vector<LmtPlp>& plps, std::uint8_t version);

// Writes each IPv4 packet of the capture (cut at its IPv4 total length) as one ALP packet of type 0
// in a UDP datagram to the tunnel, with a link mapping table of the capture's UDP flows (PLP 0)
// before the first packet and then every `lmtIntervalMs` of capture time.
void WriteAlpCapture(const Endpoint& tunnel, const std::vector<CapturedIp>& packets, const std::string& out,
                     int lmtIntervalMs = 500);

}  // namespace Atsc3Gen
