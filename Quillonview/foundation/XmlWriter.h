#pragma once
// Turns a tree of writable records into an XML document with the program's layout: an XML
// declaration, then one element per line, each with a start and an end tag. Users read the
// document (text, result text and flags) directly and hand it to Markup::WriteTextFile.

#include "Quillonview/foundation/Markup.h"
#include "Quillonview/foundation/XmlObject.h"

class XmlWriter {
public:
    // An empty document holding only the XML declaration (left as the current node).
    XmlWriter();
    virtual ~XmlWriter();

    // Writes one record and, recursively, its children after the current element. Throws
    // XmlException for a tree deeper than kMaxXmlTreeDepth.
    void WriteObject(const IWritableXmlObject& object);

    Markup m_document;

private:
    void WriteObject(const IWritableXmlObject& object, std::int32_t depth);
};
