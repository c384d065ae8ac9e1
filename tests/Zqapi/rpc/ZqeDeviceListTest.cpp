// The network-device service's device list read through the enumerator, against the simulated
// service that publishes it in a named shared block under a named mutex.

#include "Zqapi/os/Xp.h"
#include "Zqapi/os/services/ZqeListEnum.h"
#include "platform/devices/network/SimZqeService.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace ZqeDeviceListTest {
namespace {

using namespace Zqapi;
using Platform::Devices::SimZqeListConfig;
using Platform::Devices::SimZqeService;
using ZqapiService::ZqeListEnum;

ZqeDeviceInfo Entry(int i)
{
    ZqeDeviceInfo e;
    e.m_Serial = 3100000000LL + i;
    e.m_TypeNumber = 3100 + i;
    e.m_FirmwareVersion = 7;
    e.m_FirmwareVariant = i;
    const std::uint8_t ip[4] = {192, 168, 1, static_cast<std::uint8_t>(20 + i)};
    std::memcpy(e.m_Ip, ip, 4);
    const std::uint8_t mac[6] = {0x00, 0x14, 0xf4, 0x10, 0x00, static_cast<std::uint8_t>(i)};
    std::memcpy(e.m_Mac, mac, 6);
    e.m_OpMode = i == 2 ? 1 : 0;
    e.m_Port = 8000;
    return e;
}

std::vector<ZqeDeviceInfo> Entries(int n)
{
    std::vector<ZqeDeviceInfo> v;
    for (int i = 0; i < n; ++i) v.push_back(Entry(i));
    return v;
}

bool Same(const ZqeDeviceInfo& a, const ZqeDeviceInfo& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

int CountFds()
{
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d) != nullptr) ++n;
        closedir(d);
    }
    return n;
}

// The service runs in this process and keeps its ends of the connections until it stops, so
// descriptors are compared from before its start to after its stop.
int FdsSettleTo(int expected)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int n = CountFds();
    while (n != expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        n = CountFds();
    }
    return n;
}

// The mappings of the runtime directory's objects.
int CountObjectMaps(const std::string& directory)
{
    std::ifstream maps("/proc/self/maps");
    std::string line;
    int n = 0;
    while (std::getline(maps, line))
        if (line.find(directory) != std::string::npos) ++n;
    return n;
}

class DeviceList : public ::testing::Test {
protected:
    void SetUp() override
    {
        char base[] = "/tmp/zqapi-list-XXXXXX";
        ASSERT_NE(mkdtemp(base), nullptr);
        m_base = base;
        setenv("ZQAPI_PIPE_DIR", (m_base + "/rt").c_str(), 1);
    }
    void TearDown() override
    {
        m_service.reset();
        unsetenv("ZQAPI_PIPE_DIR");
        std::system(("rm -rf '" + m_base + "'").c_str());
    }
    void Start(SimZqeListConfig config)
    {
        m_service = std::make_unique<SimZqeService>(std::move(config));
        std::string error;
        ASSERT_TRUE(m_service->Start(error)) << error;
    }
    std::vector<ZqeDeviceInfo> ReadAll(ZqeListEnum& e)
    {
        std::vector<ZqeDeviceInfo> v;
        ZqeDeviceInfo info;
        while (v.size() < 600 && e.Next(info)) v.push_back(info);
        return v;
    }
    // The request codes the service got, in order (the first word of each body).
    std::vector<int> Requests() const
    {
        std::vector<int> codes;
        for (const auto& line : m_service->Log()) {
            const std::size_t at = line.rfind(' ');
            const int code = static_cast<int>(std::stoul(line.substr(at + 1, 2), nullptr, 16));
            if (code != 0xff) codes.push_back(code);  // the goodbye may come late

        }
        return codes;
    }

    std::string m_base;
    std::unique_ptr<SimZqeService> m_service;
};

