// Network devices in the device scan: the network-device service's list read, each listed device
// asked for its ports, and the attach forms that find one; against simulated devices on their
// loopback addresses.

#include "Zqapi/device/Device.h"
#include "Zqapi/device/ZqeDeviceSession.h"
#include "Zqapi/os/IoConfigTable.h"
#include "Zqapi/public/ZqDescriptionTexts.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "Zqapi/public/device/ZqDeviceScan.h"
#include "Zqapi/rpc/ZqChannelRpc.h"
#include "Zqapi/rpc/ZqRpcProxy.h"
#include "platform/devices/network/SimNetworkDevices.h"
#include "tests/Zqapi/NetNamespaceSupport.h"
#include "tests/Zqapi/device/NetworkListGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

namespace DeviceNetworkScanTest {
namespace {

using namespace Zqapi;
using NetworkListGuardLocal::NetworkListGuard;
using Platform::Devices::SimNetworkDevices;

constexpr std::int64_t kGateway = 3137000051;  // two inputs and an output at 127.77.0.51
constexpr std::int64_t kMarked = 3160000052;   // listed with operating mode 1, at 127.77.0.52
constexpr std::int64_t kSilent = 3137000053;   // listed at 127.77.0.53, where nothing answers

ZqeDeviceInfo Record(std::int64_t serial, std::int32_t type, std::uint8_t host, std::int32_t opMode)
{
    ZqeDeviceInfo r;
    r.m_Serial = serial;
    r.m_TypeNumber = type;
    r.m_FirmwareVersion = 4;
    const std::uint8_t ip[4] = {127, 77, 0, host};
    std::memcpy(r.m_Ip, ip, 4);
    r.m_OpMode = opMode;
    r.m_Port = 8000;
    return r;
}

std::string PortText(const ZqPortDesc& p, int kind)
{
    char text[256] = {};
    EXPECT_EQ(GetPortDescription(&p, kind, text, sizeof text), ZQAPI_OK);
    return text;
}

class NetworkScan : public ::testing::Test {
protected:
    void SetUp() override
    {
        Platform::Devices::SimCatalogue catalogue;
        std::string error;
        ASSERT_TRUE(Platform::Devices::ParseSimCatalogue(
            "<catalogue>"
            "<device family=\"network\" host=\"51\" type=\"3137\" serial=\"3137000051\" firmware=\"4\">"
            "<vpd keyword=\"PN\" text=\"ZQE-3137\"/><vpd keyword=\"VPDID\" text=\"ZQE gateway\"/>"
            "<port mac=\"00:14:f4:37:00:33\"/><port/><port><output file=\"/dev/null\"/></port></device>"
            "<device family=\"network\" host=\"52\" type=\"3160\" serial=\"3160000052\" firmware=\"4\">"
            "<port/></device></catalogue>",
            catalogue, error))
            << error;
        ASSERT_TRUE(SimNetworkDevices::Instance().Install(catalogue, error)) << error;
        // The gateway's record carries the MAC address of its first port.
        m_gateway = Record(kGateway, 3137, 51, 0);
        const std::uint8_t mac[6] = {0x00, 0x14, 0xf4, 0x37, 0x00, 0x33};
        std::memcpy(m_gateway.m_Mac, mac, 6);
        m_list = std::make_unique<NetworkListGuard>(
            std::vector<ZqeDeviceInfo>{m_gateway, Record(kMarked, 3160, 52, 1), Record(kSilent, 3137, 53, 0)});
        ASSERT_TRUE(m_list->Started());
    }
    void TearDown() override
    {
        m_list.reset();
        SimNetworkDevices::Instance().Clear();
    }
    std::unique_ptr<NetworkListGuard> m_list;
    ZqeDeviceInfo m_gateway;
};

// The scan lists the answering, unmarked device with its ports counted by direction; the marked
// one and the silent one are not listed, and without network devices nothing is.
TEST_F(NetworkScan, ListsTheAnsweringDevicesWithTheirPorts)
{
    std::vector<ZqDeviceDesc> descs(4);
    std::int32_t count = -1;
    ASSERT_EQ(DeviceScan(4, &count, descs.data(), true, 0), ZQAPI_OK);
    ASSERT_EQ(count, 1);
    const ZqDeviceDesc& d = descs[0];
    EXPECT_EQ(d.m_Category, ZQAPI_CAT_NW);
    EXPECT_EQ(d.m_Serial, kGateway);
    EXPECT_EQ(d.m_TypeNumber, 3137);
    EXPECT_EQ(d.m_FirmwareVersion, 4);
    EXPECT_EQ(d.m_NumPorts, 3);
    EXPECT_EQ(d.m_NumInputPorts, 2);
    EXPECT_EQ(d.m_NumOutputPorts, 1);
    const std::uint8_t ip[4] = {127, 77, 0, 51};
    EXPECT_EQ(std::memcmp(d.m_IpAddr, ip, 4), 0);

    EXPECT_EQ(DeviceScan(0, &count, nullptr, true, 0), ZQAPI_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(DeviceScan(4, &count, descs.data(), false, 0), ZQAPI_OK);
    EXPECT_EQ(count, 0);
}

TEST_F(NetworkScan, PortsAndTheirTexts)
{
    std::vector<ZqPortDesc> ports(8);
    std::int32_t count = -1;
    ASSERT_EQ(ScanPortDescs(8, &count, ports.data(), true, false, 1), ZQAPI_OK);
    ASSERT_EQ(count, 3);
    const struct {
        std::int32_t direction, index;
        const char* modelPort;
    } expected[] = {
        {ZQAPI_PORTDIR_INPUT, 0, "ZQE-3137 port 1"},
        {ZQAPI_PORTDIR_INPUT, 1, "ZQE-3137 port 2"},
        {ZQAPI_PORTDIR_OUTPUT, 0, "ZQE-3137"},  // the only output needs no number
    };
    for (int i = 0; i < 3; ++i) {
        const ZqPortDesc& p = ports[static_cast<std::size_t>(i)];
        SCOPED_TRACE(i);
        EXPECT_EQ(p.m_Port, i + 1);
        EXPECT_EQ(p.m_Direction, expected[i].direction);
        EXPECT_EQ(p.m_DirectionIndex, expected[i].index);
        EXPECT_EQ(PortText(p, ZQAPI_PORTTXT_MODEL_PORT), expected[i].modelPort);
        EXPECT_EQ(PortText(p, ZQAPI_PORTTXT_MODEL_LOCATION), "ZQE-3137 at 127.77.0.51");
        EXPECT_EQ(PortText(p, ZQAPI_PORTTXT_SERIAL), "3137.000.051");
        // The ports carry ASI: no port is left without a kind.
        EXPECT_EQ(PortText(p, ZQAPI_PORTTXT_KIND_LONG), "DVB-ASI");
        EXPECT_EQ(PortText(p, ZQAPI_PORTTXT_KIND_SHORT), "ASI");
        // Every port is reached at the device's address and carries its MAC address (the listed one).
        const std::uint8_t mac[6] = {0x00, 0x14, 0xf4, 0x37, 0x00, 0x33};
        EXPECT_EQ(std::memcmp(p.m_MacAddr, mac, 6), 0);
    }
}

// The device's I/O direction and VPD through its device service; the I/O standard is the ASI the
// ports are described with, and no other.
TEST_F(NetworkScan, IoConfigurationAndVpdThroughTheDeviceService)
{
    ZqDeviceInt device;
    ASSERT_EQ(device.AttachToSerial(kGateway), ZQAPI_OK);
    const struct {
        std::int32_t port, group, value, subValue;
    } reads[] = {
        {1, ZQAPI_IOCONFIG_IODIR, ZQAPI_IOCONFIG_INPUT, ZQAPI_IOCONFIG_INPUT},
        {3, ZQAPI_IOCONFIG_IODIR, ZQAPI_IOCONFIG_OUTPUT, ZQAPI_IOCONFIG_OUTPUT},
        {2, ZQAPI_IOCONFIG_IOSTD, ZQAPI_IOCONFIG_ASI, -1},
    };
    for (const auto& r : reads) {
        SCOPED_TRACE(r.port * 100 + r.group);
        std::int32_t value = 0, sub = 0;
        EXPECT_EQ(device.GetIoConfig(r.port, r.group, value, sub), ZQAPI_OK);
        EXPECT_EQ(value, r.value);
        EXPECT_EQ(sub, r.subValue);
    }
    EXPECT_EQ(device.SetIoConfig(1, ZQAPI_IOCONFIG_IOSTD, ZQAPI_IOCONFIG_ASI, -1, -1, -1), ZQAPI_OK);
    // The direction the port already has is not sent again.
    const auto sets = [&] {
        const auto ops = SimNetworkDevices::Instance().Find(kGateway)->Operations();
        return std::count(ops.begin(), ops.end(), std::string("ZqDev:SetIoConfig"));
    };
    EXPECT_EQ(device.SetIoConfig(1, ZQAPI_IOCONFIG_IODIR, ZQAPI_IOCONFIG_INPUT, ZQAPI_IOCONFIG_INPUT, -1, -1), ZQAPI_OK);
    EXPECT_EQ(sets(), 0);
    std::int32_t value = 0, sub = 0;
    EXPECT_EQ(device.GetIoConfig(1, ZQAPI_IOCONFIG_FAILSAFE, value, sub), ZQAPI_E_NOT_SUPPORTED);

    char text[64] = {};
    EXPECT_EQ(device.VpdReadText("PN", text), ZQAPI_OK);
    EXPECT_STREQ(text, "ZQE-3137");
    EXPECT_GE(device.VpdReadText("XT", text), ZQAPI_E);
    EXPECT_STREQ(text, "");
    EXPECT_EQ(device.Detach(), ZQAPI_OK);
}

// VPD by section flags: the read-write section through the device service, the others (and the
// reads that ask for it with bit 3) through the manufacturing session, which the first such call
// attaches; "VPDID" for a read of flag bit 0 without a keyword; the manufacturing functions.
TEST_F(NetworkScan, VpdSectionsAndManufacturingFunctions)
{
    const struct {
        std::uint32_t flags, section;
    } sections[] = {{0, 0}, {1, 2}, {2, 2}, {3, 2}, {4, 4}, {8, 8}, {9, 10}, {15, 14}, {0x10, 0}, {0x1F, 14}};
    for (const auto& c : sections) EXPECT_EQ(ZqeVpdSectionType(c.flags), c.section) << c.flags;

    auto* sim = SimNetworkDevices::Instance().Find(kGateway).get();
    const auto count = [&](const char* op) {
        const auto ops = sim->Operations();
        return std::count(ops.begin(), ops.end(), std::string(op));
    };
    {
        ZqeDeviceSession session(m_gateway);
        std::uint8_t buffer[64] = {};
        std::int32_t length = sizeof buffer;
        // Flag bit 0 without a keyword, through the device service.
        ASSERT_EQ(session.VpdRead(1, nullptr, buffer, &length), ZQAPI_OK);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), static_cast<std::size_t>(length)), "ZQE gateway");
        EXPECT_EQ(count("ZqManuf:Attach"), 0);

