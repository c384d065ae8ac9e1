/*
 * Answers questions about the host's adapters from netlink, getifaddrs and the simulated adapters,
 * and writes log lines and system log entries. XpGatherAdapters joins the links with their
 * addresses and is the base of the address queries; the queries about a link's state use the link
 * list alone. Callers name an adapter by its MAC address, and several links can carry the same
 * one, so a lookup goes on past a match that cannot give the answer. In XpLogPosix, m_mutex guards
 * the line buffer and the source name, while the system log path is global and has its own mutex.
 */
#include "Zqapi/os/posix/XpNetworkPosix.h"

#include "Zqapi/os/posix/XpSimAdapters.h"

#include "Zqapi/public/ZqIpPars.h"
#include "Zqapi/public/ZqUtilities.h"
#include "platform/os/DebugOutput.h"

#include <arpa/inet.h>
#include <chrono>
#include <cstdio>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <ifaddrs.h>
#include <linux/neighbour.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <thread>
#include <unistd.h>

namespace Zqapi {

namespace {

// The kernel's operational state "up" (IF_OPER_UP of the link attributes).
constexpr std::uint8_t kXpOperUp = 6;

// Counts the one bits, which equals the prefix length for a contiguous mask: ffff:ffff:ffff:ffff::
// gives 64.
int XpPrefixOf(const std::uint8_t* mask, std::size_t size)
{
    int bits = 0;
    for (std::size_t i = 0; i < size; ++i)
        for (int b = 7; b >= 0; --b)
            if ((mask[i] >> b) & 1) ++bits;
    return bits;
}

bool XpSameMac(const XpLinkInfo& link, const std::uint8_t* mac)
{
    return mac != nullptr && link.m_Mac.size() == 6 && std::memcmp(link.m_Mac.data(), mac, 6) == 0;
}

// The type test keeps out the loopback link, which has a 6-byte address too.
bool XpIsEthernet(const XpLinkInfo& link) { return link.m_Type == ARPHRD_ETHER && link.m_Mac.size() == 6; }

// The v6 address of a type, or null.
const std::uint8_t* XpPickV6(const XpAdapterFacts& a, int type, const std::uint8_t* wanted, bool maskedCompare)
{
    // The first address that fits wins. The result points into a.m_V6, so it is valid while the
    // adapter list lives, and GetAdapterAddress finds the matching prefix by comparing this
    // pointer.
    for (std::size_t i = 0; i < a.m_V6.size(); ++i) {
        const std::uint8_t* c = a.m_V6[i].data();
        if (type == XP_ADDR_IPV6_LINK_LOCAL && IsIpV6LinkLocal(c)) return c;
        if (type == XP_ADDR_IPV6_UNIQUE_LOCAL && IsIpV6UniqueLocal(c)) return c;
        if (type == XP_ADDR_IPV6_MATCH) {
            std::uint8_t mask[16];
            IpPrefixToMask(true, a.m_V6Prefix[i], mask);
            if (IpV6AddressMatches(c, wanted, maskedCompare ? mask : nullptr)) return c;
        }
    }
    return nullptr;
}

}  // namespace

bool XpGatherAdapters(std::vector<XpAdapterFacts>& out)
{
    out.clear();
    std::vector<XpLinkInfo> links;
    if (!XpNlLinks(links)) return false;
    // Asked before the next loop moves the links out, which leaves `links` with emptied entries.
    std::vector<XpAdapterFacts> simulated = XpSimulatedAdapters(links);
    for (auto& l : links) out.push_back({std::move(l), {}, {}, {}, {}, false});
    ifaddrs* list = nullptr;
    // Without addresses the links are still of use, so this is not a failure; the kernel's
    // adapters just come back with empty address lists.
    if (getifaddrs(&list) != 0) {
        for (auto& a : simulated) out.push_back(std::move(a));
        return true;
    }
    for (const ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
        if (i->ifa_addr == nullptr || i->ifa_name == nullptr) continue;
        std::string name = i->ifa_name;
        // An address on an alias label belongs to the link the label is on.
        if (auto colon = name.find(':'); colon != std::string::npos) name.resize(colon);
        // The simulated adapters are not in `out` yet, so a kernel address cannot land on one of
        // them by name.
        for (auto& a : out) {
            if (a.m_Link.m_Name != name) continue;
            if (i->ifa_addr->sa_family == AF_INET) {
                std::array<std::uint8_t, 4> addr{}, mask{};
                std::memcpy(addr.data(), &reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr, 4);
                // m_V4 and m_V4Mask grow together: index i in one belongs to index i in the other.
                // A missing netmask is stored as zeros to keep them in step.
                if (i->ifa_netmask != nullptr)
                    std::memcpy(mask.data(), &reinterpret_cast<const sockaddr_in*>(i->ifa_netmask)->sin_addr, 4);
                a.m_V4.push_back(addr);
                a.m_V4Mask.push_back(mask);
            } else if (i->ifa_addr->sa_family == AF_INET6) {
                std::array<std::uint8_t, 16> addr{};
                std::memcpy(addr.data(), &reinterpret_cast<const sockaddr_in6*>(i->ifa_addr)->sin6_addr, 16);
                int prefix = 128;
                if (i->ifa_netmask != nullptr)
                    prefix = XpPrefixOf(reinterpret_cast<const sockaddr_in6*>(i->ifa_netmask)->sin6_addr.s6_addr, 16);
                a.m_V6.push_back(addr);
                a.m_V6Prefix.push_back(prefix);
            }
            break;
        }
    }
    freeifaddrs(list);
    for (auto& a : simulated) out.push_back(std::move(a));
    return true;
}

namespace {

// The kernel's links and the simulated adapters' (XpSimAdapters.h).
bool XpLinksAndSimulated(std::vector<XpLinkInfo>& links)
{
    if (!XpNlLinks(links)) return false;
    for (auto& a : XpSimulatedAdapters(links)) links.push_back(std::move(a.m_Link));
    return true;
}

}  // namespace

ZQAPI_RESULT XpNetworkPosix::GetBestRoute(std::uint32_t interfaceIndex, bool ipv6, const std::uint8_t* source, void*,
                                          const std::uint8_t* destination, std::uint8_t* nextHop)
{
    if (destination == nullptr || nextHop == nullptr) return ZQAPI_E_INVALID_ARG;
    // A simulated adapter leads nowhere.
    if (XpIsSimulatedIndex(interfaceIndex) || (!ipv6 && XpIsSimulatedAddress(source))) return ZQAPI_E_NOT_FOUND;
    // Index 0 leaves the choice of interface to the kernel. A netlink failure and a missing route
    // both come back as not found.
    return XpNlRoute(ipv6 ? AF_INET6 : AF_INET, source, destination, interfaceIndex, nextHop) ? ZQAPI_OK
                                                                                               : ZQAPI_E_NOT_FOUND;
}

// The first adapter with this MAC that has a suitable address answers. `address` is an input as
// well for XP_ADDR_IPV6_MATCH, where it names the address to look for. The other outputs may be
// null, and nothing is written unless the call succeeds.
ZQAPI_RESULT XpNetworkPosix::GetAdapterAddress(const std::uint8_t* mac, const std::int32_t* vlanId, int type,
                                               std::uint8_t* address, std::uint8_t* subnetMask, std::uint8_t* gateway,
                                               std::uint32_t* interfaceIndex)
{
    if (mac == nullptr) return ZQAPI_E_INVALID_ARG;
    // A VLAN's adapter is known only to the maker's network-adapter driver, which is not here.
    if (vlanId != nullptr && *vlanId != 0) return ZQAPI_E_NWAP_DRIVER;
    // Asking for a mask or gateway, or passing a VLAN pointer, also turns the IPv6 match into a
    // comparison under the adapter's prefix.
    const bool detailed = subnetMask != nullptr || gateway != nullptr || vlanId != nullptr;
    std::uint8_t wanted[16] = {};
    if (type == XP_ADDR_IPV6_MATCH && address != nullptr) std::memcpy(wanted, address, 16);
    std::vector<XpAdapterFacts> adapters;
    if (!XpGatherAdapters(adapters)) return ZQAPI_E_NW_DRIVER;
    bool macFound = false;
    for (const auto& a : adapters) {
        if (!XpIsEthernet(a.m_Link) || !XpSameMac(a.m_Link, mac)) continue;
        macFound = true;
        // With no address wanted, a matching MAC alone is enough, so an adapter without any IP
        // address succeeds.
        if (address == nullptr) {
            if (interfaceIndex != nullptr) *interfaceIndex = a.m_Link.m_Index;
            return ZQAPI_OK;
        }
        const std::uint8_t* chosen = nullptr;
        std::size_t position = 0;
        if (type == XP_ADDR_IPV4) {
            if (!a.m_V4.empty()) chosen = a.m_V4[0].data();
        } else if (type != XP_ADDR_NONE) {
            chosen = XpPickV6(a, type, wanted, detailed);
            for (std::size_t i = 0; chosen != nullptr && i < a.m_V6.size(); ++i)
                if (a.m_V6[i].data() == chosen) position = i;
        }
        if (chosen == nullptr) continue;
        const bool v4 = type == XP_ADDR_IPV4;
        std::memcpy(address, chosen, v4 ? 4 : 16);
        if (interfaceIndex != nullptr) *interfaceIndex = a.m_Link.m_Index;
        if (subnetMask != nullptr) {
            if (v4)
                std::memcpy(subnetMask, a.m_V4Mask[0].data(), 4);
            else
                IpPrefixToMask(true, a.m_V6Prefix[position], subnetMask);
        }
        if (gateway != nullptr) {
            // Zeros mean no gateway. They stay when there is no default route over this link or
            // the routes cannot be read; neither makes the call fail.
            std::memset(gateway, 0, v4 ? 4 : 16);
            std::vector<XpDefaultRoute> routes;
            if (XpNlDefaultRoutes(v4 ? AF_INET : AF_INET6, routes))
                for (const auto& r : routes)
                    if (r.m_Index == a.m_Link.m_Index) {
                        std::memcpy(gateway, r.m_Gateway.data(), v4 ? 4 : 16);
                        break;
                    }
        }
        return ZQAPI_OK;
    }
    // macFound separates an adapter without a fitting address from a MAC that no Ethernet adapter
    // has.
    return macFound ? ZQAPI_E_NO_ADAPTER_IP_ADDR : ZQAPI_E_NW_DRIVER;
}

// Looks in the neighbour table and, if that has no usable entry, provokes the kernel into
// resolving the address and looks again. A destination behind a router gets no entry of its own,
// so the caller has to pass the next hop for it; otherwise the call ends after about a second with
// ZQAPI_E_DST_MAC_ADDR.
ZQAPI_RESULT XpNetworkPosix::ResolveMacAddress(const std::uint8_t* source, const std::uint8_t* destination, bool ipv6,
                                               std::uint32_t interfaceIndex, std::uint8_t* mac)
{
    if (destination == nullptr || mac == nullptr) return ZQAPI_E_INVALID_ARG;
    // Nothing is sent through a simulated adapter, so no neighbour ever answers on it.
    if (XpIsSimulatedIndex(interfaceIndex) || (!ipv6 && XpIsSimulatedAddress(source))) return ZQAPI_E_DST_MAC_ADDR;
    const int family = ipv6 ? AF_INET6 : AF_INET;
    const std::size_t size = ipv6 ? 16 : 4;
    auto lookUp = [&]() {
        std::vector<XpNeighbour> table;
        if (!XpNlNeighbours(family, table)) return false;
        for (const auto& n : table) {
            if (std::memcmp(n.m_Address.data(), destination, size) != 0) continue;
            // Link-local addresses can repeat on different links, so a given interface must match
            // too; 0 accepts any.
            if (interfaceIndex != 0 && n.m_Index != interfaceIndex) continue;
            // Entries still in resolution or marked as failed hold no valid MAC.
            if (n.m_Mac.size() != 6 || (n.m_State & (NUD_INCOMPLETE | NUD_FAILED)) != 0) continue;
            std::memcpy(mac, n.m_Mac.data(), 6);
            return true;
        }
        return false;
    };
    if (lookUp()) return ZQAPI_OK;
    // Not known yet: a datagram from the source makes the kernel ask, then the table is read
    // again for up to a second.
    int fd = socket(family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    // The results of bind and sendto are not looked at: the datagram is just a trigger, and the
    // table alone decides whether it worked.
    if (fd >= 0) {
        if (source != nullptr) {
            if (ipv6) {
                sockaddr_in6 from{};
                from.sin6_family = AF_INET6;
                std::memcpy(&from.sin6_addr, source, 16);
                from.sin6_scope_id = interfaceIndex;
                bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
            } else {
                sockaddr_in from{};
                from.sin_family = AF_INET;
                std::memcpy(&from.sin_addr, source, 4);
                bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from);
            }
        }
        if (ipv6) {
            sockaddr_in6 to{};
            to.sin6_family = AF_INET6;
            to.sin6_port = htons(9);
            std::memcpy(&to.sin6_addr, destination, 16);
            to.sin6_scope_id = interfaceIndex;
            sendto(fd, "", 0, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&to), sizeof to);
        } else {
            sockaddr_in to{};
            to.sin_family = AF_INET;
            to.sin_port = htons(9);
            std::memcpy(&to.sin_addr, destination, 4);
            sendto(fd, "", 0, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&to), sizeof to);
        }
        close(fd);
    }
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (lookUp()) return ZQAPI_OK;
    }
    return ZQAPI_E_DST_MAC_ADDR;
}

