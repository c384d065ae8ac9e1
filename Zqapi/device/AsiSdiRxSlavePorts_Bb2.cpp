/*
 * Brings up the PHY-only receivers of a set of slave ports and keeps them in step. Init walks the
 * list port by port: saved direction, function, receiver, rate. SetOperationalMode then drives the
 * receivers that Init stored, and Clear undoes it all. A port enters m_Blocks only once its
 * receiver is claimed and its rate is set, so Clear can idle and release whatever it finds there.
 */
#include "Zqapi/device/AsiSdiRxSlavePorts_Bb2.h"

#include "Zqapi/device/Device.h"

#include <string>

namespace Zqapi {

namespace {

constexpr std::int32_t kRxIoDir = 0, kRxInput = 21, kRxIntInput = 22;
constexpr int kRxCapInput = 52, kRxCapIntInput = 53;

}  // namespace

// The functions were set up on the device's access object, so they must go before the base
// destructor gives up the device reference.
AsiSdiRxSlavePorts_Bb2::~AsiSdiRxSlavePorts_Bb2() { Clear(); }

ZQAPI_RESULT AsiSdiRxSlavePorts_Bb2::Init(const std::vector<std::int32_t>& ports, std::int32_t rate, bool exclusive)
{
    if (!Empty()) return ZQAPI_E_IN_USE;
    if (ports.empty()) return ZQAPI_OK;
    if (m_Device == nullptr || !m_Device->HasDal()) return ZQAPI_E_NOT_INITIALIZED;
    m_Ports = ports;
    const auto fail = [this](ZQAPI_RESULT r) {
        Clear();
        return r;
    };
    for (const std::int32_t p : m_Ports) {
        if (p < 1 || p > m_Device->NumPorts()) return fail(ZQAPI_E_NO_SUCH_PORT);
        ZQAPI_RESULT r = SaveIoDir(p, false);
        if (ZqFailed(r)) return fail(r);
        const std::int32_t value = IoDirOf(p).m_Value;
        // An input's receiver belongs to its ASI/SDI receive function; an internal input has
        // only the PHY-only one.
        auto af = std::make_unique<ZqAf>();
        ZqAf* function = af.get();
        m_Functions[p] = std::move(af);
        r = function->InitNamed(value == kRxInput ? ZQ_AF_ASISDIRX : ZQ_AF_SDIPHYONLYRX, std::string(),
                                m_Device->GetDal(), p - 1);
        ZqPalCHSDIRXPHYONLY* block = nullptr;
        if (ZqSuccess(r)) r = function->GetPalChSdiRxPhyOnly(&block, std::string());
        if (ZqSuccess(r)) r = block->Acquire(exclusive);
        if (ZqFailed(r)) return fail(r);
        r = block->SetRate(rate);
        if (ZqFailed(r)) {
            // The receiver is claimed but not yet in m_Blocks, where Clear would find it, so it is
            // released here by hand.
            block->Release();
            return fail(r);
        }
        m_Blocks[p] = block;
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT AsiSdiRxSlavePorts_Bb2::SetOperationalMode(std::int32_t mode)
{
    const std::int32_t sent = mode == 1 ? 2 : mode;
    for (const std::int32_t p : m_Ports) {
        const auto it = m_Blocks.find(p);
        if (it == m_Blocks.end()) return ZQAPI_E_NO_SUCH_PORT;
        // An error leaves the ports before this one in the new mode.
        const ZQAPI_RESULT r = it->second->SetOperationalMode(sent);
        if (ZqFailed(r)) return r;
    }
    return ZQAPI_OK;
}

void AsiSdiRxSlavePorts_Bb2::Clear()
{
    // The functions own the blocks, so the blocks are idled and released while m_Functions still
    // holds their owners. Results are dropped so that one failing port does not keep the others
    // from being given back.
    for (auto& [port, block] : m_Blocks) {
        static_cast<void>(block->SetOperationalMode(0));
        static_cast<void>(block->Release());
    }
    m_Blocks.clear();
    m_Functions.clear();
    m_Ports.clear();
    m_IoDir.clear();
}

ZQAPI_RESULT SetSlavePortsIoConfig(Device* device, const std::vector<std::int32_t>& ports, const ZqIoConfigItem& item)
{
    return SendIoConfigPerPort(device, ports, item, [](const ZqCapSet& caps, ZqIoConfigItem& one) {
        // A port with neither capability is sent INPUT/INPUT as asked.
        if (one.m_Group == kRxIoDir && one.m_Value == kRxInput && one.m_SubValue == kRxInput &&
            !caps.Has(kRxCapInput) && caps.Has(kRxCapIntInput))
            one.m_Value = one.m_SubValue = kRxIntInput;
    });
}

}  // namespace Zqapi
