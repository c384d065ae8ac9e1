/*
 * Shows the PIDs as cells of a grid with 100 columns, where row and column labels add up to the
 * PID, and names the cell under the mouse in a tooltip. CPidGridCtrl draws into three images of
 * layout size: background, cells and highlight. Painting merely copies them with the scroll
 * offset, so a changed PID or a moved highlight redraws a few pixels. The model and m_hovered hold
 * the state from which RebuildLayers can make the images again after a new size, scale or
 * background. CThePidGrid feeds the control from the document's PID database, and puts this off
 * while hidden.
 */
#include "Quillonview/app/views/PidGridCtrl.h"

#include "Quillonview/app/QuillonviewDoc.h"
#include "Quillonview/app/QvxOptions.h"
#include "Quillonview/app/views/QtText.h"
#include "Quillonview/foundation/TempString.h"
#include "platform/gui/DisplayScale.h"

#include <QCursor>
#include <QHelpEvent>
#include <QHideEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QShowEvent>
#include <QToolTip>

#include <algorithm>
#include <cmath>
#include <mutex>

using namespace Platform;

namespace {

int Round(double x)
{
    return int(std::lround(x));
}

CanvasRect ToCanvas(const PidGridRect& r)
{
    return {r.left, r.top, r.right, r.bottom};
}

// Each channel stops at 0: with by = 12 a value of 5 becomes 0, where a plain conversion of -7 to
// eight bits would give the bright 249.
COLORREF Darker(COLORREF c, int by)
{
    auto d = [by](int v) { return std::uint8_t(std::max(0, v - by)); };
    return MakeColour(d(RedOf(c)), d(GreenOf(c)), d(BlueOf(c)));
}

}  // namespace

// ---- drawing ----------------------------------------------------------------------------------

CanvasFont PidGridLabelFont(float scale)
{
    return {u"Arial", Round(10.0 * scale), false};
}

CanvasFont PidGridLegendFont(float scale)
{
    return {u"Arial", Round(12.0 * scale), false};
}

// Two pixels at scale 1, three at 1.5, and never less than one, so the frame does not vanish at
// small scales.
int PidGridHighlightWidth(const PidGridLayout& layout)
{
    return std::max(1, Round(2.0 * layout.scale));
}