// Lists Ethernet adapters with their first IPv4 address. On ZQAPI_E_BUF_TOO_SMALL, *count holds
// the number of records already written, not the number needed.
ZQAPI_RESULT XpNetworkPosix::GetAdapterList(int maximum, int* count, XpAdapterRecord* records)
{
    if (count == nullptr) return ZQAPI_E_INVALID_ARG;
    *count = 0;
    std::vector<XpAdapterFacts> adapters;
    if (!XpGatherAdapters(adapters) || adapters.empty()) return ZQAPI_E_NOT_FOUND;
    for (const auto& a : adapters) {
        if (!XpIsEthernet(a.m_Link)) continue;
        std::uint8_t address[4] = {}, mask[4] = {};
        if (!a.m_V4.empty()) {
            std::memcpy(address, a.m_V4[0].data(), 4);
            std::memcpy(mask, a.m_V4Mask[0].data(), 4);
        }
        std::uint8_t masked[4];
        for (int i = 0; i < 4; ++i) masked[i] = static_cast<std::uint8_t>(address[i] & mask[i]);
        bool seen = false;
        for (int r = 0; r < *count; ++r)
            if (std::memcmp(records[r].m_Ipv4, masked, 4) == 0) seen = true;
        if (seen) continue;
        if (*count >= maximum || records == nullptr) return ZQAPI_E_BUF_TOO_SMALL;
        XpAdapterRecord& rec = records[*count];
        std::memset(&rec, 0, sizeof rec);
        std::memcpy(rec.m_HwAddress, a.m_Link.m_Mac.data(), 6);
        rec.m_HwAddressLength = 6;
        std::memcpy(rec.m_Ipv4, address, 4);
        rec.m_InterfaceIndex = a.m_Link.m_Index;
        rec.m_NameHash = HashStringDjb2(a.m_Link.m_Name.c_str());
        ++*count;
    }
    return ZQAPI_OK;
}

