// An ASI port of a simulated card driven through function blocks: the port's DMA ring, burst FIFO
// and ASI receiver behind the public input channel. What a read gives in each mode, byte for byte
// against the Python re-framing of the file, across the wrap of the 2 MiB ring; the rates of
// 204-byte packets; non-exclusive attach; reset, overflow, and reads that cannot be served.

#include "Zqapi/device/Device.h"
#include "Zqapi/hal/ZqAf.h"
#include "Zqapi/inpchannel/AsiSdiInpChannel_Bb2.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "Zqapi/public/inpchannel/ZqInpChannel.h"
#include "platform/devices/SimCatalogue.h"
#include "tests/Zqapi/inpchannel/ChannelTestCatalogue.h"
#include "tests/platform/os/ScratchFolder.h"
#include "tests/FileBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace FbAsiReceiveTestLocal {
namespace {

using namespace Zqapi;
using namespace ChannelTestCatalogue;
using Platform::Devices::SimDevices;
using Bytes = std::vector<std::uint8_t>;

constexpr std::int64_t kFbSerial = 2190000123;
constexpr int kFb188 = 1, kFb204 = 2, kFbSilent = 3, kFbOutput = 4, kFbSdi = 5, kFbSlow = 6, kFbProbe = 7;
constexpr std::int64_t kFbRate = 60000000;

Bytes ReadAll(const std::string& path)
{
    return QvTest::ReadFileBytes<Bytes>(path);
}

class FbAsiReceive : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_Ts188 = (m_Scratch / "f188.ts").string();
        m_Ts204 = (m_Scratch / "f204.ts").string();
        WriteFile(m_Ts188, MakeTs(1000, 188));
        WriteFile(m_Ts204, MakeTs(1000, 204));
        SimDeviceConfig d;
        d.m_Family = "pcie";
        d.m_FunctionBlocks = true;
        d.m_TypeNumber = 2190;
        d.m_Serial = kFbSerial;
        d.m_Ports.push_back(Fed(Port({kInput, kAsi, kTs, kTrpMode}, AsiInput()), m_Ts188, kFbRate));
        d.m_Ports.push_back(Fed(Port({kInput, kAsi, kTs}, AsiInput()), m_Ts204, 20400000));
        d.m_Ports.push_back(Port({kInput, kAsi, kSdi, kTs}, AsiInput()));
        d.m_Ports.push_back(Port({kOutput, kAsi}, {{0, 25, -1, -1, -1}}));
        d.m_Ports.push_back(Port({kInput, kAsi, kSdi, kTs}, {{0, 21, -1, -1, -1}, {1, 47, 89, -1, -1}, {16, 19, -1, -1, -1}}));
        d.m_Ports.push_back(Fed(Port({kInput, kAsi, kTs}, AsiInput()), m_Ts188, 16000000));
        // A probe port plays a file of any bytes as they are.
        m_Raw = (m_Scratch / "probe.bin").string();
        Bytes raw(1500000);
        for (std::size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<std::uint8_t>(i * 7 + i / 1000);
        WriteFile(m_Raw, raw);
        SimPortConfig probe = Fed(Port({kInput, 88}, {}), m_Raw, 16000000);
        probe.m_Input.m_Baseband = true;
        d.m_Ports.push_back(probe);
        SimCatalogue c;
        c.m_Devices = {d};
        SimDevices::Instance().Install(c);
        ASSERT_EQ(m_Card.AttachToSerial(kFbSerial), ZQAPI_OK);
    }
    void TearDown() override
    {
        m_Card.Detach();
        SimDevices::Instance().Clear();
    }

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

    // Waits until the channel holds at least `bytes` (a minute at most, a guard against a hang).
    static void WaitForLoad(ZqInpChannel& ch, std::int32_t bytes, std::int32_t& load)
    {
        load = 0;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (load < bytes && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ASSERT_EQ(ch.GetFifoLoad(load), ZQAPI_OK);
        }
        ASSERT_GE(load, bytes);
    }
    // A read of 3 MiB, or 2 MiB more than the `load` the channel held just before, whichever is
    // more, in whole units: however long this thread took to see the first MiB, the read has to
    // wait for bytes still on their way.
    static std::size_t ReadSizeBeyond(std::int32_t load, std::size_t unit)
    {
        const std::size_t bytes = std::max<std::size_t>(3 * 1048576, static_cast<std::size_t>(load) + 2 * 1048576);
        return bytes / unit * unit;
    }

