#include "Quillonview/app/Atsc3LayerBoxes.h"

#include "Quillonview/app/GuiParams.h"
#include "Quillonview/app/HomeCategory.h"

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

bool IsTicked(GuiParams* params, std::uint32_t id)
{
    const Atsc3IpFields* fields = FieldsOf(params);
    return fields != nullptr && fields->m_layer == LayerOfCommand(id);
}

}  // namespace Atsc3LayerBoxes
