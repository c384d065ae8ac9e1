#pragma once
// The few route-netlink questions the network queries ask: the links, a route, the default
// gateways and the neighbour table, each in the calling thread's network namespace.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Zqapi {

struct XpLinkInfo {
    std::uint32_t m_Index = 0;
    std::string m_Name;
    std::uint16_t m_Type = 0;       // ARPHRD_*
    std::uint32_t m_Flags = 0;      // IFF_*
    std::uint8_t m_OperState = 0;   // IF_OPER_*
    std::vector<std::uint8_t> m_Mac;
};

struct XpNeighbour {
    std::uint32_t m_Index = 0;
    std::array<std::uint8_t, 16> m_Address{};
    std::vector<std::uint8_t> m_Mac;
    std::uint16_t m_State = 0;      // NUD_*
};

struct XpDefaultRoute {
    std::uint32_t m_Index = 0;
    std::array<std::uint8_t, 16> m_Gateway{};
};

// Every link in index order; false when netlink cannot be asked.
bool XpNlLinks(std::vector<XpLinkInfo>& out);
// The route the kernel would take to `destination` (4 or 16 bytes) from `source` (may be null),
// out of interface `oif` (0: any). `nextHop` gets the gateway, zero for a destination on the
// link.
bool XpNlRoute(int family, const std::uint8_t* source, const std::uint8_t* destination, std::uint32_t oif,
               std::uint8_t* nextHop);
bool XpNlDefaultRoutes(int family, std::vector<XpDefaultRoute>& out);
bool XpNlNeighbours(int family, std::vector<XpNeighbour>& out);

}  // namespace Zqapi