    PlatformTest::ScratchFolder m_Scratch;
    std::string m_Ts188, m_Ts204, m_Raw;
    ZqDeviceInt m_Card;
};

TEST_F(FbAsiReceive, EachModeGivesTheFileReframedAcrossTheRingsWrap)
{
    if (std::system("python3 -c pass >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
    struct Case {
        int port;
        int mode;
        int unitSize;
        int units;
    };
    // 12,000 units of 216 bytes pass the end of the 2 MiB DMA ring (9,709 units and 8 bytes).
    const Case cases[] = {
        {kFb188, 17, 188, 12000}, {kFb188, 18, 204, 1500}, {kFb204, 17, 188, 1500},
        {kFb204, 18, 204, 1500},  {kFb204, 20, 204, 1500}, {kFb188, 25, 208, 1500},
    };
    std::string command = "python3 '" + std::string(QV_SOURCE_DIR) + "/tests/Zqapi/inpchannel/reframe.py'";
    std::vector<std::string> outs;
    for (const auto& c : cases) {
        outs.push_back((m_Scratch / ("expected" + std::to_string(outs.size()))).string());
        command += " '" + (c.port == kFb204 ? m_Ts204 : m_Ts188) + "' " + std::to_string(c.mode) + " " +
                   std::to_string(c.units) + " '" + outs.back() + "'";
    }
    ASSERT_EQ(std::system(command.c_str()), 0);
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(testing::Message() << "port " << c.port << " mode " << c.mode);
        ZqInpChannel ch;
        ASSERT_EQ(ch.AttachToPort(&m_Card, c.port, true, false), ZQAPI_OK);
        const Bytes got = Receive(ch, c.mode, static_cast<std::size_t>(c.units) * static_cast<std::size_t>(c.unitSize));
        const Bytes expected = ReadAll(outs[i]);
        ASSERT_EQ(expected.size(), got.size());
        EXPECT_TRUE(got == expected);
        std::int32_t s = -1, l = -1;
        EXPECT_EQ(ch.GetFlags(s, l), ZQAPI_OK);
        EXPECT_EQ(l, 0);
        EXPECT_EQ(ch.Detach(0), ZQAPI_OK);
    }
}

TEST_F(FbAsiReceive, RateAndStatusOf204BytePackets)
{
    ZqInpChannel ch;
    ASSERT_EQ(ch.AttachToPort(&m_Card, kFb204, true, false), ZQAPI_OK);
    std::int32_t rate = 0;
    EXPECT_EQ(ch.GetTsRateBps(rate), ZQAPI_OK);
    EXPECT_EQ(rate, 18800000);
    ASSERT_EQ(ch.SetRxMode(20), ZQAPI_OK);
    EXPECT_EQ(ch.GetTsRateBps(rate), ZQAPI_OK);
    EXPECT_EQ(rate, 20400000);
    std::int32_t size = 0, invalid = 0, clock = 0, lock = 0, rateOk = 0, inverted = 0;
    EXPECT_EQ(ch.GetStatus(size, invalid, clock, lock, rateOk, inverted), ZQAPI_OK);
    EXPECT_EQ(size, 3);
    EXPECT_EQ(invalid, -1);
    EXPECT_EQ(clock, 1);
    EXPECT_EQ(lock, 1);
    EXPECT_EQ(rateOk, 1);
    EXPECT_EQ(inverted, 0);

    ZqInpChannel silent;
    ASSERT_EQ(silent.AttachToPort(&m_Card, kFbSilent, true, false), ZQAPI_OK);
    EXPECT_EQ(silent.GetStatus(size, invalid, clock, lock, rateOk, inverted), ZQAPI_OK);
    EXPECT_EQ(size, 0);
    EXPECT_EQ(lock, 0);
    EXPECT_EQ(rateOk, 0);
}

TEST_F(FbAsiReceive, AttachRefusesWhatThePortCannotReceive)
{
    struct Case {
        int port;
        ZQAPI_RESULT result;
    };
    // The SDI port has no SDI receiver block (no <sdi> signal in the simulation).
    for (const Case& c : {Case{kFbOutput, ZQAPI_E_NO_ZQ_INPUT}, Case{kFbSdi, ZQAPI_E_NOT_FOUND}}) {
        ZqInpChannel ch;
        EXPECT_EQ(ch.AttachToPort(&m_Card, c.port, true, false), c.result) << "port " << c.port;
        EXPECT_FALSE(ch.IsAttached());
    }
}

// Changing the port's configuration through the channel: only while idle; the ASI standard and
// the direction are applied and the channel receives on as before; a switch to an SDI standard
// replaces the ASI side, and on a port without an SDI receiver leaves the channel without one.
TEST_F(FbAsiReceive, ConfigurationChangesWhileAttached)
{
    AsiSdiInpChannel_Bb2 ch(kFb188 - 1);
    EXPECT_EQ(ch.SetIoConfigItem(1, 34, -1, -1, -1), ZQAPI_E_NOT_ATTACHED);
    ASSERT_EQ(ch.Attach(m_Card.GetDevice(), true), ZQAPI_OK);
    const int before = SimDevices::Instance().SetIoConfigRequests(kFbSerial);
    ASSERT_EQ(ch.SetRxMode(19), ZQAPI_OK);
    EXPECT_EQ(ch.SetIoConfigItem(1, 34, -1, -1, -1), ZQAPI_OK);
    EXPECT_EQ(ch.SetIoConfigItem(0, 21, 21, -1, -1), ZQAPI_OK);
    EXPECT_EQ(SimDevices::Instance().SetIoConfigRequests(kFbSerial), before + 2);
    std::int32_t value = -1, sub = -1;
    ASSERT_EQ(m_Card.GetIoConfig(kFb188, 1, value, sub), ZQAPI_OK);
    EXPECT_EQ(value, 34);
    // The receive mode survives the changes.
    EXPECT_EQ(ch.GetRxMode(value), ZQAPI_OK);
    EXPECT_EQ(value, 19);
    ASSERT_EQ(ch.SetRxControl(1), ZQAPI_OK);
    EXPECT_EQ(ch.SetIoConfigItem(1, 34, -1, -1, -1), ZQAPI_E_NOT_IDLE);
    std::vector<std::uint32_t> words(47 * 16);
    EXPECT_EQ(ch.Read(reinterpret_cast<std::uint8_t*>(words.data()), 188 * 16), ZQAPI_OK);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(words.data());
    for (int k = 0; k < 16; ++k) EXPECT_EQ(bytes[k * 188], 0x47) << k;
    EXPECT_EQ(ch.SetRxControl(0), ZQAPI_OK);

    // To SDI: the standard is applied, the SDI side finds no receiver block.
    EXPECT_EQ(ch.SetIoConfigItem(1, 47, 89, -1, -1), ZQAPI_E_NOT_FOUND);
    EXPECT_EQ(SimDevices::Instance().SetIoConfigRequests(kFbSerial), before + 3);
    EXPECT_EQ(ch.GetRxMode(value), ZQAPI_E_NOT_ATTACHED);
    EXPECT_EQ(ch.SetIoConfigItem(1, 34, -1, -1, -1), ZQAPI_E_NOT_ATTACHED);
}

TEST_F(FbAsiReceive, NonExclusiveAttachSeesStatusOnly)
{
    ZqInpChannel holder;
    ASSERT_EQ(holder.AttachToPort(&m_Card, kFb188, true, false), ZQAPI_OK);
    // The blocks belong to the holder's channel: a second exclusive attach is refused, a probe
    // says so, and a watcher without exclusive access still sees the status.
    ZqInpChannel second;
    EXPECT_EQ(second.AttachToPort(&m_Card, kFb188, true, false), ZQAPI_E_IN_USE);
    EXPECT_EQ(second.AttachToPort(&m_Card, kFb188, true, true), ZQAPI_E_IN_USE);
    ZqInpChannel watcher;
    ASSERT_EQ(watcher.AttachToPort(&m_Card, kFb188, false, false), ZQAPI_OK);
    std::int32_t rate = 0, a, b, c, d, e, f;
    EXPECT_EQ(watcher.GetTsRateBps(rate), ZQAPI_OK);
    EXPECT_EQ(rate, kFbRate);
    EXPECT_EQ(watcher.GetStatus(a, b, c, d, e, f), ZQAPI_OK);
    EXPECT_EQ(a, 2);
    std::int32_t load = 0;
    std::vector<std::uint32_t> words(47);
    EXPECT_EQ(watcher.GetFifoLoad(load), ZQAPI_E_EXCL_ACCESS_REQD);
    EXPECT_EQ(watcher.Read(reinterpret_cast<std::uint8_t*>(words.data()), 188), ZQAPI_E_EXCL_ACCESS_REQD);
    EXPECT_EQ(watcher.SetRxControl(1), ZQAPI_E_EXCL_ACCESS_REQD);
    // Once the holder is gone the port is free again.
    EXPECT_EQ(holder.Detach(0), ZQAPI_OK);
    EXPECT_EQ(second.AttachToPort(&m_Card, kFb188, true, true), ZQAPI_OK);
    EXPECT_EQ(second.AttachToPort(&m_Card, kFb188, true, false), ZQAPI_OK);
}

TEST_F(FbAsiReceive, ModesAndControlWhileReceiving)
{
    ZqInpChannel ch;
    ASSERT_EQ(ch.AttachToPort(&m_Card, kFb188, true, false), ZQAPI_OK);
    EXPECT_EQ(ch.SetRxMode(0x15), ZQAPI_E_INVALID_MODE);
    EXPECT_EQ(ch.SetRxMode(17 | 0x2000000), ZQAPI_E_INVALID_MODE);
    ASSERT_EQ(ch.SetRxControl(1), ZQAPI_OK);
    EXPECT_EQ(ch.SetRxControl(1), ZQAPI_OK);
    EXPECT_EQ(ch.SetRxMode(0x12), ZQAPI_E_NOT_IDLE);
    std::int32_t value = -1;
    EXPECT_EQ(ch.GetRxControl(value), ZQAPI_OK);
    EXPECT_EQ(value, 1);
    // A read of 6 bytes or at an odd address is refused before any data moves.
    std::vector<std::uint32_t> words(64);
    auto* bytes = reinterpret_cast<std::uint8_t*>(words.data());
    EXPECT_EQ(ch.Read(bytes, 6), ZQAPI_E_INVALID_SIZE);
    EXPECT_EQ(ch.Read(bytes + 1, 8), ZQAPI_E_INVALID_BUF);
    for (std::int32_t mode : {1, 0}) {
        SCOPED_TRACE(mode);
        ASSERT_EQ(ch.SetRxControl(1), ZQAPI_OK);
        EXPECT_EQ(ch.Reset(mode), ZQAPI_OK);
        EXPECT_EQ(ch.GetRxControl(value), ZQAPI_OK);
        EXPECT_EQ(value, 0);
        std::int32_t load = -1;
        EXPECT_EQ(ch.GetFifoLoad(load), ZQAPI_OK);
        EXPECT_EQ(load, 0);
    }
    EXPECT_EQ(ch.Reset(2), ZQAPI_E_INVALID_MODE);
}

TEST_F(FbAsiReceive, StalledReaderOverflowsAndResetClearsIt)
{
    ZqInpChannel ch;
    ASSERT_EQ(ch.AttachToPort(&m_Card, kFb188, true, false), ZQAPI_OK);
    ASSERT_EQ(ch.SetRxControl(1), ZQAPI_OK);
    // 60 Mbit/s fill the 8 MiB receive FIFO in little more than a second.
    std::int32_t status = 0, latched = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);   // a guard against a hang
    while ((latched & 2) == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_EQ(ch.GetFlags(status, latched), ZQAPI_OK);
    }
    EXPECT_EQ(latched & 2, 2);
    std::int32_t load = 0;
    EXPECT_EQ(ch.GetFifoLoad(load), ZQAPI_OK);
    EXPECT_GT(load, 8388608 - 4 - 188);
    // What the FIFO holds is still whole packets from the start of the file.
    std::vector<std::uint32_t> words(188 * 10 / 4);
    ASSERT_EQ(ch.Read(reinterpret_cast<std::uint8_t*>(words.data()), 188 * 10), ZQAPI_OK);
    const Bytes file = ReadAll(m_Ts188);
    EXPECT_EQ(std::memcmp(words.data(), file.data(), 188 * 10), 0);
    EXPECT_EQ(ch.Reset(0), ZQAPI_OK);
    EXPECT_EQ(ch.GetFlags(status, latched), ZQAPI_OK);
    EXPECT_EQ(latched, 0);
}

