#include "Quillonview/atsc3/SignalingXml.h"

#include "Quillonview/foundation/XmlObject.h"

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Atsc3 {
namespace {

// The shape the generic tree loader fills: a repeated attribute name keeps one entry, at its first
// place. Long attribute lists find the repeated names through an open-addressing table of their
// indexes, so that filling stays linear without a node allocated per attribute.
struct LoadNode {
    std::u16string name;
    std::vector<std::pair<std::u16string, std::u16string>> attributes;
    std::vector<LoadNode> children;
    std::u16string text;
    std::vector<std::int32_t> slots;  // indexes into `attributes`, -1 empty; kept once the list is long

    static constexpr std::size_t kShortList = 16;

    void SetAttribute(const std::u16string& attribute, std::u16string value)
    {
        if (attributes.size() < kShortList) {
            for (auto& [name, old] : attributes) {
                if (name == attribute) {
                    old = std::move(value);
                    return;
                }
            }
            attributes.emplace_back(attribute, std::move(value));
            return;
        }
        if (slots.size() < 2 * (attributes.size() + 1))
            Rehash(4 * (attributes.size() + 1));
        std::int32_t& slot = SlotOf(attribute);
        if (slot >= 0) {
            attributes[static_cast<std::size_t>(slot)].second = std::move(value);
            return;
        }
        slot = static_cast<std::int32_t>(attributes.size());
        attributes.emplace_back(attribute, std::move(value));
    }

private:
    // The slot holding `attribute`, else the empty slot where it goes.
    std::int32_t& SlotOf(std::u16string_view attribute)
    {
        const std::size_t mask = slots.size() - 1;
        for (std::size_t i = std::hash<std::u16string_view>()(attribute) & mask;; i = (i + 1) & mask) {
            std::int32_t& slot = slots[i];
            if (slot < 0 || attributes[static_cast<std::size_t>(slot)].first == attribute)
                return slot;
        }
    }

    void Rehash(std::size_t least)
    {
        std::size_t size = 64;
        while (size < least)
            size <<= 1;
        slots.assign(size, -1);
        for (std::size_t i = 0; i < attributes.size(); ++i)
            SlotOf(attributes[i].first) = static_cast<std::int32_t>(i);
    }
};

// The loader has already bounded the depth.
void Move(LoadNode& from, Xml::XmlObject& to)
{
    to.name = std::move(from.name);
    to.attributes = std::move(from.attributes);
    to.text = std::move(from.text);
    to.children.resize(from.children.size());
    for (std::size_t i = 0; i < from.children.size(); ++i)
        Move(from.children[i], to.children[i]);
}

}  // namespace

void LoadSignalingXml(std::u16string_view text, Xml::XmlObject& root)
{
    if (text.empty())
        return;
    LoadNode loaded;
    LoadXmlObjectTree(text, loaded);
    Xml::XmlObject result;
    Move(loaded, result);
    root = std::move(result);
}

std::u16string GetXmlAttribute(const Xml::XmlObject& element, std::u16string_view name)
{
    for (const auto& [attribute, value] : element.attributes)
        if (attribute == name)
            return value;
    return {};
}

void SetXmlAttribute(Xml::XmlObject& element, std::u16string_view name, std::u16string value)
{
    for (auto& [attribute, old] : element.attributes) {
        if (attribute == name) {
            old = std::move(value);
            return;
        }
    }
    element.attributes.emplace_back(std::u16string(name), std::move(value));
}

}  // namespace Atsc3
