#pragma once
// The capability set of a second-generation device's port, derived from the traits its
// descriptor lists for the port: a fixed rule base of 39 trait slots, 13 profile rules that
// recognise the software-demodulation profiles of IQ ports from their bandwidth and sample-rate
// traits, and 41 capability rules. One object evaluates one port once; rule results are computed
// at most once and cached, as several rules ask for the same ones.

#include "Zqapi/bb2/Bb2DeviceDescriptor.h"
#include "Zqapi/public/ZqCapSet.h"

#include <functional>
#include <map>

namespace Zqapi {

struct Bb2CapRule {
    ZqCapSet caps;                    // empty for profile rules
    std::function<bool()> predicate;  // bound to the owning object
    bool evaluated = false;
    bool result = false;
};

class Bb2Traits2Caps {
public:
    struct TraitSlot {
        bool present = false;
        Bb2Trait trait;
    };

    Bb2Traits2Caps() = default;
    Bb2Traits2Caps(const Bb2Traits2Caps&) = delete;
    Bb2Traits2Caps& operator=(const Bb2Traits2Caps&) = delete;

    void LoadTraits(std::int32_t port, const Bb2DeviceDescriptor& descriptor);
    void BuildIqProfiles();
    void BuildCapRules();
    // out = in OR the set the capability table associates with the lowest capability of `in`.
    static void WithImpliedCaps(ZqCapSet& out, const ZqCapSet& in);
    // The cached result, or the predicate's, stored.
    bool RuleResult(Bb2CapRule& rule);
    // LoadTraits, both rule tables, then every capability rule in ascending number.
    ZqCapSet Evaluate(std::int32_t port, const Bb2DeviceDescriptor& descriptor);

    // The names looked up for the trait numbers 0 to 38.
    static const char* TraitName(int number);

private:
    bool Flag(int trait) const;
    bool CoversRange(int trait, std::int64_t lo, std::int64_t hi) const;
    bool Profile(int n) { return RuleResult(m_iqProfiles.at(n)); }
    bool Cap(int n) { return RuleResult(m_capRules.at(n)); }
    bool IqProfile(std::int64_t bwLo, std::int64_t bwHi, std::int64_t srLo, std::int64_t srHi) const;

    std::map<int, TraitSlot> m_traits;
    std::map<int, Bb2CapRule> m_iqProfiles;
    std::map<int, Bb2CapRule> m_capRules;
};

}  // namespace Zqapi
