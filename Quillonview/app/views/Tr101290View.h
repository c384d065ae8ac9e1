#pragma once
// The TR 101 290 list: the indicators with their error counts, grouped by priority, each with a
// coloured lamp. What it shows comes from CTr101290ListRows; this is the list control over it.

#include "Quillonview/app/IQuillonviewViewCtrl.h"
#include "Quillonview/tr101290/Tr101290ListRows.h"

#include <QTreeWidget>

#include <array>
#include <functional>

class CQuillonviewDoc;

class CTr101290View : public QTreeWidget, public IQuillonviewViewCtrl, public IDocumentView {
public:
    // The hint bit of the TR 101 290 data.
    static constexpr uint32_t kHintTr101290 = 0x200;
    // `resetAll` sends the reset request of every indicator (absent: no control thread);
    // `requestSnapshot` asks the document for fresh data.
    CTr101290View(const Tr101290::CTr101290Database& db, std::function<void()> resetAll,
                  std::function<void()> requestSnapshot, QWidget* parent = nullptr);

    Tr101290::CTr101290ListRows& Rows() { return m_rows; }
    // The row item of an indicator (null when the list has no row for it).
    QTreeWidgetItem* ItemOf(int indicator) const;
    // The lamp colour shown for a lamp image.
    static QColor LampColour(int lamp);
    void RunCommand(int command);
    // Loads the named profile into the list's copy (invalid when that fails) and shows it again.
    void LoadProfile(const std::u16string& name);
    // While the list lies in a pane tab that is not shown, its rows are written when it is
    // shown again; this writes them now (for a reader of the items).
    void CatchUp();

    void SetBackgroundColour(uint32_t colour) override;
    void OnOptionsChanged(const CQvxOptions& oldOptions, const CQvxOptions& newOptions, bool force) override;
    void RefreshLayout() override {}
    void Shutdown() override {}
    void SetActive(bool) override {}
    void OnDocumentUpdate(uint32_t hint) override;

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    // Writes the rows into the items, or, while the list is hidden in a shown window, leaves
    // that to its showing: a written row is measured again by the tree even when not shown.
    void Show();
    void WriteRows();
    // Widens a column to show `text`, or a cell `width` wide (and its header), whole.
    void FitColumn(int column, const QString& text);
    void FitColumn(int column, int width);

    const Tr101290::CTr101290Database& m_db;
    std::function<void()> m_resetAll;
    std::function<void()> m_requestSnapshot;
    Tr101290::CTr101290ListRows m_rows;
    std::vector<QTreeWidgetItem*> m_items;
    // The four lamps, drawn once: a fresh icon is never equal to the shown one, so setting it
    // would re-measure and repaint its row on every refresh.
    std::array<QIcon, 4> m_lampIcons;
    std::vector<int> m_shownLamps;   // per row, -1 before the first Show
    bool m_rowsPending = false;
};
