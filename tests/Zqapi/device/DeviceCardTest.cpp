// A card's own parts through the public device object: fail-safe watchdog, GPS receiver,
// network speed and the network-port check, reference clock and clock adjustment, information
// records, sensors, fans and device attributes, the family requests that pass values on, and the
// display; with the catalogue form that describes them.

#include "Zqapi/public/ZqCardInfo.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "platform/devices/SimCatalogue.h"
#include "platform/devices/include/ZqSimRequests.h"
#include "tests/Zqapi/NetNamespaceSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace DeviceCardTestLocal {
namespace {

using namespace Zqapi;
using namespace std::chrono_literals;
using Platform::Devices::ParseSimCatalogue;
using Platform::Devices::SimCatalogue;
using Platform::Devices::SimDevices;

// These serials must match the catalogue's serial attributes, because the tests attach by them.
// Port numbers passed to ZqDevice count from 1 in the order of the port elements, so the IP port
// of this card is port 4 here and index 3 in the parsed catalogue.
constexpr std::int64_t kPcie = 2180000500;      // ports: matrix input, fail-safe on, fail-safe off, IP
constexpr std::int64_t kPci = 2145000500;       // ports: input, IP
constexpr std::int64_t kUsb = 4512000500;       // ports: input, IP
constexpr std::int64_t kObsolete = 2180000777;  // firmware obsolete; one fail-safe port

// The group FAILSAFE is 13, TRUE 18, FALSE 19; capability 30 is FAILSAFE, 52 INPUT, 56 OUTPUT, 68
// MATRIX, 86 ASI, 94 IP; I/O standard 40 is HDSDI, 70 one of its video standards.
const char* const kCatalogue = R"(<catalogue>
  <device family="pcie" type="2180" serial="2180000500" firmware="9" bus="4" slot="1">
    <gps status="3" error="0" time="1418000000"/>
    <refclock frequency="54000000" clocks="2"/>
    <sensor temperature="41"/>
    <sensor temperature="57"/>
    <fan status="0"/>
    <fan status="2"/>
    <cardinfo revision="2" build="1234" board="3" lanes="4" generation="3" needed="1600"/>
    <pcieinfo name="ZQ-2180 receiver" id="8576" revision="1" guid="00112233445566778899aabbccddeeff">
      <function key="16" number="0" bar="2" type="1" guid="ffeeddccbbaa99887766554433221100" name="demod" driver="ZqPcie"/>
      <function key="17" number="1" bar="0" type="4" name="nw" driver="ZqPcieNw"/>
    </pcieinfo>
    <firmwareinfo date="20261201"/>
    <port caps="52 86 68"><io group="0" value="21" sub="21"/><signal iostd="40" sub="70"/><attribute id="1" value="7"/></port>
    <port caps="56 86 30"><io group="0" value="25" sub="25"/><io group="13" value="18"/></port>
    <port caps="56 86 30"><io group="0" value="25" sub="25"/><io group="13" value="19"/></port>
    <port caps="94" mac="02:00:5e:21:80:04"><network max="5"/></port>
  </device>
  <device family="pci" type="2145" serial="2145000500" bus="5" slot="1">
    <gps status="1" error="7"/>
    <refclock frequency="27000000"/>
    <cardinfo revision="5" build="77" board="1"/>
    <port caps="52 86"><io group="0" value="21" sub="21"/></port>
    <port caps="94" mac="02:00:5e:21:45:02"><network link="down" max="3"/></port>
  </device>
  <device family="usb" type="245" serial="4512000500" usb="10">
    <port caps="52 86"/>
    <port caps="94" mac="02:00:5e:45:12:02"/>
  </device>
  <device family="pcie" type="2180" serial="2180000777" firmwarestate="5" bus="6" slot="1">
    <port caps="56 86 30"><io group="0" value="25" sub="25"/><io group="13" value="18"/></port>
  </device>
</catalogue>)";

// Parses the text anew on each call and returns the result by value, so a test may take one device
// out and alter it without touching what other tests see.
SimCatalogue CardCatalogue()
{
    SimCatalogue c;
    std::string error;
    // EXPECT rather than ASSERT, since a fatal assertion returns without a value and so cannot
    // stand in a function that returns one. On a parse error the message is shown and the tests go
    // on with whatever was filled in.
    EXPECT_TRUE(ParseSimCatalogue(kCatalogue, c, error)) << error;
    return c;
}

// The four devices installed and attached, one handle each; the catalogue goes at the end.
class DeviceCard : public ::testing::Test {
protected:
    // The catalogue has to be installed before the first handle attaches, because the serials are
    // looked up among the simulated devices. A failed ASSERT here keeps the test body from
    // running, while TearDown still runs.
    void SetUp() override
    {
        SimDevices::Instance().Install(CardCatalogue());
        ASSERT_EQ(m_Pcie.AttachToSerial(kPcie), ZQAPI_OK);
        ASSERT_EQ(m_Pci.AttachToSerial(kPci), ZQAPI_OK);
        ASSERT_EQ(m_Usb.AttachToSerial(kUsb), ZQAPI_OK);
        // Obsolete firmware does not prevent attaching: the success code differs from ZQAPI_OK,
        // and the handle is attached. The refusal comes later, from operations that check the
        // firmware, as ZQAPI_E_OBSOLETE_FW.
        ASSERT_EQ(m_Obsolete.AttachToSerial(kObsolete), ZQAPI_OK_OBSOLETE_FW);
    }
    void TearDown() override
    {
        // The handles let go while their simulated devices still exist; only then is the catalogue
        // cleared. After a SetUp that stopped part-way, this also calls Detach on handles that
        // were never attached.
        for (ZqDevice* d : {&m_Pcie, &m_Pci, &m_Usb, &m_Obsolete}) d->Detach();
        SimDevices::Instance().Clear();
    }
    // Lets the case tables name a device by text, since a static row cannot hold a reference to a
    // fixture member.
    ZqDevice& ByName(const std::string& name)
    {
        if (name == "pcie") return m_Pcie;
        if (name == "pci") return m_Pci;
        if (name == "usb") return m_Usb;
        if (name == "obsolete") return m_Obsolete;
        // Any other name, such as the "none" of the network-port cases, gives the handle that
        // SetUp never attaches. A misspelt name in a table therefore shows up as
        // ZQAPI_E_NOT_ATTACHED.
        return m_Detached;
    }

    ZqDevice m_Pcie, m_Pci, m_Usb, m_Obsolete, m_Detached;
};

