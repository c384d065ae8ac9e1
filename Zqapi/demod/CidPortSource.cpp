/*
 * Sets up a receiver port as an IQ sample source by attaching its channel, checking the device,
 * and then setting the demodulator and the tuner, stopping at the first failure.
 */
#include "Zqapi/demod/CidPortSource.h"

#include "Zqapi/public/device/ZqDevice.h"
#include "Zqapi/values/ZqDemodPars.h"

namespace Zqapi {

namespace {
constexpr std::int32_t kCidDeviceType = 376;
}

ZQAPI_RESULT CidPortSource::Attach(ZqDeviceInt* device, std::int32_t port, bool exclusive)
{
    ZQAPI_RESULT r = m_Channel.AttachToPort(device, port, exclusive, false);
    if (ZqFailed(r))
        return r;
    // Set before the remaining steps: when one of them fails the channel stays attached, and
    // Release must still detach it.
    m_Attached = true;
    if (device->TypeNumber() != kCidDeviceType)
        return ZQAPI_E_NOT_SUPPORTED;
    ZqDemodPars pars;
    r = pars.SetModType(ZQ_MOD_IQ);
    if (ZqFailed(r))
        return r;
    if (ZqDemodParsIq* iq = pars.GetIqPars()) {
        iq->m_Bandwidth = 1700000;
        iq->m_IqDataType = 1;
        iq->m_SampleRate = 1792000;
    }
    r = m_Channel.SetDemodControl(&pars);
    if (ZqFailed(r))
        return r;
    return m_Channel.SetTunerFrequency(1000000000, -1);
}

ZQAPI_RESULT CidPortSource::Release()
{
    if (!m_Attached)
        return ZQAPI_OK;
    const ZQAPI_RESULT r = m_Channel.Detach(1);
    // A failed detach keeps the flag, so Release can be called again.
    if (!ZqFailed(r))
        m_Attached = false;
    return r;
}

}  // namespace Zqapi
