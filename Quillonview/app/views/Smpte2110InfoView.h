#pragma once
// The SMPTE ST 2110 streams view in the left pane's "SMPTE 2110" tab. What it shows and when it
// redraws is Smpte2110Views::ViewLogic's.

#include "Quillonview/app/IQuillonviewViewCtrl.h"
#include "Quillonview/app/Smpte2110ViewLogic.h"
#include "Quillonview/infotrees/views/CGenTreeView.h"

#include <functional>
#include <memory>

class CLeftPane;
class CQuillonviewDoc;
class TeletextTreeLines;

class Smpte2110InfoView : public CGenTreeView, public IQuillonviewViewCtrl, public IDocumentView {
public:
    // Registers with the document as one of its views. Its tree's teletext lines (a teletext PID
    // or page line) are chosen and offer "Show page" as in the other information trees;
    // `showTeletext` brings the teletext window forward.
    Smpte2110InfoView(CQuillonviewDoc& doc, std::function<Atsc3Views::AdapterStatus()> adapterStatus,
                      QWidget* parent = nullptr, std::function<void()> showTeletext = {});
    ~Smpte2110InfoView() override;

    void OnInitialUpdate(float scale);
    Smpte2110Views::ViewLogic& Logic() { return *m_logic; }

    void SetBackgroundColour(uint32_t colour) override;
    void OnOptionsChanged(const CQvxOptions&, const CQvxOptions&, bool) override {}
    void RefreshLayout() override {}
    void Shutdown() override {}
    void SetActive(bool active) override { m_logic->SetActive(active); }
    void OnDocumentUpdate(uint32_t hint) override { m_logic->OnUpdate(hint); }
    // Stream lines are never filled on demand.
    int PopulateNode(GenTreeNode&, bool, bool) override { return 0; }

private:
    CQuillonviewDoc& m_doc;
    std::unique_ptr<Smpte2110Views::ViewLogic> m_logic;
    TeletextTreeLines* m_teletext = nullptr;   // owned by the tree widget
};

// Puts the streams view in the left pane's "SMPTE 2110" tab.
void HostSmpte2110View(CLeftPane& left, CQuillonviewDoc& doc, float scale,
                       const std::function<Atsc3Views::AdapterStatus()>& adapterStatus,
                       std::function<void()> showTeletext = {});
