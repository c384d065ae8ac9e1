/*
 * Joins a pane tab's tree widget to DabViews::ViewLogic, which is given the document's DAB state
 * and works on the tree through its mirror. A view is registered with the document from
 * construction to destruction. HostDabViews creates the views, initialises them and places them in
 * their tabs.
 */
#include "Quillonview/app/views/DabInfoTabs.h"

#include "Quillonview/app/PaneTabs.h"
#include "Quillonview/app/QuillonviewDoc.h"
#include "Quillonview/app/views/QuillonviewView.h"
#include "Quillonview/infotrees/views/GenTreeCtrl.h"

CDabInfoView::CDabInfoView(CQuillonviewDoc& doc, bool fic, std::function<Atsc3Views::AdapterStatus()> adapterStatus,
                           QWidget* parent)
    : CGenTreeView(parent), m_doc(doc)
{
    setObjectName(fic ? QStringLiteral("DabFicInfoView") : QStringLiteral("DabInfoView"));
    DabViews::ViewLogic::Binding binding;
    binding.document = &m_doc.DabState();
    binding.adapterStatus = std::move(adapterStatus);
    // Reads the text from the document at each call, so the logic gets the current one and not
    // that of construction time.
    binding.inputErrorText = [this] { return m_doc.m_inputErrorText; };
    m_logic = std::make_unique<DabViews::ViewLogic>(TreeCtrl().Mirror(), std::move(binding), fic);
    // Comes last, when the logic is ready for use.
    m_doc.AddDocumentView(this);
}

CDabInfoView::~CDabInfoView()
{
    m_doc.RemoveDocumentView(this);
}

void CDabInfoView::OnInitialUpdate(float scale)
{
    TreeCtrl().setRootIsDecorated(true);
    TreeCtrl().SetBackgroundColour(DabViews::kBackground);
    TreeCtrl().InitImageList(scale);
    m_logic->OnInitialUpdate();
}

void CDabInfoView::SetBackgroundColour(uint32_t colour)
{
    TreeCtrl().SetBackgroundColour(colour);
}

void HostDabViews(CLeftPane& left, CRightPane& right, CQuillonviewDoc& doc, float scale,
                  const std::function<Atsc3Views::AdapterStatus()>& adapterStatus)
{
    auto* services = new CDabInfoView(doc, false, adapterStatus, &left);
    services->OnInitialUpdate(scale);
    left.SetTabView(PaneTabs::LeftDab, services, services);
    // The FIC view exists once per pane, each with its own tree and logic over the same document
    // state; the services view is in the left pane only.
    auto* leftFic = new CDabInfoView(doc, true, adapterStatus, &left);
    leftFic->OnInitialUpdate(scale);
    left.SetTabView(PaneTabs::LeftFic, leftFic, leftFic);
    auto* rightFic = new CDabInfoView(doc, true, adapterStatus, &right);
    rightFic->OnInitialUpdate(scale);
    right.SetTabView(PaneTabs::RightFic, rightFic, rightFic);
}
