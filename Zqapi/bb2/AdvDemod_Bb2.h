#pragma once
// AdvDemod_Bb2: the advanced demodulator on an IQ port of a card driven through function blocks
// (RX_IQ). The port's IQ receive chain (IqDemodRxChannel) feeds the software demodulator of the
// host; tuning, call-backs, statistics and device events are those of the SDR port's advanced
// demodulator (Bb2AdvSdrRx), with these differences: the device is a card of the classic device
// layer (shared by reference), the receive limits of device type 2131 are the service's RF limits
// with the bandwidths 1.7, 5, 6, 7 and 8 MHz and sample rates of 156,250 Hz to 40 MHz (other types
// have none and cannot tune: ZQAPI_E_NOT_SUPPORTED), the software demodulator is not told the tuner
// frequency, and one power event stays reported for the object's life.
//
// Threads: as Bb2AdvSdrRx.

#include "Zqapi/bb2/Bb2AdvSdrRx.h"
#include "Zqapi/hal/ZqPcieProxyCore.h"
#include "Zqapi/inpchannel/IqDemodRxChannel.h"

#include <memory>

namespace Zqapi {

class Device;

// The IQ chain as the software demodulator's pump drives it.
class IqChainSwSource : public ISwDemodIqChain {
public:
    explicit IqChainSwSource(IqDemodRxChannel& chain) : m_chain(chain) {}
    ZQAPI_RESULT SetStreaming(std::int32_t state) override { return m_chain.SetRxControl(state); }
    ZQAPI_RESULT SetIqSampleRate(std::int32_t rate) override { return m_chain.SetSampleRate(rate); }
    ZQAPI_RESULT SetFrontEndRate(std::int32_t rate) override { return m_chain.SetInputRate(rate); }
    ZQAPI_RESULT GetLoad(std::int32_t& load) override { return m_chain.GetFifoLoad(load); }
    ZQAPI_RESULT Read(std::uint8_t* dst, std::int32_t n) override { return m_chain.Read(dst, n); }
    ZQAPI_RESULT GetFlags(std::int32_t& status, std::int32_t& latched) override
    {
        return m_chain.GetFlags(status, latched);
    }
    ZQAPI_RESULT ClearFlags(std::int32_t flags) override { return m_chain.ClearFlags(flags); }
    ZQAPI_RESULT GetFifoSize(std::int32_t& bytes) override
    {
        bytes = m_chain.DmaBufferSize();
        return ZQAPI_OK;
    }
    ZQAPI_RESULT SetSpectralInversion(std::int32_t invert) override
    {
        if (!m_chain.HasSpectralInverter())
            return ZQAPI_E_NOT_SUPPORTED;
        return m_chain.SetSpectralInversion(invert != 0);
    }

private:
    IqDemodRxChannel& m_chain;
};

class AdvDemod_Bb2 : public Bb2AdvSdrRx {
public:
    static constexpr std::int32_t kDmaBytes = 16777216;

    AdvDemod_Bb2() = default;
    ~AdvDemod_Bb2() override;

    // Once, right after construction; port 1-based. A failure keeps nothing.
    ZQAPI_RESULT Attach(Device& device, std::int32_t port, bool exclusive);
    // Whether the port's IQ chain could be taken now; nothing is held afterwards.
    static ZQAPI_RESULT ProbeIqChainAccess(Device& device, std::int32_t port);

    ZqCapSet& GetPortCaps(ZqCapSet& out) override;
    ZQAPI_RESULT GetIoConfig(std::vector<ZqIoConfigItem>& items) override;
    ZQAPI_RESULT LedControl(std::int32_t state) override;
    ZQAPI_RESULT SetIoConfig(const std::vector<ZqIoConfigItem>& items) override;
    // ZQAPI_E_NOT_SUPPORTED without receive limits (device types other than 2131).
    ZQAPI_RESULT SetDemodControl(const ZqDemodPars& pars) override;
    void OnDeviceEvent(std::int32_t type, std::int64_t serial, std::int32_t value) override;

    const IqDemodRxChannel* IqChain() const { return m_iqChain.get(); }

private:
    void DropAll();

    Device* m_card = nullptr;  // one reference held
    std::unique_ptr<ZqPcieProxyCORE> m_core;  // a handle of its own: what it takes is its alone
    std::unique_ptr<IqDemodRxChannel> m_iqChain;
    std::unique_ptr<IqChainSwSource> m_source;
};

}  // namespace Zqapi
