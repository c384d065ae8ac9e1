#pragma once
// The receive channel of an ASI/SDI input port of a card driven through function blocks. The
// channel keeps the port's cached I/O configuration and the exclusive flag and forwards reception
// to one implementation behind AsiSdiRxImpl_Bb2: AsiRxImpl_Bb2 while the port is set to ASI,
// SdiRxImpl_Bb2 (whole SDI frames through a matrix process) for every other standard; a switch
// between the two replaces it.
//
// AsiRxImpl_Bb2 receives over two port functions: the ASI/SDI receive function (ASIRX block:
// status, rate and the receive settings) and the DMA function (CDMAC block: a 2 MiB ring in host
// memory that the card fills with 216-byte transparent units; BURSTFIFO block: the on-board
// FIFO's overflow). A receive thread moves the units every 10 ms through the converter into an
// 8 MiB receive FIFO, from which Read copies; GetFifoLoad and GetFlags run the same transfer
// first. A Read that cannot be served ends with ZQAPI_E_TIMEOUT once reception is stopped or no
// byte has arrived for two seconds.

#include "Zqapi/hal/ZqAf.h"
#include "Zqapi/hal/ZqPcieProxyCore.h"
#include "Zqapi/inpchannel/PortInpChannel.h"
#include "Zqapi/inpchannel/RxRingBuffer.h"
#include "Zqapi/inpchannel/TrpFmtConverter.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace Zqapi {

inline constexpr int ZQCAP_DMATESTMODE = 29;
inline constexpr int ZQCAP_INTINPUT = 53;
inline constexpr std::int32_t ZQIO_DMATESTMODE = 12;
inline constexpr std::int32_t ZQIO_FALSE = 19;

// The receive implementations' interface; every operation answers ZQAPI_E_NOT_SUPPORTED unless an
// implementation defines it (the SDI-frame ones ZQAPI_E_NOT_SDI_MODE).
class AsiSdiRxImpl_Bb2 {
public:
    AsiSdiRxImpl_Bb2(Device* device, std::int32_t portIndex, ZqPcieProxyCORE* core)
        : m_device(device), m_portIndex(portIndex), m_core(core)
    {
    }
    virtual ~AsiSdiRxImpl_Bb2() = default;
    AsiSdiRxImpl_Bb2(const AsiSdiRxImpl_Bb2&) = delete;
    AsiSdiRxImpl_Bb2& operator=(const AsiSdiRxImpl_Bb2&) = delete;

    virtual ZQAPI_RESULT ClearFlags(std::int32_t) { return ZQAPI_E_NOT_SUPPORTED; }
    virtual ZQAPI_RESULT DetectIoStd(std::int32_t&, std::int32_t&) { return ZQAPI_E_NOT_SUPPORTED; }
    virtual ZQAPI_RESULT SetEqualiser(std::int32_t) { return ZQAPI_E_NOT_SUPPORTED; }
    virtual ZQAPI_RESULT CheckSdiFrame(std::uint32_t*, const std::uint32_t*, std::int32_t&, bool&)
    {
        return ZQAPI_E_NOT_SDI_MODE;
    }
    virtual ZQAPI_RESULT GetFifoLoad(std::int32_t&) { return ZQAPI_E_NOT_SUPPORTED; }
    virtual ZQAPI_RESULT GetFlags(std::int32_t&, std::int32_t&) { return ZQAPI_E_NOT_SUPPORTED; }
    virtual ZQAPI_RESULT GetSdiFrameSize(std::uint32_t*, std::int32_t&, bool&) { return ZQAPI_E_NOT_SDI_MODE; }
    virtual ZQAPI_RESULT GetMaxFifoSize(std::int32_t&) { return ZQAPI_E_NOT_SUPPORTED; }
    virtual ZQAPI_RESULT GetRxControl(std::int32_t&) { return ZQAPI_E_NOT_SUPPORTED; }
    virtual ZQAPI_RESULT GetRxMode(std::int32_t&) { return ZQAPI_E_NOT_SUPPORTED; }
    virtual ZQAPI_RESULT GetStatistics(std::int32_t, ZqStatistic*) { return ZQAPI_E_NOT_SUPPORTED; }
    virtual ZQAPI_RESULT GetStatus(std::int32_t&, std::int32_t&, std::int32_t&, std::int32_t&, std::int32_t&,
                                   std::int32_t&)
    {
        return ZQAPI_E_NOT_SUPPORTED;
    }
    virtual ZQAPI_RESULT GetTsRateBps(std::int32_t&) { return ZQAPI_E_NOT_SUPPORTED; }
    virtual ZQAPI_RESULT GetAsiRxValue(std::int32_t&) { return ZQAPI_E_NOT_SUPPORTED; }
    virtual ZQAPI_RESULT Attach(bool) { return ZQAPI_E_NOT_SUPPORTED; }
    virtual ZQAPI_RESULT RefreshConfig() { return ZQAPI_OK; }
    virtual ZQAPI_RESULT GetSdiFrameFormat(bool&, std::int32_t&) { return ZQAPI_E_NOT_SUPPORTED; }
    virtual ZQAPI_RESULT PolarityControl(std::int32_t) { return ZQAPI_E_NOT_SUPPORTED; }
    virtual ZQAPI_RESULT Read(std::uint8_t*, std::int32_t) { return ZQAPI_E_NOT_SUPPORTED; }
    virtual ZQAPI_RESULT Reset(std::int32_t) { return ZQAPI_E_NOT_SUPPORTED; }
    virtual ZQAPI_RESULT ApplyIoConfig(const ZqIoConfigItem&) { return ZQAPI_E_NOT_SUPPORTED; }
    virtual ZQAPI_RESULT SetRxControl(std::int32_t) { return ZQAPI_E_NOT_SUPPORTED; }
    virtual ZQAPI_RESULT SetRxMode(std::int32_t) { return ZQAPI_E_NOT_SUPPORTED; }

protected:
    Device* m_device;  // not owned: the channel holds the reference
    std::int32_t m_portIndex;
    ZqPcieProxyCORE* m_core;  // the channel's own access object
};

