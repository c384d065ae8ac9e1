/*
 * Turns a parsed XML element into tree lines by recursion, attributes before child elements at
 * each level. AddCompact calls itself, while AddNested and AddNestedBelow call each other, so that
 * AddXmlDocumentNode can draw its own top line and share everything beneath it. Both forms stop at
 * the same depth.
 */
#include "Quillonview/infotrees/XmlElementLines.h"

#include "Quillonview/foundation/TreeItemBuilders.h"

namespace {

// Nesting deeper than this is not shown: a hostile document cannot exhaust the stack.
constexpr int kMaxDepth = 64;

// The compact form sets this on attributes and on elements with nothing beneath them; the nested
// form sets it on attributes and on elements with text, even if they have children.
constexpr std::int32_t kKeyLabelAndValue = GenTreeItem::KeyLabel | GenTreeItem::KeyValue;

GenTreeItem WithKey(GenTreeItem item, std::int32_t keyMask)
{
    item.m_keyMask = keyMask;
    return item;
}

void AddCompact(GenTreeNode& parent, const SignalingXmlElement& element, int depth)
{
    // The top element has depth 0, so depth 64 is still shown and an element at 65 is dropped with
    // all below it, without a sign in the tree.
    if (depth > kMaxDepth)
        return;
    if (element.attributes.empty() && element.children.empty()) {
        parent.AddChild(WithKey(MakeLabelValueExtraItem(element.name, element.text), kKeyLabelAndValue));
        return;
    }
    GenTreeNode* line = parent.AddChild(MakeLabelValueExtraItem(element.name, element.text));
    for (const auto& [name, value] : element.attributes)
        line->AddChild(WithKey(MakeLabelValueExtraItem(name, value), kKeyLabelAndValue));
    for (const SignalingXmlElement& child : element.children)
        AddCompact(*line, child, depth + 1);
}

void AddNestedBelow(GenTreeNode& line, const SignalingXmlElement& element, int depth);

void AddNested(GenTreeNode& node, const SignalingXmlElement& element, int depth)
{
    if (depth > kMaxDepth)
        return;
    const std::u16string name = CapitaliseXmlName(element.name);
    // An element "title" with text "News" gives the label "Title:" and the value "News"; without
    // text the label is just "Title".
    GenTreeNode* line = element.text.empty()
                            ? node.AddChild(MakeLabelValueExtraItem(name, std::u16string_view()))
                            : node.AddChild(WithKey(MakeLabelValueExtraItem(name + u":", element.text), kKeyLabelAndValue));
    // Passes depth unchanged because AddNestedBelow adds the one for each child; adding it here
    // too would halve the permitted nesting.
    AddNestedBelow(*line, element, depth);
}

void AddNestedBelow(GenTreeNode& line, const SignalingXmlElement& element, int depth)
{
    for (const auto& attribute : element.attributes)
        AddXmlAttributeLine(line, attribute);
    for (const SignalingXmlElement& child : element.children)
        AddNested(line, child, depth + 1);
}

}  // namespace

std::u16string CapitaliseXmlName(std::u16string_view name)
{
    std::u16string out(name);
    // Names that are empty or start with a digit, an accented letter or a capital come back
    // unchanged; "serviceId" becomes "ServiceId".
    if (!out.empty() && out[0] >= u'a' && out[0] <= u'z')
        out[0] = static_cast<char16_t>(out[0] - u'a' + u'A');
    return out;
}

void AddXmlElementLines(GenTreeNode& node, const SignalingXmlElement& element, std::u16string_view heading)
{
    GenTreeNode* parent = &node;
    if (!heading.empty())
        parent = node.AddChild(MakeGreenLabelValueExtraItem(heading, {}, {}));
    AddCompact(*parent, element, 0);
}

void AddXmlAttributeLine(GenTreeNode& node, const std::pair<std::u16string, std::u16string>& attribute)
{
    // The colon is added even when the value is empty, unlike for elements.
    node.AddChild(WithKey(MakeLabelValueExtraItem(CapitaliseXmlName(attribute.first) + u":", attribute.second),
                          kKeyLabelAndValue));
}

void AddXmlElementNode(GenTreeNode& node, const SignalingXmlElement& element)
{
    AddNested(node, element, 0);
}

void AddXmlDocumentNode(GenTreeNode& node, const SignalingXmlElement& element)
{
    const std::u16string name = CapitaliseXmlName(element.name);
    GenTreeNode* line = element.text.empty()
                            ? node.AddChild(MakeLabelPairItem(name, {}, {}))
                            : node.AddChild(WithKey(MakeLabelPairItem(name + u":", element.text, {}), kKeyLabelAndValue));
    AddNestedBelow(*line, element, 0);
}
