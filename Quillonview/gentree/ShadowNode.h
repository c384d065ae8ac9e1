#pragma once
// The tree control's record of one line it knows: a copy of the line's item, the on-screen item
// that shows it (once inserted), the placeholder child that gives a collapsed line its expand
// button, and the line's screen state. The control matches every rebuilt GenTree against its
// shadows so that only what changed is touched on screen.

#include "Quillonview/gentree/GenTreeItem.h"

#include <memory>
#include <vector>

// An on-screen tree item, as the tree widget names it; null for none.
using GenTreeItemHandle = void*;

class ShadowNode {
public:
    ShadowNode() = default;
    ShadowNode(const ShadowNode&) = delete;
    ShadowNode& operator=(const ShadowNode&) = delete;
    // Deletes the child shadows, never on-screen items (those go with the widget).
    virtual ~ShadowNode() = default;

    // Makes this line and everything below it anonymous (key mask 0) and due to take the
    // expanded state of the next item it receives: used when the line is taken over by a line of
    // another identity, so that its old children are reused by position.
    void Invalidate();

    std::vector<std::unique_ptr<ShadowNode>> m_children;  // display order
    GenTreeItemHandle m_placeholder = nullptr;  // the "DUMMY" child item, null when none
    GenTreeItemHandle m_hItem = nullptr;        // null until the line is inserted
    GenTreeItem m_item;
    ShadowNode* m_parent = nullptr;
    bool m_dirty = true;       // the on-screen text, bold state and icon must be rewritten
    bool m_expanded = false;   // the line is expanded on screen
    bool m_applyState = true;  // at the next update, take the expanded state from the item
};
