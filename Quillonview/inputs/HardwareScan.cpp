#include "Quillonview/inputs/HardwareScan.h"

#include "Quillonview/foundation/Ipv4Address.h"
#include "Zqapi/os/Xp.h"
#include "Zqapi/public/ZqResult.h"
#include "platform/os/Utf8.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace HardwareScan {

namespace {

constexpr int32_t kCapRxDabScan = 193;
constexpr int32_t kTypeAnyNic = 840;
// The serials of the local network cards' ports start here; below are the maker's devices.
constexpr uint64_t kNicSerialFirst = uint64_t(1) << 62;

}  // namespace

bool Qualifies(const Zqapi::ZqPortDesc& port)
{
    // A port qualifies also by bit 0 of its record's flags byte (or by type 236 or 238); the
    // device library's port record here carries no flags byte, so that test is not made and the
    // capabilities alone decide.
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

    HostNetwork host;
    ReadHostNetwork(host);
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
        // A receiver's tuning range as its device gives it; without one the tuning falls back on
        // a default range for the port's standards.
        double minimum = 0.0, maximum = 0.0;
        if (port.m_Caps.Has(Adapter::DescriptionHw::kCapDemod) && source.TunerLimits(port.m_Port, minimum, maximum)) {
            d->m_minFrequencyMhz = minimum;
            d->m_maxFrequencyMhz = maximum;
        }
        ApplyNetworkInfo(*d, host);
        list.push_back(std::move(d));
        source.Detach();
    }
}

bool ReadHostNetwork(HostNetwork& host)
{
    host = HostNetwork{};
    LocalIpAdapterList adapters;
    if (!adapters.Refresh())
        return false;
    host.adapters = adapters.GetAdapters();
    for (const LocalIpAdapter& a : host.adapters) {
        if (a.physicalAddress.size() != 6 || a.addresses.empty())
            continue;
        int up = 0;
        if (Zqapi::Xp::Instance().NetGetLinkStatus(a.physicalAddress.data(), nullptr, nullptr, &up) ==
                Zqapi::ZQAPI_OK &&
            up != 0)
            host.connectedIndexes.push_back(a.index);
    }
    host.osAdapter = [](const uint8_t* mac, HostNetwork::OsAdapter& adapter) {
        Zqapi::Xp& xp = Zqapi::Xp::Instance();
        uint32_t index = 0;
        int on = 0;
        if (xp.NetGetInterfaceIndex(mac, nullptr, nullptr, &on, &index) != Zqapi::ZQAPI_OK || index == 0)
            return false;
        adapter.index = index;
        uint8_t ip[4] = {};
        if (xp.NetGetAdapterAddress(mac, nullptr, Zqapi::XP_ADDR_IPV4, ip, nullptr, nullptr, nullptr) == Zqapi::ZQAPI_OK)
            adapter.address = {ip[0], ip[1], ip[2], ip[3]};
        int up = 0;
        adapter.up = xp.NetGetLinkStatus(mac, nullptr, nullptr, &up) == Zqapi::ZQAPI_OK && up != 0;
        return true;
    };
    return true;
}

void ApplyConnectionState(Adapter::DescriptionHw& d, const HostNetwork& host)
{
    // A network device is reached over the network, not through one of our adapters.
    if (!d.HasCap(Adapter::DescriptionHw::kCapIp) || d.m_category == Adapter::DescriptionHw::kNetworkDevice)
        return;
    const bool listed = std::any_of(host.adapters.begin(), host.adapters.end(), [&d](const LocalIpAdapter& a) {
        return int64_t(a.index) == int64_t(d.m_interfaceIndex);
    });
    if (d.m_interfaceIndex >= 0 && !listed) {
        // An adapter of the OS layer alone: its own link state.
        HostNetwork::OsAdapter adapter;
        d.m_disconnected = !(host.osAdapter && host.osAdapter(d.m_portDesc.m_MacAddr, adapter) &&
                             int64_t(adapter.index) == int64_t(d.m_interfaceIndex) && adapter.up);
        return;
    }
    d.m_disconnected = d.m_interfaceIndex < 0 ||
                       std::find(host.connectedIndexes.begin(), host.connectedIndexes.end(),
                                 uint32_t(d.m_interfaceIndex)) == host.connectedIndexes.end();
}

