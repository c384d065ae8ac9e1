#pragma once
// ZqPcieProxyCORE: the access object of a PCIe card that is driven through function blocks in
// place of a port hardware layer. It holds a driver handle of its own on the card and the card's
// core services on it (I/O configuration, properties, time of day, VPD, events), and it is what
// the function objects (ZqAf) are initialised with: their block requests go through its handle.

#include "Zqapi/hal/ZqAf.h"
#include "Zqapi/hal/ZqHal.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace Zqapi {

class ZqPcieProxyCORE : public IZqDal {
public:
    ZqPcieProxyCORE() = default;
    ~ZqPcieProxyCORE() override = default;
    ZqPcieProxyCORE(const ZqPcieProxyCORE&) = delete;
    ZqPcieProxyCORE& operator=(const ZqPcieProxyCORE&) = delete;

    // Opens a handle of its own on the card at `path`; ZQAPI_E_OUT_OF_RESOURCES when it cannot.
    ZQAPI_RESULT Open(const std::string& path);
    // True when the card answers as one driven through function blocks.
    bool IsFunctionBlockCard();
    // A new access object of the same kind on a handle of its own (the caller owns it); null with
    // ZQAPI_E_OUT_OF_RESOURCES when the handle cannot be had.
    ZQAPI_RESULT CreateProxyCore(std::unique_ptr<ZqPcieProxyCORE>& out) const;

    ZQAPI_RESULT CheckBlockDriverVersion(std::int32_t blockTypeId) override;
    IXpDriver* GetBlockDriver() override { return m_driver; }

    // The core services.
    ZQAPI_RESULT GetIoConfig(std::int32_t portIndex, std::int32_t group, std::int32_t& value, std::int32_t& subValue,
                             std::int64_t& par1, std::int64_t& par2);
    ZQAPI_RESULT SetIoConfig(const ZqHalIoItem* items, int count);
    ZQAPI_RESULT GetRefClkCount(std::uint64_t& count);
    const std::string& Path() const noexcept { return m_path; }

private:
    std::string m_path;
    std::unique_ptr<ZqHal> m_core;  // owns the handle
    IXpDriver* m_driver = nullptr;  // the handle inside m_core
};

// The minimum driver version a block type needs; {0,0,0,0} for a type without one.
std::array<std::int32_t, 4> ZqBlockMinimumDriver(std::int32_t blockTypeId);

}  // namespace Zqapi
