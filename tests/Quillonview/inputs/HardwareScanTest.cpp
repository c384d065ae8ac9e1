#include "Quillonview/inputs/AdapterLabel.h"
#include "Quillonview/inputs/HardwareScan.h"
#include "Quillonview/inputs/SourceUrl.h"
#include "Quillonview/inputs/ZqapiDeviceSource.h"
#include "Zqapi/public/ZqResult.h"
#include "platform/devices/SimCatalogue.h"
#include "tests/Quillonview/inputs/InputsTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

namespace HardwareScanTestLocal {

using namespace Zqapi;
using Hw = Adapter::DescriptionHw;

ZqCapSet Caps(std::initializer_list<int32_t> caps)
{
    ZqCapSet s;
    for (int32_t c : caps)
        s |= ZqCapSet(c);
    return s;
}

constexpr int32_t kInput = 52, kOutput = 56, kAsi = 86, kTs = 80, kIfAdc = 93, kIp = 94, kDemod = 89, kRxDvbT = 200,
                  kRxDab = 193;

// A device library that answers from a fixed list of ports, with devices that refuse to be
// attached, unreadable VPD items and a failing USB-speed query where a test asks for them.
class FakeSource : public HardwareScan::DeviceSource {
public:
    uint32_t ScanPorts(int32_t capacity, int32_t& count, ZqPortDesc* out) override
    {
        capacities.push_back(capacity);
        if (scanError != 0)
            return scanError;
        count = int32_t(ports.size());
        for (int32_t i = 0; i < count && i < capacity; ++i)
            out[i] = ports[size_t(i)];
        return count > capacity ? ZQAPI_E_BUF_TOO_SMALL : ZQAPI_OK;
    }
    bool Attach(int64_t serial) override
    {
        EXPECT_EQ(attached, 0) << "attached twice";
        if (refused.count(serial))
            return false;
        attached = serial;
        ++attaches;
        return true;
    }
    void Detach() override { attached = 0; }
    bool ReadVpd(const char* keyword, std::u16string& text) override
    {
        EXPECT_NE(attached, 0);
        const auto it = vpd.find(std::string(keyword));
        if (it == vpd.end())
            return false;
        text = it->second;
        return true;
    }
    int32_t UsbSpeed() override { return usbSpeed; }
    bool IoConfig(int32_t port, int32_t group, int64_t& value) override
    {
        if (group != 6)
            return false;
        value = 100 + port;
        return true;
    }
    bool TunerLimits(int32_t port, double& minimumMhz, double& maximumMhz) override
    {
        EXPECT_NE(attached, 0);
        const auto it = limits.find({attached, port});
        if (it == limits.end())
            return false;
        minimumMhz = it->second.first;
        maximumMhz = it->second.second;
        return true;
    }

