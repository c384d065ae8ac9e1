// The input channel of a network-card port on loopback, against a sender written in Python:
// RTP and plain UDP, sequence order, datagrams that are no stream, the receive formats, the
// source filter, the measured rate and the bounded read.

#include "Zqapi/device/Device.h"
#include "Zqapi/public/device/ZqDevice.h"
#include "Zqapi/public/inpchannel/ZqInpChannel.h"
#include "tests/Zqapi/inpchannel/ChannelTestCatalogue.h"
#include "tests/platform/os/ScratchFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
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

// The rate is what the channel received over about its last second, at whatever pace the sender
// kept: 2 Mbit/s for 1.5 s, then 8 Mbit/s for 5 s. Each rate read is checked against the sender's
// own record of when it began sending each datagram and the drain's record of what it got when:
// the channel processed a byte between the two, and its window (ten samples of at least 100 ms,
// the last closed at most a sample before the read) lies within a range of ends and lengths wide
// enough for a late receive thread. A steady stream gives narrow bounds whatever the window; a
// machine that falls behind widens them by what it really delayed. The reads well into the second
// pace show that the rate follows the pace, not the average since the start.
TEST_F(NicChannel, RateFollowsTheSendersPace)
{
    using Ns = std::int64_t;
    const auto now = [] {
        return Ns{std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count()};
    };
    const std::string slow = File("slow.ts", 1995, 188);   // 1.5 s at 2 Mbit/s
    const std::string fast = File("fast.ts", 26600, 188);  // 5 s at 8 Mbit/s
    const std::string log = (m_Scratch / "sent.log").string();
    ZqInpChannel ch;
    Start(ch, 19);
    const Ns started = now();
    std::atomic<bool> sent{false};
    Send("--log '" + log + "' --rate 2000000 file '" + slow + "' 7 udp rate 8000000 file '" + fast + "' 7 udp");
    std::thread waiter([&] {
        m_Sender.join();
        sent = true;
    });
    // The drain reads one datagram's bytes at a time and notes when each read came back.
    std::atomic<bool> stop{false};
    std::vector<std::pair<Ns, std::int64_t>> got;  // (time, bytes read by then)
    got.reserve(30000);
    std::thread drain([&] {
        std::vector<std::uint32_t> words(1316 / 4);
        std::int64_t total = 0;
        while (!stop && total < std::int64_t{(1995 + 26600) * 188})
            if (ch.Read(reinterpret_cast<std::uint8_t*>(words.data()), 1316) == ZQAPI_OK) {
                total += 1316;
                got.emplace_back(now(), total);
            }
    });
    // Ends the drain once the sender is done (at once when a check gave up).
    const auto finish = [&] {
        if (waiter.joinable()) waiter.join();
        stop = true;
        if (drain.joinable()) drain.join();
    };
    struct Joiner {
        const decltype(finish)& done;
        ~Joiner() { done(); }
    } joiner{finish};
    struct Reading {
        Ns before, after;
        std::int32_t rate;
    };
    std::vector<Reading> readings;
    bool locked = false;
    std::int32_t size = 0, second = 0, lock = 0, b0, b1 = 0, b2;
    while (!sent) {
        Reading r{now(), 0, 0};
        ASSERT_EQ(ch.GetTsRateBps(r.rate), ZQAPI_OK);
        r.after = now();
        readings.push_back(r);
        ASSERT_EQ(ch.GetStatus(size, second, lock, b0, b1, b2), ZQAPI_OK);
        if (lock == 1 && r.rate >= 10000) {
            locked = true;
            EXPECT_EQ(b1, 1) << "at least 10 kbit/s";
        }
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(locked);
    ASSERT_FALSE(readings.empty());
    finish();  // the drain's record is read from here on

    // What the sender had begun sending by each time, from its record.
    std::vector<std::pair<Ns, std::int64_t>> wentOut;
    {
        std::ifstream in(log);
        Ns t = 0;
        std::int64_t bytes = 0, total = 0;
        while (in >> t >> bytes) wentOut.emplace_back(t, total += bytes);
    }
    ASSERT_EQ(wentOut.size(), (1995 + 26600) / 7u);
    ASSERT_EQ(wentOut.back().second, std::int64_t{(1995 + 26600) * 188});
    const auto by = [](const std::vector<std::pair<Ns, std::int64_t>>& record, Ns t) {
        const auto at = std::upper_bound(record.begin(), record.end(), t,
                                         [](Ns v, const std::pair<Ns, std::int64_t>& e) { return v < e.first; });
        return at == record.begin() ? std::int64_t{0} : std::prev(at)->second;
    };
    // The channel's clock counts whole milliseconds: a sample closed in millisecond m (from the
    // steady clock's epoch) closed at some time in [m, m + 1), and a window from millisecond a to
    // millisecond e spans e - a of them. Per millisecond: what had begun going out by its start
    // and by its end, what the drain had got by its start and by its end.
    constexpr Ns kMs = 1000000;
    const Ns first = started / kMs - 1600, last = readings.back().after / kMs + 1;
    std::vector<std::int64_t> outAtStart, outAtEnd, gotAtStart, gotAtEnd;
    for (Ns m = first; m <= last; ++m) {
        outAtStart.push_back(by(wentOut, m * kMs - 1));
        outAtEnd.push_back(by(wentOut, (m + 1) * kMs - 1));
        gotAtStart.push_back(by(got, m * kMs - 1));
        gotAtEnd.push_back(by(got, (m + 1) * kMs - 1));
    }
    const Ns changed = wentOut[1995 / 7].first;  // the first datagram at the second pace
    const Ns lastSent = wentOut.back().first;
    int checked = 0, followed = 0;
    Ns lastChecked = 0;
    for (const Reading& r : readings) {
        // Ten samples, the window, take a second; a receive thread that started late may need
        // longer. A read a fifth of a second after the last one checked says little more.
        if (r.before < started + 2500 * kMs || r.before < lastChecked + 200 * kMs) continue;
        lastChecked = r.before;
        // The window's last sample closed between 1.5 s before the read and its end, and the window
        // spans 1 to 2.5 s (ten samples of at least 100 ms, on a late receive thread longer).
        // Bytes processed within it: at least what the drain had got by its end less what had
        // begun going out by its start, at most what had begun going out by its end less what the
        // drain had got by its start.
        double lowest = 1e18, highest = 0;
        for (Ns e = r.before / kMs - 1500; e <= r.after / kMs; ++e)
            for (Ns a = e - 2500; a <= e - 1000; ++a) {
                const double seconds = static_cast<double>(e - a) / 1000;
                const auto ie = static_cast<std::size_t>(e - first), ia = static_cast<std::size_t>(a - first);
                lowest = std::min(lowest, static_cast<double>(gotAtStart[ie] - outAtEnd[ia]) * 8 / seconds);
                highest = std::max(highest, static_cast<double>(outAtEnd[ie] - gotAtStart[ia]) * 8 / seconds);
            }
        ++checked;
        EXPECT_GE(r.rate, lowest - 1) << "read " << (r.before - started) / kMs << " ms after the start";
        EXPECT_LE(r.rate, highest + 1) << "read " << (r.before - started) / kMs << " ms after the start";
        // Every window of such a read lies within the second pace.
        if (r.before >= changed + 4000 * kMs && r.after <= lastSent) ++followed;
    }
    EXPECT_GT(checked, 0);
    EXPECT_GT(followed, 0) << "no rate was read well into the second pace";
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
