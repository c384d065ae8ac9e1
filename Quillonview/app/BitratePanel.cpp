/*
 * Fills three combo boxes from the active bit-rate profile and writes the user's choices back into
 * the settings carried by the command record. Boxes and settings are linked by text, not by index,
 * so the box order and the profile order may differ. Show copies settings into the boxes and
 * OnCmdParam goes the other way, reading the selected text back. The boxes must exist before Show
 * runs, since it uses them unchecked; OnCmdParam therefore returns while there is no profile box.
 */
#include "Quillonview/app/BitratePanel.h"

#include "Quillonview/foundation/TempString.h"

using namespace RibbonIds;

namespace {

int32_t Select(RibbonElement& combo, std::u16string_view text)
{
    // The match is exact and the first one wins. A text that is not in the box gives -1, so a gate
    // of 3000 ms ("3s") leaves the box without a selection.
    for (size_t i = 0; i < combo.items.size(); ++i)
        if (combo.items[i] == text)
            return int32_t(i);
    return -1;
}

const std::u16string* Chosen(const RibbonElement* combo)
{
    if (combo == nullptr || combo->selected < 0 || size_t(combo->selected) >= combo->items.size())
        return nullptr;
    return &combo->items[size_t(combo->selected)];
}

}  // namespace

// The index is not checked here: callers must pass 0 to 2.
std::u16string BitRateProfileName(const BitRateSettings& settings, int index)
{
    static constexpr std::u16string_view kNames[3] = {u"long-term", u"short-term", u"user"};
    const BitRateProfile& p = settings.profiles[index];
    return p.name.empty() ? std::u16string(kNames[index]) : p.name;
}

std::optional<int32_t> LeadingInteger(std::u16string_view text)
{
    size_t i = 0;
    while (i < text.size() && (text[i] == u' ' || text[i] == u'\t'))
        ++i;
    int64_t value = 0;
    size_t digits = 0;
    // Nine digits at most keep the value within int32_t: 999999999 fits, and "1234567890" gives
    // 123456789. A sign is not accepted, so "-5" has no leading integer.
    for (; i < text.size() && text[i] >= u'0' && text[i] <= u'9' && digits < 9; ++i, ++digits)
        value = value * 10 + (text[i] - u'0');
    if (digits == 0)
        return std::nullopt;
    return int32_t(value);
}

bool BitratePanel::Create(CategoryBase& owner)
{
    SetOwner(owner);
    if (m_profile != nullptr)
        return true;
    m_profile = &AddCombo(kBitrateProfile, 75, u"Bitrate", false);
    m_profile->items = {u"user", u"long-term", u"short-term"};
    m_gate = &AddCombo(kBitrateGate, 75, u"Gate", false);
    m_gate->items = {u"1s", u"2s", u"5s", u"10s", u"20s", u"30s", u"60s"};
    m_slice = &AddCombo(kBitrateTimeSlice, 75, u"Time slice", false);
    m_slice->items = {u"1000ms", u"500ms", u"250ms", u"100ms"};
    return true;
}

void BitratePanel::Show(const BitRateSettings& settings)
{
    // An active index outside 0 to 2 falls back to 1, the short-term place; OnCmdParam does the
    // same, so showing and editing hit the same profile.
    const int active = settings.activeProfile >= 0 && settings.activeProfile < 3 ? settings.activeProfile : 1;
    const BitRateProfile& p = settings.profiles[active];
    m_fixed = p.predefined != 0;
    m_profile->selected = Select(*m_profile, BitRateProfileName(settings, active));
    m_gate->selected = Select(*m_gate, TempString(u"%ds", p.gateMs / 1000).view());
    m_slice->selected = Select(*m_slice, TempString(u"%dms", p.timeSliceMs).view());
}

void BitratePanel::OnCmdParam(uint32_t id, int32_t direction, RibbonCmdParam* record)
{
    auto* r = RecordAs<RibbonCmdParamOptions>(record);
    if (r == nullptr || m_profile == nullptr)
        return;
    BitRateSettings& settings = r->options.GetDeviceSettings().bitRate;
    const int active = settings.activeProfile >= 0 && settings.activeProfile < 3 ? settings.activeProfile : 1;
    if (id == kBitrateProfile && direction == 0) {
        Show(settings);
    } else if (id == kBitrateProfile && direction == 1) {
        const std::u16string* text = Chosen(m_profile);
        // Choosing the profile that is already active ends here, without refilling the boxes.
        if (text == nullptr || *text == BitRateProfileName(settings, active))
            return;
        for (int i = 0; i < 3; ++i)
            if (BitRateProfileName(settings, i) == *text) {
                settings.activeProfile = i;
                break;
            }
        // Also when no profile has that name: the boxes go back to the current profile.
        Show(settings);
    } else if ((id == kBitrateGate || id == kBitrateTimeSlice) && direction == 1) {
        const std::u16string* text = Chosen(id == kBitrateGate ? m_gate : m_slice);
        if (text == nullptr)
            return;
        // The unit comes from the box, not from the text: "10s" gives 10 and is stored as 10000
        // ms, "250ms" gives 250 and is stored as it is.
        const std::optional<int32_t> value = LeadingInteger(*text);
        if (!value)
            return;
        if (id == kBitrateGate)
            settings.profiles[active].gateMs = *value * 1000;
        else
            settings.profiles[active].timeSliceMs = *value;
    }
}

void BitratePanel::OnUpdateCmdUI(RibbonCmdUI& ui, const RibbonCmdParam*)
{
    // m_fixed dates from the last Show, so the enabling follows the profile last put into the
    // boxes.
    if (ui.id == kBitrateGate || ui.id == kBitrateTimeSlice)
        ui.Enable(!m_fixed);
}