    std::vector<ZqPortDesc> ports;
    std::set<int64_t> refused;
    std::map<std::string, std::u16string> vpd{{"PN", u"ZQA-2145"}, {"EC", u"Rev 3"}};
    std::map<std::pair<int64_t, int32_t>, std::pair<double, double>> limits;  // by serial and port
    uint32_t scanError = 0;
    int32_t usbSpeed = -1;
    int64_t attached = 0;
    int attaches = 0;
    std::vector<int32_t> capacities;
};

ZqPortDesc Port(int32_t category, int32_t type, int64_t serial, int32_t port, ZqCapSet caps, int32_t direction = 1)
{
    ZqPortDesc p;
    p.m_DeviceDesc.m_Category = category;
    p.m_DeviceDesc.m_TypeNumber = type;
    p.m_DeviceDesc.m_Serial = serial;
    p.m_DeviceDesc.m_NumPorts = 4;
    p.m_DeviceDesc.m_NumInputPorts = 2;
    p.m_DeviceDesc.m_NumOutputPorts = 1;
    p.m_DeviceDesc.m_FirmwareVersion = 7;
    p.m_DeviceDesc.m_PciBusNumber = 2;
    p.m_DeviceDesc.m_SlotNumber = 3;
    p.m_Port = port;
    p.m_Caps = caps;
    p.m_Direction = direction;
    return p;
}

// A PCIe card with an input, an output, an input and an IP port, and a USB receiver.
FakeSource Catalogue()
{
    FakeSource s;
    s.ports = {
        Port(ZQAPI_CAT_PCI, 2145, 2145000123, 1, Caps({kInput, kAsi, kTs})),
        Port(ZQAPI_CAT_PCI, 2145, 2145000123, 2, Caps({kOutput, kAsi, kTs}), 2),
        Port(ZQAPI_CAT_PCI, 2145, 2145000123, 3, Caps({kInput, kAsi, kTs})),
        Port(ZQAPI_CAT_PCI, 2145, 2145000123, 4, Caps({kInput, kOutput, kIp, kTs}), 3),
        Port(ZQAPI_CAT_USB, 245, 245000077, 1, Caps({kInput, kDemod, kRxDvbT, kTs})),
    };
    return s;
}

TEST(HardwareScan, PortsBecomeDescriptionsNamedByTheLibrary)
{
    FakeSource source = Catalogue();
    std::vector<std::shared_ptr<Hw>> list;
    HardwareScan::ScanHardware(source, list);
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(source.attached, 0) << "every device is detached again";
    EXPECT_EQ(source.attaches, 5);

    const Hw& first = *list[0];
    EXPECT_EQ(first.GetKind(), Adapter::kHardware);
    EXPECT_EQ(first.GetTypeName(), u"ZQA-2145");
    EXPECT_EQ(first.GetPortName(), u"ZQA-2145 port 1");
    EXPECT_EQ(first.GetLocationText(), u"ZQA-2145 in slot 3");
    EXPECT_EQ(first.GetPortTypeLong(), u"DVB-ASI");
    EXPECT_EQ(first.GetPortTypeShort(), u"ASI");
    EXPECT_EQ(first.GetSourceUrl(), SourceUrl::MakeHardware(2145000123, 1));
    EXPECT_EQ(first.m_vpdPn, u"ZQA-2145");
    EXPECT_EQ(first.m_vpdEc, u"Rev 3");
    EXPECT_EQ(first.m_vpdXt, u"");
    EXPECT_EQ(first.m_ioConfig6, 101);
    EXPECT_EQ(first.m_ioConfig7, 0);
    EXPECT_EQ(first.m_usbSpeed, 0);
    EXPECT_EQ(first.m_serial, 2145000123u);
    EXPECT_EQ(first.m_pciSlot, 3);
    EXPECT_TRUE(first.HasCap(kAsi));
    EXPECT_FALSE(first.HasCap(kIp));

    // The only output needs no port number; the IP port goes both ways and does.
    EXPECT_EQ(list[1]->GetPortName(), u"ZQA-2145");
    EXPECT_EQ(list[3]->GetPortName(), u"ZQA-2145 port 4");
    EXPECT_EQ(list[3]->GetPortTypeLong(), u"IP");
    // No local interface carries the card's MAC: its network port is disconnected.
    EXPECT_TRUE(list[3]->m_disconnected);
    EXPECT_FALSE(list[0]->m_disconnected);

    const Hw& usb = *list[4];
    EXPECT_EQ(usb.GetTypeName(), u"ZQU-245");
    EXPECT_EQ(usb.GetPortTypeShort(), u"DEMOD");
    EXPECT_EQ(usb.m_usbSpeed, 1) << "a USB speed that cannot be read counts as high speed";

}

// An entry of the adapter drop-down names the port (its number also on a device with one port
// of its direction) and the port's kind, and a network port's own address when it has one.
TEST(HardwareScan, DropDownEntriesNameThePortAndItsKind)
{
    FakeSource source = Catalogue();
    ZqPortDesc addressed = Port(ZQAPI_CAT_PCI, 2160, 2160000001, 1, Caps({kInput, kIp, kTs}));
    const uint8_t ip[4] = {192, 168, 1, 7};
    std::copy(ip, ip + 4, addressed.m_IpAddr);
    source.ports.push_back(addressed);
    ZqPortDesc networkDevice = Port(ZQAPI_CAT_NW, 3137, 3137000071, 2, Caps({kInput, kAsi, kTs}));
    std::copy(ip, ip + 4, networkDevice.m_DeviceDesc.m_IpAddr);
    source.ports.push_back(networkDevice);
    std::vector<std::shared_ptr<Hw>> list;
    HardwareScan::ScanHardware(source, list);
    ASSERT_EQ(list.size(), 7u);
    struct Case {
        size_t port;
        int32_t number;
        const char16_t* entry;
    };
    const Case cases[] = {
        {0, 1, u"1: ZQA-2145 (ZQA-2145 port 1, DVB-ASI)"},
        {1, 2, u"2: ZQA-2145 (ZQA-2145 port 2, DVB-ASI)"},   // the only output: its port named too
        {3, 4, u"4: ZQA-2145 (ZQA-2145 port 4, IP)"},        // no address of its own
        {4, 5, u"5: ZQU-245 (ZQU-245 port 1, Demodulator)"},
        {5, 6, u"6: ZQA-2160 (ZQA-2160 port 1, IP: 192.168.1.7)"},
        {6, 7, u"7: ZQE-3137 (ZQE-3137 port 2, DVB-ASI)"},   // reached at the device's address
    };
    for (const Case& c : cases) {
        const AdapterLabel label(list[c.port], list[c.port]->GetSourceUrl());
        EXPECT_EQ(label.GetMenuText(c.number), c.entry);
    }
    // Greyed as unsuitable: no number.
    EXPECT_EQ(AdapterLabel(list[0], u"").GetMenuText(-2), u" -  ZQA-2145 (ZQA-2145 port 1, DVB-ASI)");
    // The messages keep the port name.
    EXPECT_EQ(AdapterLabel(list[1], u"").GetName(), u"ZQA-2145");
    // The local network interface, described without a scan.
    const auto nic = Hw::LocalNic(0x0100000A, {2, 0, 0, 0, 0, 1}, u"eth0");
    EXPECT_EQ(AdapterLabel(nic, u"").GetMenuText(3), u"3: Local-NIC (Local-NIC eth0, IP: 10.0.0.1)");
}

// A receiver's tuning range comes from its device; a receiver whose device gives none keeps an
// empty range (the tuning then offers a default one), and a port without a receiver is not asked.
TEST(HardwareScan, ReceiversTakeTheirTunerLimitsFromTheirDevice)
{
    FakeSource source = Catalogue();
    source.ports.push_back(Port(ZQAPI_CAT_USB, 2137, 2137000001, 1, Caps({kInput, kDemod, kRxDvbT, kTs})));
    source.limits[{245000077, 1}] = {174.0, 862.0};
    source.limits[{2145000123, 1}] = {1.0, 2.0};  // an ASI port: never asked
    std::vector<std::shared_ptr<Hw>> list;
    HardwareScan::ScanHardware(source, list);
    ASSERT_EQ(list.size(), 6u);
    EXPECT_EQ(list[4]->m_minFrequencyMhz, 174.0);
    EXPECT_EQ(list[4]->m_maxFrequencyMhz, 862.0);
    EXPECT_EQ(list[5]->m_minFrequencyMhz, 0.0);
    EXPECT_EQ(list[5]->m_maxFrequencyMhz, 0.0);
    EXPECT_EQ(list[0]->m_maxFrequencyMhz, 0.0);
}

TEST(HardwareScan, ArrayTooSmallIsAskedOnceMore)
{
    FakeSource source = Catalogue();
    for (int32_t i = 0; i < 30; ++i)
        source.ports.push_back(Port(ZQAPI_CAT_PCI, 2144, 2144000000 + i, 1, Caps({kInput, kAsi, kTs})));
    std::vector<std::shared_ptr<Hw>> list;
    HardwareScan::ScanHardware(source, list, 2);
    EXPECT_EQ(source.capacities, (std::vector<int32_t>{22, 35}));
    EXPECT_EQ(list.size(), 35u);
}

TEST(HardwareScan, FailuresLeaveDevicesOut)
{
    FakeSource source = Catalogue();
    source.refused = {2145000123};
    source.vpd.clear();
    source.usbSpeed = 0;
    std::vector<std::shared_ptr<Hw>> list;
    HardwareScan::ScanHardware(source, list);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0]->GetTypeName(), u"ZQU-245");
    EXPECT_EQ(list[0]->m_vpdPn, u"");
    EXPECT_EQ(list[0]->m_usbSpeed, 0);

    FakeSource broken = Catalogue();
    broken.scanError = ZQAPI_E_DRIVER_INCOMP;
    list.clear();
    HardwareScan::ScanHardware(broken, list);
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(broken.attaches, 0);
}

