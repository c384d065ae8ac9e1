/*
 * Lists, creates and deletes network links by building rtnetlink messages in byte vectors and
 * exchanging them with the kernel. A change request starts in LinkRequest, grows through
 * AddAttribute, OpenNest and CloseNest, and ends in Transact, which writes the total length, so
 * every attribute must be in place before that call. Listing runs its own receive loop, because a
 * dump is answered with many messages instead of one acknowledgement. Each exchange opens and
 * closes its own socket, and nothing is kept between calls.
 */
#include "platform/netcfg/NetLinks.h"
#include "platform/os/NetlinkMessage.h"

#include <linux/if_arp.h>
#include <linux/if_link.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>

namespace Platform::NetCfg {

namespace {

class RouteSocket {
public:
    RouteSocket() : m_fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {}
    ~RouteSocket()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    RouteSocket(const RouteSocket&) = delete;
    RouteSocket& operator=(const RouteSocket&) = delete;
    int Fd() const { return m_fd; }

private:
    int m_fd;
};

// Appends one attribute, zero-padded to netlink's 4-byte alignment, while rta_len records the
// unpadded length: a 2-byte VLAN ID takes 8 bytes of the vector and records 6. The resize may move
// the storage, so pointers taken into the message earlier are invalid afterwards.
void AddAttribute(std::vector<std::uint8_t>& msg, unsigned short type, const void* data, std::size_t size)
{
    const std::size_t start = msg.size();
    msg.resize(start + RTA_SPACE(size));
    auto* rta = reinterpret_cast<rtattr*>(msg.data() + start);
    rta->rta_type = type;
    rta->rta_len = static_cast<unsigned short>(RTA_LENGTH(size));
    // A nest header comes with null data and size 0, and memcpy must not be given a null pointer.
    if (size > 0) std::memcpy(RTA_DATA(rta), data, size);
}

// Opens a nested attribute; returns its offset for CloseNest.
std::size_t OpenNest(std::vector<std::uint8_t>& msg, unsigned short type)
{
    // An offset and not a pointer, since attributes added inside the nest can reallocate the
    // vector.
    const std::size_t start = msg.size();
    AddAttribute(msg, type, nullptr, 0);
    return start;
}

// The length written reaches from the nest's header to the current end of the message. So this
// must run after the last inner attribute and before anything that belongs outside the nest is
// appended.
void CloseNest(std::vector<std::uint8_t>& msg, std::size_t start)
{
    auto* rta = reinterpret_cast<rtattr*>(msg.data() + start);
    rta->rta_len = static_cast<unsigned short>(msg.size() - start);
}

// Sends one request and reads the kernel's acknowledgement; 0 or an errno value.
int Transact(std::vector<std::uint8_t>& msg)
{
    auto* hdr = reinterpret_cast<nlmsghdr*>(msg.data());
    hdr->nlmsg_len = static_cast<std::uint32_t>(msg.size());
    // The socket carries this one request only, so replies are not matched by sequence number.
    hdr->nlmsg_seq = 1;
    RouteSocket sock;
    if (sock.Fd() < 0) return errno;
    // nl_pid stays 0, which addresses the kernel.
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(sock.Fd(), msg.data(), msg.size(), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0)
        return errno;
    std::vector<std::uint8_t> buf(8192);
    ssize_t n = ::recv(sock.Fd(), buf.data(), buf.size(), 0);
    if (n < 0) return errno;
    for (auto* h = reinterpret_cast<nlmsghdr*>(buf.data()); NetlinkMessageFits(h, n); h = NLMSG_NEXT(h, n)) {
        if (h->nlmsg_type == NLMSG_ERROR) {
            const auto* err = static_cast<const nlmsgerr*>(NLMSG_DATA(h));
            // An acknowledgement of success is also an NLMSG_ERROR message, with error 0. Failures
            // carry a negated errno value: -17 (EEXIST) is returned as 17.
            return -err->error;
        }
    }
    // The datagram held no acknowledgement, so the outcome of the request is unknown.
    return EPROTO;
}

// Builds the header and the ifinfomsg that each change request starts with. NLM_F_ACK makes the
// kernel answer on success too; without it Transact would wait in recv after a request that
// succeeded. Index 0 selects no link, in which case an IFLA_IFNAME attribute has to name it.
std::vector<std::uint8_t> LinkRequest(unsigned short type, unsigned short flags, int index)
{
    std::vector<std::uint8_t> msg(NLMSG_SPACE(sizeof(ifinfomsg)));
    auto* hdr = reinterpret_cast<nlmsghdr*>(msg.data());
    hdr->nlmsg_type = type;
    hdr->nlmsg_flags = static_cast<unsigned short>(NLM_F_REQUEST | NLM_F_ACK | flags);
    auto* info = static_cast<ifinfomsg*>(NLMSG_DATA(hdr));
    info->ifi_family = AF_UNSPEC;
    info->ifi_index = index;
    return msg;
}

// The meaning of the attribute numbers inside IFLA_INFO_DATA depends on the link kind, so they are
// read only once the kind is known to be "vlan". This relies on IFLA_INFO_KIND coming first in the
// nest.
void ReadLinkInfo(const rtattr* nest, HostLink& link)
{
    int len = static_cast<int>(RTA_PAYLOAD(nest));
    for (const rtattr* a = static_cast<const rtattr*>(RTA_DATA(nest)); RTA_OK(a, len); a = RTA_NEXT(a, len)) {
        if (a->rta_type == IFLA_INFO_KIND) {
            // strnlen drops the terminator that the payload may include and stays within the
            // payload when there is none.
            link.kind.assign(static_cast<const char*>(RTA_DATA(a)), strnlen(static_cast<const char*>(RTA_DATA(a)), RTA_PAYLOAD(a)));
        } else if (a->rta_type == IFLA_INFO_DATA && link.kind == "vlan") {
            int dlen = static_cast<int>(RTA_PAYLOAD(a));
            for (const rtattr* d = static_cast<const rtattr*>(RTA_DATA(a)); RTA_OK(d, dlen); d = RTA_NEXT(d, dlen))
                if (d->rta_type == IFLA_VLAN_ID && RTA_PAYLOAD(d) >= 2) {
                    std::uint16_t id = 0;
                    std::memcpy(&id, RTA_DATA(d), 2);
                    link.vlanId = id;
                }
        }
    }
}

}  // namespace

// Sends one dump request and collects links until NLMSG_DONE arrives. On every failure `out` is
// left empty, so a caller never gets a partial list.
bool ListHostLinks(std::vector<HostLink>& out, int& error)
{
    out.clear();
    error = 0;
    RouteSocket sock;
    if (sock.Fd() < 0) {
        error = errno;
        return false;
    }
    std::vector<std::uint8_t> msg(NLMSG_SPACE(sizeof(ifinfomsg)));
    auto* hdr = reinterpret_cast<nlmsghdr*>(msg.data());
    hdr->nlmsg_len = static_cast<std::uint32_t>(msg.size());
    hdr->nlmsg_type = RTM_GETLINK;
    hdr->nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    hdr->nlmsg_seq = 1;
    static_cast<ifinfomsg*>(NLMSG_DATA(hdr))->ifi_family = AF_UNSPEC;
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(sock.Fd(), msg.data(), msg.size(), 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
        error = errno;
        return false;
    }
    std::vector<std::uint8_t> buf(32768);
    for (;;) {
        const ssize_t got = ::recv(sock.Fd(), buf.data(), buf.size(), 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            error = errno;
            out.clear();
            return false;
        }
        // NLMSG_NEXT subtracts each message's aligned length from n, so the walk needs a
        // modifiable count.
        ssize_t n = got;
        for (auto* h = reinterpret_cast<nlmsghdr*>(buf.data()); NetlinkMessageFits(h, n); h = NLMSG_NEXT(h, n)) {
            if (h->nlmsg_type == NLMSG_DONE) {
                std::sort(out.begin(), out.end(), [](const HostLink& a, const HostLink& b) { return a.index < b.index; });
                return true;
            }
            if (h->nlmsg_type == NLMSG_ERROR) {
                error = -static_cast<const nlmsgerr*>(NLMSG_DATA(h))->error;
                out.clear();
                return false;
            }
            if (h->nlmsg_type != RTM_NEWLINK) continue;
            const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(h));
            // VLAN links over an Ethernet device report this hardware type too, so they stay in
            // the list.
            if (info->ifi_type != ARPHRD_ETHER) continue;
            HostLink link;
            link.index = info->ifi_index;
            int len = static_cast<int>(IFLA_PAYLOAD(h));
            for (const rtattr* a = IFLA_RTA(info); RTA_OK(a, len); a = RTA_NEXT(a, len)) {
                if (a->rta_type == IFLA_IFNAME)
                    link.name.assign(static_cast<const char*>(RTA_DATA(a)), strnlen(static_cast<const char*>(RTA_DATA(a)), RTA_PAYLOAD(a)));
                else if (a->rta_type == IFLA_LINK && RTA_PAYLOAD(a) >= 4)
                    std::memcpy(&link.parentIndex, RTA_DATA(a), 4);
                else if (a->rta_type == IFLA_LINKINFO)
                    ReadLinkInfo(a, link);
                else if (a->rta_type == IFLA_IFALIAS)
                    link.alias.assign(static_cast<const char*>(RTA_DATA(a)), strnlen(static_cast<const char*>(RTA_DATA(a)), RTA_PAYLOAD(a)));
            }
            // Other kinds can report IFLA_LINK as well, a veth for its peer for example, and that
            // is no parent. The test stands after the loop because the kind may be read later than
            // IFLA_LINK.
            if (link.kind != "vlan") link.parentIndex = 0;
            out.push_back(std::move(link));
        }
    }
}

