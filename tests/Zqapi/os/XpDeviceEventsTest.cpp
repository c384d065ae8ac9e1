// Device arrival and removal as the event watcher sees them, on simulated driver nodes.

#include "Zqapi/os/Xp.h"
#include "platform/devices/SimDriverNodes.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace XpDeviceEventsTestLocal {
namespace {

using namespace Zqapi;
using namespace Platform::Devices;
using namespace std::chrono_literals;

struct Seen {
    std::uint32_t type;
    std::int32_t category;
    std::uint64_t serial;
    bool operator==(const Seen& o) const { return type == o.type && category == o.category && serial == o.serial; }
};

std::ostream& operator<<(std::ostream& os, const Seen& s)
{
    return os << "{type " << s.type << ", category " << s.category << ", serial " << s.serial << "}";
}

// A watcher thread as the public objects run one: Start, WaitEvent until cancelled, Close.
class Watcher {
public:
    Watcher() : m_events(Xp::Instance().CreateGlobalEvents())
    {
        std::mutex startMutex;
        std::condition_variable started;
        bool ready = false;
        m_thread = std::thread([&] {
            m_startResult = m_events->Start();
            {
                // Told under the lock: once the constructor sees `ready` it returns, and the
                // condition variable on its stack is gone.
                std::lock_guard<std::mutex> lock(startMutex);
                ready = true;
                started.notify_all();
            }
            for (;;) {
                std::uint32_t type = 0;
                XpEventRecord record{};
                const ZQAPI_RESULT r = m_events->WaitEvent(&type, &record);
                if (r != ZQAPI_OK) {
                    m_endResult = r;
                    break;
                }
                std::lock_guard<std::mutex> lock(m_mutex);
                m_seen.push_back({type, record.m_Category, record.m_Serial});
                m_cv.notify_all();
            }
            // Once stopped, stopped for ever.
            std::uint32_t type = 0;
            XpEventRecord record{};
            m_againResult = m_events->WaitEvent(&type, &record);
            m_events->Close();
        });
        std::unique_lock<std::mutex> lock(startMutex);
        started.wait(lock, [&] { return ready; });
    }
    ~Watcher() { Stop(); }

    // The events seen once `count` have come (or 30 s have passed: a hang guard).
    std::vector<Seen> WaitFor(std::size_t count)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        m_cv.wait_for(lock, 30s, [&] { return m_seen.size() >= count; });
        return m_seen;
    }
    std::vector<Seen> Now()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_seen;
    }
    void Stop()
    {
        if (!m_thread.joinable()) return;
        m_events->Stop();
        m_thread.join();
    }

    ZQAPI_RESULT m_startResult = ZQAPI_E_INTERNAL;
    ZQAPI_RESULT m_endResult = ZQAPI_OK;
    ZQAPI_RESULT m_againResult = ZQAPI_OK;

private:
    std::unique_ptr<IXpGlobalEvents> m_events;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_cv;
    std::vector<Seen> m_seen;
};

class XpDeviceEvents : public ::testing::Test {
protected:
    void TearDown() override { SimDriverNodes::Instance().Clear(); }
    static SimNodePtr Add(const char* cls, std::int64_t serial, std::int64_t groupKey = 0, bool answers = true)
    {
        SimNodeSpec spec;
        spec.m_InterfaceClass = cls;
        spec.m_FriendlyName = "device";
        spec.m_Serial = serial;
        spec.m_GroupKey = groupKey;
        spec.m_AnswerIdentity = answers;
        return SimDriverNodes::Instance().Add(std::move(spec));
    }
};

TEST_F(XpDeviceEvents, ArrivalsAndRemovalsWithTheirSerialNumbers)
{
    auto present = Add(kClassZqa, 4242);
    Watcher watcher;
    ASSERT_EQ(watcher.m_startResult, ZQAPI_OK);

    auto usb = Add(kClassZqu, 1234);
    auto pcie = Add(kClassZqPcie, 99);
    // Neither another class nor a device that does not identify itself is reported.
    Add("{00000000-0000-0000-0000-000000000000}", 5);
    auto mute = Add(kClassZqu, 77, 0, false);
    EXPECT_EQ(watcher.WaitFor(2), (std::vector<Seen>{{1, 1, 1234}, {1, 0, 99}}));

    SimDriverNodes::Instance().Remove(usb);
    SimDriverNodes::Instance().Remove(mute);
    // A device known from the start is reported when it goes.
    SimDriverNodes::Instance().Remove(present);
    const auto seen = watcher.WaitFor(4);
    std::this_thread::sleep_for(100ms);
    EXPECT_EQ(watcher.Now(), (std::vector<Seen>{{1, 1, 1234}, {1, 0, 99}, {2, 1, 1234}, {2, 0, 4242}}));

    const auto t0 = std::chrono::steady_clock::now();
    watcher.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s) << "Stop did not wake the waiting thread";
    EXPECT_EQ(watcher.m_endResult, ZQAPI_E_CANCELLED);
    EXPECT_EQ(watcher.m_againResult, ZQAPI_E_CANCELLED);
}

