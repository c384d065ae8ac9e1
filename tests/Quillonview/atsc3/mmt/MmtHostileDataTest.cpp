// Hostile MMTP data under the sanitizers: random packets, real packets with bytes changed or cut,
// lying lengths and MFUs whose MPU metadata never comes. Nothing may read out of bounds, allocate
// what a length field asks, or keep growing; errors leave as exceptions the analyzer core drops.

#include "MmtCaptureSupport.h"

#include "tools/atsc3gen/builders/Mmt.h"

#include <gtest/gtest.h>

#include <random>

namespace MmtHostileDataTestLocal {
namespace {

using namespace Atsc3;
using Atsc3::Service;
using MmtCaptureSupport::Bytes;
namespace fs = std::filesystem;

// Hands bad MMTP packets straight to one service analyzer, without the IP and low-level signalling
// steps that come before it in a capture. Each test builds a kind of bad input, passes it to
// Harness::Feed, and then checks the number of exceptions and how much the stream assemblers hold.
// Random input comes from generators with fixed seeds, so a failure can be repeated.
const ServiceId kFlow{{172, 16, 200, 1}, {239, 255, 10, 2}, 5002};

// The order of the members matters: the registration is made first and goes last, and the database
// must exist before the analyzer that gets its address and outlive it.
struct Harness {
    const ScopedProtocolAnalysis registration{2, &GetMmtProtocolAnalysis()};
    ServiceSignalingDatabase database;
    MmtServiceAnalyzer analyzer{kFlow, &database, [](ServiceId) {}};
    std::uint64_t errors = 0;

    Harness()
    {
        Service service;
        service.serviceId = kFlow;
        service.standardType = 2;
        // Packet ids with their stream kinds. Kind 0 leaves the codec unset, so id 39 stands for a
        // stream whose codec is not known.
        const std::pair<std::uint16_t, std::uint32_t> streams[] = {{35, 12}, {36, 14}, {37, 3}, {38, 10}, {39, 0}};
        for (const auto& [packetId, kind] : streams) {
            StreamInfo stream;
            stream.key = {kFlow, packetId};
            if (kind)
                stream.codec = StreamCodec{0, kind, u""};
            analyzer.AddOrUpdateStream(service, stream, 0);
        }
    }

    // Counts what the analyzer core would drop. Anything that is not a std::exception still ends
    // the test.
    void Feed(const Bytes& packet)
    {
        try {
            analyzer.HandleMmtpPacket(packet.data(), packet.size(), kFlow.destination, kFlow.port, 0);
        } catch (const std::exception&) {
            ++errors;
        }
    }

    // Sums over all streams, so a limit that holds for one assembler has to be multiplied by the
    // number of streams. The cast relies on the streams of this MMT service being
    // MmtStreamAnalyzer objects.
    std::size_t Held() const
    {
        std::size_t held = 0;
        for (const auto& [key, stream] : analyzer.Streams().Entries())
            held += static_cast<const MmtStreamAnalyzer&>(*stream).Assembler().HeldBytes();
        return held;
    }
};

// Strips the IP and UDP headers and keeps the port of kFlow, which leaves the signalling datagrams
// of other ports out. Payloads are copied because the view is read from a buffer that lives only
// in the loop.
std::vector<Bytes> GeneratedPackets()
{
    std::vector<Bytes> out;
    for (const Bytes& ip :
         MmtCaptureSupport::ReadCaptureDatagrams(fs::path(QV_SOURCE_DIR) / "tests/fixtures/atsc3/mmt/mmt-hevc-aac.pcap")) {
        const UdpDatagramView udp = ParseUdpDatagram(ip.data(), ip.size());
        if (udp.destinationPort == 5002)
            out.emplace_back(udp.payload, udp.payload + udp.payloadSize);
    }
    return out;
}

}  // namespace

TEST(MmtHostileData, RandomPackets)
{
    Harness h;
    std::mt19937 random(47);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int i = 0; i < 20000; ++i) {
        // Lengths run from 0 to 199, so empty packets and ones shorter than a header occur too.
        Bytes packet(static_cast<std::size_t>(random() % 200));
        for (auto& b : packet)
            b = static_cast<std::uint8_t>(byte(random));
        // Half of them look like version-1 packets of our packet_ids, of type 0 or 2.
        if (i % 2 == 0 && packet.size() > 4) {
            packet[0] = static_cast<std::uint8_t>(0x40 | (packet[0] & 0x3F));
            // The low four bits alternate over the even values of i: 0 gives type 0, 2 gives type
            // 2, 4 gives type 0 again.
            packet[1] = static_cast<std::uint8_t>((packet[1] & 0xF0) | ((i / 2) % 2 ? 2 : 0));
            packet[2] = 0;
            // i/4 changes half as often as the type, so each id from 35 to 39 meets both types: 0
            // and 2 give 35, 4 and 6 give 36, 20 starts over at 35.
            packet[3] = static_cast<std::uint8_t>(35 + (i / 4) % 5);
        }
        h.Feed(packet);
    }
    EXPECT_GT(h.errors, 0u);
    // Five streams, each with an assembler that may hold up to kMaxBytes.
    EXPECT_LE(h.Held(), 5 * MpuAssembler::kMaxBytes);
}

