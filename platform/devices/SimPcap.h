#pragma once
// The UDP datagrams over IPv4 of a pcap or pcapng capture (read with libpcap), for the simulated
// IP ports that play captures. Link types: Ethernet (with one VLAN tag at most), raw IP, BSD
// loopback and Linux cooked capture; every other frame is left out.

#include <cstdint>
#include <string>
#include <vector>

namespace Platform::Devices {

struct SimPcapDatagram {
    std::int64_t m_TimeNs = 0;        // capture time
    std::vector<std::uint8_t> m_Ip;   // the IPv4 packet, header first, up to its total length or the snap length
    std::uint32_t m_Source = 0;       // addresses, first byte highest
    std::uint32_t m_Destination = 0;
    std::uint16_t m_SourcePort = 0;
    std::uint16_t m_DestinationPort = 0;
};

// False with a reason when the file cannot be read as a capture.
bool SimReadPcap(const std::string& path, std::vector<SimPcapDatagram>& out, std::string& error);

}  // namespace Platform::Devices
