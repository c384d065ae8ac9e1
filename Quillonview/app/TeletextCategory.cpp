/*
 * Runs the two teletext panels, which pass everything through a RibbonCmdParamTeletext record.
 * List commands fill a combo together with a parallel vector of values, choice commands look the
 * selected index up in that vector and write the value to the record, and show commands go the
 * other way. Create has to come before the list commands, as they write to the combos directly. A
 * record of another class is ignored.
 */
#include "Quillonview/app/TeletextCategory.h"

#include "Quillonview/app/RibbonPanelRules.h"

#include <algorithm>

using namespace TeletextIds;

namespace {

// Selects the entry whose data is `value` (none when no entry has it).
void SelectByData(RibbonElement* combo, const std::vector<int32_t>& data, int32_t value)
{
    if (combo == nullptr)
        return;
    const auto it = std::find(data.begin(), data.end(), value);
    combo->selected = it == data.end() ? -1 : static_cast<int32_t>(it - data.begin());
}

RibbonCmdParamTeletext* AsTeletext(RibbonCmdParam* record)
{
    // The cast gives null both for a null pointer and for a record of another class, so callers
    // need only one test.
    return dynamic_cast<RibbonCmdParamTeletext*>(record);
}

const RibbonCmdParamTeletext* AsTeletext(const RibbonCmdParam* record)
{
    return dynamic_cast<const RibbonCmdParamTeletext*>(record);
}

}  // namespace

bool TeletextViewCategory::CreatePanels()
{
    SetGroupMask(kGroupMask);
    // The display panel is added only if the navigation panel was.
    return AddPanel(m_decoding) && AddPanel(m_display);
}

// ---- navigation panel --------------------------------------------------------------------------

bool TeletextViewCategory::TTDecodingPanel::Create(CategoryBase& owner)
{
    SetOwner(owner);
    // The program combo also serves as the mark that the panel is built. Without this return a
    // second call would add the combo, the edit and both spin buttons again.
    if (m_program != nullptr)
        return true;
    m_program = &AddCombo(kProgram, 200, u"Program", false);
    m_page = &AddEdit(kPage, 100, u"Page");
    AddButton(kSpinDown, u"\u25BC", -1, false, 0, u"Previous page");
    AddButton(kSpinUp, u"\u25B2", -1, false, 0, u"Next page");
    return true;
}

void TeletextViewCategory::TTDecodingPanel::OnCmdParam(uint32_t id, int32_t, RibbonCmdParam* param)
{
    RibbonCmdParamTeletext* record = AsTeletext(param);
    if (record == nullptr)
        return;
    switch (id) {
        case kProgram: {
            int32_t program = -1;
            if (m_program->selected >= 0 && static_cast<size_t>(m_program->selected) < m_programData.size())
                program = m_programData[static_cast<size_t>(m_program->selected)];
            // The combo may be older than the record: an id the record's services no longer hold
            // becomes -1, the same value the first entry stands for.
            record->selectedProgram = record->services.count(program) != 0 ? program : -1;
            break;
        }
        case kPage: {
            const RibbonRules::TeletextPageInput input = RibbonRules::ReadTeletextPage(m_page->text, m_pendingSpin);
            // A step counts once. If it stayed set, a page typed after a spin click would be read
            // with the old step.
            m_pendingSpin = 0;
            record->spinStep = input.spinStep;
            // With a step, page and subPage become -1, so the record never holds a step and a
            // typed page together.
            record->page = input.spinStep != 0 ? -1 : input.page;
            record->subPage = input.spinStep != 0 ? -1 : input.subPage;
            break;
        }
        case kShowPage:
            SelectByData(m_program, m_programData, record->current.id);
            m_page->text = RibbonRules::TeletextPageText(record->page, record->subPage);
            break;
        case kServiceList:
            m_program->items.clear();
            m_programData.clear();
            // The first entry has the data -1, which is also the id of "no service decoded", so
            // SelectByData falls on it when nothing is decoded.
            m_program->items.push_back(record->services.empty() ? u"No service" : u"No decoding");
            m_programData.push_back(-1);
            // Items and data grow in step, and a service without teletext streams enters neither.
            // Services 10, 20 and 30, with 20 having no streams, give the data -1, 10, 30, and a
            // current id of 30 selects index 2.
            for (const auto& [serviceId, service] : record->services) {
                if (service.teletextStreams < 1)
                    continue;
                m_program->items.push_back(service.name);
                m_programData.push_back(serviceId);
            }
            SelectByData(m_program, m_programData, record->current.id);
            break;
        default:
            break;
    }
}

