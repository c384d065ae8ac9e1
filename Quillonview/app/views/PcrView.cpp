/*
 * Shows PCR accuracy and interval values in three graphs and lets the mouse highlight and zoom
 * them. OnDocumentUpdate takes new values from the document's lists according to the hint bits and
 * hands them to the graphs, which ask for repaints through InvalidateGraph. m_logic holds the
 * highlight, the background colour and the zoom ranges; each change there has to be copied into
 * the graphs, which ApplyColours, ApplyBarAxis and Wheel do. Bars, accuracy and interval have the
 * indexes 0, 1 and 2 in the rectangles, the colours and the highlight alike.
 */
#include "Quillonview/app/views/PcrView.h"

#include "Quillonview/app/QuillonviewDoc.h"
#include "platform/gui/Canvas.h"

#include <QFocusEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QShowEvent>
#include <QWheelEvent>

#include <algorithm>

namespace {

// PcrSpan gives the edges with right and bottom exclusive, while QRect wants a size: left 10 and
// right 110 give a width of 100.
QRect ToQRect(const PcrSpan& r)
{
    return QRect(r.left, r.top, r.right - r.left, r.bottom - r.top);
}

}  // namespace

CPcrView::CPcrView(CQuillonviewDoc& doc, float scale, QWidget* parent)
    : QWidget(parent), m_doc(doc), m_scale(scale), m_bars(scale), m_accuracy(scale), m_interval(scale)
{
    setObjectName(QStringLiteral("PcrView"));
    // Qt no longer clears the widget before a paint, so the background has to come from the
    // drawing of the graphs.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // Without tracking, Qt reports mouse moves only while a button is held, and the highlight
    // would not follow the pointer.
    setMouseTracking(true);
    setFocusPolicy(Qt::ClickFocus);
    m_bars.xTicks = 10;
    m_bars.yTicks = 10;
    m_bars.xMin = 0;
    m_bars.xMax = 1000;
    m_bars.xStep = 100;
    m_bars.yMin = -100;
    m_bars.yMax = 100;
    // The axis from -100 to 100 spans 200, which over 10 ticks gives a step of 20.
    m_bars.yStep = 200 / m_bars.yTicks;
    m_bars.threshold = 100;
    m_bars.overColour = 0x0000FF;
    m_bars.normalColour = 0xFF0000;
    // The graphs get this view as their owner before OnInitialUpdate sets titles and draws,
    // because they report areas to repaint through it.
    m_bars.Create(this);
    m_accuracy.Create(this);
    m_interval.Create(this);
    showServiceMenu = [this](QPoint global) { ShowMenu(global); };
    OnInitialUpdate();
}

CPcrView::~CPcrView() = default;

// Sets each range twice, in m_logic and in the graph. The two must agree, since a wheel step
// starts from the numbers in m_logic and then overwrites those of the graph.
void CPcrView::OnInitialUpdate()
{
    m_bars.SetTitle(PcrViewLogic::InitialTitle());
    m_logic.barRange = 100;
    ApplyBarAxis();
    m_bars.threshold = 500;
    m_bars.overColour = 0x0000FF;
    m_bars.DrawData(false, true);

    m_logic.accuracyBins = 40;
    m_logic.accuracyRange = 200;
    // 40 bins over -200 to 200 ns make each bin 10 ns wide.
    m_accuracy.SetRange(-200, 200, 40);
    m_logic.accuracyDensityMax = 1.0;
    m_accuracy.yMax = 1;
    m_accuracy.yStep = 1.0 / m_accuracy.yTicks;
    m_accuracy.Relayout();
    m_accuracy.SetTitle(u"PCR_AC");
    m_accuracy.SetXTitle(u"(ns)");

    m_logic.intervalBins = 40;
    m_logic.intervalRange = 120;
    // 40 bins over 0 to 120 ms make each bin 3 ms wide.
    m_interval.SetRange(0, 120, 40);
    m_logic.intervalDensityMax = 1.0;
    m_interval.yMax = 1;
    m_interval.yStep = 1.0 / m_interval.yTicks;
    m_interval.Relayout();
    m_interval.SetTitle(u"PCR Interval");
    m_interval.SetXTitle(u"(ms)");
}

