#pragma once
// The capability table: every capability number's name, whether a port is probed for it by itself
// (a primary capability) and the sub-capabilities probed only under it. Constant data, built at
// compile time; indexed by capability number 0 to kCapabilityCount - 1 (numbers 229 to 255 fit in
// a ZqCapSet but have no entry).

#include "Zqapi/public/ZqCapSet.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace Zqapi {

struct CapabilityInfo {
    const char* m_Name = nullptr;  // without the "CAP_" prefix; null for an unnamed number
    bool m_IsPrimary = false;      // probed on a port by itself
    ZqCapSet m_SubCaps;            // probed only when this capability is present
};

constexpr int kCapabilityCount = 229;

extern const std::array<CapabilityInfo, kCapabilityCount> CapabilityTable;

// A port's capability set from the device's answers for it, built in the table's two passes:
// first every capability probed by itself that the device confirms, collecting the
// sub-capabilities of those found; then every collected sub-capability that the device confirms.
// A sub-capability is thus never in the set without one of its parents, and a number without an
// entry or a name never is.
ZqCapSet ProbePortCaps(const ZqCapSet& answers) noexcept;

// The number of a capability name (without "CAP_"), -1 when no entry has that name.
int CapabilityFromName(std::string_view name) noexcept;
// The device-property name "CAP_<name>" of a capability; empty for a number without a name.
std::string CapabilityPropertyName(int cap);

// One entry of the fixed property list of a network card used as a transport-stream input.
struct NicProperty {
    const char* m_Name;
    std::int64_t m_Value;
    std::int32_t m_Type;  // value-type code of the device property store: 0 bool, 1 int, 6 unsigned
    std::int32_t m_Port;  // -1 for a property of the device, else the 0-based port index
};

extern const std::array<NicProperty, 7> NicPropertyTable;

// The card's answer to a property query: the first entry of that name and port gives its value, or
// ZQAPI_E_INVALID_TYPE when its type differs; no entry: a "CAP_" name reads 0, any other name
// ZQAPI_E_NOT_FOUND.
std::uint32_t QueryNicProperty(std::string_view name, std::int32_t port, std::int32_t type, std::int64_t& value);

}  // namespace Zqapi
