// Every test program holds this guard: a child process that a case forked and that returned from
// the case instead of ending itself (an exception or a failed assertion on its way to _exit, a
// missing _exit) would run the program's remaining cases a second time beside its parent, and its
// end would tell the runner that the whole program had run. The first case such a child ends stops
// it with status 125, which the parent sees when it waits for the child.
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

namespace {

class ChildReturnGuard : public testing::EmptyTestEventListener {
public:
    void OnTestEnd(const testing::TestInfo& info) override
    {
        if (getpid() == m_pid)
            return;
        std::fprintf(stderr, "a child process of %s.%s returned into the test program: it ends here\n",
                     info.test_suite_name(), info.name());
        std::fflush(stderr);
        _exit(125);
    }

private:
    // The process that started the program: a death test's re-run of the program has its own.
    const pid_t m_pid = getpid();
};

[[maybe_unused]] const bool g_installed = [] {
    testing::UnitTest::GetInstance()->listeners().Append(new ChildReturnGuard);
    return true;
}();

}  // namespace
