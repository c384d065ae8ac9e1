/*
 * Connects the signal tree with its logic: the logic hands over a tree to display, the text of a
 * selected line goes back to it, and the signal id it then reports is passed on to selectSignal. A
 * left click that reaches the window itself calls decodeMenu.
 */
#include "Quillonview/rfstatus/views/CidInfoView.h"

#include <QMouseEvent>
#include <QResizeEvent>

CidInfoView::CidInfoView(QWidget* parent)
    : QWidget(parent),
      m_tree(new GenTreeCtrl(this)),
      m_logic([this](GenTree& tree) { m_tree->SetTree(tree, true); },
              [this](int32_t id) {
                  // The owner sets selectSignal after construction, and calling an empty
                  // std::function throws.
                  if (selectSignal)
                      selectSignal(id);
              })
{
    m_tree->InitImageList(1.0f);
    m_tree->SetBackgroundColour(0xEBFFFB);   // a COLORREF: a pale green
    connect(m_tree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current, QTreeWidgetItem*) {
        if (const ShadowNode* shadow = GenTreeCtrl::ShadowOf(current))
            m_logic.OnItemSelected(shadow->m_item.m_column[0].m_text);
    });
}

// The tree control goes first: its mirror still refers to the logic's tree.
CidInfoView::~CidInfoView()
{
    delete m_tree;
    m_tree = nullptr;
}

void CidInfoView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (m_tree != nullptr)
        m_tree->setGeometry(rect());
}

void CidInfoView::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    if (event->button() != Qt::LeftButton || !decodeMenu)
        return;
    decodeMenu(mapToGlobal(event->position().toPoint()));
    repaint();
}
