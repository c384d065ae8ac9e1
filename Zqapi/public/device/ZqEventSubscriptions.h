#pragma once
// Event subscriptions: a callback with an event mask, run on a watcher thread whenever an event
// of the mask occurs. One process-wide registry owns the watchers: one global watcher for the
// arrival and removal of the maker's devices and for the network-device service's events (when
// that service is there), one device watcher per device with device-event
// subscribers and one network watcher per device whose network ports are followed. A watcher
// runs only while it has subscribers.
//
// Callbacks run on the watcher's thread but outside every lock, so a callback may subscribe or
// unsubscribe, on its own watcher too. When Unsubscribe returns, the handle's callback is not
// running on another thread and is never called again. Lock order: the registry, then a watcher.

#include "Zqapi/public/ZqResult.h"

#include <cstdint>

namespace Zqapi {

class Device;
class ZqBb2Device;

// Event kinds.
inline constexpr std::int32_t ZQAPI_EVENT_KIND_DEVICE = 1;
inline constexpr std::int32_t ZQAPI_EVENT_KIND_GLOBAL = 2;
inline constexpr std::int32_t ZQAPI_EVENT_KIND_NETWORK = 3;

// Event ids (single bits).
inline constexpr std::uint32_t ZQAPI_EVENT_DEVICE_ARRIVAL = 1;
inline constexpr std::uint32_t ZQAPI_EVENT_DEVICE_REMOVAL = 2;
inline constexpr std::uint32_t ZQAPI_EVENT_DEVICE_MASK = 0x8000001Cu;  // bits 2, 3, 4 and 31
inline constexpr std::uint32_t ZQAPI_EVENT_ADDRESS_CHANGE = 0x1000000u;
inline constexpr std::uint32_t ZQAPI_EVENT_LINK_CHANGE = 0x2000000u;

// What a callback receives, valid for the time of the call. Device events: category, serial
// number, the driver's two 32-bit values (low, high). Global events: the notification's flag, the
// device's serial number, 0; from the network-device service (the event id is the service's
// event value): 3, the event's 64-bit value, 0. Network events: 2 for an address change; for a link change the port
// index (low) and the link state (high, 1 = up) in the third word.
struct ZqEventArgs {
    std::uint64_t m_Value1;
    std::uint64_t m_Value2;
    std::uint64_t m_Value3;
    void* m_Context;
};

using ZqEventCallback = void (*)(std::uint32_t eventId, const ZqEventArgs* args);

struct ZqEventSubscription;

class ZqEventSubscriptions {
public:
    // kind 1 and 3 need the device (kind 3 a device with network ports); kind 2 takes none.
    // ZQAPI_E_INVALID_ARG without a device, callback or out handle. The handle is written only on
    // success.
    ZQAPI_RESULT Subscribe(std::int32_t kind, Device* device, ZqEventCallback callback, std::uint32_t mask,
                           void* context, ZqEventSubscription** handle);
    // The same with a second-generation device for kind 1 (its watcher follows a duplicate of the
    // device on a handle of its own; the device events arrive as id 4 with the driver's event
    // code, 1 or 2, in the third word). Kind 3 needs a classic device.
    ZQAPI_RESULT Subscribe(std::int32_t kind, Device* device, ZqBb2Device* bb2, ZqEventCallback callback,
                           std::uint32_t mask, void* context, ZqEventSubscription** handle);
    // ZQAPI_E_INVALID_ARG for null, ZQAPI_E_NOT_FOUND for a handle the registry does not know.
    ZQAPI_RESULT Unsubscribe(ZqEventSubscription* handle);

    // The number of watchers alive (tests).
    int WatcherCount();

    ZqEventSubscriptions();
    ~ZqEventSubscriptions();
    ZqEventSubscriptions(const ZqEventSubscriptions&) = delete;
    ZqEventSubscriptions& operator=(const ZqEventSubscriptions&) = delete;

private:
    struct State;
    State* m_state;
};

ZqEventSubscriptions& GetEventSubscriptions();

// Arrival (mask 1), removal (2) or both (3; -1 stands for 3) of the maker's devices; an event of
// the network-device service reaches the subscribers whose mask shares a bit with its value.
ZQAPI_RESULT SubscribeGlobalEvents(ZqEventCallback callback, void* context, std::int32_t mask,
                                   ZqEventSubscription** handle);
ZQAPI_RESULT UnsubscribeGlobalEvents(ZqEventSubscription* handle);

}  // namespace Zqapi
