// Live reception on this machine: loopback unicast, source filtering, raw sockets and two
// multicast groups on one port inside a network namespace of the test's own.

#include "Quillonview/inputs/IpHeaders.h"
#include "Quillonview/inputs/IpInputChannel.h"
#include "Quillonview/inputs/IpSourceManager.h"
#include "Quillonview/inputs/net/NetTestSupport.h"
#include "tests/Zqapi/NetNamespaceSupport.h"

#include <gtest/gtest.h>

#include <net/if.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace IpInputChannelTestLocal {

using namespace NetTest;

namespace {

// A UDP sender bound to a chosen local address (so that the receiver sees that source).
class Sender {
public:
    explicit Sender(uint32_t localNet = htonl(INADDR_LOOPBACK), uint32_t multicastInterface = 0)
    {
        m_fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        local.sin_addr.s_addr = localNet;
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
        if (multicastInterface != 0) {
            in_addr itf{multicastInterface};
            ::setsockopt(m_fd, IPPROTO_IP, IP_MULTICAST_IF, &itf, sizeof itf);
            const int loop = 1;
            ::setsockopt(m_fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);
        }
    }
    ~Sender() { ::close(m_fd); }
    void Send(uint32_t destinationNet, uint16_t port, const std::vector<uint8_t>& payload) const
    {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = destinationNet;
        to.sin_port = htons(port);
        ::sendto(m_fd, payload.data(), payload.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    }
    uint16_t Port() const
    {
        sockaddr_in local{};
        socklen_t length = sizeof local;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&local), &length);
        return ntohs(local.sin_port);
    }

private:
    int m_fd = -1;
};

IpSourceKey UdpKey(uint32_t destinationNet, uint16_t port, int32_t output = IpSourceKey::kPayload,
                   int32_t kind = IpSourceKey::kDestinationPort, uint32_t sourceNet = 0)
{
    IpSourceKey key;
    key.kind = kind;
    key.output = output;
    key.destinationAddress = destinationNet;
    key.port = port;
    key.sourceAddress = sourceNet;
    return key;
}

// Waits for and reads the next packet, empty after a second without one.
std::vector<uint8_t> Next(InputChannel& channel)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < deadline) {
        if (channel.WaitForData(50)) {
            std::vector<uint8_t> packet = ReadOne(channel);
            if (!packet.empty())
                return packet;
        }
    }
    return {};
}

uint16_t FreePort()
{
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local);
    socklen_t length = sizeof local;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);
    ::close(fd);
    return ntohs(local.sin_port);
}

}  // namespace

TEST(IpInputChannel, LoopbackDatagramsComeAsPayloadOrBehindASyntheticHeader)
{
    const uint16_t port = FreePort();
    const uint32_t loopback = Net(127, 0, 0, 1);
    IpInputChannel channel;
    // The group is joined for every source: for a unicast one the join fails, and says so in one
    // line of the standard output, without failing the source.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(channel.AddSource(UdpKey(loopback, port)));
    const std::string log = testing::internal::GetCapturedStdout();
    EXPECT_EQ(log.rfind("setsockopt: (", 0), 0u) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    EXPECT_FALSE(channel.AddSource(UdpKey(loopback, port)));
    EXPECT_FALSE(channel.IsDataAvailable());
    EXPECT_TRUE(ReadOne(channel).empty());

    Sender sender;
    const std::vector<uint8_t> payload = TsPackets(7);
    sender.Send(loopback, port, payload);
    EXPECT_EQ(Next(channel), payload);

    // Output 0: the rebuilt IPv4 and UDP headers name the sender and the key's destination.
    channel.RemoveSource(UdpKey(loopback, port));
    ASSERT_TRUE(channel.AddSource(UdpKey(loopback, port, IpSourceKey::kWholePacket)));
    sender.Send(loopback, port, payload);
    const std::vector<uint8_t> packet = Next(channel);
    ASSERT_EQ(packet.size(), 28 + payload.size());
    ByteReader reader(packet.data(), packet.size());
    Ipv4Header ip;
    UdpHeader udp;
    ParseIpv4Header(reader, ip);
    ParseUdpHeader(reader, udp);
    EXPECT_EQ(ip.totalLength, packet.size());
    EXPECT_EQ(ip.protocol, 17);
    EXPECT_EQ(ip.sourceAddress, Host(127, 0, 0, 1));
    EXPECT_EQ(ip.destinationAddress, Host(127, 0, 0, 1));
    EXPECT_EQ(udp.sourcePort, sender.Port());
    EXPECT_EQ(udp.destinationPort, port);
    EXPECT_TRUE(std::equal(payload.begin(), payload.end(), packet.begin() + 28));
}

