// The control thread's ring queue: both ends, growth while wrapped, truncation, and the slots
// reused once it has reached its depth.

#include <gtest/gtest.h>

#include "Zqapi/matrix/dma/MxRing.h"

#include <deque>
#include <memory>
#include <vector>

namespace MxRingTestLocal {

using Zqapi::Dez1_0::MxRing;

template <class T>
std::vector<int> Contents(const MxRing<T>& ring)
{
    std::vector<int> out;
    for (const T& v : ring)
        out.push_back(*v);
    return out;
}

// The same operations on the ring and on a std::deque, with the head wrapping round and the ring
// growing while wrapped, give the same contents in the same order; owned elements are destroyed
// exactly once (ASan sees a leak or a double free).
TEST(MxRing, FollowsADequeThroughWrapsAndGrowth)
{
    MxRing<std::unique_ptr<int>> ring;
    std::deque<int> model;
    int next = 0;
    const auto same = [&] {
        ASSERT_EQ(ring.size(), model.size());
        ASSERT_EQ(Contents(ring), std::vector<int>(model.begin(), model.end()));
        if (!model.empty()) {
            EXPECT_EQ(*ring.front(), model.front());
            EXPECT_EQ(*ring.back(), model.back());
            EXPECT_EQ(*ring[model.size() / 2], model[model.size() / 2]);
        }
    };
    // A queue that takes at one end and adds at the other, deepening now and then, with
    // additions at the front and removals at the back between.
    for (int step = 0; step < 300; ++step) {
        const int adds = 1 + (step % 7 == 0 ? 3 : 0);
        for (int k = 0; k < adds; ++k) {
            if (step % 11 == 5) {
                ring.push_front(std::make_unique<int>(next));
                model.push_front(next++);
            } else {
                ring.push_back(std::make_unique<int>(next));
                model.push_back(next++);
            }
        }
        if (step % 13 == 12 && !model.empty()) {
            ring.pop_back();
            model.pop_back();
        }
        if (!model.empty()) {
            ring.pop_front();
            model.pop_front();
        }
        same();
    }
    ring.resize(model.size() / 2);
    model.resize(model.size() / 2);
    same();
    ring.clear();
    EXPECT_TRUE(ring.empty());
}

// Once the ring has held its deepest queue, taking and adding goes on in the same slots: the
// capacity stays and the elements keep their order across the wrap.
TEST(MxRing, ASteadyQueueKeepsItsSlots)
{
    MxRing<int*> ring;
    ring.Reserve(4);
    const std::size_t capacity = ring.capacity();
    ASSERT_GE(capacity, 4u);
    int values[1000];
    for (int i = 0; i < 3; ++i) {
        values[i] = i;
        ring.push_back(&values[i]);
    }
    for (int i = 3; i < 1000; ++i) {
        values[i] = i;
        ring.push_back(&values[i]);
        EXPECT_EQ(*ring.front(), i - 3);
        ring.pop_front();
    }
    EXPECT_EQ(ring.capacity(), capacity);
    EXPECT_EQ(Contents(ring), (std::vector<int>{997, 998, 999}));
}

}  // namespace MxRingTestLocal
