#pragma once
// Finds the transport-stream flows in a capture file and picks the one to replay: it reads the
// first half of the file once (at most 256 packets and its first 16 MiB), names each packet's
// flow ("udp://group:port", "rtp://group:port", "depi://address[:port]") and chooses the most
// frequent one, the first in text order among equals.

#include "Quillonview/foundation/IpEndpoint.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace CaptureFlowProbe {

constexpr int kMaxPackets = 256;
// The bytes of a file the probes look at, at most.
constexpr uint64_t kMaxContentBytes = 16u << 20;

// The flow text of one IPv4 packet, empty when it carries no transport stream this system reads.
std::u16string ClassifyPacket(const std::vector<uint8_t>& ipPacket);

// Counts the flows of the file, by flow text.
std::map<std::u16string, int> CountFlows(const std::u16string& path);

// The best flow of the counts; false when none parses as an endpoint (flow untouched then).
bool PickFlow(const std::map<std::u16string, int>& counts, IpEndpoint& flow);

// CountFlows and PickFlow on the file; false, flow untouched, when it holds no usable flow.
bool ProbeFlows(const std::u16string& path, IpEndpoint& flow);

// What the first packets of a capture carry, for the input mode it needs: datagrams of
// transport-stream flows, datagrams of ATSC 3.0 low-level signalling (224.0.23.60:4937), and
// packets of an ATSC 3.0 studio-to-transmitter link tunnel that start an inner packet (whose LLS
// the tunnel hides).
struct Content {
    int tsPackets = 0;
    int llsPackets = 0;
    int stltpPackets = 0;
};

// Whether the IPv4 packet is a UDP datagram of an STL tunnel that starts an inner packet: RTP
// version 2 of payload type 97 with the marker set, whose payload begins with an inner IPv4
// header (checksum right) of a UDP datagram to one of the link's ports (30000 to 30065).
bool IsStltpTunnelStart(const std::vector<uint8_t>& ipPacket);
constexpr int kMaxContentPackets = 4096;
// Reads the file once from its start: at most kMaxContentPackets packets with data (an ATSC 3.0
// capture sends its LLS a few hundred packets apart) and at most its first kMaxContentBytes
// bytes, whatever the records hold: each record, empty ones and unknown blocks too, is read once.
Content ProbeContent(const std::u16string& path);

}  // namespace CaptureFlowProbe
