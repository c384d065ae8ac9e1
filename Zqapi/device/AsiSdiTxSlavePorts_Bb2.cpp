/*
 * Finds, claims and drives the output ports that follow a master port. FindSlavePorts reads the
 * bindings from the device and fills a list the caller can pass to Init. Init stores each port's
 * function and block pointers, and the mode and control calls look them up by port number. The
 * saved direction decides whether a port gets a protocol step, so ApplyIoConfig reads it again
 * after a direction change. Clear returns the object to the state Init requires.
 */
#include "Zqapi/device/AsiSdiTxSlavePorts_Bb2.h"

#include "Zqapi/device/Device.h"

#include <string>

namespace Zqapi {

namespace {

constexpr std::int32_t kTxIoDir = 0;
constexpr int kTxCapIntOutput = 54, kTxCapMonitor = 55, kTxCapOutput = 56;

}  // namespace

// Runs Clear while the base class still holds the device reference that the functions depend on.
AsiSdiTxSlavePorts_Bb2::~AsiSdiTxSlavePorts_Bb2() { Clear(); }

ZQAPI_RESULT AsiSdiTxSlavePorts_Bb2::FindSlavePorts(std::int32_t masterPort, std::vector<std::int32_t>& ports)
{
    ports.clear();
    if (m_Device == nullptr) return ZQAPI_E_NOT_INITIALIZED;
    for (std::int32_t i = 0; i < m_Device->NumPorts(); ++i) {
        std::int32_t value = -1, sub = -1;
        std::int64_t extra0 = -1, extra1 = -1;
        const ZQAPI_RESULT r = m_Device->GetIoConfig(i, kTxIoDir, value, sub, extra0, extra1);
        // The search ends here, with the ports found so far left in the list.
        if (ZqFailed(r)) return r;
        // For master port 1, the port at index 2 with OUTPUT/DBLBUF and a first extra value of 1
        // passes both tests and is listed as port 3.
        if (extra0 != masterPort) continue;
        const bool monitor = value == ZQIO_MONITOR && sub == ZQIO_MONITOR;
        const bool doubleBuffered = (value == ZQIO_INTOUTPUT || value == ZQIO_OUTPUT) && sub == ZQIO_DBLBUF;
        if (monitor || doubleBuffered) ports.push_back(i + 1);
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT AsiSdiTxSlavePorts_Bb2::Init(const std::vector<std::int32_t>& ports)
{
    if (!Empty()) return ZQAPI_E_IN_USE;
    if (m_Device == nullptr) return ZQAPI_E_NOT_INITIALIZED;
    m_Ports = ports;
    for (const std::int32_t p : m_Ports) {
        ZQAPI_RESULT r = SaveIoDir(p, false);
        if (ZqFailed(r)) {
            Clear();
            return r;
        }
        const std::int32_t value = IoDirOf(p).m_Value;
        // An internal output has the PHY-only function and a monitor output its monitor function;
        // any other direction takes the ASI/SDI transmit function.
        const std::int32_t type = value == ZQIO_INTOUTPUT ? ZQ_AF_SDIPHYONLYTX
                                  : value == ZQIO_MONITOR ? ZQ_AF_ASISDIMON
                                                          : ZQ_AF_ASISDITX;
        auto af = std::make_unique<ZqAf>();
        r = af->InitNamed(type, std::string(), m_Device->GetDal(), p - 1);
        if (ZqSuccess(r)) r = af->ExclusiveAccess(1);
        // This port's function is not in m_Functions yet, so Clear gives back only those of
        // earlier ports, for which exclusive access did succeed.
        if (ZqFailed(r)) {
            Clear();
            return r;
        }
        ZqAf* function = af.get();
        m_Functions[p] = std::move(af);
        ZqProxySDITXPHY* phy = nullptr;
        const ZQAPI_RESULT phyResult = function->GetSdiTxPhy(phy, std::string());
        if (ZqSuccess(phyResult)) m_Phy[p] = phy;
        ZqProxySDITXP* protocol = nullptr;
        // A function without a protocol block is no error: the port just gets no entry in
        // m_Protocol. The physical-layer result is judged afterwards, when the function is already
        // in m_Functions and Clear can give it back.
        if (ZqSuccess(function->GetSdiTxp(protocol, std::string()))) m_Protocol[p] = protocol;
        if (ZqFailed(phyResult)) {
            Clear();
            return phyResult;
        }
    }
    return ZQAPI_OK;
}

void AsiSdiTxSlavePorts_Bb2::Clear()
{
    // Physical layers go idle before the protocol blocks, the same order SetOperationalMode uses
    // for idle. The functions come last because the block pointers were obtained from them.
    for (auto& [port, phy] : m_Phy) static_cast<void>(phy->SetOperationalMode(0));
    for (auto& [port, protocol] : m_Protocol) static_cast<void>(protocol->SetOperationalMode(0));
    for (auto& [port, function] : m_Functions) static_cast<void>(function->ExclusiveAccess(2));
    m_Phy.clear();
    m_Protocol.clear();
    m_Functions.clear();
    m_IoDir.clear();
    m_Ports.clear();
}

ZQAPI_RESULT AsiSdiTxSlavePorts_Bb2::ApplyIoConfig(const ZqIoConfigItem& item)
{
    ZQAPI_RESULT r = SetIoConfigOnPorts(m_Device, m_Ports, item);
    if (ZqFailed(r)) return r;
    // Other groups do not touch the direction, so the saved copies still hold.
    if (item.m_Group != kTxIoDir) return ZQAPI_OK;
    for (const std::int32_t p : m_Ports) {
        // The device may have been sent something other than `item`: a port without OUTPUT asked
        // for OUTPUT/OUTPUT can get INTOUTPUT/INTOUTPUT. Reading back gives SetOperationalMode the
        // sub-value in force.
        r = SaveIoDir(p, true);
        if (ZqFailed(r)) return r;
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT AsiSdiTxSlavePorts_Bb2::SetOperationalMode(std::int32_t mode)
{
    for (const std::int32_t p : m_Ports) {
        const auto phyIt = m_Phy.find(p);
        if (phyIt == m_Phy.end()) return ZQAPI_E_NO_SUCH_PORT;
        ZqProxySDITXPHY* phy = phyIt->second;
        const std::int32_t sub = IoDirOf(p).m_SubValue;
        // The protocol step, for an output whose function has a protocol block; a PHY-only
        // output has none and gets only the physical-layer steps.
        const auto protocolIt = m_Protocol.find(p);
        // A DBLBUF or MONITOR sub-value leaves this null even when the function has a protocol
        // block.
        ZqProxySDITXP* protocol = (sub == ZQIO_OUTPUT || sub == ZQIO_INTOUTPUT) && protocolIt != m_Protocol.end()
                                      ? protocolIt->second
                                      : nullptr;
        ZQAPI_RESULT r = ZQAPI_OK;
        // For run, the protocol block starts before its physical layer; for the other modes the
        // physical layer changes first. Mode 1 thus sends 1 to the physical layer and then 2 to
        // the protocol block, mode 0 sends 0 to both.
        if (mode == 2) {
            if (protocol != nullptr) r = protocol->SetOperationalMode(2);
            if (ZqSuccess(r)) r = phy->SetOperationalMode(2);
        } else {
            r = phy->SetOperationalMode(mode);
            // In standby the protocol block keeps running while its physical layer waits.
            if (ZqSuccess(r) && protocol != nullptr) r = protocol->SetOperationalMode(mode == 1 ? 2 : mode);
        }
        if (ZqFailed(r)) return r;
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT AsiSdiTxSlavePorts_Bb2::SetPhyControl(const std::vector<std::pair<std::int32_t, std::int32_t>>& pairs)
{
    for (const auto& [port, value] : pairs) {
        const auto it = m_Phy.find(port);
        if (it == m_Phy.end()) return ZQAPI_E_NO_SUCH_PORT;
        const ZQAPI_RESULT r = it->second->Control(value);
        if (ZqFailed(r)) return r;
    }
    return ZQAPI_OK;
}

// Sends the value in list order; after an error the earlier ports keep the new value.
ZQAPI_RESULT AsiSdiTxSlavePorts_Bb2::SetPhyControlAll(std::int32_t value)
{
    for (const std::int32_t p : m_Ports) {
        const auto it = m_Phy.find(p);
        if (it == m_Phy.end()) return ZQAPI_E_NO_SUCH_PORT;
        const ZQAPI_RESULT r = it->second->Control(value);
        if (ZqFailed(r)) return r;
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT ProbeTxFunctions(Device* device, std::int32_t port)
{
    if (device == nullptr) return ZQAPI_E_INVALID_ARG;
    const ZQAPI_RESULT r = device->ProbeFunctionAccess(ZQ_AF_ASISDITX, port);
    return ZqFailed(r) ? r : device->ProbeDmaAccess(port);
}

ZQAPI_RESULT SetIoConfigOnPorts(Device* device, const std::vector<std::int32_t>& ports, const ZqIoConfigItem& item)
{
    return SendIoConfigPerPort(device, ports, item, [](const ZqCapSet& caps, ZqIoConfigItem& one) {
        // A port with none of the three capabilities keeps OUTPUT/OUTPUT.
        if (one.m_Group != kTxIoDir || one.m_Value != ZQIO_OUTPUT || one.m_SubValue != ZQIO_OUTPUT ||
            caps.Has(kTxCapOutput))
            return;
        if (caps.Has(kTxCapIntOutput))
            one.m_Value = one.m_SubValue = ZQIO_INTOUTPUT;
        else if (caps.Has(kTxCapMonitor))
            one.m_Value = one.m_SubValue = ZQIO_MONITOR;
    });
}

}  // namespace Zqapi
