#include "Quillonview/atsc3/SignalingXml.h"

#include "Quillonview/foundation/XmlObject.h"

#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace Atsc3 {
namespace {

// The shape the generic tree loader fills: a repeated attribute name keeps one entry, at its first
// place. Long attribute lists find the repeated names through a map, so that filling stays linear.
struct LoadNode {
    std::u16string name;
    std::vector<std::pair<std::u16string, std::u16string>> attributes;
    std::vector<LoadNode> children;
    std::u16string text;
    std::unordered_map<std::u16string, std::size_t> attributeIndex;  // built once the list is long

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
        if (attributeIndex.empty())
            for (std::size_t i = 0; i < attributes.size(); ++i)
                attributeIndex.emplace(attributes[i].first, i);
        const auto [it, added] = attributeIndex.emplace(attribute, attributes.size());
        if (added)
            attributes.emplace_back(attribute, std::move(value));
        else
            attributes[it->second].second = std::move(value);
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
