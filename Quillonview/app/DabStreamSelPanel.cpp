/*
 * Keeps the service list, the selected service and the audio state, mirrors them in a box and a
 * button, and posts the user's choices on. A user command changes the state here first and then
 * posts it as a heap payload. An update from the analysis overwrites the parts it carries and
 * rebuilds the box. Box entry i stands for m_list[i], so both must keep the same order and length.
 */
#include "Quillonview/app/DabStreamSelPanel.h"

#include "Quillonview/app/RibbonCmdParams.h"
#include "Quillonview/inputs/AppMessages.h"
#include "platform/os/Utf8.h"
#include "platform/res/Resources.h"

#include <fmt/format.h>

namespace Dab {

namespace {

constexpr uint32_t kTitleString = 1239;

std::u16string EntryText(const DabServiceEntry& e)
{
    return Platform::Utf8ToUtf16(fmt::format("{} ({})", e.label, e.subChId));
}

}  // namespace

StreamSelPanel::StreamSelPanel(Poster post)
    : PanelBase(std::u16string(Platform::HasStringResource(kTitleString) ? Platform::LoadStringResource(kTitleString)
                                                                          : std::u16string_view{}),
                kMask),
      m_post(std::move(post))
{
}

bool StreamSelPanel::Create(CategoryBase& owner)
{
    SetOwner(owner);
    if (m_combo != nullptr)
        return true;
    m_combo = &AddCombo(RibbonIds::kDabServiceCombo, 140, u"", false, kMask);
    m_button = &AddButton(RibbonIds::kDabAudioButton, u"", 2, false, kMask);
    ShowButton();
    return true;
}

void StreamSelPanel::OnCmdParam(uint32_t id, int32_t, RibbonCmdParam* record)
{
    // Without the elements, before Create or after Reset, every command is dropped, updates of the
    // list included.
    if (m_combo == nullptr)
        return;
    switch (id) {
    case RibbonIds::kDabServiceCombo: OnSelectService(); break;
    case RibbonIds::kDabAudioButton: OnAudioButton(); break;
    case RibbonIds::kDabSelection:
        if (const auto* update = RecordAs<RibbonCmdParamDab>(record))
            UpdateList(*update);
        break;
    default: break;
    }
}

void StreamSelPanel::OnSelectService()
{
    const int32_t i = m_combo->selected;
    if (i < 0 || static_cast<std::size_t>(i) >= m_list.size())
        return;
    m_selection = m_list[static_cast<std::size_t>(i)];
    // The message carries a raw pointer, so a taken message passes ownership on. With no poster,
    // or when it returns false, the payload is still ours and is freed here.
    auto* entry = new DabServiceEntry(m_selection);
    if (!m_post || !m_post(WM_APP_DAB_SELECT_1, 0, reinterpret_cast<uintptr_t>(entry)))
        delete entry;
    // A new choice starts the audio even if it was stopped before; the service is posted first,
    // then the audio state.
    m_audioOn = true;
    ShowButton();
    SendAudioState();
}

void StreamSelPanel::OnAudioButton()
{
    m_audioOn = !m_audioOn;
    ShowButton();
    SendAudioState();
}

void StreamSelPanel::SendAudioState()
{
    auto* on = new bool(m_audioOn);
    if (!m_post || !m_post(WM_APP_DAB_SELECT_2, 0, reinterpret_cast<uintptr_t>(on)))
        delete on;
}

void StreamSelPanel::ShowButton()
{
    m_button->image = m_audioOn ? 3 : 2;
}

void StreamSelPanel::UpdateList(const ::RibbonCmdParamDab& update)
{
    // Parts that the update does not carry keep their present value.
    if (update.entries && *update.entries != m_list)
        m_list = *update.entries;
    if (update.selection)
        m_selection = *update.selection;
    if (update.audioOn)
        m_audioOn = *update.audioOn;
    m_combo->items.clear();
    m_combo->selected = -1;
    for (const DabServiceEntry& e : m_list)
        m_combo->items.push_back(EntryText(e));
    // Service id and subchannel decide, not the label, so a renamed service stays selected. With
    // duplicates the last one wins.
    for (std::size_t i = 0; i < m_list.size(); ++i)
        if (m_list[i].sid == m_selection.sid && m_list[i].subChId == m_selection.subChId)
            m_combo->selected = static_cast<int32_t>(i);
    // An empty label means that nothing was selected yet, so no marked entry is made.
    if (m_combo->selected < 0 && !m_selection.label.empty()) {
        // The analysis no longer offers the selected service: it stays, marked.
        DabServiceEntry gone{"*" + fmt::format("{} ({})", m_selection.label, m_selection.subChId), m_selection.sid,
                             m_selection.subChId};
        m_combo->items.push_back(Platform::Utf8ToUtf16(gone.label));
        // The entry goes into the list as well, or its box index would lie past the end of m_list
        // and OnSelectService would ignore it.
        m_list.push_back(std::move(gone));
        m_combo->selected = static_cast<int32_t>(m_combo->items.size()) - 1;
    }
    ShowButton();
}

}  // namespace Dab
