#pragma once
// The IP channels' use of the host's network: adapter look-ups, the receive socket on the right
// adapter, and multicast membership with or without source filters, all through the
// operating-system layer.
//
// On this platform a socket that receives a multicast group is bound to the group's address and
// the port (a socket bound to an adapter's unicast address gets no multicast datagrams here);
// the membership names the adapter, and the socket takes only the groups it joined itself.

#include "Zqapi/os/IXpSocket.h"
#include "Zqapi/public/ZqIpPars.h"
#include "Zqapi/public/ZqResult.h"

#include <cstdint>
#include <vector>

namespace Zqapi {

// The Ethernet interface with the MAC: whether it is switched on and its index (a cached index
// in *interfaceIndex is tried first).
ZQAPI_RESULT NetGetInterfaceByMac(const std::uint8_t* mac, int* up, std::uint32_t* interfaceIndex);
// An address of a kind on the adapter with the MAC (0 IPv4; 1 IPv6 link-local; 2 IPv6
// unique-local; 3 none; 4 the address given in `address`, or any global one when it is zero),
// with its interface index. vlanId 0 is the adapter itself.
ZQAPI_RESULT NetGetAdapterAddressOfKind(const std::uint8_t* mac, std::int32_t vlanId, int kind, std::uint8_t* address,
                                        std::uint32_t* interfaceIndex);
// ZQAPI_OK when the adapter with the MAC is up and carries the address; a loopback address only
// when allowed. Otherwise ZQAPI_E_INVALID_IP_ADDR.
ZQAPI_RESULT NetCheckAdapterAddress(bool ipv6, const std::uint8_t* mac, const std::uint8_t* address,
                                    bool allowLoopback);

// A datagram socket with address reuse, bound to the address and port (IPv6 with the scope).
// Nothing is left behind on failure.
ZQAPI_RESULT OpenUdpSocket(const std::uint8_t* localAddress, std::uint16_t port, bool ipv6, IXpSocket** socketOut,
                           std::uint32_t scopeId, int protocol);
// Finds the adapter's local address for receiving `wanted` on `port` and, for a multicast
// group, opens the receive socket into *socket (replacing the one there). A unicast address
// opens no socket.
ZQAPI_RESULT OpenIpRxSocket(bool ipv6, const std::uint8_t* mac, std::int32_t vlanId, std::uint8_t* localAddress,
                            const std::uint8_t* wanted, std::uint16_t port, IXpSocket** socket,
                            std::uint32_t* interfaceIndex);
// Joins the group once per distinct source of the list (all zero: any source; an empty list is
// one join without source). When a join fails, the joins this call made before it are dropped.
ZQAPI_RESULT JoinMulticastGroups(bool ipv6, std::uint32_t interfaceIndex, IXpSocket* socket,
                                 const std::uint8_t* interfaceAddress, const std::uint8_t* group,
                                 const std::vector<ZqIpSrcFlt>& sources);
void LeaveMulticastGroups(bool ipv6, std::uint32_t interfaceIndex, IXpSocket* socket,
                          const std::uint8_t* interfaceAddress, const std::uint8_t* group,
                          const std::vector<ZqIpSrcFlt>& sources);

}  // namespace Zqapi
