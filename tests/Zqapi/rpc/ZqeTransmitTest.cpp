// The transmit data path of a network device's output port against a device played by the test:
// a UDP socket on the loopback address that reads the blocks and sends status packets and resend
// requests, with the handler's clock driven by the test.

#include "Zqapi/rpc/RtxpChannel.h"
#include "Zqapi/rpc/ZqeOutpHandler.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <cstring>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

namespace ZqeTransmitTest {
namespace {

using namespace Zqapi;

class TestClock : public ZqeClock {
public:
    std::uint32_t Now() override { return m_now.load(); }
    void Sleep(std::uint32_t milliseconds) override
    {
        m_sleeps.push_back(milliseconds);
        m_now += milliseconds;
    }
    std::atomic<std::uint32_t> m_now{100000};
    std::vector<std::uint32_t> m_sleeps;
};

struct Datagram {
    RtxpPacket packet;
    std::vector<std::uint8_t> payload;
};

class Transmit : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_fd = socket(AF_INET, SOCK_DGRAM, 0);
        ASSERT_GE(m_fd, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
        socklen_t length = sizeof a;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &length);
        m_devicePort = ntohs(a.sin_port);
        for (int i = 0; i < 4096; ++i) m_data.push_back(static_cast<std::uint8_t>(i * 7 + i / 256));
    }
    void TearDown() override
    {
        m_handler.Close();
        if (m_fd >= 0) close(m_fd);
    }
    void Open(int fifoSize, bool start = true)
    {
        const std::uint8_t device[4] = {127, 0, 0, 1};
        std::uint8_t local[4];
        int localPort = 0;
        m_handler.SetDataPortBase(m_devicePort - 1);
        ASSERT_EQ(m_handler.Open(device, 1, fifoSize, 100, 250, 16, 100, local, localPort), ZQAPI_OK);
        m_host.sin_family = AF_INET;
        std::memcpy(&m_host.sin_addr, local, 4);
        m_host.sin_port = htons(static_cast<std::uint16_t>(localPort));
        if (start) {
            ASSERT_EQ(m_handler.Start(false), ZQAPI_OK);
        }
    }
    // The datagrams that arrive within the time (the first waited for up to the time, the rest
    // up to 200 ms each).
    std::vector<Datagram> Receive(int firstWaitMs = 2000)
    {
        std::vector<Datagram> out;
        int wait = firstWaitMs;
        for (;;) {
            pollfd p{m_fd, POLLIN, 0};
            if (poll(&p, 1, wait) <= 0) break;
            std::uint8_t buffer[2048];
            const ssize_t n = recv(m_fd, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            Datagram d;
            if (!RtxpDecode(buffer, static_cast<int>(n), d.packet)) continue;
            if (d.packet.Payload != nullptr) d.payload.assign(d.packet.Payload, d.packet.Payload + d.packet.PayloadLength);
            d.packet.Payload = nullptr;
            out.push_back(d);
            wait = 200;
        }
        return out;
    }
    // A status packet of the device, handed to the handler as its receive thread would.
    void Status(std::uint16_t sequence, std::uint32_t load, std::uint16_t status = 0, std::uint16_t error = 0)
    {
        RtxpPacket r;
        r.Flags = RTXP_FLAG_EXTENDED;
        r.SeqNum = sequence;
        r.DeviceFifoLoad = load;
        r.StatusWord = status;
        r.ErrorWord = error;
        r.DeviceTime = m_deviceTime += 54000;
        r.RxTime = m_clock.Now();
        m_handler.OnPacket(r);
    }
    void AskResend(std::uint16_t sequence)
    {
        RtxpPacket r;
        r.Flags = RTXP_FLAG_RESEND_REQUEST;
        r.SeqNum = sequence;
        m_handler.OnPacket(r);
    }
    int Load()
    {
        int load = -1;
        EXPECT_EQ(m_handler.GetFifoLoad(load), ZQAPI_OK);
        return load;
    }

    TestClock m_clock;
    ZqeOutpHandler m_handler{m_clock};
    int m_fd = -1;
    int m_devicePort = 0;
    sockaddr_in m_host{};
    std::uint32_t m_deviceTime = 0;
    std::vector<std::uint8_t> m_data;
};

TEST_F(Transmit, WholeBlocksGoOutAndTheRestIsStaged)
{
    Open(1 << 20);
    EXPECT_EQ(m_handler.Write(m_data.data(), 100), ZQAPI_E_IDLE);
    ASSERT_EQ(m_handler.SetTxControl(ZQE_TX_SEND), ZQAPI_OK);
    int taken = 0;
    ASSERT_EQ(m_handler.Write(m_data.data(), 1500, &taken), ZQAPI_OK);
    EXPECT_EQ(taken, 1500);
    EXPECT_EQ(m_handler.Staged(), 476);
    auto got = Receive();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].packet.Flags, RTXP_FLAG_PAYLOAD);
    EXPECT_EQ(got[0].packet.SeqNum, 1);
    EXPECT_EQ(got[0].payload, std::vector<std::uint8_t>(m_data.begin(), m_data.begin() + 1024));

    ASSERT_EQ(m_handler.Write(m_data.data() + 1500, 548), ZQAPI_OK);
    EXPECT_EQ(m_handler.Staged(), 0);
    got = Receive();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].packet.SeqNum, 2);
    EXPECT_EQ(got[0].payload, std::vector<std::uint8_t>(m_data.begin() + 1024, m_data.begin() + 2048));

    // 100 bytes: nothing sent, staged and counted in the load (no rate, nothing drained).
    ASSERT_EQ(m_handler.Write(m_data.data(), 100), ZQAPI_OK);
    EXPECT_TRUE(Receive(300).empty());
    Status(2, 0);
    EXPECT_EQ(Load(), 100);
}

