#pragma once
// Signalling fragments are kept as generic element records (name, attributes, children, text).

#include "Quillonview/infotrees/XmlElementLines.h"

#include <string_view>

namespace Xml {
using XmlObject = SignalingXmlElement;
}

namespace Atsc3 {

// Parses `text` into `root` (its first element and everything below it). An empty text does
// nothing; an unusable or too deeply nested document throws XmlException and leaves `root` as it
// was.
void LoadSignalingXml(std::u16string_view text, Xml::XmlObject& root);

}  // namespace Atsc3
