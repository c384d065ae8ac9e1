// The memoryless channels on the SDI ports of a simulated second-generation device: the device
// says it has no frame memory and names its reference clock; a 2160-line picture received on four
// 3G links or one 12G link comes as coded lines alternating two links' sample pairs, in the
// catalogue's link standard, with frame events; a transmit port
// that runs with nothing queued reports its PHY's underflow.

#include <gtest/gtest.h>

#include <algorithm>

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
#include "RxEventsPerFrame.h"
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
                                "    <port><sdi standard=\"67\"/></port>\n"
                                "    <port><sdi standard=\"67\" loop=\"3\"/></port>\n"
                                "  </device>\n"
                                "  <device family=\"bb2\" type=\"2178\" serial=\"2178000302\"><bb2 version=\"6.5.0\"/>\n"
                                "    <property name=\"Device.RefClkFreq\" value=\"27000000\"/><port/>\n"
                                "  </device>\n"
                                "  <device family=\"bb2\" type=\"2178\" serial=\"2178000303\"><bb2 version=\"6.5.0\"/>\n"
                                "    <port><sdi standard=\"50\" linkstd=\"1\" picture=\"" +
                                (m_Dir / "uhd.v210").string() +
                                "\"/></port>\n"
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
    EXPECT_EQ(rx.Bind(*device, 5), ZQAPI_E_NO_SUCH_PORT);
    EXPECT_EQ(tx.Bind(*device, 0), ZQAPI_E_NO_SUCH_PORT);
}

// The symbols of picture row `row` (3840 pixels of v210).
std::vector<std::uint16_t> PictureRow(const std::vector<std::uint8_t>& picture, std::size_t row)
{
    std::vector<std::uint16_t> out(7680);
    for (std::size_t w = 0; w < 2560; ++w) {
        std::uint32_t v;
        std::memcpy(&v, picture.data() + row * 10240 + 4 * w, 4);
        for (std::size_t s = 0; s < 3; ++s)
            out[3 * w + s] = std::uint16_t((v >> (10 * s)) & 0x3FF);
    }
    return out;
}

TEST_F(Bb2SdiChannel, A2160LinePictureOnFour3GLinksOrOne12GLink)
{
    struct Case {
        std::int64_t serial;
        std::int32_t linkStd;  // the catalogue's, which the block reports
    };
    // Port 1 of the first device names no link standard: one 12G link in two-sample interleave.
    for (const Case& c : {Case{2178000301, 3}, Case{2178000303, 1}}) {
        SCOPED_TRACE(c.linkStd);
        auto device = Open(c.serial);
        ASSERT_TRUE(device);
        Bb2SdiRxDevice rx;
        ASSERT_EQ(rx.Bind(*device, 1), ZQAPI_OK);
        MxChannelMemlessRx ch;
        ASSERT_EQ(ch.Attach(&rx, {1}), ZQAPI_OK);
        ASSERT_EQ(ch.Configure(MxVidStdPropsSdi(ZqVideoStandard{50, 0}, c.linkStd), 2), ZQAPI_OK);
        ASSERT_EQ(ch.Run(0), ZQAPI_OK);
        // Frame 0's event, then the whole frame in the ring.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        MxFrameEvent event;
        ZQAPI_RESULT r = ZQAPI_E_TIMEOUT;
        while (r == ZQAPI_E_TIMEOUT && std::chrono::steady_clock::now() < deadline)
            r = ch.WaitFrameEvent(event, 100);
        ASSERT_EQ(r, ZQAPI_OK);
        EXPECT_EQ(event.m_FrameNumber, 0u);
        ZqChsdirxStatus status;
        ASSERT_EQ(ch.GetRxStatus(status), ZQAPI_OK);
        EXPECT_EQ(status.m_VidStd, 50);
        EXPECT_EQ(status.m_LinkStd, c.linkStd);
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
        // Coded lines 2n - 1 and 2n (n a per-link active line, 42 to 1121) alternate the sample
        // pairs (Cb Y Cr Y) of two links: in two-sample interleave picture rows 2(n - 42) and the
        // next in order; in square division the left and right halves of rows n - 42 of the
        // upper and of the lower half.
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
                std::vector<std::uint16_t> want;
                if (c.linkStd == 1) {
                    const std::vector<std::uint16_t> row = PictureRow(m_Picture, std::size_t(half * 1080 + n - 42));
                    for (std::size_t g = 0; g < 960; ++g) {
                        want.insert(want.end(), row.begin() + std::ptrdiff_t(4 * g), row.begin() + std::ptrdiff_t(4 * g + 4));
                        want.insert(want.end(), row.begin() + std::ptrdiff_t(3840 + 4 * g),
                                    row.begin() + std::ptrdiff_t(3840 + 4 * g + 4));
                    }
                } else {
                    want = PictureRow(m_Picture, std::size_t(2 * (n - 42) + half));
                }
                EXPECT_EQ(active, want) << n << " " << half;
            }
        }
        EXPECT_EQ(ch.Stop(), ZQAPI_OK);
    }
}