// The addresses the information dialog shows: a network port's own, else the device's.
TEST(HardwareScan, AddressesOfPortsAndNetworkDevices)
{
    ZqPortDesc ipPort = Port(ZQAPI_CAT_PCI, 2180, 2180000123, 4, Caps({kInput, kOutput, kIp, kTs}), 3);
    const uint8_t portIp[4] = {10, 1, 2, 3}, deviceIp[4] = {192, 0, 2, 9}, mac[6] = {2, 0, 0x5E, 0x10, 0, 1};
    std::memcpy(ipPort.m_IpAddr, portIp, 4);
    std::memcpy(ipPort.m_MacAddr, mac, 6);
    std::memcpy(ipPort.m_DeviceDesc.m_IpAddr, deviceIp, 4);
    const auto port = Hw::FromPortDesc(ipPort);
    EXPECT_EQ(port->m_ipAddress, (std::array<uint8_t, 4>{10, 1, 2, 3}));
    EXPECT_EQ(port->m_macAddress, (std::array<uint8_t, 6>{2, 0, 0x5E, 0x10, 0, 1}));

    ZqPortDesc devicePort = ipPort;
    devicePort.m_DeviceDesc.m_Category = ZQAPI_CAT_NW;
    devicePort.m_Caps = Caps({kInput, kAsi, kTs});
    const auto device = Hw::FromPortDesc(devicePort);
    EXPECT_EQ(device->m_ipAddress, (std::array<uint8_t, 4>{192, 0, 2, 9}));
    // The device library gives a network device's ports the device's MAC address.
    EXPECT_EQ(device->m_macAddress, (std::array<uint8_t, 6>{2, 0, 0x5E, 0x10, 0, 1}));
    EXPECT_EQ(device->m_category, Hw::kNetworkDevice);
    // A card's port without the network capability shows none.
    ZqPortDesc asiPort = devicePort;
    asiPort.m_DeviceDesc.m_Category = ZQAPI_CAT_PCI;
    EXPECT_EQ(Hw::FromPortDesc(asiPort)->m_macAddress, (std::array<uint8_t, 6>{}));
}

