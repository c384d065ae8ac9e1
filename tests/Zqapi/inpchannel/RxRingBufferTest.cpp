// The receive ring: capacity, wrap-around, clearing, the count a write reports, and one producer
// and one consumer of random sizes keeping the bytes in order.

#include "Zqapi/inpchannel/RxRingBuffer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <thread>
#include <vector>

namespace RxRingBufferTestLocal {
namespace {

using namespace Zqapi;

std::vector<std::uint8_t> Bytes(int n, int first)
{
    std::vector<std::uint8_t> v(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(first + i);
    return v;
}

TEST(RxRingBuffer, NewRingKeepsFourBytesFreeAndSaysWhatItTook)
{
    RxRingBuffer ring;
    ASSERT_TRUE(ring.Allocate(64));
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(ring.Start()) % 4096, 0u);
    EXPECT_EQ(ring.GetLoad(), 0);
    EXPECT_EQ(ring.GetFreeSpace(), 60);
    const auto data = Bytes(64, 1);
    EXPECT_EQ(ring.Write(data.data(), 64), 60);
    EXPECT_EQ(ring.GetLoad(), 60);
    EXPECT_EQ(ring.GetFreeSpace(), 0);
    EXPECT_EQ(ring.Write(data.data(), 8), 0);
    std::vector<std::uint8_t> out(60);
    EXPECT_EQ(ring.Read(out.data(), 60), 60);
    EXPECT_EQ(out, std::vector<std::uint8_t>(data.begin(), data.begin() + 60));
}

TEST(RxRingBuffer, WrapsInTwoCopiesAndReadsInOrder)
{
    struct Case {
        int before;  // bytes written and read first, moving both positions
        int n;       // bytes then written and read back
    };
    // Ending exactly at the end, crossing it by one, crossing it by many, starting at the end.
    const Case cases[] = {{12, 4}, {12, 5}, {10, 11}, {16, 7}, {0, 12}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.before << " then " << c.n);
        RxRingBuffer ring;
        ASSERT_TRUE(ring.Allocate(16));
        std::vector<std::uint8_t> sink(16);
        int left = c.before;
        while (left > 0) {
            const int k = std::min(left, 8);
            const auto pad = Bytes(k, 200);
            ASSERT_EQ(ring.Write(pad.data(), k), k);
            ASSERT_EQ(ring.Read(sink.data(), k), k);
            left -= k;
        }
        const auto data = Bytes(c.n, 1);
        ASSERT_EQ(ring.Write(data.data(), c.n), c.n);
        EXPECT_EQ(ring.GetLoad(), c.n);
        std::vector<std::uint8_t> out(static_cast<std::size_t>(c.n));
        ASSERT_EQ(ring.Read(out.data(), c.n), c.n);
        EXPECT_EQ(out, data);
        EXPECT_EQ(ring.GetLoad(), 0);
        // The next byte lands where the positions say: at the start after an exact end.
        const std::uint8_t mark = 0xEE;
        ASSERT_EQ(ring.Write(&mark, 1), 1);
        if ((c.before + c.n) % 16 == 0) {
            EXPECT_EQ(ring.Start()[0], 0xEE);
        }
    }
}

TEST(RxRingBuffer, ClearEmptiesWhateverThePositions)
{
    RxRingBuffer ring;
    ASSERT_TRUE(ring.Allocate(32));
    const auto data = Bytes(20, 1);
    ring.Write(data.data(), 20);
    std::vector<std::uint8_t> out(20);
    ring.Read(out.data(), 13);
    ring.Write(data.data(), 20);
    ASSERT_GT(ring.GetLoad(), 0);
    ring.Clear();
    EXPECT_EQ(ring.GetLoad(), 0);
    EXPECT_EQ(ring.GetFreeSpace(), 28);
    // A read beyond the load copies only what is there.
    EXPECT_EQ(ring.Read(out.data(), 4), 0);
}

TEST(RxRingBuffer, RefusesWhatItCannotHold)
{
    RxRingBuffer ring;
    EXPECT_FALSE(ring.Allocate(0));
    EXPECT_FALSE(ring.IsAllocated());
    const std::uint8_t b = 1;
    EXPECT_EQ(ring.Write(&b, 1), 0);
    EXPECT_EQ(ring.GetFreeSpace(), 0);
}

TEST(RxRingBuffer, ProducerAndConsumerOfRandomSizesKeepTheOrder)
{
    RxRingBuffer ring;
    ASSERT_TRUE(ring.Allocate(4096 + 13));
    constexpr std::uint32_t kTotal = 3000000;
    std::thread producer([&] {
        std::mt19937 rng(7);
        std::vector<std::uint8_t> chunk(3000);
        std::uint32_t next = 0;
        while (next < kTotal) {
            const auto n = static_cast<std::int32_t>(std::min<std::uint32_t>(rng() % 3000 + 1, kTotal - next));
            for (std::int32_t i = 0; i < n; ++i) chunk[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((next + i) % 251);
            const std::int32_t took = ring.Write(chunk.data(), n);
            next += static_cast<std::uint32_t>(took);  // what did not fit goes again
            if (took == 0) std::this_thread::yield();
        }
    });
    std::mt19937 rng(11);
    std::vector<std::uint8_t> out(3000);
    std::uint32_t got = 0;
    std::uint32_t wrong = 0;
    while (got < kTotal) {
        const std::int32_t want = static_cast<std::int32_t>(rng() % 3000 + 1);
        const std::int32_t n = std::min(want, ring.GetLoad());
        if (n == 0) {
            std::this_thread::yield();
            continue;
        }
        ASSERT_EQ(ring.Read(out.data(), n), n);
        for (std::int32_t i = 0; i < n; ++i)
            if (out[static_cast<std::size_t>(i)] != (got + static_cast<std::uint32_t>(i)) % 251) ++wrong;
        got += static_cast<std::uint32_t>(n);
    }
    producer.join();
    EXPECT_EQ(wrong, 0u);
    EXPECT_EQ(ring.GetLoad(), 0);
}

}  // namespace
}  // namespace RxRingBufferTestLocal
