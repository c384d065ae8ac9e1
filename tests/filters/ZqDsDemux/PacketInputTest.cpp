// Packet input (sync search, staging, the byte clock) and the PES buffer.
#include "EngineFeed.h"

#include <gtest/gtest.h>

namespace PacketInputTestLocal {

using namespace ZqapiTs;
using TsBuild::Bytes;

namespace {

// Builds packets in a row whose continuity counter wraps after 15. For a size of 204 each packet
// gets 16 zero bytes behind its 188.
Bytes Stream(int packets, int size, int pid = 0x100)
{
    Bytes out;
    for (int i = 0; i < packets; ++i) {
        TsBuild::PacketSpec s;
        s.pid = pid;
        s.cc = i & 0xF;
        Bytes p = TsBuild::Packet(s);
        p.resize(static_cast<std::size_t>(size), 0x00);
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

struct Counter {
    static void OnPacket(void* user, const std::uint8_t*, std::int32_t length, const std::int64_t* time)
    {
        // The user pointer is the one registered with the listener, so the Counter must outlive
        // the pushes. The time is stored by value, which keeps it valid after the callback
        // returns.
        auto* c = static_cast<Counter*>(user);
        ++c->packets;
        c->lastLength = length;
        c->times.push_back(*time);
    }
    int packets = 0;
    int lastLength = 0;
    std::vector<std::int64_t> times;
};

}  // namespace

TEST(TsPacketInput, FindsSyncFor188And204ByteStreams)
{
    for (const int size : {188, 204}) {
        SCOPED_TRACE(size);
        TsInfoImpl engine;
        Counter c;
        engine.AddPacketListenerAll({&Counter::OnPacket, &c});
        TsPacketInputImpl input(&engine, 10000000);
        // None of the three bytes is 0x47, so the first packet starts at offset 3 and the search
        // has to step over them.
        Bytes garbage{1, 2, 3};
        Bytes ts = Stream(20, size);
        garbage.insert(garbage.end(), ts.begin(), ts.end());
        input.Push(garbage.data(), static_cast<std::int32_t>(garbage.size()));
        EXPECT_TRUE(engine.m_sync);
        EXPECT_EQ(engine.m_packetLength, size);
        // No packet is lost to the search: those used to find the sync are delivered too. The
        // listener gets the full packet length, so 204 includes the 16 extra bytes.
        EXPECT_EQ(c.packets, 20);
        EXPECT_EQ(c.lastLength, size);
    }
}

TEST(TsPacketInput, StagesPartialPacketsAndShortUnsyncedInput)
{
    TsInfoImpl engine;
    Counter c;
    engine.AddPacketListenerAll({&Counter::OnPacket, &c});
    TsPacketInputImpl input(&engine, 10000000);
    const Bytes ts = Stream(30, 188);
    input.Push(ts.data(), 817);
    EXPECT_FALSE(engine.m_sync) << "817 bytes are staged, not searched";
    EXPECT_EQ(input.Staged(), 817);
    // This makes 1,017 bytes, still within the limit.
    input.Push(ts.data() + 817, 200);
    EXPECT_FALSE(engine.m_sync) << "up to 1,020 bytes wait for more";
    // With 1,117 bytes the search runs. Five packets take 940 bytes, and the other 177 wait for
    // the rest of the sixth.
    input.Push(ts.data() + 1017, 100);
    EXPECT_TRUE(engine.m_sync);
    // Then byte by byte: each packet arrives once it is whole.
    for (std::size_t i = 1117; i < ts.size(); ++i) {
        input.Push(ts.data() + i, 1);
        // The sixth packet ends at byte 1,128, so the count must change at i = 1127, neither
        // earlier nor later.
        ASSERT_EQ(c.packets, static_cast<int>((i + 1) / 188));
    }
    EXPECT_EQ(c.packets, 30);
    input.Push(ts.data(), 0);  // nothing at all
    EXPECT_EQ(c.packets, 30);
}

TEST(TsPacketInput, ThirdBadSyncByteLosesSyncAndTheStreamIsSearchedAgain)
{
    TsInfoImpl engine;
    Counter c;
    engine.AddPacketListenerAll({&Counter::OnPacket, &c});
    EngineFeed::IndicatorLog log;
    log.Attach(engine);
    TsPacketInputImpl input(&engine, 10000000);
    Bytes ts = Stream(10, 188);
    ts[5 * 188] = 0x00;
    ts[6 * 188] = 0x00;
    input.Push(ts.data(), static_cast<std::int32_t>(ts.size()));
    EXPECT_TRUE(engine.m_sync) << "two bad sync bytes in a row are still processed";
    EXPECT_EQ(log.Count(kSyncByteError), 2);

    TsInfoImpl lost;
    EngineFeed::IndicatorLog lostLog;
    lostLog.Attach(lost);
    TsPacketInputImpl input2(&lost, 10000000);
    Bytes three = Stream(20, 188);
    // Packets 5, 6 and 7 are bad in a row, which is one more than is tolerated. Twelve good
    // packets follow, 2,256 bytes, enough to pass the 1,020-byte wait and find the sync again.
    for (int i = 5; i < 8; ++i) three[static_cast<std::size_t>(i) * 188] = 0x00;
    input2.Push(three.data(), static_cast<std::int32_t>(three.size()));
    EXPECT_EQ(lostLog.Count(kTsSyncLoss), 1);
    EXPECT_TRUE(lost.m_sync) << "found again from the packets after";
}

TEST(TsPacketInput, ByteClockAdvancesExactlyOneSecondPer10MegabitsAt10Mbps)
{
    TsInfoImpl engine;
    Counter c;
    engine.AddPacketListenerAll({&Counter::OnPacket, &c});
    TsPacketInputImpl input(&engine, 0);  // 0 means 10 Mbit/s
    // The division gives 6,648, so 6,650 packets are sent and index 6649, used below, is the last
    // one.
    const int packets = 10000000 / 1504 + 2;
    const Bytes ts = Stream(packets, 188);
    input.Push(ts.data(), static_cast<std::int32_t>(ts.size()));
    ASSERT_GT(c.times.size(), 100u);
    for (std::size_t i = 1; i < c.times.size(); ++i) {
        // A packet of 1,504 bits lasts 1504 * 5.4 = 8,121.6 ticks. Whole ticks are reported, so
        // the steps must switch between 8,121 and 8,122.
        const std::int64_t step = c.times[i] - c.times[i - 1];
        ASSERT_TRUE(step == 8121 || step == 8122) << step;
    }
    // 10,000,000 bits after the first packet take exactly 54,000,000 ticks: 6,648.9 packets.
    const std::int64_t bitsPerSlot = 1504;
    // The fraction has to be carried from packet to packet: 6,649 steps come to 54,000,518 ticks,
    // while cutting each step to 8,121 would fall 3,989 ticks behind.
    const std::int64_t t = c.times[6649] - c.times[0];
    EXPECT_EQ(t, 6649 * bitsPerSlot * 54000000 / 10000000);
    EXPECT_EQ(input.SetBitrate(-5), 10000000);
}

namespace {

Bytes PesPacket(int pid, int cc, bool pusi, const Bytes& data)
{
    TsBuild::PacketSpec s;
    s.pid = pid;
    s.cc = cc;
    s.pusi = pusi;
    s.data = data;
    // A short payload is moved to the end of the packet by an adaptation field. For 15 bytes, 169
    // must be filled: one length byte and a field of 168, so the data starts at 4 + 1 + 168 = 173.
    // Data of 184 bytes needs no field.
    const int stuffing = 184 - static_cast<int>(data.size());
    if (stuffing > 0) {
        s.afLength = stuffing - 1;
        s.adaptation = true;
    }
    Bytes p = TsBuild::Packet(s);
    if (stuffing > 0) {
        // The first byte of the field holds the flags and must be 0, since 0xFF would announce a
        // PCR and other parts. The rest is stuffing.
        for (int i = 0; i < stuffing - 1; ++i) p[static_cast<std::size_t>(5 + i)] = i == 0 ? 0x00 : 0xFF;
    }
    return p;
}

}  // namespace

TEST(ZqPes, CompletesOnLengthOrTheNextUnitStart)
{
    // A PES of exactly PES_packet_length + 6 bytes completes at once.
    Bytes pes{0, 0, 1, 0xE0, 0x00, 0x09, 0x80, 0x80, 0x05, 0x21, 0x00, 0x01, 0x00, 0x01, 0xAA};
    ZqPes p;
    const Bytes first = PesPacket(0x100, 0, true, pes);
    bool next = false;
    EXPECT_TRUE(p.AddPacket(ZqTp(first.data(), 188), next));
    EXPECT_FALSE(next);
    std::int32_t length = 0;
    const std::uint8_t* payload = p.Payload(length);
    ASSERT_NE(payload, nullptr);
    // Of the 15 bytes, nine are the fixed header and five the PTS, which leaves one.
    EXPECT_EQ(length, 1);
    EXPECT_EQ(payload[0], 0xAA);
    EXPECT_EQ(p.GetTimeStamps().second, 0);
    EXPECT_EQ(p.StreamId(), 0xE0);

    // Length 0 waits for the next unit start, which belongs to the next PES.
    pes[4] = 0;
    pes[5] = 0;
    ZqPes open;
    // The packet is a temporary that lives to the end of the statement, long enough for the call
    // that reads it.
    EXPECT_FALSE(open.AddFirstPacket(ZqTp(PesPacket(0x100, 0, true, pes).data(), 188)));
    EXPECT_FALSE(open.AddPacket(ZqTp(PesPacket(0x100, 1, false, {1, 2, 3}).data(), 188), next));
    EXPECT_TRUE(open.AddPacket(ZqTp(PesPacket(0x100, 2, true, pes).data(), 188), next));
    EXPECT_TRUE(next);
    // The length is 15 + 3 = 18: the packet that ended this PES has not been added, and the flag
    // tells the caller to hand it to the next one.
    EXPECT_EQ(open.m_length, static_cast<std::int32_t>(pes.size()) + 3);

    // A header that announces more than was collected has no payload.
    Bytes hollow{0, 0, 1, 0xE0, 0, 0, 0x80, 0x80, 200};
    ZqPes h;
    // The header announces 9 + 200 bytes but only nine were collected, so the payload would start
    // behind the data.
    h.AddFirstPacket(ZqTp(PesPacket(0x100, 0, true, hollow).data(), 188));
    EXPECT_EQ(h.Payload(length), nullptr);
    // Packets before the first unit start are ignored.
    ZqPes idle;
    EXPECT_FALSE(idle.AddPacket(ZqTp(PesPacket(0x100, 0, false, {1}).data(), 188), next));
    EXPECT_EQ(idle.m_length, 0);

    // A borrowed buffer cannot be resized.
    std::uint8_t bytes[8] = {};
    ZqPes borrowed(bytes, 8, 8);
    // A PES built over existing bytes counts as complete from the start and needs no packets.
    EXPECT_EQ(borrowed.m_state, ZqPes::kComplete);
    EXPECT_EQ(borrowed.m_buffer.Resize(16), -1);
}

}  // namespace PacketInputTestLocal
