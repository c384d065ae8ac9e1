// The RTXP packet channel: its wire form byte for byte and against a Python decoder and encoder
// written from the packet layout, its send rules and its stop.

#include "PythonPeer.h"

#include "Zqapi/public/ZqResult.h"
#include "Zqapi/rpc/RtxpChannel.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <zlib.h>

using namespace Zqapi;
using namespace ZqeTest;

namespace RtxpChannelTest {

std::string Hex(const std::uint8_t* p, int n)
{
    std::string out;
    char b[4];
    for (int i = 0; i < n; i++) {
        std::snprintf(b, sizeof b, "%02x ", p[i]);
        out += b;
    }
    if (!out.empty()) out.pop_back();
    return out;
}

TEST(RtxpWire, TheFourEncodedExamples)
{
    std::vector<std::uint8_t> data(1024);
    for (std::size_t i = 0; i < data.size(); i++) data[i] = static_cast<std::uint8_t>(i);
    struct Case {
        RtxpPacket packet;
        const char* header;
        int length;
    };
    RtxpPacket keepAlive;
    keepAlive.Flags = RTXP_FLAG_KEEP_ALIVE;
    RtxpPacket resend;
    resend.Flags = RTXP_FLAG_RESEND_REQUEST;
    resend.SeqNum = 0x1234;
    RtxpPacket dataPacket;
    dataPacket.Flags = RTXP_FLAG_PAYLOAD;
    dataPacket.SeqNum = 5;
    dataPacket.PayloadLength = 1024;
    dataPacket.Payload = data.data();
    RtxpPacket again = dataPacket;
    again.Flags = RTXP_FLAG_PAYLOAD | RTXP_FLAG_RESENT;
    const Case cases[] = {
        {keepAlive, "40 00 00 00 00 00 00 00", 8},
        {resend, "20 00 00 00 12 34 00 00", 8},
        {dataPacket, "10 00 04 00 00 05 00 00", 1032},
        {again, "10 01 04 00 00 05 00 00", 1032},
    };
    for (const auto& c : cases) {
        std::uint8_t out[RTXP_MAX_DATAGRAM];
        int length = 0;
        ASSERT_EQ(RtxpEncode(c.packet, out, length), 0u);
        EXPECT_EQ(Hex(out, 8), c.header);
        EXPECT_EQ(length, c.length);
        if (length > 8) {
            EXPECT_EQ(std::memcmp(out + 8, data.data(), 1024), 0);
        }
    }
}

TEST(RtxpWire, PayloadLimits)
{
    std::vector<std::uint8_t> data(1500);
    struct Case {
        std::uint16_t flags;
        std::uint16_t length;
        bool withData;
        std::uint32_t result;
    };
    const Case cases[] = {
        {0x10, 1492, true, 0}, {0x10, 1493, true, ZQAPI_E_ATTACHED}, {0x90, 1472, true, 0},
        {0x90, 1473, true, ZQAPI_E_ATTACHED}, {0x10, 10, false, ZQAPI_E_ATTACHED},
        {0x40, 1400, false, 0},  // no payload flag: the length field is sent, no bytes
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        RtxpPacket p;
        p.Flags = c.flags;
        p.PayloadLength = c.length;
        p.Payload = c.withData ? data.data() : nullptr;
        std::uint8_t out[RTXP_MAX_DATAGRAM];
        int length = 0;
        EXPECT_EQ(RtxpEncode(p, out, length), c.result);
        if (c.flags == 0x40) {
            EXPECT_EQ(length, 8);
        }
    }
}

// A UDP socket of the test standing for the device's port.
class DevicePort {
public:
    explicit DevicePort(const char* host = "127.77.0.253")
    {
        m_fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        inet_pton(AF_INET, host, &a.sin_addr);
        bind(m_fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t n = sizeof a;
        getsockname(m_fd, reinterpret_cast<sockaddr*>(&a), &n);
        m_port = ntohs(a.sin_port);
        std::memcpy(m_ip, &a.sin_addr, 4);
        timeval tv{2, 0};
        setsockopt(m_fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    }
    ~DevicePort() { close(m_fd); }
    int Port() const { return m_port; }
    const std::uint8_t* Ip() const { return m_ip; }
    // The next datagram (empty after 2 s), and where it came from.
    std::vector<std::uint8_t> Receive()
    {
        std::vector<std::uint8_t> b(2048);
        socklen_t n = sizeof m_from;
        const ssize_t got = recvfrom(m_fd, b.data(), b.size(), 0, reinterpret_cast<sockaddr*>(&m_from), &n);
        b.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
        return b;
    }
    void SendTo(const std::uint8_t ip[4], int port, const std::vector<std::uint8_t>& d)
    {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_port = htons(static_cast<std::uint16_t>(port));
        std::memcpy(&a.sin_addr, ip, 4);
        sendto(m_fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    }

private:
    int m_fd = -1;
    int m_port = 0;
    std::uint8_t m_ip[4] = {};
    sockaddr_in m_from{};
};

struct Collector {
    std::mutex mutex;
    std::vector<RtxpPacket> packets;
    std::vector<std::uint32_t> crcs;
    std::atomic<int> count{0};
    static void OnPacket(void* context, RtxpPacket* p)
    {
        auto* self = static_cast<Collector*>(context);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->packets.push_back(*p);
        self->crcs.push_back(p->Payload != nullptr ? crc32(crc32(0, nullptr, 0), p->Payload, p->PayloadLength)
                                                   : 0xFFFFFFFFu);
        self->packets.back().Payload = nullptr;
        self->count++;
    }
};

std::string Line(const RtxpPacket& p, std::uint32_t crc)
{
    std::ostringstream out;
    out << 1 << ' ' << p.Flags << ' ' << p.PayloadLength << ' ' << p.SeqNum << ' ' << p.DeviceTime << ' '
        << p.DeviceFifoLoad << ' ' << p.StatusWord << ' ' << p.ErrorWord << ' ' << p.TsRate << ' ' << p.DeviceCounter
        << ' ' << (crc == 0xFFFFFFFFu ? std::string("-1") : std::to_string(crc));
    return out.str();
}

TEST(RtxpChannel, DeliversWhatThePythonPeerDecodesAsWellFormed)
{
    const std::string dir = TempDir();
    const std::string script = std::string(QV_SOURCE_DIR) + "/tests/Zqapi/rpc/rtxp_peer.py";
    PythonPeer peer({script, "send", "--host", "127.77.0.252", "--port-file", dir + "/port", "--peer-file",
                     dir + "/peer", "--out", dir + "/out"});
    const std::string port = WaitForFile(dir + "/port");
    ASSERT_FALSE(port.empty()) << "the Python peer did not start";
    Collector got;
    RtxpChannel channel;
    const std::uint8_t device[4] = {127, 77, 0, 252};
    std::uint8_t local[4] = {};
    int localPort = 0;
    ASSERT_EQ(channel.Open(device, std::stoi(port), local, localPort, &Collector::OnPacket, &got), 0u);
    ASSERT_EQ(channel.Start(), 0u);
    {
        char text[64];
        std::snprintf(text, sizeof text, "%d.%d.%d.%d %d", local[0], local[1], local[2], local[3], localPort);
        std::ofstream(dir + "/peer.tmp") << text;
        std::rename((dir + "/peer.tmp").c_str(), (dir + "/peer").c_str());
    }
    ASSERT_TRUE(peer.Wait());
    std::istringstream expected(WaitForFile(dir + "/out"));
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::vector<std::string> wanted;
    for (std::string line; std::getline(expected, line);)
        if (line.rfind("1 ", 0) == 0) wanted.push_back(line);
    ASSERT_GE(wanted.size(), 6u);
    while (got.count.load() < static_cast<int>(wanted.size()) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    channel.Stop();
    std::vector<std::string> seen;
    for (std::size_t i = 0; i < got.packets.size(); i++) seen.push_back(Line(got.packets[i], got.crcs[i]));
    EXPECT_EQ(seen, wanted);
    std::system(("rm -rf " + dir).c_str());
}

TEST(RtxpChannel, WhatItSendsThePythonPeerDecodes)
{
    const std::string dir = TempDir();
    const std::string script = std::string(QV_SOURCE_DIR) + "/tests/Zqapi/rpc/rtxp_peer.py";
    PythonPeer peer({script, "decode", "--host", "127.77.0.252", "--port-file", dir + "/port", "--count", "5",
                     "--out", dir + "/out"});
    const std::string port = WaitForFile(dir + "/port");
    ASSERT_FALSE(port.empty());
    Collector got;
    RtxpChannel channel;
    const std::uint8_t device[4] = {127, 77, 0, 252};
    std::uint8_t local[4] = {};
    int localPort = 0;
    ASSERT_EQ(channel.Open(device, std::stoi(port), local, localPort, &Collector::OnPacket, &got), 0u);
    ASSERT_EQ(channel.Start(), 0u);
    std::vector<std::uint8_t> data(1024);
    for (std::size_t i = 0; i < data.size(); i++) data[i] = static_cast<std::uint8_t>(i * 13);
    std::vector<RtxpPacket> sent(5);
    sent[0].Flags = RTXP_FLAG_KEEP_ALIVE;
    sent[1].Flags = RTXP_FLAG_RESEND_REQUEST;
    sent[1].SeqNum = 0x1234;
    sent[2].Flags = RTXP_FLAG_PAYLOAD;
    sent[2].SeqNum = 65535;
    sent[2].PayloadLength = 1024;
    sent[2].Payload = data.data();
    sent[3] = sent[2];
    sent[3].Flags |= RTXP_FLAG_RESENT;
    sent[4].Flags = RTXP_FLAG_EXTENDED | RTXP_FLAG_PAYLOAD;
    sent[4].PayloadLength = 1024;
    sent[4].Payload = data.data();
    sent[4].DeviceTime = 0xFEDCBA98;
    sent[4].DeviceFifoLoad = 77;
    sent[4].StatusWord = 0x0204;
    sent[4].ErrorWord = 0x8001;
    sent[4].TsRate = 38000000;
    sent[4].DeviceCounter = 3;
    std::vector<std::string> wanted;
    for (const auto& p : sent) {
        ASSERT_EQ(channel.Send(p), 0u);
        wanted.push_back(Line(p, p.Payload != nullptr ? crc32(crc32(0, nullptr, 0), p.Payload, p.PayloadLength)
                                                      : 0xFFFFFFFFu));
    }
    ASSERT_TRUE(peer.Wait());
    std::istringstream decoded(WaitForFile(dir + "/out"));
    std::vector<std::string> seen;
    for (std::string line; std::getline(decoded, line);) seen.push_back(line);
    EXPECT_EQ(seen, wanted);
    std::system(("rm -rf " + dir).c_str());
}

TEST(RtxpChannel, SendRules)
{
    DevicePort device;
    Collector got;
    RtxpChannel channel;
    std::uint8_t local[4] = {};
    int localPort = 0;
    RtxpPacket keepAlive;
    keepAlive.Flags = RTXP_FLAG_KEEP_ALIVE;
    // Nothing goes before Start.
    EXPECT_EQ(channel.Send(keepAlive), ZQAPI_E_INTERNAL);
    EXPECT_EQ(channel.Open(device.Ip(), device.Port(), local, localPort, nullptr, &got), ZQAPI_E_INTERNAL);
    ASSERT_EQ(channel.Open(device.Ip(), device.Port(), local, localPort, &Collector::OnPacket, &got), 0u);
    EXPECT_EQ(channel.Send(keepAlive), ZQAPI_E_INTERNAL);
    // A second Open on the connected channel fails and leaves the first connection.
    std::uint8_t local2[4] = {};
    int localPort2 = 0;
    EXPECT_EQ(channel.Open(device.Ip(), device.Port() + 1, local2, localPort2, &Collector::OnPacket, &got),
              ZQAPI_E_IN_USE);
    ASSERT_EQ(channel.Start(), 0u);
    ASSERT_EQ(channel.Send(keepAlive), 0u);
    const auto first = device.Receive();
    ASSERT_EQ(first.size(), 8u);
    EXPECT_EQ(first[0], 0x40);

    // Every eighth accepted send is made in blocking mode; refused sends do not count.
    RtxpPacket tooLong;
    tooLong.Flags = RTXP_FLAG_PAYLOAD;
    tooLong.PayloadLength = 1493;
    std::vector<std::uint8_t> data(1500);
    tooLong.Payload = data.data();
    for (int i = 0; i < 22; i++) {
        ASSERT_EQ(channel.Send(keepAlive), 0u);
        EXPECT_EQ(channel.Send(tooLong), ZQAPI_E_ATTACHED);
    }
    EXPECT_EQ(channel.BlockingSends(), 2);  // the 8th, 16th (23 accepted so far)
    ASSERT_EQ(channel.Send(keepAlive), 0u);
    EXPECT_EQ(channel.BlockingSends(), 3);  // the 24th
    for (int i = 0; i < 23; i++) EXPECT_EQ(device.Receive().size(), 8u);

    // The device's datagrams reach the callback, with the channel's arrival tick.
    device.SendTo(local, localPort, {0x40, 0, 0, 0, 0, 0, 0, 0});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (got.count.load() < 1 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    EXPECT_EQ(got.count.load(), 1);
}

TEST(RtxpChannel, StopEndsTheCallbacksPromptly)
{
    DevicePort device;
    Collector got;
    RtxpChannel channel;
    std::uint8_t local[4] = {};
    int localPort = 0;
    ASSERT_EQ(channel.Open(device.Ip(), device.Port(), local, localPort, &Collector::OnPacket, &got), 0u);
    EXPECT_EQ(channel.Stop(), 0u);  // never started: nothing happens
    ASSERT_EQ(channel.Start(), 0u);
    std::atomic<bool> sending{true};
    std::thread sender([&] {
        while (sending.load()) {
            device.SendTo(local, localPort, {0x40, 0, 0, 0, 0, 0, 0, 0});
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (got.count.load() < 20 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(channel.Stop(), 0u);
    // The receiving thread looks at the stop at least every 500 ms; one that never ends hangs here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10));
    const int after = got.count.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(got.count.load(), after);
    sending = false;
    sender.join();
    EXPECT_EQ(channel.Stop(), 0u);  // twice is harmless
    RtxpPacket keepAlive;
    keepAlive.Flags = RTXP_FLAG_KEEP_ALIVE;
    EXPECT_EQ(channel.Send(keepAlive), ZQAPI_E_INTERNAL);
}

}  // namespace RtxpChannelTest