        // The read-write section: the device service's; another: the manufacturing session's.
        const std::uint8_t item[3] = {1, 2, 3};
        EXPECT_EQ(session.VpdWrite(4, "XY", item, 3), ZQAPI_OK);
        EXPECT_EQ(count("ZqDev:VpdWrite"), 1);
        EXPECT_EQ(session.VpdDelete(4, "XY"), ZQAPI_OK);
        EXPECT_EQ(count("ZqDev:VpdDelete"), 1);
        EXPECT_EQ(count("ZqManuf:Attach"), 0);
        EXPECT_EQ(session.VpdWrite(3, "VPDID", item, 3), ZQAPI_OK);
        EXPECT_EQ(count("ZqManuf:Attach"), 1);
        length = sizeof buffer;
        ASSERT_EQ(session.VpdRead(9, nullptr, buffer, &length), ZQAPI_OK);
        EXPECT_EQ(length, 3);
        EXPECT_EQ(buffer[2], 3);
        EXPECT_EQ(session.VpdDelete(2, "VPDID"), ZQAPI_OK);
        EXPECT_EQ(session.VpdDelete(2, "VPDID"), ZQAPI_E_NOT_FOUND);
        EXPECT_EQ(sim->ManufRequests(), (std::vector<std::string>{"VpdWrite 2 VPDID", "VpdRead 10 VPDID",
                                                                   "VpdDelete 2 VPDID", "VpdDelete 2 VPDID"}));

