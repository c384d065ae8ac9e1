#pragma once
// Signalling fragments are kept as generic element records (name, attributes, children, text).

#include "Quillonview/infotrees/XmlElementLines.h"

#include <string>
#include <string_view>

namespace Xml {
using XmlObject = SignalingXmlElement;
}

namespace Atsc3 {

// Parses `text` into `root` (its first element and everything below it). An empty text does
// nothing; an unusable or too deeply nested document throws XmlException and leaves `root` as it
// was.
void LoadSignalingXml(std::u16string_view text, Xml::XmlObject& root);

// The value of the first attribute named exactly `name` (case-sensitive); empty when there is
// none, as for an attribute with an empty value.
std::u16string GetXmlAttribute(const Xml::XmlObject& element, std::u16string_view name);
// Replaces the value of the attribute named exactly `name`, or appends the attribute.
void SetXmlAttribute(Xml::XmlObject& element, std::u16string_view name, std::u16string value);

}  // namespace Atsc3
