#pragma once
// IqDemodRxChannel: the IQ sample source of one demodulator port of a card driven through function
// blocks. It holds the port's DMA function (DMA channel and burst FIFO) and its IQ processing
// function (raw-ADC selector and coupler, down-sampler, spectral inverter, IQ coupler; each one
// optional, and the whole function too), switches the blocks between idle and run in a fixed
// order, programs the down-sampler's ratio and the inverter, and lets its reader take the 16-bit
// I/Q pairs out of the DMA ring.
//
// Start (receive control 0 to 1): flush the DMA channel, clear the burst FIFO's flags, raw-ADC
// selector to (0, 0), the down-sampler's ratio (bypass for equal rates), the inversion, the DMA
// channel running, then operational mode 2 for the burst FIFO, selector, down-sampler, inverter,
// IQ coupler and raw-ADC coupler. Stop: mode 0 in the reverse order, then the DMA channel idle;
// after its first step every step is tried and the last failure is the result.
//
// Threads: no lock of its own. The owner decides who calls what (its pump reads, its control
// calls set the rates while the chain is idle); exclusive access to the two functions keeps other
// handles off the port between Attach and Detach.

#include "Zqapi/hal/ZqAf.h"

#include <cstdint>

namespace Zqapi {

class Device;

class IqDemodRxChannel {
public:
    IqDemodRxChannel() = default;
    virtual ~IqDemodRxChannel();
    IqDemodRxChannel(const IqDemodRxChannel&) = delete;
    IqDemodRxChannel& operator=(const IqDemodRxChannel&) = delete;

    // port 1-based. ZQAPI_E_INIT_ERROR when attached, ZQAPI_E_EXCL_MANDATORY without exclusive
    // access; a failure gives back every function it took and leaves the channel detached. The
    // functions are taken through `dal` (a channel's own access object) or, when null, the
    // device's.
    ZQAPI_RESULT Attach(Device* device, std::int32_t port, bool exclusive, std::int32_t dmaBufferSize,
                        IZqDal* dal = nullptr);
    // Whether both functions of the 1-based port could be taken now (a missing IQ function is a
    // failure here); nothing is kept.
    static ZQAPI_RESULT ProbeAccess(Device* device, std::int32_t port);
    ZQAPI_RESULT Detach();

    // 0 idle, 1 receiving; the value is kept only when the switch succeeds.
    ZQAPI_RESULT SetRxControl(std::int32_t state);
    std::int32_t RxControl() const noexcept { return m_rxControl; }
    ZQAPI_RESULT ClearFlags(std::int32_t mask);
    // Bit 2: the burst FIFO overflowed.
    ZQAPI_RESULT GetFlags(std::int32_t& current, std::int32_t& latched);
    ZQAPI_RESULT GetFifoLoad(std::int32_t& bytes);
    // count a multiple of 4, destination 4-aligned; ZQAPI_E_IDLE while not receiving.
    ZQAPI_RESULT Read(std::uint8_t* destination, std::int32_t count);
    // The next unread bytes of the ring, those before its end and all waiting; null detached.
    const std::uint8_t* GetReadPointer(std::int32_t& contiguous, std::int32_t& waiting);
    ZQAPI_RESULT AdvanceReadPointer(std::int32_t count);
    // Needs the inverter (the caller knows: HasSpectralInverter).
    ZQAPI_RESULT SetSpectralInversion(bool on);
    // Hz: the rate the chain delivers and the rate at the down-sampler's input; a new value only
    // while idle (ZQAPI_E_NOT_IDLE). Both take effect at the next start.
    ZQAPI_RESULT SetSampleRate(std::int32_t hz);
    ZQAPI_RESULT SetInputRate(std::int32_t hz);

    bool IsAttached() const noexcept { return m_attached; }
    bool HasExclusiveAccess() const noexcept { return m_exclusive; }
    bool HasSpectralInverter() const noexcept { return m_inverter != nullptr; }
    bool HasDownSampler() const noexcept { return m_downSampler != nullptr; }
    std::int32_t DmaBufferSize() const noexcept { return m_dmaBufferSize; }
    std::int32_t SampleRate() const noexcept { return m_sampleRate; }
    std::int32_t InputRate() const noexcept { return m_inputRate; }

    // The down-sampler's ratio word for the rates: round(output / input x 2^32); bypass for equal
    // rates. False when a rate is not above 0 or the output rate exceeds the input rate (Start then
    // answers ZQAPI_E_INVALID_PARS).
    static bool RatioFor(std::int32_t sampleRate, std::int32_t inputRate, bool& bypass, std::uint32_t& ratio);

private:
    ZQAPI_RESULT Start();
    ZQAPI_RESULT Stop();
    void ReleaseBoth();
    void ForgetBlocks();

    bool m_attached = false;
    bool m_exclusive = false;
    std::int32_t m_rxControl = 0;
    std::int32_t m_dmaBufferSize = 0;
    std::int32_t m_sampleRate = 0;
    std::int32_t m_inputRate = 0;
    bool m_inversion = false;
    ZqAf m_dmaFunction;
    ZqPalCDMAC_Rx* m_dma = nullptr;
    ZqPalBURSTFIFO_Rx* m_burst = nullptr;
    ZqAf m_iqFunction;
    bool m_haveIqFunction = false;
    ZqProxyIQDOWNSRC* m_downSampler = nullptr;
    ZqProxyDATAC* m_iqCoupler = nullptr;
    ZqProxyIQINV* m_inverter = nullptr;
    ZqProxyDATAC* m_rawCoupler = nullptr;
    ZqProxySWITCH* m_rawSelect = nullptr;
};

}  // namespace Zqapi
