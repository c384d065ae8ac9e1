// An ASI port of a simulated card: what a read gives in each receive mode, byte for byte against
// a re-framing of the file written in Python; the reported rate; overflow when nobody reads.

#include "Zqapi/public/device/ZqDevice.h"
#include "Zqapi/public/inpchannel/ZqInpChannel.h"
#include "platform/devices/SimCatalogue.h"
#include "tests/Zqapi/inpchannel/ChannelTestCatalogue.h"
#include "tests/platform/os/ScratchFolder.h"
#include "tests/FileBytes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace AsiReceiveTestLocal {
namespace {

using namespace Zqapi;
using namespace ChannelTestCatalogue;
using Platform::Devices::SimDevices;
using namespace std::chrono_literals;
using Bytes = std::vector<std::uint8_t>;

struct Reframing {
    std::string file;
    int mode;
    int units;
    std::string out;
};

// Runs the re-framing for every entry in one go; false when it failed.
bool Reframe(const std::vector<Reframing>& jobs)
{
    std::string command = "python3 '" + std::string(QV_SOURCE_DIR) + "/tests/Zqapi/inpchannel/reframe.py'";
    for (const auto& j : jobs)
        command += " '" + j.file + "' " + std::to_string(j.mode) + " " + std::to_string(j.units) + " '" + j.out + "'";
    return std::system(command.c_str()) == 0;
}

Bytes ReadFile(const std::string& path)
{
    return QvTest::ReadFileBytes<Bytes>(path);
}

class AsiReceive : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Ts188 = (m_Scratch / "a188.ts").string();
        m_Ts204 = (m_Scratch / "a204.ts").string();
        WriteFile(m_Ts188, MakeTs(300, 188));
        WriteFile(m_Ts204, MakeTs(300, 204));
        SimCatalogue c;
        c.m_Devices = {Card(m_Ts188, m_Ts204)};
        SimDevices::Instance().Install(c);
        ASSERT_EQ(m_Card.AttachToSerial(kCardSerial), ZQAPI_OK);
    }
    void TearDown() override
    {
        m_Card.Detach();
        SimDevices::Instance().Clear();
    }

    // Starts reception in the mode and reads `bytes`.
    Bytes Receive(ZqInpChannel& ch, std::int32_t mode, std::size_t bytes)
    {
        EXPECT_EQ(ch.SetRxMode(mode), ZQAPI_OK);
        EXPECT_EQ(ch.ClearFifo(), ZQAPI_OK);
        EXPECT_EQ(ch.SetRxControl(1), ZQAPI_OK);
        std::vector<std::uint32_t> words((bytes + 3) / 4);
        EXPECT_EQ(ch.Read(reinterpret_cast<std::uint8_t*>(words.data()), static_cast<std::int32_t>(bytes)), ZQAPI_OK);
        EXPECT_EQ(ch.SetRxControl(0), ZQAPI_OK);
        const auto* b = reinterpret_cast<const std::uint8_t*>(words.data());
        return Bytes(b, b + bytes);
    }

    PlatformTest::ScratchFolder m_Scratch;
    std::string m_Ts188, m_Ts204;
    ZqDeviceInt m_Card;
};

