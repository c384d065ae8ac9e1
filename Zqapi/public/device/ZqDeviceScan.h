#pragma once
// The device scan: one routine walks the device families in a fixed order (PCI cards, USB
// devices, PCIe cards, second-generation devices, NIC ports, network devices) to list what is
// present or to open one device by serial number, bus and slot, type and index, or address.
// Every attach of ZqDevice and the public scans go through it.
//
// And the use count: the cell beside the implementation of a public object with a detachable
// implementation, so that a call in progress and a detach (or the object's destruction) never
// meet.

#include "Zqapi/public/ZqDeviceDesc.h"
#include "Zqapi/public/ZqResult.h"

#include <atomic>
#include <cstdint>

namespace Zqapi {

class Device;
class ZqBb2Device;

// Modes of DeviceScanAndOpen.
inline constexpr int ZQAPI_SCAN_ALL = 0;
inline constexpr int ZQAPI_SCAN_SERIAL = 1;
inline constexpr int ZQAPI_SCAN_SLOT = 2;
inline constexpr int ZQAPI_SCAN_TYPE = 3;
inline constexpr int ZQAPI_SCAN_ADDRESS = 4;

struct ZqScanRequest {
    int m_Mode = ZQAPI_SCAN_ALL;
    int m_FamilyFlag = 0;
    ZqScanKeys m_Keys;
    bool m_SkipDriverCheck = false;
    bool m_IncludeNetwork = false;
    bool m_IncludeNic = false;
    int m_NetworkOption = 0;
    // Where a second-generation device found in modes 1 and 3 goes (the caller deletes it; one it
    // still holds there when the search starts is deleted first);
    // null: such a device is found and counted but not opened.
    ZqBb2Device** m_Bb2Device = nullptr;
};

// capacity and descs: mode 0's array; *count: the devices found; *device: the opened device in
// the other modes (one reference for the caller). Mode 0: ZQAPI_E_BUF_TOO_SMALL when any family
// found more than the room left, else ZQAPI_OK (also when nothing was found). Other modes: the
// first family that found the device or failed otherwise ends the walk.
ZQAPI_RESULT DeviceScanAndOpen(const ZqScanRequest& request, std::int32_t capacity, std::int32_t* count,
                               ZqDeviceDesc* descs, Device** device);

// The public scans. A null array with a capacity other than 0 is ZQAPI_E_INVALID_BUF; sort = 1
// orders the found entries by serial number.
ZQAPI_RESULT DeviceScanEx(std::int32_t capacity, std::int32_t* count, ZqDeviceDesc* descs, bool includeNetwork,
                          bool includeNic, bool skipDriverCheck, std::int32_t sort);
ZQAPI_RESULT DeviceScan(std::int32_t capacity, std::int32_t* count, ZqDeviceDesc* descs, bool includeNetwork,
                        std::int32_t sort);
// Every port of every device found, device by device (sorted by serial number with sort = 1).
// ZQAPI_E_BUF_TOO_SMALL with the full count of ports when they do not fit, ZQAPI_E_DRIVER_INCOMP
// when a device's driver is too old (that device is skipped), ZQAPI_E_DEVICE when more than 513
// devices are present.
ZQAPI_RESULT ScanPortDescs(std::int32_t capacity, std::int32_t* count, ZqPortDesc* descs, bool includeNetwork,
                           bool includeNic, std::int32_t sort);

// The use-count cell: -1 detached, 0 attached and idle, n: n calls in progress.
class ZqUseCount {
public:
    ZqUseCount() = default;
    ZqUseCount(const ZqUseCount&) = delete;
    ZqUseCount& operator=(const ZqUseCount&) = delete;

    // After a successful attach.
    void Open() noexcept { m_count.exchange(0); }
    // ZQAPI_E_NOT_ATTACHED while detached; every successful acquire is released once.
    ZQAPI_RESULT Acquire() noexcept;
    void Release() noexcept { m_count.fetch_sub(1); }
    // Detach: swaps 0 for -1, trying ten times with 10 ms between; ZQAPI_E_TIMEOUT leaves the
    // object attached. ZQAPI_E_NOT_ATTACHED when it is detached already.
    ZQAPI_RESULT TryClose() noexcept;
    // Destruction: waits, however long it takes, until no call is in progress, then marks the
    // cell detached so that no call starts again.
    void CloseWhenIdle() noexcept;
    std::int32_t Value() const noexcept { return m_count.load(); }

private:
    std::atomic<std::int32_t> m_count{-1};
};

// A use-counted call: acquires on construction; Result() is the acquire's result.
class ZqUseGuard {
public:
    explicit ZqUseGuard(ZqUseCount& count) : m_count(count), m_result(count.Acquire()) {}
    ~ZqUseGuard()
    {
        if (ZqSuccess(m_result)) m_count.Release();
    }
    ZqUseGuard(const ZqUseGuard&) = delete;
    ZqUseGuard& operator=(const ZqUseGuard&) = delete;
    ZQAPI_RESULT Result() const { return m_result; }

private:
    ZqUseCount& m_count;
    const ZQAPI_RESULT m_result;
};

}  // namespace Zqapi
