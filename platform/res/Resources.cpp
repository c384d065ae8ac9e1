#include "platform/res/Resources.h"

#include <algorithm>

namespace Platform {

namespace {

struct Table {
    const Resource* resources;
    std::size_t resourceCount;
    const detail::StringEntry* strings;
    std::size_t stringCount;
};

// Filled by the tables' registrars during static initialisation, read-only afterwards.
std::vector<Table>& Tables()
{
    static std::vector<Table> tables;
    return tables;
}

const detail::StringEntry* FindString(std::uint32_t id)
{
    for (const Table& t : Tables()) {
        const detail::StringEntry* end = t.strings + t.stringCount;
        const detail::StringEntry* it = std::lower_bound(
            t.strings, end, id, [](const detail::StringEntry& e, std::uint32_t v) { return e.id < v; });
        if (it != end && it->id == id)
            return it;
    }
    return nullptr;
}

}  // namespace

detail::TableRegistrar::TableRegistrar(const Resource* resources, std::size_t resourceCount,
                                       const StringEntry* strings, std::size_t stringCount)
{
    Tables().push_back({resources, resourceCount, strings, stringCount});
}

const Resource* FindResource(std::string_view type, std::uint32_t id)
{
    for (const Table& t : Tables())
        for (std::size_t i = 0; i < t.resourceCount; ++i)
            if (t.resources[i].id == id && t.resources[i].type == type)
                return &t.resources[i];
    return nullptr;
}

std::vector<Resource> AllResources()
{
    std::vector<Resource> all;
    for (const Table& t : Tables())
        all.insert(all.end(), t.resources, t.resources + t.resourceCount);
    return all;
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
