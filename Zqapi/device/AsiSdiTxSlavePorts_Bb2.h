#pragma once
// AsiSdiTxSlavePorts_Bb2: the slave ports of one SDI output (the master port) of a device driven
// through function blocks, i.e. outputs bound to it by their I/O configuration (a double-buffered
// output or a monitor output naming the master port) or the other links of a quad-link signal.
// For each it holds the port's transmit function, exclusively, with its physical-layer block and,
// where the function has one, its protocol block, and the port's I/O direction; it switches them
// all between idle (0), standby (1) and run (2) in the order the transmit chain needs, applies an
// I/O configuration to all of them and passes physical-layer values on. No lock: the owning
// channel serialises its calls.
//
// A slave port whose saved direction calls for the protocol step (sub-value OUTPUT or INTOUTPUT)
// but whose function has no protocol block (a PHY-only output) gets only the physical-layer
// steps.

#include "Zqapi/device/AsiSdiSlavePorts_Bb2.h"
#include "Zqapi/hal/ZqAf.h"
#include "Zqapi/public/ZqDeviceDesc.h"
#include "Zqapi/public/ZqResult.h"

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace Zqapi {

class Device;

// I/O-configuration codes of the transmit side.
inline constexpr std::int32_t ZQIO_INTOUTPUT = 23;
inline constexpr std::int32_t ZQIO_MONITOR = 24;
inline constexpr std::int32_t ZQIO_OUTPUT = 25;
inline constexpr std::int32_t ZQIO_DBLBUF = 27;

class AsiSdiTxSlavePorts_Bb2 : public AsiSdiSlavePorts_Bb2 {
public:
    // Takes a reference on `device` (released by the destructor).
    explicit AsiSdiTxSlavePorts_Bb2(Device* device) : AsiSdiSlavePorts_Bb2(device) {}
    ~AsiSdiTxSlavePorts_Bb2() override;

    // The 1-based ports whose direction names `masterPort` (1-based) in its first extra value: a
    // monitor output (MONITOR/MONITOR) or a double-buffered output (OUTPUT or INTOUTPUT with DBLBUF).
    ZQAPI_RESULT FindSlavePorts(std::int32_t masterPort, std::vector<std::int32_t>& ports);
    // Acquires every port's function and finds its blocks; ZQAPI_E_IN_USE when already
    // initialised. A failure leaves the object empty, every function it had taken given back.
    ZQAPI_RESULT Init(const std::vector<std::int32_t>& ports);
    // Every block to idle, every function given back; the object is empty again.
    void Clear();
    ZQAPI_RESULT ApplyIoConfig(const ZqIoConfigItem& item);
    // 0 idle, 1 standby, 2 run; stops at the first port that fails.
    ZQAPI_RESULT SetOperationalMode(std::int32_t mode);
    // {1-based port, value}; ZQAPI_E_NO_SUCH_PORT for a port that is no slave port (after the
    // pairs before it).
    ZQAPI_RESULT SetPhyControl(const std::vector<std::pair<std::int32_t, std::int32_t>>& pairs);
    ZQAPI_RESULT SetPhyControlAll(std::int32_t value);

    bool Empty() const noexcept
    {
        return m_Ports.empty() && m_Functions.empty() && m_Phy.empty() && m_Protocol.empty() && m_IoDir.empty();
    }

private:
    std::map<std::int32_t, std::unique_ptr<ZqAf>> m_Functions;
    std::map<std::int32_t, ZqProxySDITXPHY*> m_Phy;
    std::map<std::int32_t, ZqProxySDITXP*> m_Protocol;
};

// Whether the transmit functions of an output port (0-based) of a device driven through function
// blocks are free: its ASI/SDI transmit function and its DMA function are probed on a function
// object of the moment; nothing stays taken. The first failure is returned.
ZQAPI_RESULT ProbeTxFunctions(Device* device, std::int32_t port);

// One I/O-configuration item per port, sent to the device in one call: a port without the OUTPUT
// capability asked for OUTPUT/OUTPUT gets INTOUTPUT/INTOUTPUT when it has INTOUTPUT, else
// MONITOR/MONITOR when it has MONITOR. The item's own port is not used.
ZQAPI_RESULT SetIoConfigOnPorts(Device* device, const std::vector<std::int32_t>& ports, const ZqIoConfigItem& item);

}  // namespace Zqapi
