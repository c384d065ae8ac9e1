/*
 * Hosts the tree control in a margin-free layout and routes the mirror's three callbacks to
 * virtual methods, whose base versions do nothing.
 */
#include "Quillonview/infotrees/views/CGenTreeView.h"

#include <QVBoxLayout>

CGenTreeView::CGenTreeView(QWidget* parent) : QWidget(parent), m_treeCtrl(new GenTreeCtrl(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_treeCtrl);
    GenTreeMirror& mirror = m_treeCtrl->Mirror();
    // Virtual calls: the derived view's overrides are reached once it is constructed.
    mirror.SetPopulate([this](GenTreeNode& node, bool expanded, bool forced) {
        return PopulateNode(node, expanded, forced);
    });
    mirror.SetNodeExpanded([this](ShadowNode& shadow) { OnNodeExpanded(shadow); });
    mirror.SetOnSelect([this](const std::u16string& text) { OnSelectText(text); });
}

CGenTreeView::~CGenTreeView()
{
    // The callbacks capture this, and the control is a child widget deleted only later by the
    // QWidget destructor, so they are cleared while this object can still be reached.
    GenTreeMirror& mirror = m_treeCtrl->Mirror();
    mirror.SetPopulate(nullptr);
    mirror.SetNodeExpanded(nullptr);
    mirror.SetOnSelect(nullptr);
}

int CGenTreeView::PopulateNode(GenTreeNode&, bool, bool)
{
    return 0;
}

void CGenTreeView::OnNodeExpanded(ShadowNode&) {}

void CGenTreeView::OnSelectText(std::u16string) {}
