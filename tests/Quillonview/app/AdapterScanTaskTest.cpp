#include "Quillonview/app/AdapterScanTask.h"
#include "platform/devices/SimCatalogue.h"
#include "tests/FileBytes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <condition_variable>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <thread>

namespace AdapterScanTaskTestLocal {

using Hw = Adapter::DescriptionHw;
using List = AdapterScanTask::List;

std::shared_ptr<Hw> Port(int64_t serial, int32_t port)
{
    Zqapi::ZqPortDesc desc;
    desc.m_DeviceDesc.m_Category = 0;
    desc.m_DeviceDesc.m_Serial = serial;
    desc.m_DeviceDesc.m_TypeNumber = 2180;
    desc.m_Port = port;
    auto d = Hw::FromPortDesc(desc);
    d->m_vpdPn = u"ZQA-2180";
    return d;
}

// The frame's side of the protocol: the worker's post lands in a queue the "GUI thread" (the
// test's own) empties, as the window's message queue does.
struct FakeFrame {
    std::mutex mutex;
    std::condition_variable cv;
    int posts = 0;
    std::thread::id postedFrom;
    void Post()
    {
        std::lock_guard<std::mutex> lock(mutex);
        ++posts;
        postedFrom = std::this_thread::get_id();
        cv.notify_all();
    }
    bool WaitForPost(std::chrono::milliseconds limit)
    {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, limit, [&] { return posts > 0; });
    }
};

// A scan that blocks until the test lets it finish.
struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = false;
    std::thread::id ranOn;
    void Open()
    {
        std::lock_guard<std::mutex> lock(mutex);
        open = true;
        cv.notify_all();
    }
    void Pass()
    {
        std::unique_lock<std::mutex> lock(mutex);
        ranOn = std::this_thread::get_id();
        cv.wait(lock, [&] { return open; });
    }
};

TEST(AdapterScanTask, ScanRunsOnAWorkerAndReportsWhenDone)
{
    FakeFrame frame;
    Gate gate;
    AdapterScanTask task;
    ASSERT_TRUE(task.Start(
        [&] {
            gate.Pass();
            return List{Port(2180000123, 1), Port(2180000123, 2)};
        },
        [&] { frame.Post(); }));
    // Start returned while the scan is still blocked: the caller's thread is free.
    EXPECT_TRUE(task.Pending());
    EXPECT_FALSE(frame.WaitForPost(std::chrono::milliseconds(50)));
    // A second start while one is pending is refused (the device-change message coalesces).
    EXPECT_FALSE(task.Start([] { return List{}; }, [] {}));
    gate.Open();
    ASSERT_TRUE(frame.WaitForPost(std::chrono::seconds(10)));
    EXPECT_NE(frame.postedFrom, std::this_thread::get_id());
    EXPECT_NE(gate.ranOn, std::this_thread::get_id());
    const List list = task.Take();
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1]->m_port, 2);
    EXPECT_FALSE(task.Pending());
    EXPECT_TRUE(task.Take().empty()) << "a result is taken once";
    EXPECT_EQ(frame.posts, 1);
    // Once taken, a new scan may start.
    EXPECT_TRUE(task.Start([] { return List{Port(1, 1)}; }, [&] { frame.Post(); }));
    EXPECT_EQ(task.Take().size(), 1u);
}

TEST(AdapterScanTask, ClosingOrDestructionSuppressesTheReport)
{
    FakeFrame frame;
    Gate gate;
    std::atomic<bool> scanFinished{false};
    {
        AdapterScanTask task;
        task.Start(
            [&] {
                gate.Pass();
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                scanFinished = true;
                return List{Port(5, 1)};
            },
            [&] { frame.Post(); });
        task.SetClosing();
        gate.Open();
        // Start-up takes the result without waiting for the message: still delivered.
        EXPECT_EQ(task.Take().size(), 1u);
        EXPECT_TRUE(scanFinished);
    }
    EXPECT_EQ(frame.posts, 0);

    // A task nobody closed, destroyed while its scan still runs: the scan finishes during the
    // destruction, which waits for it, and posts nothing to a frame that is going away.
    Gate second;
    std::atomic<bool> secondDone{false};
    std::thread opener;
    {
        AdapterScanTask task;
        ASSERT_TRUE(task.Start(
            [&] {
                second.Pass();
                secondDone = true;
                return List{};
            },
            [&] { frame.Post(); }));
        opener = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            second.Open();
        });
    }
    const bool doneWhenDestroyed = secondDone;
    opener.join();
    EXPECT_TRUE(doneWhenDestroyed);
    EXPECT_EQ(frame.posts, 0);
}

