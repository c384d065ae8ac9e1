// Scanning for devices and attaching to them: no hardware, a catalogue of simulated cards, the
// five ways of finding a device, and the use count that keeps a detach from meeting a call.

#include "Zqapi/device/Device.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "Zqapi/public/device/ZqDeviceScan.h"
#include "Zqapi/public/device/ZqDrivers.h"
#include "tests/Zqapi/NetNamespaceSupport.h"
#include "tests/Zqapi/device/DeviceTestCatalogue.h"
#include "tests/Zqapi/device/NetworkListGuard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

namespace DeviceScanTestLocal {
namespace {

using namespace Zqapi;
using namespace DeviceTestCatalogue;
using Platform::Devices::SimDevices;
using namespace std::chrono_literals;

class DeviceScanning : public ::testing::Test {
protected:
    void TearDown() override { SimDevices::Instance().Clear(); }
};

std::vector<std::int64_t> Serials(const std::vector<ZqDeviceDesc>& descs, int n)
{
    std::vector<std::int64_t> out;
    for (int i = 0; i < n; ++i) out.push_back(descs[static_cast<std::size_t>(i)].m_Serial);
    return out;
}

TEST_F(DeviceScanning, WithoutHardwareScansFindNothingAndAttachFails)
{
    // An empty list of network devices: nothing is probed for on the host's adapters.
    NetworkListGuardLocal::NetworkListGuard noNetworkDevices;
    std::int32_t count = -1;
    EXPECT_EQ(DeviceScan(0, &count, nullptr, false, 0), ZQAPI_OK);
    EXPECT_EQ(count, 0);
    std::vector<ZqDeviceDesc> descs(4);
    EXPECT_EQ(DeviceScan(4, &count, descs.data(), true, 1), ZQAPI_OK);
    EXPECT_EQ(count, 0);
    std::int32_t ports = -1;
    EXPECT_EQ(ScanPortDescs(0, &ports, nullptr, false, false, 0), ZQAPI_OK);
    EXPECT_EQ(ports, 0);

    ZqDevice device;
    EXPECT_EQ(device.AttachToSerial(kCardSerial), ZQAPI_E_NO_SUCH_DEVICE);
    EXPECT_EQ(device.AttachToType(2180, 0), ZQAPI_E_NO_SUCH_DEVICE);
    EXPECT_EQ(device.AttachToSlot(3, 2), ZQAPI_E_NO_SUCH_DEVICE);
    EXPECT_FALSE(device.IsAttached());
    std::vector<ZqDriverEntry> drivers;
    EXPECT_EQ(GetDriverList(-1, drivers), ZQAPI_E_NO_DEVICE);
    EXPECT_TRUE(drivers.empty());
}

// The NIC ports: one per IPv4 subnet of the Ethernet adapters, named by its first address, as
// `ip` lists them, then "any local address".
TEST_F(DeviceScanning, WithoutHardwareNicPortsFollowTheHostsSubnets)
{
    const std::string expected = ZqapiNetTest::Capture(
        "ip -j addr show | python3 -c '\n"
        "import json, sys, ipaddress\n"
        "seen = []\n"
        "for i in json.load(sys.stdin):\n"
        "    if i.get(\"link_type\") != \"ether\": continue\n"
        "    for a in i.get(\"addr_info\", []):\n"
        "        if a[\"family\"] != \"inet\": continue\n"
        "        net = ipaddress.ip_interface(a[\"local\"] + \"/\" + str(a[\"prefixlen\"])).network\n"
        "        if net in seen: continue\n"
        "        seen.append(net)\n"
        "        print(a[\"local\"])\n"
        "'");
    std::vector<ZqDeviceDesc> descs(64);
    std::int32_t count = 0;
    ASSERT_EQ(DeviceScanEx(64, &count, descs.data(), false, true, false, 0), ZQAPI_OK);
    ASSERT_GE(count, 1);
    std::ostringstream got;
    for (int i = 0; i + 1 < count; ++i) {
        const auto& d = descs[static_cast<std::size_t>(i)];
        EXPECT_EQ(d.m_Category, ZQAPI_CAT_NIC);
        EXPECT_EQ(d.m_SubType, 0);
        got << int(d.m_IpAddr[0]) << '.' << int(d.m_IpAddr[1]) << '.' << int(d.m_IpAddr[2]) << '.'
            << int(d.m_IpAddr[3]) << '\n';
    }
    EXPECT_EQ(got.str(), expected);
    const auto& any = descs[static_cast<std::size_t>(count - 1)];
    EXPECT_EQ(any.m_Category, ZQAPI_CAT_NIC);
    EXPECT_EQ(any.m_SubType, 2);  // any local address
    EXPECT_EQ(any.m_TypeNumber, 840);
    EXPECT_EQ(any.m_NumPorts, 1);

    // Every NIC port attaches by its serial number through the internal device object.
    ZqDeviceInt device;
    EXPECT_EQ(device.AttachToSerial(any.m_Serial), ZQAPI_OK);
    EXPECT_EQ(device.Category(), ZQAPI_CAT_NIC);
    // The public object never searches NIC ports.
    ZqDevice plain;
    EXPECT_EQ(plain.AttachToSerial(any.m_Serial), ZQAPI_E_NO_SUCH_DEVICE);
}

TEST_F(DeviceScanning, CapacitiesOfTheDeviceScan)
{
    SimDevices::Instance().Install(Forty());
    struct Case {
        std::int32_t capacity;
        bool array;
        ZQAPI_RESULT result;
        int written;
    };
    const Case cases[] = {
        {0, false, ZQAPI_OK, 0},                // no array: counts only
        {0, true, ZQAPI_E_BUF_TOO_SMALL, 0},
        {10, true, ZQAPI_E_BUF_TOO_SMALL, 10},  // the array full, the count whole
        {39, true, ZQAPI_E_BUF_TOO_SMALL, 39},
        {40, true, ZQAPI_OK, 40},
        {4097, true, ZQAPI_OK, 40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capacity);
        std::vector<ZqDeviceDesc> descs(static_cast<std::size_t>(std::max(c.capacity, 1)));
        for (auto& d : descs) d.m_Serial = -7;  // a mark that a written record replaces
        std::int32_t count = -1;
        EXPECT_EQ(DeviceScan(c.capacity, &count, c.array ? descs.data() : nullptr, false, 0), c.result);
        EXPECT_EQ(count, 40);
        const auto written = std::count_if(descs.begin(), descs.end(), [](const ZqDeviceDesc& d) { return d.m_Serial != -7; });
        EXPECT_EQ(written, c.written);
    }
    std::int32_t count = 0;
    EXPECT_EQ(DeviceScan(3, &count, nullptr, false, 0), ZQAPI_E_INVALID_BUF);
}

TEST_F(DeviceScanning, FamiliesComeInTheirOrderAndSortOrdersBySerial)
{
    SimDevices::Instance().Install(Forty());
    std::vector<ZqDeviceDesc> descs(40);
    std::int32_t count = 0;
    ASSERT_EQ(DeviceScan(40, &count, descs.data(), false, 0), ZQAPI_OK);
    // PCI cards (category 0), then USB devices (1), then PCIe cards (0 again).
    std::vector<std::int32_t> types;
    for (const auto& d : descs) types.push_back(d.m_TypeNumber);
    EXPECT_EQ(descs[0].m_TypeNumber, 2100);  // device 0: PCI
    EXPECT_EQ(descs[14].m_Category, ZQAPI_CAT_USB);
    EXPECT_EQ(descs[14].m_TypeNumber, 2101);  // device 1: the first USB device
    EXPECT_EQ(descs[27].m_TypeNumber, 2102);  // device 2: the first PCIe card
    const auto unsorted = Serials(descs, 40);
    EXPECT_FALSE(std::is_sorted(unsorted.begin(), unsorted.end()));

    ASSERT_EQ(DeviceScan(40, &count, descs.data(), false, 1), ZQAPI_OK);
    const auto sorted = Serials(descs, 40);
    EXPECT_TRUE(std::is_sorted(sorted.begin(), sorted.end()));
    EXPECT_EQ(std::set<std::int64_t>(sorted.begin(), sorted.end()),
              std::set<std::int64_t>(unsorted.begin(), unsorted.end()));

    // A scan that did not fit is not sorted: the array holds the first five found.
    ASSERT_EQ(DeviceScan(5, &count, descs.data(), false, 1), ZQAPI_E_BUF_TOO_SMALL);
    EXPECT_EQ(Serials(descs, 5), std::vector<std::int64_t>(unsorted.begin(), unsorted.begin() + 5));
}

TEST_F(DeviceScanning, TheFiveModes)
{
    SimDevices::Instance().Install(Forty());
    struct Case {
        const char* what;
        ZqScanRequest request;
        ZQAPI_RESULT result;
        std::int64_t serial;  // of the opened device
    };
    auto request = [](int mode, ZqScanKeys keys) {
        ZqScanRequest r;
        r.m_Mode = mode;
        r.m_Keys = keys;
        return r;
    };
    ZqScanKeys bySerial;
    bySerial.m_Serial = 3000000000LL - 13000;  // device 13: USB
    ZqScanKeys absent;
    absent.m_Serial = 1234;
    ZqScanKeys bySlot;
    bySlot.m_Bus = 10 + 5;  // device 5: PCIe
    bySlot.m_Slot = 5;
    ZqScanKeys usbSlot;
    usbSlot.m_Bus = 10 + 4;  // device 4 is a USB device: no bus and slot
    usbSlot.m_Slot = 4;
    ZqScanKeys type0, type1, type2, type3;
    type0.m_TypeNumber = type1.m_TypeNumber = type2.m_TypeNumber = type3.m_TypeNumber = 2160;
    type1.m_DeviceIndex = 1;
    type2.m_DeviceIndex = 2;  // the third of the type lives in the next family
    type3.m_DeviceIndex = 3;
    ZqScanKeys address;
    address.m_Address = "10.0.0.1";
    const Case cases[] = {
        {"serial", request(1, bySerial), ZQAPI_OK, 3000000000LL - 13000},
        {"absent serial", request(1, absent), ZQAPI_E_NO_SUCH_DEVICE, 0},
        {"bus and slot", request(2, bySlot), ZQAPI_OK, 3000000000LL - 5000},
        {"bus and slot of a USB device", request(2, usbSlot), ZQAPI_E_NO_SUCH_DEVICE, 0},
        {"type, index 0", request(3, type0), ZQAPI_OK, 3000000000LL - 3000},
        {"type, index 1", request(3, type1), ZQAPI_OK, 3000000000LL - 6000},
        {"type, index 2", request(3, type2), ZQAPI_OK, 3000000000LL - 8000},
        {"type, index 3", request(3, type3), ZQAPI_E_NO_SUCH_DEVICE, 0},
        {"address: no card has one", request(4, address), ZQAPI_E_NO_SUCH_DEVICE, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Device* device = nullptr;
        std::int32_t count = -1;
        EXPECT_EQ(DeviceScanAndOpen(c.request, 0, &count, nullptr, &device), c.result);
        if (c.serial != 0) {
            ASSERT_NE(device, nullptr);
            EXPECT_EQ(device->Serial(), c.serial);
            EXPECT_EQ(count, 1);
            device->Release();
        } else {
            EXPECT_EQ(device, nullptr);
            EXPECT_EQ(count, 0);
        }
    }
    std::vector<ZqDeviceDesc> descs(40);
    std::int32_t count = 0;
    EXPECT_EQ(DeviceScanAndOpen(ZqScanRequest{}, 40, &count, descs.data(), nullptr), ZQAPI_OK);
    EXPECT_EQ(count, 40);

    // A second-generation device the caller still holds is deleted when a search starts (the
    // sanitizer reports it as a leak otherwise) and the slot is empty after a search that finds
    // none.
    ZqBb2Device* held = new ZqBb2Device;
    ZqScanRequest again = request(1, absent);
    again.m_Bb2Device = &held;
    EXPECT_EQ(DeviceScanAndOpen(again, 0, &count, nullptr, nullptr), ZQAPI_E_NO_SUCH_DEVICE);
    EXPECT_EQ(held, nullptr);
}

TEST_F(DeviceScanning, TheAddressModeFindsANicPortThroughTheInternalObject)
{
    std::vector<ZqDeviceDesc> descs(64);
    std::int32_t count = 0;
    ASSERT_EQ(DeviceScanEx(64, &count, descs.data(), false, true, false, 0), ZQAPI_OK);
    if (count < 2) GTEST_SKIP() << "no Ethernet adapter with an IPv4 address here";
    const auto& nic = descs[0];
    const std::string text = std::to_string(nic.m_IpAddr[0]) + "." + std::to_string(nic.m_IpAddr[1]) + "." +
                             std::to_string(nic.m_IpAddr[2]) + "." + std::to_string(nic.m_IpAddr[3]);
    ZqDeviceInt device;
    EXPECT_EQ(device.AttachToAddress(text.c_str()), ZQAPI_OK);
    EXPECT_EQ(device.m_DvcDesc.m_Serial, nic.m_Serial);
    ZqDevice plain;
    NetworkListGuardLocal::NetworkListGuard noNetworkDevices;
    EXPECT_EQ(plain.AttachToAddress(text.c_str()), ZQAPI_E_NO_SUCH_DEVICE);  // network devices only
}

TEST_F(DeviceScanning, AttachAnswersAndTheirResults)
{
    SimDevices::Instance().Install(Small());
    ZqDevice card;
    ASSERT_EQ(card.AttachToSerial(kCardSerial), ZQAPI_OK);
    EXPECT_TRUE(card.IsAttached());
    EXPECT_EQ(card.Category(), ZQAPI_CAT_PCI);
    EXPECT_EQ(card.TypeNumber(), 2180);
    EXPECT_EQ(card.FirmwareVersion(), 7);
    EXPECT_EQ(card.m_DvcDesc.m_Serial, kCardSerial);
    EXPECT_EQ(card.m_DvcDesc.m_NumPorts, 4);
    EXPECT_EQ(card.m_DvcDesc.m_NumInputPorts, 3);  // two inputs and the IP port
    EXPECT_EQ(card.m_DvcDesc.m_NumOutputPorts, 2);
    ASSERT_EQ(card.PortTableSize(), 4);
    EXPECT_EQ(card.PortTable()[3].m_Port, 4);

    // A second attach leaves the first in place.
    EXPECT_EQ(card.AttachToSerial(kUsbSerial), ZQAPI_E_ATTACHED);
    EXPECT_EQ(card.AttachToType(245, 0), ZQAPI_E_ATTACHED);
    EXPECT_EQ(card.TypeNumber(), 2180);

    ZqDevice usb;
    EXPECT_EQ(usb.AttachToType(245, 0), ZQAPI_OK);
    EXPECT_EQ(usb.Category(), ZQAPI_CAT_USB);
    EXPECT_EQ(usb.BusLocation(), -1);
    EXPECT_EQ(usb.m_DvcDesc.m_UsbAddress, 10);

    ZqDevice slot;
    EXPECT_EQ(slot.AttachToSlot(3, 2), ZQAPI_OK);
    EXPECT_EQ(slot.m_DvcDesc.m_Serial, kCardSerial);

    // Obsolete firmware attaches with a warning and stops the calls that check it.
    ZqDevice old;
    EXPECT_EQ(old.AttachToSerial(kObsoleteSerial), ZQAPI_OK_OBSOLETE_FW);
    EXPECT_TRUE(old.IsAttached());
    std::int32_t value = 0, sub = 0;
    EXPECT_EQ(old.GetIoConfig(1, 0, value, sub), ZQAPI_E_OBSOLETE_FW);
    EXPECT_EQ(old.SetIoConfig(1, 0, 25, 25), ZQAPI_E_OBSOLETE_FW);

    EXPECT_EQ(card.Detach(), ZQAPI_OK);
    EXPECT_FALSE(card.IsAttached());
    EXPECT_EQ(card.Detach(), ZQAPI_E_NOT_ATTACHED);
    EXPECT_EQ(card.m_DvcDesc.m_Serial, kCardSerial);  // the descriptor keeps its last contents
    EXPECT_EQ(card.AttachToSerial(kUsbSerial), ZQAPI_OK);
}

TEST_F(DeviceScanning, ANewObjectAnswersNotAttached)
{
    ZqDevice device;
    std::int32_t value = 0, sub = 0, count = 0;
    std::uint8_t byte = 0;
    ZqEventSubscription* handle = nullptr;
    ZqDeviceDesc desc;
    ZqPortDesc port;
    EXPECT_FALSE(device.IsAttached());
    EXPECT_FALSE(device.IsBb2Device());
    EXPECT_EQ(device.Category(), -1);
    EXPECT_EQ(device.TypeNumber(), -1);
    EXPECT_EQ(device.FirmwareVersion(), -1);
    EXPECT_EQ(device.BusLocation(), -1);
    EXPECT_EQ(device.SubLocation(), -1);
    EXPECT_EQ(device.GetPortDirection(1), -1);
    EXPECT_FALSE(device.HasCaps(1, ZqCapSet()));
    const ZQAPI_RESULT results[] = {
        device.Detach(),
        device.GetDescriptor(desc),
        device.GetFirmwareVersion(value),
        device.GetFirmwareVariant(value),
        device.GetBusLocation(value),
        device.GetIoConfig(1, 0, value, sub),
        device.SetIoConfig(1, 0, 21, 21),
        device.GetPortDescs(1, &count, &port),
        device.LedControl(1),
        device.ReadSfpSerialId(1, 0, 1, &byte),
        device.SubscribeEvents([](std::uint32_t, const ZqEventArgs*) {}, nullptr, 4, &handle),
        device.UnsubscribeEvents(handle),
        device.VpdDelete("PN"),
        device.VpdReadText("PN", reinterpret_cast<char*>(&byte)),
        device.RefreshPortTable(),
        device.GetDeviceAttribute(17, value),
    };
    for (std::size_t i = 0; i < std::size(results); ++i) EXPECT_EQ(results[i], ZQAPI_E_NOT_ATTACHED) << "call " << i;
}

// The codes the device object answers with carry their names.
TEST(DeviceResultCodes, NamesOfTheDeviceCodes)
{
    const std::pair<ZQAPI_RESULT, const char*> codes[] = {
        {ZQAPI_E_INVALID_BUF, "ZQAPI_E_INVALID_BUF"},       {ZQAPI_E_INVALID_SIZE, "ZQAPI_E_INVALID_SIZE"},
        {ZQAPI_E_NO_SUCH_DEVICE, "ZQAPI_E_NO_SUCH_DEVICE"}, {ZQAPI_E_DEVICE, "ZQAPI_E_DEVICE"},
        {ZQAPI_E_INVALID_TSTYPE, "ZQAPI_E_INVALID_TSTYPE"}, {ZQAPI_E_NO_SUCH_PORT, "ZQAPI_E_NO_SUCH_PORT"},
        {ZQAPI_E_EVENT_REMOVAL, "ZQAPI_E_EVENT_REMOVAL"},   {ZQAPI_E_INVALID_PORT, "ZQAPI_E_INVALID_PORT"},
        {ZQAPI_E_TAINTED_FW, "ZQAPI_E_TAINTED_FW"},         {ZQAPI_E_OBSOLETE_FW, "ZQAPI_E_OBSOLETE_FW"},
    };
    for (const auto& [code, name] : codes) EXPECT_STREQ(ZqResultToString(code), name);
}

// ---- the use count ----

TEST(UseCount, ADetachWaitsOutAShortCallAndGivesUpOnALongOne)
{
    ZqUseCount count;
    EXPECT_EQ(count.Acquire(), ZQAPI_E_NOT_ATTACHED);  // new: detached
    count.Open();
    // The short call ends well inside the detach's tries; the long one lasts until the detach
    // has given up, however slowly this machine runs.
    for (const auto& [hold, expected] : {std::pair{20ms, ZQAPI_OK}, std::pair{0ms, ZQAPI_E_TIMEOUT}}) {
        SCOPED_TRACE(hold.count());
        count.Open();
        std::atomic<bool> inCall{false};
        std::atomic<bool> gaveUp{false};
        std::thread call([&, hold = hold] {
            ZqUseGuard guard(count);
            ASSERT_EQ(guard.Result(), ZQAPI_OK);
            inCall = true;
            if (hold > 0ms) {
                std::this_thread::sleep_for(hold);
            } else {
                const auto deadline = std::chrono::steady_clock::now() + 30s;
                while (!gaveUp && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
            }
        });
        while (!inCall) std::this_thread::sleep_for(1ms);
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(count.TryClose(), expected);
        const auto waited = std::chrono::steady_clock::now() - start;
        if (expected == ZQAPI_OK) {
            EXPECT_EQ(count.Value(), -1);
            EXPECT_EQ(count.Acquire(), ZQAPI_E_NOT_ATTACHED);
        } else {
            // About ten tries of 10 ms, not a wait for the call to end; the object keeps working.
            gaveUp = true;
            EXPECT_GE(waited, 90ms);
            EXPECT_LT(waited, 10s);
            EXPECT_EQ(count.Value(), 1);
            ZqUseGuard another(count);
            EXPECT_EQ(another.Result(), ZQAPI_OK);
        }
        call.join();
    }
}

// An object with a use count is never freed under a running call: its destructor waits.
TEST(UseCount, DestructionWaitsForTheCallInProgress)
{
    // The call says when it holds its use and when it is done with the object (before the use
    // ends): the destruction that began while it held the use must find it done.
    std::atomic<bool> entered{false}, finished{false};
    struct Object {
        ZqUseCount m_Count;
        std::vector<int> m_Data = std::vector<int>(16, 0);
        ~Object() { m_Count.CloseWhenIdle(); }
        ZQAPI_RESULT Call(std::chrono::milliseconds hold, std::atomic<bool>& entered, std::atomic<bool>& finished)
        {
            ZqUseGuard guard(m_Count);
            if (ZqFailed(guard.Result())) return guard.Result();
            entered = true;
            std::this_thread::sleep_for(hold);
            m_Data[3] = 7;  // touches the object after the wait
            finished = true;
            return ZQAPI_OK;
        }
    };
    auto* object = new Object;
    object->m_Count.Open();
    std::atomic<ZQAPI_RESULT> result{ZQAPI_E_INTERNAL};
    std::thread call([&] { result = object->Call(150ms, entered, finished); });
    while (!entered) std::this_thread::sleep_for(1ms);
    delete object;
    EXPECT_TRUE(finished.load());
    call.join();
    EXPECT_EQ(result.load(), ZQAPI_OK);
}

}  // namespace
}  // namespace DeviceScanTestLocal
