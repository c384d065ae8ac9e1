/*
 * Rebuilds the information view from scratch: clears the tree, sets one root and hands the
 * manifests in list order to the DASH or Smooth Streaming builder, which add their lines under
 * that root.
 */
#include "Quillonview/ott/tree/OttManifestTree.h"

#include "Quillonview/foundation/TreeItemBuilders.h"
#include "Quillonview/gentree/GenTree.h"
#include "Quillonview/ott/tree/OttTreeLines.h"
#include "Quillonview/ott/tree/SmoothStreamingTree.h"

#include <algorithm>

namespace OttTree {

void BuildOttManifestTree(GenTree& tree, const std::vector<Ott::OttManifest>& manifests,
                          const DecodedStreams* decoded)
{
    tree.Clear();
    GenTreeNode* root = tree.SetRoot(MakeManifestRootItem());
    // any_of is false for an empty list too, so no manifests and only unreadable ones both end in
    // the single note.
    const bool any = std::any_of(manifests.begin(), manifests.end(),
                                 [](const Ott::OttManifest& m) { return m.m_kind != Ott::kManifestNone; });
    if (!any) {
        root->AddChild(MakeValueOnlyItem(u"No OTT manifest found"));
    } else {
        for (const Ott::OttManifest& manifest : manifests) {
            if (manifest.m_kind == Ott::kManifestDash)
                AddDashManifestTree(*root, manifest.m_mpd, manifest.m_url, decoded);
            else if (manifest.m_kind == Ott::kManifestSmoothStreaming)
                AddSmoothStreamingTree(*root, manifest.m_smoothStreamingMedia, manifest);
        }
    }
    root->MarkChanged();
}

}  // namespace OttTree
