/*
 * Keeps a working copy of an alias file and writes it back only when the dialog ends with OK.
 * Edits, Add, Delete and Import change m_aliases first and then record the change with Push, after
 * which Undo and Redo move the action between two stacks. Rows are 1-based because row 0 is the
 * grid's header, so row r is m_aliases[r - 1]. Both ways out to disk, Export and Close, pass
 * through Complete and SaveComplete, which drop unfinished aliases and strip passwords from the
 * stored copies.
 */
#include "Quillonview/app/AliasEditor.h"

#include "Quillonview/app/AliasFile.h"
#include "platform/os/Utf8.h"

#include <algorithm>
#include <filesystem>
#include <stdexcept>

namespace {

std::u16string FirstUrl(const Alias& alias)
{
    return alias.GetUrls().empty() ? std::u16string() : alias.GetUrls().front().GetUrl();
}

void SetName(Alias& alias, const std::u16string& name)
{
    alias = Alias(name, alias.GetUrls());
}

// The alias as stored: no password in any of its URLs.
Alias WithoutPasswords(const Alias& alias)
{
    // Builds a new alias, so the list in the open editor keeps its passwords.
    std::vector<Alias::Url> urls;
    for (const Alias::Url& url : alias.GetUrls())
        urls.emplace_back(StripUrlPassword(url.GetUrl()));
    return Alias(alias.GetName(), urls);
}

bool SaveComplete(const std::u16string& path, const std::vector<Alias>& aliases, std::u16string* error)
{
    std::vector<Alias> stored;
    for (const Alias& alias : aliases)
        stored.push_back(WithoutPasswords(alias));
    return AliasFile::Save(path, stored, error);
}

}  // namespace

AliasEditor::AliasEditor(std::u16string path, int32_t /*inputKind*/, const std::u16string& pendingName,
                         const std::u16string& pendingUrl)
    : m_path(std::move(path)), m_snapshot(u"", u"")
{
    if (!m_path.empty()) {
        std::error_code ec;
        // A missing file is not a failure: the list starts empty and OK may create the file.
        const bool exists = std::filesystem::exists(std::filesystem::path(Platform::Utf16ToUtf8(m_path)), ec);
        if (exists) {
            try {
                m_aliases = AliasFile::Load(m_path);
            } catch (const std::exception& e) {
                m_aliases.clear();
                m_loadFailed = true;
                const std::string what = e.what();
                m_loadError.assign(what.begin(), what.end());
            }
        }
    }
    // Taken before the pending alias is added, so Cancel drops that alias as well.
    m_loaded = m_aliases;
    if (!pendingName.empty() || !pendingUrl.empty()) {
        // Matched by name only: an alias of that name gets the focus and keeps its own URL. A
        // match at index 2 is focused as row 3. Otherwise the pending alias is appended, without
        // an undo action.
        for (size_t i = 0; i < m_aliases.size(); ++i)
            if (m_aliases[i].GetName() == pendingName) {
                m_focusRow = int32_t(i) + 1;
                break;
            }
        if (m_focusRow < 0) {
            m_aliases.emplace_back(pendingName, pendingUrl);
            m_focusRow = int32_t(m_aliases.size());
        }
    }
}

std::u16string AliasEditor::Title(int32_t inputKind)
{
    switch (inputKind) {
    case 4: return u"Alias Editor - OTT";
    case 5:
    case 6: return u"Alias Editor - ATSC 3.0";
    case 7: return u"Alias Editor - SMPTE 2110";
    default: return u"Alias Editor - TS";
    }
}

// ---- the grid's cells -------------------------------------------------------------------------

bool AliasEditor::CellText(int32_t row, int32_t column, std::u16string& text, bool* invalid)
{
    if (invalid)
        *invalid = false;
    if (row == 0) {
        text = column == 0 ? u"Alias" : column == 1 ? u"URL" : u"";
        return true;
    }
    if (row < 1 || size_t(row) > m_aliases.size())
        return false;
    const Alias& alias = m_aliases[size_t(row - 1)];
    if (column == 0) {
        text = alias.GetName();
    } else if (column == 1) {
        text = FirstUrl(alias);
        if (invalid)
            *invalid = !IsValidUrl(text, m_cache);
    } else {
        text.clear();
    }
    return true;
}

void AliasEditor::SetCellText(int32_t row, int32_t column, const std::u16string& text)
{
    // Changes the list without recording it; undo needs the BeginEdit and EndEdit around it.
    if (row < 1 || column < 0 || size_t(row) > m_aliases.size())
        return;
    Alias& alias = m_aliases[size_t(row - 1)];
    if (column == 0) {
        SetName(alias, text);
    } else if (column == 1) {
        // Only the first URL is written; further URLs of the alias stay as they are.
        auto& urls = alias.GetUrls();
        if (urls.empty())
            urls.emplace_back(text);
        else
            urls.front() = Alias::Url(text);
    }
}

void AliasEditor::BeginEdit(int32_t row)
{
    m_editRow = row;
    if (row >= 1 && size_t(row) <= m_aliases.size())
        m_snapshot = m_aliases[size_t(row - 1)];
}

void AliasEditor::EndEdit(int32_t row)
{
    // Only the row that BeginEdit opened is accepted, and resetting m_editRow makes a second
    // EndEdit do nothing.
    if (row < 1 || size_t(row) > m_aliases.size() || row != m_editRow)
        return;
    m_editRow = -1;
    const Alias& now = m_aliases[size_t(row - 1)];
    // Equality needs a first URL on both sides; names and URLs are compared here directly, so an
    // edit of an alias without URL is recorded too.
    const bool same = now.GetName() == m_snapshot.GetName() && now.GetUrls().size() == m_snapshot.GetUrls().size() &&
                      FirstUrl(now) == FirstUrl(m_snapshot);
    if (!same)
        Push(std::make_unique<EditAction>(m_aliases, row, m_snapshot, now));
}

