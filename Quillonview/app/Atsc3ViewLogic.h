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

// What the main window says of the adapter: states 2 and 3 (disconnected) and 4 (in use by
// another application).
struct AdapterStatus {
    std::int32_t state = 0;
    std::u16string disconnectedText;
    std::u16string inUseText;

    bool Blocks() const { return state >= 2 && state <= 4; }
    const std::u16string& Text() const { return state == 4 ? inUseText : disconnectedText; }
};

// The refresh rule both views share.
class ViewLogic {
public:
    struct Binding {
        Atsc3DocumentState* document = nullptr;
        std::function<AdapterStatus()> adapterStatus;
    };

    ViewLogic(GenTreeMirror& mirror, Binding binding, bool streams);

    // The first showing, in full.
    void OnInitialUpdate();
    // A document update; the services view acts on 0x4000, 0x8000 and 0x10000, the streams view on
    // 0x2000.
    void OnUpdate(std::uint32_t hint);
    void SetActive(bool active);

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
