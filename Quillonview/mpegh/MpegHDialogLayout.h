#pragma once
// Where the rows of the MPEG-H decoder settings dialog go: one row per element (a caption with a
// drop-down list, a slider with its value, or a check box; captions and separator lines between
// them), the control identifiers, and the height the dialog fits to. The dialog window places its
// controls by this plan, so the layout is tested without a screen.

#include "Quillonview/mpegh/MpegHSetting.h"

#include <cstdint>
#include <string>
#include <vector>

struct MpegHRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    bool operator==(const MpegHRect&) const = default;
};

struct MpegHControlPlan {
    enum Kind { kCaption, kSeparator, kComboBox, kSlider, kSliderValue, kCheckBox };
    Kind kind = kCaption;
    int id = 0;
    int elementIndex = 0;
    MpegHRect rect;
    std::u16string text;
};

class MpegHDialogLayout {
public:
    static constexpr int kCaptionIdBase = 200;
    static constexpr int kComboIdBase = 60005;
    static constexpr int kSliderIdBase = 60055;
    static constexpr int kCheckIdBase = 60105;
    static constexpr int kSliderValueIdBase = 60155;

    explicit MpegHDialogLayout(float scale);

    int Width() const { return m_width; }
    int Margin() const { return m_margin; }
    int RowHeight() const { return m_rowHeight; }
    // The client height for the elements: the margins and the rows.
    int FitHeight(const MpegHSettingElements& elements) const;
    // The controls for the elements, in creation order, in a client area of Width() pixels.
    std::vector<MpegHControlPlan> Plan(const MpegHSettingElements& elements) const;

    // "-6dB", "30°", "30".
    static std::u16string FormatSliderValue(std::int32_t unit, int value);
    // The option a drop-down shows: the first equal to the element's setting, else the first.
    static int SelectedOption(const MpegHSettingUIElementSelection& element);

private:
    int m_width;
    int m_margin;
    int m_rowHeight;
    int m_indent;
    int m_sliderShift;
    int m_valueGap;
};