TEST_F(Transmit, TheLoadEstimate)
{
    Open(1 << 20);
    ASSERT_EQ(m_handler.SetTxControl(ZQE_TX_SEND), ZQAPI_OK);
    ASSERT_EQ(m_handler.SetTsRate(8000000), ZQAPI_OK);
    ASSERT_EQ(m_handler.Write(m_data.data(), 4096), ZQAPI_OK);
    ASSERT_EQ(m_handler.Write(m_data.data(), 4096), ZQAPI_OK);
    ASSERT_EQ(m_handler.Write(m_data.data(), 2048), ZQAPI_OK);
    Status(0, 0);  // ten blocks unacknowledged, nothing in the device
    struct Row {
        std::uint32_t after;
        int load;
    };
    for (const Row& row : {Row{0, 10240}, Row{5, 5240}, Row{10, 240}, Row{20, 0}}) {
        const std::uint32_t base = m_clock.m_now.load();
        m_clock.m_now = base + row.after;
        EXPECT_EQ(Load(), row.load) << row.after;
        m_clock.m_now = base;
    }
    // Acknowledged up to 6 with 3000 bytes in the device: four blocks in flight.
    Status(6, 3000);
    EXPECT_EQ(Load(), 4 * 1024 + 3000);
    // In hold nothing drains.
    ASSERT_EQ(m_handler.SetTxControl(ZQE_TX_HOLD), ZQAPI_OK);
    m_clock.m_now += 1000;
    EXPECT_EQ(Load(), 4 * 1024 + 3000);
    // The load never passes the capacity.
    Status(6, 50000000);
    EXPECT_EQ(Load(), 1 << 20);
}

TEST_F(Transmit, UnderflowOnlyWhileSending)
{
    Open(1 << 20);
    struct Row {
        int control;
        std::uint16_t sequence;
        std::uint32_t load;
        std::uint16_t status;
        bool underflow;
    };
    const Row rows[] = {
        {ZQE_TX_SEND, 5, 0, 0, true},      // empty while sending
        {ZQE_TX_HOLD, 5, 0, 0, false},     // empty in hold: not an underflow
        {ZQE_TX_SEND, 0, 0, 0, false},     // nothing sent yet
        {ZQE_TX_SEND, 5, 2048, 0, false},  // data left
        {ZQE_TX_HOLD, 5, 2048, 0x200, true},  // the device says so
    };
    for (const Row& row : rows) {
        m_handler.SetTxControl(row.control);
        m_handler.ClearFlags(0xFF);
        m_handler.TakeUnderflow();
        Status(row.sequence, row.load, row.status);
        std::uint32_t flags = 0, latched = 0;
        ASSERT_EQ(m_handler.GetFlags(flags, latched), ZQAPI_OK);
        EXPECT_EQ((latched & ZQE_FLAG_UNDERFLOW) != 0, row.underflow) << row.control << " " << row.load;
        EXPECT_EQ(m_handler.TakeUnderflow(), row.underflow);
    }
    Status(5, 100, 0x400, 7);
    std::uint32_t flags = 0, latched = 0;
    m_handler.GetFlags(flags, latched);
    EXPECT_EQ(flags, ZQE_FLAG_DEVICE | ZQE_FLAG_ERROR);
}

