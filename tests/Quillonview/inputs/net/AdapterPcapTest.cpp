// The capture adapter: the selected flow of a real capture replays through the TS channel of
// its protocol into the ring, looping without loss or repetition; selections switch channels.

#include "Quillonview/inputs/AdapterPcap.h"
#include "Quillonview/inputs/AppMessages.h"
#include "Quillonview/inputs/DepiTsInputChannel.h"
#include "Quillonview/inputs/RtpTsInputChannel.h"
#include "Quillonview/inputs/SourceUrl.h"
#include "Quillonview/inputs/UdpTsInputChannel.h"
#include "Quillonview/inputs/net/NetTestSupport.h"
#include "tests/Zqapi/NetNamespaceSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

namespace AdapterPcapTestLocal {

using namespace NetTest;

namespace {

// Reads n bytes from the adapter as they become available (at most two seconds).
std::vector<uint8_t> ReadBytes(AdapterPcap& adapter, size_t n)
{
    std::vector<uint8_t> out(n);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    size_t got = 0;
    while (got < n && std::chrono::steady_clock::now() < deadline) {
        uint32_t available = 0;
        if (adapter.GetAvailable(available) && available > 0) {
            const uint32_t take = static_cast<uint32_t>(std::min<size_t>(available, n - got));
            EXPECT_TRUE(adapter.Read(out.data() + got, take));
            got += take;
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    out.resize(got);
    return out;
}

PcapSelection Select(const std::u16string& text, uint32_t session = 0)
{
    PcapSelection selection;
    EXPECT_TRUE(IpEndpoint::Parse(text, selection.endpoint)) << std::string(text.begin(), text.end());
    selection.sessionId = session;
    return selection;
}

void OpenPeer(AdapterPcap& adapter, const std::string& file)
{
    ASSERT_EQ(adapter.Open(SourceUrl::MakeFile(Wide(PeerFile(file)))), 0);
    ASSERT_TRUE(adapter.Start());
    IpEndpoint flow;
    ASSERT_TRUE(adapter.ProbeFlows(flow));
    adapter.SelectChannel({flow, 0});
}

}  // namespace

TEST(AdapterPcap, UdpFlowOfARealCaptureLoopsWithNothingLostOrDoubled)
{
    if (!std::filesystem::exists(PeerFile("test-176.pcapng")) || !HaveTshark())
        GTEST_SKIP() << "needs the reference captures and tshark";
    int packets = 0;
    const std::vector<uint8_t> pass = TsharkPayloads(PeerFile("test-176.pcapng"), "192.168.233.11", 7777, packets);
    ASSERT_EQ(packets, 12);
    AdapterPcap adapter;
    OpenPeer(adapter, "test-176.pcapng");
    ASSERT_NE(dynamic_cast<UdpTsInputChannel*>(adapter.GetChannel()), nullptr);
    std::vector<uint8_t> expected = pass;
    expected.insert(expected.end(), pass.begin(), pass.end());
    expected.insert(expected.end(), pass.begin(), pass.end());
    EXPECT_TRUE(ReadBytes(adapter, expected.size()) == expected);
    int32_t lock = 0, second = 0;
    EXPECT_TRUE(adapter.GetLockState(lock, second));
    EXPECT_EQ(lock, 1);
    EXPECT_EQ(adapter.GetErrorValue(), 0);
}

TEST(AdapterPcap, RtpFlowWithVlanTagsGivesTheTransportStreamInOrder)
{
    if (!std::filesystem::exists(PeerFile("test-162.pcap")) || !HaveTshark())
        GTEST_SKIP() << "needs the reference captures and tshark";
    int packets = 0;
    const std::vector<uint8_t> datagrams = TsharkPayloads(PeerFile("test-162.pcap"), "235.0.2.1", 2000, packets);
    ASSERT_EQ(packets, 16);
    const size_t datagram = datagrams.size() / 16;
    std::vector<uint8_t> ts;
    // The first batch of ten: after it, the loop brings the capture's sequence numbers again
    // and the batch rightly sorts the second pass's first datagrams before the first pass's last.
    for (int i = 0; i < 10; ++i)  // the RTP header is 12 bytes in every datagram of this capture
        ts.insert(ts.end(), datagrams.begin() + static_cast<long>(i * datagram + 12),
                  datagrams.begin() + static_cast<long>((i + 1) * datagram));
    AdapterPcap adapter;
    OpenPeer(adapter, "test-162.pcap");
    ASSERT_NE(dynamic_cast<RtpTsInputChannel*>(adapter.GetChannel()), nullptr);
    const std::vector<uint8_t> got = ReadBytes(adapter, ts.size());
    EXPECT_TRUE(got == ts);
    for (size_t i = 0; i < got.size(); i += 188)
        ASSERT_EQ(got[i], 0x47) << "at " << i;
}

TEST(AdapterPcap, Udp204BytePacketsPassWhole)
{
    if (!std::filesystem::exists(PeerFile("test-171.11.pcapng")) || !HaveTshark())
        GTEST_SKIP() << "needs the reference captures and tshark";
    int packets = 0;
    const std::vector<uint8_t> pass = TsharkPayloads(PeerFile("test-171.11.pcapng"), "192.168.233.10", 5555, packets);
    AdapterPcap adapter;
    OpenPeer(adapter, "test-171.11.pcapng");
    const std::vector<uint8_t> got = ReadBytes(adapter, pass.size());
    EXPECT_TRUE(got == pass);
    for (size_t i = 0; i < got.size(); i += 204)
        ASSERT_EQ(got[i], 0x47) << "at " << i;
}

TEST(AdapterPcap, SelectionsChooseKeepOrDropTheChannel)
{
    TempFolder dir;
    std::vector<Frame> frames;
    for (int i = 0; i < 4; ++i) {
        frames.push_back({uint64_t(i) * 1000000, Ethernet(UdpPacket(Host(239, 1, 1, 1), 1234, TsPackets(7, uint8_t(i))))});
        frames.push_back({uint64_t(i) * 1000000, Ethernet(UdpPacket(Host(239, 1, 1, 2), 1234, TsPackets(7, uint8_t(50 + i))))});
    }
    AdapterPcap adapter;
    EXPECT_EQ(adapter.GetKind(), Adapter::kCapture);
    ASSERT_EQ(adapter.Open(SourceUrl::MakeFile(Wide(dir.File("a.pcap", ClassicCapture(frames))))), 0);
    uint32_t available = 0;
    EXPECT_FALSE(adapter.GetAvailable(available));  // nothing until a flow is selected
    EXPECT_TRUE(adapter.IsOpen());

    adapter.SelectChannel(Select(u"udp://239.1.1.1:1234"));
    TsInputChannel* first = adapter.GetChannel();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ReadBytes(adapter, 1316), TsPackets(7, 0));
    // The same flow again keeps the running channel.
    adapter.SelectChannel(Select(u"udp://239.1.1.1:1234"));
    EXPECT_EQ(adapter.GetChannel(), first);
    // Another group: a new channel, replaying from the start.
    adapter.SelectChannel(Select(u"udp://239.1.1.2:1234"));
    EXPECT_EQ(ReadBytes(adapter, 1316), TsPackets(7, 50));
    // A DEPI flow gets the DEPI channel; a protocol without a channel leaves none.
    adapter.SelectChannel(Select(u"depi://239.1.1.2"));
    EXPECT_NE(dynamic_cast<depi::DepiTsInputChannel*>(adapter.GetChannel()), nullptr);
    adapter.SelectChannel(Select(u"http://239.1.1.2:80"));
    EXPECT_EQ(adapter.GetChannel(), nullptr);
    EXPECT_FALSE(adapter.GetAvailable(available));
    uint32_t rate = 0;
    EXPECT_FALSE(adapter.GetRate(rate));
    std::vector<uint8_t> buffer(10);
    EXPECT_FALSE(adapter.Read(buffer.data(), 10));
}

TEST(AdapterPcap, ProbeOfAFileWithoutTransportStreamFindsNothing)
{
    TempFolder dir;
    const std::vector<Frame> arp{{0, Ethernet({0, 1, 8, 0, 6, 4, 0, 1}, 0x0806)}};
    AdapterPcap adapter;
    adapter.Open(SourceUrl::MakeFile(Wide(dir.File("a.pcap", ClassicCapture(arp)))));
    IpEndpoint flow;
    EXPECT_FALSE(adapter.ProbeFlows(flow));
    EXPECT_EQ(flow.m_address, (Ipv4Address{0, 0, 0, 0}));
}

// ---- DEPI as a live TS channel -------------------------------------------------------------------

namespace {

class StatusSink : public IMessageHandler {
public:
    bool Post(uint32_t, uint64_t, uint64_t lParam) override
    {
        posts.emplace_back(reinterpret_cast<DepiStatusMsg*>(lParam));
        return true;
    }
    int32_t Send(uint32_t, uint64_t, uint64_t) override { return -1; }
    std::vector<std::unique_ptr<DepiStatusMsg>> posts;
};

// A packet source that cannot open its socket, as a raw socket without the right to open one.
class RefusingSource : public InputChannel {
public:
    bool AddSource(const IpSourceKey&) override { return false; }
    void RemoveSource(const IpSourceKey&) override {}
    bool IsDataAvailable() override { return false; }
    bool ReadPacket(std::vector<uint8_t>& out) override
    {
        out.clear();
        return false;
    }
    InputStatusMsg GetStatus() override { return {}; }
};

}  // namespace

TEST(DepiTsInputChannel, OpenWithoutTheRightToARawSocketIsReported)
{
    StatusSink sink;
    {
        depi::DepiTsInputChannel channel(&sink, nullptr, [](uint32_t) { return std::make_unique<RefusingSource>(); });
        EXPECT_EQ(channel.GetSourceKind(), IpSourceKey::kAll);
        IpParams params;
        params.destination = Net(127, 0, 0, 1);
        bool changed = false;
        EXPECT_NE(channel.OpenNetwork(params, changed), 0);
        ASSERT_EQ(sink.posts.size(), 1u);
        EXPECT_TRUE(sink.posts[0]->openFailed);
    }
    // Destroying the channel posts the empty state last.
    ASSERT_EQ(sink.posts.size(), 2u);
    EXPECT_EQ(sink.posts[1]->text, u"");
    EXPECT_FALSE(sink.posts[1]->openFailed);
}

TEST(DepiTsInputChannel, L2tpOverIpOnLoopbackFillsTheRing)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "a raw IP socket needs root";
    // Every raw socket of the protocol sees every such packet of its namespace: in a namespace of
    // its own the test receives its own packets only, whatever other tests send meanwhile.
    const std::string skip = ZqapiNetTest::InLoopbackNamespace([&] {
        StatusSink sink;
        depi::DepiTsInputChannel channel(&sink);
        IpParams params;
        params.destination = Net(127, 0, 0, 1);
        params.port = 0;  // over IP: the raw socket of protocol 115
        bool changed = false;
        ASSERT_EQ(channel.OpenNetwork(params, changed), 0);
        ASSERT_TRUE(channel.Start());
        const int fd = ::socket(AF_INET, SOCK_RAW, 115);
        ASSERT_GE(fd, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = Net(127, 0, 0, 1);
        for (uint32_t session : {21u, 22u, 21u}) {
            std::vector<uint8_t> message;
            Put32(message, session);
            message.insert(message.end(), {0, 0, 0, 1});  // MPT header
            const std::vector<uint8_t> ts = TsPackets(7, static_cast<uint8_t>(session));
            message.insert(message.end(), ts.begin(), ts.end());
            ::sendto(fd, message.data(), message.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        }
        ::close(fd);
        std::vector<uint8_t> got(2 * 1316);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        uint32_t available = 0;
        while ((channel.GetAvailable(available), available) < got.size() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_TRUE(channel.Read(got.data(), static_cast<uint32_t>(got.size())));
        std::vector<uint8_t> expected = TsPackets(7, 21);
        expected.insert(expected.end(), expected.begin(), expected.end());
        EXPECT_EQ(got, expected);  // session 22 was seen and left out
        channel.Stop();
        EXPECT_EQ(channel.GetReceiver().GetKnownSessions(), (std::vector<uint32_t>{21, 22}));
        ASSERT_FALSE(sink.posts.empty());
        EXPECT_EQ(sink.posts.back()->text, u"DEPI Session 21 MPT");
    });
    if (!skip.empty())
        GTEST_SKIP() << skip;
}

TEST(DepiTsInputChannel, L2tpOverUdpOnLoopbackFillsTheRing)
{
    const int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = Net(127, 0, 0, 1);
    ::bind(probe, reinterpret_cast<sockaddr*>(&local), sizeof local);
    socklen_t length = sizeof local;
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&local), &length);
    ::close(probe);
    const uint16_t port = ntohs(local.sin_port);

    StatusSink sink;
    depi::DepiTsInputChannel channel(&sink);
    IpParams params;
    params.destination = Net(127, 0, 0, 1);
    params.port = port;
    bool changed = false;
    ASSERT_EQ(channel.OpenNetwork(params, changed), 0);
    ASSERT_TRUE(channel.Start());
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    std::vector<uint8_t> message{0x00, 0x03, 0, 0, 0, 0, 0, 9};  // data message, version 3
    message.insert(message.end(), {0, 0, 0, 1});                 // MPT header
    const std::vector<uint8_t> ts = TsPackets(7, 3);
    message.insert(message.end(), ts.begin(), ts.end());
    std::vector<uint8_t> control = message;
    control[0] = 0x80;  // a control message: left out
    sockaddr_in to = local;
    ::sendto(fd, control.data(), control.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::sendto(fd, message.data(), message.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
    ::close(fd);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    uint32_t available = 0;
    while ((channel.GetAvailable(available), available) < ts.size() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    channel.GetAvailable(available);
    EXPECT_EQ(available, ts.size());
    std::vector<uint8_t> got(ts.size());
    ASSERT_TRUE(channel.Read(got.data(), static_cast<uint32_t>(got.size())));
    EXPECT_EQ(got, ts);
    channel.Stop();
    ASSERT_FALSE(sink.posts.empty());
    EXPECT_EQ(sink.posts.back()->text, u"DEPI MPT");
}

TEST(AdapterPcap, DepiSessionChangeKeepsTheChannelAndSwitchesTheSession)
{
    auto depiFrame = [](uint32_t session, uint8_t marker) {
        std::vector<uint8_t> message;
        Put32(message, session);
        message.insert(message.end(), {0, 0, 0, 1});
        const std::vector<uint8_t> ts = TsPackets(7, marker);
        message.insert(message.end(), ts.begin(), ts.end());
        return Ethernet(Ipv4(Host(10, 0, 0, 1), Host(10, 0, 0, 9), 115, message));
    };
    std::vector<Frame> frames;
    for (int i = 0; i < 20; ++i) {
        frames.push_back({uint64_t(i) * 2000000, depiFrame(31, 1)});
        frames.push_back({uint64_t(i) * 2000000 + 1000000, depiFrame(32, 2)});
    }
    TempFolder dir;
    StatusSink sink;
    AdapterPcap adapter(&sink);
    adapter.Open(SourceUrl::MakeFile(Wide(dir.File("depi.pcap", ClassicCapture(frames)))));
    IpEndpoint flow;
    ASSERT_TRUE(adapter.ProbeFlows(flow));
    EXPECT_EQ(flow.GetUrl(), u"depi://10.0.0.9");
    adapter.SelectChannel({flow, 0});
    TsInputChannel* channel = adapter.GetChannel();
    ASSERT_NE(channel, nullptr);
    EXPECT_EQ(ReadBytes(adapter, 2 * 1316), [] {
        std::vector<uint8_t> v = TsPackets(7, 1);
        v.insert(v.end(), v.begin(), v.end());
        return v;
    }());
    adapter.SelectChannel({flow, 32});
    EXPECT_EQ(adapter.GetChannel(), channel);
    // What the replay put in the ring before the switch comes first: a loaded machine may have
    // let many datagrams of the old session pile up. Then only the new session comes.
    bool switched = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!switched && std::chrono::steady_clock::now() < deadline)
        switched = ReadBytes(adapter, 1316) == TsPackets(7, 2);
    EXPECT_TRUE(switched);
}

TEST(AdapterPcap, TruncatedCaptureReplaysItsSoundPartAndSaysWhy)
{
    std::vector<Frame> frames;
    for (int i = 0; i < 3; ++i)
        frames.push_back({uint64_t(i) * 1000000, Ethernet(UdpPacket(Host(239, 1, 1, 1), 1234, TsPackets(7, uint8_t(i))))});
    std::vector<uint8_t> file = ClassicCapture(frames);
    file.resize(file.size() - 100);  // the third record is cut
    TempFolder dir;
    AdapterPcap adapter;
    adapter.Open(SourceUrl::MakeFile(Wide(dir.File("cut.pcap", file))));
    EXPECT_EQ(adapter.GetCaptureDamage(), "");
    adapter.SelectChannel(Select(u"udp://239.1.1.1:1234"));
    std::vector<uint8_t> expected;
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < 2; ++i) {
            const std::vector<uint8_t> ts = TsPackets(7, uint8_t(i));
            expected.insert(expected.end(), ts.begin(), ts.end());
        }
    EXPECT_EQ(ReadBytes(adapter, expected.size()), expected);
    EXPECT_NE(adapter.GetCaptureDamage().find("truncated"), std::string::npos) << adapter.GetCaptureDamage();
    EXPECT_GT(adapter.GetCaptureProgress(), 0.0);
}

TEST(AdapterPcap, ProbeRequestAndTuningRecordReachTheAdapter)
{
    TempFolder dir;
    std::vector<Frame> frames;
    for (int i = 0; i < 4; ++i)
        frames.push_back({uint64_t(i) * 1000000, Ethernet(UdpPacket(Host(239, 1, 1, 7), 1500, TsPackets(7, uint8_t(i))))});
    AdapterPcap adapter;
    adapter.Open(SourceUrl::MakeFile(Wide(dir.File("a.pcap", ClassicCapture(frames)))));
    InputParamsRecord record;
    record.pcap.endpoint.m_address = Ipv4Address{0, 0, 0, 0};
    EXPECT_EQ(adapter.Command(&record), 0);
    EXPECT_EQ(record.pcap.endpoint.GetUrl(), u"udp://239.1.1.7:1500");
    record.kind = InputParamsRecord::kCapture;
    bool changed = true;
    EXPECT_TRUE(adapter.SetPcapParams(record, changed));
    EXPECT_FALSE(changed);
    EXPECT_EQ(ReadBytes(adapter, 1316), TsPackets(7, 0));
}

}  // namespace AdapterPcapTestLocal
