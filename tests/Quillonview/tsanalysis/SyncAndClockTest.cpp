// Packet sync on 188- and 204-byte packets, loss of sync, the packet clock and the ISDB-T trailer.
#include "TsTestSupport.h"

#include <gtest/gtest.h>

namespace SyncAndClockTestLocal {

using namespace TsTest;

namespace {

// `count` packets of `size` bytes on one PID, with counters running and payloads free of 0x47,
// after `offset` bytes of junk that hold no 0x47 either.
std::vector<std::uint8_t> Grid(std::size_t offset, std::size_t size, std::size_t count, std::uint16_t pid = 0x100)
{
    std::vector<std::uint8_t> out(offset, 0x00);
    for (std::size_t i = 0; i < count; ++i) {
        PacketFields s;
        s.pid = pid;
        // The counter is four bits wide and returns to 0 after 15, so grids longer than 16 packets
        // stay continuous.
        s.cc = static_cast<std::uint8_t>(i & 0x0F);
        std::vector<std::uint8_t> p = MakePacket(s);
        // For 204-byte packets this adds 16 zero bytes behind the 188 of the packet itself.
        p.resize(size, 0x00);
        Append(out, p);
    }
    return out;
}

// One grid layout and the state value expected with it: 1 for sync on 188-byte packets, 2 for 204.
// A search without success reports 0.
struct SyncCase {
    const char* name;
    std::size_t offset;
    std::size_t size;
    std::size_t packets;
    std::uint64_t syncMessage;
};

} // namespace

TEST(TsAnalyserSync, FindsTheGridAtAnyOffset)
{
    // The offsets include 187 and 203, the last column at which a grid of each size can begin.
    const SyncCase cases[] = {
        {"188AtStart", 0, 188, 20, 1},
        {"188AtOffset1", 1, 188, 20, 1},
        {"188AtOffset187", 187, 188, 20, 1},
        {"204AtStart", 0, 204, 20, 2},
        {"204AtOffset50", 50, 204, 20, 2},
        {"204AtOffset203", 203, 204, 20, 2},
    };
    for (const SyncCase& c : cases) {
        Rig rig;
        const std::vector<std::uint8_t> bytes = Grid(c.offset, c.size, c.packets);
        const std::uint32_t consumed = rig.Feed(bytes);
        // Junk in front of the grid counts as consumed along with the packets.
        EXPECT_EQ(consumed, c.offset + c.packets * c.size) << c.name;
        EXPECT_TRUE(rig.analyser->IsInSync()) << c.name;
        EXPECT_EQ(rig.analyser->GetPacketSize(), c.size) << c.name;
        ASSERT_EQ(rig.owner.Of(AnalysisMessage::kSyncState).size(), 1u) << c.name;
        EXPECT_EQ(rig.owner.Of(AnalysisMessage::kSyncState)[0].wParam, c.syncMessage) << c.name;
        // All 20 packets arrive, including those the search looked at to find the grid.
        EXPECT_EQ(rig.tables.packetsPerPid[0x100], c.packets) << c.name;
    }
}

TEST(TsAnalyserSync, Buffer2048Of204BytePacketsAtOffset50)
{
    Rig rig;
    std::vector<std::uint8_t> bytes = Grid(50, 204, 10);
    // The ten packets and the offset make 2090 bytes, cut here to 2048. Nine whole packets fit, 50
    // + 9 * 204 = 1886, and the last 162 bytes stay unconsumed.
    bytes.resize(2048);
    EXPECT_EQ(rig.Feed(bytes), 1886u);
    EXPECT_EQ(rig.owner.Of(AnalysisMessage::kSyncState).at(0).wParam, 2u);
    EXPECT_EQ(rig.tables.packetsPerPid[0x100], 9u);
    EXPECT_EQ(rig.analyser->GetPacketIndex(), 9u);
}

TEST(TsAnalyserSync, TwoSurvivingColumnsGiveNoSync)
{
    // Every packet carries a second 0x47 at the same payload position.
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 12; ++i) {
        PacketFields s;
        s.cc = static_cast<std::uint8_t>(i & 0x0F);
        s.data.assign(184, 0x00);
        // Behind the 4 header bytes this is byte 44 of the packet, so columns 0 and 44 both repeat
        // every 188 bytes and nothing tells which one is the sync byte.
        s.data[40] = 0x47;
        Append(bytes, MakePacket(s));
    }
    Rig rig;
    // A buffer searched in vain is consumed whole, so the same bytes are not offered again.
    EXPECT_EQ(rig.Feed(bytes), bytes.size());
    EXPECT_FALSE(rig.analyser->IsInSync());
    // Both attempts failed: the size is back where it started.
    EXPECT_EQ(rig.analyser->GetPacketSize(), 188u);
    // Trying two packet sizes still produces a single message for the buffer.
    ASSERT_EQ(rig.owner.Of(AnalysisMessage::kSyncState).size(), 1u);
    EXPECT_EQ(rig.owner.Of(AnalysisMessage::kSyncState)[0].wParam, 0u);
    EXPECT_TRUE(rig.tables.packetsPerPid.empty());
    ASSERT_FALSE(rig.checker.syncStates.empty());
    EXPECT_FALSE(rig.checker.syncStates.back());
}

