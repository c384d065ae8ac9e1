// The simulated network devices' discovery side: Probes read from the group, one ProbeMatches per
// running device sent back to the Probe's source.

#include "platform/devices/network/SimNetworkDevices.h"

#include <arpa/inet.h>
#include <cstring>
#include <ifaddrs.h>
// Before the kernel headers, which take its definitions when it comes first.
#include <net/if.h>
#include <linux/if_link.h>
#include <linux/if_tunnel.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Platform::Devices {

namespace {

std::vector<std::array<std::uint8_t, 4>> SimLocalAddresses()
{
    std::vector<std::array<std::uint8_t, 4>> out;
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return out;
    for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET) continue;
        std::array<std::uint8_t, 4> ip;
        std::memcpy(ip.data(), &reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr, 4);
        out.push_back(ip);
    }
    freeifaddrs(list);
    return out;
}

// The text of the first element whose qualified name ends in ":name" (attributes allowed), or "".
std::string SimElement(const std::string& xml, const std::string& name)
{
    std::size_t at = 0;
    for (;;) {
        at = xml.find(":" + name, at);
        if (at == std::string::npos) return {};
        const char next = at + name.size() + 1 < xml.size() ? xml[at + name.size() + 1] : '\0';
        if (next == '>' || next == ' ') break;
        at += name.size() + 1;
    }
    const std::size_t close = xml.find('>', at);
    if (close == std::string::npos) return {};
    const std::size_t begin = close + 1;
    const std::size_t end = xml.find("</", begin);
    return end == std::string::npos ? std::string() : xml.substr(begin, end - begin);
}

bool SimSafeId(const std::string& id)
{
    if (id.empty() || id.size() > 100) return false;
    for (char c : id)
        if (c == '<' || c == '>' || c == '&' || c == '"' || static_cast<unsigned char>(c) < 0x20) return false;
    return true;
}

}  // namespace

bool SimNetworkDevices::LinkReachesNoNetwork(const std::uint8_t* message, std::size_t length, std::string& name)
{
    name.clear();
    if (message == nullptr || length < NLMSG_LENGTH(sizeof(ifinfomsg))) return false;
    nlmsghdr header;
    std::memcpy(&header, message, sizeof header);
    if (header.nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg)) || header.nlmsg_len > length) return false;
    // Copied out, so that every attribute is read aligned whatever the caller's buffer.
    std::vector<std::uint8_t> bytes(message, message + header.nlmsg_len);
    auto* h = reinterpret_cast<nlmsghdr*>(bytes.data());
    const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(h));
    std::string kind;
    bool remote = false;
    int left = static_cast<int>(IFLA_PAYLOAD(h));
    for (auto* a = IFLA_RTA(info); RTA_OK(a, left); a = RTA_NEXT(a, left)) {
        if (a->rta_type == IFLA_IFNAME) {
            name.assign(static_cast<const char*>(RTA_DATA(a)), strnlen(static_cast<const char*>(RTA_DATA(a)), RTA_PAYLOAD(a)));
        } else if (a->rta_type == IFLA_LINKINFO) {
            int inner = static_cast<int>(RTA_PAYLOAD(a));
            for (auto* b = static_cast<rtattr*>(RTA_DATA(a)); RTA_OK(b, inner); b = RTA_NEXT(b, inner)) {
                if (b->rta_type == IFLA_INFO_KIND) {
                    kind.assign(static_cast<const char*>(RTA_DATA(b)),
                                strnlen(static_cast<const char*>(RTA_DATA(b)), RTA_PAYLOAD(b)));
                } else if (b->rta_type == IFLA_INFO_DATA) {
                    // A tunnel's remote end: the kinds' own attribute numbers differ, and are read
                    // once the kind is known (it comes first).
                    int data = static_cast<int>(RTA_PAYLOAD(b));
                    for (auto* d = static_cast<rtattr*>(RTA_DATA(b)); RTA_OK(d, data); d = RTA_NEXT(d, data)) {
                        const bool gre = kind == "gre" || kind == "gretap" || kind == "erspan" || kind == "ip6gre" ||
                                         kind == "ip6gretap" || kind == "ip6erspan";
                        const bool iptun = kind == "ipip" || kind == "sit" || kind == "ip6tnl";
                        const bool vti = kind == "vti" || kind == "vti6";
                        if ((gre && d->rta_type == IFLA_GRE_REMOTE) || (iptun && d->rta_type == IFLA_IPTUN_REMOTE) ||
                            (vti && d->rta_type == IFLA_VTI_REMOTE)) {
                            const auto* p = static_cast<const std::uint8_t*>(RTA_DATA(d));
                            for (std::size_t k = 0; k < RTA_PAYLOAD(d); ++k) remote = remote || p[k] != 0;
                        }
                    }
                }
            }
        }
    }
    if (info->ifi_type == ARPHRD_LOOPBACK || (info->ifi_flags & IFF_LOOPBACK) != 0) return true;
    // Links that carry packets only to other links of the namespace or to the other end of their
    // pair. A physical adapter has no kind; VLAN, macvlan and ipvlan links sit on one.
    static const char* const kInside[] = {"veth", "dummy", "bridge"};
    for (const char* k : kInside)
        if (kind == k) return true;
    // IP tunnels without a remote address: the kernel's fallback tunnels (gre0, gretap0, erspan0,
    // ip6tnl0, sit0, ... in every namespace once their module is loaded), which send nothing
    // unless told where to. A tunnel with a remote address reaches whatever its packets are
    // routed to, and may have been made in another namespace with that one's adapters.
    static const char* const kTunnels[] = {"gre",  "gretap", "erspan", "ip6gre", "ip6gretap", "ip6erspan",
                                           "ipip", "sit",    "ip6tnl", "vti",    "vti6"};
    for (const char* k : kTunnels)
        if (kind == k) return !remote;
    return false;
}

