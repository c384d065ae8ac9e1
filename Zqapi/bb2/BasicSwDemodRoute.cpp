/*
 * Adapts the software demodulator object to the interface through which a demodulator channel
 * drives it. Each route holds one BasicSwDemod for its whole life and keeps no other state, so
 * settings, flags and received data all live in that object. The two factory functions choose
 * where its samples come from: a port's HAL, or an IQ receive chain. Most methods pass straight
 * through; the others fill in fixed arguments or convert between the two sides' argument forms.
 */
#include "Zqapi/bb2/BasicSwDemodRoute.h"

#include "Zqapi/bb2/AdvDemod_Bb2.h"

#include "Zqapi/swdemod/SoftDemodulation.h"

namespace Zqapi {

namespace {

// The constructor decides the sample source for good. The HAL form passes no chain; the chain form
// passes no HAL and -1 in place of a device type number.
class BasicSwDemodRoute : public ISwDemodRoute {
public:
    BasicSwDemodRoute(ZqHal* hal, std::int32_t typeNumber) : m_sw(hal, typeNumber, nullptr, nullptr) {}
    // Over an IQ chain: the demodulator's pump reads the chain itself.
    explicit BasicSwDemodRoute(IqDemodRxChannel* chain) : m_sw(nullptr, -1, chain, nullptr) {}
    // For samples that are already IQ: IF sampling is off and the IF frequency is 0. The input
    // rate is passed on separately from the sample rate, which Configure below cannot do.
    ZQAPI_RESULT ConfigureIq(const ZqDemodPars& pars, double rate, std::int32_t inputRate) override
    {
        return m_sw.Configure(pars, false, 0.0, rate, inputRate);
    }

