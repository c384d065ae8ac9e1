#pragma once
// Bb2SdrRxUtils: what a software-demodulating receiver of a second-generation device tells the
// demodulation service before it tunes - the tuner standard code, the tuner (and IQ) bandwidth
// and the IQ sample rate - derived from the demodulation parameters and fitted into the limits
// that the port states as three traits ("RX_RFFREQ", "RX_BANDWIDTH", "RX_SAMPLRATE"). No state
// beyond the three traits, no I/O.

#include "Zqapi/bb2/Bb2DeviceDescriptor.h"
#include "Zqapi/public/ZqCapSet.h"
#include "Zqapi/public/ZqResult.h"
#include "Zqapi/values/ZqDemodPars.h"

#include <cstdint>

namespace Zqapi {

struct IqRates {
    std::int32_t bandwidth = 0;   // Hz
    std::int32_t demodType = 0;   // the service's IQ data type
    std::int32_t sampleRate = 0;  // Hz
};

struct TunerSettings {
    std::int32_t standard = 0;   // the tuner standard code sent to the service
    std::int32_t bandwidth = 0;  // Hz, equal to IqRates::bandwidth
};

// The three traits of a 1-based port, in the order RX_RFFREQ, RX_BANDWIDTH, RX_SAMPLRATE; the
// first one missing stops with ZQAPI_E_NOT_SUPPORTED.
ZQAPI_RESULT ReadSdrRxTraits(const Bb2DeviceDescriptor& descriptor, std::int32_t port, Bb2Trait& rfFreq,
                             Bb2Trait& bandwidth, Bb2Trait& sampleRate);

class Bb2SdrRxUtils {
public:
    Bb2SdrRxUtils(Bb2Trait rfFreq, Bb2Trait bandwidth, Bb2Trait sampleRate)
        : m_rfFreq(std::move(rfFreq)), m_bandwidth(std::move(bandwidth)), m_sampleRate(std::move(sampleRate))
    {
    }
    virtual ~Bb2SdrRxUtils() = default;

    // The outputs are written only on success. ZQAPI_E_INVALID_MODE for a standard without a row,
    // ZQAPI_E_INVALID_MODPARS for a bandwidth or annex outside its row, ZQAPI_E_INVALID_SYMRATE
    // for a symbol rate not set, ZQAPI_E_INVALID_RATE / ZQAPI_E_INVALID_BANDWIDTH for nominal
    // values out of range, ZQAPI_E_NOT_SUPPORTED when a value cannot be fitted into its trait;
    // IQ parameters are checked, not fitted (ZQAPI_E_INVALID_BANDWIDTH, ZQAPI_E_INVALID_SAMPRATE).
    ZQAPI_RESULT ComputeIqRates(const ZqDemodPars& pars, IqRates& rates, TunerSettings& tuner) const;
    bool IsFrequencySupported(std::int64_t frequency) const;
    bool IsBandwidthSupported(std::int32_t bandwidth) const { return m_bandwidth.Covers(bandwidth); }
    bool IsSampleRateSupported(std::int32_t rate) const { return m_sampleRate.Covers(rate); }

    // The fitting rule: a value trait must lie clearly above the target (more than 0.99 of its
    // value); a range takes the target clamped into it when the target lies within 1 % of it, else
    // the nearest range above gives its low end. False when nothing fits.
    static bool Fit(double target, const Bb2Trait& trait, std::int32_t& out);

    const Bb2Trait& RfFreq() const { return m_rfFreq; }

private:
    Bb2Trait m_rfFreq;
    Bb2Trait m_bandwidth;
    Bb2Trait m_sampleRate;
};

struct DemodIqTuning;
// The IQ tuning of a demodulator port of a card driven through function blocks (device type
// 2131): the rates of its parameters within the port's receive limits, which are the RF range
// (from the limits in MHz), the bandwidths 1.7, 5, 6, 7 and 8 MHz, and sample rates from 156,250
// to 40,000,000 Hz. port is 1-based.
ZQAPI_RESULT FbDemodPortIqTuning(const ZqDemodPars& pars, std::int32_t port, std::int32_t lowerRfMHz,
                                 std::int32_t upperRfMHz, DemodIqTuning& out);

// Whether a port with these capabilities receives the parameters' standard (type 78126315 always).
bool IsModulationSupported(const ZqCapSet& portCaps, const ZqDemodPars& pars);

}  // namespace Zqapi