TEST(HardwareScan, QualifyingPorts)
{
    struct Case {
        ZqPortDesc port;
        bool qualifies;
    };
    ZqPortDesc anyNic = Port(ZQAPI_CAT_NIC, 840, 12345678901, 1, Caps({kIp, kTs}));
    anyNic.m_DeviceDesc.m_SubType = 2;
    ZqPortDesc nic = anyNic;
    nic.m_DeviceDesc.m_SubType = 0;
    const Case cases[] = {
        {Port(ZQAPI_CAT_PCI, 2145, 1, 1, Caps({kInput, kAsi, kTs})), true},
        {Port(ZQAPI_CAT_PCI, 2145, 1, 1, Caps({kInput, kAsi})), false},         // no stream
        {Port(ZQAPI_CAT_USB, 2171, 1, 1, Caps({kDemod, kRxDab})), true},        // DAB
        {Port(ZQAPI_CAT_PCI, 2315, 1, 1, Caps({kInput, kTs, kIfAdc})), false},  // IF samples
        {anyNic, false},
        {nic, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HardwareScan::Qualifies(c.port), c.qualifies) << c.port.m_DeviceDesc.m_TypeNumber;
}

// The device library over the catalogue the program's window test starts with.
TEST(HardwareScan, SimulatedCatalogueThroughTheDeviceLibrary)
{
    using namespace Platform::Devices;
    // The catalogue of this test only, whatever the environment names.
    ::unsetenv("QUILLONVIEW_SIMULATED_DEVICES");
    const std::vector<uint8_t> xml = InputsTest::ReadFile(std::string(QV_SOURCE_DIR) + "/tests/fixtures/devices/receivers.xml");
    SimCatalogue catalogue;
    std::string error;
    ASSERT_TRUE(ParseSimCatalogue(std::string(xml.begin(), xml.end()), catalogue, error)) << error;
    SimDevices::Instance().Install(catalogue);
    std::vector<std::shared_ptr<Hw>> list;
    {
        ZqapiDeviceSource source;
        HardwareScan::ScanHardware(source, list);
    }
    SimDevices::Instance().Clear();

    // Four ports of the card and the USB device's; the IF sampler is left out. The IP port counts
    // as an output too, so the output port needs its number.
    std::vector<std::u16string> names;
    for (const auto& d : list)
        names.push_back(d->GetPortName() + u" | " + d->GetPortTypeLong() + u" | " + d->GetLocationText());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::u16string>{
                         u"ZQA-2180 port 1 | DVB-ASI | ZQA-2180 in slot 2",
                         u"ZQA-2180 port 2 | DVB-ASI | ZQA-2180 in slot 2",
                         u"ZQA-2180 port 3 | DVB-ASI | ZQA-2180 in slot 2",
                         u"ZQA-2180 port 4 | IP | ZQA-2180 in slot 2",
                         u"ZQU-245 | DVB-ASI | ZQU-245 at 0x0A",
                     }));
    for (const auto& d : list) {
        if (d->m_category == Hw::kPci) {
            EXPECT_EQ(d->m_vpdPn, u"ZQA-2180");
            EXPECT_EQ(d->m_vpdEc, u"REV3");
            EXPECT_EQ(d->m_firmware, 7);
            EXPECT_EQ(d->m_pciBus, 3);
            EXPECT_EQ(d->m_pciSlot, 2);
            EXPECT_EQ(d->m_serial, 2180000123u);
        } else {
            EXPECT_EQ(d->m_category, Hw::kUsb);
            EXPECT_EQ(d->m_usbSpeed, 0) << "the catalogue's full speed, read at the scan";
            EXPECT_EQ(d->m_vpdPn, u"ZQU-245");
            EXPECT_EQ(d->m_vpdEc, u"");
        }
    }
    // With no catalogue there is nothing to find.
    std::vector<std::shared_ptr<Hw>> none;
    ZqapiDeviceSource source;
    HardwareScan::ScanHardware(source, none);
    EXPECT_TRUE(none.empty());
}

