#pragma once
// The carrier-ID sample source of a receiver port: the port's input channel, set to IQ samples at
// 1,792,000 per second.

#include "Zqapi/demod/CidSampleReader.h"
#include "Zqapi/public/inpchannel/ZqInpChannel.h"

namespace Zqapi {

class ZqDeviceInt;

class CidPortSource : public ICidSampleSource {
public:
    // Attaches the channel, checks the device type (376), sets the IQ parameters and tunes to
    // 1 GHz; the channel's failure, or ZQAPI_E_NOT_SUPPORTED for another device type.
    ZQAPI_RESULT Attach(ZqDeviceInt* device, std::int32_t port, bool exclusive);
    ZQAPI_RESULT Release() override;

    ZQAPI_RESULT SetTunerFrequency(std::int64_t hz) override { return m_Channel.SetTunerFrequency(hz, -1); }
    ZQAPI_RESULT ClearFifo() override { return m_Channel.ClearFifo(); }
    ZQAPI_RESULT SetRxControl(std::int32_t value) override { return m_Channel.SetRxControl(value); }
    ZQAPI_RESULT GetFifoLoad(std::int32_t& bytes) override { return m_Channel.GetFifoLoad(bytes); }
    ZQAPI_RESULT Read(std::uint8_t* buffer, std::int32_t bytes) override { return m_Channel.Read(buffer, bytes); }
    ZQAPI_RESULT GetFlags(std::int32_t& status, std::int32_t& latched) override
    {
        return m_Channel.GetFlags(status, latched);
    }
    ZQAPI_RESULT ClearFlags(std::int32_t latched) override { return m_Channel.ClearFlags(latched); }

private:
    ZqInpChannel m_Channel;
    bool m_Attached = false;
};

}  // namespace Zqapi
