#pragma once
// Questions about the host's network adapters, and the log of the operating-system layer. Both
// are owned by the Xp factory and reached through its forwarding operations.

#include "Zqapi/os/IInterface.h"
#include "Zqapi/public/ZqResult.h"

#include <cstdarg>
#include <cstdint>

namespace Zqapi {

class IXpSocket;

// One adapter of GetAdapterList.
struct XpAdapterRecord {
    std::uint8_t m_HwAddress[8];
    std::uint32_t m_HwAddressLength;
    std::uint8_t m_Ipv4[4];  // the adapter's first address, network order
    std::uint8_t m_Reserved[48];
    std::uint32_t m_InterfaceIndex;
    std::uint32_t m_NameHash;  // HashStringDjb2 of the adapter's name
};
static_assert(sizeof(XpAdapterRecord) == 72);

// One IPv4 address of an Ethernet adapter (GetIpv4Addresses).
struct XpIpv4Address {
    std::uint8_t m_Mac[6];
    std::uint8_t m_Address[4];  // network order
    std::uint8_t m_Mask[4];
    std::uint32_t m_InterfaceIndex;
};

// The address types of GetAdapterAddress (4 address bytes for type 0, 16 for the others).
inline constexpr int XP_ADDR_IPV4 = 0;
inline constexpr int XP_ADDR_IPV6_LINK_LOCAL = 1;
inline constexpr int XP_ADDR_IPV6_UNIQUE_LOCAL = 2;
inline constexpr int XP_ADDR_NONE = 3;
inline constexpr int XP_ADDR_IPV6_MATCH = 4;

class IXpNetwork : public IInterface {
public:
    // The next hop towards destination (4 or 16 bytes; zero for a destination on the link).
    // ZQAPI_E_NOT_FOUND when there is no route.
    virtual ZQAPI_RESULT GetBestRoute(std::uint32_t interfaceIndex, bool ipv6, const std::uint8_t* source,
                                      void* reserved, const std::uint8_t* destination, std::uint8_t* nextHop) = 0;
    // The address of a type on the adapter with the MAC address, and on request its mask and
    // default gateway (vlanId, subnetMask and gateway may be null). ZQAPI_E_NW_DRIVER when no
    // adapter has the MAC, ZQAPI_E_NO_ADAPTER_IP_ADDR when it has no such address,
    // ZQAPI_E_NWAP_DRIVER for a VLAN (no network-adapter driver here).
    virtual ZQAPI_RESULT GetAdapterAddress(const std::uint8_t* mac, const std::int32_t* vlanId, int type,
                                           std::uint8_t* address, std::uint8_t* subnetMask, std::uint8_t* gateway,
                                           std::uint32_t* interfaceIndex) = 0;
    // A neighbour's MAC address: ZQAPI_E_DST_MAC_ADDR when it does not answer.
    virtual ZQAPI_RESULT ResolveMacAddress(const std::uint8_t* source, const std::uint8_t* destination, bool ipv6,
                                           std::uint32_t interfaceIndex, std::uint8_t* mac) = 0;
    // The Ethernet and wireless adapters; ZQAPI_E_BUF_TOO_SMALL when more than maximum.
    virtual ZQAPI_RESULT GetAdapterList(int maximum, int* count, XpAdapterRecord* records) = 0;
    // Every IPv4 address of the Ethernet adapters, adapter by adapter, each adapter's in its own
    // order; ZQAPI_E_BUF_TOO_SMALL when there are more than maximum.
    virtual ZQAPI_RESULT GetIpv4Addresses(int maximum, int* count, XpIpv4Address* addresses) = 0;
    // The adapter with the MAC: its interface index (a cached one is tried first) and whether
    // it is switched on. ZQAPI_E_INTERNAL when no adapter has the MAC.
    virtual ZQAPI_RESULT GetInterfaceIndex(const std::uint8_t* mac, void* reserved, IXpSocket* socket, int* up,
                                           std::uint32_t* interfaceIndex) = 0;
    // Whether the adapter with the MAC has its link up.
    virtual ZQAPI_RESULT GetLinkStatus(const std::uint8_t* mac, void* reserved, IXpSocket* socket, int* up) = 0;
    virtual bool IsOsVersion6OrLater() = 0;
    // ZQAPI_OK when the adapter with the MAC is up and has the address, else
    // ZQAPI_E_INVALID_IP_ADDR.
    virtual ZQAPI_RESULT IsLocalAddress(bool ipv6, const std::uint8_t* mac, void* reserved,
                                        const std::uint8_t* address) = 0;
    virtual bool IsIpVersionSupported(bool ipv6) = 0;
    // ZQAPI_E_NO_DEVICE: the maker's network-adapter driver is not here.
    virtual ZQAPI_RESULT GetNwApDriverVersion(int* major, int* minor, int* patch, int* build) = 0;
};

class IXpLog : public IInterface {
public:
    // Writes "file(line): message\n" when level is at least minimumLevel.
    virtual ZQAPI_RESULT Log(int level, int minimumLevel, const char* file, int line, const char* format,
                             va_list arguments) = 0;
    virtual void Output(const char* text) = 0;
    // ZQAPI_E_INVALID_ARG when reserved is given, ZQAPI_E_BUF_TOO_SMALL for 100 bytes or more.
    virtual ZQAPI_RESULT SetEventSource(const char* name, void* reserved) = 0;
    // An entry of the system log under the event source; the two top bits of the id give its
    // type (success, information, warning, error). Non-zero when written.
    virtual int ReportEvent(std::uint32_t eventId, int count, const char* const* texts) = 0;
    virtual void Flush() = 0;
};

}  // namespace Zqapi
