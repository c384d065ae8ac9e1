// The RTP reordering and FEC recovery engine: its order relations as tables (sequence numbers and
// timestamps wrapping together), records it must refuse, reordering and forced releases on small
// hand-made streams, and a transport stream sent by a SMPTE 2022-1 sender written apart from the
// library (fec_2022_1.py, checked with tshark): with FEC the stream comes out whole although one
// packet per row was dropped and neighbours were swapped, lost 0 and missing the drops; without
// FEC the drops are lost.
#include "Zqapi/inpchannel/RtpFecEngine.h"
#include "Zqapi/public/AvFifoErrors.h"
#include "tests/FileBytes.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace RtpFecEngineTest {

using namespace Zqapi;
using Bytes = std::vector<std::uint8_t>;
namespace fs = std::filesystem;

constexpr std::uint16_t kPort = 5004;

// A network-pipe record around one UDP datagram: record header, IPv4 header, UDP header.
Bytes Record(std::uint16_t port, const Bytes& datagram, std::int64_t rxNs, bool valid = true)
{
    const std::size_t ipLength = 20 + 8 + datagram.size();
    const std::size_t used = 16 + ipLength;
    Bytes r((used + 7) / 8 * 8, 0);
    r[0] = 0xEE;
    r[1] = 0xEE;
    r[2] = static_cast<std::uint8_t>(r.size() / 8);
    const std::uint32_t packetLength = static_cast<std::uint32_t>(ipLength + 2);  // counted from byte 14
    r[3] = static_cast<std::uint8_t>(packetLength);
    r[4] = static_cast<std::uint8_t>(packetLength >> 8);
    r[5] = (16 + 20) / 4;
    r[6] = valid ? 1 : 0;
    const std::uint64_t t = (static_cast<std::uint64_t>(rxNs / 1000000000) << 32) | static_cast<std::uint64_t>(rxNs % 1000000000);
    for (int i = 0; i < 8; ++i) r[8 + i] = static_cast<std::uint8_t>(t >> (8 * i));
    std::uint8_t* ip = r.data() + 16;
    ip[0] = 0x45;
    ip[2] = static_cast<std::uint8_t>(ipLength >> 8);
    ip[3] = static_cast<std::uint8_t>(ipLength);
    ip[8] = 64;
    ip[9] = 17;
    std::uint8_t* udp = ip + 20;
    udp[0] = 0x13;
    udp[1] = 0x88;
    udp[2] = static_cast<std::uint8_t>(port >> 8);
    udp[3] = static_cast<std::uint8_t>(port);
    udp[4] = static_cast<std::uint8_t>((8 + datagram.size()) >> 8);
    udp[5] = static_cast<std::uint8_t>(8 + datagram.size());
    std::copy(datagram.begin(), datagram.end(), udp + 8);
    return r;
}

Bytes Rtp(std::uint8_t pt, std::uint16_t seq, std::uint32_t ts, const Bytes& payload, std::uint8_t first = 0x80)
{
    Bytes d{first, pt, static_cast<std::uint8_t>(seq >> 8), static_cast<std::uint8_t>(seq),
            static_cast<std::uint8_t>(ts >> 24), static_cast<std::uint8_t>(ts >> 16), static_cast<std::uint8_t>(ts >> 8),
            static_cast<std::uint8_t>(ts), 0x11, 0x22, 0x33, 0x44};
    d.insert(d.end(), payload.begin(), payload.end());
    return d;
}

// The RTP payload of a released record.
Bytes PayloadOf(const RtpFecPacket& p)
{
    const std::uint8_t* r = p.data;
    const std::int32_t end = RtpFecEngine::RecordPacketEnd(r, p.size);
    const std::int32_t rtp = 4 * r[5] + 8;
    const std::int32_t payload = rtp + 12 + 4 * (r[rtp] & 0x0F);
    return Bytes(r + payload, r + end);
}

std::vector<std::int32_t> DrainSeqs(RtpFecEngine& engine, Bytes* payloads = nullptr)
{
    std::vector<std::int32_t> seqs;
    while (engine.OutputCount() > 0) {
        RtpFecPacket* p = engine.PopOutput();
        seqs.push_back(p->seq);
        if (payloads != nullptr) {
            const Bytes b = PayloadOf(*p);
            payloads->insert(payloads->end(), b.begin(), b.end());
        }
        engine.ReleaseOutput(p);
    }
    return seqs;
}

