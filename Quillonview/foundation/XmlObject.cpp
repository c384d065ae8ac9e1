/*
 * Stores an XML element's attributes in separate maps for text, numbers and booleans, and fills
 * them from the parser's current element. ReadAttributes works through the record's declared list
 * first, converting by kind, then keeps the remaining attributes as text. Lookups answer an absent
 * name with a fixed value instead of failing. The helpers at the end serve the header's tree
 * templates, which need prefix-free names and a depth check before they recurse.
 */
#include "Quillonview/foundation/XmlObject.h"

#include "Quillonview/foundation/WideString.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <stdexcept>

#include "platform/os/Utf8.h"

// ================================================================================================
// XmlObject
// ================================================================================================

XmlAttributeDecls CombineAttributeDecls(XmlAttributeDecls& first, const XmlAttributeDecls& second)
{
    XmlAttributeDecls combined = std::move(first);
    first.clear();
    combined.insert(combined.end(), second.begin(), second.end());
    return combined;
}

XmlObject::XmlObject(std::u16string elementName) : name(std::move(elementName)) {}

// The rvalue overload in the header also ends here, since its named parameter is passed on as an
// lvalue.
XmlObject::XmlObject(std::u16string elementName, XmlAttributeDecls& decls)
    : name(std::move(elementName)), attributeDecls(std::move(decls))
{
    decls.clear();
}

// Copies member by member, so a field added to the class must be added here too; the defaulted
// copy constructor picks it up by itself.
XmlObject& XmlObject::operator=(const XmlObject& other)
{
    if (this != &other) {
        name = other.name;
        attributeDecls = other.attributeDecls;
        textAttributes = other.textAttributes;
        numberAttributes = other.numberAttributes;
        boolAttributes = other.boolAttributes;
        unreadNumberTexts = other.unreadNumberTexts;
        children = other.children;
        text = other.text;
    }
    return *this;
}

XmlObject::~XmlObject() = default;

std::u16string XmlObject::GetUnreadNumberText(const std::u16string& attribute) const
{
    const auto it = unreadNumberTexts.find(attribute);
    return it == unreadNumberTexts.end() ? std::u16string() : it->second;
}

// The vector holds plain XmlObject values, so a derived child is cut down to its base part here.
void XmlObject::CreateChild(const XmlObject& child)
{
    children.push_back(child);
}

void XmlObject::SetTextAttribute(const std::u16string& attribute, const std::u16string& value)
{
    textAttributes[attribute] = value;
}

void XmlObject::SetNumberAttribute(const std::u16string& attribute, std::uint64_t value)
{
    numberAttributes.emplace(attribute, value);
}

void XmlObject::SetBoolAttribute(const std::u16string& attribute, bool value)
{
    boolAttributes.emplace(attribute, value);
}

std::u16string XmlObject::GetAttribute(const std::u16string& attribute) const
{
    const auto it = textAttributes.find(attribute);
    return it == textAttributes.end() ? std::u16string() : it->second;
}

std::uint64_t XmlObject::GetNumberAttribute(const std::u16string& attribute) const
{
    const auto it = numberAttributes.find(attribute);
    // All ones is 18446744073709551615. ReadAttributes stores nothing for a missing or empty
    // number, so such an attribute reads as this value, not as 0.
    return it == numberAttributes.end() ? ~std::uint64_t{0} : it->second;
}

bool XmlObject::GetBoolAttribute(const std::u16string& attribute) const
{
    const auto it = boolAttributes.find(attribute);
    return it != boolAttributes.end() && it->second;
}

// After ReadAttributes this is true for declared text and boolean attributes even when the element
// lacks them, because they are stored as empty or false. A declared number counts only if its text
// was not empty.
bool XmlObject::HasAttribute(const std::u16string& attribute) const
{
    return textAttributes.count(attribute) || numberAttributes.count(attribute) || boolAttributes.count(attribute);
}

// ================================================================================================
// XmlParser
// ================================================================================================

XmlParser::XmlParser() = default;
XmlParser::~XmlParser() = default;

void XmlParser::ReadAttributes(XmlObject& record)
{
    for (const XmlAttributeDecl& decl : record.attributeDecls) {
        // A missing attribute and an empty one look the same from here on.
        const std::u16string value = FindAttributeValue(m_element, decl.name).value_or(std::u16string());
        switch (decl.kind) {
        case kXmlAttributeNumber:
            if (!value.empty()) {
                // As stoull reads it in base 0; no digits or out of range reads as 0.
                const auto parsed = WideText::ParseUInt64(value, 0);
                // Base 0 lets the prefix choose the radix: "0x1F" stores 31 and "010" stores 8.
                // "INF" stores 0, and its text goes to unreadNumberTexts, which tells it apart
                // from a written "0".
                record.SetNumberAttribute(decl.name, parsed.valid && !parsed.overflow ? parsed.value : 0);
                if (!parsed.valid || parsed.overflow)
                    record.unreadNumberTexts.emplace(decl.name, value);
            }
            break;
        case kXmlAttributeBool:
            // Only the exact text counts; "TRUE", "1" and a missing attribute store false.
            record.SetBoolAttribute(decl.name, value == u"true");
            break;
        // Decimal attributes land here together with text, so their value stays as written.
        default:
            record.SetTextAttribute(decl.name, value);
            break;
        }
    }
    // Every other attribute as text, by its own name; a repeated name keeps its first value, as a
    // lookup by name finds it.
    for (const MarkupAttributeSpan& attribute : AttributesOf(m_element)) {
        const std::u16string_view name = AttributeName(attribute);
        const bool declared = std::any_of(record.attributeDecls.begin(), record.attributeDecls.end(),
                                          [&](const XmlAttributeDecl& decl) { return decl.name == name; });
        // Without this skip a declared number or boolean would also appear in the text map.
        if (declared)
            continue;
        record.SetTextAttribute(std::u16string(name), FindAttributeValue(m_element, name).value_or(std::u16string()));
    }
}

void XmlParser::LoadFile(const std::u16string& path)
{
    {
        // Load reports only success or failure, so this probe gives an unopenable file its own
        // message. The inner scope closes the stream before Load opens the file.
        std::ifstream probe(Platform::Utf16ToUtf8(path), std::ios::binary);
        if (!probe.is_open())
            throw std::runtime_error("Error: Can't open file");
    }
    if (!Load(path))
        throw std::runtime_error("Error: XML File not valid");
}

// ================================================================================================
// Element trees
// ================================================================================================

namespace XmlTreeDetail {

// Cuts at the first colon: "a:b" gives "b", "a:b:c" gives "b:c", and a tag without a colon comes
// back whole.
std::u16string LocalName(std::u16string_view tag)
{
    const std::size_t colon = tag.find(u':');
    return std::u16string(colon == std::u16string_view::npos ? tag : tag.substr(colon + 1));
}

// A flat scan of the node table, so measuring a deeply nested document uses no extra stack. Node 0
// is the document itself and is left out; deleted nodes are ignored, and a document with no other
// nodes gives 0.
std::int32_t DeepestLevel(const Markup& document)
{
    std::int32_t deepest = 0;
    for (std::int32_t n = 1; n < document.m_nodeCount; ++n) {
        const MarkupNode& node = document.Node(n);
        if (!(node.levelFlags & Markup::kNodeDeleted))
            deepest = std::max(deepest, node.Level());
    }
    return deepest;
}

}  // namespace XmlTreeDetail
