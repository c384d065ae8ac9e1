#pragma once
// The "PID Info" view of the panes' "PID" tabs: the document's PID tree in an information tree
// control. What it shows and when it refreshes is PidInfoViewLogic's (the document's tree, a
// placeholder line when it holds no PID, a short message while the adapter is lost or taken;
// updates folded into one full refresh while another tab is shown); choosing a teletext line
// shows it in the teletext window, and its line menu offers "Show page".

#include "Quillonview/app/IQuillonviewViewCtrl.h"
#include "Quillonview/app/PidInfoViewLogic.h"
#include "Quillonview/infotrees/views/CGenTreeView.h"

#include <functional>
#include <memory>

class CQuillonviewDoc;
class TeletextTreeLines;

class CPidInfoView : public CGenTreeView, public IQuillonviewViewCtrl, public IDocumentView {
public:
    // What the view reaches outside the document.
    struct Hooks {
        // The main window's adapter state and the adapter's texts.
        std::function<PidInfoViewLogic::AdapterStatus()> adapterStatus;
        // Brings the teletext window forward ("Show page").
        std::function<void()> showTeletext;
        // Told the text of the message shown while the adapter is lost or taken.
        std::function<void(const std::u16string& text)> messageShown;
    };

    // Registers with the document as one of its views (and leaves it when destroyed).
    CPidInfoView(CQuillonviewDoc& doc, Hooks hooks, QWidget* parent = nullptr);
    ~CPidInfoView() override;

    // Styles, background, icons for the display scale, and the document's tree shown fully.
    void OnInitialUpdate(float scale);
    PidInfoViewLogic& Logic() { return *m_logic; }
    TeletextTreeLines& TeletextLines() { return *m_teletext; }
    bool IsUpdatePending() const { return m_logic->IsUpdatePending(); }
    // The command of the line menu ("Show page", 33424); false for another id.
    bool OnCommand(uint32_t id);

    void SetBackgroundColour(uint32_t colour) override;
    void OnOptionsChanged(const CQvxOptions&, const CQvxOptions&, bool) override {}
    void RefreshLayout() override {}
    void Shutdown() override {}
    void SetActive(bool active) override;
    void OnDocumentUpdate(uint32_t hint) override;

private:
    CQuillonviewDoc& m_doc;
    std::unique_ptr<PidInfoViewLogic> m_logic;
    TeletextTreeLines* m_teletext = nullptr;
};
