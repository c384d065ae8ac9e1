// The rate estimate of a block of transport-stream packets: on a real stream against an
// independent toolkit's PCR measure, with and without its PCRs, and on generated streams.

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <vector>

#include "Zqapi/public/ZqTsRate.h"
#include "tests/FileBytes.h"

namespace ZqTsRateTestLocal {

using namespace Zqapi;

using Bytes = std::vector<std::uint8_t>;

// The rate the peer toolkit measures from the PCRs of test-072.ts.
constexpr double kPeerRate072 = 1213134.0;

Bytes ReadPeer(const char* name)
{
    return QvTest::ReadFileBytes<Bytes>(std::string(QV_SHARED_TESTDATA) + "/peer/input/" + name);
}

// Clears the PCR flag of every packet: a stream whose only clocks are its PES time stamps.
Bytes WithoutPcr(Bytes ts)
{
    for (std::size_t i = 0; i + 188 <= ts.size(); i += 188)
        if ((ts[i + 3] & 0x20) && ts[i + 4] > 0)
            ts[i + 5] &= ~0x10;
    return ts;
}

// `count` packets at `rate` bit/s: a PCR every `pcrEvery` packets on PID 0x100, the rest null
// packets; packets of `size` bytes (204 adds 16 bytes after each 188).
Bytes Generated(int count, double rate, int pcrEvery, int size = 188)
{
    Bytes ts;
    for (int i = 0; i < count; ++i) {
        std::uint8_t p[204] = {0x47, 0x1F, 0xFF, 0x10};
        if (i % pcrEvery == 0) {
            const auto pcr = std::int64_t(double(i) * 188 * 8 * 27000000.0 / rate + 0.5);
            const std::int64_t base = pcr / 300, ext = pcr % 300;
            p[1] = 0x01, p[2] = 0x00, p[3] = 0x20, p[4] = 183, p[5] = 0x10;
            p[6] = std::uint8_t(base >> 25), p[7] = std::uint8_t(base >> 17), p[8] = std::uint8_t(base >> 9);
            p[9] = std::uint8_t(base >> 1), p[10] = std::uint8_t((base & 1) << 7 | 0x7E | ext >> 8);
            p[11] = std::uint8_t(ext);
        }
        ts.insert(ts.end(), p, p + size);
    }
    return ts;
}

TEST(ZqTsRate, RealStreamAgainstThePeer)
{
    const Bytes ts = ReadPeer("test-072.ts");
    if (ts.empty())
        GTEST_SKIP() << "the shared test data is absent";
    const double fromPcr = double(ZqEstimateTsRate(ts.data(), std::int64_t(ts.size())));
    EXPECT_NEAR(fromPcr, kPeerRate072, kPeerRate072 * 0.005);
    // Without PCRs the PES time stamps give the rate, less exactly.
    const Bytes noPcr = WithoutPcr(ts);
    const double fromPes = double(ZqEstimateTsRate(noPcr.data(), std::int64_t(noPcr.size())));
    EXPECT_NEAR(fromPes, kPeerRate072, kPeerRate072 * 0.1);
    // A block from the middle of the stream, starting off a packet boundary: the stream runs
    // slower there, 1,054,490 b/s between the block's first and last PCR as a plain Python reader
    // of the same bytes measures it.
    const double fromBlock = double(ZqEstimateTsRate(ts.data() + 100001, 500000));
    EXPECT_NEAR(fromBlock, 1054490.0, 2.0);
}

TEST(ZqTsRate, GeneratedStreams)
{
    const Bytes a = Generated(2000, 2000000.0, 20);
    EXPECT_NEAR(double(ZqEstimateTsRate(a.data(), std::int64_t(a.size()))), 2000000.0, 2.0);
    const Bytes b = Generated(2000, 38000000.0, 7, 204);
    EXPECT_NEAR(double(ZqEstimateTsRate(b.data(), std::int64_t(b.size()))), 38000000.0, 40.0);
    // One PCR tells no rate, nor do null packets.
    const Bytes one = Generated(100, 2000000.0, 1000);
    EXPECT_EQ(ZqEstimateTsRate(one.data(), std::int64_t(one.size())), 0);
}

TEST(ZqTsRate, BlocksWithoutAStream)
{
    EXPECT_EQ(ZqEstimateTsRate(nullptr, 10000), 0);
    const Bytes a = Generated(2000, 2000000.0, 20);
    EXPECT_EQ(ZqEstimateTsRate(a.data(), 700), 0);  // fewer than four packets
    Bytes noise(50000);
    for (std::size_t i = 0; i < noise.size(); ++i)
        noise[i] = std::uint8_t(i * 131 + 7);
    EXPECT_EQ(ZqEstimateTsRate(noise.data(), std::int64_t(noise.size())), 0);
    // Packets with adaptation fields too long for them are passed over.
    Bytes bad = Generated(200, 2000000.0, 5);
    for (std::size_t i = 0; i < bad.size(); i += 188)
        bad[i + 4] = 250;
    EXPECT_EQ(ZqEstimateTsRate(bad.data(), std::int64_t(bad.size())), 0);
}

}  // namespace ZqTsRateTestLocal
