// The memoryless channels attached over a port description: the checks of the description's
// devices and ports, the I/O configuration the channels apply to their ports (the port's standard
// set by Configure and read back from the device the application holds), and the receive block's
// input status, on test devices and on the SDI ports of a simulated second-generation device.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <unistd.h>

#include "Zqapi/bb2/Bb2BlockProxy.h"
#include "Zqapi/device/ZqBb2Device.h"
#include "Zqapi/matrix/channel/MxChannelMemless.h"
#include "Zqapi/matrix/ports/ZqMxPort.h"
#include "Zqapi/os/IoConfigTable.h"
#include "Zqapi/public/CapabilityTable.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "platform/devices/SimCatalogue.h"
#include "ChannelTestDevices.h"

namespace MxChannelAttachTestLocal {

using namespace Zqapi;
using MxChannelTest::RingRxDevice;

// A device of a port list whose state a case sets; it counts the references it still has out.
class CheckedDevice final : public MxPortDevice {
public:
    // The counter is held by reference, so it has to outlive the devices. It goes up once per
    // device made and comes down in the destructor, which makes zero the proof that no reference
    // to a device is still out.
    CheckedDevice(std::atomic<int>& live, std::int64_t identity) : m_Live(live), m_Identity(identity) { ++m_Live; }
    ~CheckedDevice() override { --m_Live; }
    std::int64_t GetIdentity() const override { return m_Identity; }
    // The port number is ignored, so a port beyond the range reports the same capability as a real
    // one, and only GetNumPorts tells them apart.
    ZqCapSet GetPortCaps(std::int32_t) const override { return ZqCapSet(CapabilityFromName("MATRIX2")); }
    bool HasBb2Dal() const override { return true; }
    std::int32_t GetNumPorts() const override { return 4; }
    bool IsUnusable() const override { return m_Unusable; }
    ZQAPI_RESULT CheckFirmware() const override { return m_Firmware; }
    // The output arguments are left unwritten here, so a caller has to look at the result before
    // it uses them.
    ZQAPI_RESULT GetIoConfig(std::int32_t, std::int32_t, std::int32_t&, std::int32_t&) override
    {
        return ZQAPI_E_NOT_SUPPORTED;
    }
    ZQAPI_RESULT SetIoConfig(std::int32_t, std::int32_t, std::int32_t, std::int32_t) override { return ZQAPI_OK; }