// Works on the parser alone: no device is installed and no handle is used, so it needs no fixture.
// Device and port indices follow document order and start at 0.
TEST(SimCatalogueCardParts, TheFormDescribesTheCardsOwnParts)
{
    const SimCatalogue c = CardCatalogue();
    ASSERT_EQ(c.m_Devices.size(), 4u);
    const auto& card = c.m_Devices[0].m_Card;
    EXPECT_TRUE(card.m_HasGps);
    EXPECT_EQ(card.m_GpsTime, 1418000000);
    EXPECT_EQ(card.m_RefClkFrequency, 54000000);
    // Repeated sensor and fan elements are collected in the order they are written; that order
    // later becomes the sensor or fan number, counted from 1.
    EXPECT_EQ(card.m_Temperatures, (std::vector<std::int32_t>{41, 57}));
    EXPECT_EQ(card.m_Fans, (std::vector<std::int32_t>{0, 2}));
    EXPECT_EQ(card.m_PcieName, u"ZQ-2180 receiver");
    ASSERT_EQ(card.m_PcieFunctions.size(), 2u);
    // The GUID text is read as bytes from left to right, so the leading "ff" of the function's
    // GUID lands in byte 0.
    EXPECT_EQ(card.m_PcieFunctions[0].m_Guid[0], 0xFF);
    EXPECT_EQ(card.m_PcieFunctions[1].m_Driver, "ZqPcieNw");
    // The second device's second port says link="down" and max="3". The two values are kept apart:
    // a port without a link still has a fastest speed.
    EXPECT_FALSE(c.m_Devices[1].m_Ports[1].m_Network.m_LinkUp);
    EXPECT_EQ(c.m_Devices[1].m_Ports[1].m_Network.m_MaxSpeed, 3);
    // The USB entry has no gps element, and absence is recorded as a flag, which is what lets a
    // missing receiver be told from one whose status is 0.
    EXPECT_FALSE(c.m_Devices[2].m_Card.m_HasGps);

    struct Bad {
        const char* what;
        const char* xml;
    };
    // Each text is well-formed XML with one value out of range or unreadable, so it is the value
    // checks that are exercised and not the XML syntax. For example, speed 6 is refused against a
    // max of 5, and a GUID of four digits is refused where 32 are needed.
    const Bad bad[] = {
        {"a link neither up nor down", R"(<catalogue><device><port caps="94"><network link="sideways"/></port></device></catalogue>)"},
        {"a speed above the port's", R"(<catalogue><device><port caps="94"><network speed="6" max="5"/></port></device></catalogue>)"},
        {"a short GUID", R"(<catalogue><device><pcieinfo guid="0011"/></device></catalogue>)"},
        {"a GUID that is not hexadecimal", R"(<catalogue><device><pcieinfo guid="0011223344556677889900aabbccddzz"/></device></catalogue>)"},
        {"a negative frequency", R"(<catalogue><device><refclock frequency="-1"/></device></catalogue>)"},
        {"seventeen clocks", R"(<catalogue><device><refclock frequency="1" clocks="17"/></device></catalogue>)"},
        {"a temperature that is no number", R"(<catalogue><device><sensor temperature="warm"/></device></catalogue>)"},
        {"a GPS time that is no number", R"(<catalogue><device><gps time="noon"/></device></catalogue>)"},
    };
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.what);
        SimCatalogue out;
        std::string error;
        // A refusal has to come with a message, whatever its wording; CardCatalogue relies on that
        // text to explain a failed parse.
        EXPECT_FALSE(ParseSimCatalogue(b.xml, out, error));
        EXPECT_FALSE(error.empty());
    }
}

// Every operation of this group on a handle that is not attached.
TEST_F(DeviceCard, ADetachedHandleAnswersNotAttached)
{
    ZqDevice& d = m_Detached;
    std::int32_t a = 0, b = 0, c = 0;
    std::int64_t time = 0;
    std::uint64_t count64 = 0;
    std::uint32_t count32 = 0;
    double adjust = 0;
    ZqCardInfo info;
    ZqPcieDeviceInfo pcie;
    char name[16];
    bool flag = false;
    // The initialisers run from left to right, and a failure below names the position counted from
    // 0: "operation 8" is CheckNwPort and "operation 14" is SetClockTuning. Adding a call in the
    // middle shifts the numbers after it. The output variables are shared between calls because
    // their contents are not examined here.
    const ZQAPI_RESULT results[] = {
        d.GetFailsafeState(1, a), d.GetFailsafeConfig(1, a, b), d.SetFailsafeAlive(1), d.SetFailsafeConfig(1, 1, 10),
        d.GetGpsStatus(a, b), d.GetGpsTime(time), d.GetNwSpeed(1, a, b), d.SetNwSpeed(1, 1, 0),
        d.CheckNwPort(1, true, false, 0), d.GetRefClkCnt(count64), d.GetRefClkCnt(count32), d.GetRefClkFreq(a),
        d.GetClockAdjust(0, adjust), d.SetClockAdjust(0, 1.0), d.SetClockTuning(1, 511), d.GetCardInfoRecord(info),
        d.GetCardInfo(a, b, c), d.GetPcieDeviceInfo(pcie), d.GetTemperature(1, a), d.GetFanStatus(1, a),
        d.GetDeviceAttribute(17, a), d.ClassicRequest(1, 2), d.CardRequestA(1), d.CardRequestB(1), d.CardRequestC(1),
        d.CardRequestD(1, 2, 3), d.PciePortRequest(-1), d.UsbRequest(-1, 1),
        d.GetDisplayName(name), d.SetDisplayName("x"), d.FlashDisplay(1, 2, 3), d.DetectIoStd(1, a, b),
        d.GetPortAttribute(1, 1, a, 0), d.GetAttribute(-1, 17, a), d.GetFirmwareInfo(a, b, c, c),
        d.GetEncoderAudioState(flag),
    };
    for (std::size_t i = 0; i < std::size(results); ++i) EXPECT_EQ(results[i], ZQAPI_E_NOT_ATTACHED) << "operation " << i;
    // The family test is a PCIe request's only check.
    EXPECT_EQ(d.PcieRequest(1, 2), ZQAPI_E_NOT_SUPPORTED);
}

// ---- fail-safe ----

