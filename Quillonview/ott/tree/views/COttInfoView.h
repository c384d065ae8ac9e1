#pragma once
// The "OTT Manifest" tab: the manifests the OTT engine fetched, as one information tree. The
// document hands the view its list and updates it; every update with the OTT bit builds the tree
// anew and gives it to the control, which keeps the items (and their expansion) of the lines
// that are still there.

#include "Quillonview/gentree/GenTree.h"
#include "Quillonview/infotrees/views/CGenTreeView.h"
#include "Quillonview/ott/manifest/OttManifest.h"
#include "Quillonview/ott/tree/DashManifestTree.h"

#include <cstdint>
#include <functional>
#include <vector>

class COttInfoView : public CGenTreeView {
public:
    // The update bit of the OTT manifests.
    static constexpr std::uint32_t kHintOttManifest = 0x400;
    static constexpr std::uint32_t kBackground = 0xEBFFFB;

    explicit COttInfoView(QWidget* parent = nullptr);
    ~COttInfoView() override;

    // Styles, background, icons for the display scale, and the first tree (not shown yet: the
    // control stays empty until the first OTT update).
    void OnInitialUpdate(float scale);
    // Acts only on updates with the OTT bit.
    void OnUpdate(std::uint32_t hint);
    // Builds m_tree from m_manifests.
    void RebuildTree();
    void SetBackgroundColour(COLORREF colour) { TreeCtrl().SetBackgroundColour(colour); }

    // What the decoders found for the Representations being decoded, asked at each rebuild; the
    // records it points at must stay alive until the rebuild returns. Unset: nothing is decoded.
    void SetDecodedStreams(std::function<OttTree::DecodedStreams()> fn) { m_decodedStreams = std::move(fn); }

    const GenTree& Tree() const { return m_tree; }

    // The view's own copy of the document's manifest list, in the document's order.
    std::vector<Ott::OttManifest> m_manifests;

private:
    GenTree m_tree;
    std::function<OttTree::DecodedStreams()> m_decodedStreams;
};