// ---- order relations ----

TEST(RtpFecEngineOrder, SequenceAndTimestampRelations)
{
    struct SeqCase {
        std::int32_t a, b;
        bool before;
    };
    const SeqCase seqs[] = {{1, 2, true}, {2, 1, false}, {5, 5, false}, {65535, 0, true}, {65530, 3, true},
                            {0, 8190, true}, {0, 8191, false}, {40000, 7232, true}, {40000, 7234, false}};
    for (const auto& c : seqs) EXPECT_EQ(RtpFecEngine::SeqBefore(c.a, c.b), c.before) << c.a << " " << c.b;

    struct PacketCase {
        std::int32_t a;
        std::uint32_t ta;
        std::int32_t b;
        std::uint32_t tb;
        bool before;
    };
    const PacketCase packets[] = {
        {10, 100, 11, 100, true},                       // equal timestamps: by number
        {10, 100, 10, 200, true},                       // same number, later timestamp
        {11, 100, 10, 200, false},                      // near: by number
        {65535, 0xFFFFFE00u, 0, 0x100, true},           // both wrap together
        {0, 0x100, 65535, 0xFFFFFE00u, false},
        {10, 0, 500, 0x30000000u, true},                // far later timestamp wins over the number
        {500, 0x30000000u, 10, 0, false},
        {10, 0x100, 11, 0x50, true},                    // slightly earlier timestamp: by number
    };
    for (const auto& c : packets)
        EXPECT_EQ(RtpFecEngine::PacketBefore(c.a, c.ta, c.b, c.tb), c.before) << c.a << "/" << c.ta << " " << c.b << "/" << c.tb;

    RtpFecEngine engine;
    engine.Init(kPort, kPort + 2, kPort + 4, false, 33, 96, 96, 32);
    EXPECT_EQ(engine.WindowSize(), 112);
    EXPECT_EQ(engine.SeqDistance(65530, 5, 4, 5), 10);
    EXPECT_EQ(engine.SeqDistance(4, 10, 65530, 5), 65535);  // backwards
    RtpFecEngine hbr;
    hbr.Init(kPort, kPort + 2, kPort + 4, true, 98, 99, 99, 32);
    EXPECT_EQ(hbr.WindowSize(), 1512);
}

// ---- records ----

