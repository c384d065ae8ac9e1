#include "Quillonview/gentree/GenTreeNode.h"

#include "Quillonview/gentree/GenTree.h"

#include <algorithm>
#include <utility>

// ---- construction and destruction ------------------------------------------------------------

GenTreeNode::GenTreeNode() = default;

GenTreeNode::GenTreeNode(GenTree* tree, GenTreeNode* parent, const GenTreeItem& item, bool changed)
    : m_item(item), m_changed(changed), m_parent(parent), m_tree(tree)
{
}

GenTreeNode::~GenTreeNode()
{
    if (!m_ownsChildren)
        return;
    // Trees of decoded tables can be deep; delete level by level from an explicit stack rather
    // than by recursion, each node's list emptied before it goes so its destructor has no work.
    std::vector<GenTreeNode*> pending = std::move(m_children);
    m_children.clear();
    while (!pending.empty()) {
        GenTreeNode* node = pending.back();
        pending.pop_back();
        if (node->m_ownsChildren)
            pending.insert(pending.end(), node->m_children.begin(), node->m_children.end());
        node->m_children.clear();
        delete node;
    }
}

// ---- building ---------------------------------------------------------------------------------

// The room for one more child comes before the child itself, so that a list that cannot grow leaks
// no child. The room grows geometrically: a reserve of exactly one more would copy the whole list
// on every append.
void GenTreeNode::ReserveOneMore()
{
    if (m_children.size() == m_children.capacity())
        m_children.reserve(std::max<std::size_t>(4, 2 * m_children.size()));
}

GenTreeNode* GenTreeNode::AppendChild(const GenTreeItem& item)
{
    ReserveOneMore();
    auto* child = new GenTreeNode(m_tree, this, item, true);
    m_children.push_back(child);
    return child;
}

GenTreeNode* GenTreeNode::InsertChildAfter(const GenTreeItem& item, const GenTreeNode* after)
{
    auto where = m_children.begin();
    if (after != nullptr) {
        auto found = std::find(m_children.begin(), m_children.end(), after);
        where = found == m_children.end() ? m_children.end() : found + 1;
    }
    const auto index = where - m_children.begin();
    ReserveOneMore();
    auto* child = new GenTreeNode(m_tree, this, item, true);
    m_children.insert(m_children.begin() + index, child);
    return child;
}

GenTreeNode* GenTreeNode::AppendTreeCopy(const GenTree& source)
{
    const GenTreeNode* sourceRoot = source.GetRoot();
    if (sourceRoot == nullptr)
        return nullptr;
    ReserveOneMore();
    auto* copy = new GenTreeNode(m_tree, this, sourceRoot->m_item, sourceRoot->m_changed);
    m_children.push_back(copy);
    copy->CopyFrom(*sourceRoot);
    MarkChanged();
    return copy;
}

void GenTreeNode::CopyFrom(const GenTreeNode& source)
{
    m_item = source.m_item;
    m_changed = source.m_changed;
    // Depth-first in child order with an explicit stack: each pair is (source, its copy).
    std::vector<std::pair<const GenTreeNode*, GenTreeNode*>> pending{{&source, this}};
    while (!pending.empty()) {
        auto [from, to] = pending.back();
        pending.pop_back();
        const std::size_t firstNew = to->m_children.size();
        to->m_children.reserve(firstNew + from->m_children.size());
        for (const GenTreeNode* child : from->m_children)
            to->m_children.push_back(new GenTreeNode(to->m_tree, to, child->m_item, child->m_changed));
        // Pushed in reverse so the first child's subtree is copied first.
        for (std::size_t i = from->m_children.size(); i-- > 0;)
            pending.emplace_back(from->m_children[i], to->m_children[firstNew + i]);
    }
}

std::size_t GenTreeNode::RemoveChild(const GenTreeNode* child)
{
    const auto before = m_children.size();
    std::erase(m_children, child);
    return before - m_children.size();
}

// ---- change flags -----------------------------------------------------------------------------

void GenTreeNode::ClearChanged()
{
    std::vector<GenTreeNode*> pending{this};
    while (!pending.empty()) {
        GenTreeNode* node = pending.back();
        pending.pop_back();
        node->m_changed = false;
        pending.insert(pending.end(), node->m_children.begin(), node->m_children.end());
    }
}

void GenTreeNode::MarkChanged()
{
    for (GenTreeNode* node = this; node != nullptr; node = node->m_parent)
        node->m_changed = true;
}