    // A new device passes the checks. A case sets these two fields after construction and before
    // the device goes into a description.
    bool m_Unusable = false;
    ZQAPI_RESULT m_Firmware = ZQAPI_OK;

private:
    std::atomic<int>& m_Live;
    std::int64_t m_Identity;
};

TEST(MxChannelAttach, ThePortDescriptionsDevicesAndPortsAreChecked)
{
    struct Entry {
        // False puts a null pointer into the description in place of a device.
        bool device;
        std::int64_t identity;
        std::int32_t port;
        bool unusable;
        ZQAPI_RESULT firmware;
    };
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        ZQAPI_RESULT result;
    };
    const Entry good{true, 7, 1, false, ZQAPI_OK};
    // Several rows put the good entry first and the fault in the second, so a check that looked at
    // the first entry alone would let them through. In "two devices" each entry is valid by itself
    // and only the identities, 7 and 8, differ.
    const std::vector<Case> cases = {
        {"an empty list", {}, ZQAPI_E_INVALID_PORT},
        {"an entry without a device", {good, {false, 7, 2, false, ZQAPI_OK}}, ZQAPI_E_DEVICE},
        {"an unusable device", {{true, 7, 1, true, ZQAPI_OK}}, ZQAPI_E_DEVICE},
        {"tainted firmware", {good, {true, 7, 2, false, ZQAPI_E_TAINTED_FW}}, ZQAPI_E_TAINTED_FW},
        {"obsolete firmware", {{true, 7, 1, false, ZQAPI_E_OBSOLETE_FW}}, ZQAPI_E_OBSOLETE_FW},
        {"two devices", {good, {true, 8, 2, false, ZQAPI_OK}}, ZQAPI_E_DEVICE},
        {"port 0", {{true, 7, 0, false, ZQAPI_OK}}, ZQAPI_E_NO_SUCH_PORT},
        {"port 5 of four", {good, {true, 7, 5, false, ZQAPI_OK}}, ZQAPI_E_NO_SUCH_PORT},
        // All checks pass, but these devices have no second-generation object to open blocks on.
        {"four ports of one device", {good, {true, 7, 2, false, ZQAPI_OK}, {true, 7, 3, false, ZQAPI_OK},
                                      {true, 7, 4, false, ZQAPI_OK}}, ZQAPI_E_NOT_SUPPORTED},
    };
    // Declared outside the loop, so it is still there when the last device of a case is destroyed.
    std::atomic<int> live{0};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            MxPortImpl port(ZqVideoStandard{67, 0}, -1);
            for (const Entry& e : c.entries) {
                CheckedDevice* device = nullptr;
                if (e.device) {
                    // The test never releases this pointer itself. Append takes over the reference
                    // the device was made with, and the count after the block would stay above
                    // zero if it did not.
                    device = new CheckedDevice(live, e.identity);
                    device->m_Unusable = e.unusable;
                    device->m_Firmware = e.firmware;
                }
                port.Append(device, e.port, false, 0, 0);
            }
            const MxPortImpl::Entry* main = nullptr;
            // The table holds the result of Attach. For the last row that is ZQAPI_E_NOT_SUPPORTED
            // although the description itself is in order, so the check alone is expected to
            // return ZQAPI_OK there.
            EXPECT_EQ(MxChannelMemless::CheckPortDesc(port, main), c.result == ZQAPI_E_NOT_SUPPORTED ? ZQAPI_OK : c.result);
            MxChannelMemlessRx rx;
            MxChannelMemlessTx tx;
            EXPECT_EQ(rx.Attach(port), c.result);
            EXPECT_EQ(tx.Attach(port), c.result);
            // A refused Attach leaves the channel as it was: not attached, and with no ports kept
            // in its description.
            EXPECT_FALSE(rx.IsAttached());
            EXPECT_FALSE(tx.IsAttached());
            EXPECT_TRUE(rx.GetPortDesc().m_Ports.empty());
        }
        // Read after the inner block has closed, when the description and both channels are gone.
        // A reference that one of them failed to drop on an error path would show here.
        EXPECT_EQ(live.load(), 0) << "every device reference is given back";
    }
}

TEST(MxChannelAttach, TheInputStatusAsTheChannelDeliversIt)
{
    struct Case {
        bool locked;
        std::int32_t standard, link;
        bool scale;
        // The want fields are what the channel reports, the fields before them what the device
        // delivers. The period is that of a whole frame: at 25 frames a second 1000000000 / 25 =
        // 40000000 ns, at 50 it is 20000000 ns. Flag 1 marks an input that was scaled down.
        std::int32_t wantStandard, wantLink;
        std::int64_t periodNs;
        std::uint32_t flags;
    };
    for (const Case& c : {Case{true, 67, -1, false, 67, -1, 40000000, 0}, Case{true, 50, 3, false, 50, 3, 20000000, 0},
                          // One 12G or 6G link scaled to 3G: the 1080-line twin of the same rate.
                          Case{true, 50, 3, true, 56, -1, 20000000, 1}, Case{true, 64, 2, true, 72, -1, 40000000, 1},
                          // Four links are not scaled; a scaling port with an HD input says so.
                          Case{true, 50, 0, true, 50, 0, 20000000, 0}, Case{true, 67, -1, true, 67, -1, 40000000, 0},
                          // Unlocked, or locked to nothing the library knows: no standard.
                          Case{false, 67, -1, false, -1, -1, 0, 0}, Case{true, 49, -1, false, -1, -1, 0, 0}}) {
        SCOPED_TRACE(std::to_string(c.standard) + " " + std::to_string(c.link) + (c.scale ? " scaled" : ""));
        RingRxDevice device;
        device.m_Status.m_Locked = c.locked;
        device.m_Status.m_VidStd = c.standard;
        device.m_Status.m_LinkStd = c.link;
        MxChannelMemlessRx ch;
        ZqChsdirxStatus status;
        // The status needs an attached channel; before that the call reports an error.
        EXPECT_EQ(ch.GetRxStatus(status), ZQAPI_E_NOT_ATTACHED);
        ASSERT_EQ(ch.Attach(&device, {1}, c.scale), ZQAPI_OK);
        ASSERT_EQ(ch.GetRxStatus(status), ZQAPI_OK);
        EXPECT_EQ(status.m_Locked, c.locked);
        // Without a usable standard the row expects -1 for standard and link and a period of 0.
        // Standard 49 shows that the lock flag can still be true in that case, so a caller must
        // not take the lock alone as proof of a known standard.
        EXPECT_EQ(status.m_VidStd, c.wantStandard);
        EXPECT_EQ(status.m_LinkStd, c.wantLink);
        EXPECT_EQ(status.m_FramePeriodNs, c.periodNs);
        EXPECT_EQ(status.m_Flags, c.flags);
    }
}