// The link standard of a receive port's <sdi> on a device without frame memory (a second-generation
// device, or a card driven through function blocks): what a 2160-line signal can come in, all
// its links on the one port.
TEST(MemlessSdiCatalogue, LinkStandardsOfA2160LineReceivePort)
{
    struct Case {
        const char* sdi;
        bool ok;
        std::int32_t linkStd;
    };
    const Case cases[] = {
        {R"(<sdi standard="50" linkstd="0"/>)", true, 0},   {R"(<sdi standard="50" linkstd="1"/>)", true, 1},
        {R"(<sdi standard="50" linkstd="3"/>)", true, 3},   {R"(<sdi standard="50" linkstd="2"/>)", false, -1},
        {R"(<sdi standard="64" linkstd="2"/>)", true, 2},   {R"(<sdi standard="64" linkstd="3"/>)", false, -1},
        {R"(<sdi standard="50" linkstd="4"/>)", false, -1}, {R"(<sdi standard="67" linkstd="0"/>)", false, -1},
        {R"(<sdi standard="64"/>)", true, 2},               {R"(<sdi standard="50"/>)", true, 3},
        {R"(<sdi standard="67"/>)", true, -1},
    };
    for (const char* device : {R"(family="bb2" type="2178" serial="9"><bb2 version="6.5.0"/>)",
                               R"(family="pcie" type="2180" serial="9" blocks="1">)"}) {
        const bool bb2 = std::string(device).find("bb2") != std::string::npos;
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(device) + c.sdi);
            const std::string xml = std::string("<catalogue><device ") + device + "<port caps=\"52\">" + c.sdi +
                                    "</port></device></catalogue>";
            SimCatalogue catalogue;
            std::string error;
            ASSERT_EQ(Platform::Devices::ParseSimCatalogue(xml, catalogue, error), c.ok) << error;
            if (!c.ok) {
                EXPECT_FALSE(error.empty());
                continue;
            }
            const auto& port = catalogue.m_Devices.at(0);
            if (bb2) {
                ASSERT_FALSE(port.m_Bb2.m_Ports.empty());
                ASSERT_FALSE(port.m_Bb2.m_Ports.at(0).m_Streams.empty());
                EXPECT_EQ(port.m_Bb2.m_Ports.at(0).m_Streams.at(0).m_SdiLinkStd, c.linkStd);
            } else {
                EXPECT_EQ(port.m_Ports.at(0).m_SdiFb.m_LinkStd, c.linkStd);
                EXPECT_EQ(port.m_Ports.at(0).m_SdiFb.m_Link, -1);
            }
        }
    }
    // A function-block card's port receives every link: it names none.
    SimCatalogue catalogue;
    std::string error;
    EXPECT_FALSE(Platform::Devices::ParseSimCatalogue(
        R"(<catalogue><device family="pcie" type="2180" serial="9" blocks="1"><port caps="52"><sdi standard="50" linkstd="1" link="0"/></port></device></catalogue>)",
        catalogue, error));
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

