// The memoryless channels on the SDI ports of a simulated second-generation device: the device
// says it has no frame memory and names its reference clock; a 2160-line picture received on one
// 12G link comes as coded lines of its upper and lower halves with frame events; a transmit port
// that runs with nothing queued reports its PHY's underflow.

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "Zqapi/device/ZqBb2Device.h"
#include "Zqapi/matrix/channel/Bb2SdiDevices.h"
#include "Zqapi/matrix/channel/MxChannelMemless.h"
#include "platform/devices/SimCatalogue.h"
#include "platform/devices/SimSdiRing.h"

namespace Bb2SdiChannelTestLocal {

using namespace Zqapi;
namespace fs = std::filesystem;
using Platform::Devices::SimCatalogue;
using Platform::Devices::SimDevices;

class Bb2SdiChannel : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Dir = fs::path(QV_BINARY_DIR) / ("bb2_sdi_channel." + std::to_string(getpid()));
        fs::create_directories(m_Dir);
        m_Picture.resize(10240u * 2160u);
        std::uint32_t x = 17;
        for (std::size_t i = 0; i < m_Picture.size(); i += 4) {
            x = x * 1664525u + 1013904223u;
            const std::uint32_t v = x & 0x3FFFFFFFu;
            std::memcpy(&m_Picture[i], &v, 4);
        }
        std::ofstream(m_Dir / "uhd.v210", std::ios::binary)
            .write(reinterpret_cast<const char*>(m_Picture.data()), std::streamsize(m_Picture.size()));
        const std::string xml = "<catalogue>\n"
                                "  <device family=\"bb2\" type=\"2178\" serial=\"2178000301\"><bb2 version=\"6.5.0\"/>\n"
                                "    <port><sdi standard=\"50\" picture=\"" +
                                (m_Dir / "uhd.v210").string() +
                                "\"/></port>\n"
                                "    <port><sdi standard=\"67\" capture=\"" +
                                (m_Dir / "capture.raw").string() +
                                "\"/></port>\n"
                                "  </device>\n"
                                "  <device family=\"bb2\" type=\"2178\" serial=\"2178000302\"><bb2 version=\"6.5.0\"/>\n"
                                "    <property name=\"Device.RefClkFreq\" value=\"27000000\"/><port/>\n"
                                "  </device>\n"
                                "</catalogue>\n";
        SimCatalogue catalogue;
        std::string error;
        ASSERT_TRUE(Platform::Devices::ParseSimCatalogue(xml, catalogue, error)) << error;
        SimDevices::Instance().Install(catalogue);
    }
    void TearDown() override
    {
        SimDevices::Instance().Clear();
        std::error_code ignored;
        fs::remove_all(m_Dir, ignored);
    }
    std::unique_ptr<ZqBb2Device> Open(std::int64_t serial)
    {
        ZqBb2Device* opened = nullptr;
        EXPECT_EQ(OpenBb2BySerial(serial, opened), ZQAPI_OK);
        return std::unique_ptr<ZqBb2Device>(opened);
    }

    fs::path m_Dir;
    std::vector<std::uint8_t> m_Picture;
};

TEST_F(Bb2SdiChannel, TheDeviceHasNoFrameMemoryAndNamesItsClock)
{
    auto device = Open(2178000301);
    ASSERT_TRUE(device);
    EXPECT_TRUE(device->IsMemless());
    std::int32_t hz = 0;
    ASSERT_EQ(device->GetRefClkFreq(hz), ZQAPI_OK);
    EXPECT_EQ(hz, 54000000);
    auto other = Open(2178000302);
    ASSERT_TRUE(other);
    ASSERT_EQ(other->GetRefClkFreq(hz), ZQAPI_OK);
    EXPECT_EQ(hz, 27000000);
    Bb2SdiRxDevice rx;
    EXPECT_EQ(rx.Bind(*device, 2), ZQAPI_E_NOT_FOUND);  // the transmit port
    Bb2SdiTxDevice tx;
    EXPECT_EQ(tx.Bind(*device, 1), ZQAPI_E_NOT_FOUND);
    EXPECT_EQ(rx.Bind(*other, 1), ZQAPI_E_NOT_FOUND);
}

