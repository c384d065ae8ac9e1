#pragma once
// The "PID Info" view of the panes: the document's PID tree in an information tree control. What
// it shows and when it refreshes is PidInfoViewLogic's; this is its window.

#include "Quillonview/app/IQuillonviewViewCtrl.h"
#include "Quillonview/app/PidInfoViewLogic.h"
#include "Quillonview/infotrees/views/CGenTreeView.h"

#include <memory>

class CPidInfoView : public CGenTreeView, public IQuillonviewViewCtrl, public IDocumentView {
public:
    explicit CPidInfoView(PidInfoViewLogic::Binding binding, QWidget* parent = nullptr);
    ~CPidInfoView() override;

    // Background, icons for the display scale, and the document's tree shown fully.
    void OnInitialUpdate(float scale);
    PidInfoViewLogic& Logic() { return *m_logic; }

    void SetBackgroundColour(uint32_t colour) override;
    void OnOptionsChanged(const CQvxOptions&, const CQvxOptions&, bool) override {}
    void RefreshLayout() override {}
    void Shutdown() override {}
    void SetActive(bool active) override { m_logic->SetActive(active); }
    void OnDocumentUpdate(uint32_t hint) override { m_logic->OnUpdate(hint); }

private:
    std::unique_ptr<PidInfoViewLogic> m_logic;
};
