#include "Quillonview/app/views/Atsc3InfoTabs.h"

#include "Quillonview/app/PaneTabs.h"
#include "Quillonview/app/QuillonviewDoc.h"
#include "Quillonview/app/views/QuillonviewView.h"

CAtsc3InfoView::CAtsc3InfoView(CQuillonviewDoc& doc, bool streams,
                               std::function<Atsc3Views::AdapterStatus()> adapterStatus, QWidget* parent)
    : CGenTreeView(parent), m_doc(doc)
{
    setObjectName(streams ? QStringLiteral("Atsc3StreamsView") : QStringLiteral("Atsc3ServicesView"));
    Atsc3Views::ViewLogic::Binding binding;
    binding.document = &m_doc.Atsc3();
    binding.adapterStatus = std::move(adapterStatus);
    m_logic = std::make_unique<Atsc3Views::ViewLogic>(TreeCtrl().Mirror(), std::move(binding), streams);
    m_doc.AddDocumentView(this);
}

CAtsc3InfoView::~CAtsc3InfoView()
{
    m_doc.RemoveDocumentView(this);
}

void CAtsc3InfoView::OnInitialUpdate(float scale)
{
    TreeCtrl().setRootIsDecorated(true);
    TreeCtrl().SetBackgroundColour(Atsc3Views::kBackground);
    TreeCtrl().InitImageList(scale);
    m_logic->OnInitialUpdate();
}

void CAtsc3InfoView::SetBackgroundColour(uint32_t colour)
{
    TreeCtrl().SetBackgroundColour(colour);
}

void HostAtsc3Views(CLeftPane& left, CRightPane& right, CQuillonviewDoc& doc, float scale,
                    const std::function<Atsc3Views::AdapterStatus()>& adapterStatus)
{
    for (CQuillonviewView* pane : {static_cast<CQuillonviewView*>(&left), static_cast<CQuillonviewView*>(&right)}) {
        const bool isRight = pane == &right;
        auto* services = new CAtsc3InfoView(doc, false, adapterStatus, pane);
        services->OnInitialUpdate(scale);
        pane->SetTabView(isRight ? PaneTabs::RightServices : PaneTabs::LeftServices, services, services);
        auto* streams = new CAtsc3InfoView(doc, true, adapterStatus, pane);
        streams->OnInitialUpdate(scale);
        pane->SetTabView(isRight ? PaneTabs::RightStreams : PaneTabs::LeftStreams, streams, streams);
    }
}