// Gives one record per address, so an adapter with two IPv4 addresses appears twice under the same
// MAC and index. When the space runs out, the records written so far stay valid and *count tells
// how many there are.
ZQAPI_RESULT XpNetworkPosix::GetIpv4Addresses(int maximum, int* count, XpIpv4Address* addresses)
{
    if (count == nullptr) return ZQAPI_E_INVALID_ARG;
    *count = 0;
    std::vector<XpAdapterFacts> adapters;
    if (!XpGatherAdapters(adapters)) return ZQAPI_E_NOT_FOUND;
    for (const auto& a : adapters) {
        // Their users send and receive through the host's stack, which a simulated adapter is
        // not part of.
        if (!XpIsEthernet(a.m_Link) || a.m_Simulated) continue;
        for (std::size_t i = 0; i < a.m_V4.size(); ++i) {
            if (*count >= maximum || addresses == nullptr) return ZQAPI_E_BUF_TOO_SMALL;
            XpIpv4Address& out = addresses[*count];
            std::memcpy(out.m_Mac, a.m_Link.m_Mac.data(), 6);
            std::memcpy(out.m_Address, a.m_V4[i].data(), 4);
            std::memcpy(out.m_Mask, a.m_V4Mask[i].data(), 4);
            out.m_InterfaceIndex = a.m_Link.m_Index;
            ++*count;
        }
    }
    return ZQAPI_OK;
}

