#pragma once
// The application menu: the drop-down of the ribbon's application button. Open, the recent
// files, Freeze, Refresh, Reset, the TR 101 290 log commands, the character code table for text
// in PSI/SI tables, About and, at the bottom, Exit. Each entry has a group mask, so the menu
// follows the input mode like the ribbon's panels. The commands are the main window's; the menu
// handles the character-code-table choice itself, on the options record it is given.

#include "Quillonview/app/RibbonModel.h"

namespace MainMenuIds {
constexpr uint32_t kOpen = 57601;
constexpr uint32_t kRecentFiles = 33300;
constexpr uint32_t kFreeze = 33054;
constexpr uint32_t kRefresh = 33053;
constexpr uint32_t kReset = 33052;
constexpr uint32_t kTr101290 = 2507;
constexpr uint32_t kTraceSetFile = 2505;
constexpr uint32_t kTraceOpenFile = 2506;
constexpr uint32_t kCharCodeTable = 33270;
constexpr uint32_t kCharCodeFirst = 33271;
constexpr uint32_t kCharCodeLast = 33292;
constexpr uint32_t kAbout = 57664;
constexpr uint32_t kExit = 57665;
}  // namespace MainMenuIds

class MainPanel : public PanelBase {
public:
    MainPanel() : PanelBase(u"") {}
    // The character code tables: one sub-item per table of the character-set decoder's list, in
    // its order, titled "Name (Standard)" and carrying the table's number.
    bool Create(CategoryBase& owner) override;
    // The base's reset, then the element pointers null.
    void Reset() override
    {
        PanelBase::Reset();
        m_codeTables = m_recent = nullptr;
    }
    // A character code table sub-item with a RibbonCmdParamOptions record: the options' device
    // settings remember the table for the record's current mode.
    void OnCmdParam(uint32_t id, int32_t direction, RibbonCmdParam* record) override;
    // Checks the sub-item of the table stored for the current mode (0 without an entry).
    void OnUpdateCmdUI(RibbonCmdUI& ui, const RibbonCmdParam* record) override;

    // The Exit button, kept apart from the regular entries: it is always at the bottom.
    const RibbonElement& ExitButton() const { return m_exit; }
    // Finds a sub-item by its id.
    const RibbonElement* FindSubItem(uint32_t id) const;

private:
    RibbonElement* m_codeTables = nullptr;
    RibbonElement* m_recent = nullptr;
    RibbonElement m_exit;
};

class MainCategory : public CategoryBase {
public:
    MainCategory() : CategoryBase(u"") {}
    bool CreatePanels() override { return AddPanel(m_panel); }
    bool IsMainCategory() const override { return true; }
    MainPanel& Panel() { return m_panel; }

private:
    MainPanel m_panel;
};