TEST_F(DeviceCard, FailsafeNeedsTheCapabilityAndForItsConfigurationTheGroup)
{
    // One port is put through four operations, with an expected answer for each, because the state
    // and alive calls accept ports that the two configuration calls refuse.
    struct Case {
        const char* what;
        const char* device;
        std::int32_t port;
        ZQAPI_RESULT state, config, alive, setConfig;
    };
    // The first two rows differ in I/O group 13 alone: port 2 has 18 (TRUE) and port 3 has 19
    // (FALSE). Both have the capability, so state and alive succeed on both, but the configuration
    // calls answer ZQAPI_E_CONFIG on port 3. Port 1 lacks capability 30 and is refused by all
    // four.
    const Case cases[] = {
        {"fail-safe switched on", "pcie", 2, ZQAPI_OK, ZQAPI_OK, ZQAPI_OK, ZQAPI_OK},
        {"fail-safe switched off", "pcie", 3, ZQAPI_OK, ZQAPI_E_CONFIG, ZQAPI_OK, ZQAPI_E_CONFIG},
        {"a port without the capability", "pcie", 1, ZQAPI_E_NOT_SUPPORTED, ZQAPI_E_NOT_SUPPORTED,
         ZQAPI_E_NOT_SUPPORTED, ZQAPI_E_NOT_SUPPORTED},
        {"port 0", "pcie", 0, ZQAPI_E_NO_SUCH_PORT, ZQAPI_E_NO_SUCH_PORT, ZQAPI_E_NO_SUCH_PORT, ZQAPI_E_NO_SUCH_PORT},
        {"port 5 of four", "pcie", 5, ZQAPI_E_NO_SUCH_PORT, ZQAPI_E_NO_SUCH_PORT, ZQAPI_E_NO_SUCH_PORT,
         ZQAPI_E_NO_SUCH_PORT},
        // The firmware check comes before the port's range.
        {"obsolete firmware", "obsolete", 9, ZQAPI_E_OBSOLETE_FW, ZQAPI_E_OBSOLETE_FW, ZQAPI_E_OBSOLETE_FW,
         ZQAPI_E_OBSOLETE_FW},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZqDevice& d = ByName(c.device);
        // -7 is a marker that differs from the enable and timeout values used in this test, so an
        // untouched variable can be recognised.
        std::int32_t state = -7, enable = -7, timeout = -7;
        EXPECT_EQ(d.GetFailsafeState(c.port, state), c.state);
        EXPECT_EQ(d.GetFailsafeConfig(c.port, enable, timeout), c.config);
        EXPECT_EQ(d.SetFailsafeAlive(c.port), c.alive);
        // This comes last and passes enable 0, so no row leaves a watchdog running on the port.
        EXPECT_EQ(d.SetFailsafeConfig(c.port, 0, 100), c.setConfig);
        // A refused read must leave the caller's variable as it was. After a successful one the
        // value is not looked at here; the watchdog test checks it.
        if (c.config != ZQAPI_OK) {
            EXPECT_EQ(enable, -7);
        }
    }
}

// The states have to be read in this order: running, run out, revived, switched off. Each step
// starts from the configuration left by the one before it, and state 1 means that the time has run
// out.
TEST_F(DeviceCard, TheWatchdogRunsOutWithoutAliveSignalsAndRecoversWithOne)
{
    std::int32_t state = -1, enable = -1, timeout = -1;
    ASSERT_EQ(m_Pcie.GetFailsafeConfig(2, enable, timeout), ZQAPI_OK);
    EXPECT_EQ(enable, 0);  // off until configured
    // 300 is long enough for the reads that follow at once to find the watchdog still running, and
    // short enough to be over after the 450 ms sleep below.
    ASSERT_EQ(m_Pcie.SetFailsafeConfig(2, 1, 300), ZQAPI_OK);
    ASSERT_EQ(m_Pcie.GetFailsafeConfig(2, enable, timeout), ZQAPI_OK);
    EXPECT_EQ(enable, 1);
    EXPECT_EQ(timeout, 300);
    ASSERT_EQ(m_Pcie.GetFailsafeState(2, state), ZQAPI_OK);
    EXPECT_EQ(state, 0);
    std::this_thread::sleep_for(450ms);
    ASSERT_EQ(m_Pcie.GetFailsafeState(2, state), ZQAPI_OK);
    EXPECT_EQ(state, 1);
    // One alive signal brings the state back from 1 to 0 without the port being configured again.
    // The state is read straight after it, before another 300 can pass.
    ASSERT_EQ(m_Pcie.SetFailsafeAlive(2), ZQAPI_OK);
    ASSERT_EQ(m_Pcie.GetFailsafeState(2, state), ZQAPI_OK);
    EXPECT_EQ(state, 0);
    // Switched off, it never runs out.
    ASSERT_EQ(m_Pcie.SetFailsafeConfig(2, 0, 1), ZQAPI_OK);
    // A timeout of 1 would be long over after 20 ms if the watchdog were still counting, so state
    // 0 afterwards shows that enable 0 really stops it.
    std::this_thread::sleep_for(20ms);
    ASSERT_EQ(m_Pcie.GetFailsafeState(2, state), ZQAPI_OK);
    EXPECT_EQ(state, 0);
}

// ---- GPS ----

TEST_F(DeviceCard, GpsTimeNeedsAClockReferenceAndSynchronisation)
{
    // The PCI card's catalogue entry has status 1, a clock reference without synchronisation.
    // Reading the status works in that condition; reading the time does not, and it leaves the
    // caller's variable at -1.
    std::int32_t status = -1, error = -1;
    ASSERT_EQ(m_Pci.GetGpsStatus(status, error), ZQAPI_OK);
    EXPECT_EQ(status, ZQAPI_GPS_CLKREF);
    EXPECT_EQ(error, 7);
    std::int64_t time = -1;
    EXPECT_EQ(m_Pci.GetGpsTime(time), ZQAPI_E_NO_GPSSYNC);
    EXPECT_EQ(time, -1);
    EXPECT_EQ(m_Usb.GetGpsStatus(status, error), ZQAPI_E_NOT_SUPPORTED);  // no receiver
    EXPECT_EQ(m_Usb.GetGpsTime(time), ZQAPI_E_NOT_SUPPORTED);

    ASSERT_EQ(m_Pcie.GetGpsTime(time), ZQAPI_OK);
    // The time is compared with a range and not with the exact catalogue value, which allows for a
    // clock that moves on between installation and reading. Anything less than a minute later is
    // accepted.
    EXPECT_GE(time, 1418000000);
    EXPECT_LT(time, 1418000000 + 60);

    // Each missing bit of the status with its answer.
    struct Case {
        std::int32_t status;
        ZQAPI_RESULT result;
    };
    // The clock reference is tested before synchronisation. Status 0 lacks both bits and reports
    // the missing reference, and so does a status with the synchronisation bit alone.
    // ZQAPI_E_NO_GPSSYNC needs the reference bit to be present.
    const Case cases[] = {{0, ZQAPI_E_NO_GPSCLKREF},
                          {ZQAPI_GPS_SYNC, ZQAPI_E_NO_GPSCLKREF},
                          {ZQAPI_GPS_CLKREF, ZQAPI_E_NO_GPSSYNC},
                          {ZQAPI_GPS_CLKREF | ZQAPI_GPS_SYNC, ZQAPI_OK}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status);
        SimCatalogue catalogue;
        // This copies the device out of a temporary catalogue, which is gone at the end of the
        // statement; a reference would be left dangling.
        auto card = CardCatalogue().m_Devices[0];
        card.m_Card.m_GpsStatus = c.status;
        catalogue.m_Devices = {card};
        // Each row replaces the installed devices by a catalogue with this one card and attaches a
        // new handle to it. The fixture's handles are not used again in this test, apart from
        // being detached in TearDown.
        SimDevices::Instance().Install(catalogue);
        ZqDevice d;
        ASSERT_EQ(d.AttachToSerial(kPcie), ZQAPI_OK);
        EXPECT_EQ(d.GetGpsTime(time), c.result);
    }
}

