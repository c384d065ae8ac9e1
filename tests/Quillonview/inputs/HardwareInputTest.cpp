// A port of a simulated card as the input thread reads it: the channel's attach cases, the
// overflow kinds, every byte of a port that plays its stream once reaching the ring (its short
// tail too), and the port left on the device's removal and taken up again on its arrival.

#include "Quillonview/inputs/AdapterHw.h"
#include "Quillonview/inputs/InputThread.h"
#include "Quillonview/inputs/RawByteBuffer.h"
#include "Quillonview/inputs/SourceUrl.h"
#include "Quillonview/inputs/ZqTsInputChannel.h"
#include "Zqapi/public/ZqResult.h"
#include "platform/devices/SimCatalogue.h"
#include "tests/Quillonview/inputs/InputsTestSupport.h"
#include "tests/Quillonview/inputs/ThreadRoadTestSupport.h"
#include "tests/Zqapi/inpchannel/ChannelTestCatalogue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace HardwareInputTestLocal {

namespace {

using namespace InputsTest;
using namespace ChannelTestCatalogue;
using namespace std::chrono_literals;
using Platform::Devices::SimDevices;
using Platform::Devices::SimEventKind;

constexpr int64_t kSerial = 2180000311;
constexpr int64_t kTwoPortSerial = 236000012;
constexpr int kOncePort = 1;     // plays its file once at 2 Mbit/s
constexpr int kLoopPort = 2;     // plays its file in a loop into a small FIFO at 20 Mbit/s
constexpr int kNoInputPort = 3;  // ASI without a signal
// 1001 packets: 188,188 bytes, not a whole number of 2,048-byte steps, so that a tail is left.
constexpr int kPackets = 1001;

std::u16string Url(int64_t serial, int port)
{
    return SourceUrl::MakeHardware(static_cast<uint64_t>(serial), port);
}

SimDeviceConfig TestCard(const std::string& file)
{
    SimDeviceConfig d;
    d.m_Family = "pcie";
    d.m_TypeNumber = 2180;
    d.m_Serial = kSerial;
    d.m_Ports.push_back(Fed(Port({kInput, kAsi, kTs}, AsiInput()), file, 2000000));
    d.m_Ports.back().m_Input.m_Loop = false;
    d.m_Ports.push_back(Fed(Port({kInput, kAsi, kTs}, AsiInput()), file, 20000000, 65536));
    d.m_Ports.push_back(Port({kInput, kAsi, kTs}, AsiInput()));
    return d;
}

// A two-port card whose ports share one direction setting.
SimDeviceConfig TwoPortCard(const std::string& file)
{
    SimDeviceConfig d;
    d.m_Family = "pci";
    d.m_TypeNumber = 236;
    d.m_Serial = kTwoPortSerial;
    for (int i = 0; i < 2; ++i)
        d.m_Ports.push_back(Fed(Port({kInput, kOutput, kAsi, kTs}, AsiInput()), file, 2000000));
    return d;
}

class HardwareInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_stream = ChannelTestCatalogue::MakeTs(kPackets, 188);
        m_file = m_dir.File("once.ts");
        InputsTest::WriteFile(m_file, m_stream);
    }
    void TearDown() override { SimDevices::Instance().Clear(); }

    void Install(std::vector<SimDeviceConfig> devices)
    {
        SimCatalogue c;
        c.m_Devices = std::move(devices);
        SimDevices::Instance().Install(c);
    }

    TempDir m_dir;
    std::vector<uint8_t> m_stream;
    std::string m_file;
};

