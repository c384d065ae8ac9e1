#pragma once
// The teletext window: one page of the teletext service the operator selected, drawn by the
// teletext renderer, refreshed (and flashing) every 250 ms. It follows the document's teletext
// selection on the teletext update hint; keypad digits, arrow keys and clicks on page numbers or
// coloured key zones change the page; the letter key C toggles concealed text. Without a page it
// says so. What it does lives in TeletextViewLogic.

#include "Quillonview/app/IQuillonviewViewCtrl.h"
#include "Quillonview/app/TeletextViewLogic.h"
#include "Quillonview/teletext/views/TtPageRenderer.h"

#include <QWidget>

#include <functional>

class CQuillonviewDoc;

class CTvTeletextView : public QWidget, public IQuillonviewViewCtrl, public IDocumentView {
public:
    CTvTeletextView(CQuillonviewDoc& doc, float scale, QWidget* parent = nullptr);
    ~CTvTeletextView() override;

    // Told when the page or the settings shown changed, so that the ribbon shows them.
    std::function<void()> tellRibbon;
    // A right click while decoding is possible: the service menu at a global point.
    std::function<void(QPoint)> serviceMenu;

    TeletextViewLogic& Logic() { return m_logic; }
    // The 250 ms step (the timer calls it; tests may too).
    void OnTick();

    // IQuillonviewViewCtrl
    void SetBackgroundColour(uint32_t colour) override;
    void OnOptionsChanged(const CQvxOptions&, const CQvxOptions&, bool) override {}
    void RefreshLayout() override {}
    void Shutdown() override;
    void SetActive(bool active) override { m_active = active; }
    // IDocumentView
    void OnDocumentUpdate(uint32_t hint) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void Apply(const TeletextViewLogic::Effect& effect);
    // A full repaint: the page is composed again and the window erased around it.
    void Invalidate();

    CQuillonviewDoc& m_doc;
    float m_scale;
    TeletextViewLogic m_logic;
    Teletext::TtPageRenderer m_renderer;
    uint32_t m_background = 0xEBFFFB;   // COLORREF, RGB(251, 255, 235)
    int m_timer = 0;
    bool m_shutDown = false;
    // The next paint composes the page again (not only the flash or a change found by the tick).
    bool m_fullRepaint = true;
    bool m_active = false;
};
