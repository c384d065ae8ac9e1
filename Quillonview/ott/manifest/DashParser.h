#pragma once
// Reads an MPD document into its element records: every element becomes the record its name
// stands for (a plain XmlObject for names without a class of their own), is filled with its
// attributes, text and children, and is handed to its parent, which keeps or drops it.

#include "Quillonview/ott/manifest/DashElements.h"

#include <memory>
#include <string_view>

namespace Ott::Dash {

class DashParser : public XmlParser {
public:
    void ParseChildren(XmlObject& parent) override;

private:
    std::int32_t m_depth = 0;
};

// A fresh record for an element of this tag (exact, case-sensitive comparison).
std::unique_ptr<XmlObject> MakeDashElement(const std::u16string& tag);

// Throws XmlException "Error: XML Doc not valid", "Error: Can't find root node." or, for a
// document nested deeper than the walk goes, "Error: XML nesting too deep". Periods that name
// remote content ("xlink:href") are removed.
MPD ParseMpdDocument(std::u16string_view text);

}  // namespace Ott::Dash