TEST(IpInputChannel, SourceKeyDropsDatagramsOfOtherSenders)
{
    const uint16_t port = FreePort();
    IpInputChannel channel;
    ASSERT_TRUE(channel.AddSource(UdpKey(Net(127, 0, 0, 1), port, IpSourceKey::kPayload,
                                         IpSourceKey::kSourceDestinationPort, Net(127, 0, 0, 2))));
    Sender other(Net(127, 0, 0, 3));
    Sender wanted(Net(127, 0, 0, 2));
    other.Send(Net(127, 0, 0, 1), port, {0x47, 1});
    wanted.Send(Net(127, 0, 0, 1), port, {0x47, 2});
    EXPECT_EQ(Next(channel), (std::vector<uint8_t>{0x47, 2}));
    EXPECT_FALSE(channel.WaitForData(100));
}

TEST(IpInputChannel, WaitForDataSleepsUntilADatagramArrives)
{
    const uint16_t port = FreePort();
    IpInputChannel channel;
    ASSERT_TRUE(channel.AddSource(UdpKey(Net(127, 0, 0, 1), port)));
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(channel.WaitForData(120));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(115));

    std::thread later([port] {
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
        Sender().Send(Net(127, 0, 0, 1), port, {0x47});
    });
    start = std::chrono::steady_clock::now();
    EXPECT_TRUE(channel.WaitForData(60000));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "the wait ran to its time-out";
    later.join();
}

// The reader's pause while a stream flows follows how full the sockets' queues were after it.
TEST(IpInputChannel, CoalescePauseFollowsTheFillOfTheQueues)
{
    struct Case {
        uint32_t current, slept;
        double fill;
        uint32_t next;
    };
    constexpr uint32_t kMax = IpInputChannel::kCoalesceMaxMs;
    for (const Case& c : {
             Case{5, 5, 0.05, 6},           // a queue far from full: a little longer
             Case{kMax, kMax, 0.0, kMax},   // never beyond the longest
             Case{10, 10, 0.3, 10},         // between a quarter and a half: kept
             Case{10, 10, 0.25, 10},
             Case{10, 10, 0.5, 10},
             Case{10, 10, 0.51, 5},         // past a half: halved
             Case{20, 8, 0.9, 4},           // halved from what was slept when the time-out cut it short
             Case{2, 2, 1.0, 1},            // never below the shortest
             Case{1, 1, 1.0, 1},
             Case{10, 4, 0.1, 10},          // a cut-short pause says nothing about a longer one
             Case{10, 10, -1.0, 10},        // the system does not tell: kept
         }) {
        SCOPED_TRACE(testing::Message() << c.current << " ms, slept " << c.slept << ", fill " << c.fill);
        EXPECT_EQ(IpInputChannel::NextCoalescePause(c.current, c.slept, c.fill), c.next);
    }
}

