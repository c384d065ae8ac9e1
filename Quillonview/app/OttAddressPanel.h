#pragma once
// The "Input Adapter" panel of the OTT input kind: the manifest URL, typed or picked from the
// history, or a friendly name (alias) that stands for one. It edits the current OTT record, which
// the main frame hands over in a RibbonCmdParamOttIp. The URL history is the options' OTT list
// (most recent first, without passwords); the aliases are those of "FriendlyNames.xml", read again
// at every OTT start, with the alias lookups of the IP panel.

#include "Quillonview/app/RibbonModel.h"
#include "Quillonview/foundation/Alias.h"

#include <functional>
#include <string>
#include <vector>

class CQvxOptions;
class GuiParamsOtt;

namespace OttAddressIds {
constexpr uint32_t kUrl = 33099;
constexpr uint32_t kAlias = 33427;
constexpr uint32_t kStart = 33429;
constexpr uint32_t kAliasList = 33301;
constexpr uint32_t kEditAliases = 40000;
}  // namespace OttAddressIds

class OttAddressPanel final : public PanelBase {
public:
    // `options` holds the URL history; `aliasFile` gives the path of the alias file.
    OttAddressPanel(CQvxOptions& options, std::function<std::u16string()> aliasFile)
        : PanelBase(u"Input Adapter", 0x400), m_options(options), m_aliasFile(std::move(aliasFile))
    {
    }
    bool Create(CategoryBase& owner) override;
    // The base's reset, then the element pointers null.
    void Reset() override
    {
        PanelBase::Reset();
        m_alias = m_url = m_aliasButton = nullptr;
    }
    // 33429 initialise, 33099 apply the URL, 33427 apply the alias, 33301 take a new alias list;
    // a record without an OTT record is ignored.
    void OnCmdParam(uint32_t id, int32_t direction, RibbonCmdParam* record) override;

    RibbonElement& UrlBox() const { return *m_url; }
    RibbonElement& AliasBox() const { return *m_alias; }
    RibbonElement& AliasButton() const { return *m_aliasButton; }
    const std::vector<Alias>& Aliases() const { return m_aliases; }
    // The URLs the last confirmed entry stands for: the alias's URLs, or the entered URL as typed
    // (trimmed, password kept: it is needed to fetch). Empty entries are left out.
    std::vector<std::u16string> CurrentUrls() const;

private:
    void Initialise(GuiParamsOtt& record);
    void ApplyUrl(GuiParamsOtt& record);
    void ApplyAlias(GuiParamsOtt& record);
    void TakeAliasList(const std::vector<Alias>& aliases, GuiParamsOtt& record);
    void UseAlias(const Alias& alias, GuiParamsOtt& record);
    void NoAlias(GuiParamsOtt& record);
    // Puts the text at the front of the history and shows the history with it selected.
    void ShowInHistory(const std::u16string& text);
    void ShowHistory();
    void FillAliasBox(bool numbered);
    // The first alias whose first URL is exactly `url`; an alias without URL stands for the empty
    // one, so that the alias the operator picked (which left an empty entry in the history) is
    // found again after the alias editor or an empty confirmation.
    const Alias* FindByUrl(const std::u16string& url) const;

    CQvxOptions& m_options;
    std::function<std::u16string()> m_aliasFile;
    RibbonElement* m_alias = nullptr;
    RibbonElement* m_url = nullptr;
    RibbonElement* m_aliasButton = nullptr;
    std::vector<Alias> m_fileAliases;  // the alias file as last read
    std::vector<Alias> m_aliases;      // the list shown in the alias box
    std::u16string m_enteredUrl;       // the URL last confirmed without an alias
    const Alias* m_usedAlias = nullptr;
    Alias m_usedAliasCopy;
};
