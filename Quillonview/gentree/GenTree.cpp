/*
 * Keeps one rule through copying, moving and replacing: a tree owns its root, and the nodes below
 * point back at the tree that holds them. Copies create nodes with the new owner from the start,
 * while moves take the root and re-point the nodes afterwards.
 */
#include "Quillonview/gentree/GenTree.h"

#include <utility>
#include <vector>

GenTree::GenTree(const GenTree& source)
{
    if (source.m_root == nullptr)
        return;
    // The root knows its tree before the copy so every node below takes the same tree.
    m_root = new GenTreeNode(this, nullptr, GenTreeItem(), true);
    try {
        m_root->CopyFrom(*source.m_root);
    } catch (...) {
        // The destructor does not run for a constructor that throws, so the partial copy is freed
        // here.
        delete m_root;
        throw;
    }
}

GenTree& GenTree::operator=(const GenTree& source)
{
    if (this != &source) {
        // Copying first leaves this tree intact if the copy throws.
        GenTree copy(source);
        *this = std::move(copy);
    }
    return *this;
}

GenTree::GenTree(GenTree&& source) noexcept : m_root(std::exchange(source.m_root, nullptr))
{
    AdoptNodes();
}

GenTree& GenTree::operator=(GenTree&& source) noexcept
{
    if (this != &source) {
        delete m_root;
        m_root = std::exchange(source.m_root, nullptr);
        AdoptNodes();
    }
    return *this;
}

GenTree::~GenTree()
{
    delete m_root;
}

GenTreeNode* GenTree::SetRoot(const GenTreeItem& item)
{
    // Built before the delete because item may live in the old root.
    auto* root = new GenTreeNode(this, nullptr, item, true);
    delete m_root;
    m_root = root;
    return m_root;
}

void GenTree::Clear()
{
    delete m_root;
    m_root = nullptr;
}

void GenTree::AdoptNodes()
{
    if (m_root == nullptr)
        return;
    std::vector<GenTreeNode*> pending{m_root};
    while (!pending.empty()) {
        GenTreeNode* node = pending.back();
        pending.pop_back();
        node->m_tree = this;
        pending.insert(pending.end(), node->m_children.begin(), node->m_children.end());
    }
}
