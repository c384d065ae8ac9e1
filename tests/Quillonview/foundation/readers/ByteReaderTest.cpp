/*
 * Checks a big-endian reader over a byte range, first with fixed values and then with random
 * operations against a model. The main concern is what happens when bytes run out: a plain read
 * uses up what is left and throws, while a peek, a skip or a cut-out sub-reader throws and leaves
 * the position alone. Most fixed tests share one ten-byte array, and each builds its own readers,
 * so no position carries over between them.
 */
#include "Quillonview/foundation/ByteReader.h"

#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstring>
#include <random>
#include <stdexcept>
#include <vector>

namespace ByteReaderTestLocal {

namespace {

// Ten bytes are two more than a 64-bit value and two and a half 32-bit words; several tests below
// rely on that remainder.
const std::uint8_t kBytes[] = {0x12, 0x34, 0x56, 0x78, 0x9A, 0xBC, 0xDE, 0xF0, 0x0F, 0xED};

TEST(ByteReader, ReadsBigEndianValues)
{
    ByteReader r(kBytes, sizeof kBytes);
    EXPECT_EQ(r.ReadUInt8(), 0x12u);
    EXPECT_EQ(r.ReadUInt(0), 0u);
    // One byte is already gone and a count of 0 takes none, so these three are 34 56 78 and the
    // position becomes 4.
    EXPECT_EQ(r.ReadUInt(3), 0x345678u);
    EXPECT_EQ(r.Position(), 4u);

    ByteReader r32(kBytes, sizeof kBytes);
    EXPECT_EQ(r32.ReadUInt32(), 0x12345678u);
    EXPECT_EQ(r32.ReadUInt32(), 0x9ABCDEF0u);

    ByteReader r64(kBytes, sizeof kBytes);
    EXPECT_EQ(r64.ReadUInt64(), 0x123456789ABCDEF0u);
    EXPECT_EQ(r64.Remaining(), 2u);
}

// The result has 64 bits, so of ten bytes the first two, 12 and 34, are shifted out at the top.
// All ten are still consumed.
TEST(ByteReader, ReadOfMoreThanEightBytesKeepsTheLastEight)
{
    ByteReader r(kBytes, sizeof kBytes);
    EXPECT_EQ(r.ReadUInt(10), 0x56789ABCDEF00FEDu);
    EXPECT_EQ(r.Remaining(), 0u);
}

TEST(ByteReader, ZeroCountReadsNothingEvenOnAnEmptyRange)
{
    // Built from a begin and an end pointer; equal pointers make an empty range.
    ByteReader empty(kBytes, kBytes);
    EXPECT_EQ(empty.ReadUInt(0), 0u);
    EXPECT_EQ(empty.PeekUInt(0), 0u);
}

TEST(ByteReader, ReadAtTheEndThrowsOutOfBounds)
{
    ByteReader r(kBytes, kBytes);
    try {
        r.ReadUInt8();
        FAIL() << "no exception";
    } catch (const OutOfBoundsException& e) {
        EXPECT_STREQ(e.what(), "ByteReader: OutOfBoundsException");
    }
}

// Code that catches the exception can't retry with a smaller read, because the three or seven
// bytes that were there are gone.
TEST(ByteReader, ShortReadConsumesWhatWasThereThenThrows)
{
    ByteReader r(kBytes, 3);
    EXPECT_THROW(r.ReadUInt32(), OutOfBoundsException);
    EXPECT_EQ(r.Current(), r.End());

    ByteReader r64(kBytes, 7);
    EXPECT_THROW(r64.ReadUInt64(), OutOfBoundsException);
    EXPECT_EQ(r64.Remaining(), 0u);
}

TEST(ByteReader, TypedReadsStoreOnlyWhatWasComplete)
{
    // A field keeps its value when the read runs out; the two bytes there are consumed.
    ByteReader shortField(kBytes, 2);
    // 7 is a marker: it would be overwritten if the partial value 0x1234 were stored.
    std::uint32_t field = 7;
    EXPECT_THROW(shortField.Read(field), OutOfBoundsException);
    EXPECT_EQ(field, 7u);
    EXPECT_EQ(shortField.Remaining(), 0u);

    ByteReader r(kBytes, sizeof kBytes);
    std::uint64_t wide = 0;
    EXPECT_EQ(r.Read(wide), 0x123456789ABCDEF0u);
    EXPECT_EQ(wide, 0x123456789ABCDEF0u);

    // An array stores the words before the failing one.
    ByteReader arrayReader(kBytes, sizeof kBytes);
    // Ten bytes fill two words, and the third runs out after two bytes, so its marker 9 must
    // survive.
    std::array<std::uint32_t, 3> words{9, 9, 9};
    EXPECT_THROW(arrayReader.Read(words), OutOfBoundsException);
    // The outer parentheses keep the commas of the braced list from being taken as separators of
    // macro arguments.
    EXPECT_EQ(words, (std::array<std::uint32_t, 3>{0x12345678u, 0x9ABCDEF0u, 9}));

    // A vector of five words over twelve bytes: five elements, three filled, the rest 0, whatever
    // the vector held before.
    const std::uint8_t twelve[] = {0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0, 3};
    ByteReader vectorReader(twelve, sizeof twelve);
    // Seven old elements are more than the five asked for, so this also shows that the vector
    // shrinks and that no old 5 is left behind.
    std::vector<std::uint32_t> list{5, 5, 5, 5, 5, 5, 5};
    EXPECT_THROW(vectorReader.Read(list, 5), OutOfBoundsException);
    EXPECT_EQ(list, (std::vector<std::uint32_t>{1, 2, 3, 0, 0}));
    EXPECT_EQ(vectorReader.Remaining(), 0u);

    ByteReader byteReader(kBytes, sizeof kBytes);
    std::vector<std::uint8_t> bytes{1, 2, 3};
    // A count of 0 still empties the vector, although nothing is read.
    byteReader.Read(bytes, 0);
    EXPECT_TRUE(bytes.empty());
    EXPECT_EQ(byteReader.Position(), 0u);
    byteReader.Read(bytes, 2);
    EXPECT_EQ(bytes, (std::vector<std::uint8_t>{0x12, 0x34}));
}

TEST(ByteReader, PeekLeavesThePositionAlsoWhenItThrows)
{
    ByteReader r(kBytes, 2);
    EXPECT_EQ(r.PeekUInt(2), 0x1234u);
    EXPECT_EQ(r.Position(), 0u);
    // Unlike a short read, a short peek doesn't use up the two bytes that are there.
    EXPECT_THROW(r.PeekUInt(3), OutOfBoundsException);
    EXPECT_EQ(r.Position(), 0u);
}

TEST(ByteReader, CopiesReadIndependently)
{
    ByteReader a(kBytes, sizeof kBytes);
    a.ReadUInt8();
    // The copy starts at the current position of a, not at the beginning, and from then on each
    // moves alone: both read 0x34.
    ByteReader b = a;
    EXPECT_EQ(b.ReadUInt8(), 0x34u);
    EXPECT_EQ(a.ReadUInt8(), 0x34u);
}

TEST(ByteReader, CreateReaderCoversExactlyTheNextBytes)
{
    ByteReader r(kBytes, sizeof kBytes);
    r.ReadUInt8();
    // Nine is all that is left after one byte, so the largest permitted length is covered here.
    ByteReader sub = r.CreateReader(9);
    EXPECT_EQ(r.Position(), 1u);  // the parent does not move
    EXPECT_EQ(sub.Begin(), kBytes + 1);
    EXPECT_EQ(sub.Remaining(), 9u);
    EXPECT_EQ(sub.ReadUInt8(), 0x34u);

    ByteReader small = r.CreateReader(2);
    small.ReadUInt(2);
    EXPECT_THROW(small.ReadUInt8(), OutOfBoundsException);  // ends where it was cut, not at the parent's end
}

TEST(ByteReader, CreateReaderBeyondTheEndCreatesNothing)
{
    ByteReader r(kBytes, sizeof kBytes);
    r.ReadUInt8();
    // Ten is one more than the nine bytes left. A bad length is reported as std::invalid_argument
    // here, not as OutOfBoundsException as in reads and skips.
    for (std::int32_t n : {10, -1, INT32_MAX}) {
        try {
            r.CreateReader(n);
            FAIL() << n;
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "ByteReader::CreateReader not enough bytes left") << n;
        }
        EXPECT_EQ(r.Position(), 1u);
    }
}

TEST(ByteReader, SkipIsBounded)
{
    ByteReader r(kBytes, 4);
    r.Skip(3);
    // One byte is left, but a skip that doesn't fit moves nothing, so the position stays 3 and
    // Skip(1) still works afterwards.
    EXPECT_THROW(r.Skip(2), OutOfBoundsException);
    EXPECT_THROW(r.Skip(-1), OutOfBoundsException);
    EXPECT_EQ(r.Position(), 3u);
    r.Skip(1);
    EXPECT_EQ(r.Remaining(), 0u);
}

// Random operations on random buffers against a model that knows only a position and a size.
// Runs under the sanitizers, so any read outside the buffer is caught there as well.
TEST(ByteReader, FuzzAgainstModel)
{
    std::mt19937 rng(20261216);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(700);
    long operations = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        // A heap buffer of exactly the size, so an overrun is an ASan report.
        const std::size_t size = rng() % 24;
        std::unique_ptr<std::uint8_t[]> owner(new std::uint8_t[size == 0 ? 1 : size]);
        std::uint8_t* data = owner.get();
        for (std::size_t i = 0; i < size; ++i) {
            data[i] = static_cast<std::uint8_t>(rng());
        }
        ByteReader r(data, size);
        std::size_t pos = 0;
        for (int step = 0; step < 16; ++step, ++operations) {
            const int op = static_cast<int>(rng() % 6);
            // Gives -1 to 10, which covers negative counts, zero and reads wider than eight bytes.
            const std::int32_t n = static_cast<std::int32_t>(rng() % 12) - 1;
            // Builds the value from pos without moving it. Beyond eight bytes the shift drops the
            // oldest ones, just as ReadUInt does. The caller must have checked that count bytes
            // are left.
            auto expected = [&](std::int32_t count) {
                std::uint64_t v = 0;
                for (std::int32_t i = 0; i < count; ++i) {
                    v = (v << 8) | data[pos + static_cast<std::size_t>(i)];
                }
                return v;
            };
            const std::size_t left = size - pos;
            // Negative counts pass as fitting because ReadUInt and PeekUInt take them as zero; the
            // cases for CreateReader and Skip add their own n >= 0.
            const bool fits = n <= 0 || static_cast<std::size_t>(n) <= left;
            switch (op) {
            case 0:
            case 1: {
                // Operation 0 reads a random count and operation 1 the fixed four bytes of
                // ReadUInt32, so the fit is worked out again for count.
                const std::int32_t count = op == 0 ? n : 4;
                const bool ok = count <= 0 || static_cast<std::size_t>(count) <= left;
                if (ok) {
                    const std::uint64_t want = count > 0 ? expected(count) : 0;
                    const std::uint64_t got = op == 0 ? r.ReadUInt(count) : r.ReadUInt32();
                    ASSERT_EQ(got, want);
                    pos += count > 0 ? static_cast<std::size_t>(count) : 0;
                } else {
                    ASSERT_THROW(op == 0 ? r.ReadUInt(count) : r.ReadUInt32(), OutOfBoundsException);
                    // With size 3 and pos 1, a failed ReadUInt32 uses up the last two bytes, so
                    // the model moves to 3 as well.
                    pos = size;
                }
                break;
            }
            case 2:
                if (fits) {
                    ASSERT_EQ(r.PeekUInt(n), n > 0 ? expected(n) : 0);
                } else {
                    ASSERT_THROW(r.PeekUInt(n), OutOfBoundsException);
                }
                break;
            case 3:
                if (n >= 0 && fits) {
                    ByteReader sub = r.CreateReader(n);
                    ASSERT_EQ(sub.Remaining(), static_cast<std::size_t>(n));
                } else {
                    ASSERT_THROW(r.CreateReader(n), std::invalid_argument);
                }
                break;
            case 4:
                if (n >= 0 && fits) {
                    r.Skip(n);
                    pos += static_cast<std::size_t>(n);
                } else {
                    ASSERT_THROW(r.Skip(n), OutOfBoundsException);
                }
                break;
            default:
                if (left > 0) {
                    ASSERT_EQ(r.ReadUInt8(), data[pos]);
                    ++pos;
                } else {
                    ASSERT_THROW(r.ReadUInt8(), OutOfBoundsException);
                }
                break;
            }
            // Checked after each operation, including those that threw, so a wrong move shows at
            // the step that made it.
            ASSERT_EQ(r.Position(), pos);
        }
    }
    // The loop is bound by time, not by count; this makes sure that it did a useful amount of
    // work.
    EXPECT_GT(operations, 1000);
}

}  // namespace

}  // namespace ByteReaderTestLocal
