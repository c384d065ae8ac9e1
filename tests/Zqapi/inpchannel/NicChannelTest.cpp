// The input channel of a network-card port on loopback, against a sender written in Python:
// RTP and plain UDP, sequence order, datagrams that are no stream, the receive formats, the
// source filter, the measured rate and the bounded read.

#include "Zqapi/device/Device.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "Zqapi/public/inpchannel/ZqInpChannel.h"
#include "tests/Zqapi/inpchannel/ChannelTestCatalogue.h"
#include "tests/platform/os/ScratchFolder.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <netinet/in.h>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace NicChannelTestLocal {
namespace {

using namespace Zqapi;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Bytes = std::vector<std::uint8_t>;

// A UDP port that nobody uses on loopback just now.
std::uint16_t FreePort()
{
    const int s = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t n = sizeof a;
    getsockname(s, reinterpret_cast<sockaddr*>(&a), &n);
    close(s);
    return ntohs(a.sin_port);
}

class NicChannel : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (std::system("python3 -c pass >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 is not installed";
        ASSERT_EQ(m_Nic.AttachToSerialInt(ZQAPI_NIC_SERIAL_BASE, false, false), ZQAPI_OK);
        m_Port = FreePort();
    }
    void TearDown() override
    {
        if (m_Sender.joinable()) m_Sender.join();
        m_Nic.Detach();
    }

    std::string File(const std::string& name, int packets, int size)
    {
        const std::string path = (m_Scratch / name).string();
        ChannelTestCatalogue::WriteFile(path, ChannelTestCatalogue::MakeTs(packets, size));
        return path;
    }
    // Attaches, sets 127.0.0.1:port (from `source` only, when given) and the mode, and starts.
    void Start(ZqInpChannel& ch, std::int32_t mode, const char* source = nullptr)
    {
        ASSERT_EQ(ch.AttachToPort(&m_Nic, 1, true, false), ZQAPI_OK);
        ZqIpPars pars;
        const std::uint8_t loop[4] = {127, 0, 0, 1};
        std::memcpy(pars.m_Ip, loop, 4);
        pars.m_Port = m_Port;
        if (source != nullptr) inet_pton(AF_INET, source, pars.m_SrcFltIp);
        ASSERT_EQ(ch.SetIpPars(&pars), ZQAPI_OK);
        ASSERT_EQ(ch.SetRxMode(mode), ZQAPI_OK);
        ASSERT_EQ(ch.SetRxControl(1), ZQAPI_OK);
    }
    // The sender runs on a thread of its own; its arguments follow the port. A start of Python
    // can take longer than a read waits, so most tests let the sender finish before they read.
    void Send(const std::string& arguments)
    {
        if (m_Sender.joinable()) m_Sender.join();
        const std::string command = "python3 '" + std::string(QV_SOURCE_DIR) + "/tests/Zqapi/inpchannel/ts_sender.py' " +
                                    std::to_string(m_Port) + " " + arguments;
        m_Sender = std::thread([command] { EXPECT_EQ(std::system(command.c_str()), 0) << command; });
    }
    static Bytes Read(ZqInpChannel& ch, std::size_t n, ZQAPI_RESULT expected = ZQAPI_OK)
    {
        std::vector<std::uint32_t> words((n + 3) / 4);
        EXPECT_EQ(ch.Read(reinterpret_cast<std::uint8_t*>(words.data()), static_cast<std::int32_t>(n)), expected);
        const auto* b = reinterpret_cast<const std::uint8_t*>(words.data());
        return Bytes(b, b + n);
    }

    PlatformTest::ScratchFolder m_Scratch;
    ZqDeviceInt m_Nic;
    std::uint16_t m_Port = 0;
    std::thread m_Sender;
};

TEST_F(NicChannel, RtpAndUdpGiveTheFile)
{
    struct Case {
        int size;
        const char* kind;
        std::int32_t statusSize;
    };
    const Case cases[] = {{188, "rtp", 2}, {188, "udp", 2}, {204, "rtp", 3}, {204, "udp", 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " " << c.kind);
        const std::string file = File("in.ts", 700, c.size);
        ZqInpChannel ch;
        Start(ch, 19);
        Send(std::string("--rate 20000000 file '") + file + "' 7 " + c.kind);
        m_Sender.join();
        const Bytes got = Read(ch, static_cast<std::size_t>(700 * c.size));
        EXPECT_TRUE(got == ChannelTestCatalogue::MakeTs(700, c.size));
        std::int32_t size = 0, second = 0, lock = 0, b0, b1, b2;
        ASSERT_EQ(ch.GetStatus(size, second, lock, b0, b1, b2), ZQAPI_OK);
        EXPECT_EQ(size, c.statusSize);
        EXPECT_EQ(ch.Detach(1), ZQAPI_OK);
    }
}

TEST_F(NicChannel, RtpIsReadInSequenceOrder)
{
    const std::string file = File("in.ts", 21, 188);
    ZqInpChannel ch;
    Start(ch, 19);
    // Datagram k carries packets 7k .. 7k + 6 and sequence 5 + k; 7 arrives before 6.
    Send("rtp 5 '" + file + "' 0 7 rtp 7 '" + file + "' 14 7 rtp 6 '" + file + "' 7 7");
    m_Sender.join();
    const Bytes got = Read(ch, 21 * 188);
    EXPECT_TRUE(got == ChannelTestCatalogue::MakeTs(21, 188));
}

TEST_F(NicChannel, DatagramsThatAreNoStreamAreIgnored)
{
    const std::string file = File("in.ts", 14, 188);
    ZqInpChannel ch;
    Start(ch, 19);
    // A 1000-byte datagram; RTP headers whose CSRCs or extension run past the datagram; a
    // datagram longer than a buffer whose first 1484 bytes would pass for 7 packets.
    Send("rtp 1 '" + file + "' 0 7 junk 1000 badcsrc badext '" + file + "' oversize '" + file + "' rtp 4 '" + file +
         "' 7 7 sleep 100");
    m_Sender.join();
    const Bytes got = Read(ch, 14 * 188);
    EXPECT_TRUE(got == ChannelTestCatalogue::MakeTs(14, 188));
    std::int32_t load = -1;
    ASSERT_EQ(ch.GetFifoLoad(load), ZQAPI_OK);
    EXPECT_EQ(load, 0);
}

TEST_F(NicChannel, ReceiveFormats)
{
    struct Case {
        std::int32_t mode;
        int size;
    };
    const Case cases[] = {{25, 188}, {25, 204}, {17, 204}, {18, 188}, {17 | 0x1000000, 188}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " size " << c.size);
        const std::string file = File("in.ts", 14, c.size);
        const Bytes ts = ChannelTestCatalogue::MakeTs(14, c.size);
        ZqInpChannel ch;
        Start(ch, c.mode);
        Send("--rate 10000000 file '" + file + "' 7 udp");
        m_Sender.join();
        const std::size_t stamp = (c.mode & 0x1000000) != 0 ? 4 : 0;
        const std::size_t unit = stamp + ((c.mode & 0x1F) == 25 ? 208 : (c.mode & 0x1F) == 17 ? 188 : 204);
        const Bytes got = Read(ch, 14 * unit);
        for (std::size_t k = 0; k < 14; ++k) {
            const std::uint8_t* u = got.data() + k * unit + stamp;
            const std::uint8_t* p = ts.data() + k * static_cast<std::size_t>(c.size);
            const std::size_t keep = (c.mode & 0x1F) == 17 ? 188 : static_cast<std::size_t>(c.size);
            EXPECT_EQ(std::memcmp(u, p, keep), 0) << "packet " << k;
            for (std::size_t i = keep; i < 204 && (c.mode & 0x1F) != 17; ++i) EXPECT_EQ(u[i], 0) << "filler " << i;
            if ((c.mode & 0x1F) == 25) {
                EXPECT_EQ(u[204], 'X');
                EXPECT_EQ(u[205], c.size);
                EXPECT_EQ(u[206] | (u[207] << 8), static_cast<int>(k));
            }
        }
        EXPECT_EQ(ch.Detach(1), ZQAPI_OK);
    }
}