void ApplyNetworkInfo(Adapter::DescriptionHw& d, const HostNetwork& host)
{
    using Hw = Adapter::DescriptionHw;
    d.m_localIpv4.clear();
    d.m_interfaceIndex = -1;
    if (d.m_category == Hw::kNetworkDevice) {
        // A network device is named by its port and reached at its own address.
        d.m_interfaceName = d.m_displayName = d.GetPortName();
        const uint8_t* ip = d.m_portDesc.m_DeviceDesc.m_IpAddr;
        d.m_extraText = IpAddressToString({ip[0], ip[1], ip[2], ip[3]});
        return;
    }
    if (!d.HasCap(Hw::kCapIp)) {
        d.m_interfaceName = d.m_displayName = d.GetPortName();
        d.m_extraText.clear();
        return;
    }
    d.m_interfaceName.clear();
    d.m_displayName.clear();
    d.m_extraText.clear();
    const uint64_t serial = uint64_t(d.m_portDesc.m_DeviceDesc.m_Serial);
    const bool localNic = serial >= kNicSerialFirst;
    static const uint8_t kNoMac[6] = {0, 0, 0, 0, 0, 0};
    static const uint8_t kAnyMac[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    const bool hasMac = std::memcmp(d.m_portDesc.m_MacAddr, kNoMac, 6) != 0 &&
                        std::memcmp(d.m_portDesc.m_MacAddr, kAnyMac, 6) != 0;
    for (const LocalIpAdapter& a : host.adapters) {
        if (a.physicalAddress.size() != 6)
            continue;
        uint8_t mac[6];
        std::copy(a.physicalAddress.begin(), a.physicalAddress.end(), mac);
        // The library also gives a local card's port the MAC of its adapter.
        const bool serves = (hasMac && std::memcmp(mac, d.m_portDesc.m_MacAddr, 6) == 0) ||
                            (localNic && MakeNicPortId(a.name, mac) == serial);
        if (!serves)
            continue;
        // The system names an adapter once; there is no separate display name or description.
        d.m_interfaceName = d.m_displayName = Platform::Utf8ToUtf16(a.name);
        d.m_interfaceIndex = int32_t(a.index);
        for (const LocalIpAddress& address : a.addresses)
            if (d.m_localIpv4.size() < 3)
                d.m_localIpv4.push_back(address.address);
        break;
    }
    // Beyond the system's list: the adapter the OS layer gives the port's MAC (a simulated card's),
    // which has no name there.
    HostNetwork::OsAdapter adapter;
    if (d.m_interfaceIndex < 0 && hasMac && !localNic && host.osAdapter &&
        host.osAdapter(d.m_portDesc.m_MacAddr, adapter) && adapter.index <= uint32_t(INT32_MAX)) {
        d.m_interfaceIndex = int32_t(adapter.index);
        if (adapter.address != Ipv4Address{})
            d.m_localIpv4.push_back(adapter.address);
    }
    ApplyConnectionState(d, host);
}

void RefreshNetworkInfo(std::vector<std::shared_ptr<Adapter::DescriptionHw>>& list)
{
    HostNetwork host;
    ReadHostNetwork(host);
    for (auto& d : list)
        if (d && d->m_fromScan)
            ApplyNetworkInfo(*d, host);
}

void RefreshConnectionState(std::vector<std::shared_ptr<Adapter::DescriptionHw>>& list)
{
    HostNetwork host;
    ReadHostNetwork(host);
    for (auto& d : list)
        if (d && d->m_fromScan)
            ApplyConnectionState(*d, host);
}

}  // namespace HardwareScan