TEST(RtpFecEngineRecords, RefusedRecords)
{
    RtpFecEngine engine;
    engine.Init(kPort, kPort + 2, kPort + 4, false, 33, 96, 96, 32);
    const Bytes payload(188, 0x47);
    Bytes fecHeader(16, 0);
    fecHeader[13] = 1;
    fecHeader[14] = 10;
    fecHeader[12] = 0x40;
    auto withFec = [&](const Bytes& h) {
        Bytes p = h;
        p.insert(p.end(), payload.begin(), payload.end());
        return p;
    };
    Bytes typeSet = fecHeader;
    typeSet[12] |= 0x08;
    Bytes naZero = fecHeader;
    naZero[14] = 0;
    Bytes columnOnRowPort = fecHeader;
    columnOnRowPort[12] = 0;
    Bytes ccOverrun = Rtp(33, 1, 1, {});
    ccOverrun[0] = 0x8F;  // 15 CSRCs that are not there
    Bytes extOverrun = Rtp(33, 1, 1, {0, 0, 0x40, 0});
    extOverrun[0] = 0x90;
    Bytes shortRecord = Record(kPort, Rtp(33, 1, 1, payload), 0);
    shortRecord.resize(100);
    Bytes udpFar = Record(kPort, Rtp(33, 1, 1, payload), 0);
    udpFar[5] = 60;
    // A row FEC packet with one contributing source: its FEC header lies behind the CSRC, and
    // read from the CSRC on it would show NA 0.
    Bytes withCsrc = Rtp(96, 6, 9, {});
    withCsrc[0] = 0x81;
    withCsrc.insert(withCsrc.end(), {0xCA, 0xFE, 0x00, 0x01});
    const Bytes fecBody = withFec(fecHeader);
    withCsrc.insert(withCsrc.end(), fecBody.begin(), fecBody.end());
    struct Case {
        const char* what;
        Bytes record;
        bool taken;
    };
    const Case cases[] = {
        {"media", Record(kPort, Rtp(33, 1, 1, payload), 0), true},
        {"not valid", Record(kPort, Rtp(33, 2, 1, payload), 0, false), false},
        {"other port", Record(kPort + 1, Rtp(33, 3, 1, payload), 0), false},
        {"other type", Record(kPort, Rtp(34, 4, 1, payload), 0), false},
        {"row FEC", Record(kPort + 4, Rtp(96, 1, 9, withFec(fecHeader)), 0), true},
        {"FEC type bits", Record(kPort + 4, Rtp(96, 2, 9, withFec(typeSet)), 0), false},
        {"FEC NA 0", Record(kPort + 4, Rtp(96, 3, 9, withFec(naZero)), 0), false},
        {"column FEC on the row port", Record(kPort + 4, Rtp(96, 4, 9, withFec(columnOnRowPort)), 0), false},
        {"FEC header cut", Record(kPort + 4, Rtp(96, 5, 9, Bytes(10, 0)), 0), false},
        {"CSRCs past the end", Record(kPort, ccOverrun, 0), false},
        {"extension past the end", Record(kPort, extOverrun, 0), false},
        {"record shorter than its packet", shortRecord, false},
        {"UDP header past the packet", udpFar, false},
        {"RTP version 1", Record(kPort, Rtp(33, 7, 1, payload, 0x40), 0), false},
        {"RTP version 3", Record(kPort, Rtp(33, 8, 1, payload, 0xC0), 0), false},
        {"row FEC behind a CSRC", Record(kPort + 4, withCsrc, 0), true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(engine.InputPacket(c.record.data(), static_cast<std::int32_t>(c.record.size())), c.taken) << c.what;
    EXPECT_THROW(engine.PopOutput(), AvFifo::UsageError);
}

// The pools' records start at the alignment that Init gives (low 32 bits, at least 8) and carry
// the extra bytes it gives (high 32 bits, at least 8) behind the record.
TEST(RtpFecEngineRecords, RecordsFollowTheBufferAlignment)
{
    struct Case {
        std::uint64_t value;
        std::uintptr_t alignment;
        std::int32_t extra;
    };
    const Case cases[] = {{32, 32, 8},     {64, 64, 8},   {4096, 4096, 8}, {0, 8, 8},
                          {2, 8, 8},       {24, 8, 8},    {(std::uint64_t{100} << 32) | 256, 256, 100}};
    for (const auto& c : cases) {
        RtpFecEngine engine;
        engine.Init(kPort, kPort + 2, kPort + 4, false, 33, 96, 96, c.value);
        for (int i = 0; i < 3; ++i) {
            // Records of different lengths, so that storage is made anew.
            const Bytes r = Record(kPort, Rtp(33, static_cast<std::uint16_t>(i), 0, Bytes(100 + 50 * i, 1)), i);
            ASSERT_TRUE(engine.InputPacket(r.data(), static_cast<std::int32_t>(r.size())));
        }
        engine.RunOnce(600000000);
        ASSERT_EQ(engine.OutputCount(), 3u) << c.value;
        while (engine.OutputCount() > 0) {
            RtpFecPacket* p = engine.PopOutput();
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p->data) % c.alignment, 0u) << c.value;
            EXPECT_GE(p->capacity - p->size, c.extra) << c.value;
            engine.ReleaseOutput(p);
        }
    }
}

