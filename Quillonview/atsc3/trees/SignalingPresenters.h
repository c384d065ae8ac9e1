#pragma once
// Stored ATSC 3.0 signalling fragments as information-tree lines. The entry point picks the
// presenter by the fragment's root element: bundle descriptions, the metadata envelope, the
// S-TSID and certification data have presenters of their own, anything else is shown by the
// generic XML display. Presenters only read the fragment and add lines under the given node;
// they never throw for what a fragment holds.

#include "Quillonview/atsc3/SignalingXml.h"
#include "Quillonview/gentree/GenTreeNode.h"

#include <string>
#include <string_view>
#include <utility>

namespace Atsc3Trees {

// The lines of one fragment under `node`.
void AddSignalingFragmentTree(GenTreeNode& node, const Xml::XmlObject& root);
// Same under the name the tree builders use.
inline void PresentSignalingFragment(GenTreeNode& node, const Xml::XmlObject& root)
{
    AddSignalingFragmentTree(node, root);
}

// Generic lines: "Name:" with the value (key mask 3), and an element's line with its attributes
// and children below it.
void AddSignalingAttributeLine(GenTreeNode& node, const std::pair<std::u16string, std::u16string>& attribute);
void AddSignalingElementTree(GenTreeNode& node, const Xml::XmlObject& element);

// The value of the first attribute whose name equals `name` ignoring ASCII case; empty when none.
std::u16string GetAttributeNoCase(const Xml::XmlObject& element, std::u16string_view name);

// Metadata envelope and S-TSID; each returns its top line.
GenTreeNode* AddMetadataEnvelopeTree(GenTreeNode& node, const Xml::XmlObject& envelope);
GenTreeNode* AddStsidTree(GenTreeNode& node, const Xml::XmlObject& stsid);

// User service bundle descriptions.
void AddBundleDescriptionMmtTree(GenTreeNode& node, const Xml::XmlObject& root);
void AddBundleDescriptionRouteTree(GenTreeNode& node, const Xml::XmlObject& root);

// Value texts of the component information.
std::u16string ComponentTypeText(std::u16string_view value);
std::u16string ComponentRoleText(std::u16string_view role, std::u16string_view type);
std::u16string AudioComponentRoleText(std::int32_t number);
std::u16string ComponentProtectedText(std::u16string_view value);

}  // namespace Atsc3Trees
