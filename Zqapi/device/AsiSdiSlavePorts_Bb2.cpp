/*
 * Holds the device reference and the saved directions for the receive and transmit sets, and
 * builds their per-port I/O-configuration requests. The derived sets fill the port list and call
 * SaveIoDir for each port. Lists and items count ports from 1, while GetIoConfig and GetPortCaps
 * count from 0, hence each p - 1.
 */
#include "Zqapi/device/AsiSdiSlavePorts_Bb2.h"

#include "Zqapi/device/Device.h"
#include "Zqapi/os/IoConfigTable.h"

namespace Zqapi {

AsiSdiSlavePorts_Bb2::AsiSdiSlavePorts_Bb2(Device* device) : m_Device(device)
{
    if (m_Device != nullptr) m_Device->AddRef();
}

AsiSdiSlavePorts_Bb2::~AsiSdiSlavePorts_Bb2()
{
    if (m_Device != nullptr) m_Device->Release();
}

ZqIoConfigItem AsiSdiSlavePorts_Bb2::IoDirOf(std::int32_t port) const
{
    const auto it = m_IoDir.find(port);
    return it != m_IoDir.end() ? it->second : ZqIoConfigItem{-1, -1, -1, -1, -1, -1};
}

ZQAPI_RESULT AsiSdiSlavePorts_Bb2::SaveIoDir(std::int32_t port, bool withExtras)
{
    std::int32_t value = -1, sub = -1;
    std::int64_t extra0 = -1, extra1 = -1;
    const ZQAPI_RESULT r = m_Device->GetIoConfig(port - 1, ZQAPI_IOCONFIG_IODIR, value, sub, extra0, extra1);
    // On an error the map is left alone, so a direction saved earlier stays.
    if (ZqFailed(r)) return r;
    m_IoDir[port] = withExtras ? ZqIoConfigItem{port, ZQAPI_IOCONFIG_IODIR, value, sub, extra0, extra1}
                               : ZqIoConfigItem{port, ZQAPI_IOCONFIG_IODIR, value, sub, -1, -1};
    return ZQAPI_OK;
}

ZQAPI_RESULT SendIoConfigPerPort(Device* device, const std::vector<std::int32_t>& ports, const ZqIoConfigItem& item,
                                 void (*substitute)(const ZqCapSet& caps, ZqIoConfigItem& one))
{
    // Tested before the device, so an empty list succeeds even with a null device.
    if (ports.empty()) return ZQAPI_OK;
    if (device == nullptr) return ZQAPI_E_INVALID_ARG;
    std::vector<ZqIoConfigItem> items;
    items.reserve(ports.size());
    for (const std::int32_t p : ports) {
        ZqIoConfigItem one{p, item.m_Group, item.m_Value, item.m_SubValue, item.m_ParXtra0, item.m_ParXtra1};
        // Port 3 is looked up at index 2; an index out of range yields an empty set, so
        // `substitute` then sees no capability.
        substitute(device->GetPortCaps(p - 1), one);
        items.push_back(one);
    }
    return device->SetIoConfig(items.data(), static_cast<int>(items.size()));
}

}  // namespace Zqapi