// ---- network speed ----

TEST_F(DeviceCard, NetworkSpeedOfACardsIpPort)
{
    // The first value returned tells whether the speed is automatic, the second the speed the port
    // runs at. An enable of 0 on setting fixes the speed that is passed with it.
    std::int32_t enable = -1, speed = -1;
    ASSERT_EQ(m_Pcie.GetNwSpeed(4, enable, speed), ZQAPI_OK);
    EXPECT_EQ(enable, 1);
    EXPECT_EQ(speed, ZQAPI_NWSPEED_10G);  // automatic: the port's fastest
    ASSERT_EQ(m_Pcie.SetNwSpeed(4, 0, ZQAPI_NWSPEED_1G), ZQAPI_OK);
    ASSERT_EQ(m_Pcie.GetNwSpeed(4, enable, speed), ZQAPI_OK);
    EXPECT_EQ(enable, 0);
    EXPECT_EQ(speed, ZQAPI_NWSPEED_1G);
    // A link that goes down runs at no speed.
    ASSERT_TRUE(SimDevices::Instance().SetLink(kPcie, 3, false));
    // SetLink takes the port's index, so its 3 is the port 4 read here. The read itself still
    // succeeds without a link; it is the speed that says so, even though 1G was set before.
    ASSERT_EQ(m_Pcie.GetNwSpeed(4, enable, speed), ZQAPI_OK);
    EXPECT_EQ(speed, ZQAPI_NWSPEED_NOLINK);

    struct Case {
        const char* what;
        const char* device;
        std::int32_t port, speed;
        ZQAPI_RESULT get, set;
    };
    // The get and set columns differ where the port is fine but the requested speed is not: port 4
    // is at most 10G and the PCI card's port at most 1G, so 10G is refused there. The USB port is
    // refused for its family although it has IP, and the obsolete device for its firmware although
    // its port 1 has none.
    const Case cases[] = {
        {"a port without IP", "pcie", 1, 0, ZQAPI_E_INVALID_TSTYPE, ZQAPI_E_INVALID_TSTYPE},
        {"port 5 of four", "pcie", 5, 0, ZQAPI_E_NO_SUCH_PORT, ZQAPI_E_NO_SUCH_PORT},
        {"speed 7", "pcie", 4, 7, ZQAPI_OK, ZQAPI_E_INVALID_ARG},
        {"speed -1", "pcie", 4, -1, ZQAPI_OK, ZQAPI_E_INVALID_ARG},
        {"a speed above the port's", "pci", 2, ZQAPI_NWSPEED_10G, ZQAPI_OK, ZQAPI_E_INVALID_ARG},
        {"the PCI card's fastest", "pci", 2, ZQAPI_NWSPEED_1G, ZQAPI_OK, ZQAPI_OK},
        {"a USB device has no card interface", "usb", 2, 0, ZQAPI_E_NOT_SUPPORTED, ZQAPI_E_NOT_SUPPORTED},
        {"obsolete firmware", "obsolete", 1, 0, ZQAPI_E_OBSOLETE_FW, ZQAPI_E_OBSOLETE_FW},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ZqDevice& d = ByName(c.device);
        // Port 4 has had no link since the step above, and the PCI card's link is down from the
        // start. Reading and setting the speed are expected to work all the same, so neither
        // depends on a link.
        EXPECT_EQ(d.GetNwSpeed(c.port, enable, speed), c.get);
        EXPECT_EQ(d.SetNwSpeed(c.port, 1, c.speed), c.set);
    }
}

// The rows follow the checks from the outside in: attachment, port number, kind of port and
// device, link, and at last the host's network adapter.
TEST_F(DeviceCard, CheckNwPortRefusesWhatCannotCarryTraffic)
{
    struct Case {
        const char* what;
        const char* device;
        std::int32_t port;
        bool v4, v6;
        ZQAPI_RESULT result;
    };
    // The port without IP answers ZQAPI_E_NOT_SUPPORTED here, where the speed calls answer
    // ZQAPI_E_INVALID_TSTYPE. The row with the link down asks for both address kinds and still
    // gets ZQAPI_E_NO_LINK, so the link is tested before the adapter is looked up.
    const Case cases[] = {
        {"not attached", "none", 1, true, false, ZQAPI_E_NOT_ATTACHED},
        {"port 0", "pcie", 0, true, false, ZQAPI_E_NO_SUCH_PORT},
        {"a port without IP", "pcie", 1, true, false, ZQAPI_E_NOT_SUPPORTED},
        {"a USB device's IP port", "usb", 2, true, false, ZQAPI_E_NOT_SUPPORTED},
        {"a link that is down", "pci", 2, true, true, ZQAPI_E_NO_LINK},
        // No adapter of this host has the card port's MAC address: the look-up's own error.
        {"no host adapter", "pcie", 4, true, false, ZQAPI_E_NW_DRIVER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ByName(c.device).CheckNwPort(c.port, c.v4, c.v6, 0), c.result);
    }
    // Nothing asked: a link is all it takes.
    EXPECT_EQ(m_Pcie.CheckNwPort(4, false, false, 0), ZQAPI_OK);
}

// The card's IP port stands behind a veth whose MAC address is the port's: the check passes with
// the adapter's addresses and fails once the adapter has none or is switched off.
TEST_F(DeviceCard, CheckNwPortFollowsTheHostAdapterOfThePort)
{
    // Findings inside the namespace function are gathered as text and turned into test failures
    // after it has returned, when it is also known whether the test could run at all.
    std::vector<std::string> failures;
    auto check = [&](bool ok, const std::string& what) {
        if (!ok) failures.push_back(what);
    };
    // The last argument has to equal the mac attribute of the catalogue's port 4, since the port
    // is matched to its host adapter by that address. A non-empty return value is the reason why
    // the namespace could not be used.
    const std::string skip = ZqapiNetTest::InNamespace(
        [&] {
            // This has to run before the addresses are added: the adapter is found and has a link,
            // but has no IPv4 address yet.
            const ZQAPI_RESULT none = m_Pcie.CheckNwPort(4, true, false, 0);
            check(none == ZQAPI_E_NO_ADAPTER_IP_ADDR, "without an IPv4 address: " + std::to_string(none));
            check(ZqapiNetTest::Shell("ip addr add 10.79.4.1/24 dev qcna") &&
                      ZqapiNetTest::Shell("ip -6 addr add fd79::1/64 dev qcna nodad"),
                  "configuring the veth");
            // The link-local address can be bound once its duplicate detection is over.
            for (int i = 0; i < 100 && !ZqapiNetTest::Capture("ip -6 addr show dev qcna tentative").empty(); ++i)
                std::this_thread::sleep_for(50ms);
            // The wait above lasts at most 100 turns of 50 ms, five seconds. If the address is
            // still tentative then, the checks run anyway and report the result they get.
            const ZQAPI_RESULT v4 = m_Pcie.CheckNwPort(4, true, false, 0);
            check(v4 == ZQAPI_OK, "IPv4: " + std::to_string(v4));
            const ZQAPI_RESULT v6 = m_Pcie.CheckNwPort(4, false, true, 0);
            check(v6 == ZQAPI_OK, "IPv6: " + std::to_string(v6));
            const ZQAPI_RESULT both = m_Pcie.CheckNwPort(4, true, true, 0);
            check(both == ZQAPI_OK, "both: " + std::to_string(both));
            // Switching off comes last because the checks before it need the link. Linux keeps an
            // interface's IPv4 address when it goes down, so the answer below is due to the link
            // and not to a missing address.
            check(ZqapiNetTest::Shell("ip link set qcna down"), "switching the veth off");
            // The port's link is its adapter's: switched off, the port has no link.
            const ZQAPI_RESULT down = m_Pcie.CheckNwPort(4, true, false, 0);
            check(down == ZQAPI_E_NO_LINK, "a switched-off adapter: " + std::to_string(down));
        },
        "qcna", "qcnb", "02:00:5e:21:80:04");
    // GTEST_SKIP returns from the test, so the loop below is reached only when the function ran in
    // its namespace.
    if (!skip.empty()) GTEST_SKIP() << skip;
    for (const auto& f : failures) ADD_FAILURE() << f;
}