TEST(TsAnalyserSync, EverySearchingBufferReportsNoSync)
{
    Rig rig;
    const std::vector<std::uint8_t> junk(4096, 0x00);
    // The state is 0 after both calls, yet each one sends its own message: without sync, reporting
    // does not wait for a change.
    rig.Feed(junk);
    rig.Feed(junk);
    const auto messages = rig.owner.Of(AnalysisMessage::kSyncState);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(messages[0].wParam, 0u);
    EXPECT_EQ(messages[1].wParam, 0u);
}

TEST(TsAnalyserSync, OneBadSyncByteSkipsThePacketOnly)
{
    Rig rig;
    // Gains sync beforehand, so the bad byte meets the packet loop and not the search, which would
    // refuse the grid.
    rig.Feed(NullPackets(10));
    std::vector<std::uint8_t> bytes = Grid(0, 188, 20);
    bytes[12 * 188] = 0x46;
    EXPECT_EQ(rig.Feed(bytes), bytes.size());
    EXPECT_TRUE(rig.analyser->IsInSync());
    ASSERT_EQ(rig.checker.reports.size(), 1u);
    EXPECT_EQ(rig.checker.reports[0].indicator, Tr101290::kIndicatorSyncByte);
    EXPECT_EQ(rig.checker.reports[0].text, u"0x46 is not a valid sync_byte");
    EXPECT_EQ(rig.checker.reports[0].pid, -1);
    // Not analysed, not handed on, but the index and the clock still step over it.
    EXPECT_EQ(rig.tables.packetsPerPid[0x100], 19u);
    // The 10 null packets and all 20 of the grid are counted, although only 19 were analysed.
    EXPECT_EQ(rig.analyser->GetPacketIndex(), 30u);
    // Entries exist only for packets handed on. The null packets and grid packets 0 to 11 fill
    // entries 0 to 21, so entry 22 belongs to grid packet 13, whose index is 23.
    EXPECT_EQ(rig.tables.indices.at(10 + 12), 10u + 13u);
    EXPECT_EQ(rig.analyser->GetCurrentTime().GetNs(), 30 * 188 * 200);
    // The skipped packet's counter 12 is missing, which the next packet (13) shows as an error.
    EXPECT_EQ(rig.checker.ccErrors.size(), 1u);
}

TEST(TsAnalyserSync, TwoBadSyncBytesInARowLoseSync)
{
    // The search looks at nine rows, so bad bytes inside them prevent sync: a case synchronised by
    // an earlier buffer, and one found in the same call with the bad packets behind the search rows.
    struct Case {
        const char* name;
        bool syncedBefore;
        std::size_t offset;
        // The first of the two bad packets, counting from 1.
        std::size_t firstBad;
    };
    const Case cases[] = {{"packets3And4", true, 0, 3}, {"foundInThisCall", false, 10, 12}};
    for (const Case& c : cases) {
        Rig rig;
        if (c.syncedBefore) {
            rig.Feed(NullPackets(10));
        }
        std::vector<std::uint8_t> bytes = Grid(c.offset, 188, 20);
        // firstBad counts from 1, so this hits the first bad packet and the next line the one
        // after it.
        bytes[c.offset + (c.firstBad - 1) * 188] = 0x00;
        bytes[c.offset + c.firstBad * 188] = 0x12;
        // The first bad packet is stepped over but the second is left, so the next search starts
        // there: 3 * 188 = 564 bytes in one case and 10 + 12 * 188 = 2266 in the other.
        EXPECT_EQ(rig.Feed(bytes), c.offset + c.firstBad * 188) << c.name;
        EXPECT_FALSE(rig.analyser->IsInSync()) << c.name;
        const auto messages = rig.owner.Of(AnalysisMessage::kSyncState);
        // One message for the sync gained, in this call or by the null packets, and one for its
        // loss.
        ASSERT_EQ(messages.size(), 2u) << c.name;
        EXPECT_EQ(messages[0].wParam, 1u) << c.name;
        EXPECT_EQ(messages[1].wParam, 0u) << c.name;
        ASSERT_EQ(rig.checker.reports.size(), 2u) << c.name;
        EXPECT_EQ(rig.checker.reports[1].text, u"0x12 is not a valid sync_byte") << c.name;
        EXPECT_FALSE(rig.checker.syncStates.back()) << c.name;
    }
}