TEST_F(Transmit, ResendsByAge)
{
    Open(4096);  // a ring of five blocks
    ASSERT_EQ(m_handler.SetTxControl(ZQE_TX_SEND), ZQAPI_OK);
    std::vector<std::uint8_t> stream;
    for (int i = 0; i < 7; ++i) {
        std::vector<std::uint8_t> block(1024, static_cast<std::uint8_t>(0x10 + i));
        Status(static_cast<std::uint16_t>(i), 1024);  // acknowledged as they go
        ASSERT_EQ(m_handler.Write(block.data(), 1024), ZQAPI_OK) << i;
    }
    ASSERT_EQ(Receive().size(), 7u);  // sequences 1 to 7; the ring holds 3 to 7
    struct Row {
        std::uint16_t sequence;
        bool answered;
    };
    for (const Row& row : {Row{7, true}, Row{3, true}, Row{2, false}, Row{8, false}, Row{100, false}}) {
        AskResend(row.sequence);
        const auto got = Receive(row.answered ? 2000 : 300);
        ASSERT_EQ(got.size(), row.answered ? 1u : 0u) << row.sequence;
        if (!row.answered) continue;
        EXPECT_EQ(got[0].packet.Flags, RTXP_FLAG_PAYLOAD | RTXP_FLAG_RESENT);
        EXPECT_EQ(got[0].packet.SeqNum, row.sequence);
        EXPECT_EQ(got[0].payload, std::vector<std::uint8_t>(1024, static_cast<std::uint8_t>(0x10 + row.sequence - 1)));
    }
    ASSERT_EQ(m_handler.SetTxControl(ZQE_TX_IDLE), ZQAPI_OK);
    AskResend(7);
    EXPECT_TRUE(Receive(300).empty());
}

TEST_F(Transmit, UnacknowledgedBlocksAreNeverOverwritten)
{
    Open(4096);  // five blocks
    ASSERT_EQ(m_handler.SetTxControl(ZQE_TX_SEND), ZQAPI_OK);
    std::vector<std::uint8_t> big(8 * 1024 + 300, 0x5A);
    int taken = -1;
    EXPECT_EQ(m_handler.Write(big.data(), static_cast<int>(big.size()), &taken), ZQAPI_E_BUF_TOO_SMALL);
    EXPECT_EQ(taken, 5 * 1024);
    EXPECT_EQ(Receive().size(), 5u);
    // Acknowledged up to 2: two blocks more fit.
    Status(2, 0);
    EXPECT_EQ(m_handler.Write(big.data(), 3 * 1024, &taken), ZQAPI_E_BUF_TOO_SMALL);
    EXPECT_EQ(taken, 2 * 1024);
    // The oldest unacknowledged block (3) still answers a resend.
    AskResend(3);
    const auto got = Receive();
    ASSERT_EQ(got.size(), 3u);  // blocks 6 and 7, then the resend of 3
    EXPECT_EQ(got[2].packet.SeqNum, 3);
}

TEST_F(Transmit, AFailedSendReportsWhatWasTaken)
{
    Open(1 << 20, false);  // the channel is not started: every send fails
    ASSERT_EQ(m_handler.SetTxControl(ZQE_TX_SEND), ZQAPI_OK);
    int taken = -1;
    EXPECT_EQ(m_handler.Write(m_data.data(), 3000, &taken), ZQAPI_E_INTERNAL);
    EXPECT_EQ(taken, 1024);  // the failed block is in the ring, nothing after it staged
    EXPECT_EQ(m_handler.Staged(), 0);
}

TEST_F(Transmit, OneHoldPause)
{
    Open(1 << 20);
    ASSERT_EQ(m_handler.SetTsRate(8000000), ZQAPI_OK);
    ASSERT_EQ(m_handler.SetTxControl(ZQE_TX_HOLD), ZQAPI_OK);
    std::vector<std::uint8_t> block(10 * 1024, 1);
    // 100,000 bytes is the data of one 100 ms pause at 8 Mbit/s: the tenth write brings the load
    // to 102,400 bytes.
    for (int i = 0; i < 9; ++i) ASSERT_EQ(m_handler.Write(block.data(), 10 * 1024), ZQAPI_OK);
    EXPECT_TRUE(m_clock.m_sleeps.empty());
    ASSERT_EQ(m_handler.Write(block.data(), 10 * 1024), ZQAPI_OK);
    EXPECT_EQ(m_clock.m_sleeps, std::vector<std::uint32_t>{100});
    ASSERT_EQ(m_handler.Write(block.data(), 10 * 1024), ZQAPI_OK);
    EXPECT_EQ(m_clock.m_sleeps.size(), 1u);
}

