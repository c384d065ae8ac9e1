// The receive data path of a network device's input port: the FIFO's ordering, resend requests,
// hold time, filler and readable bytes on a clock of the test's; the handler's flags, status,
// keep-alives and arrival smoothing; and, end to end, a transport stream streamed by a Python
// device with blocks held back and reordered.

#include "PythonPeer.h"

#include "Zqapi/public/ZqResult.h"
#include "Zqapi/rpc/RtxpPckRcvFifo.h"
#include "Zqapi/rpc/ZqeInpHandler.h"
#include "tests/FileBytes.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <algorithm>
#include <iterator>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace Zqapi;
using namespace ZqeTest;

namespace RtxpReceiveTest {

// A stream of 188-byte packets: sync byte, PID = packet index (13 bits), a counter.
std::vector<std::uint8_t> Stream(int blocks)
{
    std::vector<std::uint8_t> s(static_cast<std::size_t>(blocks) * 1024);
    for (std::size_t i = 0; i < s.size(); i++) {
        const std::size_t k = i / 188, o = i % 188;
        s[i] = o == 0 ? 0x47 : o == 1 ? static_cast<std::uint8_t>((k >> 8) & 0x1F) : o == 2 ? static_cast<std::uint8_t>(k)
                                                                               : static_cast<std::uint8_t>(i * 7);
    }
    return s;
}

const std::uint8_t* BlockOf(const std::vector<std::uint8_t>& s, int seq)
{
    return s.data() + static_cast<std::size_t>(seq - 1) * 1024;
}

class Fifo : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(m_fifo.Init(64 * 1024, 16, 100, 17), 0u); }
    int Push(int seq, int time)
    {
        int missing = 0;
        m_first = 0;
        EXPECT_EQ(m_fifo.Push(static_cast<std::uint16_t>(seq), time, BlockOf(m_stream, ((seq - 1) & 0xFFFF) % 8 + 1),
                              m_first, missing),
                  0u);
        return missing;
    }
    std::vector<std::uint8_t> m_stream = Stream(8);
    RtxpPckRcvFifo m_fifo;
    std::uint16_t m_first = 0;
};

TEST_F(Fifo, AGapIsAskedForAndFilledByTheResend)
{
    EXPECT_EQ(Push(1, 0), 0);
    EXPECT_EQ(Push(2, 10), 0);
    EXPECT_EQ(Push(4, 30), 1);
    EXPECT_EQ(m_first, 3);
    EXPECT_EQ(Push(3, 80), 0);  // 50 ms later, into its place
    // The missing block's time lies between its neighbours' (20): held until 120.
    m_fifo.Release(119);
    EXPECT_EQ(m_fifo.Available(), 2048 - 2048 % 188);
    m_fifo.Release(130);
    EXPECT_EQ(m_fifo.Available(), 4096 - 4096 % 188);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(m_fifo.Available()));
    ASSERT_EQ(m_fifo.Copy(out.data(), static_cast<int>(out.size())), 0u);
    EXPECT_EQ(std::memcmp(out.data(), m_stream.data(), out.size()), 0);
    EXPECT_EQ(m_fifo.Flags(), 0u);
    // A resend after its slot was released is dropped.
    EXPECT_EQ(Push(3, 140), 0);
    EXPECT_EQ(m_fifo.Available(), 0);
}

TEST_F(Fifo, ReleaseWaitsForTheHoldTime)
{
    Push(1, 1000);
    m_fifo.Release(1099);
    EXPECT_EQ(m_fifo.Available(), 0);
    m_fifo.Release(1100);
    EXPECT_EQ(m_fifo.Available(), 940);  // five whole packets; the sixth is cut by the block's end
    Push(2, 1010);
    m_fifo.Release(1110);
    EXPECT_EQ(m_fifo.Available(), 1880);
}

