// Local message pipes: message bounds, time-outs, cancelling, listeners and checked peers.

#include "Zqapi/os/Xp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace XpPipeTestLocal {
namespace {

using namespace Zqapi;
using Clock = std::chrono::steady_clock;
template <class T>
using Owned = std::unique_ptr<T>;

std::int64_t MsSince(Clock::time_point t0)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

class XpPipe : public ::testing::Test {
protected:
    void SetUp() override
    {
        char base[] = "/tmp/zqapi-pipe-XXXXXX";
        ASSERT_NE(mkdtemp(base), nullptr);
        m_base = base;
        m_dir = m_base + "/rt";
        setenv("ZQAPI_PIPE_DIR", m_dir.c_str(), 1);
    }
    void TearDown() override
    {
        unsetenv("ZQAPI_PIPE_DIR");
        unsetenv("ZQAPI_SERVICE_UID");
        std::string cmd = "rm -rf '" + m_base + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
    }

    // A listener on `name`, a client connected to it and the server end handed out.
    void Pair(const char* name)
    {
        m_listener.reset(Xp::Instance().CreatePipeListener());
        ASSERT_EQ(m_listener->Create(name), ZQAPI_OK);
        IXpPipeConnection* accepted = nullptr;
        ZQAPI_RESULT acceptResult = ZQAPI_E_INTERNAL;
        std::thread server([&] { acceptResult = m_listener->Accept(&accepted); });
        ASSERT_EQ(m_listener->WaitListening(), ZQAPI_OK);
        m_client.reset(Xp::Instance().CreatePipeConnection());
        ASSERT_EQ(m_client->Init(), ZQAPI_OK);
        ASSERT_EQ(m_client->Connect(name), ZQAPI_OK);
        server.join();
        ASSERT_EQ(acceptResult, ZQAPI_OK);
        m_server.reset(accepted);
    }

