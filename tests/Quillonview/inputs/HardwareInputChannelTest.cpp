// The ATSC 3.0 input from a receiver port of a simulated card driven through function blocks, whose
// transparent demodulator port plays the shared link-layer capture: the pseudo datagrams carry the
// capture's ALP packets in order, the status reports lock, MER, RF level and the L1 record, a lost
// lock empties the queue, and construction fails with the texts the reader tells apart; the MER
// window.

#include "Quillonview/inputs/HardwareInputChannel.h"
#include "Quillonview/inputs/Atsc3InputReader.h"
#include "Quillonview/inputs/Atsc3InputAnalyzer.h"
#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/MessagePayloads.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "Zqapi/public/inpchannel/ZqInpChannel.h"
#include "platform/devices/SimCatalogue.h"
#include "tests/platform/os/ScratchFolder.h"
#include "tests/FileBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace HardwareInputChannelTestLocal {
namespace {

using Platform::Devices::SimCatalogue;
using Platform::Devices::SimDeviceConfig;
using Platform::Devices::SimDevices;
using Platform::Devices::SimPortConfig;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

constexpr std::int64_t kSerial = 2191000731;
constexpr int kPortScripted = 1;   // locks at 474 MHz, MER 15.0 dB, level 600
constexpr int kPortNoAutoInv = 2;  // cannot find the inversion itself
constexpr int kPortIp = 3;         // a network port
constexpr int kPortLosing = 4;     // as the first, but loses the lock four seconds after it came
const std::string kCapture =
    std::string(QV_SHARED_TESTDATA) + "/atsc3/alp-derived/alp_linktype289_from_libatsc3_1548126438.pcap";

bool Eventually(const std::function<bool()>& done, std::chrono::milliseconds limit = 10s)
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < end) {
        if (done())
            return true;
        std::this_thread::sleep_for(10ms);
    }
    return done();
}

// The capture's ALP packets, one after the other.
std::vector<Bytes> CapturePackets()
{
    const Bytes all = QvTest::ReadFileBytes<Bytes>(kCapture);
    std::vector<Bytes> packets;
    for (std::size_t at = 24; at + 16 <= all.size();) {
        std::uint32_t length = 0;
        std::memcpy(&length, all.data() + at + 8, 4);
        packets.emplace_back(all.begin() + static_cast<long>(at + 16), all.begin() + static_cast<long>(at + 16 + length));
        at += 16 + length;
    }
    return packets;
}

class Atsc3HardwareInput : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_PipeDir.Set((m_Scratch / "run").string());
        SimDeviceConfig d;
        d.m_Family = "pcie";
        d.m_FunctionBlocks = true;
        d.m_TypeNumber = 2191;
        d.m_Serial = kSerial;
        SimPortConfig atsc3;
        atsc3.m_Caps = {52, 89, 80, 79, 190, 41};
        atsc3.m_Input.m_PcapFile = kCapture;
        atsc3.m_Input.m_Plp = 7;
        SimPortConfig scripted = atsc3;
        scripted.m_Demod.m_Present = true;
        scripted.m_Demod.m_FreqHz = 474000000;
        scripted.m_Demod.m_ModType = 69;
        scripted.m_Demod.m_Stats = {
            {0, "<zqstat res=\"0\" sid=\"262\" xid0=\"-1\" xid1=\"-1\" xid2=\"-1\" xid3=\"-1\" vt=\"3\" int=\"150\"/>"},
            {-1, "<zqstat res=\"0\" sid=\"5\" xid0=\"-1\" xid1=\"-1\" xid2=\"-1\" xid3=\"-1\" vt=\"3\" int=\"600\"/>"}};
        d.m_Ports.push_back(scripted);
        SimPortConfig noAuto = atsc3;
        noAuto.m_Caps = {52, 89, 80, 79, 190};
        d.m_Ports.push_back(noAuto);
        SimPortConfig ip;
        ip.m_Caps = {52, 94, 190};
        d.m_Ports.push_back(ip);
        SimPortConfig losing = scripted;
        // Long enough for a loaded machine to see the lock before it goes.
        losing.m_Demod.m_UnlockMs = 4000;
        d.m_Ports.push_back(losing);
        SimCatalogue c;
        c.m_Devices = {d};
        SimDevices::Instance().Install(c);
    }
    void TearDown() override { SimDevices::Instance().Clear(); }

    static std::string ConstructionError(std::int64_t serial, int port)
    {
        try {
            HardwareInputChannel channel(serial, port);
        } catch (const std::runtime_error& e) {
            return e.what();
        }
        return std::string();
    }

    PlatformTest::ScratchFolder m_Scratch;
    PlatformTest::EnvGuard m_PipeDir{"ZQAPI_PIPE_DIR"};
};

