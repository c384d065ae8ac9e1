#pragma once
// Adapter facts on Linux: links from route netlink, addresses from getifaddrs, routes, gateways
// and neighbours from route netlink, all in the calling thread's network namespace, and the
// simulated function-block cards' adapters beside them (XpSimAdapters.h). There is no
// registry, no WMI and no network-adapter driver: a VLAN look-up reports the driver missing and
// the driver's version is not available.

#include "Zqapi/os/IXpNetwork.h"
#include "Zqapi/os/posix/XpNetlink.h"

#include <array>
#include <mutex>
#include <vector>

namespace Zqapi {

struct XpAdapterFacts {
    XpLinkInfo m_Link;
    std::vector<std::array<std::uint8_t, 4>> m_V4;      // in the order getifaddrs lists them
    std::vector<std::array<std::uint8_t, 4>> m_V4Mask;
    std::vector<std::array<std::uint8_t, 16>> m_V6;
    std::vector<int> m_V6Prefix;
    bool m_Simulated = false;  // a simulated card's adapter (XpSimAdapters.h)
};

// Every link with its addresses, in index order, then the simulated cards' adapters
// (XpSimAdapters.h); false when the links cannot be read.
bool XpGatherAdapters(std::vector<XpAdapterFacts>& out);

class XpNetworkPosix final : public IXpNetwork {
public:
    ZQAPI_RESULT GetBestRoute(std::uint32_t interfaceIndex, bool ipv6, const std::uint8_t* source, void* reserved,
                              const std::uint8_t* destination, std::uint8_t* nextHop) override;
    ZQAPI_RESULT GetAdapterAddress(const std::uint8_t* mac, const std::int32_t* vlanId, int type, std::uint8_t* address,
                                   std::uint8_t* subnetMask, std::uint8_t* gateway, std::uint32_t* interfaceIndex) override;
    ZQAPI_RESULT ResolveMacAddress(const std::uint8_t* source, const std::uint8_t* destination, bool ipv6,
                                   std::uint32_t interfaceIndex, std::uint8_t* mac) override;
    ZQAPI_RESULT GetAdapterList(int maximum, int* count, XpAdapterRecord* records) override;
    ZQAPI_RESULT GetIpv4Addresses(int maximum, int* count, XpIpv4Address* addresses) override;
    ZQAPI_RESULT GetInterfaceIndex(const std::uint8_t* mac, void* reserved, IXpSocket* socket, int* up,
                                   std::uint32_t* interfaceIndex) override;
    ZQAPI_RESULT GetLinkStatus(const std::uint8_t* mac, void* reserved, IXpSocket* socket, int* up) override;
    bool IsOsVersion6OrLater() override { return true; }
    ZQAPI_RESULT IsLocalAddress(bool ipv6, const std::uint8_t* mac, void* reserved, const std::uint8_t* address) override;
    bool IsIpVersionSupported(bool ipv6) override;
    ZQAPI_RESULT GetNwApDriverVersion(int* major, int* minor, int* patch, int* build) override;
};

class XpLogPosix final : public IXpLog {
public:
    ZQAPI_RESULT Log(int level, int minimumLevel, const char* file, int line, const char* format,
                     va_list arguments) override;
    void Output(const char* text) override;
    ZQAPI_RESULT SetEventSource(const char* name, void* reserved) override;
    int ReportEvent(std::uint32_t eventId, int count, const char* const* texts) override;
    void Flush() override {}

private:
    std::mutex m_mutex;
    char m_line[1000] = {};
    char m_source[100] = {};
};

// The system log's priority of an event id: its two top bits name success, information,
// warning or error.
int XpEventLogPriority(std::uint32_t eventId);

// Where ReportEvent sends its entries: the system log's Unix-domain socket, kXpSystemLogDefaultSocket
// unless set (null restores it). An entry is "<PRI>Mmm dd hh:mm:ss SOURCE[PID]: ID TEXT ...", in
// the user facility; ReportEvent gives 0 when the socket is missing or refuses it.
inline constexpr const char* kXpSystemLogDefaultSocket = "/dev/log";
void XpSetSystemLogSocket(const char* path);

}  // namespace Zqapi
