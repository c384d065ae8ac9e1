#pragma once
// The "Recording" ribbon tab of the transport-stream modes: start and stop recording the input
// to a file, the recording mode (normal, maximum size, maximum time) with its limit, and the
// record file.

#include "Quillonview/app/RibbonPanelRecords.h"

class RecordingCategory : public CategoryBase {
public:
    class ControlPanel : public PanelBase {
    public:
        ControlPanel() : PanelBase(u"Control", 0) {}
        bool Create(CategoryBase& owner) override;
        // The base's reset, then the element pointers null.
        void Reset() override
        {
            PanelBase::Reset();
            m_record = m_mode = m_size = m_time = m_file = nullptr;
        }
        // 33103-33105: the control's value into the recording record (a refused size or time
        // shows the record's value again); 33106 shows the record.
        void OnCmdParam(uint32_t id, int32_t direction, RibbonCmdParam* record) override;
        // 33100, 33102, 33104, 33105 with a recording record.
        void OnUpdateCmdUI(RibbonCmdUI& ui, const RibbonCmdParam* record) override;

        RibbonElement& Record() { return *m_record; }
        RibbonElement& Mode() { return *m_mode; }
        RibbonElement& Size() { return *m_size; }
        RibbonElement& Time() { return *m_time; }
        // The thousands separator of the user's locale, skipped when a size is read.
        char16_t thousandsSeparator = u',';

    private:
        RibbonElement* m_record = nullptr;
        RibbonElement* m_mode = nullptr;
        RibbonElement* m_size = nullptr;
        RibbonElement* m_time = nullptr;
        RibbonElement* m_file = nullptr;
    };

    RecordingCategory() : CategoryBase(u"Recording") {}
    bool CreatePanels() override;
    ControlPanel& Panel() { return m_panel; }

private:
    ControlPanel m_panel;
};

// Item data of the mode box's items "Normal", "Max. Size", "Max. Time".
inline constexpr int32_t kRecordingModeData[3] = {0, 2, 1};
