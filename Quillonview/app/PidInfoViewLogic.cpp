/*
 * Chooses which tree the mirror shows: the document's PID tree or a message about the adapter.
 * Document updates and page activation meet in Update, which either records a pending refresh
 * while hidden or hands over a tree. Each binding may be unset, and the mirror must outlive this
 * object.
 */
#include "Quillonview/app/PidInfoViewLogic.h"

#include "Quillonview/foundation/TreeItemBuilders.h"

PidInfoViewLogic::PidInfoViewLogic(GenTreeMirror& mirror, Binding binding)
    : m_mirror(mirror), m_binding(std::move(binding))
{
}

void PidInfoViewLogic::OnInitialUpdate()
{
    // Runs even while the view is inactive and leaves a pending update pending.
    ShowDocumentTree(true);
}

void PidInfoViewLogic::OnUpdate(std::uint32_t hint)
{
    if ((hint & kHintPids) == 0)
        return;
    Update();
}

void PidInfoViewLogic::SetActive(bool active)
{
    m_active = active;
    if (active && m_pending)
        Update();
}

void PidInfoViewLogic::Update()
{
    if (!m_active) {
        m_pending = true;
        return;
    }
    const AdapterStatus adapter = m_binding.adapterStatus ? m_binding.adapterStatus() : AdapterStatus{};
    if (adapter.state >= 2 && adapter.state <= 4) {
        // The document's tree stays as it is; a tree of our own says why there is nothing.
        GenTreeItem root = MakeHeadingItem(kAdapterRootKey, u"PID Info", {}, {});
        root.m_image = 0;
        root.m_flags |= GenTreeItem::FlagShowExpanded;
        const std::u16string& text = adapter.state == 4 ? adapter.inUseText : adapter.lostText;
        m_messageTree.SetRoot(root)->AddChild(MakeValueOnlyItem(text));
        m_mirror.SetTree(m_messageTree, true);
        // Repeated updates with the same text are reported once.
        if (text != m_messageOnScreen) {
            m_messageOnScreen = text;
            if (m_binding.messageShown)
                m_binding.messageShown(text);
        }
        ++m_shown;
        m_lastForced = true;
        m_messageTree.Clear();
        m_pending = false;
        return;
    }
    // Forgotten here so that the same message is reported again if the adapter fails later.
    m_messageOnScreen.clear();
    // Forced only after updates were missed while hidden, so the flag is cleared afterwards.
    ShowDocumentTree(m_pending);
    m_pending = false;
}

void PidInfoViewLogic::ShowDocumentTree(bool forced)
{
    GenTree* tree = m_binding.pidTree ? m_binding.pidTree() : nullptr;
    if (tree == nullptr)
        return;
    // The placeholder goes into the document's own tree; the child count keeps a second call from
    // adding another.
    if (GenTreeNode* root = tree->GetRoot(); root != nullptr && root->ChildCount() == 0) {
        const std::u16string error = m_binding.inputErrorText ? m_binding.inputErrorText() : std::u16string();
        root->AddChild(MakeValueOnlyItem(error.empty() ? std::u16string(u"No PIDs found") : error));
    }
    m_mirror.SetTree(*tree, forced);
    ++m_shown;
    m_lastForced = forced;
}
