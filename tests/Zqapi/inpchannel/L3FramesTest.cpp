// DVB-S2 baseband frames as a demodulator delivers them: the PLS byte, the header check, the
// assembly of frames from reads of any size, and the transport stream taken back out of them
// against the Python mode adaptation written from EN 302 307-1 (one stream; two streams with
// null-packet deletion, ISSY and a damaged packet CRC); the dummy frames a counter and time gap
// tell of, and the symbol-rate estimate.

#include "Zqapi/inpchannel/L3Frames.h"
#include "tests/platform/os/ScratchFolder.h"
#include "tests/FileBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace L3FramesTestLocal {
namespace {

using namespace Zqapi;
using Bytes = std::vector<std::uint8_t>;

Bytes ReadAll(const std::string& path)
{
    return QvTest::ReadFileBytes<Bytes>(path);
}

TEST(L3Frames, PlsByteDecoding)
{
    struct Case {
        std::uint8_t byte;
        std::int32_t constellation, rate, pilots, size, k;
    };
    const Case cases[] = {
        {0x08, 32, 7, 0, 0, 2001},    // MODCOD 1 normal: QPSK 1/4
        {0x0A, 32, 7, 1, 0, 2001},    // the same with pilots
        {0x0C, 32, 7, 0, 8, 384},     // short
        {0x5C, -1, -1, -1, -1, -1},   // QPSK 9/10 short (key 46) does not exist
        {0x58, 32, 12, 0, 0, 7274},   // QPSK 9/10 normal (key 44)
        {0x20, 32, 0, 0, 0, 4026},    // MODCOD 4: QPSK 1/2
        {0x90, 34, 1, 0, 0, 5380},    // MODCOD 18: 16-APSK 2/3
        {0x70, 33, 2, 0, 0, 6051},    // MODCOD 14: 8-PSK 3/4
        {0xE0, 35, 12, 0, 0, 7274},   // MODCOD 28: 32-APSK 9/10
        {0x09, 32, 20, 0, 0, 2316},   // key 132: QPSK 13/45
        {0xA9, 67, 35, 0, 0, 5916},   // key 212: 256-APSK-L 11/15
        {0x5F, 62, 1, 1, 0, 5380},    // key 174 with pilots: 32-APSK-L 2/3
        {0xB1, 32, 18, 0, 8, 474},    // key 216: QPSK 11/45 short
        {0x00, -1, -1, -1, -1, -1},   // MODCOD 0
    };
    for (const auto& c : cases) {
        const PlsInfo p = DecodePls(c.byte);
        SCOPED_TRACE(static_cast<int>(c.byte));
        if (c.k < 0) {
            EXPECT_EQ(p.m_K, -1);
            EXPECT_EQ(p.m_Constellation, -1);
            continue;
        }
        EXPECT_EQ(p.m_Constellation, c.constellation);
        EXPECT_EQ(p.m_CodeRate, c.rate);
        EXPECT_EQ(p.m_Pilots, c.pilots);
        EXPECT_EQ(p.m_FrameSize, c.size);
        EXPECT_EQ(p.m_K, c.k);
    }
    EXPECT_EQ(PlsBitsPerSymbol(33), 3);
    EXPECT_EQ(PlsBitsPerSymbol(66), 8);
    EXPECT_EQ(PlsBitsPerSymbol(7), -1);
}

// A frame with an 8-byte prefix: the BBHEADER of the given fields, its CRC-8 XOR `mode`.
Bytes Frame(std::uint16_t dfl, std::uint8_t mode = 0, std::uint8_t pls = 0x20)
{
    Bytes f = {1, 0, 0, 0, 2, 0, 0, 0, 0xB8, pls, 0, 7, 0xF0, 0, 0x05, 0xE0, static_cast<std::uint8_t>(dfl >> 8),
               static_cast<std::uint8_t>(dfl), 0x47, 0, 0};
    f.push_back(static_cast<std::uint8_t>(Dvbs2Crc8(f.data() + 12, 9) ^ mode));
    f.resize(f.size() + (dfl + 7u) / 8u, 0x33);
    return f;
}

TEST(L3Frames, HeaderCheck)
{
    L3FrameAssembler a;
    a.SetHeaderOffset(8, false);
    EXPECT_TRUE(a.HeaderValid(Frame(800).data()));
    EXPECT_TRUE(a.HeaderValid(Frame(800, 1).data()));   // high-efficiency mode
    EXPECT_FALSE(a.HeaderValid(Frame(800, 2).data()));  // a wrong CRC-8
    EXPECT_TRUE(a.HeaderValid(Frame(0xE300).data()));
    EXPECT_FALSE(a.HeaderValid(Frame(0xE301).data()));
    // A null packet is no frame: its CRC-8 would pass.
    Bytes null = {0, 0, 0, 0, 0, 0, 0, 0, 0xB8, 0x1F, 0xFF, 0x10};
    null.resize(8 + 14, 0);
    EXPECT_FALSE(a.HeaderValid(null.data()));
    null[8 + 5] = 1;
    null[8 + 13] = Dvbs2Crc8(null.data() + 12, 9);
    EXPECT_TRUE(a.HeaderValid(null.data()));
}

TEST(L3Frames, FullFramesAreCutAtTheirPaddingAndFoundAgainAfterGarbage)
{
    // QPSK 1/2 normal frames: K = 4026 bytes from the BBHEADER on.
    Bytes stream;
    Bytes f1 = Frame(8000);
    f1.resize(8 + 4 + 4026, 0);
    Bytes f2 = Frame(32128);  // a full data field: no padding
    stream.insert(stream.end(), f1.begin(), f1.end());
    stream.insert(stream.end(), {0xB8, 0x13, 0x47, 0x00, 0x11});
    stream.insert(stream.end(), f2.begin(), f2.end());
    stream.insert(stream.end(), f1.begin(), f1.end());
    L3FrameAssembler a;
    a.SetHeaderOffset(8, true);
    std::vector<int> lengths, paddings;
    int resyncs = 0;
    for (std::size_t at = 0; at < stream.size();) {
        std::uint8_t* area = nullptr;
        int free = 0;
        a.GetWriteArea(area, free);
        const int n = std::min<int>({free, 777, static_cast<int>(stream.size() - at)});
        std::memcpy(area, stream.data() + at, static_cast<std::size_t>(n));
        a.Commit(n);
        at += static_cast<std::size_t>(n);
        for (;;) {
            const std::uint8_t* frame = nullptr;
            int length = 0;
            const ZQAPI_RESULT r = a.GetFrame(frame, length);
            if (r == ZQAPI_E_OUT_OF_SYNC) {
                ++resyncs;
                if (!a.Resync()) break;
                continue;
            }
            ASSERT_EQ(r, ZQAPI_OK);
            if (frame == nullptr) break;
            lengths.push_back(length);
            paddings.push_back(a.Padding());
            EXPECT_EQ(frame[8], 0xB8);
            a.Release();
        }
    }
    EXPECT_EQ(lengths, (std::vector<int>{8 + 4 + 4026, 8 + 14 + 4016, 8 + 4 + 4026}));
    EXPECT_EQ(paddings, (std::vector<int>{4026 - 1000 - 10, 0, 4026 - 1000 - 10}));
    EXPECT_GE(resyncs, 1);
}

struct Collect : IL3PacketSink {
    void OnPacket(const std::uint8_t* packet) override { m_Data.insert(m_Data.end(), packet, packet + 188); }
    Bytes m_Data;
};

// Frames of the stream fed in reads of random sizes; the packets of the selected stream.
Bytes TakeBack(const Bytes& frames, std::int32_t isi, unsigned seed)
{
    L3FrameAssembler a;
    a.SetHeaderOffset(8, true);
    Collect sink;
    L3TsExtractor x(&sink);
    x.SetSelectedIsi(isi);
    std::mt19937 rng(seed);
    bool resynced = true;
    for (std::size_t at = 0; at < frames.size();) {
        std::uint8_t* area = nullptr;
        int free = 0;
        a.GetWriteArea(area, free);
        const int n = std::min<int>({free, static_cast<int>(rng() % 20000 + 1), static_cast<int>(frames.size() - at)});
        std::memcpy(area, frames.data() + at, static_cast<std::size_t>(n));
        a.Commit(n);
        at += static_cast<std::size_t>(n);
        for (;;) {
            const std::uint8_t* frame = nullptr;
            int length = 0;
            const ZQAPI_RESULT r = a.GetFrame(frame, length);
            if (r == ZQAPI_E_OUT_OF_SYNC) {
                resynced = true;
                if (!a.Resync()) break;
                continue;
            }
            if (frame == nullptr) break;
            x.Frame(frame, length - a.Padding(), 8, resynced);
            resynced = false;
            a.Release();
        }
    }
    return sink.m_Data;
}

class L3ModeAdaptation : public ::testing::Test {
protected:
    // The two streams, made once for the suite: one with many null packets (its mux rate above its
    // content), and another.
    static void SetUpTestSuite()
    {
        s_Dir = new PlatformTest::ScratchFolder();
        s_A = (*s_Dir / "a.ts").string();
        s_B = (*s_Dir / "b.ts").string();
        s_Ready = std::system("command -v ffmpeg >/dev/null 2>&1 && python3 -c pass >/dev/null 2>&1") == 0 &&
                  std::system(("ffmpeg -v error -y -f lavfi -i testsrc=duration=2:size=320x240:rate=25 -c:v mpeg2video "
                               "-muxrate 2000000 -f mpegts '" + s_A + "'").c_str()) == 0 &&
                  std::system(("ffmpeg -v error -y -f lavfi -i testsrc2=duration=1:size=160x120:rate=25 -c:v "
                               "mpeg2video -f mpegts '" + s_B + "'").c_str()) == 0;
    }
    static void TearDownTestSuite()
    {
        delete s_Dir;
        s_Dir = nullptr;
    }
    void SetUp() override
    {
        if (!s_Ready) GTEST_SKIP() << "ffmpeg or python3 is not installed";
        m_A = s_A;
        m_B = s_B;
    }
    void Encode(const std::string& streams, Bytes& frames, Bytes& expected)
    {
        const std::string f = (m_Dir / "frames.bin").string(), e = (m_Dir / "expected.bin").string();
        ASSERT_EQ(std::system(("python3 '" + std::string(QV_SOURCE_DIR) + "/tests/Zqapi/inpchannel/s2_mode_adapt.py' '" +
                               f + "' '" + e + "' " + streams).c_str()),
                  0);
        frames = ReadAll(f);
        expected = ReadAll(e);
    }
    static inline PlatformTest::ScratchFolder* s_Dir = nullptr;
    static inline std::string s_A, s_B;
    static inline bool s_Ready = false;
    PlatformTest::ScratchFolder m_Dir;
    std::string m_A, m_B;
};

TEST_F(L3ModeAdaptation, OneStreamGivesTheFileBack)
{
    Bytes frames, expected;
    Encode("'" + m_A + ":0:'", frames, expected);
    const Bytes file = ReadAll(m_A);
    // All but the last packet, whose CRC-8 would stand in the packet after it.
    ASSERT_EQ(expected.size(), file.size() - 188);
    for (unsigned seed : {1u, 2u}) {
        const Bytes got = TakeBack(frames, 0, seed);
        EXPECT_TRUE(got == expected) << got.size() << " bytes, expected " << expected.size();
    }
}

TEST_F(L3ModeAdaptation, TwoStreamsWithDeletedNullsIssyAndABadCrc)
{
    Bytes frames, expected;
    Encode("'" + m_A + ":1:nimb' '" + m_B + ":2:m'", frames, expected);
    const Bytes file = ReadAll(m_A);
    // The Python reference: the damaged packet is missing, every deleted null is back.
    ASSERT_GT(expected.size(), file.size() / 2);
    const Bytes got = TakeBack(frames, 1, 3);
    EXPECT_TRUE(got == expected) << got.size() << " bytes, expected " << expected.size();
    // The other stream: the second file's packets, none of the first's.
    const Bytes other = TakeBack(frames, 2, 4);
    const Bytes b = ReadAll(m_B);
    ASSERT_EQ(other.size(), b.size() - 188);
    EXPECT_TRUE(std::equal(other.begin(), other.end(), b.begin()));
    EXPECT_TRUE(TakeBack(frames, 7, 5).empty());
}

// A deleted-null count puts that many null packets before the packet, and the extractor tells how
// many of the packets delivered were such nulls (the channel's rate counts them as carried bytes).
TEST(L3NullDeletion, DeletedNullsComeBackFirstAndAreCounted)
{
    Bytes f(8 + 4 + 10 + 190, 0);
    f[8] = 0xB8;
    std::uint8_t* bb = f.data() + 12;
    bb[0] = 0xC0 | 0x20 | 0x04;  // transport stream, one stream, null-packet deletion
    bb[2] = 1512 >> 8, bb[3] = 1512 & 0xFF;  // UPL 189 bytes
    bb[4] = 1520 >> 8, bb[5] = 1520 & 0xFF;  // DFL: one packet and the next sync position
    bb[6] = 0x47;
    bb[9] = Dvbs2Crc8(bb, 9);
    std::uint8_t* field = bb + 10;
    for (int i = 1; i < 188; ++i) field[i] = static_cast<std::uint8_t>(i);
    field[188] = 3;  // DNP
    field[189] = Dvbs2Crc8(field + 1, 188);
    Collect sink;
    L3TsExtractor x(&sink);
    x.SetSelectedIsi(0);
    EXPECT_EQ(4, x.Frame(f.data(), static_cast<int>(f.size()), 8, false));
    EXPECT_EQ(3, x.LastNullPackets());
    ASSERT_EQ(4u * 188, sink.m_Data.size());
    for (int k = 0; k < 3; ++k) {
        const std::uint8_t* p = sink.m_Data.data() + 188 * k;
        EXPECT_TRUE(p[0] == 0x47 && p[1] == 0x1F && p[2] == 0xFF && p[3] == 0x10) << k;
    }
    EXPECT_EQ(0x47, sink.m_Data[3 * 188]);
    EXPECT_EQ(187, sink.m_Data[3 * 188 + 187]);
    // SYNCD 0xFFFF: nothing delivered, no nulls counted.
    bb[7] = bb[8] = 0xFF;
    bb[9] = Dvbs2Crc8(bb, 9);
    EXPECT_EQ(0, x.Frame(f.data(), static_cast<int>(f.size()), 8, false));
    EXPECT_EQ(0, x.LastNullPackets());
}

// Times in 54 MHz ticks for a gap of `dummies` dummy frames and one QPSK 1/4 normal frame (32,490
// symbols) at the default rate of 27.5 Msymbol/s.
std::uint32_t GapTicks(double dummies)
{
    return static_cast<std::uint32_t>((dummies * 3330.0 + 32490.0) / 27500000.0 * 54000000.0);
}

TEST(L3Dummies, CounterAndTimeGiveTheDummyFrames)
{
    struct Case {
        std::uint8_t from, to;
        double gapDummies;  // what the time says
        int expected;
    };
    const Case cases[] = {
        {10, 13, 2.0, 2},        // the counter's two, the time agrees
        {10, 13, 2.4, 2},        // a time a little off still gives the counter's count
        {10, 13, 258.0, 258},    // the counter wrapped once: the time tells the 256 more
        {250, 2, 7.0, 7},        // counter wrap-around
        {10, 11, 0.0, 0},        // back to back
        {10, 13, 100000.0, L3DummyFrames::kMaxDummies},  // a pause: the records are capped
    };
    for (const Case& c : cases) {
        L3DummyFrames d;
        const std::uint32_t t0 = 4000000000u;  // the ticks wrap within the gap for the large cases
        EXPECT_EQ(d.Frame(t0, c.from, 0x08, true).m_Count, 0);
        const L3DummyFrames::Gap gap = d.Frame(t0 + GapTicks(c.gapDummies), c.to, 0x08, false);
        EXPECT_EQ(gap.m_Count, c.expected) << int(c.from) << " to " << int(c.to) << " over " << c.gapDummies;
        EXPECT_EQ(gap.m_FirstCounter, static_cast<std::uint8_t>(c.from + 1));
        EXPECT_EQ(gap.m_Step, 6538u);  // 3330 symbols at 27.5 Msymbol/s in ticks
        EXPECT_EQ(gap.m_FirstTime, t0 + 6538u);
    }
}

TEST(L3Dummies, RecordsHistoryAndRestarts)
{
    L3DummyFrames d;
    std::uint32_t t = 1000;
    d.Frame(t, 10, 0x08, true);
    t += GapTicks(2.0);
    const L3DummyFrames::Gap gap = d.Frame(t, 13, 0x08, false);
    ASSERT_EQ(gap.m_Count, 2);
    std::uint8_t record[18];
    L3DummyFrames::Record(gap, 1, record);
    const std::uint8_t expected[18] = {static_cast<std::uint8_t>((1000 + 2 * 6538) & 0xFF),
                                       static_cast<std::uint8_t>((1000 + 2 * 6538) >> 8), 0, 0, 0xB8, 0, 0, 12};
    EXPECT_TRUE(std::equal(record, record + 18, expected));
    // One sample: the symbols of the gap over its time, near the default rate.
    EXPECT_EQ(d.Samples(), 1);
    EXPECT_NEAR(d.Rate(), 27500000.0, 27500000.0 * 1e-3);
    // A frame whose PLS byte gives no symbol count adds no sample and no records.
    t += GapTicks(0.0);
    EXPECT_EQ(d.Frame(t, 14, 0x5C, false).m_Count, 0);  // key 46: QPSK 9/10 short, not listed
    EXPECT_EQ(d.Samples(), 1);
    // Time going back, and a loss of sync, start the history again.
    EXPECT_EQ(d.Frame(t - 100, 16, 0x08, false).m_Count, 0);
    EXPECT_EQ(d.Samples(), 0);
    t += GapTicks(1.0);
    EXPECT_EQ(d.Frame(t, 18, 0x08, false).m_Count, 1);
    EXPECT_EQ(d.Frame(t + GapTicks(3.0), 22, 0x08, true).m_Count, 0);
    EXPECT_EQ(d.Samples(), 0);
    // Many samples: the estimate is their mean, twenty at most.
    for (int i = 0; i < 30; ++i) {
        t += GapTicks(1.0);
        d.Frame(t, static_cast<std::uint8_t>(24 + 2 * i), 0x08, false);
    }
    EXPECT_EQ(d.Samples(), L3DummyFrames::kHistory);
    EXPECT_NEAR(d.Rate(), 27500000.0, 27500000.0 * 1e-3);
}

}  // namespace
}  // namespace L3FramesTestLocal
