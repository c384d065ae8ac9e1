#include "MmtCaptureSupport.h"

#include "Quillonview/atsc3/mmt/MmtpHeaders.h"
#include "Quillonview/atsc3/mmt/MpuAssembler.h"
#include "tools/atsc3gen/builders/Mmt.h"

#include <gtest/gtest.h>

#include <map>

namespace MpuAssemblerTestLocal {

using namespace Atsc3;
using MmtCaptureSupport::Bytes;
namespace fs = std::filesystem;

namespace {

const fs::path kCapture = fs::path(QV_SOURCE_DIR) / "tests/fixtures/atsc3/mmt/mmt-hevc-aac.pcap";

// The MMTP packets of the video asset (packet_id 35) of the generated capture, by MPU sequence
// number and fragment type, in arrival order.
std::map<std::pair<std::uint32_t, int>, std::vector<Bytes>> VideoPackets()
{
    std::map<std::pair<std::uint32_t, int>, std::vector<Bytes>> out;
    for (const Bytes& ip : MmtCaptureSupport::ReadCaptureDatagrams(kCapture)) {
        const UdpDatagramView udp = ParseUdpDatagram(ip.data(), ip.size());
        if (udp.destinationPort != 5002)
            continue;
        const MmtpHeader h = ParseMmtpHeader(udp.payload, udp.payloadSize);
        if (h.packetType != 0 || h.packetId != 35)
            continue;
        const MpuPayloadHeader m = ParseMpuPayloadHeader(h.payload, h.payloadSize);
        out[{m.mpuSequenceNumber, m.fragmentType}].emplace_back(udp.payload, udp.payload + udp.payloadSize);
    }
    return out;
}

// A valid MMTP packet of one MPU fragment with `size` bytes of data.
Bytes FragmentPacket(std::uint8_t type, std::uint32_t sequence, std::size_t size)
{
    Atsc3Gen::MmtpFields fields;
    fields.packetId = 35;
    return Atsc3Gen::BuildMmtpPacket(fields, Atsc3Gen::BuildMpuPayload(type, 0, 0, sequence, {}, Bytes(size, 0x5A)));
}

void Feed(MpuAssembler& a, const Bytes& packet)
{
    a.HandlePacket(packet.data(), packet.size(), 0);
}

}  // namespace

TEST(MpuAssembler, AnMpuWaitsForALaterOneInEveryMap)
{
    // Steps of (fragment type, MPU) and the sequence numbers each map holds afterwards.
    struct Step {
        std::uint8_t type;
        std::uint32_t mpu;
        std::vector<std::int32_t> metadata, fragment, mfu;
    };
    const std::vector<Step> steps = {
        {0, 5, {5}, {}, {}},
        {1, 5, {5}, {5}, {}},
        {2, 5, {5}, {5}, {5}},
        {2, 6, {5}, {5}, {5, 6}},
        {0, 6, {5, 6}, {5}, {5, 6}},
        {0, 9, {5, 6, 9}, {5}, {5, 6}},
        // The third map gets its second entry: MPU 5 goes, and everything but MPU 6 with it.
        {1, 6, {6}, {6}, {6}},
        {2, 7, {6}, {6}, {6, 7}},
    };
    MpuAssembler a(std::nullopt);
    for (const Step& s : steps) {
        SCOPED_TRACE(std::to_string(s.type) + "/" + std::to_string(s.mpu));
        Feed(a, FragmentPacket(s.type, s.mpu, 10));
        EXPECT_EQ(a.PendingMpus(0), s.metadata);
        EXPECT_EQ(a.PendingMpus(1), s.fragment);
        EXPECT_EQ(a.PendingMpus(2), s.mfu);
    }
    EXPECT_EQ(a.HeldBytes(), 30u + 10u);
}

TEST(MpuAssembler, CompleteMpusAreProcessedAndIncompleteOnesDiscarded)
{
    const auto packets = VideoPackets();
    ASSERT_TRUE(packets.count({1000, 0}) && packets.count({1002, 2}));
    struct Case {
        const char* name;
        bool mfusOfFirst;
        std::vector<std::int32_t> live;     // processed while the input runs
        std::vector<std::int32_t> flushed;  // processed at its end
    };
    const Case cases[] = {
        {"all parts", true, {1000, 1001}, {1002}},
        // MPU 1000 is discarded once all maps hold a later MPU, and with it what had come of 1002;
        // 1001 then waits for the end of the input.
        {"MFUs of the first missing", false, {}, {1001}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MpuAssembler a(12);
        std::vector<std::int32_t> seen;
        a.SetSampleHandler([&](std::vector<MediaSample>& samples, std::int64_t, std::int64_t) {
            EXPECT_FALSE(samples.empty());
            seen.push_back(*a.LastProcessedMpu());
        });
        for (std::uint32_t mpu = 1000; mpu <= 1002; ++mpu)
            for (int type = 0; type < 3; ++type) {
                if (mpu == 1000 && type == 2 && !c.mfusOfFirst)
                    continue;
                for (const Bytes& p : packets.at({mpu, type}))
                    Feed(a, p);
            }
        EXPECT_EQ(seen, c.live);
        EXPECT_EQ(a.ProcessedMpus(), c.live.size());
        a.Flush(0);
        std::vector<std::int32_t> all = c.live;
        all.insert(all.end(), c.flushed.begin(), c.flushed.end());
        EXPECT_EQ(seen, all);
        EXPECT_EQ(a.HeldBytes(), 0u);
        ASSERT_TRUE(a.GetVideoInfo());
        EXPECT_EQ(a.GetVideoInfo()->width, 160);
        EXPECT_EQ(a.GetVideoInfo()->height, 90);
    }
}

TEST(MpuAssembler, MapsAreBounded)
{
    // MFUs whose metadata never comes: at most kMaxMpus sequence numbers are kept.
    MpuAssembler a(12);
    for (std::uint32_t mpu = 0; mpu < 100; ++mpu)
        Feed(a, FragmentPacket(2, mpu, 100));
    const auto kept = a.PendingMpus(2);
    ASSERT_EQ(kept.size(), MpuAssembler::kMaxMpus);
    EXPECT_EQ(kept.front(), 100 - static_cast<std::int32_t>(MpuAssembler::kMaxMpus));
    EXPECT_EQ(a.HeldBytes(), MpuAssembler::kMaxMpus * 100);

    // Past the byte bound the oldest MPU goes.
    MpuAssembler big(12);
    for (int i = 0; i < 1100; ++i)
        Feed(big, FragmentPacket(2, static_cast<std::uint32_t>(i / 400), 65000));
    EXPECT_LE(big.HeldBytes(), MpuAssembler::kMaxBytes);
    EXPECT_GT(big.HeldBytes(), 0u);
    EXPECT_EQ(big.PendingMpus(2), (std::vector<std::int32_t>{1, 2}));
}

TEST(MpuAssembler, NtpTimesIn100ns)
{
    struct Case {
        std::uint64_t ntp;
        std::int64_t expected;
        std::int64_t tolerance;
    };
    const Case cases[] = {
        {3900000000ull << 32, 39'000'000'000'000'000, 0},
        {1ull << 32, 10'000'000, 0},
        {0, 0, 0},
        // The fraction is scaled by 232831 x 10^-15 s (2^-32 s is 232830.64 x 10^-15), up to 1.5 us
        // too much, and at 3.9 x 10^9 s double precision adds a few units of its own.
        {(1ull << 32) | 0x80000000u, 15'000'000, 8},
        {(1ull << 32) | 0xFFFFFFFFu, 20'000'000, 16},
        {(3900000000ull << 32) | 0x40000000u, 39'000'000'002'500'000, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ntp);
        EXPECT_NEAR(double(MpuTimeFromNtp(c.ntp)), double(c.expected), double(c.tolerance));
    }
}

TEST(MpuAssembler, TimestampsLiveThreeAndAHalfSeconds)
{
    const auto packets = VideoPackets();
    MpuAssembler a(12);
    const std::uint64_t ntp = 3900000000ull << 32;
    a.SetMpuTimestamps({{1000, ntp}, {1001, ntp + (1ull << 32)}}, 1'000'000'000);
    // Refreshed 1001 at exactly 3.5 s later: kept; 1000, not refreshed, still there too.
    a.SetMpuTimestamps({{1001, ntp + (1ull << 32)}}, 4'500'000'000);
    EXPECT_TRUE(a.FindTimestamp(1000));
    // One ns more and the unrefreshed one goes.
    a.SetMpuTimestamps({}, 4'500'000'001);
    EXPECT_FALSE(a.FindTimestamp(1000));
    ASSERT_TRUE(a.FindTimestamp(1001));

    std::map<std::int32_t, std::int64_t> times;
    a.SetSampleHandler([&](std::vector<MediaSample>& samples, std::int64_t t, std::int64_t) {
        times[*a.LastProcessedMpu()] = t;
        EXPECT_GE(samples.front().m_decodeTime, t);
    });
    for (std::uint32_t mpu = 1000; mpu <= 1002; ++mpu)
        for (int type = 0; type < 3; ++type)
            for (const Bytes& p : packets.at({mpu, type}))
                Feed(a, p);
    EXPECT_EQ(times.at(1000), 0);  // its time had expired
    EXPECT_EQ(times.at(1001), 39'000'000'010'000'000);
}

TEST(MpuAssembler, RebuiltSegmentCountsTheMfuBytes)
{
    const Bytes metadata = {0, 0, 0, 8, 'f', 'r', 'e', 'e'};
    const Bytes mfus(300, 0x11);
    const Bytes moof = {0, 0, 0, 12, 'm', 'o', 'o', 'f', 1, 2, 3, 4};
    struct Case {
        const char* name;
        Bytes fragment;
    };
    const Case cases[] = {
        {"media data header sized for the MPU file", [&] {
             Bytes f = moof;
             f.insert(f.end(), {0, 0, 0x10, 0, 'm', 'd', 'a', 't'});
             return f;
         }()},
        {"no media data header", moof},
        {"large-size media data header", [&] {
             Bytes f = moof;
             f.insert(f.end(), {0, 0, 0, 1, 'm', 'd', 'a', 't', 0, 0, 0, 0, 0, 0, 0x10, 0});
             return f;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes out;
        MpuAssembler::BuildSegment(metadata, c.fragment, mfus, out);
        Bytes expected = metadata;
        expected.insert(expected.end(), moof.begin(), moof.end());
        expected.insert(expected.end(), {0, 0, 0x01, 0x34, 'm', 'd', 'a', 't'});
        expected.insert(expected.end(), mfus.begin(), mfus.end());
        EXPECT_EQ(out, expected);
    }
}

}  // namespace MpuAssemblerTestLocal
