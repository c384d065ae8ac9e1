// Object assembly of one LCT channel: whole objects from pieces in order, abandoned objects for
// every gap, repeat or reordering, the size cap, and the completion rules of a carousel.

#include "Quillonview/atsc3/route/RouteObjectAssembler.h"
#include "Quillonview/atsc3/route/LctPacketBuilder.h"

#include <gtest/gtest.h>

#include <numeric>
#include <stdexcept>

namespace RouteObjectAssemblerTestLocal {

using Atsc3::RouteObjectAssembler;
using RouteTest::MakeLctPacket;
using Bytes = std::vector<std::uint8_t>;

Bytes Counting(std::size_t size, std::uint8_t first)
{
    Bytes b(size);
    std::iota(b.begin(), b.end(), first);
    return b;
}

void Add(RouteObjectAssembler& a, const Bytes& packet, std::int64_t time)
{
    a.AddPacket(packet.data(), packet.size(), time);
}

TEST(RouteObjectAssembler, OnePacketWithTheCloseFlagIsAnObject)
{
    RouteObjectAssembler a;
    const Bytes payload = Counting(100, 7);
    Add(a, MakeLctPacket(0, 3, 0, payload, true), 42);
    ASSERT_TRUE(a.HasCompleted());
    EXPECT_EQ(*a.CompletedToi(), 3u);
    EXPECT_EQ(a.FirstArrival(), 42);
    EXPECT_EQ(a.LastArrival(), 42);
    EXPECT_EQ(a.TakeCompleted(), payload);
    EXPECT_FALSE(a.HasCompleted());
}

struct OrderCase {
    const char* name;
    std::vector<std::uint32_t> offsets;  // pieces of 1000 bytes; the last one closes
    bool whole;
};

TEST(RouteObjectAssembler, OnlyPiecesInOrderWithoutGapOrRepeatMakeAnObject)
{
    const OrderCase cases[] = {
        {"in order", {0, 1000, 2000}, true},
        {"reordered", {0, 2000, 1000}, false},
        {"repeated", {0, 1000, 1000, 2000}, false},
        {"gap", {0, 2000}, false},
        {"not from zero", {1000, 2000}, false},
        {"overlap", {0, 500, 1500}, false},
    };
    const Bytes object = Counting(3000, 0);
    for (const OrderCase& c : cases) {
        RouteObjectAssembler a;
        for (std::size_t i = 0; i < c.offsets.size(); ++i) {
            const std::uint32_t offset = c.offsets[i];
            const Bytes piece(object.begin() + offset, object.begin() + std::min<std::size_t>(offset + 1000, 3000));
            Add(a, MakeLctPacket(5, 9, offset, piece, i + 1 == c.offsets.size()), 100 + static_cast<int>(i));
        }
        EXPECT_EQ(a.HasCompleted(), c.whole) << c.name;
        if (c.whole) {
            EXPECT_EQ(a.FirstArrival(), 100) << c.name;
            EXPECT_EQ(a.LastArrival(), 102) << c.name;
            EXPECT_EQ(a.TakeCompleted(), object) << c.name;
        } else {
            EXPECT_EQ(a.AbandonedCount(), 1u) << c.name;
        }
    }
}

TEST(RouteObjectAssembler, AnotherToiAbandonsAnObjectThatIsNotKnownToBeWhole)
{
    // Without its close flag the object may have lost its last packets: delivering it at the TOI
    // change would pass on a truncated object.
    RouteObjectAssembler a;
    Add(a, MakeLctPacket(1, 5, 0, {1, 2}, false), 1);
    Add(a, MakeLctPacket(1, 5, 2, {3, 4}, false), 2);
    Add(a, MakeLctPacket(1, 6, 0, {9}, false), 3);
    EXPECT_FALSE(a.HasCompleted());
    EXPECT_EQ(a.AbandonedCount(), 1u);
    // The TOI-6 piece is collected and completes with its own close flag.
    Add(a, MakeLctPacket(1, 6, 1, {10}, true), 4);
    EXPECT_EQ(*a.CompletedToi(), 6u);
    EXPECT_EQ(a.TakeCompleted(), (Bytes{9, 10}));
}

TEST(RouteObjectAssembler, LostOrSwappedLastPacketsNeverDeliverACutObject)
{
    const Bytes object = Counting(3000, 1);
    auto piece = [&](std::uint32_t offset) {
        return Bytes(object.begin() + offset, object.begin() + offset + 1000);
    };
    // The last packet of TOI 1 is lost; TOI 2 follows whole.
    RouteObjectAssembler lost;
    Add(lost, MakeLctPacket(1, 1, 0, piece(0), false), 0);
    Add(lost, MakeLctPacket(1, 1, 1000, piece(1000), false), 0);
    Add(lost, MakeLctPacket(1, 2, 0, piece(0), false), 0);
    EXPECT_FALSE(lost.HasCompleted());
    Add(lost, MakeLctPacket(1, 2, 1000, piece(1000), false), 0);
    Add(lost, MakeLctPacket(1, 2, 2000, piece(2000), true), 0);
    ASSERT_TRUE(lost.HasCompleted());
    EXPECT_EQ(*lost.CompletedToi(), 2u);
    EXPECT_EQ(lost.TakeCompleted(), object);
    // The last packet of TOI 1 swapped with the first of TOI 2: both objects are lost.
    RouteObjectAssembler swapped;
    int delivered = 0;
    const std::vector<Bytes> packets = {
        MakeLctPacket(1, 1, 0, piece(0), false),     MakeLctPacket(1, 1, 1000, piece(1000), false),
        MakeLctPacket(1, 2, 0, piece(0), false),     MakeLctPacket(1, 1, 2000, piece(2000), true),
        MakeLctPacket(1, 2, 1000, piece(1000), false), MakeLctPacket(1, 2, 2000, piece(2000), true)};
    for (const Bytes& p : packets) {
        Add(swapped, p, 0);
        if (swapped.HasCompleted()) {
            swapped.TakeCompleted();
            ++delivered;
        }
    }
    EXPECT_EQ(delivered, 0);
}

TEST(RouteObjectAssembler, ATransferLengthCompletesTheObjectWithoutItsCloseFlag)
{
    RouteTest::LctFields f;
    f.tsi = 1;
    f.toi = 4;
    f.headerWords = 6;
    f.extensions = {67, 2, 0, 0, 0, 0, 0x07, 0xD0};  // EXT_TOL, 48 bits: 2000
    RouteObjectAssembler a;
    const Bytes object = Counting(2000, 3);
    Add(a, RouteTest::MakeLctPacket(f, 0, Bytes(object.begin(), object.begin() + 1000)), 1);
    EXPECT_FALSE(a.HasCompleted());
    Add(a, RouteTest::MakeLctPacket(f, 1000, Bytes(object.begin() + 1000, object.end())), 2);
    ASSERT_TRUE(a.HasCompleted());
    EXPECT_EQ(a.TakeCompleted(), object);
    // A close flag before the length is reached abandons the object.
    RouteObjectAssembler b;
    f.close = true;
    Add(b, RouteTest::MakeLctPacket(f, 0, Bytes(object.begin(), object.begin() + 1000)), 1);
    EXPECT_FALSE(b.HasCompleted());
    EXPECT_EQ(b.AbandonedCount(), 1u);
    // A length beyond the cap abandons at once.
    RouteObjectAssembler c;
    c.SetMaxObjectSize(1500);
    f.close = false;
    Add(c, RouteTest::MakeLctPacket(f, 0, Bytes(object.begin(), object.begin() + 1000)), 1);
    Add(c, RouteTest::MakeLctPacket(f, 1000, Bytes(object.begin() + 1000, object.end())), 2);
    EXPECT_FALSE(c.HasCompleted());
}

TEST(RouteObjectAssembler, OnePacketThatCompletesTwoObjectsLeavesTheSecond)
{
    RouteObjectAssembler a;
    Add(a, MakeLctPacket(1, 5, 0, {1}, false), 1);
    Add(a, MakeLctPacket(1, 6, 0, {2}, true), 2);
    EXPECT_EQ(*a.CompletedToi(), 6u);
    EXPECT_EQ(a.TakeCompleted(), (Bytes{2}));
}

TEST(RouteObjectAssembler, CarouselRepeatsCompleteOncePerRepetition)
{
    RouteObjectAssembler a;
    int completed = 0;
    for (int round = 0; round < 3; ++round) {
        Add(a, MakeLctPacket(0, 7, 0, {1, 2, 3}, false), round);
        Add(a, MakeLctPacket(0, 7, 3, {4}, true), round);
        if (a.HasCompleted()) {
            EXPECT_EQ(a.TakeCompleted(), (Bytes{1, 2, 3, 4}));
            ++completed;
        }
    }
    EXPECT_EQ(completed, 3);
    // Without the close flag the repetitions run into each other and the object is abandoned
    // when the TOI changes.
    RouteObjectAssembler b;
    Add(b, MakeLctPacket(0, 7, 0, {1, 2}, false), 0);
    Add(b, MakeLctPacket(0, 7, 0, {1, 2}, false), 1);
    Add(b, MakeLctPacket(0, 8, 0, {1}, false), 2);
    EXPECT_FALSE(b.HasCompleted());
    EXPECT_EQ(b.AbandonedCount(), 1u);
}

TEST(RouteObjectAssembler, EmptyPiecesMakeNoObject)
{
    RouteObjectAssembler a;
    Add(a, MakeLctPacket(0, 1, 0, {}, false), 0);
    Add(a, MakeLctPacket(0, 1, 0, {}, true), 1);
    EXPECT_FALSE(a.HasCompleted());
}

TEST(RouteObjectAssembler, APieceBeyondTheCapAbandonsTheObject)
{
    RouteObjectAssembler a;
    a.SetMaxObjectSize(2000);
    Add(a, MakeLctPacket(0, 1, 0, Counting(1000, 0), false), 0);
    Add(a, MakeLctPacket(0, 1, 1000, Counting(1000, 0), false), 0);
    Add(a, MakeLctPacket(0, 1, 2000, Counting(1, 0), true), 0);
    EXPECT_FALSE(a.HasCompleted());
    EXPECT_EQ(a.AbandonedCount(), 1u);
    // A start offset near 4 GiB never grows a buffer to it.
    RouteObjectAssembler b;
    Add(b, MakeLctPacket(0, 2, 0xFFFFFF00u, Counting(200, 0), true), 0);
    EXPECT_FALSE(b.HasCompleted());
    // Exactly at the cap is still whole.
    RouteObjectAssembler c;
    c.SetMaxObjectSize(2000);
    Add(c, MakeLctPacket(0, 1, 0, Counting(2000, 0), true), 0);
    EXPECT_TRUE(c.HasCompleted());
}

TEST(RouteObjectAssembler, APacketThatFailsToParseChangesNothing)
{
    RouteObjectAssembler a;
    Add(a, MakeLctPacket(0, 5, 0, {1, 2}, false), 0);
    Bytes repair = MakeLctPacket(0, 5, 2, {3}, true);
    repair[0] = 0x10;  // PSI 0
    EXPECT_THROW(Add(a, repair, 1), std::invalid_argument);
    const Bytes cut = MakeLctPacket(0, 6, 2, {}, true);
    EXPECT_THROW(a.AddPacket(cut.data(), 18, 1), OutOfBoundsException);
    Add(a, MakeLctPacket(0, 5, 2, {3}, true), 2);
    ASSERT_TRUE(a.HasCompleted());
    EXPECT_EQ(a.TakeCompleted(), (Bytes{1, 2, 3}));
}

}  // namespace RouteObjectAssemblerTestLocal