    std::string m_base;
    std::string m_dir;
    Owned<IXpPipeListener> m_listener;
    Owned<IXpPipeConnection> m_client;
    Owned<IXpPipeConnection> m_server;
};

TEST_F(XpPipe, MessagesKeepTheirBoundsAcrossShortReads)
{
    Pair("ZqTestPipe");
    // The socket is the user's alone, in the user's private directory.
    struct stat st{};
    ASSERT_EQ(stat((m_dir + "/ZqTestPipe").c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat(m_dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    ASSERT_EQ(m_server->Write("abcdef", 6, 1000), ZQAPI_OK);
    ASSERT_EQ(m_server->Write("XY", 2, 1000), ZQAPI_OK);
    char buf[16] = {};
    ASSERT_EQ(m_client->Read(buf, 2, 1000), ZQAPI_OK);
    EXPECT_EQ(std::string(buf, 2), "ab");
    ASSERT_EQ(m_client->Read(buf, 4, 1000), ZQAPI_OK);
    EXPECT_EQ(std::string(buf, 4), "cdef");
    // A read longer than the message gets the message and reports the shortfall.
    EXPECT_EQ(m_client->Read(buf, 10, 1000), ZQAPI_E_COMMUNICATION);
    EXPECT_EQ(std::string(buf, 2), "XY");
    // The rest of a message, when shorter than asked for, is a shortfall too.
    ASSERT_EQ(m_server->Write("12345", 5, 1000), ZQAPI_OK);
    ASSERT_EQ(m_client->Read(buf, 3, 1000), ZQAPI_OK);
    EXPECT_EQ(m_client->Read(buf, 3, 1000), ZQAPI_E_COMMUNICATION);
    EXPECT_EQ(std::string(buf, 2), "45");

    // Both ways, with a frame of the largest size the services use.
    std::vector<std::uint8_t> big(65535);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<std::uint8_t>(i * 7);
    ASSERT_EQ(m_client->Write(big.data(), static_cast<std::uint32_t>(big.size()), 1000), ZQAPI_OK);
    std::vector<std::uint8_t> back(big.size());
    ASSERT_EQ(m_server->Read(back.data(), static_cast<std::uint32_t>(back.size()), 1000), ZQAPI_OK);
    EXPECT_EQ(back, big);
}

TEST_F(XpPipe, TimeOutsCancelAndPurge)
{
    Pair("ZqTimeouts");
    char buf[8];
    auto t0 = Clock::now();
    EXPECT_EQ(m_client->Read(buf, 4, 0), ZQAPI_E_TIMEOUT);
    EXPECT_LT(MsSince(t0), 10000) << "a zero time-out taken as no limit";
    t0 = Clock::now();
    EXPECT_EQ(m_client->Read(buf, 4, 60), ZQAPI_E_TIMEOUT);
    EXPECT_GE(MsSince(t0), 59);

    // A cancel from another thread ends a waiting read at once...
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        m_client->Cancel();
    });
    t0 = Clock::now();
    EXPECT_EQ(m_client->Read(buf, 4, 60000), ZQAPI_E_CANCELLED);
    canceller.join();
    EXPECT_LT(MsSince(t0), 10000) << "the read waited out its time-out";
    // ... and every later read and write until it is cleared.
    ASSERT_EQ(m_server->Write("data", 4, 1000), ZQAPI_OK);
    EXPECT_EQ(m_client->Read(buf, 4, 1000), ZQAPI_E_CANCELLED);
    EXPECT_EQ(m_client->Write("x", 1, 1000), ZQAPI_E_CANCELLED);
    ASSERT_EQ(m_client->ClearCancel(), ZQAPI_OK);
    ASSERT_EQ(m_client->Read(buf, 4, 1000), ZQAPI_OK);
    EXPECT_EQ(std::string(buf, 4), "data");

    // Purge drops whole messages and the rest of a partly read one.
    ASSERT_EQ(m_server->Write("first!", 6, 1000), ZQAPI_OK);
    ASSERT_EQ(m_client->Read(buf, 2, 1000), ZQAPI_OK);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(m_server->Write("more", 4, 1000), ZQAPI_OK);
    EXPECT_EQ(m_client->Purge(), ZQAPI_OK);
    EXPECT_EQ(m_client->Read(buf, 2, 0), ZQAPI_E_TIMEOUT);
    ASSERT_EQ(m_server->Write("next", 4, 1000), ZQAPI_OK);
    ASSERT_EQ(m_client->Read(buf, 4, 1000), ZQAPI_OK);
    EXPECT_EQ(std::string(buf, 4), "next");

    // A write to a peer that reads nothing times out once the socket is full.
    std::vector<std::uint8_t> chunk(32 * 1024);
    ZQAPI_RESULT r = ZQAPI_OK;
    for (int i = 0; i < 10000 && r == ZQAPI_OK; ++i)
        r = m_client->Write(chunk.data(), static_cast<std::uint32_t>(chunk.size()), 20);
    EXPECT_EQ(r, ZQAPI_E_TIMEOUT);
}

TEST_F(XpPipe, ClosingTheServerEndDisconnectsTheClient)
{
    Pair("ZqDisconnect");
    m_server->Close();
    char buf[4];
    auto t0 = Clock::now();
    EXPECT_EQ(m_client->Read(buf, 4, 60000), ZQAPI_E_INTERNAL);
    EXPECT_LT(MsSince(t0), 10000) << "the read waited out its time-out";
    EXPECT_EQ(m_client->Write("x", 1, 1000), ZQAPI_E_INTERNAL);
    m_client->Close();
    EXPECT_EQ(m_client->Read(buf, 4, 0), ZQAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(m_client->Purge(), ZQAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(m_client->ClearCancel(), ZQAPI_E_NOT_INITIALIZED);
}

TEST_F(XpPipe, ConnectAndListenerErrors)
{
    Owned<IXpPipeConnection> c(Xp::Instance().CreatePipeConnection());
    ASSERT_EQ(c->Init(), ZQAPI_OK);
    // A missing service is not a busy one: no retries. Those pause 100 ms each and take at least
    // 900 ms in all, so the quickest of a few tries tells them apart even on a loaded machine.
    std::int64_t quickest = INT64_MAX;
    for (int i = 0; i < 5; ++i) {
        const auto t0 = Clock::now();
        EXPECT_EQ(c->Connect("NoSuchService"), ZQAPI_E_NOT_FOUND);
        quickest = std::min(quickest, MsSince(t0));
    }
    EXPECT_LT(quickest, 800);
    EXPECT_EQ(c->Connect(std::string(251, 'n').c_str()), ZQAPI_E_BUF_TOO_SMALL);

    Owned<IXpPipeListener> l(Xp::Instance().CreatePipeListener());
    IXpPipeConnection* none = reinterpret_cast<IXpPipeConnection*>(0x1);
    EXPECT_EQ(l->Accept(&none), ZQAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(l->WaitListening(), ZQAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(l->Cancel(), ZQAPI_E_NOT_INITIALIZED);
    EXPECT_EQ(l->Create(std::string(91, 'l').c_str()), ZQAPI_E_BUF_TOO_SMALL);
    ASSERT_EQ(l->Create("ZqListener"), ZQAPI_OK);
    EXPECT_EQ(l->Create("ZqListener"), ZQAPI_E_IN_USE);
    // Before the first Accept there is nothing to connect to.
    EXPECT_EQ(c->Connect("ZqListener"), ZQAPI_E_NOT_FOUND);

    // A cancelled Accept stores nothing; a Cancel before the wait releases the next Accept.
    std::thread canceller([&] {
        l->WaitListening();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        l->Cancel();
    });
    EXPECT_EQ(l->Accept(&none), ZQAPI_E_CANCELLED);
    EXPECT_EQ(none, nullptr);
    canceller.join();
    // Listening for ever after.
    auto t0 = Clock::now();
    EXPECT_EQ(l->WaitListening(), ZQAPI_OK);
    EXPECT_LT(MsSince(t0), 10000);

    // The pipe stays: a client connects between accepts and is taken by the next one.
    ASSERT_EQ(c->Connect("ZqListener"), ZQAPI_OK);
    EXPECT_EQ(c->Connect("ZqListener"), ZQAPI_E_IN_USE);
    IXpPipeConnection* got = nullptr;
    ASSERT_EQ(l->Accept(&got), ZQAPI_OK);
    Owned<IXpPipeConnection> server(got);
    ASSERT_EQ(c->Write("hi", 2, 1000), ZQAPI_OK);
    char buf[2];
    ASSERT_EQ(server->Read(buf, 2, 1000), ZQAPI_OK);
}

// A runtime directory deep enough that a pipe's name no longer fits a socket address (as under a
// long build folder) still carries pipes, and two such names stay apart.
TEST_F(XpPipe, LongNamesMeetInADeepRuntimeDirectory)
{
    const std::string deep = m_base + "/" + std::string(40, 'd') + "/rt";
    ASSERT_EQ(std::system(("mkdir -p '" + deep + "'").c_str()), 0);
    ASSERT_EQ(chmod(deep.c_str(), 0700), 0);
    setenv("ZQAPI_PIPE_DIR", deep.c_str(), 1);
    const std::string first = "ZqapiDemodSvc_EvPipe_2178000078_1_1234567_0";
    const std::string second = "ZqapiDemodSvc_EvPipe_2178000078_1_1234567_1";
    ASSERT_GE(deep.size() + 1 + first.size(), sizeof(sockaddr_un::sun_path));
    Pair(first.c_str());
    ASSERT_EQ(m_client->Write("ab", 2, 1000), ZQAPI_OK);
    char buf[2] = {};
    ASSERT_EQ(m_server->Read(buf, 2, 1000), ZQAPI_OK);
    EXPECT_EQ(std::string(buf, 2), "ab");
    Owned<IXpPipeConnection> other(Xp::Instance().CreatePipeConnection());
    ASSERT_EQ(other->Init(), ZQAPI_OK);
    EXPECT_EQ(other->Connect(second.c_str()), ZQAPI_E_NOT_FOUND);
}

// A service of another user is not talked to, unless it is the configured service account.
TEST_F(XpPipe, AClientTalksOnlyToTheUsersOwnServices)
{
    if (geteuid() != 0) GTEST_SKIP() << "needs to start a peer under another uid (run as root)";
    const uid_t other = 65534;
    ASSERT_EQ(chmod(m_base.c_str(), 0755), 0);
    std::string dir = m_base + "/foreign";
    ASSERT_EQ(mkdir(dir.c_str(), 0777), 0);
    ASSERT_EQ(chmod(dir.c_str(), 0777), 0);
    const std::string path = dir + "/Foreign";
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (setgid(other) != 0 || setuid(other) != 0) _exit(3);
        int fd = socket(AF_UNIX, SOCK_SEQPACKET, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, path.c_str());
        umask(0);
        if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 4) != 0) _exit(4);
        if (write(ready[1], "r", 1) != 1) _exit(5);
        for (;;) {
            int c = accept(fd, nullptr, nullptr);
            if (c >= 0) close(c);
        }
    }
    close(ready[1]);
    char r = 0;
    ASSERT_EQ(read(ready[0], &r, 1), 1);
    close(ready[0]);
    setenv("ZQAPI_PIPE_DIR", dir.c_str(), 1);
    Owned<IXpPipeConnection> c(Xp::Instance().CreatePipeConnection());
    ASSERT_EQ(c->Init(), ZQAPI_OK);
    EXPECT_EQ(c->Connect("Foreign"), ZQAPI_E_NO_PERMISSION);
    setenv("ZQAPI_SERVICE_UID", std::to_string(other).c_str(), 1);
    EXPECT_EQ(c->Connect("Foreign"), ZQAPI_OK);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

}  // namespace
}  // namespace XpPipeTestLocal
