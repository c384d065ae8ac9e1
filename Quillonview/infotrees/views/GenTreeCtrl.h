#pragma once
// The information tree control: a tree widget that mirrors a GenTree incrementally (through
// GenTreeMirror, which decides every item operation) and paints each line's three columns with
// their inline formatting codes itself. Children of collapsed lines are inserted only when the
// line is expanded (a hidden placeholder child gives it its expand button). The one column is as
// wide as the widest shown line, or as the pane where every line is narrower: a line wider than
// the pane is reached with the horizontal scroll bar, never cut at the pane's edge.

#include "Quillonview/gentree/GenTreeMirror.h"
#include "Quillonview/infotrees/views/GenTreeLinePainter.h"

#include <QImage>
#include <QTreeWidget>

#include <functional>
#include <vector>

class GenTreeCtrl : public QTreeWidget, public IGenTreeItemHost {
public:
    // Asked before the numeric-keypad multiply key expands a whole subtree: answers whether the
    // owner handled the question and sets `allow`; handled without allow swallows the key.
    using AboutToExpandAllFn = std::function<bool(int& allow)>;

    explicit GenTreeCtrl(QWidget* parent = nullptr);
    ~GenTreeCtrl() override;

    // Binds or refreshes the shown tree (see GenTreeMirror::SetTree).
    void SetTree(GenTree& tree, bool forced) { m_mirror.SetTree(tree, forced); }
    GenTreeMirror& Mirror() { return m_mirror; }

    // Chooses the icon strip for the display scale and makes the icons.
    void InitImageList(float scale);
    int IconSize() const { return m_iconSize; }
    const std::vector<QImage>& Icons() const { return m_icons; }
    float Scale() const { return m_scale; }

    void SetBackgroundColour(COLORREF colour);
    COLORREF BackgroundColour() const { return m_background; }
    void SetAboutToExpandAll(AboutToExpandAllFn fn) { m_aboutToExpandAll = std::move(fn); }

    // The line record behind an item; null for a placeholder.
    static ShadowNode* ShadowOf(const QTreeWidgetItem* item);
    QTreeWidgetItem* ItemOf(GenTreeItemHandle handle) const { return static_cast<QTreeWidgetItem*>(handle); }
    // The paint state the delegate shares across the lines of one paint.
    GenTreePaintState& PaintState() { return m_paintState; }
    // The sizes of the runs painted so far, kept from paint to paint.
    GenTreeTextWidths& TextWidths() { return m_textWidths; }

    // ---- IGenTreeItemHost ----
    GenTreeItemHandle InsertItem(GenTreeItemHandle parent, Position position, GenTreeItemHandle after,
                                 std::u16string_view text, ShadowNode* data) override;
    void DeleteItem(GenTreeItemHandle item) override;
    void SetItemText(GenTreeItemHandle item, std::u16string_view text) override;
    void SetItemBold(GenTreeItemHandle item, bool bold) override;
    void SetItemImage(GenTreeItemHandle item, int image) override;
    void SetItemExpanded(GenTreeItemHandle item, bool expanded) override;
    void BeginUpdate() override;
    void EndUpdate() override;

    // Expands the item and everything below it, as the numeric-keypad multiply key does.
    void ExpandAll(QTreeWidgetItem* item);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void OnExpansion(QTreeWidgetItem* item, bool expanded);
    // The first item operation of a synchronisation turns drawing off until its end; one that
    // changes no item leaves drawing on and paints nothing.
    void HoldDrawing();
    // Measures the shown lines once the item operations of the moment are done, then fits the
    // column; FitColumn applies the last measure to the pane's width.
    void ScheduleFit();
    void FitColumn();
    // After a change of font or icons: every line is measured again.
    void ForgetLineWidths();

    GenTreeMirror m_mirror;
    std::vector<QImage> m_icons;
    int m_iconSize = 16;
    float m_scale = 1.0f;
    COLORREF m_background = 0xFFFFFF;
    GenTreePaintState m_paintState;
    GenTreeTextWidths m_textWidths;
    AboutToExpandAllFn m_aboutToExpandAll;
    int m_hostCalls = 0;  // expansion signals caused by the mirror itself are not notifications
    bool m_syncing = false;
    bool m_drawingHeld = false;
    int m_contentWidth = 0;  // of the widest shown line, its indentation included
    bool m_fitPending = false;
};
