#pragma once
// Signalling documents (service descriptions, transport session descriptions, envelopes) shown
// generically: elements become lines, attributes become lines beneath them, child elements nest.
// Two forms: the compact one keeps names as written, the nested one capitalises them and puts a
// colon after a name that has a value.

#include "Quillonview/gentree/GenTreeNode.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

// A parsed XML element as the signalling analysis hands it over.
struct SignalingXmlElement {
    std::u16string name;
    std::vector<std::pair<std::u16string, std::u16string>> attributes;  // document order
    std::vector<SignalingXmlElement> children;                          // document order
    std::u16string text;                                                // empty when none
};

// The name with its first character upper-cased (basic Latin letters only).
std::u16string CapitaliseXmlName(std::u16string_view name);

// Compact form, below an optional green heading line.
void AddXmlElementLines(GenTreeNode& node, const SignalingXmlElement& element, std::u16string_view heading);
// "Name:" value line of one attribute (nested form).
void AddXmlAttributeLine(GenTreeNode& node, const std::pair<std::u16string, std::u16string>& attribute);
// Nested form of an element with its attributes and children.
void AddXmlElementNode(GenTreeNode& node, const SignalingXmlElement& element);
// Nested form of a document's top element, drawn as an element line.
void AddXmlDocumentNode(GenTreeNode& node, const SignalingXmlElement& element);
