/*
 * Moves choices between the ribbon's decoding panels and the records passed to them; the decoding
 * itself is started elsewhere. Each combo keeps the texts in a ribbon element and the matching
 * numbers in a parallel list, so a choice is found again by value after a refill. In OnCmdParam
 * the command id sets the direction: some ids load combos from the record, others copy the
 * selected value into it for the sender to read. Create has to run before records can show
 * anything, since it gives the combos their elements. Reset forgets those elements, which is what
 * lets a later Create build them again.
 */
#include "Quillonview/app/DecodingCategory.h"

#include "Quillonview/tsanalysis/DecService.h"

#include <algorithm>
#include <string>

namespace {

// Only values above zero get the sign: with plus set, 3 gives "+3", 0 gives "0", and -3 keeps the
// minus from to_string.
std::u16string Number(int32_t v, bool plus)
{
    std::string s = std::to_string(v);
    if (plus && v > 0)
        s = "+" + s;
    // Copying char by char into UTF-16 is correct here because digits and signs are plain ASCII.
    return std::u16string(s.begin(), s.end());
}

}  // namespace

// ---- ValueCombo --------------------------------------------------------------------------------

void ValueCombo::Clear()
{
    // Values and items are emptied together because an index into one serves as an index into the
    // other. The selection goes too, or it would point at an item that no longer exists.
    values.clear();
    if (element) {
        element->items.clear();
        element->selected = -1;
    }
}

void ValueCombo::Add(std::u16string text, int32_t value)
{
    // The value is stored even without an element; SelectValue can then still tell whether it is
    // present, while SelectedValue returns its fallback.
    values.push_back(value);
    if (element)
        element->items.push_back(std::move(text));
}

bool ValueCombo::SelectValue(int32_t value)
{
    // With duplicate values the first one wins. For the values -26, -25, -24, asking for -25
    // selects index 1; asking for -5 clears the selection and returns false.
    const auto it = std::find(values.begin(), values.end(), value);
    if (element)
        element->selected = it == values.end() ? -1 : int32_t(it - values.begin());
    return it != values.end();
}

int32_t ValueCombo::SelectedValue(int32_t fallback) const
{
    // The index belongs to the element, so it is checked against the values before use.
    if (!element || element->selected < 0 || std::size_t(element->selected) >= values.size())
        return fallback;
    return values[std::size_t(element->selected)];
}

std::vector<std::u16string> ValueCombo::Texts() const
{
    return element ? element->items : std::vector<std::u16string>{};
}

// ---- service selection panel -------------------------------------------------------------------

void DecodingPanel::Reset()
{
    PanelBase::Reset();
    // Create tests this pointer to decide whether to build, so it must be null after a reset.
    // Assigning empty combos drops their elements and values together.
    m_startStop = nullptr;
    m_programs = {};
    m_videos = {};
    m_audios = {};
}

bool DecodingPanel::Create(CategoryBase& owner)
{
    SetOwner(owner);
    // Built once: a second Create over live elements adds none of them again.
    if (!m_startStop) {
        // The addresses of the returned elements are kept, so the elements must not move while
        // further ones are added.
        m_startStop = &AddButton(DecodingIds::kStartStop, m_startText, 2, true, 0, m_startText);
        AddSeparator();
        m_programs.element = &AddCombo(DecodingIds::kProgram, 200, u"Program", false);
        m_videos.element = &AddCombo(DecodingIds::kVideo, 200, u"Video", false);
        m_audios.element = &AddCombo(DecodingIds::kAudio, 200, u"Audio", false);
        // The ribbon here draws no images, so the buttons show their short names.
        AddButton(DecodingIds::kZapPrevious, u"Previous", 5, false, 0, u"Zap to previous service");
        AddButton(DecodingIds::kZapNext, u"Next", 6, false, 0, u"Zap to next service");
    }
    m_startStop->tooltip = m_startText;
    m_startStop->image = 2;
    // State 0 goes with the start image set above; the first record with another state makes
    // OnUpdateCmdUI switch the button over.
    m_decodingState = 0;
    return true;
}

