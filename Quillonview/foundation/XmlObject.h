#pragma once
// XML-backed records: XmlObject, the base of every typed record read from XML by a parser derived
// from XmlParser (manifests, aliases, the alias configuration); IWritableXmlObject, through which
// XmlWriter walks the records that are written back; and LoadXmlObjectTree, which fills a generic
// element tree from a text.

#include "Quillonview/foundation/Markup.h"
#include "Quillonview/foundation/XmlException.h"

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

// Element trees deeper than this are refused rather than walked: the texts come from broadcasts and
// servers, each level is a call deeper, and nesting without end would exhaust the stack.
inline constexpr std::int32_t kMaxXmlTreeDepth = 256;

// Kinds of declared attributes.
inline constexpr std::int32_t kXmlAttributeText = 0;
inline constexpr std::int32_t kXmlAttributeNumber = 1;
inline constexpr std::int32_t kXmlAttributeBool = 2;
// A decimal number kept as the text written (the manifests' "INF" is one).
inline constexpr std::int32_t kXmlAttributeDecimal = 3;

struct XmlAttributeDecl {
    std::u16string name;
    std::int32_t kind = kXmlAttributeText;
};
using XmlAttributeDecls = std::vector<XmlAttributeDecl>;

// The entries of `first` followed by copies of those of `second`; `first` is consumed. A derived
// record passes its own declarations as `first` and the base adds its own after them.
XmlAttributeDecls CombineAttributeDecls(XmlAttributeDecls& first, const XmlAttributeDecls& second);

class XmlObject {
public:
    explicit XmlObject(std::u16string elementName);
    // Takes over the declaration list (the argument is left empty).
    XmlObject(std::u16string elementName, XmlAttributeDecls& decls);
    XmlObject(std::u16string elementName, XmlAttributeDecls&& decls) : XmlObject(std::move(elementName), decls) {}
    XmlObject(const XmlObject& other) = default;
    XmlObject& operator=(const XmlObject& other);
    virtual ~XmlObject();

    // Copy assignment under the name the records use.
    void Assign(const XmlObject& other) { *this = other; }

    // Keeps a copy of a child record. Records with typed children override it.
    virtual void CreateChild(const XmlObject& child);

    // Insert or replace.
    void SetTextAttribute(const std::u16string& attribute, const std::u16string& value);
    // Insert only: a name already present keeps its first value.
    void SetNumberAttribute(const std::u16string& attribute, std::uint64_t value);
    void SetBoolAttribute(const std::u16string& attribute, bool value);

    std::u16string GetAttribute(const std::u16string& attribute) const;          // empty when absent
    std::uint64_t GetNumberAttribute(const std::u16string& attribute) const;     // all ones when absent
    bool GetBoolAttribute(const std::u16string& attribute) const;                // false when absent
    bool HasAttribute(const std::u16string& attribute) const;                    // in any of the maps
    // A number attribute whose text does not read as a number (it reads as 0): its text as
    // written, so that a view can show what the document says; empty otherwise.
    std::u16string GetUnreadNumberText(const std::u16string& attribute) const;

    std::u16string name;                 // element this record stands for
    XmlAttributeDecls attributeDecls;    // declared attributes, in declaration order
    std::map<std::u16string, std::u16string> textAttributes;  // also every undeclared attribute
    std::map<std::u16string, std::uint64_t> numberAttributes;
    std::map<std::u16string, bool> boolAttributes;
    std::map<std::u16string, std::u16string> unreadNumberTexts;  // see GetUnreadNumberText
    std::vector<XmlObject> children;
    std::u16string text;
};

// A record that XmlWriter can write.
class IWritableXmlObject {
public:
    virtual ~IWritableXmlObject() = default;
    virtual std::u16string GetElementName() const = 0;
    virtual std::int32_t GetAttributeCount() const = 0;
    virtual std::u16string GetAttributeName(std::int32_t index) const = 0;
    virtual std::u16string GetAttributeValue(std::int32_t index) const = 0;
    virtual std::int32_t GetChildCount() const = 0;
    // Not owned by the caller; null when there is no such child.
    virtual const IWritableXmlObject* GetChild(std::int32_t index) const = 0;
    virtual std::u16string GetText() const = 0;
};

