// The RDS decoder state: its set-up and its lock, the OS layer's critical section.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Zqapi/swdemod/RdsState.h"

namespace RdsStateTestLocal {

using namespace Zqapi;

namespace {

TEST(RdsState, StartsWithNothingReceived)
{
    RdsState rds;
    rds.With([](RdsState& s) {
        EXPECT_EQ(s.m_GroupCounter, 0u);
        EXPECT_EQ(s.m_Pi, -1);
        EXPECT_EQ(s.m_PiExtra, -1);
        EXPECT_EQ(s.m_Value1, -1);
        EXPECT_EQ(s.m_Value2, -1);
        EXPECT_EQ(s.m_PsForPi, -1);
        EXPECT_TRUE(s.m_ProgramServiceName.empty());
        for (const auto& l : s.m_Lists)
            EXPECT_TRUE(l.empty());
        for (const auto& l : s.m_TextLists)
            EXPECT_TRUE(l.empty());
    });
}

// The lock is a critical section: its holder may enter it again (an accessor called under the
// lock), another thread waits until it is left, and every access leaves it (a Leave of a thread
// that does not hold it is refused).
TEST(RdsState, TheLockIsACriticalSection)
{
    RdsState rds;
    const int nested = rds.With([&](RdsState&) { return rds.With([](RdsState& s) { return s.m_Pi; }); });
    EXPECT_EQ(nested, -1);
    EXPECT_EQ(rds.Lock().Leave(), ZQAPI_E_NOT_LOCKED);

    ASSERT_EQ(rds.Lock().Enter(), ZQAPI_OK);
    std::atomic<bool> entered{false};
    std::thread other([&] {
        rds.With([&](RdsState& s) {
            s.m_GroupCounter = 7;
            entered = true;
        });
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(entered.load()) << "another thread went in while the lock was held";
    ASSERT_EQ(rds.Lock().Leave(), ZQAPI_OK);
    other.join();
    EXPECT_TRUE(entered.load());
    EXPECT_EQ(rds.With([](RdsState& s) { return s.m_GroupCounter; }), 7u);
}

}  // namespace

}  // namespace RdsStateTestLocal
