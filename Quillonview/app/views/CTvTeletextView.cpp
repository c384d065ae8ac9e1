/*
 * Hosts a teletext page in a widget and passes keys, clicks, document hints and timer ticks to
 * TeletextViewLogic. Most inputs come back as an Effect, which Apply turns into a notice to the
 * ribbon and a full repaint. Composing on a tick and drawing in paintEvent hold the document's
 * mutex. The timer runs only while the widget is shown, and Shutdown stops it for good.
 */
#include "Quillonview/app/views/CTvTeletextView.h"

#include "Quillonview/app/QuillonviewDoc.h"
#include "platform/gui/Colour.h"
#include "platform/gui/GraphicsCanvas.h"

#include <QKeyEvent>
#include <QHideEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QShowEvent>
#include <QTimerEvent>

#include <cmath>

CTvTeletextView::CTvTeletextView(CQuillonviewDoc& doc, float scale, QWidget* parent)
    : QWidget(parent), m_doc(doc), m_scale(scale), m_logic(doc)
{
    setObjectName(QStringLiteral("TeletextView"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The page is composed on a timer only while the window is shown (showEvent composes at
    // once and starts it); a hidden window costs no wake-up.
}

CTvTeletextView::~CTvTeletextView()
{
    Shutdown();
}

void CTvTeletextView::Shutdown()
{
    // Keeps a later showEvent from starting the timer again. A second call, such as the
    // destructor's, finds no timer and does nothing.
    m_shutDown = true;
    if (m_timer != 0) {
        killTimer(m_timer);
        m_timer = 0;
    }
}

void CTvTeletextView::SetBackgroundColour(uint32_t colour)
{
    m_background = colour;
    Invalidate();
}

void CTvTeletextView::Invalidate()
{
    // The flag stays set until the next paint takes it; the plain update() of a tick leaves it
    // alone and so asks for no new composition.
    m_fullRepaint = true;
    update();
}

void CTvTeletextView::resizeEvent(QResizeEvent* event)
{
    m_fullRepaint = true;
    QWidget::resizeEvent(event);
}

void CTvTeletextView::Apply(const TeletextViewLogic::Effect& effect)
{
    // Calling an empty std::function throws, so an unset callback is skipped.
    if (effect.tellRibbon && tellRibbon)
        tellRibbon();
    if (effect.redraw)
        Invalidate();
}

void CTvTeletextView::OnDocumentUpdate(uint32_t hint)
{
    Apply(m_logic.OnUpdate(hint));
}

void CTvTeletextView::OnTick()
{
    {
        std::lock_guard lock(m_doc.m_hMutex);
        m_logic.Tick();   // composes again when the page or one of its object pages changed
    }
    // Flashing needs a redraw every tick even when nothing was composed again.
    if (m_logic.View().currentPage != nullptr)
        update();
}

void CTvTeletextView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Also keeps a repeated show event from starting a second timer and losing the id of the
    // first.
    if (m_shutDown || m_timer != 0)
        return;
    m_timer = startTimer(250);
    OnTick();
}

void CTvTeletextView::hideEvent(QHideEvent* event)
{
    if (m_timer != 0) {
        killTimer(m_timer);
        m_timer = 0;
    }
    QWidget::hideEvent(event);
}

void CTvTeletextView::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == m_timer)
        OnTick();
    else
        QWidget::timerEvent(event);
}

void CTvTeletextView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    Platform::GraphicsCanvas canvas(painter);
    const Teletext::TtRect client{0, 0, width(), height()};
    {
        // Held through the drawing as well as the preparation, so the page cannot be changed by
        // another holder of the mutex between the two.
        std::lock_guard lock(m_doc.m_hMutex);
        Teletext::ZQTeletextView& view = m_logic.View();
        // m_background is a COLORREF with red in the low byte, the view takes ARGB: 0xEBFFFB
        // becomes the colour FBFFEB.
        view.backgroundColour = Platform::ToArgb(m_background);
        const bool full = m_fullRepaint;
        // Cleared as soon as it is read, so one request composes once; it is used up even when
        // there is no page to draw.
        m_fullRepaint = false;
        if (m_logic.PrepareDraw(full)) {
            // The frame's surroundings are painted on every draw: a partial paint event has no
            // earlier picture to keep.
            m_renderer.Draw(canvas, view, client, true);
            return;
        }
    }
    // Reached only when PrepareDraw returns false; the mutex is already released, as the notice
    // needs nothing from the document.
    canvas.FillRect({0, 0, width(), height()}, m_background);
    // Scaled like the font: at scale 1.5 the inset is 30 pixels and the text 24.
    const int inset = static_cast<int>(std::lround(20 * m_scale));
    canvas.SetFont({u"Segoe UI", static_cast<int>(std::lround(16 * m_scale)), true});
    canvas.TextOut({inset, inset}, TeletextViewLogic::kNoService, 0);
}

void CTvTeletextView::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    const bool keypad = (event->modifiers() & Qt::KeypadModifier) != 0;
    // Qt numbers the digit keys in sequence, so Key_7 - Key_0 is 7. Digits of the main row lack
    // the keypad modifier and end in the base class.
    if (keypad && key >= Qt::Key_0 && key <= Qt::Key_9) {
        Apply(m_logic.OnKeypadDigit(key - Qt::Key_0));
        return;
    }
    switch (key) {
        case Qt::Key_Return:
        // Qt reports the main key as Return and the keypad's as Enter; both act the same.
        case Qt::Key_Enter:
            m_logic.OnEnter();
            return;
        case Qt::Key_C:
            Apply(m_logic.OnConcealKey());
            return;
        default:
            break;
    }
    // Only the arrow keys of their own block navigate, not those of the numeric keypad.
    if (!keypad) {
        switch (key) {
            case Qt::Key_Left:
                Apply(m_logic.OnArrow(TeletextViewLogic::Arrow::Left));
                return;
            case Qt::Key_Up:
                Apply(m_logic.OnArrow(TeletextViewLogic::Arrow::Up));
                return;
            case Qt::Key_Right:
                Apply(m_logic.OnArrow(TeletextViewLogic::Arrow::Right));
                return;
            case Qt::Key_Down:
                Apply(m_logic.OnArrow(TeletextViewLogic::Arrow::Down));
                return;
            default:
                break;
        }
    }
    // The base class ignores keys it has no use for, which lets them travel on to the parent
    // widget.
    QWidget::keyPressEvent(event);
}

void CTvTeletextView::mouseReleaseEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    if (event->button() == Qt::LeftButton) {
        // Widget coordinates, matching the drawing, whose client rectangle starts at 0, 0.
        Apply(m_logic.OnClick(at.x(), at.y()));
    } else if (event->button() == Qt::RightButton && serviceMenu) {
        serviceMenu(mapToGlobal(at));
        // Composes the page again once the callback returns, whatever was chosen there.
        Invalidate();
    }
    QWidget::mouseReleaseEvent(event);
}
