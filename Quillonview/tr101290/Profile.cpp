/*
 * Copies, resets and searches a profile made of three priority groups held by value. Lookups by
 * number go through the groups in turn, and the other queries build on that lookup. Because every
 * indicator holds a pointer to its group, each path that copies groups ends by binding them again.
 */
#include "Quillonview/tr101290/Profile.h"

namespace Tr101290 {

CProfile::CProfile(const CProfile& other)
    : m_valid(other.m_valid),
      m_name(other.m_name),
      m_baseProfileName(other.m_baseProfileName),
      m_priority1(other.m_priority1),
      m_priority2(other.m_priority2),
      m_priority3(other.m_priority3),
      m_globalLogSettings(other.m_globalLogSettings)
{
    // The copied indicators still point at the groups of `other`; without this they would follow
    // its enabled flags and dangle once it is gone.
    m_priority1.BindIndicators();
    m_priority2.BindIndicators();
    m_priority3.BindIndicators();
}

CProfile& CProfile::operator=(const CProfile& other)
{
    if (this != &other) {
        m_valid = other.m_valid;
        m_name = other.m_name;
        m_baseProfileName = other.m_baseProfileName;
        m_priority1 = other.m_priority1;
        m_priority2 = other.m_priority2;
        m_priority3 = other.m_priority3;
        m_globalLogSettings = other.m_globalLogSettings;
    }
    // Runs for self-assignment too, where it just sets the same pointers again.
    m_priority1.BindIndicators();
    m_priority2.BindIndicators();
    m_priority3.BindIndicators();
    return *this;
}

void CProfile::SetDefaults()
{
    m_valid = false;
    m_name.clear();
    m_baseProfileName.clear();
    m_priority1.SetDefaults();
    m_priority2.SetDefaults();
    m_priority3.SetDefaults();
}

CBaseIndicator* CProfile::GetIndicator(int number)
{
    if (CBaseIndicator* i = m_priority1.GetIndicator(number))
        return i;
    if (CBaseIndicator* i = m_priority2.GetIndicator(number))
        return i;
    return m_priority3.GetIndicator(number);
}

const CBaseIndicator* CProfile::GetIndicator(int number) const
{
    return const_cast<CProfile*>(this)->GetIndicator(number);
}

bool CProfile::IsEnabledFor(int number, std::int32_t pid) const
{
    const CBaseIndicator* indicator = GetIndicator(number);
    return indicator != nullptr && indicator->IsEnabledFor(pid);
}

CSectionIndicator* CProfile::GetSectionIndicator(int number)
{
    CBaseIndicator* i = GetIndicator(number);
    // The kind tag makes the downcast valid, since kSection is passed only by CSectionIndicator's
    // constructor.
    return i != nullptr && i->GetKind() == CBaseIndicator::kSection ? static_cast<CSectionIndicator*>(i) : nullptr;
}

const CSectionIndicator* CProfile::GetSectionIndicator(int number) const
{
    return const_cast<CProfile*>(this)->GetSectionIndicator(number);
}

} // namespace Tr101290