bool SimNetworkDevices::LinksReachNoNetwork(std::string* link)
{
    if (link != nullptr) link->clear();
    const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) return false;
    timeval tv{1, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    struct {
        nlmsghdr header;
        ifinfomsg info;
    } request{};
    request.header.nlmsg_len = NLMSG_LENGTH(sizeof(ifinfomsg));
    request.header.nlmsg_type = RTM_GETLINK;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.info.ifi_family = AF_UNSPEC;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (sendto(fd, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
        close(fd);
        return false;
    }
    std::vector<char> buffer(1 << 16);
    bool done = false, listed = false, isolated = true;
    std::string first;
    while (!done) {
        const ssize_t got = recv(fd, buffer.data(), buffer.size(), 0);
        if (got <= 0) break;
        auto left = static_cast<unsigned int>(got);
        for (auto* h = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(h, left); h = NLMSG_NEXT(h, left)) {
            if (h->nlmsg_type == NLMSG_DONE) {
                done = listed = true;
                break;
            }
            if (h->nlmsg_type == NLMSG_ERROR) {
                done = true;
                break;
            }
            if (h->nlmsg_type != RTM_NEWLINK) continue;
            std::string name;
            if (!LinkReachesNoNetwork(reinterpret_cast<const std::uint8_t*>(h), h->nlmsg_len, name) && isolated) {
                isolated = false;
                first = name;
            }
        }
    }
    close(fd);
    if (!listed) return false;
    if (link != nullptr) *link = isolated ? std::string() : first;
    return isolated;
}

bool SimNetworkDevices::StartDiscoveryResponder(const std::vector<std::array<std::uint8_t, 4>>& adapters,
                                                std::string& error)
{
    StopDiscoveryResponder();
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = "no socket";
        return false;
    }
    const int on = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(3702);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        close(fd);
        error = "cannot bind UDP port 3702";
        return false;
    }
    const auto joinOn = adapters.empty() ? SimLocalAddresses() : adapters;
    int joined = 0;
    for (const auto& ip : joinOn) {
        if (ip[0] == 127) continue;
        ip_mreq m{};
        inet_pton(AF_INET, "239.255.255.250", &m.imr_multiaddr);
        std::memcpy(&m.imr_interface, ip.data(), 4);
        if (setsockopt(fd, IPPROTO_IP, IP_ADD_MEMBERSHIP, &m, sizeof m) == 0) ++joined;
    }
    if (joined == 0) {
        close(fd);
        error = "the discovery group could not be joined on any adapter";
        return false;
    }
    m_responderFd = fd;
    m_responderStop = false;
    m_responder = std::thread([this, fd] { RunResponder(fd); });
    return true;
}

void SimNetworkDevices::StopDiscoveryResponder()
{
    m_responderStop = true;
    if (m_responder.joinable()) m_responder.join();
    if (m_responderFd >= 0) close(m_responderFd);
    m_responderFd = -1;
}

