#pragma once
// A plain-text picture of an information tree: one line per node, its three columns (label, value,
// detail) written one after the other as the tree shows them, indented by two blanks per level.
// Used by the tests and by the analysis dump tool.

#include "Quillonview/gentree/GenTreeNode.h"

#include <string>

namespace TableDecoder {

// The node and everything below it, as UTF-8 lines ending in "\n"; `depth` is the indentation of
// the node itself. Trailing blanks of a line are dropped.
std::string DumpTreeText(const GenTreeNode& node, int depth = 0);
// The children of `node` only (a decoded table's "Dummy" root is not part of its picture).
std::string DumpChildrenText(const GenTreeNode& node);

}  // namespace TableDecoder
