/*
 * Works out the geometry of a settings dialog without creating any control. The constructor scales
 * the base measures once; FitHeight sums the height and Plan lists each control with its id,
 * rectangle and text. Both walk the same element list separately, skipping null elements and
 * leading separators, so a change to a row's height in one has to be repeated in the other.
 */
#include "Quillonview/mpegh/MpegHDialogLayout.h"

#include <cmath>

namespace {

// Rounds to the nearest integer, halves away from zero: a row of 25 at scale 1.5 is 37.5 and
// becomes 38.
int Scaled(float value) { return static_cast<int>(std::lround(value)); }

bool IsSeparator(const MpegHSettingUIElementBase& element)
{
    const auto* label = dynamic_cast<const MpegHSettingUIElementLabel*>(&element);
    return element.type == MpegHSettingUIElementBase::kLabel && label != nullptr && label->isSeparator;
}

}  // namespace

MpegHDialogLayout::MpegHDialogLayout(float scale)
    : m_width(Scaled(500 * scale)),
      m_margin(Scaled(15 * scale)),
      m_rowHeight(Scaled(25 * scale)),
      m_indent(Scaled(10 * scale)),
      m_sliderShift(Scaled(8 * scale)),
      m_valueGap(Scaled(2 * scale))
{
}

// Starts with the top and bottom margins and adds up in float, so the half rows of separators are
// cut off once at the end. At scale 1 a slider, a separator and a toggle give 30 + 25 + 17.5 + 25
// = 97.5, returned as 97.
int MpegHDialogLayout::FitHeight(const MpegHSettingElements& elements) const
{
    float height = 2.0f * static_cast<float>(m_margin);
    bool first = true;
    for (const auto& element : elements) {
        if (!element) {
            continue;
        }
        switch (element->type) {
        case MpegHSettingUIElementBase::kSelection:
        case MpegHSettingUIElementBase::kSlider:
        case MpegHSettingUIElementBase::kToggle:
            height += static_cast<float>(m_rowHeight);
            first = false;
            break;
        case MpegHSettingUIElementBase::kLabel:
            if (IsSeparator(*element)) {
                if (first) {
                    // Continues the loop, not the switch, so first stays true and a run of leading
                    // separators is skipped entirely.
                    continue;
                }
                height += static_cast<float>(m_rowHeight) * 0.5f + 5.0f;
            } else {
                height += static_cast<float>(m_rowHeight);
            }
            first = false;
            break;
        default:
            first = false;
            break;
        }
    }
    return static_cast<int>(height);
}

std::vector<MpegHControlPlan> MpegHDialogLayout::Plan(const MpegHSettingElements& elements) const
{
    std::vector<MpegHControlPlan> plan;
    // The rectangle of the current row, moved down as elements are placed. At scale 1 it starts as
    // 15, 15, 485, 40.
    MpegHRect row{m_margin, m_margin, m_width - m_margin, m_margin + m_rowHeight};
    const int half = static_cast<int>(static_cast<float>(m_width) * 0.5f);
    bool first = true;
    for (std::size_t i = 0; i < elements.size(); ++i) {
        const auto& element = elements[i];
        if (!element) {
            continue;
        }
        // Counts null elements too, so that a control's id minus its base is the element's
        // position in the list.
        const int index = static_cast<int>(i);
        const int caption = kCaptionIdBase + index;
        switch (element->type) {
        case MpegHSettingUIElementBase::kSelection:
            plan.push_back({MpegHControlPlan::kCaption, caption, index, row, element->text});
            plan.push_back({MpegHControlPlan::kComboBox, kComboIdBase + index, index,
                            {row.left + half, row.top, row.right, row.bottom}, {}});
            break;
        case MpegHSettingUIElementBase::kSlider: {
            const auto* slider = dynamic_cast<const MpegHSettingUIElementSlider*>(element.get());
            plan.push_back({MpegHControlPlan::kCaption, caption, index, {row.left + m_indent, row.top, row.right, row.bottom},
                            element->text});
            // At scale 1 the slider runs from 15 + 250 - 8 = 257 to 485 - 30 = 455, and its value
            // text from 457 to 485.
            const MpegHRect sliderRect{row.left + half - m_sliderShift, row.top,
                                       row.right + static_cast<int>(static_cast<float>(m_width) * -0.06f), row.bottom};
            plan.push_back({MpegHControlPlan::kSlider, kSliderIdBase + index, index, sliderRect, {}});
            // The value loses its fraction toward zero, so -2.7 is shown as -2.
            plan.push_back({MpegHControlPlan::kSliderValue, kSliderValueIdBase + index, index,
                            {sliderRect.right + m_valueGap, row.top, row.right, row.bottom},
                            FormatSliderValue(slider != nullptr ? slider->unit : -1,
                                              static_cast<int>(element->setting.floatValue))});
            break;
        }
        case MpegHSettingUIElementBase::kToggle:
            plan.push_back({MpegHControlPlan::kCaption, caption, index, {row.left + m_indent, row.top, row.right, row.bottom},
                            element->text});
            plan.push_back({MpegHControlPlan::kCheckBox, kCheckIdBase + index, index,
                            {row.left + half, row.top, row.right, row.bottom}, {}});
            break;
        case MpegHSettingUIElementBase::kLabel:
            if (IsSeparator(*element)) {
                if (first) {
                    continue;
                }
                // The line is placed 5 lower, then the row is pulled up by half its height. At
                // scale 1 a row at 40 puts the separator at 45, goes back to 33 and, after the
                // common step of 25, leaves the next element at 58.
                row.top += 5;
                row.bottom += 5;
                plan.push_back({MpegHControlPlan::kSeparator, caption, index, row, {}});
                const int up = static_cast<int>(static_cast<float>(m_rowHeight) * 0.5f);
                row.top -= up;
                row.bottom -= up;
            } else {
                plan.push_back({MpegHControlPlan::kCaption, caption, index, row, element->text});
            }
            break;
        default:
            break;
        }
        first = false;
        row.top += m_rowHeight;
        row.bottom += m_rowHeight;
    }
    return plan;
}

// The digits and minus sign are ASCII and widen directly. -6 in decibels gives "-6dB"; a unit that
// is neither decibel nor degree leaves the bare number.
std::u16string MpegHDialogLayout::FormatSliderValue(std::int32_t unit, int value)
{
    const std::string digits = std::to_string(value);
    std::u16string text(digits.begin(), digits.end());
    if (unit == MpegHSettingUIElementSlider::kDecibel) {
        text += u"dB";
    } else if (unit == MpegHSettingUIElementSlider::kDegree) {
        text += u"\u00B0";
    }
    return text;
}

// Returns the first option equal to the setting. The result is also 0 when nothing matches or the
// list is empty, so 0 doesn't prove a match.
int MpegHDialogLayout::SelectedOption(const MpegHSettingUIElementSelection& element)
{
    for (std::size_t i = 0; i < element.options.size(); ++i) {
        if (element.options[i] == element.setting) {
            return static_cast<int>(i);
        }
    }
    return 0;
}
