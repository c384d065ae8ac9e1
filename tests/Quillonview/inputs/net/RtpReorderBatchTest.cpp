// The RTP reorder batch: sequence order within a batch, duplicates, and the 16-bit wrap.

#include "Quillonview/inputs/RtpReorderBatch.h"

#include <gtest/gtest.h>

namespace RtpReorderBatchTestLocal {

namespace {

// Feeds the arrivals one at a time into a fresh batch and flushes each time it reports full.
// Numbers still held when the arrivals run out are never pushed, so nine arrivals return an empty
// list.
std::vector<uint16_t> PushOrder(const std::vector<uint16_t>& arrivals)
{
    RtpReorderBatch batch;
    std::vector<uint16_t> pushed;
    for (uint16_t s : arrivals) {
        // The payload is the low byte of the number, 250 for 65530, so the callback can tell that
        // each payload stayed with its number through the sorting.
        batch.Insert(s, {static_cast<uint8_t>(s)});
        if (batch.IsFull())
            batch.Flush([&](uint16_t seq, const std::vector<uint8_t>& payload) {
                EXPECT_EQ(payload, std::vector<uint8_t>{static_cast<uint8_t>(seq)});
                pushed.push_back(seq);
            });
    }
    return pushed;
}

}  // namespace

TEST(RtpReorderBatch, PushesInSequenceOrderOnceTenAreHeld)
{
    struct Case {
        const char* name;
        std::vector<uint16_t> arrivals;
        std::vector<uint16_t> pushed;
    };
    // Order follows the 16-bit wrap, not the plain value: 65535 arriving after 0 to 8 still comes
    // out first. A gap holds nothing back, as 100 to 110 without 102 is ten numbers and flushes.
    const std::vector<Case> cases = {
        {"shuffled", {5, 3, 4, 1, 2, 6, 7, 8, 9, 10}, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
        {"nine wait", {1, 2, 3, 4, 5, 6, 7, 8, 9}, {}},
        {"across the wrap", {65530, 65531, 65532, 65533, 65534, 65535, 0, 1, 2, 3},
         {65530, 65531, 65532, 65533, 65534, 65535, 0, 1, 2, 3}},
        {"across the wrap shuffled", {1, 65535, 65533, 0, 65530, 3, 65531, 2, 65534, 65532},
         {65530, 65531, 65532, 65533, 65534, 65535, 0, 1, 2, 3}},
        {"just after the wrap", {0, 1, 2, 3, 4, 5, 6, 7, 8, 65535}, {65535, 0, 1, 2, 3, 4, 5, 6, 7, 8}},
        {"with a loss", {100, 101, 103, 104, 105, 106, 107, 108, 109, 110},
         {100, 101, 103, 104, 105, 106, 107, 108, 109, 110}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PushOrder(c.arrivals), c.pushed) << c.name;
}

TEST(RtpReorderBatch, RepeatedNumberIsDroppedWithinABatchOnly)
{
    RtpReorderBatch batch;
    EXPECT_TRUE(batch.Insert(7, {1}));
    EXPECT_FALSE(batch.Insert(7, {2}));
    // Numbers 8 to 16 add nine to the 7 already held, which makes ten.
    for (uint16_t s = 8; s < 17; ++s)
        batch.Insert(s, {0});
    std::vector<std::vector<uint8_t>> pushed;
    batch.Flush([&](uint16_t, const std::vector<uint8_t>& p) { pushed.push_back(p); });
    EXPECT_EQ(pushed.front(), std::vector<uint8_t>{1});  // the first of the two stayed
    EXPECT_EQ(batch.GetSize(), 0u);
    EXPECT_TRUE(batch.Insert(7, {3}));  // the next batch keeps it
}

}  // namespace RtpReorderBatchTestLocal
