#pragma once
// AsiSdiRxSlavePorts_Bb2: the slave receive ports of a multi-link SDI input of a device driven
// through function blocks, i.e. the ports that carry the other links of a quad-link signal. For
// each it holds the port's receive function, chosen by the port's I/O direction (the ASI/SDI
// receive function for an input, the PHY-only receive function otherwise), and that function's
// PHY-only receiver, claimed and set to the links' SDI rate; it switches the receivers between
// idle and run with the main port's channel. No lock: the owning channel serialises its calls.

#include "Zqapi/device/AsiSdiSlavePorts_Bb2.h"
#include "Zqapi/hal/ZqAf.h"
#include "Zqapi/public/ZqDeviceDesc.h"
#include "Zqapi/public/ZqResult.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

namespace Zqapi {

class Device;

class AsiSdiRxSlavePorts_Bb2 : public AsiSdiSlavePorts_Bb2 {
public:
    // Takes a reference on `device` (released by the destructor).
    explicit AsiSdiRxSlavePorts_Bb2(Device* device) : AsiSdiSlavePorts_Bb2(device) {}
    ~AsiSdiRxSlavePorts_Bb2() override;

    // Takes the receiver of every listed (1-based) port, in order, exclusively when asked, and
    // sets its SDI rate code (0 to 4). ZQAPI_E_IN_USE when the object holds ports already;
    // nothing for an empty list. The first failure empties the object again and is returned.
    ZQAPI_RESULT Init(const std::vector<std::int32_t>& ports, std::int32_t rate, bool exclusive);
    // 0 idle, 1 (sent as run: the receivers know no standby), 2 run, for every port in list order;
    // the first error ends it.
    ZQAPI_RESULT SetOperationalMode(std::int32_t mode);
    // Every receiver to idle and given back, every function deleted; the object is empty again.
    void Clear();

    // The port's direction as read at Init; all -1 for a port the object does not hold.
    using AsiSdiSlavePorts_Bb2::IoDirOf;
    bool Empty() const noexcept
    {
        return m_Ports.empty() && m_Functions.empty() && m_Blocks.empty() && m_IoDir.empty();
    }

private:
    std::map<std::int32_t, std::unique_ptr<ZqAf>> m_Functions;
    std::map<std::int32_t, ZqPalCHSDIRXPHYONLY*> m_Blocks;  // owned by the port's function
};

// One I/O-configuration item per listed (1-based) port, sent to the device in one call: a port
// without the INPUT capability but with INTINPUT, asked for INPUT/INPUT, gets INTINPUT/INTINPUT.
// The item's own port is not used; an empty list sends nothing.
ZQAPI_RESULT SetSlavePortsIoConfig(Device* device, const std::vector<std::int32_t>& ports, const ZqIoConfigItem& item);

}  // namespace Zqapi