        std::uint32_t code = 0, progress = 7;
        EXPECT_EQ(session.ExecuteTest(12, 1, 0, code), ZQAPI_OK);
        EXPECT_EQ(code, 12u);
        // No bytes: a progress query (Flags 1); an image: Flags 0.
        EXPECT_EQ(session.UploadFirmware(item, 0, progress), ZQAPI_OK);
        EXPECT_EQ(progress, 0u);
        EXPECT_EQ(session.UploadFirmware(item, 3, progress), ZQAPI_OK);
        EXPECT_EQ(progress, 100u);
        const auto log = sim->ManufRequests();
        EXPECT_EQ(std::vector<std::string>(log.end() - 2, log.end()),
                  (std::vector<std::string>{"UploadFirmware 1 0", "UploadFirmware 0 3"}));
        EXPECT_EQ(count("ZqManuf:Attach"), 1);  // one session for all of it
    }
    // The device object gone, both sessions are given back.
    EXPECT_EQ(count("ZqManuf:Detach"), 1);
    EXPECT_EQ(count("ZqDev:Detach"), 1);
}

// The same rules reached through the analyzer's device object: the plain VPD calls keep to the
// read-write section (the device service), the sectioned ones and the manufacturing functions go
// to the one manufacturing session; a buffer of no bytes asks for an item's size; bytes without an
// image are refused before anything is sent; another family has none of it.
TEST_F(NetworkScan, ManufacturingThroughTheDeviceObject)
{
    auto* sim = SimNetworkDevices::Instance().Find(kGateway).get();
    const auto count = [&](const char* op) {
        const auto ops = sim->Operations();
        return std::count(ops.begin(), ops.end(), std::string(op));
    };
    {
        ZqDeviceInt device;
        ASSERT_EQ(device.AttachToSerial(kGateway), ZQAPI_OK);
        const std::uint8_t item[4] = {'r', 'a', 'c', 'k'};
        EXPECT_EQ(device.VpdWrite("LO", item, 4), ZQAPI_OK);
        EXPECT_EQ(count("ZqDev:VpdWrite"), 1);
        // Size first, then the bytes; a buffer too small hears so and learns the size.
        std::int32_t length = 0;
        ASSERT_EQ(device.VpdRead("LO", nullptr, length), ZQAPI_OK);
        EXPECT_EQ(length, 4);
        std::uint8_t buffer[16];
        std::memset(buffer, 0xEE, sizeof buffer);
        length = 2;
        EXPECT_EQ(device.VpdRead("LO", buffer, length), ZQAPI_E_BUF_TOO_SMALL);
        EXPECT_EQ(length, 4);
        EXPECT_EQ(buffer[0], 0xEE);
        length = sizeof buffer;
        ASSERT_EQ(device.VpdRead("LO", buffer, length), ZQAPI_OK);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "rack");
        length = 4;
        EXPECT_EQ(device.VpdRead("LO", nullptr, length), ZQAPI_E_INVALID_BUF);
        EXPECT_EQ(device.VpdDelete("LO"), ZQAPI_OK);
        EXPECT_EQ(count("ZqDev:VpdDelete"), 1);
        EXPECT_EQ(count("ZqManuf:Attach"), 0);

        // The sectioned forms: the read-only item through the manufacturing service.
        EXPECT_EQ(device.VpdWrite(1, "VPDID", item, 3), ZQAPI_OK);
        length = 0;
        ASSERT_EQ(device.VpdRead(9, nullptr, nullptr, length), ZQAPI_OK);
        EXPECT_EQ(length, 3);
        length = sizeof buffer;
        ASSERT_EQ(device.VpdRead(9, nullptr, buffer, length), ZQAPI_OK);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 3), "rac");
        EXPECT_EQ(device.VpdDelete(2, "VPDID"), ZQAPI_OK);
        std::uint32_t code = 0, application = 0, progress = 9;
        EXPECT_EQ(device.ExecuteTest(5, 0, 0, code), ZQAPI_OK);
        EXPECT_EQ(code, 5u);
        EXPECT_EQ(device.GetApplication(application), ZQAPI_OK);
        EXPECT_EQ(device.UploadFirmware(nullptr, 0, progress), ZQAPI_OK);
        EXPECT_EQ(progress, 0u);
        const auto before = sim->ManufRequests().size();
        EXPECT_EQ(device.UploadFirmware(nullptr, 16, progress), ZQAPI_E_INVALID_ARG);
        EXPECT_EQ(sim->ManufRequests().size(), before);
        EXPECT_EQ(sim->ManufRequests(),
                  (std::vector<std::string>{"VpdWrite 2 VPDID", "VpdRead 10 VPDID", "VpdRead 10 VPDID",
                                            "VpdDelete 2 VPDID", "UploadFirmware 1 -"}));
        EXPECT_EQ(count("ZqManuf:Attach"), 1);
    }
    EXPECT_EQ(count("ZqManuf:Detach"), 1);

    ZqDeviceInt detached;
    std::uint32_t application = 0;
    EXPECT_EQ(detached.GetApplication(application), ZQAPI_E_NOT_SUPPORTED);
    std::int32_t length = 0;
    EXPECT_EQ(detached.VpdRead(9, nullptr, nullptr, length), ZQAPI_E_NOT_SUPPORTED);
}

