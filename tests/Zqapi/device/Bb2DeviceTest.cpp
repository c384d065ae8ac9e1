// Second-generation devices through the public device object and the scans: attached by serial
// number and by type, their port tables and capabilities derived from their traits (the expected
// sets worked out by hand), LEDs and VPD through the access layer, the classic-only operations
// refused, a descriptor version above 6.5.0 refused at attach, and the family's place in the scans.
#include "Zqapi/public/CapabilityTable.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "Zqapi/public/device/ZqDeviceScan.h"
#include "Zqapi/public/device/ZqDrivers.h"

#include "Zqapi/bb2/ZqBb2Dal.h"
#include "Zqapi/device/ZqBb2Device.h"
#include "platform/devices/SimCatalogue.h"
#include "tests/platform/os/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>
#include <mutex>
#include <array>
#include <string>
#include <vector>

namespace Bb2DeviceTest {

using namespace Zqapi;
using Platform::Devices::SimCatalogue;
using Platform::Devices::SimDevices;

constexpr std::int64_t kSerial = 2178000001;
constexpr std::int64_t kNewerSerial = 2178000002;

const char* const kCatalogue = R"(<catalogue>
  <device family="bb2" type="2178" serial="2178000001" firmware="3">
    <bb2 level="3" key2="1" version="6.5.0" name="ZQ-2178"/>
    <port>
      <trait name="RX_IQ"/>
      <trait name="RX_BANDWIDTH" value="6000000"/>
      <trait name="RX_SAMPLRATE" ranges="7000000-7200000"/>
      <trait name="RX_RFFREQ" ranges="47000000-880000000"/>
    </port>
    <port><trait name="RX_ASI"/><trait name="RX_TS"/></port>
    <port><trait name="TX_HDSDI"/></port>
    <vpd keyword="PN" text="ZQ-2178"/>
  </device>
  <device family="bb2" type="2178" serial="2178000002"><bb2 version="6.5.1"/><port><trait name="RX_ASI"/></port></device>
  <device family="pcie" type="2180" serial="2180000123"><port caps="52 86"/></device>
</catalogue>)";

ZqCapSet Named(std::initializer_list<const char*> names)
{
    ZqCapSet s;
    for (const char* n : names) s |= ZqCapSet(CapabilityFromName(n));
    return s;
}

class Bb2Device : public ::testing::Test {
protected:
    void SetUp() override
    {
        SimCatalogue catalogue;
        std::string error;
        ASSERT_TRUE(Platform::Devices::ParseSimCatalogue(kCatalogue, catalogue, error)) << error;
        SimDevices::Instance().Install(catalogue);
    }
    void TearDown() override { SimDevices::Instance().Clear(); }
};

