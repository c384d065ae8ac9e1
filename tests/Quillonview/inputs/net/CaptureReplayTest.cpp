// Capture replay: both file formats, pacing by the capture times, the endless loop, link-layer
// headers, and what damaged files do.

#include "Quillonview/inputs/PcapInputChannel.h"
#include "Quillonview/inputs/PcapNgInputChannel.h"
#include "Quillonview/inputs/net/NetTestSupport.h"

#include <gtest/gtest.h>

#include <cctype>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace CaptureReplayTestLocal {

using namespace NetTest;

namespace {

constexpr uint16_t kPort = 1234;
const uint32_t kGroup = Host(239, 1, 1, 1);

// Payload i of a test stream: one TS packet whose bytes start from i.
std::vector<uint8_t> Payload(int i)
{
    return TsPackets(1, static_cast<uint8_t>(i));
}

std::vector<Frame> EthernetFrames(int n, uint64_t startNs, uint64_t spacingNs)
{
    std::vector<Frame> frames;
    for (int i = 0; i < n; ++i)
        frames.push_back({startNs + spacingNs * i, Ethernet(UdpPacket(kGroup, kPort, Payload(i)))});
    return frames;
}

IpSourceKey FlowKey()
{
    IpSourceKey key;
    key.kind = IpSourceKey::kDestinationPort;
    key.output = IpSourceKey::kPayload;
    key.destinationAddress = Net(239, 1, 1, 1);
    key.port = kPort;
    return key;
}

struct TestClock {
    std::atomic<int64_t> now{1000000000};
    NanosecondClock Fn()
    {
        return [this] { return now.load(); };
    }
    void AdvanceMs(double ms) { now += static_cast<int64_t>(ms * 1e6); }
};

std::unique_ptr<CaptureInputChannel> OpenChannel(const std::string& path, TestClock& clock)
{
    const std::u16string wide = Wide(path);
    if (IsPcapNgPath(wide))
        return std::make_unique<PcapNgInputChannel>(wide, clock.Fn());
    return std::make_unique<PcapInputChannel>(wide, clock.Fn());
}

}  // namespace

// ---- pacing on a driven clock ------------------------------------------------------------------

struct PacingCase {
    const char* name;
    bool ng;
    bool nanosecondFile;  // classic: the nanosecond magic; pcapng: if_tsresol 9
    uint64_t spacingNs;
};

class CapturePacing : public ::testing::TestWithParam<PacingCase> {};

