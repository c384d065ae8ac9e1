#pragma once
// The Home panel "T2-MI": extraction of a transport stream from T2-MI packets on or off, the PID
// that carries the T2-MI stream and the PLP to analyse. The main window's T2-MI record is the
// state; the panel shows it after every command.

#include "Quillonview/app/RibbonPanelRecords.h"

class T2MiControlPanel : public PanelBase {
public:
    T2MiControlPanel() : PanelBase(u"T2-MI", 0x800000000000) {}
    bool Create(CategoryBase& owner) override;
    // The base's reset, then the element pointers null and the panel not created. With the base's
    // alone the panel would count as created with its elements deleted: the next record would
    // write into freed elements and Create would not build them again.
    void Reset() override
    {
        PanelBase::Reset();
        m_decode = m_pidBox = m_plpBox = nullptr;
        m_created = false;
    }
    // 33116 decode flag, 33117 PID, 33118 PLP (the operator's choice into the record), 60417
    // refresh; all with a RibbonCmdParamT2Mi.
    void OnCmdParam(uint32_t id, int32_t direction, RibbonCmdParam* record) override;
    // 33116: the check mark follows the record's decode flag.
    void OnUpdateCmdUI(RibbonCmdUI& ui, const RibbonCmdParam* record) override;

    const RibbonElement& PidBox() const { return *m_pidBox; }
    const RibbonElement& PlpBox() const { return *m_plpBox; }
    // Item data of the two boxes (PID, PLP id), in the boxes' order.
    const std::vector<int32_t>& PidData() const { return m_pidData; }
    const std::vector<int32_t>& PlpData() const { return m_plpData; }

private:
    void Refresh(GuiParamsT2Mi& record);

    bool m_created = false;
    RibbonElement* m_decode = nullptr;
    RibbonElement* m_pidBox = nullptr;
    RibbonElement* m_plpBox = nullptr;
    std::vector<int32_t> m_pidData, m_plpData;
    std::vector<std::pair<int32_t, int32_t>> m_shownPids;
    std::vector<int32_t> m_shownPlps;
    std::pair<int32_t, int32_t> m_selectedPid{-1, -1};
    int32_t m_selectedPlp = -1;
};