    bool IsActive() const override { return m_sw.IsActive(); }
    bool IsSupported(const ZqDemodPars& pars) const override { return m_sw.IsSupported(pars); }
    ZQAPI_RESULT Deactivate() override { return m_sw.Deactivate(); }
    // The interface has no input rate in this form, so 0 is passed for it. Unlike ConfigureIq, the
    // caller decides here whether the samples come from an IF and at which frequency.
    ZQAPI_RESULT Configure(const ZqDemodPars& pars, bool ifSampling, double ifFrequency, double rate) override
    {
        return m_sw.Configure(pars, ifSampling, ifFrequency, rate, 0);
    }
    ZQAPI_RESULT SetTunerFrequency(std::int64_t frequency) override { return m_sw.SetTunerFrequency(frequency); }
    ZQAPI_RESULT ClearFlags(std::int32_t flags) override { return m_sw.ClearFlags(flags); }
    ZQAPI_RESULT GetFifoLoad(std::int32_t& bytes) override { return m_sw.GetFifoLoad(bytes); }
    ZQAPI_RESULT GetFlags(std::int32_t& status, std::int32_t& latched) override { return m_sw.GetFlags(status, latched); }
    ZQAPI_RESULT GetMaxFifoSize(std::int32_t& bytes) override { return m_sw.GetMaxFifoSize(bytes); }
    ZQAPI_RESULT GetTsRateBps(std::int32_t& rate) override { return m_sw.GetTsRateBps(rate); }
    ZQAPI_RESULT Read(std::uint8_t* buffer, std::int32_t count) override { return m_sw.Read(buffer, count); }
    ZQAPI_RESULT Reset(std::int32_t mode) override { return m_sw.Reset(mode); }
    ZQAPI_RESULT GetRxControl(std::int32_t& value) override { return m_sw.GetRxControl(value); }
    ZQAPI_RESULT SetRxControl(std::int32_t value) override { return m_sw.SetRxControl(value); }
    ZQAPI_RESULT GetRxMode(std::int32_t& mode) override { return m_sw.GetRxMode(mode); }
    ZQAPI_RESULT SetRxMode(std::int32_t mode) override { return m_sw.SetRxMode(mode); }
    // The demodulator takes the inversion as a number, here either 1 or 0.
    ZQAPI_RESULT SetSpectralInversion(bool inverted) override { return m_sw.SetSpectralInversion(inverted ? 1 : 0); }
    ZQAPI_RESULT GetStatus(std::int32_t& packetSize, std::int32_t& second, std::int32_t& lock, std::int32_t& bit0,
                           std::int32_t& bit1, std::int32_t& bit2) override
    {
        return m_sw.GetStatus(packetSize, second, lock, bit0, bit1, bit2);
    }
    ZQAPI_RESULT GetDemodControl(ZqDemodPars& pars) override { return m_sw.GetDemodControl(&pars); }
    ZQAPI_RESULT GetStatistics(std::int32_t count, ZqStatistic* statistics) override
    {
        return m_sw.GetStatistics(count, statistics);
    }
    ZQAPI_RESULT GetSupportedStatistics(std::int32_t& count, ZqStatistic* statistics) override
    {
        return m_sw.GetSupportedStatistics(count, statistics);
    }
    // The selection methods from here on follow one pattern: a Set or Select call stores a
    // selection in the demodulator, and the matching Get or Check call asks for it. No copy is
    // kept in the route, so there is nothing to bring in step after a Reset or Configure.
    ZQAPI_RESULT SetT2Plp(std::int32_t plp, std::int32_t common) override
    {
        return m_sw.SetStreamSelectionDvbT2(plp, common);
    }
    ZQAPI_RESULT GetT2Plp(std::int32_t& plp, std::int32_t& common) override
    {
        return m_sw.GetStreamSelectionDvbT2(plp, common);
    }
    ZQAPI_RESULT SetC2Plp(std::int32_t slice, std::int32_t plp, std::int32_t common) override
    {
        return m_sw.SetStreamSelectionDvbC2(slice, plp, common);
    }
    ZQAPI_RESULT GetC2Plp(std::int32_t& slice, std::int32_t& plp, std::int32_t& common) override
    {
        return m_sw.GetStreamSelectionDvbC2(slice, plp, common);
    }
    ZQAPI_RESULT SetAtsc3Plp(std::int32_t plp) override { return m_sw.SetStreamSelectionAtsc3(plp); }
    ZQAPI_RESULT GetAtsc3Plp(std::int32_t& plp) override { return m_sw.GetStreamSelectionAtsc3(plp); }
    // A Check method has no values to hand out; the result code alone is the answer.
    ZQAPI_RESULT CheckIsdbt() override { return m_sw.GetStreamSelectionIsdbt(); }
    ZQAPI_RESULT GetPars(std::int32_t count, ZqPar* pars) override { return m_sw.GetPars(count, pars); }
    ZQAPI_RESULT SetPars(std::int32_t count, const ZqPar* pars) override { return m_sw.SetPars(count, pars); }
    ZQAPI_RESULT GetSupportedPars(std::int32_t& count, ZqPar* pars) override
    {
        return m_sw.GetSupportedPars(count, pars);
    }
    ZQAPI_RESULT GetT2Mi(std::int32_t& pid, std::int32_t& rate) override
    {
        return m_sw.GetStreamSelectionT2Mi(pid, rate);
    }
    ZQAPI_RESULT SetT2Mi(std::int32_t pid, std::int32_t rate) override { return m_sw.SetStreamSelectionT2Mi(pid, rate); }
    // Kind 15 is the DVB-T stream, 5 the DAB ensemble, 4 a DAB sub-channel.
    ZQAPI_RESULT CheckKind15() override { return m_sw.GetStreamSelectionDvbT(); }
    ZQAPI_RESULT SelectKind15() override { return m_sw.SetStreamSelectionDvbT(); }
    ZQAPI_RESULT CheckKind5() override { return m_sw.GetStreamSelectionDabEnsemble(); }
    ZQAPI_RESULT SelectKind5() override { return m_sw.SetStreamSelectionDabEnsemble(); }
    // The demodulator describes this selection with six values, the interface with three. All six
    // are read into a local array and the first three copied out, only on success, so after a
    // failure the caller's values are unchanged.
    ZQAPI_RESULT GetKind4(std::int32_t (&values)[3]) override
    {
        std::int32_t all[6] = {};
        const ZQAPI_RESULT r = m_sw.GetStreamSelectionDabSubChannel(all);
        if (ZqSuccess(r))
            for (int k = 0; k < 3; ++k) values[k] = all[k];
        return r;
    }
    // The reverse of GetKind4: the three values go first and the rest are zero, so {1, 2, 3} is
    // sent as {1, 2, 3, 0, 0, 0}. Values in the last three places cannot be set, or seen, through
    // this interface.
    ZQAPI_RESULT SelectKind4(const std::int32_t (&values)[3]) override
    {
        const std::int32_t all[6] = {values[0], values[1], values[2], 0, 0, 0};
        return m_sw.SetStreamSelectionDabSubChannel(all);
    }

private:
    // Held by value, so it is destroyed with the route. In the chain form it must not outlive the
    // chain it was given.
    BasicSwDemod m_sw;
};

}  // namespace

// The HAL pointer goes to the demodulator as it is, without a test for null, unlike the chain in
// the function below.
std::unique_ptr<ISwDemodRoute> MakeBasicSwDemodRoute(ZqHal* portHal, std::int32_t typeNumber)
{
    return std::make_unique<BasicSwDemodRoute>(portHal, typeNumber);
}

// A null chain gives a null route instead of a demodulator without a source, so the caller has to
// test the pointer before using it.
std::unique_ptr<ISwDemodRoute> MakeIqChainSwDemodRoute(IqDemodRxChannel* chain)
{
    if (chain == nullptr) return nullptr;
    return std::make_unique<BasicSwDemodRoute>(chain);
}

}  // namespace Zqapi
