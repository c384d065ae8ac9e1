#pragma once
// AsiSdiSlavePorts_Bb2: what the receive and transmit slave-port sets of a device driven through
// function blocks share: the device they belong to, on which they hold one reference from
// construction to destruction, the list of slave ports (1-based, in the order given) and each
// port's I/O direction as read from the device. The sets themselves say which functions and
// blocks they take; no lock: the owning channel serialises its calls.

#include "Zqapi/public/ZqCapSet.h"
#include "Zqapi/public/ZqDeviceDesc.h"
#include "Zqapi/public/ZqResult.h"

#include <cstdint>
#include <map>
#include <vector>

namespace Zqapi {

class Device;

class AsiSdiSlavePorts_Bb2 {
public:
    // Releases the device reference; the derived set has given its ports back before.
    virtual ~AsiSdiSlavePorts_Bb2();
    AsiSdiSlavePorts_Bb2(const AsiSdiSlavePorts_Bb2&) = delete;
    AsiSdiSlavePorts_Bb2& operator=(const AsiSdiSlavePorts_Bb2&) = delete;

    const std::vector<std::int32_t>& Ports() const noexcept { return m_Ports; }

protected:
    // Takes a reference on `device` (may be null).
    explicit AsiSdiSlavePorts_Bb2(Device* device);

    // The saved direction of a (1-based) port; all -1 for a port without one.
    ZqIoConfigItem IoDirOf(std::int32_t port) const;
    // Reads the port's direction from the device and saves it: {port, group, value, sub-value} and
    // the two extra parameters, or -1 for them unless `withExtras`. The device's error is returned
    // and nothing saved.
    ZQAPI_RESULT SaveIoDir(std::int32_t port, bool withExtras);

    std::vector<std::int32_t> m_Ports;
    std::map<std::int32_t, ZqIoConfigItem> m_IoDir;
    Device* m_Device;
};

// One I/O-configuration item per listed (1-based) port, all sent to the device in one call: the
// given item with the port's number, and the value and sub-value that `substitute` leaves in it
// for a port of those capabilities (the item's own port is not used). An empty list sends nothing.
ZQAPI_RESULT SendIoConfigPerPort(Device* device, const std::vector<std::int32_t>& ports, const ZqIoConfigItem& item,
                                 void (*substitute)(const ZqCapSet& caps, ZqIoConfigItem& one));

}  // namespace Zqapi
