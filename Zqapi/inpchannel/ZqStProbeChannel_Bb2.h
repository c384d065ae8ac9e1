#pragma once
// The receive channel of a probe port (MORVIKST capability) of a card driven through function
// blocks: the port's probe function collects data in a burst FIFO and moves it by DMA into a
// 64 MiB ring in host memory; the channel switches the two blocks on and off and copies out what
// the ring holds, unchanged. No receive mode, no standard detection, no framing. A Read waits
// for its data 1 MiB at a time and ends with ZQAPI_E_TIMEOUT once reception is stopped or no
// byte has come for two seconds.

#include "Zqapi/hal/ZqAf.h"
#include "Zqapi/hal/ZqPcieProxyCore.h"
#include "Zqapi/inpchannel/InpChannel.h"

#include <memory>

namespace Zqapi {

class ZqStProbeChannel_Bb2 : public InpChannel {
public:
    static constexpr std::int32_t kRingBytes = 67108864;
    static constexpr int kReadStallMs = 2000;

    explicit ZqStProbeChannel_Bb2(std::int32_t portIndex) : InpChannel(portIndex) {}
    ~ZqStProbeChannel_Bb2() override;

    ZQAPI_RESULT DetectIoStd(std::int32_t&, std::int32_t&) override { return ZQAPI_E_NOT_SUPPORTED; }
    ZQAPI_RESULT Attach(Device* device, bool exclusive) override;
    ZQAPI_RESULT SetLoopBackMode(std::int32_t) override { return ZQAPI_E_NOT_SUPPORTED; }
    ZQAPI_RESULT CheckReadArgs(const std::uint8_t* buffer, std::int32_t count) override;
    ZQAPI_RESULT GetFifoLoad(std::int32_t& bytes) override;
    ZQAPI_RESULT GetSdiFrameSize(std::uint32_t*, std::int32_t&, bool&) override { return ZQAPI_E_NOT_SDI_MODE; }
    ZQAPI_RESULT GetRxControl(std::int32_t& value) override;
    ZQAPI_RESULT Read(std::uint8_t* buffer, std::int32_t count) override;
    ZQAPI_RESULT Reset(std::int32_t mode) override;
    ZQAPI_RESULT SetRxControl(std::int32_t value) override;

private:
    void Release();

    std::unique_ptr<ZqPcieProxyCORE> m_core;
    std::unique_ptr<ZqAf> m_function;
    bool m_exclusiveTaken = false;
    ZqPalCDMAC_Rx* m_dma = nullptr;
    ZqPalBURSTFIFO_Rx* m_burst = nullptr;
    std::int32_t m_rxControl = 0;
};

}  // namespace Zqapi