TEST(MmtHostileData, RealPacketsChangedAndCut)
{
    const std::vector<Bytes> packets = GeneratedPackets();
    // Too few packets would make the rounds below prove nothing.
    ASSERT_GT(packets.size(), 100u);
    Harness h;
    std::mt19937 random(4747);
    for (int round = 0; round < 6; ++round) {
        // A copy is changed, so each round starts from the real packets; the generator runs on, so
        // the changes differ between rounds.
        for (Bytes packet : packets) {
            switch (random() % 4) {
            case 0:  // a byte changed in the headers, where the lengths are
                packet[random() % std::min<std::size_t>(packet.size(), 48)] = static_cast<std::uint8_t>(random());
                break;
            case 1:  // cut short
                // The new length is at most one less than the old, so something is always lost,
                // down to an empty packet.
                packet.resize(random() % packet.size());
                break;
            case 2:  // a byte changed anywhere
                // Flipping one bit always changes the byte, whereas the random value of case 0 may
                // equal the old one.
                packet[random() % packet.size()] ^= static_cast<std::uint8_t>(1u << (random() % 8));
                break;
            // About a quarter stay as they are, so damaged data meets state built up from good
            // packets.
            default:
                break;
            }
            h.Feed(packet);
        }
    }
    EXPECT_GT(h.errors, 0u);
    for (const auto& [key, stream] : h.analyzer.Streams().Entries())
        static_cast<MmtStreamAnalyzer&>(*stream).Flush(0);
    // After the flush no unfinished MPU may keep its data.
    EXPECT_EQ(h.Held(), 0u);
}

TEST(MmtHostileData, LyingLengths)
{
    Harness h;
    Atsc3Gen::MmtpFields fields;
    fields.type = 2;
    // Messages whose length fields announce far more than they carry.
    const Bytes atsc3 = {0x81, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0, 1, 0, 1, 0, 1, 0, 0xFF, 0xFF, 0xFF, 0xF0};
    const Bytes mpt = {0x00, 0x20, 0x00, 0x00, 0x10, 0x20, 0x00, 0xFF, 0xFF, 0xFC, 0x00, 0x00, 0x00,
                       0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0x00};
    const Bytes pa = {0x00, 0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x20, 0x00, 0xFF, 0xFF};
    for (const Bytes& message : {atsc3, mpt, pa})
        h.Feed(Atsc3Gen::BuildMmtpPacket(fields, Atsc3Gen::BuildSignalingPayload(0, 0, message)));
    // Each of the three messages must be refused with an exception of its own.
    EXPECT_EQ(h.errors, 3u);
    EXPECT_TRUE(h.database.GetMpTables(kFlow).empty());
    // A fragmented message that announces 255 fragments of 64 kB each stays within the bound.
    const Bytes piece(60000, 0x11);
    h.Feed(Atsc3Gen::BuildMmtpPacket(fields, Atsc3Gen::BuildSignalingPayload(1, 255, piece)));
    // The counter runs down from 254 to 0, with indicator 2 for middle pieces and 3 for the last.
    // With the first piece that makes 256 pieces of 60000 bytes, about 15 MB.
    for (int i = 254; i >= 0; --i)
        h.Feed(Atsc3Gen::BuildMmtpPacket(fields, Atsc3Gen::BuildSignalingPayload(i ? 2 : 3, static_cast<std::uint8_t>(i), piece)));
    EXPECT_TRUE(h.database.otherTables.empty());
}

TEST(MmtHostileData, MfusWithoutMetadata)
{
    Harness h;
    Atsc3Gen::MmtpFields fields;
    fields.packetId = 35;
    const Bytes data(60000, 0x42);
    // mpu / 3 puts three MFUs under each sequence number, 0 to 999. Kept without a limit, the data
    // would reach 180 MB.
    for (std::uint32_t mpu = 0; mpu < 3000; ++mpu)
        h.Feed(Atsc3Gen::BuildMmtpPacket(fields, Atsc3Gen::BuildMpuPayload(2, 0, 0, mpu / 3, {}, data)));
    EXPECT_EQ(h.errors, 0u);
    const auto& video = static_cast<const MmtStreamAnalyzer&>(*h.analyzer.Streams().Find({kFlow, 35}));
    EXPECT_LE(video.Assembler().PendingMpus(2).size(), MpuAssembler::kMaxMpus);
    // Three MFUs of 60000 bytes are 180000 bytes for each MPU that may wait.
    EXPECT_LE(video.Assembler().HeldBytes(), MpuAssembler::kMaxMpus * 3 * data.size());
    EXPECT_FALSE(video.GetVideoInfo());
}

}  // namespace MmtHostileDataTestLocal
