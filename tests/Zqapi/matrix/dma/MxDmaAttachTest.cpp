// The stages' ports on a simulated PCIe card: attaching matrix ports, refusing a port without the
// matrix capability with nothing left attached, and the video standard given to the channels.

#include <gtest/gtest.h>

#include "Zqapi/device/Device.h"
#include "Zqapi/matrix/dma/MxDmaStages.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "Zqapi/sdi/frame/HdChannel.h"
#include "platform/devices/SimCatalogue.h"
#include "tests/Zqapi/matrix/dma/PortCaps.h"

namespace MxDmaAttachTestLocal {

using namespace Zqapi;
using namespace Zqapi::Dez1_0;
using namespace Platform::Devices;

constexpr std::int64_t kSerial = 2180000913;
constexpr int kInputCap = 52, kOutputCap = 56, kSdiCap = 99;

// The capabilities an I/O configuration needs of a port.
using MxDmaTest::CapsOf;

// Every test gets a fresh card with four ports, numbered from 1: 1 to 3 are inputs, 4 is the
// output, and all but port 2 list kMxCapMatrix2.
class DmaStageAttach : public ::testing::Test {
protected:
    void SetUp() override
    {
        SimDeviceConfig d;
        d.m_Family = "pcie";
        d.m_TypeNumber = 2172;
        d.m_Serial = kSerial;
        std::vector<int> hd = CapsOf(ZQAPI_IOCONFIG_IOSTD, 40, 67);
        // Each port's own capabilities come first and the shared I/O ones are appended; hd is
        // captured by reference, so the lambda must not outlive SetUp.
        const auto port = [&hd](std::vector<int> caps, bool output) {
            SimPortConfig p;
            p.m_Caps = std::move(caps);
            p.m_Caps.insert(p.m_Caps.end(), hd.begin(), hd.end());
            p.m_SdiFb.m_Standard = 67;
            p.m_SdiFb.m_Output = output;
            return p;
        };
        d.m_Ports = {port({kInputCap, kSdiCap, kMxCapMatrix2}, false), port({kInputCap, kSdiCap}, false),
                     port({kInputCap, kSdiCap, kMxCapMatrix2}, false),
                     port({kOutputCap, kSdiCap, kMxCapMatrix2}, true)};
        SimCatalogue c;
        c.m_Devices = {d};
        // The catalogue has to be installed before the attach, which looks for the serial number
        // among the simulated devices.
        SimDevices::Instance().Install(c);
        ASSERT_EQ(m_card.AttachToSerial(kSerial), ZQAPI_OK);
        ASSERT_EQ(MxPortDevice::FromDevice(m_card, m_device), ZQAPI_OK);
    }
    void TearDown() override
    {
        // TearDown also runs when an ASSERT in SetUp failed, so the pointer may still be null. The
        // port device was obtained from the card and is released before the card detaches.
        if (m_device != nullptr)
            m_device->Release();
        m_card.Detach();
        SimDevices::Instance().Clear();
    }
    // Builds a port list with standard 67. Each entry gets its own reference, which leaves the
    // fixture's for TearDown, and an option of ten times its port number, so port 3 carries 30.
    MxPortImpl Ports(std::initializer_list<std::int32_t> numbers)
    {
        MxPortImpl ports(ZqVideoStandard{67, 0}, -1);
        for (std::int32_t n : numbers) {
            m_device->AddRef();
            ports.Append(m_device, n, false, n * 10, 0);
        }
        return ports;
    }

