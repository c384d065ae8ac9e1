#include "Quillonview/inputs/AdapterDescriptionHw.h"

#include "Quillonview/foundation/WideFormat.h"
#include "Quillonview/inputs/SourceUrl.h"
#include "Zqapi/public/ZqDescriptionTexts.h"
#include "platform/os/Utf8.h"

#include <cstring>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <netpacket/packet.h>
#include <sys/socket.h>

std::shared_ptr<Adapter::DescriptionHw> Adapter::DescriptionHw::LocalNic(uint32_t address,
                                                                         const std::array<uint8_t, 6>& mac,
                                                                         std::u16string interfaceName)
{
    auto d = std::make_shared<DescriptionHw>();
    d->m_category = kLocalNic;
    d->m_port = 1;
    std::memcpy(d->m_ipAddress.data(), &address, 4);
    d->m_macAddress = mac;
    d->m_interfaceName = std::move(interfaceName);
    d->SetCap(kCapIp);
    return d;
}

std::shared_ptr<Adapter::DescriptionHw> Adapter::DescriptionHw::FindLocalNic()
{
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return nullptr;
    std::string chosen;
    uint32_t address = 0;
    bool chosenLoopback = true;
    bool running = false;
    for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
        if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_INET || !(a->ifa_flags & IFF_UP))
            continue;
        const bool loopback = (a->ifa_flags & IFF_LOOPBACK) != 0;
        if (!chosen.empty() && (loopback || !chosenLoopback))
            continue;
        chosen = a->ifa_name;
        chosenLoopback = loopback;
        running = (a->ifa_flags & IFF_RUNNING) != 0;
        address = reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr.s_addr;
    }
    std::array<uint8_t, 6> mac{};
    for (ifaddrs* a = list; a != nullptr; a = a->ifa_next)
        if (a->ifa_addr != nullptr && a->ifa_addr->sa_family == AF_PACKET && chosen == a->ifa_name) {
            const auto* link = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
            if (link->sll_halen == 6)
                std::memcpy(mac.data(), link->sll_addr, 6);
        }
    ::freeifaddrs(list);
    if (chosen.empty())
        return nullptr;
    auto nic = LocalNic(address, mac, Platform::Utf8ToUtf16(chosen));
    nic->m_disconnected = !running;
    return nic;
}

std::shared_ptr<Adapter::DescriptionHw> Adapter::DescriptionHw::FromPortDesc(const Zqapi::ZqPortDesc& port)
{
    auto d = std::make_shared<DescriptionHw>();
    const Zqapi::ZqDeviceDesc& device = port.m_DeviceDesc;
    d->m_fromScan = true;
    d->m_portDesc = port;
    d->m_category = device.m_Category;
    d->m_typeNumber = device.m_TypeNumber;
    d->m_serial = uint64_t(device.m_Serial);
    d->m_port = port.m_Port;
    d->m_firmware = device.m_FirmwareVersion;
    d->m_pciBus = device.m_PciBusNumber;
    d->m_pciSlot = device.m_SlotNumber;
    for (int32_t c = 0; c < int32_t(kCapabilityCount); ++c)
        d->SetCap(c, port.m_Caps.Has(c));
    // A network port shows its own addresses, a network device the device's.
    const bool ipPort = port.m_Caps.Has(kCapIp);
    std::memcpy(d->m_ipAddress.data(), ipPort ? port.m_IpAddr : device.m_IpAddr, 4);
    // The device library gives a network device's ports the device's MAC address.
    if (ipPort || device.m_Category == kNetworkDevice)
        std::memcpy(d->m_macAddress.data(), port.m_MacAddr, 6);
    for (int kind = 0; kind < 6; ++kind) {
        char16_t text[256];
        if (Zqapi::GetPortDescriptionW(&port, kind, text, 256) < Zqapi::ZQAPI_E)
            d->m_texts[kind] = text;
    }
    return d;
}

std::u16string Adapter::DescriptionHw::GetSourceUrl() const
{
    return SourceUrl::MakeHardware(m_serial, m_port);
}

std::u16string Adapter::DescriptionHw::GetLocationText() const
{
    if (m_fromScan)
        return m_texts[2];
    if (m_category == kLocalNic)
        return m_interfaceName;
    if (m_category == kPci)
        return FormatWide(u"PCI-bus %d, Slot %d", m_pciBus, m_pciSlot);
    return FormatWide(u"%I64d", int64_t(m_serial));
}

std::u16string Adapter::DescriptionHw::GetTypeName() const
{
    if (m_fromScan)
        return m_texts[0];
    if (m_category == kLocalNic)
        return u"Local-NIC";
    return FormatWide(u"%s %s", m_vpdPn.c_str(), m_vpdEc.c_str());
}

std::u16string Adapter::DescriptionHw::GetPortName() const
{
    if (m_fromScan)
        return m_texts[1];
    if (m_category == kLocalNic)
        return u"Local-NIC " + m_interfaceName;
    return GetTypeName() + FormatWide(u" port %d", m_port);
}

std::u16string Adapter::DescriptionHw::GetPortNameNumbered() const
{
    if (m_fromScan)
        return m_texts[5];
    return GetPortName();
}

// A description made by hand (the local network interface) knows its port kind only from its
// capabilities: a network interface is an IP port; anything else is not told.
std::u16string Adapter::DescriptionHw::GetPortTypeLong() const
{
    if (m_fromScan)
        return m_texts[3];
    return HasCap(kCapIp) ? u"IP" : u"";
}

std::u16string Adapter::DescriptionHw::GetPortTypeShort() const
{
    if (m_fromScan)
        return m_texts[4];
    return HasCap(kCapIp) ? u"IP" : u"";
}