TEST_F(HardwareInput, AttachCases)
{
    Install({TestCard(m_file), TwoPortCard(m_file)});
    {
        // The default hardware source names no port: no failure, but nothing opens.
        ZqTsInputChannel channel;
        EXPECT_EQ(channel.SetSourceUrl(u"hw://0:0"), 0);
        EXPECT_FALSE(channel.IsOpen());
        uint32_t bytes = 0;
        int32_t lock = 0;
        uint8_t buffer[4];
        EXPECT_NE(channel.GetAvailable(bytes), 0);
        EXPECT_NE(channel.GetLockState(lock), 0);
        EXPECT_FALSE(channel.Read(buffer, 4));
        EXPECT_FALSE(channel.Start());
    }
    {
        ZqTsInputChannel channel;
        EXPECT_EQ(channel.SetSourceUrl(Url(2180009999, 1)), static_cast<int32_t>(Zqapi::ZQAPI_E_NO_SUCH_DEVICE));
        EXPECT_FALSE(channel.IsOpen());
    }
    {
        // A port another user holds is in use; the adapter passes the code on.
        ZqTsInputChannel holder;
        ASSERT_EQ(holder.SetSourceUrl(Url(kSerial, kOncePort)), 0);
        ASSERT_TRUE(holder.IsOpen());
        AdapterHw second;
        EXPECT_EQ(second.Open(Url(kSerial, kOncePort)), static_cast<int32_t>(Zqapi::ZQAPI_E_IN_USE));
        EXPECT_FALSE(second.IsOpen());
        // Reset lets the port go.
        holder.Reset();
        EXPECT_FALSE(holder.IsOpen());
        EXPECT_EQ(second.Open(Url(kSerial, kOncePort)), 0);
        EXPECT_TRUE(second.IsOpen());
    }
    {
        // Port 2 of the two-port card: one request sets port 1 off and port 2 to input, before
        // the port is attached.
        const int before = SimDevices::Instance().SetIoConfigRequests(kTwoPortSerial);
        ZqTsInputChannel channel;
        ASSERT_EQ(channel.SetSourceUrl(Url(kTwoPortSerial, 2)), 0);
        EXPECT_TRUE(channel.IsOpen());
        int32_t value = -1, sub = -1;
        ASSERT_EQ(channel.Device().GetIoConfig(1, ZqTsInputChannel::kIoDir, value, sub), Zqapi::ZQAPI_OK);
        EXPECT_EQ(value, ZqTsInputChannel::kIoDisabled);
        ASSERT_EQ(channel.Device().GetIoConfig(2, ZqTsInputChannel::kIoDir, value, sub), Zqapi::ZQAPI_OK);
        EXPECT_EQ(value, ZqTsInputChannel::kIoInput);
        EXPECT_EQ(sub, ZqTsInputChannel::kIoInput);
        // The direction list and the ASI standard twice.
        EXPECT_EQ(SimDevices::Instance().SetIoConfigRequests(kTwoPortSerial) - before, 3);
    }
}

TEST_F(HardwareInput, LockRateAndOverflowOfAPort)
{
    Install({TestCard(m_file)});
    ZqTsInputChannel silent;
    ASSERT_EQ(silent.SetSourceUrl(Url(kSerial, kNoInputPort)), 0);
    ASSERT_TRUE(silent.Start());
    int32_t lock = -1;
    ASSERT_EQ(silent.GetLockState(lock), 0);
    EXPECT_EQ(lock, 0);

    ZqTsInputChannel channel;
    ASSERT_EQ(channel.SetSourceUrl(Url(kSerial, kLoopPort)), 0);
    ASSERT_TRUE(channel.Start());
    ASSERT_EQ(channel.GetLockState(lock), 0);
    EXPECT_EQ(lock, 1);
    uint32_t rate = 0;
    ASSERT_EQ(channel.GetRate(rate), 0);
    EXPECT_EQ(rate, 20000000u);
    // Nobody reads: the 64 KiB FIFO overflows within 30 ms at 20 Mbit/s. The latched overflow
    // is reported once (kind "other") and cleared by the report.
    int32_t kind = 0;
    for (int i = 0; i < 200 && kind == 0; ++i) {
        std::this_thread::sleep_for(10ms);
        kind = channel.GetErrorValue();
    }
    EXPECT_EQ(kind, ZqTsInputChannel::kOverflowOther);
    // Stopped, the port receives nothing more: what latched until then is cleared by one more
    // report, after which there is none.
    EXPECT_TRUE(channel.Stop());
    channel.GetErrorValue();
    EXPECT_EQ(channel.GetErrorValue(), 0);
}