TEST_F(DeviceList, EntriesComeInOrderUntilTheEndAndResetStartsAgain)
{
    SimZqeListConfig config;
    config.m_Entries = Entries(3);
    Start(config);
    ZqeListEnum e;
    ASSERT_TRUE(e.Open(false));
    for (int round = 0; round < 2; ++round) {
        const auto got = ReadAll(e);
        ASSERT_EQ(got.size(), 3u);
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(Same(got[static_cast<std::size_t>(i)], Entry(i))) << i;
        ZqeDeviceInfo info;
        EXPECT_FALSE(e.Next(info));
        e.Reset();
    }
    // A list rewritten between two calls goes on at the next index of the new contents.
    ZqeDeviceInfo info;
    ASSERT_TRUE(e.Next(info));
    m_service->Rewrite({Entry(5), Entry(6), Entry(7)});
    ASSERT_TRUE(e.Next(info));
    EXPECT_TRUE(Same(info, Entry(6)));
}

TEST_F(DeviceList, OpenCasesTable)
{
    struct Case {
        const char* name;
        std::int32_t version;
        std::int32_t count;
        int entries;
        std::uint32_t blockSize;
        const char* givenMutex;  // null: the real name
        const char* givenMemory;
        bool opens;
        std::size_t listed;
    };
    const Case cases[] = {
        {"count 0", 1, 0, 3, 20504, nullptr, nullptr, true, 0},
        {"version 2", 2, -1, 3, 20504, nullptr, nullptr, false, 0},
        {"version 0", 0, -1, 3, 20504, nullptr, nullptr, false, 0},
        {"negative count", 1, -5, 3, 20504, nullptr, nullptr, true, 0},
        {"count above the block's room ends after 512", 1, 100000, 512, 20504, nullptr, nullptr, true, 512},
        {"block smaller than 20,504 bytes", 1, -1, 3, 20000, nullptr, nullptr, false, 0},
        {"mutex missing", 1, -1, 3, 20504, "Global\\NoSuchMutex", nullptr, false, 0},
        {"block missing", 1, -1, 3, 20504, nullptr, "NoSuchBlock", false, 0},
        {"mutex name with a path", 1, -1, 3, 20504, "../../etc/passwd", nullptr, false, 0},
        {"block name with a blank", 1, -1, 3, 20504, nullptr, "two words", false, 0},
        {"block name with a control character", 1, -1, 3, 20504, nullptr, "bad\x01name", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimZqeListConfig config;
        config.m_Version = c.version;
        config.m_Count = c.count;
        config.m_Entries = Entries(c.entries);
        config.m_BlockSize = c.blockSize;
        if (c.givenMutex) config.m_GivenMutexName = c.givenMutex;
        if (c.givenMemory) config.m_GivenMemoryName = c.givenMemory;
        const int fds = CountFds();
        Start(config);
        {
            ZqeListEnum e;
            EXPECT_EQ(e.Open(false), c.opens);
            EXPECT_EQ(e.IsOpen(), c.opens);
            EXPECT_EQ(ReadAll(e).size(), c.listed);
        }
        m_service.reset();
        EXPECT_EQ(FdsSettleTo(fds), fds);
    }
}

TEST_F(DeviceList, NamesOf99CharactersAreUsedWhole)
{
    SimZqeListConfig config;
    // The mutex is given as "Global\" and 92 more characters: 99 in all.
    config.m_MutexName = std::string(92, 'm');
    config.m_MemoryName = std::string(99, 'b');
    config.m_Entries = Entries(2);
    Start(config);
    ZqeListEnum e;
    ASSERT_TRUE(e.Open(false));
    EXPECT_EQ(ReadAll(e).size(), 2u);
}

TEST_F(DeviceList, Request11ComesBeforeRequest2AndItsResultCounts)
{
    SimZqeListConfig config;
    config.m_Entries = Entries(1);
    Start(config);
    {
        ZqeListEnum e;
        ASSERT_TRUE(e.Open(false));
    }
    EXPECT_EQ(Requests(), (std::vector<int>{0, 2}));
    m_service.reset();

    Start(config);
    {
        ZqeListEnum e;
        ASSERT_TRUE(e.Open(true));
    }
    EXPECT_EQ(Requests(), (std::vector<int>{0, 11, 2}));
    m_service.reset();

    config.m_Service.m_RefreshResult = 4119;
    Start(config);
    {
        ZqeListEnum e;
        EXPECT_FALSE(e.Open(true));
        EXPECT_FALSE(e.IsOpen());
    }
    EXPECT_EQ(Requests(), (std::vector<int>{0, 11}));
}

TEST_F(DeviceList, ASecondOpenFailsAndLeavesTheFirstReadable)
{
    SimZqeListConfig config;
    config.m_Entries = Entries(2);
    Start(config);
    ZqeListEnum e;
    ASSERT_TRUE(e.Open(false));
    EXPECT_FALSE(e.Open(false));
    EXPECT_TRUE(e.IsOpen());
    EXPECT_EQ(ReadAll(e).size(), 2u);
    e.Close();
    e.Close();
    ZqeDeviceInfo info;
    EXPECT_FALSE(e.Next(info));
    // Closed, it opens again on a new connection.
    ASSERT_TRUE(e.Open(false));
    EXPECT_EQ(ReadAll(e).size(), 2u);
}

TEST_F(DeviceList, NothingIsLeftBehind)
{
    SimZqeListConfig config;
    config.m_Entries = Entries(4);
    const int fds = CountFds();
    Start(config);
    const std::string directory = m_base + "/rt";
    const int maps = CountObjectMaps(directory);
    for (int i = 0; i < 3; ++i) {
        ZqeListEnum e;
        ASSERT_TRUE(e.Open(i == 1));
        EXPECT_GT(CountObjectMaps(directory), maps);
        EXPECT_EQ(ReadAll(e).size(), 4u);
    }
    EXPECT_EQ(CountObjectMaps(directory), maps);
    m_service.reset();
    EXPECT_EQ(FdsSettleTo(fds), fds);

    // No service: nothing opened, nothing kept.
    ZqeListEnum e;
    EXPECT_FALSE(e.Open(false));
    EXPECT_EQ(CountFds(), fds);
}

TEST_F(DeviceList, AServiceThatNeverAnswersTimesOut)
{
    SimZqeListConfig config;
    config.m_Entries = Entries(1);
    config.m_Service.m_ListDelayMs = 60000;
    Start(config);
    const auto start = std::chrono::steady_clock::now();
    ZqeListEnum e;
    e.SetReplyTimeout(300);
    EXPECT_FALSE(e.Open(false));
    EXPECT_FALSE(e.IsOpen());
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, std::chrono::seconds(20));
}

// One slow case: another holder keeps the mutex for longer than the enumerator waits.
TEST_F(DeviceList, AMutexHeldPastTenSecondsEndsTheList)
{
    SimZqeListConfig config;
    config.m_Entries = Entries(2);
    Start(config);
    ZqeListEnum e;
    ASSERT_TRUE(e.Open(false));
    ZqeDeviceInfo info;
    ASSERT_TRUE(e.Next(info));

    std::unique_ptr<IXpNamedMutex> other(Xp::Instance().CreateNamedMutex());
    ASSERT_EQ(other->Open(("Global\\" + config.m_MutexName).c_str()), ZQAPI_OK);
    ASSERT_EQ(other->Lock(0), ZQAPI_OK);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(e.Next(info));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE(waited, std::chrono::milliseconds(9900));
    other->Unlock();
    // The index stayed: the second entry follows.
    ASSERT_TRUE(e.Next(info));
    EXPECT_TRUE(Same(info, Entry(1)));
}

}  // namespace
}  // namespace ZqeDeviceListTest
