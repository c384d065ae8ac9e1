#include "Zqapi/public/device/ZqDeviceScan.h"

#include "Zqapi/device/Device.h"
#include "Zqapi/device/ZqBb2Device.h"
#include "Zqapi/public/device/ZqDevice.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

namespace Zqapi {

namespace {

enum class ScanStep { Pci, Usb, Pcie, Bb2, Nic, Network };

}  // namespace

ZQAPI_RESULT DeviceScanAndOpen(const ZqScanRequest& request, std::int32_t capacity, std::int32_t* count,
                               ZqDeviceDesc* descs, Device** device)
{
    if (device != nullptr) *device = nullptr;
    // A new search starts from nothing: a second-generation device the caller still holds goes.
    if (request.m_Bb2Device != nullptr) {
        delete *request.m_Bb2Device;
        *request.m_Bb2Device = nullptr;
    }
    std::int32_t total = 0;
    if (capacity < 0 || descs == nullptr) capacity = 0;
    ZqDeviceDesc* position = descs;
    ZqScanKeys keys = request.m_Keys;
    const int mode = request.m_Mode;
    bool tooSmall = false;
    bool networkSearched = false;
    ZQAPI_RESULT networkResult = ZQAPI_E_NO_SUCH_DEVICE;
    int networkCount = 0;

    for (ScanStep step : {ScanStep::Pci, ScanStep::Usb, ScanStep::Pcie, ScanStep::Bb2, ScanStep::Nic,
                          ScanStep::Network}) {
        if (step == ScanStep::Nic && !request.m_IncludeNic) continue;
        if (step == ScanStep::Network && !request.m_IncludeNetwork) continue;
        int found = 0;
        int passed = 0;
        ZQAPI_RESULT r;
        Device* opened = nullptr;
        switch (step) {
        case ScanStep::Pci:
            r = ScanFamily(ZqFamily::Pci, mode, capacity, &found, position, &opened, keys, &passed,
                           request.m_SkipDriverCheck);
            break;
        case ScanStep::Usb:
            r = ScanFamily(ZqFamily::Usb, mode, capacity, &found, position, &opened, keys, &passed,
                           request.m_SkipDriverCheck);
            break;
        case ScanStep::Pcie:
            r = ScanFamily(ZqFamily::Pcie, mode, capacity, &found, position, &opened, keys, &passed,
                           request.m_SkipDriverCheck);
            break;
        case ScanStep::Nic:
            r = ScanFamily(ZqFamily::Nic, mode, capacity, &found, position, &opened, keys, &passed,
                           request.m_SkipDriverCheck);
            break;
        case ScanStep::Bb2: {
            ZqBb2Device* bb2 = nullptr;
            r = ScanBb2Family(mode, capacity, &found, position, request.m_Bb2Device ? &bb2 : nullptr, keys, &passed,
                              request.m_SkipDriverCheck);
            if (bb2 != nullptr) *request.m_Bb2Device = bb2;
            break;
        }
        case ScanStep::Network:
        default:
            r = ScanNetworkFamily(mode, request.m_FamilyFlag, capacity, &found, position, &opened, keys, &passed);
            break;
        }
        if (opened != nullptr) {
            if (device != nullptr && *device == nullptr)
                *device = opened;
            else
                opened->Release();
        }
        if (step == ScanStep::Network) {
            networkSearched = true;
            networkResult = r;
            networkCount = found;
        }
        total += found;
        if (mode == ZQAPI_SCAN_TYPE) keys.m_DeviceIndex -= passed;
        if (r == ZQAPI_E_BUF_TOO_SMALL) tooSmall = true;
        if (mode != ZQAPI_SCAN_ALL && ((ZqFailed(r) && r != ZQAPI_E_NO_SUCH_DEVICE) || found != 0)) {
            if (count != nullptr) *count = total;
            return r;
        }
        if (found < capacity) {
            capacity -= found;
            if (position != nullptr) position += found;
        } else {
            capacity = 0;
        }
    }
    if (count != nullptr) *count = total;
    if (mode == ZQAPI_SCAN_ALL) return tooSmall ? ZQAPI_E_BUF_TOO_SMALL : ZQAPI_OK;
    if (networkSearched && ((ZqFailed(networkResult) && networkResult != ZQAPI_E_NO_SUCH_DEVICE) || networkCount != 0))
        return networkResult;
    return total != 0 ? ZQAPI_OK : ZQAPI_E_NO_SUCH_DEVICE;
}

ZQAPI_RESULT DeviceScanEx(std::int32_t capacity, std::int32_t* count, ZqDeviceDesc* descs, bool includeNetwork,
                          bool includeNic, bool skipDriverCheck, std::int32_t sort)
{
    if (descs == nullptr && capacity != 0) return ZQAPI_E_INVALID_BUF;
    std::int32_t found = 0;
    ZqScanRequest request;
    request.m_Mode = ZQAPI_SCAN_ALL;
    request.m_SkipDriverCheck = skipDriverCheck;
    request.m_IncludeNetwork = includeNetwork;
    request.m_IncludeNic = includeNic;
    const ZQAPI_RESULT r = DeviceScanAndOpen(request, capacity, &found, descs, nullptr);
    if (count != nullptr) *count = found;
    if (ZqSuccess(r) && sort == 1 && descs != nullptr) {
        const std::int32_t n = std::min(found, capacity);
        std::stable_sort(descs, descs + n,
                         [](const ZqDeviceDesc& a, const ZqDeviceDesc& b) { return a.m_Serial < b.m_Serial; });
    }
    return r;
}

ZQAPI_RESULT DeviceScan(std::int32_t capacity, std::int32_t* count, ZqDeviceDesc* descs, bool includeNetwork,
                        std::int32_t sort)
{
    return DeviceScanEx(capacity, count, descs, includeNetwork, false, false, sort);
}

ZQAPI_RESULT ScanPortDescs(std::int32_t capacity, std::int32_t* count, ZqPortDesc* descs, bool includeNetwork,
                           bool includeNic, std::int32_t sort)
{
    if (descs == nullptr && capacity != 0) return ZQAPI_E_INVALID_BUF;
    constexpr std::int32_t kMaxDevices = 513;
    std::vector<ZqDeviceDesc> devices(kMaxDevices);
    std::int32_t found = 0;
    ZqScanRequest request;
    request.m_IncludeNetwork = includeNetwork;
    request.m_IncludeNic = includeNic;
    ZQAPI_RESULT r = DeviceScanAndOpen(request, kMaxDevices, &found, devices.data(), nullptr);
    if (r == ZQAPI_E_BUF_TOO_SMALL) return ZQAPI_E_DEVICE;
    if (ZqFailed(r)) return r;
    found = std::min(found, kMaxDevices);
    if (sort == 1)
        std::stable_sort(devices.begin(), devices.begin() + found,
                         [](const ZqDeviceDesc& a, const ZqDeviceDesc& b) { return a.m_Serial < b.m_Serial; });
    std::int32_t ports = 0;
    std::int32_t remaining = capacity;
    ZqPortDesc* position = descs;
    r = ZQAPI_OK;
    for (std::int32_t i = 0; i < found; ++i) {
        ZqDeviceInt device;
        const ZQAPI_RESULT attached =
            device.AttachToSerialInt(devices[static_cast<std::size_t>(i)].m_Serial, false, includeNetwork);
        if (attached == ZQAPI_E_DRIVER_INCOMP) {
            r = ZQAPI_E_DRIVER_INCOMP;
            continue;
        }
        if (ZqFailed(attached)) continue;
        std::int32_t n = 0;
        const ZQAPI_RESULT got = device.GetPortDescs(std::max(remaining, 0), &n, remaining > 0 ? position : nullptr);
        device.Detach();
        if (got != ZQAPI_OK && got != ZQAPI_E_BUF_TOO_SMALL) continue;
        ports += n;
        if (remaining > 0) position += std::min(n, remaining);
        remaining -= n;
        if (got == ZQAPI_E_BUF_TOO_SMALL && r == ZQAPI_OK) r = ZQAPI_E_BUF_TOO_SMALL;
    }
    if (count != nullptr) *count = ports;
    return r;
}

ZQAPI_RESULT ZqUseCount::Acquire() noexcept
{
    std::int32_t v = m_count.load();
    for (;;) {
        if (v < 0) return ZQAPI_E_NOT_ATTACHED;
        if (m_count.compare_exchange_weak(v, v + 1)) return ZQAPI_OK;
    }
}

ZQAPI_RESULT ZqUseCount::TryClose() noexcept
{
    for (int attempt = 0; attempt < 10; ++attempt) {
        std::int32_t idle = 0;
        if (m_count.compare_exchange_strong(idle, -1)) return ZQAPI_OK;
        if (idle < 0) return ZQAPI_E_NOT_ATTACHED;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return ZQAPI_E_TIMEOUT;
}

void ZqUseCount::CloseWhenIdle() noexcept
{
    for (;;) {
        std::int32_t idle = 0;
        if (m_count.compare_exchange_strong(idle, -1) || idle < 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

}  // namespace Zqapi
