#pragma once
// A TR 101 290 profile: a named, complete configuration of the 27 indicators and the log files.
// Copied by value into the checker, the list view and the analysis engine.

#include "Quillonview/tr101290/Indicators.h"

#include <cstdint>
#include <string>

namespace Tr101290 {

// Size, number and switching of the log files of a tracing run.
class CGlobalLogSettings {
public:
    std::int32_t m_override = kExtendExisting;
    std::int32_t m_maxFileSizeMb = 10;
    std::int32_t m_maxNumFiles = 2;
    std::int32_t m_switchFileEveryXHours = 4;
    bool m_onlyLogTimeAndIndicator = false;
};

class CProfile {
public:
    CProfile() = default;
    // Copies everything and points the copied indicators at the copied groups.
    CProfile(const CProfile& other);
    CProfile& operator=(const CProfile& other);
    ~CProfile() = default;

    // Clears valid and the names and puts every group in its default state (enabled, with every
    // indicator disabled); the global log settings stay.
    void SetDefaults();

    // The indicator of that number (groups 1, 2, 3 in turn); null outside 0-26.
    CBaseIndicator* GetIndicator(int number);
    const CBaseIndicator* GetIndicator(int number) const;
    // Whether the indicator is checked for the PID (false for unknown numbers).
    bool IsEnabledFor(int number, std::int32_t pid) const;

    CSectionIndicator* GetSectionIndicator(int number);
    const CSectionIndicator* GetSectionIndicator(int number) const;

    bool m_valid = false;
    std::u16string m_name;
    std::u16string m_baseProfileName;
    CPriority1 m_priority1;
    CPriority2 m_priority2;
    CPriority3 m_priority3;
    CGlobalLogSettings m_globalLogSettings;
};

} // namespace Tr101290
