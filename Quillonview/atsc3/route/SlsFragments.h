#pragma once
// The XML fragments of one service-layer signalling object: the object is a MIME multipart
// envelope whose parts are XML documents (metadata envelope, user service bundle description,
// S-TSID, MPD, ...); a part that is itself multipart (a signed envelope holds the signed one) is
// split again, at most kMaxSlsMultipartNesting levels deep.

#include "Quillonview/atsc3/SignalingXml.h"

#include <string>
#include <string_view>
#include <vector>

namespace Atsc3 {

inline constexpr int kMaxSlsMultipartNesting = 4;

struct SlsFragment {
    std::u16string body;  // the part's XML text
    Xml::XmlObject tree;  // its root element; tree.name is the root name without prefix
};

// The fragments in the order of their parts. Parts whose body is not XML are skipped unless their
// Content-Type names a multipart (any letter case), which is split in turn. A text that is not
// multipart gives none.
std::vector<SlsFragment> SplitSlsObject(std::u16string_view text);

}  // namespace Atsc3
