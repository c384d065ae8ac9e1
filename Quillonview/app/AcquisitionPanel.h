#pragma once
// The Home panel "Search CID signals": the button that starts, stops and restarts the carrier-ID
// search of the current receiver, a bar with the search's progress and the number of carriers
// found. It shows only while a carrier-ID search is possible (group mask 0x20). The button's
// command goes to the main window, which hands the receiver a start/stop event; the receiver's
// reports come back as RibbonCmdParamCid records with ids 33502 (running), 33507 (progress)
// and 33508 (carriers found).

#include "Quillonview/app/RibbonCmdParams.h"
#include "Quillonview/app/RibbonPanelRecords.h"

#include <string>

class AcquisitionPanel : public PanelBase {
public:
    static constexpr uint32_t kProgressId = 33503;
    static constexpr uint64_t kGroupMask = 0x20;
    static constexpr int32_t kImageStart = 2;
    static constexpr int32_t kImageStop = 4;

    AcquisitionPanel() : PanelBase(u"Search CID signals", kGroupMask) {}
    bool Create(CategoryBase& owner) override;
    // The base's reset, then the element pointers null.
    void Reset() override
    {
        PanelBase::Reset();
        m_button = m_progress = m_count = nullptr;
    }
    // 33502: "Stop" while running, else "Restart"; 33507: the progress; 33508: the count.
    void OnCmdParam(uint32_t id, int32_t direction, RibbonCmdParam* record) override;

    const RibbonElement* Button() const { return m_button; }
    const RibbonElement* Progress() const { return m_progress; }
    const RibbonElement* Count() const { return m_count; }

    // "  N Detected".
    static std::u16string CountText(int32_t carriers);

private:
    RibbonElement* m_button = nullptr;
    RibbonElement* m_progress = nullptr;
    RibbonElement* m_count = nullptr;
};
