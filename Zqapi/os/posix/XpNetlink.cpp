/*
 * Asks the kernel's routing socket four kinds of question and turns the answers into plain
 * structs. Each query fills an XpNlRequest, gives it a fresh sequence number, opens its own
 * XpNlSocket and hands Ask a callback that reads one reply message at a time. The socket lives for
 * one query, so the sequence counter is the one thing calls share and change. The list queries set
 * the dump flags and collect many messages; the route query takes the first answer.
 */
#include "Zqapi/os/posix/XpNetlink.h"
#include "platform/os/NetlinkMessage.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <linux/neighbour.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Zqapi {

namespace {

// Replies larger than this in all are not read: a route table of a host is far smaller.
constexpr std::size_t kXpNlMaxReply = 8u * 1024u * 1024u;

class XpNlSocket {
public:
    XpNlSocket() : m_fd(socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE)) {}
    ~XpNlSocket()
    {
        if (m_fd >= 0) close(m_fd);
    }
    XpNlSocket(const XpNlSocket&) = delete;
    XpNlSocket& operator=(const XpNlSocket&) = delete;

    // Sends one request and calls `take` for every reply message until the dump ends or, for a
    // plain request, the first answer. False on an error reply or a broken socket.
    template <class Take>
    bool Ask(const void* request, std::size_t length, Take take)
    {
        if (m_fd < 0) return false;
        if (send(m_fd, request, length, 0) != static_cast<ssize_t>(length)) return false;
        const auto* head = static_cast<const nlmsghdr*>(request);
        // NLM_F_DUMP is made of two bits, so the whole value is compared; a test for non-zero
        // would also accept one of them alone.
        const bool dump = (head->nlmsg_flags & NLM_F_DUMP) == NLM_F_DUMP;
        std::vector<std::uint8_t> buffer(64 * 1024);
        std::size_t total = 0;
        for (;;) {
            pollfd p{m_fd, POLLIN, 0};
            // The 2 seconds limit the wait for one datagram, not the whole dump.
            if (poll(&p, 1, 2000) <= 0) return false;
            ssize_t n = recv(m_fd, buffer.data(), buffer.size(), 0);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            total += static_cast<std::size_t>(n);
            if (total > kXpNlMaxReply) return false;
            int left = static_cast<int>(n);
            for (auto* m = reinterpret_cast<nlmsghdr*>(buffer.data()); Platform::NetlinkMessageFits(m, left); m = NLMSG_NEXT(m, left)) {
                // A message with another sequence number does not answer this request and is
                // passed over.
                if (m->nlmsg_seq != head->nlmsg_seq) continue;
                if (m->nlmsg_type == NLMSG_DONE) return true;
                if (m->nlmsg_type == NLMSG_ERROR) {
                    const auto* e = static_cast<const nlmsgerr*>(NLMSG_DATA(m));
                    // An error code of 0 is an acknowledgement. It ends a dump as a success, while
                    // a plain request that gets it has no answer to show and fails.
                    return m->nlmsg_len >= NLMSG_LENGTH(sizeof(nlmsgerr)) && e->error == 0 && dump;
                }
                take(m);
                if (!dump) return true;
            }
        }
    }

private:
    int m_fd;
};

// The counter starts at 1 and the new value is returned, so the first request carries 2. Relaxed
// order is enough because callers on several threads need distinct numbers, nothing more.
std::uint32_t XpNlNextSeq()
{
    static std::uint32_t seq = 1;
    return __atomic_add_fetch(&seq, 1, __ATOMIC_RELAXED);
}

// The message as it is sent: header, body and attributes lie one after the other. nlmsg_len, not
// sizeof, says how much of it goes out, so the attribute area stays unsent until XpNlAddAttribute
// extends that length.
template <class Body>
struct XpNlRequest {
    nlmsghdr m_Head;
    Body m_Body;
    std::uint8_t m_Attributes[64];
};

// Appends one attribute at the aligned end of the message and moves nlmsg_len past it. After 28
// bytes of header and rtmsg, a 16-byte address takes 4 + 16 bytes at offset 28 and the length
// becomes 48. An attribute that would pass `capacity` is left out and the length stays.
void XpNlAddAttribute(nlmsghdr& head, std::size_t capacity, std::uint16_t type, const void* data, std::size_t length)
{
    const std::size_t at = NLMSG_ALIGN(head.nlmsg_len);
    const std::size_t size = RTA_LENGTH(length);
    if (at + RTA_ALIGN(size) > capacity) return;
    auto* rta = reinterpret_cast<rtattr*>(reinterpret_cast<std::uint8_t*>(&head) + at);
    rta->rta_type = type;
    rta->rta_len = static_cast<unsigned short>(size);
    std::memcpy(RTA_DATA(rta), data, length);
    head.nlmsg_len = static_cast<std::uint32_t>(at + RTA_ALIGN(size));
}

}  // namespace

