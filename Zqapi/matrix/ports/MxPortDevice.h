#pragma once
// The device behind one entry of a matrix port list, held by a counted reference: what the port
// list asks of it (identity, a port's capabilities and port group, whether it has a
// second-generation access layer, the I/O configuration of a port). A classic device is shared
// with its public object through its own reference count; a second-generation device, which its
// public object owns alone, is reached through a second object of the same device on a handle of
// its own, so that a port list never outlives the device it names.

#include "Zqapi/public/ZqCapSet.h"
#include "Zqapi/public/ZqResult.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace Zqapi {

class Device;
class ZqDevice;
class ZqBb2Device;

class MxPortDevice {
public:
    // A reference for the caller on the device of an attached public object: ZQAPI_E_NOT_ATTACHED
    // when it is detached, the access layer's error when the second handle cannot be opened.
    static ZQAPI_RESULT FromDevice(const ZqDevice& device, MxPortDevice*& out);

    void AddRef() noexcept { m_RefCount.fetch_add(1, std::memory_order_relaxed); }
    void Release() noexcept;

    // Equal values: the same device.
    virtual std::int64_t GetIdentity() const = 0;
    // Ports are 0-based here; an empty set outside the device's ports.
    virtual ZqCapSet GetPortCaps(std::int32_t portIndex) const = 0;
    // The 1-based port numbers of the port's group (empty: none). No device of this library
    // groups its ports.
    virtual std::vector<std::int32_t> GetPortGroup(std::int32_t portIndex) const;
    bool PortHasGroup(std::int32_t portIndex) const { return !GetPortGroup(portIndex).empty(); }
    // A second-generation device, or a classic card driven through function blocks.
    virtual bool HasBb2Dal() const = 0;
    // Port numbers are 1 to this.
    virtual std::int32_t GetNumPorts() const = 0;
    // A device the channels must not use. No device of this library marks itself so.
    virtual bool IsUnusable() const { return false; }
    // ZQAPI_E_TAINTED_FW or ZQAPI_E_OBSOLETE_FW for firmware the device reports as such, else
    // ZQAPI_OK.
    virtual ZQAPI_RESULT CheckFirmware() const = 0;
    // The second-generation device object behind the entry; null for a classic device.
    virtual ZqBb2Device* GetBb2Device() { return nullptr; }
    // The classic device behind the entry (what the frame channels attach to); null for a
    // second-generation device.
    virtual Device* GetClassicDevice() const { return nullptr; }
    virtual ZQAPI_RESULT GetIoConfig(std::int32_t portIndex, std::int32_t group, std::int32_t& value,
                                     std::int32_t& subValue) = 0;
    virtual ZQAPI_RESULT SetIoConfig(std::int32_t portIndex, std::int32_t group, std::int32_t value,
                                     std::int32_t subValue) = 0;
    // Whether the device's SDI ports work without on-board frame memory: what the public process
    // object chooses its engine by. The devices of this library give their own answer; a port
    // device without one counts as memoryless when it has a second-generation access layer.
    virtual bool IsMemless() const { return HasBb2Dal(); }

protected:
    MxPortDevice() = default;
    virtual ~MxPortDevice() = default;

private:
    std::atomic<std::int32_t> m_RefCount{1};
};

}  // namespace Zqapi
