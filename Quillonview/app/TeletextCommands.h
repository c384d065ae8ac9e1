#pragma once
// The document's side of the teletext ribbon category: fills the category's parameter record
// from the document's teletext selection, and acts on what the operator chose (the service whose
// teletext is shown, the page, the level, the region, concealed text and attribute labels).
// Choices that change the page or the display update the views with the teletext hint.

#include "Quillonview/app/TeletextCategory.h"

#include <cstdint>
#include <functional>
#include <map>

class CQuillonviewDoc;
class RibbonBar;

class TeletextCommands {
public:
    static constexpr uint32_t kHintTeletext = 0x800;

    TeletextCommands(CQuillonviewDoc& doc, RibbonBar& ribbon);

    // The record as the document's state gives it (takes the document mutex).
    void Fill(RibbonCmdParamTeletext& record);
    // The services that carry teletext, from the document's copy of the services (mutex held).
    static std::map<int32_t, TeletextService> TeletextServices(CQuillonviewDoc& doc);

    // The service menu of the teletext window: the service with that identifier (-1 none) is
    // chosen as if in the category's program list.
    void SelectService(int32_t id);

    // A command of the category; false for ids that are not the category's.
    bool OnCommand(uint32_t id);
    // The lists of the category: services (33421), levels (33422) and regions (33435).
    void SendServiceList();
    // Sends the service list again when the services that carry teletext changed.
    void RefreshServiceList();
    void SendLists();
    // The page shown now (33420).
    void SendShowPage();

    // Called after the ribbon's state changed (the widgets show it).
    std::function<void()> stateChanged;

private:
    void Send(uint32_t id, RibbonCmdParamTeletext& record);
    // The check boxes and the combo selections from the record.
    void UpdateChecks(const RibbonCmdParamTeletext& record);
    void Changed();

    CQuillonviewDoc& m_doc;
    RibbonBar& m_ribbon;
    std::map<int32_t, std::u16string> m_shownServices;
};
