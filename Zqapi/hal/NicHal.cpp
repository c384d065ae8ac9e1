#include "Zqapi/hal/NicHal.h"

#include "Zqapi/public/net/ZqIpNet.h"

#include <chrono>
#include <cstring>
#include <sys/time.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace Zqapi {

bool IsIpMulticast(bool ipv6, const std::uint8_t* address)
{
    return ipv6 ? IsIpV6Multicast(address) : IsIpV4Multicast(address);
}

NicHal::NicHal(const std::uint8_t ipv4[4], const std::uint8_t mac[6])
{
    std::memcpy(m_ipv4, ipv4, 4);
    std::memcpy(m_mac, mac, 6);
}

NicHal::~NicHal()
{
    if (m_socket) m_socket->Close();
}

ZQAPI_RESULT NicHal::IpRxSetIpPars(std::int32_t, const ZqIpParsInt& pars)
{
    if (m_socket) m_socket->Close();
    m_socket.reset();
    const bool ipv6 = (pars.m_Flags & ZQIP_FLAG_IPV6) != 0;
    std::uint8_t local[16] = {};
    if (IsIpMulticast(ipv6, pars.m_Ip)) {
        std::memcpy(local, pars.m_Ip, ipv6 ? 16 : 4);
    } else if (!ipv6) {
        if (IsIpV4Loopback(pars.m_Ip))
            std::memcpy(local, pars.m_Ip, 4);
        else
            std::memcpy(local, m_ipv4, 4);
    }
    IXpSocket* s = nullptr;
    ZQAPI_RESULT r = OpenUdpSocket(local, pars.m_Port, ipv6, &s, 0, 0);
    if (ZqFailed(r)) return r;
    m_socket.reset(s);
    m_timeoutMs = -1;
    const int buffer = 1048576;
    m_socket->SetSockOpt(SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    return ZQAPI_OK;
}

ZQAPI_RESULT NicHal::JoinMulticast(const ZqIpParsInt& pars)
{
    const bool ipv6 = (pars.m_Flags & ZQIP_FLAG_IPV6) != 0;
    if (!IsIpMulticast(ipv6, pars.m_Ip)) return ZQAPI_E_INVALID_ARG;
    if (!m_socket) return ZQAPI_E_INTERNAL;
    int up = 0;
    std::uint32_t index = 0;
    NetGetInterfaceByMac(m_mac, &up, &index);
    return JoinMulticastGroups(ipv6, index, m_socket.get(), m_ipv4, pars.m_Ip, pars.m_SrcFlt);
}

ZQAPI_RESULT NicHal::LeaveMulticast(const ZqIpParsInt& pars)
{
    const bool ipv6 = (pars.m_Flags & ZQIP_FLAG_IPV6) != 0;
    if (!IsIpMulticast(ipv6, pars.m_Ip)) return ZQAPI_E_INVALID_ARG;
    if (!m_socket) return ZQAPI_E_INTERNAL;
    int up = 0;
    std::uint32_t index = 0;
    NetGetInterfaceByMac(m_mac, &up, &index);
    LeaveMulticastGroups(ipv6, index, m_socket.get(), m_ipv4, pars.m_Ip, pars.m_SrcFlt);
    return ZQAPI_OK;
}

ZQAPI_RESULT NicHal::Receive(std::uint8_t* buffer, int capacity, int& length, int timeoutMs, sockaddr_storage* from)
{
    length = 0;
    if (!m_socket) return ZQAPI_E_INTERNAL;
    // One blocking receive with the socket's own time-out: a single system call per datagram.
    if (timeoutMs != m_timeoutMs) {
        timeval t{};
        t.tv_sec = timeoutMs / 1000;
        t.tv_usec = (timeoutMs % 1000) * 1000;
        if (ZqFailed(m_socket->SetSockOpt(SOL_SOCKET, SO_RCVTIMEO, &t, sizeof t))) return ZQAPI_E_INTERNAL;
        m_timeoutMs = timeoutMs;
    }
    int n = capacity;
    sockaddr_storage sender{};
    int senderLength = sizeof sender;
    const auto start = std::chrono::steady_clock::now();
    const ZQAPI_RESULT r = m_socket->RecvFrom(buffer, &n, 0, reinterpret_cast<sockaddr*>(&sender), &senderLength);
    if (ZqFailed(r)) {
        // The time-out ends the wait with an error of its own; one that comes at once is another.
        const auto waited = std::chrono::steady_clock::now() - start;
        return waited >= std::chrono::milliseconds(timeoutMs * 9 / 10) ? ZQAPI_E_TIMEOUT : r;
    }
    if (n == 0) return ZQAPI_E_TIMEOUT;
    length = n;
    if (from != nullptr) *from = sender;
    return ZQAPI_OK;
}

ZQAPI_RESULT NicHal::NwGetMacAddress(std::uint8_t mac[6]) const
{
    std::memcpy(mac, m_mac, 6);
    return ZQAPI_OK;
}

}  // namespace Zqapi