// ---- clocks ----

TEST_F(DeviceCard, TheReferenceClockCountsAtItsFrequency)
{
    std::uint64_t first = 0, second = 0;
    std::int32_t frequency = 0;
    // Taken before the first read, while the end time is taken after the second, so the measured
    // span encloses both reads and is a true upper bound for the ticks between them.
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(m_Pcie.GetRefClkCnt(first, frequency), ZQAPI_OK);
    EXPECT_EQ(frequency, 54000000);
    std::this_thread::sleep_for(50ms);
    ASSERT_EQ(m_Pcie.GetRefClkCnt(second), ZQAPI_OK);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // At least the time slept, at most the time that passed between the two reads.
    EXPECT_GE(second - first, static_cast<std::uint64_t>(0.05 * 54000000));
    // With 60 ms measured, for instance, at most 3,240,001 ticks are allowed and at least
    // 2,700,000 are needed for the 50 ms slept. The extra 1 covers the fraction cut off by the
    // conversion.
    EXPECT_LE(second - first, static_cast<std::uint64_t>(seconds * 54000000) + 1);
    // This uses the 32-bit form of the count. At 27 MHz such a count passes its largest value
    // after about 159 seconds, so differences between two of its readings hold for shorter spans
    // only.
    std::uint32_t low = 0;
    std::int32_t pciFrequency = 0;
    ASSERT_EQ(m_Pci.GetRefClkCnt(low, pciFrequency), ZQAPI_OK);
    EXPECT_EQ(pciFrequency, 27000000);
    EXPECT_GT(low, 0u);
    EXPECT_EQ(m_Usb.GetRefClkCnt(first), ZQAPI_E_NOT_SUPPORTED);
    // The entry for this card has no refclock element, and that decides the answer: it is
    // ZQAPI_E_NOT_SUPPORTED and not the obsolete-firmware error that the fail-safe and speed calls
    // give on the same handle.
    EXPECT_EQ(m_Obsolete.GetRefClkFreq(frequency), ZQAPI_E_NOT_SUPPORTED);  // no reference clock
}

