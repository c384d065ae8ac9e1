// L3 reception on a classic device's DVB-S2 demodulator port through the public input channel: the
// port frames the bare baseband frames of its recording as its demodulator delivers them (time
// stamp, 0xB8, PLS byte, counter, BBHEADER, data field), the channel hands them on as records, with
// a record for every dummy frame in receive mode 22, and the transport stream taken back out of the
// records is the one the reference mode adaptation (written from EN 302 307-1) put in. Then the
// mode changes in and out of L3, a full reset, and a ring that overflows dropping whole records.

#include "Zqapi/inpchannel/DemodInpChannel.h"
#include "Zqapi/inpchannel/L3Frames.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "Zqapi/public/inpchannel/ZqInpChannel.h"
#include "platform/devices/SimCatalogue.h"
#include "tests/Zqapi/inpchannel/ChannelTestCatalogue.h"
#include "tests/platform/os/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

namespace L3InpChannelTestLocal {
namespace {

using namespace Zqapi;
using namespace ChannelTestCatalogue;
using Platform::Devices::SimCatalogue;
using Platform::Devices::SimDevices;
using Bytes = std::vector<std::uint8_t>;
using namespace std::chrono_literals;

constexpr std::int64_t kSerial = 2139000419;
constexpr int kPortL3 = 1;      // DVB-S2, QPSK 1/2 frames of the reference recording
constexpr int kPortPlain = 2;   // a demodulator without DVB-S2 frames
constexpr int kPortFast = 3;    // the same frames, looped at 400 Mbit/s
constexpr int kL3Cap = 67, kRxDvbs2 = 198;
constexpr std::int64_t kFreq = 1550000000;
constexpr std::int64_t kFrameRate = 2000000;  // bits per second of the frames, padding included
constexpr std::size_t kFrameBytes = 4026;      // Kbch / 8 of QPSK 1/2
constexpr std::uint8_t kPls = 0x20;            // MODCOD 4, no pilots, rotated left by one bit

Bytes ReadAll(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

bool Eventually(const std::function<bool()>& done)
{
    // A guard against a hang only: the condition is what the test asserts.
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return false;
}

SimPortConfig S2Port(std::vector<int> caps)
{
    SimPortConfig p = Port(std::move(caps), {{0, 21, -1, -1, -1}, {1, 37, -1, -1, -1}});
    p.m_Properties = {{"MOD_FREQ_ABSMAX", 2150}, {"MOD_FREQ_ABSMIN", 950}, {"MOD_FREQ_MAX", 2150}, {"MOD_FREQ_MIN", 950}};
    p.m_Demod.m_Present = true;
    p.m_Demod.m_FreqHz = kFreq;
    p.m_Demod.m_ModType = ZQ_MOD_S2_QPSK;
    p.m_Demod.m_LockMs = 10;
    return p;
}

struct Collect : IL3PacketSink {
    Bytes ts;
    void OnPacket(const std::uint8_t* packet) override { ts.insert(ts.end(), packet, packet + 188); }
};

class L3Channel : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        s_Dir = new PlatformTest::ScratchFolder;
        const std::string ts = (*s_Dir / "in.ts").string();
        // Null packets among the others, so that null-packet deletion has work.
        Bytes packets = MakeTs(1500, 188);
        for (int k = 0; k < 1500; k += 9) {
            packets[std::size_t(k) * 188 + 1] = 0x1F;
            packets[std::size_t(k) * 188 + 2] = 0xFF;
        }
        WriteFile(ts, packets);
        s_Frames = (*s_Dir / "frames.bb").string();
        s_Expected = (*s_Dir / "frames.expected").string();
        s_Have = std::system(("python3 '" + std::string(QV_SOURCE_DIR) + "/tests/Zqapi/inpchannel/s2_mode_adapt.py' --bare '" +
                              s_Frames + "' '" + s_Expected + "' '" + ts + ":0:n'")
                                 .c_str()) == 0;
    }
    static void TearDownTestSuite()
    {
        delete s_Dir;
        s_Dir = nullptr;
    }

