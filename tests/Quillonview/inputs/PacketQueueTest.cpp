// The packet queue: order kept across the ring's wrap and growth, both bounds, and the exchange
// of buffers in and out.
#include "Quillonview/inputs/PacketQueue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace PacketQueueTestLocal {

using Bytes = std::vector<std::uint8_t>;

// Packet n: n % 251 + 1 bytes, each n's low byte.
Bytes Numbered(int n)
{
    return Bytes(static_cast<std::size_t>(n % 251 + 1), static_cast<std::uint8_t>(n));
}

TEST(PacketQueue, KeepsOrderWhenItGrowsWhileWrapped)
{
    PacketQueue queue(100000, 1u << 30);
    int pushed = 0, popped = 0;
    Bytes in, out;
    const auto push = [&](int count) {
        for (int i = 0; i < count; ++i, ++pushed) {
            if (pushed % 2 == 0) {
                in = Numbered(pushed);
                ASSERT_TRUE(queue.PushSwap(in, pushed));
                EXPECT_TRUE(in.empty());
            } else {
                const Bytes b = Numbered(pushed);
                std::uint8_t* p = queue.Append(b.size(), pushed);
                ASSERT_NE(p, nullptr);
                std::copy(b.begin(), b.end(), p);
            }
        }
    };
    const auto pop = [&](int count) {
        for (int i = 0; i < count; ++i, ++popped) {
            std::int64_t time = -1;
            ASSERT_TRUE(queue.PopSwap(out, &time));
            EXPECT_EQ(time, popped);
            EXPECT_EQ(out, Numbered(popped)) << popped;
        }
    };
    // The head moves into the ring, then pushes pass the end, wrap, and fill the ring twice
    // over, so that it grows with its packets split across the end.
    push(50);
    pop(30);
    push(100);
    pop(10);
    push(400);
    EXPECT_EQ(queue.Size(), static_cast<std::size_t>(pushed - popped));
    pop(pushed - popped);
    EXPECT_TRUE(queue.Empty());
    EXPECT_EQ(queue.Bytes(), 0u);
    EXPECT_FALSE(queue.PopSwap(out));
}

TEST(PacketQueue, RefusesWhatWouldPassEitherBound)
{
    struct Case {
        const char* name;
        std::size_t maxPackets;
        std::size_t maxBytes;
        std::vector<std::size_t> sizes;
        std::vector<bool> queued;
    };
    const Case cases[] = {
        {"count", 2, 1000, {10, 10, 10}, {true, true, false}},
        {"bytes exactly", 10, 30, {10, 20, 1}, {true, true, false}},
        {"one too big, a smaller one still fits", 10, 30, {25, 10, 5}, {true, false, true}},
        {"no room at all", 0, 100, {1}, {false}},
        {"an empty packet counts", 1, 0, {0, 0}, {true, false}},
    };
    for (const Case& c : cases) {
        for (const bool append : {false, true}) {
            PacketQueue queue(c.maxPackets, c.maxBytes);
            for (std::size_t i = 0; i < c.sizes.size(); ++i) {
                Bytes packet(c.sizes[i], 7);
                const bool queued = append ? queue.Append(c.sizes[i]) != nullptr : queue.PushSwap(packet);
                EXPECT_EQ(queued, c.queued[i]) << c.name << (append ? " (append) " : " (swap) ") << i;
                if (!append && !queued) {
                    EXPECT_EQ(packet.size(), c.sizes[i]) << c.name << ": a refused packet is left to its caller";
                }
            }
        }
    }
    // What is taken out makes room again; a cleared queue is empty and takes packets anew.
    PacketQueue queue(2, 100);
    Bytes out;
    ASSERT_NE(queue.Append(60), nullptr);
    EXPECT_EQ(queue.Append(50), nullptr);
    ASSERT_TRUE(queue.PopSwap(out));
    EXPECT_EQ(out.size(), 60u);
    EXPECT_NE(queue.Append(50), nullptr);
    queue.Clear();
    EXPECT_TRUE(queue.Empty());
    EXPECT_EQ(queue.Bytes(), 0u);
    EXPECT_FALSE(queue.PopSwap(out));
    EXPECT_EQ(out.size(), 60u) << "an empty queue leaves the caller's buffer alone";
    EXPECT_NE(queue.Append(100), nullptr);
}

}  // namespace PacketQueueTestLocal
