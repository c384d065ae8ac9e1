#pragma once
// What the "PID Info" view does apart from its window: it shows the document's PID tree, adding
// only a placeholder line when the tree has no PIDs ("No PIDs found", or the document's input
// error text) and replacing it by a short message tree while the input adapter is lost or in use
// elsewhere. It refreshes only while it is the visible page; updates that arrive while it is
// hidden are folded into one full refresh when it is shown again.

#include "Quillonview/gentree/GenTree.h"
#include "Quillonview/gentree/GenTreeMirror.h"

#include <cstdint>
#include <functional>
#include <string>

class PidInfoViewLogic {
public:
    // The update hint bit the view acts on (the PID and analysis results changed).
    static constexpr std::uint32_t kHintPids = 0x2;
    // Background of the view's tree (COLORREF, RGB 251, 255, 235).
    static constexpr std::uint32_t kBackground = 0xEBFFFB;
    static constexpr std::int64_t kAdapterRootKey = 1;

    // What the main window says of the adapter: states 2 and 3 (lost: disconnected, or it could not
    // be opened) and 4 (in use by another application) show the root and the matching text.
    struct AdapterStatus {
        std::int32_t state = 0;
        std::u16string lostText;
        std::u16string inUseText;
    };

    struct Binding {
        // The document's PID tree (built and replaced by the document on the GUI thread).
        std::function<GenTree*()> pidTree;
        // The document's input error text (for example a DEPI start error); may be empty.
        std::function<std::u16string()> inputErrorText;
        std::function<AdapterStatus()> adapterStatus;
        // Told the text of a message tree when it comes on screen (the program's -debug output).
        std::function<void(const std::u16string& text)> messageShown;
    };

    PidInfoViewLogic(GenTreeMirror& mirror, Binding binding);

    // The first showing: the document's tree, fully.
    void OnInitialUpdate();
    // A document update; only hints with the PID bit count.
    void OnUpdate(std::uint32_t hint);
    // The view became the visible page (true) or another one did.
    void SetActive(bool active);

    bool IsActive() const { return m_active; }
    bool IsUpdatePending() const { return m_pending; }
    // How many times a tree was handed to the mirror, and whether the last one was forced.
    int Shown() const { return m_shown; }
    bool LastForced() const { return m_lastForced; }

private:
    void Update();
    void ShowDocumentTree(bool forced);

    GenTreeMirror& m_mirror;
    Binding m_binding;
    GenTree m_messageTree;
    std::u16string m_messageOnScreen;   // empty while the document's tree is shown
    bool m_active = false;
    bool m_pending = false;
    int m_shown = 0;
    bool m_lastForced = false;
};
