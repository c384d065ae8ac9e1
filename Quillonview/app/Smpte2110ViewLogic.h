#pragma once
// What the program does with the SMPTE ST 2110 input's stream list apart from windows. The
// document keeps the list of the latest snapshot (at most one video and one audio flow); from it
// the refresh builds the "SMPTE 2110 Streams" tree (video lines first, each "address:port" with
// its "Video Info" or "Audio Info" beneath) and the decoding selection its one service. The
// streams view shows the document's tree; a tree whose root has nothing below it gets one line,
// the document's input error text or "No streams found". While the adapter is lost or in use
// elsewhere (states 2 to 4) the view shows the root and the adapter's text instead.
//
// The view redraws only while it is the visible page; refreshes that arrive while it is hidden
// are folded into one full redraw when it is shown again.

#include "Quillonview/app/Atsc3ViewLogic.h"
#include "Quillonview/gentree/GenTree.h"
#include "Quillonview/gentree/GenTreeMirror.h"
#include "Quillonview/inputs/Smpte2110Input.h"
#include "Quillonview/tsanalysis/DecService.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// The document's SMPTE ST 2110 part: the stream list of the latest snapshot (GUI thread).
class Smpte2110DocumentState {
public:
    // The snapshot's list becomes the document's. True when the list was empty and is not now
    // (decoding then starts when it is off).
    bool TakeStreams(std::vector<EsStreamEntry> streams);
    // The snapshot's flows that stay in detection, with their reasons.
    void TakeUndetected(std::vector<St2110Undetected> undetected) { m_undetected = std::move(undetected); }
    void Clear()
    {
        m_streams.clear();
        m_undetected.clear();
    }
    const std::vector<EsStreamEntry>& Streams() const { return m_streams; }
    const std::vector<St2110Undetected>& Undetected() const { return m_undetected; }

private:
    std::vector<EsStreamEntry> m_streams;
    std::vector<St2110Undetected> m_undetected;
};

namespace Smpte2110Views {

// The refresh bit of the streams tree and its decode service.
constexpr std::uint32_t kHintStreams = 0x80000;
constexpr std::uint32_t kBackground = 0xEBFFFB;
// The user value of the tree's root.
constexpr std::int64_t kRootKey = 20;

// A line of the streams view's own trees: the name bold green, value (bold) and detail in blue,
// each set off by two blanks when not empty; icon 8, flags 0x20000000, user value 7.
GenTreeItem MakeStreamItem(std::u16string_view name, std::u16string_view value, std::u16string_view detail);

// The tree of the stream list: the root "SMPTE 2110 Streams", the video flows and then the audio
// flows in list order; entries of other kinds are left out. A flow that stays in detection follows
// the others of its kind, its "address:port" line with "Not detected" and the reason beneath.
void BuildStreamsTree(GenTree& tree, const std::vector<EsStreamEntry>& streams,
                      const std::vector<St2110Undetected>& undetected = {});

// The decodable service of the list (id 0): its first video and first audio flow. None when
// the list has neither.
std::map<std::int32_t, std::unique_ptr<IDecService>> MakeDecodeServices(const std::vector<EsStreamEntry>& streams);

// One text line per flow, as the program's -debug output writes a stream list.
std::vector<std::string> StreamListLines(const std::vector<EsStreamEntry>& streams);

class ViewLogic {
public:
    struct Binding {
        // The document's streams tree (null: none yet).
        std::function<GenTree*()> tree;
        std::function<Atsc3Views::AdapterStatus()> adapterStatus;
        // The document's input error text (empty when there is none).
        std::function<std::u16string()> inputErrorText;
    };

    ViewLogic(GenTreeMirror& mirror, Binding binding);

    // The first showing, in full.
    void OnInitialUpdate();
    void OnUpdate(std::uint32_t hint);
    void SetActive(bool active);

    bool IsActive() const { return m_active; }
    bool IsUpdatePending() const { return m_pending; }
    int Shown() const { return m_shown; }
    bool LastForced() const { return m_lastForced; }

private:
    void Show(GenTree& tree, bool forced);

    GenTreeMirror& m_mirror;
    Binding m_binding;
    GenTree m_placeholder;
    bool m_active = false;
    bool m_pending = false;
    int m_shown = 0;
    bool m_lastForced = false;
};

}  // namespace Smpte2110Views
