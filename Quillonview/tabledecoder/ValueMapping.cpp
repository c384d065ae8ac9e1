/*
 * Finds the presentation text of a value in the named mappings of the templates. FindValueString
 * asks FindValueMapping for the mapping of the standard and the mpeg one behind it, then searches
 * them in that order with ValueMapping::Find. The returned pointers point into the mappings, so
 * they hold only as long as those stay unchanged.
 */
#include "Quillonview/tabledecoder/ValueMapping.h"

#include "Quillonview/tabledecoder/TemplateCodes.h"

namespace TableDecoder {

const TextFormat* ValueMapping::Find(std::int32_t value) const
{
    // A single value beats a range that also holds it; among overlapping ranges, both ends
    // included, the first in the list wins.
    auto it = values.find(value);
    if (it != values.end()) {
        return &it->second;
    }
    for (const ValueRange& range : ranges) {
        if (range.minimum <= value && value <= range.maximum) {
            return &range.format;
        }
    }
    return nullptr;
}

const ValueMapping* FindValueMapping(const ValueMappingMap& mappings, std::u16string_view name,
                                     std::int32_t standard, const ValueMapping** secondary)
{
    auto lookup = [&](std::int32_t code) -> const ValueMapping* {
        auto it = mappings.find(ItemKey<std::u16string>(code, std::u16string(name), false));
        return it == mappings.end() ? nullptr : &it->second;
    };
    // The standards to try, the standard's own first; the mpeg mapping is always the last resort.
    const ValueMapping* primary = nullptr;
    switch (standard) {
    case kStandardMpeg:
        primary = lookup(kStandardMpeg);
        break;
    case kStandardDvb:
        primary = lookup(kStandardDvb);
        break;
    case kStandardDvbRcs:
        primary = lookup(kStandardDvbRcs);
        if (!primary) {
            primary = lookup(kStandardDvb);
        }
        break;
    case kStandardAtsc:
    case kStandardMpegH:
    case kStandardScte35:
    case kStandardDab:
        primary = lookup(standard);
        break;
    case kStandardIsdb:
    case kStandardIsdbAlias:
        primary = lookup(kStandardIsdb);
        if (!primary) {
            primary = lookup(kStandardDvb);
        }
        break;
    default:
        // An unknown standard gets no mapping at all, not even the mpeg one.
        if (secondary) {
            *secondary = nullptr;
        }
        return nullptr;
    }
    const ValueMapping* fallback = nullptr;
    // If the mpeg mapping has to stand in as primary there is no secondary, so it is not searched
    // twice.
    if (standard != kStandardMpeg) {
        if (primary) {
            fallback = lookup(kStandardMpeg);
        } else {
            primary = lookup(kStandardMpeg);
        }
    }
    if (secondary) {
        *secondary = fallback;
    }
    return primary;
}

const TextFormat* FindValueString(const ValueMappingMap& mappings, std::u16string_view name, std::int32_t value,
                                  std::int32_t standard)
{
    const ValueMapping* secondary = nullptr;
    const ValueMapping* primary = FindValueMapping(mappings, name, standard, &secondary);
    // A primary mapping that lacks the value does not end the search: the secondary still gets its
    // turn.
    if (primary) {
        if (const TextFormat* found = primary->Find(value)) {
            return found;
        }
    }
    return secondary ? secondary->Find(value) : nullptr;
}

}  // namespace TableDecoder