// Lists the streams of the selected service afresh but leaves the programme items alone, only
// moving their selection. That is why the start/stop command can use it without a full refill.
void DecodingPanel::RefreshStreams(const RibbonCmdParamDecode& r)
{
    m_videos.Clear();
    m_audios.Clear();
    if (r.service) {
        for (const auto& s : r.service->GetVideoStreams())
            m_videos.Add(s->GetDisplayName(r.inputKind), s->GetPid());
        for (const auto& s : r.service->GetAudioStreams())
            m_audios.Add(s->GetDisplayName(r.inputKind), s->GetPid());
    }
    // An empty list gets a "-" item with value -1, which is also the value selected below when
    // there is no service.
    if (m_videos.values.empty())
        m_videos.Add(u"-", -1);
    if (m_audios.values.empty())
        m_audios.Add(u"-", -1);
    // Without a service, -1 selects the "No service" or "No decoding" item that Refill puts first.
    m_programs.SelectValue(r.service ? r.service->GetProgramNumber() : -1);
    m_videos.SelectValue(r.service ? r.service->GetVideoPid() : -1);
    m_audios.SelectValue(r.service ? r.service->GetAudioPid() : -1);
}

void DecodingPanel::Refill(const RibbonCmdParamDecode& r)
{
    m_programs.Clear();
    m_videos.Clear();
    m_audios.Clear();
    // A missing service map and an empty one are shown alike.
    if (!r.services || r.services->empty()) {
        m_programs.Add(u"No service", -1);
    } else {
        m_programs.Add(u"No decoding", -1);
        for (const auto& [id, service] : *r.services)
            m_programs.Add(service->GetDisplayName(), service->GetProgramNumber());
    }
    // This comes last because it selects among the programme items, which must already be listed.
    RefreshStreams(r);
}

void DecodingPanel::OnCmdParam(uint32_t id, int32_t, RibbonCmdParam* record)
{
    // A null record or one of another kind makes the cast yield null and is ignored.
    auto* r = dynamic_cast<RibbonCmdParamDecode*>(record);
    if (!r)
        return;
    switch (id) {
    case DecodingIds::kStartStop:
        RefreshStreams(*r);
        break;
    case DecodingIds::kProgram:
        r->programId = m_programs.SelectedValue();
        // The choice must be a key of the record's service map. "No decoding", or a service that
        // left the map since the combo was filled, is reported as -1.
        if (!r->services || r->services->find(r->programId) == r->services->end())
            r->programId = -1;
        break;
    case DecodingIds::kVideo:
        r->videoId = m_videos.SelectedValue();
        break;
    case DecodingIds::kAudio:
        r->audioId = m_audios.SelectedValue();
        break;
    case DecodingIds::kRefill:
        Refill(*r);
        break;
    default:
        break;
    }
}

void DecodingPanel::OnUpdateCmdUI(RibbonCmdUI& ui, const RibbonCmdParam* record)
{
    const auto* r = dynamic_cast<const RibbonCmdParamDecodeBase*>(record);
    if (!r)
        return;
    if (ui.id == DecodingIds::kStartStop) {
        // The button is touched only when the state differs from the one last shown. Any state
        // other than 0 gives the stop text and image.
        if (r->decoding != m_decodingState && m_startStop) {
            m_decodingState = r->decoding;
            m_startStop->tooltip = m_decodingState == 0 ? m_startText : m_stopText;
            m_startStop->label = m_startStop->tooltip;
            m_startStop->image = m_decodingState == 0 ? 2 : 4;
        }
        ui.Enable(true);
    } else if (ui.id == DecodingIds::kZapNext || ui.id == DecodingIds::kZapPrevious) {
        // Zapping needs state 1 exactly, whereas the start/stop button stays enabled in every
        // state.
        ui.Enable(r->decoding == 1);
    }
}

// ---- AC-4 settings panel -----------------------------------------------------------------------

void Ac4DecoderSettingsPanel::Reset()
{
    PanelBase::Reset();
    // Dropping the entries also drops their element pointers, which Create checks. The DRC mode is
    // not reset, so the next Fill shows it again.
    m_combos.clear();
    m_gainListMode = -1;   // the gain combo built again has no list yet
}

