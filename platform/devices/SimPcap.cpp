#include "platform/devices/SimPcap.h"

#include <pcap/pcap.h>

#include <algorithm>
#include <memory>

namespace Platform::Devices {

namespace {

// Where the IPv4 header starts in a frame of the link type; -1 when the frame carries none.
int SimPcapIpStart(int linkType, const std::uint8_t* f, std::size_t n)
{
    switch (linkType) {
    case DLT_EN10MB: {
        if (n < 14) return -1;
        std::size_t at = 12;
        if (f[at] == 0x81 && f[at + 1] == 0x00) {
            if (n < 18) return -1;
            at += 4;
        }
        return f[at] == 0x08 && f[at + 1] == 0x00 ? static_cast<int>(at + 2) : -1;
    }
    case DLT_RAW:
        return 0;
    case DLT_NULL:
    case DLT_LOOP: return n >= 4 ? 4 : -1;
    case DLT_LINUX_SLL:
        if (n < 16) return -1;
        return f[14] == 0x08 && f[15] == 0x00 ? 16 : -1;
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
        const int start = SimPcapIpStart(linkType, frame, n);
        if (start < 0 || n < static_cast<std::size_t>(start) + 20) continue;
        const std::uint8_t* ip = frame + start;
        const std::size_t room = n - static_cast<std::size_t>(start);
        const std::size_t ihl = static_cast<std::size_t>(ip[0] & 0x0F) * 4;
        const std::size_t total = static_cast<std::size_t>(ip[2]) << 8 | ip[3];
        // IPv4, UDP with its header in the capture, not a fragment after the first. A frame the
        // capture cut short (its snap length) is kept as captured: the packet's own lengths then
        // claim more than there is, as they would from a card that passed on a truncated frame.
        if ((ip[0] >> 4) != 4 || ihl < 20 || ip[9] != 17 || total < ihl + 8 || room < ihl + 8) continue;
        if (((ip[6] & 0x1F) | ip[7]) != 0) continue;
        SimPcapDatagram d;
        d.m_TimeNs = static_cast<std::int64_t>(header->ts.tv_sec) * 1000000000 + header->ts.tv_usec;
        d.m_Ip.assign(ip, ip + std::min(total, room));
        d.m_Source = static_cast<std::uint32_t>(ip[12]) << 24 | ip[13] << 16 | ip[14] << 8 | ip[15];
        d.m_Destination = static_cast<std::uint32_t>(ip[16]) << 24 | ip[17] << 16 | ip[18] << 8 | ip[19];
        d.m_SourcePort = static_cast<std::uint16_t>(ip[ihl] << 8 | ip[ihl + 1]);
        d.m_DestinationPort = static_cast<std::uint16_t>(ip[ihl + 2] << 8 | ip[ihl + 3]);
        out.push_back(std::move(d));
    }
    if (r == PCAP_ERROR) {
        error = pcap_geterr(capture.get());
        return false;
    }
    return true;
}

}  // namespace Platform::Devices