// Setting the size the FIFO already has changes nothing: the ring keeps its sequence, and so does
// what the device acknowledged of it.
TEST_F(Transmit, TheSameFifoSizeKeepsTheAcknowledgedBlocks)
{
    Open(1 << 20);
    ASSERT_EQ(m_handler.SetTxControl(ZQE_TX_SEND), ZQAPI_OK);
    ASSERT_EQ(m_handler.SetTsRate(80000000), ZQAPI_OK);
    for (int i = 0; i < 25; ++i) ASSERT_EQ(m_handler.Write(m_data.data(), 4096), ZQAPI_OK);
    Status(100, 0);  // every block acknowledged, nothing in the device
    ASSERT_EQ(m_handler.SetTxControl(ZQE_TX_IDLE), ZQAPI_OK);
    EXPECT_EQ(Load(), 0);
    ASSERT_EQ(m_handler.SetFifoSize(1 << 20), ZQAPI_OK);
    EXPECT_EQ(Load(), 0);
    Receive(200);  // what went out before
    ASSERT_EQ(m_handler.SetTxControl(ZQE_TX_SEND), ZQAPI_OK);
    ASSERT_EQ(m_handler.Write(m_data.data(), 1024), ZQAPI_OK);
    const std::vector<Datagram> sent = Receive();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].packet.SeqNum, 101);
    EXPECT_EQ(Load(), 1024);
    // Another size starts the ring again.
    ASSERT_EQ(m_handler.SetTxControl(ZQE_TX_IDLE), ZQAPI_OK);
    ASSERT_EQ(m_handler.SetFifoSize(65536), ZQAPI_OK);
    EXPECT_EQ(Load(), 0);
}

TEST_F(Transmit, ControlAndSizeRules)
{
    std::uint8_t none[1] = {};
    int value = 0;
    EXPECT_EQ(m_handler.Write(none, 1), ZQAPI_E_NOT_ATTACHED);
    EXPECT_EQ(m_handler.GetFifoLoad(value), ZQAPI_E_NOT_ATTACHED);
    EXPECT_EQ(m_handler.Close(), ZQAPI_OK);
    Open(1 << 20);
    const std::uint8_t device[4] = {127, 0, 0, 1};
    std::uint8_t local[4];
    int port = 0;
    EXPECT_EQ(m_handler.Open(device, 1, 4096, 100, 250, 16, 100, local, port), ZQAPI_E_ATTACHED);
    EXPECT_EQ(m_handler.SetFifoSize(1000), ZQAPI_E_INVALID_SIZE);
    EXPECT_EQ(m_handler.SetFifoSize(4 << 20), ZQAPI_E_INVALID_SIZE);
    EXPECT_EQ(m_handler.SetFifoSize(65536), ZQAPI_OK);
    EXPECT_EQ(m_handler.GetFifoSize(value), ZQAPI_OK);
    EXPECT_EQ(value, 65536);
    m_handler.SetTxControl(ZQE_TX_SEND);
    EXPECT_EQ(m_handler.SetFifoSize(8192), ZQAPI_E_IN_USE);
    // No packet from the device for more than ten link time-outs: no link, and writes refused.
    m_handler.KeepAliveStep(2400);
    EXPECT_EQ(m_handler.Write(none, 1), ZQAPI_OK);
    m_handler.KeepAliveStep(200);
    EXPECT_EQ(m_handler.Write(none, 1), ZQAPI_E_NO_LINK);
    // The keep-alive went out after the interval.
    bool keepAlive = false;
    for (const auto& d : Receive()) keepAlive = keepAlive || d.packet.Flags == RTXP_FLAG_KEEP_ALIVE;
    EXPECT_TRUE(keepAlive);
    Status(0, 0);
    m_handler.KeepAliveStep(10);
    EXPECT_EQ(m_handler.Write(none, 1), ZQAPI_OK);
}

}  // namespace
}  // namespace ZqeTransmitTest