TEST(AdapterScanTask, ListChangesAsTheFrameComparesThem)
{
    const List base{Port(2180000123, 1), Port(2180000123, 2)};
    struct Case {
        const char* what;
        std::function<List()> fresh;
        bool changed;
    };
    const std::vector<Case> cases = {
        {"the same ports scanned again", [] { return List{Port(2180000123, 1), Port(2180000123, 2)}; }, false},
        {"only the link state differs",
         [] {
             List l{Port(2180000123, 1), Port(2180000123, 2)};
             l[0]->m_disconnected = true;
             return l;
         },
         false},
        {"a port more", [] { return List{Port(2180000123, 1), Port(2180000123, 2), Port(245000077, 1)}; }, true},
        {"a port gone", [] { return List{Port(2180000123, 1)}; }, true},
        {"another order", [] { return List{Port(2180000123, 2), Port(2180000123, 1)}; }, true},
        {"another device", [] { return List{Port(2180000124, 1), Port(2180000123, 2)}; }, true},
        {"a VPD text differs",
         [] {
             List l{Port(2180000123, 1), Port(2180000123, 2)};
             l[1]->m_vpdEc = u"REV4";
             return l;
         },
         true},
        {"the I/O configuration differs",
         [] {
             List l{Port(2180000123, 1), Port(2180000123, 2)};
             l[1]->m_ioConfig6 = 3;
             return l;
         },
         true},
        {"the firmware differs",
         [] {
             List l{Port(2180000123, 1), Port(2180000123, 2)};
             l[0]->m_portDesc.m_DeviceDesc.m_FirmwareVersion = 8;
             return l;
         },
         true},
        {"a network port's MAC differs",
         [] {
             List l{Port(2180000123, 1), Port(2180000123, 2)};
             l[0]->m_portDesc.m_MacAddr[5] = 1;
             return l;
         },
         true},
        {"nothing found any more", [] { return List{}; }, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AdapterScanTask::ListChanged(base, c.fresh()), c.changed) << c.what;
    EXPECT_FALSE(AdapterScanTask::ListChanged({}, {}));
}

TEST(AdapterScanTask, DeviceLibraryScanOnTheWorker)
{
    using namespace Platform::Devices;
    ::unsetenv("QUILLONVIEW_SIMULATED_DEVICES");
    const std::string xml = QvTest::ReadFileBytes<std::string>(std::string(QV_SOURCE_DIR) + "/tests/fixtures/devices/receivers.xml");
    SimCatalogue catalogue;
    std::string error;
    ASSERT_TRUE(ParseSimCatalogue(xml, catalogue, error)) << error;
    SimDevices::Instance().Install(catalogue);
    FakeFrame frame;
    AdapterScanTask task;
    task.Start(AdapterScanTask::ScanDeviceLibrary, [&] { frame.Post(); });
    EXPECT_TRUE(frame.WaitForPost(std::chrono::seconds(10)));
    const List list = task.Take();
    SimDevices::Instance().Clear();
    // The card's four ports and the USB device's one.
    ASSERT_EQ(list.size(), 5u);
    EXPECT_EQ(std::count_if(list.begin(), list.end(), [](const auto& d) { return d->m_vpdPn == u"ZQA-2180"; }), 4);
    EXPECT_TRUE(AdapterScanTask::ListChanged({}, list));
}

}  // namespace AdapterScanTaskTestLocal
