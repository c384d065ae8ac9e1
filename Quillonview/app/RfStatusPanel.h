#pragma once
// The "RF" panel of the Home category: two read-only gauges, "Level" (the receiver's RF input
// level in dBm) and "MER" (the modulation error ratio in dB), shown while a demodulating
// receiver that reports them is the input. The main window sends it command 60414 with a
// RibbonCmdParamRfStatus whenever an input status reports a new level or MER.

#include "Quillonview/app/RibbonCmdParams.h"
#include "Quillonview/app/RibbonPanelRecords.h"
#include "Quillonview/app/RibbonValueFormat.h"

class RfStatusPanel : public PanelBase {
public:
    static constexpr uint32_t kLevelId = 33114;
    static constexpr uint32_t kMerId = 33113;
    // Display masks: the panel, and each gauge with the bit of its measurement.
    static constexpr uint64_t kPanelMask = 0x8000;
    static constexpr uint64_t kLevelMask = 0x0000400000008000;
    static constexpr uint64_t kMerMask = 0x0000200000008000;

    // The separators the gauges write numbers with (tests hand in their own).
    explicit RfStatusPanel(const RibbonLocale& locale = RibbonLocale::User())
        : PanelBase(u"RF", kPanelMask), m_locale(locale) {}

    bool Create(CategoryBase& owner) override;
    // The base's reset, then the element pointers null.
    void Reset() override
    {
        PanelBase::Reset();
        m_level = m_mer = nullptr;
    }
    // 60414 with an RF status record: level as "%.1f dBm" or "-", MER as "%.1f dB" or "No lock".
    // Anything else, or anything before Create, is ignored.
    void OnCmdParam(uint32_t id, int32_t direction, RibbonCmdParam* record) override;

    const RibbonElement* LevelGauge() const { return m_level; }
    const RibbonElement* MerGauge() const { return m_mer; }

private:
    RibbonLocale m_locale;
    RibbonElement* m_level = nullptr;
    RibbonElement* m_mer = nullptr;
    bool m_created = false;
};