class AsiRxImpl_Bb2 : public AsiSdiRxImpl_Bb2, public IConverterOutput {
public:
    static constexpr std::int32_t kDmaRingBytes = 2097152;
    static constexpr std::int32_t kFifoBytes = 8388608;
    static constexpr int kReadStallMs = 2000;

    AsiRxImpl_Bb2(Device* device, std::int32_t portIndex, ZqPcieProxyCORE* core);
    ~AsiRxImpl_Bb2() override;

    // Whether the port's functions could be claimed exclusively now; nothing stays claimed.
    static ZQAPI_RESULT ProbeExclusiveAccess(IZqDal* dal, std::int32_t portIndex);

    ZQAPI_RESULT ClearFlags(std::int32_t flags) override;
    ZQAPI_RESULT GetFifoLoad(std::int32_t& bytes) override;
    ZQAPI_RESULT GetFlags(std::int32_t& status, std::int32_t& latched) override;
    ZQAPI_RESULT GetMaxFifoSize(std::int32_t& bytes) override;
    ZQAPI_RESULT GetRxControl(std::int32_t& value) override;
    ZQAPI_RESULT GetRxMode(std::int32_t& mode) override;
    // Packet size (0, 2 188, 3 204), -1, clock detected, lock, rate ok, inverted.
    ZQAPI_RESULT GetStatus(std::int32_t& packetSize, std::int32_t& invalid, std::int32_t& clock, std::int32_t& lock,
                           std::int32_t& rateOk, std::int32_t& inverted) override;
    ZQAPI_RESULT GetTsRateBps(std::int32_t& rate) override;
    ZQAPI_RESULT GetAsiRxValue(std::int32_t& value) override;
    ZQAPI_RESULT Attach(bool exclusive) override;
    ZQAPI_RESULT PolarityControl(std::int32_t polarity) override;
    ZQAPI_RESULT Read(std::uint8_t* buffer, std::int32_t count) override;
    ZQAPI_RESULT Reset(std::int32_t mode) override;
    ZQAPI_RESULT ApplyIoConfig(const ZqIoConfigItem& item) override;
    ZQAPI_RESULT SetRxControl(std::int32_t state) override;
    ZQAPI_RESULT SetRxMode(std::int32_t mode) override;

    // IConverterOutput: the receive FIFO.
    int GetFreeSpace() override;
    void Write(const ZqTimeOfDay* time, std::uint32_t tag, const std::uint8_t* data, int length) override;

private:
    ZQAPI_RESULT AcquireFunctions(bool exclusive);
    void ReleaseFunctions();
    ZQAPI_RESULT TransferPass();
    ZQAPI_RESULT ClearFlagsLocked(std::int32_t flags);
    ZQAPI_RESULT StopLocked(std::unique_lock<std::recursive_mutex>& lock);
    void StopThread();
    void ThreadMain();

