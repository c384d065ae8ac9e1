// Memoryless reception through the public input channel, on simulated ports with the AVENC
// capability whose DMA writes 212-byte units into the channel's host buffer: each receive mode
// 17 to 20 and 25 gives the file as the Python re-framing does; a reader away for longer than the host
// buffer lasts finds the overflow flags and then whole packets again; reads end within their bound
// when nothing comes; the receive-control registers are written in their order; and the channel's
// rules (modes, reset, rate, status).

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "Zqapi/inpchannel/MemlessTsInpChannel.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "Zqapi/public/inpchannel/ZqInpChannel.h"
#include "platform/devices/SimCatalogue.h"
#include "tests/Zqapi/inpchannel/ChannelTestCatalogue.h"
#include "tests/platform/os/ScratchFolder.h"

namespace MemlessChannelTestLocal {

using namespace Zqapi;
using namespace ChannelTestCatalogue;
using namespace std::chrono_literals;
using Platform::Devices::SimDevices;

namespace {

constexpr std::int64_t kSerial = 2180000931;
constexpr int kAvenc = 87;
constexpr std::int32_t kPort188 = 1, kPort204 = 2, kPortFast = 3, kPortSilent = 4, kPortNoBlock = 5;
constexpr std::int64_t kMemlessRate = 20000000, kFastRate = 100000000;
constexpr int kPackets = 97;

SimPortConfig Memless(bool registers = true)
{
    SimPortConfig p = Port({kInput, kAvenc, kTs, kTrpMode}, {{0, 21, -1, -1, -1}});
    if (registers) p.m_Properties.push_back({"REGISTERS_RX", 0x300});
    return p;
}

std::vector<std::uint8_t> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(in.tellg()));
    in.seekg(0);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

}  // namespace

class MemlessChannel : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteFile(Path("in188.ts"), MakeTs(kPackets, 188));
        WriteFile(Path("in204.ts"), MakeTs(kPackets, 204));
        SimDeviceConfig d;
        d.m_Family = "pcie";
        d.m_TypeNumber = 2180;
        d.m_Serial = kSerial;
        d.m_Ports.push_back(Fed(Memless(), Path("in188.ts"), kMemlessRate));
        d.m_Ports.push_back(Fed(Memless(), Path("in204.ts"), kMemlessRate));
        d.m_Ports.push_back(Fed(Memless(), Path("in188.ts"), kFastRate));
        d.m_Ports.push_back(Memless());
        d.m_Ports.push_back(Fed(Memless(false), Path("in188.ts"), kMemlessRate));
        Platform::Devices::SimCatalogue c;
        c.m_Devices = {d};
        SimDevices::Instance().Install(c);
        ASSERT_EQ(m_Card.AttachToSerial(kSerial), ZQAPI_OK);
    }
    void TearDown() override
    {
        m_Card.Detach();
        SimDevices::Instance().Clear();
    }
    std::string Path(const std::string& name) const { return (m_Scratch / name).string(); }

    PlatformTest::ScratchFolder m_Scratch;
    ZqDeviceInt m_Card;
};

