#pragma once
// The information trees in the panes' tabs: the transport-stream information view (the services
// tree and the decoded tables) in both "TS" tabs, and the document's PID tree in both "PID" tabs.
// Each tab view is a document view: the document's refresh updates it with its hint while the
// document mutex is held, and a view that is not the visible tab folds the updates into one full
// redraw when it becomes visible.

#include "Quillonview/app/IQuillonviewViewCtrl.h"
#include "Quillonview/infotrees/views/CTsInfoView.h"

class CLeftPane;
class CQuillonviewDoc;
class CRightPane;

// The transport-stream information view as a tab of a pane.
class CTsInfoTab : public CTsInfoView, public IQuillonviewViewCtrl, public IDocumentView {
public:
    CTsInfoTab(CQuillonviewDoc& doc, float scale, QWidget* parent = nullptr);
    ~CTsInfoTab() override;

    void SetBackgroundColour(uint32_t colour) override { CTsInfoView::SetBackgroundColour(colour); }
    void OnOptionsChanged(const CQvxOptions& oldOptions, const CQvxOptions& newOptions, bool force) override;
    void RefreshLayout() override {}
    void Shutdown() override {}
    void SetActive(bool active) override { CTsInfoView::SetActive(active); }
    void OnDocumentUpdate(uint32_t hint) override { OnUpdate(hint); }

private:
    CQuillonviewDoc& m_doc;
};

// The document's "PID Info" tree as a tab of a pane (acts on hint 0x000002).
class CPidTreeTab : public CGenTreeView, public IQuillonviewViewCtrl, public IDocumentView {
public:
    static constexpr uint32_t kHintPids = 0x000002;
    static constexpr uint32_t kBackground = 0xEBFFFB;

    CPidTreeTab(CQuillonviewDoc& doc, float scale, QWidget* parent = nullptr);
    ~CPidTreeTab() override;

    void SetBackgroundColour(uint32_t colour) override { TreeCtrl().SetBackgroundColour(colour); }
    void OnOptionsChanged(const CQvxOptions&, const CQvxOptions&, bool) override {}
    void RefreshLayout() override {}
    void Shutdown() override {}
    void SetActive(bool active) override;
    void OnDocumentUpdate(uint32_t hint) override;

    bool IsUpdatePending() const { return m_pending; }

private:
    void Show();

    CQuillonviewDoc& m_doc;
    bool m_active = false;
    bool m_pending = false;
};

// Puts the tree views in the tabs of both panes.
void HostInformationTrees(CLeftPane& left, CRightPane& right, CQuillonviewDoc& doc, float scale);