// Finds the link for a MAC in three passes: the index the caller remembers, if it still names a
// switched-on link with this MAC; then the first such link; then one that is switched off.
// *interfaceIndex is read and then rewritten, so a caller that passes it again keeps to the same
// link among several with one MAC while that link stays on.
ZQAPI_RESULT XpNetworkPosix::GetInterfaceIndex(const std::uint8_t* mac, void*, IXpSocket*, int* up,
                                               std::uint32_t* interfaceIndex)
{
    std::vector<XpLinkInfo> links;
    if (mac == nullptr || !XpLinksAndSimulated(links)) return ZQAPI_E_INTERNAL;
    const XpLinkInfo* row = nullptr;
    if (interfaceIndex != nullptr && *interfaceIndex != 0) {
        for (const auto& l : links)
            if (l.m_Index == *interfaceIndex && XpIsEthernet(l) && XpSameMac(l, mac) && (l.m_Flags & IFF_UP) != 0) row = &l;
    }
    // The cached index is gone or names another adapter: the first one switched on, else the
    // first one at all.
    for (const auto& l : links)
        if (row == nullptr && XpIsEthernet(l) && XpSameMac(l, mac) && (l.m_Flags & IFF_UP) != 0) row = &l;
    for (const auto& l : links)
        if (row == nullptr && XpIsEthernet(l) && XpSameMac(l, mac)) row = &l;
    if (row == nullptr) return ZQAPI_E_INTERNAL;
    if (interfaceIndex != nullptr) *interfaceIndex = row->m_Index;
    // Here up means switched on (IFF_UP), not that a cable is connected; GetLinkStatus answers
    // that.
    if (up != nullptr) *up = (row->m_Flags & IFF_UP) != 0 ? 1 : 0;
    return ZQAPI_OK;
}

