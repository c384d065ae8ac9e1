/*
 * Builds a document from a tree of writable records, depth first: each element gets its
 * attributes, then its text, then its children. All recursion levels share the document's current
 * position, so each must step back out before its caller adds the next sibling.
 */
#include "Quillonview/foundation/XmlWriter.h"

XmlWriter::XmlWriter()
{
    m_document.SetDocument();
    m_document.InsertNode(Markup::kKindProcessingInstruction, u"xml version=\"1.0\" encoding=\"UTF-8\" ");
}

XmlWriter::~XmlWriter() = default;

void XmlWriter::WriteObject(const IWritableXmlObject& object)
{
    WriteObject(object, 0);
}

void XmlWriter::WriteObject(const IWritableXmlObject& object, std::int32_t depth)
{
    // Levels 0 to 255 pass; elements added before the throw stay in the document.
    if (depth >= kMaxXmlTreeDepth)
        throw XmlException("Error: XML nesting too deep");
    const std::u16string name = object.GetElementName();
    m_document.AddElement(name.c_str(), nullptr, 0);
    const std::int32_t element = m_document.m_element;
    const std::int32_t attributes = object.GetAttributeCount();
    for (std::int32_t i = 0; i < attributes; ++i) {
        const std::u16string attribute = object.GetAttributeName(i);
        m_document.SetAttributeAt(element, attribute.c_str(), object.GetAttributeValue(i), 0);
    }
    // An empty text still gives the element an end tag.
    m_document.SetData(element, object.GetText());
    const std::int32_t children = object.GetChildCount();
    if (children > 0) {
        m_document.IntoElement();
        for (std::int32_t i = 0; i < children; ++i)
            if (const IWritableXmlObject* child = object.GetChild(i))
                WriteObject(*child, depth + 1);
        // Makes this element current again, so a following sibling lands beside it, not among its
        // children.
        if (m_document.m_parent != 0)
            m_document.OutOfElement();
    }
}
