#pragma once
// The owner of one information tree: a root line (none for an empty tree) and, through it, every
// line below. Producers build one, views show it; destroying the tree deletes every node.

#include "Quillonview/gentree/GenTreeNode.h"

class GenTree {
public:
    GenTree() = default;
    // Deep copy; every copied node belongs to the new tree.
    GenTree(const GenTree& source);
    GenTree& operator=(const GenTree& source);
    // Moving hands the nodes over and re-points them at the new owner.
    GenTree(GenTree&& source) noexcept;
    GenTree& operator=(GenTree&& source) noexcept;
    virtual ~GenTree();

    // Deletes the current tree and starts a new one whose root holds a copy of item (marked
    // changed). Returns the new root.
    GenTreeNode* SetRoot(const GenTreeItem& item);
    // Deletes every node; the tree is empty afterwards.
    void Clear();

    GenTreeNode* GetRoot() const { return m_root; }
    bool IsEmpty() const { return m_root == nullptr; }

private:
    void AdoptNodes();  // points every node's tree at this

    GenTreeNode* m_root = nullptr;
};
