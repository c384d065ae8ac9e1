/*
 * Creates two gauges and rewrites their text from each RF status record that arrives, writing
 * numbers with the panel's own locale.
 */
#include "Quillonview/app/RfStatusPanel.h"

#include <cmath>

bool RfStatusPanel::Create(CategoryBase& owner)
{
    SetOwner(owner);
    // Each gauge keeps the room of the widest value it writes.
    if (m_level == nullptr) {
        // The mask carries the panel bit and the gauge's own bit, so a receiver reporting only MER
        // shows the panel without this gauge.
        m_level = &AddGauge(kLevelId, 60, u"Level", {}, kLevelMask);
        m_level->widestText = u"-100.0 dBm";
    }
    if (m_mer == nullptr) {
        m_mer = &AddGauge(kMerId, 60, u"MER", {}, kMerMask);
        m_mer->widestText = u"No lock";
    }
    m_created = true;
    return true;
}

void RfStatusPanel::OnCmdParam(uint32_t id, int32_t, RibbonCmdParam* record)
{
    if (id != RibbonIds::kRfStatus || !m_created)
        return;
    const auto* rf = RecordAs<RibbonCmdParamRfStatus>(record);
    if (rf == nullptr)
        return;
    // NaN marks an unknown value and must be caught before number formatting.
    if (std::isnan(rf->level))
        m_level->text = u"-";
    else
        SetRibbonEditNumber(m_level, rf->level, u"%.1f dBm", m_locale);
    if (std::isnan(rf->mer))
        m_mer->text = u"No lock";
    else
        SetRibbonEditNumber(m_mer, rf->mer, u"%.1f dB", m_locale);
}
