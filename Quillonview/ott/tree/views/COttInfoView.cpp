/*
 * Fills m_tree at start-up and again on every OTT update, but only the update passes the tree on
 * to the control.
 */
#include "Quillonview/ott/tree/views/COttInfoView.h"

#include "Quillonview/ott/tree/OttManifestTree.h"

COttInfoView::COttInfoView(QWidget* parent) : CGenTreeView(parent)
{
    setObjectName(QStringLiteral("OttInfoView"));
}

COttInfoView::~COttInfoView() = default;

void COttInfoView::OnInitialUpdate(float scale)
{
    TreeCtrl().setRootIsDecorated(true);
    TreeCtrl().SetBackgroundColour(kBackground);
    TreeCtrl().InitImageList(scale);
    RebuildTree();
}

void COttInfoView::OnUpdate(std::uint32_t hint)
{
    if ((hint & kHintOttManifest) == 0)
        return;
    RebuildTree();
    TreeCtrl().SetTree(m_tree, true);
}

void COttInfoView::RebuildTree()
{
    if (m_decodedStreams) {
        // Held in a local because the builder receives its address, so it has to live until the
        // build returns.
        const OttTree::DecodedStreams decoded = m_decodedStreams();
        OttTree::BuildOttManifestTree(m_tree, m_manifests, &decoded);
    } else {
        OttTree::BuildOttManifestTree(m_tree, m_manifests);
    }
}