void CPcrView::ApplyBarAxis()
{
    m_bars.yMin = -m_logic.barRange;
    m_bars.yMax = m_logic.barRange;
    // The axis is symmetric around zero, so its span is twice the range: a barRange of 100 with 10
    // ticks gives a step of 20.
    m_bars.yStep = 2 * m_logic.barRange / m_bars.yTicks;
    m_bars.Relayout();
    Echo("pcr bar axis " + std::to_string(m_bars.yMin) + " to " + std::to_string(m_bars.yMax));
}

void CPcrView::Echo(const std::string& line)
{
    if (debugEcho)
        debugEcho(line);
}

void CPcrView::EchoPlace()
{
    if (!debugEcho || !isVisible())
        return;
    // The middle of the upper half, where the bars are: in a view of 800 by 600 this is the point
    // 400,150, turned into screen coordinates.
    const QPoint bars = mapToGlobal(QPoint(width() / 2, height() / 4));
    const QPoint origin = mapToGlobal(QPoint(0, 0));
    Echo("pcr view at " + std::to_string(origin.x()) + "," + std::to_string(origin.y()) + " size " +
         std::to_string(width()) + "x" + std::to_string(height()) + " bars " + std::to_string(bars.x()) + "," +
         std::to_string(bars.y()));
}

void CPcrView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    EchoPlace();
}

// ---- document updates --------------------------------------------------------------------------

void CPcrView::OnDocumentUpdate(uint32_t hint)
{
    if ((hint & (PcrViewLogic::kHintTitle | PcrViewLogic::kHintHistograms | PcrViewLogic::kHintBars)) == 0)
        return;
    // Without a selection the title follows the services found, which may leave none to choose.
    if ((hint & PcrViewLogic::kHintTitle) || !m_doc.m_pcrAnalysis) {
        PcrViewLogic::Service service;
        service.selected = m_doc.m_pcrAnalysis;
        service.name = m_doc.m_pcrService.name;
        service.program = m_doc.m_pcrService.programNumber;
        service.pcrPid = m_doc.m_pcrService.pcrPid;
        // The search for a reason locks and walks the document's databases, so it is made only
        // when no service is selected.
        const std::u16string title = PcrViewLogic::Title(service, service.selected ? PcrViewLogic::NoClock{} : FindNoClock());
        // Without the title hint, the title is set and echoed only when its text differs, so a
        // stream of other updates does not repeat the same line.
        if ((hint & PcrViewLogic::kHintTitle) || title != m_bars.Title()) {
            m_bars.SetTitle(title);
            Echo("pcr title: " + QString::fromStdU16String(m_bars.Title()).toStdString() + " | " +
                 std::to_string(m_doc.m_pcrAccuracy.size()) + " samples");
        }
    }
    if (hint & PcrViewLogic::kHintBars)
        UpdateBars();
    // With fewer than two samples the histograms keep what they showed before. The lists are
    // copied into vectors because that is the form SetSamples is given.
    if ((hint & PcrViewLogic::kHintHistograms) && m_doc.m_pcrAccuracy.size() > 1) {
        m_accuracy.SetSamples(std::vector<std::int32_t>(m_doc.m_pcrAccuracy.begin(), m_doc.m_pcrAccuracy.end()));
        m_interval.SetSamples(std::vector<std::int32_t>(m_doc.m_pcrInterval.begin(), m_doc.m_pcrInterval.end()));
        Echo("pcr histograms " + std::to_string(m_doc.m_pcrAccuracy.size()) + " samples");
    }
}

