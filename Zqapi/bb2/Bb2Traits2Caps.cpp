#include "Zqapi/bb2/Bb2Traits2Caps.h"

#include "Zqapi/public/CapabilityTable.h"

#include <initializer_list>

namespace Zqapi {

namespace {

constexpr const char* kBb2TraitNames[39] = {
    "RX_ASI",       "RX_ATSC",    "RX_ATSC3",    "RX_AUTO_SPECINV", "RX_AUTO_SYMRATE", "RX_BANDWIDTH", "RX_DAB",
    "RX_DVBC2",     "RX_DVBCID",  "RX_DVBS",     "RX_DVBS2",        "RX_DVBS2_MIS",    "RX_DVBT",      "RX_DVBT2",
    "RX_HDSDI",     "RX_IQ",      "RX_ISDBT",    "RX_ISDBT_1_3",    "RX_L3MODE",       "RX_MAN_SYMRATE", "RX_QAMA",
    "RX_QAMB",      "RX_QAMC",    "RX_QUADLINK", "RX_RFFREQ",       "RX_SAMPLRATE",    "RX_SDSDI",     "RX_TRPMODE",
    "RX_TS",        "RX_3GSDI",   "RX_6GSDI",    "RX_12GSDI",       "TX_ASI",          "TX_HDSDI",     "TX_QUADLINK",
    "TX_SDSDI",     "TX_3GSDI",   "TX_6GSDI",    "TX_12GSDI"};

// The trait numbers by name.
enum Bb2TraitNo {
    T_RX_ASI = 0, T_RX_ATSC, T_RX_ATSC3, T_RX_AUTO_SPECINV, T_RX_AUTO_SYMRATE, T_RX_BANDWIDTH, T_RX_DAB,
    T_RX_DVBC2, T_RX_DVBCID, T_RX_DVBS, T_RX_DVBS2, T_RX_DVBS2_MIS, T_RX_DVBT, T_RX_DVBT2, T_RX_HDSDI, T_RX_IQ,
    T_RX_ISDBT, T_RX_ISDBT_1_3, T_RX_L3MODE, T_RX_MAN_SYMRATE, T_RX_QAMA, T_RX_QAMB, T_RX_QAMC, T_RX_QUADLINK,
    T_RX_RFFREQ, T_RX_SAMPLRATE, T_RX_SDSDI, T_RX_TRPMODE, T_RX_TS, T_RX_3GSDI, T_RX_6GSDI, T_RX_12GSDI, T_TX_ASI,
    T_TX_HDSDI, T_TX_QUADLINK, T_TX_SDSDI, T_TX_3GSDI, T_TX_6GSDI, T_TX_12GSDI
};

}  // namespace

const char* Bb2Traits2Caps::TraitName(int number)
{
    return number >= 0 && number < 39 ? kBb2TraitNames[number] : nullptr;
}

void Bb2Traits2Caps::LoadTraits(std::int32_t port, const Bb2DeviceDescriptor& descriptor)
{
    m_traits.clear();
    for (int n = 0; n < 39; ++n) {
        TraitSlot slot;
        slot.present = descriptor.FindTrait({port, kBb2TraitNames[n]}, slot.trait);
        if (!slot.present) slot.trait = Bb2Trait{};
        m_traits.emplace(n, std::move(slot));
    }
}

bool Bb2Traits2Caps::Flag(int trait) const
{
    const TraitSlot& s = m_traits.at(trait);
    return s.present && s.trait.kind == Bb2TraitKind::None;
}

bool Bb2Traits2Caps::CoversRange(int trait, std::int64_t lo, std::int64_t hi) const
{
    const TraitSlot& s = m_traits.at(trait);
    return s.present && s.trait.CoversRange(lo, hi);
}

bool Bb2Traits2Caps::IqProfile(std::int64_t bwLo, std::int64_t bwHi, std::int64_t srLo, std::int64_t srHi) const
{
    return CoversRange(T_RX_BANDWIDTH, bwLo, bwHi) && Flag(T_RX_IQ) && CoversRange(T_RX_SAMPLRATE, srLo, srHi);
}

void Bb2Traits2Caps::BuildIqProfiles()
{
    m_iqProfiles.clear();
    struct Profile {
        std::int64_t bwLo, bwHi, srLo, srHi;
    };
    static constexpr Profile kProfiles[13] = {
        {6000000, 6000000, 7170000, 7180000},     // 0
        {6000000, 6000000, 6910000, 6920000},     // 1
        {1700000, 1700000, 7380000, 7390000},     // 2
        {8000000, 8000000, 9140000, 9150000},     // 3
        {10000000, 10000000, 5000000, 5000000},   // 4
        {40000000, 45000000, 40000000, 45000000}, // 5
        {0, 0, 0, 0},                             // 6: never
        {8000000, 8000000, 9140000, 9150000},     // 7
        {8000000, 8000000, 9140000, 9150000},     // 8
        {6000000, 6000000, 6850000, 6860000},     // 9
        {8000000, 8000000, 10600000, 10700000},   // 10
        {6000000, 6000000, 8000000, 8000000},     // 11
        {6000000, 6000000, 8000000, 8000000},     // 12
    };
    for (int n = 0; n < 13; ++n) {
        Bb2CapRule rule;
        if (n == 6)
            rule.predicate = [] { return false; };
        else
            rule.predicate = [this, p = kProfiles[n]] { return IqProfile(p.bwLo, p.bwHi, p.srLo, p.srHi); };
        m_iqProfiles.emplace(n, std::move(rule));
    }
}

void Bb2Traits2Caps::WithImpliedCaps(ZqCapSet& out, const ZqCapSet& in)
{
    ZqCapSet implied;
    const int first = in.GetFirstCap();
    if (first >= 0 && first < kCapabilityCount) implied = CapabilityTable[static_cast<std::size_t>(first)].m_SubCaps;
    out = in | implied;
}

void Bb2Traits2Caps::BuildCapRules()
{
    m_capRules.clear();
    auto anyFlag = [this](std::initializer_list<int> traits) {
        for (int t : traits)
            if (Flag(t)) return true;
        return false;
    };
    auto anyProfile = [this](std::initializer_list<int> profiles) {
        for (int p : profiles)
            if (Profile(p)) return true;
        return false;
    };
    auto add = [this](int n, int cap, bool implied, std::function<bool()> predicate) {
        Bb2CapRule rule;
        if (implied)
            WithImpliedCaps(rule.caps, ZqCapSet(cap));
        else
            rule.caps = ZqCapSet(cap);
        rule.predicate = std::move(predicate);
        m_capRules.emplace(n, std::move(rule));
    };
    // A capability of a flag trait, or of the profiles given.
    auto flagOr = [=](int trait, std::initializer_list<int> profiles) {
        const std::vector<int> p(profiles);
        return [=] {
            if (anyFlag({trait})) return true;
            for (int n : p)
                if (anyProfile({n})) return true;
            return false;
        };
    };
    static const std::initializer_list<int> kTrpProfiles = {0, 3, 5, 6, 7, 8, 9, 10, 11, 12};

    add(0, 37, false, [=] { return anyProfile({8, 1}); });
    add(1, 38, false, [=] { return anyProfile({1}); });
    add(2, 39, false, [=] { return anyProfile({0, 2, 3, 5, 6, 7, 10, 11, 12}); });
    add(3, 40, false, [=] { return anyProfile({8}); });
    add(4, 41, false, [=] { return anyFlag({T_RX_AUTO_SPECINV}); });
    add(5, 42, false, [=] { return anyFlag({T_RX_AUTO_SYMRATE}); });
    add(6, 43, false, [=] { return anyFlag({T_RX_MAN_SYMRATE}) || anyProfile({0, 5, 6, 10, 11, 12}); });
    add(7, 44, false, [this] { return CoversRange(T_RX_RFFREQ, 950000000, 2150000000); });
    add(8, 45, false, [this] { return CoversRange(T_RX_RFFREQ, 47000000, 300000000); });
    add(9, 46, false, [this] { return CoversRange(T_RX_RFFREQ, 300000000, 880000000); });
    add(10, 52, false, [=, this] {
        return Cap(21) || anyFlag({T_RX_ASI, T_RX_SDSDI, T_RX_HDSDI, T_RX_3GSDI, T_RX_6GSDI, T_RX_12GSDI});
    });
    add(11, 56, false, [=] { return anyFlag({T_TX_ASI, T_TX_SDSDI, T_TX_HDSDI, T_TX_3GSDI, T_TX_6GSDI, T_TX_12GSDI}); });
    add(12, 67, false, [=] { return anyFlag({T_RX_L3MODE}) || anyProfile({6}); });
    add(13, 69, false, [=] {
        return anyFlag({T_RX_SDSDI, T_RX_HDSDI, T_RX_3GSDI, T_RX_6GSDI, T_RX_12GSDI, T_TX_SDSDI, T_TX_HDSDI,
                        T_TX_3GSDI, T_TX_6GSDI, T_TX_12GSDI});
    });
    add(14, 71, false, [=] { return anyFlag({T_RX_QUADLINK, T_TX_QUADLINK}); });
    add(15, 79, false, [=] { return anyFlag({T_RX_TRPMODE}) || anyProfile(kTrpProfiles); });
    add(16, 80, false, [=] { return anyFlag({T_RX_TS, T_TX_ASI}) || anyProfile(kTrpProfiles); });
    add(17, 83, true, [=] { return anyFlag({T_RX_12GSDI, T_TX_12GSDI}); });
    add(18, 84, true, [=] { return anyFlag({T_RX_3GSDI, T_TX_3GSDI}); });
    add(19, 85, true, [=] { return anyFlag({T_RX_6GSDI, T_TX_6GSDI}); });
    add(20, 86, false, [=] { return anyFlag({T_RX_ASI, T_TX_ASI}); });
    add(21, 89, false, [this] {
        for (int n : {24, 25, 27, 28, 30, 31, 33, 34, 35, 36, 38, 39, 40})
            if (Cap(n)) return true;
        return false;
    });
    add(22, 92, true, [=] { return anyFlag({T_RX_HDSDI, T_TX_HDSDI}); });
    add(23, 99, true, [=] { return anyFlag({T_RX_SDSDI, T_TX_SDSDI}); });
    add(24, 189, false, flagOr(T_RX_ATSC, {0}));
    add(25, 190, false, flagOr(T_RX_ATSC3, {1}));
    add(27, 193, false, flagOr(T_RX_DAB, {2}));
    add(28, 195, false, flagOr(T_RX_DVBC2, {3}));
    add(29, 196, false, flagOr(T_RX_DVBCID, {4}));
    add(30, 197, false, flagOr(T_RX_DVBS, {5}));
    add(31, 198, false, flagOr(T_RX_DVBS2, {6}));
    add(32, 199, false, flagOr(T_RX_DVBS2_MIS, {6}));
    add(33, 200, false, flagOr(T_RX_DVBT, {7}));
    add(34, 201, false, flagOr(T_RX_DVBT2, {8}));
    add(35, 203, false, [=] { return anyFlag({T_RX_IQ}); });
    add(36, 205, false, flagOr(T_RX_ISDBT, {9}));
    add(37, 206, false, flagOr(T_RX_ISDBT_1_3, {9}));
    add(38, 208, false, flagOr(T_RX_QAMA, {10}));
    add(39, 209, false, flagOr(T_RX_QAMB, {11}));
    add(40, 210, false, flagOr(T_RX_QAMC, {12}));
    add(41, 211, false, [=] { return anyProfile({8}); });
}

bool Bb2Traits2Caps::RuleResult(Bb2CapRule& rule)
{
    if (!rule.evaluated) {
        rule.result = rule.predicate();  // an empty predicate throws std::bad_function_call
        rule.evaluated = true;
    }
    return rule.result;
}

ZqCapSet Bb2Traits2Caps::Evaluate(std::int32_t port, const Bb2DeviceDescriptor& descriptor)
{
    LoadTraits(port, descriptor);
    BuildIqProfiles();
    BuildCapRules();
    ZqCapSet result;
    result.Clear();
    for (auto& [number, rule] : m_capRules)
        if (RuleResult(rule)) result |= rule.caps;
    return result;
}

ZqCapSet& GetBb2PortCaps(ZqCapSet& out, std::int32_t port, const Bb2DeviceDescriptor& descriptor)
{
    Bb2Traits2Caps rules;
    out = rules.Evaluate(port, descriptor);
    return out;
}

}  // namespace Zqapi
