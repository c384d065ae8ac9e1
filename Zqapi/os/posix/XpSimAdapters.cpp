#include "Zqapi/os/posix/XpSimAdapters.h"

#include "platform/devices/SimCatalogue.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <net/if.h>
#include <net/if_arp.h>
#include <string>

namespace Zqapi {

namespace {

// The kernel's operational states "up" and "down" (IF_OPER_* of the link attributes).
constexpr std::uint8_t kXpSimOperUp = 6;
constexpr std::uint8_t kXpSimOperDown = 2;

// The memberships held, kept for the whole process: a socket closed by a static object's
// destructor at exit still finds them.
struct XpSimMembershipTable {
    std::mutex m_Mutex;
    std::vector<XpSimMembership> m_Held;
};

XpSimMembershipTable& XpSimTable()
{
    static XpSimMembershipTable* const table = new XpSimMembershipTable;
    return *table;
}

// Every simulated adapter, whatever the kernel has.
std::vector<XpAdapterFacts> XpAllSimulated()
{
    std::vector<XpAdapterFacts> out;
    const std::vector<Platform::Devices::SimCardAdapter> ports = Platform::Devices::SimDevices::Instance().CardAdapters();
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const Platform::Devices::SimCardAdapter& p = ports[i];
        XpAdapterFacts a;
        a.m_Link.m_Index = kXpSimAdapterIndexBase + static_cast<std::uint32_t>(i) + 1;
        a.m_Link.m_Name = "zqsim" + std::to_string(i);
        a.m_Link.m_Type = ARPHRD_ETHER;
        a.m_Link.m_Flags = IFF_UP | IFF_BROADCAST | IFF_MULTICAST | (p.m_LinkUp ? IFF_RUNNING : 0);
        a.m_Link.m_OperState = p.m_LinkUp ? kXpSimOperUp : kXpSimOperDown;
        a.m_Link.m_Mac.assign(p.m_Mac.begin(), p.m_Mac.end());
        std::array<std::uint8_t, 4> mask{};
        const std::uint32_t bits = p.m_Prefix >= 32 ? 0xFFFFFFFFu : ~(0xFFFFFFFFu >> p.m_Prefix);
        for (int b = 0; b < 4; ++b) mask[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(bits >> (24 - 8 * b));
        a.m_V4.push_back(p.m_Ipv4);
        a.m_V4Mask.push_back(mask);
        a.m_Simulated = true;
        out.push_back(std::move(a));
    }
    return out;
}

// The simulated adapters the kernel's links leave room for.
std::vector<XpAdapterFacts> XpCurrentSimulated()
{
    std::vector<XpLinkInfo> links;
    if (!XpNlLinks(links)) links.clear();
    return XpSimulatedAdapters(links);
}

}  // namespace

std::vector<XpAdapterFacts> XpSimulatedAdapters(const std::vector<XpLinkInfo>& real)
{
    std::vector<XpAdapterFacts> out = XpAllSimulated();
    out.erase(std::remove_if(out.begin(), out.end(),
                             [&](const XpAdapterFacts& a) {
                                 return std::any_of(real.begin(), real.end(),
                                                    [&](const XpLinkInfo& l) { return l.m_Mac == a.m_Link.m_Mac; });
                             }),
              out.end());
    return out;
}

std::uint32_t XpSimulatedAdapterOf(const std::uint8_t* ipv4, std::uint32_t interfaceIndex)
{
    if (interfaceIndex == 0 && ipv4 == nullptr) return 0;
    if (interfaceIndex != 0 && interfaceIndex <= kXpSimAdapterIndexBase) return 0;
    for (const XpAdapterFacts& a : XpCurrentSimulated()) {
        if (interfaceIndex != 0) {
            if (a.m_Link.m_Index == interfaceIndex) return interfaceIndex;
        } else if (std::memcmp(a.m_V4[0].data(), ipv4, 4) == 0) {
            return a.m_Link.m_Index;
        }
    }
    return 0;
}

bool XpIsSimulatedAddress(const std::uint8_t* ipv4) { return ipv4 != nullptr && XpSimulatedAdapterOf(ipv4, 0) != 0; }

bool XpIsSimulatedIndex(std::uint32_t interfaceIndex)
{
    return interfaceIndex != 0 && XpSimulatedAdapterOf(nullptr, interfaceIndex) != 0;
}

bool XpSimJoin(const XpSimMembership& m)
{
    XpSimMembershipTable& t = XpSimTable();
    std::lock_guard<std::mutex> lock(t.m_Mutex);
    if (std::find(t.m_Held.begin(), t.m_Held.end(), m) != t.m_Held.end()) return false;
    t.m_Held.push_back(m);
    return true;
}

bool XpSimLeave(const XpSimMembership& m)
{
    XpSimMembershipTable& t = XpSimTable();
    std::lock_guard<std::mutex> lock(t.m_Mutex);
    const auto it = std::find(t.m_Held.begin(), t.m_Held.end(), m);
    if (it == t.m_Held.end()) return false;
    t.m_Held.erase(it);
    return true;
}

void XpSimLeaveAll(const void* socket)
{
    XpSimMembershipTable& t = XpSimTable();
    std::lock_guard<std::mutex> lock(t.m_Mutex);
    t.m_Held.erase(std::remove_if(t.m_Held.begin(), t.m_Held.end(),
                                  [&](const XpSimMembership& m) { return m.m_Socket == socket; }),
                   t.m_Held.end());
}

std::vector<XpSimMembership> XpSimMemberships()
{
    XpSimMembershipTable& t = XpSimTable();
    std::lock_guard<std::mutex> lock(t.m_Mutex);
    return t.m_Held;
}

}  // namespace Zqapi
