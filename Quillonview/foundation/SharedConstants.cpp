#include "Quillonview/foundation/SharedConstants.h"

#include <algorithm>

static_assert(std::is_sorted(TemplateIconMap.begin(), TemplateIconMap.end()), "lookups rely on the order");

std::optional<std::int32_t> FindTemplateIcon(std::int32_t templateIcon) noexcept
{
    const auto it = std::lower_bound(TemplateIconMap.begin(), TemplateIconMap.end(), templateIcon,
                                     [](const auto& entry, std::int32_t key) { return entry.first < key; });
    if (it == TemplateIconMap.end() || it->first != templateIcon) {
        return std::nullopt;
    }
    return it->second;
}