TEST_F(Bb2SdiChannel, A2160LinePictureOnOne12GLink)
{
    auto device = Open(2178000301);
    ASSERT_TRUE(device);
    Bb2SdiRxDevice rx;
    ASSERT_EQ(rx.Bind(*device, 1), ZQAPI_OK);
    MxChannelMemlessRx ch;
    ASSERT_EQ(ch.Attach(&rx, {1}), ZQAPI_OK);
    ASSERT_EQ(ch.Configure(MxVidStdPropsSdi(ZqVideoStandard{50, 0}, 3), 2), ZQAPI_OK);
    ASSERT_EQ(ch.Run(0), ZQAPI_OK);
    // Frame 0's event, then the whole frame in the ring.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    MxFrameEvent event;
    ZQAPI_RESULT r = ZQAPI_E_TIMEOUT;
    while (r == ZQAPI_E_TIMEOUT && std::chrono::steady_clock::now() < deadline)
        r = ch.WaitFrameEvent(event, 100);
    ASSERT_EQ(r, ZQAPI_OK);
    EXPECT_EQ(event.m_FrameNumber, 0u);
    const std::int64_t frameBytes = ch.GetHeaderBytes() + std::int64_t(ch.GetNumLines()) * ch.GetLineLayout()->m_LineBytes;
    std::int64_t waiting = 0;
    while (ch.GetPal()->GetLoad(waiting) == ZQAPI_OK && waiting < frameBytes &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_GE(waiting, frameBytes);
    std::int64_t number = 0;
    ZqTimeOfDay tod;
    ASSERT_EQ(ch.ReadFrameHeader(number, tod, false), ZQAPI_OK);
    EXPECT_GT(tod.m_Seconds, 0u);
    // Coded lines 2n - 1 and 2n (n a per-link active line, 42 to 1121): the picture's rows
    // n - 42 of the upper and of the lower half.
    std::vector<MxSdiLineDesc> descs(2);
    for (std::int32_t n : {42, 777, 1121}) {
        std::int32_t got = 0;
        ASSERT_EQ(ch.GetLines(2, descs.data(), 2 * n - 2, got), ZQAPI_OK);
        ASSERT_EQ(got, 2);
        for (int half = 0; half < 2; ++half) {
            const MxSdiLineDesc& d = descs[std::size_t(half)];
            ASSERT_EQ(d.m_NumHanc, 2);
            ASSERT_EQ(d.m_Active.m_Symbols, 7680);
            std::vector<std::uint16_t> active(7680);
            Platform::Devices::SimSdiUnpack10(d.m_Active.m_Data, 7680, active.data());
            const std::uint8_t* row = m_Picture.data() + std::size_t(half * 1080 + n - 42) * 10240;
            for (std::size_t w = 0; w < 2560; w += 97) {
                std::uint32_t v;
                std::memcpy(&v, row + 4 * w, 4);
                for (std::size_t s = 0; s < 3; ++s)
                    ASSERT_EQ(active[3 * w + s], (v >> (10 * s)) & 0x3FF) << n << " " << half << " " << w;
            }
        }
    }
    EXPECT_EQ(ch.Stop(), ZQAPI_OK);
}

TEST_F(Bb2SdiChannel, ATransmitPortRunningDryRaisesTheUnderflowFlag)
{
    auto device = Open(2178000301);
    ASSERT_TRUE(device);
    Bb2SdiTxDevice tx;
    ASSERT_EQ(tx.Bind(*device, 2), ZQAPI_OK);
    MxChannelMemlessTx ch;
    ASSERT_EQ(ch.Attach(&tx, {2}, false, false), ZQAPI_OK);
    ASSERT_EQ(ch.Configure(MxVidStdPropsSdi(ZqVideoStandard{67, 0}, -1), 2), ZQAPI_OK);
    EXPECT_FALSE(ch.IsPhyFlagSet());
    ASSERT_EQ(ch.Run(0), ZQAPI_OK);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!ch.IsPhyFlagSet() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_TRUE(ch.IsPhyFlagSet());
    std::int64_t queued = -1;
    EXPECT_GT(ch.GetLevels(queued), 1000);
    EXPECT_EQ(queued, 0);
    EXPECT_EQ(ch.Stop(), ZQAPI_OK);
    EXPECT_FALSE(fs::exists(m_Dir / "capture.raw"));
}

}  // namespace Bb2SdiChannelTestLocal