TEST(RtpFecEngineRecords, ReordersAndForcesOutOldPackets)
{
    RtpFecEngine engine;
    engine.Init(kPort, kPort + 2, kPort + 4, false, 33, 96, 96, 32);
    const std::uint16_t seq0 = 65530;  // wraps within the stream, and so does the timestamp
    const std::uint32_t ts0 = 0xFFFFFFFFu - 1000;
    auto send = [&](int i, std::int64_t rxNs) {
        const Bytes r = Record(kPort, Rtp(33, static_cast<std::uint16_t>(seq0 + i), ts0 + 450u * i, Bytes(8, i)), rxNs);
        return engine.InputPacket(r.data(), static_cast<std::int32_t>(r.size()));
    };
    // Out of order within the window.
    const int order[] = {0, 2, 1, 3, 5, 4, 6, 7, 9, 8};
    for (int k = 0; k < 10; ++k) ASSERT_TRUE(send(order[k], 1000 * k));
    engine.RunOnce();
    EXPECT_TRUE(DrainSeqs(engine).empty());  // inside the window, younger than half a second
    // Half a second later every packet is due, in order of numbers.
    engine.RunOnce(600000000);
    std::vector<std::int32_t> expected;
    for (int i = 0; i < 10; ++i) expected.push_back((seq0 + i) & 0xFFFF);
    EXPECT_EQ(DrainSeqs(engine), expected);
    // A packet older than the last one released, and the last one again, are refused.
    EXPECT_FALSE(send(3, 700000000));
    EXPECT_FALSE(send(9, 700000000));
    // A gap without FEC is lost once later packets force the rest out (span above 3 x 112).
    for (int i = 11; i < 11 + 3 * 112 + 2; ++i) ASSERT_TRUE(send(i, 700000000 + i));
    engine.RunOnce();
    const auto out = DrainSeqs(engine);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.front(), (seq0 + 11) & 0xFFFF);
    std::int64_t total = 0, missing = 0, lost = 0;
    engine.GetStatistics(total, missing, lost);
    EXPECT_EQ(lost, 1);
    EXPECT_EQ(missing, 1);
    EXPECT_EQ(total, static_cast<std::int64_t>(10 + 1 + out.size()));
    engine.Reset();
    engine.GetStatistics(total, missing, lost);
    EXPECT_EQ(total + missing + lost, 0);
}

// Cleared, the engine holds nothing of before: not the packets waiting in its window, not those
// released and not yet taken. The next run's packets are held in their window as by a new engine.
TEST(RtpFecEngineRecords, AClearedEngineStartsEmpty)
{
    RtpFecEngine engine;
    engine.Init(kPort, kPort + 2, kPort + 4, false, 33, 96, 96, 32);
    auto send = [&](int seq, std::int64_t rxNs) {
        const Bytes r = Record(kPort, Rtp(33, static_cast<std::uint16_t>(seq), 450u * static_cast<std::uint32_t>(seq),
                                          Bytes(8, static_cast<std::uint8_t>(seq))),
                               rxNs);
        return engine.InputPacket(r.data(), static_cast<std::int32_t>(r.size()));
    };
    for (int i = 0; i < 400; ++i) ASSERT_TRUE(send(1000 + i, i));
    engine.RunOnce();
    ASSERT_GT(engine.OutputCount(), 0u);  // released, not taken; the rest waits in the window
    engine.Reset();
    engine.Clear();
    EXPECT_EQ(engine.OutputCount(), 0u);
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(send(i, i));
    engine.RunOnce();
    EXPECT_TRUE(DrainSeqs(engine).empty()) << "the new run waits in its window";
    engine.RunOnce(600000000);
    std::vector<std::int32_t> expected;
    for (int i = 0; i < 100; ++i) expected.push_back(i);
    EXPECT_EQ(DrainSeqs(engine), expected);
    std::int64_t total = 0, missing = 0, lost = 0;
    engine.GetStatistics(total, missing, lost);
    EXPECT_EQ(total, 100);
    EXPECT_EQ(missing + lost, 0);
}

// Packets input before the worker starts are worked on once it runs, without waiting for one
// more: the channel's receive thread may feed the engine before its FEC thread has started the
// worker, and a stream that has ended sends nothing more.
TEST(RtpFecEngineRecords, PacketsInputBeforeTheWorkerStartsAreReleased)
{
    RtpFecEngine engine;
    engine.Init(kPort, kPort + 2, kPort + 4, false, 33, 96, 96, 32);
    for (int i = 0; i < 400; ++i) {
        const Bytes r = Record(kPort, Rtp(33, static_cast<std::uint16_t>(i), 450u * static_cast<std::uint32_t>(i), Bytes(8, 1)), i);
        ASSERT_TRUE(engine.InputPacket(r.data(), static_cast<std::int32_t>(r.size())));
    }
    engine.StartWorker();
    // The bound only guards against a hang.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (engine.OutputCount() < 400 - 3 * 112 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    engine.StopWorker();
    EXPECT_EQ(engine.OutputCount(), static_cast<std::size_t>(400 - 3 * 112));
}

// ---- a 2022-1 stream ----

// ---- a rebuilt packet, byte by byte ----

// One FEC packet protecting NA media packets of a short stream, one of them lost: the rebuilt
// record's headers, RTP header, payload and receive time.
struct RebuildCase {
    const char* what;
    bool highBitRate;
    bool row;
    std::uint16_t base, stride, na, lost;
    int expectedTime;  // 0: none; 1: halfway between the first two; 2: after a neighbour; 3: before one
};

