// The spectral-inversion search on its own clock: when it tries the other inversion, and which
// inversion a lock is counted for when it comes late.

#include "Quillonview/inputs/InversionSearch.h"

#include <gtest/gtest.h>

#include <vector>

namespace InversionSearchTestLocal {

struct Poll {
    uint64_t at;      // ms
    bool locked;      // the receiver's lock
    bool counted;     // the search counts it
    bool set;         // the search asks for an inversion to be set
    bool inverted;    // the inversion set afterwards
};

void RunPolls(const std::vector<Poll>& polls)
{
    InversionSearch search;
    for (const Poll& p : polls) {
        SCOPED_TRACE(p.at);
        const InversionSearch::Step step = search.Poll(p.at, p.locked);
        EXPECT_EQ(step.locked, p.counted);
        EXPECT_EQ(step.set, p.set);
        EXPECT_EQ(search.Inverted(), p.inverted);
    }
}

}  // namespace InversionSearchTestLocal

using InversionSearchTestLocal::RunPolls;

TEST(InversionSearch, AnUnlockedReceiverIsGivenTheOtherInversionEveryDwell)
{
    RunPolls({{0, false, false, false, false},
         {500, false, false, false, false},
         {501, false, false, true, true},
         {1001, false, false, false, true},
         {1002, false, false, true, false}});
}

TEST(InversionSearch, ALockBeforeAnyTryCountsAtOnce)
{
    RunPolls({{0, true, true, false, false}, {100, false, false, false, false}, {300, true, true, false, false}});
}

// The receiver locks 200 ms after the try and keeps the lock: it is judged for as long as a lock
// of the inversion before could have taken (700 ms) plus a dwell, then counts for this one.
TEST(InversionSearch, ALockThatLastsCountsForTheInversionNowSet)
{
    RunPolls({{0, false, false, false, false},
         {501, false, false, true, true},
         {700, true, false, false, true},
         {1700, true, false, false, true},
         {1701, true, true, false, true},
         {3000, true, true, false, true}});
}

// A receiver that needs 700 ms to lock: the lock of the first inversion arrives after the try of
// the second and goes when the second one's samples come. It was the first inversion's: that one
// is set again and kept twice as long as the lock took, and its next lock counts for it.
TEST(InversionSearch, ALockLostSoonAfterATryWasThePreviousInversions)
{
    RunPolls({{0, false, false, false, false},
         {501, false, false, true, true},
         {700, true, false, false, true},
         {1200, false, false, true, false},
         {2000, false, false, false, false},
         {2100, true, false, false, false},
         {3298, true, false, false, false},
         {3299, true, true, false, false}});
}

TEST(InversionSearch, ARestartForgetsTheTries)
{
    InversionSearch search;
    search.Poll(0, false);
    EXPECT_TRUE(search.Poll(501, false).set);
    search.Restart();
    // Unlocked again: a new search from the inversion last set, and a lock before its first try
    // counts at once.
    EXPECT_FALSE(search.Poll(600, false).set);
    EXPECT_TRUE(search.Poll(700, true).locked);
    EXPECT_TRUE(search.Inverted());
}
