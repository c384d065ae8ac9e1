#pragma once
// The information trees in the panes' tabs: the transport-stream information view (the services
// tree and the decoded tables) in both "TS" tabs, and the PID information view (the document's
// PID tree) in both "PID" tabs.
// Each tab view is a document view: the document's refresh updates it with its hint while the
// document mutex is held, and a view that is not the visible tab folds the updates into one full
// redraw when it becomes visible.

#include "Quillonview/app/IQuillonviewViewCtrl.h"
#include "Quillonview/app/views/PidInfoView.h"
#include "Quillonview/infotrees/views/CTsInfoView.h"

class CLeftPane;
class TeletextTreeLines;
class CQuillonviewDoc;
class CRightPane;

// The transport-stream information view as a tab of a pane.
class CTsInfoTab : public CTsInfoView, public IQuillonviewViewCtrl, public IDocumentView {
public:
    // The hooks' adapter state shows instead of the stream while the adapter is lost or taken;
    // "Show page" of a teletext line brings the teletext window forward.
    CTsInfoTab(CQuillonviewDoc& doc, float scale, const CPidInfoView::Hooks& hooks, QWidget* parent = nullptr);
    ~CTsInfoTab() override;

    void SetBackgroundColour(uint32_t colour) override { CTsInfoView::SetBackgroundColour(colour); }
    void OnOptionsChanged(const CQvxOptions& oldOptions, const CQvxOptions& newOptions, bool force) override;
    void RefreshLayout() override {}
    void Shutdown() override {}
    void SetActive(bool active) override { CTsInfoView::SetActive(active); }
    void OnDocumentUpdate(uint32_t hint) override { OnUpdate(hint); }
    TeletextTreeLines& TeletextLines() { return *m_teletext; }

private:
    CQuillonviewDoc& m_doc;
    TeletextTreeLines* m_teletext = nullptr;
};

// Puts the tree views in the tabs of both panes.
void HostInformationTrees(CLeftPane& left, CRightPane& right, CQuillonviewDoc& doc, float scale,
                          const CPidInfoView::Hooks& hooks);
