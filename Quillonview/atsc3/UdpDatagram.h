#pragma once
// The addresses and payload of an IPv4/UDP datagram as the ATSC 3.0 analysis reads them. The
// payload ends at the UDP length, within the IP total length and the bytes received: padding that
// a capture or a link adds after the datagram never reaches the signalling or media readers.
// Nothing is copied and nothing allocated.

#include "Quillonview/foundation/Ipv4Address.h"

#include <cstddef>
#include <cstdint>

namespace Atsc3 {

struct UdpDatagramView {
    Ipv4Address source{};
    Ipv4Address destination{};
    std::uint16_t sourcePort = 0;
    std::uint16_t destinationPort = 0;
    std::uint8_t protocol = 0;  // 17 for UDP; the caller decides what else it takes
    bool fragment = false;      // more fragments follow, or not the first fragment
    const std::uint8_t* payload = nullptr;
    std::size_t payloadSize = 0;
};

// Reads the IPv4 header and the eight bytes after it as a UDP header. Throws OutOfBoundsException
// when the range is shorter than the two headers, std::logic_error "Malformed IPv4 Header" for a
// version other than 4 or a header length below 20 bytes, and "Malformed UDP Header" for a UDP
// length below 8.
UdpDatagramView ParseUdpDatagram(const std::uint8_t* data, std::size_t size);

}  // namespace Atsc3
