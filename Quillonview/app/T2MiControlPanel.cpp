/*
 * Shows a T2-MI record in a check box and two combos and writes the operator's choices back into
 * it. Create builds the elements; after that OnCmdParam copies a choice into the record and
 * Refresh fills the combos again from it. Each combo has a parallel list of plain numbers, and a
 * selected index fits both because Refresh rebuilds them together.
 */
#include "Quillonview/app/T2MiControlPanel.h"

#include <algorithm>
#include <string>

using namespace RibbonIds;

namespace {

std::u16string Decimal(int32_t v)
{
    const std::string s = std::to_string(v);
    return std::u16string(s.begin(), s.end());
}

int32_t IndexOf(const std::vector<int32_t>& data, int32_t value)
{
    const auto it = std::find(data.begin(), data.end(), value);
    return it == data.end() ? -1 : int32_t(it - data.begin());
}

}  // namespace

bool T2MiControlPanel::Create(CategoryBase& owner)
{
    SetOwner(owner);
    // The owner is set on every call, but the elements are added only once until the next Reset.
    if (m_created)
        return true;
    m_decode = &AddCheckBox(kT2MiDecode, u"Decode", 0x1800000000000);
    m_pidBox = &AddCombo(kT2MiPid, 40, u"T2-MI PID", false, 0x4800000000000);
    m_plpBox = &AddCombo(kT2MiPlp, 40, u"PLP ID", false, 0x2800000000000);
    m_created = true;
    return true;
}

void T2MiControlPanel::Refresh(GuiParamsT2Mi& r)
{
    // This normalises the caller's own record, not a copy, before anything is read from it.
    if (!r.IsValid())
        r.Normalise();
    m_shownPids = r.pids;
    // Sorting the copy leaves the record's order alone. The sort is stable, so entries with the
    // same PID keep the record's order among themselves.
    std::stable_sort(m_shownPids.begin(), m_shownPids.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    m_pidBox->items.clear();
    m_pidData.clear();
    m_pidBox->selected = -1;
    for (const auto& [pid, bandwidth] : m_shownPids) {
        m_pidBox->items.push_back(Decimal(pid));
        m_pidData.push_back(pid);
    }
    if (!m_shownPids.empty()) {
        m_selectedPid = {r.pid, r.bandwidth};
        // With PIDs 300 and 100 in the record and 300 chosen, the box lists 100 and 300 and index
        // 1 is selected. A PID that is not in the list gives -1, no selection.
        m_pidBox->selected = IndexOf(m_pidData, r.pid);
    }
    m_shownPlps = r.plps;
    std::sort(m_shownPlps.begin(), m_shownPlps.end());
    m_plpBox->items.clear();
    m_plpData.clear();
    m_plpBox->selected = -1;
    for (int32_t plp : m_shownPlps) {
        m_plpBox->items.push_back(Decimal(plp));
        m_plpData.push_back(plp);
    }
    if (!m_shownPlps.empty()) {
        m_selectedPlp = r.plp;
        m_plpBox->selected = IndexOf(m_plpData, r.plp);
    }
}

void T2MiControlPanel::OnCmdParam(uint32_t id, int32_t, RibbonCmdParam* record)
{
    auto* param = RecordAs<RibbonCmdParamT2Mi>(record);
    if (!m_created || param == nullptr || param->record == nullptr)
        return;
    GuiParamsT2Mi& r = *param->record;
    switch (id) {
    case kT2MiDecode:
        // The box decides, even when it and the record disagreed: a click has already turned
        // its check mark over, so the new mark is the opposite of what it showed.
        r.decode = m_decode->checked;
        Refresh(r);
        break;
    case kT2MiPid: {
        const int32_t i = m_pidBox->selected;
        if (i < 0 || size_t(i) >= m_pidData.size())
            return;
        // The number is copied out because Refresh clears m_pidData.
        const int32_t pid = m_pidData[size_t(i)];
        if (pid == r.pid)
            return;
        r.pid = pid;
        // The bandwidth belongs to the PID and has to be updated before Refresh, which stores the
        // two as a pair.
        for (const auto& [p, bandwidth] : r.pids)
            if (p == pid) {
                r.bandwidth = bandwidth;
                break;
            }
        Refresh(r);
        break;
    }
    case kT2MiPlp: {
        const int32_t i = m_plpBox->selected;
        if (i < 0 || size_t(i) >= m_plpData.size())
            return;
        const int32_t plp = m_plpData[size_t(i)];
        // Choosing the same PLP again ends here without rebuilding the boxes.
        if (plp == r.plp)
            return;
        r.plp = plp;
        Refresh(r);
        break;
    }
    case kT2MiRefresh:
        Refresh(r);
        break;
    default:
        break;
    }
}

void T2MiControlPanel::OnUpdateCmdUI(RibbonCmdUI& ui, const RibbonCmdParam* record)
{
    const auto* param = RecordAs<RibbonCmdParamT2Mi>(record);
    if (ui.id != kT2MiDecode || param == nullptr || param->record == nullptr || m_decode == nullptr)
        return;
    ui.SetCheck(param->record->decode);
}