void DrawPidGridBackground(Canvas& canvas, const PidGridLayout& l, COLORREF background)
{
    const CanvasSize size = canvas.Size();
    canvas.FillRect({0, 0, size.cx, size.cy}, background);
    const int s2 = Round(2.0 * l.scale), s4 = Round(4.0 * l.scale);
    const int lowest = l.LineY(0);
    // Vertical lines; every fifth reaches further down as a tick. The last 8 stand beside the
    // short top row and start one cell lower.
    for (int i = 0; i <= 100; ++i) {
        const int x = l.LineX(i);
        const int top = i <= 92 ? l.LineY(82) : l.LineY(81);
        const int bottom = lowest + 1 + (i % 5 == 0 ? s4 : s2);
        canvas.FillRect({x, top, x + 1, bottom}, kPidGridLineColour);
    }
    // Horizontal lines; every fifth starts at the grid's left edge as a tick.
    for (int j = 0; j <= 82; ++j) {
        const int y = l.LineY(j);
        const int left = j % 5 == 0 ? l.grid.left : l.grid.left + s2;
        // The extra pixel covers the crossing with the last vertical line, which is itself one
        // pixel wide; without it the corner would stay open.
        const int right = l.LineX(j == 82 ? 92 : 100) + 1;
        canvas.FillRect({left, y, right, y + 1}, kPidGridLineColour);
    }
    // Row labels every fifth row, right-aligned and centred on the row's bottom line.
    canvas.SetFont(PidGridLabelFont(l.scale));
    const int labelHeight = canvas.FontMetrics().height;
    for (int row = 0; row <= 80; row += 5) {
        const int y = l.LineY(row);
        // The box reaches one text height above and below the line, so vertical centring puts the
        // middle of the text on it. Row 5 is labelled 500.
        canvas.DrawText({l.rowLabels.left, y - labelHeight, l.rowLabels.right, y + labelHeight},
                        TempString(u"%d", row * 100).view(), kPidGridLabelColour, kTextRight | kTextVCenter);
    }
    for (int column = 0; column <= 95; column += 5) {
        const TempString label(u"%02d", column);
        const std::u16string_view text = label.view();
        const int x = l.LineX(column);
        const int w = canvas.TextExtent(text).cx;
        // The box is about twice as wide as the text and has the line in its middle, which centres
        // the label under the line.
        canvas.DrawText({x - w, l.columnLabels.top, x + w + 1, l.columnLabels.top + labelHeight}, text,
                        kPidGridLabelColour, kTextCenter | kTextTop);
    }
    // The legend: a strip a little darker than the background with the categories centred in it.
    canvas.FillRect(ToCanvas(l.legend), Darker(background, 12));
    canvas.SetFont(PidGridLegendFont(l.scale));
    const int square = Round(6.0 * l.scale);
    int total = 0;
    // The first pass only measures. What it adds per category must equal what the drawing loop
    // advances: with a square of 6, a margin of 4 and a name of 50 pixels, both come to 66.
    for (const PidGridCategory& c : PidGridCategories())
        total += square + l.margin + canvas.TextExtent(c.name).cx + square;
    int x = l.legend.left + (l.legend.Width() - total) / 2 + l.margin;
    const int middle = (l.legend.top + l.legend.bottom) / 2;
    const int textHeight = canvas.FontMetrics().height;
    for (const PidGridCategory& c : PidGridCategories()) {
        canvas.FillRect({x, middle - square / 2, x + square, middle - square / 2 + square}, c.colour);
        x += square + l.margin;
        const int w = canvas.TextExtent(c.name).cx;
        canvas.DrawText({x, middle - textHeight / 2, x + w + 1, middle - textHeight / 2 + textHeight}, c.name,
                        kPidGridLabelColour, kTextLeft | kTextTop);
        x += w + square;
    }
}

void DrawPidGridCell(Canvas& canvas, const PidGridLayout& l, std::int32_t pid, std::int32_t category)
{
    const PidGridRect r = l.CellRect(pid);
    // Inside the grid lines, which stay on the background layer.
    canvas.FillRect({r.left + 1, r.top + 1, r.right - 1, r.bottom - 1}, PidGridCategoryColour(category));
}

// ---- layers -----------------------------------------------------------------------------------

CPidGridCtrl::Layer::Layer(int w, int h) : image(std::max(1, w), std::max(1, h), QImage::Format_ARGB32_Premultiplied)
{
    // A new QImage has undefined pixels; the layer must start transparent so that the layers below
    // show through.
    image.fill(Qt::transparent);
    // The painter stays open on the image for the life of the layer and the canvas draws through
    // it, so image, painter and canvas have to be set up in this order.
    painter = std::make_unique<QPainter>(&image);
    canvas = std::make_unique<PainterCanvas>(*painter);
}

CPidGridCtrl::Layer::~Layer()
{
    // Taken down in reverse: the canvas refers to the painter, and the painter has to end before
    // its image is destroyed.
    canvas.reset();
    painter->end();
}

void CPidGridCtrl::Layer::Clear(const PidGridRect& r)
{
    painter->save();
    // With Qt's normal blending, painting a transparent colour changes nothing. Source mode
    // replaces the pixels, alpha included, and restore() brings the normal mode back for the next
    // drawing.
    painter->setCompositionMode(QPainter::CompositionMode_Source);
    painter->fillRect(QRect(r.left, r.top, r.Width(), r.Height()), Qt::transparent);
    painter->restore();
}

// ---- the control ------------------------------------------------------------------------------