TEST_F(MemlessChannel, EveryModeGivesTheFileAsThePythonReframing)
{
    constexpr int kUnits = 250;  // the file two and a half times
    std::string command = "python3 '" + std::string(QV_SOURCE_DIR) + "/tests/Zqapi/inpchannel/reframe.py'";
    for (const int size : {188, 204})
        for (const int mode : {17, 18, 19, 20, 25})
            command += " '" + Path("in" + std::to_string(size) + ".ts") + "' " + std::to_string(mode) + " " +
                       std::to_string(kUnits) + " '" + Path(std::to_string(size) + "_" + std::to_string(mode)) + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);

    for (const int size : {188, 204}) {
        ZqInpChannel ch;
        ASSERT_EQ(ch.AttachToPort(&m_Card, size == 188 ? kPort188 : kPort204, true, false), ZQAPI_OK);
        for (const int mode : {17, 18, 19, 20, 25}) {
            SCOPED_TRACE(std::to_string(size) + " mode " + std::to_string(mode));
            const std::vector<std::uint8_t> want = ReadFile(Path(std::to_string(size) + "_" + std::to_string(mode)));
            ASSERT_EQ(ch.SetRxMode(mode), ZQAPI_OK);
            ASSERT_EQ(ch.SetRxControl(1), ZQAPI_OK);
            std::vector<std::uint8_t> got(want.size());
            ASSERT_EQ(ch.Read(got.data(), std::int32_t(got.size())), ZQAPI_OK);
            EXPECT_TRUE(got == want);
            std::int32_t status = -1, latched = -1;
            ASSERT_EQ(ch.GetFlags(status, latched), ZQAPI_OK);
            EXPECT_EQ(latched & 6, 0);
            ASSERT_EQ(ch.SetRxControl(0), ZQAPI_OK);
        }
        // With time stamps: 4 bytes of the 54 MHz clock before each packet, never going back.
        ASSERT_EQ(ch.SetRxMode(17 | 0x1000000), ZQAPI_OK);
        ASSERT_EQ(ch.SetRxControl(1), ZQAPI_OK);
        std::vector<std::uint8_t> stamped(192 * 50);
        ASSERT_EQ(ch.Read(stamped.data(), std::int32_t(stamped.size())), ZQAPI_OK);
        const std::vector<std::uint8_t> plain = ReadFile(Path(std::to_string(size) + "_17"));
        std::uint32_t previous = 0;
        for (std::size_t k = 0; k < 50; ++k) {
            const std::uint8_t* u = stamped.data() + 192 * k;
            const std::uint32_t stamp = u[0] | u[1] << 8 | u[2] << 16 | std::uint32_t(u[3]) << 24;
            if (k > 0) {
                EXPECT_GT(std::uint32_t(stamp - previous), 0u) << k;
                EXPECT_LT(std::uint32_t(stamp - previous), 54000000u) << k;
            }
            previous = stamp;
            ASSERT_TRUE(std::equal(u + 4, u + 192, plain.begin() + std::ptrdiff_t(188 * k))) << k;
        }
        ASSERT_EQ(ch.SetRxControl(0), ZQAPI_OK);
        ASSERT_EQ(ch.Detach(0), ZQAPI_OK);
    }
}

TEST_F(MemlessChannel, AReaderAwayLongerThanTheHostBufferFindsOverflowThenWholePackets)
{
    ZqInpChannel ch;
    ASSERT_EQ(ch.AttachToPort(&m_Card, kPortFast, true, false), ZQAPI_OK);
    ASSERT_EQ(ch.SetRxMode(17), ZQAPI_OK);
    ASSERT_EQ(ch.SetRxControl(1), ZQAPI_OK);
    std::int32_t load = 0;
    ASSERT_EQ(ch.GetFifoLoad(load), ZQAPI_OK);
    // Away: the host buffer's 39,568 units last 0.6 s at this rate; nothing is asked for 3 s.
    std::this_thread::sleep_for(3s);
    std::int32_t status = 0, latched = 0;
    ASSERT_EQ(ch.GetFlags(status, latched), ZQAPI_OK);
    EXPECT_EQ(latched & 2, 2);
    EXPECT_EQ(status & 2, 2);
    // What comes next is whole packets of the file: first what the FIFO held from before, then
    // the packets after the lap, one after the other (a read that was itself held off for longer
    // than the host buffer lasts, as a loaded machine may do, is taken again).
    const std::vector<std::uint8_t> ts = MakeTs(kPackets, 188);
    std::vector<std::uint8_t> packets(188 * 400);
    bool seen = false;
    for (int attempt = 0; attempt < 6 && !seen; ++attempt) {
        ASSERT_EQ(ch.ClearFlags(2), ZQAPI_OK);
        ASSERT_EQ(ch.Read(packets.data(), std::int32_t(packets.size())), ZQAPI_OK);
        for (int k = 0; k < 400; ++k) {
            const std::uint8_t* p = packets.data() + 188 * k;
            const int number = p[2] | (p[1] & 0x1F) << 8;
            ASSERT_LT(number, kPackets) << k;
            ASSERT_TRUE(std::equal(p, p + 188, ts.begin() + 188 * number)) << "packet " << k << " is no packet of the file";
        }
        ASSERT_EQ(ch.GetFlags(status, latched), ZQAPI_OK);
        if (attempt == 0 || (latched & 2) != 0) continue;
        const int first = packets[2] | (packets[1] & 0x1F) << 8;
        for (int k = 0; k < 400; ++k)
            ASSERT_EQ(packets[188 * k + 2] | (packets[188 * k + 1] & 0x1F) << 8, (first + k) % kPackets) << k;
        seen = true;
    }
    EXPECT_TRUE(seen) << "every read overflowed";
    ASSERT_EQ(ch.SetRxControl(0), ZQAPI_OK);
}