TEST(TsAnalyserSync, BadSyncBytesApartKeepSync)
{
    Rig rig;
    rig.Feed(NullPackets(10));
    std::vector<std::uint8_t> bytes = Grid(0, 188, 20);
    // Packet 6 between the two is good and ends the run of bad ones, so sync holds, though each
    // bad byte is still reported.
    bytes[5 * 188] = 0x00;
    bytes[7 * 188] = 0x00;
    EXPECT_EQ(rig.Feed(bytes), bytes.size());
    EXPECT_TRUE(rig.analyser->IsInSync());
    EXPECT_EQ(rig.checker.reports.size(), 2u);
}

TEST(TsAnalyserSync, BadSyncByteInsideTheSearchRowsPreventsSync)
{
    Rig rig;
    std::vector<std::uint8_t> bytes = Grid(0, 188, 20);
    // No sync exists yet, and row 5 is among the nine the search compares. The same single error
    // is tolerated once sync has been found.
    bytes[5 * 188] = 0x00;
    EXPECT_EQ(rig.Feed(bytes), bytes.size());
    EXPECT_FALSE(rig.analyser->IsInSync());
}

TEST(TsAnalyserSync, APartialPacketIsLeftForTheNextCall)
{
    Rig rig;
    std::vector<std::uint8_t> bytes = Grid(0, 188, 20);
    // Leaves 19 whole packets and 88 bytes; those 88 must not be consumed, or the rest of the
    // packet would arrive without its start.
    bytes.resize(bytes.size() - 100);
    EXPECT_EQ(rig.Feed(bytes), 19u * 188);
}

TEST(TsAnalyserSync, ForceResyncSearchesAgain)
{
    Rig rig;
    rig.Feed(Grid(0, 188, 20));
    // Drops the entries from gaining sync, so the list compared below comes from ForceResync
    // alone.
    rig.checker.syncStates.clear();
    rig.analyser->ForceResync();
    EXPECT_FALSE(rig.analyser->IsInSync());
    EXPECT_EQ(rig.checker.syncStates, (std::vector<bool>{false, false}));
    // Without this, at(0) below would still be the message for the first stream.
    rig.owner.messages.clear();
    // The new stream is 204 bytes at an odd offset.
    EXPECT_EQ(rig.Feed(Grid(7, 204, 20)), 7u + 20 * 204);
    EXPECT_EQ(rig.owner.Of(AnalysisMessage::kSyncState).at(0).wParam, 2u);
}

TEST(TsAnalyserSync, ReportNotSynchronisedTellsTheCheckerOnce)
{
    Rig rig;
    rig.Feed(Grid(0, 188, 20));
    rig.checker.syncStates.clear();
    rig.analyser->ReportNotSynchronised();
    EXPECT_EQ(rig.checker.syncStates, (std::vector<bool>{false}));
    // Only the checker is told; the analyser's own sync state must not change.
    EXPECT_TRUE(rig.analyser->IsInSync());
}

// ---------------------------------------------------------------------------------------------
// Packet clock and rates