PcrViewLogic::NoClock CPcrView::FindNoClock()
{
    PcrViewLogic::NoClock found;
    // The lock is held over both loops, so the services and the PIDs are read from one state of
    // the document.
    std::lock_guard lock(m_doc.m_hMutex);
    for (auto it = m_doc.m_tsInfoDatabase.Begin(); it.IsValid(); ++it) {
        // A single service with a PCR PID is enough to have something to choose, so the empty
        // result is returned and whatever was found so far is dropped.
        if (it->pcrPid != -1)
            return {};
        // Without components its PMT has not been read yet: it may still name one.
        if (found.program == -1 && !it->components.empty())
            found.program = it->programNumber;
    }
    if (found.program == -1)
        return found;
    // Goes through the whole 13-bit PID range, 0 to 8191, and stops at the lowest PID with a PCR.
    // If program 7 names none but PID 256 carries one, the result is program 7 with carrier 256.
    for (std::int32_t pid = 0; pid < 8192; ++pid) {
        if (m_doc.m_pidDatabase[static_cast<std::uint32_t>(pid)].hasPcr) {
            found.pcrCarrier = pid;
            break;
        }
    }
    return found;
}

void CPcrView::UpdateBars()
{
    m_bars.bars = BuildPcrBars(m_doc.m_pcrAccuracy, m_doc.m_pcrInterval, &m_doc.m_pcrRunStarts);
    m_bars.DrawData(false, true);
    // Counted for the echo line alone, which leaves the part about run starts out when there are
    // none.
    const auto runStarts = std::count_if(m_bars.bars.begin(), m_bars.bars.end(), [](const PcrBarSample& b) { return b.runStart; });
    Echo("pcr bars " + std::to_string(m_bars.bars.size()) + " of " + std::to_string(m_doc.m_pcrAccuracy.size()) +
         " samples" + (runStarts != 0 ? ", " + std::to_string(runStarts) + " run start" : std::string()));
}

// ---- highlight, colours, zoom ------------------------------------------------------------------

void CPcrView::ApplyColours()
{
    const auto colours = PcrViewLogic::Colours(m_logic.highlight, m_logic.backgroundColour);
    m_bars.SetColour(colours[0]);
    m_accuracy.SetColour(colours[1]);
    m_interval.SetColour(colours[2]);
}

void CPcrView::SetHighlight(std::int32_t index, bool force)
{
    // Mouse moves arrive in quick succession; without this test each would recolour and repaint
    // all three graphs.
    if (index == m_logic.highlight && !force)
        return;
    m_logic.highlight = index;
    ApplyColours();
    update();
}

void CPcrView::SetBackgroundColour(uint32_t colour)
{
    m_logic.backgroundColour = colour;
    // The index stays the same, so force is needed to get past the early return and work out the
    // colours for the new background.
    SetHighlight(m_logic.highlight, true);
    repaint();
}

void CPcrView::Wheel(std::int32_t delta, std::uint32_t keyFlags)
{
    // m_logic picks the graph and the quantity from the highlight and the keys, changes its own
    // number and reports which one it was. Each case then copies just that number into the graph
    // it belongs to.
    switch (m_logic.Wheel(delta, keyFlags)) {
    case PcrViewLogic::Zoom::BarAxis:
        ApplyBarAxis();
        break;
    case PcrViewLogic::Zoom::AccuracyRange:
        // The accuracy has a sign, so its range is mirrored: an accuracyRange of 100 shows -100 to
        // 100. The interval range below starts at 0 instead.
        m_accuracy.SetRange(-m_logic.accuracyRange, m_logic.accuracyRange, m_logic.accuracyBins);
        break;
    case PcrViewLogic::Zoom::AccuracyDensity:
        m_accuracy.yMax = m_logic.accuracyDensityMax;
        m_accuracy.yStep = m_logic.accuracyDensityMax / m_accuracy.yTicks;
        m_accuracy.Relayout();
        break;
    case PcrViewLogic::Zoom::IntervalRange:
        m_interval.SetRange(0, m_logic.intervalRange, m_logic.intervalBins);
        break;
    case PcrViewLogic::Zoom::IntervalDensity:
        m_interval.yMax = m_logic.intervalDensityMax;
        m_interval.yStep = m_logic.intervalDensityMax / m_interval.yTicks;
        m_interval.Relayout();
        break;
    case PcrViewLogic::Zoom::None:
        break;
    }
}

// ---- window events -----------------------------------------------------------------------------

void CPcrView::InvalidateGraph(const PcrSpan& rect)
{
    update(ToQRect(rect));
}

