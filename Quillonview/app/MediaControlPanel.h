#pragma once
// The Home panel that shows where the analysis stands in the input: for files, captures and
// ATSC 3.0 files "File Position" with the position as a percentage; for OTT "Media Control" with
// the play time against the duration, and a button that starts and stops decoding.

#include "Quillonview/app/RibbonPanelRecords.h"

class MediaControlPanel : public PanelBase {
public:
    MediaControlPanel() : PanelBase(u"Media Control", 0x200000) {}
    bool Create(CategoryBase& owner) override;
    // The base's reset, then the element pointers null.
    void Reset() override
    {
        PanelBase::Reset();
        m_button = m_leftLabel = m_seek = m_rightLabel = nullptr;
    }
    // 33061 shows a time, 33062 a fraction (a RibbonCmdParamSeekBar; others are ignored).
    void OnCmdParam(uint32_t id, int32_t direction, RibbonCmdParam* record) override;
    // 32972: the decoding state of a RibbonCmdParamDecodeBase.
    void OnUpdateCmdUI(RibbonCmdUI& ui, const RibbonCmdParam* record) override;
    // OTT: "Media Control" and an unknown time; any other kind: "File Position" at 0 %.
    void OnInputModeChanged(int32_t previous, int32_t current) override;

    // Position in seconds (-1 unknown) and duration (-1 unknown, 0 keeps the stored one).
    void ShowTime(int64_t position, int64_t duration);
    // A fraction of the input from 0 to 1. True when the panel's texts changed, and it has then
    // asked for the widgets to be refreshed (onTextsChanged).
    bool ShowFraction(double x);

    const std::u16string& Title() const { return Caption(); }
    const std::u16string& LeftText() const { return m_left; }
    const std::u16string& RightText() const { return m_right; }
    int64_t Duration() const { return m_duration; }
    const RibbonElement& SeekBar() const { return *m_seek; }
    const RibbonElement& DecodeButton() const { return *m_button; }
    // Called when a text changed (true: the title changed and the panel must be laid out again).
    std::function<void(bool relayout)> onTextsChanged;

private:
    void SetLeft(const std::u16string& text, bool& changed);
    void SetRight(const std::u16string& text, bool& changed);

    RibbonElement* m_button = nullptr;
    RibbonElement* m_leftLabel = nullptr;
    RibbonElement* m_seek = nullptr;
    RibbonElement* m_rightLabel = nullptr;
    int32_t m_decoding = 0;
    std::u16string m_left = u"--:--";
    std::u16string m_right = u"--:--";
    int64_t m_duration = -1;
};

// "%.2d:%.2d" of whole minutes and the remaining seconds (minutes are not limited to 2 digits).
std::u16string MinutesSecondsText(int64_t seconds);