TEST_F(Atsc3HardwareInput, DatagramsCarryTheCapturesAlpPacketsAndTheStatusTheScript)
{
    const std::vector<Bytes> packets = CapturePackets();
    ASSERT_EQ(packets.size(), 1296u);
    HardwareInputChannel channel(kSerial, kPortScripted);
    ASSERT_TRUE(Eventually([&] { return channel.Locked(); }));

    // The status while locked: the scripted MER and level, the L1 record naming the port's PLP.
    const InputStatusMsg status = channel.GetStatus();
    EXPECT_TRUE(status.lock);
    EXPECT_EQ(status.flags & (InputStatusMsg::kMerChanged | InputStatusMsg::kRfLevelChanged |
                              InputStatusMsg::kReceiverValuesChanged | InputStatusMsg::kLockChanged),
              InputStatusMsg::kMerChanged | InputStatusMsg::kRfLevelChanged | InputStatusMsg::kReceiverValuesChanged |
                  InputStatusMsg::kLockChanged);
    EXPECT_FLOAT_EQ(status.mer, 15.0f);
    EXPECT_NEAR(status.rfLevel, 11.2f, 1e-4);
    EXPECT_EQ(status.receiver.m_modType, 69);
    ASSERT_EQ(status.receiver.m_atsc3L1.m_L1Detail.m_Subframes.size(), 1u);
    ASSERT_EQ(status.receiver.m_atsc3L1.m_L1Detail.m_Subframes[0].m_Plps.size(), 1u);
    EXPECT_EQ(status.receiver.m_atsc3L1.m_L1Detail.m_Subframes[0].m_Plps[0].m_Id, 7);

    // An unchanged tuning record touches nothing and still learns what can be read.
    InputParamsRecord record;
    record.rf.frequency = HardwareInputChannel::kInitialFrequency;
    record.rf.bandwidth = 0;
    record.rf.spectralInversion = 1;
    channel.Tune(record);
    channel.WriteAvailability(record.rf);
    EXPECT_TRUE(record.rf.merAvailable);
    EXPECT_TRUE(record.rf.rfLevelAvailable);

    // Datagrams: the pseudo header, then whole ALP packets of the capture in its order.
    std::vector<std::uint8_t> datagram;
    std::vector<Bytes> got;
    ASSERT_TRUE(Eventually([&] {
        while (channel.ReadPacket(datagram)) {
            EXPECT_GE(datagram.size(), HardwareInputChannel::kPseudoHeader);
            const std::size_t n = datagram.size() - HardwareInputChannel::kPseudoHeader;
            const Bytes header(datagram.begin(), datagram.begin() + 28);
            Bytes expected(28, 0);
            expected[0] = 0x45;
            expected[2] = static_cast<std::uint8_t>(datagram.size() >> 8);
            expected[3] = static_cast<std::uint8_t>(datagram.size());
            expected[9] = 17;
            expected[24] = static_cast<std::uint8_t>((n + 8) >> 8);
            expected[25] = static_cast<std::uint8_t>(n + 8);
            EXPECT_EQ(header, expected);
            got.emplace_back(datagram.begin() + 28, datagram.end());
        }
        return got.size() >= 200;
    }));
    const auto first = std::find(packets.begin(), packets.end(), got[0]);
    ASSERT_NE(first, packets.end());
    std::size_t at = static_cast<std::size_t>(first - packets.begin());
    for (std::size_t i = 0; i < 200; ++i, at = (at + 1) % packets.size())
        ASSERT_EQ(got[i], packets[at]) << "datagram " << i;
}

TEST_F(Atsc3HardwareInput, ALostLockEmptiesTheQueue)
{
    HardwareInputChannel channel(kSerial, kPortLosing);
    ASSERT_TRUE(Eventually([&] { return channel.Locked(); }));
    // Nothing is read: the queue only grows while the lock holds, so a shrinking queue is the
    // loss's clearing.
    std::size_t most = 0;
    bool shrank = false;
    ASSERT_TRUE(Eventually(
        [&] {
            const std::size_t now = channel.QueuedPackets();
            shrank = shrank || now < most;
            most = std::max(most, now);
            return shrank && !channel.Locked();
        },
        15s));
    EXPECT_GT(most, 10u);
    EXPECT_FALSE(channel.GetStatus().lock);
}

