#pragma once
// The IQ sources of the SDR receive channel of second-generation devices. Behind the channel's
// operations, when it owns the port's IQ receive chain, stands one object of ISdrRx: SdrRx, a
// software demodulator (BasicSwDemod) whose IQ source is the chain, for the standards; IqDirectRx
// for the IQ modulation types (15 and 78126315), which demodulates nothing and reads the chain's
// samples as they are. The channel swaps one for the other when the parameters change between
// IQ and the rest.
//
// No lock of their own: the channel serialises the calls.

#include "Zqapi/bb2/Bb2SdrRxUtils.h"
#include "Zqapi/bb2/SdrRxFwItf.h"
#include "Zqapi/swdemod/SoftDemodulation.h"
#include "Zqapi/inpchannel/InpChannel.h"
#include "Zqapi/values/ZqDemodPars.h"
#include "Zqapi/inpchannel/ZqPar.h"
#include "Zqapi/values/ZqStatistic.h"
#include "Zqapi/values/ZqStreamSelPars.h"

#include <memory>
#include <vector>

namespace Zqapi {

class ISdrRx {
public:
    virtual ~ISdrRx() = default;
    virtual bool IsIqSource() const = 0;
    virtual ZQAPI_RESULT ClearFlags(std::int32_t mask) = 0;
    virtual ZQAPI_RESULT GetFifoLoad(std::int32_t& bytes) = 0;
    virtual ZQAPI_RESULT GetFlags(std::int32_t& current, std::int32_t& latched) = 0;
    virtual bool IsLocked() = 0;
    virtual ZQAPI_RESULT GetFifoSize(std::int32_t& bytes) = 0;
    virtual ZQAPI_RESULT GetTsRateBps(std::int32_t& rate) = 0;
    virtual ZQAPI_RESULT Read(std::uint8_t* dst, std::int32_t n) = 0;
    virtual ZQAPI_RESULT Reset(std::int32_t mode) = 0;
    // Every item must be IODIR = INPUT or IOSTD = DEMOD (ZQAPI_E_NOT_SUPPORTED).
    virtual ZQAPI_RESULT CheckIoConfig(const ZqIoConfigItem* items, std::int32_t count);
    virtual ZQAPI_RESULT SetRxControl(std::int32_t state) = 0;
    virtual ZQAPI_RESULT SetRxMode(std::int32_t mode) = 0;
    virtual ZQAPI_RESULT GetDemodControl(ZqDemodPars& pars) = 0;
    virtual ZQAPI_RESULT ComputeIqRates(const ZqDemodPars& pars, IqRates& rates, TunerSettings& tuner) = 0;
    virtual ZQAPI_RESULT GetStatistics(std::int32_t count, ZqStatistic* stats) = 0;
    virtual ZQAPI_RESULT GetSupportedStatistics(std::vector<ZqStatistic>& stats) = 0;
    virtual ZQAPI_RESULT SetDemodControl(const ZqDemodPars& pars, std::int32_t sampleRate, std::int32_t inputRate) = 0;
    virtual ZQAPI_RESULT SetSpectralInversion(std::uint8_t invert) = 0;
    virtual ZQAPI_RESULT SetTunerFrequency(std::int64_t hz) = 0;
    // The software demodulator's settings (each item carries its own result) and its stream
    // selection; a source that demodulates nothing has neither.
    virtual ZQAPI_RESULT GetPars(std::vector<ZqPar>& pars) = 0;
    virtual ZQAPI_RESULT SetPars(const std::vector<ZqPar>& pars) = 0;
    virtual ZQAPI_RESULT GetSupportedPars(std::vector<ZqPar>& pars) = 0;
    virtual ZQAPI_RESULT GetStreamSelection(ZqStreamSelPars& sel) = 0;
    virtual ZQAPI_RESULT SetStreamSelection(const ZqStreamSelPars& sel) = 0;
};

class SdrRx : public ISdrRx {
public:
    SdrRx(SdrRxFwItf& chain, Bb2Trait rfFreq, Bb2Trait bandwidth, Bb2Trait sampleRate)
        : m_utils(std::move(rfFreq), std::move(bandwidth), std::move(sampleRate)),
          m_sw(std::make_unique<BasicSwDemod>(nullptr, -1, nullptr, &chain))
    {
    }
    ~SdrRx() override;