TEST_F(Fifo, ABlockLostForGoodBecomesNullPacketsWithTheErrorIndicator)
{
    Push(1, 0);
    Push(2, 10);
    EXPECT_EQ(Push(4, 30), 1);  // block 3 never comes
    m_fifo.Release(1000);
    EXPECT_EQ(m_fifo.Flags() & RTXP_FIFO_DATA_LOST, RTXP_FIFO_DATA_LOST);
    const int n = m_fifo.Available();
    ASSERT_EQ(n, 4096 - 4096 % 188);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(n));
    ASSERT_EQ(m_fifo.Copy(out.data(), n), 0u);
    for (int k = 0; k * 188 < n; k++) {
        SCOPED_TRACE(k);
        const int start = k * 188, end = start + 188;
        const std::uint8_t* p = out.data() + start;
        ASSERT_EQ(p[0], 0x47);
        if (end <= 2048) {
            EXPECT_EQ(std::memcmp(p, m_stream.data() + start, 188), 0);  // sound packets untouched
        } else if (start < 2048) {
            // The packet block 3's loss cuts: its own header, marked as errored.
            EXPECT_EQ(p[1], m_stream[static_cast<std::size_t>(start) + 1] | 0x80);
            EXPECT_EQ(p[2], m_stream[static_cast<std::size_t>(start) + 2]);
        } else if (start < 3072) {
            EXPECT_EQ(p[1], 0x9F);  // null packet, error indicator
            EXPECT_EQ(p[2], 0xFF);
        } else {
            EXPECT_EQ(std::memcmp(p, BlockOf(m_stream, 4) + (start - 3072), std::min(188, n - start)), 0);
        }
    }
}

TEST_F(Fifo, JumpsOverflowAndClear)
{
    Push(1, 0);
    EXPECT_EQ(Push(21, 5), 0);  // a jump of 20: no resends, the stream goes on
    EXPECT_EQ(m_fifo.Flags(), RTXP_FIFO_DATA_LOST);
    EXPECT_EQ(Push(22, 6), 0);
    m_fifo.Release(200);
    EXPECT_EQ(m_fifo.Available(), 3072 - 3072 % 188);

    // After Clear the first block is taken whatever its number.
    ASSERT_EQ(m_fifo.Clear(), 0u);
    EXPECT_EQ(Push(40000, 0), 0);
    EXPECT_EQ(Push(40001, 1), 0);
    EXPECT_EQ(m_fifo.Flags(), 0u);

    // A full ring drops the block and says so.
    RtxpPckRcvFifo small;
    ASSERT_EQ(small.Init(4096, 16, 100, 17), 0u);
    std::uint16_t first = 0;
    int missing = 0;
    for (int seq = 1; seq <= 4; seq++) small.Push(static_cast<std::uint16_t>(seq), 0, m_stream.data(), first, missing);
    EXPECT_EQ(small.Flags(), 0u);
    small.Push(5, 0, m_stream.data(), first, missing);
    EXPECT_EQ(small.Flags(), RTXP_FIFO_OVERFLOW);
}

TEST_F(Fifo, SizesAndModes)
{
    EXPECT_EQ(m_fifo.SetSize(1000), ZQAPI_E_INVALID_SIZE);
    EXPECT_EQ(m_fifo.SetSize(64 * 1024), 0u);
    EXPECT_EQ(m_fifo.SetSize(128 * 1024), ZQAPI_E_INVALID_SIZE);  // beyond what Init allowed
    EXPECT_EQ(m_fifo.Init(1024, 16, 100, 17), ZQAPI_E_INTERNAL);
    const std::pair<std::int32_t, int> sizes[] = {{17, 188}, {18, 204}, {25, 208}, {17 | 0x1000000, 192},
                                                  {18 | 0x2000000, 212}, {20, -1}, {17 | 0x1000, -1}};
    for (const auto& [mode, size] : sizes) EXPECT_EQ(RtxpPacketSize(mode), size) << mode;
    // Without packet structure every released byte is readable.
    ASSERT_EQ(m_fifo.SetRxMode(20), 0u);
    Push(1, 0);
    m_fifo.Release(100);
    EXPECT_EQ(m_fifo.Available(), 1024);
    EXPECT_EQ(m_fifo.SetRxMode(17), ZQAPI_E_INTERNAL);  // data waits
}

