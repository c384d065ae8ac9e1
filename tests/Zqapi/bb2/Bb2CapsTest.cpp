// Port capabilities from traits, the expected sets worked out by hand from the rule base: one
// port per rule family (flags, ranges, IQ profiles, video-standard implications) and the traps
// (a flag written with a value, a sample-rate range one step too short).
#include "Zqapi/bb2/Bb2DeviceDescriptor.h"
#include "Zqapi/bb2/Bb2Traits2Caps.h"
#include "Zqapi/public/CapabilityTable.h"

#include <gtest/gtest.h>

#include <map>

namespace Bb2CapsTest {

using namespace Zqapi;

ZqCapSet Named(std::initializer_list<const char*> names)
{
    ZqCapSet s;
    for (const char* n : names) {
        const int cap = CapabilityFromName(n);
        EXPECT_GE(cap, 0) << n;
        s |= ZqCapSet(cap);
    }
    return s;
}

ZqCapSet Range(int first, int last)
{
    ZqCapSet s;
    for (int n = first; n <= last; ++n) s |= ZqCapSet(n);
    return s;
}

Bb2Trait Flag(const char* name)
{
    Bb2Trait t;
    t.port = 1;
    t.name = name;
    t.kind = Bb2TraitKind::None;
    return t;
}

Bb2Trait Value(const char* name, std::int64_t v)
{
    Bb2Trait t = Flag(name);
    t.kind = Bb2TraitKind::Value;
    t.value = v;
    return t;
}

Bb2Trait Ranges(const char* name, std::vector<Bb2Range> ranges)
{
    Bb2Trait t = Flag(name);
    t.kind = Bb2TraitKind::Ranges;
    t.ranges = std::move(ranges);
    return t;
}

ZqCapSet CapsOf(const std::vector<Bb2Trait>& traits)
{
    Bb2DeviceDescriptor d;
    for (std::size_t i = 0; i < traits.size(); ++i) {
        d.traits.push_back(traits[i]);
        d.traitIndex[{traits[i].port, traits[i].name}] = static_cast<std::int32_t>(i);
    }
    d.parsed = true;
    ZqCapSet out(5);  // overwritten whole
    return GetBb2PortCaps(out, 1, d);
}

struct Case {
    const char* what;
    std::vector<Bb2Trait> traits;
    ZqCapSet expected;
};

TEST(Bb2Traits2Caps, RuleBase)
{
    const auto iq = [](std::int64_t bw, std::int64_t srLo, std::int64_t srHi) {
        return std::vector<Bb2Trait>{Flag("RX_IQ"), Value("RX_BANDWIDTH", bw), Ranges("RX_SAMPLRATE", {{srLo, srHi}})};
    };
    const Case cases[] = {
        {"nothing", {}, ZqCapSet{}},
        {"ASI input", {Flag("RX_ASI")}, Named({"INPUT", "ASI"})},
        {"ASI output", {Flag("TX_ASI")}, Named({"OUTPUT", "TS", "ASI"})},
        {"DVB-T2 demodulator", {Flag("RX_DVBT2")}, Named({"RX_DVBT2", "DEMOD", "INPUT"})},
        {"IQ, 8 MHz profile", iq(8000000, 9140000, 9150000),
         Named({"RX_IQ", "DEMOD", "INPUT", "RX_DVBC2", "RX_DVBT", "RX_DVBT2", "RX_T2MI", "RX_ADV", "RX_ADV_BASIC",
                "RX_ADV_T2", "TRPMODE", "TS"})},
        {"IQ, window one short", iq(8000000, 9140000, 9149999), Named({"RX_IQ", "DEMOD", "INPUT"})},
        {"IQ, ATSC 3.0 profile", iq(6000000, 6910000, 6920000),
         Named({"RX_IQ", "DEMOD", "INPUT", "RX_ADV", "RX_ADV_A3", "RX_ATSC3"})},
        {"IQ, 5 MS/s exactly",
         {Flag("RX_IQ"), Value("RX_BANDWIDTH", 10000000), Value("RX_SAMPLRATE", 5000000)},
         Named({"RX_IQ", "RX_CID", "DEMOD", "INPUT"})},
        {"IQ, wide band", {Flag("RX_IQ"), Ranges("RX_BANDWIDTH", {{1000000, 50000000}}), Ranges("RX_SAMPLRATE", {{40000000, 45000000}})},
         Named({"RX_IQ", "DEMOD", "INPUT", "RX_DVBS", "RX_ADV_BASIC", "RX_MAN_SYMRATE", "TRPMODE", "TS"})},
        {"VHF and UHF", {Ranges("RX_RFFREQ", {{47000000, 880000000}})}, Named({"VHF", "UHF"})},
        {"UHF only", {Ranges("RX_RFFREQ", {{100000000, 880000000}})}, Named({"UHF"})},
        {"L band", {Ranges("RX_RFFREQ", {{950000000, 2150000000}})}, Named({"LBAND"})},
        {"SD-SDI", {Flag("RX_SDSDI")}, Named({"SDI", "525I59_94", "625I50", "INPUT", "MATRIX2"})},
        {"3G-SDI output", {Flag("TX_3GSDI")}, Named({"3GSDI", "OUTPUT", "MATRIX2"}) | Range(108, 113)},
        {"12G and HD", {Flag("RX_12GSDI"), Flag("RX_HDSDI")},
         Named({"12GSDI", "HDSDI", "INPUT", "MATRIX2"}) | Range(102, 107) | Range(119, 139)},
        {"L3 mode with a value", {Value("RX_L3MODE", 1)}, ZqCapSet{}},
        {"L3 mode flag", {Flag("RX_L3MODE")}, Named({"L3MODE"})},
        {"DVB-S2 multistream", {Flag("RX_DVBS2"), Flag("RX_DVBS2_MIS"), Flag("RX_AUTO_SYMRATE"), Flag("RX_AUTO_SPECINV")},
         Named({"RX_DVBS2", "RX_DVBS2_MIS", "DEMOD", "INPUT", "RX_AUTO_SYMRATE", "RX_AUTO_SPECINV"})},
        {"quad link, TS flag", {Flag("TX_QUADLINK"), Flag("RX_TS"), Flag("RX_TRPMODE")}, Named({"QUADLINK", "TS", "TRPMODE"})},
        {"ISDB-T and QAM", {Flag("RX_ISDBT_1_3"), Flag("RX_QAMB")}, Named({"RX_ISDBT_1_3", "RX_QAMB", "DEMOD", "INPUT"})},
    };
    for (const auto& c : cases) {
        const ZqCapSet got = CapsOf(c.traits);
        EXPECT_EQ(got, c.expected) << c.what << ": got " << got.ToString() << ", expected " << c.expected.ToString();
    }
}

TEST(Bb2Traits2Caps, RulesAreEvaluatedOnceAndAnEmptyPredicateThrows)
{
    Bb2Traits2Caps rules;
    int calls = 0;
    Bb2CapRule rule;
    rule.predicate = [&calls] { return ++calls == 1; };
    EXPECT_TRUE(rules.RuleResult(rule));
    EXPECT_TRUE(rules.RuleResult(rule));
    EXPECT_EQ(calls, 1);
    Bb2CapRule empty;
    EXPECT_THROW(rules.RuleResult(empty), std::bad_function_call);
}

}  // namespace Bb2CapsTest
