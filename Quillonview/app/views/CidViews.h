#pragma once
// The carrier-ID windows as tabs of the panes: the signal list ("CID", left pane) and the detail
// of the chosen signal ("CID Detail", right pane). The main window copies the receiver's report
// records into them and updates both with the carrier-ID hint.

#include "Quillonview/app/IQuillonviewViewCtrl.h"
#include "Quillonview/rfstatus/views/CidDetailView.h"
#include "Quillonview/rfstatus/views/CidInfoView.h"

class CCidInfoView : public CidInfoView, public IQuillonviewViewCtrl {
public:
    using CidInfoView::CidInfoView;
    void SetBackgroundColour(uint32_t colour) override { CidInfoView::SetBackgroundColour(colour); }
    void OnOptionsChanged(const CQvxOptions&, const CQvxOptions&, bool) override {}
    void RefreshLayout() override {}
    void Shutdown() override {}
    void SetActive(bool active) override { CidInfoView::SetActive(active); }
};

class CCidDetailView : public CidDetailView, public IQuillonviewViewCtrl {
public:
    using CidDetailView::CidDetailView;
    void SetBackgroundColour(uint32_t colour) override { CidDetailView::SetBackgroundColour(colour); }
    void OnOptionsChanged(const CQvxOptions&, const CQvxOptions&, bool) override {}
    void RefreshLayout() override {}
    void Shutdown() override {}
    void SetActive(bool) override {}
};
