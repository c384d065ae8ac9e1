#pragma once
// The DAB information views: the services view ("DAB/DAB+ Services", the ensemble with its
// services and components) in the left pane's "DAB" tab, and the FIC view (the Fast Information
// Channel) in both panes' "FIC" tabs. What they show and when they refresh is DabViews::ViewLogic's.

#include "Quillonview/app/DabViewLogic.h"
#include "Quillonview/app/IQuillonviewViewCtrl.h"
#include "Quillonview/infotrees/views/CGenTreeView.h"

#include <functional>
#include <memory>

class CLeftPane;
class CQuillonviewDoc;
class CRightPane;

class CDabInfoView : public CGenTreeView, public IQuillonviewViewCtrl, public IDocumentView {
public:
    // fic: the FIC view, else the services view. Registers with the document as one of its views.
    CDabInfoView(CQuillonviewDoc& doc, bool fic, std::function<Atsc3Views::AdapterStatus()> adapterStatus,
                 QWidget* parent = nullptr);
    ~CDabInfoView() override;

    void OnInitialUpdate(float scale);
    DabViews::ViewLogic& Logic() { return *m_logic; }

    void SetBackgroundColour(uint32_t colour) override;
    void OnOptionsChanged(const CQvxOptions&, const CQvxOptions&, bool) override {}
    void RefreshLayout() override {}
    void Shutdown() override {}
    void SetActive(bool active) override { m_logic->SetActive(active); }
    void OnDocumentUpdate(uint32_t hint) override { m_logic->OnUpdate(hint); }
    // DAB lines are never filled on demand.
    int PopulateNode(GenTreeNode&, bool, bool) override { return 0; }

private:
    CQuillonviewDoc& m_doc;
    std::unique_ptr<DabViews::ViewLogic> m_logic;
};

// Puts the services view in the left pane's DAB tab and a FIC view in each pane's FIC tab.
void HostDabViews(CLeftPane& left, CRightPane& right, CQuillonviewDoc& doc, float scale,
                  const std::function<Atsc3Views::AdapterStatus()>& adapterStatus);
