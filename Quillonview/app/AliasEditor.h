#pragma once
// What the alias editor dialog shows and does, without a window: the alias list of the current
// input kind's alias file, the grid's cell texts and colours, edits, add, delete, import and
// export, undo and redo, and the closing rules. The dialog (views/AliasEditorDialog) draws this
// and forwards the operator's actions.
//
// Closing: OK writes the complete aliases (name and first URL both set) back to the file; Cancel
// gives the list back as it was loaded and writes nothing. (Closed with Cancel as with OK, the
// edits an operator meant to throw away would be written over the file.) A file that exists but could not be
// read is never written over, so a damaged file can still be mended by hand. Passwords in URLs
// are not written to the file.

#include "Quillonview/app/AliasEditorActions.h"
#include "Quillonview/app/UrlValidation.h"
#include "Quillonview/foundation/Alias.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class AliasEditor {
public:
    // path: the alias file of the input kind (empty: no file, as for DAB); the pending name and
    // URL come from the current input parameters.
    AliasEditor(std::u16string path, int32_t inputKind, const std::u16string& pendingName = {},
                const std::u16string& pendingUrl = {});

    // "Alias Editor - OTT", "- ATSC 3.0", "- SMPTE 2110" or "- TS".
    static std::u16string Title(int32_t inputKind);

    const std::vector<Alias>& Aliases() const { return m_aliases; }
    // The grid's rows: the header and one per alias.
    int32_t RowCount() const { return int32_t(m_aliases.size()) + 1; }
    // The data row to focus after opening (the pending alias), -1 none.
    int32_t FocusRow() const { return m_focusRow; }
    // The file existed but did not read as an alias file: the editor starts empty and never
    // writes over it.
    bool LoadFailed() const { return m_loadFailed; }
    const std::u16string& LoadError() const { return m_loadError; }

    // The text of a cell; row 0 is the header. `invalid` is set for a URL cell whose URL is not
    // usable (shown red). False for a row outside the grid.
    bool CellText(int32_t row, int32_t column, std::u16string& text, bool* invalid = nullptr);
    // Writes an edited text back: column 0 the name, column 1 the first URL (trimmed).
    void SetCellText(int32_t row, int32_t column, const std::u16string& text);
    // A cell edit of a data row: the alias is remembered at the start and an edit action recorded
    // at the end when it changed.
    void BeginEdit(int32_t row);
    void EndEdit(int32_t row);
    // Sets a cell through a whole edit (begin, write, end).
    void EditCell(int32_t row, int32_t column, const std::u16string& text);

    // Appends an alias with no name and the URL shown in the focused data row (none: empty).
    void Add(int32_t focusRow);
    // Erases the aliases of the given data rows; false when there is none.
    bool Delete(std::vector<int32_t> rows);
    // Replaces the list by a file's aliases; false (nothing changed) when it does not read.
    bool Import(const std::u16string& path);
    // Writes the complete aliases to a file; the list is not changed.
    bool Export(const std::u16string& path, std::u16string* error = nullptr) const;

    void Undo();
    void Redo();
    bool CanUndo() const { return !m_undo.empty(); }
    bool CanRedo() const { return !m_redo.empty(); }
    // "Undo" or "Undo add item", and the same for redo.
    std::u16string UndoTip() const;
    std::u16string RedoTip() const;

    // Whether data row a sorts before data row b by the column's text (code unit order).
    bool CompareRows(int32_t a, int32_t b, int32_t sortColumn) const;

    // Ends the dialog. OK: the incomplete aliases leave the list and the rest is written to the
    // file; true unless the write failed (`error` then says why). Cancel: the list is the loaded
    // one again; nothing is written.
    bool Close(bool ok, std::u16string* error = nullptr);

    RegexCache& Cache() { return m_cache; }

private:
    void Push(std::unique_ptr<Action> action);
    static std::vector<Alias> Complete(const std::vector<Alias>& aliases);
    std::u16string Key(int32_t row, int32_t column) const;

    std::u16string m_path;
    std::vector<Alias> m_aliases;
    std::vector<Alias> m_loaded;
    bool m_loadFailed = false;
    std::u16string m_loadError;
    int32_t m_focusRow = -1;
    Alias m_snapshot;
    int32_t m_editRow = -1;
    std::vector<std::unique_ptr<Action>> m_undo;
    std::vector<std::unique_ptr<Action>> m_redo;
    RegexCache m_cache;
};
