#pragma once
// The network adapters of the simulated function-block cards. On a machine with such a card,
// each of its IP ports appears to the operating system as a network adapter of the card's own
// driver, with the port's MAC address; here that adapter is simulated. For every port of the
// installed catalogue that plays a capture and has a MAC address (SimDevices::CardAdapters), the
// adapter queries also list an Ethernet adapter "zqsimN" with that MAC, switched on, its link
// up as the port's is, with the IPv4 address the catalogue gives the port (<network
// address="A.B.C.D/N"/>) or else 10.211.K.1/24, and an interface index from
// kXpSimAdapterIndexBase up. A real interface that carries the MAC (a veth a test made) is found
// in its place, as before: then there is no simulated one.
//
// What it cannot do: it exists only in this process's answers, not in the kernel, and nothing is
// ever sent or received through it; what the port receives reaches the host through the card's
// pipes only, never the host's own network stack. A socket bound to its address is bound in name
// only (IP_FREEBIND) and refuses to connect or send. An IPv4 multicast membership on it (by its
// address or index) is recorded here, not joined in the kernel: no IGMP report, and the socket
// receives nothing. It has no IPv6 address, no route, no neighbour, no VLAN, no multicast
// interface for sending (IP_MULTICAST_IF fails), raises no network events, and is left out of
// GetIpv4Addresses, whose users (network-device discovery, local network-card ports) need the
// host's stack.

#include "Zqapi/os/posix/XpNetworkPosix.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Zqapi {

inline constexpr std::uint32_t kXpSimAdapterIndexBase = 0x5A000000u;

// The simulated adapters whose MAC none of `real` (the kernel's links) carries, as adapter facts.
std::vector<XpAdapterFacts> XpSimulatedAdapters(const std::vector<XpLinkInfo>& real);

// Whether the IPv4 address (network order) or the interface index is a simulated adapter's.
bool XpIsSimulatedAddress(const std::uint8_t* ipv4);
bool XpIsSimulatedIndex(std::uint32_t interfaceIndex);

// The interface index of the simulated adapter with the IPv4 address or the index given (0:
// found by address); 0 when there is none.
std::uint32_t XpSimulatedAdapterOf(const std::uint8_t* ipv4, std::uint32_t interfaceIndex);

// One recorded membership: the adapter, the group and the source (zero: any source).
struct XpSimMembership {
    const void* m_Socket = nullptr;
    std::uint32_t m_InterfaceIndex = 0;
    std::array<std::uint8_t, 4> m_Group{};
    std::array<std::uint8_t, 4> m_Source{};
    bool operator==(const XpSimMembership&) const = default;
};

// Adds a membership (false: the socket holds it already) or drops it (false: it holds none).
bool XpSimJoin(const XpSimMembership& m);
bool XpSimLeave(const XpSimMembership& m);
// Drops every membership of the socket (it is closed).
void XpSimLeaveAll(const void* socket);
// The memberships held, oldest first.
std::vector<XpSimMembership> XpSimMemberships();

}  // namespace Zqapi
