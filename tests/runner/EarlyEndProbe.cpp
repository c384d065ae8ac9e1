// Cases that end their test process in the ways a faulty case could, for the entries of this
// folder's CMakeLists.txt: each entry runs a few of them, registered as every entry of the suite is,
// and expects the suite's runner to fail the entries that ended before their last case.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

namespace EarlyEndProbeLocal {

namespace {

// With QV_PROBE_EXIT_BEFORE_CASES set, the process ends with status 0 while it is being set up,
// before the test framework has begun.
const bool g_exitBeforeCases = [] {
    if (std::getenv("QV_PROBE_EXIT_BEFORE_CASES") != nullptr)
        std::exit(0);
    return false;
}();

}  // namespace

TEST(EndsEarly, ThroughExitWithStatusZero)
{
    std::exit(0);
}

TEST(EndsEarly, ThroughUnderscoreExitWithStatusZero)
{
    _exit(0);
}

TEST(EndsEarly, WhenAnotherProgramTakesItsPlace)
{
    execl("/bin/true", "true", static_cast<char*>(nullptr));
    FAIL() << "/bin/true did not start";
}

// A child that ends itself, through exit() as well, leaves its parent's run whole.
TEST(Forks, AChildThatExitsWithStatusZero)
{
    std::fflush(stdout);  // the child's exit would print what this process has buffered once more
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        std::exit(0);
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

// A child that returns from its case, as one would whose way to _exit threw or failed an assertion,
// ends as the case ends, with status 125, instead of running the later cases and ending with 0.
TEST(Forks, AChildThatReturnsFromTheCase)
{
    std::fflush(stdout);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        return;
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 125) << status;
}

TEST(Fails, AnExpectation)
{
    EXPECT_EQ(1 + 1, 3);
}

// The last case of every entry: in those that end early it never runs.
TEST(Later, Runs)
{
    EXPECT_FALSE(g_exitBeforeCases);
}

}  // namespace EarlyEndProbeLocal
