#pragma once
// What the transport-stream information view does, apart from its window: one tree whose root
// names the transport stream, with the document's services tree and the stream's tables decoded
// by the view's own decoder (summary while a table's line is collapsed, in full while expanded).
// The window forwards its notifications here and hands a tree control's mirror to bind to.
//
// A table line being expanded asks for a rebuild of the view's tree. The rebuild is posted, not
// run inside the expanding notification: rebuilding there could delete the very line the tree
// control is still expanding.

#include "Quillonview/gentree/GenTreeMirror.h"
#include "Quillonview/infotrees/DocumentTrees.h"
#include "Quillonview/infotrees/TsInfoTables.h"

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

class TsInfoDatabase;
class RawTableDatabase;

class TsInfoViewLogic {
public:
    // Hints the view acts on.
    static constexpr std::uint32_t kHintServices = 0x001;
    static constexpr std::uint32_t kHintTables = 0x100;
    // Heading line user values.
    static constexpr std::int64_t kRootKey = 0;
    static constexpr std::int64_t kAdapterRootKey = 7;
    // Background of the view's tree (COLORREF).
    static constexpr std::uint32_t kBackground = 0xEBFFFB;

    // What the main window says of the adapter: states 2 and 3 (disconnected) and 4 (in use by
    // another application) replace the tree by the root and this text.
    struct AdapterStatus {
        std::int32_t state = 0;
        std::u16string text;
    };

    struct Binding {
        DocumentTrees* trees = nullptr;
        TsInfoDatabase* tsInfo = nullptr;
        RawTableDatabase* tables = nullptr;
        // The document mutex (the same thread may take it again); null when the caller holds it.
        std::recursive_mutex* mutex = nullptr;
        // Runs a call later, once the current notification has returned (needed for the
        // expansion of table lines).
        std::function<void(std::function<void()>)> post;
        // Updates every view of the document with the hint; none: only this view.
        std::function<void(std::uint32_t)> updateAllViews;
        std::function<AdapterStatus()> adapterStatus;
    };

    TsInfoViewLogic(GenTreeMirror& mirror, Binding binding);

    // The templates of the application decoder, then the first tree, bound forced.
    void OnInitialUpdate(const TableDecoder::Mp2TableDecoder* applicationDecoder);
    // A document update; acts on hints with 0x001 or 0x100. Waits while the view is hidden.
    void OnUpdate(std::uint32_t hint);
    // Shown or hidden; the first update after a hidden spell runs at once and forced.
    void SetActive(bool active);
    // The control's expanded notification: a decoded table line switches its decoding form.
    void OnNodeExpanded(const ShadowNode& shadow);
    // Populate-on-demand lines of the view: teletext kinds 1 and 2 go to the document.
    int PopulateNode(GenTreeNode& node, bool expanded, bool forced);
    // May the whole subtree of the selected line be expanded (the nearest line with an opinion
    // decides; none refuses)?
    static bool AllowExpandAll(const ShadowNode* selected);
    // The table standard or its variant changed (0 DVB, 1 ATSC, 2 DVB-RCS, 3 ISDB).
    void OnOptionsChanged(std::int32_t oldStandard, std::int32_t oldVariant, std::int32_t newStandard,
                          std::int32_t newVariant, bool forced);

    // Fills the teletext on-demand lines; kinds 1 and 2.
    void SetTeletextPopulate(std::function<void(GenTreeNode&)> fn) { m_populateTeletext = std::move(fn); }

    // The tree the view shows now (root, the receiver's modulation parameters, services, tables),
    // for the view and for the dump.
    void BuildTree(GenTree& tree);
    TsInfoTables& Tables() { return m_tables; }
    bool IsActive() const { return m_active; }
    bool IsUpdatePending() const { return m_updatePending; }

private:
    std::unique_lock<std::recursive_mutex> Lock();
    void BuildRoot(GenTree& tree);
    // A copy of the receiver's modulation subtree below the root (none without a receiver).
    void AppendModulation(GenTreeNode& root);

    GenTreeMirror& m_mirror;
    Binding m_binding;
    TsInfoTables m_tables;
    std::function<void(GenTreeNode&)> m_populateTeletext;
    bool m_active = false;
    bool m_updatePending = false;
};
