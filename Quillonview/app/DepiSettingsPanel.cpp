/*
 * Fills the "DEPI" session combo from a session list record and copies the operator's pick into
 * the current IP or packet-capture parameters. Create must run first, as OnCmdParam does nothing
 * without the combo. m_sessions and the combo's items are kept in the same order, so one row
 * number serves for both.
 */
#include "Quillonview/app/DepiSettingsPanel.h"

#include "Quillonview/app/RibbonCmdParams.h"
#include "Quillonview/foundation/WideFormat.h"

#include <algorithm>

bool DepiSettingsPanel::Create(CategoryBase& owner)
{
    SetOwner(owner);
    // A repeated Create keeps the combo it already has, so no second one appears.
    if (m_combo == nullptr)
        m_combo = &AddCombo(kIdSession, 75, u"Session", false, kMask);
    return true;
}

void DepiSettingsPanel::OnCmdParam(uint32_t id, int32_t, RibbonCmdParam* record)
{
    if (m_combo == nullptr)
        return;
    if (id == kIdSession) {
        const int32_t index = m_combo->selected;
        // -1 means no row is selected; rule it out before the cast to size_t.
        if (index < 0 || size_t(index) >= m_sessions.size())
            return;
        m_chosen = m_sessions[size_t(index)];
        if (auto* ip = dynamic_cast<RibbonCmdParamIp*>(record)) {
            if (auto* params = dynamic_cast<GuiParamsIp*>(ip->params))
                params->m_depiSession = int32_t(m_chosen);
        } else if (auto* pcap = dynamic_cast<RibbonCmdParamPcap*>(record)) {
            if (pcap->params)
                pcap->params->m_depiSession = int32_t(m_chosen);
        }
        return;
    }
    if (id == kIdSessions) {
        const auto* depi = dynamic_cast<const RibbonCmdParamDepi*>(record);
        if (depi == nullptr)
            return;
        m_sessions = depi->sessions;
        std::sort(m_sessions.begin(), m_sessions.end());
        m_combo->items.clear();
        for (uint32_t s : m_sessions)
            m_combo->items.push_back(FormatWide(u"%u", s));
        m_combo->selected = -1;
        if (m_sessions.empty())
            return;
        m_chosen = uint32_t(depi->selected);
        // Sessions 9 and 3 with 9 selected sort to 3, 9 and give row 1; without a match the row
        // stays -1.
        for (size_t i = 0; i < m_sessions.size(); ++i)
            if (m_sessions[i] == m_chosen)
                m_combo->selected = int32_t(i);
    }
}
