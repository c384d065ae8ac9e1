/*
 * Shows the input position in a seek bar between two labels, either as a time against a duration
 * or as a percentage. Commands and mode changes lead to ShowTime or ShowFraction, which set the
 * bar and pass the texts through SetLeft and SetRight; a shared flag then tells whether
 * onTextsChanged has to be called. Create must have run before anything can be shown: without
 * m_seek both functions return at once.
 */
#include "Quillonview/app/MediaControlPanel.h"

#include "Quillonview/foundation/TempString.h"

using namespace RibbonIds;

namespace {
constexpr std::u16string_view kStartDecoding = u"Start decoding";
constexpr std::u16string_view kStopDecoding = u"Stop decoding";
constexpr std::u16string_view kUnknown = u"--:--";
}  // namespace

// Each number is padded to at least two digits: 65 gives "01:05" and 6005 gives "100:05".
std::u16string MinutesSecondsText(int64_t seconds)
{
    return std::u16string(TempString(u"%.2d:%.2d", int(seconds / 60), int(seconds % 60)).view());
}

bool MediaControlPanel::Create(CategoryBase& owner)
{
    SetOwner(owner);
    if (m_button != nullptr)
        return true;
    m_button = &AddButton(kDecodeStartStop, u"", 2, false, 0x400, std::u16string(kStartDecoding));
    m_button->text = kStartDecoding;
    AddSeparator();
    // Label, bar and label stand side by side in one row, each on its own.
    m_leftLabel = &AddLabel(std::u16string(kUnknown));
    m_leftLabel->large = true;
    // The widest of the texts the labels show: the whole file ("100.0%").
    m_leftLabel->widestText = u"100.0%";
    m_seek = &AddSlider(kSeekBar, 200, 0, 1);
    // It shows how far the input has come; the mouse does not move it.
    m_seek->mouseSwitch = false;
    m_seek->large = true;
    m_rightLabel = &AddLabel(std::u16string(kUnknown));
    m_rightLabel->large = true;
    m_rightLabel->widestText = m_leftLabel->widestText;
    // The button has just been given its "Start decoding" look, so the stored state must be 0 too;
    // OnUpdateCmdUI touches the button only when the state differs from this one.
    m_decoding = 0;
    // What the labels show now (they may be built again after the panel was taken down).
    m_left = m_right = kUnknown;
    return true;
}

// m_left mirrors the label, so a text that is already shown causes no refresh. There is no null
// check here: the callers test m_seek, which is set and cleared together with the labels. The flag
// is only ever raised, so one variable can serve both labels.
void MediaControlPanel::SetLeft(const std::u16string& text, bool& changed)
{
    if (text == m_left)
        return;
    m_left = text;
    m_leftLabel->text = text;
    changed = true;
}

void MediaControlPanel::SetRight(const std::u16string& text, bool& changed)
{
    if (text == m_right)
        return;
    m_right = text;
    m_rightLabel->text = text;
    changed = true;
}

void MediaControlPanel::ShowTime(int64_t position, int64_t duration)
{
    if (m_seek == nullptr)
        return;
    if (duration != 0)
        m_duration = duration;
    bool changed = false;
    if (position == -1) {
        m_seek->value = 0;
        SetLeft(std::u16string(kUnknown), changed);
    } else {
        // With an unknown duration the range set below is 0 to 1, so the bar is empty at position
        // 0 and full at any other: 90 gives 1. With a duration of 600 the same position gives 90
        // out of 600.
        m_seek->value = int32_t(m_duration >= 0 ? position : position != 0 ? 1 : 0);
        SetLeft(MinutesSecondsText(position), changed);
    }
    // The range after the position.
    if (m_duration < 0) {
        m_seek->minimum = 0;
        m_seek->maximum = 1;
        SetRight(std::u16string(kUnknown), changed);
    } else {
        m_seek->minimum = 0;
        m_seek->maximum = int32_t(m_duration);
        SetRight(MinutesSecondsText(m_duration), changed);
    }
    if (changed && onTextsChanged)
        onTextsChanged(false);
}

bool MediaControlPanel::ShowFraction(double x)
{
    if (m_seek == nullptr)
        return false;
    m_seek->minimum = 0;
    m_seek->maximum = 1000;
    // The bar counts in thousandths: a fraction of 0.5 gives 500 here and "50.0%" in the left
    // label.
    m_seek->value = int32_t(x * 1000);
    bool changed = false;
    SetLeft(std::u16string(TempString(u"%.1f%%", x * 100).view()), changed);
    SetRight(u"100%", changed);
    if (changed && onTextsChanged)
        onTextsChanged(false);
    // Without a callback the result is false even if a text changed, because nobody was asked to
    // refresh the widgets.
    return changed && onTextsChanged;
}

void MediaControlPanel::OnCmdParam(uint32_t id, int32_t, RibbonCmdParam* record)
{
    const auto* r = RecordAs<RibbonCmdParamSeekBar>(record);
    if (r == nullptr)
        return;
    if (id == kShowTime)
        ShowTime(r->position, r->duration);
    else if (id == kShowFraction)
        ShowFraction(r->fraction);
}

void MediaControlPanel::OnUpdateCmdUI(RibbonCmdUI& ui, const RibbonCmdParam* record)
{
    if (ui.id != kDecodeStartStop || m_button == nullptr)
        return;
    const auto* r = RecordAs<RibbonCmdParamDecodeBase>(record);
    // An unchanged state ends here, so repeated updates do not rewrite the button's texts and
    // image.
    if (r == nullptr || r->decoding == m_decoding)
        return;
    m_decoding = r->decoding;
    const bool decoding = m_decoding != 0;
    m_button->text = decoding ? kStopDecoding : kStartDecoding;
    m_button->tooltip = m_button->text;
    m_button->image = decoding ? 4 : 2;
}

void MediaControlPanel::OnInputModeChanged(int32_t, int32_t current)
{
    if (current == 4) {
        SetCaption(u"Media Control");
        m_duration = -1;
        ShowTime(-1, -1);
    } else {
        SetCaption(u"File Position");
        ShowFraction(0);
    }
    // This call comes even if neither label changed, because the caption has been set anew. It
    // follows the calls with false that ShowTime or ShowFraction may already have made.
    if (onTextsChanged)
        onTextsChanged(true);
}