    ZqDevice m_card;
    MxPortDevice* m_device = nullptr;
};

TEST_F(DmaStageAttach, MatrixPortAttachesAndDetaches)
{
    MxPreProcess input;
    ASSERT_EQ(input.Attach(Ports({3}), -1), ZQAPI_OK);
    ASSERT_EQ(input.NumChannels(), 1u);
    EXPECT_TRUE(input.Channel(0)->IsAttached());
    EXPECT_FALSE(input.Channel(0)->Direction());
    // Port 3 is the second of the card's matrix ports.
    EXPECT_EQ(input.Channel(0)->MatrixIndex(), 1);
    EXPECT_EQ(input.GetMaxPortOption(), 30);
    EXPECT_TRUE(input.HasSamePorts(Ports({3})));
    EXPECT_FALSE(input.HasSamePorts(Ports({1})));
    // A stage that holds ports refuses a further attach, even for a different port, until Detach
    // empties it.
    EXPECT_EQ(input.Attach(Ports({1}), -1), ZQAPI_E_ATTACHED);
    EXPECT_EQ(input.Detach(), ZQAPI_OK);
    EXPECT_EQ(input.NumChannels(), 0u);
    EXPECT_EQ(input.GetMaxPortOption(), -1);
}

TEST_F(DmaStageAttach, AFailingSecondPortLeavesNothingAttached)
{
    MxPreProcess input;
    // Port 1 can be attached but port 2 cannot, so the failure comes with one channel already
    // taken and the stage has to undo it.
    EXPECT_EQ(input.Attach(Ports({1, 2}), -1), ZQAPI_E_NOT_SUPPORTED);
    EXPECT_EQ(input.NumChannels(), 0u);
    EXPECT_TRUE(input.Ports().m_Ports.empty());
    // The first port was let go: another stage takes it.
    MxPreProcess other;
    EXPECT_EQ(other.Attach(Ports({1}), -1), ZQAPI_OK);
}

TEST_F(DmaStageAttach, AnInputPortIsNoOutput)
{
    MxOutpDma output;
    ASSERT_EQ(output.Attach(Ports({4}), -1, 2), ZQAPI_OK);
    EXPECT_EQ(output.OutputSlot(), 2);
    EXPECT_TRUE(output.Channel(0)->Direction());
    output.SetClockMaster(true);
    // Detaching also drops the clock master role, so a later attach does not inherit it.
    output.Detach();
    EXPECT_FALSE(output.IsClockMaster());
}

TEST_F(DmaStageAttach, TheStandardReachesTheChannelAndTheFrameProperties)
{
    MxPreProcess input;
    ASSERT_EQ(input.Attach(Ports({1}), -1), ZQAPI_OK);
    ASSERT_EQ(input.SetVidStd(ZqVideoStandard{67, 0}, -1), ZQAPI_OK);
    EXPECT_TRUE(input.GetFrameProps().IsValid());
    EXPECT_EQ(input.GetFrameProps().m_VidStd.m_VidStd, 67);
    // The fields start at -1, so the 40 and 67 checked below can only come from the read.
    HdIoConfig config{-1, ZQAPI_IOCONFIG_IOSTD, -1, -1};
    ASSERT_EQ(input.Channel(0)->ReadIoConfig(config), ZQAPI_OK);
    EXPECT_EQ(config.m_Value, 40);
    EXPECT_EQ(config.m_SubValue, 67);
    ZqVideoStandard vs;
    EXPECT_EQ(input.GetVidStd(vs).m_VidStd, 67);
    EXPECT_GT(input.GetNumFrameBufs(), 1);
}

TEST_F(DmaStageAttach, WithoutAStandardTwoPortsCannotTellOne)
{
    MxPreProcess input;
    MxPortImpl ports = Ports({1, 3});
    // An empty standard does not stop the attach; it only matters in ApplyIoStd, which then has to
    // find one from the ports and gives up with two of them, although both simulate 67.
    ports.m_VideoStandard = ZqVideoStandard{};
    ASSERT_EQ(input.Attach(ports, -1), ZQAPI_OK);
    EXPECT_EQ(input.ApplyIoStd(), ZQAPI_E_NO_VIDSTD);
}

TEST_F(DmaStageAttach, WithoutAStandardOnePortTakesItsOwn)
{
    MxPreProcess input;
    MxPortImpl ports = Ports({1});
    ports.m_VideoStandard = ZqVideoStandard{};
    ASSERT_EQ(input.Attach(ports, -1), ZQAPI_OK);
    // The configuration is set on port 1 through the card's device, not through the stage, so the
    // 67 found afterwards was read from the port by ApplyIoStd.
    const ZqIoConfigItem item{1, ZQAPI_IOCONFIG_IOSTD, 40, 67, -1, -1};
    ASSERT_EQ(m_card.GetDevice()->SetIoConfig(&item, 1), ZQAPI_OK);
    ASSERT_EQ(input.ApplyIoStd(), ZQAPI_OK);
    ZqVideoStandard vs;
    EXPECT_EQ(input.GetVidStd(vs).m_VidStd, 67);
    EXPECT_EQ(input.GetFrameProps().m_VidStd.m_VidStd, 67);
}

}  // namespace MxDmaAttachTestLocal
