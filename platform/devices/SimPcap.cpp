#include "platform/devices/SimPcap.h"

#include <pcap/pcap.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace Platform::Devices {

namespace {

// Where the IP header starts in a frame of the link type, and the frame's VLAN tag; -1 when the
// frame carries neither IPv4 nor IPv6.
int SimPcapIpStart(int linkType, const std::uint8_t* f, std::size_t n, std::int32_t& vlan)
{
    vlan = 0;
    const auto isIp = [](const std::uint8_t* type) {
        return (type[0] == 0x08 && type[1] == 0x00) || (type[0] == 0x86 && type[1] == 0xDD);
    };
    switch (linkType) {
    case DLT_EN10MB: {
        if (n < 14) return -1;
        std::size_t at = 12;
        if (f[at] == 0x81 && f[at + 1] == 0x00) {
            if (n < 18) return -1;
            vlan = (f[at + 2] & 0x0F) << 8 | f[at + 3];
            at += 4;
        }
        return isIp(f + at) ? static_cast<int>(at + 2) : -1;
    }
    case DLT_RAW: return 0;
    case DLT_NULL:
    case DLT_LOOP: return n >= 4 ? 4 : -1;
    case DLT_LINUX_SLL:
        if (n < 16) return -1;
        return isIp(f + 14) ? 16 : -1;
    default: return -1;
    }
}

}  // namespace

bool SimReadPcap(const std::string& path, std::vector<SimPcapDatagram>& out, std::string& error)
{
    out.clear();
    char message[PCAP_ERRBUF_SIZE] = {};
    std::unique_ptr<pcap_t, void (*)(pcap_t*)> capture(
        pcap_open_offline_with_tstamp_precision(path.c_str(), PCAP_TSTAMP_PRECISION_NANO, message), pcap_close);
    if (!capture) {
        error = message;
        return false;
    }
    const int linkType = pcap_datalink(capture.get());
    pcap_pkthdr* header = nullptr;
    const u_char* frame = nullptr;
    int r = 0;
    while ((r = pcap_next_ex(capture.get(), &header, &frame)) == 1) {
        const std::size_t n = header->caplen;
        std::int32_t vlan = 0;
        const int start = SimPcapIpStart(linkType, frame, n, vlan);
        if (start < 0 || n < static_cast<std::size_t>(start) + 20) continue;
        const std::uint8_t* ip = frame + start;
        const std::size_t room = n - static_cast<std::size_t>(start);
        SimPcapDatagram d;
        std::size_t udp = 0, total = 0;
        if ((ip[0] >> 4) == 4) {
            udp = static_cast<std::size_t>(ip[0] & 0x0F) * 4;
            total = static_cast<std::size_t>(ip[2]) << 8 | ip[3];
            // UDP with its header in the capture, not a fragment after the first. A frame the
            // capture cut short (its snap length) is kept as captured: the packet's own lengths then
            // claim more than there is, as they would from a card that passed on a truncated frame.
            if (udp < 20 || ip[9] != 17 || total < udp + 8 || room < udp + 8) continue;
            if (((ip[6] & 0x1F) | ip[7]) != 0) continue;
            std::memcpy(d.m_Source.data(), ip + 12, 4);
            std::memcpy(d.m_Destination.data(), ip + 16, 4);
        } else if ((ip[0] >> 4) == 6) {
            if (room < 48) continue;
            udp = 40;
            total = 40 + (static_cast<std::size_t>(ip[4]) << 8 | ip[5]);
            // UDP right after the fixed header, its header in the capture (a cut-short frame is
            // kept as captured, as for IPv4).
            if (ip[6] != 17 || total < udp + 8) continue;
            d.m_Ipv6 = true;
            std::memcpy(d.m_Source.data(), ip + 8, 16);
            std::memcpy(d.m_Destination.data(), ip + 24, 16);
        } else {
            continue;
        }
        d.m_TimeNs = static_cast<std::int64_t>(header->ts.tv_sec) * 1000000000 + header->ts.tv_usec;
        d.m_Ip.assign(ip, ip + std::min(total, room));
        d.m_UdpStart = static_cast<std::int32_t>(udp);
        d.m_VlanId = vlan;
        d.m_SourcePort = static_cast<std::uint16_t>(ip[udp] << 8 | ip[udp + 1]);
        d.m_DestinationPort = static_cast<std::uint16_t>(ip[udp + 2] << 8 | ip[udp + 3]);
        out.push_back(std::move(d));
    }
    if (r == PCAP_ERROR) {
        error = pcap_geterr(capture.get());
        return false;
    }
    return true;
}

}  // namespace Platform::Devices
