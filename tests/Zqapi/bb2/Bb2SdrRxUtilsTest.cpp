// Receive rates of a software-demodulating second-generation port: per-standard nominal values
// fitted into the port's bandwidth and sample-rate traits, as a table of cases computed by hand
// from the rate rules; the IQ parameters checked, not fitted; the capability test per standard.
#include "Zqapi/bb2/Bb2SdrRxUtils.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace Bb2SdrRxUtilsTest {

using namespace Zqapi;

// Only the kind and the list are filled in, so whoever reads the trait has to go by its kind. Both
// ends of a range count as inside, as SingleValueChecks shows.
Bb2Trait Ranges(const char* name, std::vector<Bb2Range> ranges)
{
    Bb2Trait t;
    t.name = name;
    t.kind = Bb2TraitKind::Ranges;
    t.ranges = std::move(ranges);
    return t;
}

// This kind holds one number instead of intervals, so a plain check accepts just that number:
// 9142857 passes below and 9142858 does not.
Bb2Trait Value(const char* name, std::int64_t v)
{
    Bb2Trait t;
    t.name = name;
    t.kind = Bb2TraitKind::Value;
    t.value = v;
    return t;
}

// fill runs after SetModType, so the type change cannot overwrite what it writes. A refused type
// is recorded as a failure with its number, but the test goes on with the parameters as they are.
ZqDemodPars Pars(std::int32_t type, const std::function<void(ZqDemodPars&)>& fill = {})
{
    ZqDemodPars p;
    EXPECT_EQ(p.SetModType(type), ZQAPI_OK) << type;
    if (fill) fill(p);
    return p;
}

// bw is a bandwidth code, not hertz: in the table below 4 leads to 8000000, while 0 is refused as
// invalid parameters.
ZqDemodPars DvbT(std::int32_t bw)
{
    return Pars(ZQ_MOD_DVBT, [bw](ZqDemodPars& p) { p.GetDvbTPars()->m_Bandwidth = bw; });
}

// Unlike the DVB-T code, bw and samp are plain hertz and come back unchanged when the traits allow
// them; type comes back as demodType.
ZqDemodPars Iq(std::int32_t bw, std::int32_t type, std::int32_t samp)
{
    return Pars(ZQ_MOD_IQ, [=](ZqDemodPars& p) { *p.GetIqPars() = {bw, type, samp}; });
}

// Two bands with a gap from 862 to 950 MHz, so a check that looked only at the lowest and highest
// bound would wrongly accept 900 MHz.
const Bb2Trait kRf = Ranges("RX_RFFREQ", {{47000000, 862000000}, {950000000, 2150000000}});
// This trait and the next are wide enough to leave the nominal values of the table alone, so a
// case that uses them shows the rate rule itself and not the fitting.
const Bb2Trait kWideBw = Ranges("RX_BANDWIDTH", {{1000000, 60000000}});
const Bb2Trait kWideSr = Ranges("RX_SAMPLRATE", {{156250, 100000000}});