// Through the device library: the ST 2110 ports of a function-block card known from the catalogue
// alone are served by their simulated adapters, so a port whose link is up is connected and one
// whose link is down is not.
TEST(HardwareScan, SimulatedCardPortsAreServedByTheirSimulatedAdapters)
{
    using namespace Platform::Devices;
    ::unsetenv("QUILLONVIEW_SIMULATED_DEVICES");
    const std::string pcap = std::string(QV_SHARED_TESTDATA) + "/st2110/ebu-list/2110-30/l16_48000_2ch_1ms.pcap";
    if (!std::filesystem::exists(pcap))
        GTEST_SKIP() << pcap << " is absent";
    const std::string input = "<input pcap=\"" + pcap + "\" loop=\"1\"/>";
    const std::string xml = R"(<catalogue><zqeservice/><driver name="ZqPcie" version="2.1.0.0"/>
      <device family="pcie" type="2191" serial="2191002112" firmware="5" bus="6" slot="1" blocks="1">
        <vpd keyword="PN" text="ZQA-2191"/>
        <port caps="52 63 77 80 94" mac="02:00:5e:21:10:21">)" + input + R"(</port>
        <port caps="52 63 77 80 94" mac="02:00:5e:21:10:22">)" + input +
                            R"(<network link="down" address="192.168.77.5/26"/></port>
      </device></catalogue>)";
    SimCatalogue catalogue;
    std::string error;
    ASSERT_TRUE(ParseSimCatalogue(xml, catalogue, error)) << error;
    SimDevices::Instance().Install(catalogue);
    std::vector<std::shared_ptr<Hw>> list;
    {
        ZqapiDeviceSource source;
        HardwareScan::ScanHardware(source, list);
    }
    SimDevices::Instance().Clear();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_GE(list[0]->m_interfaceIndex, 0);
    EXPECT_FALSE(list[0]->m_disconnected) << "the first port's link is up";
    EXPECT_GE(list[1]->m_interfaceIndex, 0);
    EXPECT_EQ(list[1]->m_localIpv4, (std::vector<Ipv4Address>{{192, 168, 77, 5}}));
    EXPECT_TRUE(list[1]->m_disconnected) << "the second port's link is down";
    // The drop-down names the port, its kind and the address the card gives it.
    const AdapterLabel label(list[0], list[0]->GetSourceUrl());
    EXPECT_EQ(label.GetMenuText(1), u"1: ZQA-2191 (ZQA-2191 port 1, IP: 10.211.1.1)");
}