TEST_F(DeviceCard, ClockAdjustmentIsKeptInMillionthsOfAPpm)
{
    struct Case {
        const char* what;
        std::int32_t clock;
        double value;
        ZQAPI_RESULT result;
        double readBack;
    };
    // The value is multiplied by a million, a half is added and the fraction is dropped; the
    // result must fit 32 signed bits. So 0.0000006 becomes 0.6 + 0.5 = 1.1 and is kept as 1, while
    // -0.0000024 becomes -2.4 + 0.5 = -1.9 and is kept as -1. 2147.483648 would need 2147483648,
    // one more than fits. Clocks are numbered from 0.
    const Case cases[] = {
        {"a fraction of a ppm", 0, 1.25, ZQAPI_OK, 1.25},
        {"less than half a unit is none", 1, 0.0000004, ZQAPI_OK, 0.0},
        {"more than half a unit is one", 1, 0.0000006, ZQAPI_OK, 0.000001},
        {"negative: a half added, then truncated toward zero", 0, -0.0000024, ZQAPI_OK, -0.000001},
        {"the largest that fits", 0, 2147.483647, ZQAPI_OK, 2147.483647},
        {"one unit more", 0, 2147.483648, ZQAPI_E_INVALID_ARG, 0},
        {"far below", 0, -3000.0, ZQAPI_E_INVALID_ARG, 0},
        {"not a number", 0, std::nan(""), ZQAPI_E_INVALID_ARG, 0},
        {"a negative clock", -1, 1.0, ZQAPI_E_INVALID_ARG, 0},
        {"clock 2 of two", 2, 1.0, ZQAPI_E_INVALID_ARG, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(m_Pcie.SetClockAdjust(c.clock, c.value), c.result);
        if (c.result != ZQAPI_OK) continue;
        double value = 99;
        ASSERT_EQ(m_Pcie.GetClockAdjust(c.clock, value), ZQAPI_OK);
        // The tolerance is a thousandth of the unit kept, so it absorbs floating-point noise but
        // not a result that is one unit off.
        EXPECT_NEAR(value, c.readBack, 1e-9);
    }
    double value = 0;
    EXPECT_EQ(m_Pcie.GetClockAdjust(2, value), ZQAPI_E_INVALID_ARG);
    // The PCI card has a reference clock but its entry gives no clocks count, and adjustment is
    // then not supported. Having a clock to read does not imply having one to adjust.
    EXPECT_EQ(m_Pci.GetClockAdjust(0, value), ZQAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(m_Pci.SetClockAdjust(0, 1.0), ZQAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(m_Usb.GetClockAdjust(0, value), ZQAPI_E_NOT_SUPPORTED);
}

TEST_F(DeviceCard, ClockTuningSetsEveryClockAroundTheMiddleValue)
{
    struct Case {
        std::int32_t enable, value;
        ZQAPI_RESULT result;
        double ppm;  // on both clocks
    };
    // The adjustment is (value - 511) x 10^8 / 1024 in millionths of a ppm, rounded as in
    // SetClockAdjust. 511 is the neutral value, and the range is not symmetric: it reaches 511
    // steps down and 512 up.
    const Case cases[] = {
        {1, 511, ZQAPI_OK, 0.0},
        {1, 1023, ZQAPI_OK, 50.0},          // 512 x 10^8 / 1024
        {1, 0, ZQAPI_OK, -49.902343},       // -511 x 10^8 / 1024 + 0.5, toward zero
        {1, 512, ZQAPI_OK, 0.097656},       // 97656.25 + 0.5
        {0, 1023, ZQAPI_OK, 0.0},           // disabled: no adjustment
        {1, 1024, ZQAPI_E_INVALID_ARG, 0},
        {1, -1, ZQAPI_E_INVALID_ARG, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.enable << " " << c.value);
        // Clock 0 is set to 3.0 first so that both outcomes can be seen: an accepted call must
        // overwrite it, even with 0.0 when tuning is disabled, and a refused one must leave it.
        // Clock 1 is not preset and is therefore compared after accepted calls only.
        ASSERT_EQ(m_Pcie.SetClockAdjust(0, 3.0), ZQAPI_OK);
        EXPECT_EQ(m_Pcie.SetClockTuning(c.enable, c.value), c.result);
        double first = 0, second = 0;
        ASSERT_EQ(m_Pcie.GetClockAdjust(0, first), ZQAPI_OK);
        ASSERT_EQ(m_Pcie.GetClockAdjust(1, second), ZQAPI_OK);
        if (c.result == ZQAPI_OK) {
            EXPECT_NEAR(first, c.ppm, 1e-9);
            EXPECT_NEAR(second, c.ppm, 1e-9);
        } else {
            EXPECT_NEAR(first, 3.0, 1e-9);  // a refused value changes nothing
        }
    }
    EXPECT_EQ(m_Pci.SetClockTuning(1, 511), ZQAPI_E_NOT_SUPPORTED);
}

// ---- records, sensors, fans, attributes ----

TEST_F(DeviceCard, CardInformationRecords)
{
    // The three values come back in the order revision, build, board.
    std::int32_t a = -1, b = -1, c = -1;
    ASSERT_EQ(m_Pcie.GetCardInfo(a, b, c), ZQAPI_OK);
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 1234);
    EXPECT_EQ(c, 3);
    // Both are reset so that values left from the PCIe card cannot pass for those of the PCI card,
    // read here through the form with two outputs.
    a = b = -1;
    ASSERT_EQ(m_Pci.GetCardInfo(a, b), ZQAPI_OK);
    EXPECT_EQ(a, 5);
    EXPECT_EQ(b, 77);
    ZqCardInfo info;
    ASSERT_EQ(m_Pcie.GetCardInfoRecord(info), ZQAPI_OK);
    EXPECT_EQ(info.m_PcieLanes, 4);
    EXPECT_EQ(info.m_PcieGeneration, 3);
    // The record still holds the PCIe card's 4 lanes, so the 0 checked next shows that the call
    // writes the field and does not merely leave it out.
    ASSERT_EQ(m_Pci.GetCardInfoRecord(info), ZQAPI_OK);
    EXPECT_EQ(info.m_PcieLanes, 0);  // a PCI card has no PCIe link
    EXPECT_EQ(m_Usb.GetCardInfo(a), ZQAPI_E_NOT_SUPPORTED);

    ZqPcieDeviceInfo pcie;
    // An entry under a key that the card does not have. The call has to replace the whole map, not
    // add to it, or the size check below would find three functions.
    pcie.m_Functions[99].m_Name = "stale";
    ASSERT_EQ(m_Pcie.GetPcieDeviceInfo(pcie), ZQAPI_OK);
    EXPECT_EQ(pcie.m_Name, u"ZQ-2180 receiver");
    EXPECT_EQ(pcie.m_DeviceId, 8576);
    EXPECT_EQ(pcie.m_Revision, 1);
    EXPECT_EQ(pcie.m_Guid[0], 0x00);
    EXPECT_EQ(pcie.m_Guid[15], 0xFF);
    ASSERT_EQ(pcie.m_Functions.size(), 2u);  // the stale entry is gone
    // The map is keyed by the catalogue's key attribute, not by the function number: key 16 is
    // function 0 and key 17 is function 1.
    const ZqPcieFunctionInfo& demod = pcie.m_Functions.at(16);
    EXPECT_EQ(demod.m_Bar, 2);
    EXPECT_EQ(demod.m_Type, 1);
    EXPECT_EQ(demod.m_Guid[0], 0xFF);
    EXPECT_EQ(demod.m_Name, "demod");
    EXPECT_EQ(demod.m_Driver, "ZqPcie");
    EXPECT_EQ(pcie.m_Functions.at(17).m_Function, 1);
    EXPECT_EQ(pcie.m_Functions.at(17).m_Driver, "ZqPcieNw");
    ZqPcieDeviceInfo untouched;
    // A mark to show that a refused call leaves the caller's record alone.
    untouched.m_DeviceId = 5;
    EXPECT_EQ(m_Pci.GetPcieDeviceInfo(untouched), ZQAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(untouched.m_DeviceId, 5);
}

TEST_F(DeviceCard, SensorsFansAndDeviceAttributes)
{
    struct Case {
        const char* what;
        const char* device;
        std::int32_t number;
        ZQAPI_RESULT temperature, fan;
        std::int32_t degrees, status;
    };
    // Sensors and fans are numbered from 1, and the two ways of missing have different answers: 0
    // gives ZQAPI_E_INVALID_PORT, while a number above the count gives ZQAPI_E_INVALID_ARG. A
    // device with none at all answers ZQAPI_E_NOT_SUPPORTED even for number 1. The catalogue's fan
    // status 0 is a running fan and 2 a stopped one.
    const Case cases[] = {
        {"the first", "pcie", 1, ZQAPI_OK, ZQAPI_OK, 41, ZQAPI_FAN_RUNNING},
        {"the second", "pcie", 2, ZQAPI_OK, ZQAPI_OK, 57, ZQAPI_FAN_STOPPED},
        {"a third of two", "pcie", 3, ZQAPI_E_INVALID_ARG, ZQAPI_E_INVALID_ARG, -1, -1},
        {"number 0", "pcie", 0, ZQAPI_E_INVALID_PORT, ZQAPI_E_INVALID_PORT, -1, -1},
        {"a device without either", "usb", 1, ZQAPI_E_NOT_SUPPORTED, ZQAPI_E_NOT_SUPPORTED, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::int32_t degrees = -1, status = -1;
        EXPECT_EQ(ByName(c.device).GetTemperature(c.number, degrees), c.temperature);
        EXPECT_EQ(ByName(c.device).GetFanStatus(c.number, status), c.fan);
        EXPECT_EQ(degrees, c.degrees);
        EXPECT_EQ(status, c.status);
    }

    struct Attribute {
        const char* device;
        std::int32_t id;
        ZQAPI_RESULT result;
        std::int32_t value;
    };
    // The numbers of fans and sensors are the counts of their catalogue elements. A count of zero
    // is a valid answer, so the USB device reports 0 sensors with ZQAPI_OK although reading its
    // sensor 1 is not supported. The link bandwidth is worked out from lanes and generation, here
    // 4 x 7877 = 31508, and does not exist for a PCI card.
    const Attribute attributes[] = {
        {"pcie", ZQAPI_DEVATTR_NUM_FANS, ZQAPI_OK, 2},
        {"pcie", ZQAPI_DEVATTR_PCIE_BW_NEEDED, ZQAPI_OK, 1600},
        {"pcie", ZQAPI_DEVATTR_PCIE_BW_LINK, ZQAPI_OK, 4 * 7877},  // four lanes of the third generation
        {"pcie", ZQAPI_DEVATTR_NUM_TEMP_SENSORS, ZQAPI_OK, 2},
        {"pcie", 16, ZQAPI_E_NOT_SUPPORTED, -1},
        {"pcie", 21, ZQAPI_E_NOT_SUPPORTED, -1},
        {"pci", ZQAPI_DEVATTR_NUM_FANS, ZQAPI_OK, 0},
        {"pci", ZQAPI_DEVATTR_PCIE_BW_LINK, ZQAPI_E_NOT_SUPPORTED, -1},
        {"usb", ZQAPI_DEVATTR_NUM_TEMP_SENSORS, ZQAPI_OK, 0},
    };
    for (const Attribute& a : attributes) {
        SCOPED_TRACE(testing::Message() << a.device << " " << a.id);
        std::int32_t value = -1;
        EXPECT_EQ(ByName(a.device).GetDeviceAttribute(a.id, value), a.result);
        EXPECT_EQ(value, a.value);
    }
}

// ---- detection, attributes, firmware, encoder audio ----

TEST_F(DeviceCard, IoStandardDetectionPortAttributesAndFirmwareInformation)
{
    std::int32_t value = -1, sub = -1;
    // Port 1 has the MATRIX capability 68 and a signal element, whose standard 40 and video
    // standard 70 are what detection finds.
    ASSERT_EQ(m_Pcie.DetectIoStd(1, value, sub), ZQAPI_OK);
    EXPECT_EQ(value, 40);
    EXPECT_EQ(sub, 70);
    EXPECT_EQ(m_Pcie.DetectIoStd(2, value, sub), ZQAPI_E_NOT_SUPPORTED);  // no MATRIX capability
    EXPECT_EQ(m_Pcie.DetectIoStd(0, value, sub), ZQAPI_E_INVALID_ARG);    // refused below, not here

    struct Case {
        const char* what;
        const char* device;
        std::int32_t port, id;
        ZQAPI_RESULT portAttribute, attribute;
        std::int32_t value;
    };
    // The two calls agree except for port -1: GetAttribute takes it as the whole device and
    // returns a device attribute, here the two fans, while GetPortAttribute knows no such port.
    const Case cases[] = {
        {"a port's attribute", "pcie", 1, 1, ZQAPI_OK, ZQAPI_OK, 7},
        {"an attribute the port does not have", "pcie", 2, 1, ZQAPI_E_NOT_SUPPORTED, ZQAPI_E_NOT_SUPPORTED, -1},
        {"port 5 of four", "pcie", 5, 1, ZQAPI_E_NO_SUCH_PORT, ZQAPI_E_NO_SUCH_PORT, -1},
        {"the whole device", "pcie", -1, ZQAPI_DEVATTR_NUM_FANS, ZQAPI_E_NO_SUCH_PORT, ZQAPI_OK, 2},
        {"obsolete firmware", "obsolete", 1, 1, ZQAPI_E_OBSOLETE_FW, ZQAPI_E_OBSOLETE_FW, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::int32_t a = -1, b = -1;
        EXPECT_EQ(ByName(c.device).GetPortAttribute(c.port, c.id, a, 0), c.portAttribute);
        EXPECT_EQ(ByName(c.device).GetAttribute(c.port, c.id, b), c.attribute);
        EXPECT_EQ(b, c.value);
    }

    // The four values come from different places in the catalogue: the version from the device
    // element, the build from cardinfo and the date from firmwareinfo. No variant is given there,
    // and it reads as 0.
    std::int32_t version = -1, variant = -1, build = -1, date = -1;
    ASSERT_EQ(m_Pcie.GetFirmwareInfo(version, variant, build, date), ZQAPI_OK);
    EXPECT_EQ(version, 9);
    EXPECT_EQ(variant, 0);
    EXPECT_EQ(build, 1234);
    EXPECT_EQ(date, 20261201);
}

TEST(DeviceEncoderAudio, AClearSelectorMeansTheAudioInputIsInUse)
{
    struct Case {
        const char* what;
        std::int32_t type;
        std::vector<std::pair<std::int32_t, std::int32_t>> selectors;
        ZQAPI_RESULT result;
        bool state;
    };
    // Type 4063 depends on selector 3 alone, so the clear selector 4 in its second row has no
    // effect. Type 4065 depends on 4 and 5, and one of them being clear is enough for true. With 4
    // set and 5 absent nothing can be decided, which gives ZQAPI_E_NOT_FOUND.
    const Case cases[] = {
        {"4063, selector 3 clear", 4063, {{3, 0}}, ZQAPI_OK, true},
        {"4063, selector 3 set", 4063, {{3, 1}, {4, 0}}, ZQAPI_OK, false},
        {"4065, both set", 4065, {{4, 1}, {5, 1}}, ZQAPI_OK, false},
        {"4065, selector 5 clear", 4065, {{4, 1}, {5, 0}}, ZQAPI_OK, true},
        {"4065, selector 4 clear", 4065, {{4, 0}, {5, 1}}, ZQAPI_OK, true},
        {"4065 without selector 5", 4065, {{4, 1}}, ZQAPI_E_NOT_FOUND, false},
        {"another type", 2180, {{3, 0}}, ZQAPI_E_NOT_SUPPORTED, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimCatalogue catalogue;
        // The configuration is filled in directly and not parsed from text. All rows share one
        // serial, which works because each Install puts a new catalogue in place of the last.
        Platform::Devices::SimDeviceConfig d;
        d.m_Family = "pcie";
        d.m_TypeNumber = c.type;
        d.m_Serial = 4060000001;
        d.m_Card.m_AudioSelectors = c.selectors;
        catalogue.m_Devices = {d};
        SimDevices::Instance().Install(catalogue);
        ZqDevice encoder;
        ASSERT_EQ(encoder.AttachToSerial(d.m_Serial), ZQAPI_OK);
        // Starting from the opposite of the expected value makes a call fail the test if it
        // reports success without writing the state.
        bool state = !c.state;
        EXPECT_EQ(encoder.GetEncoderAudioState(state), c.result);
        if (c.result == ZQAPI_OK) {
            EXPECT_EQ(state, c.state);
        }
    }
    // There is no fixture here to do this, and the last row's device would otherwise stay
    // installed for the tests that follow.
    SimDevices::Instance().Clear();
}

// ---- family requests and the display ----

TEST_F(DeviceCard, FamilyRequestsPassTheirValuesOnToTheirFamilyOnly)
{
    using namespace Platform::Devices;
    struct Case {
        const char* what;
        const char* device;
        // A plain function pointer is enough, as the lambdas in the table capture nothing.
        ZQAPI_RESULT (*call)(ZqDevice&);
        ZQAPI_RESULT result;
        std::int32_t which;
        std::int32_t values[3];
    };
    // Port numbers arrive as indices, so port 4 is passed on as 3 and port 2 as 1, while -1 for
    // the whole device goes through unchanged. Port 0 has to be refused beforehand, since as an
    // index it would become -1 and address the whole device. Values that a request does not have
    // arrive as 0.
    const Case cases[] = {
        {"classic request", "usb", [](ZqDevice& d) { return d.ClassicRequest(5, 6); }, ZQAPI_OK, kSimPassClassic, {5, 6, 0}},
        {"card request A", "pci", [](ZqDevice& d) { return d.CardRequestA(11); }, ZQAPI_OK, kSimPassCardA, {11, 0, 0}},
        {"card request B", "pcie", [](ZqDevice& d) { return d.CardRequestB(12); }, ZQAPI_OK, kSimPassCardB, {12, 0, 0}},
        {"card request C", "pcie", [](ZqDevice& d) { return d.CardRequestC(13); }, ZQAPI_OK, kSimPassCardC, {13, 0, 0}},
        {"card request D", "pci", [](ZqDevice& d) { return d.CardRequestD(1, 2, 3); }, ZQAPI_OK, kSimPassCardD, {1, 2, 3}},
        {"card request on USB", "usb", [](ZqDevice& d) { return d.CardRequestA(1); }, ZQAPI_E_NOT_SUPPORTED, -1, {}},
        {"PCIe request", "pcie", [](ZqDevice& d) { return d.PcieRequest(7, 8); }, ZQAPI_OK, kSimPassPcie, {7, 8, 0}},
        {"PCIe request on PCI", "pci", [](ZqDevice& d) { return d.PcieRequest(7, 8); }, ZQAPI_E_NOT_SUPPORTED, -1, {}},
        {"PCIe port request, whole card", "pcie", [](ZqDevice& d) { return d.PciePortRequest(-1); }, ZQAPI_OK,
         kSimPassPciePort, {-1, 0, 0}},
        {"PCIe port request, port 4", "pcie", [](ZqDevice& d) { return d.PciePortRequest(4); }, ZQAPI_OK,
         kSimPassPciePort, {3, 0, 0}},
        {"PCIe port request, port 5 of four", "pcie", [](ZqDevice& d) { return d.PciePortRequest(5); },
         ZQAPI_E_NO_SUCH_PORT, -1, {}},
        {"PCIe port request, port 0", "pcie", [](ZqDevice& d) { return d.PciePortRequest(0); }, ZQAPI_E_NO_SUCH_PORT,
         -1, {}},
        {"PCIe port request on USB", "usb", [](ZqDevice& d) { return d.PciePortRequest(1); }, ZQAPI_E_NOT_SUPPORTED,
         -1, {}},
        {"USB request, whole device", "usb", [](ZqDevice& d) { return d.UsbRequest(-1, 9); }, ZQAPI_OK, kSimPassUsb,
         {-1, 9, 0}},
        {"USB request, port 2", "usb", [](ZqDevice& d) { return d.UsbRequest(2, 9); }, ZQAPI_OK, kSimPassUsb, {1, 9, 0}},
        {"USB request, port 3 of two", "usb", [](ZqDevice& d) { return d.UsbRequest(3, 9); }, ZQAPI_E_NO_SUCH_PORT, -1,
         {}},
        {"USB request on a card", "pcie", [](ZqDevice& d) { return d.UsbRequest(-1, 9); }, ZQAPI_E_NOT_SUPPORTED, -1,
         {}},
    };
    // The order has to match the names chosen by index in the comparison below.
    const std::int64_t serials[] = {kPcie, kPci, kUsb};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::size_t before[3];
        // The devices stay installed for the whole table and their lists of received requests
        // grow, so each row compares with the length before its call.
        for (int i = 0; i < 3; ++i) before[i] = SimDevices::Instance().PassedOn(serials[i]).size();
        EXPECT_EQ(c.call(ByName(c.device)), c.result);
        // What arrived, and only at that device.
        for (int i = 0; i < 3; ++i) {
            const auto passed = SimDevices::Instance().PassedOn(serials[i]);
            // The handles are compared by address to find out whether this list belongs to the
            // device that was called.
            const bool target = &ByName(c.device) == &ByName(i == 0 ? "pcie" : i == 1 ? "pci" : "usb");
            // A request must not reach another device, and a refused one must not reach its own
            // either.
            if (!target || c.result != ZQAPI_OK) {
                EXPECT_EQ(passed.size(), before[i]);
                continue;
            }
            // Fatal on purpose: without the new entry, back() below would read an older request
            // or, on an empty list, nothing valid.
            ASSERT_EQ(passed.size(), before[i] + 1);
            EXPECT_EQ(passed.back().m_Which, c.which);
            for (int v = 0; v < 3; ++v) EXPECT_EQ(passed.back().m_Values[v], c.values[v]) << "value " << v;
        }
    }
}

TEST_F(DeviceCard, OnlyTheNetworkFamilyHasADisplay)
{
    // Both buffers start with text so that it can be seen that a refused call empties them and
    // does not leave the old contents.
    char narrow[16] = "unchanged";
    wchar_t wide[16] = L"unchanged";
    // The cast picks the wide-character form, which a bare nullptr could not do.
    EXPECT_EQ(m_Pcie.GetDisplayName(static_cast<wchar_t*>(nullptr)), ZQAPI_E_INVALID_BUF);
    // The buffer is checked before the attachment: a detached handle given a null pointer answers
    // ZQAPI_E_INVALID_BUF and not ZQAPI_E_NOT_ATTACHED.
    EXPECT_EQ(m_Detached.GetDisplayName(static_cast<wchar_t*>(nullptr)), ZQAPI_E_INVALID_BUF);
    EXPECT_EQ(m_Pcie.SetDisplayName(static_cast<const wchar_t*>(nullptr)), ZQAPI_E_INVALID_BUF);
    EXPECT_EQ(m_Pcie.GetDisplayName(narrow), ZQAPI_E_NOT_SUPPORTED);
    EXPECT_STREQ(narrow, "");
    EXPECT_EQ(m_Pcie.GetDisplayName(wide), ZQAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(wide[0], 0);
    // Even a name of 30 characters gets the family's answer here, not one about its length.
    EXPECT_EQ(m_Usb.SetDisplayName(L"a name far longer than fifteen"), ZQAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(m_Pci.FlashDisplay(1, 2, 3), ZQAPI_E_NOT_SUPPORTED);
}

}  // namespace
}  // namespace DeviceCardTestLocal
