#include "platform/os/NetInterfaces.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace Platform {

namespace {

std::array<std::uint8_t, 4> Ipv4Bytes(const sockaddr* sa)
{
    std::array<std::uint8_t, 4> bytes{};
    if (sa != nullptr && sa->sa_family == AF_INET) {
        const auto* in = reinterpret_cast<const sockaddr_in*>(sa);
        std::memcpy(bytes.data(), &in->sin_addr, 4);
    }
    return bytes;
}

// An address label "eth0:1" names an alias on "eth0".
std::string BaseName(const char* label)
{
    std::string name(label);
    if (auto colon = name.find(':'); colon != std::string::npos)
        name.resize(colon);
    return name;
}

NetInterface& Find(std::vector<NetInterface>& list, const std::string& name)
{
    auto it = std::find_if(list.begin(), list.end(), [&](const NetInterface& n) { return n.name == name; });
    if (it != list.end())
        return *it;
    NetInterface added;
    added.name = name;
    added.index = if_nametoindex(name.c_str());
    list.push_back(std::move(added));
    return list.back();
}

}  // namespace

bool ListNetInterfaces(std::vector<NetInterface>& out, int& error)
{
    out.clear();
    error = 0;
    ifaddrs* head = nullptr;
    if (getifaddrs(&head) != 0) {
        error = errno;
        return false;
    }
    std::unique_ptr<ifaddrs, void (*)(ifaddrs*)> guard(head, freeifaddrs);

    // The packet entries come first, one per interface, with the index and hardware address; the
    // address entries follow under the interface's name or one of its alias labels.
    for (const ifaddrs* a = head; a != nullptr; a = a->ifa_next) {
        if (a->ifa_name == nullptr || a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_PACKET)
            continue;
        const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
        NetInterface& entry = Find(out, a->ifa_name);
        entry.index = static_cast<std::uint32_t>(ll->sll_ifindex);
        const std::size_t length = std::min<std::size_t>(ll->sll_halen, sizeof ll->sll_addr);
        entry.hardwareAddress.assign(ll->sll_addr, ll->sll_addr + length);
    }
    for (const ifaddrs* a = head; a != nullptr; a = a->ifa_next) {
        if (a->ifa_name == nullptr || a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET)
            continue;
        NetIpv4Address address;
        address.address = Ipv4Bytes(a->ifa_addr);
        address.netmask = Ipv4Bytes(a->ifa_netmask);
        if ((a->ifa_flags & IFF_BROADCAST) != 0)
            address.broadcast = Ipv4Bytes(a->ifa_broadaddr);
        Find(out, BaseName(a->ifa_name)).ipv4.push_back(address);
    }
    std::stable_sort(out.begin(), out.end(),
                     [](const NetInterface& x, const NetInterface& y) { return x.index < y.index; });
    return true;
}

}  // namespace Platform
