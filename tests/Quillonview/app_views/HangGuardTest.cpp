// The window tests' hang guard: a step past its limit ends the program with a line that names the
// step and the process's threads, one of them asleep in a wait that never ends.
#include "HangGuard.h"

#include <gtest/gtest.h>

#include <pthread.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace HangGuardTestLocal {

namespace {

TEST(HangGuardDeathTest, AStepPastItsLimitEndsTheProgramNamingTheStepAndTheThreads)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            HangGuard guard(std::chrono::seconds(1));
            guard.Step("the opening, which ended in time");
            guard.Step("the answer of a thread that waits for ever");
            std::mutex mutex;
            std::condition_variable never;
            std::thread stuck([&] {
                pthread_setname_np(pthread_self(), "stuck-worker");
                std::unique_lock<std::mutex> lock(mutex);
                never.wait(lock, [] { return false; });
            });
            stuck.join();
        },
        ::testing::ExitedWithCode(1),
        "waited more than 1 s for the answer of a thread that waits for ever; the threads:.*\"stuck-worker\" S in ");
}

}  // namespace

}  // namespace HangGuardTestLocal
