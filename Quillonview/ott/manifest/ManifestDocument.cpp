#include "Quillonview/ott/manifest/ManifestDocument.h"

#include "Quillonview/foundation/XmlException.h"

namespace Ott {

void LoadManifestDocument(XmlParser& parser, std::u16string_view text, XmlObject& root)
{
    // Only a text that cannot be read as markup fails here; a document without an element, or
    // with more than one at the top level, is searched for the root like any other.
    parser.SetDocumentString(text);
    if (parser.Node(0).levelFlags & Markup::kNodeIllFormed)
        throw XmlException("Error: XML Doc not valid");
    if (!parser.FindElement(root.name.c_str()))
        throw XmlException("Error: Can't find root node.");
    // The walks descend one call per level: refuse a document deeper than they may go before
    // building anything.
    if (XmlTreeDetail::DeepestLevel(parser) > kMaxManifestDepth)
        throw XmlException("Error: XML nesting too deep");
    parser.ReadAttributes(root);
    parser.ParseChildren(root);
}

}  // namespace Ott
