#pragma once
// The Home category's "DEPI" panel: a combo box of the DEPI sessions of the input, shown only
// while the input is a DEPI address. The main window fills it when the input reports its sessions
// (60413, a RibbonCmdParamDepi record) and reads the operator's choice from it (60412, the
// current IP or packet-capture record, which takes the chosen session).

#include "Quillonview/app/RibbonModel.h"

#include <vector>

class DepiSettingsPanel : public PanelBase {
public:
    static constexpr uint32_t kIdSession = 60412;
    static constexpr uint32_t kIdSessions = 60413;
    static constexpr uint64_t kMask = 0x10000000;

    DepiSettingsPanel() : PanelBase(u"DEPI", kMask) {}
    bool Create(CategoryBase& owner) override;
    // The base's reset, then the combo pointer null. Kept, the pointer would name a deleted combo
    // and Create would not build the combo again: the next session list would write into freed
    // memory.
    void Reset() override
    {
        PanelBase::Reset();
        m_combo = nullptr;
    }
    void OnCmdParam(uint32_t id, int32_t direction, RibbonCmdParam* record) override;

    const std::vector<uint32_t>& Sessions() const { return m_sessions; }
    uint32_t ChosenSession() const { return m_chosen; }

private:
    RibbonElement* m_combo = nullptr;
    std::vector<uint32_t> m_sessions;
    uint32_t m_chosen = 0;
};
