#include "Quillonview/app/HomeCategory.h"

bool AdapterPanel::Create(CategoryBase& owner)
{
    SetOwner(owner);
    if (m_adapter != nullptr)
        return true;
    m_adapter = &AddButton(RibbonIds::kSelectAdapter, u"Select adapter", 26, true);
    AddCombo(RibbonIds::kIpMode, 75, u"IP mode", false, 0x20002).items = {u"Normal", u"Seamless"};
    AddButton(RibbonIds::kAdapterInfo, u"Info", 17, true, 0x10000);
    AddSeparator(0x40);
    AddButton(RibbonIds::kOpenFile, u"Open", 12, true, 0x40, u"Open this file for analysis");
    AddCheckBox(RibbonIds::kLayerAlp, u"ALP", 0x100800);
    AddCheckBox(RibbonIds::kLayerRoute, u"ROUTE/MMT", 0x100800);
    AddCheckBox(RibbonIds::kLayerStltp, u"STLTP", 0x100800);
    AddLabel(u"Alias", 0x16);
    AddLabel(u"URL", 0x6);
    AddLabel(u"URL2", 0xE);
    m_alias = &AddCombo(RibbonIds::kAlias, 305, u"", false, 0x16);
    m_scheme = &AddCombo(RibbonIds::kScheme, 39, u"", false, 0x6);
    m_scheme->items = {u"udp", u"rtp"};
    m_scheme->selected = 0;
    m_url = &AddCombo(RibbonIds::kUrl, 250, u"", true, 0x6);
    AddCombo(RibbonIds::kScheme2, 39, u"", false, 0xE).items = {u"udp", u"rtp"};
    AddCombo(RibbonIds::kUrl2, 250, u"", true, 0xE);
    m_aliasButton = &AddButton(RibbonIds::kEditAliases, u"", 21, false, 0x16, u"Add to aliases");
    return true;
}

std::u16string AdapterPanel::TypedUrl() const
{
    std::u16string text = m_url->text;
    if (text.empty())
        return {};
    if (text.find(u"://") != std::u16string::npos)
        return text;
    const std::u16string scheme =
        m_scheme->selected >= 0 && size_t(m_scheme->selected) < m_scheme->items.size() ? m_scheme->items[size_t(m_scheme->selected)] : u"udp";
    return scheme + u"://" + text;
}

void AdapterPanel::OnCmdParam(uint32_t id, int32_t direction, RibbonCmdParam* record)
{
    if (id == RibbonIds::kSelectAdapter && record && record->kind == RibbonCmdParamAdp::kKind && direction == 0) {
        const auto& r = static_cast<const RibbonCmdParamAdp&>(*record);
        m_adapter->text = r.adapterName.empty() ? u"Select adapter" : r.adapterName;
        m_hasDevice = r.hasDevice;
        m_url->items = r.urlHistory;
        m_alias->items = r.aliasNames;
        // The source text of a network source goes to the URL box without its scheme.
        const size_t sep = r.sourceText.find(u"://");
        if (r.recordKind == 1 && sep != std::u16string::npos) {
            const std::u16string scheme = r.sourceText.substr(0, sep);
            for (size_t i = 0; i < m_scheme->items.size(); ++i)
                if (m_scheme->items[i] == scheme)
                    m_scheme->selected = int32_t(i);
            m_url->text = r.sourceText.substr(sep + 3);
        }
        return;
    }
    if ((id == RibbonIds::kUrl || id == RibbonIds::kAlias || id == RibbonIds::kScheme) && direction == 1 && record &&
        record->kind == RibbonCmdParamIp::kKind) {
        auto& r = static_cast<RibbonCmdParamIp&>(*record);
        r.url = TypedUrl();
        r.scheme = m_scheme->selected >= 0 && size_t(m_scheme->selected) < m_scheme->items.size()
                       ? m_scheme->items[size_t(m_scheme->selected)]
                       : u"udp";
        if (m_alias->selected >= 0 && size_t(m_alias->selected) < m_alias->items.size())
            r.alias = m_alias->items[size_t(m_alias->selected)];
    }
}

void AdapterPanel::OnUpdateCmdUI(RibbonCmdUI& ui, const RibbonCmdParam*)
{
    if (ui.id == RibbonIds::kAdapterInfo)
        ui.Enable(m_hasDevice);
}

bool HomeCategory::CreatePanels()
{
    // Always shown; the panels take their places by slot, the adapter panel at its own.
    std::map<int32_t, PanelBase*> order;
    for (auto& [slot, panel] : m_slots)
        order[slot] = panel.get();
    order[kSlotAdapter] = &m_adapterPanel;
    for (auto& [slot, panel] : order)
        if (!AddPanel(*panel))
            return false;
    return true;
}
