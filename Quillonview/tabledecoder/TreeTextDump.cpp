/*
 * Prints a tree in reading order, each node before its children, with a vector as the stack and
 * the level of each pending node stored beside it.
 */
#include "Quillonview/tabledecoder/TreeTextDump.h"

#include "Quillonview/foundation/WideString.h"

#include <utility>
#include <vector>

namespace TableDecoder {

std::string DumpTreeText(const GenTreeNode& node, int depth)
{
    std::string out;
    // Iterative, so that a deep tree cannot exhaust the stack.
    std::vector<std::pair<const GenTreeNode*, int>> pending{{&node, depth}};
    while (!pending.empty()) {
        const auto [current, level] = pending.back();
        pending.pop_back();
        std::u16string line(static_cast<std::size_t>(level) * 2, u' ');
        for (const auto& column : current->Item().m_column) {
            line += column.m_text;
        }
        // Only the end is trimmed, so a node with empty columns gives a bare line break at any
        // level.
        while (!line.empty() && (line.back() == u' ' || line.back() == u'\t')) {
            line.pop_back();
        }
        out += WideText::ToUtf8(line);
        out += '\n';
        const auto& children = current->Children();
        // Pushed last to first, because the stack gives back the newest entry first.
        for (auto it = children.rbegin(); it != children.rend(); ++it) {
            pending.emplace_back(*it, level + 1);
        }
    }
    return out;
}

std::string DumpChildrenText(const GenTreeNode& node)
{
    std::string out;
    for (const GenTreeNode* child : node.Children()) {
        out += DumpTreeText(*child, 0);
    }
    return out;
}

}  // namespace TableDecoder