CPidGridCtrl::CPidGridCtrl(QWidget* parent) : QAbstractScrollArea(parent)
{
    setObjectName(QStringLiteral("PidGridCtrl"));
    setFrameShape(QFrame::NoFrame);
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setMouseTracking(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    m_scale = DisplayScaleOf(static_cast<QWidget*>(this));
    // The hover timer runs only while the grid is shown (showEvent): a hidden grid costs no wake-up.
    Relayout();
}

CPidGridCtrl::~CPidGridCtrl()
{
    if (m_timer != 0)
        killTimer(m_timer);
}

void CPidGridCtrl::SetScale(float scale)
{
    m_scale = scale;
    // From now on resizeEvent keeps this scale instead of asking the display for its own.
    m_scaleSet = true;
    Relayout();
}

// Brings everything that depends on size or scale up to date. The constructor runs it too, so the
// layers exist before the first SetPid or paint.
void CPidGridCtrl::Relayout()
{
    // Needed only for measuring text, for which one pixel is enough.
    ImageCanvas measure(1, 1);
    measure.SetFont(PidGridLabelFont(m_scale));
    m_textWidth8100 = measure.TextExtent(u"8100").cx;
    const QSize client = viewport()->size();
    // A needed scroll bar ends where the far edge of the layout meets that of the viewport: a
    // layout 1200 wide in a viewport of 800 scrolls from 0 to 400. Without a bar the range is 0,
    // which also brings the position back to the start.
    m_layout = CalcPidGridLayout(client.width(), client.height(), m_scale, m_textWidth8100);
    // Scroll ranges over the layout; positions stay within them.
    horizontalScrollBar()->setRange(0, m_layout.horizontalBar ? m_layout.totalWidth - client.width() : 0);
    // A page is one viewport and a single step is one cell, but at least 1 so that the arrows
    // still move when the cells have no size.
    horizontalScrollBar()->setPageStep(client.width());
    horizontalScrollBar()->setSingleStep(std::max(1, m_layout.cell));
    verticalScrollBar()->setRange(0, m_layout.verticalBar ? m_layout.totalHeight - client.height() : 0);
    verticalScrollBar()->setPageStep(client.height());
    verticalScrollBar()->setSingleStep(std::max(1, m_layout.cell));
    // Setting the ranges above can already move the position, but scrollContentsBy merely queues a
    // repaint, so the new layers are in place before anything is painted.
    RebuildLayers();
    viewport()->update();
}

void CPidGridCtrl::RebuildLayers()
{
    const int w = std::max(1, m_layout.layerWidth), h = std::max(1, m_layout.layerHeight);
    m_backgroundLayer = std::make_unique<ImageCanvas>(w, h, m_background);
    DrawPidGridBackground(*m_backgroundLayer, m_layout, m_background);
    m_cellLayer = std::make_unique<Layer>(w, h);
    // The cells come from the model, not from the old image, so nothing is lost when the layer is
    // replaced.
    for (const auto& [pid, entry] : m_model.Entries())
        DrawPidGridCell(*m_cellLayer->canvas, m_layout, pid, entry.category);
    m_highlightLayer = std::make_unique<Layer>(w, h);
    // The new layer holds no old frame to erase, hence -1; the frame of the hovered cell is drawn
    // again at its new place.
    DrawHighlight(-1, m_hovered);
}

QRect CPidGridCtrl::ViewRectOf(const PidGridRect& r, int grow) const
{
    // Goes from layer to viewport coordinates and widens the rectangle on each side: left 300 and
    // width 11 with a scroll position of 100 and grow 2 give left 198 and width 15.
    return QRect(r.left - grow - horizontalScrollBar()->value(), r.top - grow - verticalScrollBar()->value(),
                 r.Width() + 2 * grow, r.Height() + 2 * grow);
}

bool CPidGridCtrl::SetPid(std::int32_t pid, std::u16string_view description, std::int32_t category, std::int32_t icon)
{
    // The result tells whether the PID is in range, not whether anything changed; an entry for
    // which the model reports no change also gives true.
    if (pid < 0 || pid >= kPidGridPidCount)
        return false;
    if (m_model.SetPid(pid, description, category, icon)) {
        DrawPidGridCell(*m_cellLayer->canvas, m_layout, pid, category);
        viewport()->update(ViewRectOf(m_layout.CellRect(pid), 2));
    }
    return true;
}

void CPidGridCtrl::RemovePid(std::int32_t pid)
{
    if (!m_model.RemovePid(pid))
        return;
    const PidGridRect r = m_layout.CellRect(pid);
    // Leaves the cell transparent, so the background shows again. The highlight is on its own
    // layer and stays as it was.
    m_cellLayer->Clear({r.left + 1, r.top + 1, r.right - 1, r.bottom - 1});
    viewport()->update(ViewRectOf(m_layout.CellRect(pid), 2));
}

COLORREF CPidGridCtrl::SetBackgroundColour(COLORREF colour)
{
    const COLORREF previous = m_background;
    m_background = colour;
    // The colour is part of the background image, and the legend strip is derived from it, so
    // setting the member alone would change nothing on screen.
    RebuildLayers();
    viewport()->update();
    return previous;
}

void CPidGridCtrl::DrawHighlight(std::int32_t oldPid, std::int32_t newPid)
{
    const int pen = PidGridHighlightWidth(m_layout);
    if (oldPid >= 0 && oldPid < kPidGridPidCount) {
        const PidGridRect r = m_layout.CellRect(oldPid);
        // The old frame goes before the new one is drawn. Frames of neighbouring cells overlap,
        // and clearing afterwards would cut into the new one. The whole pen width is cleared on
        // each side, which covers the part drawn outside the cell.
        m_highlightLayer->Clear({r.left - pen, r.top - pen, r.right + pen, r.bottom + pen});
        viewport()->update(ViewRectOf(r, pen + 1));
    }
    if (newPid >= 0 && newPid < kPidGridPidCount) {
        const PidGridRect r = m_layout.CellRect(newPid);
        // The frame rectangle lies around the cell's edge, and an odd pen puts the extra pixel at
        // the right and bottom: a pen of 3 reaches 1 pixel out at the left and 2 at the right.
        m_highlightLayer->canvas->FrameRect({r.left - pen / 2, r.top - pen / 2, r.right + (pen + 1) / 2, r.bottom + (pen + 1) / 2},
                                    kPidGridHighlightColour, pen);
        viewport()->update(ViewRectOf(r, pen + 1));
    }
}

bool CPidGridCtrl::HoverAt(int x, int y)
{
    // The arguments are viewport coordinates and the layout counts from the start of the layers,
    // so the scroll position is added.
    const int lx = x + horizontalScrollBar()->value(), ly = y + verticalScrollBar()->value();
    const std::int32_t pid = m_layout.PidAt(lx, ly);
    // The timer asks ten times a second; as long as the cell stays the same, nothing is drawn.
    if (pid == m_hovered)
        return false;
    const std::int32_t old = m_hovered;
    m_hovered = pid;
    DrawHighlight(old, pid);
    // A tooltip that is already open follows the mouse from cell to cell, but this method does not
    // open one. That is left to the ToolTip event in viewportEvent, after Qt's usual delay.
    if (pid < 0)
        QToolTip::hideText();
    else if (QToolTip::isVisible())
        QToolTip::showText(QCursor::pos(), ToQ(TooltipText()), viewport());
    return true;
}

void CPidGridCtrl::ComposeInto(QPainter& target, const QRect& area) const
{
    // The area is in viewport coordinates and the part of the layers to copy is shifted by the
    // scroll position. The order matters: the background is opaque and would hide the other two if
    // drawn later.
    const QRect source = area.translated(horizontalScrollBar()->value(), verticalScrollBar()->value());
    target.drawImage(area.topLeft(), m_backgroundLayer->Image(), source);
    target.drawImage(area.topLeft(), m_cellLayer->image, source);
    target.drawImage(area.topLeft(), m_highlightLayer->image, source);
}

QImage CPidGridCtrl::Composed() const
{
    const QSize size = viewport()->size();
    QImage image(std::max(1, size.width()), std::max(1, size.height()), QImage::Format_RGB32);
    image.fill(ToQColor(m_background));
    QPainter painter(&image);
    ComposeInto(painter, image.rect());
    return image;
}

// ---- window -----------------------------------------------------------------------------------

void CPidGridCtrl::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    ComposeInto(painter, event->rect());
}