// The receive time of media packet k: not a straight line, so that each rule gives its own value.
std::int64_t MediaTime(int k) { return 1000000000 + 1000 * (k - 100) + 10 * (k - 100) * (k - 100); }

Bytes MediaPayload(int k)
{
    // Packet 112 is shorter than the others: past its end it counts as zero in the sums.
    Bytes p(k == 112 ? 26 : 40);
    for (std::size_t i = 0; i < p.size(); ++i) p[i] = static_cast<std::uint8_t>(k * 7 + i * 13);
    return p;
}

TEST(RtpFecEngineRebuild, HeadersPayloadAndReceiveTimeOfTheRebuiltPacket)
{
    const RebuildCase cases[] = {
        {"row, stride 1, between its neighbours", false, true, 110, 1, 3, 111, 1},
        {"column, the last of its column", false, false, 108, 4, 3, 116, 2},
        {"column, the first of its column", false, false, 108, 4, 3, 108, 3},
        {"row of two", false, true, 110, 1, 2, 111, 0},
        {"high bit rate, row with marker and padding bits", true, true, 110, 1, 3, 111, 1},
    };
    constexpr std::uint32_t kFecSsrc = 0x55667788;
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.what);
        const std::uint8_t mediaType = tc.highBitRate ? 98 : 33;
        const std::uint8_t fecType = tc.highBitRate ? 99 : 96;
        RtpFecEngine engine;
        engine.Init(kPort, kPort + 2, kPort + 4, tc.highBitRate, mediaType, fecType, fecType, 32);
        const auto ts = [](int k) { return static_cast<std::uint32_t>(9000 * k); };
        // The lost packet carries the marker and the padding bit in high-bit-rate mode.
        const auto first = [&](int k) -> std::uint8_t { return tc.highBitRate && k == tc.lost ? 0xA0 : 0x80; };
        const auto type = [&](int k) -> std::uint8_t {
            return static_cast<std::uint8_t>(mediaType | (tc.highBitRate && k == tc.lost ? 0x80 : 0));
        };
        const auto media = [&](int k) {
            Bytes r = Record(kPort, Rtp(type(k), static_cast<std::uint16_t>(k), ts(k), MediaPayload(k), first(k)),
                             MediaTime(k));
            r[16 + 4] = static_cast<std::uint8_t>(k);  // the IP identification tells the records apart
            // Whatever the driver left in the record's tail is not the packet's.
            const std::int32_t end = RtpFecEngine::RecordPacketEnd(r.data(), static_cast<std::int32_t>(r.size()));
            for (std::size_t i = static_cast<std::size_t>(end); i < r.size(); ++i) r[i] = 0xAA;
            return r;
        };
        // The FEC payload and recovery fields: the sums of every protected packet, the lost one too.
        Bytes sum(40, 0);
        std::uint8_t bits = 0, markerType = 0;
        std::uint32_t tsSum = 0;
        for (int i = 0; i < tc.na; ++i) {
            const int k = tc.base + i * tc.stride;
            const Bytes p = MediaPayload(k);
            for (std::size_t j = 0; j < p.size(); ++j) sum[j] ^= p[j];
            bits ^= first(k) & 0x3F;
            markerType ^= type(k);
            tsSum ^= ts(k);
        }
        Bytes header(16, 0);
        if (!tc.highBitRate) {
            header[0] = static_cast<std::uint8_t>(tc.base >> 8);
            header[1] = static_cast<std::uint8_t>(tc.base);
            header[4] = markerType & 0x7F;
            for (int i = 0; i < 4; ++i) header[8 + i] = static_cast<std::uint8_t>(tsSum >> (24 - 8 * i));
            header[12] = tc.row ? 0x40 : 0;
            header[13] = static_cast<std::uint8_t>(tc.stride);
            header[14] = static_cast<std::uint8_t>(tc.na);
        } else {
            header[0] = bits;
            header[1] = markerType;
            header[2] = static_cast<std::uint8_t>(tc.base >> 8);
            header[3] = static_cast<std::uint8_t>(tc.base);
            for (int i = 0; i < 4; ++i) header[4 + i] = static_cast<std::uint8_t>(tsSum >> (24 - 8 * i));
            header[12] = static_cast<std::uint8_t>(tc.stride >> 2);
            header[13] = static_cast<std::uint8_t>(tc.stride << 6);
            header[14] = static_cast<std::uint8_t>(tc.na >> 2);
            header[15] = static_cast<std::uint8_t>(tc.na << 6);
        }
        header.insert(header.end(), sum.begin(), sum.end());
        Bytes fecRtp = Rtp(fecType, 7, ts(130), header);
        for (int i = 0; i < 4; ++i) fecRtp[8 + i] = static_cast<std::uint8_t>(kFecSsrc >> (24 - 8 * i));
        const Bytes fec = Record(tc.row ? kPort + 4 : kPort + 2, fecRtp, MediaTime(130));
        ASSERT_TRUE(engine.InputPacket(fec.data(), static_cast<std::int32_t>(fec.size())));
        for (int k = 100; k < 128; ++k) {
            if (k == tc.lost) continue;
            const Bytes r = media(k);
            ASSERT_TRUE(engine.InputPacket(r.data(), static_cast<std::int32_t>(r.size())));
        }
        engine.RunOnce(MediaTime(127));
        Bytes rebuilt;
        std::int64_t rebuiltTime = -1;
        for (std::size_t before = ~std::size_t{0}, count = 0; before != count;) {
            before = count;
            engine.RunOnce(MediaTime(127) + 600000000);
            while (engine.OutputCount() > 0) {
                RtpFecPacket* p = engine.PopOutput();
                ++count;
                if (p->seq == tc.lost) {
                    rebuilt.assign(p->data, p->data + p->size);
                    rebuiltTime = p->rxTime;
                    EXPECT_EQ(p->ts, ts(tc.lost));
                }
                engine.ReleaseOutput(p);
            }
        }
        ASSERT_FALSE(rebuilt.empty()) << "not rebuilt";
        std::int64_t total = 0, missing = 0, lost = 0;
        engine.GetStatistics(total, missing, lost);
        EXPECT_EQ(missing, 1);
        EXPECT_EQ(lost, 0);

        // The headers before the RTP header are those of the first protected packet.
        const int firstProtected = tc.base == tc.lost ? tc.base + tc.stride : tc.base;
        EXPECT_EQ(rebuilt[16 + 4], firstProtected);
        const std::int32_t rtp = 4 * rebuilt[5] + 8;
        ASSERT_EQ(rtp, 16 + 20 + 8);
        EXPECT_EQ(rebuilt[rtp - 2], 0);  // the UDP checksum no longer holds
        EXPECT_EQ(rebuilt[rtp - 1], 0);
        EXPECT_EQ(rebuilt[rtp + 0], first(tc.lost));
        EXPECT_EQ(rebuilt[rtp + 1], type(tc.lost));
        EXPECT_EQ(rebuilt[rtp + 2] << 8 | rebuilt[rtp + 3], tc.lost);
        std::uint32_t gotTs = 0, ssrc = 0;
        for (int i = 0; i < 4; ++i) {
            gotTs = gotTs << 8 | rebuilt[static_cast<std::size_t>(rtp + 4 + i)];
            ssrc = ssrc << 8 | rebuilt[static_cast<std::size_t>(rtp + 8 + i)];
        }
        EXPECT_EQ(gotTs, ts(tc.lost));
        EXPECT_EQ(ssrc, kFecSsrc);  // the FEC stream's
        const std::int32_t end = RtpFecEngine::RecordPacketEnd(rebuilt.data(), static_cast<std::int32_t>(rebuilt.size()));
        ASSERT_GT(end, rtp + 12);
        EXPECT_EQ(Bytes(rebuilt.begin() + rtp + 12, rebuilt.begin() + end), MediaPayload(tc.lost));

        // The receive time, in the record too.
        std::int64_t want = 0;
        const std::int64_t stride = tc.stride;
        if (tc.expectedTime == 1) {
            want = MediaTime(tc.base) + (MediaTime(tc.base + 2 * tc.stride) - MediaTime(tc.base)) / (2 * stride) * stride;
        } else if (tc.expectedTime == 2) {
            const std::int64_t step = (MediaTime(tc.base + stride) - MediaTime(tc.base)) / stride;
            want = MediaTime(tc.lost - tc.stride) + stride * step;
        } else if (tc.expectedTime == 3) {
            const std::int64_t step = (MediaTime(tc.base + 2 * stride) - MediaTime(tc.base + stride)) / stride;
            want = MediaTime(tc.lost + tc.stride) - stride * step;
        }
        EXPECT_EQ(rebuiltTime, want);
        std::uint64_t word = 0;
        for (int i = 0; i < 8; ++i) word |= static_cast<std::uint64_t>(rebuilt[static_cast<std::size_t>(8 + i)]) << (8 * i);
        EXPECT_EQ(static_cast<std::int64_t>(word >> 32) * 1000000000 + static_cast<std::int64_t>(word & 0xFFFFFFFF), want);
    }
}