// Every way of attaching: the public forms pass marked devices over, the internal ones do not; an
// address that does not parse whole finds nothing, one whose device is silent says so.
TEST_F(NetworkScan, AttachForms)
{
    const struct {
        const char* name;
        std::function<ZQAPI_RESULT(ZqDeviceInt&)> attach;
        ZQAPI_RESULT result;
        std::int64_t serial;
    } cases[] = {
        {"public serial", [](ZqDeviceInt& d) { return d.ZqDevice::AttachToSerial(kGateway); }, ZQAPI_OK, kGateway},
        {"public serial, marked", [](ZqDeviceInt& d) { return d.ZqDevice::AttachToSerial(kMarked); },
         ZQAPI_E_NO_SUCH_DEVICE, 0},
        {"internal serial, marked", [](ZqDeviceInt& d) { return d.AttachToSerialInt(kMarked, false, true); }, ZQAPI_OK,
         kMarked},
        {"internal serial without network", [](ZqDeviceInt& d) { return d.AttachToSerialInt(kGateway, false, false); },
         ZQAPI_E_NO_SUCH_DEVICE, 0},
        // The analyzer's form looks among the network devices for their serial numbers.
        {"analyzer's serial", [](ZqDeviceInt& d) { return d.AttachToSerial(kGateway); }, ZQAPI_OK, kGateway},
        {"analyzer's serial, marked", [](ZqDeviceInt& d) { return d.AttachToSerial(kMarked); }, ZQAPI_OK, kMarked},
        {"public address", [](ZqDeviceInt& d) { return d.ZqDevice::AttachToAddress("127.77.0.51"); }, ZQAPI_OK,
         kGateway},
        {"public address, marked", [](ZqDeviceInt& d) { return d.ZqDevice::AttachToAddress("127.77.0.52"); },
         ZQAPI_E_NO_SUCH_DEVICE, 0},
        {"internal address, marked", [](ZqDeviceInt& d) { return d.AttachToAddress("127.77.0.52"); }, ZQAPI_OK,
         kMarked},
        {"octet above 255", [](ZqDeviceInt& d) { return d.ZqDevice::AttachToAddress("127.77.0.351"); },
         ZQAPI_E_NO_SUCH_DEVICE, 0},
        {"trailing text", [](ZqDeviceInt& d) { return d.ZqDevice::AttachToAddress("127.77.0.51x"); },
         ZQAPI_E_NO_SUCH_DEVICE, 0},
        {"silent device", [](ZqDeviceInt& d) { return d.ZqDevice::AttachToAddress("127.77.0.53"); },
         ZQAPI_E_NO_SUCH_DEVICE, 0},
        {"internal type and index", [](ZqDeviceInt& d) { return d.AttachToType(3160, 0); }, ZQAPI_OK, kMarked},
        {"internal type, second of one", [](ZqDeviceInt& d) { return d.AttachToType(3160, 1); },
         ZQAPI_E_NO_SUCH_DEVICE, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ZqDeviceInt device;
        EXPECT_EQ(c.attach(device), c.result);
        EXPECT_EQ(device.IsAttached(), c.result == ZQAPI_OK);
        if (!device.IsAttached()) continue;
        EXPECT_EQ(device.m_DvcDesc.m_Serial, c.serial);
        EXPECT_EQ(device.Category(), ZQAPI_CAT_NW);
        EXPECT_EQ(device.Detach(), ZQAPI_OK);
    }
}

// A probe holds a port on the device as an attach does, until it is detached: the scan detaches
// every probe it made, so that after two scans each port is free for a host's attach.
TEST_F(NetworkScan, AScanLeavesNoPortHeld)
{
    const std::uint8_t ip[4] = {127, 77, 0, 51};
    ZqInpChannelRpc inp;
    ZqOutpChannelRpc outp;
    inp.SetEndpoint(ZqeEndpoint(ip, 8000));
    outp.SetEndpoint(ZqeEndpoint(ip, 8000));
    // The device as the scan meets it: a probe holds the port, a second probe is refused.
    std::uint32_t result = 0, channel = 0, second = 0, ignored = 0;
    ASSERT_EQ(inp.Attach(1, true, result, channel), 0);
    ASSERT_EQ(result, 0u);
    ASSERT_EQ(inp.Attach(1, true, result, second), 0);
    EXPECT_EQ(result, static_cast<std::uint32_t>(ZQAPI_E_IN_USE));
    ASSERT_EQ(inp.Detach(channel, result), 0);
    EXPECT_EQ(result, 0u);

    std::vector<ZqDeviceDesc> descs(4);
    std::int32_t count = -1;
    for (int scan = 0; scan < 2; ++scan) {
        ASSERT_EQ(DeviceScan(4, &count, descs.data(), true, 0), ZQAPI_OK);
        ASSERT_EQ(count, 1);
        EXPECT_EQ(descs[0].m_NumInputPorts, 2);
        EXPECT_EQ(descs[0].m_NumOutputPorts, 1);
    }
    for (int port : {1, 2}) {
        SCOPED_TRACE(port);
        ASSERT_EQ(inp.Attach(port, false, result, channel), 0);
        EXPECT_EQ(result, 0u);
        inp.Detach(channel, ignored);
    }
    ASSERT_EQ(outp.Attach(3, false, result, channel), 0);
    EXPECT_EQ(result, 0u);
    outp.Detach(channel, ignored);
}

// Without the network-device service the scan looks for devices on the host's adapters; when
// those cannot be listed (more of them than the scan has room for devices) there is no list at
// all, which the scan reports as such rather than as an empty one. In a namespace of its own, so
// that the Probe of the first case reaches nothing but the veth pair.
TEST(NetworkScanWithoutService, NoListOfAdaptersIsNotFoundAndAnEmptySearchNoDevice)
{
    char base[] = "/tmp/zqapi-noservice-XXXXXX";
    ASSERT_NE(mkdtemp(base), nullptr);
    std::optional<std::string> before;
    if (const char* b = std::getenv("ZQAPI_PIPE_DIR")) before = b;
    setenv("ZQAPI_PIPE_DIR", base, 1);  // an empty folder: no service answers there
    ZQAPI_RESULT oneAdapter = ZQAPI_OK, tooMany = ZQAPI_OK;
    int countOne = -1, countMany = -1;
    std::string inside;
    const std::string skip = ZqapiNetTest::InNamespace(
        [&] {
            if (!ZqapiNetTest::Shell("ip addr add 10.79.0.1/24 dev zn0")) {
                inside = "cannot give the veth end an address";
                return;
            }
            ZqDeviceDesc descs[4];
            oneAdapter = ScanNetworkFamily(0, 0, 4, &countOne, descs, nullptr, ZqScanKeys{}, nullptr);
            // 513 addresses: one more than the scan's room for devices.
            const std::string batch = std::string(base) + "/addresses";
            {
                std::ofstream out(batch);
                for (int i = 2; i <= 514; ++i)
                    out << "addr add 10.80." << i / 250 << "." << i % 250 + 1 << "/16 dev zn0\n";
            }
            if (!ZqapiNetTest::Shell("ip -batch '" + batch + "'")) {
                inside = "cannot add the addresses";
                return;
            }
            tooMany = ScanNetworkFamily(0, 0, 4, &countMany, descs, nullptr, ZqScanKeys{}, nullptr);
        },
        "zn0", "zn1");
    if (before)
        setenv("ZQAPI_PIPE_DIR", before->c_str(), 1);
    else
        unsetenv("ZQAPI_PIPE_DIR");
    std::system(("rm -rf '" + std::string(base) + "'").c_str());
    if (!skip.empty()) GTEST_SKIP() << skip;
    ASSERT_TRUE(inside.empty()) << inside;
    EXPECT_EQ(oneAdapter, ZQAPI_E_NO_DEVICE);
    EXPECT_EQ(countOne, 0);
    EXPECT_EQ(tooMany, ZQAPI_E_NOT_FOUND);
    EXPECT_EQ(countMany, 0);
}

// A VPD read answered with a result other than 0 but carrying an item (1, the fail-safe
// success): no bytes reach the caller, so its length stays as it was.
TEST(NetworkVpd, ALengthComesBackOnlyWithTheItemsBytes)
{
    char dir[] = "/tmp/zqe-vpd-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string file = std::string(dir) + "/vpd.xml";
    {
        std::ofstream(file) << "<?xml version=\"1.0\"?><SOAP-ENV:Envelope xmlns:SOAP-ENV=\""
                               "http://www.w3.org/2003/05/soap-envelope\" xmlns:ZqDev=\""
                               "http://www.morvik.example/ws/v1/zqapi/ZqDevice\"><SOAP-ENV:Body>"
                               "<ZqDev:VpdReadResponse><ZqapiResult>1</ZqapiResult><VpdItem>AQID</VpdItem>"
                               "</ZqDev:VpdReadResponse></SOAP-ENV:Body></SOAP-ENV:Envelope>";
    }
    Platform::Devices::SimCatalogue catalogue;
    std::string error;
    ASSERT_TRUE(Platform::Devices::ParseSimCatalogue(
        "<catalogue><device family=\"network\" host=\"54\" type=\"3137\" serial=\"3137000054\"><port/>"
        "<canned operation=\"ZqDev:VpdRead\" file=\"" + file + "\"/></device></catalogue>",
        catalogue, error))
        << error;
    ASSERT_TRUE(SimNetworkDevices::Instance().Install(catalogue, error)) << error;
    {
        ZqeDeviceSession session(Record(3137000054, 3137, 54, 0));
        std::uint8_t buffer[16];
        std::memset(buffer, 0xAA, sizeof buffer);
        std::int32_t length = sizeof buffer;
        EXPECT_EQ(session.VpdRead("PN", buffer, &length), 1u);
        EXPECT_EQ(length, 16);
        EXPECT_EQ(buffer[0], 0xAA);
    }
    SimNetworkDevices::Instance().Clear();
    std::remove(file.c_str());
    rmdir(dir);
}

}  // namespace
}  // namespace DeviceNetworkScanTest
