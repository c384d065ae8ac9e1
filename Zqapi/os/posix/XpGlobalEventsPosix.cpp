#include "Zqapi/os/posix/XpGlobalEventsPosix.h"

#include "Zqapi/os/Xp.h"
#include "platform/devices/SimCatalogue.h"
#include "platform/devices/SimDriverNodes.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <strings.h>

namespace Zqapi {

using Platform::Devices::SimDriverNodes;
using Platform::Devices::SimNodePtr;

namespace {

constexpr std::size_t kXpEventsMaxPath = 256;
// Notices beyond this many, not yet taken by the watcher, are dropped.
constexpr std::size_t kXpEventsMaxQueued = 4096;
constexpr int kXpEventsMaxPositions = 50;

// The words that mark the newer layout of the driver's shared data block.
constexpr std::uint32_t kXpSharedLayoutA = 13523173;
constexpr std::uint32_t kXpSharedLayoutB = 13523184;

std::uint64_t XpReadU64(const std::uint8_t* p)
{
    std::uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

bool XpSerialRequest(IXpDriver& driver, std::uint32_t code, const void* in, std::uint32_t inLength,
                     std::uint32_t replySize, std::uint32_t at, std::uint64_t& serial)
{
    std::uint8_t reply[96] = {};
    std::uint32_t length = replySize;
    if (ZqFailed(driver.IoCtl(code, in, inLength, reply, &length, nullptr))) return false;
    if (length < at + 8) return false;  // a reply too short to hold the number
    serial = XpReadU64(reply + at);
    return true;
}

std::uint64_t XpZqaGroupKey(IXpDriver& driver)
{
    // The sub-device test: does the device have the port-map property?
    std::uint8_t request[92] = {};
    const std::int32_t head[6] = {-1, 0, 0, 0, -1, -1};
    std::memcpy(request, head, sizeof head);
    std::memcpy(request + 24, "SUBDVC_PORT_MAP", 16);
    const std::int32_t tail[4] = {20, 6, 5, 0};
    std::memcpy(request + 24 + 52, tail, sizeof tail);
    std::vector<std::uint8_t> propertyReply(328);
    std::uint32_t length = static_cast<std::uint32_t>(propertyReply.size());
    if (ZqFailed(driver.IoCtl(0xB02C7132, request, sizeof request, propertyReply.data(), &length, nullptr))) return 0;

    const std::int32_t mapRequest[2] = {0, 1};
    std::uint8_t mapReply[16] = {};
    length = sizeof mapReply;
    if (ZqFailed(driver.IoCtl(0xB02C7086, mapRequest, sizeof mapRequest, mapReply, &length, nullptr)) || length < 16)
        return 0;
    const auto* block = reinterpret_cast<const std::uint32_t*>(static_cast<std::uintptr_t>(XpReadU64(mapReply + 8)));
    std::uint64_t key = 0;
    if (block != nullptr) {
        const std::uint32_t layout = block[256 / 4];
        if (layout == kXpSharedLayoutA || layout == kXpSharedLayoutB)
            key = (static_cast<std::uint64_t>(block[268 / 4]) << 32) | block[272 / 4];
        else
            key = (static_cast<std::uint64_t>(block[260 / 4]) << 32) | block[264 / 4];
    }
    length = 0;
    driver.IoCtl(0xB02C708A, mapRequest, sizeof mapRequest, nullptr, &length, nullptr);
    return key;
}

// A Bb2 device's information record, as its access layer reads it: command 2 of the device
// requests, 57 bytes back, whose first byte is the record's format (1) and whose bytes 1 to 8
// are the serial number.
constexpr std::uint32_t kXpBb2DeviceRequest = 0xB0917526;
constexpr std::uint32_t kXpBb2DeviceInfoSize = 57;

bool XpBb2DeviceSerial(IXpDriver& driver, std::uint64_t& serial)
{
    const std::uint8_t request[1] = {2};
    std::uint8_t reply[kXpBb2DeviceInfoSize] = {};
    std::uint32_t length = sizeof reply;
    if (ZqFailed(driver.IoCtl(kXpBb2DeviceRequest, request, sizeof request, reply, &length, nullptr))) return false;
    if (length < 9 || reply[0] != 1) return false;  // no record, or one of another format
    serial = XpReadU64(reply + 1);
    return true;
}

// The driver classes in the order their devices are looked for, with whether they are opened
// for overlapped requests (the Bb2 access layer's handles are).
struct XpWatchedClass {
    const XpDriverClass* m_Class;
    bool m_Overlapped;
};
const XpWatchedClass kXpWatchedClasses[] = {{&XP_DRIVER_CLASS_ZQA, false},
                                            {&XP_DRIVER_CLASS_ZQPCIE, false},
                                            {&XP_DRIVER_CLASS_ZQU, false},
                                            {&XP_DRIVER_CLASS_BB2, true}};

const XpDriverClass* XpClassOf(const std::string& interfaceClass)
{
    for (const XpWatchedClass& watched : kXpWatchedClasses)
        if (interfaceClass == watched.m_Class->m_InterfaceClass) return watched.m_Class;
    return nullptr;
}

std::int32_t XpCategoryOf(const XpDriverClass* c)
{
    return c == &XP_DRIVER_CLASS_ZQU || c == &XP_DRIVER_CLASS_BB2 ? XP_EVENT_CATEGORY_USB : XP_EVENT_CATEGORY_PCI;
}

}  // namespace

bool XpIdentifyDevice(IXpDriver& driver, const XpDriverClass& driverClass, std::uint64_t& serial,
                      std::uint64_t& groupKey)
{
    serial = 0;
    groupKey = 0;
    if (&driverClass == &XP_DRIVER_CLASS_ZQA) {
        if (!XpSerialRequest(driver, 0xB02C7076, nullptr, 0, 40, 32, serial)) return false;
        groupKey = XpZqaGroupKey(driver);
        return true;
    }
    if (&driverClass == &XP_DRIVER_CLASS_ZQPCIE) {
        const std::int32_t in[4] = {0, -1, -1, -1};
        return XpSerialRequest(driver, 0xAFC86EE6, in, sizeof in, 96, 16, serial);
    }
    if (&driverClass == &XP_DRIVER_CLASS_ZQU) return XpSerialRequest(driver, 0xB1BC76B6, nullptr, 0, 40, 32, serial);
    if (&driverClass == &XP_DRIVER_CLASS_BB2) return XpBb2DeviceSerial(driver, serial);
    return false;
}

XpGlobalEventsPosix::XpGlobalEventsPosix()
{
    m_stop.Create(true);
    m_wake.Create(true);
}

ZQAPI_RESULT XpGlobalEventsPosix::Stop()
{
    return m_stop.Set() ? ZQAPI_OK : ZQAPI_E_INTERNAL;
}

ZQAPI_RESULT XpGlobalEventsPosix::Start()
{
    Platform::Devices::LoadEnvironmentCatalogueOnce();
    if (m_subscription != 0) return ZQAPI_E_IN_USE;
    if (!m_stop.IsOpen() || !m_wake.IsOpen()) return ZQAPI_E_OUT_OF_RESOURCES;
    m_subscription = SimDriverNodes::Instance().Subscribe([this](const SimNodePtr& node, bool arrived) {
        {
            std::lock_guard<std::mutex> lock(m_queueMutex);
            if (m_queue.size() >= kXpEventsMaxQueued) return;
            m_queue.push_back({node->Path(), node->InterfaceClass(), arrived});
        }
        m_wake.Set();
    });
    // The devices already present are known, not reported.
    for (const XpWatchedClass& watched : kXpWatchedClasses) {
        const XpDriverClass* c = watched.m_Class;
        for (int position = 0; position < kXpEventsMaxPositions; ++position) {
            std::unique_ptr<IXpDriver> driver(Xp::Instance().CreateDriver(c));
            if (!driver) continue;
            std::string path;
            if (driver->OpenByIndex(position, watched.m_Overlapped, true, nullptr, &path) != ZQAPI_OK) continue;
            std::uint64_t serial = 0, key = 0;
            if (!XpIdentifyDevice(*driver, *c, serial, key)) continue;
            driver.reset();
            AddDevice(path, serial, key, XpCategoryOf(c));
        }
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT XpGlobalEventsPosix::AddDevice(const std::string& path, std::uint64_t& serial, std::uint64_t groupKey,
                                           std::int32_t category)
{
    for (const Known& k : m_known)
        if (strncasecmp(k.m_Path.c_str(), path.c_str(), kXpEventsMaxPath) == 0) return ZQAPI_E_IN_USE;
    if (path.size() >= kXpEventsMaxPath) return ZQAPI_E_BUF_TOO_SMALL;
    std::unique_ptr<IXpDriver> handle(Xp::Instance().CreateDriver(nullptr));
    if (!handle) return ZQAPI_E_OUT_OF_MEM;
    if (handle->Open(path.c_str(), false) != ZQAPI_OK) return ZQAPI_E_NO_PERMISSION;
    // Sub-devices of one card share the serial number that one of them reports.
    for (Known& k : m_known) {
        if (groupKey == 0 || k.m_GroupKey != groupKey) continue;
        if (serial == 0) serial = k.m_Serial;
        if (k.m_Serial == 0) k.m_Serial = serial;
    }
    m_known.push_back({path, serial, groupKey, category, std::move(handle)});
    return ZQAPI_OK;
}

bool XpGlobalEventsPosix::Handle(const Notice& notice, std::uint32_t& type, XpEventRecord& record)
{
    const XpDriverClass* c = XpClassOf(notice.m_Class);
    if (c == nullptr) return false;
    if (notice.m_Arrived) {
        std::unique_ptr<IXpDriver> driver(Xp::Instance().CreateDriver(c));
        bool overlapped = false;
        for (const XpWatchedClass& watched : kXpWatchedClasses)
            if (watched.m_Class == c) overlapped = watched.m_Overlapped;
        if (!driver || driver->Open(notice.m_Path.c_str(), overlapped) != ZQAPI_OK) return false;
        std::uint64_t serial = 0, key = 0;
        if (!XpIdentifyDevice(*driver, *c, serial, key)) return false;
        driver.reset();
        AddDevice(notice.m_Path, serial, key, XpCategoryOf(c));
        type = XP_EVENT_DEVICE_ARRIVAL;
        record.m_Category = XpCategoryOf(c);
        record.m_Serial = serial;
        return true;
    }
    for (auto it = m_known.begin(); it != m_known.end(); ++it) {
        if (strncasecmp(it->m_Path.c_str(), notice.m_Path.c_str(), kXpEventsMaxPath) != 0) continue;
        type = XP_EVENT_DEVICE_REMOVAL;
        record.m_Category = it->m_Category;
        record.m_Serial = it->m_Serial;
        m_known.erase(it);
        return true;
    }
    return false;
}

ZQAPI_RESULT XpGlobalEventsPosix::WaitEvent(std::uint32_t* type, XpEventRecord* record)
{
    if (type == nullptr || record == nullptr) return ZQAPI_E_INVALID_ARG;
    std::memset(record, 0, sizeof *record);
    for (;;) {
        if (m_stop.Wait(0) == ZQAPI_OK) return ZQAPI_E_CANCELLED;
        Notice notice;
        bool have = false;
        {
            std::lock_guard<std::mutex> lock(m_queueMutex);
            if (!m_queue.empty()) {
                notice = std::move(m_queue.front());
                m_queue.pop_front();
                have = true;
            } else {
                m_wake.Reset();
            }
        }
        if (have) {
            if (Handle(notice, *type, *record)) return ZQAPI_OK;
            continue;
        }
        pollfd fds[2] = {{m_wake.Fd(), POLLIN, 0}, {m_stop.Fd(), POLLIN, 0}};
        if (poll(fds, 2, -1) < 0 && errno != EINTR) return ZQAPI_E_INTERNAL;
    }
}

void XpGlobalEventsPosix::Close()
{
    if (m_subscription != 0) SimDriverNodes::Instance().Unsubscribe(m_subscription);
    m_subscription = 0;
    m_known.clear();
    std::lock_guard<std::mutex> lock(m_queueMutex);
    m_queue.clear();
}

}  // namespace Zqapi