TEST_F(FbAsiReceive, ReadsEndWhenNothingCanArrive)
{
    ZqInpChannel ch;
    ASSERT_EQ(ch.AttachToPort(&m_Card, kFb188, true, false), ZQAPI_OK);
    std::vector<std::uint32_t> words(1024);
    auto* bytes = reinterpret_cast<std::uint8_t*>(words.data());
    // Stopped: nothing can arrive.
    EXPECT_EQ(ch.Read(bytes, 4096), ZQAPI_E_TIMEOUT);
    // A port without a signal times out once no byte came for a while.
    ZqInpChannel silent;
    ASSERT_EQ(silent.AttachToPort(&m_Card, kFbSilent, true, false), ZQAPI_OK);
    ASSERT_EQ(silent.SetRxControl(1), ZQAPI_OK);
    EXPECT_EQ(silent.Read(bytes, 4096), ZQAPI_E_TIMEOUT);
}

TEST_F(FbAsiReceive, ReadOfThreeMiBWithOneMiBPresent)
{
    ZqInpChannel ch;
    ASSERT_EQ(ch.AttachToPort(&m_Card, kFbSlow, true, false), ZQAPI_OK);
    ASSERT_EQ(ch.SetRxControl(1), ZQAPI_OK);
    std::int32_t load = 0;
    ASSERT_NO_FATAL_FAILURE(WaitForLoad(ch, 1048576, load));
    const std::size_t n = ReadSizeBeyond(load, 188);
    std::vector<std::uint32_t> words(n / 4);
    ASSERT_EQ(ch.Read(reinterpret_cast<std::uint8_t*>(words.data()), static_cast<std::int32_t>(n)), ZQAPI_OK);
    std::int32_t status = 0, latched = 0;
    ASSERT_EQ(ch.GetFlags(status, latched), ZQAPI_OK);
    const Bytes file = ReadAll(m_Ts188);
    const auto* got = reinterpret_cast<const std::uint8_t*>(words.data());
    // What the channel held when the read began is the file from its start.
    const auto held = static_cast<std::size_t>(load);
    bool same = true;
    for (std::size_t i = 0; i < held && same; ++i) same = got[i] == file[i % file.size()];
    EXPECT_TRUE(same);
    if ((latched & ZQAPI_RX_FLAG_OVERFLOW) == 0) {
        // The rest came while the read waited for it, without a gap.
        for (std::size_t i = held; i < n && same; ++i) same = got[i] == file[i % file.size()];
        EXPECT_TRUE(same);
    } else {
        // This thread stalled until the FIFO overflowed (the flag says so): what came after the
        // loss is still whole packets of the file, none torn.
        for (std::size_t at = held / 188 * 188; at + 188 <= n && same; at += 188) {
            const std::size_t k = (static_cast<std::size_t>(got[at + 1] & 0x1F) << 8) | got[at + 2];
            same = k < 1000 && std::memcmp(got + at, file.data() + k * 188, 188) == 0;
        }
        EXPECT_TRUE(same);
    }
}

