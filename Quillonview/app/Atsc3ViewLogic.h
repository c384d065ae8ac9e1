#pragma once
// What the two ATSC 3.0 views do apart from their windows. The services view shows a tree of its
// own under "ATSC 3.0": copies of the document's parameters tree (when there is one), its services
// tree (else "No services found") and its signalling tree (else "No signaling found"). The streams
// view shows the document's streams tree itself, with "No streams found" added once while it has
// no stream. While the input adapter is lost or in use elsewhere (states 2 to 4) either view shows
// its heading and the adapter's text instead. The compositions are the ATSC 3.0 trees' own.
//
// A view refreshes only while it is the visible page; updates that arrive while it is hidden are
// folded into one full refresh when it is shown again.
//
// Lines filled on demand (populate kinds 1 and 2) are filled by the document when they expand. A
// line becoming selected, and a right click on a line, are handed to the document with what the
// line stands for (its flags and user value); a right click beside every line hands over nothing.

#include "Quillonview/gentree/GenTree.h"
#include "Quillonview/gentree/GenTreeMirror.h"

#include <cstdint>
#include <functional>
#include <string>

class Atsc3DocumentState;

namespace Atsc3Views {

constexpr std::uint32_t kHintStreams = 0x2000;
constexpr std::uint32_t kHintServicesView = 0x4000 | 0x8000 | 0x10000;
constexpr std::uint32_t kBackground = 0xEBFFFB;

// What the main window says of the adapter: states 2 and 3 (lost: disconnected, or it could not
// be opened) and 4 (in use by another application).
struct AdapterStatus {
    std::int32_t state = 0;
    std::u16string lostText;
    std::u16string inUseText;

    bool Blocks() const { return state >= 2 && state <= 4; }
    const std::u16string& Text() const { return state == 4 ? inUseText : lostText; }
};

// What the document learns of a line: its flags and its user value.
struct LineRef {
    std::uint32_t flags = 0;
    std::int64_t userValue = 0;
    bool operator==(const LineRef&) const = default;
};

// A point on the screen, as the right click reported it.
struct ScreenPoint {
    int x = 0;
    int y = 0;
    bool operator==(const ScreenPoint&) const = default;
};

// Populate kinds that the document fills when the line expands.
constexpr std::uint32_t kPopulateKindMask = 0xFFFF;
inline bool IsDocumentFilledLine(std::uint32_t flags)
{
    const std::uint32_t kind = flags & kPopulateKindMask;
    return kind == 1 || kind == 2;
}

// The refresh rule both views share.
class ViewLogic {
public:
    struct Binding {
        Atsc3DocumentState* document = nullptr;
        std::function<AdapterStatus()> adapterStatus;
        // Fills a line of populate kind 1 or 2 in place.
        std::function<void(GenTreeNode& node)> expandTreeNode;
        // The line that becomes selected.
        std::function<void(const LineRef& line)> lineSelected;
        // A right click on a line, with the screen point as received.
        std::function<void(const LineRef& line, ScreenPoint at)> lineMenu;
    };

    ViewLogic(GenTreeMirror& mirror, Binding binding, bool streams);

    // The first showing: the document's services tree (services view) or streams tree, in full.
    void OnInitialUpdate();
    // A document update; the services view acts on 0x4000, 0x8000 and 0x10000, the streams view on
    // 0x2000.
    void OnUpdate(std::uint32_t hint);
    void SetActive(bool active);

    // A line about to expand (the control's free-standing copy of it): 1 when the document filled
    // it, so that the control takes its item and children over; 0 otherwise.
    int ExpandNode(GenTreeNode& node);
    // The selection is about to move to `line` (null: to no line). Answers 0: the move is allowed.
    int OnSelChanging(const GenTreeItem* line);
    // A right click; `hit` is the line under the point, null when there is none. True when the
    // document was asked for its menu.
    bool OnContextMenu(const GenTreeItem* hit, ScreenPoint at);

    bool IsActive() const { return m_active; }
    bool IsUpdatePending() const { return m_pending; }
    int Shown() const { return m_shown; }
    bool LastForced() const { return m_lastForced; }

private:
    void Update(bool forced);

    GenTreeMirror& m_mirror;
    Binding m_binding;
    bool m_streams;
    GenTree m_tree;  // what the services view or the adapter message shows, kept while shown
    bool m_active = false;
    bool m_pending = false;
    int m_shown = 0;
    bool m_lastForced = false;
};

}  // namespace Atsc3Views
