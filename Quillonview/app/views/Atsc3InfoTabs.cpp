/*
 * Joins a pane tab's tree widget to Atsc3Views::ViewLogic, which works on the tree through its
 * mirror and reaches the document through the callbacks it is given. Selections and right clicks
 * go from the widget to the logic as shadow items; the line callbacks lead on to
 * TeletextLineCommands. A view is registered with the document from construction to destruction,
 * so updates reach its logic. HostAtsc3Views builds one services and one streams view for both
 * panes.
 */
#include "Quillonview/app/views/Atsc3InfoTabs.h"

#include "Quillonview/app/PaneTabs.h"
#include "Quillonview/app/QuillonviewDoc.h"
#include "Quillonview/app/views/QuillonviewView.h"
#include "Quillonview/infotrees/views/GenTreeCtrl.h"

#include <QMenu>
#include <QPointer>
#include <QTimer>

CAtsc3InfoView::CAtsc3InfoView(CQuillonviewDoc& doc, bool streams,
                               std::function<Atsc3Views::AdapterStatus()> adapterStatus, QWidget* parent)
    : CGenTreeView(parent), m_doc(doc)
{
    setObjectName(streams ? QStringLiteral("Atsc3StreamsView") : QStringLiteral("Atsc3ServicesView"));
    Atsc3Views::ViewLogic::Binding binding;
    binding.document = &m_doc.Atsc3();
    binding.adapterStatus = std::move(adapterStatus);
    binding.expandTreeNode = [this](GenTreeNode& node) { m_doc.ExpandTreeNode(node); };
    // These lambdas capture this; the view owns the logic that keeps them, so they go when it
    // goes.
    binding.lineSelected = [this](const Atsc3Views::LineRef& line) { OnLineSelected(line); };
    binding.lineMenu = [this](const Atsc3Views::LineRef& line, Atsc3Views::ScreenPoint at) { OnLineMenu(line, at); };
    m_logic = std::make_unique<Atsc3Views::ViewLogic>(TreeCtrl().Mirror(), std::move(binding), streams);
    // Registered only once m_logic exists, since a document update is passed straight to it.
    m_doc.AddDocumentView(this);

    GenTreeCtrl& tree = TreeCtrl();
    // Without this policy Qt does not emit customContextMenuRequested, and the handler below would
    // not run.
    tree.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current, QTreeWidgetItem*) {
        // Moves made while the tree synchronises (drawing off) are not the operator's.
        if (!TreeCtrl().updatesEnabled())
            return;
        const ShadowNode* shadow = GenTreeCtrl::ShadowOf(current);
        m_logic->OnSelChanging(shadow != nullptr ? &shadow->m_item : nullptr);
    });
    connect(&tree, &QWidget::customContextMenuRequested, this, [this](const QPoint& position) {
        const ShadowNode* shadow = GenTreeCtrl::ShadowOf(TreeCtrl().itemAt(position));
        // For a scroll area the signal's position is in viewport coordinates, so itemAt takes it
        // as it is and the viewport, not the tree, maps it to the screen.
        const QPoint global = TreeCtrl().viewport()->mapToGlobal(position);
        m_logic->OnContextMenu(shadow != nullptr ? &shadow->m_item : nullptr, {global.x(), global.y()});
    });
}

CAtsc3InfoView::~CAtsc3InfoView()
{
    // The logic still exists here: members are destroyed after this body has run.
    m_doc.RemoveDocumentView(this);
}

void CAtsc3InfoView::OnInitialUpdate(float scale)
{
    TreeCtrl().setRootIsDecorated(true);
    TreeCtrl().SetBackgroundColour(Atsc3Views::kBackground);
    TreeCtrl().InitImageList(scale);
    m_logic->OnInitialUpdate();
}

int CAtsc3InfoView::PopulateNode(GenTreeNode& node, bool, bool)
{
    return m_logic->ExpandNode(node);
}

void CAtsc3InfoView::OnLineSelected(const Atsc3Views::LineRef& line)
{
    // The document refreshes its views when the selection takes; that waits until the widget's
    // notification has returned.
    QPointer<CAtsc3InfoView> self(this);
    // The line is copied into the closure because the reference may not last until the event loop
    // runs it.
    QTimer::singleShot(0, this, [self, line] {
        if (self)
            TeletextLineCommands::Select(self->m_doc, line.flags, line.userValue);
    });
}

void CAtsc3InfoView::OnLineMenu(const Atsc3Views::LineRef& line, Atsc3Views::ScreenPoint at)
{
    // ShowPage is not told a line, so PrepareMenu must have run first on the same m_lineCommands
    // object.
    if (!m_lineCommands.PrepareMenu(m_doc, line.flags, line.userValue))
        return;
    QMenu menu(this);
    QAction* show = menu.addAction(QStringLiteral("Show page"));
    // A dismissed menu gives null, which differs from the action, so nothing is shown.
    if (menu.exec(QPoint(at.x, at.y)) == show)
        m_lineCommands.ShowPage(m_doc);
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
