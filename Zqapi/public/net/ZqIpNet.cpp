/*
 * Finds the host adapter behind a MAC address, opens UDP sockets and manages multicast
 * memberships. OpenIpRxSocket looks up the adapter's local address and interface index and, for a
 * group, opens a bound socket through OpenUdpSocket; JoinMulticastGroups and LeaveMulticastGroups
 * then act on that socket and should get the same address and index. Two helpers build the
 * membership request, one for a given source and one for any source. Addresses are raw bytes in
 * network order, 4 for IPv4 and 16 for IPv6, and no state is kept here between calls.
 */
#include "Zqapi/public/net/ZqIpNet.h"

#include "Zqapi/os/Xp.h"

#include <arpa/inet.h>
#include <cstring>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>

namespace Zqapi {

namespace {

bool ZqIpNetIsMulticast(bool ipv6, const std::uint8_t* address)
{
    return ipv6 ? IsIpV6Multicast(address) : IsIpV4Multicast(address);
}

// The socket address of a group or source for the group-and-source requests.
sockaddr_storage ZqIpNetSockaddr6(const std::uint8_t* address)
{
    // sockaddr_storage is large and aligned enough for the cast. Zeroing it leaves port and scope
    // at 0, as only the address is filled in.
    sockaddr_storage s{};
    auto* a = reinterpret_cast<sockaddr_in6*>(&s);
    a->sin6_family = AF_INET6;
    std::memcpy(&a->sin6_addr, address, 16);
    return s;
}

ZQAPI_RESULT ZqIpNetSourceMembership(bool join, bool ipv6, std::uint32_t interfaceIndex, IXpSocket* socket,
                                     const std::uint8_t* interfaceAddress, const std::uint8_t* group,
                                     const std::uint8_t* source)
{
    // IPv6 picks the interface by index and ignores interfaceAddress; IPv4 does the reverse. A
    // leave must pass the same values as its join, or the kernel finds no membership to drop.
    if (ipv6) {
        group_source_req r{};
        r.gsr_interface = interfaceIndex;
        r.gsr_group = ZqIpNetSockaddr6(group);
        r.gsr_source = ZqIpNetSockaddr6(source);
        return socket->SetSockOpt(IPPROTO_IPV6, join ? MCAST_JOIN_SOURCE_GROUP : MCAST_LEAVE_SOURCE_GROUP, &r, sizeof r);
    }
    ip_mreq_source r{};
    std::memcpy(&r.imr_multiaddr, group, 4);
    std::memcpy(&r.imr_sourceaddr, source, 4);
    if (interfaceAddress != nullptr) std::memcpy(&r.imr_interface, interfaceAddress, 4);
    return socket->SetSockOpt(IPPROTO_IP, join ? IP_ADD_SOURCE_MEMBERSHIP : IP_DROP_SOURCE_MEMBERSHIP, &r, sizeof r);
}

ZQAPI_RESULT ZqIpNetAnySourceMembership(bool join, bool ipv6, std::uint32_t interfaceIndex, IXpSocket* socket,
                                        const std::uint8_t* interfaceAddress, const std::uint8_t* group)
{
    if (ipv6) {
        ipv6_mreq r{};
        std::memcpy(&r.ipv6mr_multiaddr, group, 16);
        r.ipv6mr_interface = interfaceIndex;
        return socket->SetSockOpt(IPPROTO_IPV6, join ? IPV6_ADD_MEMBERSHIP : IPV6_DROP_MEMBERSHIP, &r, sizeof r);
    }
    ip_mreq r{};
    std::memcpy(&r.imr_multiaddr, group, 4);
    if (interfaceAddress != nullptr) std::memcpy(&r.imr_interface, interfaceAddress, 4);
    return socket->SetSockOpt(IPPROTO_IP, join ? IP_ADD_MEMBERSHIP : IP_DROP_MEMBERSHIP, &r, sizeof r);
}

}  // namespace

ZQAPI_RESULT NetGetInterfaceByMac(const std::uint8_t* mac, int* up, std::uint32_t* interfaceIndex)
{
    return Xp::Instance().NetGetInterfaceIndex(mac, nullptr, nullptr, up, interfaceIndex);
}

ZQAPI_RESULT NetGetAdapterAddressOfKind(const std::uint8_t* mac, std::int32_t vlanId, int kind, std::uint8_t* address,
                                        std::uint32_t* interfaceIndex)
{
    // A VLAN id of 0 means none and is passed down as a null pointer.
    return Xp::Instance().NetGetAdapterAddress(mac, vlanId != 0 ? &vlanId : nullptr, kind, address, nullptr, nullptr,
                                               interfaceIndex);
}

ZQAPI_RESULT NetCheckAdapterAddress(bool ipv6, const std::uint8_t* mac, const std::uint8_t* address, bool allowLoopback)
{
    if (address == nullptr) return ZQAPI_E_INVALID_ARG;
    // Loopback is settled by allowLoopback alone, without asking about the adapter.
    if (ipv6 ? IsIpV6Loopback(address) : IsIpV4Loopback(address))
        return allowLoopback ? ZQAPI_OK : ZQAPI_E_INVALID_IP_ADDR;
    return Xp::Instance().NetIsLocalAddress(ipv6, mac, nullptr, address);
}

// On success the caller owns the socket in *socketOut. Once the arguments are accepted, a failure
// leaves it null and the unique_ptr deletes the half-made socket.
ZQAPI_RESULT OpenUdpSocket(const std::uint8_t* localAddress, std::uint16_t port, bool ipv6, IXpSocket** socketOut,
                           std::uint32_t scopeId, int protocol)
{
    if (socketOut == nullptr || localAddress == nullptr) return ZQAPI_E_INVALID_ARG;
    *socketOut = nullptr;
    std::unique_ptr<IXpSocket> s(Xp::Instance().CreateSocket());
    if (!s) return ZQAPI_E_OUT_OF_MEM;
    ZQAPI_RESULT r = s->Create(ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM, protocol);
    if (r != ZQAPI_OK) return r;
    const int one = 1;
    // Must precede Bind: it lets several receivers on this host bind the same group and port.
    r = s->SetSockOpt(SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    if (r != ZQAPI_OK) return r;
    if (ZqIpNetIsMulticast(ipv6, localAddress)) {
        // Only the groups this socket joins, not every group some socket of the host joined.
        const int zero = 0;
        // The result is not looked at, so the open goes on where the option is refused.
        s->SetSockOpt(ipv6 ? IPPROTO_IPV6 : IPPROTO_IP, ipv6 ? IPV6_MULTICAST_ALL : IP_MULTICAST_ALL, &zero, sizeof zero);
    }
    if (ipv6) {
        sockaddr_in6 a{};
        a.sin6_family = AF_INET6;
        a.sin6_port = htons(port);
        std::memcpy(&a.sin6_addr, localAddress, 16);
        // A link-local address is ambiguous without its interface, so the scope goes into the
        // bind.
        a.sin6_scope_id = scopeId;
        r = s->Bind(reinterpret_cast<const sockaddr*>(&a), sizeof a);
    } else {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(port);
        std::memcpy(&a.sin_addr, localAddress, 4);
        r = s->Bind(reinterpret_cast<const sockaddr*>(&a), sizeof a);
    }
    if (r != ZQAPI_OK) return r;
    *socketOut = s.release();
    return ZQAPI_OK;
}

ZQAPI_RESULT OpenIpRxSocket(bool ipv6, const std::uint8_t* mac, std::int32_t vlanId, std::uint8_t* localAddress,
                            const std::uint8_t* wanted, std::uint16_t port, IXpSocket** socket,
                            std::uint32_t* interfaceIndex)
{
    if (socket == nullptr || localAddress == nullptr || wanted == nullptr) return ZQAPI_E_INVALID_ARG;
    // On entry *socket must be null or a socket to give up, never uninitialised. For a unicast
    // address it then stays null even with ZQAPI_OK, since only a group gets a socket here.
    delete *socket;
    *socket = nullptr;
    const bool multicast = ZqIpNetIsMulticast(ipv6, wanted);
    if (!ipv6) {
        ZQAPI_RESULT r = NetGetAdapterAddressOfKind(mac, vlanId, XP_ADDR_IPV4, localAddress, interfaceIndex);
        if (r != ZQAPI_OK) return r;
        if (multicast && OpenUdpSocket(wanted, port, false, socket, 0, 0) != ZQAPI_OK) return ZQAPI_E_BIND;
        return ZQAPI_OK;
    }
    // A group or an all-zero address does not say which local address to use, so the adapter is
    // asked for one kind after another until a lookup succeeds.
    if (multicast || IsIpAddressZero(true, wanted)) {
        ZQAPI_RESULT r = ZQAPI_E_NO_ADAPTER_IP_ADDR;
        for (int kind : {XP_ADDR_IPV6_LINK_LOCAL, XP_ADDR_IPV6_UNIQUE_LOCAL, XP_ADDR_NONE}) {
            r = NetGetAdapterAddressOfKind(mac, vlanId, kind, localAddress, interfaceIndex);
            if (r == ZQAPI_OK) break;
        }
        if (r != ZQAPI_OK) {
            // The match lookup is given an address in this buffer, as in the unicast case below,
            // so the last try starts from zeros and not from what earlier lookups left.
            std::memset(localAddress, 0, 16);
            r = NetGetAdapterAddressOfKind(mac, vlanId, XP_ADDR_IPV6_MATCH, localAddress, interfaceIndex);
            if (r != ZQAPI_OK) return r;
        }
        if (multicast) {
            const std::uint32_t scope = interfaceIndex != nullptr ? *interfaceIndex : 0;
            if (OpenUdpSocket(wanted, port, true, socket, scope, 0) != ZQAPI_OK) return ZQAPI_E_BIND;
        }
        return ZQAPI_OK;
    }
    // The kind follows the prefix: fe80::1 is looked up as link-local, fd00::5 as unique-local and
    // 2001:db8::1 by match, which needs the address in the buffer beforehand.
    int kind = XP_ADDR_IPV6_MATCH;
    if (IsIpV6LinkLocal(wanted)) kind = XP_ADDR_IPV6_LINK_LOCAL;
    else if (IsIpV6UniqueLocal(wanted)) kind = XP_ADDR_IPV6_UNIQUE_LOCAL;
    if (kind == XP_ADDR_IPV6_MATCH) std::memcpy(localAddress, wanted, 16);
    ZQAPI_RESULT r = NetGetAdapterAddressOfKind(mac, vlanId, kind, localAddress, interfaceIndex);
    if (r != ZQAPI_OK) return r;
    // The lookup serves to find the adapter and its index; the caller gets the address it asked
    // for, whatever the lookup wrote.
    std::memcpy(localAddress, wanted, 16);
    return ZQAPI_OK;
}

ZQAPI_RESULT JoinMulticastGroups(bool ipv6, std::uint32_t interfaceIndex, IXpSocket* socket,
                                 const std::uint8_t* interfaceAddress, const std::uint8_t* group,
                                 const std::vector<ZqIpSrcFlt>& sources)
{
    if (socket == nullptr || group == nullptr) return ZQAPI_E_INVALID_ARG;
    const std::size_t size = ipv6 ? 16 : 4;
    if (sources.empty()) {
        return ZqIpNetAnySourceMembership(true, ipv6, interfaceIndex, socket, interfaceAddress, group) == ZQAPI_OK
                   ? ZQAPI_OK
                   : ZQAPI_E_MULTICASTJOIN;
    }
    // The sources joined so far: a join that fails drops them again, so that the socket is left
    // with the memberships it had before the call.
    std::vector<const std::uint8_t*> joined;
    // Takes the joins back in reverse order and hands its argument through, so a failing step can
    // return undo(code). The results of the leaves are dropped to keep the first failure.
    auto undo = [&](ZQAPI_RESULT failure) {
        for (auto it = joined.rbegin(); it != joined.rend(); ++it) {
            if (IsIpAddressZero(ipv6, *it))
                ZqIpNetAnySourceMembership(false, ipv6, interfaceIndex, socket, interfaceAddress, group);
            else
                ZqIpNetSourceMembership(false, ipv6, interfaceIndex, socket, interfaceAddress, group, *it);
        }
        return failure;
    };
    for (std::size_t i = 0; i < sources.size(); ++i) {
        const std::uint8_t* source = sources[i].m_SrcFltIp;
        bool repeated = false;
        for (std::size_t j = 0; j < i; ++j)
            if (std::memcmp(sources[j].m_SrcFltIp, source, size) == 0) repeated = true;
        if (repeated) continue;
        if (!IsIpAddressZero(ipv6, source)) {
            if (!Xp::Instance().NetIsIpVersionSupported(ipv6)) return undo(ZQAPI_E_NOT_SUPPORTED);
            ZQAPI_RESULT r = ZqIpNetSourceMembership(true, ipv6, interfaceIndex, socket, interfaceAddress, group, source);
            if (r != ZQAPI_OK) return undo(r);
        } else if (ZqIpNetAnySourceMembership(true, ipv6, interfaceIndex, socket, interfaceAddress, group) != ZQAPI_OK) {
            return undo(ZQAPI_E_MULTICASTJOIN);
        }
        // Recorded only after success, so undo drops nothing that was not joined here. The
        // pointers refer into sources, which stays unchanged during the call.
        joined.push_back(source);
    }
    return ZQAPI_OK;
}

// Needs the group, sources, index and address that the join got. Results are dropped, so one
// failing leave does not keep the rest from being tried.
void LeaveMulticastGroups(bool ipv6, std::uint32_t interfaceIndex, IXpSocket* socket,
                          const std::uint8_t* interfaceAddress, const std::uint8_t* group,
                          const std::vector<ZqIpSrcFlt>& sources)
{
    if (socket == nullptr || group == nullptr) return;
    if (sources.empty()) {
        ZqIpNetAnySourceMembership(false, ipv6, interfaceIndex, socket, interfaceAddress, group);
        return;
    }
    for (const auto& s : sources) {
        if (!IsIpAddressZero(ipv6, s.m_SrcFltIp))
            ZqIpNetSourceMembership(false, ipv6, interfaceIndex, socket, interfaceAddress, group, s.m_SrcFltIp);
        else
            ZqIpNetAnySourceMembership(false, ipv6, interfaceIndex, socket, interfaceAddress, group);
    }
}

}  // namespace Zqapi