TEST_F(AsiReceive, EachModeGivesTheFileReframed)
{
    if (std::system("python3 -c pass >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
    struct Case {
        int port;
        int mode;
        int unitSize;
    };
    // 700 units: the 300-packet files play more than twice.
    const Case cases[] = {
        {kPort204, 17, 188}, {kPort204, 18, 204}, {kPort204, 19, 204}, {kPort204, 20, 204},
        {kPort188, 18, 204}, {kPort188, 17, 188}, {kPort188, 19, 188}, {kPort188, 20, 188},
        {kPortSmall, 25, 208},
    };
    std::vector<Reframing> jobs;
    for (const auto& c : cases) {
        const int units = c.port == kPortSmall ? 250 : 700;  // the small FIFO holds 315 units
        jobs.push_back({c.port == kPort204 ? m_Ts204 : m_Ts188, c.mode, units,
                        (m_Scratch / ("expected" + std::to_string(jobs.size()))).string()});
    }
    ASSERT_TRUE(Reframe(jobs));
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(testing::Message() << "port " << c.port << " mode " << c.mode);
        ZqInpChannel ch;
        ASSERT_EQ(ch.AttachToPort(&m_Card, c.port, true, false), ZQAPI_OK);
        const Bytes got = Receive(ch, c.mode, static_cast<std::size_t>(jobs[i].units) * static_cast<std::size_t>(c.unitSize));
        const Bytes expected = ReadFile(jobs[i].out);
        ASSERT_EQ(expected.size(), got.size());
        EXPECT_TRUE(got == expected);
        // The data came whole and in order, so the reads kept up. The stream goes on until the
        // reception stops: a machine that holds the test off for longer than the FIFO lasts
        // between the last read and the stop lets it fill, which latches an overflow with the
        // FIFO full. Any other latched flag, or an overflow with room left, is a fault.
        std::int32_t s = -1, l = -1;
        EXPECT_EQ(ch.GetFlags(s, l), ZQAPI_OK);
        if (l != 0) {
            EXPECT_EQ(l, 2);
            std::int32_t load = -1, size = -1;
            EXPECT_EQ(ch.GetFifoLoad(load), ZQAPI_OK);
            EXPECT_EQ(ch.GetMaxFifoSize(size), ZQAPI_OK);
            EXPECT_GE(load, size - c.unitSize) << "an overflow latched with room in the FIFO";
        }
    }
}

TEST_F(AsiReceive, TimeStampsPrecedeEachPacketAndAdvanceAtTheRate)
{
    ZqInpChannel ch;
    ASSERT_EQ(ch.AttachToPort(&m_Card, kPort188, true, false), ZQAPI_OK);
    const Bytes got = Receive(ch, 17 | 0x1000000, 10 * 192);
    std::uint32_t previous = 0;
    for (int k = 0; k < 10; ++k) {
        std::uint32_t ts = 0;
        std::memcpy(&ts, got.data() + k * 192, 4);
        EXPECT_EQ(got[static_cast<std::size_t>(k * 192 + 4)], 0x47);
        // 188 bytes at 20 Mbit/s last 75.2 us: 4060.8 ticks of 54 MHz.
        if (k > 0) {
            EXPECT_NEAR(static_cast<double>(ts - previous), 4060.8, 1.0);
        }
        previous = ts;
    }
}

TEST_F(AsiReceive, RateCountsIn188BytePacketsExceptRawModeWithExclusiveAccess)
{
    struct Case {
        int port;
        int mode;
        bool shared;  // asked through a second, non-exclusive attach
        double expected;
    };
    const Case cases[] = {
        {kPort188, 17, false, kRate},
        {kPort204, 17, false, kRate * 188.0 / 204.0},
        {kPort204, 19, false, kRate * 188.0 / 204.0},
        {kPort204, 20, false, kRate},
        {kPort204, 20, true, kRate * 188.0 / 204.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "port " << c.port << " mode " << c.mode << (c.shared ? " shared" : ""));
        ZqInpChannel owner;
        ASSERT_EQ(owner.AttachToPort(&m_Card, c.port, true, false), ZQAPI_OK);
        ASSERT_EQ(owner.SetRxMode(c.mode), ZQAPI_OK);
        ASSERT_EQ(owner.SetRxControl(1), ZQAPI_OK);
        ZqInpChannel other;
        ZqInpChannel& asker = c.shared ? other : owner;
        if (c.shared) {
            ASSERT_EQ(other.AttachToPort(&m_Card, c.port, false, false), ZQAPI_OK);
        }
        std::int32_t rate = 0;
        ASSERT_EQ(asker.GetTsRateBps(rate), ZQAPI_OK);
        EXPECT_NEAR(rate, c.expected, c.expected * 0.005);
    }
}

TEST_F(AsiReceive, PausedReaderSeesOverflowThenWholePacketsAgain)
{
    ZqInpChannel ch;
    ASSERT_EQ(ch.AttachToPort(&m_Card, kPortSmall, true, false), ZQAPI_OK);
    ASSERT_EQ(ch.SetRxMode(17), ZQAPI_OK);
    ASSERT_EQ(ch.ClearFifo(), ZQAPI_OK);
    ASSERT_EQ(ch.SetRxControl(1), ZQAPI_OK);
    // 64 KiB at 8 Mbit/s fill in 66 ms.
    std::int32_t status = 0, latched = 0;
    const auto deadline = std::chrono::steady_clock::now() + 60s;   // a guard against a hang
    do {
        std::this_thread::sleep_for(20ms);
        ASSERT_EQ(ch.GetFlags(status, latched), ZQAPI_OK);
    } while (latched == 0 && std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(latched, 2);
    EXPECT_EQ(status, 2);
    ASSERT_EQ(ch.ClearFlags(2), ZQAPI_OK);
    // What follows is a run of whole packets of the file: the FIFO's first packets, then, after
    // the gap of the lost ones, those that came once there was room.
    const Bytes file = MakeTs(300, 188);
    const std::size_t n = 188 * 600;
    std::vector<std::uint32_t> words(n / 4);
    ASSERT_EQ(ch.Read(reinterpret_cast<std::uint8_t*>(words.data()), static_cast<std::int32_t>(n)), ZQAPI_OK);
    const auto* got = reinterpret_cast<const std::uint8_t*>(words.data());
    int jumps = 0;
    int previous = -1;
    for (std::size_t at = 0; at < n; at += 188) {
        const int index = ((got[at + 1] & 0x1F) << 8) | got[at + 2];
        ASSERT_LT(index, 300);
        ASSERT_EQ(std::memcmp(got + at, file.data() + static_cast<std::size_t>(index) * 188, 188), 0) << "at " << at;
        if (previous >= 0 && index != (previous + 1) % 300) ++jumps;
        previous = index;
    }
    EXPECT_GE(jumps, 1);
    // The FIFO drained and a reader that keeps up: no overflow, no gap. A reader that a busy
    // machine holds off for longer than the FIFO lasts (66 ms) overflows again, so it gets a few
    // rounds; a latch that never clears or packets that never run on fail them all.
    bool clean = false;
    for (int round = 0; round < 5 && !clean; ++round) {
        ASSERT_EQ(ch.ClearFlags(2), ZQAPI_OK);
        ASSERT_EQ(ch.Read(reinterpret_cast<std::uint8_t*>(words.data()), 188 * 100), ZQAPI_OK);
        bool inSequence = true;
        for (std::size_t at = 0; at < 188 * 100; at += 188) {
            const int index = ((got[at + 1] & 0x1F) << 8) | got[at + 2];
            ASSERT_LT(index, 300);
            ASSERT_EQ(std::memcmp(got + at, file.data() + static_cast<std::size_t>(index) * 188, 188), 0) << "at " << at;
            inSequence = inSequence && index == (previous + 1) % 300;
            previous = index;
        }
        ASSERT_EQ(ch.GetFlags(status, latched), ZQAPI_OK);
        clean = inSequence && latched == 0 && status == 0;
    }
    EXPECT_TRUE(clean);
}

// A port that is the card's genlock reference takes SDI receive modes only, and while it receives
// no SDI its status carries the genlock state (the simulated card has no genlock signal: 0) in
// place of the ASI bits. Another port of the card reports its ASI bits as ever.
TEST(AsiGenlockReference, TakesSdiModesOnlyAndReportsTheGenlockState)
{
    PlatformTest::ScratchFolder scratch;
    const std::string ts = (scratch / "g188.ts").string();
    WriteFile(ts, MakeTs(300, 188));
    SimCatalogue c;
    SimDeviceConfig d;
    d.m_Family = "pcie";
    d.m_TypeNumber = 2180;
    d.m_Serial = kCardSerial;
    d.m_FirmwareVersion = 3;
    d.m_Ports.push_back(Fed(Port({kInput, kAsi, kTs}, {{0, 21, -1, -1, -1}, {1, 34, -1, -1, -1}, {16, 18, -1, -1, -1}}),
                            ts, kRate));
    d.m_Ports.push_back(Fed(Port({kInput, kAsi, kTs}, AsiInput()), ts, kRate));
    c.m_Devices = {d};
    SimDevices::Instance().Install(c);
    ZqDeviceInt card;
    ASSERT_EQ(card.AttachToSerial(kCardSerial), ZQAPI_OK);
    {
        ZqInpChannel reference, other;
        ASSERT_EQ(reference.AttachToPort(&card, 1, true, false), ZQAPI_OK);
        ASSERT_EQ(other.AttachToPort(&card, 2, true, false), ZQAPI_OK);
        EXPECT_EQ(reference.SetRxMode(17), ZQAPI_E_INVALID_MODE);
        // An SDI mode is passed on, and refused by the port's ASI standard.
        EXPECT_EQ(reference.SetRxMode(0x1100), ZQAPI_E_INVALID_STREAMFMT);
        EXPECT_EQ(other.SetRxMode(17), ZQAPI_OK);
        for (ZqInpChannel* ch : {&reference, &other}) {
            ASSERT_EQ(ch->ClearFifo(), ZQAPI_OK);
            ASSERT_EQ(ch->SetRxControl(1), ZQAPI_OK);
        }
        std::int32_t size = 0, second = 0, lock = 0, b0 = 7, b1 = 7, b2 = 7;
        // The receive mode is known once it was set or read: a status asked without exclusive
        // access reads it first (the port receives in its transport-stream mode).
        ZqInpChannel viewer;
        ASSERT_EQ(viewer.AttachToPort(&card, 1, false, false), ZQAPI_OK);
        // The input locks once reception runs.
        const auto deadline = std::chrono::steady_clock::now() + 5s;
        do {
            ASSERT_EQ(viewer.GetStatus(size, second, lock, b0, b1, b2), ZQAPI_OK);
            if (lock != 1) std::this_thread::sleep_for(5ms);
        } while (lock != 1 && std::chrono::steady_clock::now() < deadline);
        EXPECT_EQ(lock, 1);
        EXPECT_EQ(b0, 0) << "the genlock state";
        EXPECT_EQ(b1, -1);
        EXPECT_EQ(b2, -1);
        EXPECT_EQ(viewer.Detach(0), ZQAPI_OK);
        ASSERT_EQ(other.GetStatus(size, second, lock, b0, b1, b2), ZQAPI_OK);
        EXPECT_EQ(lock, 1);
        EXPECT_EQ(b0, 1) << "carrier detected";
        EXPECT_EQ(b1, 1) << "ASI lock";
        EXPECT_EQ(b2, 0);
        EXPECT_EQ(reference.Detach(0), ZQAPI_OK);
        EXPECT_EQ(other.Detach(0), ZQAPI_OK);
    }
    card.Detach();
    SimDevices::Instance().Clear();
}

}  // namespace
}  // namespace AsiReceiveTestLocal