// The input thread on a hardware port, writing into a ring the test drains.
class HardwareInputThread : public HardwareInput {
protected:
    void StartThread()
    {
        m_thread = std::make_unique<InputThread>(m_ring, &m_window);
        ASSERT_TRUE(m_thread->Start(kThreadPriorityAboveNormal, 5));
    }
    void TearDown() override
    {
        if (m_thread)
            m_thread->Stop();
        m_thread.reset();
        HardwareInput::TearDown();
    }
    // Takes what the ring holds until `bytes` were taken or the time is up.
    bool Drain(size_t bytes, std::chrono::milliseconds timeout)
    {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (m_taken.size() < bytes && std::chrono::steady_clock::now() < end) {
            const uint32_t used = m_ring.GetUsed1();
            if (used == 0) {
                std::this_thread::sleep_for(5ms);
                continue;
            }
            const size_t at = m_taken.size();
            m_taken.resize(at + used);
            m_ring.Peek1(m_taken.data() + at, used);
            m_ring.AdvanceRead1(used);
        }
        return m_taken.size() >= bytes;
    }

    FakeWindow m_window;
    RawByteBuffer m_ring{4 * 1024 * 1024};
    std::unique_ptr<InputThread> m_thread;
    std::vector<uint8_t> m_taken;
};

TEST_F(HardwareInputThread, EveryByteOfAPortPlayingOnceReachesTheRing)
{
    Install({TestCard(m_file)});
    StartThread();
    const std::u16string url = Url(kSerial, kOncePort);
    ASSERT_EQ(m_thread->Send(WM_APP_SELECT_INPUT, 0, AsParam(&url)), 0);
    ASSERT_TRUE(Drain(m_stream.size(), 10s)) << m_taken.size() << " of " << m_stream.size() << " bytes";
    // Nothing more comes, and what came is the file.
    std::this_thread::sleep_for(300ms);
    Drain(m_stream.size() + 1, 10ms);
    EXPECT_EQ(m_taken.size(), m_stream.size());
    EXPECT_TRUE(m_taken == m_stream);
    EXPECT_TRUE(m_window.WaitFor([&] { return m_window.lastLock && m_window.lastRate == 2000000u; }, std::chrono::seconds(10)));
    // The file's parameters are not for a port.
    InputParamsRecord file;
    file.kind = InputParamsRecord::kFile;
    EXPECT_EQ(m_thread->Send(WM_APP_SET_TUNING, 0, AsParam(&file)), -1);
    // A port in use by the thread is in use for a second user.
    ZqTsInputChannel other;
    EXPECT_EQ(other.SetSourceUrl(url), static_cast<int32_t>(Zqapi::ZQAPI_E_IN_USE));
}

TEST_F(HardwareInputThread, RemovalLeavesThePortAndArrivalTakesItUpAgain)
{
    // The port plays its 0.75 s stream once; the card goes at 6 s (time enough for a loaded
    // machine to take the whole first pass) and comes back at 6.5 s, after which the port,
    // attached and started again, plays the stream once more.
    SimDeviceConfig card = TestCard(m_file);
    card.m_Events = {{6000, SimEventKind::Removal, 0, 0, 0}, {6500, SimEventKind::Arrival, 0, 0, 0}};
    Install({card});
    StartThread();
    const std::u16string url = Url(kSerial, kOncePort);
    ASSERT_EQ(m_thread->Send(WM_APP_SELECT_INPUT, 0, AsParam(&url)), 0);
    ASSERT_TRUE(Drain(2 * m_stream.size(), 30s)) << m_taken.size() << " of " << 2 * m_stream.size() << " bytes";
    std::this_thread::sleep_for(300ms);
    Drain(2 * m_stream.size() + 1, 10ms);
    ASSERT_EQ(m_taken.size(), 2 * m_stream.size());
    EXPECT_TRUE(std::equal(m_stream.begin(), m_stream.end(), m_taken.begin()));
    EXPECT_TRUE(std::equal(m_stream.begin(), m_stream.end(), m_taken.begin() + static_cast<long>(m_stream.size())));
    // Another open lets the port go, and closing leaves it free.
    const std::u16string none;
    EXPECT_EQ(m_thread->Send(WM_APP_SELECT_INPUT, 0, AsParam(&none)), InputThread::kOpenEmptySource);
    ZqTsInputChannel other;
    EXPECT_EQ(other.SetSourceUrl(url), 0);
}

}  // namespace

}  // namespace HardwareInputTestLocal
