#pragma once
// The description of a receiver port: what the device is (category, type, serial number, firmware,
// where it sits), which capabilities the port has (numbered as the device library numbers them),
// its tuner range and, for network ports and the local network interfaces, the IP and MAC
// address. The input parameters are checked against the capabilities; the adapter information
// dialog shows the rest. A local network interface is described as a device of category 4
// ("Local-NIC") with the capability "IP".

#include "Quillonview/inputs/AdapterDescription.h"
#include "Zqapi/public/ZqDeviceDesc.h"

#include <array>
#include <bitset>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

class Adapter::DescriptionHw : public Adapter::Description {
public:
    // Device categories.
    enum Category : int32_t { kPci = 0, kUsb = 1, kNetworkDevice = 3, kLocalNic = 4 };
    // Capability numbers used by the program.
    enum Capability : int32_t {
        kCapAntennaPower = 35, kCapLnb = 36, kCapAutoInversion = 41, kCapAutoSymbolRate = 42,
        kCapManualSymbolRate = 43, kCapIpPair = 66, kCapSt2110 = 77, kCapTs = 80, kCapDemod = 89,
        kCapIfAdc = 93, kCapIp = 94,
        kCapS2Apsk = 182, kCapRxAtsc = 189, kCapRxAtsc3 = 190, kCapRxDab = 193, kCapRxDtmb = 194,
        kCapRxDvbC2 = 195, kCapRxCid = 196, kCapRxDvbS = 197, kCapRxDvbS2 = 198, kCapRxDvbS2Mis = 199,
        kCapRxDvbT = 200, kCapRxDvbT2 = 201, kCapRxIsdbT = 205, kCapRxIsdbT13 = 206, kCapRxQamA = 208,
        kCapRxQamB = 209, kCapRxQamC = 210,
    };
    static constexpr size_t kCapabilityCount = 256;

    DescriptionHw() : Description(Adapter::kHardware) {}

    // The local network interface with this IPv4 address (network byte order) and MAC.
    static std::shared_ptr<DescriptionHw> LocalNic(uint32_t address, const std::array<uint8_t, 6>& mac,
                                                   std::u16string interfaceName);
    // The first local interface that is up and has an IPv4 address other than loopback (the
    // loopback interface when there is no other); none when the system lists none.
    static std::shared_ptr<DescriptionHw> FindLocalNic();
    // A port of the maker's hardware as the device library's scan describes it, named by the
    // library's description texts.
    static std::shared_ptr<DescriptionHw> FromPortDesc(const Zqapi::ZqPortDesc& port);

    bool HasCap(int32_t capability) const
    {
        return capability >= 0 && size_t(capability) < kCapabilityCount && m_caps.test(size_t(capability));
    }
    bool HasCaps(std::initializer_list<int32_t> capabilities) const
    {
        for (int32_t c : capabilities)
            if (!HasCap(c))
                return false;
        return true;
    }
    void SetCap(int32_t capability, bool on = true)
    {
        if (capability >= 0 && size_t(capability) < kCapabilityCount)
            m_caps.set(size_t(capability), on);
    }

    std::u16string GetSourceUrl() const override;
    std::u16string GetLocationText() const override;
    std::u16string GetTypeName() const override;
    std::u16string GetPortName() const override;
    std::u16string GetPortTypeLong() const override;
    std::u16string GetPortTypeShort() const override;
    // The type with the port's number also where the port name leaves it out (a device with one
    // port of its direction): what names the port in the adapter lists.
    std::u16string GetPortNameNumbered() const;

    int32_t m_category = kPci;
    int32_t m_typeNumber = -1;
    uint64_t m_serial = 0;
    int32_t m_port = 1;
    int32_t m_firmware = 0;
    int32_t m_pciBus = 0;
    int32_t m_pciSlot = 0;
    std::u16string m_vpdPn;          // product number ("PN")
    std::u16string m_vpdEc;          // engineering change level ("EC")
    std::u16string m_interfaceName;  // local NIC: the system's interface name
    double m_minFrequencyMhz = 0.0;
    double m_maxFrequencyMhz = 0.0;
    // The port's own addresses (network port) or the device's (network device, local NIC).
    std::array<uint8_t, 4> m_ipAddress{};
    std::array<uint8_t, 6> m_macAddress{};
    // A network adapter whose link is down (no carrier).
    bool m_disconnected = false;

    // A port found by the scan: the library's descriptor of it, the device's USB speed (0 full,
    // 1 high), its "XT" VPD text, the port's I/O configuration of groups 6 and 7, the local
    // interface that serves a network port (-1 none), and the library's texts of kinds 0 to 5.
    bool m_fromScan = false;
    Zqapi::ZqPortDesc m_portDesc;
    int32_t m_usbSpeed = 0;
    std::u16string m_vpdXt;
    int64_t m_ioConfig6 = 0;
    int64_t m_ioConfig7 = 0;
    int32_t m_interfaceIndex = -1;
    std::u16string m_texts[6];
    // The network texts of a scanned port: for a network port the serving adapter's name
    // (m_interfaceName), its display name and description and up to three of its IPv4 addresses
    // (network order); for a network device the port name and the device's IP address text; for
    // other ports the port name.
    std::u16string m_displayName;
    std::u16string m_extraText;
    std::vector<std::array<uint8_t, 4>> m_localIpv4;

private:
    std::bitset<kCapabilityCount> m_caps;
};
