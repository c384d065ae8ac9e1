/*
 * Shuts the software demodulator down, checks I/O configurations for both kinds of source, and
 * implements the source that passes the chain's IQ samples through unchanged. In that direct
 * source SetDemodControl hands both rates to the chain and keeps the parameters, and a start is
 * refused until IQ parameters have been kept, so SetDemodControl has to come before
 * SetRxControl(1).
 */
#include "Zqapi/bb2/SdrIqSources.h"

namespace Zqapi {

ZQAPI_RESULT ISdrRx::CheckIoConfig(const ZqIoConfigItem* items, std::int32_t count)
{
    // With a count of 0 the list passes and items is not touched.
    for (std::int32_t i = 0; i < count; ++i) {
        const ZqIoConfigItem& item = items[i];
        const bool dir = item.m_Group == ZQIO_IODIR && item.m_Value == ZQIO_INPUT;
        const bool standard = item.m_Group == ZQIO_IOSTD && item.m_Value == ZQIO_DEMOD;
        if (!dir && !standard) return ZQAPI_E_NOT_SUPPORTED;
    }
    return ZQAPI_OK;
}

SdrRx::~SdrRx()
{
    // Idle first: a release while receiving is refused, and the demodulator would keep the
    // parameters and the chain it was given.
    m_sw->SetRxControl(0);
    m_sw->Release();
}

ZQAPI_RESULT IqDirectRx::SetRxControl(std::int32_t state)
{
    // Only a start is guarded; a stop reaches the chain whatever parameters are held.
    if (state == 1 && !m_pars.IsIq()) return ZQAPI_E_NOT_INITIALIZED;
    return m_chain.SetStreaming(state);
}

ZQAPI_RESULT IqDirectRx::ComputeIqRates(const ZqDemodPars& pars, IqRates& rates, TunerSettings& tuner)
{
    if (!pars.IsIq()) return ZQAPI_E_NOT_SUPPORTED;
    return m_utils.ComputeIqRates(pars, rates, tuner);
}

ZQAPI_RESULT IqDirectRx::GetPars(std::vector<ZqPar>& pars)
{
    // The refusal is carried by the items, while the call itself succeeds.
    for (ZqPar& p : pars)
        p.m_Result = ZQAPI_E_NOT_SUPPORTED;
    return ZQAPI_OK;
}

ZQAPI_RESULT IqDirectRx::GetStatistics(std::int32_t count, ZqStatistic* stats)
{
    if (count > 0 && stats == nullptr) return ZQAPI_E_INVALID_BUF;
    for (std::int32_t i = 0; i < count; ++i) {
        ZqStatistic& s = stats[i];
        if (s.m_StatId == 512) {
            s.SetId(512);
            s.m_ValueType = ZqStatistic::kBool;
            s.m_ValueBool = true;
            s.m_Result = ZQAPI_OK;
        } else {
            s.m_Result = ZQAPI_E_NOT_SUPPORTED;
        }
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT IqDirectRx::GetSupportedStatistics(std::vector<ZqStatistic>& stats)
{
    stats.emplace_back(512);
    return ZQAPI_OK;
}

ZQAPI_RESULT IqDirectRx::SetDemodControl(const ZqDemodPars& pars, std::int32_t sampleRate, std::int32_t inputRate)
{
    if (!pars.IsIq()) return ZQAPI_E_NOT_SUPPORTED;
    const ZqDemodParsIq* iq = pars.GetIqPars();
    if (iq == nullptr || sampleRate != iq->m_SampleRate) return ZQAPI_E_INVALID_ARG;
    ZQAPI_RESULT r = m_chain.SetIqSampleRate(sampleRate);
    if (ZqSuccess(r)) r = m_chain.SetFrontEndRate(inputRate);
    // Kept only once the chain has taken both rates, so after a failure GetDemodControl still
    // answers the earlier parameters.
    if (ZqSuccess(r)) m_pars = pars;
    return r;
}

}  // namespace Zqapi