// Without packet structure a block lost for good reaches the reader as zeros, flagged, never as
// what its slot held from an earlier turn of the ring.
TEST_F(Fifo, ALostBlockWithoutPacketsIsZerosAndFlagged)
{
    RtxpPckRcvFifo fifo;
    ASSERT_EQ(fifo.Init(4096, 16, 100, 20), 0u);
    std::uint16_t first = 0;
    int missing = 0;
    std::vector<std::uint8_t> out(4096);
    // One turn of the ring fills every slot with stream bytes.
    for (int seq = 1; seq <= 4; seq++)
        fifo.Push(static_cast<std::uint16_t>(seq), 0, BlockOf(m_stream, seq), first, missing);
    fifo.Release(100);
    ASSERT_EQ(fifo.Available(), 4096);
    ASSERT_EQ(fifo.Copy(out.data(), 4096), 0u);
    // Block 6 never comes.
    fifo.Push(5, 200, BlockOf(m_stream, 5), first, missing);
    fifo.Push(7, 220, BlockOf(m_stream, 7), first, missing);
    EXPECT_EQ(missing, 1);
    EXPECT_EQ(fifo.Flags(), 0u);
    fifo.Release(1000);
    EXPECT_EQ(fifo.Flags(), RTXP_FIFO_DATA_LOST);
    ASSERT_EQ(fifo.Available(), 3072);
    ASSERT_EQ(fifo.Copy(out.data(), 3072), 0u);
    EXPECT_EQ(std::memcmp(out.data(), BlockOf(m_stream, 5), 1024), 0);
    EXPECT_EQ(std::count(out.begin() + 1024, out.begin() + 2048, 0), 1024);
    EXPECT_EQ(std::memcmp(out.data() + 2048, BlockOf(m_stream, 7), 1024), 0);
}

// A resize keeps nothing of the old ring: what was written before is not read after it.
TEST_F(Fifo, AResizedRingStartsEmpty)
{
    Push(1, 0);
    Push(2, 0);
    ASSERT_EQ(m_fifo.SetSize(8 * 1024), 0u);
    m_fifo.Release(1000);
    EXPECT_EQ(m_fifo.Available(), 0);
    EXPECT_EQ(m_fifo.Size(), 8 * 1024);
    // The next block is taken whatever its number, and read back whole.
    EXPECT_EQ(Push(9, 1000), 0);
    m_fifo.Release(1100);
    EXPECT_EQ(m_fifo.Available(), 940);
    EXPECT_EQ(m_fifo.Flags(), 0u);
}

// ---- The handler ----

class TestClock : public ZqeClock {
public:
    std::uint32_t Now() override { return m_now.load(); }
    void Sleep(std::uint32_t ms) override
    {
        m_now += ms;
        std::this_thread::yield();
    }
    std::atomic<std::uint32_t> m_now{100000};
};

// The device's UDP port, a socket of the test.
class Device {
public:
    Device()
    {
        m_fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, "127.77.0.254", &a.sin_addr);
        bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t n = sizeof a;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &n);
        m_port = ntohs(a.sin_port);
        timeval tv{0, 300000};
        setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~Device() { close(m_fd); }
    int Port() const { return m_port; }
    std::string Next()  // the next datagram in hexadecimal, "" after 300 ms
    {
        std::uint8_t b[2048];
        const ssize_t n = recv(m_fd, b, sizeof b, 0);
        std::string out;
        char h[4];
        for (ssize_t i = 0; i < n; i++) {
            std::snprintf(h, sizeof h, i ? " %02x" : "%02x", b[i]);
            out += h;
        }
        return out;
    }

private:
    int m_fd = -1;
    int m_port = 0;
};

class Handler : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_handler.SetDataPortBase(m_device.Port() - 1);
        const std::uint8_t ip[4] = {127, 77, 0, 254};
        ASSERT_EQ(m_handler.Open(ip, 1, 64 * 1024, 100, 200, 16, 100, m_local, m_localPort), 0u);
        ASSERT_EQ(m_handler.Start(false), 0u);
        ASSERT_EQ(m_handler.SetRxControl(1), 0u);
    }
    void Packet(int seq, std::uint32_t arrival, bool extended = false, std::uint32_t deviceTime = 0,
                std::uint16_t status = 0, std::uint16_t error = 0)
    {
        RtxpPacket p;
        p.Flags = RTXP_FLAG_PAYLOAD | (extended ? RTXP_FLAG_EXTENDED : 0);
        p.SeqNum = static_cast<std::uint16_t>(seq);
        p.PayloadLength = 1024;
        p.Payload = BlockOf(m_stream, (seq - 1) % 8 + 1);
        p.RxTime = arrival;
        p.DeviceTime = deviceTime;
        p.StatusWord = status;
        p.ErrorWord = error;
        p.TsRate = 38000000;
        p.DeviceCounter = 77;
        m_handler.OnPacket(p);
    }
    std::vector<std::uint8_t> m_stream = Stream(8);
    Device m_device;
    TestClock m_clock;
    ZqeInpHandler m_handler{m_clock};
    std::uint8_t m_local[4] = {};
    int m_localPort = 0;
};