    void SetUp() override
    {
        if (!s_Have) GTEST_SKIP() << "python3 is not installed";
        m_PipeDir.Set((m_Scratch / "run").string());
        m_Bare = ReadAll(s_Frames);
        ASSERT_EQ(m_Bare.size() % kFrameBytes, 0u);
        SimDeviceConfig d;
        d.m_Family = "pcie";
        d.m_TypeNumber = 2139;
        d.m_Serial = kSerial;
        for (const std::int64_t rate : {kFrameRate, std::int64_t{0}, std::int64_t{400000000}}) {
            SimPortConfig p = S2Port(rate == 0 ? std::vector<int>{kInput, kDemod, kTs, kL3Cap}
                                               : std::vector<int>{kInput, kDemod, kTs, kL3Cap, kRxDvbs2});
            if (rate != 0) {
                p.m_Input.m_TsFile = s_Frames;
                p.m_Input.m_BbFrames = true;
                p.m_Input.m_Modcod = 4;
                p.m_Input.m_RateBps = rate;
            }
            d.m_Ports.push_back(p);
        }
        SimCatalogue c;
        c.m_Devices = {d};
        SimDevices::Instance().Install(c);
        ASSERT_EQ(m_Card.AttachToSerial(kSerial), ZQAPI_OK);
    }
    void TearDown() override
    {
        m_Card.Detach();
        SimDevices::Instance().Clear();
    }

    // Attached, tuned and locked.
    void Open(ZqInpChannel& ch, int port)
    {
        ASSERT_EQ(ch.AttachToPort(&m_Card, port, true, false), ZQAPI_OK);
        ASSERT_EQ(ch.Tune(kFreq, ZQ_MOD_S2_QPSK, 0, 0, 27500000), ZQAPI_OK);
        bool lock = false;
        ASSERT_TRUE(Eventually([&] { return ch.GetStatistic(512, lock) == ZQAPI_OK && lock; }));
    }
    std::size_t Frames() const { return m_Bare.size() / kFrameBytes; }
    const std::uint8_t* Bare(std::size_t k) const { return m_Bare.data() + k * kFrameBytes; }
    static bool Dummy(const std::uint8_t* bb)
    {
        return std::all_of(bb, bb + 10, [](std::uint8_t b) { return b == 0; });
    }
    static std::size_t DataBytes(const std::uint8_t* bb) { return ((std::size_t(bb[4]) << 8 | bb[5]) + 7) / 8; }

