#include "platform/res/Resources.h"

#include <algorithm>

namespace Platform {

const Resource* FindResource(std::string_view type, std::uint32_t id)
{
    for (std::size_t i = 0; i < detail::g_resourceCount; ++i) {
        const Resource& r = detail::g_resources[i];
        if (r.id == id && r.type == type)
            return &r;
    }
    return nullptr;
}

std::span<const Resource> AllResources()
{
    return {detail::g_resources, detail::g_resourceCount};
}

static const detail::StringEntry* FindString(std::uint32_t id)
{
    const detail::StringEntry* begin = detail::g_strings;
    const detail::StringEntry* end = begin + detail::g_stringCount;
    const detail::StringEntry* it =
        std::lower_bound(begin, end, id, [](const detail::StringEntry& e, std::uint32_t v) { return e.id < v; });
    return (it != end && it->id == id) ? it : nullptr;
}

std::u16string_view LoadStringResource(std::uint32_t id)
{
    const detail::StringEntry* e = FindString(id);
    return e ? std::u16string_view(e->text, e->length) : std::u16string_view();
}

bool HasStringResource(std::uint32_t id)
{
    return FindString(id) != nullptr;
}

}  // namespace Platform