// A second-generation device with an HD receive port, an HD transmit port (the SDI ports have the
// traits of their standard's rate) and an ASI port, and a classic card with an SDI port.
const char* const kCatalogue = R"(<catalogue>
  <device family="bb2" type="2178" serial="2178000041"><bb2 version="6.5.0"/>
    <port><sdi standard="67"/></port>
    <port><sdi standard="67" loop="1"/></port>
    <port><trait name="RX_ASI"/></port>
  </device>
  <device family="pcie" type="2180" serial="2180000041"><port caps="52 69 92 119"/></device>
</catalogue>)";

class MxChannelAttachSim : public ::testing::Test {
protected:
    // The catalogue goes in before AttachToSerial, which has to find the serial number among the
    // installed devices. A failed assertion here skips the test body, but TearDown still runs.
    void SetUp() override
    {
        Platform::Devices::SimCatalogue catalogue;
        std::string error;
        ASSERT_TRUE(Platform::Devices::ParseSimCatalogue(kCatalogue, catalogue, error)) << error;
        Platform::Devices::SimDevices::Instance().Install(catalogue);
        ASSERT_EQ(m_Device.AttachToSerial(2178000041), ZQAPI_OK);
    }
    void TearDown() override
    {
        // The device is detached while the simulated devices still exist. The catalogue sits in
        // one instance for the whole process, so it is cleared to keep the next test from finding
        // these devices.
        m_Device.Detach();
        Platform::Devices::SimDevices::Instance().Clear();
    }
    // A description of one port of the device, 1080i50.
    std::unique_ptr<ZqMxPort> Port(std::int32_t number, ZqDevice* device = nullptr)
    {
        auto port = std::make_unique<ZqMxPort>(ZqVideoStandard{67, 0}, -1);
        // EXPECT is used because the ASSERT macros return without a value and so do not compile in
        // a function that returns one. A failure is recorded and the description is returned all
        // the same.
        EXPECT_EQ(port->AddPort(device != nullptr ? device : &m_Device, number), ZQAPI_OK);
        return port;
    }
    std::pair<std::int32_t, std::int32_t> IoStd(std::int32_t port)
    {
        // Both start at 0, not at -1, so a read that wrote nothing cannot pass for a port without
        // a standard.
        std::int32_t value = 0, sub = 0;
        EXPECT_EQ(m_Device.GetIoConfig(port, ZQAPI_IOCONFIG_IOSTD, value, sub), ZQAPI_OK);
        return {value, sub};
    }

    ZqDevice m_Device;
};

TEST_F(MxChannelAttachSim, PortsWithoutTheBlocksAndClassicCardsAreRefused)
{
    MxChannelMemlessRx rx;
    MxChannelMemlessTx tx;
    // The temporary description lives until the end of the full expression, which covers the whole
    // Attach call. The result differs by cause: NOT_FOUND when the device is of the right kind but
    // the port lacks the block, NOT_SUPPORTED for the classic card below.
    EXPECT_EQ(rx.Attach(*Port(2)->Impl()), ZQAPI_E_NOT_FOUND) << "a transmit port";
    EXPECT_EQ(tx.Attach(*Port(1)->Impl()), ZQAPI_E_NOT_FOUND) << "a receive port";
    EXPECT_EQ(rx.Attach(*Port(3)->Impl()), ZQAPI_E_NOT_FOUND) << "an ASI port";
    ZqDevice classic;
    ASSERT_EQ(classic.AttachToSerial(2180000041), ZQAPI_OK);
    EXPECT_EQ(rx.Attach(*Port(1, &classic)->Impl()), ZQAPI_E_NOT_SUPPORTED);
    EXPECT_FALSE(rx.IsAttached());
    EXPECT_FALSE(tx.IsAttached());
    // Given back before TearDown clears the simulated devices, as the fixture does for its own
    // device.
    classic.Detach();
}