bool Ac4DecoderSettingsPanel::Create(CategoryBase& owner)
{
    SetOwner(owner);
    struct Def {
        uint32_t id;
        int32_t width;
        const char16_t* label;
    };
    // The combos are added to the panel in the order of this table.
    for (const Def& d : {Def{DecodingIds::kAc4OutputConfig, 80, u"Output Channel Config"},
                         Def{DecodingIds::kAc4Drc, 80, u"Dynamic Range Control"},
                         Def{DecodingIds::kAc4Gain, 80, u"Gain"},
                         Def{DecodingIds::kAc4AssociatedMix, 80, u"Associated Audio Mix"},
                         Def{DecodingIds::kAc4DialogEnhancement, 80, u"Dialog Enhancement"},
                         Def{DecodingIds::kAc4Presentation, 80, u"Presentation Selection"},
                         Def{DecodingIds::kAc4Loudness, 70, u"Loudness"},
                         Def{DecodingIds::kAc4IeqProfile, 70, u"IEQ Profile"},
                         Def{DecodingIds::kAc4IeqStrength, 70, u"IEQ Strength"},
                         Def{DecodingIds::kAc4SpeakerVirtualizer, 30, u"Speaker Virtualization"}}) {
        // The lookup inserts an empty combo on the first pass; on a second Create the element is
        // already set and nothing is added. References into a std::map stay valid while other
        // entries are inserted.
        ValueCombo& c = m_combos[d.id];
        if (!c.element)
            c.element = &AddCombo(d.id, d.width, d.label, false);
    }
    return true;
}

ValueCombo& Ac4DecoderSettingsPanel::Combo(uint32_t id)
{
    // An id without a combo inserts an empty one that has no element, so the call changes the map.
    return m_combos[id];
}

void Ac4DecoderSettingsPanel::RebuildGain(int32_t mode)
{
    // Returning early for the same mode keeps the gain the user selected; a rebuild would move it
    // back to the first item.
    if (mode == m_gainListMode)
        return;
    ValueCombo& gain = m_combos[DecodingIds::kAc4Gain];
    gain.Clear();
    // This pair makes the loop below run zero times, so a mode without a range, such as 4, leaves
    // the list empty. Mode 0 gives five items, -31 to -27 dB; modes 1, 2 and 3 give ten each.
    int32_t from = 0, to = -1;
    switch (mode) {
    case 0: from = -31; to = -27; break;
    case 1: from = -26; to = -17; break;
    case 2:
    case 3: from = -16; to = -7; break;
    default: break;
    }
    for (int32_t v = from; v <= to; ++v)
        gain.Add(Number(v, false) + u" dB", v);
    m_gainListMode = mode;
    // The lowest gain of the range is selected, for example -26 dB in mode 1.
    if (gain.element)
        gain.element->selected = gain.values.empty() ? -1 : 0;
}

void Ac4DecoderSettingsPanel::Fill(const RibbonCmdParamAc4& r)
{
    // All combos are emptied before the PID is checked, so without AC-4 audio they stay empty and
    // reading them returns the fallback.
    for (auto& [id, c] : m_combos)
        c.Clear();
    if (!r.pid || !IsAc4Pid(*r.pid))
        return;
    const Ac4Settings& s = r.settings;
    ValueCombo& out = m_combos[DecodingIds::kAc4OutputConfig];
    for (auto [text, v] : {std::pair{u"LoRo", 512}, {u"LtRt", 513}, {u"LtRt PLII", 514}, {u"Headphone", 528},
                           {u"Speaker", 529}})
        out.Add(text, v);
    out.SelectValue(s.outputChannelConfig);
    ValueCombo& drc = m_combos[DecodingIds::kAc4Drc];
    int32_t i = 0;
    for (const char16_t* text : {u"Default (Home Theater)", u"Flat Panel", u"Portable - Headphones",
                                 u"Portable - Speakers", u"Disabled"})
        drc.Add(text, i++);
    // The selection comes from the panel's own mode because the settings hold only an on/off flag,
    // which cannot tell modes 0 to 3 apart.
    drc.SelectValue(m_drcMode);
    // The gain combo was emptied above. Without this, RebuildGain would see an unchanged mode,
    // return early and leave the list empty.
    m_gainListMode = -1;
    RebuildGain(m_drcMode);
    ValueCombo& mix = m_combos[DecodingIds::kAc4AssociatedMix];
    // This makes 65 items, from "-32" through "0" to "+32"; the default setting of -32 selects the
    // first.
    for (int32_t v = -32; v <= 32; ++v)
        mix.Add(Number(v, true), v);
    mix.SelectValue(s.associatedMix);
    ValueCombo& dialog = m_combos[DecodingIds::kAc4DialogEnhancement];
    for (int32_t v = -12; v <= 12; ++v)
        dialog.Add(Number(v, true) + u" dB", v);
    dialog.SelectValue(s.dialogEnhancement);
    ValueCombo& pres = m_combos[DecodingIds::kAc4Presentation];
    for (const Ac4PresentationEntry& p : Ac4Presentations(*r.pid))
        pres.Add(p.label, p.number);
    if (!pres.values.empty())
        pres.SelectValue(s.presentation);
    ValueCombo& loud = m_combos[DecodingIds::kAc4Loudness];
    loud.Add(u"OFF", 0);
    loud.Add(u"ON", 1);
    loud.SelectValue(s.loudness ? 1 : 0);
    ValueCombo& ieq = m_combos[DecodingIds::kAc4IeqProfile];
    i = 0;
    for (const char16_t* text : {u"Disabled", u"Open mode", u"Rich mode", u"Focused"})
        ieq.Add(text, i++);
    ieq.SelectValue(s.ieqProfile);
    ValueCombo& strength = m_combos[DecodingIds::kAc4IeqStrength];
    for (int32_t v = 0; v <= 16; ++v)
        strength.Add(Number(v, false), v);
    strength.SelectValue(s.ieqStrength);
    ValueCombo& virt = m_combos[DecodingIds::kAc4SpeakerVirtualizer];
    for (int32_t v = 0; v <= 30; ++v)
        virt.Add(Number(v, false), v);
    virt.SelectValue(s.speakerVirtualizer);
}

