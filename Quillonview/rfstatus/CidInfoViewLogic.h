#pragma once
// What the carrier-ID signal list ("CID" tab) shows and sends, apart from its window: a tree of
// the signals the receiver reported (one node per signal, six status lines below it), rebuilt
// from the whole summary map on every carrier-ID update while the view is active, and the signal
// a selected line chooses for the detail view.

#include "Quillonview/gentree/GenTree.h"
#include "Quillonview/rfstatus/CidReport.h"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

class CidInfoViewLogic {
public:
    static constexpr uint32_t kHintCid = 0x40000;
    static constexpr int64_t kRootKey = 6;

    // show: hands the rebuilt tree to the tree control; select: posts the chosen signal (the
    // window sends it to the receiver as a carrier-ID event of kind 3).
    CidInfoViewLogic(std::function<void(GenTree&)> show, std::function<void(int32_t)> select)
        : m_show(std::move(show)), m_select(std::move(select)) {}

    // The main window's copy of the receiver's summaries.
    void SetSummaries(std::map<int32_t, CidSignalSummary> summaries) { m_summaries = std::move(summaries); }
    // A document update: with the carrier-ID bit the tree is rebuilt and shown, or, while the
    // view is hidden, marked for a rebuild when it shows again.
    void OnUpdate(uint32_t hint);
    void SetActive(bool active);
    // The first-column text of the line the selection moved to.
    void OnItemSelected(std::u16string_view text);

    // The tree of the summaries.
    static void BuildTree(GenTree& tree, const std::map<int32_t, CidSignalSummary>& summaries);
    // The signal a selected line's text chooses: the last signal of that title (the higher id of
    // two alike), 0 for the root, none for anything else.
    static std::optional<int32_t> SelectionFor(std::u16string_view text,
                                               const std::map<int32_t, CidSignalSummary>& summaries);

    bool IsDirty() const { return m_dirty; }
    GenTree& Tree() { return m_tree; }

private:
    std::function<void(GenTree&)> m_show;
    std::function<void(int32_t)> m_select;
    std::map<int32_t, CidSignalSummary> m_summaries;
    GenTree m_tree;
    bool m_dirty = false;
    bool m_active = false;
};
