/*
 * Turns demodulation parameters into the sample rate, bandwidth and tuner settings a receive port
 * can deliver. The port's limits come from device traits. ComputeIqRates passes IQ parameters
 * through once they are checked; for other modulations it takes nominal figures from SdrNominalOf
 * and moves them onto the port's limits with Fit, bandwidth first because the sample rate is
 * scaled from the fitted bandwidth. FbDemodPortIqTuning runs the same calculation against built-in
 * limits instead of a descriptor. IsModulationSupported is separate and consults capabilities
 * only.
 */
#include "Zqapi/bb2/Bb2SdrRxUtils.h"

#include "Zqapi/inpchannel/DemodInpChannel_Bb2.h"

#include <cmath>
#include <limits>

namespace Zqapi {

// All three traits are required. On failure, those found before the missing one stay in the
// caller's outputs, so use them only after ZQAPI_OK.
ZQAPI_RESULT ReadSdrRxTraits(const Bb2DeviceDescriptor& descriptor, std::int32_t port, Bb2Trait& rfFreq,
                             Bb2Trait& bandwidth, Bb2Trait& sampleRate)
{
    if (!descriptor.FindTrait({port, "RX_RFFREQ"}, rfFreq)) return ZQAPI_E_NOT_SUPPORTED;
    if (!descriptor.FindTrait({port, "RX_BANDWIDTH"}, bandwidth)) return ZQAPI_E_NOT_SUPPORTED;
    if (!descriptor.FindTrait({port, "RX_SAMPLRATE"}, sampleRate)) return ZQAPI_E_NOT_SUPPORTED;
    return ZQAPI_OK;
}

// A fixed value must match exactly, and range ends are inclusive. A trait of another kind, or with
// no ranges, supports no frequency.
bool Bb2SdrRxUtils::IsFrequencySupported(std::int64_t frequency) const
{
    if (m_rfFreq.kind == Bb2TraitKind::Value) return m_rfFreq.value == frequency;
    if (m_rfFreq.kind != Bb2TraitKind::Ranges) return false;
    for (const Bb2Range& r : m_rfFreq.ranges)
        if (r.low <= frequency && frequency <= r.high) return true;
    return false;
}

// Picks the port value for a wanted one: a range containing it within 1%, else the nearest range
// start above it. With single-point ranges at 6000000 and 7000000, a target of 6050000 gives
// 6000000, while 6500000 matches neither and gives 7000000. `out` is written only on success.
bool Bb2SdrRxUtils::Fit(double target, const Bb2Trait& trait, std::int32_t& out)
{
    // Trait values are 64-bit but results 32-bit, so they are limited before the narrowing cast.
    auto clamp32 = [](std::int64_t v) {
        return static_cast<std::int32_t>(std::min<std::int64_t>(std::max<std::int64_t>(v, INT32_MIN), INT32_MAX));
    };
    if (trait.kind == Bb2TraitKind::Value) {
        if (target > static_cast<double>(trait.value) * 0.99) return false;
        out = clamp32(trait.value);
        return true;
    }
    if (trait.kind != Bb2TraitKind::Ranges || trait.ranges.empty()) return false;
    for (const Bb2Range& r : trait.ranges) {
        if (static_cast<double>(r.low) * 0.99 <= target && target <= static_cast<double>(r.high) * 1.01) {
            // The 1% tolerance only decides the match; the result is pulled back inside the range.
            // The first matching range wins, so the order of the ranges matters where they
            // overlap.
            double v = std::min(target, static_cast<double>(r.high));
            if (v < static_cast<double>(r.low)) v = static_cast<double>(r.low);
            out = clamp32(static_cast<std::int64_t>(v));
            return true;
        }
    }
    bool found = false;
    std::int64_t best = 0;
    for (const Bb2Range& r : trait.ranges)
        if (static_cast<double>(r.low) * 1.01 > target && (!found || r.low < best)) {
            best = r.low;
            found = true;
        }
    // Every range lies below the target, and a narrower value is not substituted.
    if (!found) return false;
    out = clamp32(best);
    return true;
}

namespace {

// Wanted figures before the port's limits are applied. `standard` ends up in the tuner settings
// and `demodType` in the IQ rates.
struct SdrNominal {
    std::int32_t b = 0;  // channel bandwidth, Hz
    double c = 0.0;      // nominal sample rate, Hz
    std::int32_t standard = 0;
    std::int32_t demodType = 0;
};

// DVB-T, DVB-T2 and ISDB-T share their sample rates by bandwidth.
double SdrOfdmRate(std::int32_t b)
{
    switch (b) {
    case 1700000: return 1845070.4225352113;
    case 5000000: return 5714285.714285715;
    case 6000000: return 6857142.857142857;
    case 7000000: return 8000000.0;
    case 8000000: return 9142857.142857144;
    case 10000000: return 11428571.42857143;
    // Zero marks an unknown width; ComputeIqRates would refuse it as an invalid rate.
    default: return 0.0;
    }
}

// b from a symbol rate and the standard's roll-off factor, truncated toward zero.
ZQAPI_RESULT SdrSymbolBased(std::int32_t symb, double factor, SdrNominal& n)
{
    // Only -1 is refused here. Zero and other negative rates pass on and are caught by the range
    // checks in ComputeIqRates.
    if (symb == -1) return ZQAPI_E_INVALID_SYMRATE;
    n.b = static_cast<std::int32_t>(std::trunc(static_cast<double>(symb) * factor));
    return ZQAPI_OK;
}

// Shared by the rate calculation and the capability check, so a type added here changes both. Type
// 36 is not in the set.
bool SdrIsS2Family(std::int32_t t)
{
    return (t >= 32 && t <= 35) || t == 37 || (t >= 60 && t <= 67);
}

ZQAPI_RESULT SdrNominalOf(const ZqDemodPars& pars, SdrNominal& n)
{
    const std::int32_t t = pars.GetModType();
    // The cast is for the getters; the parameters are only read through the pointers they return.
    auto& p = const_cast<ZqDemodPars&>(pars);
    if (t == ZQ_MOD_ATSC) {
        n = {6000000, 7174825.0, 2, 1};
        return ZQAPI_OK;
    }
    if (t == ZQ_MOD_ATSC3) {
        const auto* a = p.GetAtsc3Pars();
        // Absent parameters become -1, which the range check then refuses before the table is
        // indexed. The other bandwidth codes below use the same device.
        const std::int32_t bw = a ? a->m_Bandwidth : -1;
        if (bw < 0 || bw > 2) return ZQAPI_E_INVALID_MODPARS;
        static constexpr double kRates[] = {6912000.0, 8064000.0, 9216000.0};
        n = {6000000 + 1000000 * bw, kRates[bw], 4, 0};
        return ZQAPI_OK;
    }
    if (t == ZQ_MOD_DAB) {
        n = {1700000, 2048000.0, 4, 0};
        return ZQAPI_OK;
    }
    if ((t >= 3 && t <= 8) || t == ZQ_MOD_QAM_B) {
        const auto* q = p.GetQamPars();
        if (q == nullptr) return ZQAPI_E_INVALID_MODPARS;
        double factor = 0.0;
        std::int32_t standard = 1;
        switch (q->m_Annex) {
        case 1: factor = 1.13; break;
        case 2: factor = 1.15; break;
        case 3:
            // For this annex the roll-off depends on the constellation, so the modulation type
            // matters as well as the symbol rate.
            factor = t == ZQ_MOD_QAM64 ? 1.18 : 1.12;
            standard = 6;
            break;
        default: return ZQAPI_E_INVALID_MODPARS;
        }
        const ZQAPI_RESULT r = SdrSymbolBased(q->m_SymRate, factor, n);
        if (ZqFailed(r)) return r;
        n.c = static_cast<double>(n.b) * 4.0 / 3.0;
        n.standard = standard;
        n.demodType = 1;
        return ZQAPI_OK;
    }
    if (t == ZQ_MOD_DVBC2) {
        const auto* c2 = p.GetC2Pars();
        const std::int32_t bw = c2 ? c2->m_Bandwidth : -1;
        if (bw == 6) n = {6000000, 6857142.857142857, 4, 0};
        else if (bw == 8) n = {8000000, 9142857.142857144, 4, 0};
        else return ZQAPI_E_INVALID_MODPARS;
        return ZQAPI_OK;
    }
    if (t == ZQ_MOD_DVBS) {
        const auto* s = p.GetDvbSPars();
        if (s == nullptr) return ZQAPI_E_INVALID_MODPARS;
        const ZQAPI_RESULT r = SdrSymbolBased(s->m_SymRate, 1.35, n);
        if (ZqFailed(r)) return r;
        n.c = (static_cast<double>(n.b) + 2600000.0) * 1.05;
        n.standard = 7;
        n.demodType = 1;
        return ZQAPI_OK;
    }
    if (SdrIsS2Family(t)) {
        const auto* s = p.GetS2Pars();
        if (s == nullptr) return ZQAPI_E_INVALID_MODPARS;
        const ZQAPI_RESULT r = SdrSymbolBased(s->m_SymRate, 1.2, n);
        if (ZqFailed(r)) return r;
        // Below 41000000 symbols/s the rate is the bandwidth plus a fixed 2.6 MHz, raised by 15%:
        // 30000000 gives a bandwidth of 36000000 and a rate of about 44390000. From 41000000 on it
        // is 4/3 of the symbol rate.
        n.c = s->m_SymRate < 41000000 ? (static_cast<double>(n.b) + 2600000.0) * 1.15
                                      : static_cast<double>(s->m_SymRate) * 4.0 / 3.0;
        n.standard = 7;
        n.demodType = 1;
        return ZQAPI_OK;
    }
    if (t == ZQ_MOD_DVBT) {
        const auto* d = p.GetDvbTPars();
        const std::int32_t bw = d ? d->m_Bandwidth : -1;
        if (bw < 1 || bw > 4) return ZQAPI_E_INVALID_MODPARS;
        // Codes 1 to 4 stand for 5 to 8 MHz: code 3 gives 7000000 and a rate of 8000000.
        n.b = 4000000 + 1000000 * bw;
        n.c = SdrOfdmRate(n.b);
        n.standard = 4;
        n.demodType = 0;
        return ZQAPI_OK;
    }
    if (t == ZQ_MOD_DVBT2) {
        const auto* d = p.GetT2Pars();
        const std::int32_t bw = d ? d->m_Bandwidth : -1;
        static constexpr std::int32_t kB[] = {1700000, 5000000, 6000000, 7000000, 8000000, 10000000};
        if (bw < 0 || bw > 5) return ZQAPI_E_INVALID_MODPARS;
        n.b = kB[bw];
        n.c = SdrOfdmRate(n.b);
        n.standard = 4;
        n.demodType = 0;
        return ZQAPI_OK;
    }
    if (t == ZQ_MOD_ISDBT) {
        const auto* d = p.GetIsdbtPars();
        const std::int32_t bw = d ? d->m_Bandwidth : -1;
        if (bw != 16 && bw != 32 && bw != 48 && bw != 64) return ZQAPI_E_INVALID_MODPARS;
        // The codes are multiples of 16, so 48 gives 4000000 + 3 * 1000000 = 7000000.
        n.b = 4000000 + 1000000 * (bw / 16);
        n.c = SdrOfdmRate(n.b);
        n.standard = 3;
        n.demodType = 0;
        return ZQAPI_OK;
    }
    return ZQAPI_E_INVALID_MODE;
}

}  // namespace

ZQAPI_RESULT Bb2SdrRxUtils::ComputeIqRates(const ZqDemodPars& pars, IqRates& rates, TunerSettings& tuner) const
{
    if (pars.IsIq()) {
        const ZqDemodParsIq* iq = pars.GetIqPars();
        if (iq == nullptr) return ZQAPI_E_INVALID_MODPARS;
        // IQ settings are explicit requests: an unsupported value is refused, not moved to a
        // nearby one.
        if (!IsBandwidthSupported(iq->m_Bandwidth)) return ZQAPI_E_INVALID_BANDWIDTH;
        if (!IsSampleRateSupported(iq->m_SampleRate)) return ZQAPI_E_INVALID_SAMPRATE;
        rates = {iq->m_Bandwidth, iq->m_IqDataType, iq->m_SampleRate};
        tuner = {iq->m_IqDataType != 0 ? 1 : 4, iq->m_Bandwidth};
        return ZQAPI_OK;
    }
    SdrNominal n;
    ZQAPI_RESULT r = SdrNominalOf(pars, n);
    if (ZqFailed(r)) return r;
    // A zero symbol rate ends here for QAM, whose rate is proportional to the bandwidth. For DVB-S
    // the fixed margin keeps the rate positive, so the next check is needed to prevent a division
    // by zero.
    if (n.c <= 0.0 || n.c >= 2147483647.0) return ZQAPI_E_INVALID_RATE;
    if (n.b <= 0) return ZQAPI_E_INVALID_BANDWIDTH;
    std::int32_t f = 0;
    if (!Fit(static_cast<double>(n.b), m_bandwidth, f)) return ZQAPI_E_NOT_SUPPORTED;
    // Keeps the ratio of rate to bandwidth when Fit changed the bandwidth: a QAM channel of
    // 5750000 fitted to 6000000 needs about 8000000 samples/s.
    const double g = std::trunc(static_cast<double>(f) * n.c / static_cast<double>(n.b));
    if (g <= 0.0) return ZQAPI_E_INVALID_RATE;
    std::int32_t m = 0;
    if (!Fit(g, m_sampleRate, m)) return ZQAPI_E_NOT_SUPPORTED;
    rates = {f, n.demodType, m};
    tuner = {n.standard, f};
    return ZQAPI_OK;
}

bool IsModulationSupported(const ZqCapSet& caps, const ZqDemodPars& pars)
{
    const std::int32_t t = pars.GetModType();
    // Accepted without consulting the capabilities.
    if (t == ZQ_MOD_IQ_2) return true;
    std::int32_t cap = -1;
    if (t == ZQ_MOD_DVBS) cap = 197;
    else if ((t >= 3 && t <= 8) || t == ZQ_MOD_QAM_B) {
        const auto* q = const_cast<ZqDemodPars&>(pars).GetQamPars();
        const std::int32_t annex = q ? q->m_Annex : 0;
        // An unknown annex or absent QAM parameters leave -1, which the final test turns into
        // false.
        cap = annex == 2 ? 208 : annex == 3 ? 209 : annex == 1 ? 210 : -1;
    } else if (t == ZQ_MOD_DVBT) cap = 200;
    else if (t == ZQ_MOD_ATSC) cap = 189;
    else if (t == ZQ_MOD_DVBT2) cap = 201;
    else if (t == ZQ_MOD_ISDBT) cap = 205;
    else if (t == ZQ_MOD_IQ) cap = 203;
    else if (SdrIsS2Family(t)) cap = 198;
    else if (t == ZQ_MOD_DVBC2) cap = 195;
    else if (t == ZQ_MOD_DAB) cap = 193;
    else if (t == ZQ_MOD_ATSC3) cap = 190;
    return cap >= 0 && caps.Has(cap);
}

// Tuning for a port described by constants plus the caller's RF limits. `out` is left untouched on
// failure.
ZQAPI_RESULT FbDemodPortIqTuning(const ZqDemodPars& pars, std::int32_t port, std::int32_t lowerRfMHz,
                                 std::int32_t upperRfMHz, DemodIqTuning& out)
{
    auto trait = [port](const char* name, std::vector<Bb2Range> ranges) {
        Bb2Trait t;
        t.port = port;
        t.name = name;
        t.kind = Bb2TraitKind::Ranges;
        t.ranges = std::move(ranges);
        return t;
    };
    const Bb2SdrRxUtils utils(
        trait("RX_RFFREQ", {{std::int64_t{lowerRfMHz} * 1000000, std::int64_t{upperRfMHz} * 1000000}}),
        trait("RX_BANDWIDTH",
              {{1700000, 1700000}, {5000000, 5000000}, {6000000, 6000000}, {7000000, 7000000}, {8000000, 8000000}}),
        trait("RX_SAMPLRATE", {{156250, 40000000}}));
    IqRates rates;
    TunerSettings tuner;
    const ZQAPI_RESULT r = utils.ComputeIqRates(pars, rates, tuner);
    if (ZqFailed(r)) return r;
    out.tunerBandwidth = tuner.bandwidth;
    out.tunerStandard = tuner.standard;
    out.iqBandwidth = rates.bandwidth;
    out.iqSampleRate = rates.sampleRate;
    return ZQAPI_OK;
}

}  // namespace Zqapi
