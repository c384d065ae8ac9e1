// The reference captures: each replays the UDP payloads of its main flow exactly as an
// independent dissector reads them, and the probe picks that flow.

#include "Quillonview/foundation/IpEndpoint.h"
#include "Quillonview/inputs/CaptureFlowProbe.h"
#include "Quillonview/inputs/PcapInputChannel.h"
#include "Quillonview/inputs/PcapNgInputChannel.h"
#include "Quillonview/inputs/net/NetTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>

namespace PeerCaptureTestLocal {

using namespace NetTest;

namespace {

struct PeerCase {
    const char* file;
    const char* flow;  // what the probe must pick
    const char* address;
    int port;
};

const PeerCase kPeerCases[] = {
    {"test-162.pcap", "rtp://235.0.2.1:2000", "235.0.2.1", 2000},               // VLAN tags, RTP multicast
    {"test-176.pcapng", "udp://192.168.233.11:7777", "192.168.233.11", 7777},   // beside an IPv6 flow
    {"test-171.11.pcapng", "udp://192.168.233.10:5555", "192.168.233.10", 5555},  // 204-byte packets
};

}  // namespace

TEST(PeerCaptures, ReplayGivesTheDissectorsPayloadsOfTheMainFlow)
{
    if (!std::filesystem::exists(PeerFile("test-162.pcap")))
        GTEST_SKIP() << "reference captures not found under " << QV_SHARED_TESTDATA;
    if (!HaveTshark())
        GTEST_SKIP() << "tshark is not installed: no independent expectation";
    for (const PeerCase& c : kPeerCases) {
        int expectedPackets = 0;
        const std::vector<uint8_t> expected = TsharkPayloads(PeerFile(c.file), c.address, c.port, expectedPackets);
        ASSERT_GT(expectedPackets, 0) << c.file;

        const std::u16string path = Wide(PeerFile(c.file));
        std::unique_ptr<CaptureInputChannel> channel;
        if (IsPcapNgPath(path))
            channel = std::make_unique<PcapNgInputChannel>(path);
        else
            channel = std::make_unique<PcapInputChannel>(path);
        IpSourceKey key;
        key.kind = IpSourceKey::kDestinationPort;
        key.output = IpSourceKey::kPayload;
        key.destinationAddress = ::inet_addr(c.address);
        key.port = static_cast<uint16_t>(c.port);
        channel->AddSource(key);
        std::vector<uint8_t> replayed;
        int packets = 0;
        do {  // one pass over the file, read without pacing
            const std::vector<uint8_t> payload = ReadOne(*channel);
            if (!payload.empty())
                ++packets;
            replayed.insert(replayed.end(), payload.begin(), payload.end());
        } while (channel->GetPassCount() == 1);
        EXPECT_EQ(packets, expectedPackets) << c.file;
        EXPECT_EQ(replayed.size(), expected.size()) << c.file;
        EXPECT_TRUE(replayed == expected) << c.file;
        std::printf("%s: %d packets, %zu bytes equal the reference payloads\n", c.file, packets, replayed.size());
    }
}

TEST(PeerCaptures, ProbePicksTheMainFlow)
{
    if (!std::filesystem::exists(PeerFile("test-162.pcap")))
        GTEST_SKIP() << "reference captures not found under " << QV_SHARED_TESTDATA;
    for (const PeerCase& c : kPeerCases) {
        IpEndpoint flow;
        ASSERT_TRUE(CaptureFlowProbe::ProbeFlows(Wide(PeerFile(c.file)), flow)) << c.file;
        EXPECT_EQ(flow.GetUrl(), Wide(c.flow)) << c.file;
        IpEndpoint expected;
        ASSERT_TRUE(IpEndpoint::Parse(Wide(c.flow), expected));
        EXPECT_EQ(flow, expected) << c.file;
    }
}

TEST(PeerCaptures, TcpAndArpOnlyCaptureIsAnUnusableSource)
{
    if (!std::filesystem::exists(PeerFile("test-102.pcapng")))
        GTEST_SKIP() << "reference captures not found under " << QV_SHARED_TESTDATA;
    IpEndpoint flow;
    flow.m_port = 4321;
    EXPECT_TRUE(CaptureFlowProbe::CountFlows(Wide(PeerFile("test-102.pcapng"))).empty());
    EXPECT_FALSE(CaptureFlowProbe::ProbeFlows(Wide(PeerFile("test-102.pcapng")), flow));
    // Left as it was: address 0 tells the caller that no flow was found.
    EXPECT_EQ(flow.m_address, (Ipv4Address{0, 0, 0, 0}));
    EXPECT_EQ(flow.m_port, 4321);
}

TEST(CaptureFlowProbe, MostFrequentFlowWinsAndTextOrderBreaksTies)
{
    TempFolder dir;
    auto build = [&](int udpCount, int rtpCount) {
        std::vector<Frame> frames;
        for (int i = 0; i < udpCount; ++i)
            frames.push_back({0, Ethernet(UdpPacket(Host(239, 1, 1, 1), 1234, TsPackets(7)))});
        for (int i = 0; i < rtpCount; ++i)
            frames.push_back({0, Ethernet(UdpPacket(Host(239, 1, 1, 2), 5000, Rtp(uint16_t(i), TsPackets(7))))});
        // Frames the probe does not count: ARP, UDP without TS, RTP not carrying TS.
        frames.push_back({0, Ethernet({0, 1, 8, 0, 6, 4, 0, 1}, 0x0806)});
        frames.push_back({0, Ethernet(UdpPacket(Host(239, 1, 1, 3), 53, {1, 2, 3}))});
        frames.push_back({0, Ethernet(UdpPacket(Host(239, 1, 1, 4), 6000, Rtp(1, {0x12, 0x34})))});
        return frames;
    };
    // 200 of the first 256 are UDP, 56 RTP: the rest of the file is never read.
    std::vector<Frame> mixed = build(200, 56);
    const std::vector<Frame> tail = build(0, 400);
    mixed.insert(mixed.end(), tail.begin(), tail.end());
    auto counts = CaptureFlowProbe::CountFlows(Wide(dir.File("a.pcap", ClassicCapture(mixed))));
    EXPECT_EQ(counts[u"udp://239.1.1.1:1234"], 200);
    EXPECT_EQ(counts[u"rtp://239.1.1.2:5000"], 56);
    EXPECT_EQ(counts.size(), 2u);
    IpEndpoint flow;
    ASSERT_TRUE(CaptureFlowProbe::ProbeFlows(Wide(dir.File("a.pcap", ClassicCapture(mixed))), flow));
    EXPECT_EQ(flow.GetUrl(), u"udp://239.1.1.1:1234");

    // Equal counts (the flows alternate): the rtp text sorts before the udp one.
    std::vector<Frame> alternating;
    for (int i = 0; i < 40; ++i) {
        const std::vector<Frame> one = build(i % 2 == 0 ? 1 : 0, i % 2 == 0 ? 0 : 1);
        alternating.push_back(one.front());
    }
    for (int i = 0; i < 80; ++i)  // uncounted frames, so that the probe's half holds all the flows
        alternating.push_back({0, Ethernet(std::vector<uint8_t>(1400, 0), 0x0806)});
    auto tied = CaptureFlowProbe::CountFlows(Wide(dir.File("b.pcapng", NgCapture(alternating))));
    EXPECT_EQ(tied[u"udp://239.1.1.1:1234"], tied[u"rtp://239.1.1.2:5000"]);
    ASSERT_TRUE(CaptureFlowProbe::ProbeFlows(Wide(dir.File("b.pcapng", NgCapture(alternating))), flow));
    EXPECT_EQ(flow.GetUrl(), u"rtp://239.1.1.2:5000");
}

// The content probe reads the capture once, from its start: each record is counted once, however
// many empty records or blocks lie between, and at the end of the file the probe stops there.
TEST(CaptureFlowProbe, ContentCountsEachRecordOnceAcrossEmptyRecordsAndUnknownBlocks)
{
    TempFolder dir;
    const std::vector<uint8_t> ts = Ethernet(UdpPacket(Host(239, 1, 1, 1), 1234, TsPackets(7)));
    const std::vector<uint8_t> lls = Ethernet(UdpPacket(Host(224, 0, 23, 60), 4937, {1, 2, 3, 4}));
    // TS, gap, LLS, gap, TS, TS, LLS: three transport-stream datagrams and two of LLS.
    const std::vector<const std::vector<uint8_t>*> order = {&ts, nullptr, &lls, nullptr, &ts, &ts, &lls};
    constexpr int kGap = 3000;
    auto classic = [&] {
        std::vector<Frame> frames;
        for (const auto* f : order)
            if (f)
                frames.push_back({0, *f});
            else
                frames.insert(frames.end(), kGap, Frame{});
        return ClassicCapture(frames);
    };
    auto ng = [&](bool unknownBlocks) {
        std::vector<uint8_t> v;
        PcapNgSection(v);
        PcapNgInterfaceBlock(v, 1, 9);
        for (const auto* f : order) {
            if (f)
                PcapNgPacket(v, 0, 0, *f);
            else
                for (int i = 0; i < kGap; ++i)
                    unknownBlocks ? PcapNgBlock(v, 0x0BAD, {1, 2, 3, 4}) : PcapNgPacket(v, 0, 0, {});
        }
        return v;
    };
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty.pcap", classic()},
        {"empty.pcapng", ng(false)},
        {"unknown.pcapng", ng(true)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const CaptureFlowProbe::Content content = CaptureFlowProbe::ProbeContent(Wide(dir.File(c.name, c.bytes)));
        EXPECT_EQ(content.tsPackets, 3);
        EXPECT_EQ(content.llsPackets, 2);
    }
}

// What lies past the probe's byte budget is not looked at: a capture whose first 16 MiB are
// empty records is taken for one of nothing this program recognises, however it goes on.
TEST(CaptureFlowProbe, ContentLooksNoFurtherThanItsByteBudget)
{
    TempFolder dir;
    const std::vector<uint8_t> lls = Ethernet(UdpPacket(Host(224, 0, 23, 60), 4937, {1, 2, 3, 4}));
    // 16 bytes per empty record header.
    std::vector<Frame> frames(CaptureFlowProbe::kMaxContentBytes / 16 + 1);
    frames.push_back({0, lls});
    EXPECT_EQ(CaptureFlowProbe::ProbeContent(Wide(dir.File("far.pcap", ClassicCapture(frames)))).llsPackets, 0);
    frames.erase(frames.begin(), frames.end() - 2);
    EXPECT_EQ(CaptureFlowProbe::ProbeContent(Wide(dir.File("near.pcap", ClassicCapture(frames)))).llsPackets, 1);
}

TEST(CaptureFlowProbe, ClassifiesDepiOverIpAndUdp)
{
    std::vector<uint8_t> overIp{0, 0, 0, 7};
    const std::vector<uint8_t> ts = TsPackets(1);
    overIp.insert(overIp.end(), ts.begin(), ts.end());
    EXPECT_EQ(CaptureFlowProbe::ClassifyPacket(Ipv4(Host(10, 0, 0, 1), Host(10, 0, 0, 9), 115, overIp)),
              u"depi://10.0.0.9");
    // An L2TPv3 data header (T clear, version 3), reserved, session 7.
    std::vector<uint8_t> overUdp{0x00, 0x03, 0, 0, 0, 0, 0, 7};
    EXPECT_EQ(CaptureFlowProbe::ClassifyPacket(UdpPacket(Host(10, 0, 0, 9), 1701, overUdp)), u"depi://10.0.0.9:1701");
    EXPECT_EQ(CaptureFlowProbe::ClassifyPacket(std::vector<uint8_t>(10, 0x45)), u"");
}

}  // namespace PeerCaptureTestLocal
