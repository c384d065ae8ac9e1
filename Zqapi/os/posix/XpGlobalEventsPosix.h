#pragma once
// Device arrival and removal on Linux, from the simulated driver nodes' registry: its
// notifications are queued for the watcher thread, which identifies each arriving device as the
// family's driver answers and keeps a handle open on every device it knows.

#include "Zqapi/os/IXpDriver.h"
#include "Zqapi/os/IXpEvents.h"
#include "Zqapi/os/posix/XpEventPosix.h"

#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Zqapi {

// Asks a device for its serial number and, for a sub-device of a Zqa card, its group key (a Bb2
// device through the information record its access layer reads). False when the device does not
// answer its family's identification.
bool XpIdentifyDevice(IXpDriver& driver, const XpDriverClass& driverClass, std::uint64_t& serial,
                      std::uint64_t& groupKey);

class XpGlobalEventsPosix final : public IXpGlobalEvents {
public:
    XpGlobalEventsPosix();
    ~XpGlobalEventsPosix() override { Close(); }

    ZQAPI_RESULT Stop() override;
    ZQAPI_RESULT WaitEvent(std::uint32_t* type, XpEventRecord* record) override;
    ZQAPI_RESULT Start() override;
    void Close() override;

private:
    struct Known {
        std::string m_Path;
        std::uint64_t m_Serial;
        std::uint64_t m_GroupKey;
        std::int32_t m_Category;
        std::unique_ptr<IXpDriver> m_Handle;
    };
    struct Notice {
        std::string m_Path;
        std::string m_Class;
        bool m_Arrived;
    };

    // Records a device; the serial number it is reported with (shared within its group) goes
    // to `serial`.
    ZQAPI_RESULT AddDevice(const std::string& path, std::uint64_t& serial, std::uint64_t groupKey, std::int32_t category);
    // Turns a queued notice into an event; false when it gives none.
    bool Handle(const Notice& notice, std::uint32_t& type, XpEventRecord& record);

    std::vector<Known> m_known;
    XpEventFd m_stop;
    XpEventFd m_wake;
    std::mutex m_queueMutex;
    std::deque<Notice> m_queue;
    int m_subscription = 0;
};

}  // namespace Zqapi