TEST_F(Handler, AGapSendsOneResendRequestPerMissingBlock)
{
    Packet(1, 100000);
    Packet(2, 100010);
    Packet(5, 100040);
    EXPECT_EQ(m_device.Next(), "20 00 00 00 00 03 00 00");
    EXPECT_EQ(m_device.Next(), "20 00 00 00 00 04 00 00");
    EXPECT_EQ(m_device.Next(), "");
    Packet(3, 100050);
    Packet(4, 100051);
    m_clock.m_now = 100200;
    std::vector<std::uint8_t> out(5 * 1024 - 5 * 1024 % 188);
    ASSERT_EQ(m_handler.Read(out.data(), static_cast<int>(out.size()), -1), 0u);
    EXPECT_EQ(std::memcmp(out.data(), m_stream.data(), out.size()), 0);
}

TEST_F(Handler, KeepAlivesAndTheNoDataFlag)
{
    for (int i = 0; i < 10; i++) m_handler.KeepAliveStep(10);
    EXPECT_EQ(m_device.Next(), "");  // 100 ms is not yet more than the interval
    m_handler.KeepAliveStep(10);
    EXPECT_EQ(m_device.Next(), "40 00 00 00 00 00 00 00");
    std::uint32_t flags = 0, latched = 0;
    for (int i = 0; i < 9; i++) m_handler.KeepAliveStep(10);
    ASSERT_EQ(m_handler.GetFlags(flags, latched), 0u);
    EXPECT_EQ(flags, 0u);  // 200 ms without data is still fine
    m_handler.KeepAliveStep(10);
    ASSERT_EQ(m_handler.GetFlags(flags, latched), 0u);
    EXPECT_EQ(flags, ZQE_FLAG_NO_DATA);
    EXPECT_EQ(latched, ZQE_FLAG_NO_DATA);
    Packet(1, 100000);
    m_handler.KeepAliveStep(10);
    ASSERT_EQ(m_handler.GetFlags(flags, latched), 0u);
    EXPECT_EQ(flags, 0u);
    EXPECT_EQ(latched, ZQE_FLAG_NO_DATA);
    ASSERT_EQ(m_handler.ClearFlags(ZQE_FLAG_NO_DATA), 0u);
    ASSERT_EQ(m_handler.GetFlags(flags, latched), 0u);
    EXPECT_EQ(latched, 0u);
}

