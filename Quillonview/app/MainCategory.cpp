/*
 * Builds the application menu's entries and keeps the operator's choice of character code table
 * for each standard. Create has to run first; after it the two handlers find the chosen sub-item
 * with FindSubItem and work on the device settings inside the options record. The table number in
 * a sub-item's data links the three: Create writes it, OnCmdParam stores it and OnUpdateCmdUI
 * compares it.
 */
#include "Quillonview/app/MainCategory.h"

#include "Quillonview/app/RibbonCmdParams.h"
#include "Quillonview/tabledecoder/DvbText.h"


bool MainPanel::Create(CategoryBase& owner)
{
    SetOwner(owner);
    // m_codeTables doubles as the mark that the menu is built, so a second Create only sets the
    // owner until Reset clears the pointer.
    if (m_codeTables != nullptr)
        return true;
    AddButton(MainMenuIds::kOpen, u"Open", 12, false, 0x180);
    AddSeparator(0x180);
    m_recent = &AddButton(MainMenuIds::kRecentFiles, u"Recent Files", 16, false, 0x180);
    AddSeparator(0x180);
    AddButton(MainMenuIds::kFreeze, u"Freeze", 3, false, 0);
    AddButton(MainMenuIds::kRefresh, u"Refresh", 8, false, 0);
    AddButton(MainMenuIds::kReset, u"Reset", 7, false, 0x401);
    AddSeparator(0x300);
    RibbonElement& tr = AddButton(MainMenuIds::kTr101290, u"Tr 101 290", 0, false, 0x300);
    RibbonElement setFile;
    setFile.id = MainMenuIds::kTraceSetFile;
    setFile.label = u"Set file";
    setFile.image = 9;
    RibbonElement openFile;
    openFile.id = MainMenuIds::kTraceOpenFile;
    openFile.label = u"Open file";
    openFile.image = 12;
    tr.subItems = {setFile, openFile};
    AddSeparator(0x200);
    m_codeTables = &AddButton(MainMenuIds::kCharCodeTable, u"Char Code Table", 23, false, 0x200);
    uint32_t id = MainMenuIds::kCharCodeFirst;
    for (const TableDecoder::CharacterTable& table : TableDecoder::GetCharacterTables()) {
        // The id range 33271 to 33292 has room for 22 tables. A 23rd would get 33293, which both
        // handlers ignore, so the list ends there.
        if (id > MainMenuIds::kCharCodeLast)
            break;
        RibbonElement item;
        item.id = id++;
        item.label = TableDecoder::FormatCharacterTableName(table);
        item.image = 23;
        item.data = int32_t(table.number);
        m_codeTables->subItems.push_back(item);
    }
    AddSeparator(0);
    AddButton(MainMenuIds::kAbout, u"About", 18, false, 0);
    // Exit is a member filled directly and not through AddButton, so it is not one of the regular
    // entries; ExitButton() hands it out.
    m_exit.id = MainMenuIds::kExit;
    m_exit.label = u"Exit";
    m_exit.image = 24;
    return true;
}

// Looks at sub-items only, not at the top-level entries, and gives nullptr for an unknown id. The
// result points into an element's subItems, so it must not be kept across a change of that list.
const RibbonElement* MainPanel::FindSubItem(uint32_t id) const
{
    for (const auto& e : Elements())
        for (const RibbonElement& sub : e->subItems)
            if (sub.id == id)
                return &sub;
    return nullptr;
}

void MainPanel::OnCmdParam(uint32_t id, int32_t, RibbonCmdParam* record)
{
    if (m_codeTables == nullptr || id < MainMenuIds::kCharCodeFirst || id > MainMenuIds::kCharCodeLast)
        return;
    const RibbonElement* item = FindSubItem(id);
    auto* options = dynamic_cast<RibbonCmdParamOptions*>(record);
    if (item == nullptr || options == nullptr)
        return;
    DeviceSettings& device = options->options.GetDeviceSettings();
    // One number is kept per standard, so a choice made here leaves the tables of the other
    // standards alone.
    device.codeTables[device.standard] = item->data;
}

void MainPanel::OnUpdateCmdUI(RibbonCmdUI& ui, const RibbonCmdParam* record)
{
    if (ui.id < MainMenuIds::kCharCodeFirst || ui.id > MainMenuIds::kCharCodeLast)
        return;
    const RibbonElement* item = FindSubItem(ui.id);
    const auto* options = dynamic_cast<const RibbonCmdParamOptions*>(record);
    if (item == nullptr || options == nullptr)
        return;
    const DeviceSettings& device = options->options.GetDeviceSettings();
    ui.SetCheck(device.CodeTableFor(device.standard) == item->data);
}