    bool m_exclusive = false;
    std::unique_ptr<ZqAf> m_dmaFunction;
    std::unique_ptr<ZqAf> m_asiFunction;
    std::int32_t m_rxControl = 0;
    std::int32_t m_rxMode = 17;
    std::recursive_mutex m_lock;
    RxRingBuffer m_fifo;
    ZqPalCDMAC_Rx* m_dma = nullptr;
    ZqPalBURSTFIFO_Rx* m_burst = nullptr;
    ZqProxyASIRX* m_asiRx = nullptr;
    bool m_ringAllocated = false;
    std::thread m_thread;
    std::mutex m_stopMutex;
    std::condition_variable m_stopCv;
    bool m_stopRequested = false;
    TrpFmtConverter m_converter{this};
};

class AsiSdiInpChannel_Bb2 : public PortInpChannel {
public:
    explicit AsiSdiInpChannel_Bb2(std::int32_t portIndex) : PortInpChannel(portIndex) {}
    ~AsiSdiInpChannel_Bb2() override;

    ZQAPI_RESULT DetectIoStd(std::int32_t& value, std::int32_t& subValue) override;
    ZQAPI_RESULT GetAsiRxValue(std::int32_t& value) override;
    ZQAPI_RESULT Attach(Device* device, bool exclusive) override;
    ZQAPI_RESULT RefreshConfig() override;
    ZQAPI_RESULT SetIoConfigItem(std::int32_t group, std::int32_t value, std::int32_t subValue, std::int64_t extra0 = -1,
                                 std::int64_t extra1 = -1) override;
    ZQAPI_RESULT SetLoopBackMode(std::int32_t on) override;
    ZQAPI_RESULT CheckReadArgs(const std::uint8_t* buffer, std::int32_t count) override;
    ZQAPI_RESULT ClearFlags(std::int32_t flags) override;
    ZQAPI_RESULT GetFifoLoad(std::int32_t& bytes) override;
    ZQAPI_RESULT GetFlags(std::int32_t& status, std::int32_t& latched) override;
    ZQAPI_RESULT GetMaxFifoSize(std::int32_t& bytes) override;
    ZQAPI_RESULT GetRxControl(std::int32_t& value) override;
    ZQAPI_RESULT GetRxMode(std::int32_t& mode) override;
    ZQAPI_RESULT GetStatus(std::int32_t& packetSize, std::int32_t& second, std::int32_t& lock, std::int32_t& bit0,
                           std::int32_t& bit1, std::int32_t& bit2) override;
    ZQAPI_RESULT GetTsRateBps(std::int32_t& rate) override;
    ZQAPI_RESULT LedControl(std::int32_t state) override;
    ZQAPI_RESULT PolarityControl(std::int32_t value) override;
    ZQAPI_RESULT SetEqualiser(std::int32_t on) override;
    ZQAPI_RESULT Read(std::uint8_t* buffer, std::int32_t count) override;
    ZQAPI_RESULT Reset(std::int32_t mode) override;
    ZQAPI_RESULT SetRxControl(std::int32_t value) override;
    ZQAPI_RESULT SetRxMode(std::int32_t mode) override;
    ZQAPI_RESULT CheckSdiFrame(std::uint32_t* buffer, const std::uint32_t* dataStart, std::int32_t& count,
                               bool& complete) override;
    ZQAPI_RESULT GetSdiFrameSize(std::uint32_t* buffer, std::int32_t& count, bool& complete) override;
    ZQAPI_RESULT GetSdiFrameFormat(bool& valid, std::int32_t& code) override;
    ZQAPI_RESULT GetStatistics(std::int32_t count, ZqStatistic* statistics) override;

    // Makes the implementation for an I/O standard: ASI, or SDI for any other.
    std::unique_ptr<AsiSdiRxImpl_Bb2> MakeImpl(std::int32_t ioStd);

private:
    ZqIoConfigItem m_genRef{};
    std::unique_ptr<ZqPcieProxyCORE> m_core;
    std::unique_ptr<AsiSdiRxImpl_Bb2> m_impl;
};

}  // namespace Zqapi
