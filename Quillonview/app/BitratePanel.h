#pragma once
// The "Bitrate Profile" panel: the bit-rate profile ("user", "long-term", "short-term") and, for
// it, the gate duration and the time slice of the measurement. It edits a copy of the options
// that the main window hands over and then applies; a fixed profile's durations are not offered.

#include "Quillonview/app/RibbonPanelRecords.h"

class BitratePanel : public PanelBase {
public:
    BitratePanel() : PanelBase(u"Bitrate Profile", 0x300) {}
    bool Create(CategoryBase& owner) override;
    // The base's reset, then the element pointers null.
    void Reset() override
    {
        PanelBase::Reset();
        m_profile = m_gate = m_slice = nullptr;
    }
    // 114 direction 0 shows the current profile; 114, 115 and 116 direction 1 apply the choice.
    void OnCmdParam(uint32_t id, int32_t direction, RibbonCmdParam* record) override;
    // 115 and 116 are enabled only for a profile that is not fixed.
    void OnUpdateCmdUI(RibbonCmdUI& ui, const RibbonCmdParam* record) override;

    bool ShownProfileFixed() const { return m_fixed; }

private:
    void Show(const BitRateSettings& settings);

    RibbonElement* m_profile = nullptr;
    RibbonElement* m_gate = nullptr;
    RibbonElement* m_slice = nullptr;
    bool m_fixed = false;
};

// The name a profile goes by: its own, else "long-term", "short-term" or "user" by its place.
std::u16string BitRateProfileName(const BitRateSettings& settings, int index);
// The leading integer of a text ("10s" gives 10); none without a digit.
std::optional<int32_t> LeadingInteger(std::u16string_view text);
