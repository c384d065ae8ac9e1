/*
 * Checks reading bit fields, highest bit first, from a byte buffer. Fixed cases pin down the
 * returned values, the -1 for a refused read and the public cursor: m_current with m_bitsLeft, the
 * number of unread bits in the byte it points to. A timed random test then compares the reader
 * with a model that keeps nothing but one bit position.
 */
#include "Quillonview/foundation/BitReader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <random>

namespace BitReaderTestLocal {

namespace {

// A used-up byte is left at once: after 12 + 4 bits m_current is already on the third byte with 8
// bits left, not on the second with 0.
TEST(BitReader, ReadAcrossBytesLeavesTheRestOfTheLastByte)
{
    const std::uint8_t bytes[] = {0xFF, 0xF1, 0x80};
    BitReader r(bytes, sizeof bytes);
    EXPECT_EQ(r.ReadBits(12), 4095);
    EXPECT_EQ(r.m_current, bytes + 1);
    EXPECT_EQ(r.m_bitsLeft, 4);
    EXPECT_EQ(r.ReadBits(4), 1);
    EXPECT_EQ(r.m_current, bytes + 2);
    EXPECT_EQ(r.m_bitsLeft, 8);
    EXPECT_EQ(r.ReadBits(1), 1);
    EXPECT_EQ(r.ReadBits(7), 0);
    EXPECT_EQ(r.ReadBits(1), -1);  // exhausted
}

// One reader runs through all of counts, and results[i] belongs to counts[i], so both lists need
// the same length.
struct BitCase {
    const char* name;
    std::vector<std::uint8_t> bytes;
    std::vector<std::int32_t> counts;
    std::vector<std::int32_t> results;
};

TEST(BitReader, Cases)
{
    // A refused count leaves the cursor alone, so the 8-bit read after the refused 32 still gives
    // 0x01. A count of 0 gives 0 while bits remain, but -1 once the buffer is used up.
    const BitCase cases[] = {
        {"singleBits", {0xA5}, {1, 1, 1, 1, 1, 1, 1, 1, 1}, {1, 0, 1, 0, 0, 1, 0, 1, -1}},
        {"zeroCountReadsNothing", {0xA5}, {0, 8, 0}, {0, 0xA5, -1}},
        {"wholeBytes", {0x12, 0x34, 0x56}, {8, 16}, {0x12, 0x3456}},
        {"unalignedAcrossThree", {0x0F, 0xFF, 0xF0}, {4, 16, 4}, {0, 0xFFFF, 0}},
        {"endsInsideTheTail", {0xFF, 0xFF}, {4, 13}, {15, -1}},
        {"endsExactlyAtTheEnd", {0x80, 0x00, 0x01}, {1, 23}, {1, 1}},
        {"thirtyOneBits", {0xFF, 0xFF, 0xFF, 0xFE}, {31, 1}, {0x7FFFFFFF, 0}},
        {"widerThanTheResultIsRefused", {0x01, 0x02, 0x03, 0x04, 0x05}, {32, 8}, {-1, 0x01}},
        {"negativeCountIsRefused", {0x42}, {-1, 8}, {-1, 0x42}},
        {"emptyBuffer", {}, {0}, {-1}},
    };
    for (const BitCase& c : cases) {
        BitReader r(c.bytes.data(), c.bytes.size());
        for (std::size_t i = 0; i < c.counts.size(); ++i) {
            EXPECT_EQ(r.ReadBits(c.counts[i]), c.results[i]) << c.name << " read " << i;
        }
    }
}

TEST(BitReader, FieldsFilledByTheOwnerAreHonoured)
{
    const std::uint8_t bytes[] = {0xFF, 0x00};
    BitReader r;
    r.m_begin = r.m_current = bytes;
    r.m_end = bytes + 2;
    r.m_bitsLeft = 3;  // five bits already consumed
    // The three low bits of 0xFF and two zeros from the next byte give 11100, which is 0x1C.
    EXPECT_EQ(r.ReadBits(5), 0x1C);
    // Six bits of the second byte are still unread, so the -1 below comes from m_bitsLeft and not
    // from the end of the buffer.
    r.m_bitsLeft = 0;  // not a valid state: refused rather than shifting by garbage
    EXPECT_EQ(r.ReadBits(1), -1);
}

// Random reads on random buffers against a bit-position model: a read succeeds exactly when the
// reader is not exhausted and the n bits fit, and then returns those bits.
TEST(BitReader, FuzzAgainstModel)
{
    std::mt19937 rng(4242);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(700);
    long reads = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        const std::size_t size = rng() % 12;
        std::unique_ptr<std::uint8_t[]> owner(new std::uint8_t[size == 0 ? 1 : size]);
        std::uint8_t* data = owner.get();
        for (std::size_t i = 0; i < size; ++i) {
            data[i] = static_cast<std::uint8_t>(rng());
        }
        BitReader r(data, size);
        const std::size_t total = size * 8;
        std::size_t pos = 0;
        for (;;) {
            // Gives -2 to 33, so counts on both sides of the valid 0 to 31 turn up.
            const std::int32_t n = static_cast<std::int32_t>(rng() % 36) - 2;
            const std::int32_t got = r.ReadBits(n);
            ++reads;
            if (n < 0 || n > 31) {
                ASSERT_EQ(got, -1);
                continue;  // refused without moving
            }
            // The first test is needed for n = 0 at the end: zero bits would fit there, yet the
            // reader answers -1.
            if (pos >= total || pos + static_cast<std::size_t>(n) > total) {
                ASSERT_EQ(got, -1) << "n=" << n << " pos=" << pos << " total=" << total;
                break;
            }
            std::int64_t want = 0;
            for (std::int32_t i = 0; i < n; ++i, ++pos) {
                // Position 10, for example, is bit 7 - 2 = 5 of data[1].
                want = (want << 1) | ((data[pos / 8] >> (7 - pos % 8)) & 1);
            }
            ASSERT_EQ(got, want) << "n=" << n;
            ASSERT_EQ(r.m_current, data + pos / 8);
        }
    }
    EXPECT_GT(reads, 1000);
}

}  // namespace

}  // namespace BitReaderTestLocal
