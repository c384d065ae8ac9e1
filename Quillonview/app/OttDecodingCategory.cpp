/*
 * Runs the OTT decoding panel, a start/stop button with a video and an audio box, and exchanges
 * the choices with a RibbonCmdParamOttDecode record. The rebuild command fills the boxes from the
 * record's names, the video and audio commands write the chosen position back to the record, and
 * the start/stop command sets the boxes from it. The category adds this panel together with a
 * second one and creates or removes the MPEG-H panel on request.
 */
#include "Quillonview/app/OttDecodingCategory.h"

#include "Quillonview/app/RibbonCmdParams.h"

bool OttDecodingPanel::Create(CategoryBase& owner)
{
    SetOwner(owner);
    // The elements are added once, but the lines after this block run on every call: they put the
    // button back to its start look together with the state 0 that belongs to it.
    if (m_startStop == nullptr) {
        m_startStop = &AddButton(OttDecodingIds::kStartStop, m_startText, 2, true, 0, m_startText);
        AddSeparator();
        m_video = &AddCombo(OttDecodingIds::kVideo, 200, u"Video", false);
        m_audio = &AddCombo(OttDecodingIds::kAudio, 200, u"Audio", false);
    }
    m_decodingState = 0;
    m_startStop->tooltip = m_startText;
    m_startStop->label = m_startText;
    m_startStop->image = 2;
    return true;
}

void OttDecodingPanel::Fill(RibbonElement& combo, const std::vector<std::u16string>& names, const char16_t* none,
                            int32_t position)
{
    // The box gets at least one item, so the index used below is valid. A position out of range
    // falls back to 0: with two names, both -1 and 5 select the first.
    combo.items = names.empty() ? std::vector<std::u16string>{none} : names;
    combo.itemData.assign(combo.items.size(), 0);
    combo.selected = position >= 0 && size_t(position) < combo.items.size() ? position : 0;
    combo.text = combo.items[size_t(combo.selected)];
}

// The selection is checked against the names, not the box's items. With no names the box shows its
// single "No video decoding" or "No audio decoding" entry at position 0, and the result is still
// -1.
int32_t OttDecodingPanel::Chosen(const RibbonElement* combo, const std::vector<std::u16string>& names)
{
    if (combo == nullptr || combo->selected < 0 || size_t(combo->selected) >= names.size())
        return -1;
    return combo->selected;
}

void OttDecodingPanel::OnCmdParam(uint32_t id, int32_t, RibbonCmdParam* record)
{
    auto* r = dynamic_cast<RibbonCmdParamOttDecode*>(record);
    if (r == nullptr || m_video == nullptr)
        return;
    // A position out of range leaves the box as it is, unlike in Fill, which goes to the first
    // entry.
    auto select = [](RibbonElement& combo, int32_t position) {
        if (position >= 0 && size_t(position) < combo.items.size()) {
            combo.selected = position;
            combo.text = combo.items[size_t(position)];
        }
    };
    switch (id) {
    case OttDecodingIds::kStartStop:
        select(*m_video, r->video);
        select(*m_audio, r->audio);
        break;
    case OttDecodingIds::kVideo: r->video = Chosen(m_video, m_videoNames); break;
    case OttDecodingIds::kAudio: r->audio = Chosen(m_audio, m_audioNames); break;
    case OttDecodingIds::kRebuild:
        // The names are kept because Chosen needs them when a later command asks for the
        // selection.
        m_videoNames = r->videoNames;
        m_audioNames = r->audioNames;
        Fill(*m_video, m_videoNames, u"No video decoding", r->video);
        Fill(*m_audio, m_audioNames, u"No audio decoding", r->audio);
        select(*m_video, r->video);
        select(*m_audio, r->audio);
        break;
    default: break;
    }
}

void OttDecodingPanel::OnUpdateCmdUI(RibbonCmdUI& ui, const RibbonCmdParam* record)
{
    const auto* r = dynamic_cast<const RibbonCmdParamOttDecode*>(record);
    if (r == nullptr || ui.id != OttDecodingIds::kStartStop || m_startStop == nullptr)
        return;
    // Rewritten only when the state changes; 0 means stopped and any other value counts as
    // decoding.
    if (r->decoding != m_decodingState) {
        m_decodingState = r->decoding;
        m_startStop->tooltip = m_decodingState == 0 ? m_startText : m_stopText;
        m_startStop->label = m_startStop->tooltip;
        m_startStop->image = m_decodingState == 0 ? 2 : 4;
    }
    ui.Enable(true);
}

bool OttDecodingCategory::CreatePanels()
{
    SetGroupMask(0x400);
    // If the first panel cannot be added, the second is not tried and the call fails.
    return AddPanel(m_decoding) && AddPanel(m_display);
}

MpegHSettingsPanel* OttDecodingCategory::CreateMpegHPanel()
{
    return CreateMpegHPanelIn(*this, m_mpegH);
}

void OttDecodingCategory::RemoveMpegHPanel()
{
    RemoveMpegHPanelFrom(*this, m_mpegH);
}