// A light steady stream leaves the queue nearly empty after each pause: the pause grows, so the
// reader wakes less often, and no datagram is lost or reordered meanwhile.
TEST(IpInputChannel, ASteadyStreamLengthensThePauseAndLosesNothing)
{
    const uint16_t port = FreePort();
    const uint32_t loopback = Net(127, 0, 0, 1);
    IpInputChannel channel;
    ASSERT_TRUE(channel.AddSource(UdpKey(loopback, port)));
    constexpr int kCount = 600;
    std::thread sending([&] {
        Sender sender;
        std::vector<uint8_t> payload = TsPackets(7);
        for (int i = 0; i < kCount; ++i) {
            payload[4] = static_cast<uint8_t>(i);
            payload[5] = static_cast<uint8_t>(i >> 8);
            sender.Send(loopback, port, payload);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    int next = 0;
    std::vector<uint8_t> packet;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (next < kCount && std::chrono::steady_clock::now() < deadline) {
        if (!channel.WaitForData(50))
            continue;
        while (channel.ReadPacket(packet)) {
            ASSERT_EQ(packet.size(), 7u * 188u);
            ASSERT_EQ(packet[4] | (packet[5] << 8), next);
            ++next;
        }
    }
    sending.join();
    EXPECT_EQ(next, kCount);
    EXPECT_GT(channel.GetCoalescePauseMs(), IpInputChannel::kCoalesceStartMs + 5);
}

// Datagrams are taken from the sockets in batches: none is lost, reordered or handed to the
// wrong key, whichever source's batch is being handed out, and a removed source leaves nothing
// of its batch behind.
// The receive loop reads views: a payload its key takes whole points into the batch, any other
// cut into the channel's own buffer. Each must hold what ReadPacket gives for the same datagram,
// across batch fills, with the sender compared or named only where the key needs it.
TEST(IpInputChannel, ViewsHoldWhatReadPacketGivesForEachKind)
{
    const uint32_t loopback = Net(127, 0, 0, 1);
    struct Case {
        const char* name;
        int32_t output;
        int32_t kind;
        uint32_t source;      // of the key, kind 3 only
        size_t headerBytes;   // before the payload in what is handed on
    };
    const Case cases[] = {
        {"payload by destination and port", IpSourceKey::kPayload, IpSourceKey::kDestinationPort, 0, 0},
        {"payload from one sender", IpSourceKey::kPayload, IpSourceKey::kSourceDestinationPort, Net(127, 0, 0, 2), 0},
        {"whole packet", IpSourceKey::kWholePacket, IpSourceKey::kDestinationPort, 0, 28},
    };
    for (const Case& c : cases) {
        const uint16_t port = FreePort();
        IpInputChannel channel;
        ASSERT_TRUE(channel.AddSource(UdpKey(loopback, port, c.output, c.kind, c.source))) << c.name;
        Sender wanted(Net(127, 0, 0, 2));
        Sender other(Net(127, 0, 0, 3));
        // More than two batches, sizes varying, every datagram told apart by its bytes; a
        // datagram of another sender between each.
        constexpr int kCount = 2 * static_cast<int>(IpInputChannel::kBatch) + 9;
        std::vector<std::vector<uint8_t>> sent;
        for (int i = 0; i < kCount; ++i) {
            std::vector<uint8_t> payload(1 + static_cast<size_t>(i * 37 % 1400));
            for (size_t b = 0; b < payload.size(); ++b)
                payload[b] = static_cast<uint8_t>(i + b);
            wanted.Send(loopback, port, payload);
            other.Send(loopback, port, std::vector<uint8_t>(5, 0xEE));
            sent.push_back(std::move(payload));
        }
        std::vector<std::vector<uint8_t>> got;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        const size_t expected = c.source != 0 ? sent.size() : 2 * sent.size();
        while (got.size() < expected && std::chrono::steady_clock::now() < deadline) {
            const uint8_t* data = nullptr;
            size_t size = 0;
            if (channel.WaitForData(50) && channel.ReadPacketView(data, size))
                got.emplace_back(data, data + size);
        }
        ASSERT_EQ(got.size(), expected) << c.name;
        const uint8_t* data = nullptr;
        size_t size = 0;
        EXPECT_FALSE(channel.ReadPacketView(data, size)) << c.name;
        size_t next = 0;
        for (const std::vector<uint8_t>& packet : got) {
            ASSERT_GE(packet.size(), c.headerBytes) << c.name;
            const std::vector<uint8_t> payload(packet.begin() + static_cast<std::ptrdiff_t>(c.headerBytes), packet.end());
            if (c.headerBytes != 0) {
                ByteReader reader(packet.data(), packet.size());
                Ipv4Header ip;
                ParseIpv4Header(reader, ip);
                const bool fromWanted = ip.sourceAddress == Host(127, 0, 0, 2);
                EXPECT_EQ(fromWanted, payload != std::vector<uint8_t>(5, 0xEE)) << c.name << ": the header names the sender";
                if (!fromWanted)
                    continue;
            } else if (c.source == 0 && payload == std::vector<uint8_t>(5, 0xEE)) {
                continue;
            }
            ASSERT_LT(next, sent.size()) << c.name;
            EXPECT_EQ(payload, sent[next]) << c.name << ", datagram " << next;
            ++next;
        }
        EXPECT_EQ(next, sent.size()) << c.name;
    }
}

TEST(IpInputChannel, BatchedReceptionKeepsEverySourcesDatagramsInOrder)
{
    const uint32_t loopback = Net(127, 0, 0, 1);
    const uint16_t ports[2] = {FreePort(), FreePort()};
    ASSERT_NE(ports[0], ports[1]);
    IpInputChannel channel;
    for (const uint16_t port : ports)
        ASSERT_TRUE(channel.AddSource(UdpKey(loopback, port, IpSourceKey::kWholePacket)));
    Sender sender;
    constexpr int kEach = 3 * static_cast<int>(IpInputChannel::kBatch) + 5;
    for (int i = 0; i < kEach; ++i)
        for (int s = 0; s < 2; ++s)
            sender.Send(loopback, ports[s], {0x47, static_cast<uint8_t>(s), static_cast<uint8_t>(i)});
    int next[2] = {0, 0};
    std::vector<uint8_t> packet;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while ((next[0] < kEach || next[1] < kEach) && std::chrono::steady_clock::now() < deadline) {
        if (!channel.WaitForData(50) || !channel.ReadPacket(packet))
            continue;
        ASSERT_EQ(packet.size(), 28u + 3u);
        ByteReader reader(packet.data(), packet.size());
        Ipv4Header ip;
        UdpHeader udp;
        ParseIpv4Header(reader, ip);
        ParseUdpHeader(reader, udp);
        const int source = packet[29];
        ASSERT_LT(source, 2);
        EXPECT_EQ(udp.destinationPort, ports[source]) << "the header names the key the datagram came on";
        EXPECT_EQ(packet[30], next[source]) << "source " << source;
        next[source] = packet[30] + 1;
    }
    EXPECT_EQ(next[0], kEach);
    EXPECT_EQ(next[1], kEach);
    EXPECT_FALSE(channel.ReadPacket(packet));
    EXPECT_TRUE(packet.empty());

    for (int i = 0; i < 5; ++i)
        sender.Send(loopback, ports[0], {0x47, 0, static_cast<uint8_t>(i)});
    ASSERT_FALSE(Next(channel).empty());
    channel.RemoveSource(UdpKey(loopback, ports[0], IpSourceKey::kWholePacket));
    EXPECT_FALSE(channel.IsDataAvailable());
    EXPECT_TRUE(ReadOne(channel).empty());
}

TEST(IpInputChannel, KeyWithoutPortOpensARawSocketOfTheDepiProtocol)
{
    if (::geteuid() != 0) {
        IpInputChannel channel;
        const bool opened = channel.AddSource(UdpKey(Net(127, 0, 0, 1), 0, IpSourceKey::kWholePacket, IpSourceKey::kAll));
        // Without the right the key stays and delivers nothing, and a second add is refused.
        EXPECT_FALSE(opened);
        EXPECT_FALSE(channel.AddSource(UdpKey(Net(127, 0, 0, 1), 0, IpSourceKey::kWholePacket, IpSourceKey::kAll)));
        EXPECT_FALSE(channel.IsDataAvailable());
        return;
    }
    // Every raw socket of the protocol sees every such packet of its namespace: in a namespace of
    // its own the test receives its own packet only, whatever other tests send meanwhile.
    const std::string skip = ZqapiNetTest::InLoopbackNamespace([&] {
        IpInputChannel channel;
        ASSERT_TRUE(channel.AddSource(UdpKey(Net(127, 0, 0, 1), 0, IpSourceKey::kWholePacket, IpSourceKey::kAll)));
        // An L2TPv3 packet to ourselves arrives whole, IPv4 header first.
        const int fd = ::socket(AF_INET, SOCK_RAW, IpInputChannel::kProtocolL2tp);
        ASSERT_GE(fd, 0);
        const std::vector<uint8_t> body{0, 0, 0, 42, 0x47, 1, 2, 3};
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = Net(127, 0, 0, 1);
        ::sendto(fd, body.data(), body.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        ::close(fd);
        const std::vector<uint8_t> packet = Next(channel);
        ASSERT_EQ(packet.size(), 20 + body.size());
        EXPECT_EQ(packet[0], 0x45);
        EXPECT_EQ(packet[9], IpInputChannel::kProtocolL2tp);
        EXPECT_TRUE(std::equal(body.begin(), body.end(), packet.begin() + 20));
    });
    if (!skip.empty())
        GTEST_SKIP() << skip;
}

TEST(IpInputChannel, SourceManagerClearsItsSocketsOnly)
{
    const uint16_t port = FreePort();
    IpInputChannel channel;
    ASSERT_TRUE(channel.AddSource(UdpKey(Net(127, 0, 0, 1), port)));
    {
        IpSourceManager manager(channel);
        ASSERT_TRUE(manager.AddSource(UdpKey(Net(127, 0, 0, 1), port, IpSourceKey::kWholePacket)));
    }
    Sender sender;
    sender.Send(Net(127, 0, 0, 1), port, {0x47, 9});
    EXPECT_EQ(Next(channel), (std::vector<uint8_t>{0x47, 9}));  // the payload key remains
}

TEST(IpInputChannel, TwoMulticastGroupsOnOnePortAreKeptApart)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to make a network namespace of its own";
    // The test runs in a thread of its own that moves into a fresh network namespace, so that
    // its groups never reach a real network: only its loopback exists there.
    std::string skip;
    std::thread inside([&] {
        if (::unshare(CLONE_NEWNET) != 0) {
            skip = "cannot make a network namespace here";
            return;
        }
        const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
        ifreq request{};
        std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
        ::ioctl(fd, SIOCGIFFLAGS, &request);
        request.ifr_flags |= IFF_UP | IFF_MULTICAST;
        const bool up = ::ioctl(fd, SIOCSIFFLAGS, &request) == 0;
        ::close(fd);
        if (!up) {
            skip = "cannot bring up the loopback of the namespace";
            return;
        }
        const uint32_t lo = Net(127, 0, 0, 1);
        const uint16_t port = 5500;
        IpInputChannel first(lo);
        IpInputChannel second(lo);
        ASSERT_TRUE(first.AddSource(UdpKey(Net(239, 1, 1, 1), port)));
        ASSERT_TRUE(second.AddSource(UdpKey(Net(239, 1, 1, 2), port)));
        // One more socket on the same port that binds any address: it must see neither group,
        // since it joined none.
        IpInputChannel unicast;
        ASSERT_TRUE(unicast.AddSource(UdpKey(Net(10, 9, 9, 9), port)));
        Sender sender(htonl(INADDR_ANY), lo);
        for (uint8_t i = 0; i < 5; ++i) {
            sender.Send(Net(239, 1, 1, 1), port, {0x47, 1, i});
            sender.Send(Net(239, 1, 1, 2), port, {0x47, 2, i});
        }
        for (uint8_t i = 0; i < 5; ++i) {
            EXPECT_EQ(Next(first), (std::vector<uint8_t>{0x47, 1, i}));
            EXPECT_EQ(Next(second), (std::vector<uint8_t>{0x47, 2, i}));
        }
        EXPECT_FALSE(first.WaitForData(50));
        EXPECT_FALSE(second.WaitForData(50));
        EXPECT_FALSE(unicast.WaitForData(50));
    });
    inside.join();
    if (!skip.empty())
        GTEST_SKIP() << skip;
}

}  // namespace IpInputChannelTestLocal