    bool IsIqSource() const override { return false; }
    ZQAPI_RESULT ClearFlags(std::int32_t mask) override { return m_sw->ClearFlags(mask); }
    ZQAPI_RESULT GetFifoLoad(std::int32_t& bytes) override { return m_sw->GetFifoLoad(bytes); }
    ZQAPI_RESULT GetFlags(std::int32_t& current, std::int32_t& latched) override { return m_sw->GetFlags(current, latched); }
    bool IsLocked() override { return m_sw->GetLock() != 0; }
    ZQAPI_RESULT GetFifoSize(std::int32_t& bytes) override { return m_sw->GetFifoSize(bytes); }
    ZQAPI_RESULT GetTsRateBps(std::int32_t& rate) override { return m_sw->GetTsRateBps(rate); }
    ZQAPI_RESULT Read(std::uint8_t* dst, std::int32_t n) override { return m_sw->Read(dst, n); }
    ZQAPI_RESULT Reset(std::int32_t mode) override { return m_sw->Reset(mode); }
    ZQAPI_RESULT SetRxControl(std::int32_t state) override { return m_sw->SetRxControl(state); }
    ZQAPI_RESULT SetRxMode(std::int32_t mode) override { return m_sw->SetRxMode(mode); }
    ZQAPI_RESULT GetDemodControl(ZqDemodPars& pars) override { return m_sw->GetDemodControl(&pars); }
    ZQAPI_RESULT ComputeIqRates(const ZqDemodPars& pars, IqRates& rates, TunerSettings& tuner) override
    {
        return m_utils.ComputeIqRates(pars, rates, tuner);
    }
    ZQAPI_RESULT GetStatistics(std::int32_t count, ZqStatistic* stats) override { return m_sw->GetStatistics(count, stats); }
    ZQAPI_RESULT GetSupportedStatistics(std::vector<ZqStatistic>& stats) override
    {
        return m_sw->GetSupportedStatistics(stats);
    }
    ZQAPI_RESULT SetDemodControl(const ZqDemodPars& pars, std::int32_t sampleRate, std::int32_t inputRate) override
    {
        return m_sw->SetDemodControl(pars, static_cast<double>(sampleRate), inputRate);
    }
    ZQAPI_RESULT SetSpectralInversion(std::uint8_t invert) override { return m_sw->SetSpectralInversion(invert); }
    ZQAPI_RESULT SetTunerFrequency(std::int64_t hz) override { return m_sw->SetTunerFrequency(hz); }
    ZQAPI_RESULT GetPars(std::vector<ZqPar>& pars) override { return m_sw->GetPars(pars); }
    ZQAPI_RESULT SetPars(const std::vector<ZqPar>& pars) override { return m_sw->SetPars(pars); }
    ZQAPI_RESULT GetSupportedPars(std::vector<ZqPar>& pars) override { return m_sw->GetSupportedPars(pars); }
    ZQAPI_RESULT GetStreamSelection(ZqStreamSelPars& sel) override { return m_sw->GetStreamSelection(sel); }
    ZQAPI_RESULT SetStreamSelection(const ZqStreamSelPars& sel) override { return m_sw->SetStreamSelection(sel); }

private:
    Bb2SdrRxUtils m_utils;
    std::unique_ptr<BasicSwDemod> m_sw;
};

class IqDirectRx : public ISdrRx {
public:
    IqDirectRx(SdrRxFwItf& chain, Bb2Trait rfFreq, Bb2Trait bandwidth, Bb2Trait sampleRate)
        : m_chain(chain), m_utils(std::move(rfFreq), std::move(bandwidth), std::move(sampleRate))
    {
    }

    bool IsIqSource() const override { return true; }
    ZQAPI_RESULT ClearFlags(std::int32_t mask) override { return m_chain.ClearFlags(mask); }
    ZQAPI_RESULT GetFifoLoad(std::int32_t& bytes) override { return m_chain.GetLoad(bytes); }
    ZQAPI_RESULT GetFlags(std::int32_t& current, std::int32_t& latched) override
    {
        return m_chain.GetFlags(current, latched);
    }
    bool IsLocked() override { return true; }
    ZQAPI_RESULT GetFifoSize(std::int32_t& bytes) override { return m_chain.GetBufferSize(bytes); }
    ZQAPI_RESULT GetTsRateBps(std::int32_t&) override { return ZQAPI_E_NOT_SUPPORTED; }
    ZQAPI_RESULT Read(std::uint8_t* dst, std::int32_t n) override { return m_chain.Read(dst, n); }
    ZQAPI_RESULT Reset(std::int32_t) override { return ZQAPI_OK; }
    // 1 needs parameters of an IQ type (ZQAPI_E_NOT_INITIALIZED).
    ZQAPI_RESULT SetRxControl(std::int32_t state) override;
    ZQAPI_RESULT SetRxMode(std::int32_t) override { return ZQAPI_OK; }
    ZQAPI_RESULT GetDemodControl(ZqDemodPars& pars) override
    {
        pars = m_pars;
        return ZQAPI_OK;
    }
    // IQ types only; "bw" and "samp" checked against the port's traits, not fitted.
    ZQAPI_RESULT ComputeIqRates(const ZqDemodPars& pars, IqRates& rates, TunerSettings& tuner) override;
    // Statistic 512 (lock) reads true; every other one ZQAPI_E_NOT_SUPPORTED.
    ZQAPI_RESULT GetStatistics(std::int32_t count, ZqStatistic* stats) override;
    ZQAPI_RESULT GetSupportedStatistics(std::vector<ZqStatistic>& stats) override;
    // The sample rate must be the parameters' "samp" (ZQAPI_E_INVALID_ARG); the chain's rates set.
    ZQAPI_RESULT SetDemodControl(const ZqDemodPars& pars, std::int32_t sampleRate, std::int32_t inputRate) override;
    ZQAPI_RESULT SetSpectralInversion(std::uint8_t invert) override { return m_chain.SetSpectralInversion(invert); }
    ZQAPI_RESULT SetTunerFrequency(std::int64_t) override { return ZQAPI_OK; }
    // No settings: every item answers ZQAPI_E_NOT_SUPPORTED, none is listed, setting them does
    // nothing; no stream to select.
    ZQAPI_RESULT GetPars(std::vector<ZqPar>& pars) override;
    ZQAPI_RESULT SetPars(const std::vector<ZqPar>&) override { return ZQAPI_OK; }
    ZQAPI_RESULT GetSupportedPars(std::vector<ZqPar>& pars) override
    {
        pars.clear();
        return ZQAPI_OK;
    }
    ZQAPI_RESULT GetStreamSelection(ZqStreamSelPars&) override { return ZQAPI_E_NOT_SUPPORTED; }
    ZQAPI_RESULT SetStreamSelection(const ZqStreamSelPars&) override { return ZQAPI_E_NOT_SUPPORTED; }

private:
    SdrRxFwItf& m_chain;
    Bb2SdrRxUtils m_utils;
    ZqDemodPars m_pars;
};

}  // namespace Zqapi