void SimNetworkDevices::RunResponder(int fd)
{
    std::vector<char> buffer(65536);
    std::vector<std::string> answered;
    while (!m_responderStop.load()) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        sockaddr_in from{};
        socklen_t length = sizeof from;
        const ssize_t n = recvfrom(fd, buffer.data(), buffer.size(), 0, reinterpret_cast<sockaddr*>(&from), &length);
        if (n <= 0) continue;
        const std::string probe(buffer.data(), static_cast<std::size_t>(n));
        const std::string id = SimElement(probe, "MessageID");
        if (probe.find(":Probe>") == std::string::npos || !SimSafeId(id)) continue;
        // Only a Probe from this host is answered.
        bool local = false;
        for (const auto& ip : SimLocalAddresses()) local = local || std::memcmp(ip.data(), &from.sin_addr, 4) == 0;
        if (!local) continue;
        // The looped-back copy of a Probe already answered is not answered again.
        bool seen = false;
        for (const auto& a : answered) seen = seen || a == id;
        if (seen) continue;
        answered.push_back(id);
        if (answered.size() > 256) answered.erase(answered.begin());
        m_probes++;
        std::vector<std::shared_ptr<SimNetworkDevice>> devices;
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            devices = m_devices;
        }
        int number = 0;
        for (const auto& d : devices) {
            const SimDeviceConfig& c = d->Config();
            std::uint64_t mac = 0;
            if (!c.m_Ports.empty())
                for (std::uint8_t b : c.m_Ports.front().m_Mac) mac = (mac << 8) | b;
            const std::string info = "<Serial>" + std::to_string(c.m_Serial) + "</Serial><TypeNumber>" +
                                     std::to_string(c.m_TypeNumber) + "</TypeNumber><FirmwareVersion>" +
                                     std::to_string(c.m_FirmwareVersion) + "</FirmwareVersion><FirmwareVariant>" +
                                     std::to_string(c.m_FirmwareVariant) + "</FirmwareVariant><Ip>0</Ip><Mac>" +
                                     std::to_string(mac) + "</Mac><OpMode>0</OpMode><Port>" +
                                     std::to_string(d->Ports().m_Service) + "</Port>";
            const std::string answer =
                "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                "<SOAP-ENV:Envelope xmlns:SOAP-ENV=\"http://www.w3.org/2003/05/soap-envelope\" "
                "xmlns:wsa=\"http://schemas.xmlsoap.org/ws/2004/08/addressing\" "
                "xmlns:wsd=\"http://schemas.xmlsoap.org/ws/2005/04/discovery\" "
                "xmlns:Zqapi=\"http://www.morvik.example/ws/v1/zqapi\"><SOAP-ENV:Header>"
                "<wsa:MessageID>urn:uuid:sim-" + std::to_string(c.m_Serial) + "-" + std::to_string(++number) +
                "</wsa:MessageID><wsa:RelatesTo>" + id + "</wsa:RelatesTo>"
                "<wsa:To>http://schemas.xmlsoap.org/ws/2004/08/addressing/role/anonymous</wsa:To>"
                "<wsa:Action>http://schemas.xmlsoap.org/ws/2005/04/discovery/ProbeMatches</wsa:Action>"
                "</SOAP-ENV:Header><SOAP-ENV:Body><wsd:ProbeMatches><wsd:ProbeMatch><wsa:EndpointReference>"
                "<wsa:Address>urn:uuid:zqe-" + std::to_string(c.m_Serial) + "</wsa:Address></wsa:EndpointReference>"
                "<wsd:Types>Zqapi:ZQE</wsd:Types><wsd:XAddrs>http://" + d->Address() + ":" +
                std::to_string(d->Ports().m_Service) + "/</wsd:XAddrs><wsd:MetadataVersion>1</wsd:MetadataVersion>"
                "<Zqapi:DeviceInfoShort>" + info + "</Zqapi:DeviceInfoShort></wsd:ProbeMatch></wsd:ProbeMatches>"
                "</SOAP-ENV:Body></SOAP-ENV:Envelope>";
            sendto(fd, answer.data(), answer.size(), 0, reinterpret_cast<sockaddr*>(&from), sizeof from);
        }
    }
}

}  // namespace Platform::Devices
