/*
 * Turns ribbon commands into changes of the document's teletext selection, and reports that
 * selection back to the ribbon. A choice makes a round trip: Fill loads a record from the document
 * under its mutex, Send hands it to the ribbon, whose handlers may write the operator's choice
 * into it, and OnCommand stores the result under a second lock. Views are updated after that lock
 * is released, since their update code takes the same mutex. The record is a snapshot, so it is
 * filled afresh whenever the document may have changed in between.
 */
#include "Quillonview/app/TeletextCommands.h"

#include "Quillonview/app/QuillonviewDoc.h"
#include "Quillonview/app/RibbonPanelRules.h"
#include "Quillonview/foundation/StreamTypeNames.h"

#include <algorithm>

using namespace TeletextIds;

TeletextCommands::TeletextCommands(CQuillonviewDoc& doc, RibbonBar& ribbon) : m_doc(doc), m_ribbon(ribbon) {}

// Walks the document's service database, so the caller holds the document mutex. The result is
// keyed and ordered by program number, and emplace keeps the first service if a number occurs
// twice. Services without a teletext component are left out.
std::map<int32_t, TeletextService> TeletextCommands::TeletextServices(CQuillonviewDoc& doc)
{
    std::map<int32_t, TeletextService> services;
    for (auto it = doc.m_tsInfoDatabase.Begin(); it.IsValid(); ++it) {
        const Service& service = *it;
        TeletextService entry;
        entry.id = service.programNumber;
        entry.name = service.name;
        if (entry.name.empty()) {
            // The number is plain ASCII digits, so widening it character by character is enough:
            // an unnamed program 28 becomes "Program 28".
            const std::string number = std::to_string(service.programNumber);
            entry.name = u"Program " + std::u16string(number.begin(), number.end());
        }
        for (const ServiceComponent& component : service.components) {
            if ((component.streamType & kStreamTypeMask) == 6 && component.privateDataKind == kDescriptorKindTeletext) {
                // The post-increment makes the first teletext component supply the PID, while
                // later ones just raise the count. With components on PIDs 300 and 301 the entry
                // ends with pid 300 and teletextStreams 2.
                if (entry.teletextStreams++ == 0)
                    entry.pid = component.pid;
            }
        }
        if (entry.teletextStreams > 0)
            services.emplace(entry.id, entry);
    }
    return services;
}

void TeletextCommands::Fill(RibbonCmdParamTeletext& record)
{
    // Takes the mutex itself, so the callers here invoke it outside their own locked blocks.
    std::lock_guard lock(m_doc.m_hMutex);
    record.services = TeletextServices(m_doc);
    record.current = TeletextService();
    // Services come in program number order, so when several share the teletext PID the lowest
    // number becomes the current one. Without a match the default entry set above stays.
    for (const auto& [id, service] : record.services) {
        if (service.pid == m_doc.m_teletextPid) {
            record.current = service;
            break;
        }
    }
    record.decoding = m_doc.m_teletextPid != 0xFFFF;
    // Starts as no choice; the kProgram handling looks this field up after the ribbon has seen the
    // record.
    record.selectedProgram = -1;
    const int32_t key = m_doc.m_teletextPageKey;
    // The page key holds the page in its upper and the sub-page in its lower 16 bits: 0x01000005
    // gives page 0x100, sub-page 5. A lower half of 0xFFFF becomes -1 through the 16-bit cast.
    record.page = key == -1 ? -1 : static_cast<int16_t>(static_cast<uint32_t>(key) >> 16);
    record.subPage = key == -1 ? -1 : static_cast<int16_t>(key & 0xFFFF);
    record.spinStep = 0;
    record.level = m_doc.m_teletextLevel;
    record.region = m_doc.m_teletextRegion;
    record.showConcealed = m_doc.m_teletextShowConcealed;
    record.showAttributes = m_doc.m_teletextShowAttributes;
}

void TeletextCommands::Send(uint32_t id, RibbonCmdParamTeletext& record)
{
    // The list of services goes out after the document built it anew (Fill).
    record.value = id == kServiceList ? 1 : 0;
    m_ribbon.SendCmdParam(id, 0, &record);
}

void TeletextCommands::Changed()
{
    m_ribbon.StateChanged();
    if (stateChanged)
        stateChanged();
}

void TeletextCommands::SendServiceList()
{
    RibbonCmdParamTeletext record;
    Fill(record);
    Send(kServiceList, record);
    Changed();
}

void TeletextCommands::RefreshServiceList()
{
    // Compares program numbers and names with those last sent, so an unchanged list costs no
    // ribbon traffic. The inner block releases the mutex before SendServiceList, which locks again
    // through Fill.
    std::map<int32_t, std::u16string> now;
    {
        std::lock_guard lock(m_doc.m_hMutex);
        for (const auto& [id, service] : TeletextServices(m_doc))
            now.emplace(id, service.name);
    }
    if (now == m_shownServices)
        return;
    m_shownServices = std::move(now);
    SendServiceList();
}

