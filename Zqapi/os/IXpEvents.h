#pragma once
// Notifications for the event watchers: devices of the maker's driver families that arrive or
// go, and changes of the host's addresses and of registered network ports' links. A watcher
// thread calls Start, then WaitEvent in a loop until ZQAPI_E_CANCELLED, then Close; any other
// thread ends the loop with Stop.

#include "Zqapi/os/IInterface.h"
#include "Zqapi/public/ZqResult.h"

#include <cstdint>

namespace Zqapi {

// What WaitEvent reports.
struct XpEventRecord {
    std::int32_t m_Category;  // 0: Zqa and ZqPcie devices, 1: Zqu and Bb2 devices, 2: network
    std::int32_t m_Reserved;
    std::uint64_t m_Serial;   // device events
    std::int32_t m_Port;      // link events
    std::int32_t m_Up;        // link events: 1 up, 0 down
};
static_assert(sizeof(XpEventRecord) == 24);

inline constexpr std::uint32_t XP_EVENT_DEVICE_ARRIVAL = 1;
inline constexpr std::uint32_t XP_EVENT_DEVICE_REMOVAL = 2;
inline constexpr std::uint32_t XP_EVENT_ADDRESS_CHANGE = 0x1000000;
inline constexpr std::uint32_t XP_EVENT_LINK_CHANGE = 0x2000000;

inline constexpr std::int32_t XP_EVENT_CATEGORY_PCI = 0;
inline constexpr std::int32_t XP_EVENT_CATEGORY_USB = 1;
inline constexpr std::int32_t XP_EVENT_CATEGORY_NETWORK = 2;

class IXpGlobalEvents : public IInterface {
public:
    // Ends the current wait and every later one with ZQAPI_E_CANCELLED.
    virtual ZQAPI_RESULT Stop() = 0;
    // Waits for the next arrival or removal of an identified device.
    virtual ZQAPI_RESULT WaitEvent(std::uint32_t* type, XpEventRecord* record) = 0;
    // Listens and records the devices already present (they are not reported).
    virtual ZQAPI_RESULT Start() = 0;
    virtual void Close() = 0;
};

class IXpNetworkEvents : public IInterface {
public:
    virtual ZQAPI_RESULT Stop() = 0;
    // Waits for an address change or a change of a registered port's link; ZQAPI_E_CANCELLED
    // within about 100 ms of Stop.
    virtual ZQAPI_RESULT WaitEvent(std::uint32_t* type, XpEventRecord* record) = 0;
    virtual ZQAPI_RESULT Start() = 0;
    // Registers a port by its MAC address with the link state it is known to have.
    virtual ZQAPI_RESULT AddPort(std::int32_t portNumber, const std::uint8_t* macAddress, std::int32_t upState) = 0;
};

}  // namespace Zqapi
