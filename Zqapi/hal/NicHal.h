#pragma once
// NicHal: the HAL of a port of the host's own network card. It owns one UDP socket, bound for
// the IP parameters last set, takes the multicast memberships and hands out the datagrams that
// arrive with their sender.

#include "Zqapi/os/IXpSocket.h"
#include "Zqapi/public/ZqIpPars.h"
#include "Zqapi/public/ZqResult.h"

#include <cstdint>
#include <memory>

struct sockaddr_storage;

namespace Zqapi {

class NicHal {
public:
    // The port's IPv4 address and MAC (all 0xFF for "any local address").
    NicHal(const std::uint8_t ipv4[4], const std::uint8_t mac[6]);
    ~NicHal();
    NicHal(const NicHal&) = delete;
    NicHal& operator=(const NicHal&) = delete;

    // Replaces the socket by a new one of the parameters' family: 1 MiB of receive buffer,
    // address reuse, bound to the port on the interface's address (127.0.0.1 when that is the
    // destination, the group itself for a multicast destination).
    ZQAPI_RESULT IpRxSetIpPars(std::int32_t channel, const ZqIpParsInt& pars);
    // Memberships of the destination group, once per distinct source of the filter list.
    // ZQAPI_E_INVALID_ARG when the destination is no group, ZQAPI_E_INTERNAL without a socket.
    ZQAPI_RESULT JoinMulticast(const ZqIpParsInt& pars);
    ZQAPI_RESULT LeaveMulticast(const ZqIpParsInt& pars);
    // One datagram of at most `capacity` bytes into the buffer, waiting up to timeoutMs.
    // ZQAPI_E_TIMEOUT when none came; another error with length 0.
    ZQAPI_RESULT Receive(std::uint8_t* buffer, int capacity, int& length, int timeoutMs, sockaddr_storage* from);
    ZQAPI_RESULT NwGetMacAddress(std::uint8_t mac[6]) const;

private:
    std::uint8_t m_ipv4[4];
    std::uint8_t m_mac[6];
    std::unique_ptr<IXpSocket> m_socket;
    int m_timeoutMs = -1;  // the receive time-out the socket has
};

bool IsIpMulticast(bool ipv6, const std::uint8_t* address);

}  // namespace Zqapi