ZQAPI_RESULT XpNetworkPosix::GetLinkStatus(const std::uint8_t* mac, void*, IXpSocket*, int* up)
{
    std::vector<XpLinkInfo> links;
    if (mac == nullptr || !XpLinksAndSimulated(links)) return ZQAPI_E_INTERNAL;
    const XpLinkInfo* row = nullptr;
    // A link that is switched on wins over one that is off, so a disabled twin with the same MAC
    // does not hide the working one.
    for (const auto& l : links)
        if (row == nullptr && XpIsEthernet(l) && XpSameMac(l, mac) && (l.m_Flags & IFF_UP) != 0) row = &l;
    for (const auto& l : links)
        if (row == nullptr && XpIsEthernet(l) && XpSameMac(l, mac)) row = &l;
    if (row == nullptr) return ZQAPI_E_INTERNAL;
    // The operational state, unlike IFF_UP, falls when the cable is pulled: such a link is still
    // switched on and yet gives 0 here.
    if (up != nullptr) *up = row->m_OperState == kXpOperUp ? 1 : 0;
    return ZQAPI_OK;
}

ZQAPI_RESULT XpNetworkPosix::IsLocalAddress(bool ipv6, const std::uint8_t* mac, void*, const std::uint8_t* address)
{
    if (mac == nullptr || address == nullptr) return ZQAPI_E_INVALID_ARG;
    std::vector<XpAdapterFacts> adapters;
    if (!XpGatherAdapters(adapters)) return ZQAPI_E_NW_DRIVER;
    for (const auto& a : adapters) {
        // Addresses on a link that is switched off do not count as local. The link type is not
        // tested here, unlike in the other lookups by MAC.
        if (!XpSameMac(a.m_Link, mac) || (a.m_Link.m_Flags & IFF_UP) == 0) continue;
        if (ipv6) {
            for (const auto& v : a.m_V6)
                if (std::memcmp(v.data(), address, 16) == 0) return ZQAPI_OK;
        } else {
            for (const auto& v : a.m_V4)
                if (std::memcmp(v.data(), address, 4) == 0) return ZQAPI_OK;
        }
    }
    return ZQAPI_E_INVALID_IP_ADDR;
}

