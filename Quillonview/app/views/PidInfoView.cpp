#include "Quillonview/app/views/PidInfoView.h"

CPidInfoView::CPidInfoView(PidInfoViewLogic::Binding binding, QWidget* parent) : CGenTreeView(parent)
{
    setObjectName(QStringLiteral("PidInfoView"));
    m_logic = std::make_unique<PidInfoViewLogic>(TreeCtrl().Mirror(), std::move(binding));
}

CPidInfoView::~CPidInfoView() = default;

void CPidInfoView::OnInitialUpdate(float scale)
{
    TreeCtrl().setRootIsDecorated(true);
    TreeCtrl().SetBackgroundColour(PidInfoViewLogic::kBackground);
    TreeCtrl().InitImageList(scale);
    m_logic->OnInitialUpdate();
}

void CPidInfoView::SetBackgroundColour(uint32_t colour)
{
    TreeCtrl().SetBackgroundColour(colour);
}
