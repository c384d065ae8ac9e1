#include "Quillonview/inputs/HardwareScan.h"

#include "Zqapi/public/ZqResult.h"
#include "platform/os/Utf8.h"

#include <algorithm>
#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <sys/socket.h>

namespace HardwareScan {

namespace {

constexpr int32_t kCapRxDabScan = 193;
constexpr int32_t kTypeAnyNic = 840;

// The local interface whose MAC is the port's: its name, index and whether it has an IPv4
// address with its link up. False when no interface has that MAC.
bool FindServingInterface(const Zqapi::ZqPortDesc& port, Adapter::DescriptionHw& d)
{
    static const uint8_t kNone[6] = {0, 0, 0, 0, 0, 0};
    if (std::memcmp(port.m_MacAddr, kNone, 6) == 0)
        return false;
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return false;
    std::string name;
    for (ifaddrs* a = list; a != nullptr && name.empty(); a = a->ifa_next)
        if (a->ifa_addr != nullptr && a->ifa_addr->sa_family == AF_PACKET) {
            const auto* link = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
            if (link->sll_halen == 6 && std::memcmp(link->sll_addr, port.m_MacAddr, 6) == 0)
                name = a->ifa_name;
        }
    bool connected = false;
    for (ifaddrs* a = list; a != nullptr && !name.empty(); a = a->ifa_next)
        if (a->ifa_addr != nullptr && a->ifa_addr->sa_family == AF_INET && name == a->ifa_name)
            connected = connected || (a->ifa_flags & IFF_RUNNING) != 0;
    ::freeifaddrs(list);
    if (name.empty())
        return false;
    d.m_interfaceName = Platform::Utf8ToUtf16(name);
    d.m_interfaceIndex = int32_t(::if_nametoindex(name.c_str()));
    d.m_disconnected = !connected;
    return true;
}

}  // namespace

bool Qualifies(const Zqapi::ZqPortDesc& port)
{
    using Hw = Adapter::DescriptionHw;
    if (!port.m_Caps.Has(Hw::kCapTs) && !port.m_Caps.Has(kCapRxDabScan))
        return false;
    if (port.m_Caps.Has(Hw::kCapIfAdc))
        return false;
    return !(port.m_DeviceDesc.m_TypeNumber == kTypeAnyNic && port.m_DeviceDesc.m_SubType == 2);
}

void ScanHardware(DeviceSource& source, std::vector<std::shared_ptr<Adapter::DescriptionHw>>& list,
                  int32_t extraCapacity)
{
    // Ask once with a guess; when the array was too small, once more with the count reported.
    std::vector<Zqapi::ZqPortDesc> ports(size_t(std::max(extraCapacity, 0)) + 20);
    int32_t count = 0;
    uint32_t result = source.ScanPorts(int32_t(ports.size()), count, ports.data());
    if (result == Zqapi::ZQAPI_E_BUF_TOO_SMALL && count > int32_t(ports.size()) && count <= 100000) {
        ports.resize(size_t(count));
        result = source.ScanPorts(int32_t(ports.size()), count, ports.data());
    }
    if (result >= Zqapi::ZQAPI_E || count < 0)
        return;
    ports.resize(std::min(ports.size(), size_t(count)));

    for (const Zqapi::ZqPortDesc& port : ports) {
        if (!Qualifies(port))
            continue;
        if (!source.Attach(port.m_DeviceDesc.m_Serial))
            continue;
        auto d = Adapter::DescriptionHw::FromPortDesc(port);
        if (d->m_category == Adapter::DescriptionHw::kUsb) {
            const int32_t speed = source.UsbSpeed();
            d->m_usbSpeed = speed < 0 ? 1 : speed;
        }
        std::u16string text;
        d->m_vpdPn = source.ReadVpd("PN", text) ? text : u"";
        d->m_vpdEc = source.ReadVpd("EC", text) ? text : u"";
        d->m_vpdXt = source.ReadVpd("XT", text) ? text : u"";
        int64_t value = 0;
        d->m_ioConfig6 = source.IoConfig(port.m_Port, 6, value) ? value : 0;
        d->m_ioConfig7 = source.IoConfig(port.m_Port, 7, value) ? value : 0;
        // A network port is served by the local interface of its MAC; without one it is
        // disconnected.
        if (d->HasCap(Adapter::DescriptionHw::kCapIp) && !FindServingInterface(port, *d))
            d->m_disconnected = true;
        list.push_back(std::move(d));
        source.Detach();
    }
}

}  // namespace HardwareScan
