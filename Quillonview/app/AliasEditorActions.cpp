/*
 * Replays alias list changes by position, which works only because the editor's stacks bring the
 * list back to the state each action was recorded against.
 */
#include "Quillonview/app/AliasEditorActions.h"

#include <algorithm>

void AddAction::Undo()
{
    // In stack order the added alias is the last one again by now.
    if (!m_aliases.empty())
        m_aliases.pop_back();
}

void AddAction::Redo()
{
    m_aliases.push_back(m_added);
}

void EditAction::Undo()
{
    if (m_row >= 1 && size_t(m_row) <= m_aliases.size())
        m_aliases[size_t(m_row - 1)] = m_before;
}

void EditAction::Redo()
{
    if (m_row >= 1 && size_t(m_row) <= m_aliases.size())
        m_aliases[size_t(m_row - 1)] = m_after;
}

DeleteAction::DeleteAction(std::vector<Alias>& aliases, std::vector<DeletedAlias> deleted)
    : AliasEditorAction(aliases), m_deleted(std::move(deleted))
{
    // Undo and Redo both rely on this order; the editor hands the records over descending.
    std::sort(m_deleted.begin(), m_deleted.end(), [](const DeletedAlias& a, const DeletedAlias& b) { return a.row < b.row; });
}

void DeleteAction::Undo()
{
    // Ascending reinsertion puts every alias back at its old place.
    for (const DeletedAlias& d : m_deleted) {
        // Rows 2 and 4 deleted from A B C D E leave A C E; B goes in at index 1, then D at index
        // 3.
        const size_t at = size_t(std::max(0, d.row - 1));
        if (at >= m_aliases.size())
            m_aliases.push_back(d.alias);
        else
            m_aliases.insert(m_aliases.begin() + std::ptrdiff_t(at), d.alias);
    }
}

void DeleteAction::Redo()
{
    // Descending erasure leaves the positions still to be erased untouched.
    for (auto it = m_deleted.rbegin(); it != m_deleted.rend(); ++it) {
        const size_t at = size_t(std::max(0, it->row - 1));
        if (at < m_aliases.size())
            m_aliases.erase(m_aliases.begin() + std::ptrdiff_t(at));
    }
}