struct Datagram {
    std::uint16_t port;
    std::uint32_t index;
    Bytes bytes;
};

class RtpFecEngineStream : public ::testing::Test {
protected:
    static void TearDownTestSuite()
    {
        std::error_code ignored;
        fs::remove_all(s_dir, ignored);
        // A repeated run makes the folder and its files anew.
        s_sent.clear();
    }
    static void SetUpTestSuite()
    {
        // One folder per process: the shards of the suite run side by side.
        s_dir = fs::path(QV_BINARY_DIR) / ("rtp_fec_engine." + std::to_string(getpid()));
        fs::create_directories(s_dir);
        const std::string ts = (s_dir / "source.ts").string();
        const std::string make = "ffmpeg -loglevel error -y -f lavfi -i testsrc=duration=3:size=320x240:rate=25 "
                                 "-c:v mpeg2video -b:v 1M -muxrate 3000000 -f mpegts '" + ts + "'";
        s_ready = std::system(make.c_str()) == 0;
        s_source = QvTest::ReadFileBytes<std::remove_cvref_t<decltype(s_source)>>(ts);
        s_source.resize(s_source.size() / (7 * 188) * (7 * 188));
    }

    // The capture the sender wrote for a set of flags (one file per set).
    static fs::path Pcap(const std::string& flags)
    {
        std::string name = "stream";
        for (const char c : flags) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return s_dir / (name + ".pcap");
    }

