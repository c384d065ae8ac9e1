/*
 * Applies choices made in the adapter panel to the current input record, provided it is an ATSC
 * 3.0 IP or file record. Every change goes through FieldsOf, which gives null for other kinds, so
 * callers need not check the kind first. The changing functions report true only for a real
 * difference, which spares the input a needless restart of its parameters.
 */
#include "Quillonview/app/Atsc3LayerBoxes.h"

#include "Quillonview/app/GuiParams.h"
#include "Quillonview/app/HomeCategory.h"

#include <vector>

namespace Atsc3LayerBoxes {

Atsc3IpFields* FieldsOf(GuiParams* params)
{
    if (params == nullptr)
        return nullptr;
    if (params->Kind() == GuiParams::kAtsc3Ip)
        return static_cast<GuiParamsAtsc3Ip*>(params);
    if (params->Kind() == GuiParams::kAtsc3File)
        return static_cast<GuiParamsAtsc3File*>(params);
    return nullptr;
}

std::int32_t LayerOfCommand(std::uint32_t id)
{
    switch (id) {
    case RibbonIds::kLayerAlp: return 0;
    case RibbonIds::kLayerRoute: return 1;
    case RibbonIds::kLayerStltp: return 2;
    default: return -1;
    }
}

bool Choose(GuiParams& params, std::uint32_t id)
{
    Atsc3IpFields* fields = FieldsOf(&params);
    const std::int32_t layer = LayerOfCommand(id);
    // Clicking the box that is already ticked ends here, so the record is neither normalised nor
    // reported as changed.
    if (fields == nullptr || layer < 0 || fields->m_layer == layer)
        return false;
    fields->m_layer = layer;
    if (!params.IsValid())
        params.Normalise();
    return true;
}

bool ChooseBandwidth(GuiParams& params, std::int32_t code)
{
    Atsc3IpFields* fields = FieldsOf(&params);
    if (fields == nullptr || code < 0 || code > 2 || fields->m_stltpBandwidth == code)
        return false;
    fields->m_stltpBandwidth = code;
    return true;
}

bool TakeAddress(GuiParams& params, const std::u16string& url, const Alias& alias)
{
    Atsc3IpFields* fields = FieldsOf(&params);
    if (fields == nullptr)
        return false;
    IpEndpoint typed;
    // Parsed into a local first, so a text that is no address returns before any field is touched.
    if (!IpEndpoint::Parse(url, typed))
        return false;
    const IpEndpoint addressBefore = fields->m_address;
    const Alias aliasBefore = fields->m_alias;
    const bool flagBefore = fields->m_flag;
    fields->m_address = typed;
    fields->m_alias = alias;
    fields->m_flag = !alias.GetName().empty();
    // Two empty aliases are not equal to each other; names and URLs are compared instead.
    auto urls = [](const Alias& a) {
        std::vector<std::u16string> texts;
        for (const Alias::Url& u : a.GetUrls())
            texts.push_back(u.GetUrl());
        return texts;
    };
    // URLs are compared in order and by text. An alias that differs in something else is still
    // stored above, but does not count as a change.
    const bool sameAlias = fields->m_alias.GetName() == aliasBefore.GetName() && urls(fields->m_alias) == urls(aliasBefore);
    return !(fields->m_address == addressBefore) || !sameAlias || fields->m_flag != flagBefore;
}

bool IsTicked(GuiParams* params, std::uint32_t id)
{
    const Atsc3IpFields* fields = FieldsOf(params);
    return fields != nullptr && fields->m_layer == LayerOfCommand(id);
}

}  // namespace Atsc3LayerBoxes
