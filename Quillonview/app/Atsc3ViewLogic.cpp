#include "Quillonview/app/Atsc3ViewLogic.h"

#include "Quillonview/app/Atsc3DocumentState.h"
#include "Quillonview/foundation/TreeItemBuilders.h"

namespace Atsc3Views {

namespace {

void ComposeAdapterMessage(GenTree& out, std::u16string_view heading, const AdapterStatus& adapter, bool shownExpanded)
{
    GenTreeItem root = MakeHeadingItem(kAdapterRootKey, heading, {}, {});
    if (shownExpanded)
        root.m_flags |= GenTreeItem::FlagShowExpanded;
    out.SetRoot(root)->AddChild(MakeValueOnlyItem(adapter.Text()));
}

}  // namespace

void ComposeServicesView(GenTree& out, const GenTree& l1, const GenTree& services, const GenTree& signaling,
                         const AdapterStatus& adapter)
{
    if (adapter.Blocks()) {
        ComposeAdapterMessage(out, u"ATSC 3.0", adapter, false);
        return;
    }
    GenTreeNode* root = out.SetRoot(MakeHeadingItem(kRootKey, u"ATSC 3.0", {}, {}));
    if (!l1.IsEmpty())
        root->AppendTreeCopy(l1);
    if (!services.IsEmpty())
        root->AppendTreeCopy(services);
    else
        root->AddChild(MakeValueOnlyItem(u"No services found"));
    if (!signaling.IsEmpty())
        root->AppendTreeCopy(signaling);
    else
        root->AddChild(MakeValueOnlyItem(u"No signaling found"));
}

bool ComposeStreamsAdapterTree(GenTree& out, const AdapterStatus& adapter)
{
    if (!adapter.Blocks())
        return false;
    ComposeAdapterMessage(out, u"Streams", adapter, true);
    return true;
}

void PrepareStreamsTree(GenTree& streams)
{
    GenTreeNode* root = streams.GetRoot();
    if (root == nullptr) {
        GenTreeItem heading = MakeHeadingItem(kRootKey, u"Streams", {}, {});
        heading.m_flags |= GenTreeItem::FlagShowExpanded;
        root = streams.SetRoot(heading);
    }
    if (root->ChildCount() == 0)
        root->AddChild(MakeValueOnlyItem(u"No streams found"));
}

ViewLogic::ViewLogic(GenTreeMirror& mirror, Binding binding, bool streams)
    : m_mirror(mirror), m_binding(std::move(binding)), m_streams(streams)
{
}

void ViewLogic::OnInitialUpdate()
{
    m_active = true;
    Update(true);
    m_active = false;
}

void ViewLogic::OnUpdate(std::uint32_t hint)
{
    if ((hint & (m_streams ? kHintStreams : kHintServicesView)) == 0)
        return;
    if (!m_active) {
        m_pending = true;
        return;
    }
    Update(m_pending);
}

void ViewLogic::SetActive(bool active)
{
    m_active = active;
    if (active && m_pending)
        Update(true);
}

void ViewLogic::Update(bool forced)
{
    if (m_binding.document == nullptr)
        return;
    Atsc3DocumentState& document = *m_binding.document;
    const AdapterStatus adapter = m_binding.adapterStatus ? m_binding.adapterStatus() : AdapterStatus{};
    if (adapter.Blocks()) {
        // Kept until the next update: the control fills collapsed lines from it when expanded.
        if (m_streams)
            ComposeStreamsAdapterTree(m_tree, adapter);
        else
            ComposeServicesView(m_tree, document.L1Tree(), document.ServicesTree(), document.SignalingTree(), adapter);
        m_mirror.SetTree(m_tree, true);
        forced = true;
    } else if (m_streams) {
        PrepareStreamsTree(document.StreamsTree());
        m_mirror.SetTree(document.StreamsTree(), forced);
    } else {
        ComposeServicesView(m_tree, document.L1Tree(), document.ServicesTree(), document.SignalingTree(), adapter);
        m_mirror.SetTree(m_tree, forced);
    }
    ++m_shown;
    m_lastForced = forced;
    m_pending = false;
}

}  // namespace Atsc3Views