// Nothing reads the channel: the queue fills to its bounds, by count or by bytes, and what
// comes after is dropped and counted. Read again, it takes blocks again.
TEST_F(Atsc3HardwareInput, TheQueueKeepsToItsCountAndBytes)
{
    struct Bounds {
        std::size_t packets, bytes;
    };
    for (const Bounds b : {Bounds{5, HardwareInputChannel::kMaxQueuedBytes}, Bounds{HardwareInputChannel::kMaxQueued, 4000}}) {
        HardwareInputChannel channel(kSerial, kPortScripted, b.packets, b.bytes);
        bool within = true;
        ASSERT_TRUE(Eventually(
            [&] {
                within = within && channel.QueuedPackets() <= b.packets && channel.QueuedBytes() <= b.bytes;
                return channel.DroppedPackets() >= 20;
            },
            20s))
            << b.packets << " packets, " << b.bytes << " bytes: " << channel.DroppedPackets() << " dropped";
        EXPECT_TRUE(within) << b.packets << " packets, " << b.bytes << " bytes";
        EXPECT_LE(channel.QueuedPackets(), b.packets);
        EXPECT_LE(channel.QueuedBytes(), b.bytes);
        EXPECT_GT(channel.QueuedPackets(), 0u);
        // Each queued datagram is a whole one: its header's length is its size.
        std::vector<std::uint8_t> datagram;
        std::size_t read = 0;
        while (read < 3 && channel.ReadPacket(datagram)) {
            ASSERT_GE(datagram.size(), HardwareInputChannel::kPseudoHeader);
            EXPECT_EQ(std::size_t{datagram[2]} << 8 | datagram[3], datagram.size());
            ++read;
        }
        EXPECT_EQ(read, 3u);
        // Room again: the queue fills again.
        const std::uint64_t dropped = channel.DroppedPackets();
        ASSERT_TRUE(Eventually([&] { return channel.DroppedPackets() > dropped; }, 20s));
        EXPECT_LE(channel.QueuedPackets(), b.packets);
        EXPECT_LE(channel.QueuedBytes(), b.bytes);
    }
}

TEST_F(Atsc3HardwareInput, ConstructionFailuresAreToldApart)
{
    EXPECT_EQ(ConstructionError(kSerial + 1, 1), "Can't attach to device");
    EXPECT_EQ(ConstructionError(kSerial, 9), "AttachToPort failed");
    // A port whose demodulator cannot set the inversion (the transparent port has no such control).
    EXPECT_EQ(ConstructionError(kSerial, kPortNoAutoInv), "Set Spectral Inversion failed");
    {
        Zqapi::ZqDeviceInt card;
        ASSERT_EQ(card.AttachToSerial(kSerial), Zqapi::ZQAPI_OK);
        Zqapi::ZqInpChannel holder;
        ASSERT_EQ(holder.AttachToPort(&card, kPortScripted, true, false), Zqapi::ZQAPI_OK);
        EXPECT_EQ(ConstructionError(kSerial, kPortScripted), "Device in use");
        holder.Detach(0);
        card.Detach();
    }
    // A port with the IP capability is a network port even when it also names ATSC 3.0 reception.
    uint32_t address = 1;
    EXPECT_EQ(Atsc3PortKindOf(kSerial, kPortScripted, address), Atsc3PortKind::kReceiver);
    EXPECT_EQ(Atsc3PortKindOf(kSerial, kPortIp, address), Atsc3PortKind::kNetwork);
    EXPECT_EQ(Atsc3PortKindOf(kSerial + 1, kPortScripted, address), Atsc3PortKind::kNone);
    EXPECT_EQ(address, 0u);
    EXPECT_TRUE(PortReceivesAtsc3(kSerial, kPortScripted));
    EXPECT_FALSE(PortReceivesAtsc3(kSerial, kPortIp));
    EXPECT_FALSE(PortReceivesAtsc3(kSerial + 1, kPortScripted));
}