TEST_F(Handler, StatusAndArrivalSmoothingFromTheExtendedHeader)
{
    // Status: packet-size code 3, clock detected, ASI lock, rate OK; overflow and an error word.
    Packet(1, 100000, true, 0, 0x023F, 1);
    ZqeInpStatus status;
    ASSERT_EQ(m_handler.GetStatus(status), 0u);
    EXPECT_EQ(status.m_PacketSize, 3);
    EXPECT_EQ(status.m_NumInv, -1);
    EXPECT_EQ(status.m_ClkDet + status.m_AsiLock + status.m_RateOk + status.m_AsiInv, 4);
    int rate = 0;
    ASSERT_EQ(m_handler.GetTsRate(rate), 0u);
    EXPECT_EQ(rate, static_cast<int>(38000000ull * 188 / 204));
    std::uint32_t flags = 0, latched = 0, valueB = 0;
    ASSERT_EQ(m_handler.GetFlags(flags, latched), 0u);
    EXPECT_EQ(flags, ZQE_FLAG_OVERFLOW | ZQE_FLAG_ERROR);
    ASSERT_EQ(m_handler.GetValueB(valueB), 0u);
    EXPECT_EQ(valueB, 77u);

    // 10 ms of device time later the block arrives 15 ms later: its arrival becomes 10 ms.
    Packet(2, 100015, true, 54000 * 10, 0x0400);
    ASSERT_EQ(m_handler.GetFlags(flags, latched), 0u);
    EXPECT_EQ(flags, ZQE_FLAG_DEVICE);
    EXPECT_EQ(latched, ZQE_FLAG_OVERFLOW | ZQE_FLAG_ERROR | ZQE_FLAG_DEVICE);
    int load = 0;
    m_clock.m_now = 100109;
    ASSERT_EQ(m_handler.GetFifoLoad(load), 0u);
    EXPECT_EQ(load, 940);
    m_clock.m_now = 100110;
    ASSERT_EQ(m_handler.GetFifoLoad(load), 0u);
    EXPECT_EQ(load, 1880);
    // A block far later than the device's clock says starts a new anchor: its arrival is kept.
    Packet(3, 100515, true, 54000 * 20);
    m_clock.m_now = 100614;
    ASSERT_EQ(m_handler.GetFifoLoad(load), 0u);
    EXPECT_EQ(load, 1880);
    m_clock.m_now = 100615;
    ASSERT_EQ(m_handler.GetFifoLoad(load), 0u);
    EXPECT_EQ(load, 3072 - 3072 % 188);
    // A device clock that wrapped around still gives the right span.
    Packet(4, 100625, true, 54000 * 20 + 0xFFFFFFFFu - 54000 * 10 + 1 + 54000 * 20);
    EXPECT_EQ(m_handler.GetTsRate(rate), 0u);
}

TEST_F(Handler, ReadsAndTheirTimeOuts)
{
    std::uint8_t out[1880];
    std::memset(out, 0xCC, sizeof out);
    EXPECT_EQ(m_handler.Read(out, 940, 0), ZQE_E_INVALID_TIMEOUT);
    Packet(1, 100000);
    // One block is readable (940 bytes) after the hold time; 1880 never comes: time-out, and
    // nothing copied.
    EXPECT_EQ(m_handler.Read(out, 1880, 500), ZQAPI_E_TIMEOUT);
    EXPECT_EQ(out[0], 0xCC);
    ASSERT_EQ(m_handler.Read(out, 940, 500), 0u);
    EXPECT_EQ(std::memcmp(out, m_stream.data(), 940), 0);
    // Reception off: blocks are ignored.
    ASSERT_EQ(m_handler.SetRxControl(0), 0u);
    Packet(2, 100300);
    int load = -1;
    m_clock.m_now += 1000;
    ASSERT_EQ(m_handler.GetFifoLoad(load), 0u);
    EXPECT_EQ(load, 0);
    EXPECT_EQ(m_handler.SetRxControl(2), ZQAPI_E_INVALID_ARG);
    ASSERT_EQ(m_handler.Close(), 0u);
    EXPECT_EQ(m_handler.Read(out, 1, -1), ZQAPI_E_NOT_ATTACHED);
}

// A payload of other than one block never enters the FIFO (it would be copied as 1024 bytes).
TEST_F(Handler, OnlyWholeBlocksEnterTheFifo)
{
    const std::vector<std::uint8_t> shortPayload(1000, 0x47);
    RtxpPacket p;
    p.Flags = RTXP_FLAG_PAYLOAD;
    p.SeqNum = 1;
    p.PayloadLength = 1000;
    p.Payload = shortPayload.data();
    p.RxTime = 100000;
    m_handler.OnPacket(p);
    Packet(2, 100000);
    m_clock.m_now = 100200;
    int load = 0;
    ASSERT_EQ(m_handler.GetFifoLoad(load), 0u);
    EXPECT_EQ(load, 940);
    std::uint8_t out[940];
    ASSERT_EQ(m_handler.Read(out, 940, -1), 0u);
    EXPECT_EQ(std::memcmp(out, BlockOf(m_stream, 2), 940), 0);
}

