#include "Quillonview/atsc3/route/XmlObjectsEqual.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Atsc3 {
namespace {

// An order-insensitive digest of every element, kept in the shape of its tree, so that children
// are paired by their digests first and compared in full only with a likely partner. Each tree is
// digested once: the comparison stays linear in the size of the trees, also for hostile ones.
struct ElementDigest {
    std::uint64_t value = 0;
    std::vector<ElementDigest> children;
};

std::uint64_t HashText(std::u16string_view text) noexcept
{
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (const char16_t c : text) {
        h ^= static_cast<std::uint64_t>(c);
        h *= 0x100000001b3ull;
    }
    return h ^ (text.size() * 0x9e3779b97f4a7c15ull);
}

std::uint64_t MixDigest(std::uint64_t h, std::uint64_t v) noexcept
{
    h ^= v + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    return h;
}

// The loader bounds the depth of the trees it makes.
ElementDigest DigestElement(const Xml::XmlObject& element)
{
    ElementDigest digest;
    std::uint64_t h = MixDigest(HashText(element.name), HashText(element.text));
    std::vector<std::uint64_t> parts;
    parts.reserve(std::max(element.attributes.size(), element.children.size()));
    for (const auto& [name, value] : element.attributes)
        parts.push_back(MixDigest(HashText(name), HashText(value)));
    std::sort(parts.begin(), parts.end());
    for (const std::uint64_t p : parts)
        h = MixDigest(h, p);
    parts.clear();
    digest.children.reserve(element.children.size());
    for (const Xml::XmlObject& child : element.children) {
        digest.children.push_back(DigestElement(child));
        parts.push_back(digest.children.back().value);
    }
    std::sort(parts.begin(), parts.end());
    h = MixDigest(h, 0x5bd1e995ull);
    for (const std::uint64_t p : parts)
        h = MixDigest(h, p);
    digest.value = h;
    return digest;
}

bool AttributesEqual(const Xml::XmlObject& a, const Xml::XmlObject& b)
{
    if (a.attributes.size() != b.attributes.size())
        return false;
    auto left = a.attributes;
    auto right = b.attributes;
    std::sort(left.begin(), left.end());
    std::sort(right.begin(), right.end());
    return left == right;
}

bool ElementsEqual(const Xml::XmlObject& a, const ElementDigest& da, const Xml::XmlObject& b,
                   const ElementDigest& db)
{
    if (da.value != db.value || a.name != b.name || a.text != b.text || a.children.size() != b.children.size() ||
        !AttributesEqual(a, b))
        return false;
    // Each child of a would only need an equal child somewhere in b, one child of b serving
    // several: {A, A} would equal {A, B}, and a fragment that changed so would never be stored
    // again. Children pair off one to one instead.
    // b's children by digest; each pairing takes one out of its group.
    std::unordered_map<std::uint64_t, std::vector<std::size_t>> groups;
    for (std::size_t k = 0; k < b.children.size(); ++k)
        groups[db.children[k].value].push_back(k);
    for (std::size_t i = 0; i < a.children.size(); ++i) {
        const auto group = groups.find(da.children[i].value);
        if (group == groups.end())
            return false;
        std::vector<std::size_t>& candidates = group->second;
        bool paired = false;
        for (std::size_t c = candidates.size(); c-- > 0 && !paired;) {
            const std::size_t k = candidates[c];
            if (ElementsEqual(a.children[i], da.children[i], b.children[k], db.children[k])) {
                candidates[c] = candidates.back();
                candidates.pop_back();
                paired = true;
            }
        }
        if (!paired)
            return false;
    }
    return true;
}

}  // namespace

bool XmlObjectsEqual(const Xml::XmlObject& a, const Xml::XmlObject& b)
{
    if (a.name != b.name || a.children.size() != b.children.size() || a.attributes.size() != b.attributes.size())
        return false;
    return ElementsEqual(a, DigestElement(a), b, DigestElement(b));
}

}  // namespace Atsc3