TEST_P(CapturePacing, ReleasesPacketsAtTheirCaptureSpacing)
{
    const PacingCase& c = GetParam();
    TempFolder dir;
    const std::vector<Frame> frames = EthernetFrames(4, 100 * 1000000000ull + 250000, c.spacingNs);
    const std::string path = c.ng ? dir.File("a.pcapng", NgCapture(frames, 1, c.nanosecondFile ? 9 : 6))
                                  : dir.File("a.pcap", ClassicCapture(frames, 1, c.nanosecondFile));
    TestClock clock;
    auto channel = OpenChannel(path, clock);
    channel->AddSource(FlowKey());

    // The classic time base is the first packet in whole milliseconds: its 250 us are waited for.
    if (!c.ng) {
        EXPECT_FALSE(channel->IsDataAvailable()) << c.name;
        clock.AdvanceMs(0.25);
    }
    ASSERT_TRUE(channel->IsDataAvailable()) << c.name;
    EXPECT_EQ(ReadOne(*channel), Payload(0)) << c.name;
    for (int i = 1; i < 4; ++i) {
        const double offsetMs = (c.ng ? 0.0 : 0.25) + (c.spacingNs * i) / 1e6;
        clock.now = 1000000000 + static_cast<int64_t>(offsetMs * 1e6) - 2000;
        EXPECT_FALSE(channel->IsDataAvailable()) << c.name << " packet " << i;
        clock.now += 2000;
        EXPECT_TRUE(channel->IsDataAvailable()) << c.name << " packet " << i;
        EXPECT_EQ(ReadOne(*channel), Payload(i)) << c.name;
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, CapturePacing,
                         ::testing::Values(PacingCase{"classic us", false, false, 1000000},
                                           PacingCase{"classic ns", false, true, 1000000},
                                           PacingCase{"classic ns sub-us", false, true, 1000500},
                                           PacingCase{"pcapng ns", true, true, 1000003},
                                           PacingCase{"pcapng us", true, false, 1000000}),
                         [](const ::testing::TestParamInfo<PacingCase>& info) {
                             std::string name;
                             for (const char* p = info.param.name; *p; ++p)
                                 name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                             return name;
                         });

TEST(CapturePacing, MicrosecondMagicReadsFractionsAsMicroseconds)
{
    // The same fraction words under the other magic are a thousand times longer.
    TempFolder dir;
    std::vector<uint8_t> file = ClassicCapture(EthernetFrames(2, 0, 1000000), 1, true);  // 1 ms in ns words
    file[0] = 0xD4;
    file[1] = 0xC3;  // now the microsecond magic: the second packet is 1 s later
    TestClock clock;
    auto channel = OpenChannel(dir.File("a.pcap", file), clock);
    channel->AddSource(FlowKey());
    ReadOne(*channel);
    clock.AdvanceMs(2);
    EXPECT_FALSE(channel->IsDataAvailable());
    clock.AdvanceMs(1000);
    EXPECT_TRUE(channel->IsDataAvailable());
}

TEST(CapturePacing, PacketEarlierThanTheFirstIsDueAtOnce)
{
    TempFolder dir;
    std::vector<Frame> frames = EthernetFrames(2, 0, 0);
    frames[0].timeNs = 100 * 1000000000ull;
    frames[1].timeNs = 99 * 1000000000ull;
    TestClock clock;
    auto channel = OpenChannel(dir.File("a.pcap", ClassicCapture(frames)), clock);
    channel->AddSource(FlowKey());
    ReadOne(*channel);
    EXPECT_TRUE(channel->IsDataAvailable());
    EXPECT_EQ(ReadOne(*channel), Payload(1));
}

TEST(CapturePacing, TsresolOptionIsFoundBehindAnOptionOfOddLength)
{
    std::vector<uint8_t> file;
    PcapNgSection(file);
    PcapNgInterfaceBlock(file, 1, 9, true);
    PcapNgPacket(file, 0, 0, Ethernet(UdpPacket(kGroup, kPort, Payload(0))));
    PcapNgPacket(file, 0, 5000000, Ethernet(UdpPacket(kGroup, kPort, Payload(1))));  // 5 ms in ns
    TempFolder dir;
    TestClock clock;
    auto channel = OpenChannel(dir.File("a.pcapng", file), clock);
    ASSERT_EQ(static_cast<PcapNgInputChannel&>(*channel).GetReader().GetInterfaces().size(), 1u);
    EXPECT_TRUE(static_cast<PcapNgInputChannel&>(*channel).GetReader().GetInterfaces()[0].nanosecond);
    channel->AddSource(FlowKey());
    ReadOne(*channel);
    clock.AdvanceMs(5);
    EXPECT_TRUE(channel->IsDataAvailable());
}

// ---- the loop ------------------------------------------------------------------------------------

TEST(CaptureLoop, HandsOutTheFirstPacketAgainWithNothingLostOrDoubled)
{
    for (const bool ng : {false, true}) {
        TempFolder dir;
        const std::vector<Frame> frames = EthernetFrames(5, 7 * 1000000000ull, 2000000);
        const std::string path = ng ? dir.File("a.pcapng", NgCapture(frames)) : dir.File("a.pcap", ClassicCapture(frames));
        TestClock clock;
        auto channel = OpenChannel(path, clock);
        channel->AddSource(FlowKey());
        std::vector<std::vector<uint8_t>> got;
        for (int i = 0; i < 15; ++i) {
            while (!channel->IsDataAvailable())
                clock.AdvanceMs(0.5);
            got.push_back(ReadOne(*channel));
        }
        for (int i = 0; i < 15; ++i)
            EXPECT_EQ(got[i], Payload(i % 5)) << (ng ? "pcapng" : "classic") << " read " << i;
        EXPECT_EQ(channel->GetPassCount(), 4u);  // the fourth pass is primed after the 15th read
    }
}

TEST(CaptureLoop, FirstPacketOfANewPassIsPacedFromANewStart)
{
    TempFolder dir;
    TestClock clock;
    auto channel = OpenChannel(dir.File("a.pcap", ClassicCapture(EthernetFrames(3, 0, 10000000))), clock);
    channel->AddSource(FlowKey());
    ReadOne(*channel);
    clock.AdvanceMs(10);
    ReadOne(*channel);
    clock.AdvanceMs(10);
    ReadOne(*channel);  // the last: the first is read ahead with a fresh start
    EXPECT_TRUE(channel->IsDataAvailable());
    EXPECT_EQ(ReadOne(*channel), Payload(0));
    clock.AdvanceMs(9.9);
    EXPECT_FALSE(channel->IsDataAvailable());
    clock.AdvanceMs(0.1);
    EXPECT_TRUE(channel->IsDataAvailable());
}

// A receive loop drains what is there with ReadPacketView until it says no: a capture hands out
// only the packets that are due, also across the start of a new pass, so that one wake-up does
// not run through the file (a 16-packet capture replayed 256 passes a wake-up, at 1 Gbit/s).
TEST(CaptureLoop, DrainingReadsOnlyWhatIsDue)
{
    TempFolder dir;
    TestClock clock;
    auto channel = OpenChannel(dir.File("a.pcap", ClassicCapture(EthernetFrames(3, 0, 10000000))), clock);
    channel->AddSource(FlowKey());
    auto drain = [&channel] {
        std::vector<std::vector<uint8_t>> got;
        const uint8_t* data = nullptr;
        size_t size = 0;
        for (int i = 0; i < 100 && channel->ReadPacketView(data, size); ++i)
            got.emplace_back(data, data + size);
        return got;
    };
    using Payloads = std::vector<std::vector<uint8_t>>;
    EXPECT_EQ(drain(), Payloads{Payload(0)});
    clock.AdvanceMs(5);
    EXPECT_EQ(drain(), Payloads{});
    clock.AdvanceMs(5);
    EXPECT_EQ(drain(), Payloads{Payload(1)});
    // Late: both that are due, and the first of the next pass, which starts afresh at once.
    clock.AdvanceMs(30);
    EXPECT_EQ(drain(), (Payloads{Payload(2), Payload(0)}));
    EXPECT_EQ(channel->GetPassCount(), 2u);
    clock.AdvanceMs(10);
    EXPECT_EQ(drain(), Payloads{Payload(1)});
}

TEST(CaptureLoop, RealTimeReplayFollowsTheCaptureSpanOnTheRealClock)
{
    // 1.2 s of capture, 121 packets 10 ms apart, replayed on the real clock by a waiting reader:
    // never ahead of the capture's spacing, each packet no sooner than its offset. (The pacing
    // itself is checked to the tick on the test clock above; a busy machine may wake the reader
    // late, so the upper bound only catches a clock in the wrong unit.)
    TempFolder dir;
    const std::vector<Frame> frames = EthernetFrames(121, 5 * 1000000000ull, 10000000);
    PcapNgInputChannel channel(Wide(dir.File("a.pcapng", NgCapture(frames))));
    channel.AddSource(FlowKey());
    const auto start = std::chrono::steady_clock::now();
    int received = 0;
    while (received < 121) {
        if (channel.WaitForData(100)) {
            EXPECT_EQ(ReadOne(channel), Payload(received));
            const double at = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            EXPECT_GE(at, received * 0.010 - 0.002) << "packet " << received << " came early";
            ++received;
        }
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(seconds, 1.2 * 0.98);
    EXPECT_LT(seconds, 1.2 * 10);
}

// ---- link layers and keys --------------------------------------------------------------------

TEST(CaptureLinkLayer, EthernetWithVlanCookedAndRawFramesAreCut)
{
    const std::vector<uint8_t> ip = UdpPacket(kGroup, kPort, Payload(3));
    struct Case {
        const char* name;
        uint32_t link;
        std::vector<uint8_t> frame;
        std::vector<uint8_t> expected;
    };
    std::vector<uint8_t> cooked63 = Cooked(ip);
    cooked63.resize(63);
    const std::vector<Case> cases = {
        {"ethernet", 1, Ethernet(ip), Payload(3)},
        {"ethernet vlan", 1, Ethernet(ip, 0x0800, true), Payload(3)},
        {"ethernet 13 bytes", 1, std::vector<uint8_t>(13, 0), {}},
        {"cooked", 113, Cooked(ip), Payload(3)},
        {"cooked 63 bytes", 113, cooked63, {}},
        {"raw ipv4", 228, ip, Payload(3)},
        {"ipv6 frame", 1, Ethernet(std::vector<uint8_t>(80, 0x60), 0x86DD), {}},
    };
    for (const Case& c : cases) {
        TempFolder dir;
        TestClock clock;
        PcapInputChannel channel(Wide(dir.File("a.pcap", ClassicCapture({{0, c.frame}}, c.link))), clock.Fn());
        channel.AddSource(FlowKey());
        EXPECT_EQ(ReadOne(channel), c.expected) << c.name;
    }
}

TEST(CaptureLinkLayer, CookedFramesOfAPcapngInterfaceAreCut)
{
    TempFolder dir;
    TestClock clock;
    const std::vector<Frame> frames{{0, Cooked(UdpPacket(kGroup, kPort, Payload(1)))}};
    PcapNgInputChannel channel(Wide(dir.File("a.pcapng", NgCapture(frames, 113))), clock.Fn());
    channel.AddSource(FlowKey());
    EXPECT_EQ(ReadOne(channel), Payload(1));
}

TEST(CaptureKeys, UnmatchedPacketsAreDroppedAndKeysAreASet)
{
    TempFolder dir;
    TestClock clock;
    const std::vector<Frame> frames{{0, Ethernet(UdpPacket(Host(239, 1, 1, 2), kPort, Payload(0)))},
                                    {0, Ethernet(UdpPacket(kGroup, kPort, Payload(1)))}};
    PcapInputChannel channel(Wide(dir.File("a.pcap", ClassicCapture(frames))), clock.Fn());
    EXPECT_TRUE(channel.AddSource(FlowKey()));
    EXPECT_FALSE(channel.AddSource(FlowKey()));
    EXPECT_TRUE(ReadOne(channel).empty());
    EXPECT_EQ(ReadOne(channel), Payload(1));
    channel.RemoveSource(FlowKey());
    EXPECT_TRUE(ReadOne(channel).empty());
}

TEST(CaptureChannel, ExtensionDecidesTheFormatExactly)
{
    EXPECT_TRUE(IsPcapNgPath(u"/x/a.b/cap.pcapng"));
    EXPECT_TRUE(IsPcapNgPath(u"/x/cap.PCAPNG"));
    EXPECT_FALSE(IsPcapNgPath(u"/x/cap.pcap"));
    EXPECT_FALSE(IsPcapNgPath(u"/x.pcapng/cap"));
    EXPECT_TRUE(IsPcapNgPath(u"C:\\streams\\cap.pcapng"));
}

TEST(CaptureChannel, StatusReportsTheProgressThroughTheFile)
{
    TempFolder dir;
    TestClock clock;
    const std::string path = dir.File("a.pcap", ClassicCapture(EthernetFrames(4, 0, 0)));
    PcapInputChannel classic(Wide(path), clock.Fn());
    classic.AddSource(FlowKey());
    const uint64_t size = classic.GetReader().GetFileSize();
    const uint64_t record = (size - 24) / 4;
    InputStatusMsg status = classic.GetStatus();
    EXPECT_DOUBLE_EQ(status.position, double(24 + record) / size);  // one packet read ahead
    EXPECT_EQ(status.flags, InputStatusMsg::kPositionChanged | InputStatusMsg::kReceiverValuesChanged);
    EXPECT_EQ(status.receiver.m_modType, -1);
    ReadOne(classic);
    EXPECT_DOUBLE_EQ(classic.GetStatus().position, double(24 + 2 * record) / size);

    PcapNgInputChannel ng(Wide(dir.File("a.pcapng", NgCapture(EthernetFrames(2, 0, 0)))), clock.Fn());
    EXPECT_EQ(ng.GetStatus().flags, InputStatusMsg::kPositionChanged);
    EXPECT_GT(ng.GetStatus().position, 0.0);

    PcapInputChannel missing(u"/nonexistent/a.pcap", clock.Fn());
    EXPECT_EQ(missing.GetStatus().position, 0.0);
}

// ---- files that give nothing, and damaged files -----------------------------------------------

TEST(CaptureDamage, FilesWithoutPacketsDeliverNothing)
{
    TempFolder dir;
    TestClock clock;
    std::vector<uint8_t> headerOnly;
    PcapNgSection(headerOnly);
    PcapNgInterfaceBlock(headerOnly, 1, 9);
    std::vector<uint8_t> bigEndian = ClassicCapture(EthernetFrames(2, 0, 0));
    std::swap(bigEndian[0], bigEndian[3]);
    std::swap(bigEndian[1], bigEndian[2]);
    std::vector<uint8_t> ngBigEndian = NgCapture(EthernetFrames(2, 0, 0));
    for (size_t i = 0; i + 4 <= ngBigEndian.size(); i += 4) {  // every word big-endian, lengths too
        std::swap(ngBigEndian[i], ngBigEndian[i + 3]);
        std::swap(ngBigEndian[i + 1], ngBigEndian[i + 2]);
    }
    const std::vector<std::pair<const char*, std::string>> files = {
        {"pcapng without packets", dir.File("a.pcapng", headerOnly)},
        {"big-endian classic", dir.File("b.pcap", bigEndian)},
        {"big-endian pcapng", dir.File("b.pcapng", ngBigEndian)},
        {"empty classic", dir.File("c.pcap", {})},
        {"missing", dir.Path() + "/none.pcap"},
    };
    for (const auto& [name, path] : files) {
        auto channel = OpenChannel(path, clock);
        IpSourceKey all;
        channel->AddSource(all);
        EXPECT_FALSE(channel->IsDataAvailable()) << name;
        EXPECT_TRUE(ReadOne(*channel).empty()) << name;
        clock.AdvanceMs(1000);
        EXPECT_FALSE(channel->IsDataAvailable()) << name;
    }
}

TEST(CaptureDamage, TruncatedOrHostileRecordEndsThePassWithAStatus)
{
    TempFolder dir;
    std::vector<uint8_t> truncated = ClassicCapture(EthernetFrames(3, 0, 1000000));
    truncated.resize(truncated.size() - 10);
    std::vector<uint8_t> hostile = ClassicCapture(EthernetFrames(3, 0, 1000000));
    const size_t third = 24 + 2 * ((hostile.size() - 24) / 3);
    hostile[third + 8] = 0xFF;  // captured length of the third record: 4 GiB
    hostile[third + 9] = 0xFF;
    hostile[third + 10] = 0xFF;
    hostile[third + 11] = 0xFF;
    std::vector<uint8_t> ngTruncated = NgCapture(EthernetFrames(3, 0, 1000000));
    ngTruncated.resize(ngTruncated.size() - 10);
    std::vector<uint8_t> ngHostile = NgCapture(EthernetFrames(3, 0, 1000000));
    const size_t ngThird = ngHostile.size() - (ngHostile.size() - 28 - 24) / 3;
    ngHostile[ngThird + 4] = 0xF0;  // total length of the third block: about 4 GiB
    ngHostile[ngThird + 7] = 0xF0;
    const std::vector<std::pair<std::string, const char*>> files = {
        {dir.File("t.pcap", truncated), "truncated"},
        {dir.File("h.pcap", hostile), "truncated"},  // 4 GiB is more than the file holds
        {dir.File("t.pcapng", ngTruncated), "truncated"},
        {dir.File("h.pcapng", ngHostile), "truncated"},
    };
    for (const auto& [path, word] : files) {
        TestClock clock;
        auto channel = OpenChannel(path, clock);
        channel->AddSource(FlowKey());
        // The two sound packets replay in a loop.
        for (int i = 0; i < 6; ++i) {
            clock.AdvanceMs(5);
            ASSERT_TRUE(channel->IsDataAvailable()) << path << " read " << i;
            EXPECT_EQ(ReadOne(*channel), Payload(i % 2)) << path << " read " << i;
        }
        EXPECT_NE(channel->GetDamageText().find(word), std::string::npos) << path << ": " << channel->GetDamageText();
    }
}

TEST(CaptureDamage, RecordLargerThanAnyPacketIsRefusedBeforeAllocation)
{
    // A record that claims 300 KiB and really holds them: still refused by the sane maximum.
    TempFolder dir;
    std::vector<Frame> frames = EthernetFrames(1, 0, 0);
    frames.push_back({1000000, std::vector<uint8_t>(300 * 1024, 0)});
    TestClock clock;
    PcapInputChannel channel(Wide(dir.File("a.pcap", ClassicCapture(frames))), clock.Fn());
    channel.AddSource(FlowKey());
    EXPECT_EQ(ReadOne(channel), Payload(0));
    EXPECT_NE(channel.GetDamageText().find("more bytes than any packet"), std::string::npos);
}

TEST(CaptureDamage, ZeroLengthRecordsDoNotStallTheReplay)
{
    TempFolder dir;
    std::vector<Frame> frames = EthernetFrames(2, 0, 1000000);
    frames.insert(frames.begin() + 1, Frame{500000, {}});
    TestClock clock;
    PcapInputChannel channel(Wide(dir.File("a.pcap", ClassicCapture(frames))), clock.Fn());
    channel.AddSource(FlowKey());
    EXPECT_EQ(ReadOne(channel), Payload(0));
    clock.AdvanceMs(1);
    EXPECT_TRUE(channel.IsDataAvailable());
    EXPECT_EQ(ReadOne(channel), Payload(1));
}

TEST(CaptureDamage, PcapngBlockWithMismatchedTrailerIsPassedOver)
{
    std::vector<uint8_t> file;
    PcapNgSection(file);
    PcapNgInterfaceBlock(file, 1, 9);
    PcapNgPacket(file, 0, 0, Ethernet(UdpPacket(kGroup, kPort, Payload(0))));
    file[file.size() - 1] ^= 0x01;  // the trailing length no longer equals the leading one
    PcapNgPacket(file, 0, 0, Ethernet(UdpPacket(kGroup, kPort, Payload(1))));
    // An enhanced packet whose captured length runs past its body: out of bounds, skipped.
    std::vector<uint8_t> body;
    Le32(body, 0);
    Le32(body, 0);
    Le32(body, 0);
    Le32(body, 5000);
    Le32(body, 5000);
    body.resize(body.size() + 40);
    PcapNgBlock(file, 6, body);
    PcapNgPacket(file, 0, 0, Ethernet(UdpPacket(kGroup, kPort, Payload(2))));
    TempFolder dir;
    TestClock clock;
    PcapNgInputChannel channel(Wide(dir.File("a.pcapng", file)), clock.Fn());
    channel.AddSource(FlowKey());
    EXPECT_EQ(ReadOne(channel), Payload(1));
    EXPECT_EQ(ReadOne(channel), Payload(2));
    EXPECT_EQ(ReadOne(channel), Payload(1));
}

}  // namespace CaptureReplayTestLocal