// Every operation of a handler that is not open answers ZQAPI_E_NOT_ATTACHED; Close answers 0, and
// a second Open ZQAPI_E_ATTACHED.
TEST_F(Handler, NotOpenAndOpenTwice)
{
    const std::uint8_t ip[4] = {127, 77, 0, 254};
    std::uint8_t local[4] = {};
    int port = 0;
    EXPECT_EQ(m_handler.Open(ip, 1, 64 * 1024, 100, 200, 16, 100, local, port), ZQAPI_E_ATTACHED);
    ASSERT_EQ(m_handler.Close(), 0u);
    EXPECT_EQ(m_handler.Close(), 0u);
    int i = 0;
    std::int32_t mode = 0;
    std::uint32_t u = 0, v = 0;
    ZqeInpStatus status;
    std::uint8_t byte = 0;
    const std::pair<const char*, std::function<ZQAPI_RESULT()>> calls[] = {
        {"Start", [&] { return m_handler.Start(false); }},
        {"Read", [&] { return m_handler.Read(&byte, 1, -1); }},
        {"GetFifoLoad", [&] { return m_handler.GetFifoLoad(i); }},
        {"ClearFifo", [&] { return m_handler.ClearFifo(); }},
        {"ClearFlags", [&] { return m_handler.ClearFlags(0x82); }},
        {"SetRxControl", [&] { return m_handler.SetRxControl(1); }},
        {"SetRxMode", [&] { return m_handler.SetRxMode(18); }},
        {"GetRxMode", [&] { return m_handler.GetRxMode(mode); }},
        {"GetStatus", [&] { return m_handler.GetStatus(status); }},
        {"GetTsRate", [&] { return m_handler.GetTsRate(i); }},
        {"GetFlags", [&] { return m_handler.GetFlags(u, v); }},
        {"GetValueB", [&] { return m_handler.GetValueB(u); }},
        {"GetFifoSize", [&] { return m_handler.GetFifoSize(i); }},
    };
    for (const auto& [name, call] : calls) EXPECT_EQ(call(), ZQAPI_E_NOT_ATTACHED) << name;
    // Opened again, it works as new: the mode is the default 17 again.
    ASSERT_EQ(m_handler.Open(ip, 1, 64 * 1024, 100, 200, 16, 100, local, port), 0u);
    ASSERT_EQ(m_handler.GetRxMode(mode), 0u);
    EXPECT_EQ(mode, 17);
    ASSERT_EQ(m_handler.GetFifoSize(i), 0u);
    EXPECT_EQ(i, 64 * 1024);
}

// ---- End to end ----

std::string MakeTs(const std::string& dir)
{
    const std::string ts = dir + "/in.ts";
    const std::string cmd = "ffmpeg -v error -y -f lavfi -i testsrc=duration=2:size=320x240:rate=25 -c:v mpeg2video "
                            "-b:v 1500k -f mpegts '" + ts + "'";
    return std::system(cmd.c_str()) == 0 ? ts : std::string();
}

std::vector<std::uint8_t> ReadFile(const std::string& path)
{
    return QvTest::ReadFileBytes<std::vector<std::uint8_t>>(path);
}

struct Streamed {
    std::vector<std::uint8_t> received;
    std::vector<std::string> peerLog;
    std::uint32_t latched = 0;
};

Streamed StreamThrough(const std::string& dir, const std::string& ts, const std::vector<std::string>& options,
                       int bytes)
{
    Streamed out;
    const std::string script = std::string(QV_SOURCE_DIR) + "/tests/Zqapi/rpc/rtxp_peer.py";
    std::vector<std::string> args = {script, "stream", "--host", "127.77.0.249", "--port-file", dir + "/port",
                                     "--peer-file", dir + "/peer", "--ts", ts, "--out", dir + "/out"};
    args.insert(args.end(), options.begin(), options.end());
    std::remove((dir + "/port").c_str());
    std::remove((dir + "/peer").c_str());
    std::remove((dir + "/out").c_str());
    PythonPeer peer(args);
    const std::string port = WaitForFile(dir + "/port");
    if (port.empty()) return out;
    ZqeInpHandler handler;
    handler.SetDataPortBase(std::stoi(port) - 1);
    const std::uint8_t ip[4] = {127, 77, 0, 249};
    std::uint8_t local[4] = {};
    int localPort = 0;
    if (handler.Open(ip, 1, 8 << 20, 100, 200, 16, 100, local, localPort) != 0 || handler.Start() != 0 ||
        handler.SetRxControl(1) != 0)
        return out;
    char text[64];
    std::snprintf(text, sizeof text, "%d.%d.%d.%d %d", local[0], local[1], local[2], local[3], localPort);
    std::ofstream(dir + "/peer.tmp") << text;
    std::rename((dir + "/peer.tmp").c_str(), (dir + "/peer").c_str());
    out.received.resize(static_cast<std::size_t>(bytes));
    if (handler.Read(out.received.data(), bytes, 15000) != 0) out.received.clear();
    std::uint32_t flags = 0;
    handler.GetFlags(flags, out.latched);
    peer.Wait();
    std::istringstream log(WaitForFile(dir + "/out"));
    for (std::string line; std::getline(log, line);) out.peerLog.push_back(line);
    return out;
}