void CPcrView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    // All three rectangles depend on the size. They are kept in m_rects because the hit test for
    // the highlight uses them as well.
    m_rects = PcrViewLogic::Layout(width(), height());
    m_bars.SetRect(m_rects[0]);
    m_accuracy.SetRect(m_rects[1]);
    m_interval.SetRect(m_rects[2]);
    update();
    EchoPlace();
}

QImage CPcrView::Render()
{
    // A size of zero would give no usable image, so each side is at least one pixel.
    Platform::ImageCanvas canvas(std::max(1, width()), std::max(1, height()), m_logic.backgroundColour);
    m_bars.Draw(&canvas);
    m_accuracy.Draw(&canvas);
    m_interval.Draw(&canvas);
    // The canvas ends with this function; copy() gives the caller an image with pixels of its own.
    return canvas.Image().copy();
}

void CPcrView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    Platform::PainterCanvas canvas(painter);
    m_bars.Draw(&canvas);
    m_accuracy.Draw(&canvas);
    m_interval.Draw(&canvas);
}

void CPcrView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint p = event->position().toPoint();
    const std::int32_t graph = PcrViewLogic::HitTest(m_rects, p.x(), p.y());
    // Between the graphs the hit test gives kNone, and the graph highlighted last stays so. This
    // lets the wheel go on acting on it.
    if (graph != PcrViewLogic::kNone && graph != m_logic.highlight)
        SetHighlight(graph, false);
    QWidget::mouseMoveEvent(event);
}

void CPcrView::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    if (event->button() == Qt::RightButton && showServiceMenu)
        showServiceMenu(event->globalPosition().toPoint());
}

void CPcrView::wheelEvent(QWheelEvent* event)
{
    // m_logic takes keys and buttons as one bit mask, so Qt's two separate sets are merged here.
    // Several bits can be set together, for example Ctrl with the left button.
    std::uint32_t keys = 0;
    if (event->modifiers() & Qt::ControlModifier)
        keys |= PcrViewLogic::kKeyControl;
    if (event->modifiers() & Qt::ShiftModifier)
        keys |= 0x0004;
    if (event->buttons() & Qt::LeftButton)
        keys |= PcrViewLogic::kKeyLeftButton;
    if (event->buttons() & Qt::RightButton)
        keys |= 0x0002;
    if (event->buttons() & Qt::MiddleButton)
        keys |= 0x0010;
    // Qt counts in eighths of a degree, so one notch of a common wheel gives 120 or -120.
    Wheel(event->angleDelta().y(), keys);
    event->accept();
}

void CPcrView::focusInEvent(QFocusEvent* event)
{
    // A focus change clears the highlight until the mouse moves over a graph again. The same
    // happens when the focus is lost.
    m_logic.highlight = PcrViewLogic::kNone;
    ApplyColours();
    update();
    QWidget::focusInEvent(event);
}

void CPcrView::focusOutEvent(QFocusEvent* event)
{
    m_logic.highlight = PcrViewLogic::kNone;
    ApplyColours();
    update();
    QWidget::focusOutEvent(event);
}

void CPcrView::ShowMenu(QPoint global)
{
    const PcrServiceMenu built = m_doc.BuildPcrServiceMenu();
    QMenu menu(this);
    menu.setObjectName(QStringLiteral("PcrServiceMenu"));
    for (const PcrMenuItem& item : built.items) {
        QAction* action = menu.addAction(QString::fromStdU16String(item.text));
        // The action carries the command id and its data as a pair, which is read back below in
        // the same order.
        action->setData(QVariantList{static_cast<uint>(item.id), item.data});
        action->setEnabled(item.enabled);
        // Qt ignores setChecked on an action that is not checkable, so this call has to come
        // first.
        action->setCheckable(item.checked);
        action->setChecked(item.checked);
    }
    // exec runs its own event loop until the menu closes and returns null when nothing was chosen.
    // The action belongs to the local menu, so its data is read while that still exists.
    if (QAction* chosen = menu.exec(global)) {
        const QVariantList data = chosen->data().toList();
        m_doc.OnPcrMenuCommand(data.value(0).toUInt(), data.value(1).toInt());
    }
}