    // Runs the sender (once per set of flags); false when it cannot run.
    bool Send(const std::string& flags, std::vector<Datagram>& out, int& drops)
    {
        const auto cached = s_sent.find(flags);
        if (cached != s_sent.end()) {
            out = cached->second.first;
            drops = cached->second.second;
            return true;
        }
        const std::string bin = (s_dir / "stream.bin").string();
        const std::string pcap = Pcap(flags).string();
        const std::string command = "python3 '" + std::string(QV_SOURCE_DIR) +
                                    "/tests/Zqapi/inpchannel/fec_2022_1.py' '" + (s_dir / "source.ts").string() + "' '" +
                                    bin + "' '" + pcap + "' 5004 10 10 " + flags + " > '" + (s_dir / "sent.txt").string() + "'";
        if (std::system(command.c_str()) != 0) return false;
        std::ifstream sent(s_dir / "sent.txt");
        int mediaCount = 0, bytes = 0;
        sent >> mediaCount >> drops >> bytes;
        const Bytes all = QvTest::ReadFileBytes<Bytes>(bin);
        for (std::size_t at = 0; at + 8 <= all.size();) {
            Datagram d;
            d.port = static_cast<std::uint16_t>(all[at] | (all[at + 1] << 8));
            const std::size_t n = all[at + 2] | (all[at + 3] << 8);
            d.index = all[at + 4] | (all[at + 5] << 8) | (all[at + 6] << 16) | (static_cast<std::uint32_t>(all[at + 7]) << 24);
            d.bytes.assign(all.begin() + static_cast<std::ptrdiff_t>(at + 8), all.begin() + static_cast<std::ptrdiff_t>(at + 8 + n));
            out.push_back(std::move(d));
            at += 8 + n;
        }
        s_sent[flags] = {out, drops};
        return true;
    }

    // Feeds the datagrams 1 ms apart, a pass after each (or the worker's), then flushes.
    static Bytes Run(RtpFecEngine& engine, const std::vector<Datagram>& datagrams, bool worker)
    {
        engine.Init(kPort, kPort + 2, kPort + 4, false, 33, 96, 96, 32);
        Bytes payloads;
        if (worker) engine.StartWorker();
        std::int64_t t = 1000000000;
        for (const auto& d : datagrams) {
            const Bytes r = Record(d.port, d.bytes, t);
            engine.InputPacket(r.data(), static_cast<std::int32_t>(r.size()));
            if (!worker) engine.RunOnce();
            DrainSeqs(engine, &payloads);
            t += 1000000;
        }
        if (worker) engine.StopWorker();
        // Half a second after the last packet everything is due; a pass ends where a scan
        // stopped, so passes run until one releases nothing.
        for (std::size_t before = ~std::size_t{0}; before != payloads.size();) {
            before = payloads.size();
            engine.RunOnce(t + 600000000);
            DrainSeqs(engine, &payloads);
        }
        return payloads;
    }

