/*
 * Checks that a ManualClock moves its wall and steady readings as told, and that the system clock
 * follows real time. Both offer a 64-bit steady reading and a 32-bit tick count cut from it, so
 * the tests also cover what happens when the short one wraps.
 */
#include "platform/os/Clock.h"

#include <gtest/gtest.h>

#include <thread>

namespace ClockTestLocal {

namespace {

using namespace std::chrono_literals;
using Platform::ManualClock;

TEST(ManualClock, MovesOnlyWhenTold)
{
    const auto start = std::chrono::system_clock::time_point{} + 1000h;
    ManualClock clock(start, 5000);
    EXPECT_EQ(clock.WallNow(), start);
    EXPECT_EQ(clock.SteadyMilliseconds(), 5000u);
    clock.Advance(250ms);
    EXPECT_EQ(clock.WallNow(), start + 250ms);
    EXPECT_EQ(clock.SteadyMilliseconds(), 5250u);
    EXPECT_EQ(clock.TickCount(), 5250u);
    // A user setting the calendar back moves only the wall clock.
    clock.SetWallTime(start - 1h);
    EXPECT_EQ(clock.WallNow(), start - 1h);
    EXPECT_EQ(clock.SteadyMilliseconds(), 5250u);
    // Steady time never goes back.
    clock.Advance(-100ms);
    EXPECT_EQ(clock.SteadyMilliseconds(), 5250u);
}

TEST(ManualClock, TickCountWrapsAt32BitsAndDifferencesSurviveTheWrap)
{
    ManualClock clock;
    clock.SetSteadyMilliseconds(0xFFFFFFFFull - 5);
    const std::uint32_t before = clock.TickCount();
    EXPECT_EQ(before, 0xFFFFFFFAu);
    clock.Advance(10ms);
    EXPECT_EQ(clock.SteadyMilliseconds(), 0x100000004ull);
    EXPECT_EQ(clock.TickCount(), 4u);
    // Unsigned subtraction makes this work: 4 - 0xFFFFFFFA is 10 modulo 2^32, although the later
    // tick is the smaller number.
    EXPECT_EQ(Platform::TickDifference(clock.TickCount(), before), 10u);
}

TEST(SystemClock, SteadyReadingsAdvanceWithRealTime)
{
    Platform::IClock& clock = Platform::SystemClock::Instance();
    const std::uint64_t a = clock.SteadyMilliseconds();
    const auto wallBefore = std::chrono::system_clock::now();
    std::this_thread::sleep_for(20ms);
    const std::uint64_t b = clock.SteadyMilliseconds();
    // Ten seconds of slack above the 20 ms sleep keep a heavily loaded machine from failing the
    // test.
    EXPECT_GE(b - a, 19u);
    EXPECT_LT(b - a, 10020u);
    // TickCount is the steady reading cut to 32 bits.
    const std::uint32_t tick = clock.TickCount();
    const std::uint64_t steady = clock.SteadyMilliseconds();
    // Subtracting in 32 bits keeps the result small even if the tick count wraps between the two
    // readings.
    EXPECT_LE(static_cast<std::uint32_t>(steady) - tick, 10000u);
    const auto wall = clock.WallNow();
    EXPECT_GE(wall, wallBefore);
    EXPECT_LT(wall - wallBefore, 10s);
    EXPECT_LE(Platform::GetTickCount64() - b, 10000u);
}

}  // namespace

}  // namespace ClockTestLocal