TEST_F(MxChannelAttachSim, TheChannelsSetTheirPortsStandardAndReceiveOnIt)
{
    EXPECT_EQ(IoStd(1), std::make_pair(-1, -1)) << "no standard before a row sets one";
    MxChannelMemlessRx rx;
    auto port = Port(1);
    ASSERT_EQ(rx.Attach(*port->Impl()), ZQAPI_OK);
    // The second Attach is refused and the first stays in force, as the calls that follow on the
    // same channel show.
    EXPECT_EQ(rx.Attach(*port->Impl()), ZQAPI_E_ATTACHED);
    EXPECT_TRUE(rx.IsExclusive());
    EXPECT_FALSE(rx.Scales12gTo3g());
    // A standard beyond the port: refused before the block is touched, the port keeps none.
    EXPECT_EQ(rx.Configure(MxVidStdPropsSdi(ZqVideoStandard{56, 0}, -1), 4), ZQAPI_E_NOT_SUPPORTED);
    // Still -1, so the refusal came before anything was written to the port.
    EXPECT_EQ(IoStd(1), std::make_pair(-1, -1));
    ASSERT_EQ(rx.Configure(MxVidStdPropsSdi(ZqVideoStandard{67, 0}, -1), 4), ZQAPI_OK);
    EXPECT_EQ(IoStd(1), std::make_pair(40, 67)) << "HDSDI 1080I50, seen by the application's device";
    EXPECT_EQ(rx.GetPortDesc().m_VideoStandard.m_VidStd, 67);

    // Records the channel applies, and those it refuses.
    struct Case {
        const char* name;
        // The record holds the port, the configuration group, its value and its sub-value, then
        // two parameters not used here. Port -1 stands for the first port of the description.
        ZqIoConfigItem record;
        ZQAPI_RESULT result;
        std::int32_t port;  // the record's port afterwards
    };
    // The order of the first two rows matters. The first moves the port to standard 68 and the
    // second back to 67, so the refused rows run against a known state, which is read again after
    // the loop. Port 2 of the last row exists on the device, but the channel's description does
    // not hold it.
    for (const Case& c : {Case{"the first port", {-1, 1, 40, 68, -1, -1}, ZQAPI_OK, 1},
                          Case{"the port by number", {1, 1, 40, 67, -1, -1}, ZQAPI_OK, 1},
                          Case{"the direction", {-1, 0, 21, 21, -1, -1}, ZQAPI_E_NOT_SUPPORTED, -1},
                          Case{"3G on an HD port", {-1, 1, 32, 56, -1, -1}, ZQAPI_E_NOT_SUPPORTED, -1},
                          Case{"an SD standard under HDSDI", {-1, 1, 40, 89, -1, -1}, ZQAPI_E_INVALID_ARG, -1},
                          Case{"down-scaling the port cannot do", {-1, 2, 92, -1, -1, -1}, ZQAPI_E_NOT_SUPPORTED, -1},
                          Case{"a port not in the list", {2, 1, 40, 67, -1, -1}, ZQAPI_E_INVALID_PORT, 2}}) {
        SCOPED_TRACE(c.name);
        // SetIoConfig writes the resolved port into the record, and the case is const, so a copy
        // is passed. On success -1 has become 1; on a refusal the port stays as it was given.
        ZqIoConfigItem record = c.record;
        EXPECT_EQ(rx.SetIoConfig(record), c.result);
        EXPECT_EQ(record.m_Port, c.port);
    }
    // The value left by the second row: none of the five refused records changed the port.
    EXPECT_EQ(IoStd(1), std::make_pair(40, 67));

    // Frames of a transmit channel on the looped port: the receive block locks to them.
    MxChannelMemlessTx tx;
    auto out = Port(2);
    ASSERT_EQ(tx.Attach(*out->Impl()), ZQAPI_OK);
    ASSERT_EQ(tx.Configure(MxVidStdPropsSdi(ZqVideoStandard{67, 0}, -1), 4), ZQAPI_OK);
    EXPECT_EQ(IoStd(2), std::make_pair(40, 67));
    ZqChsdirxStatus status;
    ASSERT_EQ(rx.GetRxStatus(status), ZQAPI_OK);
    EXPECT_FALSE(status.m_Locked);
    // The receiver runs before the transmitter starts, so it sees the output from its beginning
    // and the first event can be expected to carry frame number 0.
    ASSERT_EQ(rx.Run(0), ZQAPI_OK);
    // In standby the channel accepts lines but does not send yet. Both frames are written in this
    // state, so Run finds data waiting.
    ASSERT_EQ(tx.Standby(0), ZQAPI_OK);
    for (int k = 0; k < 2; ++k) {
        std::int64_t offset = 0;
        ASSERT_EQ(tx.WriteFrameHeader(std::uint16_t(k), offset), ZQAPI_OK);
        // Each pass asks for at most 64 lines and never for more than the frame still lacks, so a
        // batch does not reach into the next frame. With 1125 lines and full batches that makes 17
        // passes of 64 and a last one of 37. The call may grant fewer lines than asked, so
        // progress is counted by n.
        for (std::int32_t done = 0; done < tx.GetNumLines();) {
            MxSdiLineDesc d[64];
            std::int32_t n = 0;
            ASSERT_EQ(tx.GetLineBuffers(std::min(64, tx.GetNumLines() - done), d, n), ZQAPI_OK);
            // A grant of no lines would leave done unchanged and the loop would never end, so the
            // test stops here instead.
            ASSERT_GT(n, 0);
            ASSERT_EQ(tx.CommitLines(n, d, true), ZQAPI_OK);
            done += n;
        }
    }
    ASSERT_EQ(tx.Run(0), ZQAPI_OK);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // The first frame event comes with the first frame.
    MxFrameEvent event;
    // Starting at the timeout result makes the loop wait at least once. A timeout just means that
    // no frame has come yet and is tried again in steps of 100 ms until the deadline; any other
    // result, good or bad, ends the loop and is judged below.
    ZQAPI_RESULT r = ZQAPI_E_TIMEOUT;
    while (r == ZQAPI_E_TIMEOUT && std::chrono::steady_clock::now() < deadline)
        r = rx.WaitFrameEvent(event, 100);
    ASSERT_EQ(r, ZQAPI_OK);
    EXPECT_EQ(event.m_FrameNumber, 0u);
    // At least one whole frame is there when its event arrives. More lines may have come in since,
    // so the count is not compared for equality.
    EXPECT_GE(rx.GetNumLinesAvailable(), rx.GetNumLines());
    ASSERT_EQ(rx.GetRxStatus(status), ZQAPI_OK);
    ASSERT_TRUE(status.m_Locked);
    EXPECT_EQ(status.m_VidStd, 67);
    EXPECT_EQ(status.m_LinkStd, -1);
    EXPECT_EQ(status.m_FramePeriodNs, 40000000);
    EXPECT_EQ(tx.Stop(), ZQAPI_OK);
    EXPECT_EQ(rx.Stop(), ZQAPI_OK);
    ASSERT_EQ(rx.GetRxStatus(status), ZQAPI_OK);
    EXPECT_FALSE(status.m_Locked) << "a stopped block follows no input";

    // Detached, the description and its devices are given back; shared when the row says so.
    EXPECT_EQ(rx.Detach(), ZQAPI_OK);
    EXPECT_TRUE(rx.GetPortDesc().m_Ports.empty());
    ZqIoConfigItem record{-1, 1, 40, 67, -1, -1};
    EXPECT_EQ(rx.SetIoConfig(record), ZQAPI_E_NOT_ATTACHED);
    // The option is set on a copy, so the description the first Attach used keeps its own setting.
    // The same channel object can be attached again after Detach, and it is now shared with
    // others.
    MxPortImpl shared(*port->Impl());
    shared.m_AttachOption = 1;
    ASSERT_EQ(rx.Attach(shared), ZQAPI_OK);
    EXPECT_FALSE(rx.IsExclusive());
}