void Ac4DecoderSettingsPanel::OnCmdParam(uint32_t id, int32_t, RibbonCmdParam* record)
{
    auto* r = dynamic_cast<RibbonCmdParamAc4*>(record);
    if (!r)
        return;
    Ac4Settings& s = r->settings;
    // Each case passes the current setting as fallback, so a combo without a selection leaves that
    // setting as it was.
    auto value = [&](uint32_t combo, int32_t fallback) { return m_combos[combo].SelectedValue(fallback); };
    switch (id) {
    case DecodingIds::kAc4Fill: Fill(*r); break;
    case DecodingIds::kAc4OutputConfig: s.outputChannelConfig = value(id, s.outputChannelConfig); break;
    case DecodingIds::kAc4Drc:
        m_drcMode = value(id, m_drcMode);
        // Mode 4 is the "Disabled" item: it turns the flag off, sets the gain to 0 and empties the
        // gain list. Modes 0 to 3 turn the flag on.
        s.drcEnabled = m_drcMode != 4;
        if (m_drcMode == 4)
            s.gain = 0;
        RebuildGain(m_drcMode);
        break;
    case DecodingIds::kAc4AssociatedMix: s.associatedMix = value(id, s.associatedMix); break;
    case DecodingIds::kAc4Presentation: s.presentation = value(id, s.presentation); break;
    case DecodingIds::kAc4Gain: s.gain = value(id, s.gain); break;
    case DecodingIds::kAc4DialogEnhancement: s.dialogEnhancement = value(id, s.dialogEnhancement); break;
    case DecodingIds::kAc4Loudness: s.loudness = value(id, s.loudness ? 1 : 0) == 1; break;
    case DecodingIds::kAc4IeqProfile: s.ieqProfile = value(id, s.ieqProfile); break;
    case DecodingIds::kAc4IeqStrength: s.ieqStrength = value(id, s.ieqStrength); break;
    default: break;
    }
}

void Ac4DecoderSettingsPanel::OnUpdateCmdUI(RibbonCmdUI& ui, const RibbonCmdParam*)
{
    // Gain is greyed while DRC is "Disabled" (4), and IEQ strength while the IEQ profile is
    // "Disabled" (0).
    if (ui.id == DecodingIds::kAc4Gain)
        ui.Enable(m_combos[DecodingIds::kAc4Drc].SelectedValue() != 4);
    else if (ui.id == DecodingIds::kAc4IeqStrength)
        ui.Enable(m_combos[DecodingIds::kAc4IeqProfile].SelectedValue() != 0);
}

// ---- display settings panel --------------------------------------------------------------------

bool DisplayPanel::Create(CategoryBase& owner)
{
    SetOwner(owner);
    if (m_monitors.element != nullptr)
        return true;
    AddButton(DecodingIds::kFullScreen, u"Full screen", 19, true, 0, u"Toggle full screen decoding");
    AddSeparator();
    m_monitors.element = &AddCombo(DecodingIds::kMonitor, 125, u"Monitor", false);
    return true;
}

