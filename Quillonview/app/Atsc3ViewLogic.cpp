/*
 * Decides when an ATSC 3.0 view redraws and which tree it hands to the mirror, and passes line
 * events on to the document's callbacks. Document hints arrive in OnUpdate; a hidden view only
 * marks itself pending, and SetActive then makes up for it with one forced update. Update composes
 * the tree from the document's trees or from the adapter state, so RebuildTrees must have run
 * before the hint is delivered.
 */
#include "Quillonview/app/Atsc3ViewLogic.h"

#include "Quillonview/app/Atsc3DocumentState.h"
#include "Quillonview/atsc3/trees/Atsc3Trees.h"

namespace Atsc3Views {

ViewLogic::ViewLogic(GenTreeMirror& mirror, Binding binding, bool streams)
    : m_mirror(mirror), m_binding(std::move(binding)), m_streams(streams)
{
}

void ViewLogic::OnInitialUpdate()
{
    // The control starts on the document's own tree; the first update composes the view.
    if (m_binding.document == nullptr)
        return;
    Atsc3Trees::Atsc3DocumentTrees& trees = m_binding.document->Trees();
    m_mirror.SetTree(m_streams ? trees.streams : trees.services, true);
}

void ViewLogic::OnUpdate(std::uint32_t hint)
{
    if ((hint & (m_streams ? kHintStreams : kHintServicesView)) == 0)
        return;
    if (!m_active) {
        m_pending = true;
        return;
    }
    // The pending mark is normally clear by now, but Update leaves it set while there is no
    // document, and the next update is then still forced.
    Update(m_pending);
}

void ViewLogic::SetActive(bool active)
{
    m_active = active;
    if (active && m_pending)
        Update(true);
}

int ViewLogic::ExpandNode(GenTreeNode& node)
{
    // Callbacks are optional: without expandTreeNode the answer is 0, as for a line of another
    // populate kind.
    if (!IsDocumentFilledLine(node.Item().m_flags) || !m_binding.expandTreeNode)
        return 0;
    m_binding.expandTreeNode(node);
    return 1;
}

int ViewLogic::OnSelChanging(const GenTreeItem* line)
{
    if (line != nullptr && m_binding.lineSelected)
        m_binding.lineSelected(LineRef{line->m_flags, line->m_userValue});
    return 0;
}

bool ViewLogic::OnContextMenu(const GenTreeItem* hit, ScreenPoint at)
{
    if (hit == nullptr || !m_binding.lineMenu)
        return false;
    m_binding.lineMenu(LineRef{hit->m_flags, hit->m_userValue}, at);
    return true;
}

void ViewLogic::Update(bool forced)
{
    if (m_binding.document == nullptr)
        return;
    Atsc3DocumentState& document = *m_binding.document;
    const AdapterStatus adapter = m_binding.adapterStatus ? m_binding.adapterStatus() : AdapterStatus{};
    Atsc3Trees::Atsc3DocumentTrees& trees = document.Trees();
    if (adapter.Blocks()) {
        // Kept until the next update: the control fills collapsed lines from it when expanded.
        Atsc3Trees::ComposeAtsc3AdapterPlaceholder(m_tree, m_streams, adapter.Text());
        m_mirror.SetTree(m_tree, true);
        // Set so that LastForced reports what the mirror was really given, whatever the caller
        // asked for.
        forced = true;
    } else if (m_streams) {
        // Works on the document's own tree, whereas the services branch composes into m_tree and
        // leaves the document's three trees as sources.
        Atsc3Trees::ComposeAtsc3StreamsView(trees.streams);
        m_mirror.SetTree(trees.streams, forced);
    } else {
        Atsc3Trees::ComposeAtsc3ServicesView(m_tree, trees.parameters, trees.services, trees.signaling);
        m_mirror.SetTree(m_tree, forced);
    }
    ++m_shown;
    m_lastForced = forced;
    m_pending = false;
}

}  // namespace Atsc3Views