bool XpNlLinks(std::vector<XpLinkInfo>& out)
{
    out.clear();
    XpNlRequest<ifinfomsg> req{};
    req.m_Head.nlmsg_len = NLMSG_LENGTH(sizeof(ifinfomsg));
    req.m_Head.nlmsg_type = RTM_GETLINK;
    req.m_Head.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    req.m_Head.nlmsg_seq = XpNlNextSeq();
    req.m_Body.ifi_family = AF_UNSPEC;
    XpNlSocket s;
    const bool ok = s.Ask(&req, req.m_Head.nlmsg_len, [&](const nlmsghdr* m) {
        if (m->nlmsg_type != RTM_NEWLINK || m->nlmsg_len < NLMSG_LENGTH(sizeof(ifinfomsg))) return;
        const auto* info = static_cast<const ifinfomsg*>(NLMSG_DATA(m));
        XpLinkInfo link;
        link.m_Index = static_cast<std::uint32_t>(info->ifi_index);
        link.m_Type = info->ifi_type;
        link.m_Flags = info->ifi_flags;
        int left = static_cast<int>(IFLA_PAYLOAD(m));
        for (const rtattr* a = IFLA_RTA(info); RTA_OK(a, left); a = RTA_NEXT(a, left)) {
            const auto* data = static_cast<const std::uint8_t*>(RTA_DATA(a));
            const std::size_t n = RTA_PAYLOAD(a);
            // The name attribute carries its terminating zero; strnlen leaves it off and stays
            // within the payload if there is none.
            if (a->rta_type == IFLA_IFNAME)
                link.m_Name.assign(reinterpret_cast<const char*>(data), strnlen(reinterpret_cast<const char*>(data), n));
            else if (a->rta_type == IFLA_ADDRESS)
                link.m_Mac.assign(data, data + n);
            else if (a->rta_type == IFLA_OPERSTATE && n >= 1)
                link.m_OperState = data[0];
        }
        out.push_back(std::move(link));
    });
    // Sorted even after a failed dump, when `out` holds the links that arrived before the failure.
    std::sort(out.begin(), out.end(), [](const XpLinkInfo& a, const XpLinkInfo& b) { return a.m_Index < b.m_Index; });
    return ok;
}

bool XpNlRoute(int family, const std::uint8_t* source, const std::uint8_t* destination, std::uint32_t oif,
               std::uint8_t* nextHop)
{
    const std::size_t size = family == AF_INET6 ? 16 : 4;
    // Cleared first, since a destination on the link yields a route without RTA_GATEWAY and then
    // these zeros are the answer.
    std::memset(nextHop, 0, size);
    XpNlRequest<rtmsg> req{};
    req.m_Head.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    req.m_Head.nlmsg_type = RTM_GETROUTE;
    req.m_Head.nlmsg_flags = NLM_F_REQUEST;
    req.m_Head.nlmsg_seq = XpNlNextSeq();
    req.m_Body.rtm_family = static_cast<unsigned char>(family);
    req.m_Body.rtm_dst_len = static_cast<unsigned char>(size * 8);
    XpNlAddAttribute(req.m_Head, sizeof req, RTA_DST, destination, size);
    static const std::uint8_t zero[16] = {};
    // An all-zero source means that none was chosen, so it is left out of the question like a null
    // one.
    if (source != nullptr && std::memcmp(source, zero, size) != 0) {
        req.m_Body.rtm_src_len = static_cast<unsigned char>(size * 8);
        XpNlAddAttribute(req.m_Head, sizeof req, RTA_SRC, source, size);
    }
    if (oif != 0) XpNlAddAttribute(req.m_Head, sizeof req, RTA_OIF, &oif, sizeof oif);
    // An answer of another type ends Ask with true as well, so `found` is needed to tell a route
    // from it.
    bool found = false;
    XpNlSocket s;
    const bool ok = s.Ask(&req, req.m_Head.nlmsg_len, [&](const nlmsghdr* m) {
        if (m->nlmsg_type != RTM_NEWROUTE) return;
        found = true;
        const auto* r = static_cast<const rtmsg*>(NLMSG_DATA(m));
        int left = static_cast<int>(RTM_PAYLOAD(m));
        for (const rtattr* a = RTM_RTA(r); RTA_OK(a, left); a = RTA_NEXT(a, left))
            if (a->rta_type == RTA_GATEWAY && RTA_PAYLOAD(a) == size) std::memcpy(nextHop, RTA_DATA(a), size);
    });
    return ok && found;
}