TEST_F(Bb2SdiChannel, FramesSentIntoALoopedReceivePortComeBack)
{
    auto device = Open(2178000301);
    ASSERT_TRUE(device);
    Bb2SdiRxDevice rxDevice;
    Bb2SdiTxDevice txDevice;
    ASSERT_EQ(rxDevice.Bind(*device, 3), ZQAPI_OK);
    ASSERT_EQ(txDevice.Bind(*device, 4), ZQAPI_OK);
    const MxVidStdPropsSdi standard(ZqVideoStandard{67, 0}, -1);
    MxChannelMemlessRx rx;
    MxChannelMemlessTx tx;
    ASSERT_EQ(rx.Attach(&rxDevice, {3}), ZQAPI_OK);
    ASSERT_EQ(rx.Configure(standard, 4), ZQAPI_OK);
    ASSERT_EQ(rx.Run(0), ZQAPI_OK);
    ASSERT_EQ(tx.Attach(&txDevice, {4}, false, false), ZQAPI_OK);
    ASSERT_EQ(tx.Configure(standard, 4), ZQAPI_OK);
    ASSERT_EQ(tx.Standby(0), ZQAPI_OK);
    // Two frames of a signal with a picture and a tone, written line by line.
    std::vector<std::uint8_t> picture(5120u * 1080u);
    std::uint32_t x = 3;
    for (std::size_t i = 0; i < picture.size(); i += 4) {
        x = x * 1664525u + 1013904223u;
        const std::uint32_t v = x & 0x3FFFFFFFu;
        std::memcpy(&picture[i], &v, 4);
    }
    Platform::Devices::SimSdiRxRing sim;
    std::string error;
    ASSERT_TRUE(sim.Init(67, picture, std::vector<std::int32_t>(48000 * 4, 0x12345600), 4, {}, 16, error)) << error;
    std::vector<std::vector<std::uint16_t>> sent(2);
    const std::int32_t lines = tx.GetNumLines();
    for (int k = 0; k < 2; ++k) {
        sim.LinkFrame(0, k, sent[std::size_t(k)]);
        std::int64_t offset = 0;
        ASSERT_EQ(tx.WriteFrameHeader(std::uint16_t(k), offset), ZQAPI_OK);
        for (std::int32_t done = 0; done < lines;) {
            MxSdiLineDesc d[64];
            std::int32_t n = 0;
            ASSERT_EQ(tx.GetLineBuffers(std::min(64, lines - done), d, n), ZQAPI_OK);
            ASSERT_GT(n, 0);
            for (std::int32_t i = 0; i < n; ++i) {
                const std::uint16_t* w = sent[std::size_t(k)].data() + std::size_t(done + i) * 5280;
                std::vector<std::uint8_t> packed;
                Platform::Devices::SimSdiPack10(w, 1440, 16, packed);
                Platform::Devices::SimSdiPack10(w + 1440, 3840, 16, packed);
                std::memcpy(d[i].m_Hanc[0].m_Data, packed.data(), packed.size());
            }
            ASSERT_EQ(tx.CommitLines(n, d, true), ZQAPI_OK);
            done += n;
        }
    }
    ASSERT_EQ(tx.Run(0), ZQAPI_OK);
    const std::int64_t frameBytes = rx.GetHeaderBytes() + std::int64_t(lines) * rx.GetLineLayout()->m_LineBytes;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (int k = 0; k < 2; ++k) {
        std::int64_t waiting = 0;
        while (rx.GetPal()->GetLoad(waiting) == ZQAPI_OK && waiting < frameBytes &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_GE(waiting, frameBytes) << k;
        std::int64_t number = k;
        ZqTimeOfDay tod;
        ASSERT_EQ(rx.ReadFrameHeader(number, tod, false), ZQAPI_OK);
        std::vector<std::uint16_t> got;
        for (std::int32_t done = 0; done < lines;) {
            MxSdiLineDesc d[64];
            std::int32_t n = 0;
            ASSERT_EQ(rx.GetLines(std::min(64, lines - done), d, 0, n), ZQAPI_OK);
            ASSERT_GT(n, 0);
            for (std::int32_t i = 0; i < n; ++i) {
                const std::size_t at = got.size();
                got.resize(at + 5280);
                Platform::Devices::SimSdiUnpack10(d[i].m_Hanc[0].m_Data, 1440, got.data() + at);
                Platform::Devices::SimSdiUnpack10(d[i].m_Active.m_Data, 3840, got.data() + at + 1440);
            }
            ASSERT_EQ(rx.ReleaseLines(n), ZQAPI_OK);
            done += n;
        }
        // The signal's own frames already carry their CRCs and checksums: nothing changes.
        EXPECT_TRUE(got == sent[std::size_t(k)]) << k;
    }
    EXPECT_EQ(tx.Stop(), ZQAPI_OK);
    EXPECT_EQ(rx.Stop(), ZQAPI_OK);
}

// A receive port on a device whose SDI clock runs eight times slower than the standard's rate (a
// 625i50 frame every 320 ms): the frame events are per the device's own frames, at most four a
// frame, each frame's starting with its start, not an event every quarter of the standard's
// period while the count stands.
// A 625i50 receive port of a simulated device whose SDI clock runs `slowdown` times slower than
// the standard's rate, its channel running.
struct SlowedRx {
    std::unique_ptr<ZqBb2Device> m_Device;
    Bb2SdiRxDevice m_Rx;
    MxChannelMemlessRx m_Ch;
};
void RunSlowedRx(std::int64_t serial, std::int32_t slowdown, SlowedRx& s)
{
    constexpr std::int32_t k625i50 = 89;
    const std::string xml = "<catalogue><zqeservice/>\n  <device family=\"bb2\" type=\"2178\" serial=\"" +
                            std::to_string(serial) + "\"><bb2 version=\"6.5.0\" clock-slowdown=\"" +
                            std::to_string(slowdown) + "\"/>\n    <port><sdi standard=\"" +
                            std::to_string(k625i50) + "\"/></port>\n  </device>\n</catalogue>\n";
    SimCatalogue catalogue;
    std::string error;
    ASSERT_TRUE(Platform::Devices::ParseSimCatalogue(xml, catalogue, error)) << error;
    SimDevices::Instance().Install(catalogue);
    ZqBb2Device* opened = nullptr;
    ASSERT_EQ(OpenBb2BySerial(serial, opened), ZQAPI_OK);
    s.m_Device.reset(opened);
    ASSERT_EQ(s.m_Rx.Bind(*s.m_Device, 1), ZQAPI_OK);
    ASSERT_EQ(s.m_Ch.Attach(&s.m_Rx, {1}), ZQAPI_OK);
    ASSERT_EQ(s.m_Ch.Configure(MxVidStdPropsSdi(ZqVideoStandard{k625i50, 0}, -1), 2), ZQAPI_OK);
    ASSERT_EQ(s.m_Ch.Run(0), ZQAPI_OK);
}

TEST(Bb2SdiSlowedClock, TheReceiveEventsArePerTheDevicesOwnFrames)
{
    SlowedRx s;
    RunSlowedRx(2178000304, 8, s);
    if (HasFatalFailure())
        return;
    MxChannelMemlessRx& ch = s.m_Ch;
    const auto byFrame = MxChannelTest::CollectRxEventsPerFrame(ch, 8);
    EXPECT_EQ(ch.Stop(), ZQAPI_OK);
    SimDevices::Instance().Clear();
    ASSERT_EQ(byFrame.size(), 8u);
    MxChannelTest::ExpectRxEventsOfDeviceFrames(byFrame);
}

// A receive port on a device whose SDI clock runs slower than the standard's rate: waiting for
// the next frame reads the block's count (each read a register transaction with the device)
// about as often a device frame as at the standard's rate, not every 2 ms however long the
// frame lasts.
TEST(Bb2SdiSlowedClock, TheReceiveWaitReadsTheCountAsOftenAFrameAtAnyRate)
{
    constexpr std::int64_t kSerial = 2178000305;
    for (const std::int32_t slowdown : {1, 8, 16}) {
        SCOPED_TRACE("slowed " + std::to_string(slowdown) + " times");
        SlowedRx s;
        RunSlowedRx(kSerial, slowdown, s);
        if (HasFatalFailure())
            return;
        MxChannelMemlessRx& ch = s.m_Ch;
        // The device's period is known once a few frames have come.
        ASSERT_EQ(MxChannelTest::CollectRxEventsPerFrame(ch, 3).size(), 3u);
        const std::int64_t before = SimDevices::Instance().Bb2BatchCount(kSerial);
        const auto start = std::chrono::steady_clock::now();
        const auto byFrame = MxChannelTest::CollectRxEventsPerFrame(ch, 5);
        const double frames = double(std::chrono::duration_cast<std::chrono::microseconds>(
                                         std::chrono::steady_clock::now() - start)
                                         .count()) /
                              (40000.0 * slowdown);
        const std::int64_t reads = SimDevices::Instance().Bb2BatchCount(kSerial) - before;
        EXPECT_EQ(ch.Stop(), ZQAPI_OK);
        SimDevices::Instance().Clear();
        ASSERT_EQ(byFrame.size(), 5u);
        // About twenty reads of the count a frame, and one of the lock at each event's look. On a
        // starved machine the simulated device makes up the frames it missed back to back, so
        // five counted frames can take less than five periods of its clock: the reads are shared
        // over the longer of the two.
        const double over = std::max(frames, double(byFrame.size()));
        EXPECT_LE(double(reads) / over, 40.0) << reads << " register batches in " << frames << " periods";
    }
}

}  // namespace Bb2SdiChannelTestLocal