    static inline PlatformTest::ScratchFolder* s_Dir = nullptr;
    static inline std::string s_Frames, s_Expected;
    static inline bool s_Have = false;
    PlatformTest::ScratchFolder m_Scratch;
    PlatformTest::EnvGuard m_PipeDir{"ZQAPI_PIPE_DIR"};
    Bytes m_Bare;
    ZqDeviceInt m_Card;
};

// Mode 21 with time stamps: one record per delivered frame, as the demodulator framed it, the
// counter counting the dummy frames it did not deliver, the time stamps a frame period apart.
TEST_F(L3Channel, FrameRecordsCarryTheRecordingsFramesAndGiveItsTransportStreamBack)
{
    ZqInpChannel ch;
    Open(ch, kPortL3);
    ASSERT_EQ(ch.SetRxMode(0x1000015), ZQAPI_OK);
    std::int32_t mode = 0, size = 0;
    ASSERT_EQ(ch.GetRxMode(mode), ZQAPI_OK);
    EXPECT_EQ(mode, 0x1000015);
    ASSERT_EQ(ch.GetMaxFifoSize(size), ZQAPI_OK);
    EXPECT_EQ(size, 8388604);
    std::size_t total = 0, dummies = 0;
    for (std::size_t k = 0; k < Frames(); ++k) {
        if (Dummy(Bare(k)))
            ++dummies;
        else
            total += 4 + 4 + 10 + DataBytes(Bare(k));
    }
    ASSERT_GT(dummies, 0u) << "the recording has dummy frames";
    ASSERT_EQ(ch.SetRxControl(1), ZQAPI_OK);
    // Reads are whole words: the recording's first pass and the start of the next.
    Bytes got((total + 8 + 3) & ~std::size_t{3});
    ASSERT_EQ(ch.Read(got.data(), static_cast<std::int32_t>(got.size())), ZQAPI_OK);

    Collect packets;
    L3TsExtractor extractor(&packets);
    std::size_t at = 0;
    std::uint32_t firstTicks = 0;
    const double ticksPerFrame = double(kFrameBytes) * 8 * 54000000 / double(kFrameRate);
    for (std::size_t k = 0; k < Frames(); ++k) {
        if (Dummy(Bare(k))) continue;
        SCOPED_TRACE(k);
        const std::size_t n = 4 + 4 + 10 + DataBytes(Bare(k));
        ASSERT_LE(at + n, got.size());
        const std::uint8_t* r = got.data() + at;
        std::uint32_t ticks = 0;
        std::memcpy(&ticks, r, 4);
        if (at == 0) firstTicks = ticks - static_cast<std::uint32_t>(ticksPerFrame * double(k));
        EXPECT_NEAR(double(ticks - firstTicks), ticksPerFrame * double(k), 1.0);
        EXPECT_EQ(r[4], 0xB8);
        EXPECT_EQ(r[5], kPls);
        EXPECT_EQ(r[6], 0);
        EXPECT_EQ(r[7], std::uint8_t(k)) << "every frame counts";
        EXPECT_EQ(0, std::memcmp(r + 8, Bare(k), 10 + DataBytes(Bare(k)))) << "BBHEADER and data field, no padding";
        extractor.Frame(r, static_cast<int>(n), 4, at == 0);
        at += n;
    }
    EXPECT_EQ(at, total);
    EXPECT_EQ(got[at + 4], 0xB8) << "the next pass";
    EXPECT_EQ(got[at + 7], std::uint8_t(Frames()));
    EXPECT_EQ(packets.ts, ReadAll(s_Expected)) << "the transport stream the reference put in";
    ASSERT_EQ(ch.SetRxControl(0), ZQAPI_OK);
    EXPECT_EQ(ch.Detach(1), ZQAPI_OK);
}

// Mode 22 without time stamps: a 14-byte record with the dummy frame's counter stands where the
// recording had a dummy frame, and the symbol rate is estimated from the frames' times.
TEST_F(L3Channel, DummyFramesBecomeRecordsOfTheirOwn)
{
    ZqInpChannel ch;
    Open(ch, kPortL3);
    ASSERT_EQ(ch.SetRxMode(22), ZQAPI_OK);
    std::size_t total = 0;
    for (std::size_t k = 0; k < Frames(); ++k) total += Dummy(Bare(k)) ? 14 : 4 + 10 + DataBytes(Bare(k));
    ASSERT_EQ(ch.SetRxControl(1), ZQAPI_OK);
    Bytes got((total + 3) & ~std::size_t{3});
    ASSERT_EQ(ch.Read(got.data(), static_cast<std::int32_t>(got.size())), ZQAPI_OK);
    std::size_t at = 0;
    for (std::size_t k = 0; k < Frames(); ++k) {
        SCOPED_TRACE(k);
        const std::uint8_t* r = got.data() + at;
        EXPECT_EQ(r[0], 0xB8);
        EXPECT_EQ(r[3], std::uint8_t(k));
        if (Dummy(Bare(k))) {
            EXPECT_EQ(r[1], 0) << "a dummy frame's PLS byte";
            EXPECT_TRUE(Dummy(r + 4));
            at += 14;
        } else {
            EXPECT_EQ(r[1], kPls);
            EXPECT_EQ(0, std::memcmp(r + 4, Bare(k), 10 + DataBytes(Bare(k))));
            at += 4 + 10 + DataBytes(Bare(k));
        }
    }
    EXPECT_EQ(at, total);
    EXPECT_EQ(ch.Detach(1), ZQAPI_OK);
}

// Into and out of the L3 mode: only a port with L3 reception takes it, only while idle, and a
// transport-stream mode after it is the port's own again.
TEST_F(L3Channel, TheModeComesAndGoesWhileIdle)
{
    {
        ZqInpChannel plain;
        ASSERT_EQ(plain.AttachToPort(&m_Card, kPortPlain, true, false), ZQAPI_OK);
        ASSERT_EQ(plain.SetRxMode(17), ZQAPI_OK);
        EXPECT_EQ(plain.SetRxMode(21), ZQAPI_E_NOT_SUPPORTED) << "no DVB-S2 frames from this demodulator";
        std::int32_t mode = 0;
        ASSERT_EQ(plain.GetRxMode(mode), ZQAPI_OK);
        EXPECT_EQ(mode, 17);
        EXPECT_EQ(plain.Detach(1), ZQAPI_OK);
    }
    ZqInpChannel ch;
    Open(ch, kPortL3);
    ASSERT_EQ(ch.SetRxMode(21), ZQAPI_OK);
    ASSERT_EQ(ch.SetRxControl(1), ZQAPI_OK);
    EXPECT_EQ(ch.SetRxMode(22), ZQAPI_E_NOT_IDLE);
    EXPECT_EQ(ch.SetRxMode(17), ZQAPI_E_NOT_IDLE);
    ASSERT_EQ(ch.SetRxControl(0), ZQAPI_OK);
    ASSERT_EQ(ch.SetRxMode(17), ZQAPI_OK);
    std::int32_t mode = 0;
    ASSERT_EQ(ch.GetRxMode(mode), ZQAPI_OK);
    EXPECT_EQ(mode, 17);
    // The port plays nothing but frames: in a transport-stream mode nothing comes.
    ASSERT_EQ(ch.SetRxControl(1), ZQAPI_OK);
    std::this_thread::sleep_for(50ms);
    std::int32_t load = -1;
    ASSERT_EQ(ch.GetFifoLoad(load), ZQAPI_OK);
    EXPECT_EQ(load, 0);
    EXPECT_EQ(ch.Detach(1), ZQAPI_OK);
}

// A full reset sets the port to its default mode; the channel, still in the L3 mode, sets the port
// to deliver frames again, so reception after it gets frames.
TEST_F(L3Channel, AFullResetKeepsTheFramesComing)
{
    ZqInpChannel ch;
    Open(ch, kPortFast);
    ASSERT_EQ(ch.SetRxMode(21), ZQAPI_OK);
    ASSERT_EQ(ch.SetRxControl(1), ZQAPI_OK);
    ASSERT_EQ(ch.Reset(1), ZQAPI_OK);
    std::int32_t control = -1, mode = 0;
    ASSERT_EQ(ch.GetRxControl(control), ZQAPI_OK);
    EXPECT_EQ(control, 0);
    ASSERT_EQ(ch.GetRxMode(mode), ZQAPI_OK);
    EXPECT_EQ(mode, 21);
    ASSERT_EQ(ch.SetRxControl(1), ZQAPI_OK);
    Bytes head(16);
    ASSERT_EQ(ch.Read(head.data(), 16), ZQAPI_OK);
    EXPECT_EQ(head[0], 0xB8);
    EXPECT_EQ(head[1], kPls);
    EXPECT_EQ(ch.Detach(1), ZQAPI_OK);
}

// Polled without being read, the ring fills: the records that do not fit are dropped whole and
// flag 0x2 stays latched until cleared; what the ring holds is whole records. Each poll ends
// although the port delivers faster than a slow machine parses (each takes what was there when
// it began).
TEST_F(L3Channel, AFullRingDropsWholeRecords)
{
    ZqInpChannel ch;
    Open(ch, kPortFast);
    ASSERT_EQ(ch.SetRxMode(21), ZQAPI_OK);
    ASSERT_EQ(ch.SetRxControl(1), ZQAPI_OK);
    std::int32_t status = 0, latched = 0;
    ASSERT_TRUE(Eventually([&] { return ch.GetFlags(status, latched) == ZQAPI_OK && (latched & 2) != 0; }));
    std::int32_t load = 0;
    ASSERT_EQ(ch.GetFifoLoad(load), ZQAPI_OK);
    EXPECT_GT(load, 8388604 - 4 - 10 - 7274) << "full to less than a record";
    Bytes got(static_cast<std::size_t>(load & ~3));
    ASSERT_EQ(ch.Read(got.data(), load & ~3), ZQAPI_OK);
    // Record after record to the end: none was cut.
    std::size_t at = 0, records = 0;
    while (at + 14 <= got.size()) {
        ASSERT_EQ(got[at], 0xB8) << at;
        ASSERT_EQ(got[at + 1], kPls) << at;
        at += 4 + 10 + DataBytes(got.data() + at + 4);
        ++records;
    }
    // The last record ends where the ring's bytes end (its header may lie in the unread word).
    if (at < static_cast<std::size_t>(load))
        EXPECT_GT(at + 14, got.size());
    else
        EXPECT_EQ(at, static_cast<std::size_t>(load));
    EXPECT_GT(records, 1000u);
    ASSERT_EQ(ch.GetFlags(status, latched), ZQAPI_OK);
    EXPECT_NE(latched & 2, 0) << "latched until cleared";
    ASSERT_EQ(ch.SetRxControl(0), ZQAPI_OK);
    ASSERT_EQ(ch.ClearFlags(2), ZQAPI_OK);
    ASSERT_EQ(ch.GetFlags(status, latched), ZQAPI_OK);
    EXPECT_EQ(latched & 2, 0) << "the ring's and the port's";
    EXPECT_EQ(ch.Detach(1), ZQAPI_OK);
}

// The catalogue's form of a port of baseband frames: bbframes= with its MODCOD and pilots, the
// rate and loop as for the other inputs; a MODCOD outside DVB-S2's 1 to 28, or a second kind of
// input beside it, is refused.
TEST(L3Catalogue, BasebandFramesOfAPort)
{
    struct Case {
        const char* input;
        bool ok;
        std::int32_t modcod;
        bool pilots;
    };
    for (const Case& c : {Case{R"(bbframes="f.bb" modcod="11" pilots="1" rate="1000000")", true, 11, true},
                          Case{R"(bbframes="f.bb" rate="1000000")", true, 4, false},
                          Case{R"(bbframes="f.bb" modcod="29" rate="1000000")", false, 0, false},
                          Case{R"(bbframes="f.bb" modcod="0" rate="1000000")", false, 0, false},
                          Case{R"(bbframes="f.bb" ts="t.ts" rate="1000000")", false, 0, false}}) {
        SCOPED_TRACE(c.input);
        const std::string xml = std::string(R"(<catalogue><device family="pcie" type="2139" serial="2139000420">)"
                                            R"(<port caps="52 89 80 67 198"><input )") +
                                c.input + "/></port></device></catalogue>";
        SimCatalogue catalogue;
        std::string error;
        ASSERT_EQ(Platform::Devices::ParseSimCatalogue(xml, catalogue, error), c.ok) << error;
        if (!c.ok) continue;
        const auto& input = catalogue.m_Devices.at(0).m_Ports.at(0).m_Input;
        EXPECT_TRUE(input.m_BbFrames);
        EXPECT_EQ(input.m_TsFile, "f.bb");
        EXPECT_EQ(input.m_Modcod, c.modcod);
        EXPECT_EQ(input.m_Pilots, c.pilots);
        EXPECT_EQ(input.m_RateBps, 1000000);
    }
}

}  // namespace
}  // namespace L3InpChannelTestLocal