void TeletextViewCategory::TTDecodingPanel::OnUpdateCmdUI(RibbonCmdUI& ui, const RibbonCmdParam* param)
{
    const RibbonCmdParamTeletext* record = AsTeletext(param);
    if (record == nullptr)
        return;
    if (ui.id == kShowConcealed)
        ui.SetCheck(record->showConcealed);
    else if (ui.id == kShowAttributes)
        ui.SetCheck(record->showAttributes);
}

// ---- display panel -----------------------------------------------------------------------------

bool TeletextViewCategory::TTDisplayPanel::Create(CategoryBase& owner)
{
    SetOwner(owner);
    // Each element is tested by itself, so a repeated call adds only what is not there yet.
    if (m_level == nullptr)
        m_level = &AddCombo(kLevel, 80, u"Decoder level", false);
    if (m_concealed == nullptr)
        m_concealed = &AddCheckBox(kShowConcealed, u"Show conceiled");
    if (m_attributes == nullptr)
        m_attributes = &AddCheckBox(kShowAttributes, u"Show attributes");
    if (m_region == nullptr)
        m_region = &AddCombo(kRegion, 80, u"Region", false);
    return true;
}

void TeletextViewCategory::TTDisplayPanel::OnCmdParam(uint32_t id, int32_t, RibbonCmdParam* param)
{
    RibbonCmdParamTeletext* record = AsTeletext(param);
    if (record == nullptr)
        return;
    auto selectedData = [](const RibbonElement* combo, const std::vector<int32_t>& data, int32_t& out) {
        // Without a valid selection the record keeps the value it had.
        if (combo != nullptr && combo->selected >= 0 && static_cast<size_t>(combo->selected) < data.size())
            out = data[static_cast<size_t>(combo->selected)];
    };
    switch (id) {
        case kLevel:
            selectedData(m_level, m_levelData, record->level);
            break;
        case kRegion:
            selectedData(m_region, m_regionData, record->region);
            break;
        case kShowPage:
            // Works the index out from the level: 10, 15, 25 and 35 give 0, 1, 2 and 3. The size
            // test leaves the selection alone while the level list has not been filled.
            if (m_level != nullptr && (record->level - 5) / 10 >= 0 &&
                static_cast<size_t>((record->level - 5) / 10) < m_levelData.size())
                m_level->selected = (record->level - 5) / 10;
            break;
        case kLevelList:
            m_level->items = {u"1", u"1.5", u"2.5", u"3.5"};
            // The data are the levels times ten, so that 1.5 can be kept as the integer 15. The
            // order must match the items above and the index formula under kShowPage.
            m_levelData = {10, 15, 25, 35};
            SelectByData(m_level, m_levelData, record->level);
            break;
        case kRegionList:
            m_region->items = {u"0", u"1", u"2", u"3", u"4", u"6", u"8", u"10"};
            // The values have gaps, so from 6 on they differ from their positions: region 6 is at
            // index 5. The selection therefore has to be looked up by value.
            m_regionData = {0, 1, 2, 3, 4, 6, 8, 10};
            SelectByData(m_region, m_regionData, record->region);
            break;
        default:
            break;
    }
}

void TeletextViewCategory::TTDisplayPanel::OnUpdateCmdUI(RibbonCmdUI& ui, const RibbonCmdParam* param)
{
    const RibbonCmdParamTeletext* record = AsTeletext(param);
    if (record == nullptr)
        return;
    switch (ui.id) {
        case kLevel:
            // The record overrules the combo at each update. A level that is not in the data, or a
            // list not filled yet, leaves nothing selected.
            SelectByData(m_level, m_levelData, record->level);
            ui.handled = true;
            break;
        case kRegion:
            SelectByData(m_region, m_regionData, record->region);
            ui.handled = true;
            break;
        case kShowConcealed:
            ui.SetCheck(record->showConcealed);
            break;
        case kShowAttributes:
            ui.SetCheck(record->showAttributes);
            break;
        default:
            break;
    }
}
