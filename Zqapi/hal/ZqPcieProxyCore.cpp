/*
 * Opens a driver handle of its own on a PCIe card and sends block and core requests through it.
 * Open must succeed first: it builds m_core, which owns the handle, and keeps m_driver as a plain
 * pointer to the same one. Before that, the core requests return an error. CreateProxyCore repeats
 * the opening on the stored path, so the new object has a separate handle.
 */
#include "Zqapi/hal/ZqPcieProxyCore.h"

#include "Zqapi/os/Xp.h"
#include "Zqapi/hal/ZqBlockCommands.h"

namespace Zqapi {

std::array<std::int32_t, 4> ZqBlockMinimumDriver(std::int32_t blockTypeId)
{
    // The network block came with the driver's second major version; the others with the first.
    if (blockTypeId == ZQ_BLOCK_NW) return {2, 0, 0, 1};
    return {1, 0, 0, 0};
}

ZQAPI_RESULT ZqPcieProxyCORE::Open(const std::string& path)
{
    IXpDriver* driver = Xp::Instance().CreateDriver(&XP_DRIVER_CLASS_ZQPCIE);
    if (driver == nullptr) return ZQAPI_E_OUT_OF_RESOURCES;
    // Until ZqHal takes the driver over nothing else frees it, so a failed open deletes it here,
    // with the object's members still untouched.
    if (ZqFailed(driver->Open(path.c_str(), false))) {
        delete driver;
        return ZQAPI_E_OUT_OF_RESOURCES;
    }
    m_core = std::make_unique<ZqHal>(driver);
    m_driver = driver;
    m_path = path;
    return ZQAPI_OK;
}

bool ZqPcieProxyCORE::IsFunctionBlockCard()
{
    if (m_driver == nullptr) return false;
    std::uint32_t none = 0;
    return ZqSuccess(m_driver->IoCtl(BlkReq::kCard, nullptr, 0, nullptr, &none, nullptr));
}

ZQAPI_RESULT ZqPcieProxyCORE::CreateProxyCore(std::unique_ptr<ZqPcieProxyCORE>& out) const
{
    // Emptied first, so that a failed open leaves the caller a null pointer and not an older
    // object.
    out.reset();
    auto core = std::make_unique<ZqPcieProxyCORE>();
    const ZQAPI_RESULT r = core->Open(m_path);
    if (ZqFailed(r)) return r;
    out = std::move(core);
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqPcieProxyCORE::CheckBlockDriverVersion(std::int32_t blockTypeId)
{
    if (!m_core) return ZQAPI_E_DRIVER_INCOMP;
    std::array<std::int32_t, 4> version{};
    if (ZqFailed(m_core->GetDriverVersion(version))) return ZQAPI_E_DRIVER_INCOMP;
    const auto minimum = ZqBlockMinimumDriver(blockTypeId);
    for (std::size_t i = 0; i < 4; ++i) {
        if (version[i] != minimum[i]) return version[i] > minimum[i] ? ZQAPI_OK : ZQAPI_E_DRIVER_INCOMP;
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT ZqPcieProxyCORE::GetIoConfig(std::int32_t portIndex, std::int32_t group, std::int32_t& value,
                                          std::int32_t& subValue, std::int64_t& par1, std::int64_t& par2)
{
    if (!m_core) return ZQAPI_E_NOT_INITIALIZED;
    return m_core->GetIoConfig(portIndex, group, value, subValue, par1, par2);
}

ZQAPI_RESULT ZqPcieProxyCORE::SetIoConfig(const ZqHalIoItem* items, int count)
{
    if (!m_core) return ZQAPI_E_NOT_INITIALIZED;
    return m_core->SetIoConfig(items, count);
}

ZQAPI_RESULT ZqPcieProxyCORE::GetRefClkCount(std::uint64_t& count)
{
    if (!m_core) return ZQAPI_E_NOT_INITIALIZED;
    return m_core->GetRefClkCount(count);
}

}  // namespace Zqapi
