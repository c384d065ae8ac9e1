/*
 * Builds the panel that controls recording and moves values between its ribbon elements and a
 * RibbonCmdParamRecord supplied by the caller. Create fills the element pointers that OnCmdParam
 * and OnUpdateCmdUI use, so both do nothing before it has run. OnCmdParam carries edits into the
 * record or shows the record, while OnUpdateCmdUI sets the button's look and enables controls by
 * recording state and mode.
 */
#include "Quillonview/app/RecordingCategory.h"

#include "Quillonview/app/HomeCategory.h"
#include "Quillonview/app/RibbonPanelRules.h"

using namespace RibbonIds;

bool RecordingCategory::CreatePanels()
{
    // ComputeRibbonGroupMask sets this bit only for modes 0 to 3, so the tab is hidden in the
    // other modes.
    SetGroupMask(0x800000);
    return AddPanel(m_panel);
}

bool RecordingCategory::ControlPanel::Create(CategoryBase& owner)
{
    SetOwner(owner);
    // Each element is added only while its pointer is null, so a second Create without a Reset
    // adds no duplicates.
    if (m_record == nullptr) {
        m_record = &AddButton(kRecord, u"", 1, false, 0, u"Record");
        m_record->text = u"Start recording";
        AddSeparator();
    }
    if (m_mode == nullptr) {
        m_mode = &AddCombo(kRecordMode, 85, u"Mode", false);
        m_mode->items = {u"Normal", u"Max. Size", u"Max. Time"};
    }
    if (m_size == nullptr)
        m_size = &AddEdit(kRecordMaxSize, 100, u"Max. size");
    if (m_time == nullptr)
        m_time = &AddEdit(kRecordMaxTime, 100, u"Max. time");
    if (m_file == nullptr) {
        AddSeparator();
        m_file = &AddButton(kRecordFile, u"File", 14, false);
    }
    return true;
}

void RecordingCategory::ControlPanel::OnCmdParam(uint32_t id, int32_t, RibbonCmdParam* record)
{
    auto* r = RecordAs<RibbonCmdParamRecord>(record);
    if (r == nullptr || m_mode == nullptr)
        return;
    switch (id) {
    case kRecordMode:
        // The box position is not the stored mode: position 1, "Max. Size", stores 2 and position
        // 2, "Max. Time", stores 1. With nothing selected (-1) the record keeps its mode.
        if (m_mode->selected >= 0 && m_mode->selected < 3)
            r->mode = kRecordingModeData[m_mode->selected];
        break;
    case kRecordMaxSize: {
        const RibbonRules::EditResult result = RibbonRules::AcceptMegabytes(m_size->text, r->maxSizeMb, thousandsSeparator);
        if (result.accepted)
            r->maxSizeMb = result.value;
        m_size->text = result.shown;
        break;
    }
    case kRecordMaxTime: {
        const RibbonRules::EditResult result = RibbonRules::AcceptDuration(m_time->text, r->maxTimeSec);
        if (result.accepted)
            r->maxTimeSec = result.value;
        m_time->text = result.shown;
        break;
    }
    case kRecordShow:
        // Cleared first so that a mode missing from the table leaves the box without a selection.
        m_mode->selected = -1;
        for (int i = 0; i < 3; ++i)
            if (kRecordingModeData[i] == r->mode)
                m_mode->selected = i;
        m_size->text = RibbonRules::MegabytesText(r->maxSizeMb);
        m_time->text = RibbonRules::DurationText(r->maxTimeSec);
        break;
    default:
        break;
    }
}

void RecordingCategory::ControlPanel::OnUpdateCmdUI(RibbonCmdUI& ui, const RibbonCmdParam* record)
{
    const auto* r = RecordAs<RibbonCmdParamRecord>(record);
    if (r == nullptr || m_record == nullptr)
        return;
    switch (ui.id) {
    case kRecord: {
        const bool recording = r->recording != 0;
        m_record->text = recording ? u"Stop recording" : u"Start recording";
        m_record->image = recording ? 4 : 1;
        break;
    }
    case kRecordFile: ui.Enable(r->recording == 0); break;
    case kRecordMaxSize: ui.Enable(RibbonRules::SizeEditEnabled(r->mode)); break;
    case kRecordMaxTime: ui.Enable(RibbonRules::TimeEditEnabled(r->mode)); break;
    default: break;
    }
}
