#include "Quillonview/inputs/RawByteBuffer.h"
#include "Quillonview/inputs/ZqExc.h"

#include <gtest/gtest.h>

#include <numeric>
#include <thread>
#include <vector>

namespace {

std::u16string ThrownText(const std::function<void()>& f)
{
    try {
        f();
    } catch (const ZqExc& e) {
        EXPECT_EQ(e.GetCode(), 0);
        return e.GetText();
    }
    return u"(nothing thrown)";
}

TEST(RawByteBuffer, OneByteStaysEmptySoFullAndEmptyDiffer)
{
    RawByteBuffer ring(16);
    EXPECT_EQ(ring.GetFree(), 15u);
    std::vector<uint8_t> bytes(15, 0xAB);
    ring.Write(bytes.data(), 15);
    EXPECT_EQ(ring.GetFree(), 0u);
    EXPECT_EQ(ring.GetUsed1(), 15u);
    EXPECT_EQ(ThrownText([&] { ring.AdvanceWrite(1); }), u"Buffer overflow");
    EXPECT_EQ(ring.GetUsed1(), 15u);
}

TEST(RawByteBuffer, SlowerReadPointLimitsTheWriter)
{
    RawByteBuffer ring(16);
    std::vector<uint8_t> bytes(10, 1);
    ring.Write(bytes.data(), 10);
    ring.AdvanceRead1(10);
    EXPECT_EQ(ring.GetUsed1(), 0u);
    EXPECT_EQ(ring.GetUsed2(), 10u);
    EXPECT_EQ(ring.GetFree(), 5u);
    ring.AdvanceRead2(4);
    EXPECT_EQ(ring.GetFree(), 9u);
}

TEST(RawByteBuffer, UnderflowThrowsAndLeavesThePoint)
{
    RawByteBuffer ring(16);
    std::vector<uint8_t> bytes(5, 1);
    ring.Write(bytes.data(), 5);
    uint8_t* before = ring.ReadPoint2().pos;
    EXPECT_EQ(ThrownText([&] { ring.AdvanceRead2(6); }), u"Buffer underflow on read point 2");
    EXPECT_EQ(ring.ReadPoint2().pos, before);
    EXPECT_EQ(ring.GetUsed2(), 5u);
    EXPECT_EQ(ThrownText([&] { ring.AdvanceRead1(6); }), u"Buffer underflow on read point 1");
}

TEST(RawByteBuffer, WriteAcrossTheEndWrapsToBegin)
{
    RawByteBuffer ring(16);
    std::vector<uint8_t> fill(12, 0);
    ring.Write(fill.data(), 12);
    ring.AdvanceRead1(12);
    ring.AdvanceRead2(12);
    ASSERT_EQ(ring.WritePoint().ToEnd(), 4u);
    std::vector<uint8_t> ten(10);
    std::iota(ten.begin(), ten.end(), 1);
    ring.Write(ten.data(), 10);
    const RawByteBuffer::Position w = ring.WritePoint();
    EXPECT_EQ(w.pos - w.begin, 6);
    EXPECT_EQ(w.begin[0], 5);   // bytes 5..10 landed at begin
    EXPECT_EQ(w.end[-1], 4);    // bytes 1..4 at the end
    std::vector<uint8_t> out(10);
    ring.Peek1(out.data(), 10);
    EXPECT_EQ(out, ten);
}

// One writer and one reader thread moving a counting pattern through a small ring: every byte
// arrives once and in order (and the sanitizer build sees the points shared correctly).
TEST(RawByteBuffer, WriterAndReaderThreadsSeeEveryByteInOrder)
{
    RawByteBuffer ring(4096);
    constexpr uint32_t kTotal = 4 * 1024 * 1024;
    std::thread writer([&] {
        uint32_t next = 0;
        std::vector<uint8_t> chunk(1000);
        while (next < kTotal) {
            uint32_t n = std::min<uint32_t>({ring.GetFree(), 1000, kTotal - next});
            if (n == 0) {
                std::this_thread::yield();
                continue;
            }
            for (uint32_t i = 0; i < n; ++i)
                chunk[i] = static_cast<uint8_t>((next + i) * 7);
            ring.Write(chunk.data(), n);
            next += n;
        }
    });
    uint32_t seen = 0;
    bool inOrder = true;
    std::vector<uint8_t> buf(777);
    while (seen < kTotal) {
        uint32_t n = std::min<uint32_t>(ring.GetUsed1(), 777);
        if (n == 0) {
            std::this_thread::yield();
            continue;
        }
        ring.Peek1(buf.data(), n);
        for (uint32_t i = 0; i < n; ++i)
            inOrder = inOrder && buf[i] == static_cast<uint8_t>((seen + i) * 7);
        ring.AdvanceRead1(n);
        ring.AdvanceRead2(n);
        seen += n;
    }
    writer.join();
    EXPECT_TRUE(inOrder);
    EXPECT_EQ(ring.GetUsed1(), 0u);
}

}  // namespace