TEST(TsAnalyserClock, StreamTimeFollowsTheBytesAtTheTransportRate)
{
    struct Case {
        const char* name;
        std::uint32_t rate;
        std::size_t size;
        std::size_t packets;
        std::int64_t expectedNs;
    };
    // At 3 Mbit/s one packet takes 501,333.33 ns and is read as 501,333. Three make 1,504,000,
    // whereas adding three truncated values would give 1,503,999. At 27 Mbit/s, truncating each
    // packet would lose 19 ns over 27 packets.
    const Case cases[] = {
        // 200 ns per byte by default.
        {"default188", 0, 188, 10, 10 * 188 * 200},
        {"default204", 0, 204, 10, 10 * 204 * 200},
        // 2666.67 ns per byte: the fractions add up instead of being lost per packet.
        {"3Mbit188", 3'000'000, 188, 3, 1'504'000},
        {"3Mbit188Single", 3'000'000, 188, 1, 501'333},
        {"1Mbit204", 1'000'000, 204, 5, 5 * 204 * 8000},
        {"27Mbit188", 27'000'000, 188, 27, 1'504'000},
    };
    for (const Case& c : cases) {
        Rig rig;
        // Rate 0 stands for leaving the analyser at its initial rate, so SetTsRate is not called
        // at all.
        if (c.rate != 0) {
            rig.analyser->SetTsRate(c.rate);
        }
        rig.Feed(Grid(0, c.size, c.packets));
        EXPECT_EQ(rig.analyser->GetCurrentTime().GetNs(), c.expectedNs) << c.name;
    }
}

TEST(TsAnalyserClock, UnsyncedBytesAndTheSearchOffsetAdvanceTime)
{
    Rig rig;
    rig.Feed(std::vector<std::uint8_t>(3000, 0x00));
    // Bytes without sync take time too, 600,000 ns here; otherwise stream time would stand still
    // while searching.
    EXPECT_EQ(rig.analyser->GetCurrentTime().GetNs(), 3000 * 200);
    rig.Feed(Grid(100, 188, 12));
    // The 100 bytes in front of the grid count like packet bytes, which makes 5356 bytes in all,
    // or 1,071,200 ns.
    EXPECT_EQ(rig.analyser->GetCurrentTime().GetNs(), (3000 + 100 + 12 * 188) * 200);
}

TEST(TsAnalyserClock, RateDerivations)
{
    struct Case {
        const char* name;
        std::size_t packetSize;
        std::uint32_t rate;
        double nsPerByte;
        std::uint32_t normalised;
        std::int32_t layerExpiry;
    };
    // The normalised rate leaves out the bytes beyond 188: 27,000,000 * 188 / 204 = 24,882,352.
    // The expiry is 60 times the whole packets per second: 40,000,000 / 1504 gives 26,595 and so
    // 1,595,700. At 1000 bit/s that would be 0, and 10 is used instead.
    const Case cases[] = {
        {"rate0", 188, 0, 200.0, 0, 10},
        {"default", 188, 40'000'000, 200.0, 40'000'000, 1'595'700},
        {"27MbitOn204", 204, 27'000'000, 8.0 / 27e6 * 1e9, 24'882'352, 992'640},
        {"slow", 188, 1000, 8e6, 1000, 10},
    };
    for (const Case& c : cases) {
        Rig rig;
        // Comes before the rate is set, so that the packet size is already known when the figures
        // are derived from it.
        rig.Feed(Grid(0, c.packetSize, 20));
        rig.analyser->SetTsRate(c.rate);
        EXPECT_DOUBLE_EQ(rig.analyser->GetNsPerByte(), c.nsPerByte) << c.name;
        EXPECT_EQ(rig.analyser->GetNormalisedRate(), c.normalised) << c.name;
        EXPECT_EQ(rig.analyser->GetLayerExpiry(), c.layerExpiry) << c.name;
    }
}

TEST(TsAnalyserClock, ResetRestoresTheDefaultsButKeepsStreamTime)
{
    Rig rig;
    rig.Feed(Grid(0, 204, 20));
    rig.analyser->SetTsRate(1'000'000);
    // At the 200 ns per byte in force during the feed this is 20 * 204 * 200 = 816,000 ns. Time
    // and packet index must run on over the reset, while sync, size and rate fall back.
    const std::int64_t before = rig.analyser->GetCurrentTime().GetNs();
    const std::uint64_t index = rig.analyser->GetPacketIndex();
    rig.analyser->Reset();
    EXPECT_FALSE(rig.analyser->IsInSync());
    EXPECT_EQ(rig.analyser->GetPacketSize(), 188u);
    EXPECT_EQ(rig.analyser->GetTsRate(), 40'000'000u);
    EXPECT_EQ(rig.analyser->GetNormalisedRate(), 40'000'000u);
    EXPECT_DOUBLE_EQ(rig.analyser->GetNsPerByte(), 200.0);
    EXPECT_EQ(rig.analyser->GetLayerExpiry(), 1'595'700);
    EXPECT_EQ(rig.analyser->GetCurrentTime().GetNs(), before);
    EXPECT_EQ(rig.analyser->GetPacketIndex(), index);
}

// ---------------------------------------------------------------------------------------------
// ISDB-T broadcast-TS trailer

namespace {

std::vector<std::uint8_t> IsdbPacket(std::uint8_t cc, int tspCounter, bool frameHead, std::uint8_t layer = 1)
{
    PacketFields s;
    s.pid = 0x100;
    s.cc = cc;
    std::vector<std::uint8_t> p = MakePacket(s);
    p.resize(204, 0x00);
    // The trailer takes up bytes 188 to 203. The layer goes into the high half of byte 189, and
    // the counter has 13 bits over two bytes: 300 is 0x012C, stored as 0x01 and 0x2C.
    p[188] = frameHead ? 0x02 : 0x00;
    p[189] = static_cast<std::uint8_t>(layer << 4);
    p[190] = static_cast<std::uint8_t>((tspCounter >> 8) & 0x1F);
    p[191] = static_cast<std::uint8_t>(tspCounter & 0xFF);
    return p;
}

} // namespace

TEST(TsAnalyserTrailer, LocksOnConsecutiveCountersAfterAFrameHead)
{
    Rig rig;
    rig.analyser->SetStandard(3);
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 12; ++i) {
        Append(bytes, IsdbPacket(static_cast<std::uint8_t>(i), i, i == 0));
    }
    rig.Feed(bytes);
    EXPECT_TRUE(rig.analyser->IsTrailerLocked());
    EXPECT_TRUE(rig.analyser->GetTsInfoDatabase().trailerLocked);
    EXPECT_TRUE(rig.analyser->GetTsInfoDatabase().changed);
    // Layer 1 sets bit 1 of the flags, hence 0x02.
    EXPECT_EQ(rig.analyser->GetPidState(0x100).isdbLayerFlags, 0x02u);

    // A jump from 11 to 13 releases the lock.
    std::vector<std::uint8_t> more;
    for (int i = 13; i < 25; ++i) {
        // The continuity counter carries on from 11 to 12, so only the trailer counter jumps.
        Append(more, IsdbPacket(static_cast<std::uint8_t>(i - 1), i, false));
    }
    rig.Feed(more);
    // Counters 13 to 24 follow each other without a gap, but no frame head is among them, so the
    // lock does not return.
    EXPECT_FALSE(rig.analyser->IsTrailerLocked());
    EXPECT_FALSE(rig.analyser->GetTsInfoDatabase().trailerLocked);
}

TEST(TsAnalyserTrailer, NotUsedOutsideIsdbOrOn188BytePackets)
{
    struct Case {
        const char* name;
        int standard;
    };
    // The bytes are those of the locking test above; the standard alone makes the difference.
    for (const Case c : {Case{"dvb", 0}, Case{"atsc", 1}}) {
        Rig rig;
        rig.analyser->SetStandard(c.standard);
        std::vector<std::uint8_t> bytes;
        for (int i = 0; i < 12; ++i) {
            Append(bytes, IsdbPacket(static_cast<std::uint8_t>(i), i, i == 0));
        }
        rig.Feed(bytes);
        EXPECT_FALSE(rig.analyser->IsTrailerLocked()) << c.name;
        EXPECT_EQ(rig.analyser->GetPidState(0x100).isdbLayerFlags, 0u) << c.name;
    }
}

TEST(TsAnalyserTrailer, IipPacketFillsTheTmccInformation)
{
    Rig rig;
    rig.analyser->SetStandard(3);
    std::vector<std::uint8_t> bytes;
    for (int i = 0; i < 12; ++i) {
        // The packet on layer 8 comes last, when the eleven before it have already established the
        // lock its content depends on.
        std::vector<std::uint8_t> p = IsdbPacket(static_cast<std::uint8_t>(i), i, i == 0, i == 11 ? 8 : 1);
        if (i == 11) {
            // IIP on PID 0x1FF0: mode 3 / guard 1 now, mode 2 / guard 0 next; partial reception.
            p[1] = 0x1F;
            p[2] = 0xF0;
            p[3] = 0x10;
            // 0xD8 is 11 01 10 00 in pairs of bits: current mode 3 and guard 1, then next mode 2
            // and guard 0.
            p[7] = 0xD8;
            // The lowest bit is the partial reception flag; the fields of layer A start with the
            // next byte.
            p[8] = 0x01;
            // Layer A: modulation 3, coding rate 1, interleaving 2, 1 segment; B and C unused (15).
            p[9] = 0x65;
            // Fields run across byte borders with 3, 3, 3 and 4 bits per layer. 0x65 0x0F begins
            // 011 001 010 0001, giving 3, 1, 2 and 1 segment; the last three bits already belong
            // to layer B.
            p[10] = 0x0F;
            p[11] = 0x03;
            p[12] = 0xC0;
            p[13] = 0x1E;
        }
        Append(bytes, p);
    }
    rig.Feed(bytes);
    const TsInfoDatabase& db = rig.analyser->GetTsInfoDatabase();
    ASSERT_TRUE(db.tmccValid);
    EXPECT_EQ(db.tmcc.iipPid, 0x1FF0);
    EXPECT_EQ(db.tmcc.currentMode, 3);
    EXPECT_EQ(db.tmcc.currentGuardInterval, 1);
    EXPECT_EQ(db.tmcc.nextMode, 2);
    EXPECT_EQ(db.tmcc.nextGuardInterval, 0);
    EXPECT_EQ(db.tmcc.partialReception, 1);
    EXPECT_EQ(db.tmcc.layers[0].modulation, 3);
    EXPECT_EQ(db.tmcc.layers[0].codingRate, 1);
    EXPECT_EQ(db.tmcc.layers[0].interleaving, 2);
    EXPECT_EQ(db.tmcc.layers[0].segments, 1);
    // The 15 in the packet marks an unused layer and must come out as 0 segments.
    EXPECT_EQ(db.tmcc.layers[1].segments, 0);
    EXPECT_EQ(db.tmcc.layers[2].segments, 0);
    EXPECT_EQ(rig.analyser->GetPidState(0x1FF0).isdbLayerFlags, 0x20u);
}

TEST(TsAnalyserTrailer, LayerBitsReachTheRecordAndExpire)
{
    Rig rig;
    rig.analyser->SetStandard(3);
    // Rate 0: a layer expires after 10 packets without it.
    rig.analyser->SetTsRate(0);
    ASSERT_EQ(rig.analyser->GetLayerExpiry(), 10);
    std::vector<std::uint8_t> bytes;
    // Shared by all the feeds of this test through the capture in layerB, so the trailer counter
    // never jumps and the lock holds.
    int counter = 0;
    for (; counter < 12; ++counter) {
        std::vector<std::uint8_t> p = IsdbPacket(static_cast<std::uint8_t>(counter), counter, counter == 0, 1);
        // Buffer-reset bit (bit 4 of byte 188) on the layer-A packets.
        p[188] |= 0x10;
        Append(bytes, p);
    }
    rig.Feed(bytes);
    // The record shows the layer and reset bits only after this call has carried them over from
    // the analyser's state.
    rig.analyser->UpdatePids();
    const Pid& record = rig.analyser->GetPidDatabase()[0x100];
    EXPECT_EQ(record.isdbLayerFlags, 0x02u);
    EXPECT_EQ(record.bufferResetBit, 1);

    // Layer B packets on another PID: PID 0x100 keeps its layer A bit for 10 packets, then loses it.
    auto layerB = [&](int count) {
        std::vector<std::uint8_t> more;
        for (int i = 0; i < count; ++i, ++counter) {
            std::vector<std::uint8_t> p = IsdbPacket(static_cast<std::uint8_t>(i), counter, false, 2);
            // Overwrites the low byte of the PID, turning 0x100 into 0x101.
            p[2] = 0x01;
            Append(more, p);
        }
        rig.Feed(more);
        rig.analyser->UpdatePids();
    };
    layerB(5);
    // Five packets without layer A are within the expiry of 10, so the bit stays.
    EXPECT_EQ(record.isdbLayerFlags, 0x02u);
    EXPECT_EQ(rig.analyser->GetPidDatabase()[0x101].isdbLayerFlags, 0x04u);
    // Now 15 packets have passed since the last one on PID 0x100. The layer bit expires, and the
    // buffer reset bit goes with it.
    layerB(10);
    EXPECT_EQ(record.isdbLayerFlags, 0u);
    EXPECT_EQ(record.bufferResetBit, 0);
}

}  // namespace SyncAndClockTestLocal