void CPidGridCtrl::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (!m_scaleSet)
        m_scale = DisplayScaleOf(static_cast<QWidget*>(this));
    Relayout();
}

void CPidGridCtrl::scrollContentsBy(int, int)
{
    // The deltas are not needed, because ComposeInto reads the positions from the scroll bars at
    // each paint.
    viewport()->update();
}

void CPidGridCtrl::showEvent(QShowEvent* event)
{
    // The test keeps a second show without a hide between from starting another timer whose id
    // would be lost. Polling also notices the pointer leaving the viewport and cells that scroll
    // under a pointer at rest.
    if (m_timer == 0)
        m_timer = startTimer(100);
    QAbstractScrollArea::showEvent(event);
}

void CPidGridCtrl::hideEvent(QHideEvent* event)
{
    if (m_timer != 0) {
        killTimer(m_timer);
        m_timer = 0;
    }
    QAbstractScrollArea::hideEvent(event);
}

void CPidGridCtrl::timerEvent(QTimerEvent* event)
{
    // The base class can have timers of its own, which must not count as a hover tick.
    if (event->timerId() != m_timer)
        return;
    if (!isVisible())
        return;
    // Outside the viewport HoverAt gets a point far off the grid. A point just outside would not
    // do, since the scroll position is added: -1 with 400 scrolled would be 399, a place on the
    // grid.
    const QPoint p = viewport()->mapFromGlobal(QCursor::pos());
    if (viewport()->rect().contains(p))
        HoverAt(p.x(), p.y());
    else
        HoverAt(-1'000'000, -1'000'000);
}

