#pragma once
// The alias editor's changes as undoable actions. Each action works directly on the editor's
// alias list; the editor keeps an undo list and a redo list of them (AliasEditor).

#include "Quillonview/foundation/Alias.h"

#include <string>
#include <vector>

class Action {
public:
    virtual ~Action() = default;
    virtual void Undo() = 0;
    virtual void Redo() = 0;
    // What the undo and redo buttons say after "Undo " or "Redo ".
    virtual std::u16string GetDescription() const = 0;
};

class AliasEditorAction : public Action {
public:
    explicit AliasEditorAction(std::vector<Alias>& aliases) : m_aliases(aliases) {}

protected:
    std::vector<Alias>& m_aliases;
};

// One alias appended at the end of the list. Redo appends the alias as it was added (name and
// URL), not a blank one: a blank one would drop the URL the add copied from the focused row, and
// redoing would not give back what undoing took away.
class AddAction : public AliasEditorAction {
public:
    AddAction(std::vector<Alias>& aliases, Alias added) : AliasEditorAction(aliases), m_added(std::move(added)) {}
    void Undo() override;
    void Redo() override;
    std::u16string GetDescription() const override { return u"add item"; }

private:
    Alias m_added;
};

// The alias at a 1-based row changed from `before` to `after`.
class EditAction : public AliasEditorAction {
public:
    EditAction(std::vector<Alias>& aliases, int32_t row, Alias before, Alias after)
        : AliasEditorAction(aliases), m_row(row), m_before(std::move(before)), m_after(std::move(after))
    {
    }
    void Undo() override;
    void Redo() override;
    std::u16string GetDescription() const override { return u"edit item"; }

private:
    int32_t m_row;
    Alias m_before;
    Alias m_after;
};

struct DeletedAlias {
    int32_t row = 0;   // 1-based position before the deletion
    Alias alias;
};

// Aliases erased from their rows; the records are kept in ascending row order.
class DeleteAction : public AliasEditorAction {
public:
    DeleteAction(std::vector<Alias>& aliases, std::vector<DeletedAlias> deleted);
    void Undo() override;
    void Redo() override;
    std::u16string GetDescription() const override { return u"delete item"; }

private:
    std::vector<DeletedAlias> m_deleted;
};

// The whole list replaced by a file's aliases.
class ImportAction : public AliasEditorAction {
public:
    ImportAction(std::vector<Alias>& aliases, std::vector<Alias> before, std::vector<Alias> after)
        : AliasEditorAction(aliases), m_before(std::move(before)), m_after(std::move(after))
    {
    }
    void Undo() override { m_aliases = m_before; }
    void Redo() override { m_aliases = m_after; }
    std::u16string GetDescription() const override { return u"import file"; }

private:
    std::vector<Alias> m_before;
    std::vector<Alias> m_after;
};