TEST_F(Bb2Device, AttachedByTheirSerialNumberWithPortsFromTheirTraits)
{
    ZqDeviceInt device;
    ASSERT_EQ(device.AttachToSerial(kSerial), ZQAPI_OK);
    EXPECT_TRUE(device.IsBb2Device());
    EXPECT_EQ(device.GetDevice(), nullptr);
    EXPECT_EQ(device.TypeNumber(), 2178);
    EXPECT_EQ(device.Category(), ZQAPI_CAT_PCI);
    EXPECT_EQ(device.FirmwareVersion(), 3);
    EXPECT_EQ(device.AttachToSerial(kSerial), ZQAPI_E_ATTACHED);

    std::int32_t count = 0;
    std::array<ZqPortDesc, 4> ports{};
    ASSERT_EQ(device.GetPortDescs(4, &count, ports.data()), ZQAPI_OK);
    ASSERT_EQ(count, 3);
    // Port 1: the 6 MHz IQ profile of 7.17-7.18 MS/s lies in the sample-rate range.
    EXPECT_EQ(ports[0].m_Caps, Named({"RX_IQ", "DEMOD", "INPUT", "RX_ADV_BASIC", "RX_MAN_SYMRATE", "TRPMODE", "TS",
                                      "RX_ATSC", "VHF", "UHF"}));
    EXPECT_EQ(ports[1].m_Caps, Named({"INPUT", "ASI", "TS"}));
    EXPECT_EQ(ports[2].m_Caps, Named({"OUTPUT", "HDSDI", "MATRIX2"}) | (CapabilityTable[92].m_SubCaps));
    EXPECT_EQ(ports[0].m_Direction, ZQAPI_PORTDIR_INPUT);
    EXPECT_EQ(ports[2].m_Direction, ZQAPI_PORTDIR_OUTPUT);
    EXPECT_EQ(ports[1].m_DirectionIndex, 1);
    EXPECT_EQ(ports[0].m_DeviceDesc.m_NumInputPorts, 2);
    EXPECT_EQ(ports[0].m_DeviceDesc.m_NumOutputPorts, 1);
    EXPECT_TRUE(device.HasCaps(2, Named({"ASI"})));
    EXPECT_FALSE(device.HasCaps(4, Named({"ASI"})));

    // LEDs through the access layer's entry list.
    ASSERT_EQ(device.LedControl(3), ZQAPI_OK);
    auto led = SimDevices::Instance().Bb2Led(kSerial);
    ASSERT_EQ(led.size(), 1u);
    EXPECT_EQ(led[0], (std::array<std::uint8_t, 5>{100, 100, 0, 0, 100}));
    ASSERT_EQ(device.LedControl(4), ZQAPI_OK);
    EXPECT_EQ(SimDevices::Instance().Bb2Led(kSerial)[0], (std::array<std::uint8_t, 5>{0, 0, 100, 0, 100}));
    ASSERT_EQ(device.LedControl(5), ZQAPI_OK);
    EXPECT_TRUE(SimDevices::Instance().Bb2Led(kSerial).empty());
    EXPECT_EQ(device.LedControl(6), ZQAPI_E_INVALID_MODE);

    // VPD: the catalogue's read-only item, and an item written and deleted.
    char text[64] = {};
    ASSERT_EQ(device.VpdReadText("PN", text), ZQAPI_OK);
    EXPECT_STREQ(text, "ZQ-2178");
    ASSERT_EQ(device.VpdWriteText("XT", "hello"), ZQAPI_OK);
    std::uint8_t bytes[8] = {};
    std::uint8_t bytes16[16] = {};
    std::int32_t length = 3;
    EXPECT_EQ(device.VpdRead("XT", bytes, length), ZQAPI_E_BUF_TOO_SMALL);  // never cut short
    EXPECT_EQ(length, 3);
    EXPECT_EQ(bytes[0], 0);
    length = 0;   // the size only, with or without a buffer
    EXPECT_EQ(device.VpdRead("XT", bytes, length), ZQAPI_OK);
    EXPECT_EQ(length, 5);
    EXPECT_EQ(bytes[0], 0);
    length = 0;
    EXPECT_EQ(device.VpdRead("XT", nullptr, length), ZQAPI_OK);
    EXPECT_EQ(length, 5);
    length = 8;
    ASSERT_EQ(device.VpdRead("XT", bytes, length), ZQAPI_OK);
    EXPECT_EQ(length, 5);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes), 5), "hello");
    ASSERT_EQ(device.VpdDelete("XT"), ZQAPI_OK);
    EXPECT_EQ(device.VpdReadText("XT", text), ZQAPI_E_NOT_FOUND);
    // The wide forms carry their texts as UTF-8, the keyword in at most 15 bytes and the text in
    // at most 63.
    ASSERT_EQ(device.VpdWriteText(L"XT", L"caf\u00E9 \u2713"), ZQAPI_OK);
    length = 16;
    ASSERT_EQ(device.VpdRead("XT", bytes16, length), ZQAPI_OK);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(bytes16), std::size_t(length)), "caf\xC3\xA9 \xE2\x9C\x93");
    wchar_t wide[64] = {L'x'};
    ASSERT_EQ(device.VpdReadText(L"XT", wide), ZQAPI_OK);
    EXPECT_EQ(std::wstring(wide), L"caf\u00E9 \u2713");
    length = 16;
    ASSERT_EQ(device.VpdRead(L"XT", bytes16, length), ZQAPI_OK);
    EXPECT_EQ(length, 9);
    EXPECT_EQ(device.VpdWriteText(L"XT", (std::wstring(62, L'a') + L"\u00E9").c_str()), ZQAPI_E_TOO_LONG);
    EXPECT_EQ(device.VpdWrite(L"ABCDEFGHIJKLMN\u00E9", bytes16, 1), ZQAPI_E_KEYWORD);  // 16 bytes
    ASSERT_EQ(device.VpdDelete(L"XT"), ZQAPI_OK);

    // Attributes: no fans, no PCIe bandwidth, one temperature sensor; the temperature has no
    // driver request behind it.
    struct Attribute {
        std::int32_t port, id;
        ZQAPI_RESULT result;
        std::int32_t value;
    };
    for (const Attribute& a : {Attribute{-1, 17, ZQAPI_OK, 0}, Attribute{-1, 18, ZQAPI_OK, 0}, Attribute{-1, 19, ZQAPI_OK, 0},
                               Attribute{-1, 20, ZQAPI_OK, 1}, Attribute{2, 20, ZQAPI_OK, 1},
                               Attribute{-1, 21, ZQAPI_E_NOT_SUPPORTED, -7}, Attribute{4, 17, ZQAPI_E_NO_SUCH_PORT, -7}}) {
        std::int32_t v = -7;
        EXPECT_EQ(device.GetAttribute(a.port, a.id, v), a.result) << a.port << " " << a.id;
        EXPECT_EQ(v, a.value) << a.port << " " << a.id;
        // The port form asks the same of a port, and knows no device as a whole.
        v = -7;
        const ZQAPI_RESULT portResult = a.port == -1 ? ZQAPI_E_NO_SUCH_PORT : a.result;
        EXPECT_EQ(device.GetPortAttribute(a.port, a.id, v, 0), portResult) << a.port << " " << a.id;
        EXPECT_EQ(v, a.port == -1 ? -7 : a.value) << a.port << " " << a.id;
    }
    std::int32_t value = 0;
    EXPECT_EQ(device.GetDeviceAttribute(20, value), ZQAPI_OK);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(device.GetTemperature(1, value), ZQAPI_E_NOT_IMPLEMENTED);
    EXPECT_EQ(device.GetTemperature(2, value), ZQAPI_E_INVALID_ARG);
    EXPECT_EQ(device.GetTemperature(0, value), ZQAPI_E_INVALID_PORT);
    EXPECT_EQ(device.GetIoConfig(4, 0, value), ZQAPI_E_NO_SUCH_PORT);
    // The firmware information: the device's version, as version and variant.
    std::int32_t version = 0, variant = 0, build = 0, date = 0;
    ASSERT_EQ(device.GetFirmwareInfo(version, variant, build, date), ZQAPI_OK);
    EXPECT_EQ(version, 3);
    EXPECT_EQ(variant, 3);
    EXPECT_EQ(build, -1);
    EXPECT_EQ(date, -1);
    // The classic devices' own operations, and the network family's display.
    EXPECT_EQ(device.GetFanStatus(1, value), ZQAPI_E_NOT_SUPPORTED);
    char name[16] = {};
    EXPECT_EQ(device.GetDisplayName(name), ZQAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(device.FlashDisplay(1, 1, 1), ZQAPI_E_NOT_SUPPORTED);
    ASSERT_EQ(device.Detach(), ZQAPI_OK);
    EXPECT_FALSE(device.IsBb2Device());
    EXPECT_EQ(device.Detach(), ZQAPI_E_NOT_ATTACHED);
    EXPECT_EQ(device.LedControl(1), ZQAPI_E_NOT_ATTACHED);
    EXPECT_EQ(device.GetFirmwareInfo(version, variant, build, date), ZQAPI_E_NOT_ATTACHED);
}