// The shared answers of a record with both bases: its name and text, no attributes, no children.
class WritableXmlObject : public XmlObject, public IWritableXmlObject {
public:
    using XmlObject::XmlObject;
    std::u16string GetElementName() const override { return name; }
    std::int32_t GetAttributeCount() const override { return 0; }
    std::u16string GetAttributeName(std::int32_t) const override { return {}; }
    std::u16string GetAttributeValue(std::int32_t) const override { return {}; }
    std::int32_t GetChildCount() const override { return 0; }
    const IWritableXmlObject* GetChild(std::int32_t) const override { return nullptr; }
    std::u16string GetText() const override { return text; }
};

// Base of the parsers that read a document into records: the parser is the document.
class XmlParser : public Markup {
public:
    XmlParser();
    virtual ~XmlParser();

    // Reads the children of the current element into `record` (each concrete parser).
    virtual void ParseChildren(XmlObject& record) = 0;

    // Reads the attributes of the current element into `record`: declared ones by their kind,
    // every other one as text.
    void ReadAttributes(XmlObject& record);
    // Opens and parses a file; throws std::runtime_error "Error: Can't open file" or
    // "Error: XML File not valid".
    void LoadFile(const std::u16string& path);
};

// ---- generic element trees ------------------------------------------------------------------------
// `Node` is any element record with the members name, attributes, children (a vector of Node),
// text and SetAttribute(name, value), called once for each attribute of the element in document
// order: the signalling code's Xml::XmlObject is one.

namespace XmlTreeDetail {
std::u16string LocalName(std::u16string_view tag);
std::int32_t DeepestLevel(const Markup& document);
}  // namespace XmlTreeDetail

// Fills `node` from the document's current element and, recursively, its child elements; the
// document's position is the same afterwards. Throws XmlException beyond kMaxXmlTreeDepth.
template <class Node>
void FillXmlObjectFromMarkup(Markup& document, Node& node, std::int32_t depth = 0)
{
    if (depth >= kMaxXmlTreeDepth)
        throw XmlException("Error: XML nesting too deep");
    const std::int32_t element = document.m_element;
    node.name = XmlTreeDetail::LocalName(document.GetTagNameAt(element));
    // Each attribute in document order; a repeated name gives its first value, as a lookup by name.
    const std::vector<MarkupAttributeSpan>& attributes = document.AttributesOf(element);
    node.attributes.reserve(node.attributes.size() + attributes.size());
    for (const MarkupAttributeSpan& attribute : attributes) {
        const std::u16string_view name = document.AttributeName(attribute);
        node.SetAttribute(std::u16string(name), document.FindAttributeValue(element, name).value_or(std::u16string()));
    }
    node.text = document.GetNodeData(element);
    if (document.Node(element).firstChild && document.IntoElement()) {
        while (document.FindElement()) {
            node.children.emplace_back();
            FillXmlObjectFromMarkup(document, node.children.back(), depth + 1);
        }
        document.OutOfElement();
    }
}

// Parses `text` and fills `root` with its first element and everything below it. An empty text
// does nothing. Throws XmlException "Error: XML Doc not valid", "Error: No XML elements found" or
// "Error: XML nesting too deep"; `root` is unchanged when it throws.
template <class Node>
void LoadXmlObjectTree(std::u16string_view text, Node& root)
{
    if (text.empty())
        return;
    Markup document;
    const bool wellFormed = document.SetDocumentString(text);
    // A text without any element is not well-formed either; it has its own message.
    const bool noElement = document.Node(0).firstChild == 0 &&
                           !(document.Node(0).levelFlags & Markup::kNodeIllFormed);
    if (!wellFormed && !noElement)
        throw XmlException("Error: XML Doc not valid");
    if (!document.FindElement())
        throw XmlException("Error: No XML elements found");
    if (XmlTreeDetail::DeepestLevel(document) >= kMaxXmlTreeDepth)
        throw XmlException("Error: XML nesting too deep");
    Node filled;
    FillXmlObjectFromMarkup(document, filled);
    root = std::move(filled);
}