TEST_F(MemlessChannel, ReadsEndWithinTheirBoundWhenNothingComes)
{
    struct Case {
        const char* what;
        std::int32_t port;
        bool receive;
    } const cases[] = {
        {"reception stopped", kPort188, false},
        {"no signal", kPortSilent, true},
    };
    for (const Case& c : cases) {
        ZqInpChannel ch;
        ASSERT_EQ(ch.AttachToPort(&m_Card, c.port, true, false), ZQAPI_OK) << c.what;
        if (c.receive) {
            ASSERT_EQ(ch.SetRxControl(1), ZQAPI_OK);
        }
        std::vector<std::uint8_t> buffer(188 * 4);
        const auto begin = std::chrono::steady_clock::now();
        EXPECT_EQ(ch.Read(buffer.data(), std::int32_t(buffer.size())), ZQAPI_E_TIMEOUT) << c.what;
        EXPECT_LT(std::chrono::steady_clock::now() - begin, 30s) << c.what;
        ASSERT_EQ(ch.Detach(0), ZQAPI_OK);
    }
}

TEST_F(MemlessChannel, RegistersAreWrittenInTheirOrder)
{
    {
        ZqInpChannel ch;
        ASSERT_EQ(ch.AttachToPort(&m_Card, kPort188, true, false), ZQAPI_OK);
        ASSERT_EQ(ch.SetRxMode(20), ZQAPI_OK);
        ASSERT_EQ(ch.SetRxControl(1), ZQAPI_OK);
        ASSERT_EQ(ch.SetRxControl(0), ZQAPI_OK);
        ASSERT_EQ(ch.SetRxMode(17), ZQAPI_OK);
        // Destroyed while receiving: the receiver is disabled first.
        ASSERT_EQ(ch.SetRxControl(1), ZQAPI_OK);
    }
    // "<block> <offset> <mask> <shift> <value>"
    const std::vector<std::string> want = {
        "RX 8 1 0 0", "RX 8 6 1 0",  // attach: disabled, not raw
        "RX 8 6 1 1",                // mode 20 is raw reception
        "RX 8 8 3 1", "RX 8 1 0 1",  // start: cleared, then enabled
        "RX 8 1 0 0",                // stop
        "RX 8 6 1 0",                // mode 17
        "RX 8 8 3 1", "RX 8 1 0 1",
        "RX 8 1 0 0",                // the destructor
    };
    EXPECT_EQ(SimDevices::Instance().BlockWrites(kSerial, kPort188 - 1), want);
    // Another user can take the port afterwards.
    ZqInpChannel again;
    EXPECT_EQ(again.AttachToPort(&m_Card, kPort188, true, false), ZQAPI_OK);
}