    static inline fs::path s_dir;
    static inline bool s_ready = false;
    static inline Bytes s_source;
    static inline std::map<std::string, std::pair<std::vector<Datagram>, int>> s_sent;
};

TEST_F(RtpFecEngineStream, TheSenderIsReadAsRtpByTshark)
{
    ASSERT_TRUE(s_ready) << "ffmpeg could not make the source";
    std::vector<Datagram> datagrams;
    int drops = 0;
    ASSERT_TRUE(Send("--drop --swap", datagrams, drops));
    if (std::system("command -v tshark >/dev/null 2>&1") != 0) GTEST_SKIP() << "tshark is not there";
    const std::string command = "tshark -r '" + Pcap("--drop --swap").string() +
                                "' -d udp.port==5004,rtp -d udp.port==5006,rtp -d udp.port==5008,rtp "
                                "-T fields -e udp.dstport -e rtp.p_type -e rtp.seq 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    char line[256];
    std::size_t lines = 0, media = 0, matches = 0;
    while (std::fgets(line, sizeof line, pipe) != nullptr) {
        unsigned port = 0, pt = 0, seq = 0;
        if (std::sscanf(line, "%u\t%u\t%u", &port, &pt, &seq) != 3) continue;
        const Datagram& d = datagrams.at(lines++);
        matches += port == d.port && seq == static_cast<unsigned>((d.bytes[2] << 8) | d.bytes[3]) &&
                   pt == (port == 5004 ? 33u : 96u);
        media += port == 5004;
    }
    pclose(pipe);
    ASSERT_GT(lines, 0u) << "tshark read nothing";
    EXPECT_EQ(lines, datagrams.size());
    EXPECT_EQ(matches, lines);
    EXPECT_EQ(media + 160, lines);  // 8 blocks: 10 row and 10 column FEC packets each
    EXPECT_EQ(drops, 60);
}

TEST_F(RtpFecEngineStream, FecRecoversEveryDrop)
{
    ASSERT_TRUE(s_ready) << "ffmpeg could not make the source";
    std::vector<Datagram> datagrams;
    int drops = 0;
    ASSERT_TRUE(Send("--drop --swap", datagrams, drops));
    for (const bool worker : {false, true}) {
        RtpFecEngine engine;
        const Bytes out = Run(engine, datagrams, worker);
        EXPECT_TRUE(out == s_source) << (worker ? "worker" : "in line") << ": " << out.size() << " of " << s_source.size();
        std::int64_t total = 0, missing = 0, lost = 0;
        engine.GetStatistics(total, missing, lost);
        EXPECT_EQ(lost, 0);
        EXPECT_EQ(missing, drops);
        EXPECT_EQ(total, static_cast<std::int64_t>(s_source.size() / (7 * 188)));
    }
}

TEST_F(RtpFecEngineStream, WithoutFecTheDropsAreLost)
{
    ASSERT_TRUE(s_ready) << "ffmpeg could not make the source";
    std::vector<Datagram> datagrams;
    int drops = 0;
    ASSERT_TRUE(Send("--drop --swap --no-fec", datagrams, drops));
    RtpFecEngine engine;
    const Bytes out = Run(engine, datagrams, false);
    // The source without the dropped datagrams.
    Bytes expected;
    std::vector<bool> sent(s_source.size() / (7 * 188), false);
    for (const auto& d : datagrams) sent.at(d.index) = true;
    for (std::size_t i = 0; i < sent.size(); ++i)
        if (sent[i]) expected.insert(expected.end(), s_source.begin() + static_cast<std::ptrdiff_t>(i * 1316),
                                     s_source.begin() + static_cast<std::ptrdiff_t>((i + 1) * 1316));
    EXPECT_TRUE(out == expected) << out.size() << " of " << expected.size();
    std::int64_t total = 0, missing = 0, lost = 0;
    engine.GetStatistics(total, missing, lost);
    EXPECT_EQ(lost, drops);
    EXPECT_EQ(missing, drops);
}

}  // namespace RtpFecEngineTest
