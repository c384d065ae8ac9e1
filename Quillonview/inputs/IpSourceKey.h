#pragma once
// What an IP input wants to receive: which IPv4 packets (all, to a destination, to a destination
// and UDP port, or also from one source) and what of them to hand on (the whole packet or the
// payload after the matched headers).

#include <cstddef>
#include <cstdint>
#include <tuple>
#include <vector>

struct IpSourceKey {
    enum Kind : int32_t {
        kAll = 0,                 // every IPv4 packet
        kDestination = 1,         // to the destination address
        kDestinationPort = 2,     // to the destination address and UDP port
        kSourceDestinationPort = 3,  // as 2 and from the source address
    };
    enum Output : int32_t {
        kWholePacket = 0,
        kPayload = 1,  // after the IPv4 header (kind 1) or the UDP header (kinds 2, 3); all for kind 0
    };

    int32_t kind = kAll;
    int32_t output = kWholePacket;
    uint32_t sourceAddress = 0;       // network byte order; kind 3 only
    uint32_t destinationAddress = 0;  // network byte order
    uint16_t port = 0;                // host order; 0: no port (the live channel opens a raw socket)

    // Tests an IPv4 packet (starting with its IPv4 header). On a match, out receives the key's
    // output (emptied first) and the result is true. Checksums and length fields are not checked.
    bool Match(const std::vector<uint8_t>& packet, std::vector<uint8_t>& out) const;
    // As Match, over bytes the caller holds.
    bool Match(const uint8_t* data, size_t size, std::vector<uint8_t>& out) const;
    // For a datagram of a socket bound to the key's destination and port, where only the sender
    // is left to compare: true when the key wants the payload and matches by destination and port
    // (and source), so that MatchBoundDatagram gives what Match would give for the packet.
    bool MatchesBoundDatagrams() const
    {
        return output == kPayload && (kind == kDestinationPort || kind == kSourceDestinationPort);
    }
    // Such a datagram's payload from `sender` (network byte order): Match's answer and output.
    bool MatchBoundDatagram(uint32_t sender, const uint8_t* payload, size_t size, std::vector<uint8_t>& out) const;
    // Whether such a datagram from `sender` is the key's (its payload as it is is then the output).
    bool MatchesBoundSender(uint32_t sender) const { return kind != kSourceDestinationPort || sender == sourceAddress; }
    // Whether MatchesBoundSender looks at the sender at all: a receiver that keys on destination
    // and port only need not ask the system for each datagram's sender.
    bool BoundDatagramsNeedSender() const { return kind == kSourceDestinationPort; }

    // Ordered by kind, output, port, destination, source: the order in which the live channel
    // visits its sockets.
    friend bool operator<(const IpSourceKey& a, const IpSourceKey& b)
    {
        return std::tie(a.kind, a.output, a.port, a.destinationAddress, a.sourceAddress) <
               std::tie(b.kind, b.output, b.port, b.destinationAddress, b.sourceAddress);
    }
    friend bool operator==(const IpSourceKey& a, const IpSourceKey& b)
    {
        return std::tie(a.kind, a.output, a.port, a.destinationAddress, a.sourceAddress) ==
               std::tie(b.kind, b.output, b.port, b.destinationAddress, b.sourceAddress);
    }
};

// A host-order address (a.b.c.d as 0xaabbccdd, as the header records hold it) in network byte
// order, and back.
uint32_t HostToNetworkAddress(uint32_t hostOrder);
uint32_t NetworkToHostAddress(uint32_t networkOrder);