TEST_F(MemlessChannel, ChannelRules)
{
    ZqInpChannel shared;
    EXPECT_EQ(shared.AttachToPort(&m_Card, kPort188, false, false), ZQAPI_E_EXCL_MANDATORY);
    ZqInpChannel noBlock;
    EXPECT_EQ(noBlock.AttachToPort(&m_Card, kPortNoBlock, true, false), ZQAPI_E_NOT_SUPPORTED);

    ZqInpChannel ch;
    ASSERT_EQ(ch.AttachToPort(&m_Card, kPort204, true, false), ZQAPI_OK);
    std::int32_t value = 0;
    ASSERT_EQ(ch.GetRxMode(value), ZQAPI_OK);
    EXPECT_EQ(value, 17);
    ASSERT_EQ(ch.GetMaxFifoSize(value), ZQAPI_OK);
    EXPECT_EQ(value, 8388608);
    struct {
        std::int32_t mode;
        ZQAPI_RESULT result;
    } const modes[] = {
        {0x1111, ZQAPI_E_INVALID_MODE}, {21, ZQAPI_E_INVALID_MODE}, {16, ZQAPI_E_INVALID_MODE},
        {24, ZQAPI_E_INVALID_MODE},     {25, ZQAPI_OK},             {18 | 0x1000000, ZQAPI_OK},
    };
    for (const auto& m : modes) EXPECT_EQ(ch.SetRxMode(m.mode), m.result) << std::hex << m.mode;
    EXPECT_EQ(ch.Reset(2), ZQAPI_E_INVALID_MODE);
    // The idle channel holds nothing; a read of a count that is no multiple of 4 is refused.
    std::int32_t load = -1;
    ASSERT_EQ(ch.GetFifoLoad(load), ZQAPI_OK);
    EXPECT_EQ(load, 0);
    std::uint8_t small[8];
    EXPECT_EQ(ch.Read(small, 6), ZQAPI_E_INVALID_SIZE);

    // 204-byte packets: the rate counts 188 of each 204 bytes, except in mode 20.
    ASSERT_EQ(ch.SetRxMode(17), ZQAPI_OK);
    ASSERT_EQ(ch.SetRxControl(1), ZQAPI_OK);
    EXPECT_EQ(ch.SetRxMode(18), ZQAPI_E_NOT_IDLE);
    std::int32_t rate = 0;
    ASSERT_EQ(ch.GetTsRateBps(rate), ZQAPI_OK);
    EXPECT_EQ(rate, std::int32_t(kMemlessRate * 188 / 204));
    std::int32_t packetSize = -1, second = 0, lock = -1, b0 = -1, b1 = 0, b2 = 0;
    ASSERT_EQ(ch.GetStatus(packetSize, second, lock, b0, b1, b2), ZQAPI_OK);
    EXPECT_EQ(packetSize, 2);
    EXPECT_EQ(lock, 1);
    EXPECT_EQ(second, -1);
    EXPECT_EQ(b0, -1) << "no ASI lock on this port";
    EXPECT_EQ(b1, 1) << "rate ok";
    EXPECT_EQ(b2, -1);
    // Reset stops reception and leaves the FIFO empty.
    ASSERT_EQ(ch.Reset(1), ZQAPI_OK);
    ASSERT_EQ(ch.GetRxControl(value), ZQAPI_OK);
    EXPECT_EQ(value, 0);
    ASSERT_EQ(ch.SetRxMode(20), ZQAPI_OK);
    ASSERT_EQ(ch.GetTsRateBps(rate), ZQAPI_OK);
    EXPECT_EQ(rate, std::int32_t(kMemlessRate));
    // A silent port is not locked.
    ZqInpChannel silent;
    ASSERT_EQ(silent.AttachToPort(&m_Card, kPortSilent, true, false), ZQAPI_OK);
    ASSERT_EQ(silent.GetStatus(packetSize, second, lock, b0, b1, b2), ZQAPI_OK);
    EXPECT_EQ(packetSize, 0);
    EXPECT_EQ(lock, 0);
    EXPECT_EQ(b0, -1);
    EXPECT_EQ(b1, 0);
}

}  // namespace MemlessChannelTestLocal
