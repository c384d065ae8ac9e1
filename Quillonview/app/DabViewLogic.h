#pragma once
// What the two DAB information views do apart from their windows. The document keeps the two
// trees of the latest DAB snapshot (the ensemble with its services, and the Fast Information
// Channel); the services view shows the first, the FIC view the second. A tree whose root has no
// line below it gets one placeholder line: the document's input error text, else "No services
// found" or "Fic data not available". While the input adapter is lost or in use elsewhere (states
// 2 to 4) a view shows its heading and the adapter's text instead. Before the first snapshot
// nothing changes.
//
// A view refreshes only while it is the visible page; updates that arrive while it is hidden are
// folded into one full refresh when it is shown again. Selecting a line changes nothing outside
// the tree control.

#include "Quillonview/app/Atsc3ViewLogic.h"
#include "Quillonview/gentree/GenTree.h"
#include "Quillonview/gentree/GenTreeMirror.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace Dab {
struct DabTreesMsg;
}

// The document's DAB part: the two trees of the latest snapshot (GUI thread).
class DabDocumentState {
public:
    // The snapshot's trees become the document's.
    void TakeTrees(Dab::DabTreesMsg& trees);
    void Clear();
    GenTree* Fic() { return m_fic.get(); }
    GenTree* Ensemble() { return m_ensemble.get(); }

private:
    std::unique_ptr<GenTree> m_fic;
    std::unique_ptr<GenTree> m_ensemble;
};

namespace DabViews {

constexpr std::uint32_t kHintDab = 0x200000;
constexpr std::uint32_t kBackground = 0xEBFFFB;

class ViewLogic {
public:
    struct Binding {
        DabDocumentState* document = nullptr;
        std::function<Atsc3Views::AdapterStatus()> adapterStatus;
        // The document's input error text (empty when there is none).
        std::function<std::u16string()> inputErrorText;
    };

    // fic: the FIC view, else the services view.
    ViewLogic(GenTreeMirror& mirror, Binding binding, bool fic);

    // The first showing, in full.
    void OnInitialUpdate();
    void OnUpdate(std::uint32_t hint);
    void SetActive(bool active);
    // The selection may always move; nothing else happens.
    int OnSelChanging() { return 0; }

    bool IsActive() const { return m_active; }
    bool IsUpdatePending() const { return m_pending; }
    int Shown() const { return m_shown; }
    bool LastForced() const { return m_lastForced; }
    const char16_t* Heading() const { return m_fic ? u"Fast Information Channel" : u"DAB/DAB+ Services"; }

private:
    void Update(bool forced);

    GenTreeMirror& m_mirror;
    Binding m_binding;
    bool m_fic;
    GenTree m_placeholder;
    bool m_active = false;
    bool m_pending = false;
    int m_shown = 0;
    bool m_lastForced = false;
};

}  // namespace DabViews