TEST_F(NicChannel, SourceFilterAppliesToAUnicastStream)
{
    const std::string wanted = File("wanted.ts", 70, 188);
    ChannelTestCatalogue::WriteFile((m_Scratch / "other.ts").string(), Bytes(70 * 188, 0x47));
    ZqInpChannel ch;
    Start(ch, 19, "127.0.0.2");
    Send("--source 127.0.0.1 file '" + (m_Scratch / "other.ts").string() + "' 7 udp");
    m_Sender.join();
    Send("--source 127.0.0.2 file '" + wanted + "' 7 udp");
    m_Sender.join();
    const Bytes got = Read(ch, 70 * 188);
    EXPECT_TRUE(got == ChannelTestCatalogue::MakeTs(70, 188));
}

TEST_F(NicChannel, RateFollowsTheSendersPace)
{
    // 2.5 s of 188-byte packets at 8 Mbit/s.
    const std::string file = File("long.ts", 13300, 188);
    ZqInpChannel ch;
    Start(ch, 19);
    Send("--rate 8000000 file '" + file + "' 7 udp");
    std::atomic<bool> stop{false};
    std::thread drain([&] {
        std::vector<std::uint32_t> words(1316 * 10 / 4);
        while (!stop) ch.Read(reinterpret_cast<std::uint8_t*>(words.data()), 1316 * 10);
    });
    struct Joiner {
        std::atomic<bool>& stop;
        std::thread& thread;
        ~Joiner()
        {
            stop = true;
            thread.join();
        }
    } joiner{stop, drain};
    // The measurement spans the last second; the sender needs a moment to start (longer on a
    // busy machine).
    const auto end = Clock::now() + 30s;
    std::int32_t size = 0, second = 0, lock = 0, b0, b1, b2;
    while (Clock::now() < end && ZqSuccess(ch.GetStatus(size, second, lock, b0, b1, b2)) && lock != 1)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(lock, 1);
    std::this_thread::sleep_for(1300ms);
    std::int32_t rate = 0;
    ASSERT_EQ(ch.GetTsRateBps(rate), ZQAPI_OK);
    m_Sender.join();
    EXPECT_NEAR(rate, 8000000, 80000);
    ASSERT_EQ(ch.GetStatus(size, second, lock, b0, b1, b2), ZQAPI_OK);
    EXPECT_EQ(b1, 1);  // at least 10 kbit/s
}