int AddVlanLink(int parentIndex, const std::string& name, int vlanId, const std::string& alias)
{
    // NLM_F_EXCL turns an existing link of this name into an EEXIST error, and the early return
    // then keeps the alias and delete steps below away from that link.
    std::vector<std::uint8_t> msg = LinkRequest(RTM_NEWLINK, NLM_F_CREATE | NLM_F_EXCL, 0);
    AddAttribute(msg, IFLA_IFNAME, name.c_str(), name.size() + 1);
    const std::uint32_t parent = static_cast<std::uint32_t>(parentIndex);
    AddAttribute(msg, IFLA_LINK, &parent, sizeof parent);
    const std::size_t info = OpenNest(msg, IFLA_LINKINFO);
    // Length 4 leaves out the terminator, which the kernel does not require for the kind.
    AddAttribute(msg, IFLA_INFO_KIND, "vlan", 4);
    const std::size_t data = OpenNest(msg, IFLA_INFO_DATA);
    const std::uint16_t id = static_cast<std::uint16_t>(vlanId);
    AddAttribute(msg, IFLA_VLAN_ID, &id, sizeof id);
    CloseNest(msg, data);
    CloseNest(msg, info);
    if (const int error = Transact(msg); error != 0) return error;
    // The kernel takes an alias only on a link that exists: a second request, by name.
    std::vector<std::uint8_t> set = LinkRequest(RTM_NEWLINK, 0, 0);
    AddAttribute(set, IFLA_IFNAME, name.c_str(), name.size() + 1);
    AddAttribute(set, IFLA_IFALIAS, alias.data(), alias.size());
    const int error = Transact(set);
    if (error != 0) {
        std::vector<std::uint8_t> del = LinkRequest(RTM_DELLINK, 0, 0);
        AddAttribute(del, IFLA_IFNAME, name.c_str(), name.size() + 1);
        // The result is dropped so that the caller gets the error that made the alias fail.
        Transact(del);
    }
    return error;
}

int DeleteLink(int index)
{
    std::vector<std::uint8_t> msg = LinkRequest(RTM_DELLINK, 0, index);
    return Transact(msg);
}

// Looks for the effective capability mask in the process status. When the file cannot be opened,
// the first getline fails and the answer is false.
bool HasNetAdmin()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("CapEff:", 0) != 0) continue;
        // The mask is hexadecimal, and stoull skips the blank space after the colon. For example,
        // a80425fb shifted right by 12 is a8042, whose lowest bit is 0: no capability.
        const unsigned long long caps = std::stoull(line.substr(7), nullptr, 16);
        return (caps >> 12) & 1;  // CAP_NET_ADMIN
    }
    return false;
}

}  // namespace Platform::NetCfg
