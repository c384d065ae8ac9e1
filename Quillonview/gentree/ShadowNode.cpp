/*
 * Walks the shadow subtree with an explicit stack instead of recursion, so a deep tree cannot
 * exhaust the call stack.
 */
#include "Quillonview/gentree/ShadowNode.h"

void ShadowNode::Invalidate()
{
    std::vector<ShadowNode*> pending{this};
    while (!pending.empty()) {
        ShadowNode* shadow = pending.back();
        pending.pop_back();
        shadow->m_item.m_keyMask = 0;
        shadow->m_applyState = true;
        for (auto& child : shadow->m_children)
            pending.push_back(child.get());
    }
}
