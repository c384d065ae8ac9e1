/*
 * Builds one table of I/O configuration codes and answers capability and validity questions from
 * it. Codes 0 to 9 are groups, 10 to 17 boolean groups, 18 and 19 their TRUE and FALSE, and the
 * codes from 20 up values and sub-values. The constructor fills in each entry's flags, capability
 * number and member set; the queries look codes up through Find and only read. Checking a
 * combination and collecting its capabilities are separate calls, and neither does the other's
 * work.
 */
#include "Zqapi/os/IoConfigTable.h"

#include "Zqapi/public/CapabilityTable.h"

namespace Zqapi {

namespace {

// Builds the set of the codes first to last, both included; it stays as default-constructed when
// last is below first.
ZqCapSet IoConfigRange(int first, int last)
{
    ZqCapSet set;
    for (int c = first; c <= last; ++c) set |= ZqCapSet(c);
    return set;
}

// The sign test comes first, so a negative code such as the -1 for "none" never reaches Has.
bool IoConfigMember(const ZqCapSet& set, std::int32_t code) { return code >= 0 && set.Has(code); }

}  // namespace

// The table is built on the first call; the language makes that initialisation thread-safe, and
// later callers share the same const object.
const IoConfigTable& IoConfigTable::Instance()
{
    static const IoConfigTable table;
    return table;
}

IoConfigTable::IoConfigTable()
{
    struct Group {
        const char* name;
        int first, last, second;  // values first..last, and one more (-1: none)
    };
    static constexpr Group kGroups[10] = {
        {"IODIR", 20, 25, -1},       {"IOSTD", 31, 49, -1},      {"IODOWNSCALE", 92, 93, -1},
        {"PWRMODE", 94, 95, -1},     {"RFCLKSEL", 96, 97, -1},   {"SPICLKSEL", 98, 99, -1},
        {"SPIMODE", 100, 103, -1},   {"SPISTD", 104, 106, -1},   {"TSRATESEL", 107, 110, -1},
        {"TODREFSEL", 111, 112, -1}};
    // The position in kGroups is the group's code, so reordering the rows renumbers the groups.
    for (int g = 0; g < 10; ++g) {
        IoConfigInfo& e = m_entries[static_cast<std::size_t>(g)];
        e.m_Name = kGroups[g].name;
        e.m_Cap = -1;
        e.m_IsGroup = true;
        e.m_Members = IoConfigRange(kGroups[g].first, kGroups[g].last);
    }
    static constexpr const char* kBoolGroups[8] = {"AUTOBFGEN", "BW",      "DMATESTMODE", "FAILSAFE",
                                                    "FRACMODE",  "GENLOCKED", "GENREF",   "SWS2APSK"};
    for (int g = 0; g < 8; ++g) {
        IoConfigInfo& e = m_entries[static_cast<std::size_t>(10 + g)];
        e.m_Name = kBoolGroups[g];
        // Boolean groups carry a capability of their own, 27 to 34: code 10 gets 27 and code 17
        // gets 34.
        e.m_Cap = 27 + g;
        e.m_IsBoolGroup = true;
        e.m_IsValue = true;
        e.m_Members = ZqCapSet(18) | ZqCapSet(19);
    }
    for (int c = 18; c <= 19; ++c) {
        IoConfigInfo& e = m_entries[static_cast<std::size_t>(c)];
        e.m_Name = c == 18 ? "TRUE" : "FALSE";
        e.m_IsBoolGroup = e.m_IsValue = e.m_IsSubValue = true;
    }
    // Values and sub-values: the capability numbers follow the codes in three runs.
    for (int c = 20; c < kIoConfigCount; ++c) {
        // For example, 20 gives 51, 31 gives 83, 96 gives 187 and 98 gives 212. The name is then
        // read from the capability table at that number, so a wrong offset also gives a wrong
        // name.
        IoConfigInfo& e = m_entries[static_cast<std::size_t>(c)];
        if (c <= 30)
            e.m_Cap = c + 31;
        else if (c <= 95)
            e.m_Cap = c + 52;
        else if (c <= 97)
            e.m_Cap = c + 91;
        else
            e.m_Cap = c + 114;
        e.m_Name = CapabilityTable[static_cast<std::size_t>(e.m_Cap)].m_Name;
        e.m_IsValue = c == 20 || (c >= 21 && c <= 25) || (c >= 31 && c <= 49) || c >= 92;
        e.m_IsSubValue = (c >= 21 && c <= 30) || (c >= 50 && c <= 91);
    }
    auto members = [this](int code, ZqCapSet set) { m_entries[static_cast<std::size_t>(code)].m_Members = set; };
    // A value's members are its permitted sub-values, and a value may list itself: 21 takes 21 or
    // 26.
    members(21, ZqCapSet(21) | ZqCapSet(26));
    members(22, ZqCapSet(22));
    members(23, ZqCapSet(23) | IoConfigRange(27, 30));
    members(24, ZqCapSet(24));
    members(25, ZqCapSet(25) | IoConfigRange(27, 30));
    members(31, IoConfigRange(50, 55));
    members(32, IoConfigRange(56, 61));
    members(33, IoConfigRange(62, 66));
    members(40, IoConfigRange(67, 87));
    members(47, IoConfigRange(88, 89));
    members(49, IoConfigRange(90, 91));
}

const IoConfigInfo* IoConfigTable::Find(std::int32_t code) const noexcept
{
    if (code < 0 || code >= kIoConfigCount) return nullptr;
    return &m_entries[static_cast<std::size_t>(code)];
}

// A group with its own capability yields just that one; PWRMODE has none, so its values 94 and 95
// yield 146 and 147.
ZQAPI_RESULT IoConfigTable::GroupCapSet(std::int32_t group, ZqCapSet& caps) const noexcept
{
    caps.Clear();
    const IoConfigInfo* e = Find(group);
    if (e == nullptr) return ZQAPI_E_INVALID_ARG;
    if (e->m_Cap >= 0) {
        caps = ZqCapSet(e->m_Cap);
        return ZQAPI_OK;
    }
    // A group without a capability of its own stands for the capabilities of its values.
    for (int c = 0; c < kIoConfigCount; ++c)
        if (e->m_Members.Has(c) && m_entries[static_cast<std::size_t>(c)].m_Cap >= 0)
            caps |= ZqCapSet(m_entries[static_cast<std::size_t>(c)].m_Cap);
    return ZQAPI_OK;
}

// Unites the capabilities of up to three codes, skipping -1. Entries without a capability add
// nothing, and a group is not expanded into its values as in GroupCapSet. After
// ZQAPI_E_INVALID_ARG, caps may still hold those of the codes before the bad one.
ZQAPI_RESULT IoConfigTable::CapSetOf(std::int32_t group, std::int32_t value, std::int32_t subValue,
                                     ZqCapSet& caps) const noexcept
{
    caps.Clear();
    for (std::int32_t code : {group, value, subValue}) {
        if (code == -1) continue;
        const IoConfigInfo* e = Find(code);
        if (e == nullptr) return ZQAPI_E_INVALID_ARG;
        if (e->m_Cap >= 0) caps |= ZqCapSet(e->m_Cap);
    }
    return ZQAPI_OK;
}

ZQAPI_RESULT IoConfigTable::IsValidCombination(std::int32_t group, std::int32_t value,
                                               std::int32_t subValue) const noexcept
{
    const IoConfigInfo* g = Find(group);
    const IoConfigInfo* v = Find(value);
    if (g == nullptr || v == nullptr) return ZQAPI_E_INVALID_ARG;
    if (!g->m_IsBoolGroup && !g->m_IsGroup) return ZQAPI_E_INVALID_ARG;
    if (!v->m_IsValue || !IoConfigMember(g->m_Members, value)) return ZQAPI_E_INVALID_ARG;
    // A value with members must come with a sub-value, and one without must not: in group 0, 21
    // with 26 passes but 21 with -1 fails. Boolean groups take no sub-value.
    const bool wantsSub = !g->m_IsBoolGroup && v->m_Members.HasAny();
    if (subValue == -1) return wantsSub ? ZQAPI_E_INVALID_ARG : ZQAPI_OK;
    if (!wantsSub) return ZQAPI_E_INVALID_ARG;
    const IoConfigInfo* s = Find(subValue);
    if (s == nullptr || !s->m_IsSubValue || !IoConfigMember(v->m_Members, subValue)) return ZQAPI_E_INVALID_ARG;
    return ZQAPI_OK;
}

}  // namespace Zqapi
