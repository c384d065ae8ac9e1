#pragma once
// What the teletext window does, apart from its widget: it follows the document's teletext
// selection (which decoder, which page, which display settings) on the teletext update hint,
// turns keypad digits, arrow keys and clicks on page numbers or coloured key zones into page
// changes, and tells the ribbon which page it shows. It owns the page model (ZQTeletextView);
// the widget draws it with the renderer.

#include "Quillonview/teletext/ZQTeletextView.h"

#include <cstdint>
#include <functional>

class CQuillonviewDoc;

class TeletextViewLogic {
public:
    static constexpr uint32_t kHintTeletext = 0x800;
    static constexpr const char16_t* kNoService = u"No service selected. Right-click to select a service";

    explicit TeletextViewLogic(CQuillonviewDoc& doc);

    // What an event asks of the window.
    struct Effect {
        bool redraw = false;
        bool tellRibbon = false;
    };

    // A document update; acts on the teletext hint only.
    Effect OnUpdate(uint32_t hint);
    // A digit of the numeric keypad; the third significant digit requests the page.
    Effect OnKeypadDigit(int digit);
    void OnEnter() { m_digits = 0; }
    // The conceal key toggles concealed text.
    Effect OnConcealKey();
    enum class Arrow { Left, Up, Right, Down };
    Effect OnArrow(Arrow arrow);
    // A left click at a client point: follows a page link there.
    Effect OnClick(int x, int y);

    // Before drawing, document mutex held: copies the display settings and, with `compose` (a
    // full repaint), composes the page again; false when there is no page to draw (the window
    // shows kNoService).
    bool PrepareDraw(bool compose = true);
    // The 250 ms step, document mutex held: true when the page was composed again.
    bool Tick() { return CheckBinding() && m_view.Tick(); }

    Teletext::ZQTeletextView& View() { return m_view; }
    uint32_t DigitAccumulator() const { return m_digits; }

private:
    // Document mutex held: false (and the window unbound) when the bound decoder is no longer
    // the document's, e.g. after a new analysis emptied the decoders.
    bool CheckBinding();

    CQuillonviewDoc& m_doc;
    Teletext::ZQTeletextView m_view;
    uint32_t m_digits = 0;
    bool m_lastShowConcealed = false;
    bool m_lastShowAttributes = false;
    int32_t m_lastLevel = 35;
    int32_t m_lastRegion = 0;
    int32_t m_lastPid = -1;
};
