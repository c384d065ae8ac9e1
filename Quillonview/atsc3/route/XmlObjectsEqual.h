#pragma once
// Deep equality of two signalling element trees, regardless of the order of attributes and of
// children: equal names and texts, the same attributes, and children that pair off one to one
// with equal children of the other tree ({A, A} is not {A, B}).

#include "Quillonview/atsc3/SignalingXml.h"

namespace Atsc3 {

bool XmlObjectsEqual(const Xml::XmlObject& a, const Xml::XmlObject& b);

}  // namespace Atsc3