// Through the device library: the tuner limits that a receiver port's device gives (as port
// properties), the carrier-ID receiver's own L-band limits, and none for a receiver without them.
TEST(HardwareScan, TunerLimitsOfSimulatedReceiversThroughTheDeviceLibrary)
{
    using namespace Platform::Devices;
    ::unsetenv("QUILLONVIEW_SIMULATED_DEVICES");
    const std::string xml = R"(<catalogue>
  <driver name="Zqa" version="4.20.1.0"/>
  <device family="pcie" type="376" subtype="0" serial="376000066" firmware="3" bus="4" slot="1">
    <port caps="52 80 89 196 198 203"/>
  </device>
  <device family="pcie" type="2137" subtype="0" serial="2137000005" firmware="3" bus="5" slot="1">
    <port caps="52 80 89 200"><property name="MOD_FREQ_MIN" value="174"/><property name="MOD_FREQ_MAX" value="862"/></port>
    <port caps="52 80 89 200"/>
  </device>
</catalogue>)";
    SimCatalogue catalogue;
    std::string error;
    ASSERT_TRUE(ParseSimCatalogue(xml, catalogue, error)) << error;
    SimDevices::Instance().Install(catalogue);
    std::vector<std::shared_ptr<Hw>> list;
    {
        ZqapiDeviceSource source;
        HardwareScan::ScanHardware(source, list);
    }
    SimDevices::Instance().Clear();
    std::map<std::pair<uint64_t, int32_t>, std::pair<double, double>> ranges;
    for (const auto& d : list)
        ranges[{d->m_serial, d->m_port}] = {d->m_minFrequencyMhz, d->m_maxFrequencyMhz};
    using Range = std::pair<double, double>;
    EXPECT_EQ(ranges.size(), 3u);
    EXPECT_EQ(ranges[(std::pair<uint64_t, int32_t>{376000066, 1})], Range(950.0, 2150.0));
    EXPECT_EQ(ranges[(std::pair<uint64_t, int32_t>{2137000005, 1})], Range(174.0, 862.0));
    EXPECT_EQ(ranges[(std::pair<uint64_t, int32_t>{2137000005, 2})], Range(0.0, 0.0));
}

}  // namespace HardwareScanTestLocal