TEST_F(NicChannel, ReadWithoutSenderEndsWithATimeOut)
{
    ZqInpChannel ch;
    Start(ch, 19);
    const auto t0 = Clock::now();
    Read(ch, 1316, ZQAPI_E_TIMEOUT);
    const auto waited = Clock::now() - t0;
    EXPECT_GE(waited, 1900ms);
    EXPECT_LT(waited, 10s) << "the read did not give up";
}

TEST_F(NicChannel, ParameterAndStateChecks)
{
    ZqInpChannel ch;
    EXPECT_EQ(ch.AttachToPort(&m_Nic, 1, false, false), ZQAPI_E_EXCL_MANDATORY);
    ASSERT_EQ(ch.AttachToPort(&m_Nic, 1, true, false), ZQAPI_OK);
    EXPECT_EQ(ch.SetRxControl(1), ZQAPI_E_NO_IPPARS);
    struct Case {
        const char* what;
        std::int32_t fec, mode, flags;
        ZQAPI_RESULT expected;
    };
    const Case cases[] = {
        {"FEC", 1, 0, 0, ZQAPI_E_INVALID_ARG},
        {"an IP pair", 0, 2, 0, ZQAPI_E_INVALID_MODE},
        {"an unknown flag", 0, 0, 2, ZQAPI_E_INVALID_FLAGS},
        {"plain", 0, 0, 0, ZQAPI_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ZqIpPars pars;
        const std::uint8_t loop[4] = {127, 0, 0, 1};
        std::memcpy(pars.m_Ip, loop, 4);
        pars.m_Port = m_Port;
        pars.m_FecMode = c.fec;
        pars.m_Mode = c.mode;
        pars.m_Flags = c.flags;
        EXPECT_EQ(ch.SetIpPars(&pars), c.expected);
    }
    EXPECT_EQ(ch.SetRxMode(21), ZQAPI_E_INVALID_MODE);  // refused by the public checks already
    ASSERT_EQ(ch.SetRxControl(1), ZQAPI_OK);
    EXPECT_EQ(ch.SetRxMode(17), ZQAPI_E_NOT_IDLE);
    ZqIpPars again;
    EXPECT_EQ(ch.SetIpPars(&again), ZQAPI_E_NOT_IDLE);
    std::uint8_t odd[8];
    EXPECT_EQ(ch.Read(odd, 6), ZQAPI_E_INVALID_SIZE);
    std::vector<std::uint32_t> big(0x400000 / 4);
    EXPECT_EQ(ch.Read(reinterpret_cast<std::uint8_t*>(big.data()), 0x3FFF04), ZQAPI_E_BUF_TOO_LARGE);
    EXPECT_EQ(ch.Detach(1), ZQAPI_OK);
}

}  // namespace
}  // namespace NicChannelTestLocal