void DisplayPanel::Reset()
{
    PanelBase::Reset();
    // A null element makes OnCmdParam ignore records until Create has run again.
    m_monitors.element = nullptr;
    m_monitors.values.clear();
}

void DisplayPanel::OnCmdParam(uint32_t id, int32_t, RibbonCmdParam* record)
{
    auto* r = dynamic_cast<RibbonCmdParamDecodeBase*>(record);
    if (!r || m_monitors.element == nullptr)
        return;
    if (id == DecodingIds::kMonitor) {
        // The record's value sets the direction: 2 reads the combo into the record, keeping its
        // monitor when nothing is selected, and 1 shows the record's monitor in the combo.
        if (r->value == 2)
            r->monitor = m_monitors.SelectedValue(r->monitor);
        else if (r->value == 1)
            m_monitors.SelectValue(r->monitor);
    } else if (id == DecodingIds::kMonitorList) {
        m_monitors.Clear();
        const std::size_t count = r->monitors ? r->monitors->size() : 0;
        // The extra item with value -1 is offered only when there is a second monitor to go to.
        if (count > 1)
            m_monitors.Add(u"  Other Display", -1);
        for (std::size_t i = 0; i < count; ++i) {
            const MonitorInfo& m = (*r->monitors)[i];
            // The text counts from 1 but the item value is the index from 0: a first monitor of
            // 1920x1080 reads "Display 1 (1920x1080)", after two leading spaces, and has value 0.
            const std::string text = "  Display " + std::to_string(i + 1) + " (" + std::to_string(m.Width()) + "x" +
                                     std::to_string(m.Height()) + ")";
            m_monitors.Add(std::u16string(text.begin(), text.end()), int32_t(i));
        }
        // The recorded monitor may no longer be in the list. With two monitors left, a recorded
        // index of 2 is not found and the first display is selected; with an empty list nothing
        // is.
        if (!m_monitors.SelectValue(r->monitor))
            m_monitors.SelectValue(0);
    }
}

void DisplayPanel::OnUpdateCmdUI(RibbonCmdUI& ui, const RibbonCmdParam* record)
{
    const auto* r = dynamic_cast<const RibbonCmdParamDecodeBase*>(record);
    if (ui.id == DecodingIds::kFullScreen && r) {
        ui.Enable(r->decoding != 0);
        ui.SetCheck(r->fullScreen);
    } else if (ui.id == DecodingIds::kMonitor) {
        // One monitor gives one item and no choice; two give three items, counting "Other
        // Display".
        ui.Enable(m_monitors.values.size() > 1);
    }
}

// ---- MPEG-H panel and the category -------------------------------------------------------------

bool MpegHSettingsPanel::Create(CategoryBase& owner)
{
    SetOwner(owner);
    AddButton(DecodingIds::kMpegHSettings, u"Settings", 25, true);
    return true;
}

bool DecodingCategory::CreatePanels()
{
    SetGroupMask(0x8000000);
    // The chain stops at the first panel that is refused, so later ones are then not added.
    return AddPanel(m_decoding) && AddPanel(m_ac4) && AddPanel(m_display);
}

MpegHSettingsPanel* CreateMpegHPanelIn(CategoryBase& category, std::unique_ptr<MpegHSettingsPanel>& panel)
{
    // Taking away an earlier panel first keeps it at one at most, and the category lets go of it
    // before the pointer is replaced.
    RemoveMpegHPanelFrom(category, panel);
    panel = std::make_unique<MpegHSettingsPanel>();
    if (!category.AddPanel(*panel)) {
        // A refused panel is destroyed at once, so a non-null pointer means the category accepted
        // it.
        panel.reset();
        return nullptr;
    }
    return panel.get();
}

void RemoveMpegHPanelFrom(CategoryBase& category, std::unique_ptr<MpegHSettingsPanel>& panel)
{
    if (panel) {
        // The category was given a reference to the panel, so it must drop the panel before the
        // object is destroyed.
        category.RemovePanel(*panel);
        panel.reset();
    }
}

MpegHSettingsPanel* DecodingCategory::CreateMpegHPanel()
{
    return CreateMpegHPanelIn(*this, m_mpegH);
}

void DecodingCategory::RemoveMpegHPanel()
{
    RemoveMpegHPanelFrom(*this, m_mpegH);
}