// A quad-link 2160-line description: the three ports but the main one are the channel's slave
// receive ports, set to 3G-SDI 1080p50 input and run with the channel; a one-link description has
// none and leaves the other ports alone.
TEST(MxChannelAttachQuad, TheOtherThreePortsAreSlaveReceivePorts)
{
    // These tests do not use the fixture, so each installs its own catalogue and clears it at its
    // end.
    Platform::Devices::SimCatalogue catalogue;
    std::string error;
    ASSERT_TRUE(Platform::Devices::ParseSimCatalogue(R"(<catalogue>
  <device family="bb2" type="2178" serial="2178000042"><bb2 version="6.5.0"/>
    <port><sdi standard="50"/><trait name="RX_QUADLINK"/></port>
    <port><sdi standard="50"/></port><port><sdi standard="50"/></port><port><sdi standard="50"/></port>
  </device></catalogue>)", catalogue, error)) << error;
    Platform::Devices::SimDevices::Instance().Install(catalogue);
    ZqDevice device;
    ASSERT_EQ(device.AttachToSerial(2178000042), ZQAPI_OK);
    // The receive blocks' modes, read on a handle of the test's own (0 idle, 2 run).
    ZqBb2Device* opened = nullptr;
    ASSERT_EQ(OpenBb2BySerial(2178000042, opened), ZQAPI_OK);
    std::unique_ptr<ZqBb2Device> reader(opened);
    // Reads the mode of the receive block on ports 2 to 4, leaving out the main port. The
    // descriptor gives the function index for a port, and the block is then bound by its role
    // within that function. Reading the hardware state on a separate handle keeps the check
    // independent of what the channel says about itself.
    auto modes = [&] {
        std::vector<std::int32_t> out;
        for (std::int32_t port = 2; port <= 4; ++port) {
            // Starts at -1 because 0 is a real mode: a failed read must not look like an idle
            // block.
            std::int32_t function = -1, mode = -1;
            EXPECT_TRUE(reader->GetBb2Descriptor().FindFunction({port, "SdiRx"}, function));
            Bb2BlockProxy block;
            EXPECT_EQ(block.Bind(Bb2BlockType::SdiBlock, reader->GetBb2Descriptor(), reader->GetDal(), "CHSDIRX",
                                 function),
                      ZQAPI_OK);
            EXPECT_EQ(block.ReadField(5, mode), ZQAPI_OK);
            out.push_back(mode);
        }
        return out;
    };
    const std::vector<std::int32_t> idle{0, 0, 0}, run{2, 2, 2};
    {
        // Channel and description live only in this block, so the hold on port 1 ends before the
        // quad-link channel attaches to the same port.
        ZqMxPort one(ZqVideoStandard{50, 0}, 3);
        ASSERT_EQ(one.AddPort(&device, 1), ZQAPI_OK);
        MxChannelMemlessRx rx;
        ASSERT_EQ(rx.Attach(one.Impl()->ResolveLinks()), ZQAPI_OK);
        // While a channel is attached the object exists even if it has no ports in it. It is null
        // again only after Detach, as the end of this test checks.
        ASSERT_NE(rx.GetSlavePorts(), nullptr);
        EXPECT_TRUE(rx.GetSlavePorts()->GetPorts().empty());
        ASSERT_EQ(rx.Configure(MxVidStdPropsSdi(ZqVideoStandard{50, 0}, 3), 2), ZQAPI_OK);
        ASSERT_EQ(rx.Run(0), ZQAPI_OK);
        // The main channel is running at this point, so idle blocks on the other ports show that
        // Run did not reach them.
        EXPECT_EQ(modes(), idle);
        std::int32_t value = 0, sub = 0;
        ASSERT_EQ(device.GetIoConfig(2, ZQAPI_IOCONFIG_IOSTD, value, sub), ZQAPI_OK);
        EXPECT_EQ(value, -1) << "no standard given to the second port";
    }
    ZqMxPort quad(ZqVideoStandard{50, 0}, 1);
    ASSERT_EQ(quad.AddPort(&device, 1), ZQAPI_OK);
    // Only port 1 was added. ResolveLinks works out the other ports from the link standard, so the
    // description passed to Attach has four entries; the one-link description above gave no slave
    // ports.
    const MxPortImpl links = quad.Impl()->ResolveLinks();
    ASSERT_EQ(links.m_Ports.size(), 4u);
    MxChannelMemlessRx rx;
    ASSERT_EQ(rx.Attach(links), ZQAPI_OK);
    ASSERT_NE(rx.GetSlavePorts(), nullptr);
    // The main port is not in its own slave list, and the rest keep ascending order.
    EXPECT_EQ(rx.GetSlavePorts()->GetPorts(), (std::vector<std::int32_t>{2, 3, 4}));
    for (std::int32_t port = 2; port <= 4; ++port) {
        std::int32_t value = 0, sub = 0;
        ASSERT_EQ(device.GetIoConfig(port, ZQAPI_IOCONFIG_IOSTD, value, sub), ZQAPI_OK);
        // Attach alone has set this; Configure has not been called yet. The standard fits the
        // split of the picture: 3840 x 2160 over four links is 1920 x 1080 on each, at the same 50
        // frames a second.
        EXPECT_EQ(value, 32) << port;
        EXPECT_EQ(sub, 56) << port;
    }
    EXPECT_EQ(modes(), run) << "idle and standby alike send the slaves to run";
    ASSERT_EQ(rx.Configure(MxVidStdPropsSdi(ZqVideoStandard{50, 0}, 1), 2), ZQAPI_OK);
    ASSERT_EQ(rx.Run(0), ZQAPI_OK);
    EXPECT_EQ(modes(), run);
    EXPECT_EQ(rx.Stop(), ZQAPI_OK);
    EXPECT_EQ(rx.Detach(), ZQAPI_OK);
    EXPECT_EQ(rx.GetSlavePorts(), nullptr);
    device.Detach();
    Platform::Devices::SimDevices::Instance().Clear();
}

// A quad-link 2160-line output: the other three ports are 3G-SDI 1080p50 outputs whose SDITXP and
// SDITXPHY follow the chain through idle, standby and run; an I/O standard reaches them too.
TEST(MxChannelAttachQuad, TheOtherThreeOutputsAreSlavePorts)
{
    // The process id keeps test runs at the same time from writing to each other's capture files.
    // The digit added per port counts from 0, so port 1 writes to the file ending in 0.
    const std::string capture = ::testing::TempDir() + "mx_attach_quad_" + std::to_string(::getpid()) + ".raw";
    std::string ports;
    for (int i = 0; i < 4; ++i)
        ports += "<port><sdi standard=\"50\" capture=\"" + capture + std::to_string(i) + "\"/>" +
                 (i == 0 ? "<trait name=\"TX_QUADLINK\"/>" : "") + "</port>";
    Platform::Devices::SimCatalogue catalogue;
    std::string error;
    ASSERT_TRUE(Platform::Devices::ParseSimCatalogue(
        "<catalogue><device family=\"bb2\" type=\"2178\" serial=\"2178000043\"><bb2 version=\"6.5.0\"/>" + ports +
            "</device></catalogue>",
        catalogue, error))
        << error;
    Platform::Devices::SimDevices::Instance().Install(catalogue);
    ZqDevice device;
    ASSERT_EQ(device.AttachToSerial(2178000043), ZQAPI_OK);
    ZqBb2Device* opened = nullptr;
    ASSERT_EQ(OpenBb2BySerial(2178000043, opened), ZQAPI_OK);
    std::unique_ptr<ZqBb2Device> reader(opened);
    // Per slave port: (SDITXP mode, SDITXPHY mode).
    auto modes = [&] {
        std::vector<std::pair<std::int32_t, std::int32_t>> out;
        for (std::int32_t port = 2; port <= 4; ++port) {
            std::int32_t function = -1;
            EXPECT_TRUE(reader->GetBb2Descriptor().FindFunction({port, "SdiTx"}, function));
            std::int32_t mode[2] = {-1, -1};
            const char* roles[2] = {"SDITXP", "SDITXPHY"};
            for (int b = 0; b < 2; ++b) {
                Bb2BlockProxy block;
                EXPECT_EQ(block.Bind(Bb2BlockType::SdiBlock, reader->GetBb2Descriptor(), reader->GetDal(), roles[b],
                                     function),
                          ZQAPI_OK);
                EXPECT_EQ(block.ReadField(5, mode[b]), ZQAPI_OK);
            }
            out.emplace_back(mode[0], mode[1]);
        }
        return out;
    };
    using Modes = std::vector<std::pair<std::int32_t, std::int32_t>>;
    ZqMxPort quad(ZqVideoStandard{50, 0}, 1);
    ASSERT_EQ(quad.AddPort(&device, 1), ZQAPI_OK);
    MxChannelMemlessTx tx;
    ASSERT_EQ(tx.Attach(quad.Impl()->ResolveLinks()), ZQAPI_OK);
    EXPECT_EQ(tx.GetSlavePorts(), (std::vector<std::int32_t>{2, 3, 4}));
    for (std::int32_t port = 2; port <= 4; ++port) {
        std::int32_t value = 0, sub = 0;
        ASSERT_EQ(device.GetIoConfig(port, ZQAPI_IOCONFIG_IOSTD, value, sub), ZQAPI_OK);
        EXPECT_EQ(std::make_pair(value, sub), std::make_pair(32, 56)) << port;
    }
    // Attach sets the standard of the slave outputs but leaves them idle, unlike the receive side,
    // where attaching already sends the slaves to run.
    EXPECT_EQ(modes(), (Modes{{0, 0}, {0, 0}, {0, 0}}));
    ASSERT_EQ(tx.Configure(MxVidStdPropsSdi(ZqVideoStandard{50, 0}, 1), 2), ZQAPI_OK);
    ASSERT_EQ(tx.Standby(0), ZQAPI_OK);
    // In standby SDITXP is already in run (2) while SDITXPHY waits in standby (1). Run then has to
    // move only the second of them, from 1 to 2.
    EXPECT_EQ(modes(), (Modes{{2, 1}, {2, 1}, {2, 1}}));
    ASSERT_EQ(tx.Run(0), ZQAPI_OK);
    EXPECT_EQ(modes(), (Modes{{2, 2}, {2, 2}, {2, 2}}));
    ASSERT_EQ(tx.Stop(), ZQAPI_OK);
    // Stop takes both blocks of each slave port back to idle. The channel stays attached, which
    // the record below relies on.
    EXPECT_EQ(modes(), (Modes{{0, 0}, {0, 0}, {0, 0}}));
    // The record reaches the slave ports: the second one takes 3G 1080p60 as the first does.
    ZqIoConfigItem record{-1, ZQAPI_IOCONFIG_IOSTD, 32, 58, -1, -1};
    ASSERT_EQ(tx.SetIoConfig(record), ZQAPI_OK);
    std::int32_t value = 0, sub = 0;
    // Port 3 is read although the record named the first port through -1, which shows that the
    // setting is passed on to the slaves.
    ASSERT_EQ(device.GetIoConfig(3, ZQAPI_IOCONFIG_IOSTD, value, sub), ZQAPI_OK);
    EXPECT_EQ(sub, 58);
    EXPECT_EQ(tx.Detach(), ZQAPI_OK);
    EXPECT_TRUE(tx.GetSlavePorts().empty());

    // One 12G link: no slave ports, the others untouched.
    ZqMxPort one(ZqVideoStandard{50, 0}, 3);
    ASSERT_EQ(one.AddPort(&device, 1), ZQAPI_OK);
    // The same channel object is used again, so this also shows that Detach left no slave ports
    // behind from the quad-link description.
    ASSERT_EQ(tx.Attach(one.Impl()->ResolveLinks()), ZQAPI_OK);
    EXPECT_TRUE(tx.GetSlavePorts().empty());
    EXPECT_EQ(tx.Detach(), ZQAPI_OK);
    device.Detach();
    Platform::Devices::SimDevices::Instance().Clear();
    for (int i = 0; i < 4; ++i)
        std::remove((capture + std::to_string(i)).c_str());
}

}  // namespace MxChannelAttachTestLocal