// The reader's answers for receiver ports: a demodulator port and a network port open, a port in
// use is told apart, a missing device or port fails.
TEST_F(Atsc3HardwareInput, TheReaderOpensDemodulatorAndNetworkPorts)
{
    struct Control : IMessageHandler {
        bool Post(uint32_t id, uint64_t, uint64_t lParam) override
        {
            FreeMessagePayload(id, lParam);
            return true;
        }
        int32_t Send(uint32_t, uint64_t, uint64_t) override { return 0; }
    } control;
    const std::u16string serial = u"2191000731";
    struct Case {
        std::u16string url;
        int32_t result;
    };
    const Case cases[] = {
        {u"hw://" + serial + u":1", Atsc3InputReader::kOpened},
        {u"hw://" + serial + u":3", Atsc3InputReader::kOpened},
        {u"hw://" + serial + u":9", Atsc3InputReader::kOpenFailed},
        {u"hw://2191000732:1", Atsc3InputReader::kOpenFailed},
    };
    for (const Case& c : cases) {
        Atsc3InputAnalyzer analyzer(&control);
        Atsc3InputReader reader(&control, &analyzer);
        EXPECT_EQ(reader.Send(WM_APP_SELECT_INPUT, 0, AsParam(&c.url)), c.result);
    }
    Zqapi::ZqDeviceInt card;
    ASSERT_EQ(card.AttachToSerial(kSerial), Zqapi::ZQAPI_OK);
    Zqapi::ZqInpChannel holder;
    ASSERT_EQ(holder.AttachToPort(&card, kPortScripted, true, false), Zqapi::ZQAPI_OK);
    {
        Atsc3InputAnalyzer analyzer(&control);
        Atsc3InputReader reader(&control, &analyzer);
        EXPECT_EQ(reader.Send(WM_APP_SELECT_INPUT, 0, AsParam(&cases[0].url)), Atsc3InputReader::kOpenInUse);
    }
    holder.Detach(0);
    card.Detach();
}

// A receiver port tuned through the ATSC 3.0 reader: the tuning record goes back to its sender
// with what the receiver reports (this port reports both its level and its MER), which the main
// window reads to show its gauges.
TEST_F(Atsc3HardwareInput, TheReaderWritesBackWhatTheReceiverReports)
{
    struct Control : IMessageHandler {
        bool Post(uint32_t id, uint64_t, uint64_t lParam) override
        {
            FreeMessagePayload(id, lParam);
            return true;
        }
        int32_t Send(uint32_t, uint64_t, uint64_t) override { return 0; }
    } control;
    Atsc3InputAnalyzer analyzer(&control);
    Atsc3InputReader reader(&control, &analyzer);
    const std::u16string url = u"hw://" + std::u16string(u"2191000731") + u":1";
    ASSERT_EQ(reader.Send(WM_APP_SELECT_INPUT, 0, AsParam(&url)), 0);
    InputParamsRecord record;
    record.kind = InputParamsRecord::kRf;
    record.rf.frequency = 474000000;
    record.rf.bandwidth = 0;
    ASSERT_FALSE(record.rf.rfLevelAvailable);
    ASSERT_FALSE(record.rf.merAvailable);
    EXPECT_EQ(reader.Send(WM_APP_SET_TUNING, 0, AsParam(&record)), 0);
    EXPECT_TRUE(record.rf.rfLevelAvailable);
    EXPECT_TRUE(record.rf.merAvailable);
}

TEST(Atsc3MerWindow, MeanOfTheLast32AndUnreadValuesPassedThrough)
{
    MerWindow w;
    EXPECT_FLOAT_EQ(w.Add(10.0), 10.0f);
    EXPECT_FLOAT_EQ(w.Add(20.0), 15.0f);
    // A reading that failed is reported as such and leaves the window alone.
    EXPECT_TRUE(std::isnan(w.Add(std::numeric_limits<double>::quiet_NaN())));
    EXPECT_EQ(w.Count(), 2u);
    EXPECT_FLOAT_EQ(w.Add(30.0), 20.0f);
    // From the 33rd value on, the oldest goes: 30 more of 40 leave 20, 30 and thirty 40s.
    for (int i = 0; i < 29; ++i) w.Add(40.0);
    EXPECT_EQ(w.Count(), 32u);
    EXPECT_FLOAT_EQ(w.Add(40.0), (20.0f + 30.0f + 30 * 40.0f) / 32);
    EXPECT_EQ(w.Count(), 32u);
}

}  // namespace
}  // namespace HardwareInputChannelTestLocal
