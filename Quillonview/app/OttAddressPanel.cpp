/*
 * Keeps the URL box, the alias box and the current OTT record in step. OnCmdParam sends each
 * command to Initialise, ApplyUrl, ApplyAlias or TakeAliasList. Unless a new alias list equals the
 * old one, each of these ends in UseAlias or NoAlias, which set the record's alias flag, the alias
 * button and m_usedAlias. CurrentUrls later reads the outcome from m_usedAlias or m_enteredUrl.
 * The boxes exist only after Create, so commands that come earlier are ignored.
 */
#include "Quillonview/app/OttAddressPanel.h"

#include "Quillonview/app/AliasFile.h"
#include "Quillonview/app/GuiParams.h"
#include "Quillonview/app/QvxOptions.h"
#include "Quillonview/app/RibbonCmdParams.h"
#include "Quillonview/app/UrlValidation.h"
#include "Quillonview/foundation/IpEndpoint.h"
#include "Quillonview/foundation/WideString.h"
#include "Quillonview/inputs/AdapterDescriptionHw.h"

#include <fstream>
#include <stdexcept>

namespace {

std::u16string FirstAliasUrl(const Alias& alias)
{
    return alias.GetUrls().empty() ? std::u16string() : alias.GetUrls().front().GetUrl();
}

// The file can be opened for reading and for writing (the alias editor writes it back).
bool CanOpenForUpdate(const std::u16string& path)
{
    if (path.empty())
        return false;
    // Opening with in and out together neither creates nor empties a file, so a missing or
    // read-only alias file makes this fail and stays as it is.
    std::fstream file(WideText::ToUtf8(path), std::ios::in | std::ios::out | std::ios::binary);
    return file.is_open();
}

}  // namespace

bool OttAddressPanel::Create(CategoryBase& owner)
{
    SetOwner(owner);
    if (m_url != nullptr)
        return true;
    m_alias = &AddCombo(OttAddressIds::kAlias, 225, u"Alias", false);
    m_url = &AddCombo(OttAddressIds::kUrl, 225, u"URL", true);
    AddLabel(u" ");
    m_aliasButton = &AddButton(OttAddressIds::kEditAliases, u"", 20, false, 0, u"Edit aliases");
    return true;
}

void OttAddressPanel::OnCmdParam(uint32_t id, int32_t, RibbonCmdParam* record)
{
    auto* r = dynamic_cast<RibbonCmdParamOttIp*>(record);
    if (r == nullptr || r->params == nullptr || m_url == nullptr)
        return;
    switch (id) {
    case OttAddressIds::kStart: Initialise(*r->params); break;
    case OttAddressIds::kUrl: ApplyUrl(*r->params); break;
    case OttAddressIds::kAlias: ApplyAlias(*r->params); break;
    case OttAddressIds::kAliasList: TakeAliasList(r->aliases, *r->params); break;
    default: break;
    }
}

void OttAddressPanel::ShowHistory()
{
    m_url->items.assign(m_options.recentOtt.begin(), m_options.recentOtt.end());
    // itemData runs parallel to items, so it is resized whenever the items are replaced.
    m_url->itemData.assign(m_url->items.size(), 0);
}

void OttAddressPanel::ShowInHistory(const std::u16string& text)
{
    // The options' list has to be updated first, because ShowHistory copies the box's items from
    // it.
    m_options.AddRecentOtt(text);
    ShowHistory();
    // The history keeps the URL without its password; the box shows what the history holds.
    const std::u16string stored = StripUrlPassword(text);
    // A search for the full text would miss an entry whose password was taken out. If nothing
    // matches, selected stays -1 and the box shows just the text.
    m_url->selected = -1;
    for (std::size_t i = 0; i < m_url->items.size(); ++i) {
        if (m_url->items[i] == stored) {
            m_url->selected = int32_t(i);
            break;
        }
    }
    m_url->text = stored;
}

// With numbered set, three aliases get the data 1, 2 and 3; otherwise each gets 0. The selection
// is cleared, so the caller has to go on to UseAlias or NoAlias to bring the box back in line with
// the record.
void OttAddressPanel::FillAliasBox(bool numbered)
{
    m_alias->items.clear();
    m_alias->itemData.clear();
    for (std::size_t i = 0; i < m_aliases.size(); ++i) {
        m_alias->items.push_back(m_aliases[i].GetName());
        m_alias->itemData.push_back(numbered ? int32_t(i + 1) : 0);
    }
    m_alias->selected = -1;
}

const Alias* OttAddressPanel::FindByUrl(const std::u16string& url) const
{
    for (const Alias& alias : m_aliases) {
        if (FirstAliasUrl(alias) == url)
            return &alias;
    }
    return nullptr;
}