bool XpNlDefaultRoutes(int family, std::vector<XpDefaultRoute>& out)
{
    out.clear();
    XpNlRequest<rtmsg> req{};
    req.m_Head.nlmsg_len = NLMSG_LENGTH(sizeof(rtmsg));
    req.m_Head.nlmsg_type = RTM_GETROUTE;
    req.m_Head.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    req.m_Head.nlmsg_seq = XpNlNextSeq();
    req.m_Body.rtm_family = static_cast<unsigned char>(family);
    const std::size_t size = family == AF_INET6 ? 16 : 4;
    XpNlSocket s;
    return s.Ask(&req, req.m_Head.nlmsg_len, [&](const nlmsghdr* m) {
        if (m->nlmsg_type != RTM_NEWROUTE) return;
        const auto* r = static_cast<const rtmsg*>(NLMSG_DATA(m));
        // A default route has a destination prefix of 0 bits. Routes in tables other than the main
        // one are left out.
        if (r->rtm_dst_len != 0 || r->rtm_table != RT_TABLE_MAIN) return;
        XpDefaultRoute route;
        bool gateway = false;
        int left = static_cast<int>(RTM_PAYLOAD(m));
        for (const rtattr* a = RTM_RTA(r); RTA_OK(a, left); a = RTA_NEXT(a, left)) {
            if (a->rta_type == RTA_GATEWAY && RTA_PAYLOAD(a) == size) {
                std::memcpy(route.m_Gateway.data(), RTA_DATA(a), size);
                gateway = true;
            } else if (a->rta_type == RTA_OIF && RTA_PAYLOAD(a) == 4) {
                std::memcpy(&route.m_Index, RTA_DATA(a), 4);
            }
        }
        // A default route without a gateway, such as one over a point-to-point link, is dropped.
        if (gateway) out.push_back(route);
    });
}

bool XpNlNeighbours(int family, std::vector<XpNeighbour>& out)
{
    out.clear();
    XpNlRequest<ndmsg> req{};
    req.m_Head.nlmsg_len = NLMSG_LENGTH(sizeof(ndmsg));
    req.m_Head.nlmsg_type = RTM_GETNEIGH;
    req.m_Head.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    req.m_Head.nlmsg_seq = XpNlNextSeq();
    req.m_Body.ndm_family = static_cast<unsigned char>(family);
    const std::size_t size = family == AF_INET6 ? 16 : 4;
    XpNlSocket s;
    return s.Ask(&req, req.m_Head.nlmsg_len, [&](const nlmsghdr* m) {
        if (m->nlmsg_type != RTM_NEWNEIGH) return;
        const auto* n = static_cast<const ndmsg*>(NLMSG_DATA(m));
        XpNeighbour entry;
        entry.m_Index = static_cast<std::uint32_t>(n->ndm_ifindex);
        entry.m_State = n->ndm_state;
        int left = static_cast<int>(m->nlmsg_len - NLMSG_LENGTH(sizeof(ndmsg)));
        for (const rtattr* a = reinterpret_cast<const rtattr*>(reinterpret_cast<const std::uint8_t*>(n) + NLMSG_ALIGN(sizeof(ndmsg)));
             RTA_OK(a, left); a = RTA_NEXT(a, left)) {
            const auto* data = static_cast<const std::uint8_t*>(RTA_DATA(a));
            if (a->rta_type == NDA_DST && RTA_PAYLOAD(a) == size) std::memcpy(entry.m_Address.data(), data, size);
            if (a->rta_type == NDA_LLADDR) entry.m_Mac.assign(data, data + RTA_PAYLOAD(a));
        }
        // Entries are passed on whatever their state: one not yet resolved can arrive with an
        // empty m_Mac, so the caller has to look at m_Mac and m_State.
        out.push_back(std::move(entry));
    });
}

}  // namespace Zqapi
