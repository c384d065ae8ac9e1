#pragma once
// Helpers of the information-tree tests: a tree widget reduced to its items, and readers of built
// trees by their labels.

#include "Quillonview/foundation/WideString.h"
#include "Quillonview/gentree/GenTreeMirror.h"
#include "Quillonview/gentree/FakeTreeHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace InfoTreeTest {

inline std::string Utf8(std::u16string_view text)
{
    return WideText::ToUtf8(text);
}

// The label of a line without its trailing blanks, as UTF-8.
inline std::string Label(const GenTreeNode& node)
{
    return Utf8(node.Item().m_column[0].m_text);
}

// The value column without the two blanks the builders put in front.
inline std::string Value(const GenTreeNode& node)
{
    std::u16string text = node.Item().m_column[1].m_text;
    if (text.rfind(u"  ", 0) == 0)
        text.erase(0, 2);
    return Utf8(text);
}

// The line as the tree shows it: three columns, formatting codes removed.
inline std::string ItemTextOf(const GenTreeNode& node)
{
    return Utf8(GenTreeMirror::ItemText(node.Item()));
}

inline std::vector<std::string> ChildLabels(const GenTreeNode& node)
{
    std::vector<std::string> labels;
    for (const GenTreeNode* child : node.Children())
        labels.push_back(Label(*child));
    return labels;
}

// The first child with that label; null when none.
inline const GenTreeNode* Child(const GenTreeNode& node, std::string_view label)
{
    for (const GenTreeNode* child : node.Children()) {
        if (Label(*child) == label)
            return child;
    }
    return nullptr;
}

using GenTreeTest::FakeTreeHost;

}  // namespace InfoTreeTest