TEST_F(XpDeviceEvents, SubDevicesOfOneCardShareASerialNumber)
{
    Watcher watcher;
    ASSERT_EQ(watcher.m_startResult, ZQAPI_OK);
    // The first sub-device of a card reads no serial number; its sibling does.
    auto first = Add(kClassZqa, 0, 0x1122334455667788);
    auto second = Add(kClassZqa, 5150, 0x1122334455667788);
    // A sub-device of another card keeps its own number.
    auto other = Add(kClassZqa, 0, 0x99);
    // A later sub-device that reads none takes the group's.
    auto third = Add(kClassZqa, 0, 0x1122334455667788);
    EXPECT_EQ(watcher.WaitFor(4), (std::vector<Seen>{{1, 0, 0}, {1, 0, 5150}, {1, 0, 0}, {1, 0, 5150}}));
    // The first one learnt the number from its sibling.
    SimDriverNodes::Instance().Remove(first);
    SimDriverNodes::Instance().Remove(other);
    EXPECT_EQ(watcher.WaitFor(6),
              (std::vector<Seen>{{1, 0, 0}, {1, 0, 5150}, {1, 0, 0}, {1, 0, 5150}, {2, 0, 5150}, {2, 0, 0}}));
}

// Bb2 devices answer with their information record: one request [2] with room for 57 bytes,
// whose first byte is the record's format and whose next eight the serial number.
TEST_F(XpDeviceEvents, Bb2DevicesByTheirInformationRecord)
{
    auto present = Add(kClassBb2, 0x7000000000000001);
    Watcher watcher;
    ASSERT_EQ(watcher.m_startResult, ZQAPI_OK);

    struct Asked {
        std::uint32_t code;
        std::vector<std::uint8_t> request;
        std::uint32_t capacity;
    };
    std::mutex askedMutex;
    std::vector<Asked> asked;
    // A device whose driver answers with the record of the given format.
    auto withFormat = [&](std::uint8_t format, std::int64_t serial) {
        SimNodeSpec spec;
        spec.m_InterfaceClass = kClassBb2;
        spec.m_FriendlyName = "bb2";
        spec.m_AnswerIdentity = false;
        spec.m_Handler = [&, format, serial](const SimIoPtr& io) {
            {
                std::lock_guard<std::mutex> lock(askedMutex);
                asked.push_back({io->Code(), io->Request(), io->ReplyCapacity()});
            }
            std::vector<std::uint8_t> record(57, 0xEE);
            record[0] = format;
            for (int i = 0; i < 8; ++i) record[1 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(serial >> (8 * i));
            io->Complete(0, record);
        };
        return SimDriverNodes::Instance().Add(std::move(spec));
    };
    auto arrived = withFormat(1, 0x0102030405060708);
    withFormat(2, 99);  // a record of another format identifies nothing
    Add(kClassBb2, 55, 0, false);  // nor does a driver that refuses the request
    EXPECT_EQ(watcher.WaitFor(1), (std::vector<Seen>{{1, 1, 0x0102030405060708}}));

    SimDriverNodes::Instance().Remove(arrived);
    SimDriverNodes::Instance().Remove(present);
    EXPECT_EQ(watcher.WaitFor(3), (std::vector<Seen>{{1, 1, 0x0102030405060708},
                                                     {2, 1, 0x0102030405060708},
                                                     {2, 1, 0x7000000000000001}}));
    std::this_thread::sleep_for(50ms);
    EXPECT_EQ(watcher.Now().size(), 3u);
    std::lock_guard<std::mutex> lock(askedMutex);
    ASSERT_EQ(asked.size(), 2u);
    for (const Asked& a : asked) {
        EXPECT_EQ(a.code, 0xB0917526u);
        EXPECT_EQ(a.request, std::vector<std::uint8_t>{2});
        EXPECT_EQ(a.capacity, 57u);
    }
}

TEST_F(XpDeviceEvents, IdentificationAsEachFamilysDriverAnswers)
{
    struct Row {
        const char* cls;
        const XpDriverClass* driverClass;
    };
    const Row rows[] = {{kClassZqa, &XP_DRIVER_CLASS_ZQA}, {kClassZqPcie, &XP_DRIVER_CLASS_ZQPCIE},
                        {kClassZqu, &XP_DRIVER_CLASS_ZQU}};
    for (const Row& row : rows) {
        auto node = Add(row.cls, 0x0102030405060708, row.cls == kClassZqa ? 0xABCDEF0012345678 : 0);
        std::unique_ptr<IXpDriver> drv(Xp::Instance().CreateDriver(row.driverClass));
        ASSERT_EQ(drv->Open(node->Path().c_str(), false), ZQAPI_OK);
        // The identification request of each family, as bytes.
        std::uint8_t reply[96] = {};
        std::uint32_t n = row.cls == kClassZqPcie ? 96 : 40;
        const std::int32_t pcieIn[4] = {0, -1, -1, -1};
        const std::uint32_t code = row.cls == kClassZqa ? 0xB02C7076 : row.cls == kClassZqu ? 0xB1BC76B6 : 0xAFC86EE6;
        ASSERT_EQ(drv->IoCtl(code, row.cls == kClassZqPcie ? pcieIn : nullptr, row.cls == kClassZqPcie ? 16 : 0, reply,
                             &n, nullptr),
                  ZQAPI_OK);
        const std::size_t at = row.cls == kClassZqPcie ? 16 : 32;
        EXPECT_EQ(reply[at], 0x08);
        EXPECT_EQ(reply[at + 7], 0x01);
    }
}

}  // namespace
}  // namespace XpDeviceEventsTestLocal