// The probe port's channel: exclusive only, the ring's bytes as they are, 3 MiB asked with 1 MiB
// present read as the rest arrives, and reads that end when nothing can come.
TEST_F(FbAsiReceive, ProbePortGivesItsBytesUnchanged)
{
    ZqInpChannel watcher;
    EXPECT_EQ(watcher.AttachToPort(&m_Card, kFbProbe, false, false), ZQAPI_E_EXCL_MANDATORY);
    ZqInpChannel ch;
    ASSERT_EQ(ch.AttachToPort(&m_Card, kFbProbe, true, false), ZQAPI_OK);
    std::vector<std::uint32_t> words(1024);
    EXPECT_EQ(ch.Read(reinterpret_cast<std::uint8_t*>(words.data()), 4096), ZQAPI_E_TIMEOUT);  // stopped
    EXPECT_EQ(ch.SetRxControl(2), ZQAPI_E_INVALID_ARG);
    ASSERT_EQ(ch.SetRxControl(1), ZQAPI_OK);
    ASSERT_EQ(ch.SetRxControl(1), ZQAPI_OK);
    std::int32_t load = 0;
    ASSERT_NO_FATAL_FAILURE(WaitForLoad(ch, 1048576, load));
    const std::size_t n = ReadSizeBeyond(load, 4);
    words.assign(n / 4, 0);
    auto* bytes = reinterpret_cast<std::uint8_t*>(words.data());
    ASSERT_EQ(ch.Read(bytes, static_cast<std::int32_t>(n)), ZQAPI_OK);
    const Bytes file = ReadAll(m_Raw);
    bool same = true;
    for (std::size_t i = 0; i < n && same; ++i) same = bytes[i] == file[i % file.size()];
    EXPECT_TRUE(same);
    EXPECT_EQ(ch.Reset(0), ZQAPI_OK);
    std::int32_t value = -1;
    EXPECT_EQ(ch.GetRxControl(value), ZQAPI_OK);
    EXPECT_EQ(value, 0);
    EXPECT_EQ(ch.GetFifoLoad(load), ZQAPI_OK);
    EXPECT_EQ(load, 0);
}

}  // namespace
}  // namespace FbAsiReceiveTestLocal