TEST(Bb2SdrRxUtils, RatesFittedIntoTheTraits)
{
    // rates and standard are compared only when result is ZQAPI_OK; refused cases fill them with
    // {} and 0 as placeholders.
    struct Case {
        const char* what;
        ZqDemodPars pars;
        Bb2Trait bandwidth;
        Bb2Trait sampleRate;
        ZQAPI_RESULT result;
        IqRates rates;
        std::int32_t standard;
    };
    // Ranges whose two ends are equal allow single points, so a target between them has to move up
    // to the next point or be refused.
    const Bb2Trait sixOrEight = Ranges("RX_BANDWIDTH", {{6000000, 6000000}, {8000000, 8000000}});
    const Bb2Trait fiveOrEight = Ranges("RX_BANDWIDTH", {{5000000, 5000000}, {8000000, 8000000}});
    // The first field is the annex, where 3 selects annex B; the case with 4 is refused although
    // its symbol rate is set.
    auto qamB = [](std::int32_t type, std::int32_t symb) {
        return Pars(type, [symb](ZqDemodPars& p) { *p.GetQamPars() = {3, 0, symb}; });
    };
    auto s2 = [](std::int32_t symb) { return Pars(32, [symb](ZqDemodPars& p) { p.GetS2Pars()->m_SymRate = symb; }); };
    // Sample rates follow from the fitted bandwidth, not the nominal one, and fractions are
    // dropped. DVB-T uses 8/7: 8000000 gives 9142857, and 7950000 gives 9085714. Annex B at 256
    // points widens 5360537 baud by 1.12 to 6003801, and 4/3 of that is 8005068; at 64 points the
    // factor is 1.18. The two DVB-S2 rows stand on either side of a switch at 41 Mbaud: one baud
    // less raises the sample rate from 54666666 to 59569997.
    const std::vector<Case> cases = {
        {"DVB-T 8 MHz", DvbT(4), sixOrEight, kWideSr, ZQAPI_OK, {8000000, 0, 9142857}, 4},
        {"DVB-T 7 MHz takes the range above", DvbT(3), fiveOrEight, kWideSr, ZQAPI_OK, {8000000, 0, 9142857}, 4},
        {"clamped down to a range within 1 %", DvbT(4), Ranges("RX_BANDWIDTH", {{7950000, 7950000}}), kWideSr, ZQAPI_OK,
         {7950000, 0, 9085714}, 4},
        {"raised to a range within 1 %", DvbT(4), Ranges("RX_BANDWIDTH", {{8050000, 9000000}}), kWideSr, ZQAPI_OK,
         {8050000, 0, 9200000}, 4},
        {"a value trait equal to the target is refused", DvbT(4), Value("RX_BANDWIDTH", 8000000), kWideSr,
         ZQAPI_E_NOT_SUPPORTED, {}, 0},
        {"a value trait above the target", DvbT(2), Value("RX_BANDWIDTH", 8000000), kWideSr, ZQAPI_OK,
         {8000000, 0, 9142857}, 4},
        {"no sample-rate trait", DvbT(4), kWideBw, Bb2Trait{}, ZQAPI_E_NOT_SUPPORTED, {}, 0},
        {"sample rate raised into its range", DvbT(4), kWideBw, Ranges("RX_SAMPLRATE", {{9200000, 9300000}}), ZQAPI_OK,
         {8000000, 0, 9200000}, 4},
        {"no range above the target", DvbT(4), Ranges("RX_BANDWIDTH", {{1000000, 6000000}}), kWideSr,
         ZQAPI_E_NOT_SUPPORTED, {}, 0},
        {"DVB-T bandwidth code 0", DvbT(0), kWideBw, kWideSr, ZQAPI_E_INVALID_MODPARS, {}, 0},
        {"QAM annex B 256", qamB(ZQ_MOD_QAM256, 5360537), kWideBw, kWideSr, ZQAPI_OK, {6003801, 1, 8005068}, 6},
        {"QAM annex B 64", qamB(ZQ_MOD_QAM64, 5056941), kWideBw, kWideSr, ZQAPI_OK, {5967190, 1, 7956253}, 6},
        {"QAM symbol rate not set", qamB(ZQ_MOD_QAM256, -1), kWideBw, kWideSr, ZQAPI_E_INVALID_SYMRATE, {}, 0},
        {"QAM annex 4", Pars(ZQ_MOD_QAM64, [](ZqDemodPars& p) { *p.GetQamPars() = {4, 0, 6900000}; }), kWideBw,
         kWideSr, ZQAPI_E_INVALID_MODPARS, {}, 0},
        {"DVB-S2 at 41 Mbaud", s2(41000000), kWideBw, kWideSr, ZQAPI_OK, {49200000, 1, 54666666}, 7},
        {"DVB-S2 one baud below", s2(40999999), kWideBw, kWideSr, ZQAPI_OK, {49199998, 1, 59569997}, 7},
        {"ATSC 3.0 8 MHz", Pars(ZQ_MOD_ATSC3, [](ZqDemodPars& p) { p.GetAtsc3Pars()->m_Bandwidth = 2; }), kWideBw,
         kWideSr, ZQAPI_OK, {8000000, 0, 9216000}, 4},
        {"DAB", Pars(ZQ_MOD_DAB), kWideBw, kWideSr, ZQAPI_OK, {1700000, 0, 2048000}, 4},
        {"ATSC", Pars(ZQ_MOD_ATSC), kWideBw, kWideSr, ZQAPI_OK, {6000000, 1, 7174825}, 2},
        {"ISDB-T 6 MHz", Pars(ZQ_MOD_ISDBT, [](ZqDemodPars& p) { p.GetIsdbtPars()->m_Bandwidth = 32; }), kWideBw,
         kWideSr, ZQAPI_OK, {6000000, 0, 6857142}, 3},
        {"DVB-T2 1.7 MHz", Pars(ZQ_MOD_DVBT2, [](ZqDemodPars& p) { p.GetT2Pars()->m_Bandwidth = 0; }), kWideBw,
         kWideSr, ZQAPI_OK, {1700000, 0, 1845070}, 4},
        {"IQ, data type 0", Iq(8000000, 0, 10000000), kWideBw, kWideSr, ZQAPI_OK, {8000000, 0, 10000000}, 4},
        {"IQ, data type 1", Iq(8000000, 1, 10000000), kWideBw, kWideSr, ZQAPI_OK, {8000000, 1, 10000000}, 1},
        {"IQ sample rate outside", Iq(8000000, 0, 150000), kWideBw, kWideSr, ZQAPI_E_INVALID_SAMPRATE, {}, 0},
        {"IQ bandwidth outside, checked first", Iq(80000000, 0, 150000), kWideBw, kWideSr, ZQAPI_E_INVALID_BANDWIDTH,
         {}, 0},
        {"another family's IQ type", Pars(ZQ_MOD_IQ4807), kWideBw, kWideSr, ZQAPI_E_INVALID_MODE, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bb2SdrRxUtils utils(kRf, c.bandwidth, c.sampleRate);
        // No case expects -7, so a field that still holds it was not written.
        IqRates rates{-7, -7, -7};
        TunerSettings tuner{-7, -7};
        // A wrong result ends the whole test here, because the checks below depend on which branch
        // the case belongs to.
        ASSERT_EQ(utils.ComputeIqRates(c.pars, rates, tuner), c.result);
        if (c.result != ZQAPI_OK) {
            EXPECT_EQ(rates.bandwidth, -7);  // untouched
            EXPECT_EQ(tuner.standard, -7);
            continue;
        }
        EXPECT_EQ(rates.bandwidth, c.rates.bandwidth);
        EXPECT_EQ(rates.demodType, c.rates.demodType);
        EXPECT_EQ(rates.sampleRate, c.rates.sampleRate);
        EXPECT_EQ(tuner.standard, c.standard);
        // The tuner has to get the bandwidth after fitting: for the 7 MHz case that is 8000000,
        // the same value the demodulator side uses.
        EXPECT_EQ(tuner.bandwidth, rates.bandwidth);
    }
}

TEST(Bb2SdrRxUtils, SingleValueChecks)
{
    // These checks test a value as it stands and never fit it: 7 MHz is refused here, although
    // ComputeIqRates would move such a target up to the 8 MHz point.
    const Bb2SdrRxUtils utils(kRf, Ranges("RX_BANDWIDTH", {{6000000, 6000000}, {8000000, 8000000}}),
                              Value("RX_SAMPLRATE", 9142857));
    EXPECT_TRUE(utils.IsFrequencySupported(47000000));
    EXPECT_TRUE(utils.IsFrequencySupported(862000000));
    EXPECT_FALSE(utils.IsFrequencySupported(862000001));
    EXPECT_FALSE(utils.IsFrequencySupported(46999999));
    EXPECT_TRUE(utils.IsFrequencySupported(2150000000));
    EXPECT_FALSE(utils.IsFrequencySupported(900000000));
    EXPECT_TRUE(utils.IsBandwidthSupported(8000000));
    EXPECT_FALSE(utils.IsBandwidthSupported(7000000));
    EXPECT_TRUE(utils.IsSampleRateSupported(9142857));
    EXPECT_FALSE(utils.IsSampleRateSupported(9142858));
    // A port without the traits supports nothing; a missing trait does not mean "no limit".
    const Bb2SdrRxUtils none(Bb2Trait{}, Bb2Trait{}, Bb2Trait{});
    EXPECT_FALSE(none.IsFrequencySupported(500000000));
}

TEST(Bb2SdrRxUtils, CapabilityPerStandard)
{
    ZqCapSet caps;
    // The set is emptied first, so the refusals below depend only on the capabilities added here.
    caps.Clear();
    caps |= ZqCapSet(200);  // DVB-T
    caps |= ZqCapSet(209);  // QAM annex B
    EXPECT_TRUE(IsModulationSupported(caps, DvbT(4)));
    EXPECT_FALSE(IsModulationSupported(caps, Pars(ZQ_MOD_DVBT2)));
    EXPECT_TRUE(IsModulationSupported(caps, Pars(ZQ_MOD_QAM256, [](ZqDemodPars& p) { p.GetQamPars()->m_Annex = 3; })));
    // The constellation is the same as in the line above and only the annex differs, so the
    // capability has to be chosen by annex as well as by type.
    EXPECT_FALSE(IsModulationSupported(caps, Pars(ZQ_MOD_QAM256, [](ZqDemodPars& p) { p.GetQamPars()->m_Annex = 2; })));
    EXPECT_FALSE(IsModulationSupported(caps, Iq(8000000, 0, 10000000)));
    EXPECT_TRUE(IsModulationSupported(caps, Pars(ZQ_MOD_IQ_2)));  // no capability asked
    // Capability 203 is what turns the refused IQ case above into an accepted one; it does not
    // cover ZQ_MOD_IQ4807.
    caps |= ZqCapSet(203);
    EXPECT_TRUE(IsModulationSupported(caps, Iq(8000000, 0, 10000000)));
    EXPECT_FALSE(IsModulationSupported(caps, Pars(ZQ_MOD_IQ4807)));
}

}  // namespace Bb2SdrRxUtilsTest
