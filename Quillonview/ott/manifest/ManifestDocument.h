#pragma once
// The loading steps both manifest parsers share: the text becomes an XML document, the root element
// is looked up by its exact name at the top level, its attributes go into the root record, and the
// parser's walk builds the tree below it.

#include "Quillonview/foundation/XmlObject.h"

#include <cstdint>
#include <string_view>

namespace Ott {

// Element levels a manifest walk descends at most; a deeper document fails to load.
inline constexpr std::int32_t kMaxManifestDepth = kMaxXmlTreeDepth;

// Loads `text` into `parser`, finds the top-level element named as `root` is and fills `root`
// from it and (through the parser's ParseChildren) from everything below. Throws XmlException
// "Error: XML Doc not valid", "Error: Can't find root node." or "Error: XML nesting too deep".
void LoadManifestDocument(XmlParser& parser, std::u16string_view text, XmlObject& root);

// Children arrive as the class the parser built for their name; a child that came in as a plain
// record (built elsewhere) still lands in the typed list with its element part.
template <class Record>
Record CopyAs(const XmlObject& child)
{
    if (const auto* typed = dynamic_cast<const Record*>(&child))
        return *typed;
    Record record;
    record.Assign(child);
    return record;
}

}  // namespace Ott