void OttAddressPanel::UseAlias(const Alias& alias, GuiParamsOtt& record)
{
    const std::u16string name = alias.GetName();
    m_alias->selected = -1;
    for (std::size_t i = 0; i < m_alias->items.size(); ++i) {
        if (m_alias->items[i] == name) {
            m_alias->selected = int32_t(i);
            break;
        }
    }
    m_alias->text = m_alias->selected >= 0 ? name : std::u16string();
    record.m_alias = alias;
    record.m_flag = true;
    // The panel keeps its own copy because the alias passed in may be an element of m_aliases,
    // which Initialise and TakeAliasList replace. A pointer into that list would then dangle.
    m_usedAliasCopy = alias;
    m_usedAlias = &m_usedAliasCopy;
    m_aliasButton->image = 20;
    m_aliasButton->tooltip = u"Edit aliases";
}

// record.m_alias keeps its old content; only the flag is lowered. m_enteredUrl is not touched
// either, so CurrentUrls falls back to the URL last confirmed.
void OttAddressPanel::NoAlias(GuiParamsOtt& record)
{
    m_alias->selected = -1;
    m_alias->text.clear();
    record.m_flag = false;
    m_usedAlias = nullptr;
    m_aliasButton->image = 21;
    m_aliasButton->tooltip = u"Add to aliases";
}

void OttAddressPanel::Initialise(GuiParamsOtt& record)
{
    std::u16string current;
    if (!m_options.recentOtt.empty()) {
        ShowHistory();
        m_url->selected = 0;
        current = m_options.recentOtt.front();
        m_url->text = current;
    }
    const std::u16string path = m_aliasFile ? m_aliasFile() : std::u16string();
    if (CanOpenForUpdate(path)) {
        try {
            m_fileAliases = AliasFile::Load(path);
        } catch (const std::exception&) {
            // A file that does not parse leaves the previous contents in use.
        }
        // This also replaces a list that TakeAliasList brought in since the last start, even if
        // the file did not parse: the contents last read from it come back. If the file cannot be
        // opened, list and box stay as they are.
        m_aliases = m_fileAliases;
        FillAliasBox(true);
    }
    m_enteredUrl = current;
    // An empty URL ends here without a search, since FindByUrl would match it to an alias that has
    // no URL.
    if (current.empty()) {
        NoAlias(record);
        return;
    }
    if (record.HasCap(Adapter::DescriptionHw::kCapIp))
        IpEndpoint::Parse(current, record.m_address);
    if (const Alias* alias = FindByUrl(current))
        UseAlias(*alias, record);
    else
        NoAlias(record);
}

void OttAddressPanel::ApplyUrl(GuiParamsOtt& record)
{
    // Copied before ShowInHistory runs, because that overwrites the box's text with the form
    // without a password.
    const std::u16string entered = m_url->text;
    const std::u16string trimmed(WideText::Trim(entered));
    m_enteredUrl = trimmed;
    ShowInHistory(trimmed);
    if (const Alias* alias = FindByUrl(entered)) {
        UseAlias(*alias, record);
        return;
    }
    IpEndpoint::Parse(trimmed, record.m_address);
    NoAlias(record);
}

void OttAddressPanel::ApplyAlias(GuiParamsOtt& record)
{
    // A valid selection takes precedence over the text; -1 or an index past the end falls back to
    // what the box shows. If two aliases share the name, the loop below takes the first.
    const std::u16string name = m_alias->selected >= 0 && size_t(m_alias->selected) < m_alias->items.size()
                                    ? m_alias->items[size_t(m_alias->selected)]
                                    : m_alias->text;
    const Alias* found = nullptr;
    for (const Alias& alias : m_aliases) {
        if (alias.GetName() == name) {
            found = &alias;
            break;
        }
    }
    if (found == nullptr) {
        NoAlias(record);
        return;
    }
    const Alias alias = *found;
    ShowInHistory(FirstAliasUrl(alias));
    UseAlias(alias, record);
}

void OttAddressPanel::TakeAliasList(const std::vector<Alias>& aliases, GuiParamsOtt& record)
{
    // An equal list, in the same order, leaves boxes and record alone. After a real change the
    // alias is looked up again by the selected URL, since the one in use may have been renamed,
    // edited or removed.
    bool same = aliases.size() == m_aliases.size();
    for (std::size_t i = 0; same && i < aliases.size(); ++i)
        same = aliases[i] == m_aliases[i];
    if (same)
        return;
    m_aliases = aliases;
    FillAliasBox(false);
    const std::u16string selected = m_url->selected >= 0 && size_t(m_url->selected) < m_url->items.size()
                                        ? m_url->items[size_t(m_url->selected)]
                                        : std::u16string();
    if (const Alias* alias = FindByUrl(selected))
        UseAlias(*alias, record);
    else
        NoAlias(record);
}

// An alias stands for all its URLs, in their order: one with "a", an empty entry and "b" gives
// two. Without an alias the result is the entered URL, or an empty list if there is none.
std::vector<std::u16string> OttAddressPanel::CurrentUrls() const
{
    std::vector<std::u16string> urls;
    if (m_usedAlias != nullptr) {
        for (const Alias::Url& url : m_usedAlias->GetUrls())
            if (!url.GetUrl().empty())
                urls.push_back(url.GetUrl());
    } else if (!m_enteredUrl.empty()) {
        urls.push_back(m_enteredUrl);
    }
    return urls;
}
