// Locks, events and shared memory of the OS layer, inside one process and across a fork.

#include "Zqapi/os/Xp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace XpSyncTestLocal {
namespace {

using namespace Zqapi;
using Clock = std::chrono::steady_clock;

namespace {

template <class T>
using Owned = std::unique_ptr<T>;

// Every test gets its own runtime directory, so that names never meet another run's.
class XpSync : public ::testing::Test {
protected:
    void SetUp() override
    {
        char base[] = "/tmp/zqapi-test-XXXXXX";
        ASSERT_NE(mkdtemp(base), nullptr);
        m_base = base;
        m_dir = m_base + "/rt";
        setenv("ZQAPI_PIPE_DIR", m_dir.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("ZQAPI_PIPE_DIR");
        std::string cmd = "rm -rf '" + m_base + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }
    // The files the directory holds (besides its guard).
    std::vector<std::string> Files() const
    {
        std::vector<std::string> names;
        std::string cmd = "ls -A '" + m_dir + "' 2>/dev/null";
        FILE* p = popen(cmd.c_str(), "r");
        char line[512];
        while (p != nullptr && std::fgets(line, sizeof line, p) != nullptr) {
            std::string n(line);
            n.pop_back();
            if (n != ".guard") names.push_back(n);
        }
        if (p != nullptr) pclose(p);
        return names;
    }

    std::string m_base;
    std::string m_dir;
};

// Runs `body` in a forked child and returns its exit status (or -1 when it did not exit).
int InChild(const std::function<int()>& body)
{
    pid_t pid = fork();
    if (pid == 0) _exit(body());
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace

TEST_F(XpSync, CritSecBeforeInitDoesNotBlockAndIsRecursive)
{
    Owned<IXpCritSec> cs(Xp::Instance().CreateCritSec());
    EXPECT_EQ(cs->Enter(), ZQAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(cs->Leave(), ZQAPI_E_NOT_INITIALIZED);
    ASSERT_EQ(cs->Init(), ZQAPI_OK);
    ASSERT_EQ(cs->Enter(), ZQAPI_OK);
    EXPECT_EQ(cs->Init(), ZQAPI_OK);  // keeps the section, and its owner
    ASSERT_EQ(cs->Enter(), ZQAPI_OK);

    std::atomic<int> entered{0};
    ZQAPI_RESULT foreignLeave = ZQAPI_OK;
    std::thread other([&] {
        foreignLeave = cs->Leave();
        cs->Enter();
        entered = 1;
        cs->Leave();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(entered.load(), 0);
    EXPECT_EQ(cs->Leave(), ZQAPI_OK);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(entered.load(), 0);  // still held once
    EXPECT_EQ(cs->Leave(), ZQAPI_OK);
    other.join();
    EXPECT_EQ(entered.load(), 1);
    EXPECT_EQ(foreignLeave, ZQAPI_E_NOT_LOCKED);
    cs->Delete();
    EXPECT_EQ(cs->Enter(), ZQAPI_E_NOT_INITIALIZED);
}

TEST_F(XpSync, MutexResults)
{
    Owned<IXpMutex> m(Xp::Instance().CreateMutex());
    EXPECT_EQ(m->Lock(), ZQAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(m->Unlock(), ZQAPI_E_NOT_INITIALIZED);
    ASSERT_EQ(m->Create(), ZQAPI_OK);
    EXPECT_EQ(m->Create(), ZQAPI_E_IN_USE);
    EXPECT_EQ(m->Unlock(), ZQAPI_E_NOT_LOCKED);
    ASSERT_EQ(m->Lock(), ZQAPI_OK);
    ASSERT_EQ(m->Lock(), ZQAPI_OK);
    ZQAPI_RESULT foreign = ZQAPI_OK;
    std::thread([&] { foreign = m->Unlock(); }).join();
    EXPECT_EQ(foreign, ZQAPI_E_NOT_LOCKED);
    EXPECT_EQ(m->Unlock(), ZQAPI_OK);
    EXPECT_EQ(m->Unlock(), ZQAPI_OK);
    EXPECT_EQ(m->Unlock(), ZQAPI_E_NOT_LOCKED);
    m->Close();
    EXPECT_EQ(m->Lock(), ZQAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(m->Create(), ZQAPI_OK);
}

TEST_F(XpSync, EventResultsWithoutAnEvent)
{
    Owned<IXpEvent> e(Xp::Instance().CreateEvent());
    EXPECT_EQ(e->Set(), ZQAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(e->Reset(), ZQAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(e->Wait(), ZQAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(e->WaitTimeout(0), ZQAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(e->NativeHandle(), -1);
}

TEST_F(XpSync, EventCreateTwiceKeepsTheFirst)
{
    Owned<IXpEvent> e(Xp::Instance().CreateEvent());
    ASSERT_EQ(e->Create(1), ZQAPI_OK);
    int fd = e->NativeHandle();
    ASSERT_EQ(e->Set(), ZQAPI_OK);
    EXPECT_EQ(e->Create(0), ZQAPI_E_IN_USE);
    EXPECT_EQ(e->NativeHandle(), fd);
    // Still the manual-reset event, still set.
    EXPECT_EQ(e->WaitTimeout(0), ZQAPI_OK);
    EXPECT_EQ(e->WaitTimeout(0), ZQAPI_OK);
    EXPECT_EQ(e->Reset(), ZQAPI_OK);
    auto t0 = Clock::now();
    EXPECT_EQ(e->WaitTimeout(0), ZQAPI_E_TIMEOUT);
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(10)) << "a zero time-out taken as no limit";
}

TEST_F(XpSync, AutoResetReleasesOneWaiterPerSetManualReleasesAll)
{
    for (std::uint8_t manual : {0, 1}) {
        Owned<IXpEvent> e(Xp::Instance().CreateEvent());
        ASSERT_EQ(e->Create(manual), ZQAPI_OK);
        std::atomic<int> passed{0};
        std::vector<std::thread> waiters;
        for (int i = 0; i < 3; ++i)
            waiters.emplace_back([&] {
                if (e->WaitTimeout(30000) == ZQAPI_OK) ++passed;
            });
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        e->Set();
        const auto passedBy = [&](int n) {
            const auto deadline = Clock::now() + std::chrono::seconds(10);
            while (passed.load() < n && Clock::now() < deadline)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            return passed.load();
        };
        if (manual) {
            EXPECT_EQ(passedBy(3), 3) << "one Set releases every waiter";
        } else {
            EXPECT_EQ(passedBy(1), 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            EXPECT_EQ(passed.load(), 1) << "one Set released more than one waiter";
            // Each further Set lets exactly one more through.
            e->Set();
            EXPECT_EQ(passedBy(2), 2);
            e->Set();
            EXPECT_EQ(passedBy(3), 3);
        }
        for (auto& w : waiters) w.join();
        // Several Sets before a wait count as one for an auto-reset event.
        e->Reset();
        e->Set();
        e->Set();
        EXPECT_EQ(e->WaitTimeout(0), ZQAPI_OK);
        EXPECT_EQ(e->WaitTimeout(0), manual ? ZQAPI_OK : ZQAPI_E_TIMEOUT);
    }
}

TEST_F(XpSync, LongTimeoutsDoNotWrap)
{
    Owned<IXpEvent> e(Xp::Instance().CreateEvent());
    ASSERT_EQ(e->Create(0), ZQAPI_OK);
    for (XpTimeoutMs timeout : {XpTimeoutMs{0x100000000}, XpTimeoutMs{INT64_MAX}, XP_INFINITE, XpTimeoutMs{-5}}) {
        auto t0 = Clock::now();
        std::thread setter([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            e->Set();
        });
        EXPECT_EQ(e->WaitTimeout(timeout), ZQAPI_OK) << timeout;
        EXPECT_GE(Clock::now() - t0, std::chrono::milliseconds(15)) << "returned at once for " << timeout;
        setter.join();
    }
    auto t0 = Clock::now();
    EXPECT_EQ(e->WaitTimeout(60), ZQAPI_E_TIMEOUT);
    auto waited = Clock::now() - t0;
    EXPECT_GE(waited, std::chrono::milliseconds(60));
    EXPECT_LT(waited, std::chrono::seconds(10)) << "a short time-out taken as no limit";
}

TEST_F(XpSync, EventDescriptorPollsWithSockets)
{
    Owned<IXpEvent> e(Xp::Instance().CreateEvent());
    ASSERT_EQ(e->Create(1), ZQAPI_OK);
    pollfd p{e->NativeHandle(), POLLIN, 0};
    EXPECT_EQ(poll(&p, 1, 0), 0);
    e->Set();
    EXPECT_EQ(poll(&p, 1, 0), 1);
}

TEST_F(XpSync, DriverTriggerRecordAndDriverSignal)
{
    Owned<IXpTrigEvtDriver> t(Xp::Instance().CreateTrigEvtDriver());
    XpDriverTrigger rec;
    EXPECT_EQ(t->GetTrigger(&rec), ZQAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(t->Wait(0), ZQAPI_E_NOT_INITIALIZED);
    ASSERT_EQ(t->Create(2), ZQAPI_OK);
    EXPECT_EQ(t->Create(1), ZQAPI_E_IN_USE);
    std::memset(&rec, 0xEE, sizeof rec);
    ASSERT_EQ(t->GetTrigger(&rec), ZQAPI_OK);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&rec);
    std::int32_t id;
    std::memcpy(&id, bytes, 4);
    EXPECT_EQ(id, 2);
    for (int i = 4; i < 16; ++i) EXPECT_EQ(bytes[i], 0) << i;
    for (int i = 24; i < 32; ++i) EXPECT_EQ(bytes[i], 0) << i;
    std::uint64_t handle;
    std::memcpy(&handle, bytes + 16, 8);

    EXPECT_EQ(t->Wait(0), ZQAPI_E_TIMEOUT);
    // The driver signals through the handle it was given.
    std::thread driver([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        eventfd_write(static_cast<int>(handle), 1);
    });
    EXPECT_EQ(t->Wait(1000), ZQAPI_OK);
    driver.join();
    EXPECT_EQ(t->Wait(0), ZQAPI_E_TIMEOUT);  // auto-reset
}

TEST_F(XpSync, NamedMutexNamesAndLifetime)
{
    Owned<IXpNamedMutex> a(Xp::Instance().CreateNamedMutex());
    Owned<IXpNamedMutex> b(Xp::Instance().CreateNamedMutex());
    EXPECT_EQ(a->Open("nm"), ZQAPI_E_NOT_FOUND);
    EXPECT_EQ(a->Lock(0), ZQAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(a->Unlock(), ZQAPI_E_NOT_INITIALIZED);

    ASSERT_EQ(a->Create("nm"), ZQAPI_OK);
    char name[100];
    ASSERT_EQ(a->GetName(name, sizeof name), ZQAPI_OK);
    EXPECT_STREQ(name, "Global\\nm");
    EXPECT_EQ(a->GetName(name, 9), ZQAPI_E_BUF_TOO_SMALL);
    EXPECT_EQ(a->GetName(name, 10), ZQAPI_OK);

    EXPECT_EQ(b->Create("nm"), ZQAPI_E_IN_USE);
    EXPECT_EQ(b->Lock(0), ZQAPI_E_NOT_INITIALIZED);  // left without a mutex
    ASSERT_EQ(b->CreateOrOpen("nm"), ZQAPI_OK);
    ASSERT_EQ(b->Open("Global\\nm"), ZQAPI_OK);
    ASSERT_EQ(b->GetName(name, sizeof name), ZQAPI_OK);
    EXPECT_STREQ(name, "Global\\nm");  // as given to Open
    ASSERT_EQ(b->Open("nm"), ZQAPI_OK);
    ASSERT_EQ(b->GetName(name, sizeof name), ZQAPI_OK);
    EXPECT_STREQ(name, "nm");

    // The directory and its objects are the user's alone.
    struct stat st{};
    ASSERT_EQ(stat(m_dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::vector<std::string> files = Files();
    ASSERT_FALSE(files.empty());
    for (const std::string& f : files) {
        ASSERT_EQ(stat((m_dir + "/" + f).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << f;
    }

    a->Close();
    b->Close();
    EXPECT_TRUE(Files().empty()) << "the last holder leaves no file";
    EXPECT_EQ(a->Open("nm"), ZQAPI_E_NOT_FOUND);
    EXPECT_EQ(a->Create("nm"), ZQAPI_OK);
}

TEST_F(XpSync, NamedMutexNameLengths)
{
    Owned<IXpNamedMutex> m(Xp::Instance().CreateNamedMutex());
    std::string fits(92, 'n');  // "Global\" + 92 = 99 characters
    EXPECT_EQ(m->Create(fits.c_str()), ZQAPI_OK);
    std::string tooLong(93, 'n');
    EXPECT_EQ(m->Create(tooLong.c_str()), ZQAPI_E_BUF_TOO_SMALL);
    EXPECT_EQ(m->Lock(0), ZQAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(m->CreateOrOpen(tooLong.c_str()), ZQAPI_E_BUF_TOO_SMALL);
    EXPECT_EQ(m->Open(std::string(100, 'n').c_str()), ZQAPI_E_BUF_TOO_SMALL);
    // Names that are no file names still name distinct mutexes.
    Owned<IXpNamedMutex> other(Xp::Instance().CreateNamedMutex());
    EXPECT_EQ(m->Create("a/b"), ZQAPI_OK);
    EXPECT_EQ(other->Create("a%2Fb"), ZQAPI_OK);
    EXPECT_EQ(other->Create(".."), ZQAPI_OK);
    EXPECT_EQ(m->Create(nullptr), ZQAPI_E_INVALID_ARG);
}

TEST_F(XpSync, NamedMutexExcludesThreadsAndObjects)
{
    Owned<IXpNamedMutex> a(Xp::Instance().CreateNamedMutex());
    Owned<IXpNamedMutex> b(Xp::Instance().CreateNamedMutex());
    ASSERT_EQ(a->Create("ex"), ZQAPI_OK);
    ASSERT_EQ(b->Open("ex"), ZQAPI_OK);
    ASSERT_EQ(a->Lock(0), ZQAPI_OK);
    ASSERT_EQ(a->Lock(0), ZQAPI_OK);  // recursive for its owner
    EXPECT_EQ(b->Lock(0), ZQAPI_E_TIMEOUT);
    ZQAPI_RESULT inThread = ZQAPI_OK;
    ZQAPI_RESULT unlockInThread = ZQAPI_OK;
    std::thread([&] {
        inThread = a->Lock(30);
        unlockInThread = a->Unlock();
    }).join();
    EXPECT_EQ(inThread, ZQAPI_E_TIMEOUT);
    EXPECT_EQ(unlockInThread, ZQAPI_E_NOT_LOCKED);
    EXPECT_EQ(a->Unlock(), ZQAPI_OK);
    EXPECT_EQ(b->Lock(0), ZQAPI_E_TIMEOUT);  // one level still held
    EXPECT_EQ(a->Unlock(), ZQAPI_OK);
    EXPECT_EQ(a->Unlock(), ZQAPI_E_NOT_LOCKED);
    EXPECT_EQ(b->Lock(0), ZQAPI_OK);
    EXPECT_EQ(b->Unlock(), ZQAPI_OK);
    // A waiter on another object gets it soon after the holder lets go.
    ASSERT_EQ(a->Lock(0), ZQAPI_OK);
    ZQAPI_RESULT waited = ZQAPI_E_INTERNAL;
    std::atomic<bool> released{false};
    bool releasedWhenGot = false;
    Clock::time_point got{};
    std::thread waiter([&] {
        waited = b->Lock(30000);
        got = Clock::now();
        releasedWhenGot = released.load();
        b->Unlock();
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    released = true;
    auto t0 = Clock::now();
    EXPECT_EQ(a->Unlock(), ZQAPI_OK);
    waiter.join();
    EXPECT_EQ(waited, ZQAPI_OK);
    // It got the mutex only once the holder had let go, and without waiting out its timeout.
    EXPECT_TRUE(releasedWhenGot);
    EXPECT_LT(got - t0, std::chrono::seconds(10));
}

// Threads sharing one object and threads of a second object of the same name never meet inside.
TEST_F(XpSync, NamedMutexStress)
{
    Owned<IXpNamedMutex> a(Xp::Instance().CreateNamedMutex());
    Owned<IXpNamedMutex> b(Xp::Instance().CreateNamedMutex());
    ASSERT_EQ(a->Create("stress"), ZQAPI_OK);
    ASSERT_EQ(b->Open("stress"), ZQAPI_OK);
    std::atomic<int> inside{0};
    std::atomic<int> overlaps{0};
    std::atomic<int> failures{0};
    auto body = [&](IXpNamedMutex* m) {
        for (int i = 0; i < 100; ++i) {
            if (m->Lock(10000) != ZQAPI_OK) {
                ++failures;
                continue;
            }
            if (++inside != 1) ++overlaps;
            // Long enough for the other object's poll to see a lock given back too early.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            --inside;
            if (m->Unlock() != ZQAPI_OK) ++failures;
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back(body, a.get());
        threads.emplace_back(body, b.get());
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_EQ(failures.load(), 0);
}

TEST_F(XpSync, NamedMutexAcrossProcesses)
{
    Owned<IXpNamedMutex> m(Xp::Instance().CreateNamedMutex());
    ASSERT_EQ(m->Create("shared"), ZQAPI_OK);
    EXPECT_EQ(InChild([] {
                  Owned<IXpNamedMutex> c(Xp::Instance().CreateNamedMutex());
                  return static_cast<int>(c->Create("shared") - ZQAPI_E);
              }),
              static_cast<int>(ZQAPI_E_IN_USE - ZQAPI_E));
    EXPECT_EQ(InChild([] {
                  Owned<IXpNamedMutex> c(Xp::Instance().CreateNamedMutex());
                  return c->CreateOrOpen("shared") == ZQAPI_OK && c->Lock(1000) == ZQAPI_OK ? 0 : 1;
              }),
              0);
    // The parent holds it: the child times out on the clock, not at once.
    ASSERT_EQ(m->Lock(0), ZQAPI_OK);
    EXPECT_EQ(InChild([] {
                  Owned<IXpNamedMutex> c(Xp::Instance().CreateNamedMutex());
                  if (c->Open("shared") != ZQAPI_OK) return 1;
                  auto t0 = Clock::now();
                  if (c->Lock(80) != ZQAPI_E_TIMEOUT) return 2;
                  auto waited = Clock::now() - t0;
                  return waited >= std::chrono::milliseconds(80) && waited < std::chrono::milliseconds(2000) ? 0 : 3;
              }),
              0);
    EXPECT_EQ(m->Unlock(), ZQAPI_OK);

    // A holder that is killed leaves the mutex free.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t pid = fork();
    if (pid == 0) {
        Owned<IXpNamedMutex> c(Xp::Instance().CreateNamedMutex());
        char ok = (c->Open("shared") == ZQAPI_OK && c->Lock(1000) == ZQAPI_OK) ? 'y' : 'n';
        (void)!write(ready[1], &ok, 1);
        pause();
        _exit(0);
    }
    char ok = 0;
    ASSERT_EQ(read(ready[0], &ok, 1), 1);
    EXPECT_EQ(ok, 'y');
    EXPECT_EQ(m->Lock(0), ZQAPI_E_TIMEOUT);
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    close(ready[0]);
    close(ready[1]);
    EXPECT_EQ(m->Lock(1000), ZQAPI_OK);
    EXPECT_EQ(m->Unlock(), ZQAPI_OK);
}

TEST_F(XpSync, SharedMemoryWithoutAnObject)
{
    Owned<IXpSharedMem> s(Xp::Instance().CreateSharedMem());
    void* view = reinterpret_cast<void*>(1);
    EXPECT_EQ(s->Open("none", 64, &view, 1), ZQAPI_E_NOT_FOUND);
    EXPECT_EQ(view, reinterpret_cast<void*>(1));
    EXPECT_EQ(s->GetPointer(), nullptr);
    char name[16];
    EXPECT_EQ(s->GetName(name, sizeof name), ZQAPI_E_NOT_INITIALIZED);
}

TEST_F(XpSync, SharedMemoryIsSharedZeroedAndReadOnlyWhenAsked)
{
    Owned<IXpSharedMem> w(Xp::Instance().CreateSharedMem());
    Owned<IXpSharedMem> r(Xp::Instance().CreateSharedMem());
    void* wv = nullptr;
    ASSERT_EQ(w->Create("list", 20504, &wv), ZQAPI_OK);
    ASSERT_NE(wv, nullptr);
    EXPECT_EQ(w->GetPointer(), wv);
    auto* bytes = static_cast<std::uint8_t*>(wv);
    EXPECT_TRUE(std::all_of(bytes, bytes + 20504, [](std::uint8_t b) { return b == 0; }));
    std::memcpy(bytes + 20000, "hello", 6);

    char name[8];
    EXPECT_EQ(w->GetName(name, 4), ZQAPI_E_BUF_TOO_SMALL);
    ASSERT_EQ(w->GetName(name, 5), ZQAPI_OK);
    EXPECT_STREQ(name, "list");
    EXPECT_EQ(r->Create("list", 16, nullptr), ZQAPI_E_IN_USE);
    EXPECT_EQ(r->GetPointer(), nullptr);

    void* rv = nullptr;
    EXPECT_EQ(r->Open("list", 20505, &rv, 1), ZQAPI_E_INTERNAL) << "a view past the object's end";
    ASSERT_EQ(r->Open("list", 20504, &rv, 1), ZQAPI_OK);
    EXPECT_STREQ(static_cast<const char*>(rv) + 20000, "hello");
    // The read-only view is mapped without write access.
    std::ifstream maps("/proc/self/maps");
    std::string line;
    char expected[32];
    std::snprintf(expected, sizeof expected, "%lx-", reinterpret_cast<unsigned long>(rv));
    bool found = false;
    while (std::getline(maps, line)) {
        if (line.rfind(expected, 0) == 0) {
            found = true;
            EXPECT_EQ(line.substr(line.find(' ') + 1, 3), "r--") << line;
        }
    }
    EXPECT_TRUE(found);

    // In another process: same bytes, and writes are seen here.
    EXPECT_EQ(InChild([] {
                  Owned<IXpSharedMem> c(Xp::Instance().CreateSharedMem());
                  void* v = nullptr;
                  if (c->Open("list", 0, &v, 0) != ZQAPI_OK) return 1;
                  auto* b = static_cast<char*>(v);
                  if (std::strcmp(b + 20000, "hello") != 0) return 2;
                  std::memcpy(b, "child", 6);
                  return 0;
              }),
              0);
    EXPECT_STREQ(static_cast<const char*>(rv), "child");

    w->Close();
    r->Close();
    EXPECT_EQ(w->GetPointer(), nullptr);
    // Once nobody holds it the memory is gone; a new one starts at zero.
    EXPECT_EQ(r->Open("list", 16, &rv, 0), ZQAPI_E_NOT_FOUND);
    ASSERT_EQ(w->Create("list", 32, &wv), ZQAPI_OK);
    EXPECT_EQ(static_cast<const char*>(wv)[0], 0);
}

TEST_F(XpSync, SharedMemoryNameLengths)
{
    Owned<IXpSharedMem> s(Xp::Instance().CreateSharedMem());
    std::string fits(252, 's');  // "Global\" + 252 = 259 characters
    EXPECT_EQ(s->Create(fits.c_str(), 16, nullptr), ZQAPI_OK);
    char name[300];
    ASSERT_EQ(s->GetName(name, sizeof name), ZQAPI_OK);
    EXPECT_EQ(std::string(name), fits);
    EXPECT_EQ(s->Create(std::string(253, 's').c_str(), 16, nullptr), ZQAPI_E_BUF_TOO_SMALL);
    EXPECT_EQ(s->GetPointer(), nullptr);
    EXPECT_EQ(s->Open(std::string(253, 's').c_str(), 16, nullptr, 0), ZQAPI_E_BUF_TOO_SMALL);
}

TEST_F(XpSync, RuntimeDirectoryMustBeTheUsers)
{
    // A directory of ours with a loose mode is tightened.
    ASSERT_EQ(mkdir(m_dir.c_str(), 0755), 0);
    Owned<IXpNamedMutex> m(Xp::Instance().CreateNamedMutex());
    ASSERT_EQ(m->Create("d"), ZQAPI_OK);
    struct stat st{};
    ASSERT_EQ(stat(m_dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    m->Close();
    // A symbolic link in its place is refused.
    std::string link = m_base + "/link";
    ASSERT_EQ(symlink(m_dir.c_str(), link.c_str()), 0);
    setenv("ZQAPI_PIPE_DIR", link.c_str(), 1);
    EXPECT_EQ(m->Create("d"), ZQAPI_E_NO_PERMISSION);
    Owned<IXpSharedMem> s(Xp::Instance().CreateSharedMem());
    EXPECT_EQ(s->Create("d", 16, nullptr), ZQAPI_E_NO_PERMISSION);
}

}  // namespace
}  // namespace XpSyncTestLocal
