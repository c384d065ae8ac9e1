#pragma once
// One line of an information tree with its ordered children. A node owns its children (unless told
// otherwise) and is owned by exactly one parent or one GenTree; trees never share nodes, and moving
// information between trees is always a deep copy.
//
// Change flags drive incremental screen updates: every node a producer creates starts changed;
// editing a node in place and calling MarkChanged marks the path to the root; after the screen has
// taken a tree, ClearChanged lets the next copy carry flags only on the paths that changed since.

#include "Quillonview/gentree/GenTreeItem.h"

#include <cstddef>
#include <vector>

class GenTree;

class GenTreeNode {
public:
    // An empty free-standing line: default item, no children, changed.
    GenTreeNode();
    // A line holding a copy of item, with the given parent, tree and change flag. The node is not
    // linked into the parent's child list; the creating operations below do that.
    GenTreeNode(GenTree* tree, GenTreeNode* parent, const GenTreeItem& item, bool changed);
    GenTreeNode(const GenTreeNode&) = delete;
    GenTreeNode& operator=(const GenTreeNode&) = delete;
    // Deletes the children (all levels, without deep recursion) when the node owns them.
    virtual ~GenTreeNode();

    // Appends a new last child holding a copy of item and returns it. The child is marked changed;
    // this node's flag is left alone. AddChild and AppendChild are the same operation.
    GenTreeNode* AddChild(const GenTreeItem& item) { return AppendChild(item); }
    GenTreeNode* AppendChild(const GenTreeItem& item);

    // Inserts a new child right after the child `after`: first when `after` is null, last when
    // `after` is not a child of this node. Returns the new child.
    GenTreeNode* InsertChildAfter(const GenTreeItem& item, const GenTreeNode* after);

    // Appends a deep copy of the source tree's root as the last child and marks this node and its
    // ancestors changed. The copies keep the change flags of their sources. An empty source tree
    // changes nothing. Returns the copied root, or null.
    GenTreeNode* AppendTreeCopy(const GenTree& source);

    // Deep copy of source into this (normally fresh) node: the item and change flag, then a copy
    // of every descendant appended in order after any children already here.
    void CopyFrom(const GenTreeNode& source);

    // Unlinks every occurrence of child from the child list and returns how many were unlinked.
    // The child is not deleted: the caller takes it over.
    std::size_t RemoveChild(const GenTreeNode* child);

    // Clears the change flag on this node and everything below it.
    void ClearChanged();
    // Sets the change flag on this node and every ancestor.
    void MarkChanged();

    // ---- reading ----
    const GenTreeItem& Item() const { return m_item; }
    // The item for editing in place; call MarkChanged afterwards so the screen notices.
    GenTreeItem& Item() { return m_item; }
    const std::vector<GenTreeNode*>& Children() const { return m_children; }
    std::size_t ChildCount() const { return m_children.size(); }
    GenTreeNode* FirstChild() const { return m_children.empty() ? nullptr : m_children.front(); }
    GenTreeNode* LastChild() const { return m_children.empty() ? nullptr : m_children.back(); }
    GenTreeNode* GetParent() const { return m_parent; }
    GenTree* GetTree() const { return m_tree; }
    bool IsChanged() const { return m_changed; }
    void SetChanged(bool changed) { m_changed = changed; }
    // A node that does not own its children leaves them alive when it is deleted.
    bool OwnsChildren() const { return m_ownsChildren; }
    void SetOwnsChildren(bool owns) { m_ownsChildren = owns; }

private:
    friend class GenTree;

    void ReserveOneMore();

    GenTreeItem m_item;
    std::vector<GenTreeNode*> m_children;  // display order
    bool m_changed = true;
    bool m_ownsChildren = true;
    GenTreeNode* m_parent = nullptr;
    GenTree* m_tree = nullptr;
};
