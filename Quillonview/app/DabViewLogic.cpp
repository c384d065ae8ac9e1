/*
 * Decides what a DAB view shows: the adapter's text under a heading while the adapter blocks, else
 * the document's tree for that view. OnUpdate refreshes an active view at once and only marks a
 * hidden one as pending. SetActive then replays the pending update as a forced one.
 */
#include "Quillonview/app/DabViewLogic.h"

#include "Quillonview/app/Smpte2110ViewLogic.h"

#include "Quillonview/foundation/TreeItemBuilders.h"
#include "Quillonview/gentree/GenTreeNode.h"
#include "Quillonview/inputs/MessagePayloads.h"

// The old trees are destroyed here, so pointers from Fic() or Ensemble() must not be kept across
// this call.
void DabDocumentState::TakeTrees(Dab::DabTreesMsg& trees)
{
    m_fic = std::move(trees.fic);
    m_ensemble = std::move(trees.ensemble);
}

void DabDocumentState::Clear()
{
    m_fic.reset();
    m_ensemble.reset();
}

namespace DabViews {

ViewLogic::ViewLogic(GenTreeMirror& mirror, Binding binding, bool fic)
    : m_mirror(mirror), m_binding(std::move(binding)), m_fic(fic)
{
}

void ViewLogic::OnInitialUpdate()
{
    if (m_binding.document == nullptr)
        return;
    GenTree* tree = m_fic ? m_binding.document->Fic() : m_binding.document->Ensemble();
    if (tree != nullptr) {
        m_mirror.SetTree(*tree, true);
        ++m_shown;
        m_lastForced = true;
    }
}

void ViewLogic::OnUpdate(std::uint32_t hint)
{
    if ((hint & kHintDab) == 0)
        return;
    if (!m_active) {
        m_pending = true;
        return;
    }
    // After hidden updates m_pending is still true here, which makes this refresh a forced one;
    // otherwise it is unforced.
    Update(m_pending);
}

void ViewLogic::SetActive(bool active)
{
    m_active = active;
    if (active && m_pending)
        OnUpdate(kHintDab);
}

void ViewLogic::Update(bool forced)
{
    if (m_binding.document == nullptr)
        return;
    const Atsc3Views::AdapterStatus adapter = m_binding.adapterStatus ? m_binding.adapterStatus() : Atsc3Views::AdapterStatus{};
    if (adapter.Blocks()) {
        GenTreeItem heading = Smpte2110Views::MakeStreamItem(Heading(), std::u16string_view{}, std::u16string_view{});
        heading.m_image = 0;
        heading.m_flags |= 0x40000000u;
        m_placeholder.SetRoot(heading)->AddChild(MakeValueOnlyItem(adapter.Text()));
        m_mirror.SetTree(m_placeholder, true);
        ++m_shown;
        m_lastForced = true;
        // m_pending is left as it is, so a full refresh that was due still happens once the
        // adapter no longer blocks.
        return;
    }
    GenTree* tree = m_fic ? m_binding.document->Fic() : m_binding.document->Ensemble();
    if (tree == nullptr || tree->GetRoot() == nullptr)
        return;
    GenTreeNode* root = tree->GetRoot();
    // The line is added to the document's own tree, so a later update of the same tree finds a
    // child and adds no second one.
    if (root->Children().empty()) {
        std::u16string text = m_binding.inputErrorText ? m_binding.inputErrorText() : std::u16string{};
        if (text.empty())
            text = m_fic ? u"Fic data not available" : u"No services found";
        root->AddChild(MakeValueOnlyItem(text));
    }
    m_mirror.SetTree(*tree, forced);
    ++m_shown;
    m_lastForced = forced;
    m_pending = false;
}

}  // namespace DabViews
