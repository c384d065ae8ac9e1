#include "Quillonview/app/ViewCategory.h"

using namespace RibbonIds;

bool ViewCategory::CreatePanels()
{
    SetGroupMask(0x100);
    return AddPanel(m_show) && AddPanel(m_settings) && AddPanel(m_bitrate);
}

bool ViewCategory::ShowPanel::Create(CategoryBase& owner)
{
    SetOwner(owner);
    if (Find(kShowMessageBar) != nullptr)
        return true;
    AddCheckBox(kShowMessageBar, u"Message bar");
    AddCheckBox(kShowTraceBar, u"Trace bar", 0x801);   // not in the ATSC 3.0 modes
    return true;
}

void ViewCategory::ShowPanel::OnCmdParam(uint32_t id, int32_t, RibbonCmdParam* record)
{
    auto* r = RecordAs<RibbonCmdShowBars>(record);
    if (r == nullptr || (id != kShowMessageBar && id != kShowTraceBar))
        return;
    IRibbonPane* pane = id == kShowMessageBar ? r->messageBar : r->traceBar;
    if (pane == nullptr)
        return;
    const bool visible = pane->IsPaneVisible();
    pane->ShowPane(!visible, visible, !visible);
    if (r->recalcLayout)
        r->recalcLayout();
}

void ViewCategory::ShowPanel::OnUpdateCmdUI(RibbonCmdUI& ui, const RibbonCmdParam* record)
{
    const auto* r = RecordAs<RibbonCmdShowBars>(record);
    if (r == nullptr)
        return;
    if (ui.id == kShowMessageBar && r->messageBar)
        ui.SetCheck(r->messageBar->IsPaneVisible());
    else if (ui.id == kShowTraceBar && r->traceBar)
        ui.SetCheck(r->traceBar->IsPaneVisible());
}

bool ViewCategory::SettingsPanel::Create(CategoryBase& owner)
{
    SetOwner(owner);
    if (Find(kPidDec) != nullptr)
        return true;
    AddLabel(u"PID");
    AddCheckBox(kPidDec, u"Dec");
    AddCheckBox(kPidHex, u"Hex");
    AddSeparator();
    AddLabel(u"Service ID");
    AddCheckBox(kServiceIdDec, u"Dec");
    AddCheckBox(kServiceIdHex, u"Hex");
    return true;
}

bool ViewDisplayRules::Apply(uint32_t id, CQvxOptions& options)
{
    switch (id) {
    case kPidDec: options.pidsHex = false; return true;
    case kPidHex: options.pidsHex = true; return true;
    case kServiceIdDec: options.serviceIdsHex = false; return true;
    case kServiceIdHex: options.serviceIdsHex = true; return true;
    default: return false;
    }
}

bool ViewDisplayRules::IsChecked(uint32_t id, const CQvxOptions& options)
{
    switch (id) {
    case kPidDec: return !options.pidsHex;
    case kPidHex: return options.pidsHex;
    case kServiceIdDec: return !options.serviceIdsHex;
    case kServiceIdHex: return options.serviceIdsHex;
    default: return false;
    }
}
