#pragma once
// The teletext side of an information tree: choosing a teletext line (a PID that carries teletext,
// its "Pages" line or a page line) shows it in the teletext window, and a right click on such a
// line opens the line menu with its one item "Show page", which shows it and brings the teletext
// tab forward. What a line stands for is TeletextLineCommands'; this ties it to a tree widget.

#include "Quillonview/app/TeletextLineCommands.h"

#include <QObject>
#include <QPoint>

#include <functional>

class CGenTreeView;
class CQuillonviewDoc;
class GenTreeCtrl;
class QTreeWidgetItem;

class TeletextTreeLines : public QObject {
public:
    TeletextTreeLines(GenTreeCtrl& tree, CQuillonviewDoc& doc, std::function<void()> showTeletext);

    // The selection moved to the item. The document learns of it once the widget's notification
    // has returned; moves made by the tree's own synchronisation are not the operator's and count
    // for nothing.
    void OnCurrentItem(QTreeWidgetItem* item);
    // A right click on the item: true when the line menu is to be shown.
    bool PrepareMenu(QTreeWidgetItem* item);
    // The command of the line menu's item (33424); false for another id.
    bool OnCommand(std::uint32_t id);

private:
    void OnContextMenu(const QPoint& position);

    GenTreeCtrl& m_tree;
    CQuillonviewDoc& m_doc;
    std::function<void()> m_showTeletext;
    TeletextLineCommands m_commands;
};

// The "Pages" and magazine lines below a teletext PID are filled by the document when they are
// expanded; the view's own on-demand lines still reach its PopulateNode.
void ConnectTeletextPopulate(CGenTreeView& view, CQuillonviewDoc& doc);
