/*
 * Turns selection changes and right clicks on a tree into teletext commands for the document. Both
 * paths take the flags and user value from the item's shadow node and leave their meaning to
 * TeletextLineCommands. Selection is passed on later through the event loop, while the menu path
 * runs at once.
 */
#include "Quillonview/app/views/TeletextTreeLines.h"

#include "Quillonview/app/QuillonviewDoc.h"
#include "Quillonview/app/TeletextTreeHooks.h"
#include "Quillonview/infotrees/views/CGenTreeView.h"
#include "Quillonview/infotrees/views/GenTreeCtrl.h"

#include <QMenu>
#include <QPointer>
#include <QTimer>

// Being a child of the tree, the object is deleted with it, and its connections end then.
TeletextTreeLines::TeletextTreeLines(GenTreeCtrl& tree, CQuillonviewDoc& doc, std::function<void()> showTeletext)
    : QObject(&tree), m_tree(tree), m_doc(doc), m_showTeletext(std::move(showTeletext))
{
    // Without this policy the widget would not emit customContextMenuRequested.
    m_tree.setContextMenuPolicy(Qt::CustomContextMenu);
    connect(&m_tree, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem*) { OnCurrentItem(current); });
    connect(&m_tree, &QWidget::customContextMenuRequested, this, [this](const QPoint& at) { OnContextMenu(at); });
}

void TeletextTreeLines::OnCurrentItem(QTreeWidgetItem* item)
{
    // While the tree synchronises, drawing is off and the current item moves with the lines.
    if (!m_tree.updatesEnabled())
        return;
    const ShadowNode* shadow = GenTreeCtrl::ShadowOf(item);
    if (shadow == nullptr)
        return;
    // The line's identity is copied now: the line itself may go before the document is told.
    const std::uint32_t flags = shadow->m_item.m_flags;
    const std::int64_t userValue = shadow->m_item.m_userValue;
    QPointer<TeletextTreeLines> self(this);
    // The zero delay runs the command from the event loop; only copied values and a guarded
    // pointer are captured.
    QTimer::singleShot(0, this, [self, flags, userValue] {
        if (self)
            TeletextLineCommands::Select(self->m_doc, flags, userValue);
    });
}

bool TeletextTreeLines::PrepareMenu(QTreeWidgetItem* item)
{
    const ShadowNode* shadow = GenTreeCtrl::ShadowOf(item);
    if (shadow == nullptr)
        return false;
    // ShowPage is given no line, so this call must come first, on the same m_commands.
    return m_commands.PrepareMenu(m_doc, shadow->m_item.m_flags, shadow->m_item.m_userValue);
}

bool TeletextTreeLines::OnCommand(std::uint32_t id)
{
    if (id != TeletextLineCommands::kShowPage)
        return false;
    // The window comes forward only if ShowPage succeeds, yet the id counts as handled either way.
    if (m_commands.ShowPage(m_doc) && m_showTeletext)
        m_showTeletext();
    return true;
}

void TeletextTreeLines::OnContextMenu(const QPoint& position)
{
    if (!PrepareMenu(m_tree.itemAt(position)))
        return;
    QMenu menu(&m_tree);
    QAction* show = menu.addAction(QStringLiteral("Show page"));
    // Dismissing the menu makes exec return null, which never equals `show`.
    if (menu.exec(m_tree.viewport()->mapToGlobal(position)) == show)
        OnCommand(TeletextLineCommands::kShowPage);
}

void ConnectTeletextPopulate(CGenTreeView& view, CQuillonviewDoc& doc)
{
    // Both references are captured, so view and document must outlive the callback.
    view.TreeCtrl().Mirror().SetPopulate([&view, &doc](GenTreeNode& node, bool expanded, bool forced) {
        if (!TeletextTreeHooks::IsTeletextOnDemandLine(node.Item()))
            return view.PopulateNode(node, expanded, forced);
        doc.PopulateTeletextNode(node);
        return 1;
    });
}
