// The simulated ports' capture reader: UDP datagrams over IPv4 and IPv6, whole or cut short by
// the capture's snap length, with and without a VLAN tag.

#include "platform/devices/SimPcap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

namespace SimPcapShortFrameTest {

using Bytes = std::vector<std::uint8_t>;

// Appends the value low byte first. The magic number 0xA1B2C3D4 thus lands in the file as D4 C3 B2
// A1, which tells a pcap reader that the other header fields are little-endian too.
void PutLe32(Bytes& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// An Ethernet frame carrying one UDP datagram of `payload` bytes (bytes 0, 1, 2, ...).
Bytes Frame(bool ipv6, int vlan, std::size_t payload)
{
    Bytes f = {0x01, 0x00, 0x5E, 0x01, 0x02, 0x03, 0x02, 0x00, 0x00, 0x00, 0x00, 0x01};
    // Zero stands for no tag. Otherwise four bytes go between the addresses and the EtherType, 81
    // 00 00 64 for VLAN 100, and the link header grows from 14 to 18 bytes.
    if (vlan != 0) {
        f.insert(f.end(), {0x81, 0x00, static_cast<std::uint8_t>(vlan >> 8), static_cast<std::uint8_t>(vlan)});
    }
    // A UDP length counts its own 8-byte header, so 100 bytes of payload give 108.
    const std::size_t udpLength = 8 + payload;
    if (ipv6) {
        // The IPv6 length field leaves out the 40-byte IPv6 header and holds just the 108 bytes of
        // UDP.
        f.insert(f.end(), {0x86, 0xDD, 0x60, 0, 0, 0, static_cast<std::uint8_t>(udpLength >> 8),
                           static_cast<std::uint8_t>(udpLength), 17, 64});
        for (int i = 0; i < 16; ++i) f.push_back(static_cast<std::uint8_t>(0x20 + i));  // source
        f.push_back(0xFF);
        for (int i = 1; i < 16; ++i) f.push_back(static_cast<std::uint8_t>(i));  // destination
    } else {
        // The IPv4 length field, unlike the IPv6 one, includes its own header: 20 + 108 = 128.
        const std::size_t total = 20 + udpLength;
        f.insert(f.end(), {0x08, 0x00, 0x45, 0, static_cast<std::uint8_t>(total >> 8), static_cast<std::uint8_t>(total),
                           0, 0, 0x40, 0, 64, 17, 0, 0, 10, 0, 0, 1, 239, 1, 2, 3});
    }
    // Ports 0x1388 and 0x138C are 5000 and 5004, the values the test expects back. The checksum
    // stays zero.
    f.insert(f.end(), {0x13, 0x88, 0x13, 0x8C, static_cast<std::uint8_t>(udpLength >> 8),
                       static_cast<std::uint8_t>(udpLength), 0, 0});
    for (std::size_t i = 0; i < payload; ++i) f.push_back(static_cast<std::uint8_t>(i));
    return f;
}

// A classic pcap file (Ethernet) of the frame, cut to `snap` bytes.
std::string WritePcap(const std::string& name, const Bytes& frame, std::uint32_t snap)
{
    Bytes out;
    PutLe32(out, 0xA1B2C3D4u);
    out.insert(out.end(), {2, 0, 4, 0});
    PutLe32(out, 0);
    PutLe32(out, 0);
    PutLe32(out, snap);
    PutLe32(out, 1);
    // The record header holds two lengths, the bytes kept and the frame's full size. An untagged
    // IPv4 frame of 142 bytes with a snap of 74 is written as 74 and 142, which is how a capture
    // shows that a frame was cut.
    const auto caplen = static_cast<std::uint32_t>(std::min<std::size_t>(frame.size(), snap));
    PutLe32(out, 1);
    PutLe32(out, 0);
    PutLe32(out, caplen);
    PutLe32(out, static_cast<std::uint32_t>(frame.size()));
    out.insert(out.end(), frame.begin(), frame.begin() + caplen);
    const std::string path = (std::filesystem::temp_directory_path() / name).string();
    // The stream is a temporary, closed at the end of this statement, so the file is complete
    // before its path is returned. The caller removes it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    return path;
}

struct Case {
    const char* m_Name;
    bool m_Ipv6;
    int m_Vlan;
    // Counted from the start of the Ethernet frame, so the cases add the link header, 14 bytes or
    // 18 with a tag, to the IP bytes they want kept.
    std::uint32_t m_Snap;
    std::size_t m_IpKept;  // bytes of the IP packet the datagram keeps
};

TEST(SimPcapShortFrame, KeepsWhatTheCaptureHolds)
{
    // 100 bytes of payload: IPv4 packet 128 bytes, IPv6 packet 148 bytes.
    const Case cases[] = {
        {"v4 whole", false, 0, 65535, 128},
        {"v4 cut", false, 0, 14 + 60, 60},
        {"v4 vlan cut", false, 100, 18 + 60, 60},
        {"v6 whole", true, 0, 65535, 148},
        {"v6 cut", true, 0, 14 + 70, 70},
        {"v6 vlan cut", true, 7, 18 + 70, 70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m_Name);
        // The process id keeps test processes running at the same time from writing each other's
        // file.
        const std::string path = WritePcap("simpcap_short_" + std::to_string(::getpid()) + ".pcap",
                                           Frame(c.m_Ipv6, c.m_Vlan, 100), c.m_Snap);
        std::vector<Platform::Devices::SimPcapDatagram> out;
        std::string error;
        ASSERT_TRUE(Platform::Devices::SimReadPcap(path, out, error)) << error;
        // Removed before the next assertion, which would leave the test and the file behind.
        std::filesystem::remove(path);
        ASSERT_EQ(out.size(), 1u);
        const auto& d = out.front();
        EXPECT_EQ(d.m_Ipv6, c.m_Ipv6);
        EXPECT_EQ(d.m_VlanId, c.m_Vlan);
        EXPECT_EQ(d.m_Ip.size(), c.m_IpKept);
        // The offset counts from the start of m_Ip, so it is the IP header's size, whatever the
        // link header was.
        EXPECT_EQ(d.m_UdpStart, c.m_Ipv6 ? 40 : 20);
        EXPECT_EQ(d.m_SourcePort, 5000);
        EXPECT_EQ(d.m_DestinationPort, 5004);
        EXPECT_EQ(d.m_Destination[0], c.m_Ipv6 ? 0xFF : 239);
        // The packet's own length still claims the whole datagram.
        const std::size_t claimed = c.m_Ipv6 ? 40u + (d.m_Ip[4] << 8 | d.m_Ip[5]) : (d.m_Ip[2] << 8 | d.m_Ip[3]);
        EXPECT_EQ(claimed, c.m_Ipv6 ? 148u : 128u);
    }
}

TEST(SimPcapShortFrame, DropsFramesWithoutTheirUdpHeader)
{
    for (const bool ipv6 : {false, true}) {
        SCOPED_TRACE(ipv6 ? "v6" : "v4");
        // 38 bytes for IPv4 and 58 for IPv6. The IP header is whole, but the cut falls after the
        // two ports, before the UDP length.
        const std::uint32_t snap = 14 + (ipv6 ? 40 : 20) + 4;  // half a UDP header
        const std::string path =
            WritePcap("simpcap_noudp_" + std::to_string(::getpid()) + ".pcap", Frame(ipv6, 0, 100), snap);
        std::vector<Platform::Devices::SimPcapDatagram> out;
        std::string error;
        // Such a frame is passed over without failing the read: the call returns true and the list
        // stays empty.
        ASSERT_TRUE(Platform::Devices::SimReadPcap(path, out, error)) << error;
        std::filesystem::remove(path);
        EXPECT_TRUE(out.empty());
    }
}

}  // namespace SimPcapShortFrameTest
