#pragma once
// The "View" ribbon tab: shows and hides the message bar and the trace bar, chooses decimal or
// hexadecimal display of PIDs and service ids, and carries the bit-rate profile panel.

#include "Quillonview/app/BitratePanel.h"
#include "Quillonview/app/RibbonPanelRecords.h"

class ViewCategory : public CategoryBase {
public:
    class ShowPanel : public PanelBase {
    public:
        ShowPanel() : PanelBase(u"Show", 0) {}
        bool Create(CategoryBase& owner) override;
        // 1221 and 1222 with a show-bars record: the bar is hidden when visible, else shown.
        void OnCmdParam(uint32_t id, int32_t direction, RibbonCmdParam* record) override;
        // The check marks follow the bars.
        void OnUpdateCmdUI(RibbonCmdUI& ui, const RibbonCmdParam* record) override;
    };

    // PID and service id display; the main window handles its commands (157-160).
    class SettingsPanel : public PanelBase {
    public:
        SettingsPanel() : PanelBase(u"Settings", 0x200) {}
        bool Create(CategoryBase& owner) override;
    };

    ViewCategory() : CategoryBase(u"View") {}
    bool CreatePanels() override;
    BitratePanel& Bitrate() { return m_bitrate; }

private:
    ShowPanel m_show;
    SettingsPanel m_settings;
    BitratePanel m_bitrate;
};

// The main window's side of 157-160: the options' display flags a command sets, and the check
// marks they show.
struct ViewDisplayRules {
    // Changes the options for the command; false for another id.
    static bool Apply(uint32_t id, CQvxOptions& options);
    static bool IsChecked(uint32_t id, const CQvxOptions& options);
};