TEST(RtxpEndToEnd, AStreamWithHeldBackAndReorderedBlocksReadsBackEqual)
{
    const std::string dir = TempDir();
    const std::string ts = MakeTs(dir);
    ASSERT_FALSE(ts.empty()) << "ffmpeg could not make the stream";
    const std::vector<std::uint8_t> original = ReadFile(ts);
    const int blocks = static_cast<int>(original.size() / 1024);
    ASSERT_GT(blocks, 100);
    const int bytes = blocks * 1024 / 188 * 188 - 188;  // whole packets short of the last block's end
    // Numbering from 65530 crosses the wrap from 65535 to 0.
    Streamed s = StreamThrough(dir, ts, {"--first", "65530", "--drop", "7,40,41", "--swap", "60"}, bytes);
    ASSERT_EQ(s.received.size(), static_cast<std::size_t>(bytes));
    EXPECT_EQ(std::memcmp(s.received.data(), original.data(), static_cast<std::size_t>(bytes)), 0);
    EXPECT_EQ(s.latched & ZQE_FLAG_ERROR, 0u);
    {
        std::ofstream(dir + "/got.ts", std::ios::binary)
            .write(reinterpret_cast<const char*>(s.received.data()), static_cast<std::streamsize>(bytes));
        const std::string cmd = "ffprobe -v error -show_entries stream=codec_name -of csv=p=0 '" + dir + "/got.ts' > '" +
                                dir + "/probe'";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        EXPECT_NE(WaitForFile(dir + "/probe").find("mpeg2video"), std::string::npos);
    }
    // The host sent only keep-alives and resend requests; every request was answered with 0x110.
    int requests = 0, answers = 0, keepAlives = 0;
    for (const auto& line : s.peerLog) {
        EXPECT_NE(line[0], 'X') << line;
        requests += line[0] == 'R';
        answers += line[0] == 'A';
        keepAlives += line[0] == 'K';
    }
    auto seqOf = [](int index) { return std::to_string((65530 + index) & 0xFFFF); };
    for (int index : {7, 40, 41})
        EXPECT_NE(std::find(s.peerLog.begin(), s.peerLog.end(), "R " + seqOf(index)), s.peerLog.end()) << index;
    EXPECT_EQ(requests, answers);
    EXPECT_GE(keepAlives, 1);

    // A block lost for good: null packets with the error indicator from its first packet start,
    // the packet it cuts marked, the loss latched; everything else as sent.
    const int lost = 30;
    Streamed l = StreamThrough(dir, ts, {"--lose", std::to_string(lost)}, bytes);
    ASSERT_EQ(l.received.size(), static_cast<std::size_t>(bytes));
    EXPECT_EQ(l.latched & ZQE_FLAG_ERROR, ZQE_FLAG_ERROR);
    for (int k = 0; (k + 1) * 188 <= bytes; k++) {
        const int start = k * 188, end = start + 188;
        const std::uint8_t* p = l.received.data() + start;
        const std::uint8_t* o = original.data() + start;
        if (end <= lost * 1024 || start >= (lost + 1) * 1024) {
            if (start < (lost + 1) * 1024 + 188 && end > (lost + 1) * 1024) continue;  // cut at the far end
            ASSERT_EQ(std::memcmp(p, o, 188), 0) << k;
        } else if (start < lost * 1024) {
            EXPECT_EQ(p[1], o[1] | 0x80) << k;  // the cut packet, marked
        } else {
            EXPECT_EQ(p[0], 0x47) << k;
            EXPECT_EQ(p[1], 0x9F) << k;
            EXPECT_EQ(p[2], 0xFF) << k;
        }
    }
    std::system(("rm -rf '" + dir + "'").c_str());
}

}  // namespace RtxpReceiveTest
