#pragma once
// The I/O-configuration codes: groups (what is configured), values and sub-values, with their
// names, their capability numbers and which codes belong together. Constant data; the device
// layer checks every (group, value, sub-value) triple against it before a card sees it.

#include "Zqapi/public/ZqCapSet.h"
#include "Zqapi/public/ZqResult.h"

#include <array>
#include <cstdint>

namespace Zqapi {

struct IoConfigInfo {
    const char* m_Name = nullptr;
    std::int32_t m_Cap = -1;  // capability number, -1 for the non-boolean groups, TRUE and FALSE
    bool m_IsBoolGroup = false;
    bool m_IsGroup = false;
    bool m_IsValue = false;
    bool m_IsSubValue = false;
    ZqCapSet m_Members;  // bit n: code n; a group's values, or a value's sub-values
};

inline constexpr int kIoConfigCount = 113;

// Codes used by name in the device layer.
inline constexpr std::int32_t ZQAPI_IOCONFIG_IODIR = 0;
inline constexpr std::int32_t ZQAPI_IOCONFIG_IOSTD = 1;
inline constexpr std::int32_t ZQAPI_IOCONFIG_FAILSAFE = 13;
inline constexpr std::int32_t ZQAPI_IOCONFIG_TRUE = 18;
inline constexpr std::int32_t ZQAPI_IOCONFIG_FALSE = 19;
inline constexpr std::int32_t ZQAPI_IOCONFIG_DISABLED = 20;
inline constexpr std::int32_t ZQAPI_IOCONFIG_INPUT = 21;
inline constexpr std::int32_t ZQAPI_IOCONFIG_OUTPUT = 25;
inline constexpr std::int32_t ZQAPI_IOCONFIG_SHAREDANT = 26;
inline constexpr std::int32_t ZQAPI_IOCONFIG_DBLBUF = 27;
inline constexpr std::int32_t ZQAPI_IOCONFIG_LOOPTHR = 30;
inline constexpr std::int32_t ZQAPI_IOCONFIG_ASI = 34;
inline constexpr std::int32_t ZQAPI_IOCONFIG_DEMOD = 37;

class IoConfigTable {
public:
    static const IoConfigTable& Instance();

    // The entry of a code, null outside 0 to 112.
    const IoConfigInfo* Find(std::int32_t code) const noexcept;
    // The capabilities that the code itself stands for (empty for -1 and codes without one);
    // ZQAPI_E_INVALID_ARG for a code outside the table.
    ZQAPI_RESULT GroupCapSet(std::int32_t group, ZqCapSet& caps) const noexcept;
    // The union of the capabilities of up to three codes (-1 skipped).
    ZQAPI_RESULT CapSetOf(std::int32_t group, std::int32_t value, std::int32_t subValue, ZqCapSet& caps) const noexcept;
    // ZQAPI_OK when group, value and sub-value (-1: none) belong together, else
    // ZQAPI_E_INVALID_ARG.
    ZQAPI_RESULT IsValidCombination(std::int32_t group, std::int32_t value, std::int32_t subValue) const noexcept;

    const std::array<IoConfigInfo, kIoConfigCount>& Entries() const noexcept { return m_entries; }

private:
    IoConfigTable();
    std::array<IoConfigInfo, kIoConfigCount> m_entries;
};

}  // namespace Zqapi
