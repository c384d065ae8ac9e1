#pragma once
// The alias editor: a two-column grid (alias name, URL) over the alias list of the current input
// kind, with undo, redo, add and delete buttons and import and export of alias files. The grid
// sorts by a click on a column header without changing the list's order. What the dialog shows
// and does lives in AliasEditor; this class draws it and forwards the operator's actions.

#include "Quillonview/app/AliasEditor.h"

#include <QDialog>

#include <functional>
#include <memory>

class AliasTableModel;
class AliasSortModel;
class QLabel;
class QTableView;
class QToolButton;
class QPushButton;

class CAliasEditorDialog : public QDialog {
public:
    // scale: the display scale factor; the window opens with a client area of 720 x 430 at it.
    CAliasEditorDialog(std::u16string path, int32_t inputKind, const std::u16string& pendingName,
                       const std::u16string& pendingUrl, float scale, QWidget* parent = nullptr);
    ~CAliasEditorDialog() override;

    AliasEditor& Editor() { return m_editor; }
    // The alias list after the dialog closed (OK: as written; Cancel: as loaded).
    const std::vector<Alias>& Aliases() const { return m_editor.Aliases(); }
    QTableView& Grid() { return *m_grid; }
    QToolButton& UndoButton() { return *m_undo; }
    QToolButton& RedoButton() { return *m_redo; }
    QToolButton& AddButton() { return *m_add; }
    QToolButton& DeleteButton() { return *m_delete; }
    // The data rows (1-based list positions) of the selected grid rows.
    std::vector<int32_t> SelectedRows() const;
    // The data row of the focus cell, -1 none.
    int32_t FocusRow() const;

    void OnUndo();
    void OnRedo();
    void OnAddItem();
    void OnDeleteItems();
    // With an empty path a file dialog asks for one.
    void OnImport(const QString& path = {});
    void OnExport(const QString& path = {});
    void UpdateControls();

    // Called with the reason when closing with OK could not write the alias file.
    std::function<void(const std::u16string& error)> onWriteFailed;

    void accept() override;
    void reject() override;

private:
    void FinishEdit();

    AliasEditor m_editor;
    AliasTableModel* m_model = nullptr;
    AliasSortModel* m_sort = nullptr;
    QTableView* m_grid = nullptr;
    QToolButton* m_undo = nullptr;
    QToolButton* m_redo = nullptr;
    QToolButton* m_add = nullptr;
    QToolButton* m_delete = nullptr;
};