// A device on USB attaches as one on PCIe does, with the USB buffer sizes its descriptor gives,
// and answers the speed it was enumerated at; one on PCIe has no USB speed.
TEST(Bb2DeviceOnUsb, AttachesWithItsBufferSizesAndGivesItsSpeed)
{
    struct Case {
        const char* what;
        std::string attributes;  // of <device>, <bb2>
        std::string properties;
        std::int32_t category;
        ZQAPI_RESULT result;
        std::int32_t speed;  // -7: left as it was
        std::int32_t readSize, writeSize;  // -7: none
    };
    const std::vector<Case> cases = {
        {"full speed", R"( usbspeed="0">)" R"(<bb2 version="6.5.0" bus="USB"/>)", "", ZQAPI_CAT_USB, ZQAPI_OK, 0, 4096, 4096},
        {"high speed unless the catalogue says", R"(><bb2 version="6.5.0" bus="USB"/>)", "", ZQAPI_CAT_USB, ZQAPI_OK, 1,
         4096, 4096},
        {"super speed, buffer sizes of the catalogue's own", R"( usbspeed="2"><bb2 version="6.5.0" bus="USB"/>)",
         R"(<property name="Usb.ReadBufferSize" value="512"/><property name="Usb.WriteBufferSize" value="1024"/>)",
         ZQAPI_CAT_USB, ZQAPI_OK, 2, 512, 1024},
        {"on PCIe", R"( usbspeed="0"><bb2 version="6.5.0"/>)", "", ZQAPI_CAT_PCI, ZQAPI_E_NOT_SUPPORTED, -7, -7, -7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimCatalogue catalogue;
        std::string error;
        ASSERT_TRUE(Platform::Devices::ParseSimCatalogue(
            R"(<catalogue><device family="bb2" type="2178" serial="2178000009" firmware="3")" + c.attributes +
                c.properties + R"(<port><trait name="RX_ASI"/><trait name="RX_TS"/></port><vpd keyword="PN" text="ZQ-2178"/></device></catalogue>)",
            catalogue, error))
            << error;
        SimDevices::Instance().Install(catalogue);
        ZqDeviceInt device;
        ASSERT_EQ(device.AttachToSerial(2178000009), ZQAPI_OK);
        EXPECT_EQ(device.Category(), c.category);
        std::int32_t speed = -7;
        EXPECT_EQ(device.GetUsbValue(speed), c.result);
        EXPECT_EQ(speed, c.speed);
        std::int32_t read = -7, write = -7;
        device.GetBb2Device()->GetIntProperty32(0, "Usb.ReadBufferSize", read);
        device.GetBb2Device()->GetIntProperty32(0, "Usb.WriteBufferSize", write);
        EXPECT_EQ(read, c.readSize);
        EXPECT_EQ(write, c.writeSize);
        // It works as any: its port, its VPD, its LED.
        std::int32_t count = 0;
        std::array<ZqPortDesc, 2> ports{};
        ASSERT_EQ(device.GetPortDescs(2, &count, ports.data()), ZQAPI_OK);
        ASSERT_EQ(count, 1);
        EXPECT_EQ(ports[0].m_Caps, Named({"INPUT", "ASI", "TS"}));
        EXPECT_EQ(ports[0].m_DeviceDesc.m_Category, c.category);
        char text[64] = {};
        ASSERT_EQ(device.VpdReadText("PN", text), ZQAPI_OK);
        EXPECT_STREQ(text, "ZQ-2178");
        EXPECT_EQ(device.LedControl(1), ZQAPI_OK);
        ASSERT_EQ(device.Detach(), ZQAPI_OK);
        EXPECT_EQ(device.GetUsbValue(speed), ZQAPI_E_NOT_ATTACHED);
    }
    SimDevices::Instance().Clear();
}

// The configuration a port has follows from its traits; a set that would change it is refused,
// one that names what is there succeeds. The expected values are worked out by hand from the
// traits: RX_DVBT2 gives DEMOD and INPUT; RX_ASI INPUT and ASI; TX_ASI OUTPUT, TS and ASI; both
// ASI traits a port that could go either way, which receives; RX_SDSDI an SDI input.
TEST(Bb2DeviceIoConfig, FixedConfigurationFromTheTraits)
{
    SimCatalogue catalogue;
    std::string error;
    ASSERT_TRUE(Platform::Devices::ParseSimCatalogue(R"(<catalogue>
  <device family="bb2" type="2178" serial="2178000003"><bb2 version="6.5.0"/>
    <port><trait name="RX_DVBT2"/></port>
    <port><trait name="RX_ASI"/></port>
    <port><trait name="TX_ASI"/></port>
    <port><trait name="RX_ASI"/><trait name="TX_ASI"/></port>
    <port><trait name="RX_SDSDI"/></port>
  </device></catalogue>)", catalogue, error)) << error;
    SimDevices::Instance().Install(catalogue);
    ZqDevice device;
    ASSERT_EQ(device.AttachToSerial(2178000003), ZQAPI_OK);
    ASSERT_TRUE(device.IsBb2Device());

    struct Read {
        std::int32_t port, group;
        ZQAPI_RESULT result;
        std::int32_t value, sub;
    };
    constexpr std::int32_t kDir = 0, kStd = 1, kFailsafe = 13, kInput = 21, kOutput = 25, kAsi = 34, kDemod = 37;
    for (const Read& c : {Read{1, kDir, ZQAPI_OK, kInput, kInput}, Read{1, kStd, ZQAPI_OK, kDemod, -1},
                          Read{2, kDir, ZQAPI_OK, kInput, kInput}, Read{2, kStd, ZQAPI_OK, kAsi, -1},
                          Read{3, kDir, ZQAPI_OK, kOutput, kOutput}, Read{3, kStd, ZQAPI_OK, kAsi, -1},
                          Read{4, kDir, ZQAPI_OK, kInput, kInput}, Read{4, kStd, ZQAPI_OK, kAsi, -1},
                          Read{5, kDir, ZQAPI_OK, kInput, kInput},
                          // An SDI port has no standard until it is given one.
                          Read{5, kStd, ZQAPI_OK, -1, -1},
                          // A group the port's capabilities do not cover, a port or group that is
                          // not there.
                          Read{2, kFailsafe, ZQAPI_E_NOT_SUPPORTED, -1, -1}, Read{6, kDir, ZQAPI_E_NO_SUCH_PORT, -1, -1},
                          Read{0, kDir, ZQAPI_E_NO_SUCH_PORT, -1, -1}, Read{2, 200, ZQAPI_E_INVALID_ARG, -1, -1}}) {
        std::int32_t value = 99, sub = 99;
        std::int64_t p1 = 99, p2 = 99;
        EXPECT_EQ(device.GetIoConfig(c.port, c.group, value, sub, p1, p2), c.result) << c.port << " " << c.group;
        EXPECT_EQ(value, c.value) << c.port << " " << c.group;
        EXPECT_EQ(sub, c.sub) << c.port << " " << c.group;
        EXPECT_EQ(p1, -1);
        EXPECT_EQ(p2, -1);
    }

    // Directions and the descriptor's counts: the two-way port counts as the input it is.
    const std::int32_t directions[5] = {1, 1, 2, 1, 1};
    for (std::int32_t port = 1; port <= 5; ++port) EXPECT_EQ(device.GetPortDirection(port), directions[port - 1]) << port;
    ZqDeviceDesc desc;
    ASSERT_EQ(device.GetDescriptor(desc), ZQAPI_OK);
    EXPECT_EQ(desc.m_NumInputPorts, 4);
    EXPECT_EQ(desc.m_NumOutputPorts, 1);

    struct Set {
        std::vector<ZqIoConfigItem> items;
        ZQAPI_RESULT result;
    };
    const auto item = [](std::int32_t port, std::int32_t group, std::int32_t value, std::int32_t sub) {
        return ZqIoConfigItem{port, group, value, sub, -1, -1};
    };
    for (const Set& c : std::vector<Set>{
             {{item(4, kDir, kInput, kInput), item(1, kStd, kDemod, -1)}, ZQAPI_OK},
             {{item(4, kDir, kOutput, kOutput)}, ZQAPI_E_NOT_SUPPORTED},
             {{item(1, kStd, kAsi, -1)}, ZQAPI_E_NOT_SUPPORTED},
             // The SD-SDI port takes an SD standard, not an HD one, nor ASI; a list with a
             // refused item applies none of it.
             {{item(5, kStd, 40, 67)}, ZQAPI_E_NOT_SUPPORTED},
             {{item(5, kStd, kAsi, -1)}, ZQAPI_E_NOT_SUPPORTED},
             {{item(5, kStd, 47, 89)}, ZQAPI_OK},
             {{item(5, kStd, 47, 88), item(3, kDir, kInput, kInput)}, ZQAPI_E_NOT_SUPPORTED},
             // Checked against the table before the device sees anything.
             {{item(2, kDir, kInput, -1)}, ZQAPI_E_INVALID_ARG},
             {{item(2, kDir, kInput, kInput), item(6, kDir, kInput, kInput)}, ZQAPI_E_NO_SUCH_PORT},
             // One item that would change something refuses the whole list.
             {{item(2, kDir, kInput, kInput), item(3, kDir, kInput, kInput)}, ZQAPI_E_NOT_SUPPORTED}}) {
        EXPECT_EQ(device.SetIoConfig(c.items.data(), static_cast<std::int32_t>(c.items.size())), c.result)
            << c.items.front().m_Port << " " << c.items.size();
    }
    // Nothing changed but the SDI port's standard.
    std::int32_t value = -1, sub = -1;
    ASSERT_EQ(device.GetIoConfig(4, kDir, value), ZQAPI_OK);
    EXPECT_EQ(value, kInput);
    ASSERT_EQ(device.GetIoConfig(5, kStd, value, sub), ZQAPI_OK);
    EXPECT_EQ(value, 47);
    EXPECT_EQ(sub, 89);
    ASSERT_EQ(device.Detach(), ZQAPI_OK);
    SimDevices::Instance().Clear();
}

TEST_F(Bb2Device, AttachByTypeAndTheNewerDescriptor)
{
    ZqDeviceInt device;
    ASSERT_EQ(device.AttachToType(2178, 0), ZQAPI_OK);
    EXPECT_EQ(device.m_DvcDesc.m_Serial, kSerial);
    device.Detach();
    // The second device of the type describes itself in version 6.5.1: the device layer refuses
    // it (qv-zqapi describe names that result), and an attach of the public object finds no
    // device it can use.
    EXPECT_EQ(device.AttachToType(2178, 1), ZQAPI_E_NO_SUCH_DEVICE);
    EXPECT_FALSE(device.IsAttached());
    EXPECT_EQ(device.AttachToSerial(kNewerSerial), ZQAPI_E_NO_SUCH_DEVICE);
    EXPECT_EQ(device.AttachToSerial(2178000009), ZQAPI_E_NO_SUCH_DEVICE);
}

TEST_F(Bb2Device, Scans)
{
    std::array<ZqDeviceDesc, 8> descs{};
    std::int32_t count = 0;
    ASSERT_EQ(DeviceScan(8, &count, descs.data(), false, 1), ZQAPI_OK);
    ASSERT_EQ(count, 3);
    EXPECT_EQ(descs[0].m_Serial, kSerial);
    EXPECT_EQ(descs[0].m_NumPorts, 3);
    // Listed even though it cannot be attached.
    EXPECT_EQ(descs[1].m_Serial, kNewerSerial);
    EXPECT_EQ(descs[1].m_TypeNumber, 2178);
    EXPECT_EQ(descs[2].m_Serial, 2180000123);

    std::array<ZqPortDesc, 8> ports{};
    ASSERT_EQ(ScanPortDescs(8, &count, ports.data(), false, false, 1), ZQAPI_OK);
    ASSERT_EQ(count, 4);  // the device of version 6.5.1 is left out
    EXPECT_EQ(ports[1].m_DeviceDesc.m_Serial, kSerial);
    EXPECT_EQ(ports[1].m_Port, 2);
    EXPECT_EQ(ports[1].m_Caps, Named({"INPUT", "ASI", "TS"}));
    EXPECT_EQ(ports[3].m_DeviceDesc.m_Serial, 2180000123);
}

// Device events through the access layer's event part, on the watcher's duplicate of the device.
TEST_F(Bb2Device, DeviceEvents)
{
    struct Seen {
        std::mutex mutex;
        std::condition_variable cv;
        std::vector<std::pair<std::uint32_t, std::uint64_t>> events;
    } seen;
    ZqDeviceInt device;
    ASSERT_EQ(device.AttachToSerial(kSerial), ZQAPI_OK);
    ZqEventSubscription* handle = nullptr;
    auto callback = [](std::uint32_t id, const ZqEventArgs* args) {
        auto* s = static_cast<Seen*>(args->m_Context);
        std::lock_guard<std::mutex> lock(s->mutex);
        s->events.emplace_back(id, args->m_Value3);
        s->cv.notify_all();
        EXPECT_EQ(args->m_Value2, static_cast<std::uint64_t>(kSerial));
    };
    ASSERT_EQ(device.SubscribeEvents(callback, &seen, -1, &handle), ZQAPI_OK);
    auto waitFor = [&seen](std::size_t n) {
        std::unique_lock<std::mutex> lock(seen.mutex);
        return seen.cv.wait_for(lock, std::chrono::seconds(10), [&] { return seen.events.size() >= n; });
    };
    // The watcher enables the events before the first is raised: raise until one arrives.
    for (int i = 0; i < 200 && !waitFor(1); ++i) {
        SimDevices::Instance().RaiseEvent(kSerial, 1, 0, 0);
        std::unique_lock<std::mutex> lock(seen.mutex);
        seen.cv.wait_for(lock, std::chrono::milliseconds(50), [&] { return !seen.events.empty(); });
    }
    ASSERT_TRUE(waitFor(1));
    SimDevices::Instance().RaiseEvent(kSerial, 2, 0, 0);
    {
        std::unique_lock<std::mutex> lock(seen.mutex);
        const std::pair<std::uint32_t, std::uint64_t> two{4, 2};
        ASSERT_TRUE(seen.cv.wait_for(lock, std::chrono::seconds(10), [&] {
            return !seen.events.empty() && seen.events.back() == two;
        }));
        EXPECT_EQ(seen.events.front(), (std::pair<std::uint32_t, std::uint64_t>{4, 1}));
    }
    EXPECT_EQ(device.UnsubscribeEvents(handle), ZQAPI_OK);
    EXPECT_EQ(device.Detach(), ZQAPI_OK);
}

// The DMA streams: the buffer handed over as the set-buffer request's reply buffer becomes a ring
// that the device fills from the stream's file at the start request's rate, looping; the reader's
// offsets keep it from being overrun, what does not fit is lost and shown once in the status.
TEST(Bb2DeviceStreams, FillTheHandedOverBufferAsARing)
{
    PlatformTest::ScratchFolder folder;
    std::vector<std::uint8_t> file(100000);
    for (std::size_t i = 0; i < file.size(); ++i) file[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    const std::string path = (folder / "samples.bin").string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.data()), static_cast<std::streamsize>(file.size()));
    const std::string text = R"(<catalogue><device family="bb2" type="2179" serial="2179000001"><bb2 version="6.5.0"/>
      <port><trait name="RX_IQ"/><stream name="Other" kind="0"/></port>
      <port><trait name="RX_IQ"/><stream name="RxData" kind="0" file=")" + path + R"("/></port>
    </device></catalogue>)";
    SimCatalogue catalogue;
    std::string error;
    ASSERT_TRUE(Platform::Devices::ParseSimCatalogue(text, catalogue, error)) << error;
    SimDevices::Instance().Install(catalogue);
    ZqDeviceInt device;
    ASSERT_EQ(device.AttachToSerial(2179000001), ZQAPI_OK);
    ZqBb2Dal_Stream* part = device.GetBb2Device()->GetDal().GetStreamPart();
    constexpr std::int32_t kSize = 131072;  // 1.3 s of the stream, room for a reader held up on a busy machine
    auto* ring = static_cast<std::uint8_t*>(std::aligned_alloc(4096, kSize));
    ASSERT_NE(ring, nullptr);
    std::int32_t write = -1, status = -1;

    EXPECT_EQ(part->Start(1, 8000000), ZQAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(part->SetBuffer(2, ring, kSize), ZQAPI_E_NOT_FOUND);
    EXPECT_EQ(part->SetBuffer(1, ring + 4, kSize - 4096), ZQAPI_E_INVALID_ARG);  // not on a page
    ASSERT_EQ(part->SetBuffer(1, ring, kSize), ZQAPI_OK);
    ASSERT_EQ(part->SetReadOffset(1, 0), ZQAPI_OK);
    ASSERT_EQ(part->Start(1, 800000), ZQAPI_OK);  // 100,000 bytes a second

    // 140,000 bytes read in the ring's pieces: past the ring's end and into the file's second run.
    std::vector<std::uint8_t> got;
    std::int32_t read = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (got.size() < 140000 && std::chrono::steady_clock::now() < deadline) {
        ASSERT_EQ(part->GetStatus(1, write, status), ZQAPI_OK);
        ASSERT_EQ(status & 1, 1);
        const std::int32_t n = (kSize + write - read) % kSize;
        for (std::int32_t i = 0; i < n; ++i) got.push_back(ring[(read + i) % kSize]);
        read = (read + n) % kSize;
        ASSERT_EQ(part->SetReadOffset(1, read), ZQAPI_OK);
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
    }
    ASSERT_GE(got.size(), 140000u);
    bool same = true;
    for (std::size_t i = 0; i < got.size() && same; ++i) same = got[i] == file[i % file.size()];
    EXPECT_TRUE(same);
    EXPECT_EQ(SimDevices::Instance().Bb2StreamLosses(2179000001, 1), 0);

    // A stalled reader: the ring stays short of the read offset by 4 bytes and the loss shows once.
    status = 0;
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         status != 3 && std::chrono::steady_clock::now() < until;) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_EQ(part->GetStatus(1, write, status), ZQAPI_OK);
    }
    EXPECT_EQ(status, 3);
    EXPECT_EQ((kSize + write - read) % kSize, kSize - 4);
    EXPECT_GT(SimDevices::Instance().Bb2StreamLosses(2179000001, 1), 0);

    // Stopped, nothing more arrives or is lost, and the loss has been shown.
    ASSERT_EQ(part->Stop(1), ZQAPI_OK);
    ASSERT_EQ(part->GetStatus(1, write, status), ZQAPI_OK);
    EXPECT_EQ(status & 1, 0);
    ASSERT_EQ(part->SetReadOffset(1, write), ZQAPI_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    std::int32_t after = -1;
    ASSERT_EQ(part->GetStatus(1, after, status), ZQAPI_OK);
    EXPECT_EQ(after, write);
    EXPECT_EQ(status, 0);
    ASSERT_EQ(part->ReleaseBuffer(1), ZQAPI_OK);
    EXPECT_EQ(part->Start(1, 8000000), ZQAPI_E_NOT_INITIALIZED);
    // A stream without a file runs and delivers nothing.
    ASSERT_EQ(part->SetBuffer(0, ring, kSize), ZQAPI_OK);
    ASSERT_EQ(part->Start(0, 8000000), ZQAPI_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(part->GetStatus(0, write, status), ZQAPI_OK);
    EXPECT_EQ(write, 0);
    ASSERT_EQ(part->Stop(0), ZQAPI_OK);
    ASSERT_EQ(part->ReleaseBuffer(0), ZQAPI_OK);
    device.Detach();
    SimDevices::Instance().Clear();
    std::free(ring);
}

TEST(Bb2DeviceDrivers, TheSecondGenerationDriverIsListedAndMustBeRecentEnough)
{
    struct Case {
        const char* driver;  // the catalogue's <driver> element, or none
        bool device;         // a second-generation device present
        std::array<std::int32_t, 4> version;
        ZQAPI_RESULT list, check;
    };
    const Case cases[] = {
        {R"(<driver name="ZqBb2" version="2.3.0.0"/>)", true, {2, 3, 0, 0}, ZQAPI_OK, ZQAPI_OK},
        {R"(<driver name="ZqBb2" version="2.0.0.0"/>)", true, {2, 0, 0, 0}, ZQAPI_OK, ZQAPI_OK},
        {R"(<driver name="ZqBb2" version="1.9.9.9"/>)", true, {1, 9, 9, 9}, ZQAPI_OK, ZQAPI_E_DRIVER_INCOMP},
        // Without a second-generation device there is no driver to read.
        {"", false, {}, ZQAPI_E_NO_DEVICE, ZQAPI_E_NO_DEVICE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.driver);
        const std::string xml = std::string("<catalogue>") + c.driver +
                                (c.device ? R"(<device family="bb2" type="2178" serial="2178000001"><bb2 version="6.5.0"/>)"
                                            R"(<port><trait name="RX_ASI"/></port></device>)"
                                          : "") +
                                R"(<device family="pcie" type="2180" serial="2180000123"><port caps="52 86"/></device>)"
                                "</catalogue>";
        SimCatalogue catalogue;
        std::string error;
        ASSERT_TRUE(Platform::Devices::ParseSimCatalogue(xml, catalogue, error)) << error;
        SimDevices::Instance().Install(catalogue);
        std::vector<ZqDriverEntry> list;
        EXPECT_EQ(GetDriverList(1, list), c.list);
        if (c.device) {
            ASSERT_EQ(list.size(), 1u);
            EXPECT_EQ(list[0].m_Name, L"ZqBb2");
            EXPECT_EQ(list[0].m_DriverId, 6);
            EXPECT_EQ(list[0].m_Framework, 1);
            EXPECT_EQ((std::array<std::int32_t, 4>{list[0].m_Major, list[0].m_Minor, list[0].m_Micro, list[0].m_Build}),
                      c.version);
        } else {
            EXPECT_TRUE(list.empty());
        }
        EXPECT_EQ(CheckDriverVersions(1), c.check);
        EXPECT_EQ(CheckClassicDrivers(), c.check == ZQAPI_E_DRIVER_INCOMP ? ZQAPI_E_DRIVER_INCOMP : ZQAPI_OK);
        SimDevices::Instance().Clear();
    }
}

}  // namespace Bb2DeviceTest