void AliasEditor::EditCell(int32_t row, int32_t column, const std::u16string& text)
{
    BeginEdit(row);
    SetCellText(row, column, text);
    EndEdit(row);
}

// ---- commands ---------------------------------------------------------------------------------

void AliasEditor::Add(int32_t focusRow)
{
    std::u16string url;
    if (focusRow >= 1 && size_t(focusRow) <= m_aliases.size())
        url = FirstUrl(m_aliases[size_t(focusRow - 1)]);
    // Without a name the alias is incomplete, so it is dropped on OK unless it gets one.
    m_aliases.emplace_back(u"", url);
    Push(std::make_unique<AddAction>(m_aliases, m_aliases.back()));
}

bool AliasEditor::Delete(std::vector<int32_t> rows)
{
    // Header and out-of-range rows go first; the descending order then keeps the rows still to be
    // erased valid and puts duplicates side by side for unique. Rows {2, 4, 2, 9} of a five-alias
    // list become {4, 2}.
    rows.erase(std::remove_if(rows.begin(), rows.end(),
                              [this](int32_t r) { return r < 1 || size_t(r) > m_aliases.size(); }),
               rows.end());
    std::sort(rows.begin(), rows.end(), std::greater<>());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    if (rows.empty())
        return false;
    std::vector<DeletedAlias> deleted;
    for (int32_t r : rows) {
        deleted.push_back({r, m_aliases[size_t(r - 1)]});
        m_aliases.erase(m_aliases.begin() + (r - 1));
    }
    Push(std::make_unique<DeleteAction>(m_aliases, std::move(deleted)));
    return true;
}

bool AliasEditor::Import(const std::u16string& path)
{
    std::vector<Alias> read;
    // Read into a local list first, so a failed load leaves m_aliases and the undo stack as they
    // were.
    try {
        read = AliasFile::Load(path);
    } catch (const std::exception&) {
        return false;
    }
    std::vector<Alias> before = m_aliases;
    m_aliases = read;
    Push(std::make_unique<ImportAction>(m_aliases, std::move(before), std::move(read)));
    return true;
}

bool AliasEditor::Export(const std::u16string& path, std::u16string* error) const
{
    return SaveComplete(path, Complete(m_aliases), error);
}

void AliasEditor::Push(std::unique_ptr<Action> action)
{
    // The caller has already carried the action out. A new change makes the redo actions
    // worthless, since their rows and contents belong to a list state that can no longer be
    // reached. Actions keep a reference to m_aliases, so that vector must stay the same object
    // while they exist.
    m_undo.push_back(std::move(action));
    m_redo.clear();
}

void AliasEditor::Undo()
{
    if (m_undo.empty())
        return;
    std::unique_ptr<Action> action = std::move(m_undo.back());
    m_undo.pop_back();
    action->Undo();
    m_redo.push_back(std::move(action));
}

void AliasEditor::Redo()
{
    if (m_redo.empty())
        return;
    std::unique_ptr<Action> action = std::move(m_redo.back());
    m_redo.pop_back();
    action->Redo();
    m_undo.push_back(std::move(action));
}

std::u16string AliasEditor::UndoTip() const
{
    return m_undo.empty() ? u"Undo" : u"Undo " + m_undo.back()->GetDescription();
}

std::u16string AliasEditor::RedoTip() const
{
    return m_redo.empty() ? u"Redo" : u"Redo " + m_redo.back()->GetDescription();
}

std::u16string AliasEditor::Key(int32_t row, int32_t column) const
{
    if (row < 1 || size_t(row) > m_aliases.size())
        return {};
    const Alias& alias = m_aliases[size_t(row - 1)];
    return column == 0 ? alias.GetName() : column == 1 ? FirstUrl(alias) : std::u16string();
}

bool AliasEditor::CompareRows(int32_t a, int32_t b, int32_t sortColumn) const
{
    // Negative rows are ordered by their number, so -1 comes before row 3 whatever the text.
    if (a < 0 || b < 0)
        return a < b;
    // char16_t compares as unsigned 16-bit, a proper prefix first.
    return Key(a, sortColumn) < Key(b, sortColumn);
}

// ---- closing ----------------------------------------------------------------------------------

std::vector<Alias> AliasEditor::Complete(const std::vector<Alias>& aliases)
{
    std::vector<Alias> complete;
    // The first URL decides: an alias with an empty first URL is dropped even if a second one is
    // set.
    for (const Alias& alias : aliases)
        if (!alias.GetName().empty() && !FirstUrl(alias).empty())
            complete.push_back(alias);
    return complete;
}

bool AliasEditor::Close(bool ok, std::u16string* error)
{
    if (!ok) {
        m_aliases = m_loaded;
        return true;
    }
    // Reduced before the write, so the list stays reduced even when the save fails.
    m_aliases = Complete(m_aliases);
    // An empty path is a success with nothing written; after a failed load the result is false and
    // the file keeps its content.
    if (m_path.empty() || m_loadFailed) {
        if (m_loadFailed && error)
            *error = u"The alias file " + m_path + u" could not be read and was not overwritten";
        return !m_loadFailed;
    }
    return SaveComplete(m_path, m_aliases, error);
}
