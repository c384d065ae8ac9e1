#pragma once
// The UDP datagrams over IPv4 and IPv6 of a pcap or pcapng capture (read with libpcap), for the
// simulated IP ports that play captures. Link types: Ethernet (with one VLAN tag at most), raw IP,
// BSD loopback and Linux cooked capture; every other frame is left out, and so are IPv6 packets
// whose UDP header does not follow the fixed header at once (extension headers) and IPv4
// fragments after the first.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Platform::Devices {

struct SimPcapDatagram {
    std::int64_t m_TimeNs = 0;        // capture time
    std::vector<std::uint8_t> m_Ip;   // the IP packet, header first, up to its length or the snap length
    bool m_Ipv6 = false;
    std::int32_t m_UdpStart = 0;      // where the UDP header starts in m_Ip
    std::int32_t m_VlanId = 0;        // the frame's VLAN tag (12 bits), 0 untagged
    // Addresses as they stand in the packet (IPv4 in the first 4 bytes, the rest zero).
    std::array<std::uint8_t, 16> m_Source{};
    std::array<std::uint8_t, 16> m_Destination{};
    std::uint16_t m_SourcePort = 0;
    std::uint16_t m_DestinationPort = 0;
};

// False with a reason when the file cannot be read as a capture.
bool SimReadPcap(const std::string& path, std::vector<SimPcapDatagram>& out, std::string& error);

}  // namespace Platform::Devices