bool CPidGridCtrl::viewportEvent(QEvent* event)
{
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        // The hover is brought up to date first, since the last timer tick may be up to 100 ms old
        // and the text has to belong to the cell under the pointer.
        HoverAt(help->pos().x(), help->pos().y());
        if (m_hovered < 0)
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), ToQ(TooltipText()), viewport());
        return true;
    }
    return QAbstractScrollArea::viewportEvent(event);
}

// ---- the hosting views ------------------------------------------------------------------------

CPidGridView::CPidGridView(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
    m_ctrl = new CPidGridCtrl(this);
    // The control has no area until the first resizeEvent stretches it over the whole view.
    m_ctrl->setGeometry(0, 0, 0, 0);
    m_ctrl->show();
}

void CPidGridView::resizeEvent(QResizeEvent*)
{
    m_ctrl->setGeometry(rect());
}

CThePidGrid::CThePidGrid(CQuillonviewDoc& doc, std::function<std::int32_t()> standard, QWidget* parent)
    : CPidGridView(parent), m_doc(doc), m_standard(std::move(standard))
{
    setObjectName(QStringLiteral("PidGrid"));
    GridCtrl().SetBackgroundColour(kPidGridViewBackground);
}

void CThePidGrid::OnOptionsChanged(const CQvxOptions&, const CQvxOptions& newOptions, bool)
{
    GridCtrl().SetHexPids(newOptions.pidsHex);
}

void CThePidGrid::OnDocumentUpdate(uint32_t)
{
    if (!isVisible()) {
        // Updates that arrive while hidden only leave this mark, so however many there were,
        // showEvent makes up for them with one Refresh.
        m_stale = true;
        return;
    }
    Refresh();
}

void CThePidGrid::showEvent(QShowEvent* event)
{
    CPidGridView::showEvent(event);
    if (m_stale)
        Refresh();
}

void CThePidGrid::Refresh()
{
    // Asked before the lock is taken, so the callback does not run under it. Without a callback
    // the value is 0.
    const std::int32_t standard = m_standard ? m_standard() : 0;
    CPidGridCtrl& grid = GridCtrl();
    // Held over the whole loop, so the grid shows one state of the database and not a mix of two.
    std::lock_guard lock(m_doc.m_hMutex);
    m_stale = false;
    for (std::int32_t p = 0; p < kPidGridPidCount; ++p) {
        const Pid& record = m_doc.m_pidDatabase[std::size_t(p)];
        // A PID without an entry is removed, which takes away cells left from an earlier state.
        // Going through all PIDs stays cheap, because SetPid and RemovePid draw only where the
        // model reports a change.
        if (const std::optional<PidGridEntry> entry = PidGridEntryFor(record, standard))
            grid.SetPid(p, entry->description, entry->category, entry->icon);
        else
            grid.RemovePid(p);
    }
}