void TeletextCommands::SendLists()
{
    // One record serves all four sends, so the lists and the page come from the same snapshot.
    RibbonCmdParamTeletext record;
    Fill(record);
    Send(kLevelList, record);
    Send(kRegionList, record);
    Send(kServiceList, record);
    Send(kShowPage, record);
    Changed();
}

void TeletextCommands::SendShowPage()
{
    RibbonCmdParamTeletext record;
    Fill(record);
    Send(kShowPage, record);
    UpdateChecks(record);
    Changed();
}

void TeletextCommands::UpdateChecks(const RibbonCmdParamTeletext& record)
{
    // An element's check mark is touched only when the element exists and a handler marked the
    // update as handled; otherwise it keeps its state.
    for (uint32_t id : {kLevel, kRegion, kShowConcealed, kShowAttributes}) {
        RibbonCmdUI ui;
        ui.id = id;
        m_ribbon.UpdateCmdUI(ui, &record);
        if (RibbonElement* element = m_ribbon.FindElementById(id, false); element != nullptr && ui.handled)
            element->checked = ui.checked;
    }
}

void TeletextCommands::SelectService(int32_t id)
{
    for (const auto& category : m_ribbon.Categories()) {
        auto* teletext = dynamic_cast<TeletextViewCategory*>(category.get());
        if (teletext == nullptr)
            continue;
        const std::vector<int32_t>& data = teletext->Decoding().ProgramData();
        const auto it = std::find(data.begin(), data.end(), id);
        // The combo wants a position, not an identifier: with data -1, 10, 20 the id 20 selects
        // position 2. An unknown id falls back to position 0.
        teletext->Decoding().ProgramCombo()->selected = it == data.end() ? 0 : static_cast<int32_t>(it - data.begin());
    }
    OnCommand(kProgram);
}

bool TeletextCommands::OnCommand(uint32_t id)
{
    RibbonCmdParamTeletext record;
    switch (id) {
        case kProgram: {
            // The order matters: Fill clears the choice, Send lets the ribbon supply it, and the
            // lookup below reads it.
            Fill(record);
            Send(kProgram, record);
            {
                std::lock_guard lock(m_doc.m_hMutex);
                const auto it = record.services.find(record.selectedProgram);
                // A program that is not in the list, including the -1 left by Fill, switches
                // teletext off with 0xFFFF. Clearing the page key and the pending navigation keeps
                // the old service's page from carrying over.
                m_doc.m_teletextPid = it == record.services.end() ? 0xFFFF : static_cast<uint16_t>(it->second.pid);
                m_doc.m_teletextPageKey = -1;
                m_doc.m_teletextNavigation = 0;
            }
            m_doc.UpdateAllViews(kHintTeletext);
            // Comes after the view update, so that the new record includes any page key a view has
            // set meanwhile.
            SendShowPage();
            return true;
        }
        case kSpinDown:
        case kSpinUp:
            // Steps the control first, then falls through so that a spin is handled like a page
            // entry.
            for (const auto& category : m_ribbon.Categories())
                if (auto* teletext = dynamic_cast<TeletextViewCategory*>(category.get()))
                    teletext->Decoding().Spin(id == kSpinUp ? 1 : -1);
            [[fallthrough]];
        case kPage: {
            Fill(record);
            Send(kPage, record);
            RibbonRules::TeletextPageInput input;
            input.page = record.page;
            input.subPage = record.subPage;
            input.spinStep = record.spinStep;
            const RibbonRules::TeletextRequest request = RibbonRules::RequestFor(input);
            if (request.kind == RibbonRules::TeletextRequest::kShowCurrent) {
                SendShowPage();
                return true;
            }
            {
                std::lock_guard lock(m_doc.m_hMutex);
                // Only leaves a request; TeletextViewLogic::OnUpdate carries it out and resets it
                // to 0.
                m_doc.m_teletextNavigation = request.value;
            }
            m_doc.UpdateAllViews(kHintTeletext);
            return true;
        }
        case kLevel:
        case kRegion: {
            Fill(record);
            Send(id, record);
            bool changed = false;
            {
                std::lock_guard lock(m_doc.m_hMutex);
                int32_t& setting = id == kLevel ? m_doc.m_teletextLevel : m_doc.m_teletextRegion;
                // Fill preloaded the record with the present setting, so if the ribbon changes
                // nothing the values are equal and the views are not updated.
                const int32_t chosen = id == kLevel ? record.level : record.region;
                changed = chosen != setting;
                setting = chosen;
            }
            if (changed)
                m_doc.UpdateAllViews(kHintTeletext);
            return true;
        }
        case kShowConcealed:
        case kShowAttributes: {
            {
                std::lock_guard lock(m_doc.m_hMutex);
                bool& flag = id == kShowConcealed ? m_doc.m_teletextShowConcealed : m_doc.m_teletextShowAttributes;
                // The document's flag is what gets flipped, and the check boxes then follow from a
                // newly filled record.
                flag = !flag;
            }
            m_doc.UpdateAllViews(kHintTeletext);
            Fill(record);
            UpdateChecks(record);
            Changed();
            return true;
        }
        default:
            return false;
    }
}
