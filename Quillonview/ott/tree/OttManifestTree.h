#pragma once
// The tree of the OTT information view: the root "OTT Manifest" and one subtree per manifest the
// engine fetched, or the note "No OTT manifest found" when none could be read.

#include "Quillonview/ott/manifest/OttManifest.h"
#include "Quillonview/ott/tree/DashManifestTree.h"

#include <vector>

class GenTree;

namespace OttTree {

// Replaces everything in `tree` with the manifests' tree and marks the root changed. Manifests
// that could not be read (kind none) are left out.
void BuildOttManifestTree(GenTree& tree, const std::vector<Ott::OttManifest>& manifests,
                          const DecodedStreams* decoded = nullptr);

}  // namespace OttTree