bool XpNetworkPosix::IsIpVersionSupported(bool ipv6)
{
    if (!ipv6) return true;
    // Opening a socket is the test: a kernel without IPv6 refuses the address family.
    int fd = socket(AF_INET6, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    close(fd);
    return true;
}

ZQAPI_RESULT XpNetworkPosix::GetNwApDriverVersion(int*, int*, int*, int*)
{
    return ZQAPI_E_NO_DEVICE;
}

ZQAPI_RESULT XpLogPosix::Log(int level, int minimumLevel, const char* file, int line, const char* format,
                             va_list arguments)
{
    if (level < minimumLevel) return ZQAPI_OK;
    std::lock_guard<std::mutex> lock(m_mutex);
    int n = std::snprintf(m_line, sizeof m_line, "%s(%d): ", file != nullptr ? file : "", line);
    if (n < 0) n = 0;
    // snprintf returns the length it wanted, which can exceed the buffer, so it is capped. With a
    // buffer of N bytes, the newline lands at N - 2 at the latest and the terminating zero at N -
    // 1.
    std::size_t at = std::min<std::size_t>(static_cast<std::size_t>(n), sizeof m_line - 2);
    if (format != nullptr) {
        const int m = std::vsnprintf(m_line + at, sizeof m_line - 1 - at, format, arguments);
        if (m > 0) at = std::min<std::size_t>(at + static_cast<std::size_t>(m), sizeof m_line - 2);
    }
    // A long line is cut so that its newline and terminator still fit.
    m_line[at] = '\n';
    m_line[at + 1] = '\0';
    Output(m_line);
    return ZQAPI_OK;
}

void XpLogPosix::Output(const char* text)
{
    if (text != nullptr) Platform::OutputDebugString(std::string_view(text));
}

ZQAPI_RESULT XpLogPosix::SetEventSource(const char* name, void* reserved)
{
    if (reserved != nullptr) return ZQAPI_E_INVALID_ARG;
    if (name == nullptr) return ZQAPI_E_INVALID_ARG;
    if (std::strlen(name) + 1 > sizeof m_source) return ZQAPI_E_BUF_TOO_SMALL;
    std::lock_guard<std::mutex> lock(m_mutex);
    std::strcpy(m_source, name);
    return ZQAPI_OK;
}

// The top two bits of the identifier choose the priority: 0x80000105 >> 30 is 2, a warning, and
// 0xC0000105 gives 3, an error.
int XpEventLogPriority(std::uint32_t eventId)
{
    switch (eventId >> 30) {
    case 0: return LOG_NOTICE;
    case 1: return LOG_INFO;
    case 2: return LOG_WARNING;
    default: return LOG_ERR;
    }
}

namespace {

std::mutex g_xpSystemLogMutex;
std::string g_xpSystemLogPath = kXpSystemLogDefaultSocket;

// Longest entry sent; a longer one is cut.
constexpr std::size_t kXpSystemLogMaxEntry = 8192;

// The entry's time stamp as the system log writes it ("Mmm dd hh:mm:ss", local time), with the
// month's name independent of the locale.
std::string XpSystemLogStamp()
{
    static const char* const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    // The day is padded with a space, the time with zeros: "Mar  5 08:03:09".
    std::snprintf(stamp, sizeof stamp, "%s %2d %02d:%02d:%02d", months[local.tm_mon % 12], local.tm_mday,
                  local.tm_hour, local.tm_min, local.tm_sec);
    return stamp;
}

// Sends one entry to the system log's socket: a datagram, or, where the socket is a stream, the
// entry and its terminating zero. False when the socket is missing or refuses the entry.
bool XpSendSystemLogEntry(const std::string& path, const std::string& entry)
{
    sockaddr_un addr{};
    // sun_path must hold the path and its zero, so a longer path is refused rather than cut to
    // another name.
    if (path.empty() || path.size() >= sizeof addr.sun_path) return false;
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
    for (int type : {SOCK_DGRAM, SOCK_STREAM}) {
        const int fd = socket(AF_UNIX, type | SOCK_CLOEXEC, 0);
        if (fd < 0) return false;
        if (connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
            const int error = errno;
            close(fd);
            // EPROTOTYPE says that the socket exists but has the other type, so the stream is
            // tried next; other errors are final.
            if (error == EPROTOTYPE) continue;
            return false;
        }
        // On a stream the zero marks where an entry ends; c_str() has it right after the last
        // character.
        const std::size_t length = entry.size() + (type == SOCK_STREAM ? 1 : 0);
        // MSG_NOSIGNAL turns a closed peer into an error result, where SIGPIPE could end the
        // process.
        const ssize_t sent = send(fd, entry.c_str(), length, MSG_NOSIGNAL);
        close(fd);
        return sent == static_cast<ssize_t>(length);
    }
    return false;
}

}  // namespace

// Null goes back to the default socket. The path is not tried here; a wrong one shows when
// ReportEvent returns 0.
void XpSetSystemLogSocket(const char* path)
{
    std::lock_guard<std::mutex> lock(g_xpSystemLogMutex);
    g_xpSystemLogPath = path != nullptr ? path : kXpSystemLogDefaultSocket;
}

// Returns 1 when the socket took the whole entry, else 0. Event 0x80000105 with the text "down" is
// sent with priority 12, which is LOG_USER (8) plus LOG_WARNING (4), and its message is "261
// down", 261 being the low 16 bits of the identifier.
int XpLogPosix::ReportEvent(std::uint32_t eventId, int count, const char* const* texts)
{
    std::string message = std::to_string(eventId & 0xFFFF);
    for (int i = 0; i < count && texts != nullptr; ++i) {
        message += ' ';
        if (texts[i] != nullptr) message += texts[i];
    }
    std::string entry;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // The user facility; the source names the entry's writer, with the process id.
        entry = "<" + std::to_string(LOG_USER | XpEventLogPriority(eventId)) + ">" + XpSystemLogStamp() + " " +
                (m_source[0] != '\0' ? m_source : "zqapi") + "[" + std::to_string(getpid()) + "]: ";
    }
    entry += message;
    if (entry.size() > kXpSystemLogMaxEntry) entry.resize(kXpSystemLogMaxEntry);
    std::string path;
    {
        // The path is copied so that connecting and sending, which may block, run without the
        // lock.
        std::lock_guard<std::mutex> lock(g_xpSystemLogMutex);
        path = g_xpSystemLogPath;
    }
    return XpSendSystemLogEntry(path, entry) ? 1 : 0;
}

}  // namespace Zqapi
