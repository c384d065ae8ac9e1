#include "Quillonview/inputs/AdapterFile.h"
#include "Quillonview/inputs/SourceUrl.h"
#include "InputsTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace AdapterFileTestLocal {

namespace {

using namespace InputsTest;

std::u16string FileUrl(const std::string& path)
{
    return SourceUrl::MakeFile(std::u16string(path.begin(), path.end()));
}

struct ProbeCase {
    const char* name;
    size_t junk;          // bytes of junk before the first packet
    bool as204;
    int clocks;           // 0 as muxed, 1 without PCR, 2 without PCR and PES time stamps
    uint32_t packetSize;
    uint32_t rate;        // expected; 0 = the default 10 Mbit/s
};

// The fixture is muxed at exactly 1,000,000 bit/s; its variants keep the packets and the PCRs,
// or lose the PCRs (the rate then comes from the PES time stamps) or every clock.
TEST(AdapterFileProbe, ConstantRateStreamAndItsVariants)
{
    const std::vector<uint8_t> base = ReadFile(FixturePath("cbr-1m.ts"));
    ASSERT_GT(base.size(), 100000u);
    const ProbeCase cases[] = {
        {"plain", 0, false, 0, 188, 1000000},
        {"204-byte packets", 0, true, 0, 204, 1000000},
        {"junk prefix", 100, false, 0, 188, 1000000},
        {"junk prefix, 204", 57, true, 0, 204, 1000000},
        {"no PCR", 0, false, 1, 188, 1000000},
        {"no PCR, 204", 30, true, 1, 204, 1000000},
        {"no clock", 0, false, 2, 188, 0},
    };
    TempDir dir;
    for (const ProbeCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = c.clocks == 2 ? WithoutClocks(base) : c.clocks == 1 ? WithoutPcr(base) : base;
        if (c.as204)
            bytes = To204(bytes);
        std::vector<uint8_t> junk(c.junk);
        for (size_t i = 0; i < junk.size(); ++i)
            junk[i] = static_cast<uint8_t>(0x10 + i % 0x30);   // never a sync byte
        bytes.insert(bytes.begin(), junk.begin(), junk.end());
        const std::string path = dir.File("probe.ts");
        WriteFile(path, bytes);

        AdapterFile adapter;
        ASSERT_EQ(adapter.Open(FileUrl(path)), 0);
        const Adapter::DescriptionFile& d = adapter.GetDescription();
        EXPECT_EQ(d.m_packetSize, c.packetSize);
        EXPECT_EQ(d.m_startOffset, c.junk);
        EXPECT_EQ(d.m_fileSize, bytes.size());
        EXPECT_EQ(d.m_loopLength, (bytes.size() - c.junk) / c.packetSize * c.packetSize);
        EXPECT_EQ(d.m_endOffset, d.m_startOffset + d.m_loopLength);
        const double expected = c.rate != 0 ? c.rate : 10000000.0;
        EXPECT_NEAR(d.m_rate, expected, expected * 0.01);
        uint32_t rate = 0;
        adapter.GetRate(rate);
        EXPECT_NEAR(rate, d.m_rate * c.packetSize / 188.0, 1.0);
    }
}

TEST(AdapterFileProbe, SmallFilesAndMisalignedSyncUseTheDefaults)
{
    // 10,000 bytes with a sync byte every 204 bytes from offset 10.
    std::vector<uint8_t> bytes(10000, 0);
    for (size_t i = 10; i < bytes.size(); i += 204)
        bytes[i] = 0x47;
    Adapter::DescriptionFile d;
    d.ProbeBytes(bytes.data(), bytes.size(), bytes.size());
    EXPECT_EQ(d.m_packetSize, 204u);
    EXPECT_EQ(d.m_startOffset, 10u);
    EXPECT_EQ(d.m_rate, 10000000u);   // no PCR at all

    // 1,000 bytes are not searched, even when they hold packets.
    std::vector<uint8_t> small(1000, 0);
    for (size_t i = 0; i < small.size(); i += 188)
        small[i] = 0x47;
    Adapter::DescriptionFile s;
    s.ProbeBytes(small.data(), small.size(), small.size());
    EXPECT_EQ(s.m_packetSize, 188u);
    EXPECT_EQ(s.m_startOffset, 0u);
    EXPECT_EQ(s.m_loopLength, 1000u);
    EXPECT_EQ(s.m_endOffset, 1000u);
}

TEST(AdapterFile, OpenResults)
{
    AdapterFile adapter;
    EXPECT_EQ(adapter.Open(u"hw://1:1"), 4096);
    EXPECT_EQ(adapter.Open(u"file:///no/such/file.ts"), 4096);
    EXPECT_FALSE(adapter.IsOpen());
    // An empty path opens an adapter that delivers nothing.
    EXPECT_EQ(adapter.Open(u"file:///"), 0);
    EXPECT_TRUE(adapter.IsOpen());
    uint32_t available = 99, rate = 99;
    int32_t lock = 9, second = 9;
    EXPECT_TRUE(adapter.GetAvailable(available));
    EXPECT_EQ(available, 0u);
    adapter.GetLockState(lock, second);
    EXPECT_EQ(lock, 0);
    adapter.GetRate(rate);
    EXPECT_EQ(rate, 0u);
}

// Pacing on a driven clock: the allowance grows by (ms x rate + 999) / 8000.
TEST(AdapterFile, PacingFollowsTheEffectiveRateAndTheSelectedRate)
{
    TempDir dir;
    const std::vector<uint8_t> base = ReadFile(FixturePath("cbr-1m.ts"));
    const std::string path188 = dir.File("a.ts");
    WriteFile(path188, WithoutClocks(base));   // default 10 Mbit/s
    const std::string path204 = dir.File("b.ts");
    WriteFile(path204, To204(WithoutClocks(base)));

    uint64_t now = 1000;
    AdapterFile adapter([&] { return now; });
    ASSERT_EQ(adapter.Open(FileUrl(path188)), 0);
    ASSERT_TRUE(adapter.Start());
    uint32_t available = 0;
    now += 100;
    adapter.GetAvailable(available);
    EXPECT_EQ(available, 125000u);   // 10 Mbit/s for 100 ms
    std::vector<uint8_t> sink(available);
    ASSERT_TRUE(adapter.Read(sink.data(), 100000));
    adapter.GetAvailable(available);
    EXPECT_EQ(available, 25000u);

    bool changed = false;
    EXPECT_TRUE(adapter.SetFileParams(2000000, changed));
    EXPECT_TRUE(changed);
    now += 1000;
    adapter.GetAvailable(available);
    EXPECT_EQ(available, 25000u + 250000u);
    EXPECT_TRUE(adapter.SetFileParams(2000000, changed));
    EXPECT_FALSE(changed);
    EXPECT_TRUE(adapter.SetFileParams(0, changed));   // back to the probed rate
    EXPECT_TRUE(changed);
    uint32_t rate = 0;
    adapter.GetRate(rate);
    EXPECT_EQ(rate, 10000000u);

    ASSERT_EQ(adapter.Open(FileUrl(path204)), 0);
    adapter.GetRate(rate);
    EXPECT_EQ(rate, 10851064u);   // round(10,000,000 x 204 / 188)
}

TEST(AdapterFile, ReadingAcrossTheEndGoesOnAtTheStartOffset)
{
    TempDir dir;
    std::vector<uint8_t> bytes(37, 0x55);   // junk before the first packet
    const std::vector<uint8_t> ts = ReadFile(FixturePath("cbr-1m.ts"));
    const std::vector<uint8_t> packets(ts.begin(), ts.begin() + 188 * 20);
    bytes.insert(bytes.end(), packets.begin(), packets.end());
    bytes.insert(bytes.end(), 100, 0x47);   // a partial tail that is never played
    const std::string path = dir.File("loop.ts");
    WriteFile(path, bytes);

    AdapterFile adapter;
    ASSERT_EQ(adapter.Open(FileUrl(path)), 0);
    ASSERT_TRUE(adapter.Start());
    std::vector<uint8_t> out(packets.size() * 2 + 188);
    ASSERT_TRUE(adapter.Read(out.data(), static_cast<uint32_t>(out.size())));
    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_EQ(out[i], packets[i % packets.size()]) << "at " << i;
    EXPECT_EQ(adapter.GetBytesRead(), out.size());
}

// A short file read in one step passes its end many times: every return to the start is a seam,
// told as the bytes read after it, oldest first; a read that stops right at the end has not passed
// that seam yet (the next byte read starts the pass).
TEST(AdapterFile, EverySeamOfAReadIsToldHoweverManyLoopsItSpans)
{
    TempDir dir;
    std::vector<uint8_t> bytes(37, 0x55);   // junk before the first packet
    const std::vector<uint8_t> ts = ReadFile(FixturePath("cbr-1m.ts"));
    bytes.insert(bytes.end(), ts.begin(), ts.begin() + 188 * 20);
    const std::string path = dir.File("short.ts");
    WriteFile(path, bytes);
    const uint64_t loop = 188 * 20;

    AdapterFile adapter;
    ASSERT_EQ(adapter.Open(FileUrl(path)), 0);
    ASSERT_TRUE(adapter.Start());
    const uint64_t first = loop * 49 + 100;
    std::vector<uint8_t> out(first);
    ASSERT_TRUE(adapter.Read(out.data(), static_cast<uint32_t>(first)));
    uint64_t since = 0;
    for (uint64_t k = 1; k <= 49; ++k) {
        ASSERT_TRUE(adapter.TakeLoopSeam(since)) << "seam " << k;
        EXPECT_EQ(since, first - k * loop) << "seam " << k;
    }
    EXPECT_FALSE(adapter.TakeLoopSeam(since));

    // On to the end of the 50th pass exactly, then one byte more.
    ASSERT_TRUE(adapter.Read(out.data(), static_cast<uint32_t>(loop - 100)));
    EXPECT_FALSE(adapter.TakeLoopSeam(since));
    ASSERT_TRUE(adapter.Read(out.data(), 4));
    ASSERT_TRUE(adapter.TakeLoopSeam(since));
    EXPECT_EQ(since, 4u);
    EXPECT_EQ(out[0], 0x47);
    EXPECT_FALSE(adapter.TakeLoopSeam(since));

    // A new start forgets the seams of the old one.
    ASSERT_TRUE(adapter.Read(out.data(), static_cast<uint32_t>(loop)));
    ASSERT_TRUE(adapter.Start());
    EXPECT_FALSE(adapter.TakeLoopSeam(since));
}

// Real time: over 3 s the paced bytes stay within 1% of the stream's rate.
TEST(AdapterFile, DeliversTheStreamRateOverThreeSeconds)
{
    AdapterFile adapter;
    ASSERT_EQ(adapter.Open(FileUrl(FixturePath("cbr-1m.ts"))), 0);
    std::vector<uint8_t> sink(1 << 20);
    uint64_t delivered = 0;
    // The pacing counts from Start: the clock of the measurement starts with it.
    ASSERT_TRUE(adapter.Start());
    const auto start = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - start < std::chrono::seconds(3)) {
        uint32_t available = 0;
        adapter.GetAvailable(available);
        // The input thread's step: whole reads of at least 2,048 bytes, in multiples of 4.
        if (available >= 2048) {
            const uint32_t n = std::min<uint32_t>(available, static_cast<uint32_t>(sink.size())) & ~3u;
            ASSERT_TRUE(adapter.Read(sink.data(), n));
            delivered += n;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Take what the pacing allows up to now, so that a late wake-up of this loop does not count.
    uint32_t rest = 0;
    adapter.GetAvailable(rest);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ASSERT_TRUE(adapter.Read(sink.data(), std::min<uint32_t>(rest, static_cast<uint32_t>(sink.size()))));
    delivered += std::min<uint32_t>(rest, static_cast<uint32_t>(sink.size()));
    EXPECT_NEAR(delivered * 8 / seconds, 1000000.0, 10000.0);
}

}  // namespace

}  // namespace AdapterFileTestLocal
